// Get Data: the location check, where the region starts, the statistics and
// the import picture, on small GTOPO30 tiles and three-second DEMs built here.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <sys/resource.h>
#include <utility>
#include <vector>

#include "import/dem_import.h"
#include "import/region_extract.h"
#include "terrain/bitmap/bitmap_codec.h"
#include "terrain/files/file_util.h"
#include "tests/support/file_bytes.h"
#include "tests/support/recording_import_target.h"

using namespace orvanta;
using orvanta::test::readAll;
using orvanta::test::TempDir;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

using orvanta::test::writeFile;

// A sample at a place in a file or a picture: row, column, 16-bit pattern.
struct At {
    int row, col;
    // Negative heights are given as their two's-complement pattern: -28 m is 0xFFE4.
    std::uint16_t value;
};

// A headerless source of fullRows rows in the layout of its resolution, zero
// except the planted samples, followed by the tail bytes.
Bytes makeSource(int resolution, int fullRows, const std::vector<At> &plants, const Bytes &tail = {}) {
    // Resolution 3 is the only little-endian layout, with 1201 samples a row; other numbers give
    // big-endian rows of 4800 samples. Endianness and row length are tied together here, so a case
    // picks both by its resolution alone.
    const bool bigEndian = resolution != 3;
    const std::size_t rowBytes = bigEndian ? 9600 : 2402;
    Bytes bytes(rowBytes * static_cast<std::size_t>(fullRows), 0);
    for (const At &p : plants) {
        // Two bytes a sample: in a GTOPO30 source, row 180, column 1170 lands at byte 180 x 9600 +
        // 2340 = 1730340. The column is not checked against the row length, so a plant past the
        // last column would land in the next row.
        const std::size_t k = p.row * rowBytes + 2 * static_cast<std::size_t>(p.col);
        const std::uint8_t hi = p.value >> 8, lo = p.value & 0xff;
        // at() throws for a plant beyond the full rows, so a mistyped case fails loudly instead of
        // writing outside the buffer. The tail is appended only afterwards and cannot hold a
        // plant.
        bytes.at(k) = bigEndian ? hi : lo;
        bytes.at(k + 1) = bigEndian ? lo : hi;
    }
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    return bytes;
}

// The picture expected for a region whose cells are all 0 except those given.
Bytes expectedPicture(int rows, int cols, const std::vector<At> &cells) {
    const std::string header = "P6\n" + std::to_string(cols) + " " + std::to_string(rows) + "\n255\n";
    Bytes out(header.begin(), header.end());
    const std::size_t start = out.size();
    out.resize(start + 3 * static_cast<std::size_t>(rows) * cols, 0);
    // Zero cells are pure blue, so blue is preset in the whole raster, starting at the third byte
    // after the header. The given cells then overwrite their own pixels.
    for (std::size_t k = start + 2; k < out.size(); k += 3)
        out[k] = 255;
    for (const At &c : cells) {
        const std::size_t k = start + 3 * (static_cast<std::size_t>(c.row) * cols + c.col);
        // The 16-bit pattern goes into red (high byte) and green (low byte) with blue cleared: 300
        // = 0x012C becomes 1, 44, 0. A cell given as 0 keeps the blue of no data.
        out[k] = c.value >> 8;
        out[k + 1] = c.value & 0xff;
        out[k + 2] = c.value == 0 ? 255 : 0;
    }
    return out;
}

// Where two byte strings first differ, -1 when they are equal; keeps a
// failure's report short for wide pictures.
long long firstDifference(const Bytes &a, const Bytes &b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i)
        if (a[i] != b[i])
            return static_cast<long long>(i);
    // When one string is a prefix of the other, the answer is the shorter length, so a truncated
    // picture is reported as a difference and not as equal.
    return a.size() == b.size() ? -1 : static_cast<long long>(n);
}

// The text in what is added to each failure message, since the helper is shared by many cases and
// the failing line alone would not tell them apart.
void expectStats(const RegionStats &s, int max, int min, int range, int band, const std::string &what) {
    EXPECT_EQ(s.max, max) << what;
    EXPECT_EQ(s.min, min) << what;
    EXPECT_EQ(s.range, range) << what;
    EXPECT_EQ(s.band, band) << what;
}

// Leaves the source and picture paths unset; a test that reads a file fills them in afterwards.
// The location checks and regionStart need only the numbers given here.
RegionRequest request(int resolution, int south, int west, double lat, double lon, int rows, int cols) {
    RegionRequest r;
    r.sourceResolution = resolution;
    r.tileSouth = south;
    r.tileWest = west;
    r.layoutLat = lat;
    r.layoutLon = lon;
    r.regionRows = rows;
    r.regionCols = cols;
    return r;
}

// W020N40 in GTOPO30 mode and W122N37 in three-second mode.
RegionRequest gtopo(double lat, double lon, int rows, int cols) { return request(30, -10, -20, lat, lon, rows, cols); }
RegionRequest threeSecond(double lat, double lon, int rows, int cols) {
    return request(3, 36, -122, lat, lon, rows, cols);
}

// As an unsigned pattern: 65536 - 9999 = 55537 = 0xD8F1. In the picture it turns into a zero cell,
// and in the statistics it counts as 0.
constexpr std::uint16_t kOcean = 0xD8F1; // -9999

} // namespace

// W020N40 spans latitude -10 to 40 and longitude -20 to 20, with both ends accepted; a millionth
// of a degree beyond is refused. The NaN latitude matters because ordered comparisons with NaN are
// false: a check that only looked for values beyond an edge would let it through.
TEST(Region, LocationCheckIncludesBothEdges) {
    struct Case {
        RegionRequest r;
        bool on;
    } cases[] = {
        {gtopo(40, -20, 1, 1), true},
        {gtopo(-10, 20, 1, 1), true},
        {gtopo(15.5, 0, 1, 1), true},
        {gtopo(41, -20, 1, 1), false},
        {gtopo(40.000001, -20, 1, 1), false},
        {gtopo(-10.000001, 0, 1, 1), false},
        {gtopo(20, -20.000001, 1, 1), false},
        {gtopo(20, 20.000001, 1, 1), false},
        {threeSecond(36.5, -121.5, 1, 1), true},
        {threeSecond(37, -121, 1, 1), true},
        {threeSecond(37.5, -121.5, 1, 1), false},
        {threeSecond(36.5, -120.5, 1, 1), false},
        {gtopo(std::nan(""), 0, 1, 1), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(locationOnTile(c.r), c.on) << c.r.sourceResolution << " " << c.r.layoutLat << " " << c.r.layoutLon;
}

// Each pair of neighbours sits on either side of a limit. Band 1 ends at 255, band 2 at 501, and
// from there each band is 256 wide until band 6, which is open-ended from 1270. A negative range,
// as a region without cells gives, falls in band 1.
TEST(Region, RangeBandBoundaries) {
    const std::pair<int, int> cases[] = {{-255, 1}, {0, 1},    {255, 1},  {256, 2},  {501, 2},  {502, 3},  {757, 3},
                                         {758, 4},  {1013, 4}, {1014, 5}, {1269, 5}, {1270, 6}, {65535, 6}};
    for (const auto &[range, band] : cases)
        EXPECT_EQ(rangeBand(range), band) << range;
}

// Converting a double beyond the integer type's range is undefined in C++, so the clamp has to
// come before the conversion. A latitude of -1e300 is far south and a longitude of 1e300 far east,
// hence both indices must stay positive; a wrapped value could turn negative.
TEST(Region, StartFarOffTheTileIsClamped) {
    // Only reachable without the location check; it must not overflow.
    const RegionStart s = regionStart(gtopo(-1e300, 1e300, 1, 1));
    EXPECT_GT(s.row, 0);
    EXPECT_GT(s.col, 0);
    EXPECT_EQ(regionStart(threeSecond(36.5, -121.5, 1, 1)).rowBytes, 2402);
    EXPECT_EQ(regionStart(gtopo(40, -20, 1, 1)).rowBytes, 9600);
}

TEST(Region, AResolutionOfNoRawFormatReadsTheTileAsGtopo30) {
    // The import dialog starts in GTOPO30 mode; any other number keeps it.
    for (const int resolution : {0, 1, 30, 90}) {
        // There are 120 samples to a degree, so half a degree south of 40 is row 0.5 x 120 = 60,
        // and 0.75 degrees east of -20 is column 0.75 x 120 = 90.
        RegionRequest r = gtopo(39.5, -19.25, 1, 1);
        r.sourceResolution = resolution;
        const RegionStart s = regionStart(r);
        EXPECT_EQ(s.row, 60) << resolution;
        EXPECT_EQ(s.col, 90) << resolution;
        EXPECT_EQ(s.rowBytes, 9600) << resolution;
    }
}

namespace {

struct RegionCase {
    // Shown by the trace and by expectStats when a case fails.
    const char *name;
    RegionRequest r;
    int fileRows;           // full rows in the source file
    std::vector<At> plants; // samples in the file (file rows and columns)
    Bytes tail;             // bytes after the full rows
    // For an outcome other than Written, the expected start and picture are not compared; only the
    // statistics and the absence of a picture are.
    GetDataOutcome outcome;
    std::int64_t r0, c0;     // expected start of the region
    std::vector<At> picture; // expected non-zero picture values (region rows and columns)
    // In the order max, min, range, band. The minimum starts at 255 and only falls, so land that
    // lies wholly above 255 m reports 255. A refused case leaves this as {} and so expects the
    // default values of RegionStats.
    RegionStats stats;
};

} // namespace

// Samples just outside a region hold values that would show up in both picture and statistics if
// read: in the first case the 9000 in column 3 of a three-column region would lift the maximum
// from 300. Start positions follow from 120 samples a degree: 38.5 N is (40 - 38.5) x 120 = row
// 180, and 39.99 N is 1.2, truncated to row 1.
TEST(Region, GetDataCases) {
    // clang-format off
    const std::vector<RegionCase> cases = {
        {"north-west corner of W020N40", gtopo(40, -20, 2, 3), 2,
         {{0, 0, 1}, {0, 1, 0x0102}, {0, 2, 300}, {0, 3, 9000}, {1, 0, 4}, {1, 1, 5}, {1, 2, 6}}, {},
         GetDataOutcome::Written, 0, 0,
         {{0, 0, 1}, {0, 1, 0x0102}, {0, 2, 300}, {1, 0, 4}, {1, 1, 5}, {1, 2, 6}}, {300, 1, 299, 2}},
        {"north of the tile", gtopo(41, -20, 2, 2), 2, {{0, 0, 7}}, {}, GetDataOutcome::OutsideTile, 0, 0, {}, {}},
        {"38.5 N 10.25 W", gtopo(38.5, -10.25, 2, 2), 182,
         {{180, 1170, 11}, {180, 1171, 12}, {181, 1170, 13}, {181, 1171, 14},
          // neighbours that an offset one row or column off would pick up
          {179, 1170, 999}, {180, 1169, 999}, {180, 1172, 999}, {181, 1169, 999}},
         {}, GetDataOutcome::Written, 180, 1170,
         {{0, 0, 11}, {0, 1, 12}, {1, 0, 13}, {1, 1, 14}}, {14, 11, 3, 1}},
        // 39 59.5' N, 19 58.5' W: in double steps b x 120 and c x 120 come out
        // just below 1 and 3, so the region starts at row 0, column 2.
        {"just inside a row and a column: the double steps truncate", gtopo(40 - 1.0 / 120, -20 + 3.0 / 120, 2, 2), 3,
         {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {1, 1, 102}, {1, 2, 103}, {1, 3, 104}, {2, 3, 204}}, {},
         GetDataOutcome::Written, 0, 2, {{0, 0, 3}, {0, 1, 4}, {1, 0, 103}, {1, 1, 104}}, {104, 3, 101, 1}},
        {"south edge: every row past the end", gtopo(-10, -20, 3, 4), 2, {{0, 0, 500}, {1, 1, 600}}, {},
         GetDataOutcome::Written, 6000, 0, {}, {0, 0, 0, 1}},
        {"land 800 to 2000: the minimum stays 255", gtopo(40, -20, 2, 2), 2,
         {{0, 0, 800}, {0, 1, 2000}, {1, 0, 1000}, {1, 1, 1500}}, {}, GetDataOutcome::Written, 0, 0,
         {{0, 0, 800}, {0, 1, 2000}, {1, 0, 1000}, {1, 1, 1500}}, {2000, 255, 1745, 6}},
        {"ocean only", gtopo(40, -20, 2, 2), 2, {{0, 0, kOcean}, {0, 1, kOcean}, {1, 0, kOcean}, {1, 1, kOcean}}, {},
         GetDataOutcome::Written, 0, 0, {}, {0, 0, 0, 1}},
        {"negative land kept in the picture, 0 in the statistics", gtopo(40, -20, 1, 3), 1,
         {{0, 0, 0xFFE4}, {0, 1, 100}, {0, 2, 0x8000}}, {}, GetDataOutcome::Written, 0, 0,
         {{0, 0, 0xFFE4}, {0, 1, 100}, {0, 2, 0x8000}}, {100, 0, 100, 1}},
        {"range 255", gtopo(40, -20, 1, 2), 1, {{0, 1, 255}}, {}, GetDataOutcome::Written, 0, 0, {{0, 1, 255}},
         {255, 0, 255, 1}},
        {"range 256", gtopo(40, -20, 1, 2), 1, {{0, 1, 256}}, {}, GetDataOutcome::Written, 0, 0, {{0, 1, 256}},
         {256, 0, 256, 2}},
        {"range 501", gtopo(40, -20, 1, 2), 1, {{0, 1, 501}}, {}, GetDataOutcome::Written, 0, 0, {{0, 1, 501}},
         {501, 0, 501, 2}},
        {"range 502", gtopo(40, -20, 1, 2), 1, {{0, 1, 502}}, {}, GetDataOutcome::Written, 0, 0, {{0, 1, 502}},
         {502, 0, 502, 3}},
        // Row 1 is one byte long: 0x12 then past the end (-1) gives
        // 0x12 * 256 - 1 = 4607; the next samples lie wholly past the end.
        {"half a sample at the end of the file", gtopo(39.99, -20, 1, 3), 1, {}, {0x12}, GetDataOutcome::Written, 1,
         0, {{0, 0, 4607}}, {4607, 0, 4607, 6}},
        {"east of the tile: no data, not the next row", gtopo(40, 19.99, 1, 4), 2,
         {{0, 4798, 7}, {0, 4799, 8}, {1, 0, 900}, {1, 1, 901}}, {}, GetDataOutcome::Written, 0, 4798,
         {{0, 0, 7}, {0, 1, 8}}, {8, 0, 8, 1}},
        {"on the east edge: all off the tile", gtopo(40, 20, 1, 2), 2, {{1, 0, 900}}, {}, GetDataOutcome::Written, 0,
         4800, {}, {0, 0, 0, 1}},
        // Wider than one write of the picture: the pieces after the first
        // must not repeat it.
        {"a row wider than one picture write", gtopo(40, -20, 1, 70000), 1, {{0, 0, 5}, {0, 4799, 6}}, {},
         GetDataOutcome::Written, 0, 0, {{0, 0, 5}, {0, 4799, 6}}, {6, 0, 6, 1}},

        {"3-second: location does not move the region", threeSecond(36.5, -121.5, 2, 2), 3,
         {{0, 0, 0x0102}, {0, 1, 3}, {1, 0, 4}, {1, 1, 5}, {0, 2, 999}, {2, 0, 999}}, {}, GetDataOutcome::Written, 0,
         0, {{0, 0, 0x0102}, {0, 1, 3}, {1, 0, 4}, {1, 1, 5}}, {258, 3, 255, 1}},
        {"3-second: north of the square", threeSecond(37.5, -121.5, 2, 2), 2, {{0, 0, 7}}, {},
         GetDataOutcome::OutsideTile, 0, 0, {}, {}},
        {"3-second: -9999 (F1 D8) and a negative sample", threeSecond(36, -122, 1, 3), 1,
         {{0, 0, kOcean}, {0, 1, 0xFFFB}, {0, 2, 1234}}, {}, GetDataOutcome::Written, 0, 0,
         {{0, 1, 0xFFFB}, {0, 2, 1234}}, {1234, 0, 1234, 5}},
        // Little-endian: the half sample 0x56 then -1 composes 0x56 - 256 < 0.
        {"3-second: half a sample at the end of the file", threeSecond(36.5, -121.5, 1, 3), 0, {}, {0x34, 0x12, 0x56},
         GetDataOutcome::Written, 0, 0, {{0, 0, 0x1234}}, {0x1234, 0, 0x1234, 6}},
        {"3-second: beyond 1201 samples is no data", threeSecond(36.5, -121.5, 2, 1203), 2,
         {{0, 1200, 22}, {1, 0, 900}, {1, 1, 901}}, {}, GetDataOutcome::Written, 0, 0,
         {{0, 1200, 22}, {1, 0, 900}, {1, 1, 901}}, {901, 0, 901, 4}},
    };
    // clang-format on

    TempDir t;
    for (const RegionCase &c : cases) {
        SCOPED_TRACE(c.name);
        RegionRequest r = c.r;
        r.sourcePath = t.file("tile.dem");
        r.picturePath = t.file("temp.ppm");
        // The cases share one picture path. Without the removal, the picture of the case before
        // would still be there when a refused case checks that none was written.
        fs::remove(r.picturePath);
        // The source is written for refused cases too, so that the location is the only reason
        // left for the refusal.
        writeFile(r.sourcePath, makeSource(r.sourceResolution, c.fileRows, c.plants, c.tail));

        const GetDataResult result = getRegionData(r);
        EXPECT_EQ(result.outcome, c.outcome);
        expectStats(result.stats, c.stats.max, c.stats.min, c.stats.range, c.stats.band, c.name);
        if (c.outcome != GetDataOutcome::Written) {
            EXPECT_FALSE(fs::exists(r.picturePath));
            continue;
        }
        // The start is checked separately from the picture, because a region of mostly zero cells
        // looks the same from many starting points. On the south edge, for example, row 6000 can
        // be told only from here.
        const RegionStart start = regionStart(r);
        EXPECT_EQ(start.row, c.r0);
        EXPECT_EQ(start.col, c.c0);
        EXPECT_EQ(firstDifference(readAll(r.picturePath), expectedPicture(r.regionRows, r.regionCols, c.picture)), -1);
    }
}

// A cell counts as past the end when it lies on the tile but the file is too short to hold its
// whole sample. Cells off the tile are left out: the three-second case asks for 1203 columns with
// one row missing, and only the 1201 columns on the square count.
TEST(Region, CellsPastTheEndOfTheFileAreCounted) {
    struct Case {
        const char *name;
        RegionRequest r;
        int fileRows;
        Bytes tail;
        std::int64_t pastEnd;
    };
    const Case cases[] = {
        {"a whole file", gtopo(40, -20, 3, 4), 3, {}, 0},
        {"an empty file", gtopo(40, -20, 3, 4), 0, {}, 12},
        {"two of three rows", gtopo(40, -20, 3, 4), 2, {}, 4},
        {"one byte of the next row: half a sample is past the end", gtopo(39.99, -20, 1, 3), 1, {0x12}, 3},
        // Columns east of the tile are off it, not past the end of the file.
        {"east of the tile in an empty file", gtopo(40, 19.99, 1, 4), 0, {}, 2},
        {"south of the tile", gtopo(-10, -20, 3, 4), 2, {}, 0},
        {"3-second: three bytes", threeSecond(36.5, -121.5, 1, 3), 0, {0x34, 0x12, 0x56}, 2},
        {"3-second: short by a row", threeSecond(36.5, -121.5, 2, 1203), 1, {}, 1201},
    };
    TempDir t;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RegionRequest r = c.r;
        r.sourcePath = t.file("tile.dem");
        r.picturePath = t.file("temp.ppm");
        // No samples are planted, since the count depends on the file's length alone. The outcome
        // is Written even for an empty file: a short source is reported through the count, not as
        // a failure.
        writeFile(r.sourcePath, makeSource(r.sourceResolution, c.fileRows, {}, c.tail));
        const GetDataResult result = getRegionData(r);
        EXPECT_EQ(result.outcome, GetDataOutcome::Written);
        EXPECT_EQ(result.cellsPastEnd, c.pastEnd);
    }
}

TEST(Region, PictureBytes) {
    // Ocean, a cell of exactly 0 m, 272 m and -28 m, byte for byte.
    TempDir t;
    RegionRequest r = gtopo(40, -20, 1, 4);
    r.sourcePath = t.file("W020N40.DEM");
    r.picturePath = t.file("temp.ppm");
    // Column 1 is left unplanted and so holds 0 m, which must come out as the same blue as the
    // ocean cell beside it.
    writeFile(r.sourcePath, makeSource(30, 1, {{0, 0, kOcean}, {0, 2, 272}, {0, 3, 0xFFE4}}));
    ASSERT_EQ(getRegionData(r).outcome, GetDataOutcome::Written);
    const std::string header = "P6\n4 1\n255\n";
    Bytes expected(header.begin(), header.end());
    // Pixel by pixel: ocean and 0 m are 0, 0, 255; 272 = 0x0110 gives 1, 16, 0; -28 = 0xFFE4 gives
    // 255, 228, 0. The bytes are spelled out here without expectedPicture, so a mistake shared by
    // that helper and the importer would still show.
    expected.insert(expected.end(), {0, 0, 255, 0, 0, 255, 0x01, 0x10, 0, 0xFF, 0xE4, 0});
    EXPECT_EQ(readAll(r.picturePath), expected);
}

TEST(Region, ProgressOncePerPictureRow) {
    TempDir t;
    RegionRequest r = gtopo(40, -20, 5, 3);
    r.sourcePath = t.file("W020N40.DEM");
    r.picturePath = t.file("temp.ppm");
    writeFile(r.sourcePath, makeSource(30, 5, {}));
    std::vector<std::pair<int, int>> calls;
    const auto record = [&](int row, int rows) { calls.emplace_back(row, rows); };
    ASSERT_EQ(getRegionData(r, record).outcome, GetDataOutcome::Written);
    // The row counts from 0 and the total stays the same, so the last call is (4, 5) and not (5,
    // 5). A progress display has to add one to reach the end.
    EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{0, 5}, {1, 5}, {2, 5}, {3, 5}, {4, 5}}));

    // Nothing to show when the location is refused or the source is missing.
    calls.clear();
    RegionRequest off = r;
    off.layoutLat = 41;
    const GetDataResult outside = getRegionData(off, record);
    EXPECT_EQ(outside.outcome, GetDataOutcome::OutsideTile);
    EXPECT_EQ(outside.kind, OutcomeKind::Refused);
    // The limits in the message come from the tile's south-west corner and its size: 6000 rows /
    // 120 = 50 degrees up from -10, and 4800 columns / 120 = 40 degrees east from -20.
    EXPECT_EQ(outside.reason, "Location is outside the Area of this DEM File (DEM covers (N) -10 to 40 (E) -20 to 20)");
    RegionRequest missing = r;
    missing.sourcePath = t.file("none.dem");
    EXPECT_EQ(getRegionData(missing, record).outcome, GetDataOutcome::SourceUnreadable);
    EXPECT_TRUE(calls.empty());
}

TEST(Region, UnreadableSourceTouchesNothing) {
    TempDir t;
    // A folder is a case of its own because on Linux fopen can open one for reading, and the error
    // appears only at the first read. It has to be refused before it passes for an empty file,
    // which would be accepted with all its cells past the end.
    fs::create_directory(t.dir() / "folder.dem");
    for (const std::string &source : {std::string(), t.file("missing.dem"), t.file("folder.dem")}) {
        RegionRequest r = gtopo(40, -20, 2, 2);
        r.sourcePath = source;
        r.picturePath = t.file("temp.ppm");
        const GetDataResult result = getRegionData(r);
        EXPECT_EQ(result.outcome, GetDataOutcome::SourceUnreadable) << source;
        EXPECT_EQ(result.kind, OutcomeKind::FileFailure) << source;
        EXPECT_EQ(result.reason, "cannot read '" + source + "': " +
                                     (source == t.file("folder.dem") ? "it is a folder" : "No such file or directory"));
        // The values before a cell has been seen: maximum 0, minimum 255, and a range still at 0
        // because it has not been computed. A region without cells differs in that its range is
        // computed, as 0 - 255.
        expectStats(result.stats, 0, 255, 0, 1, source);
        EXPECT_FALSE(fs::exists(r.picturePath)) << source;
    }
}

TEST(Region, UnwritablePictureKeepsTheStatistics) {
    TempDir t;
    fs::create_directory(t.dir() / "folder.ppm");
    const std::string source = t.file("W020N40.DEM");
    writeFile(source, makeSource(30, 2, {{0, 0, 300}, {1, 1, 700}}));
    // An empty path, a path in a folder that does not exist, and a path that is itself a folder.
    for (const std::string &picture : {std::string(), t.file("missing/temp.ppm"), t.file("folder.ppm")}) {
        RegionRequest r = gtopo(40, -20, 2, 2);
        r.sourcePath = source;
        r.picturePath = picture;
        const GetDataResult result = getRegionData(r);
        EXPECT_EQ(result.outcome, GetDataOutcome::PictureUnwritable) << picture;
        EXPECT_EQ(result.kind, OutcomeKind::FileFailure) << picture;
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix. The system's own wording after the colon differs between the paths and is left
        // open.
        EXPECT_EQ(result.reason.rfind("cannot write the import picture '" + picture + "': ", 0), 0u) << result.reason;
        // The source was readable, so the statistics cover the region even though no picture came
        // of it: the two unplanted cells make the minimum 0, and a range of 700 lies in band 3
        // (502 to 757).
        expectStats(result.stats, 700, 0, 700, 3, picture);
    }
    // Nothing was left behind, and the folder is still a folder.
    EXPECT_EQ(t.names(), (std::vector<std::string>{"W020N40.DEM", "folder.ppm"}));
    EXPECT_TRUE(fs::is_empty(t.dir() / "folder.ppm"));
}

// The region's rows written straight into a bitmap, as a front end that
// writes the raster itself takes them, are the bitmap the import picture
// converts to, with the same statistics, counts and progress; nothing is
// opened for a location that is refused or a source that cannot be read.
TEST(Region, RowsWrittenStraightAreTheBitmapOfThePicture) {
    TempDir t;
    // Bitmap rows are padded to a multiple of four bytes. The widths here need one, two and three
    // bytes of filler: 5 x 3 = 15, 14 x 3 = 42 and 1203 x 3 = 3609.
    struct Case {
        const char *name;
        RegionRequest r;
        int fileRows;
    } cases[] = {
        {"whole rows, every filler width", gtopo(40, -20, 7, 5), 10},
        {"east of the tile and past the end of the file", gtopo(39.9, 19.9, 9, 14), 14},
        {"3-second", threeSecond(36.5, -121.5, 6, 1203), 1201},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RegionRequest r = c.r;
        r.sourcePath = t.file("tile.dem");
        r.picturePath = t.file("temp.ppm");
        // Every sample under the region: land, ocean, 0 m and below sea level.
        const RegionStart start = regionStart(r);
        const int fileCols = r.sourceResolution == 3 ? 1201 : 4800;
        std::vector<At> plants;
        // Plants are clipped to the samples the file really has. One row too many would make
        // makeSource throw, and a column beyond the last would wrap into the next row and
        // overwrite a sample there.
        for (std::int64_t y = start.row; y < std::min<std::int64_t>(start.row + r.regionRows, c.fileRows); ++y)
            for (std::int64_t x = start.col; x < std::min<std::int64_t>(start.col + r.regionCols, fileCols); ++x) {
                const int k = static_cast<int>(31 * y + 7 * x);
                // The tests run in this order, so a multiple of both 11 and 13, such as 143, is
                // ocean. Row 0, column 0 gives k = 0 and is ocean; row 1, column 3 gives 31 + 21 =
                // 52 = 4 x 13 and is 0 m; row 0, column 17 gives 119 = 7 x 17 and is -28 m.
                const std::uint16_t v = k % 11 == 0 ? kOcean : k % 13 == 0 ? 0 : k % 17 == 0 ? 0xFFE4 : k % 1500;
                plants.push_back({static_cast<int>(y), static_cast<int>(x), v});
            }
        writeFile(r.sourcePath, makeSource(r.sourceResolution, c.fileRows, plants, {0x12}));
        std::vector<std::pair<int, int>> viaPicture, straight;
        const GetDataResult picture = getRegionData(r, [&](int row, int rows) { viaPicture.emplace_back(row, rows); });
        ASSERT_EQ(picture.outcome, GetDataOutcome::Written);
        // The converted picture is the reference: the direct route has to give the same bitmap,
        // byte for byte.
        ASSERT_TRUE(convertToBmp24(r.picturePath, t.file("converted.bmp")).ok());

        File bitmap(std::fopen(t.file("straight.bmp").c_str(), "wb"));
        ASSERT_TRUE(bitmap);
        // The opener is a callback, so the rows decide when the bitmap is opened. Here it hands
        // over a file that the test already holds; further down, the same callback shows whether
        // opening was attempted at all.
        const auto rows = importBitmapRows("the bitmap", [&](std::string &) { return bitmap.get(); });
        const GetDataResult result =
            getRegionData(r, rows.get(), [&](int row, int rows) { straight.emplace_back(row, rows); });
        ASSERT_EQ(result.outcome, GetDataOutcome::Written) << result.reason;
        // Closes the bitmap before it is read back; bytes still in the stream's buffer would
        // otherwise be missing from the comparison.
        bitmap.reset();
        EXPECT_EQ(firstDifference(readAll(t.file("straight.bmp")), readAll(t.file("converted.bmp"))), -1);
        expectStats(result.stats, picture.stats.max, picture.stats.min, picture.stats.range, picture.stats.band,
                    "straight");
        EXPECT_EQ(result.cellsPastEnd, picture.cellsPastEnd);
        EXPECT_EQ(straight, viaPicture);
    }

    // The source of the last case is still in place, so only the latitude of 41 can cause this
    // refusal. The second request has a good location but no source.
    RegionRequest refused = gtopo(41, -20, 2, 2);
    refused.sourcePath = t.file("tile.dem");
    RegionRequest unreadable = gtopo(40, -20, 2, 2);
    unreadable.sourcePath = t.file("missing.dem");
    for (const RegionRequest &r : {refused, unreadable}) {
        // Set from inside the opener. Opening a real bitmap for writing would already have emptied
        // an existing file, so it must wait until the location and the source have been accepted.
        bool opened = false;
        const auto rows = importBitmapRows("the bitmap", [&](std::string &) -> std::FILE * {
            opened = true;
            return nullptr;
        });
        EXPECT_NE(getRegionData(r, rows.get()).outcome, GetDataOutcome::Written);
        EXPECT_FALSE(opened);
    }
    // A bitmap that cannot be opened says so, naming it.
    const auto rows = importBitmapRows("the bitmap 'B'", [](std::string &error) -> std::FILE * {
        // The opener reports its failure through the string and a null return; the message then
        // joins the name given to importBitmapRows with this text.
        error = "No space left on device";
        return nullptr;
    });
    RegionRequest r = gtopo(40, -20, 2, 2);
    // The three-second file of the last case serves as a GTOPO30 source here: its 2884803 bytes
    // make 300 full rows of 9600, ample for 2 x 2 cells. The failure therefore comes from the
    // bitmap and not from the source.
    r.sourcePath = t.file("tile.dem");
    const GetDataResult result = getRegionData(r, rows.get());
    EXPECT_EQ(result.outcome, GetDataOutcome::PictureUnwritable);
    EXPECT_EQ(result.reason, "cannot write the bitmap 'B': No space left on device");
}

TEST(Region, FailedWriteLeavesThePreviousPicture) {
    TempDir t;
    RegionRequest r = gtopo(40, -20, 100, 100);
    r.sourcePath = t.file("W020N40.DEM");
    r.picturePath = t.file("temp.ppm");
    // Has to be written before the limit is set, being 960000 bytes long itself. The 1500 sits in
    // the region's very last cell, so it reaches the statistics only if the region is read to the
    // end.
    writeFile(r.sourcePath, makeSource(30, 100, {{0, 0, 1000}, {99, 99, 1500}}));
    const Bytes previous = {'P', '6', '\n', '1', ' ', '1', '\n', '2', '5', '5', '\n', 1, 2, 0};
    writeFile(r.picturePath, previous);

    // A file size limit makes the 30 kB picture fail part-way, as a full
    // disk would; it works for every user, root included.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    // Only the soft limit is lowered. The hard limit stays as it was, because a process without
    // privileges could not raise it again afterwards.
    small.rlim_cur = 4096;
    // By default SIGXFSZ ends the process. With the signal ignored, a write beyond the limit fails
    // with an error instead, which is the path under test.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const GetDataResult result = getRegionData(r);
    // Restored before the first EXPECT, since the limit applies to the whole process and would
    // also cut off a test log written to a file. The limit goes back before the signal handler, so
    // that no write meets the low limit with the default action in force.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(result.outcome, GetDataOutcome::PictureUnwritable);
    // The maximum of 1500 shows that reading went on to the last cell although the picture could
    // not be completed. The unplanted cells give the minimum of 0.
    expectStats(result.stats, 1500, 0, 1500, 6, "whole region");
    EXPECT_EQ(readAll(r.picturePath), previous);
    EXPECT_EQ(t.names(), (std::vector<std::string>{"W020N40.DEM", "temp.ppm"}));
}

TEST(Region, RegionWithoutCellsIsNotWritten) {
    TempDir t;
    const std::string source = t.file("W020N40.DEM");
    writeFile(source, makeSource(30, 1, {{0, 0, 300}}));
    const Bytes previous = {'o', 'l', 'd'};
    // Zero and negative sizes in either direction. The last pair would overflow if rows and
    // columns were multiplied as int.
    const std::pair<int, int> sizes[] = {
        {0, 0}, {0, 4}, {4, 0}, {-1, 4}, {4, -1}, {std::numeric_limits<int>::min(), std::numeric_limits<int>::max()}};
    for (const auto &[rows, cols] : sizes) {
        RegionRequest r = gtopo(40, -20, rows, cols);
        r.sourcePath = source;
        r.picturePath = t.file("temp.ppm");
        // An older picture is put back for each size, to show that a region without cells neither
        // replaces nor empties it.
        writeFile(r.picturePath, previous);
        int calls = 0;
        const GetDataResult result = getRegionData(r, [&](int, int) { ++calls; });
        const std::string what = std::to_string(rows) + " x " + std::to_string(cols);
        EXPECT_EQ(result.outcome, GetDataOutcome::PictureUnwritable) << what;
        // Maximum and minimum keep their starting values 0 and 255, and the range is their
        // difference, -255, which belongs to band 1.
        expectStats(result.stats, 0, 255, -255, 1, what);
        EXPECT_EQ(calls, 0) << what;
        EXPECT_EQ(readAll(r.picturePath), previous) << what;
    }
}

namespace {

// A full three-second DEM, 1201 x 1201 samples of 1 + 2 x row + column, its
// last row and column 30000; then one more row of 30001 that lies beyond the
// square and must never be read.
class ThreeSecondDem : public ::testing::Test {
protected:
    // Both are far above the largest ordinary sample, 1 + 2 x 1199 + 1199 = 3598, so a single edge
    // or extra sample read by mistake shows in the maximum.
    static constexpr std::uint16_t kEdge = 30000, kBeyond = 30001;
    // The extra row is tested first; otherwise its last column would be taken for the edge. No
    // sample is 0, so a zero cell in a picture can only mean no data.
    static std::uint16_t sample(int row, int col) {
        if (row == 1201)
            return kBeyond;
        if (row == 1200 || col == 1200)
            return kEdge;
        return static_cast<std::uint16_t>(1 + 2 * row + col);
    }
    // Built once for the suite, since the file is 1202 x 2402 = 2887204 bytes and the tests only
    // read it. The folder is held by a static pointer until the suite is torn down.
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        Bytes bytes;
        bytes.reserve(2402 * 1202);
        for (int row = 0; row < 1202; ++row)
            for (int col = 0; col < 1201; ++col)
                bytes.insert(bytes.end(), {static_cast<std::uint8_t>(sample(row, col) & 0xff),
                                           static_cast<std::uint8_t>(sample(row, col) >> 8)});
        writeFile(dir_->file("W122N37.dem"), bytes);
    }
    static void TearDownTestSuite() { delete dir_; }

    // The location is the middle of the square, but in three-second mode the region starts at the
    // north-west sample regardless. The picture path is shared by the tests, so the outcome has to
    // be checked before the returned bytes mean anything.
    GetDataResult run(int rows, int cols, Bytes &picture) {
        RegionRequest r = threeSecond(36.5, -121.5, rows, cols);
        r.sourcePath = dir_->file("W122N37.dem");
        r.picturePath = dir_->file("temp.ppm");
        const GetDataResult result = getRegionData(r);
        picture = readAll(r.picturePath);
        return result;
    }
    // Takes a plain function pointer, so sample itself or a lambda without captures can be passed.
    // Zero values are skipped because expectedPicture already paints unlisted cells as no data.
    static Bytes expected(int rows, int cols, std::uint16_t (*value)(int, int)) {
        std::vector<At> cells;
        for (int row = 0; row < rows; ++row)
            for (int col = 0; col < cols; ++col)
                if (const std::uint16_t v = value(row, col))
                    cells.push_back({row, col, v});
        return expectedPicture(rows, cols, cells);
    }

    static TempDir *dir_;
};
TempDir *ThreeSecondDem::dir_ = nullptr;

} // namespace

TEST_F(ThreeSecondDem, SixtyBySixtyMinutesTakesTheFirst1200RowsAndSamples) {
    Bytes picture;
    // Sixty minutes at three seconds a sample are 1200 samples, one fewer than the square holds,
    // so row 1200 and column 1200 with their 30000 stay out.
    const GetDataResult result = run(1200, 1200, picture);
    ASSERT_EQ(result.outcome, GetDataOutcome::Written);
    EXPECT_EQ(firstDifference(picture, expected(1200, 1200, sample)), -1);
    expectStats(result.stats, 1 + 2 * 1199 + 1199, 1, 2 * 1199 + 1199, 6, "1200 x 1200"); // no 30000
}

TEST_F(ThreeSecondDem, ThirtyByFortyFiveMinutesFromTheNorthWestCorner) {
    Bytes picture;
    // Rows come first: 900 rows are 45 minutes of latitude and 600 columns 30 minutes of
    // longitude. Swapping the two would change the maximum from 1 + 1798 + 599 = 2398 to 1 + 1198
    // + 899 = 2098.
    const GetDataResult result = run(900, 600, picture);
    ASSERT_EQ(result.outcome, GetDataOutcome::Written);
    EXPECT_EQ(firstDifference(picture, expected(900, 600, sample)), -1);
    expectStats(result.stats, 1 + 2 * 899 + 599, 1, 2 * 899 + 599, 6, "600 x 900");
}

TEST_F(ThreeSecondDem, RowsBeyondTheSquareAreNoData) {
    // Rows 1201 and 1202 lie south of the square; the file's extra row there
    // is not read.
    Bytes picture;
    const GetDataResult result = run(1203, 2, picture);
    ASSERT_EQ(result.outcome, GetDataOutcome::Written);
    // Row 1200 is still part of the square and supplies the maximum of 30000. Reading the file's
    // extra row would make that 30001, and the rows replaced by no data bring the minimum down to
    // 0.
    const auto value = [](int row, int col) -> std::uint16_t { return row > 1200 ? 0 : sample(row, col); };
    EXPECT_EQ(firstDifference(picture, expected(1203, 2, value)), -1);
    expectStats(result.stats, kEdge, 0, kEdge, 6, "1203 rows");
}

// Get Data is one call for both front ends: a location off the tile is
// refused before a row is written and the target is not asked to conclude;
// a region read whole has the target put the terrain in place once, with
// the region's size, the source's cell size, the statistics and the tile's
// folder; a target that cannot is ConversionFailed with its reason.
TEST(Region, TheOneCallHasItsTargetConcludeOnlyOnceTheRowsAreIn) {
    TempDir t;
    const std::string tile = t.file("W020N40.DEM");
    writeFile(tile, makeSource(30, 2, {{0, 0, 300}, {1, 1, 5}}));
    RegionRequest off = gtopo(41, -20, 2, 2);
    off.sourcePath = tile;
    // The recording target writes its rows to the path given here, so the absence of that file
    // shows that no row was started, while concluded counts the calls made after the rows.
    test::RecordingImportTarget refused(t.file("refused.ppm"));
    const DemImportResult outside = importDem(off, kGtopo30Source, refused);
    EXPECT_EQ(outside.outcome, DemImportOutcome::OutsideTile);
    EXPECT_EQ(outside.kind, OutcomeKind::Refused);
    EXPECT_EQ(refused.concluded, 0);
    EXPECT_FALSE(fs::exists(t.file("refused.ppm")));

    RegionRequest r = gtopo(40, -20, 2, 2);
    r.sourcePath = tile;
    test::RecordingImportTarget target(t.file("done.ppm"));
    const DemImportResult done = importDem(r, kGtopo30Source, target);
    ASSERT_TRUE(done.ok()) << done.reason;
    EXPECT_EQ(done.outcome, DemImportOutcome::Imported);
    EXPECT_EQ(target.concluded, 1);
    EXPECT_EQ(readAll(t.file("done.ppm")), expectedPicture(2, 2, {{0, 0, 300}, {1, 1, 5}}));
    EXPECT_EQ(target.state.rows, 2);
    EXPECT_EQ(target.state.cols, 2);
    // Follows from the GTOPO30 source passed to importDem; the request's rows and columns do not
    // enter into it.
    EXPECT_EQ(target.state.cellSize, 30);
    EXPECT_EQ(target.state.maxAlt, 300);
    EXPECT_EQ(target.state.minAlt, done.stats.min);
    EXPECT_EQ(target.state.demDir, folderOf(tile));

    test::RecordingImportTarget failing(t.file("failing.ppm"));
    // The answer the target will give when asked to conclude, so it has to be set before the
    // import. The rows themselves are read and written as in the run before.
    failing.conclusion = Outcome::fileFailure("cannot put the terrain in place");
    const DemImportResult failed = importDem(r, kGtopo30Source, failing);
    EXPECT_EQ(failed.outcome, DemImportOutcome::ConversionFailed);
    EXPECT_EQ(failed.kind, OutcomeKind::FileFailure);
    // The target's kind and reason are passed on unchanged; only the outcome is the import's own.
    EXPECT_EQ(failed.reason, "cannot put the terrain in place");
    // The state keeps its initial 0 rows, so a failed conclusion records no terrain.
    EXPECT_EQ(failing.state.rows, 0);
}
