// The numeric fields' limits that the engine keeps are those of the main
// window's fields: a project loads and orvanta-batch refuses by the same
// numbers the window clamps by.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/main.h"
#include "terrain/field_limits.h"
#include "controls/numedit.h"
#include "tests/support/main_window_fixture.h"
#include "tests/support/recording_settings.h"

using namespace orvanta;
namespace fs = std::filesystem;

TEST(FieldLimits, AreThoseOfTheMainWindowsFields) {
    test::MainWindowSandbox window;
    test::RecordingSettings settings;
    {
        TForm1 form(window.seams(&settings));
        const struct {
            const TNumEdit *edit;
            FieldLimits limits;
        } cases[] = {
            {form.NumEdit1, fields::latitudeDegrees},  {form.NumEdit2, fields::latitudeMinutes},
            {form.NumEdit3, fields::longitudeDegrees}, {form.NumEdit4, fields::longitudeMinutes},
            {form.NumEdit5, fields::widthMinutes},     {form.NumEdit6, fields::heightMinutes},
            {form.NumEdit7, fields::baseElevation},    {form.NumEdit8, fields::adjustMetres},
            {form.NumEdit9, fields::flatteningMetres}, {form.NumEdit12, fields::scalePercent},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.edit->objectName().toStdString());
            EXPECT_EQ(c.edit->min(), c.limits.min);
            EXPECT_EQ(c.edit->max(), c.limits.max);
            EXPECT_EQ(c.edit->allowDecimal(), c.limits.allowDecimal);
            EXPECT_EQ(c.edit->allowMinus(), c.limits.allowMinus);
        }
        form.close();
    }
}
