// Folders of elevation tiles as sources, run as the user runs orvanta-batch:
// a tree of small made-up tiles (SRTM-named .hgt, a zip of two, a
// Copernicus-named GeoTIFF, a GTOPO30-style tile with its header, and files
// that are no tiles) imports as the files it needs do, whatever the order
// they were copied in, the finer tile first; the tiles an area needs, and
// imports that must cover their area.
#include <gtest/gtest.h>

#include <cpl_conv.h>
#include <cpl_string.h>
#include <gdal.h>
#include <gdal_utils.h>
#include <ogr_srs_api.h>

#include <chrono>
#include <cmath>
#include <optional>
#include <filesystem>
#include <sstream>
#include <functional>
#include <regex>
#include <set>
#include <thread>
#include <string>
#include <vector>

#include "import/data_folder.h"
#include "terrain/raster/cell.h"
#include "terrain/raster/raster_layout.h"
#include "tests/support/batch_run.h"
#include "tests/support/file_bytes.h"
#include "tests/support/gdal_environment.h"
#include "tests/support/strace_run.h"

using namespace orvanta::test;
namespace fs = std::filesystem;

namespace {

// A raster of driver at path: cols x rows cells from (west, north), cell
// degrees square, value(row, col) in each.
void writeRaster(const std::string &path, const char *driver, int cols, int rows, double west, double north,
                 double cell, const std::function<double(int, int)> &value) {
    GDALDatasetH mem = GDALCreate(GDALGetDriverByName("MEM"), "", cols, rows, 1, GDT_Int16, nullptr);
    ASSERT_NE(mem, nullptr);
    const double gt[6] = {west, cell, 0, north, 0, -cell};
    GDALSetGeoTransform(mem, const_cast<double *>(gt));
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(srs, 4326);
    GDALSetSpatialRef(mem, srs);
    OSRDestroySpatialReference(srs);
    GDALRasterBandH band = GDALGetRasterBand(mem, 1);
    GDALSetRasterNoDataValue(band, -32768);
    std::vector<double> row(cols);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c)
            row[c] = value(r, c);
        ASSERT_EQ(GDALRasterIO(band, GF_Write, 0, r, cols, 1, row.data(), cols, 1, GDT_Float64, 0, 0), CE_None);
    }
    const char *deflate[] = {"COMPRESS=DEFLATE", nullptr};
    GDALDatasetH out =
        GDALCreateCopy(GDALGetDriverByName(driver), path.c_str(), mem, FALSE,
                       std::string(driver) == "GTiff" ? const_cast<char **>(deflate) : nullptr, nullptr, nullptr);
    ASSERT_NE(out, nullptr) << path << ": " << CPLGetLastErrorMsg();
    GDALClose(out);
    GDALClose(mem);
}

// A 3" SRTM tile named by its south-west corner, 1201 x 1201 samples whose
// centres lie on the degree lines.
void writeHgt(const std::string &path, int south, int west, const std::function<double(int, int)> &value) {
    const double cell = 1.0 / 1200;
    writeRaster(path, "SRTMHGT", 1201, 1201, west - cell / 2, south + 1 + cell / 2, cell, value);
}

// A zip of the files, each under its own name.
void writeZip(const std::string &path, const std::vector<std::string> &files) {
    void *zip = CPLCreateZip(path.c_str(), nullptr);
    ASSERT_NE(zip, nullptr);
    for (const std::string &f : files) {
        ASSERT_EQ(CPLCreateFileInZip(zip, fs::path(f).filename().c_str(), nullptr), CE_None);
        const std::vector<std::uint8_t> bytes = readAll(f);
        ASSERT_EQ(CPLWriteFileInZip(zip, bytes.data(), static_cast<int>(bytes.size())), CE_None);
        ASSERT_EQ(CPLCloseFileInZip(zip), CE_None);
    }
    ASSERT_EQ(CPLCloseZip(zip), CE_None);
}

// The area of every import here: 47:30 N 8:30 E, a degree square, on the
// four SRTM tiles N47E008, N47E009, N46E008 and N46E009.
const std::vector<std::string> kArea = {"--lat",    "47:30N", "--lon",  "8:30E", "--width",      "60",
                                        "--height", "60",     "--cell", "3",     "--resampling", "nearest"};

class DataFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        loose = box.path("loose");
        fs::create_directories(loose);
        // The tiles as single files, each of its own value, N47E008 with a
        // void in it; a finer GeoTIFF over N47E008; a coarse GTOPO30-style
        // tile under all of them; one tile far from the area.
        writeHgt(loose + "/N47E008.hgt", 47, 8,
                 [](int r, int c) { return r > 500 && r < 600 && c < 100 ? -32768 : 100 + (r + c) % 7; });
        writeHgt(loose + "/N47E009.hgt", 47, 9, [](int, int) { return 200; });
        writeHgt(loose + "/N46E009.hgt", 46, 9, [](int r, int) { return 250 + r % 3; });
        writeHgt(loose + "/N50E008.hgt", 50, 8, [](int, int) { return 900; });
        writeRaster(loose + "/Copernicus_DSM_COG_10_N47_00_E008_00_DEM.tif", "GTiff", 3600, 3600, 8, 48, 1.0 / 3600,
                    [](int r, int c) { return 300 + (r / 10 + c / 10) % 5; });
        writeRaster(loose + "/W020N90.DEM", "EHdr", 240, 240, 7, 49, 1.0 / 60, [](int, int) { return 50; });
        ASSERT_TRUE(fs::exists(loose + "/W020N90.hdr") || fs::exists(loose + "/W020N90.HDR"));
    }

    // The tree a user has: some tiles zipped, some in folders below, the
    // GTOPO30 tile with its header, and files that are no tiles. Copied
    // file by file in the order given (reversed or not).
    std::string tree(const std::string &name, bool withGtopo, bool reversed) {
        const std::string root = box.path(name);
        std::vector<std::pair<std::string, std::string>> copies = {
            {loose + "/N47E008.hgt", root + "/srtm/N47E008.hgt"},
            {loose + "/N50E008.hgt", root + "/srtm/far/N50E008.hgt"},
            {loose + "/Copernicus_DSM_COG_10_N47_00_E008_00_DEM.tif",
             root + "/glo30/Copernicus_DSM_COG_10_N47_00_E008_00_DEM.tif"},
        };
        if (withGtopo)
            for (const char *ext : {".DEM", ".hdr", ".prj"})
                if (fs::exists(loose + "/W020N90" + ext))
                    copies.push_back({loose + "/W020N90" + ext, root + "/gtopo30/W020N90" + ext});
        if (reversed)
            std::reverse(copies.begin(), copies.end());
        for (const auto &[from, to] : copies) {
            fs::create_directories(fs::path(to).parent_path());
            fs::copy_file(from, to);
        }
        fs::create_directories(root + "/srtm/zips");
        writeZip(root + "/srtm/zips/pair.zip", {loose + "/N47E009.hgt", loose + "/N46E009.hgt"});
        writeFile(root + "/readme.txt", {'t', 'i', 'l', 'e', 's', '\n'});
        writeFile(root + "/srtm/broken.zip", {'n', 'o', ' ', 'z', 'i', 'p'});
        // A GeoTIFF cut short after its header: GDAL knows it and cannot read it.
        std::vector<std::uint8_t> cut = readAll(loose + "/Copernicus_DSM_COG_10_N47_00_E008_00_DEM.tif");
        cut.resize(200);
        writeFile(root + "/glo30/cut.tif", cut);
        fs::create_directory_symlink("..", root + "/srtm/far/up");
        return root;
    }

    BatchResult import(std::vector<std::string> sources, const std::string &project,
                       std::vector<std::string> more = {}) {
        std::vector<std::string> args{"import"};
        args.insert(args.end(), sources.begin(), sources.end());
        args.push_back(project);
        args.insert(args.end(), kArea.begin(), kArea.end());
        args.insert(args.end(), more.begin(), more.end());
        return box.run(args);
    }

    std::string bmpOf(const std::string &project) { return project.substr(0, project.size() - 4) + ".bmp"; }

    BatchSandbox box;
    std::string loose;
};

TEST_F(DataFolderTest, FolderImportEqualsTheFilesItNeedsWhateverTheCopyOrderAndTheFinerTileWins) {
    const std::string tree = this->tree("data", true, false);
    const BatchResult folder = import({tree}, box.path("folder.tpr"));
    ASSERT_EQ(folder.status, 0) << folder.err;
    // The files that are no tiles: each that looked like one named once,
    // with why; the text and the header pass without a word.
    EXPECT_NE(folder.err.find("broken.zip' is not a zip archive"), std::string::npos) << folder.err;
    EXPECT_NE(folder.err.find("cut.tif"), std::string::npos) << folder.err;
    EXPECT_NE(folder.err.find("far/up' leads to a folder read already"), std::string::npos) << folder.err;
    EXPECT_EQ(folder.err.find("readme"), std::string::npos) << folder.err;
    EXPECT_EQ(folder.err.find(".hdr"), std::string::npos) << folder.err;
    // No cell outside the sources: the void inside N47E008 is no gap.
    EXPECT_EQ(folder.err.find("no source covers"), std::string::npos) << folder.err;

    // The finer cells first (the 1" GeoTIFF, then the 3" tiles by name,
    // those of the zip by their names in it), the 30" tile last.
    const BatchResult files = import({loose + "/Copernicus_DSM_COG_10_N47_00_E008_00_DEM.tif", loose + "/N47E008.hgt",
                                      loose + "/N46E009.hgt", loose + "/N47E009.hgt", loose + "/W020N90.DEM"},
                                     box.path("files.tpr"));
    ASSERT_EQ(files.status, 0) << files.err;
    EXPECT_EQ(readAll(bmpOf(box.path("folder.tpr"))), readAll(bmpOf(box.path("files.tpr"))));

    // Copied in the other order, the same terrain.
    const std::string again = this->tree("again", true, true);
    const BatchResult reversed = import({again}, box.path("reversed.tpr"));
    ASSERT_EQ(reversed.status, 0) << reversed.err;
    EXPECT_EQ(readAll(bmpOf(box.path("folder.tpr"))), readAll(bmpOf(box.path("reversed.tpr"))));

    // The 3" tile over the 1" one would give another terrain: the finer won.
    const BatchResult coarseFirst =
        import({loose + "/N47E008.hgt", loose + "/Copernicus_DSM_COG_10_N47_00_E008_00_DEM.tif", loose + "/N46E009.hgt",
                loose + "/N47E009.hgt", loose + "/W020N90.DEM"},
               box.path("coarse.tpr"));
    ASSERT_EQ(coarseFirst.status, 0) << coarseFirst.err;
    EXPECT_NE(readAll(bmpOf(box.path("folder.tpr"))), readAll(bmpOf(box.path("coarse.tpr"))));

    // A file named before the folder wins over it, as the first one named.
    const BatchResult first = import({loose + "/N47E008.hgt", tree}, box.path("first.tpr"));
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(readAll(bmpOf(box.path("first.tpr"))), readAll(bmpOf(box.path("coarse.tpr"))));
}

TEST_F(DataFolderTest, AnImportThatMustCoverItsAreaNamesTheMissingTile) {
    // Without the GTOPO30 tile nothing covers N46E008.
    const std::string tree = this->tree("data", false, false);
    const BatchResult refused = import({tree}, box.path("p.tpr"), {"--require-coverage"});
    EXPECT_EQ(refused.status, 2) << refused.err;
    EXPECT_NE(refused.err.find("import: no source covers N46E008.hgt"), std::string::npos) << refused.err;
    EXPECT_FALSE(fs::exists(box.path("p.tpr")));
    EXPECT_FALSE(fs::exists(box.path("p.bmp")));

    const BatchResult named = import({tree}, box.path("p.tpr"), {"--require-coverage", "--scheme", "copernicus30"});
    EXPECT_EQ(named.status, 2);
    EXPECT_NE(named.err.find("Copernicus_DSM_COG_10_N46_00_E008_00_DEM.tif"), std::string::npos) << named.err;

    // As sea: imported, the tile named in a note; without either option the
    // import is as before, its note naming the tile.
    const BatchResult sea = import({tree}, box.path("sea.tpr"), {"--require-coverage", "--absent-is-sea"});
    ASSERT_EQ(sea.status, 0) << sea.err;
    EXPECT_NE(sea.err.find("cells had no data and are 0; no source covers N46E008.hgt, taken for sea\n"),
              std::string::npos)
        << sea.err;
    const BatchResult plain = import({tree}, box.path("plain.tpr"));
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_NE(plain.err.find("cells had no data and are 0; no source covers N46E008.hgt\n"), std::string::npos)
        << plain.err;
    EXPECT_NE(plain.err.find("cells had no data and are 0"), std::string::npos) << plain.err;
    EXPECT_EQ(readAll(bmpOf(box.path("sea.tpr"))), readAll(bmpOf(box.path("plain.tpr"))));
}

TEST_F(DataFolderTest, TilesSaysWhichTheFoldersHold) {
    const std::string tree = this->tree("data", false, false);
    const std::vector<std::string> area = {"tiles", "--lat", "47:30N", "--lon", "8:30E"};
    auto run = [&](std::vector<std::string> more) {
        std::vector<std::string> args = area;
        args.insert(args.end(), more.begin(), more.end());
        return box.run(args);
    };
    const BatchResult bare = run({});
    EXPECT_EQ(bare.status, 0) << bare.err;
    EXPECT_EQ(bare.out, "N47E008.hgt\t8\t47\t9\t48\nN47E009.hgt\t9\t47\t10\t48\n"
                        "N46E008.hgt\t8\t46\t9\t47\nN46E009.hgt\t9\t46\t10\t47\n");

    const BatchResult some = run({tree});
    EXPECT_EQ(some.status, 3) << some.err;
    EXPECT_NE(some.out.find("N47E008.hgt\t8\t47\t9\t48\tpresent\t" + tree +
                            "/glo30/Copernicus_DSM_COG_10_N47_00_E008_00_DEM.tif\t" + tree + "/srtm/N47E008.hgt\n"),
              std::string::npos)
        << some.out;
    EXPECT_NE(
        some.out.find("N47E009.hgt\t9\t47\t10\t48\tpresent\t/vsizip/{" + tree + "/srtm/zips/pair.zip}/N47E009.hgt\n"),
        std::string::npos)
        << some.out;
    EXPECT_NE(some.out.find("N46E008.hgt\t8\t46\t9\t47\tmissing\n"), std::string::npos) << some.out;

    const BatchResult sea = run({tree, "--absent-is-sea", "--json"});
    EXPECT_EQ(sea.status, 0) << sea.err;
    EXPECT_EQ(sea.out.front(), '[');
    EXPECT_NE(sea.out.find("{\"name\": \"N46E008.hgt\", \"extent\": {\"west\": 8, \"south\": 46, \"east\": 9, "
                           "\"north\": 47}, \"status\": \"sea\", \"sources\": []}"),
              std::string::npos)
        << sea.out;

    // With the GTOPO30 tile every tile is there; the same area in that scheme.
    const std::string full = this->tree("full", true, false);
    EXPECT_EQ(run({full}).status, 0);
    const BatchResult gtopo = run({full, "--scheme", "gtopo30"});
    EXPECT_EQ(gtopo.status, 0) << gtopo.err;
    EXPECT_EQ(gtopo.out.substr(0, gtopo.out.find('\t')), "W020N90.DEM");

    EXPECT_EQ(run({"--scheme", "aster"}).status, 2);
}

TEST_F(DataFolderTest, FoldersWithoutATileAreRefusedOrPassedOver) {
    fs::create_directories(box.path("empty/sub"));
    writeFile(box.path("empty/sub/notes.txt"), {'x'});
    const BatchResult none = import({box.path("empty")}, box.path("p.tpr"));
    EXPECT_EQ(none.status, 2);
    EXPECT_NE(none.err.find("empty' holds no elevation raster GDAL reads"), std::string::npos) << none.err;
    EXPECT_FALSE(fs::exists(box.path("p.tpr")));

    // Beside a folder that covers the area, the empty one is a note.
    const std::string tree = this->tree("data", true, false);
    const BatchResult both = import({box.path("empty"), tree}, box.path("q.tpr"), {"--require-coverage"});
    EXPECT_EQ(both.status, 0) << both.err;
    EXPECT_NE(both.err.find("holds no elevation raster"), std::string::npos) << both.err;

    // Only a tile far away: nothing covers the area.
    fs::create_directories(box.path("far"));
    fs::copy_file(loose + "/N50E008.hgt", box.path("far/N50E008.hgt"));
    const BatchResult far = import({box.path("far")}, box.path("r.tpr"));
    EXPECT_EQ(far.status, 2);
    EXPECT_NE(far.err.find("no source covers any cell of the area"), std::string::npos) << far.err;
}

// An area across 180 degrees takes its cells past 180 E from the tiles on
// 180 W, from a folder or named on their own, by the copy and by the warp: the
// terrain is that of the same two tiles side by side elsewhere, and the area
// is covered. A raster of the whole globe covers both sides of the line.
TEST_F(DataFolderTest, AnAreaAcrossTheAntimeridianTakesTheTilesWestOfIt) {
    auto value = [](int r, int c) { return 100 + (r * 3 + c * 7) % 41; };
    auto other = [](int r, int c) { return 500 + (r + c * 5) % 37; };
    fs::create_directories(box.path("line/srtm"));
    fs::create_directories(box.path("off"));
    writeHgt(box.path("line/srtm/N09E179.hgt"), 9, 179, value);
    writeHgt(box.path("line/srtm/N09W180.hgt"), 9, -180, other);
    writeHgt(box.path("off/N09E009.hgt"), 9, 9, value);
    writeHgt(box.path("off/N09E010.hgt"), 9, 10, other);
    auto run = [&](const std::vector<std::string> &sources, const std::string &project, const char *lon,
                   const char *resampling) {
        std::vector<std::string> args{"import"};
        args.insert(args.end(), sources.begin(), sources.end());
        args.insert(args.end(), {box.path(project), "--lat", "10:00N", "--lon", lon, "--width", "60", "--height", "60",
                                 "--cell", "3", "--resampling", resampling, "--require-coverage"});
        return box.run(args);
    };
    for (const char *resampling : {"nearest", "bilinear"}) {
        SCOPED_TRACE(resampling);
        const std::string r = resampling;
        const BatchResult off = run({box.path("off")}, "off-" + r + ".tpr", "9:30E", resampling);
        ASSERT_EQ(off.status, 0) << off.err;
        const BatchResult folder = run({box.path("line")}, "folder-" + r + ".tpr", "179:30E", resampling);
        ASSERT_EQ(folder.status, 0) << folder.err;
        EXPECT_EQ(folder.err.find("no data"), std::string::npos) << folder.err;
        EXPECT_EQ(readAll(bmpOf(box.path("folder-" + r + ".tpr"))), readAll(bmpOf(box.path("off-" + r + ".tpr"))));
        const BatchResult files = run({box.path("line/srtm/N09E179.hgt"), box.path("line/srtm/N09W180.hgt")},
                                      "files-" + r + ".tpr", "179:30E", resampling);
        ASSERT_EQ(files.status, 0) << files.err;
        EXPECT_EQ(readAll(bmpOf(box.path("files-" + r + ".tpr"))), readAll(bmpOf(box.path("off-" + r + ".tpr"))));
    }
    // Without the tile on 180 W the area is not covered, and that tile is named.
    const BatchResult half = run({box.path("line/srtm/N09E179.hgt")}, "half.tpr", "179:30E", "nearest");
    EXPECT_EQ(half.status, 2);
    EXPECT_NE(half.err.find("no source covers N09W180.hgt"), std::string::npos) << half.err;

    // One raster of the globe at 1', its value the column: the cells past
    // 180 E are its first columns.
    writeRaster(box.path("globe.tif"), "GTiff", 21600, 60, -180, 10, 1.0 / 60, [](int, int c) {
        return c < 60 ? 1000 + c : c >= 21540 ? 2000 + (c - 21540) : 0;
    });
    const BatchResult globe = run({box.path("globe.tif")}, "globe.tpr", "179:30E", "nearest");
    ASSERT_EQ(globe.status, 0) << globe.err;
    EXPECT_EQ(globe.err.find("no data"), std::string::npos) << globe.err;
    writeRaster(box.path("globe-off.tif"), "GTiff", 60, 60, 9.5, 10, 1.0 / 60,
                [](int, int c) { return c < 30 ? 2000 + 30 + c : 1000 + (c - 30); });
    const BatchResult globeOff = run({box.path("globe-off.tif")}, "globe-off.tpr", "9:30E", "nearest");
    ASSERT_EQ(globeOff.status, 0) << globeOff.err;
    EXPECT_EQ(readAll(bmpOf(box.path("globe.tpr"))), readAll(bmpOf(box.path("globe-off.tpr"))));
}

// A source in a projected system across 180 degrees (UTM zone 60, whose
// central meridian is 177 E) fills the cells on both sides of the line and
// covers them, alone, from a folder and beside a source in degrees (which
// has it warped into degrees first), for an area across the line and one
// west of it: the terrain is that of the same raster in UTM zone 32, whose
// central meridian is 168 degrees west of zone 60's, at the area 168 degrees
// west.
TEST_F(DataFolderTest, AProjectedSourceAcrossTheAntimeridianFillsBothSides) {
    // 9 N to 11 N, 179 E to 179 W, in 1' cells, warped into zone 60 at 200 m.
    GDALDatasetH degrees = GDALCreate(GDALGetDriverByName("MEM"), "", 120, 120, 1, GDT_Int16, nullptr);
    ASSERT_NE(degrees, nullptr);
    const double gt[6] = {179, 1.0 / 60, 0, 11, 0, -1.0 / 60};
    GDALSetGeoTransform(degrees, const_cast<double *>(gt));
    OGRSpatialReferenceH wgs84 = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(wgs84, 4326);
    OSRSetAxisMappingStrategy(wgs84, OAMS_TRADITIONAL_GIS_ORDER);
    GDALSetSpatialRef(degrees, wgs84);
    OSRDestroySpatialReference(wgs84);
    std::vector<std::int16_t> values(120 * 120);
    for (int r = 0; r < 120; ++r)
        for (int c = 0; c < 120; ++c)
            values[r * 120 + c] = static_cast<std::int16_t>(100 + (r * 3 + c * 7) % 41 + c);
    ASSERT_EQ(
        GDALRasterIO(GDALGetRasterBand(degrees, 1), GF_Write, 0, 0, 120, 120, values.data(), 120, 120, GDT_Int16, 0, 0),
        CE_None);
    fs::create_directories(box.path("line"));
    const std::string zone60 = box.path("line/utm60.tif"), zone32 = box.path("utm32.tif");
    {
        const char *warp[] = {"-t_srs", "EPSG:32660", "-tr", "200", "200", "-r", "near", "-of", "GTiff", nullptr};
        GDALWarpAppOptions *options = GDALWarpAppOptionsNew(const_cast<char **>(warp), nullptr);
        GDALDatasetH out = GDALWarp(zone60.c_str(), nullptr, 1, &degrees, options, nullptr);
        GDALWarpAppOptionsFree(options);
        ASSERT_NE(out, nullptr) << CPLGetLastErrorMsg();
        const char *zone[] = {"-a_srs", "EPSG:32632", nullptr};
        GDALTranslateOptions *translate = GDALTranslateOptionsNew(const_cast<char **>(zone), nullptr);
        GDALDatasetH moved = GDALTranslate(zone32.c_str(), out, translate, nullptr);
        GDALTranslateOptionsFree(translate);
        ASSERT_NE(moved, nullptr) << CPLGetLastErrorMsg();
        GDALClose(moved);
        GDALClose(out);
    }
    GDALClose(degrees);
    const std::string far = loose + "/N50E008.hgt"; // in degrees, far from both areas

    auto run = [&](const std::vector<std::string> &sources, const std::string &project, const char *lon,
                   const char *resampling) {
        std::vector<std::string> args{"import"};
        args.insert(args.end(), sources.begin(), sources.end());
        args.insert(args.end(), {box.path(project), "--lat", "10:30N", "--lon", lon, "--width", "30", "--height", "30",
                                 "--cell", "30", "--resampling", resampling, "--require-coverage"});
        return box.run(args);
    };
    struct Case {
        const char *what;
        std::vector<std::string> sources, off; // at the line, and 168 degrees west
        const char *lon, *offLon;
    };
    const Case cases[] = {
        {"alone, across the line", {zone60}, {zone32}, "179:45E", "11:45E"},
        {"from a folder, across the line", {box.path("line")}, {zone32}, "179:45E", "11:45E"},
        {"beside a source in degrees, across the line", {zone60, far}, {zone32, far}, "179:45E", "11:45E"},
        {"alone, west of the line", {zone60}, {zone32}, "179:50W", "12:10E"},
        {"beside a source in degrees, west of the line", {zone60, far}, {zone32, far}, "179:50W", "12:10E"},
    };
    int n = 0;
    for (const Case &c : cases)
        for (const char *resampling : {"nearest", "bilinear"}) {
            SCOPED_TRACE(std::string(c.what) + ", " + resampling);
            const std::string at = "at" + std::to_string(n) + ".tpr", off = "off" + std::to_string(n++) + ".tpr";
            const BatchResult line = run(c.sources, at, c.lon, resampling);
            ASSERT_EQ(line.status, 0) << line.err;
            EXPECT_EQ(line.err.find("no data"), std::string::npos) << line.err;
            const BatchResult west = run(c.off, off, c.offLon, resampling);
            ASSERT_EQ(west.status, 0) << west.err;
            const std::vector<std::uint8_t> here = readAll(bmpOf(box.path(at))), there = readAll(bmpOf(box.path(off)));
            if (std::string(resampling) == "nearest") {
                EXPECT_EQ(here, there);
                continue;
            }
            // Bilinear weights the same cells by weights that PROJ's sums at
            // the two longitudes may round apart: each elevation within a
            // metre.
            ASSERT_EQ(here.size(), there.size());
            int apart = 0;
            for (int row = 0; row < 60; ++row)
                for (int col = 0; col < 60; ++col) {
                    const auto offset = static_cast<std::size_t>(orvanta::cellOffset(row, col, 60));
                    const int a = static_cast<int>(orvanta::cellElevation(here.data() + offset)),
                              b = static_cast<int>(orvanta::cellElevation(there.data() + offset));
                    EXPECT_LE(std::abs(a - b), 1) << row << " " << col;
                    apart += a != b;
                }
            EXPECT_LT(apart, 60 * 60 / 20);
        }
    // The tiles it covers are present, on both sides of the line.
    const BatchResult tiles =
        box.run({"tiles", "--lat", "10:30N", "--lon", "179:45E", "--width", "30", "--height", "30", box.path("line")});
    EXPECT_EQ(tiles.status, 0) << tiles.out << tiles.err;
    EXPECT_NE(tiles.out.find("N10W180.hgt\t-180\t10\t-179\t11\tpresent"), std::string::npos) << tiles.out;
}

// A file of a folder that the area would cost far too much reading is
// passed over with a note, and the import is that of the folder without it;
// named on its own it is refused as before.
TEST_F(DataFolderTest, AFileOverTheReadLimitIsPassedOver) {
    const std::string tree = this->tree("data", true, false);
    const BatchResult without = import({tree}, box.path("without.tpr"));
    ASSERT_EQ(without.status, 0) << without.err;
    // 1" strips of one row 100 degrees long, over 47:30 N: a row read for
    // the area decompresses a hundred times the pixels it gives.
    const std::string wide = tree + "/wide/strips.tif";
    fs::create_directories(tree + "/wide");
    const char *options[] = {"BLOCKYSIZE=1", "COMPRESS=DEFLATE", nullptr};
    GDALDatasetH ds =
        GDALCreate(GDALGetDriverByName("GTiff"), wide.c_str(), 360000, 600, 1, GDT_Int16, const_cast<char **>(options));
    ASSERT_NE(ds, nullptr);
    const double gt[6] = {8, 1.0 / 3600, 0, 47.6, 0, -1.0 / 3600};
    GDALSetGeoTransform(ds, const_cast<double *>(gt));
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(srs, 4326);
    GDALSetSpatialRef(ds, srs);
    OSRDestroySpatialReference(srs);
    ASSERT_EQ(GDALFillRaster(GDALGetRasterBand(ds, 1), 999, 0), CE_None);
    GDALClose(ds);

    const BatchResult with = import({tree}, box.path("with.tpr"));
    ASSERT_EQ(with.status, 0) << with.err;
    EXPECT_NE(with.err.find("strips.tif"), std::string::npos) << with.err;
    EXPECT_NE(with.err.find("; passed over\n"), std::string::npos) << with.err;
    EXPECT_EQ(readAll(bmpOf(box.path("with.tpr"))), readAll(bmpOf(box.path("without.tpr"))));

    const BatchResult named = import({wide, tree}, box.path("named.tpr"));
    EXPECT_EQ(named.status, 2) << named.err;
    EXPECT_NE(named.err.find("--no-read-limit"), std::string::npos) << named.err;
    EXPECT_FALSE(fs::exists(box.path("named.tpr")));
}

// The files a run opened below folder (opens that succeeded).
std::set<std::string> openedBelow(const std::string &log, const std::string &folder) {
    std::set<std::string> opened;
    const std::regex open(R"re(openat\(AT_FDCWD, "([^"]+)", [^)]*\) = [0-9]+)re");
    std::istringstream in(readText(log));
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (std::regex_search(line, m, open) && m[1].str().rfind(folder + "/", 0) == 0)
            opened.insert(m[1].str().substr(folder.size() + 1));
    }
    return opened;
}

class FolderIndexTest : public DataFolderTest {
protected:
    std::string indexFile() {
        for (const auto &e : fs::directory_iterator(box.path("cache/orvanta")))
            if (e.path().extension() == ".gpkg")
                return e.path().string();
        return {};
    }
};

// The first run records the folder in its index; the next opens only the
// index and the files the area needs, and gives the same terrain.
TEST_F(FolderIndexTest, ASecondRunOpensOnlyTheIndexAndTheFilesItNeeds) {
    if (!haveStrace())
        GTEST_SKIP() << "no strace";
    const std::string folder = fs::canonical(loose).string();
    const std::string log = box.path("strace.log");
    std::vector<std::string> args{"import", folder, box.path("first.tpr")};
    args.insert(args.end(), kArea.begin(), kArea.end());
    ASSERT_EQ(runUnderStrace(box, {"-f", "-qq", "-o", log, "-e", "trace=openat"}, args), 0);
    // The first run looks at every file, the far tile too.
    EXPECT_TRUE(openedBelow(log, folder).count("N50E008.hgt"));
    const std::string index = indexFile();
    ASSERT_FALSE(index.empty()) << "no index in the cache folder";

    args[2] = box.path("second.tpr");
    ASSERT_EQ(runUnderStrace(box, {"-f", "-qq", "-o", log, "-e", "trace=openat"}, args), 0);
    const std::set<std::string> needed = {"Copernicus_DSM_COG_10_N47_00_E008_00_DEM.tif",
                                          "N47E008.hgt",
                                          "N47E009.hgt",
                                          "N46E009.hgt",
                                          "W020N90.DEM",
                                          "W020N90.hdr",
                                          "W020N90.prj"};
    for (const std::string &f : openedBelow(log, folder))
        EXPECT_TRUE(needed.count(f)) << f << " opened though the area does not need it";
    EXPECT_TRUE(openedBelow(log, fs::path(index).parent_path().string()).count(fs::path(index).filename().string()))
        << "the index was not read";
    EXPECT_EQ(readAll(bmpOf(box.path("first.tpr"))), readAll(bmpOf(box.path("second.tpr"))));
}

// A file that changed, appeared or vanished is seen; an index of another
// version or a damaged one is rebuilt, never trusted: each import equals
// the one that reads the folder afresh.
TEST_F(FolderIndexTest, ChangedFilesAndBadIndexesNeverGiveAnotherTerrain) {
    const std::string tree = this->tree("data", true, false);
    auto same = [&](const std::string &name) {
        const BatchResult indexed = import({tree}, box.path(name + ".tpr"));
        ASSERT_EQ(indexed.status, 0) << indexed.err;
        const BatchResult fresh = import({tree}, box.path(name + "-fresh.tpr"), {"--no-index"});
        ASSERT_EQ(fresh.status, 0) << fresh.err;
        EXPECT_EQ(readAll(bmpOf(box.path(name + ".tpr"))), readAll(bmpOf(box.path(name + "-fresh.tpr")))) << name;
    };
    same("built");
    const std::string index = indexFile();
    ASSERT_FALSE(index.empty());

    // A tile rewritten with other heights, one gone, one new.
    writeHgt(tree + "/srtm/N47E008.hgt", 47, 8, [](int, int) { return 700; });
    fs::remove(tree + "/srtm/zips/pair.zip");
    fs::copy_file(loose + "/N47E009.hgt", tree + "/srtm/N47E009.hgt");
    same("changed");
    EXPECT_NE(readAll(bmpOf(box.path("changed.tpr"))), readAll(bmpOf(box.path("built.tpr"))));

    // The index said to be of another version, its footprints moved away.
    {
        GDALDatasetH ds = GDALOpenEx(index.c_str(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, nullptr, nullptr, nullptr);
        ASSERT_NE(ds, nullptr);
        GDALDatasetExecuteSQL(ds, "UPDATE rasters SET west = west + 100, east = east + 100", nullptr, nullptr);
        GDALDatasetExecuteSQL(ds,
                              "UPDATE gpkg_metadata SET metadata = replace(metadata, "
                              "'\"ORVANTA_INDEX_VERSION\">3<', '\"ORVANTA_INDEX_VERSION\">0<')",
                              nullptr, nullptr);
        GDALClose(ds);
    }
    same("version");
    // Damaged: half of it.
    const std::vector<std::uint8_t> whole = readAll(index);
    writeFile(index, std::vector<std::uint8_t>(whole.begin(), whole.begin() + whole.size() / 2));
    same("damaged");
    EXPECT_EQ(readAll(bmpOf(box.path("damaged.tpr"))), readAll(bmpOf(box.path("changed.tpr"))));
    // Rebuilt whole: a GeoPackage again.
    const std::vector<std::uint8_t> rebuilt = readAll(index);
    ASSERT_GT(rebuilt.size(), 16u);
    EXPECT_EQ(std::string(rebuilt.begin(), rebuilt.begin() + 15), "SQLite format 3");
}

// Once the folders' times are settled (older than a tick of the clock), a
// run for an area takes the folder from the index and looks only at the files
// that meet the area: a tile far from it is neither opened nor looked at. A
// needed tile rewritten in place and a tile added are still seen.
TEST_F(FolderIndexTest, ARunForAnAreaLooksOnlyAtTheFilesThatMeetIt) {
    if (!haveStrace())
        GTEST_SKIP() << "no strace";
    const std::string tree = fs::canonical(this->tree("data", true, false)).string();
    auto settle = [&] {
        const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
        fs::last_write_time(tree, old);
        for (const auto &e : fs::recursive_directory_iterator(tree))
            if (e.is_directory() && !e.is_symlink())
                fs::last_write_time(e.path(), old);
    };
    auto same = [&](const std::string &name) {
        const BatchResult indexed = import({tree}, box.path(name + ".tpr"));
        ASSERT_EQ(indexed.status, 0) << indexed.err;
        const BatchResult fresh = import({tree}, box.path(name + "-fresh.tpr"), {"--no-index"});
        ASSERT_EQ(fresh.status, 0) << fresh.err;
        EXPECT_EQ(readAll(bmpOf(box.path(name + ".tpr"))), readAll(bmpOf(box.path(name + "-fresh.tpr")))) << name;
        EXPECT_NE(indexed.err.find("broken.zip"), std::string::npos) << indexed.err;
        EXPECT_NE(indexed.err.find("leads to a folder read already"), std::string::npos) << indexed.err;
    };
    settle();
    same("walked");
    const std::string log = box.path("strace.log");
    std::vector<std::string> args{"import", tree, box.path("traced.tpr")};
    args.insert(args.end(), kArea.begin(), kArea.end());
    ASSERT_EQ(runUnderStrace(box, {"-f", "-qq", "-o", log, "-e", "trace=openat,stat,lstat,newfstatat,statx"}, args), 0);
    const std::string trace = readText(log);
    EXPECT_EQ(trace.find("N50E008.hgt"), std::string::npos) << "the far tile was looked at";
    EXPECT_NE(trace.find("N47E008.hgt"), std::string::npos);
    EXPECT_EQ(readAll(bmpOf(box.path("traced.tpr"))), readAll(bmpOf(box.path("walked.tpr"))));

    writeHgt(tree + "/srtm/N47E008.hgt", 47, 8, [](int, int) { return 700; });
    settle();
    same("rewritten");
    EXPECT_NE(readAll(bmpOf(box.path("rewritten.tpr"))), readAll(bmpOf(box.path("walked.tpr"))));
    fs::copy_file(loose + "/N47E009.hgt", tree + "/srtm/far/N47E009.hgt");
    same("added");
    EXPECT_NE(readAll(bmpOf(box.path("added.tpr"))), readAll(bmpOf(box.path("rewritten.tpr"))));
}

// The survey of a folder in this process, its index in the sandbox's cache.
class FolderSurveyTest : public FolderIndexTest {
protected:
    void SetUp() override {
        FolderIndexTest::SetUp();
        setenv("XDG_CACHE_HOME", box.path("cache").c_str(), 1);
    }
    void TearDown() override {
        orvanta::setFolderReadHook({});
        unsetenv("XDG_CACHE_HOME");
    }

    // The footprint the survey gives the source whose path ends in name;
    // nothing when it gives none.
    static std::optional<orvanta::DegreeBox> footprintOf(const orvanta::FolderSurvey &survey, const std::string &name) {
        for (const orvanta::FoundSource &f : survey.sources)
            if (f.path.size() >= name.size() && f.path.compare(f.path.size() - name.size(), name.size(), name) == 0)
                return f.footprint;
        return std::nullopt;
    }

    // Moves the GTOPO30-style tile's extent east in its header alone, its
    // time a few seconds on so that the change is seen whatever the clock's
    // grain.
    static void moveHeader(const std::string &hdr, double east) {
        std::istringstream in(readText(hdr));
        std::string text;
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("ULXMAP", 0) == 0) {
                char moved[64];
                std::snprintf(moved, sizeof moved, "ULXMAP %.17g", std::stod(line.substr(6)) + east);
                line = moved;
            }
            text += line + "\n";
        }
        const auto when = fs::last_write_time(hdr);
        writeFile(hdr, std::vector<std::uint8_t>(text.begin(), text.end()));
        fs::last_write_time(hdr, when + std::chrono::seconds(7));
    }

    // A GeoTIFF of 1' cells, a degree square, its north-west corner at (west, 48).
    static void writeMoved(const std::string &path, double west) {
        const auto when = fs::exists(path) ? fs::last_write_time(path) : fs::file_time_type::clock::now();
        writeRaster(path, "GTiff", 60, 60, west, 48, 1.0 / 60, [](int, int) { return 10; });
        fs::last_write_time(path, when + std::chrono::seconds(7));
    }
};

// A side file changed since the index was written (the header that places a
// GTOPO30 tile, the tile itself as it was): the record is read afresh, and
// the index then holds the new extent.
TEST_F(FolderSurveyTest, AHeaderChangedBesideItsTileMovesTheTileInTheIndex) {
    const std::string folder = box.path("gtopo");
    fs::create_directories(folder);
    for (const char *ext : {".DEM", ".hdr", ".prj"})
        if (fs::exists(loose + "/W020N90" + ext))
            fs::copy_file(loose + "/W020N90" + ext, folder + "/W020N90" + ext);
    const orvanta::FolderSurvey built = orvanta::surveyFolder(folder);
    ASSERT_TRUE(built.ok()) << built.reason;
    ASSERT_TRUE(footprintOf(built, "W020N90.DEM"));
    EXPECT_NEAR(footprintOf(built, "W020N90.DEM")->west, 7, 1e-9);

    moveHeader(folder + "/W020N90.hdr", 20);
    const orvanta::FolderSurvey indexed = orvanta::surveyFolder(folder);
    const orvanta::FolderSurvey fresh = orvanta::surveyFolder(folder, false);
    ASSERT_TRUE(indexed.ok() && fresh.ok());
    ASSERT_TRUE(footprintOf(indexed, "W020N90.DEM") && footprintOf(fresh, "W020N90.DEM"));
    EXPECT_NEAR(footprintOf(fresh, "W020N90.DEM")->west, 27, 1e-9);
    EXPECT_NEAR(footprintOf(indexed, "W020N90.DEM")->west, 27, 1e-9) << "the old extent kept";
    // Recorded so: the next survey from the index gives it too.
    const orvanta::FolderSurvey again = orvanta::surveyFolder(folder);
    ASSERT_TRUE(footprintOf(again, "W020N90.DEM"));
    EXPECT_NEAR(footprintOf(again, "W020N90.DEM")->west, 27, 1e-9);
}

// A file that changes while it is read for the index: read again until it
// holds still, or, changing at every read, passed over with a note and not
// recorded. What is taken and recorded is always what the file holds.
TEST_F(FolderSurveyTest, AFileThatChangesWhileItIsReadIsReadAgainOrPassedOver) {
    const std::string folder = box.path("moving");
    fs::create_directories(folder);
    fs::copy_file(loose + "/N47E008.hgt", folder + "/N47E008.hgt");
    for (const char *ext : {".DEM", ".hdr", ".prj"})
        if (fs::exists(loose + "/W020N90" + ext))
            fs::copy_file(loose + "/W020N90" + ext, folder + "/W020N90" + ext);
    const std::string moved = folder + "/moved.tif";
    writeMoved(moved, 20);

    struct Case {
        const char *what;
        const char *file;  // the file whose read changes something
        int changes;       // how many of its reads do
        double west;       // where the survey then puts the file (NaN: nowhere)
        const char *shown; // the source whose footprint is checked
    };
    const double none = std::nan("");
    const Case cases[] = {
        {"a tile rewritten elsewhere during its read", "moved.tif", 1, 30, "moved.tif"},
        {"a tile rewritten at every read", "moved.tif", 100, none, "moved.tif"},
        {"a header changed during its tile's read", "W020N90.DEM", 1, 27, "W020N90.DEM"},
    };
    double movedWest = 20;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The folder indexed as it stands, then a change to be seen.
        ASSERT_TRUE(orvanta::surveyFolder(folder).ok());
        writeMoved(moved, movedWest += 1);
        moveHeader(folder + "/W020N90.hdr", 0);
        int reads = 0;
        orvanta::setFolderReadHook([&](const std::string &path) {
            if (fs::path(path).filename() != c.file || reads++ >= c.changes)
                return;
            if (std::string(c.file) == "moved.tif")
                writeMoved(moved, movedWest += 9);
            else
                moveHeader(folder + "/W020N90.hdr", 20);
        });
        const orvanta::FolderSurvey during = orvanta::surveyFolder(folder);
        orvanta::setFolderReadHook({});
        ASSERT_TRUE(during.ok()) << during.reason;
        const std::optional<orvanta::DegreeBox> seen = footprintOf(during, c.shown);
        const std::string notes = [&] {
            std::string all;
            for (const std::string &n : during.notes)
                all += n + "\n";
            return all;
        }();
        if (std::isnan(c.west)) {
            EXPECT_FALSE(seen) << "a file that never held still was taken";
            EXPECT_NE(notes.find("moved.tif' changed while it was read; passed over"), std::string::npos) << notes;
            EXPECT_EQ(reads, 3);
        } else {
            ASSERT_TRUE(seen) << notes;
            EXPECT_EQ(notes.find("changed while"), std::string::npos) << notes;
            EXPECT_GT(reads, 1) << "not read again";
        }
        // Whatever the survey took or passed over, the index holds what the
        // files hold now: the next survey from it is the fresh one's.
        const orvanta::FolderSurvey after = orvanta::surveyFolder(folder);
        const orvanta::FolderSurvey fresh = orvanta::surveyFolder(folder, false);
        ASSERT_TRUE(footprintOf(after, c.shown) && footprintOf(fresh, c.shown));
        EXPECT_NEAR(footprintOf(after, c.shown)->west, footprintOf(fresh, c.shown)->west, 1e-9);
        if (!std::isnan(c.west)) {
            EXPECT_NEAR(seen->west, footprintOf(fresh, c.shown)->west, 1e-9);
            if (std::string(c.file) == "moved.tif")
                EXPECT_NEAR(seen->west, movedWest, 1e-9);
            else
                EXPECT_NEAR(seen->west, c.west, 1e-9);
        }
    }
}

// Runs at once over one folder, none with an index yet: every run gives the
// terrain of the folder read afresh, and the index left is whole.
TEST_F(FolderIndexTest, RunsAtOnceShareTheIndex) {
    const std::string tree = this->tree("data", true, false);
    const BatchResult fresh = import({tree}, box.path("fresh.tpr"), {"--no-index"});
    ASSERT_EQ(fresh.status, 0) << fresh.err;
    EXPECT_FALSE(fs::exists(box.path("cache/orvanta"))) << "--no-index wrote an index";
    constexpr int kRuns = 4;
    std::vector<BatchResult> results(kRuns);
    std::vector<std::thread> runs;
    // Each run's working folder is there while the others run: the folder
    // is checked once all are done.
    box.checkTemporaryFolder = false;
    for (int i = 0; i < kRuns; ++i)
        runs.emplace_back([&, i] { results[i] = import({tree}, box.path("run" + std::to_string(i) + ".tpr")); });
    for (std::thread &t : runs)
        t.join();
    box.checkTemporaryFolder = true;
    EXPECT_TRUE(fs::is_empty(box.path("tmp")));
    for (int i = 0; i < kRuns; ++i) {
        ASSERT_EQ(results[i].status, 0) << results[i].err;
        EXPECT_EQ(readAll(bmpOf(box.path("run" + std::to_string(i) + ".tpr"))), readAll(bmpOf(box.path("fresh.tpr"))));
    }
    const BatchResult after = import({tree}, box.path("after.tpr"));
    ASSERT_EQ(after.status, 0) << after.err;
    EXPECT_EQ(readAll(bmpOf(box.path("after.tpr"))), readAll(bmpOf(box.path("fresh.tpr"))));
    // Only the index and its lock: no file of a writer left behind.
    std::vector<std::string> left;
    for (const auto &e : fs::directory_iterator(box.path("cache/orvanta")))
        left.push_back(e.path().extension().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{".gpkg", ".lock"}));
}

// The README's recipe over every area of a grid, run as it stands there
// with GNU parallel in a folder holding "data": every area imported, the
// one on the missing tile as sea.
TEST_F(DataFolderTest, TheReadmeRecipeImportsEveryAreaOfAGrid) {
    const BatchResult gnu = box.runProgram("/bin/bash", {"-c", "parallel --version"});
    if (gnu.status != 0 || gnu.out.find("GNU parallel") == std::string::npos)
        GTEST_SKIP() << "no GNU parallel (Debian's parallel)";
    std::string recipe;
    std::istringstream readme(readText(ORVANTA_SOURCE_DIR "/README.md"));
    std::string block;
    for (std::string line; std::getline(readme, line);) {
        if (line.rfind("    ", 0) == 0) {
            block += line.substr(4) + "\n";
            continue;
        }
        if (block.find("--require-coverage --absent-is-sea") != std::string::npos)
            recipe = block;
        block.clear();
    }
    ASSERT_FALSE(recipe.empty()) << "the README shows no recipe with --require-coverage --absent-is-sea";
    const std::string here = box.path("work");
    fs::create_directories(here);
    fs::rename(tree("data", false, false), here + "/data");
    const std::string path = "export PATH=" + fs::path(ORVANTA_BATCH_PROGRAM).parent_path().string() + ":\"$PATH\"\n";
    const BatchResult run = box.runProgram("/bin/bash", {"-c", "set -o pipefail\ncd " + here + "\n" + path + recipe});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("cells had no data and are 0; no source covers N46E008.hgt, taken for sea\n"),
              std::string::npos)
        << run.err;
    int projects = 0;
    for (const auto &e : fs::directory_iterator(here))
        projects += e.path().extension() == ".tpr" && fs::exists(fs::path(e.path()).replace_extension(".bmp"));
    EXPECT_EQ(projects, 4);
    // Without --absent-is-sea the area on the missing tile is refused.
    std::string strict = recipe;
    strict.replace(strict.find(" --absent-is-sea"), 16, "");
    const BatchResult refused = box.runProgram("/bin/bash", {"-c", "cd " + here + "\n" + path + strict});
    EXPECT_NE(refused.status, 0);
    EXPECT_NE(refused.err.find("no source covers N46E008.hgt"), std::string::npos) << refused.err;
}

} // namespace
