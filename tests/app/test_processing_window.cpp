// The processing commands of the main window: Double Resolution, Create 3
// ArcSec and the whole-terrain edits, driven through their handlers with
// the confirmations answered from a script.
#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "app/main.h"
#include "controls/anyimage.h"
#include "controls/numedit.h"
#include "terrain/raster/cell.h"
#include "terrain/raster/raster_layout.h"
#include "tests/support/file_bytes.h"
#include "tests/support/main_window_fixture.h"
#include "tests/support/resolution_limits.h"
#include "tests/support/terrain_limits.h"

using namespace orvanta;
using orvanta::test::readAll;
namespace fs = std::filesystem;

namespace {

// Runs the resolution changes and whole-terrain edits of the main window through their click
// handlers and compares four things afterwards: the window's state, the raster file on disk, the
// picture in the view and the messages recorded. Each test loads a small terrain whose elevations
// follow from the cell position, so a wrong cell shows at once. A painted stroke lives only in the
// picture, with pictureEdited set, until a command commits it to the raster; whether it survives
// in the file tells a commit from a reload. Answers to dialogs have to be queued before the
// handler is called.
class ProcessingWindowTest : public test::MainWindowFixture {
protected:
    // The base set-up has to come first, because the raster's path is asked of the form.
    void SetUp() override {
        MainWindowFixture::SetUp();
        raster = form->workingPath(WorkingFile::Raster);
    }

    // A terrain of cols x rows whose picture cell (x, y) has elevation
    // 100 + 10 y + x, shown in the view.
    void load(int cols, int rows, double cellSize) {
        // Cell (3, 1) gets 100 + 10 + 3 = 113. The 900 is the maximum altitude the state reports
        // afterwards; it is above every elevation in these small terrains, so a recomputed maximum
        // would show.
        showTerrain(cols, rows, cellSize, 900, [](int x, int y) { return 100 + 10 * y + x; });
        // A failed ASSERT in a helper leaves only the helper; the calling test goes on.
        ASSERT_EQ(form->view().bitmap().size(), QSize(cols, rows));
    }

    // A brush stroke not yet committed: the north-west cell painted to 5000.
    void paintStroke() {
        // Red takes the high byte and green the low one: 5000 is 19 * 256 + 136. Only the picture
        // changes; the raster keeps 100 in this cell.
        form->AnyImage1->setPixel(0, 0, qRgb(5000 >> 8, 5000 & 255, 0));
        // The pixel is set without any mouse event, so the mark a real stroke leaves is set by
        // hand.
        form->state().pictureEdited = true;
    }

    // Reads the picture, not the file, so strokes that are not committed are included. It reverses
    // the packing in paintStroke: 136 + 256 * 19 = 5000.
    int viewElevation(int x, int y) {
        const QRgb c = form->view().bitmap().pixel(x, y);
        return qGreen(c) + 256 * qRed(c);
    }

    // Reads the raster file afresh on each call. The size passed must be the one the file has now,
    // for example 8 x 4 after doubling a 4 x 2 terrain, since both the stored row and the offset
    // depend on it. An offset past the end makes at() throw and fails the test.
    std::uint32_t fileElevation(int cols, int rows, int x, int y) {
        const auto bytes = readAll(raster);
        return cellElevation(&bytes.at(static_cast<std::size_t>(cellOffset(storedRowOfPictureRow(y, rows), x, cols))));
    }

public:
    std::string raster;
};

} // namespace

// Doubling halves the cell size, so 4 x 2 at 30 becomes 8 x 4 at 15 over the same area.
TEST_F(ProcessingWindowTest, DoubleResolutionCommitsStrokesAndShowsTheNewSize) {
    load(4, 2, 30);
    paintStroke();
    // A marker text: the "..." expected below can then only come from the command.
    form->Label10->setText("busy");
    form->dbleClick();

    const TerrainState &s = form->state();
    EXPECT_EQ(s.cols, 8);
    EXPECT_EQ(s.rows, 4);
    EXPECT_EQ(s.cellSize, 15);
    EXPECT_FALSE(s.pictureEdited);
    // The stroke went into the raster before it was resampled: the
    // north-west output cell samples only the painted cell (the source cell
    // holds 100).
    EXPECT_EQ(fileElevation(8, 4, 0, 0), 5000u);
    EXPECT_EQ(form->view().bitmap().size(), QSize(8, 4));
    EXPECT_EQ(viewElevation(0, 0), 5000);
    EXPECT_EQ(form->Label1->text(), "Image Width 8");
    EXPECT_EQ(form->Label3->text(), "Resolution 15 ArcSec");
    EXPECT_EQ(form->Label10->text(), "...");
    // Integer arithmetic gives 75, so the bar stops short of 100.
    EXPECT_EQ(form->ProgressBar1->value(), 3 * 100 / 4); // the last output row
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(ProcessingWindowTest, DoubleResolutionAt375DoesNothingAtAll) {
    load(4, 2, 3.75);
    paintStroke();
    // Taken after the stroke, yet it holds the unpainted terrain; a commit would make the later
    // comparison fail.
    const auto before = readAll(raster);
    form->Label10->setText("busy");
    form->dbleClick();
    EXPECT_TRUE(form->state().pictureEdited); // no commit
    EXPECT_EQ(readAll(raster), before);
    EXPECT_EQ(viewElevation(0, 0), 5000);     // the view was not reloaded
    EXPECT_EQ(form->Label10->text(), "busy"); // no status text, no statistics
    EXPECT_EQ(form->state().cols, 4);
}

TEST_F(ProcessingWindowTest, ThreeSecondsFrom375SaysWhyAndChangesNothing) {
    load(8, 8, 3.75);
    const auto before = readAll(raster);
    // One answer is queued for the one message expected.
    dialogs.messageAnswers.push_back(QMessageBox::Ok);
    form->sec3Click();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    const RecordedMessage &m = dialogs.messages[0];
    EXPECT_EQ(m.text, "Cannot interpolate 3.0 sec from 3.75 sec\n3 Second interpolation should be done from\n"
                      "30 sec, 15 sec or 7.5 sec data");
    EXPECT_EQ(m.title, "Orvanta");
    EXPECT_EQ(m.buttons, QMessageBox::Ok);
    EXPECT_EQ(m.icon, QMessageBox::NoIcon);
    EXPECT_FALSE(m.busy) << "shown where the user cannot answer it";
    EXPECT_EQ(readAll(raster), before);
    EXPECT_EQ(form->state().cellSize, 3.75);

    // Only the recorded cell size changes here; the raster is still the one loaded. No further
    // answer is queued, and the message count must stay at 1.
    form->state().cellSize = 3.0; // already there: silent
    form->sec3Click();
    EXPECT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(readAll(raster), before);
}

// A result no raster holds is refused with orvanta-batch's reason before
// anything changes: no stroke committed, no raster written, no step in the
// history, the view and the status line as they were.
TEST_F(ProcessingWindowTest, ResolutionChangesOverTheLimitsAreRefusedFirst) {
    for (const test::ResolutionLimitCase &k : test::kResolutionLimitCases) {
        SCOPED_TRACE(std::string(k.command) + ": " + k.why);
        // The raster on disk is really 4 x 4. The limit is reached by overwriting the recorded
        // size below, so no huge file is needed.
        load(4, 4, k.cellSize);
        paintStroke();
        // A reference, so the checks after the command see the live state; the copy named before
        // keeps the values from just ahead of it.
        TerrainState &s = form->state();
        s.cols = k.cols;
        s.rows = k.rows;
        const TerrainState before = s;
        const auto bytes = readAll(raster);
        form->Label10->setText("busy");
        // Undo has to be off beforehand, or finding it off afterwards would not prove that no step
        // was recorded.
        ASSERT_FALSE(form->Undo1->isEnabled());
        dialogs.messages.clear();
        dialogs.messageAnswers.push_back(QMessageBox::Ok);
        if (std::string(k.command) == "double")
            form->dbleClick();
        else
            form->sec3Click();
        ASSERT_EQ(dialogs.messages.size(), 1u);
        EXPECT_EQ(dialogs.messages[0].text, test::kResolutionLimitReason);
        EXPECT_EQ(dialogs.messages[0].title, "Orvanta");
        EXPECT_EQ(dialogs.messages[0].buttons, QMessageBox::Ok);
        EXPECT_FALSE(dialogs.messages[0].busy) << "shown where the user cannot answer it";
        EXPECT_EQ(readAll(raster), bytes);
        EXPECT_EQ(s.cols, before.cols);
        EXPECT_EQ(s.rows, before.rows);
        EXPECT_EQ(s.cellSize, before.cellSize);
        EXPECT_TRUE(s.pictureEdited);
        EXPECT_EQ(viewElevation(0, 0), 5000);
        EXPECT_EQ(form->Label10->text(), "busy");
        EXPECT_FALSE(form->Undo1->isEnabled());
    }
}

// A terrain no raster holds is refused by each whole-terrain edit with
// orvanta-batch's reason, after its confirmation and before anything
// changes: no raster or scratch written, no step in the history, the view
// as it was.
TEST_F(ProcessingWindowTest, WholeTerrainEditsOverTheLimitsAreRefusedFirst) {
    // Ties the command names of the shared case table to the window's handlers. A name without an
    // entry makes at() throw, so a command added to the table needs a line here.
    const std::map<std::string, void (TForm1::*)()> handlers = {{"flatten", &TForm1::flattenClick},
                                                                {"lower5", &TForm1::lower5Click},
                                                                {"scale", &TForm1::MultiplyClick},
                                                                {"adjust", &TForm1::adjustallClick}};
    // No pass of the loops may leave this file behind, since its absence is checked after each
    // one.
    const std::string scratch = form->workingPath(WorkingFile::EditScratch);
    for (const test::TerrainLimitCase &k : test::kTerrainLimitCases)
        for (const test::WholeEditCommand &c : test::kWholeEditCommands) {
            SCOPED_TRACE(std::string(c.command) + ": " + k.why);
            load(4, 4, 30);
            paintStroke();
            // Only scale and adjust read a field of the window; the other two commands take no
            // number.
            if (std::string(c.command) == "scale")
                form->NumEdit12->setNumber(std::stod(c.argument));
            if (std::string(c.command) == "adjust")
                form->NumEdit8->setNumber(std::stod(c.argument));
            TerrainState &s = form->state();
            // Changed after load and paintStroke, so the picture and the file stay 4 x 4 while the
            // command sees the size under test.
            s.cols = k.cols;
            s.rows = k.rows;
            const auto bytes = readAll(raster);
            ASSERT_FALSE(form->Undo1->isEnabled());
            dialogs.messages.clear();
            // Lowering by 5 asks nothing, so the refusal is its only message.
            const bool confirms = std::string(c.command) != "lower5";
            if (confirms)
                dialogs.messageAnswers.push_back(QMessageBox::Ok);
            // This one answers the refusal and has to be queued after the confirmation's answer,
            // as the answers are used in order.
            dialogs.messageAnswers.push_back(QMessageBox::Ok);
            (form.get()->*handlers.at(c.command))();
            ASSERT_EQ(dialogs.messages.size(), confirms ? 2u : 1u);
            // The refusal comes last, behind the confirmation where there is one.
            const RecordedMessage &m = dialogs.messages.back();
            EXPECT_EQ(m.text, test::kTerrainLimitReason);
            EXPECT_EQ(m.title, "Orvanta");
            EXPECT_EQ(m.buttons, QMessageBox::Ok);
            EXPECT_EQ(m.icon, QMessageBox::Warning);
            EXPECT_FALSE(m.busy) << "shown where the user cannot answer it";
            EXPECT_EQ(readAll(raster), bytes);
            EXPECT_FALSE(fs::exists(scratch));
            EXPECT_EQ(s.cols, k.cols);
            EXPECT_TRUE(s.pictureEdited);
            EXPECT_EQ(viewElevation(0, 0), 5000);
            EXPECT_FALSE(form->Undo1->isEnabled());
        }
}

// A single resampling by 7.5 / 3 = 2.5 turns 8 x 4 into 20 x 10. It works from the raster file,
// which never received the stroke.
TEST_F(ProcessingWindowTest, ThreeSecondsFrom75DropsStrokesNotCommitted) {
    load(8, 4, 7.5);
    paintStroke();
    form->sec3Click();
    const TerrainState &s = form->state();
    EXPECT_EQ(s.cols, 20);
    EXPECT_EQ(s.rows, 10);
    EXPECT_EQ(s.cellSize, 3.0);
    EXPECT_TRUE(s.pictureEdited); // no doubling, so no commit
    EXPECT_EQ(form->view().bitmap().size(), QSize(20, 10));
    // The loaded elevations run from 100 to 137, so anything near 5000 would show here.
    EXPECT_LT(viewElevation(0, 0), 200); // the stroke is gone
    EXPECT_EQ(form->Label3->text(), "Resolution 3 ArcSec");
    EXPECT_EQ(form->Label10->text(), "...");
    EXPECT_TRUE(dialogs.messages.empty());
}

// From 15 the command first doubles to 7.5 and then resamples by 2.5. The doubling commits
// strokes, unlike the direct step from 7.5.
TEST_F(ProcessingWindowTest, ThreeSecondsFrom15DoublesOnceFirst) {
    load(4, 4, 15);
    paintStroke();
    form->sec3Click();
    const TerrainState &s = form->state();
    EXPECT_EQ(s.cols, 20); // 4 -> 8 -> 20
    EXPECT_EQ(s.rows, 20);
    EXPECT_EQ(s.cellSize, 3.0);
    EXPECT_FALSE(s.pictureEdited); // the doubling committed it
    // The corner has been resampled twice, so no exact value is expected; 2000 is still far above
    // the 133 that is the highest unpainted elevation.
    EXPECT_GT(viewElevation(0, 0), 2000);
}

// Each edit: its confirmation (if any), the cells it makes, the reload that
// drops strokes, and the statistics left alone.
TEST_F(ProcessingWindowTest, WholeTerrainEdits) {
    // These texts are compared whole, so spaces and line breaks count.
    const QString scaleText = "This will scale every elevation in the current\nTerrain by the factor in the Scale % "
                              "Box\n\n100 = No change. Less than 100 will reduce the\nelevations and over 100 will "
                              "increase them";
    const QString adjustText = "This will adjust every elevation in the current\nTerrain by the amount in the "
                               "Adjust Box\n\nNegative numbers will reduce the elevations andPositive will "
                               "increase them";
    const QString flattenText = "This will clear the whole Image to\nBlue which will create a Flatten data\nset to "
                                "create a BGL to flatten the \nterrain to the selected Base Elevation\n\nThis change "
                                "will not be permanent until\nyou save the project\n";
    // One edit per entry: the handler, the field it reads, the confirmation it shows, and cell,
    // which maps an old elevation to the expected new one. An empty text also skips the Cancel run
    // below.
    struct Case {
        const char *name;
        void (TForm1::*handler)();
        std::function<void(TForm1 &)> setFields;
        QString text, title; // no text: no confirmation
        std::function<std::uint32_t(std::uint32_t)> cell;
    } cases[] = {
        {"lower5", &TForm1::lower5Click, [](TForm1 &) {}, "", "", [](std::uint32_t e) { return e - 5; }},
        {"scale", &TForm1::MultiplyClick, [](TForm1 &f) { f.NumEdit12->setNumber(50); }, scaleText, "Orvanta",
         [](std::uint32_t e) { return e / 2; }},
        {"adjust", &TForm1::adjustallClick, [](TForm1 &f) { f.NumEdit8->setNumber(-30); }, adjustText, "Orvanta",
         [](std::uint32_t e) { return e - 30; }},
        {"flatten", &TForm1::flattenClick, [](TForm1 &) {}, flattenText, "Velko", [](std::uint32_t) { return 0u; }},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        dialogs.messages.clear();
        // Loaded anew for each edit, so cell starts from the original elevations and not from the
        // previous edit's result.
        load(5, 3, 30);
        k.setFields(*form);
        const auto before = readAll(raster);

        if (!k.text.isEmpty()) {
            // Cancel: nothing changes.
            paintStroke();
            dialogs.messageAnswers.push_back(QMessageBox::Cancel);
            (form.get()->*k.handler)();
            EXPECT_EQ(readAll(raster), before);
            EXPECT_EQ(viewElevation(0, 0), 5000);
            ASSERT_EQ(dialogs.messages.size(), 1u);
            EXPECT_EQ(dialogs.messages[0].text, k.text);
            EXPECT_EQ(dialogs.messages[0].title, k.title);
            EXPECT_EQ(dialogs.messages[0].buttons, QMessageBox::Ok | QMessageBox::Cancel);
            EXPECT_EQ(dialogs.messages[0].icon, QMessageBox::Information);
            // Queued for the second call of the handler, further down.
            dialogs.messageAnswers.push_back(QMessageBox::Ok);
        }
        // For lower5 this is the first stroke; for the others it repeats the one that Cancel left
        // in place.
        paintStroke();
        // Marker texts again: an edit that refreshed the statistics or the status line would
        // overwrite them.
        form->Label4->setText("Max Alt. unchanged");
        form->Label10->setText("busy");
        (form.get()->*k.handler)();
        // The messages are not cleared between the runs, so Cancel and Ok add up to 2.
        EXPECT_EQ(dialogs.messages.size(), k.text.isEmpty() ? 0u : 2u);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) {
                // For cell (3, 1), which held 113, lower5 gives 108, scale 56 (integer division),
                // adjust 83 and flatten 0. The lowest start is 100, so the unsigned subtractions
                // cannot wrap. The painted corner is expected to come from 100, not 5000.
                const std::uint32_t expected = k.cell(100 + 10 * y + x);
                EXPECT_EQ(fileElevation(5, 3, x, y), expected) << x << "," << y;
                EXPECT_EQ(viewElevation(x, y), static_cast<int>(expected)) << x << "," << y;
            }
        EXPECT_TRUE(form->state().pictureEdited); // the stroke is dropped, not committed
        EXPECT_EQ(form->Label4->text(), "Max Alt. unchanged");
        EXPECT_EQ(form->Label10->text(), "busy");
        // Still the value given at load, though every edit has changed the real maximum.
        EXPECT_EQ(form->state().maxAlt, 900);
        // After the other three edits the scratch file is still there and holds the same bytes as
        // the raster.
        if (k.handler != &TForm1::flattenClick) {
            EXPECT_EQ(readAll(form->workingPath(WorkingFile::EditScratch)), readAll(raster));
        }
    }
}
