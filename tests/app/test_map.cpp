// The pointer over the terrain picture: readouts, brushes, the pop-up menu,
// and the round trip through the paint program, driven by mouse events on
// the offscreen view.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMouseEvent>
#include <QTest>
#include <filesystem>

#include "app/main.h"
#include "controls/anyimage.h"
#include "controls/numedit.h"
#include "terrain/raster/brushes.h"
#include "terrain/raster/cell.h"
#include "terrain/raster/random_source.h"
#include "terrain/raster/raster_layout.h"
#include "tests/support/file_bytes.h"
#include "tests/support/main_window_fixture.h"

using namespace orvanta;
using orvanta::test::readAll;
namespace fs = std::filesystem;

namespace {

// A random source whose numbers the test sets before each stroke.
class SettableRandom : public RandomSource {
public:
    std::vector<int> numbers;
    std::size_t drawn = 0;
    int next() override { return numbers.at(drawn++); }
};

class MapTest : public test::MainWindowFixture {
protected:
    MapTest() {
        graphics = test::graphicsLibrary();
        numbers = &random;
        shown = true;
    }

    // A terrain of cols x rows whose cell (x, y) holds elevation(x, y).
    void load(int cols, int rows, std::int64_t (*elevation)(int, int), double cellSize = 30) {
        showTerrain(cols, rows, cellSize, 1500, elevation);
        ASSERT_EQ(form->AnyImage1->bitmap().size(), QSize(cols, rows));
    }

    void move(int x, int y) {
        QMouseEvent e(QEvent::MouseMove, QPointF(x, y), form->AnyImage1->mapToGlobal(QPointF(x, y)), Qt::NoButton,
                      form->state().brushDown ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(form->AnyImage1, &e);
    }
    void press(int x, int y) { QTest::mousePress(form->AnyImage1, Qt::LeftButton, {}, QPoint(x, y)); }
    void release(int x, int y) { QTest::mouseRelease(form->AnyImage1, Qt::LeftButton, {}, QPoint(x, y)); }
    void stroke(int x, int y) {
        press(x, y);
        move(x, y);
        release(x, y);
    }

    std::uint32_t elevationAt(int x, int y) {
        const QRgb c = form->AnyImage1->pixel(x, y);
        return static_cast<std::uint32_t>(qGreen(c) + 256 * qRed(c));
    }
    int flagAt(int x, int y) { return qBlue(form->AnyImage1->pixel(x, y)); }

public:
    SettableRandom random;
};

std::int64_t flat100(int, int) { return 100; }

} // namespace

TEST_F(MapTest, ReadoutOfElevationAndPosition) {
    load(128, 64, [](int x, int) -> std::int64_t { return x == 1 ? 1000 : x == 2 ? 381 : x == 3 ? -5 : 7; });
    form->NumEdit1->setNumber(51);
    form->NumEdit2->setNumber(30);
    form->ComboBox1->setCurrentIndex(0);
    form->NumEdit3->setNumber(0);
    form->NumEdit4->setNumber(30);
    form->ComboBox2->setCurrentIndex(1);

    struct Case {
        int x, y;
        const char *status;
        int alt;
    } cases[] = {{1, 0, "[1000m]     [3280ft]", 1000},
                 {2, 5, "[381m]     [1249ft]", 381},
                 {3, 9, "[65531m]     [214996ft]", 65531},
                 {120, 60, "[7m]     [22ft]", 7}};
    for (const Case &c : cases) {
        move(c.x, c.y);
        EXPECT_EQ(form->Label10->text(), c.status);
        EXPECT_EQ(form->state().cursorAlt, c.alt);
    }
    EXPECT_EQ(form->Panel3->text(), "51 0.000000    0 30.000000"); // at (120, 60)

    // "Set this Elevation for Flattening" copies the metres, also with feet.
    move(1, 0);
    form->CheckBox3->setChecked(true);
    form->storel->trigger();
    EXPECT_EQ(form->NumEdit9->number(), 1000);

    // While the button is held there is no readout.
    form->ComboBox5->setCurrentIndex(0);
    press(2, 5);
    move(3, 9);
    EXPECT_EQ(form->Label10->text(), "[1000m]     [3280ft]");
    release(3, 9);
}

TEST(Readout, SignLostInsideTheFirstDegree) {
    EXPECT_EQ(readout(0, {.lat0 = -0.5, .lon0 = 0.25, .x = 0, .y = 0, .cellSize = 30}).location,
              "0 30.000000    0 15.000000");
    EXPECT_EQ(readout(0, {.lat0 = -33.25, .lon0 = -1.5, .x = 0, .y = 0, .cellSize = 30}).location,
              "-33 15.000000    -1 30.000000");
    EXPECT_EQ(readout(0, {.lat0 = 10, .lon0 = 10, .x = 36, .y = 12, .cellSize = 7.5}).location,
              "9 58.500000    10 4.500000");
}

// Where the position falls a hair short of a whole degree, the minutes
// round to 60.000000 at six decimals: they read 0 and the degree moves one
// away from zero, on the side of the position's sign.
TEST(Readout, MinutesThatRoundTo60CarryADegree) {
    const struct {
        double lat0, lon0;
        int x, y;
        const char *location;
    } cases[] = {
        {1 + 1 / 60.0, 0, 0, 2, "1 0.000000    0 0.000000"},          // 0.9999999999999999 N
        {1 / 60.0, -1 / 60.0, 122, 122, "-1 0.000000    1 0.000000"}, // -0.99.. S, 0.99.. E
        {2 / 60.0, -2 / 60.0, 244, 244, "-2 0.000000    2 0.000000"}, // -1.99.., 1.99..
        {51.5, -0.5, 120, 60, "51 0.000000    0 30.000000"},          // exact: nothing to carry
    };
    for (const auto &c : cases)
        EXPECT_EQ(readout(0, {.lat0 = c.lat0, .lon0 = c.lon0, .x = c.x, .y = c.y, .cellSize = 30}).location, c.location)
            << c.location;
}

TEST_F(MapTest, FlattenSpraysTheBlockInColumnOrder) {
    load(20, 20, flat100);
    form->ComboBox5->setCurrentIndex(1);
    form->NumEdit9->setNumber(-5);
    // Numbers 0..99: a cell is painted when its number mod 10 is above 5.
    for (int i = 0; i < 100; ++i)
        random.numbers.push_back(i * 7 % 32768);
    stroke(10, 10);
    EXPECT_EQ(random.drawn, 100u);
    EXPECT_TRUE(form->state().pictureEdited);
    int i = 0;
    for (int x = 5; x <= 14; ++x)
        for (int y = 5; y <= 14; ++y, ++i) {
            const bool painted = (i * 7) % 10 > 5;
            EXPECT_EQ(elevationAt(x, y), painted ? 65531u : 100u) << x << "," << y;
            EXPECT_EQ(flagAt(x, y), 0);
        }
    EXPECT_EQ(elevationAt(4, 10), 100u);
    EXPECT_EQ(elevationAt(15, 10), 100u);
}

TEST_F(MapTest, FlattenInFeetAndAtTheEdge) {
    load(20, 20, flat100);
    form->ComboBox5->setCurrentIndex(1);
    form->CheckBox3->setChecked(true);
    struct Case {
        double box;
        std::uint32_t painted;
    } cases[] = {{100, 30}, {1, 0}};
    for (const Case &c : cases) {
        form->NumEdit9->setNumber(c.box);
        random.numbers.assign(100, 9); // every cell
        random.drawn = 0;
        stroke(2, 2); // the block runs off the picture at the top-left
        EXPECT_EQ(elevationAt(0, 0), c.painted);
        EXPECT_EQ(flagAt(0, 0), 0); // black, not blue, for 0
        EXPECT_EQ(elevationAt(6, 6), c.painted);
        EXPECT_EQ(elevationAt(7, 7), 100u);
    }
}

TEST_F(MapTest, AdjustStepsCellsAndTurnsZeroBlue) {
    load(20, 20, [](int x, int) -> std::int64_t { return x == 9 ? -5 : 3; });
    form->ComboBox5->setCurrentIndex(2);
    struct Case {
        double box;
        bool feet;
        std::vector<int> numbers; // r1, r2, r3 per cell, five cells
        int x, y;
        std::uint32_t elevation;
        int flag;
    } cases[] = {
        // Five draws on the cell (5 + 2, 5 + 3) = (7, 8): 3 + 4 (r3 = 9, 9 mod 5)
        {5, false, {2, 3, 9, 2, 3, 10, 2, 3, 10, 2, 3, 10, 2, 3, 10}, 7, 8, 7, 0},
        // Downward: 7 - 4 - 4 stops at 0 and turns blue.
        {-5, false, {2, 3, 4, 2, 3, 4, 2, 3, 4, 2, 3, 4, 2, 3, 4}, 7, 8, 0, 255},
        // 65531 + 10 wraps to 5 (cell x = 9 holds -5).
        {11, false, {4, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 9, 5, 5, 0},
        // Feet: 30 ft is 9 m, a step of 17 mod 9 = 8.
        {30, true, {0, 9, 17, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 5, 14, 11, 0},
    };
    for (const Case &c : cases) {
        form->NumEdit8->setNumber(c.box);
        form->CheckBox3->setChecked(c.feet);
        random.numbers = c.numbers;
        random.drawn = 0;
        stroke(10, 10);
        EXPECT_EQ(random.drawn, 15u);
        EXPECT_EQ(elevationAt(c.x, c.y), c.elevation) << c.box;
        EXPECT_EQ(flagAt(c.x, c.y), c.flag) << c.box;
    }
}

TEST_F(MapTest, NothingPaintsWithoutAModeAStepOrAMove) {
    load(20, 20, flat100);
    // No mode chosen yet: the brush selects "None" and paints nothing.
    stroke(10, 10);
    EXPECT_EQ(form->ComboBox5->currentIndex(), 0);
    EXPECT_FALSE(form->state().pictureEdited);
    // Press and release without a move paint nothing.
    form->ComboBox5->setCurrentIndex(1);
    press(10, 10);
    release(10, 10);
    EXPECT_EQ(random.drawn, 0u);
    EXPECT_FALSE(form->state().pictureEdited);
    // An Adjust amount that truncates to 0 (2 ft is 0 m) changes nothing.
    form->ComboBox5->setCurrentIndex(2);
    form->NumEdit8->setNumber(2);
    form->CheckBox3->setChecked(true);
    stroke(10, 10);
    EXPECT_EQ(random.drawn, 0u);
    EXPECT_FALSE(form->state().pictureEdited);
    EXPECT_EQ(elevationAt(10, 10), 100u);
}

TEST_F(MapTest, AStrokeIsCommittedBySaveProject) {
    load(20, 20, flat100);
    form->ComboBox5->setCurrentIndex(1);
    form->NumEdit9->setNumber(555);
    random.numbers.assign(100, 9);
    stroke(10, 10);
    const std::string project = (root / "area.tpr").string();
    dialogs.fileAnswers = {QString::fromStdString(project)};
    form->saveClick();
    EXPECT_FALSE(form->state().pictureEdited);
    const auto companion = readAll((root / "area.bmp").string());
    ASSERT_EQ(companion.size(), static_cast<std::size_t>(rasterFileSize({.cols = 20, .rows = 20})));
    EXPECT_EQ(cellElevation(&companion[cellOffset(storedRowOfPictureRow(10, 20), 10, 20)]), 555u);
    EXPECT_EQ(cellElevation(&companion[cellOffset(storedRowOfPictureRow(0, 20), 0, 20)]), 100u);
}

TEST_F(MapTest, SendToEditorAndBack) {
    load(6, 4, [](int x, int) -> std::int64_t { return 1000 * (x % 2); });
    form->editor->fileName = "/opt/paint tools/paint";
    form->state().pictureEdited = true;
    form->edit->trigger();
    EXPECT_FALSE(form->state().pictureEdited);
    const std::string exchange = form->workingPath(WorkingFile::ExchangeBitmap);
    ASSERT_EQ(launcher.calls().size(), 1u);
    EXPECT_EQ(launcher.calls()[0].mode, RecordingProcessLauncher::Mode::Detached);
    EXPECT_EQ(launcher.calls()[0].commandLine.toStdString(), "\"/opt/paint tools/paint\" \"" + exchange + "\"");
    EXPECT_EQ(launcher.calls()[0].argv, QStringList({"/opt/paint tools/paint", QString::fromStdString(exchange)}));
    const auto grey = readAll(exchange);
    ASSERT_EQ(grey.size(), static_cast<std::size_t>(rasterFileSize({.cols = 6, .rows = 4})));
    EXPECT_EQ(grey[cellOffset(0, 1, 6)], 125); // 1000 m at k = 32

    // The paint program saved it unchanged: the way back is not lossless.
    form->update->trigger();
    EXPECT_EQ(elevationAt(1, 0), 1003u);
    EXPECT_EQ(flagAt(0, 0), 255);

    // A picture saved in another size is refused with a message.
    const auto raster = readAll(form->workingPath(WorkingFile::Raster));
    ASSERT_TRUE(writeRaster(exchange, {.cols = 7, .rows = 4}, [](std::int32_t, std::uint8_t *) {}));
    dialogs.messageAnswers = {QMessageBox::Ok};
    form->updateClick();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].title, "Orvanta");
    EXPECT_TRUE(dialogs.messages[0].text.contains("6 x 4"));
    EXPECT_EQ(readAll(form->workingPath(WorkingFile::Raster)), raster);

    // Select Editor takes the chosen program; Cancel keeps it.
    dialogs.fileAnswers = {QString("/usr/bin/gimp"), std::nullopt};
    form->seledit->trigger();
    form->seledit->trigger();
    EXPECT_EQ(form->editor->fileName, "/usr/bin/gimp");
}

TEST_F(MapTest, APaintProgramThatCannotStartIsNamedOnce) {
    load(6, 4, [](int, int) -> std::int64_t { return 100; });
    form->editor->fileName = "/opt/no such paint";
    launcher.setDetachedResult(false);
    dialogs.messageAnswers = {QMessageBox::Ok};
    form->edit->trigger();
    ASSERT_EQ(launcher.calls().size(), 1u);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].title, "Orvanta");
    EXPECT_EQ(dialogs.messages[0].text, "The paint program /opt/no such paint cannot be started. Choose one with "
                                        "\"Select Editor\" in the \"Prefs\" menu.");
    // The exchange bitmap is written all the same, for a program started by hand.
    EXPECT_EQ(readAll(form->workingPath(WorkingFile::ExchangeBitmap)).size(),
              static_cast<std::size_t>(rasterFileSize({.cols = 6, .rows = 4})));

    launcher.setDetachedResult(true);
    form->edit->trigger();
    EXPECT_EQ(dialogs.messages.size(), 1u) << "a program that starts gets no message";
}

TEST_F(MapTest, AStrokeIsDroppedByLowerTerrain) {
    load(20, 20, flat100);
    form->ComboBox5->setCurrentIndex(1);
    form->NumEdit9->setNumber(555);
    random.numbers.assign(100, 9);
    stroke(10, 10);
    ASSERT_EQ(elevationAt(10, 10), 555u);
    form->lower5->trigger(); // works on the raster, then reloads the view
    EXPECT_EQ(elevationAt(10, 10), 95u);
    EXPECT_TRUE(form->state().pictureEdited); // the stroke is lost, the mark stays
    const auto raster = readAll(form->workingPath(WorkingFile::Raster));
    EXPECT_EQ(cellElevation(&raster[cellOffset(storedRowOfPictureRow(10, 20), 10, 20)]), 95u);
}

TEST(BrushMetres, TruncatesConvertsFeetAndStaysInRange) {
    EXPECT_EQ(brushMetres(100.9, false), 100);
    EXPECT_EQ(brushMetres(-5.7, false), -5);
    EXPECT_EQ(brushMetres(100, true), 30);
    EXPECT_EQ(brushMetres(-3, true), 0);
    // A number typed far beyond the field, not yet clamped by leaving it.
    EXPECT_EQ(brushMetres(1e20, false), 2147483647);
    EXPECT_EQ(brushMetres(-1e20, false), -2147483647 - 1);
}
