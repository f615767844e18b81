// orvanta-batch import and export-geotiff, run as a process on rasters that
// the tests make with GDAL itself: aligned imports keep the source's values,
// a GTOPO30 tile with its header imports as gtopo30 cuts it, mosaics across
// seams equal the tile they were cut from, a projected plane lands on the
// plane, no-data and void filling, every refusal, and the GeoTIFF round trip.
#include <gtest/gtest.h>

#include <cpl_conv.h>
#include <cpl_string.h>
#include <cpl_vsi.h>
#include <gdal.h>
#include <gdal_utils.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <limits>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "import/geotiff_writer.h"
#include "import/raster_import.h"
#include "terrain/bitmap/bitmap_codec.h"
#include "terrain/raster/cell.h"
#include "terrain/files/file_util.h"
#include "terrain/bitmap/import_picture.h"
#include "terrain/raster/raster_layout.h"
#include "terrain/operation/worker_threads.h"
#include "tests/support/batch_run.h"
#include "tests/support/file_bytes.h"
#include "tests/support/gdal_environment.h"
#include "tests/support/import_limits.h"
#include "tests/support/recording_import_target.h"
#include "tests/support/strace_run.h"
#include "tests/support/temp_dir.h"
#include "tests/support/terrain_limits.h"

using namespace orvanta;
using namespace orvanta::test;
namespace fs = std::filesystem;

namespace {

struct FixtureRaster {
    int cols = 0, rows = 0;
    double gt[6] = {};
    int epsg = 4326; // 0: no coordinate system
    GDALDataType type = GDT_Int16;
    std::optional<double> noData;
    int bands = 1;
    bool colourTable = false;
    bool georeferenced = true;
};

// A GeoTIFF (or another format GDAL writes) with value(row, col) in every cell.
void writeRaster(const std::string &path, const FixtureRaster &fixture, const std::function<double(int, int)> &value,
                 const char *driver = "GTiff") {
    GDALDriverH d = GDALGetDriverByName(driver);
    ASSERT_NE(d, nullptr);
    GDALDatasetH ds = GDALCreate(d, path.c_str(), fixture.cols, fixture.rows, fixture.bands, fixture.type, nullptr);
    ASSERT_NE(ds, nullptr) << path;
    if (fixture.georeferenced)
        GDALSetGeoTransform(ds, const_cast<double *>(fixture.gt));
    if (fixture.epsg) {
        OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
        OSRImportFromEPSG(srs, fixture.epsg);
        GDALSetSpatialRef(ds, srs);
        OSRDestroySpatialReference(srs);
    }
    std::vector<double> row(fixture.cols);
    for (int b = 1; b <= fixture.bands; ++b) {
        GDALRasterBandH band = GDALGetRasterBand(ds, b);
        if (fixture.noData)
            GDALSetRasterNoDataValue(band, *fixture.noData);
        if (fixture.colourTable) {
            GDALColorTableH ct = GDALCreateColorTable(GPI_RGB);
            GDALColorEntry e{10, 20, 30, 255};
            GDALSetColorEntry(ct, 0, &e);
            GDALSetRasterColorTable(band, ct);
            GDALDestroyColorTable(ct);
        }
        for (int r = 0; r < fixture.rows; ++r) {
            for (int c = 0; c < fixture.cols; ++c)
                row[c] = value(r, c);
            ASSERT_EQ(
                GDALRasterIO(band, GF_Write, 0, r, fixture.cols, 1, row.data(), fixture.cols, 1, GDT_Float64, 0, 0),
                CE_None);
        }
    }
    GDALClose(ds);
}

// A geographic grid of cell arc-seconds whose north-west corner is (west, north).
FixtureRaster degreesGrid(int cols, int rows, double west, double north, double cellSeconds) {
    FixtureRaster s;
    s.cols = cols;
    s.rows = rows;
    const double c = cellSeconds / 3600.0;
    const double gt[6] = {west, c, 0, north, 0, -c};
    std::copy(gt, gt + 6, s.gt);
    return s;
}

// gdal_translate with the given arguments, into a new file.
void translate(const std::string &from, const std::string &to, std::vector<std::string> args) {
    std::vector<char *> argv;
    for (auto &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    GDALTranslateOptions *o = GDALTranslateOptionsNew(argv.data(), nullptr);
    GDALDatasetH src = GDALOpen(from.c_str(), GA_ReadOnly);
    ASSERT_NE(src, nullptr);
    GDALDatasetH out = GDALTranslate(to.c_str(), src, o, nullptr);
    ASSERT_NE(out, nullptr);
    GDALClose(out);
    GDALClose(src);
    GDALTranslateOptionsFree(o);
}

struct Terrain {
    int cols = 0, rows = 0;
    std::vector<std::uint8_t> bmp;
    std::uint32_t at(int x, int y) const {
        return cellElevation(bmp.data() + cellOffset(storedRowOfPictureRow(y, rows), x, cols));
    }
    std::uint8_t flag(int x, int y) const { return bmp[cellOffset(storedRowOfPictureRow(y, rows), x, cols)]; }
};

Terrain terrainOf(const std::string &bmpPath, int cols, int rows) {
    Terrain t{cols, rows, {}};
    const std::string text = readText(bmpPath);
    t.bmp.assign(text.begin(), text.end());
    EXPECT_EQ(t.bmp.size(), static_cast<std::size_t>(rasterFileSize({.cols = cols, .rows = rows}))) << bmpPath;
    if (t.bmp.size() != static_cast<std::size_t>(rasterFileSize({.cols = cols, .rows = rows})))
        t.bmp.assign(rasterFileSize({.cols = cols, .rows = rows}), 0);
    return t;
}

std::uint32_t pattern(long v) { return static_cast<std::uint32_t>(v) & 0xffffu; }

class RasterImportTest : public ::testing::Test {
protected:
    BatchResult import(std::vector<std::string> args) {
        args.insert(args.begin(), "import");
        return box.run(args);
    }

public:
    BatchSandbox box;
};

} // namespace

TEST_F(RasterImportTest, AlignedImportKeepsTheSourceValues) {
    // A 30 and a 3 arc-second source on whole minutes; the area starts a few
    // cells into them. Negative values keep their 16-bit pattern and count
    // as 0; the source's no-data and -9999 become 0.
    struct Case {
        double cell;
        int perMinute;
    };
    for (const Case k : {Case{30, 2}, Case{3, 20}}) {
        SCOPED_TRACE(k.cell);
        FixtureRaster fixture = degreesGrid(6 * k.perMinute, 6 * k.perMinute, 7, 46, k.cell);
        fixture.noData = -32768;
        const int r0 = k.perMinute, c0 = k.perMinute; // the area starts a minute in
        auto value = [&](int r, int c) -> double {
            if (r == r0 + 3 && c == c0 + 4)
                return -32768; // no data
            if (r == r0 + 4 && c == c0 + 5)
                return -9999;
            if (r == r0 + 5 && c == c0 + 6)
                return -28;
            return 100 + 7 * r + 3 * c;
        };
        writeRaster(box.path("src.tif"), fixture, value);
        const BatchResult r = import({box.path("src.tif"), box.path("P.tpr"), "--lat", "45:59N", "--lon", "7:1E",
                                      "--width", "4", "--height", "3", "--cell", k.cell == 30 ? "30" : "3"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "orvanta-batch: import: 1 of " + std::to_string(12 * k.perMinute * k.perMinute) +
                             " cells had no data and are 0\n");
        const int cols = 4 * k.perMinute, rows = 3 * k.perMinute;
        const Terrain t = terrainOf(box.path("P.bmp"), cols, rows);
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < cols; ++x) {
                const double v = value(r0 + y, c0 + x);
                const std::uint32_t want = (v == -32768 || v == -9999) ? 0 : pattern(static_cast<long>(v));
                ASSERT_EQ(t.at(x, y), want) << x << "," << y;
                ASSERT_EQ(t.flag(x, y), want == 0 ? 255 : 0);
            }
        const BatchResult info = box.run({"info", box.path("P.tpr")});
        const int max = 100 + 7 * (r0 + rows - 1) + 3 * (c0 + cols - 1);
        EXPECT_EQ(info.out,
                  "Image Width " + std::to_string(cols) + "\nImage Height " + std::to_string(rows) + "\nResolution " +
                      (k.cell == 30 ? "30" : "3") + " ArcSec\nMax Alt. " + std::to_string(max) + " (" +
                      std::to_string(static_cast<int>(max * 3.2808398950131231941)) + " ft)\nMin Alt. 0 (0 ft)\n");
    }
}

// GDAL's local virtual paths are sources like the files they hold; network
// ones are refused before anything is read or written.
TEST_F(RasterImportTest, LocalVirtualPathsAreSourcesAndNetworkOnesAreRefused) {
    writeRaster(box.path("src.tif"), degreesGrid(240, 240, 7, 46, 15),
                [](int r, int c) { return 100 + 7 * r + 3 * c; });
    // The same bytes in a zip and in a gzip file, written through GDAL's own
    // virtual files.
    const std::string bytes = readText(box.path("src.tif"));
    for (const std::string &into :
         {"/vsizip/" + box.path("src.zip") + "/N46E007.tif", "/vsigzip/" + box.path("src.tif.gz")}) {
        VSILFILE *f = VSIFOpenL(into.c_str(), "wb");
        ASSERT_NE(f, nullptr) << into;
        EXPECT_EQ(VSIFWriteL(bytes.data(), 1, bytes.size(), f), bytes.size());
        EXPECT_EQ(VSIFCloseL(f), 0);
    }
    const std::vector<std::string> area = {"--lat", "45:59N",   "--lon", "7:1E",   "--width",
                                           "4",     "--height", "3",     "--cell", "15"};
    auto importOf = [&](const std::string &source, const std::string &project) {
        std::vector<std::string> args = {source, box.path(project)};
        args.insert(args.end(), area.begin(), area.end());
        return import(args);
    };
    const BatchResult plain = importOf(box.path("src.tif"), "plain.tpr");
    ASSERT_EQ(plain.status, 0) << plain.err;
    for (const std::string &source :
         {"/vsizip/" + box.path("src.zip") + "/N46E007.tif", "/vsigzip/" + box.path("src.tif.gz")}) {
        SCOPED_TRACE(source);
        const BatchResult r = importOf(source, "virtual.tpr");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(readAll(box.path("virtual.bmp")), readAll(box.path("plain.bmp")));
        EXPECT_EQ(box.run({"info", box.path("virtual.tpr")}).out, box.run({"info", box.path("plain.tpr")}).out);
    }

    // One that names nothing is a file that is not there.
    const BatchResult missing = importOf("/vsizip/" + box.path("src.zip") + "/none.tif", "missing.tpr");
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("cannot read '/vsizip/" + box.path("src.zip") + "/none.tif': " + std::strerror(ENOENT)),
              std::string::npos)
        << missing.err;
    EXPECT_FALSE(fs::exists(box.path("missing.tpr")));

    for (const std::string &source :
         {std::string("/vsicurl/http://example.invalid/N46E007.tif"), std::string("/vsis3/bucket/N46E007.tif"),
          std::string("/vsizip//vsicurl/http://example.invalid/a.zip/N46E007.tif")}) {
        SCOPED_TRACE(source);
        const BatchResult r = importOf(source, "net.tpr");
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("a network file system: an import reads only this machine's files"), std::string::npos)
            << r.err;
        EXPECT_FALSE(fs::exists(box.path("net.tpr")));
    }
    const BatchResult other = importOf("/vsimem/N46E007.tif", "mem.tpr");
    EXPECT_EQ(other.status, 2);
    EXPECT_NE(other.err.find("which an import does not read"), std::string::npos) << other.err;
}

// Import DEM Files is one call for both front ends: what the request alone
// refuses is refused before the target is asked for its rows; a done import
// has the target put the terrain in place once, with the state the import
// leaves, and a target that cannot is the import's failure.
TEST_F(RasterImportTest, TheOneCallChecksTheRequestBeforeTheTargetAndHasItConclude) {
    writeRaster(box.path("src.tif"), degreesGrid(240, 240, 7, 46, 15),
                [](int r, int c) { return 100 + 7 * r + 3 * c; });
    RasterImportRequest request;
    request.sources = {box.path("src.tif")};
    request.latitude = 46 - 1.0 / 60;
    request.longitude = 7 + 1.0 / 60;
    request.widthMinutes = 4;
    request.heightMinutes = 3;
    request.cellSize = 15;
    request.scratchDir = box.root().string();
    struct Refused {
        std::vector<std::string> sources;
        double width, height, cellSize;
        std::string reason;
    };
    std::vector<Refused> refusals = {
        {{}, 4, 3, 15, "no source named"},
        {request.sources, 4, 3, 20, "the cell size is not one of 30, 15, 7.5, 3.75, 3"},
        {request.sources, 602, 60, 3, "a terrain of 12040 x 1200 cells is beyond the largest, 12000 x 12000"},
        {request.sources, 60, 601, 3, "a terrain of 1200 x 12020 cells is beyond the largest, 12000 x 12000"},
    };
    for (const RasterSourceRefusal &k : kRasterSourceRefusals)
        refusals.push_back({{box.path("src.tif"), k.source}, 4, 3, 15, k.reason});
    for (const Refused &k : refusals) {
        SCOPED_TRACE(k.reason);
        RasterImportRequest r = request;
        r.sources = k.sources;
        r.widthMinutes = k.width;
        r.heightMinutes = k.height;
        r.cellSize = k.cellSize;
        RecordingImportTarget target(box.path("refused.ppm"));
        const RasterImportResult result = importRasters(r, target);
        EXPECT_EQ(result.kind, OutcomeKind::Refused);
        EXPECT_EQ(result.reason, k.reason);
        EXPECT_EQ(target.rowsAsked, 0);
        EXPECT_EQ(target.concluded, 0);
        EXPECT_FALSE(fs::exists(box.path("refused.ppm")));
    }

    RecordingImportTarget target(box.path("done.ppm"));
    target.state.demDir = "before";
    const RasterImportResult done = importRasters(request, target);
    ASSERT_TRUE(done.ok()) << done.reason;
    EXPECT_EQ(target.rowsAsked, 1);
    EXPECT_EQ(target.concluded, 1);
    EXPECT_EQ(target.state.cols, 16);
    EXPECT_EQ(target.state.rows, 12);
    EXPECT_EQ(target.state.cellSize, 15);
    EXPECT_EQ(target.state.maxAlt, done.stats.max);
    EXPECT_EQ(target.state.minAlt, done.stats.min);
    EXPECT_EQ(target.state.demDir, box.root().string() + "/");
    EXPECT_EQ(fs::file_size(box.path("done.ppm")), importPictureHeader({.cols = 16, .rows = 12}).size() + 16 * 12 * 3);

    RecordingImportTarget failing(box.path("failing.ppm"));
    failing.conclusion = Outcome::fileFailure("cannot put the terrain in place");
    const RasterImportResult failed = importRasters(request, failing);
    EXPECT_EQ(failed.kind, OutcomeKind::FileFailure);
    EXPECT_EQ(failed.reason, "cannot put the terrain in place");
    EXPECT_EQ(failing.concluded, 1);
    EXPECT_EQ(failing.state.rows, 0);
}

// The sources refused from their names alone are refused by orvanta-batch's
// import in the engine's words (the window's test has the same table), with
// nothing written.
TEST_F(RasterImportTest, SourcesRefusedByNameAreRefusedAsTheWindowRefusesThem) {
    writeRaster(box.path("src.tif"), degreesGrid(240, 240, 7, 46, 15),
                [](int r, int c) { return 100 + 7 * r + 3 * c; });
    for (const RasterSourceRefusal &k : kRasterSourceRefusals) {
        SCOPED_TRACE(k.source);
        const BatchResult r = import({box.path("src.tif"), k.source, box.path("P.tpr"), "--lat", "45:59N", "--lon",
                                      "7:1E", "--width", "4", "--height", "3", "--cell", "15"});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, std::string("orvanta-batch: import: ") + k.reason + "\n");
        EXPECT_FALSE(fs::exists(box.path("P.tpr")));
        EXPECT_FALSE(fs::exists(box.path("P.bmp")));
    }
}

// The rows written straight into a bitmap, encoded on 1, 2 or every worker
// thread, are the bitmap the import picture converts to, with the same
// statistics, counts and progress.
TEST_F(RasterImportTest, RowsWrittenStraightAreTheBitmapOfThePictureOnAnyNumberOfThreads) {
    // 1200 x 1200 cells: many batches of rows, more than the encoders hold.
    FixtureRaster fixture = degreesGrid(1300, 1250, 0, 51, 30);
    fixture.type = GDT_Float32;
    fixture.noData = -32768;
    writeRaster(box.path("src.tif"), fixture, [](int r, int c) -> double {
        if ((r * 7 + c) % 97 == 0)
            return -32768; // no data
        if ((r + c * 3) % 89 == 0)
            return -9999;
        if ((r + c) % 83 == 0)
            return 40000;
        return (r % 400) * 5.5 - 300 + c * 0.25;
    });
    RasterImportRequest request;
    request.sources = {box.path("src.tif")};
    request.latitude = 51;
    request.longitude = 0;
    request.widthMinutes = request.heightMinutes = 600;
    const std::string picturePath = box.path("temp.ppm");
    request.scratchDir = box.root().string();
    using Calls = std::vector<std::pair<std::int64_t, std::int64_t>>;
    Calls viaPicture;
    setWorkerThreads(1);
    const RasterImportResult picture =
        writeRasterImportRows(request, *importPictureRows(picturePath),
                              [&](std::int64_t done, std::int64_t total) { viaPicture.emplace_back(done, total); });
    ASSERT_TRUE(picture.ok()) << picture.reason;
    ASSERT_TRUE(convertToBmp24(picturePath, box.path("converted.bmp")).ok());
    const std::vector<std::uint8_t> converted = readAll(box.path("converted.bmp"));
    ASSERT_EQ(converted.size(), static_cast<std::size_t>(rasterFileSize({.cols = 1200, .rows = 1200})));

    for (const unsigned threads : {1u, 2u, std::max(3u, std::thread::hardware_concurrency())}) {
        SCOPED_TRACE(threads);
        setWorkerThreads(threads);
        File bitmap(std::fopen(box.path("straight.bmp").c_str(), "wb"));
        ASSERT_TRUE(bitmap);
        const auto rows = importBitmapRows("the bitmap", [&](std::string &) { return bitmap.get(); });
        Calls straight;
        const RasterImportResult result = writeRasterImportRows(
            request, *rows, [&](std::int64_t done, std::int64_t total) { straight.emplace_back(done, total); });
        ASSERT_TRUE(result.ok()) << result.reason;
        bitmap.reset();
        EXPECT_TRUE(readAll(box.path("straight.bmp")) == converted);
        EXPECT_EQ(result.stats.max, picture.stats.max);
        EXPECT_EQ(result.stats.min, picture.stats.min);
        EXPECT_EQ(result.stats.band, picture.stats.band);
        EXPECT_EQ(result.noDataCells, picture.noDataCells);
        EXPECT_EQ(straight, viaPicture);
    }

    // 2400 x 1800 cells: the module hands the rows over in two strips, the
    // first ending within a batch of the encoders; on any count of threads
    // the bitmap is the one the calling thread alone writes.
    RasterImportRequest strips = request;
    strips.cellSize = 15;
    strips.heightMinutes = 450;
    std::vector<std::uint8_t> alone;
    Calls aloneCalls;
    for (const unsigned threads : {1u, 2u, std::max(3u, std::thread::hardware_concurrency())}) {
        SCOPED_TRACE(threads);
        setWorkerThreads(threads);
        File bitmap(std::fopen(box.path("strips.bmp").c_str(), "wb"));
        ASSERT_TRUE(bitmap);
        const auto rows = importBitmapRows("the bitmap", [&](std::string &) { return bitmap.get(); });
        Calls calls;
        const RasterImportResult result = writeRasterImportRows(
            strips, *rows, [&](std::int64_t done, std::int64_t total) { calls.emplace_back(done, total); });
        ASSERT_TRUE(result.ok()) << result.reason;
        ASSERT_EQ(result.cols, 2400);
        ASSERT_EQ(result.rows, 1800);
        bitmap.reset();
        if (threads == 1) {
            alone = readAll(box.path("strips.bmp"));
            aloneCalls = calls;
            EXPECT_EQ(alone.size(), static_cast<std::size_t>(rasterFileSize({.cols = 2400, .rows = 1800})));
            EXPECT_GE(calls.size(), 2u);
            EXPECT_EQ(calls.back(), (std::pair<std::int64_t, std::int64_t>{1800, 1800}));
        } else {
            EXPECT_TRUE(readAll(box.path("strips.bmp")) == alone);
            EXPECT_EQ(calls, aloneCalls);
        }
    }
    // The same source in tiles, which several threads read a column of
    // tiles each: the same bitmap.
    translate(box.path("src.tif"), box.path("tiled.tif"),
              {"-co", "TILED=YES", "-co", "BLOCKXSIZE=256", "-co", "BLOCKYSIZE=256"});
    for (const unsigned threads : {1u, std::max(3u, std::thread::hardware_concurrency())}) {
        SCOPED_TRACE(threads);
        setWorkerThreads(threads);
        RasterImportRequest tiled = strips;
        tiled.sources = {box.path("tiled.tif")};
        File bitmap(std::fopen(box.path("tiled.bmp").c_str(), "wb"));
        ASSERT_TRUE(bitmap);
        const auto rows = importBitmapRows("the bitmap", [&](std::string &) { return bitmap.get(); });
        const RasterImportResult result = writeRasterImportRows(tiled, *rows);
        ASSERT_TRUE(result.ok()) << result.reason;
        bitmap.reset();
        EXPECT_TRUE(readAll(box.path("tiled.bmp")) == alone);
    }

    // A write that fails part-way (a file size limit, as a full disk would)
    // stops the module, the encoders and the writer, and says why.
    setWorkerThreads(std::max(3u, std::thread::hardware_concurrency()));
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 1 << 20;
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    File bitmap(std::fopen(box.path("cut.bmp").c_str(), "wb"));
    ASSERT_TRUE(bitmap);
    const auto rows = importBitmapRows("the bitmap", [&](std::string &) { return bitmap.get(); });
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const RasterImportResult cut = writeRasterImportRows(request, *rows);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(cut.kind, OutcomeKind::FileFailure);
    EXPECT_EQ(cut.reason, "cannot write the bitmap: File too large");
    setWorkerThreads(0);
}

// The raster is written once, straight into the new companion beside the
// project: the staged companion takes the companion's bytes once, no import
// picture is written, and all else the run writes is far less than a raster.
TEST_F(RasterImportTest, ImportWritesTheRasterOnceIntoTheNewCompanion) {
    if (!haveStrace())
        GTEST_SKIP() << "strace is not installed";
    writeRaster(box.path("src.tif"), degreesGrid(130, 130, 7, 46, 30), [](int r, int c) { return 100 + r + 2 * c; });
    const WrittenFiles w = runWatchingWrites(box, {"import", box.path("src.tif"), box.path("P.tpr"), "--lat", "46",
                                                   "--lon", "7", "--width", "60", "--height", "60"});
    ASSERT_EQ(w.status, 0);
    const std::int64_t size = fs::file_size(box.path("P.bmp"));
    ASSERT_EQ(size, rasterFileSize({.cols = 120, .rows = 120}));
    ASSERT_EQ(w.bytes.count("P.bmp.part"), 1u) << ::testing::PrintToString(w.bytes);
    EXPECT_EQ(w.bytes.at("P.bmp.part"), size);
    std::int64_t elsewhere = 0;
    for (const auto &[name, bytes] : w.bytes) {
        EXPECT_EQ(name.find("temp.ppm"), std::string::npos) << "an import picture was written";
        if (name != "P.bmp.part")
            elsewhere += bytes;
    }
    EXPECT_LT(elsewhere, size / 10) << ::testing::PrintToString(w.bytes);
}

TEST_F(RasterImportTest, Gtopo30TileWithItsHeaderImportsAsGtopo30CutsIt) {
    // The northernmost 120 rows of W020N40, with sea, a sample below sea
    // level and a ridge.
    writeGtopo30Tile(box.path("W020N40.DEM"), 120, [](int r, int c) {
        if (c < 2100)
            return -9999;
        if (r == 95 && c == 2110)
            return -28;
        return 20 * (r % 50) + (c % 300);
    });
    writeText(box.path("W020N40.HDR"), "BYTEORDER      M\nLAYOUT         BIL\nNROWS          120\n"
                                       "NCOLS          4800\nNBANDS         1\nNBITS          16\n"
                                       "BANDROWBYTES   9600\nTOTALROWBYTES  9600\nBANDGAPBYTES   0\n"
                                       "NODATA         -9999\nULXMAP         -19.99583333333333\n"
                                       "ULYMAP         39.99583333333333\nXDIM           0.00833333333333\n"
                                       "YDIM           0.00833333333333\n");
    const std::vector<std::string> area{"--lat", "39:15N", "--lon", "2:40W", "--width", "29", "--height", "30"};
    std::vector<std::string> a{"gtopo30", box.path("W020N40.DEM"), box.path("G.tpr")};
    a.insert(a.end(), area.begin(), area.end());
    ASSERT_EQ(box.run(a).status, 0);
    std::vector<std::string> b{box.path("W020N40.DEM"), box.path("I.tpr")};
    b.insert(b.end(), area.begin(), area.end());
    const BatchResult r = import(b);
    ASSERT_EQ(r.status, 0) << r.err;
    // The sea is the header's no data, and the rows south of the file lie
    // outside it: both 0, as gtopo30 reads them.
    EXPECT_EQ(r.err, "orvanta-batch: import: 2400 of 3600 cells had no data and are 0; no source covers N38W003.hgt\n");
    EXPECT_EQ(readText(box.path("I.bmp")), readText(box.path("G.bmp")));
    EXPECT_EQ(readText(box.path("I.tpr")), readText(box.path("G.tpr")));
}

TEST_F(RasterImportTest, MosaicAcrossSeamsEqualsTheTileTheyWereCutFrom) {
    // A 3-second tile with a smooth surface whose grid is half a cell off
    // the target's, cut into four quarters; the area crosses both seams.
    FixtureRaster fixture = degreesGrid(80, 80, 8 - 1.5 / 3600, 47 + 1.5 / 3600, 3);
    fixture.type = GDT_Float32;
    fixture.noData = -9999;
    writeRaster(box.path("whole.tif"), fixture,
                [](int r, int c) { return 800 + 300 * std::sin(r * 0.21) * std::cos(c * 0.17) + 0.37 * r * c; });
    const char *quarters[4][3] = {
        {"nw.tif", "0", "0"}, {"ne.tif", "40", "0"}, {"sw.tif", "0", "40"}, {"se.tif", "40", "40"}};
    for (const auto &q : quarters)
        translate(box.path("whole.tif"), box.path(q[0]), {"-srcwin", q[1], q[2], "40", "40"});
    for (const char *kernel : {"auto", "nearest", "bilinear", "cubic", "average"})
        for (const char *cell : {"3", "7.5"}) {
            SCOPED_TRACE(std::string(kernel) + " " + cell);
            const std::vector<std::string> area{"--lat",    "46:59N", "--lon",  "8:1E", "--width",      "2",
                                                "--height", "2",      "--cell", cell,   "--resampling", kernel};
            std::vector<std::string> one{box.path("whole.tif"), box.path("one.tpr")};
            one.insert(one.end(), area.begin(), area.end());
            std::vector<std::string> four{box.path("se.tif"), box.path("nw.tif"), box.path("sw.tif"),
                                          box.path("ne.tif"), box.path("four.tpr")};
            four.insert(four.end(), area.begin(), area.end());
            ASSERT_EQ(import(one).status, 0);
            const BatchResult r = import(four);
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(readText(box.path("four.bmp")), readText(box.path("one.bmp")));
        }
}

// Where a source's cells are the area's own, the import reads them as they
// are instead of warping them; wherever they are not, it warps. Either way
// the terrain holds the values of GDAL's own warp of the source onto the
// area's grid, made here in one piece on one thread, rounded half away
// from zero.
TEST_F(RasterImportTest, AnImportEqualsGdalsWarpOfTheSourceOntoTheArea) {
    // The area: 2 x 2 minutes at 3 arc-seconds from 47 N 8 E, 40 x 40 cells.
    const double cell = 3.0 / 3600;
    auto lonLat = [&](double cellsEast, double cellsSouth, int cols, int rows) {
        return degreesGrid(cols, rows, 8 + cellsEast * cell, 47 - cellsSouth * cell, 3);
    };
    FixtureRaster utm;
    utm.cols = 150;
    utm.rows = 200;
    const double utmGt[6] = {423000, 30, 0, 5209500, 0, -30};
    std::copy(utmGt, utmGt + 6, utm.gt);
    utm.epsg = 32632;
    utm.type = GDT_Float32;
    struct Case {
        const char *name;
        FixtureRaster fixture;
        GDALDataType type;
        std::optional<double> noData;
        const char *kernel; // the import's, and the reference warp's
    };
    const Case cases[] = {
        // On the area's cells, starting 10 cells east and 5 south of its
        // corner, so that the area's first columns and rows have no data.
        {"aligned int16", lonLat(10, 5, 50, 50), GDT_Int16, -32768.0, "nearest"},
        {"aligned int16 without no-data", lonLat(-3, -2, 30, 60), GDT_Int16, std::nullopt, "nearest"},
        {"aligned byte", lonLat(4, 4, 30, 30), GDT_Byte, 0.0, "nearest"},
        {"aligned float32", lonLat(10, 5, 50, 50), GDT_Float32, -9999.0, "nearest"},
        {"aligned float32 of NaN", lonLat(10, 5, 50, 50), GDT_Float32, std::numeric_limits<double>::quiet_NaN(),
         "nearest"},
        {"aligned float64", lonLat(-6, 0, 60, 25), GDT_Float64, std::nullopt, "nearest"},
        // Whole cells off, but a fraction of a cell too: warped.
        {"half a cell off", lonLat(10.5, 5.5, 50, 50), GDT_Int16, -32768.0, "nearest"},
        {"half a cell off, bilinear", lonLat(10.5, 5.5, 50, 50), GDT_Float32, -9999.0, "bilinear"},
        // In degrees on cells of another size or offset: resampled by the
        // engine, to within the rounding of the warper's arithmetic.
        {"finer cells, bilinear", degreesGrid(30, 30, 8 + 10 * cell, 47 - 5 * cell, 6), GDT_Float32, -9999.0,
         "bilinear"},
        {"finer cells, bilinear, int16", degreesGrid(30, 30, 8 - 3 * cell, 47 - 5 * cell, 6), GDT_Int16, -32768.0,
         "bilinear"},
        {"coarser cells, average", degreesGrid(150, 150, 8 + 10 * cell, 47 - 5 * cell, 1), GDT_Float32, -9999.0,
         "average"},
        {"coarser cells, average of NaN", degreesGrid(140, 100, 8 - 2.5 * cell, 47 - 0.5 * cell, 1.2), GDT_Float32,
         std::numeric_limits<double>::quiet_NaN(), "average"},
        {"half a cell off, average", lonLat(10.5, 5.5, 50, 50), GDT_Int16, -32768.0, "average"},
        {"finer cells, average", degreesGrid(30, 30, 8 + 10 * cell, 47 - 5 * cell, 6), GDT_Int16, -32768.0, "average"},
        {"finer cells, cubic", degreesGrid(30, 30, 8 + 10 * cell, 47 - 5 * cell, 6), GDT_Float32, -9999.0, "cubic"},
        {"finer cells, cubic, int16", degreesGrid(30, 30, 8 - 3 * cell, 47 - 5 * cell, 6), GDT_Int16, -32768.0,
         "cubic"},
        {"half a cell off, cubic", lonLat(10.5, 5.5, 50, 50), GDT_Float32, -9999.0, "cubic"},
        {"a third of a cell off, cubic of NaN", lonLat(-2.33, 4.67, 50, 50), GDT_Float32,
         std::numeric_limits<double>::quiet_NaN(), "cubic"},
        {"finer cells, nearest", degreesGrid(30, 30, 8 + 10.2 * cell, 47 - 5.3 * cell, 6), GDT_Int16, -32768.0,
         "nearest"},
        // Coarser, the warper widens bilinear and cubic: its own warp.
        {"coarser cells, bilinear", degreesGrid(150, 150, 8 + 10 * cell, 47 - 5 * cell, 1), GDT_Float32, -9999.0,
         "bilinear"},
        {"coarser cells, cubic", degreesGrid(150, 150, 8 + 10 * cell, 47 - 5 * cell, 1), GDT_Float32, -9999.0, "cubic"},
        {"another system", utm, GDT_Float32, -9999.0, "bilinear"},
        {"another system, nearest", utm, GDT_Int16, -32768.0, "nearest"},
    };
    // The first rows hold values at the ends of the 16-bit range and halves,
    // and infinities, which are no data.
    constexpr double inf = std::numeric_limits<double>::infinity();
    const double edges[] = {40000, -40000, 32767.4, 32766.5, 32766.49, -32767.5, -32767.49, -32768.6, -9999, -9998.5,
                            -0.5,  -0.49,  0.5,     2.5,     -2.5,     1e30,     -1e30,     inf,      -inf};
    auto value = [&](int r, int c) -> double {
        if (r < 8 && c < static_cast<int>(std::size(edges)))
            return edges[(r + c) % std::size(edges)];
        if ((r * 7 + c * 3) % 23 == 0)
            return -1; // no data, whatever the type's value for it
        return 40 + 3 * r + 2 * c + ((r + c) % 4) * 0.25 - ((r * c) % 5 == 0 ? 0.5 : 0);
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        FixtureRaster fixture = k.fixture;
        fixture.type = k.type;
        fixture.noData = k.noData;
        const double holeValue = k.noData ? *k.noData : 0;
        const bool integral = k.type != GDT_Float32 && k.type != GDT_Float64;
        writeRaster(box.path("src.tif"), fixture, [&](int r, int c) {
            const double v = value(r, c);
            return v == -1 ? holeValue : integral ? std::floor(v) : v;
        });

        // GDAL's warp of the source onto the area's grid, floats with NaN.
        GDALDatasetH reference = GDALCreate(GDALGetDriverByName("GTiff"), box.path("reference.tif").c_str(), 40, 40, 1,
                                            GDT_Float32, nullptr);
        ASSERT_NE(reference, nullptr);
        const double gt[6] = {8, cell, 0, 47, 0, -cell};
        GDALSetGeoTransform(reference, const_cast<double *>(gt));
        OGRSpatialReferenceH wgs = OSRNewSpatialReference(nullptr);
        OSRImportFromEPSG(wgs, 4326);
        GDALSetSpatialRef(reference, wgs);
        OSRDestroySpatialReference(wgs);
        GDALSetRasterNoDataValue(GDALGetRasterBand(reference, 1), std::numeric_limits<double>::quiet_NaN());
        std::vector<std::string> args{"-r", k.kernel, "-dstnodata", "nan", "-wo", "INIT_DEST=NO_DATA"};
        std::vector<char *> argv;
        for (auto &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        GDALWarpAppOptions *options = GDALWarpAppOptionsNew(argv.data(), nullptr);
        GDALDatasetH source = GDALOpen(box.path("src.tif").c_str(), GA_ReadOnly);
        ASSERT_NE(source, nullptr);
        int usage = 0;
        ASSERT_NE(GDALWarp(nullptr, reference, 1, &source, options, &usage), nullptr);
        GDALWarpAppOptionsFree(options);
        GDALClose(source);
        // Some cells have data and some have none, so the case shows both.
        std::vector<float> warped(40 * 40);
        ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(reference, 1), GF_Read, 0, 0, 40, 40, warped.data(), 40, 40,
                               GDT_Float32, 0, 0),
                  CE_None);
        GDALClose(reference);
        const auto voids = std::count_if(warped.begin(), warped.end(), [](float v) { return !std::isfinite(v); });
        EXPECT_GT(voids, 0);
        EXPECT_LT(voids, 40 * 40);
        const auto clamped = std::count_if(warped.begin(), warped.end(), [](float v) {
            const double whole = std::round(static_cast<double>(v));
            return std::isfinite(v) && (whole > 32767 || whole < -32768);
        });

        const BatchResult r = import({box.path("src.tif"), box.path("P.tpr"), "--lat", "47", "--lon", "8", "--width",
                                      "2", "--height", "2", "--cell", "3", "--resampling", k.kernel});
        ASSERT_EQ(r.status, 0) << r.err;
        std::string says = "orvanta-batch: import: " + std::to_string(voids) +
                           " of 1600 cells had no data and are 0; no source covers N46E008.hgt\n";
        if (clamped > 0)
            says += "orvanta-batch: import: " + std::to_string(clamped) + " cell" + (clamped == 1 ? "" : "s") +
                    " beyond -32768..32767 clamped\n";
        EXPECT_EQ(r.err, says);
        const Terrain t = terrainOf(box.path("P.bmp"), 40, 40);
        // Nearest takes the warper's cells as they are; the other kernels
        // are within 1 m of them and the same in 99 cells of 100.
        const bool exact = std::string(k.kernel) == "nearest";
        int wrong = 0, far = 0;
        std::string first;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x) {
                const float v = warped[y * 40 + x];
                // Held to the 16-bit range; the pattern of -9999 is 0.
                const std::uint32_t held =
                    !std::isfinite(v)
                        ? 0
                        : pattern(static_cast<long>(std::clamp(std::round(static_cast<double>(v)), -32768.0, 32767.0)));
                const std::uint32_t want = held == pattern(-9999) ? 0 : held;
                if (t.at(x, y) == want)
                    continue;
                ++wrong;
                const int apart = std::abs(static_cast<std::int16_t>(t.at(x, y)) - static_cast<std::int16_t>(want));
                if ((exact || apart > 1 || !std::isfinite(v)) && far++ == 0)
                    first = std::to_string(x) + "," + std::to_string(y) + ": " + std::to_string(t.at(x, y)) + " for " +
                            std::to_string(v);
            }
        EXPECT_EQ(far, 0) << first;
        EXPECT_LE(wrong, exact ? 0 : 16);
    }
}

TEST_F(RasterImportTest, WhereSourcesOverlapTheFirstNamedWithDataWins) {
    // A (first named) covers columns 0..29 of the area, B columns 20..39;
    // A has no data in columns 24..25 of its overlap with B. The same with B
    // of another data type, which takes the mosaic of floats.
    for (const GDALDataType typeB : {GDT_Int16, GDT_Float32}) {
        SCOPED_TRACE(typeB);
        FixtureRaster a = degreesGrid(30, 20, 7, 46, 30), b = degreesGrid(20, 20, 7 + 20 * 30.0 / 3600, 46, 30);
        a.noData = b.noData = -32768;
        b.type = typeB;
        writeRaster(box.path("a.tif"), a, [](int r, int c) { return c == 24 || c == 25 ? -32768 : 1000 + 10 * r + c; });
        writeRaster(box.path("b.tif"), b, [](int r, int c) { return 2000 + 10 * r + c; });
        const BatchResult r = import({box.path("a.tif"), box.path("b.tif"), box.path("P.tpr"), "--lat", "46", "--lon",
                                      "7", "--width", "22", "--height", "10"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err,
                  "orvanta-batch: import: 80 of 880 cells had no data and are 0; no source covers N45E007.hgt\n");
        const Terrain t = terrainOf(box.path("P.bmp"), 44, 20);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 44; ++x) {
                std::uint32_t want = 0;
                if (x < 30 && x != 24 && x != 25)
                    want = 1000 + 10 * y + x;
                else if (x >= 20 && x < 40)
                    want = 2000 + 10 * y + (x - 20);
                ASSERT_EQ(t.at(x, y), want) << x << "," << y;
            }
    }
}

TEST_F(RasterImportTest, ProjectedPlaneLandsOnThePlane) {
    // A tilted plane in UTM zone 32 N, 30 m cells, around 47 N 9 E.
    const double e0 = 480000, n0 = 5220000;
    FixtureRaster fixture;
    fixture.cols = 500;
    fixture.rows = 500;
    const double gt[6] = {e0, 30, 0, n0, 0, -30};
    std::copy(gt, gt + 6, fixture.gt);
    fixture.epsg = 32632;
    fixture.type = GDT_Float32;
    auto plane = [&](double e, double n) { return 600 + 0.02 * (e - e0) + 0.01 * (n0 - n); };
    writeRaster(box.path("utm.tif"), fixture,
                [&](int r, int c) { return plane(e0 + 30 * (c + 0.5), n0 - 30 * (r + 0.5)); });
    const BatchResult r = import({box.path("utm.tif"), box.path("P.tpr"), "--lat", "47:6N", "--lon", "8:46E", "--width",
                                  "4", "--height", "4", "--cell", "3"});
    ASSERT_EQ(r.status, 0) << r.err;
    const Terrain t = terrainOf(box.path("P.bmp"), 80, 80);

    OGRSpatialReferenceH wgs = OSRNewSpatialReference(nullptr), utm = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(wgs, 4326);
    OSRImportFromEPSG(utm, 32632);
    OSRSetAxisMappingStrategy(wgs, OAMS_TRADITIONAL_GIS_ORDER);
    OSRSetAxisMappingStrategy(utm, OAMS_TRADITIONAL_GIS_ORDER);
    OGRCoordinateTransformationH toUtm = OCTNewCoordinateTransformation(wgs, utm);
    for (int y = 2; y < 78; ++y)
        for (int x = 2; x < 78; ++x) {
            double lon = 8 + 46.0 / 60 + (x + 0.5) * 3 / 3600, lat = 47 + 6.0 / 60 - (y + 0.5) * 3 / 3600;
            ASSERT_TRUE(OCTTransform(toUtm, 1, &lon, &lat, nullptr));
            ASSERT_NEAR(static_cast<double>(t.at(x, y)), plane(lon, lat), 1.0) << x << "," << y;
        }

    // Named before it, a geographic tile of 50 m over the area's two western
    // minutes: the systems differ, so the plane enters the mosaic warped to
    // degrees, and each source keeps its part.
    FixtureRaster west = degreesGrid(160, 160, 8 + 40.0 / 60, 47 + 7.0 / 60, 3);
    west.noData = -32768;
    writeRaster(box.path("west.tif"), west, [](int, int) { return 50; });
    const BatchResult mixed = import({box.path("west.tif"), box.path("utm.tif"), box.path("M.tpr"), "--lat", "47:6N",
                                      "--lon", "8:46E", "--width", "4", "--height", "4", "--cell", "3"});
    ASSERT_EQ(mixed.status, 0) << mixed.err;
    const Terrain m = terrainOf(box.path("M.bmp"), 80, 80);
    for (int y = 2; y < 78; ++y)
        for (int x = 0; x < 78; ++x) {
            if (x >= 38 && x < 42)
                continue; // the cells at the edge between the two
            double lon = 8 + 46.0 / 60 + (x + 0.5) * 3 / 3600, lat = 47 + 6.0 / 60 - (y + 0.5) * 3 / 3600;
            ASSERT_TRUE(OCTTransform(toUtm, 1, &lon, &lat, nullptr));
            if (x < 38)
                ASSERT_EQ(m.at(x, y), 50u) << x << "," << y;
            else
                ASSERT_NEAR(static_cast<double>(m.at(x, y)), plane(lon, lat), 1.0) << x << "," << y;
        }
    OCTDestroyCoordinateTransformation(toUtm);
    OSRDestroySpatialReference(wgs);
    OSRDestroySpatialReference(utm);
}

TEST_F(RasterImportTest, CellsWithoutDataAreZeroUnlessFilled) {
    // A 30-second source of 300 m with a hole of 7 x 7 cells of no data;
    // the area runs two minutes past its east edge.
    FixtureRaster fixture = degreesGrid(20, 20, 7, 46, 30);
    fixture.noData = -32768;
    writeRaster(box.path("holed.tif"), fixture,
                [](int r, int c) { return r >= 6 && r < 13 && c >= 6 && c < 13 ? -32768 : 300; });
    const std::vector<std::string> area{"--lat", "46", "--lon", "7", "--width", "12", "--height", "10"};
    auto run = [&](std::vector<std::string> extra) {
        std::vector<std::string> a{box.path("holed.tif"), box.path("P.tpr")};
        a.insert(a.end(), area.begin(), area.end());
        a.insert(a.end(), extra.begin(), extra.end());
        return import(a);
    };
    // 24 x 20 cells, of which 4 columns lie east of the source.
    const BatchResult plain = run({});
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.err,
              "orvanta-batch: import: 129 of 480 cells had no data and are 0; no source covers N45E007.hgt\n");
    Terrain t = terrainOf(box.path("P.bmp"), 24, 20);
    EXPECT_EQ(t.at(9, 9), 0u);
    EXPECT_EQ(t.flag(9, 9), 255);
    EXPECT_EQ(t.at(5, 9), 300u);

    const BatchResult filled = run({"--fill-voids"});
    ASSERT_EQ(filled.status, 0) << filled.err;
    EXPECT_EQ(filled.err,
              "orvanta-batch: import: 129 of 480 cells had no data, 49 of them filled; no source covers N45E007.hgt\n");
    t = terrainOf(box.path("P.bmp"), 24, 20);
    for (int y = 6; y < 13; ++y)
        for (int x = 6; x < 13; ++x)
            ASSERT_EQ(t.at(x, y), 300u) << x << "," << y;
    for (int y = 0; y < 20; ++y)
        EXPECT_EQ(t.at(22, y), 0u) << "outside the source stays 0";

    // Two cells reach only the hole's outer rings: its middle stays 0.
    const BatchResult near = run({"--fill-voids", "--fill-distance", "2"});
    ASSERT_EQ(near.status, 0) << near.err;
    EXPECT_EQ(near.err,
              "orvanta-batch: import: 129 of 480 cells had no data, 40 of them filled; no source covers N45E007.hgt\n");
    t = terrainOf(box.path("P.bmp"), 24, 20);
    EXPECT_EQ(t.at(9, 9), 0u);
    EXPECT_EQ(t.at(6, 6), 300u);
}

// A warped area of which three quarters lie off the source: the warp goes
// in strips, and those no source reaches have no data as much as the cells
// beside the source in the others. The count the import gives is the count
// of zero cells in the terrain's DEM, with and without filling.
TEST_F(RasterImportTest, TheNoDataCountIsTheCountOfCellsLeftWithoutData) {
    // 15 arc-seconds over the north-west quarter of a 120 x 120 minute area
    // at 3 arc-seconds, nowhere 0.
    FixtureRaster fixture = degreesGrid(240, 240, 7, 47, 15);
    writeRaster(box.path("src.tif"), fixture, [](int r, int c) { return 100 + r + c; });
    for (const bool fill : {false, true}) {
        SCOPED_TRACE(fill);
        std::vector<std::string> a{box.path("src.tif"),
                                   box.path("P.tpr"),
                                   "--lat",
                                   "47",
                                   "--lon",
                                   "7",
                                   "--width",
                                   "120",
                                   "--height",
                                   "120",
                                   "--cell",
                                   "3"};
        if (fill)
            a.push_back("--fill-voids");
        const BatchResult r = import(a);
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_EQ(box.run({"export-dem", box.path("P.tpr"), box.path("P.dem")}).status, 0);
        const std::vector<std::uint8_t> dem = readAll(box.path("P.dem"));
        ASSERT_EQ(dem.size(), 2u * 2400 * 2400);
        long long zeros = 0;
        for (std::size_t k = 0; k < dem.size(); k += 2)
            zeros += dem[k] == 0 && dem[k + 1] == 0 ? 1 : 0;
        EXPECT_GT(zeros, 2400LL * 2400 * 3 / 4 - 2 * 2400);
        EXPECT_EQ(r.err, "orvanta-batch: import: " + std::to_string(zeros) + " of 5760000 cells had no data" +
                             (fill ? ", 0 of them filled" : " and are 0") +
                             "; no source covers N46E008.hgt, N45E007.hgt, N45E008.hgt\n");
    }
}

TEST_F(RasterImportTest, RefusalsSayWhyAndLeaveTheProjectAlone) {
    writeRaster(box.path("good.tif"), degreesGrid(20, 20, 7, 46, 30), [](int, int) { return 500; });
    FixtureRaster rgb = degreesGrid(20, 20, 7, 46, 30);
    rgb.type = GDT_Byte;
    rgb.bands = 3;
    writeRaster(box.path("rgb.tif"), rgb, [](int, int) { return 9; });
    FixtureRaster palette = degreesGrid(20, 20, 7, 46, 30);
    palette.type = GDT_Byte;
    palette.colourTable = true;
    writeRaster(box.path("palette.tif"), palette, [](int, int) { return 0; });
    FixtureRaster bare = degreesGrid(20, 20, 7, 46, 30);
    bare.georeferenced = false;
    bare.epsg = 0;
    writeRaster(box.path("bare.tif"), bare, [](int, int) { return 1; });
    FixtureRaster metres;
    metres.cols = metres.rows = 20;
    const double gt[6] = {480000, 30, 0, 5220000, 0, -30};
    std::copy(gt, gt + 6, metres.gt);
    metres.epsg = 0;
    writeRaster(box.path("metres.tif"), metres, [](int, int) { return 1; });
    // Degrees without a coordinate system are taken as WGS 84.
    FixtureRaster plain = degreesGrid(20, 20, 7, 46, 30);
    plain.epsg = 0;
    writeRaster(box.path("plain.tif"), plain, [](int, int) { return 1; });
    FixtureRaster big = degreesGrid(600, 600, 7, 46, 30);
    writeRaster(box.path("big.tif"), big, [](int r, int c) { return r * c % 977; });
    const std::string whole = readText(box.path("big.tif"));
    writeText(box.path("cut.tif"), whole.substr(0, whole.size() / 2));
    writeText(box.path("header.tif"), whole.substr(0, 200));
    writeText(box.path("notes.txt"), "elevations, honestly\n");
    writeText(box.path("huge.bil"), std::string(1000, '\0'));
    writeText(box.path("huge.hdr"), "BYTEORDER I\nLAYOUT BIL\nNROWS 1000000\nNCOLS 1000000\nNBANDS 1\nNBITS 16\n"
                                    "ULXMAP 7\nULYMAP 46\nXDIM 0.0001\nYDIM 0.0001\n");

    // The project that was there before every refusal.
    ASSERT_EQ(
        import({box.path("plain.tif"), box.path("P.tpr"), "--lat", "46", "--lon", "7", "--width", "2", "--height", "2"})
            .status,
        0);
    const std::string project = readText(box.path("P.tpr")), bitmap = readText(box.path("P.bmp"));

    struct Case {
        std::vector<std::string> args; // after the sources and the project: the area
        std::string source;
        int status;
        std::string says;
    };
    const std::vector<std::string> area{"--lat", "45:55N", "--lon", "7:5E", "--width", "2", "--height", "2"};
    const Case cases[] = {
        {area, "missing.tif", 1, "cannot read '" + box.path("missing.tif") + "': No such file or directory"},
        {{"--lat", "41:40N", "--lon", "7:5E"},
         "cut.tif",
         1,
         "cannot read '" + box.path("cut.tif") + "': it is cut short"},
        {area, "header.tif", 1, "cannot read '" + box.path("header.tif") + "'"},
        {area, "huge.bil", 1, "cannot read '" + box.path("huge.bil") + "'"},
        {area, "notes.txt", 2, "'" + box.path("notes.txt") + "' is not a raster GDAL can read"},
        {area, "rgb.tif", 2, "has 3 bands: an elevation raster has one"},
        {area, "palette.tif", 2, "is a picture with a colour table, not elevations"},
        {area, "bare.tif", 2, "has no georeferencing"},
        {area, "metres.tif", 2, "has no coordinate system and an extent beyond degrees"},
        {{"--lat", "40", "--lon", "7"}, "good.tif", 2, "no source covers any cell of the area"},
        {{"--lat", "46", "--lon", "7", "--cell", "20"}, "good.tif", 2, "--cell 20: not one of 30, 15, 7.5, 3.75, 3"},
        {{"--lat", "46", "--lon", "7", "--resampling", "sharpest"}, "good.tif", 2, "--resampling sharpest: one of"},
        {{"--lat", "46", "--lon", "7", "--fill-distance", "3"},
         "good.tif",
         2,
         "--fill-distance goes with --fill-voids"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.source + " " + c.says);
        std::vector<std::string> a{box.path("good.tif"), box.path(c.source), box.path("P.tpr")};
        if (c.source == "good.tif")
            a.erase(a.begin());
        a.insert(a.end(), c.args.begin(), c.args.end());
        const BatchResult r = import(a);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.err.rfind("orvanta-batch: import: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
        EXPECT_EQ(readText(box.path("P.tpr")), project);
        EXPECT_EQ(readText(box.path("P.bmp")), bitmap);
    }
}

// A GeoTIFF of Int16 in WGS 84 laid out as options say (tiles or strips,
// compression, sparse), every cell value or, sparse, only the first row.
GDALDatasetH layoutRaster(const std::string &path, int cols, int rows, double west, double north, double cellDegrees,
                          std::vector<std::string> options) {
    std::vector<char *> co;
    for (auto &o : options)
        co.push_back(o.data());
    co.push_back(nullptr);
    GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), cols, rows, 1, GDT_Int16, co.data());
    EXPECT_NE(ds, nullptr) << path;
    if (!ds)
        return nullptr;
    const double gt[6] = {west, cellDegrees, 0, north, 0, -cellDegrees};
    GDALSetGeoTransform(ds, const_cast<double *>(gt));
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(srs, 4326);
    GDALSetSpatialRef(ds, srs);
    OSRDestroySpatialReference(srs);
    return ds;
}

// Where the strace log says a file was read: the byte ranges of its read
// and pread64 calls, the position of plain reads followed through lseek.
std::vector<std::pair<std::int64_t, std::int64_t>> rangesRead(const std::string &log, const std::string &file) {
    std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
    std::map<std::string, std::int64_t> position; // by "pid fd"
    const std::regex call("^([0-9]+) +(read|pread64|lseek)\\(([0-9]+)<([^>]*)>, (.*)\\) += (-?[0-9]+)");
    std::istringstream lines(readText(log));
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (!std::regex_search(line, m, call) || m[4] != file)
            continue;
        const std::string key = m[1].str() + " " + m[3].str();
        const std::int64_t result = std::stoll(m[6]);
        if (m[2] == "lseek") {
            position[key] = result;
        } else if (m[2] == "read") {
            if (result > 0)
                ranges.emplace_back(position[key], position[key] + result);
            position[key] += std::max<std::int64_t>(result, 0);
        } else if (result > 0) {
            const std::string rest = m[5];
            const std::int64_t at = std::stoll(rest.substr(rest.rfind(',') + 1));
            ranges.emplace_back(at, at + result);
        }
    }
    return ranges;
}

// A source is refused before it is read when the area would cost it far
// more reading than the area's cells need: strips far wider than the
// area's window, or far more pixels than cells and no overview to read
// instead. Small reads, a 1-second source at 30 seconds and a source with
// overviews are not refused; --no-read-limit reads a refused one.
TEST_F(RasterImportTest, ASourceThatWouldCostFarMoreThanTheAreaIsRefusedBeforeItIsRead) {
    // A million pixels square over one degree, in strips of one row, sparse
    // but for the first.
    {
        GDALDatasetH huge = layoutRaster(box.path("huge.tif"), 1000000, 1000000, 7, 47, 1e-6,
                                         {"SPARSE_OK=TRUE", "BLOCKYSIZE=1", "BIGTIFF=YES"});
        ASSERT_NE(huge, nullptr);
        std::vector<std::int16_t> row(1000000, 250);
        ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(huge, 1), GF_Write, 0, 0, 1000000, 1, row.data(), 1000000, 1,
                               GDT_Int16, 0, 0),
                  CE_None);
        GDALClose(huge);
    }
    ASSERT_LT(fs::file_size(box.path("huge.tif")), 40u << 20);
    // One-second strips of one row, 60000 pixels wide, compressed.
    auto filled = [&](const std::string &name, int cols, int rows, double west, double north, double cellSeconds,
                      std::vector<std::string> options) {
        GDALDatasetH ds = layoutRaster(box.path(name), cols, rows, west, north, cellSeconds / 3600, options);
        ASSERT_NE(ds, nullptr);
        ASSERT_EQ(GDALFillRaster(GDALGetRasterBand(ds, 1), 320, 0), CE_None);
        GDALClose(ds);
    };
    filled("wide.tif", 60000, 600, 7, 47, 1, {"BLOCKYSIZE=1", "COMPRESS=DEFLATE"});
    filled("second.tif", 3600, 3600, 7, 47, 1, {"COMPRESS=DEFLATE"});
    filled("tiles.tif", 2048, 2048, 7, 47, 1, {"TILED=YES", "BLOCKXSIZE=1024", "BLOCKYSIZE=1024"});
    filled("fine.tif", 3600, 3600, 7, 47, 0.25, {"TILED=YES", "COMPRESS=DEFLATE"});
    fs::copy_file(box.path("fine.tif"), box.path("overviews.tif"));
    {
        GDALDatasetH ds = GDALOpen(box.path("overviews.tif").c_str(), GA_Update);
        ASSERT_NE(ds, nullptr);
        const int levels[] = {2, 4, 8};
        ASSERT_EQ(GDALBuildOverviews(ds, "AVERAGE", 3, const_cast<int *>(levels), 0, nullptr, nullptr, nullptr),
                  CE_None);
        GDALClose(ds);
    }

    struct Case {
        std::string source;
        std::vector<std::string> area;
        int status;
        std::string says; // in the last line
    };
    const std::vector<std::string> degree{"--lat", "47", "--lon", "7", "--width", "60", "--height", "60"};
    // 40 x 20 cells of 3 seconds whose south-east cell alone lies on the
    // huge source, at its north-west corner.
    const std::vector<std::string> corner{"--lat", "47:0.95N", "--lon", "6:58.05E", "--width",
                                          "2",     "--height", "1",     "--cell",   "3"};
    const std::string tiled = "make it tiled (gdal_translate -co TILED=YES) or cut the window out as a VRT "
                              "(gdal_translate -of VRT -srcwin ";
    const std::string overviews = "having no overview coarse enough to read instead: add overviews (gdaladdo) or "
                                  "make a coarser copy (gdalwarp -tr); --no-read-limit reads it all the same";
    const Case cases[] = {
        {"huge.tif", degree, 2,
         "'" + box.path("huge.tif") +
             "' would be read at 69444444 source pixels for each cell "
             "of the area (more than 10000 is refused), " +
             overviews},
        {"huge.tif", corner, 2, "would be read at 695556 source pixels for each cell"},
        {"wide.tif",
         {"--lat", "47", "--lon", "7:5E", "--width", "10", "--height", "10"},
         2,
         "'" + box.path("wide.tif") +
             "' would decompress 100 times the 360000 pixels the area covers (more than 64 "
             "is refused), its strips of 60000 x 1 pixels (DEFLATE) being far larger than "
             "the area's window: " +
             tiled + "300 0 600 600); --no-read-limit"},
        {"fine.tif",
         {"--lat", "47", "--lon", "7", "--width", "14", "--height", "14"},
         2,
         "would be read at 14400 source pixels for each cell of the area (more than 10000 is refused), " + overviews},
        // 900 pixels a cell.
        {"second.tif", degree, 0, ""},
        // Four tiles of a million pixels for 7200: a small read all the same.
        {"tiles.tif", {"--lat", "46:58.5N", "--lon", "7:16E", "--width", "2", "--height", "1", "--cell", "3"}, 0, ""},
        {"overviews.tif", {"--lat", "47", "--lon", "7", "--width", "14", "--height", "14"}, 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.source + " " + c.area[1] + " " + c.area[3]);
        std::vector<std::string> a{box.path(c.source), box.path("P.tpr")};
        a.insert(a.end(), c.area.begin(), c.area.end());
        const BatchResult r = import(a);
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.status == 0) {
            EXPECT_TRUE(fs::exists(box.path("P.bmp")));
            EXPECT_EQ(r.err.find("reading"), std::string::npos) << r.err;
            continue;
        }
        EXPECT_EQ(r.err.rfind("orvanta-batch: import: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
        EXPECT_FALSE(fs::exists(box.path("P.tpr")));
    }

    // The corner read all the same: it says first that it takes a while.
    fs::remove(box.path("P.tpr"));
    fs::remove(box.path("P.bmp"));
    std::vector<std::string> a{box.path("huge.tif"), box.path("P.tpr"), "--no-read-limit"};
    a.insert(a.end(), corner.begin(), corner.end());
    const BatchResult r = import(a);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.rfind("orvanta-batch: import: reading '" + box.path("huge.tif") + "': ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("': 834 million pixels of its blocks, which takes a while\n"), std::string::npos) << r.err;
    EXPECT_NE(
        r.err.find(" of 800 cells had no data and are 0; no source covers N47E006.hgt, N47E007.hgt, N46E006.hgt\n"),
        std::string::npos)
        << r.err;
    EXPECT_TRUE(fs::exists(box.path("P.bmp")));

    // The whole degree read all the same takes minutes: it says so as it
    // starts, without a terminal, and a signal then stops it with nothing
    // left behind.
    {
        fs::remove(box.path("P.tpr"));
        fs::remove(box.path("P.bmp"));
        std::vector<std::string> args{ORVANTA_BATCH_PROGRAM, "import", box.path("huge.tif"), box.path("P.tpr"),
                                      "--no-read-limit"};
        args.insert(args.end(), degree.begin(), degree.end());
        std::vector<std::string> env{"TMPDIR=" + box.path("tmp")};
        for (char **e = environ; *e; ++e)
            if (std::string(*e).rfind("TMPDIR=", 0) != 0)
                env.emplace_back(*e);
        std::vector<char *> argv, envp;
        for (std::string &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        for (std::string &e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
        pid_t batch = 0;
        ASSERT_EQ(posix_spawn(&batch, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeFds[1]);
        std::string said;
        char buf[256];
        for (ssize_t n; said.find('\n') == std::string::npos && (n = ::read(pipeFds[0], buf, sizeof buf)) > 0;)
            said.append(buf, static_cast<std::size_t>(n));
        EXPECT_EQ(said.rfind("orvanta-batch: import: reading '" + box.path("huge.tif") +
                                 "': 1000000 million pixels of its blocks, which takes a while\n",
                             0),
                  0u)
            << said;
        ASSERT_EQ(::kill(batch, SIGTERM), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(batch, &status, 0), batch);
        ::close(pipeFds[0]);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 143);
        EXPECT_TRUE(fs::is_empty(box.path("tmp")));
        EXPECT_FALSE(fs::exists(box.path("P.tpr")));
        EXPECT_FALSE(fs::exists(box.path("P.tpr-lock")));
    }

    // The whole degree is refused having read nothing of the strip it holds.
    if (!haveStrace())
        return;
    GDALDatasetH ds = GDALOpen(box.path("huge.tif").c_str(), GA_ReadOnly);
    ASSERT_NE(ds, nullptr);
    const char *offset = GDALGetMetadataItem(GDALGetRasterBand(ds, 1), "BLOCK_OFFSET_0_0", "TIFF");
    ASSERT_NE(offset, nullptr);
    const std::int64_t stripAt = std::stoll(offset);
    GDALClose(ds);
    fs::remove(box.path("P.tpr"));
    fs::remove(box.path("P.bmp"));
    const std::string log = box.path("strace.log");
    std::vector<std::string> whole{"import", box.path("huge.tif"), box.path("P.tpr")};
    whole.insert(whole.end(), degree.begin(), degree.end());
    ASSERT_EQ(runUnderStrace(box, {"-f", "-qq", "-y", "-o", log, "-e", "trace=read,pread64,lseek"}, whole), 2);
    const auto ranges = rangesRead(log, fs::canonical(box.path("huge.tif")).string());
    EXPECT_FALSE(ranges.empty()) << "the log names no read of the source";
    // The strip is 2,000,000 bytes; a buffered read of the directory before
    // it may reach a page into it.
    std::int64_t ofStrip = 0;
    for (const auto &[from, to] : ranges)
        ofStrip += std::max<std::int64_t>(0, std::min(to, stripAt + 2000000) - std::max(from, stripAt));
    EXPECT_LE(ofStrip, 4096);
}

// Every failure to read a source or write the GeoTIFF says why in one line,
// with the system's reason where the system gave one, and ends with the
// status of its class: 1 for what the system refused or a file cut short,
// 2 for what holds no elevation raster or takes memory no one has. The same
// on the sanitized build as on the optimized one.
TEST_F(RasterImportTest, ReasonsAndStatusesOfReadingAndWriting) {
    FixtureRaster fixture = degreesGrid(600, 600, 7, 46, 30);
    writeRaster(box.path("good.tif"), fixture, [](int r, int c) { return r * c % 977; });
    const std::string whole = readText(box.path("good.tif"));
    writeText(box.path("head.tif"), whole.substr(0, 200));
    writeText(box.path("half.tif"), whole.substr(0, whole.size() / 2));
    writeText(box.path("short.tif"), whole.substr(0, whole.size() - 1));
    writeText(box.path("gone.vrt"), "<VRTDataset rasterXSize=\"600\" rasterYSize=\"600\"><GeoTransform>7, "
                                    "0.008333333333333333, 0, 46, 0, -0.008333333333333333</GeoTransform>"
                                    "<VRTRasterBand dataType=\"Int16\" band=\"1\"><SimpleSource><SourceFilename "
                                    "relativeToVRT=\"1\">gone.tif</SourceFilename><SourceBand>1</SourceBand>"
                                    "</SimpleSource></VRTRasterBand></VRTDataset>\n");
    writeText(box.path("notes.txt"), "elevations, honestly\n");
    FixtureRaster rgb = degreesGrid(20, 20, 7, 46, 30);
    rgb.type = GDT_Byte;
    rgb.bands = 3;
    writeRaster(box.path("rgb.tif"), rgb, [](int, int) { return 9; });
    // One compressed strip of a million pixels square: a block of 2 TB.
    {
        GDALDatasetH ds = layoutRaster(box.path("block.tif"), 1000000, 1000000, 7, 46, 1e-6,
                                       {"SPARSE_OK=TRUE", "COMPRESS=DEFLATE", "BLOCKYSIZE=1000000", "BIGTIFF=YES"});
        ASSERT_NE(ds, nullptr);
        GDALClose(ds);
    }
    const std::vector<std::string> area{"--lat", "46", "--lon", "7", "--width", "60", "--height", "60"};
    const std::string cut = "': it is cut short, ending at byte ";
    struct Case {
        std::string source;
        std::vector<std::string> strace; // faults injected, when the case needs them
        int status;
        std::string says;                  // after "orvanta-batch: import: "
        std::vector<std::string> kernel{}; // a kernel only GDAL's warper makes: its failures
    };
    // The first read of the file, the first GDAL makes (GDAL reads with
    // pread64), and one of the strips (the 25th on: 18 reads of its
    // directories, then the strips).
    const std::vector<std::string> eio{"-e", "trace=read", "-e", "inject=read:error=EIO:when=1"};
    const std::vector<std::string> refused{"-e", "trace=openat", "-e", "inject=openat:error=EACCES:when=1"};
    const std::vector<std::string> eioOpening{"-e", "trace=pread64", "-e", "inject=pread64:error=EIO:when=1"};
    const std::vector<std::string> eioLater{"-e", "trace=pread64", "-e", "inject=pread64:error=EIO:when=25+"};
    const Case cases[] = {
        {"missing.tif", {}, 1, "cannot read '" + box.path("missing.tif") + "': No such file or directory"},
        {"good.tif", refused, 1, "cannot read '" + box.path("good.tif") + "': Permission denied"},
        {"good.tif", eio, 1, "cannot read '" + box.path("good.tif") + "': Input/output error"},
        {"good.tif", eioOpening, 1, "cannot read '" + box.path("good.tif") + "': Input/output error"},
        {"good.tif", eioLater, 1, "cannot read the sources: Input/output error"},
        {"good.tif", eioLater, 1, "cannot read the sources: Input/output error", {"--resampling", "cubic"}},
        {"head.tif", {}, 1, "cannot read '" + box.path("head.tif") + cut + "200 of the "},
        {"half.tif",
         {},
         1,
         "cannot read '" + box.path("half.tif") + cut + std::to_string(whole.size() / 2) + " of the "},
        {"short.tif",
         {},
         1,
         "cannot read '" + box.path("short.tif") + cut + std::to_string(whole.size() - 1) + " of the " +
             std::to_string(whole.size()) + " its directories name"},
        {"gone.vrt",
         {},
         1,
         "cannot read '" + box.path("gone.vrt") + "': '" + box.path("gone.tif") +
             "', which it names: No such file or directory"},
        {"notes.txt", {}, 2, "'" + box.path("notes.txt") + "' is not a raster GDAL can read"},
        {"rgb.tif", {}, 2, "'" + box.path("rgb.tif") + "' has 3 bands: an elevation raster has one"},
        {"block.tif", {}, 2, "cannot read the sources: cannot allocate the memory one of their blocks takes"},
        {"block.tif",
         {},
         2,
         "cannot read the sources: cannot allocate the memory one of their blocks takes",
         {"--resampling", "cubic"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.source + (c.strace.empty() ? "" : " " + c.strace.back()) +
                     (c.kernel.empty() ? "" : " " + c.kernel.back()));
        std::vector<std::string> a{"import", box.path(c.source), box.path("P.tpr"), "--no-read-limit"};
        a.insert(a.end(), area.begin(), area.end());
        a.insert(a.end(), c.kernel.begin(), c.kernel.end());
        std::string err;
        int status = 0;
        if (!c.strace.empty()) {
            if (!haveStrace())
                continue;
            // strace's own lines go to /dev/null: the run's standard error
            // is the program's.
            std::vector<std::string> options{"-f", "-qq", "-o", "/dev/null", "-P", box.path(c.source)};
            options.insert(options.end(), c.strace.begin(), c.strace.end());
            options.push_back(ORVANTA_BATCH_PROGRAM);
            options.insert(options.end(), a.begin(), a.end());
            // No leak checker under a tracer.
            const char *asan = std::getenv("ASAN_OPTIONS");
            const std::string asanBefore = asan ? asan : "";
            setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
            const BatchResult r = box.runProgram("/usr/bin/strace", options);
            if (asan)
                setenv("ASAN_OPTIONS", asanBefore.c_str(), 1);
            else
                unsetenv("ASAN_OPTIONS");
            status = r.status;
            err = r.err;
        } else {
            const BatchResult r = box.run(a);
            status = r.status;
            err = r.err;
        }
        // The sanitized build adds its own warning where it refuses memory;
        // the program's line is the last.
        const std::size_t line = err.rfind("orvanta-batch: ");
        ASSERT_NE(line, std::string::npos) << err;
        const std::string last = err.substr(line);
        EXPECT_EQ(status, c.status) << err;
        EXPECT_EQ(last.rfind("orvanta-batch: import: " + c.says, 0), 0u) << last;
        EXPECT_EQ(last.find('\n'), last.size() - 1) << last;
        EXPECT_FALSE(fs::exists(box.path("P.tpr")));
        EXPECT_FALSE(fs::exists(box.path("P.tpr-lock")));
    }

    // The GeoTIFF export on a file system that takes no more: the system's
    // reason, not libtiff's words.
    ASSERT_EQ(box.run({"import", box.path("good.tif"), box.path("G.tpr"), "--lat", "46", "--lon", "7", "--width", "60",
                       "--height", "60", "--cell", "3"})
                  .status,
              0);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 256 << 10;
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const BatchResult full = box.run({"export-geotiff", box.path("G.tpr"), box.path("out.tif")});
    setrlimit(RLIMIT_FSIZE, &saved);
    // Values that hardly compress, their tiles compressed on several threads:
    // the write that fails is a later tile's.
    FixtureRaster noise = degreesGrid(1200, 1200, 7, 46, 3);
    writeRaster(box.path("noise.tif"), noise, [](int r, int c) {
        std::uint32_t x = static_cast<std::uint32_t>(r * 1200 + c);
        for (int k = 0; k < 2; ++k) {
            x ^= x >> 16;
            x *= 0x45d9f3bu;
        }
        return static_cast<int>((x ^ (x >> 16)) % 9000);
    });
    ASSERT_EQ(box.run({"import", box.path("noise.tif"), box.path("N.tpr"), "--lat", "46", "--lon", "7", "--width", "60",
                       "--height", "60", "--cell", "3"})
                  .status,
              0);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const BatchResult fullLater = box.run({"export-geotiff", box.path("N.tpr"), box.path("out.tif"), "--threads", "4"});
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err, "orvanta-batch: export-geotiff: cannot write '" + box.path("out.tif") + "': File too large\n");
    EXPECT_EQ(fullLater.status, 1);
    EXPECT_EQ(fullLater.err,
              "orvanta-batch: export-geotiff: cannot write '" + box.path("out.tif") + "': File too large\n");
    EXPECT_FALSE(fs::exists(box.path("out.tif")));

    // The working raster failing under the workers that read it: the
    // system's reason, and no GeoTIFF.
    if (haveStrace()) {
        const char *asan = std::getenv("ASAN_OPTIONS");
        const std::string asanBefore = asan ? asan : "";
        setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
        const BatchResult unread = box.runProgram(
            "/usr/bin/strace", {"-f", "-qq", "-o", "/dev/null", "-P", box.path("N.bmp"), "-e", "trace=pread64", "-e",
                                "inject=pread64:error=EIO:when=40", ORVANTA_BATCH_PROGRAM, "export-geotiff",
                                box.path("N.tpr"), box.path("out.tif"), "--threads", "4"});
        if (asan)
            setenv("ASAN_OPTIONS", asanBefore.c_str(), 1);
        else
            unsetenv("ASAN_OPTIONS");
        EXPECT_EQ(unread.status, 1);
        EXPECT_EQ(unread.err, "orvanta-batch: export-geotiff: cannot read the working raster '" + box.path("N.bmp") +
                                  "': Input/output error\n");
        EXPECT_FALSE(fs::exists(box.path("out.tif")));
    }
}

// The GeoTIFF writer with 32-bit offsets and with BigTIFF's 64-bit ones
// (which a terrain past 4 GiB of tiles takes): GDAL reads the same cells,
// corner, cell size and system from both.
TEST_F(RasterImportTest, GeoTiffWriterWritesClassicAndBigTiff) {
    EXPECT_FALSE(geoTiffNeedsBigTiff({.cols = 30000, .rows = 30000})); // 1.8 GB of tiles
    EXPECT_TRUE(geoTiffNeedsBigTiff({.cols = 50000, .rows = 50000}));  // 5 GB
    const std::int32_t cols = 300, rows = 270;
    auto value = [](std::int32_t r, std::int32_t c) {
        return static_cast<std::int16_t>((r * 131 + c * 7) % 4000 - 500);
    };
    for (const bool big : {false, true}) {
        SCOPED_TRACE(big ? "BigTIFF" : "classic");
        const std::string path = box.path(big ? "big.tif" : "classic.tif");
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        GeoTiffLayout layout;
        layout.cols = cols;
        layout.rows = rows;
        layout.west = 7.25;
        layout.north = 46.5;
        layout.cellDegrees = 3.0 / 3600;
        layout.bigTiff = big;
        GeoTiffSource source;
        source.read = [&](std::int32_t row0, std::int32_t n, std::int32_t col0, std::int32_t w, std::int16_t *into,
                          std::size_t stride) {
            for (std::int32_t r = 0; r < n; ++r)
                for (std::int32_t c = 0; c < w; ++c)
                    into[static_cast<std::size_t>(r) * stride + c] = value(row0 + r, col0 + c);
            return true;
        };
        int error = -1;
        EXPECT_EQ(writeGeoTiff(fd, layout, source, 3, &error), GeoTiffWritten::Done);
        ::close(fd);
        EXPECT_EQ(error, 0);
        EXPECT_EQ(test::readAll(path).at(2), big ? 43 : 42);
        GDALDatasetH ds = GDALOpen(path.c_str(), GA_ReadOnly);
        ASSERT_NE(ds, nullptr);
        ASSERT_EQ(GDALGetRasterXSize(ds), cols);
        ASSERT_EQ(GDALGetRasterYSize(ds), rows);
        double gt[6];
        ASSERT_EQ(GDALGetGeoTransform(ds, gt), CE_None);
        EXPECT_DOUBLE_EQ(gt[0], 7.25);
        EXPECT_DOUBLE_EQ(gt[3], 46.5);
        EXPECT_DOUBLE_EQ(gt[1], 3.0 / 3600);
        EXPECT_DOUBLE_EQ(gt[5], -3.0 / 3600);
        EXPECT_STREQ(OSRGetAuthorityCode(GDALGetSpatialRef(ds), nullptr), "4326");
        std::vector<std::int16_t> cells(static_cast<std::size_t>(cols) * rows);
        ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Read, 0, 0, cols, rows, cells.data(), cols, rows, GDT_Int16,
                               0, 0),
                  CE_None);
        GDALClose(ds);
        int wrong = 0;
        for (std::int32_t r = 0; r < rows; ++r)
            for (std::int32_t c = 0; c < cols; ++c)
                wrong += cells[static_cast<std::size_t>(r) * cols + c] != value(r, c) ? 1 : 0;
        EXPECT_EQ(wrong, 0);
    }
}

// The tiles are compressed on the worker threads: the file is the same
// byte for byte for any count, over several rows and columns of tiles.
TEST_F(RasterImportTest, GeoTiffExportIsTheSameOnAnyNumberOfThreads) {
    FixtureRaster fixture = degreesGrid(600, 520, -3, 52, 7.5);
    writeRaster(box.path("src.tif"), fixture, [](int r, int c) { return (r * 7 + c * 13) % 3000 - 20; });
    ASSERT_EQ(import({box.path("src.tif"), box.path("P.tpr"), "--lat", "51:59N", "--lon", "2:59W", "--width", "72",
                      "--height", "60", "--cell", "7.5"})
                  .status,
              0);
    std::vector<std::vector<std::uint8_t>> written;
    for (const char *threads : {"1", "4", "16"}) {
        const BatchResult e = box.run({"export-geotiff", box.path("P.tpr"), box.path("out.tif"), "--threads", threads});
        ASSERT_EQ(e.status, 0) << threads << ": " << e.err;
        written.push_back(test::readAll(box.path("out.tif")));
    }
    EXPECT_EQ(written[1], written[0]);
    EXPECT_EQ(written[2], written[0]);
    GDALDatasetH ds = GDALOpen(box.path("out.tif").c_str(), GA_ReadOnly);
    ASSERT_NE(ds, nullptr);
    EXPECT_EQ(GDALGetRasterXSize(ds), 576); // three columns of tiles, two rows
    EXPECT_EQ(GDALGetRasterYSize(ds), 480);
    // Every tile where it belongs, those cut short by the edges too, and
    // every value the source's (the area starts 8 cells into it).
    std::vector<std::int16_t> cells(576 * 480);
    ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Read, 0, 0, 576, 480, cells.data(), 576, 480, GDT_Int16, 0, 0),
              CE_None);
    GDALClose(ds);
    int wrong = 0;
    for (int r = 0; r < 480; ++r)
        for (int c = 0; c < 576; ++c)
            if (cells[static_cast<std::size_t>(r) * 576 + c] != ((r + 8) * 7 + (c + 8) * 13) % 3000 - 20 && wrong++ < 5)
                ADD_FAILURE() << "cell (" << r << ", " << c << ") is " << cells[static_cast<std::size_t>(r) * 576 + c];
    EXPECT_EQ(wrong, 0);
}

TEST_F(RasterImportTest, GeoTiffExportRoundTrips) {
    FixtureRaster fixture = degreesGrid(40, 40, -3, 52, 7.5);
    writeRaster(box.path("src.tif"), fixture, [](int r, int c) { return r == 10 && c == 12 ? -28 : 40 * r + c; });
    const std::vector<std::string> area{"--lat", "51:59N",   "--lon", "2:59W",  "--width",
                                        "4",     "--height", "3",     "--cell", "7.5"};
    std::vector<std::string> a{box.path("src.tif"), box.path("P.tpr")};
    a.insert(a.end(), area.begin(), area.end());
    ASSERT_EQ(import(a).status, 0);
    const BatchResult e = box.run({"export-geotiff", box.path("P.tpr"), box.path("out.tif")});
    ASSERT_EQ(e.status, 0) << e.err;
    EXPECT_EQ(box.files(), (std::vector<std::string>{"P.bmp", "P.tpr", "out.tif", "src.tif"}));

    GDALDatasetH ds = GDALOpen(box.path("out.tif").c_str(), GA_ReadOnly);
    ASSERT_NE(ds, nullptr);
    EXPECT_EQ(GDALGetRasterXSize(ds), 32);
    EXPECT_EQ(GDALGetRasterYSize(ds), 24);
    double gt[6];
    ASSERT_EQ(GDALGetGeoTransform(ds, gt), CE_None);
    EXPECT_DOUBLE_EQ(gt[0], -3 + 1.0 / 60);
    EXPECT_DOUBLE_EQ(gt[3], 52 - 1.0 / 60);
    EXPECT_DOUBLE_EQ(gt[1], 7.5 / 3600);
    EXPECT_DOUBLE_EQ(gt[5], -7.5 / 3600);
    EXPECT_STREQ(GDALGetMetadataItem(ds, "AREA_OR_POINT", nullptr), "Area");
    EXPECT_STREQ(GDALGetMetadataItem(ds, "COMPRESSION", "IMAGE_STRUCTURE"), "DEFLATE");
    EXPECT_STREQ(GDALGetMetadataItem(ds, "PREDICTOR", "IMAGE_STRUCTURE"), "2"); // horizontal differencing
    OGRSpatialReferenceH srs = GDALGetSpatialRef(ds);
    ASSERT_NE(srs, nullptr);
    EXPECT_STREQ(OSRGetAuthorityCode(srs, nullptr), "4326");
    GDALRasterBandH band = GDALGetRasterBand(ds, 1);
    EXPECT_EQ(GDALGetRasterDataType(band), GDT_Int16);
    int bx = 0, by = 0;
    GDALGetBlockSize(band, &bx, &by);
    EXPECT_EQ(bx, 256); // tiled
    EXPECT_EQ(by, 256);
    std::int16_t v[3];
    ASSERT_EQ(GDALRasterIO(band, GF_Read, 0, 0, 3, 1, v, 3, 1, GDT_Int16, 0, 0), CE_None);
    EXPECT_EQ(v[0], 40 * 8 + 8);
    EXPECT_EQ(v[2], 40 * 8 + 10);
    ASSERT_EQ(GDALRasterIO(band, GF_Read, 4, 2, 1, 1, v, 1, 1, GDT_Int16, 0, 0), CE_None);
    EXPECT_EQ(v[0], -28); // restored from its 16-bit pattern
    GDALClose(ds);

    std::vector<std::string> back{box.path("out.tif"), box.path("Q.tpr")};
    back.insert(back.end(), area.begin(), area.end());
    ASSERT_EQ(import(back).status, 0);
    EXPECT_EQ(readText(box.path("Q.bmp")), readText(box.path("P.bmp")));

    // A project that is not one, and a folder that takes no file: refused,
    // nothing written.
    writeText(box.path("not.tpr"), "hello\n");
    const BatchResult notProject = box.run({"export-geotiff", box.path("not.tpr"), box.path("x.tif")});
    EXPECT_EQ(notProject.status, 2);
    const BatchResult noFolder = box.run({"export-geotiff", box.path("P.tpr"), box.path("none/x.tif")});
    EXPECT_EQ(noFolder.status, 1);
    EXPECT_NE(noFolder.err.find("cannot write '" + box.path("none/x.tif") + "'"), std::string::npos) << noFolder.err;
    EXPECT_FALSE(fs::exists(box.path("x.tif")));
}

// export-geotiff puts its file in place as every output is put: a file of
// two names is written in place (both names read the new GeoTIFF), a stop
// at its sync leaves the old file and nothing beside it, and a link to a
// device stays a link to that device.
// The one call both front ends make refuses a terrain no raster holds from
// its size alone: the raster is not looked at, the old file stays.
TEST(GeoTiffExport, ATerrainNoRasterHoldsIsRefusedBeforeAnyFile) {
    const test::TempDir t;
    GeoTiffExportRequest request;
    request.rasterPath = t.file("missing.bmp");
    request.outPath = t.file("out.tif");
    request.scratchDir = t.dir().string();
    writeText(request.outPath, "the old GeoTIFF");
    for (const test::TerrainLimitCase &k : test::kTerrainLimitCases) {
        SCOPED_TRACE(k.why);
        TerrainState s;
        s.cols = k.cols, s.rows = k.rows, s.cellSize = 30;
        const Outcome o = exportGeoTiff(s, request);
        EXPECT_EQ(o.kind, OutcomeKind::Refused);
        EXPECT_EQ(o.reason, test::kTerrainLimitReason);
        EXPECT_EQ(readText(request.outPath), "the old GeoTIFF");
    }
}

TEST_F(RasterImportTest, GeoTiffExportIsPutInPlaceAsEveryOutputIs) {
    writeRaster(box.path("src.tif"), degreesGrid(40, 40, -3, 52, 7.5), [](int r, int c) { return 40 * r + c; });
    ASSERT_EQ(import({box.path("src.tif"), box.path("P.tpr"), "--lat", "51:59N", "--lon", "2:59W", "--width", "4",
                      "--height", "3", "--cell", "7.5"})
                  .status,
              0);
    auto exportTo = [&](const std::string &name) { return box.run({"export-geotiff", box.path("P.tpr"), name}); };
    ASSERT_EQ(exportTo(box.path("fresh.tif")).status, 0);
    const std::string expected = readText(box.path("fresh.tif"));
    ASSERT_GT(expected.size(), 100u);

    // An older, longer file of two names.
    writeText(box.path("out.tif"), std::string(expected.size() + 5000, 'x'));
    fs::create_hard_link(box.path("out.tif"), box.path("other.tif"));
    const BatchResult linked = exportTo(box.path("out.tif"));
    ASSERT_EQ(linked.status, 0) << linked.err;
    EXPECT_TRUE(readText(box.path("other.tif")) == expected) << "the other name reads the new GeoTIFF";
    EXPECT_EQ(fs::hard_link_count(box.path("out.tif")), 2u);
    const std::vector<std::string> files{"P.bmp", "P.tpr", "fresh.tif", "other.tif", "out.tif", "src.tif"};
    EXPECT_EQ(box.files(), files);

    if (haveStrace()) {
        writeText(box.path("fresh.tif"), "the old file");
        EXPECT_EQ(runUnderStrace(box,
                                 {"-f", "-o", "/dev/null", "-e", "trace=fsync", "-e", "inject=fsync:signal=INT:when=1"},
                                 {"export-geotiff", box.path("P.tpr"), box.path("fresh.tif")}),
                  130);
        EXPECT_EQ(readText(box.path("fresh.tif")), "the old file");
        EXPECT_EQ(box.files(), files) << "something left beside";
    }

    const std::string null = box.path("null");
    if (::mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        GTEST_SKIP() << "no device node can be made here";
    fs::create_symlink("null", box.path("stdout"));
    const BatchResult device = exportTo(box.path("stdout"));
    EXPECT_EQ(device.status, 0) << device.err;
    struct stat st {};
    ASSERT_EQ(::lstat(null.c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_TRUE(fs::is_symlink(box.path("stdout")));
}
