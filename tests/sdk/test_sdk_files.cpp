// The SDK's input files: the INF and the BIL header as golden texts, and the
// raw DEM byte for byte from small rasters.
#include <gtest/gtest.h>

#include <array>
#include <clocale>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "sdk/dem_file.h"
#include "sdk/hdr_file.h"
#include "sdk/inf_file.h"
#include "terrain/raster/cell.h"
#include "terrain/raster/raster_layout.h"
#include "tests/support/file_bytes.h"
#include "tests/support/locale_guard.h"
#include "tests/support/temp_dir.h"
#include "tests/support/terrain_limits.h"

using namespace orvanta;
using orvanta::test::readAll;
using orvanta::test::readText;
namespace fs = std::filesystem;

namespace {

// Gives each test its own temporary folder, because GoogleTest builds a new fixture object for
// every TEST_F. The text tests compare whole INF and header files or search for single lines. The
// DEM tests build a small raster with writeCells, export it with writeDemFile and compare the
// bytes with literals or with demOf, which works out the same result independently. The two plain
// TESTs check pure calculations and need no folder.
class SdkFilesTest : public ::testing::Test {
private:
    // Must stay declared above dir: members are initialised in declaration order, and dir takes
    // its value from this object.
    test::TempDir temp_;

public:
    const fs::path dir = temp_.dir();
};

// N 50 30', W 5 15', 120 x 120 cells of 30 arc-seconds.
SdkTerrain welshCoast() {
    // 120 cells of 30 arc-seconds make 3600 arc-seconds, so the area is one degree on each side.
    // South and west are negative, which is why W 5 15' is -5.25.
    SdkTerrain t;
    t.latitude = 50.5;
    t.longitude = -5.25;
    t.rows = 120;
    t.cols = 120;
    t.cellSize = 30;
    return t;
}

} // namespace

TEST_F(SdkFilesTest, InfHasItsNineteenLinesWithEveryBlank) {
    const fs::path inf = dir / "area.inf";
    // The DEM path is only split into folder and name for the text. No DEM exists at /data/dem,
    // and the write still succeeds.
    ASSERT_TRUE(writeInfFile(inf.string(), "/data/dem/area.dem", "/data/tmf", welshCoast()).ok());
    // Compared as one string, so the uneven indents, the blanks before the line ends and the CR LF
    // pairs are all part of what is fixed here. Changing a single blank in the writer fails this
    // test.
    EXPECT_EQ(readText(inf), "[Destination]\r\n"
                             "  LOD = Auto\r\n"
                             "  DestDir = \"/data/tmf\" \r\n"
                             "  DestBaseFileName = \"temp\"  \r\n"
                             "  UseSourceDimensions = 1 \r\n"
                             "\r\n"
                             "[Source] \r\n"
                             "  Type = ElevS16LSB \r\n"
                             "   SourceDir = \"/data/dem/\" \r\n"
                             "   SourceFile = \"area.dem\" \r\n"
                             "   CellType = S16LSB \r\n"
                             "   NullCellValue = -9999 \r\n"
                             "   Lat = 50.500000 \r\n"
                             "   Lon = -5.250000 \r\n"
                             "   NumOfCellsPerLine = 120 \r\n"
                             "   NumOfLines = 120 \r\n"
                             "   CellXdimensionDeg = 0.008333333333 \r\n"
                             "   CellYdimensionDeg = 0.008333333333 \r\n"
                             "   ScaleInMeters = 1.0 \r\n");
}

TEST_F(SdkFilesTest, InfLevelOfDetailLine) {
    // The list holds "Auto", "0" .. "15"; typed text leaves no entry
    // selected (-1), which cannot name a level and writes Auto.
    const std::pair<int, std::string> cases[] = {
        {0, "  LOD = Auto\r\n"}, {1, "  LOD = 0\r\n"},     {2, "  LOD = 1\r\n"},
        {16, "  LOD = 15\r\n"},  {-1, "  LOD = Auto\r\n"},
    };
    for (const auto &[index, line] : cases) {
        SdkTerrain t = welshCoast();
        t.lodIndex = index;
        const std::string text = infText("", "", t);
        // 15 is the length of the first line, "[Destination]" with its 13 characters plus CR LF,
        // so the comparison starts exactly at the LOD line.
        EXPECT_EQ(text.substr(15, line.size()), line) << "index " << index;
    }
}

TEST_F(SdkFilesTest, InfCellSizeInDegreesForEveryResolution) {
    // Arc-seconds divided by 3600 and printed with twelve decimals: 7.5 / 3600 gives
    // 0.002083333333. A size of 0 is written as plain zeros and not refused.
    const std::pair<double, const char *> cases[] = {
        {30, "0.008333333333"},   {15, "0.004166666667"}, {7.5, "0.002083333333"},
        {3.75, "0.001041666667"}, {3, "0.000833333333"},  {0, "0.000000000000"},
    };
    for (const auto &[cellSize, degrees] : cases) {
        SdkTerrain t = welshCoast();
        t.cellSize = cellSize;
        const std::string text = infText("", "", t);
        EXPECT_NE(text.find(std::string("   CellXdimensionDeg = ") + degrees + " \r\n"), std::string::npos) << cellSize;
        EXPECT_NE(text.find(std::string("   CellYdimensionDeg = ") + degrees + " \r\n"), std::string::npos) << cellSize;
        // The header must give the same digits as the INF, though its line has other spacing and
        // no blank before the CR LF.
        EXPECT_NE(hdrText(t).find(std::string("XDIM          ") + degrees + "\r\n"), std::string::npos) << cellSize;
    }
}

TEST_F(SdkFilesTest, InfSplitsTheDemPathAtItsLastSeparator) {
    struct Case {
        const char *dem, *folder, *file;
    };
    // Both the slash and the backslash count as separators, and whichever comes last wins, even in
    // a path that mixes them. The folder keeps its closing separator. A bare file name gives an
    // empty folder, and an empty path gives two empty strings.
    const Case cases[] = {
        {"/tmp/orvanta-x/temp.dem", "/tmp/orvanta-x/", "temp.dem"},
        {"C:\\temp.dem", "C:\\", "temp.dem"},
        {"/data/my dems\\w020n40.dem", "/data/my dems\\", "w020n40.dem"},
        {"temp.dem", "", "temp.dem"},
        {"", "", ""},
    };
    for (const Case &c : cases) {
        const std::string text = infText(c.dem, "/out", welshCoast());
        // Folder and file are searched for as one run of two lines, so this also fixes their order
        // and that nothing stands between them.
        EXPECT_NE(
            text.find(std::string("   SourceDir = \"") + c.folder + "\" \r\n   SourceFile = \"" + c.file + "\" \r\n"),
            std::string::npos)
            << c.dem;
    }
}

TEST_F(SdkFilesTest, NumbersIgnoreACommaDecimalLocale) {
    const fs::path inf = dir / "de.inf", hdr = dir / "de.hdr";
    SdkTerrain t = welshCoast();
    t.cellSize = 7.5;
    // The results are carried out of the guarded block and asserted after it, so that the files
    // are read back and judged once the guard's lifetime is over.
    bool infWritten = false, hdrWritten = false;
    {
        const orvanta::test::LocaleGuard guard;
        // Without a comma locale in force the checks below would pass for any formatter, so a
        // machine lacking the locale fails here instead of passing without testing anything.
        ASSERT_NE(orvanta::test::useCommaDecimalLocale(), nullptr) << "the build makes this locale";
        infWritten = writeInfFile(inf.string(), "/d/x.dem", "/o", t).ok();
        hdrWritten = writeHdrFile(hdr.string(), t).ok();
    }
    ASSERT_TRUE(infWritten && hdrWritten);
    const std::string text = readText(inf);
    // A formatter that followed the locale would write 50,500000 here.
    EXPECT_NE(text.find("   Lat = 50.500000 \r\n   Lon = -5.250000 \r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("   CellXdimensionDeg = 0.002083333333 \r\n"), std::string::npos) << text;
    EXPECT_NE(readText(hdr).find("ULXMAP        -5.250000000000\r\n"), std::string::npos);
}

TEST_F(SdkFilesTest, TextFilesReplaceAnOldFileAndReportAFolderThatIsNotThere) {
    const fs::path inf = dir / "old.inf";
    std::ofstream(inf) << "an older and much longer file than the INF that replaces it, to show no tail is left "
                          "behind ........................................................................"
                          "...................................................................................";
    ASSERT_TRUE(writeInfFile(inf.string(), "", "", SdkTerrain{}).ok());
    // The file must hold exactly what infText returns for the same arguments, which lets other
    // tests check the text alone without writing a file.
    EXPECT_EQ(readText(inf), infText("", "", SdkTerrain{}));

    const fs::path missing = dir / "no such folder" / "x.inf";
    const Outcome inf2 = writeInfFile(missing.string(), "", "", SdkTerrain{});
    EXPECT_EQ(inf2.kind, OutcomeKind::FileFailure);
    // The reason has to name the full path that failed, since it is the text that tells a user
    // which file was meant.
    EXPECT_NE(inf2.reason.find(missing.string()), std::string::npos) << inf2.reason;
    const Outcome hdr = writeHdrFile((dir / "no such folder" / "x.hdr").string(), SdkTerrain{});
    EXPECT_EQ(hdr.kind, OutcomeKind::FileFailure);
    // A failed write must not create the missing folder on the way.
    EXPECT_FALSE(fs::exists(dir / "no such folder"));
}

TEST_F(SdkFilesTest, HdrHasItsFourteenLines) {
    SdkTerrain t;
    // Rows and columns differ on purpose, so swapping them would show. The row byte counts follow
    // from the columns: 240 cells of 2 bytes are 480, with no filler counted.
    t.rows = 120;
    t.cols = 240;
    t.cellSize = 15;
    t.latitude = 50;
    t.longitude = -5.25;
    const fs::path hdr = dir / "area.hdr";
    ASSERT_TRUE(writeHdrFile(hdr.string(), t).ok());
    EXPECT_EQ(readText(hdr), "BYTEORDER      L\r\n"
                             "LAYOUT       BIL\r\n"
                             "NROWS         120\r\n"
                             "NCOLS         240\r\n"
                             "NBANDS        1\r\n"
                             "NBITS         16\r\n"
                             "BANDROWBYTES         480\r\n"
                             "TOTALROWBYTES        480\r\n"
                             "BANDGAPBYTES         0 \r\n"
                             "NODATA        -9999 \r\n"
                             "ULXMAP        -5.250000000000\r\n"
                             "ULYMAP        50.000000000000\r\n"
                             "XDIM          0.004166666667\r\n"
                             "YDIM          0.004166666667\r\n");
}

TEST_F(SdkFilesTest, HdrOfTheStartStateCarriesZeros) {
    // A default terrain has no size, position or cell size, yet the header is still complete. The
    // fixed entries, such as NBITS and NODATA, keep their values.
    EXPECT_EQ(hdrText(SdkTerrain{}), "BYTEORDER      L\r\n"
                                     "LAYOUT       BIL\r\n"
                                     "NROWS         0\r\n"
                                     "NCOLS         0\r\n"
                                     "NBANDS        1\r\n"
                                     "NBITS         16\r\n"
                                     "BANDROWBYTES         0\r\n"
                                     "TOTALROWBYTES        0\r\n"
                                     "BANDGAPBYTES         0 \r\n"
                                     "NODATA        -9999 \r\n"
                                     "ULXMAP        0.000000000000\r\n"
                                     "ULYMAP        0.000000000000\r\n"
                                     "XDIM          0.000000000000\r\n"
                                     "YDIM          0.000000000000\r\n");
}

// ---- the raw DEM ----------------------------------------------------------

namespace {

using Bytes = std::vector<std::uint8_t>;

// A raster whose picture cell (x, y) holds the three bytes cell(x, y).
template <typename F> void writeCells(const fs::path &path, int cols, int rows, F cell) {
    // An ASSERT needs a function returning void, which is why this helper returns nothing. A
    // failure here leaves only the helper, and the calling test runs on. The callback's y is the
    // picture row, with 0 in the north, whatever the order in which rows are stored.
    ASSERT_TRUE(writeRaster(path.string(), {.cols = cols, .rows = rows}, [&](std::int32_t y, std::uint8_t *cells) {
        for (int x = 0; x < cols; ++x) {
            const std::array<std::uint8_t, 3> c = cell(x, y);
            std::copy(c.begin(), c.end(), cells + 3 * x);
        }
    }));
}

// Of the three bytes, the first is the flag and the other two are the elevation, low byte first:
// 272 is 0x0110 and is held as 0x10, 0x01.
std::array<std::uint8_t, 3> elevation(std::int64_t e) {
    std::array<std::uint8_t, 3> c{};
    encodeCell(c.data(), e);
    return c;
}

// The DEM expected of a raster: picture rows top to bottom, each cell's two
// elevation bytes, or the base where both are 0.
Bytes demOf(int cols, int rows, const std::function<std::array<std::uint8_t, 3>(int, int)> &cell, std::uint16_t base) {
    Bytes out;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) {
            const auto c = cell(x, y);
            // The flag in c[0] is left out on purpose: only the two elevation bytes decide whether
            // a cell is zero and takes the base.
            const bool zero = c[1] == 0 && c[2] == 0;
            // The base is split low byte first like the copied cells, so -5 as 0xFFFB goes out as
            // FB FF.
            out.push_back(zero ? static_cast<std::uint8_t>(base & 0xff) : c[1]);
            out.push_back(zero ? static_cast<std::uint8_t>(base >> 8) : c[2]);
        }
    return out;
}

// Sets only what the DEM tests vary. Position and cell size stay at their defaults, and a base of
// 0 leaves zero cells at zero.
SdkTerrain sized(int cols, int rows, double base = 0) {
    SdkTerrain t;
    t.cols = cols;
    t.rows = rows;
    t.baseElevation = base;
    return t;
}

} // namespace

TEST_F(SdkFilesTest, DemRowsRunNorthToSouthWithoutTheRasterFiller) {
    // 5 columns: stride 16, one filler byte a row. Stored row 1 (north)
    // starts at byte 70 and comes first.
    const fs::path raster = dir / "r.bmp", dem = dir / "r.dem";
    // The north row holds 1000 to 1004 and the south row 2000 to 2004. 1000 is 0x03E8, hence E8 03
    // at the start; a DEM in stored order would open with D0 07 instead.
    writeCells(raster, 5, 2, [](int x, int y) { return elevation(1000 * (y + 1) + x); });
    ASSERT_TRUE(writeDemFile(raster.string(), dem.string(), sized(5, 2)).ok());
    EXPECT_EQ(readAll(dem.string()), (Bytes{0xE8, 0x03, 0xE9, 0x03, 0xEA, 0x03, 0xEB, 0x03, 0xEC, 0x03,
                                            0xD0, 0x07, 0xD1, 0x07, 0xD2, 0x07, 0xD3, 0x07, 0xD4, 0x07}));

    // 4 x 4: 32 bytes, opening with the north-west cell.
    writeCells(raster, 4, 4, [](int x, int y) { return elevation(x == 0 && y == 0 ? 8848 : 1 + x + 4 * y); });
    ASSERT_TRUE(writeDemFile(raster.string(), dem.string(), sized(4, 4)).ok());
    const Bytes out = readAll(dem.string());
    ASSERT_EQ(out.size(), 32u);
    EXPECT_EQ(out[0], 0x90);
    EXPECT_EQ(out[1], 0x22);
}

TEST_F(SdkFilesTest, DemCopiesElevationBytesAndLiftsOnlyZeroCellsToTheBase) {
    // Row 0: 272 m; the flag set on a cell that is not zero; a zero cell
    // with its flag clear; a stored 65516 (-20 m in the signed file); a
    // proper zero cell.
    const std::array<std::uint8_t, 3> cells[] = {
        {0, 0x10, 0x01}, {255, 0x10, 0x01}, {0, 0, 0}, {0, 0xEC, 0xFF}, {255, 0, 0},
    };
    const fs::path raster = dir / "r.bmp", dem = dir / "r.dem";
    auto cell = [&](int x, int) { return cells[x]; };
    writeCells(raster, 5, 1, cell);

    // Fractions are cut towards zero, not rounded: 12.9 gives 12 and -5.7 gives -5. Negative bases
    // are written as two's complement, so -100 becomes 0xFF9C.
    const std::pair<double, std::uint16_t> bases[] = {
        {12, 0x000C}, {-5, 0xFFFB}, {0, 0}, {12.9, 0x000C}, {-5.7, 0xFFFB}, {100, 0x0064}, {-100, 0xFF9C},
    };
    for (const auto &[base, bits] : bases) {
        EXPECT_EQ(baseElevationBits(base), bits) << base;
        ASSERT_TRUE(writeDemFile(raster.string(), dem.string(), sized(5, 1, base)).ok());
        EXPECT_EQ(readAll(dem.string()), demOf(5, 1, cell, bits)) << base;
    }
    // Checks the file left by the loop's last pass, so the base of -100 must stay last in the
    // list. The literal bytes also guard against demOf and the writer sharing one mistake: only
    // the third and fifth cells become 9C FF, while the flagged 272 and the stored 65516 are
    // copied.
    EXPECT_EQ(readAll(dem.string()), (Bytes{0x10, 0x01, 0x10, 0x01, 0x9C, 0xFF, 0xEC, 0xFF, 0x9C, 0xFF}));
}

TEST_F(SdkFilesTest, DemReportsEachRowBeforeWritingIt) {
    const fs::path raster = dir / "r.bmp", dem = dir / "r.dem";
    writeCells(raster, 4, 3, [](int, int) { return elevation(7); });
    std::vector<std::pair<int, int>> calls;
    ASSERT_TRUE(writeDemFile(raster.string(), dem.string(), sized(4, 3), [&](int done, int total) {
                    calls.emplace_back(done, total);
                }).ok());
    // The count given for a row starts at 1 and ends at the total, so the last call reads as
    // complete.
    EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{1, 3}, {2, 3}, {3, 3}}));
}

TEST_F(SdkFilesTest, DemOfAShortRasterGivesTheMissingCellsTheBase) {
    // The state says 4 x 3, the file ends two cells into the middle row:
    // the last stored row (north) is missing whole, the middle one in part.
    const fs::path raster = dir / "r.bmp", dem = dir / "r.dem";
    auto cell = [](int x, int y) { return elevation(100 + 10 * y + x); };
    writeCells(raster, 4, 3, cell);
    // Rows are stored from the south upwards at 12 bytes each. What remains is the whole south row
    // and 6 bytes, or two cells, of the middle row. That leaves 2 + 4 = 6 cells missing.
    fs::resize_file(raster, kRasterHeaderSize + 12 + 6);

    const DemWriteResult r = writeDemFile(raster.string(), dem.string(), sized(4, 3, 25));
    // The result is RasterShort and not a plain success, but the DEM has been written in full,
    // with the gaps filled.
    EXPECT_EQ(r.outcome, DemOutcome::RasterShort);
    EXPECT_EQ(r.missingCells, 6);
    EXPECT_FALSE(r.reason.empty());
    // North row missing, the middle row's two western cells there, the
    // south row whole.
    const int lows[12] = {25, 25, 25, 25, 110, 111, 25, 25, 120, 121, 122, 123};
    Bytes expected;
    for (int low : lows) {
        // All the values are below 256, so each high byte is 0.
        expected.push_back(static_cast<std::uint8_t>(low));
        expected.push_back(0);
    }
    EXPECT_EQ(readAll(dem.string()), expected);
    // The count worked out from the file size alone must agree with the one the export reports.
    EXPECT_EQ(rasterMissingCells(static_cast<long long>(fs::file_size(raster)), {.cols = 4, .rows = 3}), 6);

    // A script's export writes nothing from it, and says the same.
    std::ofstream(dem, std::ios::binary) << "older DEM";
    // The last argument asks for a whole raster only. The shortage has to be found before the DEM
    // is opened for writing, or the older file would already be emptied.
    const DemWriteResult strict = writeDemFile(raster.string(), dem.string(), sized(4, 3, 25), {}, {true});
    EXPECT_EQ(strict.outcome, DemOutcome::RasterShort);
    EXPECT_EQ(strict.missingCells, 6);
    EXPECT_EQ(readText(dem), "older DEM");
    // Growing the file back fills the gap with zero bytes. Completeness is judged by size, so the
    // strict export now succeeds.
    fs::resize_file(raster, static_cast<std::uintmax_t>(rasterFileSize({.cols = 4, .rows = 3})));
    EXPECT_TRUE(writeDemFile(raster.string(), dem.string(), sized(4, 3, 25), {}, {true}).ok());
}

TEST(SdkRasterSize, MissingCellsCountEachRowAndAPartCellAsMissing) {
    // 5 columns: 15 bytes of cells and 1 filler byte a row, 3 rows.
    const struct {
        long long bytes;
        std::int64_t missing;
    } cases[] = {
        {54 + 16 * 3, 0},
        {54 + 16 * 2 + 15, 0},
        {54 + 16 * 2 + 14, 1},
        {54 + 16 * 2, 5},
        {54 + 16 + 3, 9},
        {54, 15},
        {0, 15},
        {-1, 15},
    };
    for (const auto &c : cases)
        EXPECT_EQ(rasterMissingCells(c.bytes, {.cols = 5, .rows = 3}), c.missing) << c.bytes;
    // Without rows there is nothing to miss, even in an empty file.
    EXPECT_EQ(rasterMissingCells(0, {.cols = 5, .rows = 0}), 0);
}

TEST_F(SdkFilesTest, DemRowsWiderThanOnePieceStayWhole) {
    // Rows are read in pieces of 65536 cells; a row of 65539 spans two, and
    // the raster ends inside the second piece of the northern row.
    constexpr int cols = 65539;
    const fs::path raster = dir / "wide.bmp", dem = dir / "wide.dem";
    // Every fifth cell is zero and takes the base; the others lie between 1 and 30000. The zero
    // cell at x = 65535 is the last of the first piece, so lifting to the base is tested right at
    // the seam.
    auto cell = [](int x, int y) { return elevation(x % 5 == 0 ? 0 : 1 + (x + 7 * y) % 30000); };
    writeCells(raster, cols, 2, cell);
    const std::int64_t stride = rasterStride(cols);
    // The south row is stored first and stays whole. The north row keeps 65537 cells, which is the
    // full first piece and one cell of the second, so two are missing.
    fs::resize_file(raster, static_cast<std::uintmax_t>(kRasterHeaderSize + stride + 3 * 65537));

    const DemWriteResult r = writeDemFile(raster.string(), dem.string(), sized(cols, 2, 3));
    EXPECT_EQ(r.outcome, DemOutcome::RasterShort);
    EXPECT_EQ(r.missingCells, 2);
    Bytes expected = demOf(cols, 2, cell, 3);
    // The north row comes first in the DEM, so cell x stands at byte 2 * x. Neither 65537 nor
    // 65538 is a multiple of 5, so both held real elevations that the base must replace here.
    for (int x = 65537; x < cols; ++x) {
        expected[2 * x] = 3;
        expected[2 * x + 1] = 0;
    }
    EXPECT_EQ(readAll(dem.string()), expected);
}

TEST_F(SdkFilesTest, DemFailures) {
    const fs::path raster = dir / "r.bmp", dem = dir / "r.dem";

    // No raster: the DEM is left existing and empty.
    std::ofstream(dem) << "older DEM";
    const DemWriteResult noRaster = writeDemFile(raster.string(), dem.string(), sized(4, 4));
    EXPECT_EQ(noRaster.outcome, DemOutcome::RasterUnreadable);
    EXPECT_TRUE(fs::exists(dem));
    EXPECT_EQ(fs::file_size(dem), 0u);

    // Asked for a whole raster only, not even an empty DEM is left.
    fs::remove(dem);
    // The older DEM was removed above, so this shows that the strict export creates nothing, not
    // merely that it leaves a file alone.
    EXPECT_EQ(writeDemFile(raster.string(), dem.string(), sized(4, 4), {}, {true}).outcome,
              DemOutcome::RasterUnreadable);
    EXPECT_FALSE(fs::exists(dem));

    // A folder is no raster either.
    fs::create_directory(raster);
    EXPECT_EQ(writeDemFile(raster.string(), dem.string(), sized(4, 4)).outcome, DemOutcome::RasterUnreadable);
    // Clears the folder away so that the next case has no raster at all, and so that writeCells
    // can later create a file of this name.
    fs::remove(raster);

    // A DEM that cannot be created: the raster is not needed to find out.
    const fs::path nowhere = dir / "missing" / "x.dem";
    const DemWriteResult noDem = writeDemFile(raster.string(), nowhere.string(), sized(4, 4));
    // Raster and DEM both fail here, and the DEM is the one reported. This fixes the order in
    // which the two are tried.
    EXPECT_EQ(noDem.outcome, DemOutcome::DemUnwritable);
    EXPECT_NE(noDem.reason.find(nowhere.string()), std::string::npos);

    // No rows: an empty file, no progress.
    writeCells(raster, 4, 1, [](int, int) { return elevation(1); });
    int calls = 0;
    // The row count of the terrain decides, not that of the raster, which holds one row. Zero rows
    // is a success and not a size that is refused.
    EXPECT_TRUE(writeDemFile(raster.string(), dem.string(), sized(4, 0), [&](int, int) { ++calls; }).ok());
    EXPECT_EQ(fs::file_size(dem), 0u);
    EXPECT_EQ(calls, 0);
}

// The one call of each export that both front ends make refuses a terrain
// no raster holds from its size alone: the raster is not read, and what
// stood at the output stays.
TEST_F(SdkFilesTest, ExportsRefuseATerrainNoRasterHoldsBeforeAnyFile) {
    const fs::path raster = dir / "r.bmp", out = dir / "out";
    writeCells(raster, 4, 1, [](int, int) { return elevation(1); });
    std::ofstream(out) << "older";
    for (const test::TerrainLimitCase &k : test::kTerrainLimitCases) {
        SCOPED_TRACE(k.why);
        SdkTerrain t = welshCoast();
        t.cols = k.cols;
        t.rows = k.rows;
        const DemWriteResult dem = writeDemFile(raster.string(), out.string(), t);
        EXPECT_EQ(dem.outcome, DemOutcome::BadSize);
        // The cast lets the braced list hold a single type, Outcome, so the three exports can be
        // checked alike. The calls all aim at the same output file, which the check after this
        // loop finds unchanged.
        for (const Outcome &o : {static_cast<const Outcome &>(dem), writeInfFile(out.string(), "", "", t),
                                 writeHdrFile(out.string(), t)}) {
            EXPECT_EQ(o.kind, OutcomeKind::Refused);
            EXPECT_EQ(o.reason, test::kTerrainLimitReason);
        }
        EXPECT_EQ(readText(out.string()), "older");
    }
    // The largest raster a header holds is described as before.
    SdkTerrain t = welshCoast();
    // A row of 21844 cells takes 65532 bytes without filler. With 65539 rows and the 54 header
    // bytes that makes 4294901802, just below 2^32; one more row would pass it. Only the text
    // header is written, so no file of that size is needed.
    t.cols = 21844;
    t.rows = 65539;
    EXPECT_TRUE(writeHdrFile(out.string(), t).ok());
    EXPECT_EQ(readText(out.string()), hdrText(t));
}

TEST(SdkBaseElevation, NumbersBeyondSixteenBitsKeepTheirLowBits) {
    // 65548 keeps 12 once the multiple of 65536 is dropped. In the next line -65541.5 is first cut
    // to -65541, whose low bits are those of -5.
    EXPECT_EQ(baseElevationBits(65536 + 12), 12);
    EXPECT_EQ(baseElevationBits(-65536 - 5.5), 0xFFFB);
    // A direct conversion of so large a double to an integer type is undefined in C++, and so is
    // one of NaN. Both must come out as 0, so the function cannot be reduced to a plain cast.
    EXPECT_EQ(baseElevationBits(1e300), 0); // a multiple of 2^16
    EXPECT_EQ(baseElevationBits(std::numeric_limits<double>::quiet_NaN()), 0);
}
