// Cancelling the main window's long operations: Cancel (or Escape) pressed
// half way through, as the progress bar reports it, leaves every file, the
// picture, the terrain state and the history as they were before the
// command, and the status line says "Cancelled". Meanwhile every other input
// is dropped and a close request waits for the command's end.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <functional>

#include "app/main.h"
#include "controls/anyimage.h"
#include "controls/numedit.h"
#include "tests/support/cancel_half_way.h"
#include "tests/support/file_bytes.h"
#include "tests/support/main_window_fixture.h"

using namespace orvanta;
namespace fs = std::filesystem;

namespace {

using test::CancelHalfWay;
using test::fileTree;
using test::FileTree;
using test::Press;

class CancelWindowTest : public test::MainWindowFixture {
protected:
    // Shown, so that the Cancel button can be pressed; with the graphics
    // library for the greyscale import.
    CancelWindowTest() {
        shown = true;
        graphics = test::graphicsLibrary();
    }

    // A terrain of cols x rows at cellSize, one step in the history (Lower
    // Terrain 5m) and a brush stroke not yet committed, so that the history,
    // the raster and the picture all have something to lose.
    void prepare(int cols, int rows, double cellSize) {
        showTerrain(cols, rows, cellSize, 900, [](int x, int y) { return 100 + 10 * y + x; });
        form->lower5Click();
        ASSERT_TRUE(form->history().canUndo());
        form->AnyImage1->setPixel(0, 0, qRgb(5000 >> 8, 5000 & 255, 0));
        form->state().pictureEdited = true;
    }

    struct Before {
        FileTree files;
        QImage picture;
        KeptState state;
        std::size_t undo = 0, redo = 0;
    };
    Before before() const {
        return {fileTree(root), form->view().bitmap().copy(), KeptState::of(form->state()), form->history().undoCount(),
                form->history().redoCount()};
    }
    void expectAsBefore(const Before &b) const {
        const FileTree now = fileTree(root);
        EXPECT_TRUE(now == b.files) << "before: " << test::fileTreeNames(b.files)
                                    << "\nafter: " << test::fileTreeNames(now);
        EXPECT_TRUE(form->view().bitmap() == b.picture) << "the picture changed";
        EXPECT_EQ(KeptState::of(form->state()), b.state);
        EXPECT_EQ(form->history().undoCount(), b.undo);
        EXPECT_EQ(form->history().redoCount(), b.redo);
        EXPECT_EQ(form->Label10->text(), "Cancelled");
        EXPECT_FALSE(form->Cancel1->isVisible());
    }
};

struct Case {
    const char *name;
    double cellSize;
    int nth; // the bar's fill the cancel comes in
    Press press;
    std::function<void(TForm1 &, ScriptedDialogs &)> run;
};

void confirmed(ScriptedDialogs &dialogs) { dialogs.messageAnswers.push_back(QMessageBox::Ok); }

const Case kCases[] = {
    {"DoubleResolution", 30, 1, Press::CancelButton, [](TForm1 &f, auto &) { f.dbleClick(); }},
    // In the second doubling: the first is taken back too.
    {"ThreeSecondsInItsSecondDoubling", 30, 2, Press::CancelButton, [](TForm1 &f, auto &) { f.sec3Click(); }},
    {"ThreeSecondsInItsResampling", 15, 2, Press::Escape, [](TForm1 &f, auto &) { f.sec3Click(); }},
    {"LowerTerrain5m", 30, 1, Press::Escape, [](TForm1 &f, auto &) { f.lower5Click(); }},
    {"AdjustAll", 30, 1, Press::CancelButton,
     [](TForm1 &f, auto &d) {
         confirmed(d);
         f.adjustallClick();
     }},
    {"Multiply", 30, 1, Press::Escape,
     [](TForm1 &f, auto &d) {
         confirmed(d);
         f.MultiplyClick();
     }},
    {"FlattenAll", 30, 1, Press::CancelButton,
     [](TForm1 &f, auto &d) {
         confirmed(d);
         f.flattenClick();
     }},
};

} // namespace

TEST_F(CancelWindowTest, CancelledHalfWayEveryProcessingCommandLeavesAllAsBefore) {
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        form = open();
        prepare(24, 20, c.cellSize);
        const Before b = before();
        CancelHalfWay cancel(*form, c.press, c.nth);
        c.run(*form, dialogs);
        ASSERT_TRUE(cancel.pressed()) << "the command never got half way";
        EXPECT_TRUE(cancel.shownWhileBusy);
        expectAsBefore(b);
        // The window goes on as before: the command runs to its end now.
        form->Label10->setText("...");
        c.run(*form, dialogs);
        EXPECT_NE(form->Label10->text(), "Cancelled");
        EXPECT_EQ(form->history().undoCount(), b.undo + 1);
        form.reset();
    }
}

TEST_F(CancelWindowTest, WhileBusyOnlyCancelAndEscapeReachTheWindowAndACloseWaits) {
    prepare(24, 20, 30);
    const QString adjust = form->NumEdit8->text();
    bool closedMeanwhile = false;
    int presses = 0;
    auto connection = QObject::connect(form->ProgressBar1, &QProgressBar::valueChanged, [&](int v) {
        if (v < 30 || presses++ > 0)
            return;
        // A field, a button, a menu shortcut and the window's close.
        form->NumEdit8->setFocus();
        QTest::keyClicks(form->NumEdit8, "77");
        QTest::mouseClick(form->dble, Qt::LeftButton);
        QTest::keySequence(form.get(), QKeySequence(Qt::CTRL | Qt::Key_Z));
        form->close();
        closedMeanwhile = !form->isVisible();
    });
    form->lower5Click();
    QObject::disconnect(connection);
    ASSERT_EQ(presses > 0, true);
    EXPECT_FALSE(closedMeanwhile);
    EXPECT_EQ(form->NumEdit8->text(), adjust);
    EXPECT_EQ(form->state().cellSize, 30) << "Double Resolution ran";
    EXPECT_EQ(form->history().undoCount(), 2u) << "the edit ran to its end, undone by nothing";
    EXPECT_NE(form->Label10->text(), "Cancelled");
    // The close comes once the command has returned, with the next events.
    EXPECT_TRUE(form->isVisible());
    QCoreApplication::processEvents();
    EXPECT_FALSE(form->isVisible());
}

// The greyscale import, cancelled half way through the library's grey
// conversion: the cancel is seen as the import picture is written, and
// everything is as before but the exchange bitmap, which holds the grey
// version the library made.
TEST_F(CancelWindowTest, GreyscaleImportCancelledHalfWayLeavesAllButTheExchangeBitmap) {
    form = open();
    prepare(24, 20, 30);
    QImage grey(40, 300, QImage::Format_Grayscale8);
    for (int y = 0; y < grey.height(); ++y)
        for (int x = 0; x < grey.width(); ++x)
            grey.setPixel(x, y, qRgb(y % 256, y % 256, y % 256));
    const std::string source = (root / "grey.png").string();
    ASSERT_TRUE(grey.save(QString::fromStdString(source)));
    const std::string exchange = form->workingPath(WorkingFile::ExchangeBitmap);
    const std::string exchangeName = fs::relative(exchange, root).string();

    Before b = before();
    dialogs.fileAnswers = {QString::fromStdString(source)};
    CancelHalfWay cancel(*form, Press::CancelButton);
    form->impgreyClick();
    ASSERT_TRUE(cancel.pressed());
    EXPECT_LT(cancel.pressedAt, 100);
    ASSERT_TRUE(fs::exists(exchange));
    b.files[exchangeName] = test::readAll(exchange);
    expectAsBefore(b);
}
