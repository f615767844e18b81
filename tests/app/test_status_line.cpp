// The status line at the desktop's font and at 1.5 times its size: every
// text the commands put there besides the fixed short words fits the line,
// in a shorter form where the whole does not, and the whole of it (counts
// and notes) is in the line's tooltip, the notes the user must read in a
// message box as well.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <functional>
#include <string>

#include "app/main.h"
#include "app/status_line.h"
#include "import/condition.h"
#include "import/ui/condition_form.h"
#include "tests/support/file_bytes.h"
#include "tests/support/main_window_fixture.h"
#include "tests/support/temp_dir.h"

using namespace orvanta;

namespace {

::testing::AssertionResult fitsLine(const QLabel *label) {
    const int need = QFontMetrics(label->font()).horizontalAdvance(label->text());
    const int room = label->contentsRect().width();
    if (label->text().contains('\n') || need > room)
        return ::testing::AssertionFailure()
               << "\"" << label->text().toStdString() << "\" needs " << need << ", has " << room;
    return ::testing::AssertionSuccess();
}

class StatusLineTest : public test::ScaledFontWindowFixture {
protected:
    // What the user can read of a status: the line, and the tooltip when
    // the line is not the whole.
    QString reachable() const {
        return form->Label10->toolTip().isEmpty() ? form->Label10->text() : form->Label10->toolTip();
    }
};

ConditionResult conditioned(std::int64_t features, std::int64_t cells, std::vector<std::string> notes) {
    ConditionResult r;
    r.applied = features;
    r.cellsChanged = cells;
    r.notes = std::move(notes);
    return r;
}

} // namespace

TEST_P(StatusLineTest, EveryCommandsTextFitsAndTheWholeIsInTheTooltip) {
    const std::string skipped = "'/home/user/terrain/vectors/lakes-and-airfields.geojson': 12 features skipped "
                                "(outside the terrain, empty, invalid or without a footprint)";
    const struct {
        const char *what;
        StatusText text;
        QString whole; // what must be reachable, as the command says it
    } cases[] = {
        {"condition, one of each", conditionStatus(conditioned(1, 1, {})), "1 feature, 1 cell changed"},
        {"condition, the review's counts", conditionStatus(conditioned(3, 7690, {})), "3 features, 7690 cells changed"},
        {"condition, the largest terrain and a note", conditionStatus(conditioned(123456, 144000000, {skipped})),
         "123456 features, 144000000 cells changed\n" + QString::fromStdString(skipped)},
        {"condition, two notes",
         conditionStatus(conditioned(0, 0, {skipped, "'b.shp': no usable feature meets the terrain"})),
         "0 features, 0 cells changed\n" + QString::fromStdString(skipped) +
             "\n'b.shp': no usable feature meets the terrain"},
        {"conditioning", conditioningStatus(), "Conditioning Terrain"},
        {"reading the data folders", readingFoldersStatus(), "Reading the data folders"},
        {"past the end, one cell", pastEndStatus(1), "1 cell past the end of the file"},
        {"past the end, a whole area", pastEndStatus(144000000), "144000000 cells past the end of the file"},
        {"undo refused", historyFullStatus(false), "Cannot undo: the working folder is full"},
        {"redo refused", historyFullStatus(true), "Cannot redo: the working folder is full"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        form->showStatus(c.text);
        EXPECT_TRUE(fitsLine(form->Label10));
        EXPECT_FALSE(form->Label10->text().isEmpty());
        EXPECT_EQ(reachable(), c.whole);
        // The next status, or the elevation readout, takes the tooltip
        // with the text it belongs to.
        form->SetStatus("Creating DEM");
        EXPECT_TRUE(form->Label10->toolTip().isEmpty());
        form->showStatus(c.text);
        form->AnyImage1MouseMove(0, 0);
        EXPECT_TRUE(form->Label10->toolTip().isEmpty());
    }
    // The commands' fixed words, as they are set.
    for (const char *word : {"Cancelled", "Importing DEM", "Writing GeoTIFF", "Resampling", "Compressing",
                             "Creating BGL", "This step cannot be undone", ""}) {
        form->SetStatus(word);
        EXPECT_TRUE(fitsLine(form->Label10));
    }
}

// Tools > Condition Terrain... over a terrain one of whose features lies
// outside it: the counts in the line, the note in a box and in the tooltip.
TEST_P(StatusLineTest, ConditionTerrainsCountsAndNoteAreAllShown) {
    const test::TempDir box;
    ASSERT_TRUE(test::ProjectBuilder()
                    .north(0, 0)
                    .east(0, 0)
                    .size(1, 0.4)
                    .cells(20, 8, 3)
                    .elevations([](int x, int y) { return 100 + (7 * x + 13 * y) % 23; })
                    .write(box.file("t.tpr")));
    constexpr double cell = 3.0 / 3600.0;
    auto square = [&](int c0, int r0, int c1, int r1) {
        auto p = [&](int c, int r) { return "[" + std::to_string(c * cell) + "," + std::to_string(-r * cell) + "]"; };
        return "{\"type\":\"Feature\",\"properties\":{},\"geometry\":{\"type\":\"Polygon\",\"coordinates\":[[" +
               p(c0, r0) + "," + p(c1, r0) + "," + p(c1, r1) + "," + p(c0, r1) + "," + p(c0, r0) + "]]}}";
    };
    // The second square lies far east of the terrain.
    const std::string fields = box.file("fields.geojson");
    test::writeText(fields, "{\"type\":\"FeatureCollection\",\"features\":[" + square(2, 2, 6, 6) + "," +
                                square(200, 2, 204, 6) + "]}");
    dialogs.fileAnswers = {QString::fromStdString(box.file("t.tpr"))};
    form->loadClick();
    ASSERT_EQ(form->state().cols, 20);
    dialogs.messages.clear();
    dialogs.dialogAnswers.push_back([&](QDialog &d) {
        auto &f = dynamic_cast<TConditionForm &>(d);
        f.Edit1->setText(QString::fromStdString(fields));
        f.ComboBox2->setCurrentIndex(2); // min
        f.SpinEdit1->setValue(0);
        return static_cast<int>(QDialog::Accepted);
    });
    dialogs.messageAnswers.push_back(QMessageBox::Ok);
    form->ConditionTerrain1Click();

    const QString counts = "1 feature, 16 cells changed";
    const QString note = "'" + QString::fromStdString(fields) +
                         "': 1 feature skipped (outside the terrain, empty, invalid or without a footprint)";
    EXPECT_TRUE(fitsLine(form->Label10));
    EXPECT_EQ(reachable(), counts + "\n" + note);
    EXPECT_TRUE(form->Label10->text() == counts || form->Label10->text() == "16 cells changed")
        << form->Label10->text().toStdString();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, counts + ".\n\n" + note + ".");
    EXPECT_EQ(dialogs.messages[0].icon, QMessageBox::Information);
    EXPECT_FALSE(dialogs.messages[0].busy) << "shown where the user cannot answer it";
}

INSTANTIATE_TEST_SUITE_P(Sizes, StatusLineTest, ::testing::Values(1.0, 1.5));
