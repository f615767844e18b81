// The fast loops of the large-terrain work, each held to a plain model of
// the same work on random inputs: the bytes written must be the same, to
// the last filler byte.
#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

#include "app/view_bitmap.h"
#include "terrain/bitmap/bgr_swap.h"
#include "terrain/bitmap/bitmap_codec.h"
#include "import/region_extract.h"
#include "sdk/dem_file.h"
#include "store/project_file.h"
#include "terrain/raster/cell_rows.h"
#include "terrain/raster/raster_layout.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace orvanta;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using orvanta::test::TempDir;

using orvanta::test::readAll;
using orvanta::test::writeFile;

// The generator comes in by reference, so successive calls carry on one sequence. Each test seeds
// its own generator with a constant, so a failure comes back with the same bytes on the next run.
Bytes randomBytes(std::mt19937 &rng, std::size_t n) {
    // The distribution is over int because the standard allows no 8-bit type here; the cast below
    // narrows a value already within 0 to 255.
    std::uniform_int_distribution<int> byte(0, 255);
    Bytes b(n);
    for (auto &v : b)
        v = static_cast<std::uint8_t>(byte(rng));
    return b;
}

// Overwrites four bytes that must already be there, lowest byte first, as bitmap header fields are
// stored. A height of -3 arrives as 0xFFFFFFFD and is written FD FF FF FF.
void put32(Bytes &b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// ------------------------------------------------------------ red and blue

TEST(FastPaths, SwapOfRedAndBlueMatchesThePlainLoop) {
    std::mt19937 rng(7);
    // Every length around the 5-pixel steps and their tail, and a terrain row.
    std::vector<std::int64_t> lengths;
    for (std::int64_t n = 0; n <= 40; ++n)
        lengths.push_back(n);
    lengths.push_back(12000);
    // Room behind the row in every buffer. A loop that stores in wide steps and runs past the last
    // pixel changes the 0xAB filler there, and the comparison of whole vectors shows it.
    constexpr std::size_t kGuard = 32;
    for (std::int64_t n : lengths) {
        // Source and destination are both shifted by this many bytes, so the loop also has to work
        // from odd addresses.
        for (std::size_t misalign : {0, 1, 3}) {
            SCOPED_TRACE("pixels " + std::to_string(n) + ", offset " + std::to_string(misalign));
            const Bytes in = randomBytes(rng, misalign + 3 * n + kGuard);
            Bytes want(in.size(), 0xAB), got(in.size(), 0xAB);
            swapRedBluePlain(in.data() + misalign, want.data() + misalign, n);
            swapRedBlue(in.data() + misalign, got.data() + misalign, n);
            EXPECT_EQ(got, want); // the bytes after the row are left alone too

            // Source and destination are now the same memory, so a step that wrote over pixels not
            // yet read would spoil the ones after it.
            Bytes inPlace = in;
            swapRedBlue(inPlace.data() + misalign, inPlace.data() + misalign, n);
            // want still has 0xAB around the row, while the buffer swapped in place began as a
            // copy of in. Both ends are therefore taken from in: with offset 3 and 5 pixels the
            // row is bytes 3 to 17, and bytes 0 to 2 and 18 to 49 are replaced.
            for (std::size_t i = 0; i < misalign; ++i)
                want[i] = in[i];
            std::copy(in.begin() + static_cast<std::ptrdiff_t>(misalign + 3 * n), in.end(),
                      want.begin() + static_cast<std::ptrdiff_t>(misalign + 3 * n));
            EXPECT_EQ(inPlace, want);
        }
    }
}

// ------------------------------------------------------------ Get Data

// Get Data read sample by sample by the rules of region_extract.h.
struct PlainRegion {
    // The whole picture file, its text header included, so it can be compared with the file's
    // bytes directly.
    Bytes picture;
    RegionStats stats;
};

// tile is the content of the source file, held in memory; r.sourcePath is not read here. The
// statistics and the picture are gathered in one pass, though they treat negative samples
// differently.
PlainRegion plainGetData(const Bytes &tile, const RegionRequest &r) {
    // Resolution 30 means 6000 x 4800 samples, high byte first; anything else is read as 1201 x
    // 1201 samples, low byte first.
    const bool gtopo = r.sourceResolution == 30;
    const std::int64_t tileRows = gtopo ? 6000 : 1201, tileCols = gtopo ? 4800 : 1201, rowBytes = 2 * tileCols;
    // First row and column of the cut, at 120 samples a degree. Latitude 38.5 in a tile with south
    // edge -10 gives (50 - 48.5) * 120 = row 180, and longitude 19 with west edge -20 gives column
    // 4680, so 1200 columns leave the tile after 120. The three-second file is cut from its first
    // sample, whatever the layout position.
    const std::int64_t r0 = gtopo ? static_cast<std::int64_t>(std::trunc((50 - (r.layoutLat - r.tileSouth)) * 120)) : 0;
    const std::int64_t c0 = gtopo ? static_cast<std::int64_t>(std::trunc((r.layoutLon - r.tileWest) * 120)) : 0;
    // A byte past the end reads as -1, which no real byte can be. Negative positions are not
    // checked here; the test of row and col before the call keeps them out.
    const auto byteAt = [&](std::int64_t at) { return at < static_cast<std::int64_t>(tile.size()) ? tile[at] : -1; };
    PlainRegion out;
    const std::string header = "P6\n" + std::to_string(r.regionCols) + " " + std::to_string(r.regionRows) + "\n255\n";
    out.picture.assign(header.begin(), header.end());
    out.picture.reserve(out.picture.size() + 3 * static_cast<std::size_t>(r.regionRows) * r.regionCols);
    for (std::int64_t i = 0; i < r.regionRows; ++i)
        for (std::int64_t j = 0; j < r.regionCols; ++j) {
            const std::int64_t row = r0 + i, col = c0 + j;
            int v = -1;
            // The column has to be tested by itself: a column past the east edge would otherwise
            // read the start of the next row. Samples outside the tile keep v at -1.
            if (row >= 0 && row < tileRows && col >= 0 && col < tileCols) {
                const int a = byteAt(row * rowBytes + 2 * col), b = byteAt(row * rowBytes + 2 * col + 1);
                // With both bytes missing either order gives -1 * 256 - 1 = -257, so a sample past
                // the end of the file falls under the same v < 0 tests as one outside the tile.
                v = gtopo ? a * 256 + b : a + b * 256;
            }
            // Samples from 32768 up are negative heights in 16 bits. The statistics count them as
            // 0, just like missing ones.
            const int statistic = v < 0 || v >= 32768 ? 0 : v;
            out.stats.max = std::max(out.stats.max, statistic);
            out.stats.min = std::min(out.stats.min, statistic);
            // The picture drops less than the statistics do: only missing samples and 55537, which
            // is 65536 - 9999, become 0. Another negative height keeps its bits, so -5 is 65531
            // and is drawn with red FF and green FB.
            const int p = v < 0 || v == 55537 ? 0 : v;
            // Red is the high byte, green the low byte, and blue 255 marks a sample of 0. A height
            // of 300 becomes 1, 44, 0.
            out.picture.insert(out.picture.end(),
                               {static_cast<std::uint8_t>(p >> 8), static_cast<std::uint8_t>(p & 0xff),
                                static_cast<std::uint8_t>(p == 0 ? 255 : 0)});
        }
    out.stats.range = out.stats.max - out.stats.min;
    out.stats.band = rangeBand(out.stats.range);
    return out;
}

// The two source files are written once and shared by the cases, while temp.ppm is written anew by
// each. The model works from the vectors the files were made of.
TEST(FastPaths, GetDataIsThePlainCut) {
    std::mt19937 rng(31);
    TempDir dir;
    // Random samples with ocean (-9999) and negative land sprinkled in;
    // the GTOPO30 file holds only its first 1400 rows and half a sample.
    const auto tileOf = [&](std::size_t bytes) {
        Bytes t = randomBytes(rng, bytes);
        // The step is 2 to 10 bytes and thus even, so a patch covers one whole sample and does not
        // straddle two.
        for (std::size_t at = 0; at + 1 < bytes; at += 2 * (1 + rng() % 5)) {
            const bool ocean = rng() % 2;
            // The pair is -9999 only where the high byte comes first. In the three-second file it
            // reads as 0xF1D8, or 61912: a negative height that counts 0 in the statistics but
            // stays in the picture.
            t[at] = ocean ? 0xD8 : 0x01; // 0xD8F1 is -9999
            t[at + 1] = ocean ? 0xF1 : t[at + 1];
        }
        return t;
    };
    // A row takes 2 * 4800 = 9600 bytes in the first file and 2 * 1201 = 2402 in the second, which
    // is complete.
    const Bytes gtopo = tileOf(1400 * 9600 + 1), usgs = tileOf(1201 * 2402);
    writeFile(dir.file("W020N40.DEM"), gtopo);
    writeFile(dir.file("N51W001.dem"), usgs);
    struct Case {
        const char *name;
        int resolution;
        double lat, lon;
        int rows, cols;
    };
    // Latitude 30 starts at row 1200, so 300 rows reach row 1499 and the last 100 lie past the
    // file's 1400 rows. The last case asks for 1210 x 1205 of 1201 x 1201 samples, leaving 9 rows
    // and 4 columns outside.
    const Case cases[] = {
        {"north-west corner", 30, 40, -20, 1200, 1200},
        {"rows running past the end of the file", 30, 30, -10, 300, 1200},
        {"overhanging the east edge", 30, 38.5, 19, 100, 1200},
        {"one row", 30, 39, -15.5, 1, 7},
        {"three-second DEM", 3, 51.5, -0.5, 1200, 1200},
        {"three-second DEM, overhanging", 3, 51.5, -0.5, 1210, 1205},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RegionRequest r;
        r.sourceResolution = c.resolution;
        r.layoutLat = c.lat;
        r.layoutLon = c.lon;
        r.regionRows = c.rows;
        r.regionCols = c.cols;
        // South-west corner of the tile in whole degrees; the 30-second tile reaches 50 degrees
        // north from -10, so its top edge is at 40.
        r.tileSouth = c.resolution == 30 ? -10 : 51;
        r.tileWest = c.resolution == 30 ? -20 : -1;
        r.sourcePath = dir.file(c.resolution == 30 ? "W020N40.DEM" : "N51W001.dem");
        r.picturePath = dir.file("temp.ppm");
        const GetDataResult got = getRegionData(r);
        ASSERT_EQ(got.outcome, GetDataOutcome::Written);
        const PlainRegion want = plainGetData(c.resolution == 30 ? gtopo : usgs, r);
        EXPECT_EQ(readAll(r.picturePath), want.picture);
        EXPECT_EQ(got.stats.max, want.stats.max);
        EXPECT_EQ(got.stats.min, want.stats.min);
        EXPECT_EQ(got.stats.band, want.stats.band);
    }
}

// ------------------------------------------------------------ DEM samples

TEST(FastPaths, DemSamplesMatchThePlainLoop) {
    std::mt19937 rng(17);
    std::uniform_int_distribution<int> kind(0, 3);
    constexpr std::size_t kGuard = 32;
    // The lengths sit on and beside multiples of 16, where a loop in blocks hands over to its
    // tail. The bases are 0, one with an empty high byte, and 0xFFFB, which is -5 and has two
    // different bytes.
    for (std::int64_t n : {0, 1, 15, 16, 17, 31, 32, 33, 47, 100, 12000})
        for (std::uint16_t base : {std::uint16_t{0}, std::uint16_t{12}, std::uint16_t{0xFFFB}}) {
            SCOPED_TRACE("cells " + std::to_string(n) + ", base " + std::to_string(base));
            // Cells of elevation 0 with either flag, elevations of one byte
            // only, and random ones, mixed.
            Bytes cells = randomBytes(rng, 3 * static_cast<std::size_t>(n));
            for (std::int64_t i = 0; i < n; ++i) {
                std::uint8_t *c = cells.data() + 3 * i;
                switch (kind(rng)) {
                // Elevation 0 whatever the flag in c[0]: the sample must become the base.
                case 0:
                    c[1] = c[2] = 0;
                    break;
                // Only the low byte may be set, as in elevation 12. The base must not replace it,
                // so a loop that looks at the high byte alone fails here.
                case 1:
                    c[2] = 0;
                    break;
                // The reverse, such as elevation 256 with low byte 0, catches a loop that looks at
                // the low byte alone.
                case 2:
                    c[1] = 0;
                    break;
                default:
                    break;
                }
            }
            Bytes want(2 * n + kGuard, 0xAB), got(2 * n + kGuard, 0xAB);
            demSamplesPlain(cells.data(), want.data(), n, base);
            demSamples(cells.data(), got.data(), n, base);
            EXPECT_EQ(got, want);
        }
}

// The DEM of a raster file read cell by cell where the file has each byte:
// north row first, each cell's low and high byte, or the base's where both
// are 0 or missing. missing counts the cells not wholly in the file.
Bytes plainDem(const Bytes &raster, std::int64_t cols, std::int64_t rows, std::uint16_t base, std::int64_t &missing) {
    Bytes dem;
    missing = 0;
    const auto byteAt = [&](std::int64_t at) -> std::uint8_t {
        return at < static_cast<std::int64_t>(raster.size()) ? raster[static_cast<std::size_t>(at)] : 0;
    };
    // The raster stores its rows from the south up, so the last one is read first.
    for (std::int64_t n = rows - 1; n >= 0; --n)
        for (std::int64_t c = 0; c < cols; ++c) {
            const std::int64_t at = cellOffset(n, c, cols);
            // A cell cut in the middle counts as missing yet still gives the bytes it has. If the
            // file ends after the flag and low byte, that low byte goes out with a high byte of 0.
            missing += at + 3 > static_cast<std::int64_t>(raster.size()) ? 1 : 0;
            std::uint8_t lo = byteAt(at + 1), hi = byteAt(at + 2);
            // Missing bytes have already become 0 here, so a cell wholly past the end gets the
            // base elevation too. A base of -5, 0xFFFB, is written FB FF.
            if (lo == 0 && hi == 0) {
                lo = static_cast<std::uint8_t>(base & 0xff);
                hi = static_cast<std::uint8_t>(base >> 8);
            }
            dem.insert(dem.end(), {lo, hi});
        }
    return dem;
}

TEST(FastPaths, DemFileIsThePlainExport) {
    struct Size {
        std::int32_t cols, rows;
    };
    // Rows with and without filler, blocks of rows that end inside the
    // raster, and rows wider than a piece of the writer.
    const Size sizes[] = {{1, 1}, {3, 7}, {4, 9}, {5, 20}, {13, 11}, {4000, 40}, {12000, 12}, {70001, 2}};
    std::mt19937 rng(19);
    TempDir dir;
    for (const Size z : sizes)
        for (const bool shortFile : {false, true}) {
            SCOPED_TRACE(std::to_string(z.cols) + " x " + std::to_string(z.rows) + (shortFile ? ", short" : ""));
            const std::size_t full = static_cast<std::size_t>(rasterFileSize({.cols = z.cols, .rows = z.rows}));
            // The 54 header bytes are random as well, so the export can match only if it takes the
            // size from terrain and not from the file.
            Bytes raster = randomBytes(rng, full);
            // A third of the cells at elevation 0.
            for (std::size_t at = 54; at + 3 <= full; at += 3 * (1 + rng() % 3))
                raster[at + 1] = raster[at + 2] = 0;
            // Leaves the header and cuts at least one byte. That byte may be mere filler: then no
            // cell is missing, and the outcome expected below is Written even for a short file,
            // because it follows from the count and not from this flag.
            if (shortFile)
                raster.resize(54 + rng() % (full - 54));
            writeFile(dir.file("temp.bmp"), raster);
            SdkTerrain terrain;
            terrain.cols = static_cast<std::int32_t>(z.cols);
            terrain.rows = static_cast<std::int32_t>(z.rows);
            terrain.baseElevation = -5;
            std::vector<int> calls;
            const DemWriteResult r =
                writeDemFile(dir.file("temp.bmp"), dir.file("out.dem"), terrain, [&](int done, int total) {
                    EXPECT_EQ(total, z.rows);
                    calls.push_back(done);
                });
            std::int64_t missing = 0;
            EXPECT_EQ(readAll(dir.file("out.dem")), plainDem(raster, z.cols, z.rows, 0xFFFB, missing));
            EXPECT_EQ(r.missingCells, missing);
            EXPECT_EQ(r.outcome, missing > 0 ? DemOutcome::RasterShort : DemOutcome::Written);
            // Progress is expected once for each row, 1 up to rows in order, for a short file as
            // well.
            std::vector<int> everyRow(static_cast<std::size_t>(z.rows));
            for (std::size_t k = 0; k < everyRow.size(); ++k)
                everyRow[k] = static_cast<int>(k + 1);
            EXPECT_EQ(calls, everyRow);
        }
}

// ------------------------------------------------------------ projects

TEST(FastPaths, ProjectBitmapIsCopiedByteForByte) {
    std::mt19937 rng(23);
    TempDir dir;
    // The 4 x 4 terrain has nothing to do with the length or content of the random bytes saved
    // beside it, so the copy must not depend on reading them as a bitmap.
    ProjectValues values;
    values.rows = values.cols = 4;
    // Around the block of the copy that goes through the process.
    for (std::size_t size :
         {std::size_t{0}, std::size_t{1}, std::size_t{54}, std::size_t{1} << 20, (std::size_t{3} << 20) + 5}) {
        SCOPED_TRACE(size);
        const Bytes raster = randomBytes(rng, size);
        writeFile(dir.file("temp.bmp"), raster);
        const ProjectSaveResult saved = saveProject(dir.file("p.tpr"), values, dir.file("temp.bmp"));
        ASSERT_TRUE(saved.projectWritten && saved.companionWritten);
        EXPECT_EQ(readAll(dir.file("p.bmp")), raster);
        // Without this the restore could do nothing and still pass, since the working file would
        // hold the right bytes already. For the empty raster the restore has to cut these three
        // bytes away.
        writeFile(dir.file("temp.bmp"), Bytes{1, 2, 3});
        ASSERT_TRUE(restoreCompanion(dir.file("p.tpr"), dir.file("temp.bmp")));
        EXPECT_EQ(readAll(dir.file("temp.bmp")), raster);
    }
}

TEST(FastPaths, ProjectBitmapIsCopiedBetweenTwoFileSystems) {
    struct stat shm {
    }, tmp{};
    // Different st_dev values mean different file systems. On one and the same the test would only
    // repeat the one before it.
    if (::stat("/dev/shm", &shm) != 0 || ::stat(fs::temp_directory_path().c_str(), &tmp) != 0 ||
        shm.st_dev == tmp.st_dev)
        GTEST_SKIP() << "no second file system beside the temporary folder";
    TempDir there("/dev/shm"), here;
    ASSERT_TRUE(there.made());
    std::mt19937 rng(29);
    // Two MiB and 17 bytes, so a copy in blocks of a power of two ends with a partial block.
    const Bytes raster = randomBytes(rng, (std::size_t{2} << 20) + 17);
    writeFile(there.file("temp.bmp"), raster);
    ProjectValues values;
    ASSERT_TRUE(saveProject(here.file("p.tpr"), values, there.file("temp.bmp")).companionWritten);
    EXPECT_EQ(readAll(here.file("p.bmp")), raster);
    writeFile(there.file("temp.bmp"), Bytes{9});
    // The save copied from /dev/shm to the temporary folder; the restore crosses back the other
    // way.
    ASSERT_TRUE(restoreCompanion(here.file("p.tpr"), there.file("temp.bmp")));
    EXPECT_EQ(readAll(there.file("temp.bmp")), raster);
}

// ------------------------------------------------------- bitmap hand-on

// A picture as rows of R, G, B, top row first.
struct Picture {
    int w = 0, h = 0;
    Bytes rgb;
    // Rows are packed without filler, so neighbouring rows are contiguous. The cast comes before
    // the product so that large pictures are not multiplied in int. x and y are not checked.
    const std::uint8_t *pixel(int x, int y) const { return rgb.data() + 3 * (static_cast<std::size_t>(y) * w + x); }
};

// The 24-bit bitmap the writer makes of a picture, built byte by byte.
Bytes plainBmp24(const Picture &p) {
    // Rounds a row up to a multiple of 4 bytes: 5 pixels take 15 bytes and give 18 / 4 * 4 = 16,
    // while 4 pixels stay at 12.
    const std::size_t stride = (3 * static_cast<std::size_t>(p.w) + 3) / 4 * 4;
    Bytes b = bmpHeader({.cols = p.w, .rows = p.h}, BmpPixels::Rgb24);
    b.resize(54 + stride * p.h, 0);
    for (int r = 0; r < p.h; ++r)
        for (int x = 0; x < p.w; ++x) {
            // Row r of the file is row h - 1 - r of the picture, because the bitmap starts with
            // the bottom row. The three bytes are then stored as blue, green, red.
            const std::uint8_t *c = p.pixel(x, p.h - 1 - r);
            std::uint8_t *out = b.data() + 54 + r * stride + 3 * x;
            out[0] = c[2];
            out[1] = c[1];
            out[2] = c[0];
        }
    return b;
}

struct SourceLayout {
    const char *name;
    bool ownHeader; // the header the writer writes, else one of another program
    bool topDown;
    bool junkFiller;   // filler bytes that are not 0
    std::size_t extra; // bytes after the last row
};

// A 24-bit bitmap of the picture as another program might store it.
Bytes sourceBmp(const Picture &p, const SourceLayout &s, std::mt19937 &rng) {
    const std::size_t stride = (3 * static_cast<std::size_t>(p.w) + 3) / 4 * 4;
    Bytes b = bmpHeader({.cols = p.w, .rows = p.h}, BmpPixels::Rgb24);
    if (!s.ownHeader) {
        put32(b, 38, 0); // no resolution
        put32(b, 42, 0);
    }
    // A negative height in the header tells a reader that the top row comes first; the row order
    // in the loop below has to agree with it.
    if (s.topDown)
        put32(b, 22, static_cast<std::uint32_t>(-p.h));
    for (int r = 0; r < p.h; ++r) {
        const int y = s.topDown ? r : p.h - 1 - r;
        for (int x = 0; x < p.w; ++x) {
            const std::uint8_t *c = p.pixel(x, y);
            b.insert(b.end(), {c[2], c[1], c[0]});
        }
        // Between 0 and 3 bytes, none when the width is a multiple of 4. Readers ignore them, so
        // junk here must not turn up in the output.
        const Bytes filler = s.junkFiller ? randomBytes(rng, stride - 3 * p.w) : Bytes(stride - 3 * p.w, 0);
        b.insert(b.end(), filler.begin(), filler.end());
    }
    const Bytes tail = randomBytes(rng, s.extra);
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
}

TEST(FastPaths, BitmapHandedOnIsTheBitmapDecodingWrites) {
    const SourceLayout layouts[] = {
        {"own header", true, false, false, 0},
        {"own header, bytes after the rows", true, false, false, 7},
        {"own header, filler not zero", true, false, true, 0},
        {"header of another program", false, false, false, 0},
        {"top-down rows", true, true, false, 0},
    };
    std::mt19937 rng(11);
    TempDir dir;
    for (const SourceLayout &layout : layouts)
        for (int w : {1, 2, 3, 4, 5, 8, 13, 16, 100})
            for (int h : {1, 3, 40}) {
                SCOPED_TRACE(std::string(layout.name) + ", " + std::to_string(w) + " x " + std::to_string(h));
                const Picture p{w, h, randomBytes(rng, 3 * static_cast<std::size_t>(w) * h)};
                writeFile(dir.file("in.bmp"), sourceBmp(p, layout, rng));
                std::vector<std::pair<int, int>> calls;
                const ConvertResult r = convertToBmp24(dir.file("in.bmp"), dir.file("out.bmp"),
                                                       [&](int done, int total) { calls.emplace_back(done, total); });
                ASSERT_TRUE(r.ok()) << r.reason;
                EXPECT_EQ(r.width, w);
                EXPECT_EQ(r.height, h);
                // The expected file depends on the picture alone. Resolution, row order, filler
                // and trailing bytes of the source must all be gone, whether rows were copied or
                // decoded.
                EXPECT_EQ(readAll(dir.file("out.bmp")), plainBmp24(p));
                // The caller must see the same progress for each layout: every row once, in order,
                // with the height as total.
                std::vector<std::pair<int, int>> everyRow;
                for (int k = 1; k <= h; ++k)
                    everyRow.emplace_back(k, h);
                EXPECT_EQ(calls, everyRow);
            }
}

TEST(FastPaths, BitmapHandedOnWholeIsReadBackUnchanged) {
    // A raster the size of a large terrain's rows: the pieces the kernel
    // copies end inside the picture, not on its last row.
    std::mt19937 rng(5);
    TempDir dir;
    const Picture p{1200, 2000, randomBytes(rng, 3u * 1200 * 2000)};
    const Bytes bmp = plainBmp24(p);
    writeFile(dir.file("in.bmp"), bmp);
    ASSERT_TRUE(convertToBmp24(dir.file("in.bmp"), dir.file("out.bmp")).ok());
    EXPECT_EQ(readAll(dir.file("out.bmp")), bmp);

    // A bitmap of two names is written in place: a longer one there is cut
    // to the new one, not left with its old end.
    writeFile(dir.file("old.bmp"), plainBmp24(Picture{1300, 2000, randomBytes(rng, 3u * 1300 * 2000)}));
    // The second name makes the target a file with two links. The old bitmap has 100 more pixels a
    // row, 300 * 2000 = 600000 bytes more than the new one, which is the end that has to go.
    fs::create_hard_link(dir.file("old.bmp"), dir.file("link.bmp"));
    ASSERT_TRUE(convertToBmp24(dir.file("in.bmp"), dir.file("old.bmp")).ok());
    // Compared inside EXPECT_TRUE so that a failure does not print millions of bytes.
    EXPECT_TRUE(readAll(dir.file("link.bmp")) == bmp) << "the other name reads the new bitmap";

    // The view reads it row by row into its picture.
    PictureReader reader;
    ASSERT_TRUE(reader.open(dir.file("out.bmp"))) << reader.error();
    Bytes row(3 * 1200);
    // Rows are asked for from the top, so row 0 lies last in the file. The first, the last and two
    // between show both the flip and the return to R, G, B order.
    for (int y : {0, 1, 999, 1999}) {
        ASSERT_TRUE(reader.readRow(y, row.data()));
        EXPECT_TRUE(std::equal(row.begin(), row.end(), p.pixel(0, y))) << "row " << y;
    }
}

TEST(FastPaths, BitmapHandedOnBetweenTwoFileSystems) {
    // The kernel copies only within one file system; between two the rows
    // go through the process. /dev/shm is a second one on most systems.
    struct stat shm {
    }, tmp{};
    if (::stat("/dev/shm", &shm) != 0 || ::stat(fs::temp_directory_path().c_str(), &tmp) != 0 ||
        shm.st_dev == tmp.st_dev)
        GTEST_SKIP() << "no second file system beside the temporary folder";
    TempDir there("/dev/shm"), here;
    // The folder may exist and still refuse a new one inside it; the test stops here rather than
    // failing later on a missing file.
    ASSERT_TRUE(there.made());
    std::mt19937 rng(3);
    const Picture p{64, 9, randomBytes(rng, 3u * 64 * 9)};
    const Bytes bmp = plainBmp24(p);
    writeFile(there.file("in.bmp"), bmp);
    ASSERT_TRUE(convertToBmp24(there.file("in.bmp"), here.file("out.bmp")).ok());
    EXPECT_EQ(readAll(here.file("out.bmp")), bmp);
}

// ------------------------------------------------------------ the view

// The working raster of a picture, cell by cell: red the high byte, green
// the low byte, blue the zero flag, rows bottom-up with zero filler.
Bytes plainRaster(const QImage &image) {
    const int w = image.width(), h = image.height();
    const RasterHeader header = makeRasterHeader({.cols = w, .rows = h});
    Bytes b(header.begin(), header.end());
    b.resize(static_cast<std::size_t>(rasterFileSize({.cols = w, .rows = h})), 0);
    for (int r = 0; r < h; ++r)
        for (int x = 0; x < w; ++x) {
            // pixel() gives the colour in the same form for both image formats, so the model needs
            // no case for either.
            const QRgb c = image.pixel(x, h - 1 - r);
            std::uint8_t *cell = b.data() + cellOffset(r, x, w);
            cell[0] = static_cast<std::uint8_t>(qBlue(c));
            cell[1] = static_cast<std::uint8_t>(qGreen(c));
            cell[2] = static_cast<std::uint8_t>(qRed(c));
        }
    return b;
}

TEST(FastPaths, CommittedViewIsThePlainRaster) {
    std::mt19937 rng(13);
    TempDir dir;
    // The first format has 3 bytes a pixel and the second 4, so the bytes in memory differ while
    // the file must be the same for the same colours.
    for (QImage::Format format : {QImage::Format_RGB888, QImage::Format_RGB32})
        for (int w : {1, 2, 3, 4, 5, 6, 7, 11, 16, 101})
            for (int h : {1, 4}) {
                SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h) +
                             (format == QImage::Format_RGB888 ? " RGB888" : " RGB32"));
                QImage image(w, h, QImage::Format_RGB888);
                for (int y = 0; y < h; ++y) {
                    const Bytes line = randomBytes(rng, 3 * static_cast<std::size_t>(w));
                    // Copies just the 3 * w colour bytes. QImage pads its lines to 4 bytes, so the
                    // lines have to be filled one at a time and not as a single block.
                    std::copy(line.begin(), line.end(), image.scanLine(y));
                }
                image = image.convertToFormat(format);
                ASSERT_TRUE(saveViewBitmap(image, dir.file("temp.bmp")));
                EXPECT_EQ(readAll(dir.file("temp.bmp")), plainRaster(image));
            }
}

} // namespace
