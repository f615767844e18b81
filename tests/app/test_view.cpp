// The main view's looks and zoom: they change what is drawn and nothing
// else, and at every zoom the pointer acts on the cell drawn under it.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <filesystem>

#include "app/main.h"
#include "app/terrain_look.h"
#include "controls/anyimage.h"
#include "controls/numedit.h"
#include "terrain/raster/cell.h"
#include "terrain/raster/raster_layout.h"
#include "terrain/raster/relief.h"
#include "tests/support/file_bytes.h"
#include "tests/support/main_window_fixture.h"

using namespace orvanta;
using orvanta::test::readAll;
namespace fs = std::filesystem;

namespace {

// Loads made-up terrains into the main window and compares the pixels the view draws, the
// picture's own cells and the raster file in the working folder. Each test calls load first, then
// drives the form through menu actions, fields and synthetic mouse or wheel events. The expected
// heights come from the same function that filled the terrain, and the shade a look keeps is
// checked against one worked out afresh from the picture. Points are given either in cells or in
// drawn pixels, which differ by the zoom, so a new case must convert between them.
class ViewTest : public test::MainWindowFixture {
protected:
    ViewTest() {
        graphics = test::graphicsLibrary();
        numbers = &random;
    }
    // The base SetUp has to run first, because the lines after it use the form. Number 47 is the
    // latitude, which the shade depends on; one test later moves it to 80.
    void SetUp() override {
        MainWindowFixture::SetUp();
        form->resize(700, 500);
        form->show();
        form->NumEdit1->setNumber(47);
        form->ComboBox1->setCurrentIndex(0);
    }

    // A terrain whose cell (x, y) holds 1000 + x + 200 y, with a strip of
    // sea along the west edge and a hill, so that the shade varies.
    static std::int64_t elevation(int x, int y) {
        // Example: cell (46, 22) has dx = 6 and dy = -3, and 36 + 9 is below 100, so it is on the
        // hill: 1000 + 46 + 4400 + 300 = 5746.
        if (x < 3)
            return 0;
        const int dx = x - 40, dy = y - 25;
        return 1000 + x + 200 * y + (dx * dx + dy * dy < 100 ? 300 : 0);
    }
    void load(int cols, int rows) {
        showTerrain(cols, rows, 30, 20000, elevation);
        ASSERT_EQ(form->AnyImage1->bitmap().size(), QSize(cols, rows));
    }

    // Takes a point in the view's pixels, not in cells. The left button is reported as held only
    // while the form says the brush is down, so the same helper serves for hovering and for
    // painting.
    void move(QPoint at) {
        QMouseEvent e(QEvent::MouseMove, QPointF(at), form->AnyImage1->mapToGlobal(QPointF(at)), Qt::NoButton,
                      form->state().brushDown ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(form->AnyImage1, &e);
    }
    // The move comes between press and release, so that it reads brushDown as the press left it.
    void stroke(QPoint at) {
        QTest::mousePress(form->AnyImage1, Qt::LeftButton, {}, at);
        move(at);
        QTest::mouseRelease(form->AnyImage1, Qt::LeftButton, {}, at);
    }
    // Reads the height back from the picture's colour: the high byte is in red, the low byte in
    // green. 3000 is red 11 and green 184, as 11 * 256 + 184 = 3000.
    std::int64_t shownElevation(int x, int y) {
        const QRgb c = form->AnyImage1->pixel(x, y);
        return qGreen(c) + 256 * qRed(c);
    }
    // QByteArray copies the bytes here, so a result taken earlier stays as it was when the picture
    // changes later.
    QByteArray pictureBytes() {
        const QImage &b = form->AnyImage1->bitmap();
        return QByteArray(reinterpret_cast<const char *>(b.constBits()), b.sizeInBytes());
    }
    // Shades the whole picture with the latitude and cell size of this moment, one byte a cell,
    // row after row. It takes nothing from the look, which makes it an independent measure of the
    // look's kept shade.
    std::vector<std::uint8_t> freshShade() {
        const QImage &b = form->AnyImage1->bitmap();
        std::vector<std::uint8_t> shade(static_cast<std::size_t>(b.width() * b.height()));
        shadeAll(pictureCells(b), {form->GetLatitude(), form->state().cellSize}, shade.data(), b.width(), 1);
        return shade;
    }
    // Needs a TerrainLook to be set on the image, so callers trigger shaded relief or elevation
    // colours first.
    const TerrainLook &look() { return *dynamic_cast<TerrainLook *>(form->AnyImage1->look()); }

public:
    test::EveryCell random;
};

} // namespace

TEST_F(ViewTest, ModesAndZoomChangeOnlyTheDrawing) {
    load(60, 50);
    const QByteArray picture = pictureBytes();
    const std::vector<std::uint8_t> raster = readAll(form->workingPath(WorkingFile::Raster));
    const std::vector<std::uint8_t> shade = freshShade();
    struct Mode {
        QAction *item;
        ViewMode mode;
    } modes[] = {{form->shadedRelief, ViewMode::ShadedRelief},
                 {form->elevationColours, ViewMode::ElevationColours},
                 {form->storedColours, ViewMode::StoredColours}};
    // Each zoom with a pixel that shows the land cell (46, 22), and one in
    // the same row that shows sea.
    struct Zoom {
        // A pixel's centre divided by the zoom gives its cell. At 0.25, pixel (11, 5) is 11.5 /
        // 0.25 = 46 and 5.5 / 0.25 = 22; sea pixel 0 is cell 2, still west of the land that starts
        // at 3.
        double zoom;
        QPoint land, sea;
    } zooms[] = {{0.25, {11, 5}, {0, 5}}, {1, {46, 22}, {1, 22}}, {4, {186, 90}, {6, 90}}, {2.5, {115, 55}, {3, 55}}};
    for (const Mode &m : modes)
        for (const auto &[zoom, land, sea] : zooms) {
            SCOPED_TRACE(testing::Message() << static_cast<int>(m.mode) << " at " << zoom);
            m.item->trigger();
            EXPECT_TRUE(m.item->isChecked());
            form->AnyImage1->setZoom(zoom);
            const QImage drawn = form->AnyImage1->grab().toImage();
            // The cast rounds down as the view must: 50 * 0.25 = 12.5 gives a height of 12.
            ASSERT_EQ(drawn.width(), static_cast<int>(60 * zoom));
            ASSERT_EQ(drawn.height(), static_cast<int>(50 * zoom));
            const QRgb stored = form->AnyImage1->bitmap().pixel(46, 22);
            switch (m.mode) {
            case ViewMode::StoredColours:
                // The mask drops the alpha byte, leaving only the colour to compare.
                EXPECT_EQ(drawn.pixel(land) & 0xffffff, stored & 0xffffff);
                break;
            case ViewMode::ShadedRelief: {
                const int grey = shade[22 * 60 + 46];
                EXPECT_EQ(drawn.pixel(land) & 0xffffff, qRgb(grey, grey, grey) & 0xffffff);
                break;
            }
            case ViewMode::ElevationColours:
                EXPECT_GT(qBlue(drawn.pixel(sea)), qRed(drawn.pixel(sea)) + 100);
                EXPECT_NE(drawn.pixel(land) & 0xffffff, stored & 0xffffff);
                break;
            }
            // The picture, the raster and what a commit writes stay as they were.
            EXPECT_EQ(pictureBytes(), picture);
            EXPECT_EQ(readAll(form->workingPath(WorkingFile::Raster)), raster);
            // Marked as edited by hand, so that the commit has a reason to write although no brush
            // was used; the raster must still come out byte for byte the same.
            form->state().pictureEdited = true;
            form->CommitPicture();
            EXPECT_EQ(readAll(form->workingPath(WorkingFile::Raster)), raster);
        }
}

TEST_F(ViewTest, ThePointerActsOnTheCellDrawnUnderIt) {
    load(120, 80);
    form->ComboBox5->setCurrentIndex(1);
    form->NumEdit9->setNumber(7);
    struct Case {
        double zoom;
        QPoint at;   // in the view's pixels
        QPoint cell; // the cell drawn there
    } cases[] = {{0.25, {5, 3}, {22, 14}}, {1, {33, 41}, {33, 41}}, {4, {41, 22}, {10, 5}}, {4, {43, 23}, {10, 5}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "zoom " << c.zoom << " at " << c.at.x() << ", " << c.at.y());
        // The last two cases hit the same cell (10, 5). Without a fresh picture the fourth would
        // find the 7 painted by the third instead of 2010.
        form->ReloadImage();
        form->AnyImage1->setZoom(c.zoom);
        const QImage drawn = form->AnyImage1->grab().toImage();
        EXPECT_EQ(drawn.pixel(c.at) & 0xffffff, form->AnyImage1->bitmap().pixel(c.cell) & 0xffffff);
        move(c.at);
        EXPECT_EQ(form->state().cursorAlt, elevation(c.cell.x(), c.cell.y()));
        // The Flatten brush's block lies around the same cell.
        stroke(c.at);
        // The block runs from 5 cells before the pointer's cell to 4 after it, ten across. Around
        // (10, 5) that is x 5 to 14 and y 0 to 9, so x = 4 and x = 15 keep their heights.
        EXPECT_EQ(shownElevation(c.cell.x() - 5, c.cell.y() - 5), 7);
        EXPECT_EQ(shownElevation(c.cell.x() + 4, c.cell.y() + 4), 7);
        EXPECT_EQ(shownElevation(c.cell.x() + 5, c.cell.y()), elevation(c.cell.x() + 5, c.cell.y()));
        EXPECT_EQ(shownElevation(c.cell.x() - 6, c.cell.y()), elevation(c.cell.x() - 6, c.cell.y()));
    }
}

TEST_F(ViewTest, BrushStepsRedrawTheShadeAroundThem) {
    load(60, 50);
    form->ComboBox5->setCurrentIndex(1);
    form->NumEdit9->setNumber(3000);
    for (QAction *mode : {form->shadedRelief, form->elevationColours}) {
        mode->trigger();
        form->AnyImage1->setZoom(2);
        stroke(QPoint(2 * 30, 2 * 30));
        // The second block, x 29 to 38 and y 17 to 26, overlaps the first, x 25 to 34 and y 25 to
        // 34, so the shade is also updated over cells already painted.
        stroke(QPoint(2 * 34, 2 * 22));
        // The shade kept since the look was chosen is the shade of the
        // picture as it is now, strokes and all.
        const QImage &shade = look().shade();
        const std::vector<std::uint8_t> fresh = freshShade();
        for (int y = 0; y < 50; ++y)
            for (int x = 0; x < 60; ++x)
                ASSERT_EQ(shade.constScanLine(y)[x], fresh[static_cast<std::size_t>(y * 60 + x)]) << x << ", " << y;
        EXPECT_TRUE(form->state().pictureEdited);
    }
    // The edge of the painted block is drawn as it is shaded now.
    form->shadedRelief->trigger();
    const QImage drawn = form->AnyImage1->grab().toImage();
    // Cell (25, 25) is the first block's corner and lies outside the second, so its slope runs
    // from flat ground to untouched terrain.
    const int grey = look().shade().constScanLine(25)[25];
    EXPECT_EQ(drawn.pixel(2 * 25, 2 * 25) & 0xffffff, qRgb(grey, grey, grey) & 0xffffff);
}

TEST_F(ViewTest, ANewLatitudeShadesTheTerrainAnew) {
    load(60, 50);
    form->shadedRelief->trigger();
    const std::vector<std::uint8_t> at47 = freshShade();
    // Far north the cells are narrower, so the east-west slopes steeper.
    form->NumEdit1->setFocus();
    form->NumEdit1->setNumber(80);
    // Sent by hand to stand for the user finishing the entry.
    emit form->NumEdit1->editingFinished();
    const std::vector<std::uint8_t> at80 = freshShade();
    // If both shades were equal, the loop below would pass even with a stale shade. Cells at 80
    // degrees are about a quarter as wide as at 47 (cos 80 / cos 47 = 0.25), so they must differ.
    ASSERT_NE(at80, at47);
    const QImage &shade = look().shade();
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 60; ++x)
            ASSERT_EQ(shade.constScanLine(y)[x], at80[static_cast<std::size_t>(y * 60 + x)]) << x << ", " << y;
}

TEST_F(ViewTest, ZoomInOutFitAndActualSize) {
    load(60, 40);
    EXPECT_EQ(form->AnyImage1->size(), QSize(60, 40));
    form->zoomIn->trigger();
    EXPECT_EQ(form->AnyImage1->size(), QSize(120, 80));
    // Each step doubles or halves the zoom: 1, 2, back to 1, then 0.5, which makes 60 x 40 into 30
    // x 20.
    form->zoomOut->trigger();
    form->zoomOut->trigger();
    EXPECT_EQ(form->AnyImage1->size(), QSize(30, 20));
    // Fit to Window: the small terrain fills the view's room.
    form->fitToWindow->trigger();
    const QSize room = form->ScrollBox1->maximumViewportSize();
    const QSize shown = form->AnyImage1->size();
    // The terrain keeps its proportions, so only one side has to meet the room exactly; the other
    // may fall short but not exceed it.
    EXPECT_TRUE(shown.width() == room.width() || shown.height() == room.height()) << shown.width();
    EXPECT_LE(shown.width(), room.width());
    EXPECT_LE(shown.height(), room.height());
    EXPECT_GT(form->AnyImage1->zoom(), 4);
    form->actualSize->trigger();
    EXPECT_EQ(form->AnyImage1->size(), QSize(60, 40));
    // The zoom stops at its ends.
    for (int i = 0; i < 10; ++i)
        form->zoomOut->trigger();
    // Ten halvings from 1 would reach 1/1024 if nothing stopped them.
    EXPECT_EQ(form->AnyImage1->zoom(), TAnyImage::kMinZoom);
    EXPECT_EQ(form->AnyImage1->size(), QSize(1, 1));
}

TEST_F(ViewTest, CtrlWheelZoomsAboutThePointer) {
    load(300, 300);
    QWidget *viewport = form->ScrollBox1->viewport();
    const QPoint at(60, 40); // in the viewport
    // Maps the fixed viewport point into the image anew on each call, because zooming and
    // scrolling both move the image beneath it.
    const auto cellUnder = [&] {
        const QPoint p = form->AnyImage1->mapFrom(viewport, at);
        return QPoint(form->AnyImage1->cellOfPixel(p.x()), form->AnyImage1->cellOfPixel(p.y()));
    };
    const QPoint before = cellUnder();
    const auto wheel = [&](Qt::KeyboardModifiers modifiers, int delta) {
        const QPointF p = form->AnyImage1->mapFrom(viewport, QPointF(at));
        QWheelEvent e(p, form->AnyImage1->mapToGlobal(p), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(form->AnyImage1, &e);
        return e.isAccepted();
    };
    wheel(Qt::ControlModifier, 120);
    EXPECT_EQ(form->AnyImage1->zoom(), 2);
    EXPECT_EQ(cellUnder(), before);
    EXPECT_GT(form->ScrollBox1->horizontalScrollBar()->value(), 0);
    // A delta of 120 is one wheel notch and doubles the zoom; 240 is two notches in one event, so
    // 2 becomes 8.
    wheel(Qt::ControlModifier, 240);
    EXPECT_EQ(form->AnyImage1->zoom(), 8);
    EXPECT_EQ(cellUnder(), before);
    // Without Ctrl the view lets the wheel go on to the scroll box, which
    // scrolls, and the zoom stays.
    EXPECT_FALSE(wheel(Qt::NoModifier, -120));
    EXPECT_EQ(form->AnyImage1->zoom(), 8);
}
