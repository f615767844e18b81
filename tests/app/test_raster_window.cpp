// Import DEM Files and Export GeoTIFF in the main window, through the
// scripted dialogs, on rasters the test makes with GDAL.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QTimer>
#include <QLabel>
#include <QMenu>
#include <QListWidget>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <cpl_conv.h>
#include <gdal.h>
#include <gdal_utils.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <unistd.h>

#include "app/main.h"
#include "controls/numedit.h"
#include "import/ui/data_folders_form.h"
#include "import/ui/dem_files_form.h"
#include "store/data_folders.h"
#include "terrain/raster/cell.h"
#include "terrain/files/file_util.h"
#include "terrain/operation/worker_threads.h"
#include "terrain/raster/random_source.h"
#include "terrain/raster/raster_layout.h"
#include "tests/support/cancel_half_way.h"
#include "tests/support/file_bytes.h"
#include "tests/support/import_limits.h"
#include "tests/support/main_window_fixture.h"
#include "tests/support/recording_settings.h"

using namespace orvanta;
using orvanta::test::readAll;
using orvanta::test::writeFile;
namespace fs = std::filesystem;

namespace {

// A 30-second GeoTIFF in WGS 84 with its north-west corner at (west, north).
void writeTile(const std::string &path, int cols, int rows, double west, double north,
               const std::function<double(int, int)> &value, int bands = 1) {
    GDALAllRegister();
    GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), cols, rows, bands, GDT_Int16, nullptr);
    ASSERT_NE(ds, nullptr);
    double gt[6] = {west, 30.0 / 3600, 0, north, 0, -30.0 / 3600};
    GDALSetGeoTransform(ds, gt);
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(srs, 4326);
    GDALSetSpatialRef(ds, srs);
    OSRDestroySpatialReference(srs);
    std::vector<double> row(cols);
    for (int b = 1; b <= bands; ++b)
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < cols; ++c)
                row[c] = value(r, c);
            ASSERT_EQ(
                GDALRasterIO(GDALGetRasterBand(ds, b), GF_Write, 0, r, cols, 1, row.data(), cols, 1, GDT_Float64, 0, 0),
                CE_None);
        }
    GDALClose(ds);
}

QStringList actionNames(QMenu *menu) {
    QStringList names;
    for (QAction *a : menu->actions())
        names << (a->isSeparator() ? QString("-") : a->objectName());
    return names;
}

class RasterWindowTest : public test::MainWindowFixture {
protected:
    RasterWindowTest() {
        graphics = test::graphicsLibrary();
        numbers = &random;
        shown = true;
    }
    void SetUp() override {
        fs::create_directories(root / "dem");
        MainWindowFixture::SetUp();
        // Two half tiles of 30 x 60 cells side by side, 46 N 7 E to 46.5 N 8 E.
        auto value = [](int r, int c) { return 400 + 10 * r + c; };
        writeTile((root / "dem" / "west.tif").string(), 60, 60, 7, 46.5, value);
        writeTile((root / "dem" / "east.tif").string(), 60, 60, 7.5, 46.5,
                  [&](int r, int c) { return value(r, c + 60); });
    }

    // The area typed in the main window: 46:20N 7:20E, 20 x 10 minutes.
    void typeArea() {
        form->ComboBox1->setCurrentIndex(0);
        form->NumEdit1->setNumber(46);
        form->NumEdit2->setNumber(20);
        form->ComboBox2->setCurrentIndex(0);
        form->NumEdit3->setNumber(7);
        form->NumEdit4->setNumber(20);
        form->NumEdit5->setNumber(19); // raised to 20
        form->NumEdit6->setNumber(10);
    }

    std::string path(const char *name) const { return (root / "dem" / name).string(); }

public:
    SeededRandomSource random{1};
};

} // namespace

TEST_F(RasterWindowTest, MenusGainTheTwoItemsAfterTheirNeighbours) {
    QMenu *dem = form->menuBar()->findChild<QMenu *>("DEM1");
    QMenu *file = form->menuBar()->findChild<QMenu *>("File1");
    ASSERT_TRUE(dem && file);
    const QStringList demItems = actionNames(dem), fileItems = actionNames(file);
    EXPECT_EQ(demItems.indexOf("ImportDEMFiles1"), demItems.indexOf("Load3secondDEM1") + 1)
        << demItems.join(",").toStdString();
    // Export GeoTIFF in a group of its own after the separator that follows
    // Export Hdr File.
    const qsizetype hdr = fileItems.indexOf("ExportHdrFile1");
    EXPECT_EQ(fileItems.mid(hdr, 4), QStringList({"ExportHdrFile1", "-", "ExportGeoTIFF1", "-"}))
        << fileItems.join(",").toStdString();
    EXPECT_EQ(form->ImportDEMFiles1->text(), "Import DEM Files...");
    EXPECT_EQ(form->ExportGeoTIFF1->text(), "Export GeoTIFF...");
}

TEST_F(RasterWindowTest, ImportsTwoTilesAndExportsTheTerrain) {
    typeArea();
    dialogs.filesAnswers = {
        QStringList{QString::fromStdString(path("east.tif")), QString::fromStdString(path("west.tif"))}};
    DemFilesChoices offered;
    dialogs.dialogAnswers = {[&](QDialog &d) {
        auto &f = dynamic_cast<TDemFilesForm &>(d);
        offered = f.choices();
        f.ComboBox1->setCurrentIndex(f.ComboBox1->findData(15.0));
        f.ComboBox2->setCurrentIndex(f.ComboBox2->findText("nearest"));
        return int(QDialog::Accepted);
    }};
    form->ImportDEMFiles1->trigger();
    ASSERT_TRUE(dialogs.filesAnswers.empty());
    EXPECT_EQ(form->NumEdit5->number(), 20);
    ASSERT_EQ(dialogs.fileRequests.size(), 1u);
    EXPECT_TRUE(dialogs.fileRequests[0].filter.endsWith("|All Files|*.*"))
        << dialogs.fileRequests[0].filter.toStdString();

    const TerrainState &s = form->state();
    EXPECT_EQ(s.cols, 80);
    EXPECT_EQ(s.rows, 40);
    EXPECT_EQ(s.cellSize, 15.0);
    EXPECT_EQ(s.demDir, path(""));
    // 15-second cells of 30-second data, nearest: each source cell twice.
    const std::vector<std::uint8_t> bmp = readAll(form->workingPath(WorkingFile::Raster));
    ASSERT_EQ(bmp.size(), static_cast<std::size_t>(rasterFileSize({.cols = 80, .rows = 40})));
    auto at = [&](int x, int y) { return cellElevation(bmp.data() + cellOffset(storedRowOfPictureRow(y, 40), x, 80)); };
    EXPECT_EQ(at(0, 0), 400u + 10 * 20 + 40);
    EXPECT_EQ(at(79, 39), 400u + 10 * 39 + 79);
    EXPECT_EQ(s.maxAlt, 400 + 10 * 39 + 79);
    EXPECT_EQ(form->Label4->text().toStdString().rfind("Max Alt. 869", 0), 0u) << form->Label4->text().toStdString();
    EXPECT_EQ(form->Label10->text(), "...");
    EXPECT_TRUE(dialogs.messages.empty());

    EXPECT_EQ(offered.cellSize, 30.0); // the defaults at first
    EXPECT_EQ(offered.resampling, Resampling::Auto);

    // The next import offers the choices made; cancelling it keeps the terrain.
    dialogs.filesAnswers = {QStringList{QString::fromStdString(path("west.tif"))}};
    dialogs.dialogAnswers = {[&](QDialog &d) {
        offered = dynamic_cast<TDemFilesForm &>(d).choices();
        return int(QDialog::Rejected);
    }};
    form->ImportDEMFiles1->trigger();
    EXPECT_EQ(offered.cellSize, 15.0);
    EXPECT_EQ(offered.resampling, Resampling::Nearest);
    EXPECT_EQ(form->state().cols, 80);

    const std::string out = (root / "out.tif").string();
    dialogs.fileAnswers = {QString::fromStdString(out)};
    form->ExportGeoTIFF1->trigger();
    EXPECT_TRUE(dialogs.messages.empty());
    GDALDatasetH ds = GDALOpen(out.c_str(), GA_ReadOnly);
    ASSERT_NE(ds, nullptr);
    EXPECT_EQ(GDALGetRasterXSize(ds), 80);
    double gt[6];
    GDALGetGeoTransform(ds, gt);
    EXPECT_DOUBLE_EQ(gt[0], 7 + 20.0 / 60);
    EXPECT_DOUBLE_EQ(gt[3], 46 + 20.0 / 60);
    std::int16_t v = 0;
    ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Read, 79, 39, 1, 1, &v, 1, 1, GDT_Int16, 0, 0), CE_None);
    EXPECT_EQ(v, 869);
    GDALClose(ds);

    // Written, but the sync of its folder failed (the folder is moved away
    // just before it): a warning says so, with the system's reason.
    const fs::path folder = root / "outdir", away = root / "away";
    fs::create_directories(folder);
    const std::string again = (folder / "again.tif").string();
    setFileStepHook([&](FileStep step, const std::string &) {
        if (step == FileStep::SyncFolder && fs::exists(folder))
            fs::rename(folder, away);
    });
    dialogs.fileAnswers = {QString::fromStdString(again)};
    dialogs.messageAnswers.push_back(QMessageBox::Ok);
    form->ExportGeoTIFF1->trigger();
    setFileStepHook({});
    ASSERT_TRUE(fs::exists(away));
    fs::rename(away, folder);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text.toStdString(),
              "'" + again +
                  "' is written; syncing its folder failed: No such file or directory; a crash now may lose it");
    EXPECT_TRUE(fs::exists(again));
}

TEST_F(RasterWindowTest, CancelOrARefusedSourceLeavesTheTerrain) {
    typeArea();
    const std::vector<std::uint8_t> before = readAll(form->workingPath(WorkingFile::Raster));
    const std::string demDir = form->state().demDir;
    dialogs.filesAnswers = {std::nullopt};
    form->ImportDEMFiles1->trigger();
    dialogs.filesAnswers = {QStringList{QString::fromStdString(path("west.tif"))}};
    dialogs.dialogAnswers = {[](QDialog &) { return int(QDialog::Rejected); }};
    form->ImportDEMFiles1->trigger();
    EXPECT_EQ(form->state().rows, 0);

    writeTile(
        path("rgb.tif"), 10, 10, 7, 46.5, [](int, int) { return 1; }, 3);
    dialogs.filesAnswers = {QStringList{QString::fromStdString(path("rgb.tif"))}};
    dialogs.dialogAnswers = {[](QDialog &) { return int(QDialog::Accepted); }};
    dialogs.messageAnswers = {QMessageBox::Ok};
    form->ImportDEMFiles1->trigger();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_TRUE(dialogs.messages[0].text.contains("has 3 bands")) << dialogs.messages[0].text.toStdString();
    EXPECT_EQ(dialogs.messages[0].title, "Orvanta");
    EXPECT_EQ(form->state().rows, 0);
    EXPECT_EQ(form->state().demDir, demDir);
    EXPECT_EQ(readAll(form->workingPath(WorkingFile::Raster)), before);
}

// The sources refused from their names alone are refused in the engine's
// words, as orvanta-batch's import refuses them (its test has the same
// table): a warning once the import has ended, the terrain and its files as
// they were.
TEST_F(RasterWindowTest, SourcesRefusedByNameAreRefusedAsTheBatchToolRefusesThem) {
    typeArea();
    const std::vector<std::uint8_t> before = readAll(form->workingPath(WorkingFile::Raster));
    const std::string demDir = form->state().demDir;
    for (const test::RasterSourceRefusal &k : test::kRasterSourceRefusals) {
        SCOPED_TRACE(k.source);
        dialogs.messages.clear();
        dialogs.filesAnswers = {QStringList{QString::fromStdString(path("west.tif")), QString(k.source)}};
        dialogs.dialogAnswers = {[](QDialog &) { return int(QDialog::Accepted); }};
        dialogs.messageAnswers = {QMessageBox::Ok};
        form->ImportDEMFiles1->trigger();
        ASSERT_EQ(dialogs.messages.size(), 1u);
        const RecordedMessage &m = dialogs.messages[0];
        EXPECT_EQ(m.text.toStdString(), k.reason);
        EXPECT_EQ(m.title, "Orvanta");
        EXPECT_EQ(m.icon, QMessageBox::Warning);
        EXPECT_FALSE(m.busy) << "shown where the user cannot answer it";
        EXPECT_EQ(form->state().rows, 0);
        EXPECT_EQ(form->state().demDir, demDir);
        EXPECT_EQ(readAll(form->workingPath(WorkingFile::Raster)), before);
        EXPECT_FALSE(fs::exists(form->workingPath(WorkingFile::ImportPicture)));
        EXPECT_FALSE(form->history().canUndo()) << "a refused import records no step";
        EXPECT_FALSE(form->Undo1->isEnabled());
    }
}

// A source the area would cost far more reading than it needs: the window
// asks whether to read it all the same; No changes nothing (the width
// included, and no step is recorded), Yes imports.
TEST_F(RasterWindowTest, ASourceOverTheReadLimitIsReadOnlyWhenTheUserSaysSo) {
    typeArea();
    const std::vector<std::uint8_t> before = readAll(form->workingPath(WorkingFile::Raster));
    // A quarter of a second a pixel from 46:20N 7:20E: 14400 pixels for
    // each 30-second cell of the area.
    GDALAllRegister();
    const char *co[] = {"TILED=YES", "COMPRESS=DEFLATE", nullptr};
    GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), path("fine.tif").c_str(), 3600, 3600, 1, GDT_Int16,
                                 const_cast<char **>(co));
    ASSERT_NE(ds, nullptr);
    double gt[6] = {7 + 20.0 / 60, 0.25 / 3600, 0, 46 + 20.0 / 60, 0, -0.25 / 3600};
    GDALSetGeoTransform(ds, gt);
    ASSERT_EQ(GDALFillRaster(GDALGetRasterBand(ds, 1), 640, 0), CE_None);
    GDALClose(ds);
    for (const QMessageBox::StandardButton answer : {QMessageBox::No, QMessageBox::Yes}) {
        SCOPED_TRACE(answer);
        dialogs.messages.clear();
        dialogs.filesAnswers = {QStringList{QString::fromStdString(path("fine.tif"))}};
        dialogs.dialogAnswers = {[](QDialog &) { return int(QDialog::Accepted); }};
        dialogs.messageAnswers = {answer};
        form->ImportDEMFiles1->trigger();
        ASSERT_EQ(dialogs.messages.size(), 1u);
        const RecordedMessage &m = dialogs.messages[0];
        EXPECT_TRUE(m.text.contains("would be read at 14400 source pixels for each cell")) << m.text.toStdString();
        EXPECT_TRUE(m.text.endsWith(".\n\nRead it anyway?")) << m.text.toStdString();
        EXPECT_EQ(m.buttons, QMessageBox::Yes | QMessageBox::No);
        EXPECT_EQ(m.icon, QMessageBox::Question);
        if (answer == QMessageBox::No) {
            EXPECT_EQ(form->state().rows, 0);
            EXPECT_EQ(readAll(form->workingPath(WorkingFile::Raster)), before);
            // The odd width stays as typed, and there is nothing to undo.
            EXPECT_EQ(form->NumEdit5->text(), "19");
            EXPECT_FALSE(form->Undo1->isEnabled());
        } else {
            EXPECT_EQ(form->NumEdit5->text(), "20");
            EXPECT_EQ(form->state().rows, 20);
            EXPECT_EQ(form->state().cols, 40);
            EXPECT_EQ(form->state().maxAlt, 640);
        }
    }
}

TEST_F(RasterWindowTest, TheSmallDialogReturnsWhatIsSet) {
    DemFilesChoices initial;
    initial.cellSize = 3.75;
    TDemFilesForm f(initial);
    EXPECT_EQ(f.choices().cellSize, 3.75);
    EXPECT_FALSE(f.SpinEdit1->isEnabled());
    f.ComboBox1->setCurrentIndex(4);
    f.ComboBox2->setCurrentIndex(4);
    f.CheckBox1->setChecked(true);
    EXPECT_TRUE(f.SpinEdit1->isEnabled());
    f.SpinEdit1->setValue(12);
    const DemFilesChoices c = f.choices();
    EXPECT_EQ(c.cellSize, 3.0);
    EXPECT_EQ(c.resampling, Resampling::Average);
    EXPECT_TRUE(c.fillVoids);
    EXPECT_EQ(c.fillDistance, 12);
}

// Prefs > Elevation Data Folders... keeps a list of folders in a section of
// its own: added through the folder dialog (once each), ordered, removed;
// Cancel keeps what was stored.
TEST_F(RasterWindowTest, TheDataFoldersAreAddedOrderedAndRemoved) {
    test::RecordingSettings settings;
    std::unique_ptr<TForm1> w = open(&settings);
    const QString a = QString::fromStdString(path("")), b = QString::fromStdString((root / "more").string());
    QStringList offered;
    dialogs.fileAnswers = {a, b, a, std::nullopt};
    dialogs.dialogAnswers = {[&](QDialog &d) {
        auto &f = dynamic_cast<TDataFoldersForm &>(d);
        offered = f.folders();
        for (int i = 0; i < 4; ++i)
            f.AddButton->click(); // a, b, a again, cancelled
        f.ListBox1->setCurrentRow(1);
        f.UpButton->click();
        return int(QDialog::Accepted);
    }};
    EXPECT_EQ(w->ElevationDataFolders1->text(), "Elevation Data Folders...");
    w->ElevationDataFolders1->trigger();
    EXPECT_TRUE(offered.isEmpty());
    ASSERT_EQ(dialogs.fileRequests.size(), 4u);
    EXPECT_TRUE(dialogs.fileRequests[0].folder);
    EXPECT_EQ(readDataFolders(settings), (std::vector<std::string>{b.toStdString(), a.toStdString()}));
    EXPECT_EQ(settings.values.count(std::string(kDataFoldersSection) + "/Count"), 1u);

    // Shown as stored; one removed, then Cancel: nothing changes.
    dialogs.dialogAnswers = {[&](QDialog &d) {
        auto &f = dynamic_cast<TDataFoldersForm &>(d);
        offered = f.folders();
        f.ListBox1->setCurrentRow(0);
        f.RemoveButton->click();
        EXPECT_EQ(f.folders(), QStringList{a});
        return int(QDialog::Rejected);
    }};
    w->ElevationDataFolders1->trigger();
    EXPECT_EQ(offered, (QStringList{b, a}));
    EXPECT_EQ(readDataFolders(settings).size(), 2u);
}

// DEM > Import from Data Folders...: the typed area from the stored folders
// with the choices of Import DEM Files, as one step; a missing tile is named
// first, and No leaves the terrain as it was.
TEST_F(RasterWindowTest, ImportFromDataFoldersNamesMissingTilesAndIsOneStep) {
    const std::string cache = (root / "cache").string();
    setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    test::RecordingSettings settings;
    std::unique_ptr<TForm1> w = open(&settings);
    auto typeArea = [&](int latMinutes) {
        w->ComboBox1->setCurrentIndex(0);
        w->NumEdit1->setNumber(46);
        w->NumEdit2->setNumber(latMinutes);
        w->ComboBox2->setCurrentIndex(0);
        w->NumEdit3->setNumber(7);
        w->NumEdit4->setNumber(20);
        w->NumEdit5->setNumber(20);
        w->NumEdit6->setNumber(10);
    };
    auto choose = [&](QDialog &d) {
        auto &f = dynamic_cast<TDemFilesForm &>(d);
        f.ComboBox1->setCurrentIndex(f.ComboBox1->findData(15.0));
        f.ComboBox2->setCurrentIndex(f.ComboBox2->findText("nearest"));
        return int(QDialog::Accepted);
    };

    // No folders yet: it says where they are set.
    dialogs.messageAnswers = {QMessageBox::Ok};
    w->ImportFromDataFolders1->trigger();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_NE(dialogs.messages[0].text.indexOf("Elevation Data Folders"), -1);

    // The two files imported as Import DEM Files imports them.
    typeArea(20);
    dialogs.filesAnswers = {
        QStringList{QString::fromStdString(path("west.tif")), QString::fromStdString(path("east.tif"))}};
    dialogs.dialogAnswers = {choose};
    w->ImportDEMFiles1->trigger();
    const std::vector<std::uint8_t> files = readAll(w->workingPath(WorkingFile::Raster));

    ASSERT_TRUE(writeDataFolders(settings, {path("")}));
    // A terrain of 30" cells before the import.
    dialogs.filesAnswers = {QStringList{QString::fromStdString(path("west.tif"))}};
    dialogs.dialogAnswers = {[](QDialog &d) {
        auto &f = dynamic_cast<TDemFilesForm &>(d);
        f.ComboBox1->setCurrentIndex(f.ComboBox1->findData(30.0));
        return int(QDialog::Accepted);
    }};
    w->ImportDEMFiles1->trigger();
    const TerrainState before = w->state();
    ASSERT_EQ(before.cols, 40);
    dialogs.messages.clear();
    // The bar follows the folder being indexed before the import's choices
    // are asked: it has moved, and stands full once the index is written.
    std::vector<int> bar;
    const QMetaObject::Connection watching =
        QObject::connect(w->ProgressBar1, &QProgressBar::valueChanged, [&](int v) { bar.push_back(v); });
    dialogs.dialogAnswers = {[&](QDialog &d) {
        EXPECT_FALSE(bar.empty()) << "the bar did not follow the index being built";
        EXPECT_EQ(w->ProgressBar1->value(), w->ProgressBar1->maximum());
        EXPECT_GT(std::count_if(bar.begin(), bar.end(), [&](int v) { return v > 0 && v < 100; }), 0)
            << "the bar only jumped";
        return choose(d);
    }};
    w->ImportFromDataFolders1->trigger();
    QObject::disconnect(watching);
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.messages[0].text.toStdString();
    EXPECT_EQ(readAll(w->workingPath(WorkingFile::Raster)), files);
    EXPECT_EQ(w->state().cellSize, 15.0);
    EXPECT_EQ(w->state().demDir, path(""));
    EXPECT_TRUE(fs::exists(root / "cache" / "orvanta")) << "the folder was not indexed";
    // One step: Undo gives back the terrain before it.
    ASSERT_TRUE(w->Undo1->isEnabled());
    w->Undo1->trigger();
    EXPECT_EQ(w->state().cols, before.cols);
    EXPECT_EQ(w->state().cellSize, 30.0);

    // Reaching south into N45E007, which the folder lacks: named, and No
    // stops before anything is chosen or changed.
    typeArea(5);
    const std::vector<std::uint8_t> kept = readAll(w->workingPath(WorkingFile::Raster));
    dialogs.messageAnswers = {QMessageBox::No};
    w->ImportFromDataFolders1->trigger();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_NE(dialogs.messages[0].text.indexOf("N45E007.hgt"), -1) << dialogs.messages[0].text.toStdString();
    EXPECT_EQ(dialogs.messages[0].buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(readAll(w->workingPath(WorkingFile::Raster)), kept);
    // Yes imports, the missing cells 0.
    dialogs.messageAnswers = {QMessageBox::Yes};
    dialogs.dialogAnswers = {choose};
    w->ImportFromDataFolders1->trigger();
    EXPECT_EQ(w->state().cols, 80);
    EXPECT_EQ(w->state().rows, 40);
    const std::vector<std::uint8_t> bmp = readAll(w->workingPath(WorkingFile::Raster));
    ASSERT_EQ(bmp.size(), static_cast<std::size_t>(rasterFileSize({.cols = 80, .rows = 40})));
    EXPECT_EQ(cellElevation(bmp.data() + cellOffset(storedRowOfPictureRow(39, 40), 0, 80)), 0u);
    EXPECT_NE(cellElevation(bmp.data() + cellOffset(storedRowOfPictureRow(0, 40), 0, 80)), 0u);
    unsetenv("XDG_CACHE_HOME");
}

// Import DEM Files takes a folder in place of files: the rasters below it
// that meet the area, as the files it needs picked one by one give them.
TEST_F(RasterWindowTest, AFolderPickedImportsAsTheFilesItNeeds) {
    const std::string cache = (root / "cache").string();
    setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    // The two tiles, one a folder further down, a tile far from the area
    // and a file that is no raster.
    const fs::path tiles = root / "tiles";
    fs::create_directories(tiles / "east");
    fs::copy_file(path("west.tif"), tiles / "west.tif");
    fs::copy_file(path("east.tif"), tiles / "east" / "east.tif");
    writeTile((tiles / "far.tif").string(), 60, 60, 100, 10.5, [](int, int) { return 3000; });
    writeFile((tiles / "readme.txt").string(), {'t', 'i', 'l', 'e', 's', '\n'});
    auto choose = [](QDialog &d) {
        auto &f = dynamic_cast<TDemFilesForm &>(d);
        f.ComboBox1->setCurrentIndex(f.ComboBox1->findData(15.0));
        f.ComboBox2->setCurrentIndex(f.ComboBox2->findText("bilinear"));
        return int(QDialog::Accepted);
    };

    typeArea();
    dialogs.filesAnswers = {
        QStringList{QString::fromStdString(path("west.tif")), QString::fromStdString(path("east.tif"))}};
    dialogs.dialogAnswers = {choose};
    form->ImportDEMFiles1->trigger();
    ASSERT_EQ(form->state().cols, 80);
    const std::vector<std::uint8_t> files = readAll(form->workingPath(WorkingFile::Raster));
    const TerrainState byFiles = form->state();

    // A terrain of another cell size between the two imports.
    dialogs.filesAnswers = {QStringList{QString::fromStdString(path("west.tif"))}};
    dialogs.dialogAnswers = {[](QDialog &d) {
        auto &f = dynamic_cast<TDemFilesForm &>(d);
        f.ComboBox1->setCurrentIndex(f.ComboBox1->findData(30.0));
        return int(QDialog::Accepted);
    }};
    form->ImportDEMFiles1->trigger();
    ASSERT_EQ(form->state().cols, 40);

    dialogs.fileRequests.clear();
    dialogs.filesAnswers = {QStringList{QString::fromStdString(tiles.string())}};
    dialogs.dialogAnswers = {choose};
    form->ImportDEMFiles1->trigger();
    ASSERT_EQ(dialogs.fileRequests.size(), 1u);
    EXPECT_TRUE(dialogs.fileRequests[0].orFolder) << "the dialog offers no folder";
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.messages[0].text.toStdString();
    EXPECT_EQ(readAll(form->workingPath(WorkingFile::Raster)), files);
    EXPECT_EQ(form->state().cols, byFiles.cols);
    EXPECT_EQ(form->state().rows, byFiles.rows);
    EXPECT_EQ(form->state().cellSize, 15.0);
    EXPECT_EQ(form->state().maxAlt, byFiles.maxAlt);
    EXPECT_EQ(form->state().minAlt, byFiles.minAlt);
    // The next dialog starts in the folder.
    EXPECT_EQ(form->state().demDir, tiles.string() + "/");

    // A file that is no raster passed over, and a tile no file covers (the
    // area reaching north of the tiles' 46:30 N), are told once the terrain
    // is in.
    writeFile((tiles / "bad.zip").string(), {'n', 'o', ' ', 'z', 'i', 'p'});
    form->NumEdit2->setNumber(35);
    dialogs.filesAnswers = {QStringList{QString::fromStdString(tiles.string())}};
    dialogs.dialogAnswers = {choose};
    dialogs.messageAnswers = {QMessageBox::Ok};
    form->ImportDEMFiles1->trigger();
    EXPECT_EQ(form->state().rows, 40);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    const QString told = dialogs.messages[0].text;
    EXPECT_EQ(dialogs.messages[0].icon, QMessageBox::Information);
    EXPECT_NE(told.indexOf("bad.zip' is not a zip archive"), -1) << told.toStdString();
    EXPECT_NE(told.indexOf("No source covers N46E007.hgt: their cells are 0."), -1) << told.toStdString();
    unsetenv("XDG_CACHE_HOME");
}

// The dialog of several files as the program shows it: "Choose Folder"
// takes the folder selected in it, or else the one it shows; Open still
// gives the files selected; without the request for a folder there is no
// such button.
TEST_F(RasterWindowTest, TheFilesDialogsFolderButtonTakesTheFolderSelectedOrShown) {
    fs::create_directories(root / "dem" / "sub");
    QtDialogs real;
    // Runs act on the file dialog once it is shown, and returns what it gave.
    auto run = [&](bool orFolder, const std::function<void(QFileDialog &)> &act) {
        FileDialogRequest request;
        request.filter = "Elevation Files|*.tif|All Files|*.*";
        request.initialDir = QString::fromStdString(path(""));
        request.orFolder = orFolder;
        QTimer poll;
        bool acted = false;
        QElapsedTimer since;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            if (acted) {
                // Still open long after it was told to close: the test
                // fails rather than waits for ever.
                if (since.elapsed() > 20000) {
                    ADD_FAILURE() << "the dialog stayed open";
                    dialog->reject();
                }
                return;
            }
            // The folder listed first (the dialog lists it on a thread of
            // its own), as the user sees it before choosing.
            auto *model = dialog->findChild<QFileSystemModel *>();
            if (!model || model->rowCount(model->index(QDir::cleanPath(request.initialDir))) < 3)
                return;
            acted = true;
            since.start();
            act(*dialog);
        });
        poll.start(10);
        std::optional<QStringList> chosen = real.chooseFiles(form.get(), request);
        EXPECT_TRUE(acted);
        return chosen;
    };
    auto click = [](QFileDialog &d) {
        auto *button = d.findChild<QPushButton *>("ChooseFolder");
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text(), "Choose Folder");
        button->click();
    };
    // A name typed in the dialog's field, as the user types it.
    auto type = [](QFileDialog &d, const QString &name) {
        auto *field = d.findChild<QLineEdit *>("fileNameEdit");
        ASSERT_NE(field, nullptr);
        field->setText(name);
    };
    const QString dem = QString::fromStdString((root / "dem").string());

    EXPECT_EQ(run(true, click), QStringList{dem});
    EXPECT_EQ(run(true,
                  [&](QFileDialog &d) {
                      type(d, "sub");
                      click(d);
                  }),
              QStringList{dem + "/sub"});
    // Highlighted in the list, as a click does.
    EXPECT_EQ(run(true,
                  [&](QFileDialog &d) {
                      auto *list = d.findChild<QAbstractItemView *>("listView");
                      auto *model = d.findChild<QFileSystemModel *>();
                      ASSERT_TRUE(list && model);
                      list->selectionModel()->select(model->index(dem + "/sub"),
                                                     QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
                      click(d);
                  }),
              QStringList{dem + "/sub"});
    EXPECT_EQ(run(true,
                  [&](QFileDialog &d) {
                      type(d, "west.tif");
                      QMetaObject::invokeMethod(&d, "accept");
                  }),
              QStringList{dem + "/west.tif"});
    EXPECT_EQ(run(false,
                  [](QFileDialog &d) {
                      EXPECT_EQ(d.findChild<QPushButton *>("ChooseFolder"), nullptr);
                      d.reject();
                  }),
              std::nullopt);
}

// Cancel half way through Import DEM Files (in GDAL's filling of the voids,
// and in GDAL's warp of a source in another system, whose progress routines
// then answer FALSE) and through Export GeoTIFF
// (between its strips of tiles): every file, the picture, the terrain and
// the history as before the command, and the status line says so.
TEST_F(RasterWindowTest, CancelledHalfWayImportAndExportLeaveEveryFileAsItWas) {
    typeArea();
    dialogs.filesAnswers = {QStringList{QString::fromStdString(path("west.tif"))}};
    dialogs.dialogAnswers = {[](QDialog &) { return int(QDialog::Accepted); }};
    form->ImportDEMFiles1->trigger();
    ASSERT_EQ(form->state().cols, 40);
    const std::string geotiff = (root / "out.tif").string();
    test::writeText(geotiff, "the old GeoTIFF");
    // The west half tile in UTM zone 32, which GDAL's warp brings onto the
    // area's degrees.
    {
        std::vector<std::string> a{"-t_srs", "EPSG:32632", "-tr", "250", "250", "-r", "bilinear"};
        std::vector<char *> argv;
        for (std::string &s : a)
            argv.push_back(s.data());
        argv.push_back(nullptr);
        GDALWarpAppOptions *options = GDALWarpAppOptionsNew(argv.data(), nullptr);
        GDALDatasetH west = GDALOpen(path("west.tif").c_str(), GA_ReadOnly);
        ASSERT_NE(west, nullptr);
        GDALDatasetH utm = GDALWarp(path("utm.tif").c_str(), nullptr, 1, &west, options, nullptr);
        ASSERT_NE(utm, nullptr);
        GDALClose(utm);
        GDALClose(west);
        GDALWarpAppOptionsFree(options);
    }

    // A folder of tiles never indexed, its index to be kept in the test's
    // folder.
    const fs::path tiles = root / "tiles";
    fs::create_directories(tiles);
    for (int k = 0; k < 6; ++k)
        fs::copy_file(path("west.tif"), tiles / ("west" + std::to_string(k) + ".tif"));
    setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);

    const test::FileTree files = test::fileTree(root);
    const QImage picture = form->view().bitmap().copy();
    const KeptState state = KeptState::of(form->state());
    const std::size_t undo = form->history().undoCount();
    auto expectAsBefore = [&] {
        EXPECT_TRUE(test::fileTree(root) == files) << test::fileTreeNames(test::fileTree(root));
        EXPECT_TRUE(form->view().bitmap() == picture);
        EXPECT_EQ(KeptState::of(form->state()), state);
        EXPECT_EQ(form->history().undoCount(), undo);
        EXPECT_EQ(form->Label10->text(), "Cancelled");
        EXPECT_FALSE(form->Cancel1->isVisible());
        EXPECT_TRUE(dialogs.messages.empty());
    };
    {
        SCOPED_TRACE("Import DEM Files, filling voids");
        // Half the area lies north of the tiles: voids to fill.
        form->NumEdit2->setNumber(35);
        dialogs.filesAnswers = {QStringList{QString::fromStdString(path("west.tif"))}};
        dialogs.dialogAnswers = {[](QDialog &d) {
            auto &f = dynamic_cast<TDemFilesForm &>(d);
            f.CheckBox1->setChecked(true);
            return int(QDialog::Accepted);
        }};
        test::CancelHalfWay cancel(*form, test::Press::CancelButton);
        form->ImportDEMFiles1->trigger();
        ASSERT_TRUE(cancel.pressed());
        EXPECT_LT(cancel.pressedAt, 100);
        EXPECT_TRUE(cancel.shownWhileBusy);
        expectAsBefore();
    }
    {
        // Stopped while the folder's index is built: no index is written.
        SCOPED_TRACE("Import DEM Files of a folder, indexing it");
        dialogs.filesAnswers = {QStringList{QString::fromStdString(tiles.string())}};
        dialogs.dialogAnswers = {[](QDialog &) { return int(QDialog::Accepted); }};
        test::CancelHalfWay cancel(*form, test::Press::CancelButton);
        form->ImportDEMFiles1->trigger();
        ASSERT_TRUE(cancel.pressed());
        EXPECT_LT(cancel.pressedAt, 100);
        EXPECT_TRUE(cancel.shownWhileBusy);
        expectAsBefore();
    }
    {
        // The grid in one strip, made by GDAL's warp, which fills the first
        // third of the bar: the cancel, pressed at a tenth, reaches into the
        // warp through its progress routine (seen only after the strip, it
        // would be pressed at a third). On one thread the warper reports
        // every row it makes; on several, a strip this small may be done
        // before its first report.
        SCOPED_TRACE("Import DEM Files, warped from another system");
        dialogs.filesAnswers = {QStringList{QString::fromStdString(path("utm.tif"))}};
        dialogs.dialogAnswers = {[](QDialog &) { return int(QDialog::Accepted); }};
        test::CancelHalfWay cancel(*form, test::Press::CancelButton, 1, 10);
        setWorkerThreads(1);
        form->ImportDEMFiles1->trigger();
        setWorkerThreads(0);
        ASSERT_TRUE(cancel.pressed());
        EXPECT_LT(cancel.pressedAt, 30);
        EXPECT_TRUE(cancel.shownWhileBusy);
        expectAsBefore();
    }
    {
        SCOPED_TRACE("Export GeoTIFF");
        // Three strips of tiles: 600 rows.
        showTerrain(40, 600, 30, 900, [](int x, int y) { return 100 + y + x; });
        const test::FileTree exported = test::fileTree(root);
        dialogs.fileAnswers = {QString::fromStdString(geotiff)};
        test::CancelHalfWay cancel(*form, test::Press::Escape);
        form->ExportGeoTIFF1->trigger();
        ASSERT_TRUE(cancel.pressed());
        EXPECT_LT(cancel.pressedAt, 100);
        EXPECT_TRUE(test::fileTree(root) == exported) << test::fileTreeNames(test::fileTree(root));
        EXPECT_EQ(test::readText(geotiff), "the old GeoTIFF");
        EXPECT_EQ(form->Label10->text(), "Cancelled");
        EXPECT_TRUE(dialogs.messages.empty());
        // Not cancelled, it writes the file.
        dialogs.fileAnswers = {QString::fromStdString(geotiff)};
        form->ExportGeoTIFF1->trigger();
        EXPECT_NE(test::readText(geotiff), "the old GeoTIFF");
    }
    unsetenv("XDG_CACHE_HOME");
}
