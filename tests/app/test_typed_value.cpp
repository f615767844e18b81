// Numbers typed beyond a field's limits and used from the menu before the
// field is left: the command runs on the value leaving the field gives,
// which the field then shows.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <filesystem>
#include <unistd.h>

#include "app/main.h"
#include "controls/numedit.h"
#include "terrain/raster/cell.h"
#include "terrain/raster/raster_layout.h"
#include "tests/support/file_bytes.h"
#include "tests/support/main_window_fixture.h"

using namespace orvanta;
namespace fs = std::filesystem;

namespace {

class TypedValueTest : public test::MainWindowFixture {
protected:
    TypedValueTest() { shown = true; }
    void SetUp() override {
        MainWindowFixture::SetUp();
        QApplication::setActiveWindow(form.get());
    }
};

} // namespace

TEST_F(TypedValueTest, AFieldStillInFocusIsValidatedBeforeAMenuCommandReadsIt) {
    const struct {
        TNumEdit *TForm1::*field;
        const char *typed;
        const char *shown;
    } cases[] = {
        {&TForm1::NumEdit1, "999", "89"},
        {&TForm1::NumEdit2, "75.5", "59"},
        {&TForm1::NumEdit3, "999", "179"},
        {&TForm1::NumEdit4, "60", "59"},
        {&TForm1::NumEdit5, "99998", "600"},
        {&TForm1::NumEdit5, "0", "1"},
        {&TForm1::NumEdit6, "1000", "600"},
        {&TForm1::NumEdit6, "0", "1"},
        {&TForm1::NumEdit7, "250", "100"},
        {&TForm1::NumEdit7, "-250", "-100"},
        {&TForm1::NumEdit8, "99999", "2500"},
        {&TForm1::NumEdit8, "-99999", "-2500"},
        {&TForm1::NumEdit9, "99999", "30000"},
        {&TForm1::NumEdit9, "-300", "-250"},
        {&TForm1::NumEdit12, "500", "150"},
        {&TForm1::NumEdit12, "7", "50"},
        {&TForm1::NumEdit10, "20000", "10000"},
        {&TForm1::NumEdit10, "3", "255"},
        {&TForm1::NumEdit11, "9000", "4500"},
        {&TForm1::NumEdit11, "-5000", "-1000"},
        // Clamped, never rounded: the command truncates as it always does.
        {&TForm1::NumEdit7, "12.7", "12.7"},
    };
    for (const auto &c : cases) {
        TNumEdit *field = form.get()->*c.field;
        SCOPED_TRACE(field->objectName().toStdString() + " " + c.typed);
        if (!field->isVisible())
            form->GroupBox1->show(); // the greyscale panel's fields
        field->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), field);
        field->setText(c.typed);
        ASSERT_EQ(field->number(), QString(c.typed).toDouble()) << "unchecked while typed";
        // Export Inf File, its dialog cancelled: a command that reads nothing.
        dialogs.fileAnswers.push_back(std::nullopt);
        form->expinf->trigger();
        EXPECT_EQ(field->text(), c.shown);
        EXPECT_EQ(field->number(), QString(c.shown).toDouble());
    }
}

TEST_F(TypedValueTest, AnExportFromTheMenuUsesTheValueTheFieldThenShows) {
    // One sea cell among land: the DEM gives it the base elevation.
    TerrainState &s = form->state();
    s.rows = 1;
    s.cols = 4;
    s.cellSize = 30;
    ASSERT_TRUE(writeRaster(form->workingPath(WorkingFile::Raster), {.cols = 4, .rows = 1},
                            [](std::int32_t, std::uint8_t *cells) {
                                for (int x = 0; x < 4; ++x)
                                    encodeCell(cells + 3 * x, x == 0 ? 0 : 1000);
                            }));
    form->ReloadImage();
    form->NumEdit7->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), form->NumEdit7);
    form->NumEdit7->setText("250"); // beyond its maximum of 100
    const std::string dem = (root / "out.dem").string();
    dialogs.fileAnswers.push_back(QString::fromStdString(dem));
    form->expdem->trigger();
    EXPECT_EQ(form->NumEdit7->text(), "100");
    const std::vector<std::uint8_t> bytes = orvanta::test::readAll(dem);
    ASSERT_EQ(bytes.size(), 8u);
    EXPECT_EQ(bytes[0], 100);
    EXPECT_EQ(bytes[1], 0);
}
