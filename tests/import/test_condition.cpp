// condition run as a user runs it, on small terrains whose values are known
// and vector files written here: footprints against gdal_rasterize, the
// levels, the blend ring, lakes and the sea, the public airport table, and
// the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "import/condition.h"
#include "store/project_file.h"
#include "terrain/raster/cell.h"
#include "terrain/raster/footprint.h"
#include "terrain/raster/raster_layout.h"
#include "tests/support/batch_run.h"
#include "tests/support/file_bytes.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/project_builder.h"
#include "tests/support/strace_run.h"
#include "tests/support/terrain_limits.h"

namespace orvanta::test {
namespace {

// Seventeen significant digits are enough to bring a double back bit for bit, so the program under
// test and the GDAL tools read the same vertices this test computed. A shorter format could move a
// vertex across a cell centre and change which cells a shape takes.
std::string number(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

// A ring as GeoJSON coordinates: [[x, y], ...].
std::string ringJson(const std::vector<double> &xy) {
    // The vector is read in pairs, so it must hold an even number of values, x before y. The ring
    // is written as given, and GeoJSON wants its last position to repeat its first, so corner
    // lists go through closed() beforehand.
    std::string s = "[";
    for (std::size_t i = 0; i < xy.size(); i += 2)
        s += std::string(i ? "," : "") + "[" + number(xy[i]) + "," + number(xy[i + 1]) + "]";
    return s + "]";
}

// Both arguments are pasted in unescaped. The properties are the inside of a JSON object without
// its braces, and the geometry is a complete JSON value, which lets a caller pass "null" for a
// feature that has no geometry.
std::string featureJson(const std::string &properties, const std::string &geometry) {
    return "{\"type\":\"Feature\",\"properties\":{" + properties + "},\"geometry\":" + geometry + "}";
}

// Without a crs the coordinates are longitude and latitude in WGS 84, the GeoJSON default. A given
// name is written as the older "crs" member, which GDAL still honours, and this is how the UTM
// polygon states its system.
std::string collectionJson(const std::vector<std::string> &features, const std::string &crs = "") {
    std::string s = "{\"type\":\"FeatureCollection\",";
    if (!crs.empty())
        s += "\"crs\":{\"type\":\"name\",\"properties\":{\"name\":\"" + crs + "\"}},";
    s += "\"features\":[";
    for (std::size_t i = 0; i < features.size(); ++i)
        s += (i ? "," : "") + features[i];
    return s + "]}";
}

// Ring order matters: GeoJSON takes the first ring as the outline and those after it as holes.
std::string polygonJson(const std::vector<std::vector<double>> &rings) {
    std::string s = "{\"type\":\"Polygon\",\"coordinates\":[";
    for (std::size_t i = 0; i < rings.size(); ++i)
        s += (i ? "," : "") + ringJson(rings[i]);
    return s + "]}";
}

// Longitude comes first, as GeoJSON orders a position.
std::string pointJson(double lon, double lat) {
    return "{\"type\":\"Point\",\"coordinates\":[" + number(lon) + "," + number(lat) + "]}";
}

// A closed ring through the points given as x, y pairs.
std::vector<double> closed(std::vector<double> xy) {
    xy.push_back(xy[0]);
    xy.push_back(xy[1]);
    return xy;
}

// The signed elevations of a companion bitmap, picture row 0 north.
std::vector<std::int32_t> elevations(const std::string &companion, int cols, int rows) {
    const std::vector<std::uint8_t> bytes = readAll(companion);
    std::vector<std::int32_t> out;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            out.push_back(static_cast<std::int16_t>(static_cast<std::uint16_t>(
                cellElevation(bytes.data() + cellOffset(storedRowOfPictureRow(r, rows), c, cols)))));
    return out;
}

// One dry-run line per feature: name -> {cells, level, blended}.
std::map<std::string, std::vector<long long>> dryRunLines(const std::string &out) {
    std::map<std::string, std::vector<long long>> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string name;
        long long cells = 0, level = 0, blended = 0;
        // The name is read up to the tab and not by >>, because names such as "Large Field" hold
        // spaces. The numbers after it can then be split at white space, and one that is missing
        // stays 0.
        std::getline(fields, name, '\t');
        fields >> cells >> level >> blended;
        lines[name] = {cells, level, blended};
    }
    return lines;
}

// The terrain of the footprint test: 60 x 50 cells of 3 arc-seconds, its
// north-west corner at 47 N 8 E.
constexpr int kCols = 60, kRows = 50;
// Three arc-seconds are 1/1200 of a degree. cellSquare also builds on kCell, so its squares fall
// on whole cells only in terrains made with 3-second cells whose corner is the one passed to it.
constexpr double kWest = 8.0, kNorth = 47.0, kCell = 3.0 / 3600.0;

// Burns the same shapes twice, once with condition and once with gdal_rasterize, and compares the
// two grids cell by cell. Each shape carries its own non-zero level over a terrain of zeros, so a
// cell shows which shape took it and 0 means that none did. The blend is 0 throughout, because a
// ring would change cells that gdal_rasterize leaves alone.
TEST(ConditionFootprint, CellsAreThoseGdalRasterizeBurns) {
    BatchSandbox box;
    ASSERT_TRUE(ProjectBuilder().north(47, 0).east(8, 0).size(3, 2.5).cells(kCols, kRows, 3).write(box.path("P.tpr")));
    // Turns a position in cells into degrees. Rows count southwards from the north edge, hence the
    // minus. A cell centre lies at a half: cell (28, 9) has its centre at 28.5, 9.5.
    auto at = [](double col, double row) { return std::vector<double>{kWest + col * kCell, kNorth - row * kCell}; };
    auto ring = [&](std::vector<std::pair<double, double>> pts) {
        std::vector<double> xy;
        for (auto [c, r] : pts) {
            const std::vector<double> p = at(c, r);
            xy.insert(xy.end(), p.begin(), p.end());
        }
        return closed(xy);
    };
    // Shapes in cells of the grid, their edges off the cell centres.
    const std::vector<double> triangle = ring({{2.3, 1.2}, {14.7, 3.9}, {5.1, 12.6}});
    // The outline and its hole are separate rings of one polygon. The hole must leave its cells at
    // the terrain's own 0, which the last check of this test looks at.
    const std::vector<double> outer = ring({{20.2, 2.1}, {37.8, 2.4}, {36.6, 17.3}, {21.1, 16.2}});
    const std::vector<double> hole = ring({{25.4, 6.3}, {31.7, 6.1}, {30.2, 11.8}});
    // Two separate parts of one feature. They share a level and are burnt as one MultiPolygon, so
    // both parts have to reach the raster.
    const std::vector<double> partA = ring({{3.2, 20.3}, {9.9, 20.1}, {8.2, 27.7}});
    const std::vector<double> partB = ring({{11.3, 22.2}, {18.6, 21.9}, {17.7, 30.4}, {12.1, 28.6}});
    // Partly off the terrain's east edge.
    const std::vector<double> edge = ring({{52.3, 3.2}, {66.6, 4.1}, {54.2, 13.7}});
    // Edges through the centres of cells.
    const std::vector<double> onCentres = ring({{40.5, 20.5}, {47.5, 20.5}, {47.5, 25.5}, {40.5, 25.5}});
    // The point sits off a cell centre, and its 420 m circle lies inside the terrain: at this
    // latitude that is about 4.5 rows and 6.6 columns each way.
    const std::vector<double> pointAt = at(45.37, 38.21);
    const std::vector<double> circle = circleRing(pointAt[0], pointAt[1], 420);
    std::vector<std::string> shapes = {
        featureJson("\"level\":11", polygonJson({triangle})),
        featureJson("\"level\":12", polygonJson({outer, hole})),
        featureJson("\"level\":13", "{\"type\":\"MultiPolygon\",\"coordinates\":[[" + ringJson(partA) + "],[" +
                                        ringJson(partB) + "]]}"),
        featureJson("\"level\":14", polygonJson({edge})),
        featureJson("\"level\":17", polygonJson({onCentres})),
    };
    // condition reads the point with its radius; gdal_rasterize the circle
    // that radius makes.
    std::vector<std::string> ours = shapes, theirs = shapes;
    ours.push_back(featureJson("\"level\":15,\"r\":420", pointJson(pointAt[0], pointAt[1])));
    theirs.push_back(featureJson("\"level\":15", polygonJson({circle})));
    writeText(box.path("ours.geojson"), collectionJson(ours));
    writeText(box.path("theirs.geojson"), collectionJson(theirs));

    // A polygon in UTM zone 32 north, read by condition as it is and burnt
    // by gdal_rasterize after ogr2ogr has put it in degrees.
    const std::string utm = collectionJson(
        {featureJson("\"level\":16", polygonJson({closed({424238.5, 5202478.25, 425759.75, 5202425.5, 425594.25,
                                                          5201383.75, 424301.5, 5201477.25})}))},
        "urn:ogc:def:crs:EPSG::32632");
    writeText(box.path("utm.geojson"), utm);
    // GeoPackage stores coordinates as binary doubles, so the transformed vertices reach
    // gdal_rasterize without being rounded to decimals on the way.
    const BatchResult degrees = box.runProgram(
        "/usr/bin/ogr2ogr", {"-t_srs", "EPSG:4326", "-f", "GPKG", box.path("utm4326.gpkg"), box.path("utm.geojson")});
    ASSERT_EQ(degrees.status, 0) << degrees.err;

    // The options after a --flatten belong to that step, so the level field and the zero blend are
    // given again for the second source. The polygons have no "r" field set, and the radius
    // matters only to the point.
    const BatchResult r = box.run({"condition", box.path("P.tpr"), "--flatten", box.path("ours.geojson"),
                                   "--level-field", "level", "--radius-field", "r", "--blend", "0", "--flatten",
                                   box.path("utm.geojson"), "--level-field", "level", "--blend", "0"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::int32_t> got = elevations(box.path("P.bmp"), kCols, kRows);

    // Collects both burns in one grid, starting from the 0 that stands for a cell no shape covers.
    // Row 0 is the north, as in the vector from elevations(), so the two can be compared index by
    // index.
    std::vector<std::int32_t> burnt(static_cast<std::size_t>(kCols * kRows), 0);
    for (const std::string &source : {box.path("theirs.geojson"), box.path("utm4326.gpkg")}) {
        const std::string out = box.path("burn.raw");
        // Both passes use one output name, so the first pass's raster is removed and the second
        // burn starts without it.
        std::filesystem::remove(out);
        // The extent and the size in cells are those of the terrain, which makes the two grids
        // line up cell for cell. -te takes west, south, east, north. The ENVI format writes bare
        // cell values with its header in a separate file, so the output can be read as plain
        // 16-bit numbers.
        const BatchResult b = box.runProgram("/usr/bin/gdal_rasterize", {"-q",
                                                                         "-a",
                                                                         "level",
                                                                         "-init",
                                                                         "0",
                                                                         "-ot",
                                                                         "Int16",
                                                                         "-of",
                                                                         "ENVI",
                                                                         "-a_srs",
                                                                         "EPSG:4326",
                                                                         "-te",
                                                                         number(kWest),
                                                                         number(kNorth - kRows * kCell),
                                                                         number(kWest + kCols * kCell),
                                                                         number(kNorth),
                                                                         "-ts",
                                                                         std::to_string(kCols),
                                                                         std::to_string(kRows),
                                                                         source,
                                                                         out});
        ASSERT_EQ(b.status, 0) << b.err;
        const std::vector<std::uint8_t> raw = readAll(out);
        // Two bytes a cell and nothing else. A different size would mean that the indexing below
        // does not fit the file.
        ASSERT_EQ(raw.size(), burnt.size() * 2);
        for (std::size_t i = 0; i < burnt.size(); ++i) {
            // The low byte comes first. Cells still at the -init value of 0 are skipped below, so
            // the second source adds its shape without wiping out those of the first, just as the
            // second step of condition runs on the result of the first.
            const auto v = static_cast<std::int16_t>(raw[2 * i] | (raw[2 * i + 1] << 8));
            if (v != 0)
                burnt[i] = v;
        }
    }
    // Counts cells by burnt level. Two empty grids would also agree with each other, so the counts
    // show that the comparison above had shapes to compare.
    std::map<int, int> cellsOfLevel;
    for (int i = 0; i < kCols * kRows; ++i) {
        EXPECT_EQ(got[static_cast<std::size_t>(i)], burnt[static_cast<std::size_t>(i)])
            << "row " << i / kCols << " col " << i % kCols;
        ++cellsOfLevel[burnt[static_cast<std::size_t>(i)]];
    }
    // Each shape burnt something, the hole left out.
    for (int level = 11; level <= 17; ++level)
        EXPECT_GT(cellsOfLevel[level], 3) << level;
    // The centre of this cell, 28.5, 9.5, lies between the hole's left edge, at about column 28.2
    // on that row, and its right edge, at about 30.8.
    EXPECT_EQ(got[static_cast<std::size_t>(9 * kCols + 28)], 0); // inside the hole
}

// A square of whole cells: columns [c0, c1), rows [r0, r1) of a grid whose
// north-west corner is (west, north).
std::vector<double> cellSquare(double west, double north, int c0, int r0, int c1, int r1) {
    // The edges run along cell borders, half a cell away from the nearest centres, so which cells
    // are inside never hangs on a tie. Columns and rows may be negative or past the grid, which
    // makes a square that overhangs the terrain.
    return closed({west + c0 * kCell, north - r0 * kCell, west + c1 * kCell, north - r0 * kCell, west + c1 * kCell,
                   north - r1 * kCell, west + c0 * kCell, north - r1 * kCell});
}

// The three bytes of the cell in column x, row y (0 = north).
std::vector<std::uint8_t> cellBytes(const std::string &companion, int cols, int rows, int x, int y) {
    // Returns the bytes in file order: the zero flag, then the low and the high byte of the
    // elevation. A level of -5 therefore reads 0, 0xfb, 0xff.
    const std::vector<std::uint8_t> bytes = readAll(companion);
    const auto at = static_cast<std::size_t>(cellOffset(storedRowOfPictureRow(y, rows), x, cols));
    return {bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + 3)};
}

// The first runs are dry, so each level rule sees the same untouched terrain and the cases do not
// depend on their order. Two runs that write follow, with the companion put back in between.
TEST(ConditionLevels, StatisticsOfTheCellsInsideAndAFieldInFeet) {
    BatchSandbox box;
    // Cell (x, y) holds 10 x x^2 + y: the square of columns 2..4 and rows
    // 2..3 holds 42, 43, 92, 93, 162, 163.
    ASSERT_TRUE(ProjectBuilder()
                    .north(0, 0)
                    .east(10, 0)
                    .size(0.4, 0.4)
                    .cells(8, 8, 3)
                    .elevations([](int x, int y) { return 10 * x * x + y; })
                    .write(box.path("P.tpr")));
    const std::vector<std::uint8_t> before = readAll(box.path("P.bmp"));
    const std::vector<double> square = cellSquare(10, 0, 2, 2, 5, 4);
    // Both numbers are given as JSON strings, so the fields are text and the level has to be
    // parsed out of them. "ft" is meant to be read with --feet and "m" without.
    writeText(box.path("square.geojson"),
              collectionJson({featureJson("\"name\":\"sq\",\"ft\":\"-15\",\"m\":\"2.5\"", polygonJson({square}))}));
    struct Case {
        std::vector<std::string> options;
        long long level;
    };
    // The six values add up to 595, so the mean is 99.17 and rounds to 99. The median, 92.5,
    // rounds to 93 and the field value 2.5 to 3. For the field in feet, -15 x 0.3048 is -4.572,
    // which rounds to -5.
    const Case cases[] = {
        {{}, 93}, // median: (92 + 93) / 2, half away from zero
        {{"--level", "median"}, 93},
        {{"--level", "mean"}, 99}, // 595 / 6
        {{"--level", "min"}, 42},
        {{"--level", "max"}, 163},
        {{"--level-field", "ft", "--feet"}, -5}, // -4.572 m
        {{"--level-field", "m"}, 3},             // 2.5 m
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = {
            "condition", box.path("P.tpr"), "--dry-run", "--flatten", box.path("square.geojson"), "--blend", "0"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const BatchResult r = box.run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const auto lines = dryRunLines(r.out);
        ASSERT_EQ(lines.count("sq"), 1u) << r.out;
        // Six cells, the level of the case, and no blended cells because the blend is 0. The
        // number shown on failure is the count of options in the case.
        EXPECT_EQ(lines.at("sq"), (std::vector<long long>{6, c.level, 0})) << c.options.size();
    }
    EXPECT_EQ(readAll(box.path("P.bmp")), before) << "a dry run writes nothing";

    // A negative level written: its 16-bit pattern, the zero flag clear.
    const BatchResult negative = box.run({"condition", box.path("P.tpr"), "--flatten", box.path("square.geojson"),
                                          "--level-field", "ft", "--feet", "--blend", "0", "--quiet"});
    ASSERT_EQ(negative.status, 0) << negative.err;
    EXPECT_EQ(cellBytes(box.path("P.bmp"), 8, 8, 3, 2), (std::vector<std::uint8_t>{0, 0xfb, 0xff}));
    // The negative run left the six cells at -5. Without the original bytes back, the minimum
    // taken by the next run would be -5 and not 42.
    writeFile(box.path("P.bmp"), before);

    // Written: the six cells hold the level, every other cell its own.
    const BatchResult r = box.run({"condition", box.path("P.tpr"), "--flatten", box.path("square.geojson"), "--level",
                                   "min", "--blend", "0", "--quiet"});
    ASSERT_EQ(r.status, 0) << r.err;
    // With --quiet a run that succeeds prints nothing at all to standard error.
    EXPECT_EQ(r.err, "");
    const std::vector<std::int32_t> got = elevations(box.path("P.bmp"), 8, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(got[static_cast<std::size_t>(y * 8 + x)],
                      x >= 2 && x <= 4 && y >= 2 && y <= 3 ? 42 : 10 * x * x + y)
                << x << "," << y;
}

// No --blend is given, so the ring has its default width of 300 m. Distances run from cell centre
// to cell centre, so the cell next to a footprint is one cell width away, not zero.
TEST(ConditionBlend, RingValuesAtKnownDistancesAndFlattenedCellsKept) {
    BatchSandbox box;
    // At the equator a 3-second cell is 92.66 m east to west.
    ASSERT_TRUE(ProjectBuilder()
                    .north(0, 0)
                    .east(0, 0)
                    .size(1, 0.25)
                    .cells(20, 5, 3)
                    .elevations([](int, int) { return 100; })
                    .write(box.path("P.tpr")));
    const std::string first = featureJson("\"name\":\"a\",\"z\":200", polygonJson({cellSquare(0, 0, 0, 0, 3, 5)}));
    writeText(box.path("a.geojson"), collectionJson({first}));
    BatchResult r =
        box.run({"condition", box.path("P.tpr"), "--flatten", box.path("a.geojson"), "--level-field", "z", "--quiet"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::int32_t> got = elevations(box.path("P.bmp"), 20, 5);
    // 200 + (100 - 200) x smoothstep(d / 300) at d = 92.66, 185.32, 277.99;
    // 370.65 m is past the ring.
    const std::vector<std::int32_t> row = {200, 200, 200, 177, 133, 102, 100, 100};
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(got[static_cast<std::size_t>(y * 20 + x)], row[static_cast<std::size_t>(x)]) << x << "," << y;

    // A second feature whose ring reaches the first's footprint: the first's
    // cells stay at its level, its ring is blended again.
    ASSERT_TRUE(ProjectBuilder()
                    .north(0, 0)
                    .east(0, 0)
                    .size(1, 0.25)
                    .cells(20, 5, 3)
                    .elevations([](int, int) { return 100; })
                    .write(box.path("P.tpr")));
    writeText(
        box.path("ab.geojson"),
        collectionJson({first, featureJson("\"name\":\"b\",\"z\":0", polygonJson({cellSquare(0, 0, 5, 0, 7, 5)}))}));
    r = box.run(
        {"condition", box.path("P.tpr"), "--dry-run", "--flatten", box.path("ab.geojson"), "--level-field", "z"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = dryRunLines(r.out);
    // a covers 3 columns of 5 rows, 15 cells, and its ring covers columns 3 to 5, another 15. That
    // b later takes column 5 as footprint does not lower a's count.
    EXPECT_EQ(lines.at("a"), (std::vector<long long>{15, 200, 15}));
    // b's ring: columns 3, 4 and 7 to 9, the first's footprint left out.
    EXPECT_EQ(lines.at("b"), (std::vector<long long>{10, 0, 25}));
    r = box.run({"condition", box.path("P.tpr"), "--flatten", box.path("ab.geojson"), "--level-field", "z"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The run counts a cell once however many features touched it. The lines of the dry run add up
    // to 65, but columns 3 to 5 appear under both features, 15 cells, which leaves the 50 cells of
    // columns 0 to 9.
    EXPECT_NE(r.err.find("2 features, 50 cells changed"), std::string::npos) << r.err;
    got = elevations(box.path("P.bmp"), 20, 5);
    // Columns 3 and 4 were a's ring at 177 and 133, two cells and one from
    // b: 177 x smoothstep(185.32 / 300) and 133 x smoothstep(92.66 / 300).
    // Column 2 is a's, three cells from b and kept.
    const std::vector<std::int32_t> after = {200, 200, 200, 119, 30, 0, 0, 23, 67, 98, 100};
    for (int x = 0; x < 11; ++x)
        EXPECT_EQ(got[static_cast<std::size_t>(2 * 20 + x)], after[static_cast<std::size_t>(x)]) << x;
}

// The same features at the east edge of a terrain narrow and of one wider
// than 65535 columns (more than 16 bits of column) give the same cells.
TEST(ConditionBlend, AWideTerrainMarksItsCellsAsANarrowOne) {
    BatchSandbox box;
    // In the wide terrain the features start at column 69980. Cut to 16 bits that column would be
    // 4444, so marks kept in too narrow a number would land far from the footprint and the checks
    // at the east edge would fail.
    for (const int cols : {40, 70000}) {
        SCOPED_TRACE(cols);
        ASSERT_TRUE(ProjectBuilder()
                        .north(0, 0)
                        .east(0, 0)
                        .size(cols * 3.0 / 60.0, 0.25)
                        .cells(cols, 5, 3)
                        .elevations([](int, int) { return 100; })
                        .write(box.path("P.tpr")));
        // Twenty columns from the east edge there is room for a's ring on its west side and for
        // b's ring on its east side, in the narrow terrain as in the wide one.
        const int east = cols - 20;
        writeText(
            box.path("ab.geojson"),
            collectionJson(
                {featureJson("\"name\":\"a\",\"z\":200", polygonJson({cellSquare(0, 0, east, 0, east + 3, 5)})),
                 featureJson("\"name\":\"b\",\"z\":0", polygonJson({cellSquare(0, 0, east + 5, 0, east + 7, 5)}))}));
        const BatchResult dry = box.run(
            {"condition", box.path("P.tpr"), "--dry-run", "--flatten", box.path("ab.geojson"), "--level-field", "z"});
        ASSERT_EQ(dry.status, 0) << dry.err;
        const auto lines = dryRunLines(dry.out);
        // a's ring on both sides this time.
        EXPECT_EQ(lines.at("a"), (std::vector<long long>{15, 200, 30}));
        EXPECT_EQ(lines.at("b"), (std::vector<long long>{10, 0, 25}));
        const BatchResult r =
            box.run({"condition", box.path("P.tpr"), "--flatten", box.path("ab.geojson"), "--level-field", "z"});
        ASSERT_EQ(r.status, 0) << r.err;
        // Columns east - 3 to east + 9 change, 13 columns of 5 rows. Compared with the test above,
        // the three columns of a's western ring come on top.
        EXPECT_NE(r.err.find("2 features, 65 cells changed"), std::string::npos) << r.err;
        const std::vector<std::int32_t> got = elevations(box.path("P.bmp"), cols, 5);
        const std::vector<std::int32_t> after = {100, 102, 133, 177, 200, 200, 200, 119, 30, 0, 0, 23, 67, 98, 100};
        // The compared window starts four columns west of a, one cell beyond its ring, so the
        // first and the last value both show terrain that was left alone.
        for (int x = 0; x < 15; ++x)
            EXPECT_EQ(got[static_cast<std::size_t>(2 * cols + east - 4 + x)], after[static_cast<std::size_t>(x)]) << x;
    }
}

// The run marks the cells it changes in their zero-flag bytes, by values no
// cell holds, or beside the raster where the flags hold (nearly) every
// value: whatever the flags of a terrain, the elevations written are the
// same, a changed cell's flag follows its new elevation and every other
// cell keeps its own.
TEST(ConditionBlend, TheFlagsOfCellsLeftAloneAreKeptWhateverTheyHold) {
    BatchSandbox box;
    // 15 rows of 20 make 300 cells, more than the 256 values a byte can take. That is what lets
    // the last case below put every flag value into the raster.
    constexpr int cols = 20, rows = 15;
    writeText(box.path("ab.geojson"),
              collectionJson({featureJson("\"name\":\"a\",\"z\":200", polygonJson({cellSquare(0, 0, 0, 0, 3, rows)})),
                              featureJson("\"name\":\"b\",\"z\":0", polygonJson({cellSquare(0, 0, 5, 0, 7, rows)}))}));
    struct Case {
        const char *name;
        std::uint8_t (*flag)(int x, int y); // nullptr: as the builder writes them
    };
    // The flags are set by plain function pointers, so the lambdas capture nothing and cols is
    // usable in them because it is a constant. The second case leaves most byte values unused and
    // the third leaves none, so the run has to cope with both situations.
    const Case cases[] = {
        {"as written", nullptr},
        {"0, 1 and 2", [](int x, int y) { return static_cast<std::uint8_t>((x + y) % 3); }},
        {"every value", [](int x, int y) { return static_cast<std::uint8_t>((y * cols + x) % 256); }},
    };
    // Holds the elevations of the first case, the one with the builder's own flags. The later
    // cases must produce exactly these.
    std::vector<std::int32_t> plain;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(ProjectBuilder()
                        .north(0, 0)
                        .east(0, 0)
                        .size(1, 0.75)
                        .cells(cols, rows, 3)
                        .elevations([](int x, int y) { return 100 + x + 2 * y; })
                        .write(box.path("P.tpr")));
        std::vector<std::uint8_t> before = readAll(box.path("P.bmp"));
        // The flag is the first byte of a cell, so the cell's offset is also the flag's. Returning
        // a reference lets the same lambda set flags before the run and read them after it.
        auto flagAt = [&](std::vector<std::uint8_t> &bytes, int x, int y) -> std::uint8_t & {
            return bytes[static_cast<std::size_t>(cellOffset(storedRowOfPictureRow(y, rows), x, cols))];
        };
        if (c.flag) {
            // Only the flag bytes change here. The elevations stay as built, so a flag may
            // disagree with its elevation, and the run must not depend on the two matching.
            for (int y = 0; y < rows; ++y)
                for (int x = 0; x < cols; ++x)
                    flagAt(before, x, y) = c.flag(x, y);
            writeFile(box.path("P.bmp"), before);
        }
        const BatchResult r =
            box.run({"condition", box.path("P.tpr"), "--flatten", box.path("ab.geojson"), "--level-field", "z"});
        ASSERT_EQ(r.status, 0) << r.err;
        // Columns 0 to 9 flattened or blended (as in the test above), 10 on
        // left alone.
        EXPECT_NE(r.err.find("2 features, 150 cells changed"), std::string::npos) << r.err;
        std::vector<std::uint8_t> after = readAll(box.path("P.bmp"));
        const std::vector<std::int32_t> got = elevations(box.path("P.bmp"), cols, rows);
        if (plain.empty())
            plain = got;
        EXPECT_EQ(got, plain);
        // This cell belongs to b, whose level is 0. It makes sure the check below meets at least
        // one cell that has to carry the set flag.
        EXPECT_EQ(got[2 * cols + 6], 0);
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < cols; ++x) {
                const std::int32_t e = got[static_cast<std::size_t>(y * cols + x)];
                if (x < 10) {
                    // A changed cell gets a fresh flag from its new elevation, whatever byte stood
                    // there before. A mark left behind by the run would show up here as a wrong
                    // flag.
                    EXPECT_EQ(flagAt(after, x, y), e == 0 ? kZeroFlagSet : 0) << x << "," << y;
                } else {
                    EXPECT_EQ(flagAt(after, x, y), flagAt(before, x, y)) << x << "," << y;
                    EXPECT_EQ(e, 100 + x + 2 * y) << x << "," << y;
                }
            }
        // The sizes are compared first because the header comparison below, and the message it
        // gives, mean little if the file grew or shrank.
        ASSERT_EQ(after.size(), before.size());
        EXPECT_TRUE(std::equal(after.begin(), after.begin() + kRasterHeaderSize, before.begin()));
    }
}

TEST(ConditionWater, ALakeLiesAtItsLowestShoreCellAndTheSeaAtZeroMarkedAsTheImportMarksIt) {
    BatchSandbox box;
    // Gives values from 100 to 122 that jump about from cell to cell, so neighbouring shore cells
    // differ and a level taken from the wrong cell shows.
    auto terrain = [](int x, int y) { return 100 + (7 * x + 13 * y) % 23; };
    // Kept as a lambda because the terrain is needed twice: the first water run changes the file,
    // and the sea run must start from the original.
    auto write = [&] {
        return ProjectBuilder().north(0, 0).east(0, 0).size(0.5, 0.5).cells(10, 10, 3).elevations(terrain).write(
            box.path("P.tpr"));
    };
    ASSERT_TRUE(write());
    // A lake inside, and one in the south-west corner whose shore is only
    // what the terrain holds of it.
    writeText(box.path("lakes.geojson"),
              collectionJson({featureJson("\"name\":\"inner\"", polygonJson({cellSquare(0, 0, 3, 3, 7, 7)})),
                              featureJson("\"name\":\"corner\"", polygonJson({cellSquare(0, 0, -3, 8, 2, 12)}))}));
    const BatchResult r = box.run({"condition", box.path("P.tpr"), "--water", box.path("lakes.geojson")});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::int32_t> got = elevations(box.path("P.bmp"), 10, 10);
    struct Lake {
        int x0, y0, x1, y1; // cells [x0, x1) x [y0, y1)
    };
    for (const Lake lake : {Lake{3, 3, 7, 7}, Lake{0, 8, 2, 10}}) {
        auto inside = [&](int x, int y) { return x >= lake.x0 && x < lake.x1 && y >= lake.y0 && y < lake.y1; };
        // Starts above any elevation and falls to the lowest cell bordering the lake, diagonal
        // neighbours included, with the search cut off at the grid's edges. The inner lake gets
        // 100 from cell (2, 6) and the corner lake 103 from cell (2, 8). Both are side neighbours,
        // so leaving out the diagonals would give the same levels here.
        int lowestShore = 1 << 30;
        for (int y = std::max(0, lake.y0 - 1); y <= std::min(9, lake.y1); ++y)
            for (int x = std::max(0, lake.x0 - 1); x <= std::min(9, lake.x1); ++x)
                if (!inside(x, y))
                    lowestShore = std::min(lowestShore, terrain(x, y));
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x)
                if (inside(x, y)) {
                    EXPECT_EQ(got[static_cast<std::size_t>(y * 10 + x)], lowestShore) << x << "," << y;
                }
    }
    // The cells outside both lakes must keep their values, since a water step flattens without
    // blending its shore.
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            if (!(x >= 3 && x < 7 && y >= 3 && y < 7) && !(x < 2 && y >= 8)) {
                EXPECT_EQ(got[static_cast<std::size_t>(y * 10 + x)], terrain(x, y)) << "no ring around water";
            }

    // The sea: the cells the GTOPO30 import makes of its ocean.
    writeGtopo30Tile(box.path("W020N40.DEM"), 4, [](int, int) { return -9999; });
    const BatchResult imported = box.run({"gtopo30", box.path("W020N40.DEM"), box.path("ocean.tpr"), "--lat", "40:0N",
                                          "--lon", "20:0W", "--width", "2", "--height", "2"});
    ASSERT_EQ(imported.status, 0) << imported.err;
    const std::vector<std::uint8_t> ocean = cellBytes(box.path("ocean.bmp"), 4, 4, 0, 0);
    EXPECT_EQ(ocean, (std::vector<std::uint8_t>{255, 0, 0}));
    ASSERT_TRUE(write());
    // The filter keeps the inner lake alone, so one run checks both that --sea writes the import's
    // bytes and that --where applies to a water step.
    const BatchResult sea = box.run(
        {"condition", box.path("P.tpr"), "--water", box.path("lakes.geojson"), "--where", "name = 'inner'", "--sea"});
    ASSERT_EQ(sea.status, 0) << sea.err;
    for (int y = 3; y < 7; ++y)
        for (int x = 3; x < 7; ++x)
            EXPECT_EQ(cellBytes(box.path("P.bmp"), 10, 10, x, y), ocean) << x << "," << y;
    // Cell (0, 9) is 102 in the terrain. It would be 0 had the corner lake been taken as sea and
    // 103 had it been flattened to its shore.
    EXPECT_EQ(elevations(box.path("P.bmp"), 10, 10)[9 * 10], terrain(0, 9)) << "the filter left the corner out";
}

// The public airport table's columns, a few made-up rows.
const char *const kAirportsCsv =
    "\"id\",\"ident\",\"type\",\"name\",\"latitude_deg\",\"longitude_deg\",\"elevation_ft\",\"continent\","
    "\"iso_country\",\"iso_region\",\"municipality\",\"scheduled_service\",\"gps_code\",\"iata_code\","
    "\"local_code\",\"home_link\",\"wikipedia_link\",\"keywords\"\n"
    "1,\"XXLA\",\"large_airport\",\"Large Field\",0.03,0.05,1000,\"EU\",\"XX\",\"XX-1\",\"Town\",\"yes\","
    "\"XXLA\",\"XLA\",,,,\n"
    "2,\"XXMA\",\"medium_airport\",\"Medium Field\",-0.02,0.09,-15,\"EU\",\"XX\",\"XX-1\",\"Town\",\"yes\","
    "\"XXMA\",,,,,\n"
    "3,\"XXSA\",\"small_airport\",\"Small Field\",0.02,0.11,,\"EU\",\"XX\",\"XX-1\",\"Town\",\"no\",,,,,,\n"
    "4,\"XXHP\",\"heliport\",\"Pad\",0.01,0.01,500,\"EU\",\"XX\",\"XX-1\",\"Town\",\"no\",,,,,,\n"
    "5,\"XXCL\",\"closed\",\"Old Field\",-0.03,0.02,500,\"EU\",\"XX\",\"XX-1\",\"Town\",\"no\",,,,,,\n"
    "6,\"XXSB\",\"seaplane_base\",\"Bay\",0.0,0.13,0,\"EU\",\"XX\",\"XX-1\",\"Town\",\"no\",,,,,,\n"
    "7,\"XXFA\",\"small_airport\",\"Far Field\",10.0,10.0,300,\"EU\",\"XX\",\"XX-1\",\"Town\",\"no\",,,,,,\n";

TEST(ConditionAirports, ThePublicTableReadAsItIs) {
    BatchSandbox box;
    // 0.15 x 0.1 degrees about the equator, at 30 seconds a cell: 18 x 12 cells.
    ASSERT_TRUE(ProjectBuilder()
                    .north(0, 3)
                    .east(0, 0)
                    .size(9, 6)
                    .cells(18, 12, 30)
                    .elevations([](int x, int y) { return 50 + x + y; })
                    .write(box.path("P.tpr")));
    writeText(box.path("airports.csv"), kAirportsCsv);
    // The same grid as the project above, in degrees: west 0, north 0.05 (3 minutes), 30 seconds a
    // cell, 18 columns and 12 rows. It must be kept in step with the builder's values, because the
    // expected cells are computed from it.
    const TerrainGrid grid{0, 0.05, 30.0 / 3600, 18, 12};
    // Counts the cells of a circle with the library's own circle and footprint functions. What
    // this checks is therefore the radius chosen for each kind of airport. The spans are half
    // open, so col1 - col0 is their length.
    auto cellsOf = [&](double lon, double lat, double metres) {
        long long n = 0;
        const std::vector<double> ring = circleRing(lon, lat, metres);
        for (const CellSpan &s : ringFootprint(grid, ring.data(), &kCirclePoints, 1))
            n += s.col1 - s.col0;
        return n;
    };
    BatchResult r =
        box.run({"condition", box.path("P.tpr"), "--dry-run", "--flatten", box.path("airports.csv"), "--blend", "0"});
    ASSERT_EQ(r.status, 0) << r.err;
    auto lines = dryRunLines(r.out);
    // The heliport, the closed field and the seaplane base are left out; the
    // far field meets no cell of the terrain.
    ASSERT_EQ(lines.size(), 3u) << r.out;
    // No radius is given on the command line, so these are the ones the type column stands for:
    // 3000 m for a large, 1500 m for a medium and 700 m for a small airport.
    EXPECT_EQ(lines.at("Large Field")[0], cellsOf(0.05, 0.03, 3000));
    EXPECT_EQ(lines.at("Large Field")[1], 305); // 1000 ft
    EXPECT_EQ(lines.at("Medium Field")[0], cellsOf(0.09, -0.02, 1500));
    EXPECT_EQ(lines.at("Medium Field")[1], -5); // -15 ft
    EXPECT_EQ(lines.at("Small Field")[0], cellsOf(0.11, 0.02, 700));
    EXPECT_GT(lines.at("Large Field")[0], lines.at("Medium Field")[0]);
    EXPECT_GT(lines.at("Medium Field")[0], lines.at("Small Field")[0]);
    // The note counts the far field alone. The three rows left out for their type are not reported
    // as skipped.
    EXPECT_NE(r.err.find("1 feature skipped"), std::string::npos) << r.err;

    // No elevation: the median of the cells inside, as the dry run of the
    // small field alone by the median rule says.
    const std::vector<std::int32_t> terrain = elevations(box.path("P.bmp"), 18, 12);
    std::vector<std::int32_t> inside;
    const std::vector<double> ring = circleRing(0.11, 0.02, 700);
    for (const CellSpan &s : ringFootprint(grid, ring.data(), &kCirclePoints, 1))
        for (int c = s.col0; c < s.col1; ++c)
            inside.push_back(terrain[static_cast<std::size_t>(s.row * 18 + c)]);
    EXPECT_EQ(lines.at("Small Field")[1], levelStatistic(LevelRule::Median, inside));

    // A filter of the user's decides which rows are taken; a heliport then
    // needs a radius of the user's.
    r = box.run({"condition", box.path("P.tpr"), "--dry-run", "--flatten", box.path("airports.csv"), "--where",
                 "type = 'heliport'", "--radius", "400"});
    ASSERT_EQ(r.status, 0) << r.err;
    lines = dryRunLines(r.out);
    ASSERT_EQ(lines.size(), 1u) << r.out;
    EXPECT_EQ(lines.at("Pad")[0], cellsOf(0.01, 0.01, 400));
    // 500 ft are 152.4 m. The elevation column is read as feet here too, without --feet, although
    // the rows were chosen by the user's filter.
    EXPECT_EQ(lines.at("Pad")[1], 152); // 500 ft
}

TEST(ConditionRefusals, BadSourcesAreNamedAndNothingIsWritten) {
    BatchSandbox box;
    ASSERT_TRUE(ProjectBuilder()
                    .north(0, 0)
                    .east(0, 0)
                    .size(0.5, 0.5)
                    .cells(10, 10, 3)
                    .elevations([](int x, int y) { return 10 + x + y; })
                    .write(box.path("P.tpr")));
    // Both files are kept as bytes and compared after each case. The project is not built anew
    // between cases, so a case that wrote something would also make the later ones fail.
    const std::vector<std::uint8_t> project = readAll(box.path("P.tpr")), companion = readAll(box.path("P.bmp"));
    const std::string square = polygonJson({cellSquare(0, 0, 2, 2, 5, 5)});
    writeText(box.path("good.geojson"), collectionJson({featureJson("\"level\":7", square)}));
    writeText(box.path("junk.geojson"), "this is no vector file");
    writeText(box.path("line.geojson"),
              collectionJson({featureJson("\"name\":\"river\"", "{\"type\":\"LineString\",\"coordinates\":[[0.0001,"
                                                                "-0.0001],[0.001,-0.001]]}")}));
    // A collection holding a point and a polygon. It is run with a radius below, so the refusal is
    // for the mixture and not for a point that lacks its radius.
    writeText(box.path("mixed.geojson"),
              collectionJson({featureJson("\"name\":\"both\"", "{\"type\":\"GeometryCollection\",\"geometries\":[" +
                                                                   pointJson(0.0005, -0.0005) + "," + square + "]}")}));
    writeText(box.path("point.geojson"),
              collectionJson({featureJson("\"name\":\"spot\"", pointJson(0.0005, -0.0005))}));
    // Uses the corner 5 N 5 E, five degrees from the terrain. The feature is valid, it just meets
    // no cell, which is an error under --strict and a note without it.
    writeText(box.path("outside.geojson"),
              collectionJson({featureJson("\"level\":7", polygonJson({cellSquare(5, 5, 0, 0, 3, 3)}))}));
    // A shapefile in a local system that has no way to WGS 84.
    const BatchResult shp =
        box.runProgram("/usr/bin/ogr2ogr", {"-f", "ESRI Shapefile", box.path("local.shp"), box.path("good.geojson")});
    ASSERT_EQ(shp.status, 0) << shp.err;
    // Replaces the projection file that ogr2ogr wrote beside the shapefile. The coordinates stay
    // the same, and only the system they claim to be in changes.
    writeText(box.path("local.prj"), "LOCAL_CS[\"site grid\",UNIT[\"metre\",1],AXIS[\"X\",EAST],AXIS[\"Y\",NORTH]]");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string words; // in the one line of the message
    };
    const std::string good = box.path("good.geojson");
    // Status 1 stands for a file the system cannot provide, 2 for a source or an option that
    // condition refuses, and 0 for the note at the end of the table. The file names are part of
    // the expected words where the message quotes them.
    const Case cases[] = {
        {{"--flatten", box.path("missing.geojson")},
         1,
         "'" + box.path("missing.geojson") + "': No such file or directory"},
        {{"--flatten", box.path("junk.geojson")}, 2, "'" + box.path("junk.geojson") + "': not a vector source"},
        {{"--flatten", good, "--layer", "nope"}, 2, "'" + good + "' has no layer 'nope'"},
        {{"--flatten", good, "--level-field", "height"}, 2, "has no field 'height'"},
        {{"--flatten", good, "--where", "level >>> 3"}, 2, "--where \"level >>> 3\" does not parse"},
        {{"--water", box.path("line.geojson")}, 2, "feature river: --water takes polygons, not lines"},
        {{"--flatten", box.path("line.geojson")}, 2, "feature river: --flatten takes polygons and points, not lines"},
        {{"--water", box.path("point.geojson")}, 2, "feature spot: --water takes polygons, not points"},
        {{"--flatten", box.path("mixed.geojson"), "--radius", "50"},
         2,
         "feature both: --flatten takes polygons or points, not a collection of both or others"},
        {{"--flatten", box.path("point.geojson")}, 2, "feature spot: a point needs --radius or --radius-field"},
        {{"--flatten", box.path("local.shp")}, 2, "cannot be transformed to WGS 84"},
        {{"--flatten", box.path("outside.geojson"), "--strict"}, 2, "no usable feature meets the terrain"},
        {{"--layer", "x", "--flatten", good}, 2, "--layer belongs to a step"},
        {{"--flatten", good, "--sea"}, 2, "--sea belongs to a --water step"},
        {{"--water", good, "--blend", "10"}, 2, "--blend belongs to a --flatten step"},
        {{"--flatten", good, "--feet"}, 2, "--feet needs --level-field"},
        {{"--flatten", good, "--level", "mode"}, 2, "--level mode: not median, mean, min or max"},
        {{"--flatten", good, "--blend", "-3"}, 2, "--blend -3"},
        {{}, 2, "no step given"},
        // Without --strict, a source with nothing on the terrain is a note.
        {{"--flatten", box.path("outside.geojson")}, 0, "no usable feature meets the terrain"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = {"condition", box.path("P.tpr")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const BatchResult r = box.run(args);
        SCOPED_TRACE(c.words);
        EXPECT_EQ(r.status, c.status) << r.err;
        // rfind with position 0 tests for a prefix: the message must begin with the program and
        // the command, and not merely contain them.
        EXPECT_EQ(r.err.rfind("orvanta-batch: condition: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.words), std::string::npos) << r.err;
        EXPECT_EQ(readAll(box.path("P.tpr")), project);
        EXPECT_EQ(readAll(box.path("P.bmp")), companion);
    }
}

namespace {

// A target that records what the one entry point asks of it.
class RecordingCondition final : public ConditionTarget {
public:
    // The path points to nothing, so code that asked for the raster could not go on to read one.
    // The call is recorded before the path is returned.
    std::string raster() override {
        calls.push_back("raster");
        return "/nonexistent/raster.bmp";
    }
    // Reports success without storing the bytes, so a write that should not happen shows in calls
    // and not as an error from the target.
    Outcome write(const std::vector<std::uint8_t> &) override {
        calls.push_back("write");
        return Outcome::success();
    }
    // The names of the calls in the order they came. A refusal made from the grid alone leaves
    // this empty.
    std::vector<std::string> calls;
};

} // namespace

// The one call both front ends make refuses a terrain no raster holds from
// the grid's size alone, before its raster is asked for; orvanta-batch
// refuses it alike, before the companion is looked at.
TEST(ConditionRefusals, ATerrainNoRasterHoldsIsRefusedBeforeTheRasterIsRead) {
    BatchSandbox box;
    ASSERT_TRUE(ProjectBuilder().north(0, 0).east(0, 0).size(0.5, 0.5).cells(10, 10, 3).write(box.path("P.tpr")));
    const std::string good = box.path("good.geojson");
    writeText(good, collectionJson({featureJson("\"level\":7", polygonJson({cellSquare(0, 0, 2, 2, 5, 5)}))}));
    // The project text is read once, before the loop changes it, so each case starts from the
    // values of the original project and replaces only its columns and rows.
    const std::string text = readText(box.path("P.tpr"));
    const std::vector<std::uint8_t> companion = readAll(box.path("P.bmp"));
    for (const TerrainLimitCase &k : kTerrainLimitCases) {
        SCOPED_TRACE(k.why);
        // First the library call with a grid of the refused size. The source is a good one and the
        // raster is recorded, so the size is the one reason left for a refusal.
        ConditionRequest request;
        request.grid = TerrainGrid{0, 0, 3.0 / 3600, k.cols, k.rows};
        ConditionStep step;
        step.source = good;
        request.steps = {step};
        RecordingCondition target;
        const ConditionResult r = conditionRaster(request, target);
        EXPECT_EQ(r.kind, OutcomeKind::Refused);
        EXPECT_EQ(r.reason, kTerrainLimitReason);
        EXPECT_TRUE(target.calls.empty());

        // Then the program, with a project file that claims the refused size while its companion
        // still holds 10 x 10 cells. The message must match in full, so a complaint about the
        // companion not fitting the project would fail here.
        ProjectValues v = parseProjectText(text);
        v.cols = k.cols;
        v.rows = k.rows;
        writeText(box.path("P.tpr"), projectText(v));
        // Read back after writing, this is the text the refused run has to leave untouched.
        const std::string lying = readText(box.path("P.tpr"));
        const BatchResult batch = box.run({"condition", box.path("P.tpr"), "--flatten", good});
        EXPECT_EQ(batch.status, 2);
        EXPECT_EQ(batch.err, std::string("orvanta-batch: condition: ") + kTerrainLimitReason + "\n");
        EXPECT_EQ(readText(box.path("P.tpr")), lying);
        EXPECT_EQ(readAll(box.path("P.bmp")), companion);
    }
}

TEST(ConditionRefusals, InvalidFeaturesRepairedEmptyAndOutsideOnesSkippedInOneNote) {
    BatchSandbox box;
    ASSERT_TRUE(ProjectBuilder().north(0, 0).east(0, 0).size(0.5, 0.5).cells(10, 10, 3).write(box.path("P.tpr")));
    // A bow tie crossing itself at the centre of the terrain: GDAL makes two
    // triangles of it, which keep their cells.
    const std::vector<double> bowTie =
        closed({1 * kCell, -1 * kCell, 9 * kCell, -9 * kCell, 9 * kCell, -1 * kCell, 1 * kCell, -9 * kCell});
    writeText(
        box.path("mixed.geojson"),
        collectionJson({featureJson("\"name\":\"tie\",\"level\":9", polygonJson({bowTie})),
                        featureJson("\"name\":\"none\",\"level\":9", "null"),
                        featureJson("\"name\":\"away\",\"level\":9", polygonJson({cellSquare(5, 5, 0, 0, 3, 3)}))}));
    const BatchResult r = box.run({"condition", box.path("P.tpr"), "--dry-run", "--flatten", box.path("mixed.geojson"),
                                   "--level-field", "level", "--blend", "0"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = dryRunLines(r.out);
    ASSERT_EQ(lines.size(), 1u) << r.out;
    // The diagonals run through cell centres. One triangle has 12 centres strictly inside and at
    // most 20 with those on its edges, so more than 20 cells means that both triangles were kept,
    // whichever way the ties go.
    EXPECT_GT(lines.at("tie")[0], 20);
    // The feature with a null geometry and the one five degrees away share a single note, although
    // they are skipped for different reasons.
    EXPECT_NE(r.err.find("2 features skipped"), std::string::npos) << r.err;
}

TEST(ConditionFootprint, ThePointsOfAMultipointCountEachCellOnce) {
    BatchSandbox box;
    ASSERT_TRUE(ProjectBuilder().north(0, 0).east(0, 0).size(1, 1).cells(20, 20, 3).write(box.path("P.tpr")));
    // The point lies off the cell centres and near the middle of the grid. Its 400 m circle
    // reaches about 4.3 cells each way, so neither the circle nor the blend ring is cut off by an
    // edge.
    const double lon = 10.37 * kCell, lat = -9.61 * kCell;
    writeText(box.path("points.geojson"),
              collectionJson({featureJson("\"name\":\"one\"", pointJson(lon, lat)),
                              featureJson("\"name\":\"twice\"", "{\"type\":\"MultiPoint\",\"coordinates\":[[" +
                                                                    number(lon) + "," + number(lat) + "],[" +
                                                                    number(lon) + "," + number(lat) + "]]}")}));
    const BatchResult r = box.run(
        {"condition", box.path("P.tpr"), "--dry-run", "--flatten", box.path("points.geojson"), "--radius", "400"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = dryRunLines(r.out);
    EXPECT_GT(lines.at("one")[0], 20);
    // The circles of the second feature coincide, so their union is one circle. Adding up the
    // cells point by point would double this number, and the same holds for the ring compared
    // below.
    EXPECT_EQ(lines.at("twice")[0], lines.at("one")[0]);
    EXPECT_EQ(lines.at("twice")[2], lines.at("one")[2]);
}

TEST(ConditionRefusals, ASourceTheSystemRefusesIsAFileFailure) {
    // The failures are made by strace, which a machine may lack. The skip returns from the test at
    // once, so nothing below it runs.
    if (!haveStrace())
        GTEST_SKIP() << "strace is not installed";
    BatchSandbox box;
    ASSERT_TRUE(ProjectBuilder().north(0, 0).east(0, 0).size(0.5, 0.5).cells(10, 10, 3).write(box.path("P.tpr")));
    const std::vector<std::uint8_t> companion = readAll(box.path("P.bmp"));
    const std::string source = box.path("good.geojson");
    writeText(source, collectionJson({featureJson("\"level\":7", polygonJson({cellSquare(0, 0, 2, 2, 5, 5)}))}));
    struct Case {
        std::vector<std::string> inject;
        std::string words;
    };
    // The first case fails the opening of the source. The second lets it open and fails the
    // reading, so both places where the system can refuse a file have to end in the same kind of
    // message.
    const Case cases[] = {
        {{"-e", "trace=openat", "-e", "inject=openat:error=EACCES"}, "Permission denied"},
        {{"-e", "trace=read", "-e", "inject=read:error=EIO"}, "Input/output error"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.words);
        // -P limits the injected errors to calls on the source, which leaves the program free to
        // open its libraries and the project. -f follows child processes and threads. The trace
        // goes to /dev/null so that strace's lines do not mix with the standard error compared
        // below.
        std::vector<std::string> options{"-f", "-qq", "-o", "/dev/null", "-P", source};
        options.insert(options.end(), c.inject.begin(), c.inject.end());
        const BatchResult r = runTraced(box, options, {"condition", box.path("P.tpr"), "--flatten", source});
        EXPECT_EQ(r.status, 1) << r.err;
        // The whole of standard error is compared, so the system's own reason must be given once
        // and with nothing added by GDAL.
        EXPECT_EQ(r.err, "orvanta-batch: condition: cannot read '" + source + "': " + c.words + "\n");
        EXPECT_EQ(readAll(box.path("P.bmp")), companion);
    }
}

TEST(ConditionProgress, ABarOnATerminalAndNoneUnderQuiet) {
    BatchSandbox box;
    writeText(box.path("a.geojson"),
              collectionJson({featureJson("\"z\":200", polygonJson({cellSquare(0, 0, 0, 0, 3, 5)}))}));
    // The terrain is built again for each pass, so the elevation checked at the end of the loop
    // was written by that pass and not left over from the one before.
    for (const bool quiet : {false, true}) {
        ASSERT_TRUE(ProjectBuilder()
                        .north(0, 0)
                        .east(0, 0)
                        .size(1, 0.25)
                        .cells(20, 5, 3)
                        .elevations([](int, int) { return 100; })
                        .write(box.path("P.tpr")));
        Terminal terminal;
        std::vector<std::string> args = {"condition",           box.path("P.tpr"), "--flatten",
                                         box.path("a.geojson"), "--level-field",   "z"};
        if (quiet)
            args.push_back("--quiet");
        // The terminal stands in for standard error, which is where the bar is drawn, so what the
        // run printed is read from the terminal and not from the result.
        const BatchResult r = box.run(args, terminal.fd());
        EXPECT_EQ(r.status, 0);
        const std::string shown = terminal.shown();
        if (quiet) {
            EXPECT_EQ(shown.find("Conditioning"), std::string::npos) << shown;
        } else {
            // The start and the end of the bar are looked for separately, because the bar is
            // redrawn as it advances and the text in between varies.
            EXPECT_NE(shown.find("Conditioning ["), std::string::npos) << shown;
            EXPECT_NE(shown.find("] 100%"), std::string::npos) << shown;
        }
        // Checked in both passes: --quiet silences the bar but the run still writes its level of
        // 200.
        EXPECT_EQ(elevations(box.path("P.bmp"), 20, 5)[0], 200);
    }
    // Standard error a file: no bar there.
    const BatchResult r =
        box.run({"condition", box.path("P.tpr"), "--flatten", box.path("a.geojson"), "--level-field", "z"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("Conditioning"), std::string::npos) << r.err;
}

} // namespace
} // namespace orvanta::test
