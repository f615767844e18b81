// Load GTOPO30 DEM and Load 3 second DEM driven as a user drives them: the
// command, the import dialog, Get Data, the working raster and statistics.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "app/main.h"
#include "seams/platform.h"
#include "controls/numedit.h"
#include "import/ui/Unit5.h"
#include "terrain/raster/cell.h"
#include "terrain/raster/raster_layout.h"
#include "tests/support/file_bytes.h"
#include "tests/support/main_window_fixture.h"

using namespace orvanta;
using orvanta::test::readAll;
namespace fs = std::filesystem;

namespace {

// A GTOPO30 tile of full 9600-byte rows, big-endian, sample (row, col) =
// value(row, col); only `rows` rows long, the rest of the tile reads as no data.
void writeTile(const fs::path &path, int rows, int (*value)(int, int)) {
    std::ofstream out(path, std::ios::binary);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < 4800; ++c) {
            const auto v = static_cast<std::uint16_t>(value(r, c));
            out.put(static_cast<char>(v >> 8)).put(static_cast<char>(v & 0xff));
        }
}

// A 3-second DEM of 1201-sample rows, little-endian.
void writeDem3(const fs::path &path, int rows, int (*value)(int, int)) {
    std::ofstream out(path, std::ios::binary);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < 1201; ++c) {
            const auto v = static_cast<std::uint16_t>(value(r, c));
            out.put(static_cast<char>(v & 0xff)).put(static_cast<char>(v >> 8));
        }
}

int tileValue(int r, int c) {
    if (c == 1)
        return -9999; // ocean
    if (c == 2)
        return -28; // a land sample below sea level
    return 100 * r + c;
}

class ImportTest : public test::MainWindowFixture {
protected:
    ImportTest() { graphics = test::graphicsLibrary(); }
    void SetUp() override {
        fs::create_directories(root / "tiles");
        MainWindowFixture::SetUp();
        form5 = std::make_unique<TForm5>(dialogs, form->workingPath(WorkingFile::ImportPicture), form.get());
        form->setForms(form5.get(), nullptr);
        form->show();
    }
    void TearDown() override {
        form5.reset();
        MainWindowFixture::TearDown();
    }

    // Clicks the dialog's buttons in turn once it is up.
    void clickWhenShown(std::vector<QPushButton *> buttons) {
        QTimer::singleShot(0, form5.get(), [this, buttons] {
            for (QPushButton *b : buttons)
                if (form5->isVisible())
                    b->click();
        });
    }

    void setArea(const char *ns, double latDeg, double latMin, const char *ew, double lonDeg, double lonMin,
                 double width, double height) {
        form->ComboBox1->setCurrentText(ns);
        form->NumEdit1->setNumber(latDeg);
        form->NumEdit2->setNumber(latMin);
        form->ComboBox2->setCurrentText(ew);
        form->NumEdit3->setNumber(lonDeg);
        form->NumEdit4->setNumber(lonMin);
        form->NumEdit5->setNumber(width);
        form->NumEdit6->setNumber(height);
    }

    std::uint32_t rasterElevation(int x, int y) {
        const auto bytes = readAll(form->workingPath(WorkingFile::Raster));
        const TerrainState &s = form->state();
        return cellElevation(&bytes[cellOffset(storedRowOfPictureRow(y, s.rows), x, s.cols)]);
    }

public:
    std::unique_ptr<TForm5> form5;
};

} // namespace

TEST_F(ImportTest, GetGtopo30FromTileToRasterAndStatistics) {
    const fs::path tile = root / "tiles" / "W020N40.DEM";
    writeTile(tile, 3, tileValue); // three rows; the fourth reads past the end
    { std::ofstream(root / "tiles" / "W020N40.GIF") << "not a picture"; }
    setArea("N", 40, 0, "W", 20, 0, 61, 2); // 61 minutes wide becomes 62
    dialogs.fileAnswers = {QString::fromStdString(tile.string())};
    clickWhenShown({form5->Button2});
    form->getdem->click();

    EXPECT_EQ(form->NumEdit5->number(), 62);
    EXPECT_EQ(form5->RegionCols, 124);
    EXPECT_EQ(form5->RegionRows, 4);
    EXPECT_EQ(form5->Label2->text(), "Layout Location : 40.000000 -20.000000");
    EXPECT_EQ(form5->Label3->text(), "DEM covers \n(N)   -10 to 40\n(E)   -20 to 20");
    EXPECT_EQ(form5->PreviewName.toStdString(), (root / "tiles" / "W020N40.GIF").string());
    ASSERT_EQ(dialogs.fileRequests.size(), 1u);
    EXPECT_EQ(dialogs.fileRequests[0].filter, "GTOPO30 Dem File|*.dem");
    EXPECT_EQ(dialogs.fileRequests[0].defaultExt, "dem");
    EXPECT_EQ(dialogs.fileRequests[0].initialDir, homeFolder()); // the GTOPO30 folder

    const TerrainState &s = form->state();
    EXPECT_EQ(s.rows, 4);
    EXPECT_EQ(s.cols, 124);
    EXPECT_EQ(s.cellSize, 30.0);
    EXPECT_EQ(s.maxAlt, 200 + 123);
    EXPECT_EQ(s.minAlt, 0);
    EXPECT_EQ(s.altBand, 2); // range 323
    EXPECT_EQ(s.demDir, (root / "tiles").string() + "/");
    EXPECT_EQ(form->Label1->text(), "Image Width 124");
    EXPECT_EQ(form->Label2->text(), "Image Height 4");
    EXPECT_EQ(form->Label3->text(), "Resolution 30 ArcSec");
    EXPECT_EQ(form->Label4->text(), "Max Alt. 323 (1059 ft)");
    // The zeros of the fourth row are kept, and the status says so: the
    // whole in the line's tooltip, the line too narrow for it.
    EXPECT_EQ(form->Label10->toolTip(), "124 cells past the end of the file");
    EXPECT_EQ(form->Label10->text(), "File short by 124 cells");
    EXPECT_EQ(form5->ProgressBar1->value(), 75); // the last row, never 100

    // The working raster holds the region cell for cell.
    const auto raster = readAll(form->workingPath(WorkingFile::Raster));
    ASSERT_EQ(raster.size(), static_cast<std::size_t>(rasterFileSize({.cols = 124, .rows = 4})));
    EXPECT_EQ(rasterElevation(0, 0), 0u);
    EXPECT_EQ(rasterElevation(5, 2), 205u);
    EXPECT_EQ(rasterElevation(1, 1), 0u);     // ocean
    EXPECT_EQ(rasterElevation(2, 1), 65508u); // -28 as its two's complement
    EXPECT_EQ(rasterElevation(7, 3), 0u);     // past the end of the file
    const auto sw = &raster[cellOffset(0, 7, 124)];
    EXPECT_EQ(sw[0], 255); // zero flag
    EXPECT_EQ(form->view().bitmap().size(), QSize(124, 4));

    // A second showing uses the chosen file without asking.
    clickWhenShown({form5->Button2});
    form->LoadGTOPO30DEM1->trigger();
    EXPECT_EQ(dialogs.fileRequests.size(), 1u);
    EXPECT_TRUE(form5->DataReady);
}

TEST_F(ImportTest, CancelAndAFailedCheckChangeNothing) {
    const fs::path tile = root / "tiles" / "w020n40.dem";
    writeTile(tile, 2, tileValue);
    setArea("N", 41, 0, "W", 20, 0, 60, 60); // north of the tile
    dialogs.fileAnswers = {QString::fromStdString(tile.string())};
    dialogs.messageAnswers = {QMessageBox::Ok};
    clickWhenShown({form5->Button2, form5->Button3});
    form->getdemClick();

    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, "Location is outside the Area\nof this DEM File");
    EXPECT_EQ(dialogs.messages[0].title, "est");
    EXPECT_EQ(dialogs.messages[0].icon, QMessageBox::Critical);
    EXPECT_EQ(form5->Label3->text(), "DEM covers \n(N)   -10 to 40\n(E)   -20 to 20"); // lower case parses too
    EXPECT_FALSE(form5->DataReady);
    EXPECT_EQ(form->state().rows, 0);
    EXPECT_EQ(form->state().cellSize, 0.0);
    EXPECT_FALSE(fs::exists(form->workingPath(WorkingFile::Raster)));
    const std::string demDir = form->state().demDir;

    // Cancelling the file dialog on a first showing leaves no file chosen;
    // Get Data then closes without data (the area lies within the extent a
    // dialog without a tile has: 0 to 50 N, 0 to 40 E).
    setArea("N", 10, 0, "E", 10, 0, 60, 60);
    TForm5 fresh(dialogs, form->workingPath(WorkingFile::ImportPicture), form.get());
    form->setForms(&fresh, nullptr);
    dialogs.fileAnswers = {std::nullopt};
    QTimer::singleShot(0, &fresh, [&] { fresh.Button2->click(); });
    form->getdemClick();
    EXPECT_FALSE(fresh.DataReady);
    EXPECT_FALSE(fresh.isVisible());
    EXPECT_EQ(form->state().rows, 0);
    EXPECT_EQ(form->state().demDir, demDir);
    form->setForms(form5.get(), nullptr);
}

TEST_F(ImportTest, ThreeSecondDemFromItsNorthWestCorner) {
    const fs::path dem = root / "tiles" / "W122N37.dem";
    writeDem3(dem, 30, [](int r, int c) { return c == 0 && r == 0 ? -9999 : 1000 + 10 * r + c; });
    setArea("N", 36, 30, "W", 121, 30, 3, 1); // inside the square; does not move the region; 3 -> 4 minutes
    dialogs.fileAnswers = {QString::fromStdString(dem.string())};
    clickWhenShown({form5->Button2});
    form->Load3secondDEM1->trigger();

    EXPECT_EQ(form5->Label3->text(), "DEM covers \n(N)   36 to 37\n(E)   -122 to -121");
    const TerrainState &s = form->state();
    EXPECT_EQ(s.cols, 80);
    EXPECT_EQ(s.rows, 20);
    EXPECT_EQ(s.cellSize, 3.0);
    EXPECT_EQ(form->Label3->text(), "Resolution 3 ArcSec");
    EXPECT_EQ(rasterElevation(0, 0), 0u); // -9999
    EXPECT_EQ(rasterElevation(79, 19), 1000u + 190 + 79);
    EXPECT_EQ(s.minAlt, 0); // the ocean sample
    EXPECT_EQ(s.maxAlt, 1269);
    EXPECT_EQ(s.altBand, 5); // 1269 is the top of class 5
    EXPECT_EQ(form->Label10->text(), "...") << "every cell was in the file";

    // An empty file: a flat terrain of zeros, and every cell counted.
    writeDem3(dem, 0, nullptr);
    clickWhenShown({form5->Button2});
    form->Load3secondDEM1->trigger();
    EXPECT_EQ(form->state().maxAlt, 0);
    EXPECT_EQ(form->Label10->toolTip(), "1600 cells past the end of the file");
}

TEST_F(ImportTest, AConversionThatFailsLeavesTheTerrainAsItWas) {
    // A window whose graphics library converts nothing.
    graphics = GraphicsRoutines{};
    TForm1 window(seams());
    TForm5 dialog(dialogs, window.workingPath(WorkingFile::ImportPicture), &window);
    window.setForms(&dialog, nullptr);
    const fs::path tile = root / "tiles" / "W020N40.DEM";
    writeTile(tile, 2, tileValue);
    window.ComboBox1->setCurrentIndex(0);
    window.NumEdit1->setNumber(40);
    window.ComboBox2->setCurrentIndex(1);
    window.NumEdit3->setNumber(20);
    const std::string demDir = window.state().demDir;
    dialogs.fileAnswers = {QString::fromStdString(tile.string())};
    QTimer::singleShot(0, &dialog, [&] { dialog.Button2->click(); });
    window.getdemClick();
    // Get Data wrote the import picture, but the terrain could not be put
    // in place from it.
    EXPECT_TRUE(fs::exists(window.workingPath(WorkingFile::ImportPicture)));
    EXPECT_FALSE(dialog.DataReady);
    EXPECT_EQ(window.state().rows, 0);
    EXPECT_EQ(window.state().cellSize, 0.0);
    EXPECT_EQ(window.state().demDir, demDir);
    EXPECT_EQ(window.Label1->text(), "Image Width");
}

// Return in the dialog, as the user types it: Get Data, unless the focus is
// on another button, which Return then presses.
TEST_F(ImportTest, ReturnGetsTheDataUnlessTheFocusIsOnAnotherButton) {
    const fs::path tile = root / "tiles" / "W020N40.DEM";
    writeTile(tile, 4, tileValue);
    setArea("N", 40, 0, "W", 20, 0, 2, 2);
    // Once the dialog is up and active: the focus put on `button` (none:
    // where the showing put it), Return typed to the widget with the focus;
    // the dialog is then closed if it is still up.
    const auto returnOn = [this](QPushButton *button) {
        QTimer::singleShot(0, form5.get(), [this, button] {
            form5->activateWindow();
            if (!QTest::qWaitForWindowActive(form5.get())) {
                ADD_FAILURE() << "the dialog did not become active";
                form5->reject();
                return;
            }
            if (button)
                button->setFocus(Qt::TabFocusReason);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            if (form5->isVisible())
                form5->reject();
        });
    };

    // Get Data on a first showing, once the tile is chosen.
    dialogs.fileAnswers = {QString::fromStdString(tile.string())};
    returnOn(nullptr);
    form->getdemClick();
    EXPECT_TRUE(form5->DataReady);
    EXPECT_EQ(form->state().cols, 4);
    EXPECT_EQ(form->Label1->text(), "Image Width 4");

    // On Cancel: the dialog closes without data, the terrain stays.
    setArea("N", 40, 0, "W", 20, 0, 4, 4);
    returnOn(form5->Button3);
    form->getdemClick();
    EXPECT_FALSE(form5->DataReady);
    EXPECT_EQ(form->state().cols, 4);

    // On Select DEM File: the file dialog opens; the import dialog stays up.
    const std::size_t asked = dialogs.fileRequests.size();
    dialogs.fileAnswers = {std::nullopt};
    bool upAfterReturn = false;
    QTimer::singleShot(0, form5.get(), [&] {
        form5->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form5.get()));
        form5->Button1->setFocus(Qt::TabFocusReason);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        upAfterReturn = form5->isVisible();
        form5->reject();
    });
    form->getdemClick();
    EXPECT_EQ(dialogs.fileRequests.size(), asked + 1);
    EXPECT_TRUE(upAfterReturn);
    EXPECT_EQ(form->state().cols, 4);
}

// The dialog's show handler runs at each showing by the program; a show
// event of the window system's own (restoring the dialog from minimised)
// neither re-centres it nor clears the data nor asks for a file again. The
// tile's name is read past the last "/" or "\", like every path.
TEST_F(ImportTest, OnlyTheProgramsOwnShowingRunsTheShowHandler) {
    fs::create_directories(root / "tiles" / "set");
    const fs::path tile = root / "tiles" / "set" / "old\\E100S10.DEM";
    writeTile(tile, 1, tileValue);
    dialogs.fileAnswers = {QString::fromStdString(tile.string())};
    form5->LayoutLat = 51.5;
    form5->show();
    ASSERT_EQ(dialogs.fileRequests.size(), 1u);
    EXPECT_EQ(form5->Label3->text(), "DEM covers \n(N)   -60 to -10\n(E)   100 to 140");
    EXPECT_EQ(form5->Label2->text(), "Layout Location : 51.500000 0.000000");

    form5->move(7, 9);
    const QPoint moved = form5->pos();
    form5->DataReady = true;
    form5->LayoutLat = 10;
    // Minimised and restored, as the window manager does it.
    form5->setWindowState(Qt::WindowMinimized);
    form5->setWindowState(Qt::WindowNoState);
    ASSERT_TRUE(form5->isVisible());
    EXPECT_TRUE(form5->DataReady);
    EXPECT_EQ(form5->pos(), moved);
    EXPECT_EQ(form5->Label2->text(), "Layout Location : 51.500000 0.000000");

    // Shown again by the program: the handler runs, with the tile chosen
    // before and no new question.
    form5->hide();
    form5->show();
    EXPECT_FALSE(form5->DataReady);
    EXPECT_EQ(form5->Label2->text(), "Layout Location : 10.000000 0.000000");
    EXPECT_EQ(dialogs.fileRequests.size(), 1u);
    form5->hide();
}

// Cancel, or Escape, half way through Get Data stops it: the dialog closes,
// the import picture, the raster, the picture shown, the terrain and the
// history are as before, and the status line says "Cancelled".
TEST_F(ImportTest, GetDataCancelledHalfWayLeavesEveryFileAsItWas) {
    const fs::path tile = root / "tiles" / "W020N40.DEM";
    writeTile(tile, 40, tileValue);
    setArea("N", 40, 0, "W", 20, 0, 60, 10);
    dialogs.fileAnswers = {QString::fromStdString(tile.string())};
    clickWhenShown({form5->Button2});
    form->getdemClick();
    ASSERT_TRUE(form5->DataReady);
    ASSERT_TRUE(form->history().canUndo());

    for (const bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "Escape" : "Cancel");
        setArea("N", 39, 50, "W", 19, 30, 60, 10);
        const test::FileTree files = test::fileTree(root);
        const QImage picture = form->view().bitmap().copy();
        const KeptState state = KeptState::of(form->state());
        const std::size_t undo = form->history().undoCount();
        int pressedAt = -1;
        auto connection = QObject::connect(form5->ProgressBar1, &QProgressBar::valueChanged, [&](int v) {
            if (pressedAt >= 0 || v < 50)
                return;
            pressedAt = v;
            if (escape)
                QTest::keyClick(form5->ProgressBar1, Qt::Key_Escape);
            else
                QTest::mouseClick(form5->Button3, Qt::LeftButton);
        });
        clickWhenShown({form5->Button2});
        form->getdemClick();
        QObject::disconnect(connection);

        ASSERT_GE(pressedAt, 50);
        EXPECT_LT(pressedAt, 100);
        EXPECT_FALSE(form5->isVisible());
        EXPECT_FALSE(form5->DataReady);
        EXPECT_TRUE(test::fileTree(root) == files) << test::fileTreeNames(test::fileTree(root));
        EXPECT_TRUE(form->view().bitmap() == picture);
        EXPECT_EQ(KeptState::of(form->state()), state);
        EXPECT_EQ(form->history().undoCount(), undo);
        EXPECT_EQ(form->Label10->text(), "Cancelled");
    }
}
