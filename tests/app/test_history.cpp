// Undo and Redo: each step taken back and done again byte for byte, the
// raster, the view's picture, the terrain state and the fields alike; the
// history's bounds; the shortcuts from a numeric field. Every import is a
// step that gives back the fields of the terrain it replaced and leaves
// the user's settings, and the view is drawn from what was restored.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cpl_conv.h>
#include <ctime>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <gdal.h>
#include <ogr_srs_api.h>
#include <tuple>

#include "app/main.h"
#include "app/terrain_look.h"
#include "controls/anyimage.h"
#include "controls/numedit.h"
#include "import/ui/Unit5.h"
#include "import/ui/dem_files_form.h"
#include "terrain/raster/cell.h"
#include "terrain/raster/edit_history.h"
#include "store/project_file.h"
#include "terrain/raster/raster_layout.h"
#include "terrain/raster/relief.h"
#include "tests/support/batch_run.h"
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
    // The rest of the fields that describe the terrain, and the statistics.
    QStringList fields;
    bool operator==(const Seen &) const = default;
};

class HistoryTest : public test::MainWindowFixture {
protected:
    HistoryTest() {
        graphics = test::graphicsLibrary();
        numbers = &random;
        shown = true;
    }

    void load(int cols, int rows, int base) {
        form->state().minAlt = base;
        showTerrain(cols, rows, 30, base + 2000, [&](int x, int y) { return base + x + 40 * y; });
        form->ShowStatistics();
    }
    void stroke(int x, int y, int metres) {
        form->ComboBox5->setCurrentIndex(1);
        form->NumEdit9->setNumber(metres);
        QTest::mousePress(form->AnyImage1, Qt::LeftButton, {}, QPoint(x, y));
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
        QByteArray bytes;
        for (int y = 0; y < b.height(); ++y)
            bytes.append(reinterpret_cast<const char *>(b.constScanLine(y)), 3 * b.width());
        return bytes;
    }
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
                form->ComboBox3->currentIndex(),
                {QString::number(form->ComboBox1->currentIndex()), QString::number(form->ComboBox2->currentIndex()),
                 form->NumEdit2->text(), form->NumEdit3->text(), form->NumEdit4->text(), form->NumEdit6->text(),
                 form->Label2->text(), form->Label3->text(), form->Label4->text(), form->Label5->text()}};
    }
    // Undo gives `before` back, Redo `after`, twice over.
    void expectUndoRedo(const Seen &before, const Seen &after) {
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            ASSERT_TRUE(form->Undo1->isEnabled());
            form->Undo1->trigger();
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
    ASSERT_NE(after.picture, before.picture);
    ASSERT_EQ(after.raster, before.raster); // a stroke lives in the view
    // Undoing changes the picture, and it is marked edited either way.
    before.edited = true;
    expectUndoRedo(before, after);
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
    ASSERT_EQ(doubled.cols, 60);
    ASSERT_EQ(doubled.cellSize, 15);
    ASSERT_EQ(doubled.label1, "Image Width 60");
    ASSERT_FALSE(doubled.edited);
    expectUndoRedo(stroked, doubled);
    EXPECT_EQ(form->Label1->text(), "Image Width 60");
    form->Undo1->trigger();
    EXPECT_EQ(form->Label1->text(), "Image Width 30");
}

TEST_F(HistoryTest, CreateThreeArcSecIsUndoneWithItsSizesAndTheStrokesItCommitted) {
    load(30, 20, 100);
    stroke(10, 10, 777);
    const Seen stroked = seen();
    form->sec3Click();
    const Seen fine = seen();
    ASSERT_EQ(fine.cols, 300);
    ASSERT_EQ(fine.cellSize, 3);
    ASSERT_EQ(fine.label1, "Image Width 300");
    expectUndoRedo(stroked, fine);
    form->Undo1->trigger();
    EXPECT_EQ(form->state().cellSize, 30);
    EXPECT_EQ(form->Label1->text(), "Image Width 30");
}

TEST_F(HistoryTest, UpdateImageAfterEditIsUndoneAndRedone) {
    load(30, 20, 100);
    stroke(10, 10, 777);
    form->editClick(); // commits the stroke and writes the picture for the paint program
    const Seen sent = seen();
    // The paint program paints one cell mid-grey.
    const std::string exchange = form->workingPath(WorkingFile::ExchangeBitmap);
    std::vector<std::uint8_t> picture = readAll(exchange);
    const std::size_t cell = 54 + 5 * 92 + 3 * 20; // row 5 from the bottom, column 20; rows of 92 bytes
    ASSERT_LT(cell + 2, picture.size());
    for (std::size_t i = 0; i < 3; ++i)
        picture[cell + i] = 0x80;
    orvanta::test::writeFile(exchange, picture);
    form->updateClick();
    const Seen updated = seen();
    ASSERT_NE(updated.raster, sent.raster);
    expectUndoRedo(sent, updated);
}

// The view's picture is taken for the raster's without reading the raster
// only while both are as they were when it was read: a raster rewritten in
// place behind the view's back (same size, other cells) or a stroke makes
// the next step keep the picture itself, so Undo gives back the picture
// that was shown; a picture restored from its raster is known as the
// raster's again.
TEST_F(HistoryTest, ThePictureIsTheRastersOnlyWhileBothAreAsTheyWere) {
    const std::string raster = form->workingPath(WorkingFile::Raster);
    auto known = [&] { return form->history().pictureIs(form->AnyImage1->bitmap().cacheKey(), raster); };
    // The view's load is noted once the clock has passed the raster's last
    // write; wait for that, then load it again.
    auto reloadNoted = [&] {
        struct stat st {};
        ASSERT_EQ(::stat(raster.c_str(), &st), 0);
        const auto stamp = [](const timespec &t) { return t.tv_sec * 1000000000LL + t.tv_nsec; };
        for (;;) {
            timespec now{};
            ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
            if (stamp(now) > stamp(st.st_mtim))
                break;
            ::usleep(1000);
        }
        form->ReloadImage();
        ASSERT_TRUE(known());
    };

    for (const bool byStroke : {false, true}) {
        SCOPED_TRACE(byStroke ? "a stroke" : "the raster rewritten in place");
        load(30, 20, 100);
        reloadNoted();
        if (byStroke) {
            stroke(10, 10, 777);
        } else {
            // Other cells in the first row, written into the same file.
            std::FILE *f = std::fopen(raster.c_str(), "r+b");
            ASSERT_TRUE(f);
            const std::uint8_t cells[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
            ASSERT_EQ(std::fseek(f, 54, SEEK_SET), 0);
            ASSERT_EQ(std::fwrite(cells, 1, sizeof cells, f), sizeof cells);
            ASSERT_EQ(std::fclose(f), 0);
        }
        EXPECT_FALSE(known());
        const Seen shown = seen();
        dialogs.messageAnswers = {QMessageBox::Ok};
        form->adjustallClick();
        const Seen adjusted = seen();
        ASSERT_NE(adjusted.picture, shown.picture);
        form->Undo1->trigger();
        EXPECT_EQ(seen().picture, shown.picture);
        EXPECT_EQ(seen().raster, shown.raster);
        form->Redo1->trigger();
        EXPECT_TRUE(seen() == adjusted);
        form->Undo1->trigger();
        EXPECT_TRUE(seen() == shown);
        form->history().clear();
    }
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

    load(24, 16, 900);
    form->NumEdit1->setNumber(33);
    form->NumEdit5->setNumber(10);
    form->NumEdit7->setNumber(-3);
    form->ComboBox3->setCurrentIndex(0);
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
    QApplication::setActiveWindow(form.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    form->NumEdit8->setFocus();
    ASSERT_TRUE(form->NumEdit8->hasFocus());
    const QString text = form->NumEdit8->text();
    QTest::keyClick(form->NumEdit8, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(seen().picture, before.picture);
    EXPECT_EQ(form->NumEdit8->text(), text);
    QTest::keyClick(form->NumEdit8, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(seen().picture, after.picture);
    QTest::keyClick(form->NumEdit8, Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(form->NumEdit8, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(seen().picture, after.picture);
    EXPECT_EQ(form->NumEdit8->text(), text);
}

TEST_F(HistoryTest, TwentyStepsAreKeptInTheWorkingFolderAndGoAtClose) {
    load(30, 20, 100);
    const Seen first = seen();
    for (int i = 0; i < 22; ++i)
        form->lower5Click();
    EXPECT_EQ(form->history().undoCount(), 20u);
    EXPECT_EQ(form->history().folder(), dir + "/history");
    std::size_t files = 0;
    for (const auto &e : fs::directory_iterator(dir + "/history"))
        files += e.is_regular_file();
    EXPECT_EQ(files, 20u); // one raster a step; the pictures are the rasters'
    for (int i = 0; i < 25; ++i)
        form->Undo1->trigger();
    // Back 20 steps, not 22: two lowerings of 5 m stay.
    const std::vector<std::uint8_t> raster = readAll(form->workingPath(WorkingFile::Raster));
    EXPECT_EQ(cellElevation(&raster[cellOffset(0, 0, 30)]) + 10, cellElevation(&first.raster[cellOffset(0, 0, 30)]));
    form->close();
    EXPECT_FALSE(fs::exists(dir));
}

TEST_F(HistoryTest, AStepThatCannotBeKeptStillRunsAndSaysSo) {
    load(30, 20, 100);
    stroke(10, 10, 777);
    // The history's folder cannot be made: a file stands in its place.
    orvanta::test::writeFile(dir + "/history", {1});
    form->lower5Click();
    const std::vector<std::uint8_t> raster = readAll(form->workingPath(WorkingFile::Raster));
    EXPECT_EQ(cellElevation(&raster[cellOffset(storedRowOfPictureRow(0, 20), 0, 30)]), 95u);
    EXPECT_EQ(form->Label10->text(), "This step cannot be undone");
    // The steps before it do not lead back from here either.
    EXPECT_FALSE(form->Undo1->isEnabled());
    // A command that shows its own status texts says it last.
    form->sec3Click();
    EXPECT_EQ(form->state().cellSize, 3);
    EXPECT_EQ(form->Label10->text(), "This step cannot be undone");
    EXPECT_FALSE(form->Undo1->isEnabled());
}

namespace {

// The four imports, each run in the window and by orvanta-batch on the same
// source and area.
enum class ImportKind { Gtopo30, Usgs3, Greyscale, DemFiles };

// A 30-second GeoTIFF in WGS 84, 60 x 60 cells, its north-west corner at
// 7 E 46.5 N.
void writeGeoTiff(const std::string &path) {
    GDALAllRegister();
    GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), 60, 60, 1, GDT_Int16, nullptr);
    ASSERT_NE(ds, nullptr);
    double gt[6] = {7, 30.0 / 3600, 0, 46.5, 0, -30.0 / 3600};
    GDALSetGeoTransform(ds, gt);
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(srs, 4326);
    GDALSetSpatialRef(ds, srs);
    OSRDestroySpatialReference(srs);
    std::vector<std::int16_t> row(60);
    for (int r = 0; r < 60; ++r) {
        for (int c = 0; c < 60; ++c)
            row[static_cast<std::size_t>(c)] = static_cast<std::int16_t>(500 + 7 * r + c);
        ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Write, 0, r, 60, 1, row.data(), 60, 1, GDT_Int16, 0, 0),
                  CE_None);
    }
    GDALClose(ds);
}

// The window over a first terrain that a step made (a project load at
// 40 N 20 W), with the import dialog and the sources of every import.
class TerrainLineTest : public HistoryTest {
protected:
    void SetUp() override {
        HistoryTest::SetUp();
        form5 = std::make_unique<TForm5>(dialogs, form->workingPath(WorkingFile::ImportPicture), form.get());
        form->setForms(form5.get(), nullptr);
        test::writeGtopo30Tile(box.path("W020N40.DEM"), 120, [](int r, int c) { return 200 + 3 * r + (c % 97); });
        test::writeUsgs3Dem(box.path("W122N37.dem"), 60, [](int r, int c) { return 900 + r + (c % 51); });
        QImage grey(40, 30, QImage::Format_RGB32);
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x)
                grey.setPixel(x, y, qRgb((5 * x + y) % 256, (5 * x + y) % 256, (5 * x + y) % 256));
        ASSERT_TRUE(grey.save(QString::fromStdString(box.path("grey.png"))));
        writeGeoTiff(box.path("tile.tif"));
    }
    void TearDown() override {
        form5.reset();
        HistoryTest::TearDown();
    }

    test::ProjectBuilder firstProject() const {
        return test::ProjectBuilder()
            .north(40, 0)
            .west(20, 0)
            .size(15, 10)
            .cells(30, 20, 30)
            .compression(1)
            .elevations([](int x, int y) { return 100 + x + 40 * y; });
    }
    void loadProject(const test::ProjectBuilder &project, const std::string &name) {
        const std::string path = (root / name).string();
        ASSERT_TRUE(project.write(path));
        dialogs.fileAnswers = {QString::fromStdString(path)};
        form->loadClick();
        ASSERT_TRUE(dialogs.fileAnswers.empty());
    }
    void typeArea(int ns, double latDeg, double latMin, int ew, double lonDeg, double lonMin, double width,
                  double height) {
        form->ComboBox1->setCurrentIndex(ns);
        form->NumEdit1->setNumber(latDeg);
        form->NumEdit2->setNumber(latMin);
        form->ComboBox2->setCurrentIndex(ew);
        form->NumEdit3->setNumber(lonDeg);
        form->NumEdit4->setNumber(lonMin);
        form->NumEdit5->setNumber(width);
        form->NumEdit6->setNumber(height);
    }
    void getData(void (TForm1::*command)(), const std::string &source) {
        dialogs.fileAnswers = {QString::fromStdString(source)};
        QTimer::singleShot(0, form5.get(), [this] {
            if (form5->isVisible())
                form5->Button2->click();
        });
        (form.get()->*command)();
        ASSERT_TRUE(form5->DataReady);
    }

    // The area typed and the import run in the window; the batch tool's
    // arguments for the same import.
    std::vector<std::string> importInWindow(ImportKind kind) {
        switch (kind) {
        case ImportKind::Gtopo30:
            typeArea(0, 39, 30, 1, 19, 30, 5, 4); // 5 minutes wide become 6
            getData(&TForm1::getdemClick, box.path("W020N40.DEM"));
            return {"gtopo30",
                    box.path("W020N40.DEM"),
                    box.path("P.tpr"),
                    "--lat",
                    "39:30N",
                    "--lon",
                    "19:30W",
                    "--width",
                    "6",
                    "--height",
                    "4"};
        case ImportKind::Usgs3:
            typeArea(0, 36, 50, 1, 121, 50, 3, 2);
            getData(&TForm1::get3Click, box.path("W122N37.dem"));
            return {"usgs3",
                    box.path("W122N37.dem"),
                    box.path("P.tpr"),
                    "--lat",
                    "36:50N",
                    "--lon",
                    "121:50W",
                    "--width",
                    "4",
                    "--height",
                    "2"};
        case ImportKind::Greyscale:
            typeArea(0, 39, 30, 1, 19, 30, 5, 4);
            form->NumEdit11->setNumber(10);
            form->NumEdit10->setNumber(900);
            form->ComboBox4->setCurrentIndex(0);
            form->ImportGreyscaleData1->trigger();
            dialogs.fileAnswers = {QString::fromStdString(box.path("grey.png"))};
            form->impgrey->click();
            EXPECT_TRUE(dialogs.fileAnswers.empty());
            return {"greyscale",
                    box.path("grey.png"),
                    box.path("P.tpr"),
                    "--black",
                    "10",
                    "--white",
                    "900",
                    "--resolution",
                    "30",
                    "--lat",
                    "39:30N",
                    "--lon",
                    "19:30W"};
        case ImportKind::DemFiles:
            typeArea(0, 46, 20, 0, 7, 5, 9, 6);
            dialogs.filesAnswers = {QStringList{QString::fromStdString(box.path("tile.tif"))}};
            dialogs.dialogAnswers = {[](QDialog &) { return int(QDialog::Accepted); }};
            form->ImportDEMFiles1->trigger();
            EXPECT_TRUE(dialogs.filesAnswers.empty());
            return {"import",
                    box.path("tile.tif"),
                    box.path("P.tpr"),
                    "--lat",
                    "46:20N",
                    "--lon",
                    "7:5E",
                    "--width",
                    "10",
                    "--height",
                    "6",
                    "--cell",
                    "30"};
        }
        return {};
    }

    // Save Project from the window gives the batch tool's project and
    // companion, byte for byte.
    void expectSavedAsBatch(const std::string &name) {
        const std::string path = (root / name).string();
        dialogs.fileAnswers = {QString::fromStdString(path)};
        form->saveClick();
        ASSERT_TRUE(fs::exists(path));
        EXPECT_EQ(test::readText(path), test::readText(box.path("P.tpr")));
        EXPECT_EQ(readAll(companionBitmapName(path)), readAll(box.path("P.bmp")));
    }

    std::vector<std::uint8_t> freshShade() {
        const QImage &b = form->AnyImage1->bitmap();
        std::vector<std::uint8_t> shade(static_cast<std::size_t>(b.width() * b.height()));
        shadeAll(pictureCells(b), {form->GetLatitude(), form->state().cellSize}, shade.data(), b.width(), 1);
        return shade;
    }
    void expectFreshShade() {
        const QImage &shade = dynamic_cast<TerrainLook *>(form->AnyImage1->look())->shade();
        const QImage &b = form->AnyImage1->bitmap();
        ASSERT_EQ(shade.size(), b.size());
        const std::vector<std::uint8_t> fresh = freshShade();
        for (int y = 0; y < b.height(); ++y)
            for (int x = 0; x < b.width(); ++x)
                ASSERT_EQ(shade.constScanLine(y)[x], fresh[static_cast<std::size_t>(y * b.width() + x)])
                    << x << ", " << y;
    }

public:
    std::unique_ptr<TForm5> form5;
    test::BatchSandbox box;
};

std::string importName(const ::testing::TestParamInfo<ImportKind> &info) {
    const char *names[] = {"Gtopo30", "Usgs3", "Greyscale", "DemFiles"};
    return names[static_cast<int>(info.param)];
}

// The settings a project load sets: LOD, Base Elevation, "Use Compression ".
struct Settings {
    int lod;
    double base;
    bool compression;
    bool operator==(const Settings &) const = default;
};

class EveryImport : public TerrainLineTest, public ::testing::WithParamInterface<ImportKind> {};

} // namespace

// An import after a stroke is a step: its Undo gives back the stroked
// terrain and the fields that described it, its Redo the terrain the batch
// tool makes of the same source and area, fields and all.
TEST_P(EveryImport, AfterAStrokeIsUndoneAndRedoneAsTheBatchToolMakesIt) {
    loadProject(firstProject(), "first.tpr");
    stroke(10, 10, 777);
    const Seen stroked = seen();
    ASSERT_TRUE(stroked.edited);
    const std::vector<std::string> batch = importInWindow(GetParam());
    const test::BatchResult r = box.run(batch);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readAll(form->workingPath(WorkingFile::Raster)), readAll(box.path("P.bmp")));
    expectSavedAsBatch("imported.tpr");
    // The save committed the view (the stroke's mark stays after an import).
    const Seen imported = seen();
    ASSERT_NE(imported.raster, stroked.raster);

    expectUndoRedo(stroked, imported);
    form->Undo1->trigger();
    EXPECT_EQ(form->NumEdit1->number(), 40);
    EXPECT_EQ(form->NumEdit3->number(), 20);
    EXPECT_EQ(form->NumEdit5->number(), 15);
    form->Redo1->trigger();
    expectSavedAsBatch("redone.tpr");
}

INSTANTIATE_TEST_SUITE_P(Kinds, EveryImport,
                         ::testing::Values(ImportKind::Gtopo30, ImportKind::Usgs3, ImportKind::Greyscale,
                                           ImportKind::DemFiles),
                         importName);

// The fields typed for an import describe the next terrain, not the one an
// Undo of that import brings back: an export after the Undo lies where the
// restored terrain lies.
TEST_F(TerrainLineTest, AnExportAfterUndoOfAnImportLiesAtTheRestoredLocation) {
    loadProject(firstProject(), "first.tpr");
    typeArea(0, 39, 15, 1, 17, 45, 8, 6);
    getData(&TForm1::getdemClick, box.path("W020N40.DEM"));
    ASSERT_EQ(form->state().cols, 16);
    form->Undo1->trigger();
    const std::string out = (root / "restored.tif").string();
    dialogs.fileAnswers = {QString::fromStdString(out)};
    form->ExportGeoTIFF1->trigger();
    EXPECT_TRUE(dialogs.messages.empty());
    GDALDatasetH ds = GDALOpen(out.c_str(), GA_ReadOnly);
    ASSERT_NE(ds, nullptr);
    EXPECT_EQ(GDALGetRasterXSize(ds), 30);
    EXPECT_EQ(GDALGetRasterYSize(ds), 20);
    double gt[6];
    GDALGetGeoTransform(ds, gt);
    EXPECT_DOUBLE_EQ(gt[0], -20);
    EXPECT_DOUBLE_EQ(gt[3], 40);
    EXPECT_DOUBLE_EQ(gt[1], 30.0 / 3600);
    std::int16_t v = 0;
    ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Read, 29, 19, 1, 1, &v, 1, 1, GDT_Int16, 0, 0), CE_None);
    EXPECT_EQ(v, 100 + 29 + 40 * 19);
    GDALClose(ds);
}

// A stroke's Undo and Redo leave the fields describing the terrain it lies
// on, whatever was typed into them since.
TEST_F(TerrainLineTest, AStrokesUndoGivesBackTheFieldsOfItsTerrain) {
    loadProject(firstProject(), "first.tpr");
    Seen loaded = seen();
    loaded.edited = true; // an undone stroke leaves the picture marked
    stroke(10, 10, 777);
    const Seen stroked = seen();
    typeArea(1, 12, 30, 0, 3, 15, 8, 6);
    form->Undo1->trigger();
    EXPECT_TRUE(seen() == loaded);
    EXPECT_EQ(seen().fields, loaded.fields);
    typeArea(1, 12, 30, 0, 3, 15, 8, 6);
    form->Redo1->trigger();
    EXPECT_TRUE(seen() == stroked);
}

// Base Elevation, LOD, "Use Compression " and the source folder are the
// user's: a step's Undo and Redo leave them as the user set them since.
// A project load is the one step that sets them, and gives back both sides.
TEST_F(TerrainLineTest, SettingsChangedAfterAStepSurviveItsUndoAndRedo) {
    struct Case {
        const char *name;
        std::function<void()> step;
        bool load;
    };
    const Case cases[] = {
        {"Get Data", [&] { importInWindow(ImportKind::Gtopo30); }, false},
        {"Import DEM Files", [&] { importInWindow(ImportKind::DemFiles); }, false},
        {"Double Resolution", [&] { form->dbleClick(); }, false},
        {"Load Project",
         [&] { loadProject(firstProject().levelOfDetail(4).baseElevation(-12).compression(0), "second.tpr"); }, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        loadProject(firstProject(), "first.tpr");
        const Settings before{form->ComboBox3->currentIndex(), form->NumEdit7->number(), form->CheckBox1->isChecked()};
        c.step();
        const Settings set{form->ComboBox3->currentIndex(), form->NumEdit7->number(), form->CheckBox1->isChecked()};
        const std::string demDir = form->state().demDir;
        form->ComboBox3->setCurrentIndex(7);
        form->NumEdit7->setNumber(37);
        form->CheckBox1->setChecked(!form->CheckBox1->isChecked());
        const Settings user{7, 37, form->CheckBox1->isChecked()};
        const auto shown = [&] {
            return Settings{form->ComboBox3->currentIndex(), form->NumEdit7->number(), form->CheckBox1->isChecked()};
        };
        // What no step sets, a load included: "Correct SDK Errors", the
        // brush's mode and amount.
        form->CheckBox2->setChecked(!form->CheckBox2->isChecked());
        form->ComboBox5->setCurrentIndex(form->ComboBox5->currentIndex() == 1 ? 2 : 1);
        form->NumEdit9->setNumber(form->NumEdit9->number() + 1);
        const auto others = [&] {
            return std::tuple{form->CheckBox2->isChecked(), form->ComboBox5->currentIndex(), form->NumEdit9->number()};
        };
        const auto userOthers = others();
        for (int round = 0; round < 2; ++round) {
            form->Undo1->trigger();
            EXPECT_TRUE(shown() == (c.load ? before : user));
            EXPECT_EQ(form->state().demDir, demDir);
            EXPECT_EQ(others(), userOthers);
            form->Redo1->trigger();
            EXPECT_TRUE(shown() == (c.load ? set : user));
            EXPECT_EQ(form->state().demDir, demDir);
            EXPECT_EQ(others(), userOthers);
        }
        if (c.load) {
            EXPECT_TRUE(set == (Settings{4, -12, false}));
        }
    }
}

// The view is drawn from the terrain an Undo or Redo restores: its shade
// takes the restored cell size and latitude, as a fresh draw does.
TEST_F(TerrainLineTest, TheShadeAfterUndoOfALoadOfAnotherCellSizeIsAFreshDraw) {
    loadProject(firstProject(), "first.tpr");
    form->shadedRelief->trigger();
    expectFreshShade();
    loadProject(
        test::ProjectBuilder().north(61, 0).east(10, 0).size(5, 2.5).cells(40, 20, 7.5).elevations([](int x, int y) {
            return 300 + 9 * x + 13 * y;
        }),
        "fine.tpr");
    expectFreshShade();
    form->Undo1->trigger();
    ASSERT_EQ(form->state().cellSize, 30);
    ASSERT_EQ(form->NumEdit1->number(), 40);
    expectFreshShade();
    form->Redo1->trigger();
    ASSERT_EQ(form->state().cellSize, 7.5);
    expectFreshShade();
    form->dbleClick();
    ASSERT_EQ(form->state().cellSize, 3.75);
    form->Undo1->trigger();
    ASSERT_EQ(form->state().cellSize, 7.5);
    expectFreshShade();
}

// Undoing the first terrain leaves the window as it started: no picture and
// the statistics' own captions.
TEST_F(TerrainLineTest, UndoingTheFirstTerrainLeavesTheEmptyView) {
    const QStringList start{form->Label1->text(), form->Label2->text(), form->Label3->text(), form->Label4->text(),
                            form->Label5->text()};
    ASSERT_EQ(start[0], "Image Width");
    importInWindow(ImportKind::Gtopo30);
    ASSERT_EQ(form->Label1->text(), "Image Width 12");
    form->Undo1->trigger();
    EXPECT_TRUE(form->AnyImage1->bitmap().isNull());
    EXPECT_FALSE(fs::exists(form->workingPath(WorkingFile::Raster)));
    EXPECT_EQ(form->state().rows, 0);
    EXPECT_EQ((QStringList{form->Label1->text(), form->Label2->text(), form->Label3->text(), form->Label4->text(),
                           form->Label5->text()}),
              start);
    form->Redo1->trigger();
    EXPECT_EQ(form->Label1->text(), "Image Width 12");
}

// A cancelled Import DEM Files changes nothing: the odd width stays odd and
// no step is recorded.
TEST_F(TerrainLineTest, ACancelledImportDemFilesChangesNothing) {
    loadProject(firstProject(), "first.tpr");
    form->NumEdit5->setNumber(61);
    form->NumEdit6->setNumber(7);
    const Seen before = seen();
    const std::size_t steps = form->history().undoCount();
    dialogs.filesAnswers = {std::nullopt};
    form->ImportDEMFiles1->trigger();
    EXPECT_TRUE(seen() == before);
    dialogs.filesAnswers = {QStringList{QString::fromStdString(box.path("tile.tif"))}};
    dialogs.dialogAnswers = {[](QDialog &) { return int(QDialog::Rejected); }};
    form->ImportDEMFiles1->trigger();
    EXPECT_TRUE(dialogs.dialogAnswers.empty());
    EXPECT_TRUE(seen() == before);
    EXPECT_EQ(form->NumEdit5->text(), "61");
    EXPECT_EQ(form->history().undoCount(), steps);
}

TEST(EditHistory, BoundsDropTheOldestStepsAndTheirFiles) {
    orvanta::test::TempDir tmp;
    EditHistory history(tmp.file("h"), 3, 100);
    const auto step = [&](std::int64_t bytes) {
        HistoryStep s;
        s.snapshot.raster = history.newFile("bmp");
        orvanta::test::writeFile(s.snapshot.raster, std::vector<std::uint8_t>(static_cast<std::size_t>(bytes), 7));
        s.bytes = EditHistory::snapshotBytes(s.snapshot);
        return s;
    };
    HistoryStep a = step(40);
    const std::string aFile = a.snapshot.raster;
    EXPECT_TRUE(history.record(std::move(a)));
    EXPECT_TRUE(history.record(step(40)));
    EXPECT_TRUE(history.record(step(40))); // 120 bytes: the oldest goes
    EXPECT_EQ(history.undoCount(), 2u);
    EXPECT_EQ(history.bytes(), 80);
    EXPECT_FALSE(fs::exists(aFile));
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
    EXPECT_EQ(EditHistory::kBytes, 2147483648LL);
}
