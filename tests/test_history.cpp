// Undo and Redo: each step taken back and done again byte for byte, the
// raster, the view's picture, the terrain state and the fields alike; the
// history's bounds; the shortcuts from a numeric field.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMouseEvent>
#include <QTest>
#include <filesystem>

#include "app/main.h"
#include "controls/anyimage.h"
#include "controls/numedit.h"
#include "terrain/cell.h"
#include "terrain/edit_history.h"
#include "terrain/raster_layout.h"
#include "tests/support/file_bytes.h"
#include "tests/support/main_window_fixture.h"

using namespace orvanta;
using orvanta::test::readAll;
namespace fs = std::filesystem;

namespace {

// Everything a step may change, as the window holds it.
struct Seen {
    std::vector<std::uint8_t> raster;
    QByteArray picture;
    QSize size;
    std::int32_t rows, cols, maxAlt, minAlt;
    double cellSize;
    bool edited;
    QString label1, width, latitude, base;
    int lod;
    // The defaulted comparison takes in every member, so a new one is compared as soon as seen()
    // fills it, in the order of declaration.
    bool operator==(const Seen &) const = default;
};

class HistoryTest : public test::MainWindowFixture {
protected:
    HistoryTest() {
        graphics = test::graphicsLibrary();
        // Only the address is handed over, so the window draws its numbers from this fixture's own
        // object.
        numbers = &random;
        shown = true;
    }

    // With at most 40 columns each cell gets its own elevation, so a shifted or mirrored raster
    // cannot pass for the right one. A 30 x 20 terrain on base 100 runs from 100 to 100 + 29 + 760
    // = 889.
    void load(int cols, int rows, int base) {
        form->state().minAlt = base;
        showTerrain(cols, rows, 30, base + 2000, [&](int x, int y) { return base + x + 40 * y; });
        form->ShowStatistics();
    }
    void stroke(int x, int y, int metres) {
        form->ComboBox5->setCurrentIndex(1);
        form->NumEdit9->setNumber(metres);
        QTest::mousePress(form->AnyImage1, Qt::LeftButton, {}, QPoint(x, y));
        // The moves are built by hand to carry the held left button: in a drag Qt names no button
        // as the cause of a move but lists the left one as down. sendEvent delivers them at once,
        // between press and release.
        QMouseEvent e(QEvent::MouseMove, QPointF(x, y), form->AnyImage1->mapToGlobal(QPointF(x, y)), Qt::NoButton,
                      Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(form->AnyImage1, &e);
        QMouseEvent e2(QEvent::MouseMove, QPointF(x + 3, y), form->AnyImage1->mapToGlobal(QPointF(x + 3, y)),
                       Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(form->AnyImage1, &e2);
        QTest::mouseRelease(form->AnyImage1, Qt::LeftButton, {}, QPoint(x + 3, y));
    }
    // The picture's cells, row by row, without the filler after each row.
    static QByteArray cellBytes(const QImage &b) {
        // QImage pads each row to a multiple of four bytes: 30 cells take 90 bytes and the row 92.
        // The two filler bytes carry no picture data and could differ between equal pictures.
        QByteArray bytes;
        for (int y = 0; y < b.height(); ++y)
            bytes.append(reinterpret_cast<const char *>(b.constScanLine(y)), 3 * b.width());
        return bytes;
    }
    // The raster comes from the working file and the picture from the view, so a stroke not yet
    // committed shows in the second alone.
    Seen seen() {
        const QImage &b = form->AnyImage1->bitmap();
        const TerrainState &s = form->state();
        return {readAll(form->workingPath(WorkingFile::Raster)),
                cellBytes(b),
                b.size(),
                s.rows,
                s.cols,
                s.maxAlt,
                s.minAlt,
                s.cellSize,
                s.pictureEdited,
                form->Label1->text(),
                form->NumEdit5->text(),
                form->NumEdit1->text(),
                form->NumEdit7->text(),
                form->ComboBox3->currentIndex()};
    }
    // Undo gives `before` back, Redo `after`, twice over.
    void expectUndoRedo(const Seen &before, const Seen &after) {
        // The second round proves that Redo puts the undo step back instead of using it up. The
        // window ends in the `after` state with Undo available, and callers build on that.
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            // Triggering a disabled action does nothing, so without this check a missing step
            // would show up only as a puzzling difference in the state.
            ASSERT_TRUE(form->Undo1->isEnabled());
            form->Undo1->trigger();
            // The whole is compared first; the separate checks then tell whether the raster or the
            // picture is at fault.
            EXPECT_TRUE(seen() == before);
            EXPECT_EQ(seen().raster, before.raster);
            EXPECT_EQ(seen().picture, before.picture);
            ASSERT_TRUE(form->Redo1->isEnabled());
            form->Redo1->trigger();
            EXPECT_TRUE(seen() == after);
            EXPECT_EQ(seen().picture, after.picture);
        }
    }

public:
    test::EveryCell random;
};

} // namespace

TEST_F(HistoryTest, AStrokeIsUndoneInThePictureAndMarksItEdited) {
    load(30, 20, 100);
    EXPECT_FALSE(form->Undo1->isEnabled());
    Seen before = seen();
    stroke(10, 10, 777);
    const Seen after = seen();
    // If the stroke had changed nothing, the undo checks below would prove nothing.
    ASSERT_NE(after.picture, before.picture);
    ASSERT_EQ(after.raster, before.raster); // a stroke lives in the view
    // Undoing changes the picture, and it is marked edited either way.
    before.edited = true;
    expectUndoRedo(before, after);
    // expectUndoRedo ended with a Redo, so the stroke is in place again and this takes it back.
    form->Undo1->trigger();
    EXPECT_FALSE(form->Undo1->isEnabled());
    form->Undo1->trigger(); // nothing left: no change
    EXPECT_TRUE(seen() == before);
}

TEST_F(HistoryTest, AnEditThatDroppedStrokesGivesThemBack) {
    load(30, 20, 100);
    stroke(10, 10, 777);
    const Seen stroked = seen();
    dialogs.messageAnswers = {QMessageBox::Ok};
    form->adjustallClick(); // drops the stroke from the view, shifts the raster by 5
    const Seen adjusted = seen();
    // Both must differ from the stroked state, or giving them back could not be told from never
    // having changed them.
    ASSERT_NE(adjusted.raster, stroked.raster);
    ASSERT_NE(adjusted.picture, stroked.picture);
    expectUndoRedo(stroked, adjusted);
    // A cancelled edit is no step: one Undo still leads back past the edit.
    dialogs.messageAnswers = {QMessageBox::Cancel};
    form->MultiplyClick();
    form->Undo1->trigger();
    EXPECT_TRUE(seen() == stroked);
}

TEST_F(HistoryTest, ADoublingIsUndoneWithItsSizesAndTheStrokesItCommitted) {
    load(30, 20, 100);
    stroke(10, 10, 777);
    const Seen stroked = seen();
    form->dbleClick();
    const Seen doubled = seen();
    // Twice the columns at half the cell size cover the same ground: 30 cells of 30 arc seconds
    // become 60 of 15.
    ASSERT_EQ(doubled.cols, 60);
    ASSERT_EQ(doubled.cellSize, 15);
    ASSERT_EQ(doubled.label1, "Image Width 60");
    // The doubling wrote the strokes into the raster, so the picture is no longer ahead of it.
    // `stroked` has the mark set, so Undo must bring it back along with the old raster.
    ASSERT_FALSE(doubled.edited);
    expectUndoRedo(stroked, doubled);
    EXPECT_EQ(form->Label1->text(), "Image Width 60");
    form->Undo1->trigger();
    EXPECT_EQ(form->Label1->text(), "Image Width 30");
}

TEST_F(HistoryTest, ALoadIsUndoneWithTheFieldsItSet) {
    load(30, 20, 100);
    form->NumEdit1->setNumber(51);
    form->NumEdit5->setNumber(40);
    form->NumEdit7->setNumber(12);
    form->ComboBox3->setCurrentIndex(4);
    const std::string project = (root / "first.tpr").string();
    dialogs.fileAnswers = {QString::fromStdString(project)};
    form->saveClick();

    // The second terrain and its fields all differ from the saved project, so each field the load
    // sets is a visible change that Undo has to reverse.
    load(24, 16, 900);
    form->NumEdit1->setNumber(33);
    form->NumEdit5->setNumber(10);
    form->NumEdit7->setNumber(-3);
    form->ComboBox3->setCurrentIndex(0);
    // A stroke not yet in the raster, so undoing the load must restore the view's picture and not
    // just the file.
    stroke(5, 5, 4321);
    const Seen second = seen();
    dialogs.fileAnswers = {QString::fromStdString(project)};
    form->loadClick();
    const Seen loaded = seen();
    ASSERT_EQ(loaded.cols, 30);
    ASSERT_EQ(loaded.width, "40");
    ASSERT_EQ(loaded.base, "12");
    expectUndoRedo(second, loaded);
}

TEST_F(HistoryTest, CtrlZAndRedoKeysReachTheMenuFromANumericField) {
    load(30, 20, 100);
    const Seen before = seen();
    stroke(10, 10, 777);
    const Seen after = seen();
    // A widget gets the keyboard focus only in the active window, so the activation is awaited
    // before the focus is set.
    QApplication::setActiveWindow(form.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    form->NumEdit8->setFocus();
    ASSERT_TRUE(form->NumEdit8->hasFocus());
    const QString text = form->NumEdit8->text();
    QTest::keyClick(form->NumEdit8, Qt::Key_Z, Qt::ControlModifier);
    // The picture proves that the shortcut reached the menu; the unchanged text proves that the
    // field took no character from it.
    EXPECT_EQ(seen().picture, before.picture);
    EXPECT_EQ(form->NumEdit8->text(), text);
    QTest::keyClick(form->NumEdit8, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(seen().picture, after.picture);
    // Undone once more so that Ctrl+Shift+Z, the second redo key, has something to redo.
    QTest::keyClick(form->NumEdit8, Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(form->NumEdit8, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(seen().picture, after.picture);
    EXPECT_EQ(form->NumEdit8->text(), text);
}

TEST_F(HistoryTest, TwentyStepsAreKeptInTheWorkingFolderAndGoAtClose) {
    load(30, 20, 100);
    const Seen first = seen();
    // Two more than the history keeps, so the two oldest steps fall out.
    for (int i = 0; i < 22; ++i)
        form->lower5Click();
    EXPECT_EQ(form->history().undoCount(), 20u);
    EXPECT_EQ(form->history().folder(), dir + "/history");
    std::size_t files = 0;
    for (const auto &e : fs::directory_iterator(dir + "/history"))
        files += e.is_regular_file();
    EXPECT_EQ(files, 20u); // one raster a step; the pictures are the rasters'
    // The five triggers beyond the 20 kept steps find Undo disabled and do nothing.
    for (int i = 0; i < 25; ++i)
        form->Undo1->trigger();
    // Back 20 steps, not 22: two lowerings of 5 m stay.
    const std::vector<std::uint8_t> raster = readAll(form->workingPath(WorkingFile::Raster));
    // Stored row 0 is the picture's bottom row, so this cell starts at 100 + 19 * 40 = 860. It
    // falls to 750 and climbs back by 100 to 850, which is 10 short of the start.
    EXPECT_EQ(cellElevation(&raster[cellOffset(0, 0, 30)]) + 10, cellElevation(&first.raster[cellOffset(0, 0, 30)]));
    // Closing removes the whole working folder, so every check on its files has to come before.
    form->close();
    EXPECT_FALSE(fs::exists(dir));
}

TEST_F(HistoryTest, AStepThatCannotBeKeptStillRunsAndSaysSo) {
    load(30, 20, 100);
    stroke(10, 10, 777);
    // The history's folder cannot be made: a file stands in its place.
    orvanta::test::writeFile(dir + "/history", {1});
    // The stroke left a step to undo, so Undo is enabled up to here, and finding it disabled at
    // the end is the work of this edit.
    form->lower5Click();
    const std::vector<std::uint8_t> raster = readAll(form->workingPath(WorkingFile::Raster));
    EXPECT_EQ(cellElevation(&raster[cellOffset(storedRowOfPictureRow(0, 20), 0, 30)]), 95u);
    EXPECT_EQ(form->Label10->text(), "This step cannot be undone");
    // The steps before it do not lead back from here either.
    EXPECT_FALSE(form->Undo1->isEnabled());
}

TEST(EditHistory, BoundsDropTheOldestStepsAndTheirFiles) {
    orvanta::test::TempDir tmp;
    // At most 3 steps and 100 bytes, small enough for the test to reach each bound by itself.
    EditHistory history(tmp.file("h"), 3, 100);
    const auto step = [&](std::int64_t bytes) {
        HistoryStep s;
        s.snapshot.raster = history.newFile("bmp");
        // The file is written before snapshotBytes is called, because the step's size is that of
        // its file.
        orvanta::test::writeFile(s.snapshot.raster, std::vector<std::uint8_t>(static_cast<std::size_t>(bytes), 7));
        s.bytes = EditHistory::snapshotBytes(s.snapshot);
        return s;
    };
    HistoryStep a = step(40);
    // The path is copied out first, as the step is moved into the history and can no longer be
    // read.
    const std::string aFile = a.snapshot.raster;
    EXPECT_TRUE(history.record(std::move(a)));
    EXPECT_TRUE(history.record(step(40)));
    EXPECT_TRUE(history.record(step(40))); // 120 bytes: the oldest goes
    EXPECT_EQ(history.undoCount(), 2u);
    EXPECT_EQ(history.bytes(), 80);
    EXPECT_FALSE(fs::exists(aFile));
    // The two small steps bring the total to 90 bytes, within the bound, so here the count alone
    // pushes the oldest step out.
    EXPECT_TRUE(history.record(step(5)));
    EXPECT_TRUE(history.record(step(5))); // four steps: three are kept
    EXPECT_EQ(history.undoCount(), 3u);
    // A step beyond the bounds alone is not kept, and its file goes.
    HistoryStep big = step(101);
    const std::string bigFile = big.snapshot.raster;
    EXPECT_FALSE(history.record(std::move(big)));
    EXPECT_FALSE(fs::exists(bigFile));
    // A new step forgets what was undone.
    history.pushRedo(history.takeUndo());
    ASSERT_TRUE(history.canRedo());
    history.record(step(1));
    EXPECT_FALSE(history.canRedo());
    EXPECT_EQ(EditHistory::kSteps, 20);
    // This is 2 to the power 31, one more than a signed 32-bit integer holds, so the byte counts
    // need 64 bits.
    EXPECT_EQ(EditHistory::kBytes, 2147483648LL);
}
