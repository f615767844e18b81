// The elevation cell, the raster layout, the import picture and the working
// folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <unistd.h>
#include <utility>
#include <sys/stat.h>
#include <vector>

#include "terrain/raster/brushes.h"
#include "terrain/raster/cell.h"
#include "terrain/raster/random_source.h"
#include "tests/support/file_bytes.h"
#include "terrain/bitmap/import_picture.h"
#include "terrain/raster/raster_layout.h"
#include "terrain/files/working_folder.h"

using namespace orvanta;
using orvanta::test::readAll;
using orvanta::test::TempDir;
namespace fs = std::filesystem;

// Pins down, mostly with worked byte values, how an elevation becomes a three-byte cell and how
// cells fill a bottom-up 24-bit bitmap, then how the import picture, the private working folder
// and the Adjust brush behave. The parts share one encoding: the raster writer stores cells made
// by encodeCell, the import picture carries the same bytes in another order, and the brush reads
// and writes them as screen colours. File tests each work in their own temporary folder. The
// temporary-root test changes the process environment, so it saves the variables first and puts
// them back at the end.
TEST(Cell, EncodesElevationsWithTheZeroFlag) {
    struct Case {
        std::int64_t elevation;
        std::array<std::uint8_t, 3> bytes;
    } cases[] = {
        {0, {255, 0, 0}},        {1, {0, 1, 0}},       {256, {0, 0, 1}},
        {8848, {0, 144, 34}},    {-1, {0, 255, 255}},  // two's complement
        {-400, {0, 0x70, 0xfe}}, {65536, {255, 0, 0}}, // low 16 bits kept
    };
    for (const auto &c : cases) {
        // Filled with 9, a byte that no case expects, so a byte encodeCell left unwritten would
        // show.
        std::uint8_t cell[3] = {9, 9, 9};
        encodeCell(cell, c.elevation);
        EXPECT_EQ(cell[0], c.bytes[0]) << c.elevation;
        EXPECT_EQ(cell[1], c.bytes[1]) << c.elevation;
        EXPECT_EQ(cell[2], c.bytes[2]) << c.elevation;
    }
}

TEST(Cell, ReadsElevationFromTheTwoElevationBytesOnly) {
    // The elevation is 16 + 1 * 256 = 272; the flag byte adds nothing to it, even at 255.
    const std::uint8_t flagged[3] = {255, 16, 1};
    EXPECT_EQ(cellElevation(flagged), 272u);
    const std::uint8_t top[3] = {0, 255, 255};
    EXPECT_EQ(cellElevation(top), 65535u);
}

TEST(Cell, ScreenColourFormRoundTrips) {
    const std::uint8_t cell[3] = {255, 16, 1}; // zero flag, low, high
    const std::uint32_t colour = cellColour(cell);
    EXPECT_EQ(colour, 0x00ff1001u); // blue = flag, green = low, red = high
    EXPECT_EQ(colourElevation(colour), 272u);
    // 8848 is 0x2290: the low byte 0x90 goes to green, the high byte 0x22 to red, and the second
    // argument fills the blue byte.
    EXPECT_EQ(elevationColour(8848, 0), 0x00009022u);
    EXPECT_EQ(colourElevation(elevationColour(8848, 0)), 8848u);
    EXPECT_EQ(elevationColour(0, 255), 0x00ff0000u); // sea is pure blue
}

TEST(RasterLayout, StridesAndOffsets) {
    struct Case {
        std::int32_t cols, rows;
        std::int64_t stride, fileSize;
    } cases[] = {
        {4, 3, 12, 90}, {5, 3, 16, 102}, {1, 1, 4, 58}, {2, 2, 8, 70}, {12000, 12000, 36000, 54 + 36000LL * 12000}};
    for (const auto &c : cases) {
        // Three bytes a cell, rounded up to a multiple of four: 5 columns need 15 bytes and take
        // 16, so 3 rows make 54 + 48 = 102 bytes with the header.
        EXPECT_EQ(rasterStride(c.cols), c.stride) << c.cols;
        EXPECT_EQ(rasterFileSize({.cols = c.cols, .rows = c.rows}), c.fileSize) << c.cols;
    }
    // North-west cell of a 4 x 3 raster: stored row 2.
    EXPECT_EQ(cellOffset(storedRowOfPictureRow(0, 3), 0, 4), 78);
    // First cell of stored row 1 with 5 columns: one filler byte per row.
    EXPECT_EQ(cellOffset(1, 0, 5), 70);
    // Filler comes only at a row's end, so the fifth cell is 4 * 3 = 12 bytes into its row.
    EXPECT_EQ(cellOffset(0, 4, 5), 54 + 12);
}

TEST(RasterLayout, CoverageStaysTheSameWhenDoubled) {
    // Cells times arc-seconds over 60: 120 * 30 / 60 = 60 minutes. Doubling the cells halves their
    // spacing, so the product stays.
    EXPECT_DOUBLE_EQ(coverageMinutes(120, 30), 60.0);
    EXPECT_DOUBLE_EQ(coverageMinutes(240, 15), 60.0);
}

TEST(RasterLayout, HeaderFields) {
    const RasterHeader h = makeRasterHeader({.cols = 5, .rows = 3});
    const RasterHeaderFields f = readRasterHeader(h);
    EXPECT_TRUE(f.signatureOk);
    EXPECT_EQ(f.fileSize, 54u + 16 * 3);
    EXPECT_EQ(getLe32(&h[6]), 0u); // reserved
    EXPECT_EQ(f.pixelOffset, 54u);
    EXPECT_EQ(f.infoSize, 40u);
    EXPECT_EQ(f.width, 5);
    EXPECT_EQ(f.height, 3);
    EXPECT_EQ(f.planes, 1);
    EXPECT_EQ(f.bitsPerPixel, 24);
    EXPECT_EQ(f.compression, 0u);
    EXPECT_EQ(f.imageSize, 48u);
    // Bytes 46 and 50 hold the palette counts of a bitmap header; 24-bit pixels need no palette.
    EXPECT_EQ(getLe32(&h[46]), 0u);
    EXPECT_EQ(getLe32(&h[50]), 0u);

    // New dimensions touch only the size fields of a copied header.
    RasterHeader copy = h;
    // Byte 38 is in the horizontal resolution, outside the size fields, so the mark must survive
    // the new dimensions.
    copy[38] = 0x77;
    setRasterDimensions(copy, {.cols = 10, .rows = 6});
    const RasterHeaderFields g = readRasterHeader(copy);
    EXPECT_EQ(g.width, 10);
    EXPECT_EQ(g.height, 6);
    // 10 columns take 30 bytes, padded to 32.
    EXPECT_EQ(g.fileSize, 54u + 32 * 6);
    EXPECT_EQ(g.imageSize, 32u * 6);
    EXPECT_EQ(copy[38], 0x77);
}

TEST(RasterLayout, WriteRasterStoresRowsBottomUpWithZeroFiller) {
    TempDir tmp;
    const std::string path = (tmp.dir() / "r.bmp").string();
    // 5 x 2: picture row 0 (north) has elevations 0..4, row 1 has 100..104.
    ASSERT_TRUE(writeRaster(path, {.cols = 5, .rows = 2}, [](std::int32_t y, std::uint8_t *cells) {
        // The callback gets the picture row, counted from the north, and fills 15 bytes; the
        // sixteenth byte of the stored row is the filler checked below.
        for (int x = 0; x < 5; ++x)
            encodeCell(cells + 3 * x, y * 100 + x);
    }));
    const auto bytes = readAll(path);
    ASSERT_EQ(bytes.size(), 54u + 16 * 2);
    const RasterHeader h = makeRasterHeader({.cols = 5, .rows = 2});
    EXPECT_TRUE(std::equal(h.begin(), h.end(), bytes.begin()));
    // Stored row 0 is the south row (elevation 100 at the west).
    EXPECT_EQ(cellElevation(&bytes[54]), 100u);
    EXPECT_EQ(bytes[54 + 15], 0); // filler
    // Stored row 1 starts at 54 + 16 = 70 and holds picture row 0.
    EXPECT_EQ(bytes[70], 255);    // north-west cell: elevation 0, flag set
    EXPECT_EQ(cellElevation(&bytes[70 + 12]), 4u);
    EXPECT_EQ(bytes[70 + 15], 0);
}

TEST(RasterLayout, FailedWriteLeavesTheOldFile) {
    TempDir tmp;
    const std::string missingFolder = (tmp.dir() / "nowhere" / "r.bmp").string();
    EXPECT_FALSE(writeRaster(missingFolder, {.cols = 4, .rows = 4}, [](std::int32_t, std::uint8_t *) {}));
    const std::string path = (tmp.dir() / "r.bmp").string();
    { std::ofstream(path) << "old"; }
    // The old file itself stays writable, so a refusal here shows that the writer needs a new file
    // in the folder and does not overwrite in place.
    chmod(tmp.dir().c_str(), 0500); // no new file can be made beside it
    const bool wrote = writeRaster(path, {.cols = 4, .rows = 4}, [](std::int32_t, std::uint8_t *) {});
    // Restored before the checks, because entries cannot be removed from a folder without write
    // permission.
    chmod(tmp.dir().c_str(), 0700);
    if (geteuid() != 0) { // root writes anywhere
        EXPECT_FALSE(wrote);
        EXPECT_EQ(readAll(path).size(), 3u);
    }
    // Only r.bmp may remain, whether the write failed or, as root, succeeded: no partial file
    // stays behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp.dir()), fs::directory_iterator()), 1);
}

TEST(ImportPicture, HeaderAndCellOrder) {
    EXPECT_EQ(importPictureHeader({.cols = 240, .rows = 120}), "P6\n240 120\n255\n");
    std::uint8_t rgb[3];
    // The reverse of the cell's byte order: high, low, flag instead of flag, low, high.
    encodeImportPixel(rgb, 8848);
    EXPECT_EQ(rgb[0], 34);  // red: high byte
    EXPECT_EQ(rgb[1], 144); // green: low byte
    EXPECT_EQ(rgb[2], 0);   // blue: zero flag
    encodeImportPixel(rgb, 0);
    EXPECT_EQ(rgb[2], 255);
    encodeImportPixel(rgb, -2);
    EXPECT_EQ(rgb[0], 0xff);
    EXPECT_EQ(rgb[1], 0xfe);
}

TEST(WorkingFolderTest, AFolderThatCannotBeMadeSaysWhereAndWhy) {
    TempDir root;
    // The parent is never created, which gives ENOENT; the message must repeat the path as passed,
    // slash included.
    const std::string missing = root.file("gone") + "/";
    const NewWorkingFolder made = WorkingFolder::make(missing);
    EXPECT_FALSE(made.folder);
    EXPECT_EQ(made.kind, OutcomeKind::FileFailure);
    EXPECT_EQ(made.reason, "cannot make a working folder in '" + missing + "': " + std::string(std::strerror(ENOENT)));
    EXPECT_TRUE(WorkingFolder::make(root.dir().string()).folder);
}

TEST(WorkingFolderTest, PrivateUniqueFolderRemovedWithItsFiles) {
    TempDir root;
    auto a = WorkingFolder::create(root.dir().string());
    auto b = WorkingFolder::create(root.dir().string());
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->dir(), b->dir());
    struct stat st {};
    // lstat does not follow links, so a link to a folder would fail the check.
    ASSERT_EQ(lstat(a->dir().c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(a->path(WorkingFile::Raster), a->dir() + "/temp.bmp");
    EXPECT_EQ(fs::path(a->path(WorkingFile::CompressedTmf)).filename(), "temp1.tmf");

    // A link planted in the folder is removed, not followed.
    const fs::path outside = root.dir() / "keep.txt";
    { std::ofstream(outside) << "x"; }
    // Only some of the working files are made, so removeAll must also cope with names that do not
    // exist.
    for (WorkingFile f : {WorkingFile::Raster, WorkingFile::Dem, WorkingFile::ExchangeBitmap})
        std::ofstream(a->path(f)) << "x";
    fs::create_symlink(outside, a->path(WorkingFile::Inf));
    a->removeAll();
    EXPECT_FALSE(fs::exists(a->dir()));
    EXPECT_TRUE(fs::exists(outside));
    // Removing one folder must leave its neighbour under the same root alone.
    EXPECT_TRUE(fs::exists(b->dir()));
    b->removeAll();
    b->removeAll(); // a second close finds nothing and says nothing
}

TEST(WorkingFolderTest, TemporaryRootFollowsTmpdirThenTempThenTmp) {
    // nullopt marks a variable that was unset, which differs from one set to an empty string.
    // Values are copied because later setenv calls may invalidate getenv's pointers.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    for (const char *var : {"TMPDIR", "TEMP", "TMP"}) {
        const char *v = getenv(var);
        saved.emplace_back(var, v ? std::optional<std::string>(v) : std::nullopt);
    }
    struct Case {
        const char *tmpdir, *temp, *tmp, *root; // nullptr: unset
    };
    // An empty variable counts as unset: with TMPDIR empty and TEMP "/b", the root is "/b". With
    // none usable it falls back to /tmp.
    const Case cases[] = {
        {"/a", "/b", "/c", "/a"},       {nullptr, "/b", "/c", "/b"}, {"", "/b", "/c", "/b"},
        {nullptr, nullptr, "/c", "/c"}, {nullptr, "", "", "/tmp"},   {nullptr, nullptr, nullptr, "/tmp"},
    };
    for (const Case &c : cases) {
        const char *values[] = {c.tmpdir, c.temp, c.tmp};
        // The index pairs values with saved, so both must keep the order TMPDIR, TEMP, TMP.
        for (int i = 0; i < 3; ++i)
            values[i] ? setenv(saved[i].first.c_str(), values[i], 1) : unsetenv(saved[i].first.c_str());
        EXPECT_EQ(temporaryRoot(), c.root) << (c.tmpdir ? c.tmpdir : "-") << " " << (c.temp ? c.temp : "-");
    }
    // The working folder itself goes there.
    const test::TempDir underDir;
    const fs::path under = underDir.dir();
    setenv("TMPDIR", under.c_str(), 1);
    // A folder that does not exist, so creation succeeds only if TMPDIR is preferred.
    setenv("TEMP", "/nonexistent-temp", 1);
    std::optional<WorkingFolder> folder = WorkingFolder::create();
    ASSERT_TRUE(folder);
    EXPECT_EQ(fs::path(folder->dir()).parent_path(), under);
    folder->removeAll();
    for (const auto &[var, value] : saved)
        value ? setenv(var.c_str(), value->c_str(), 1) : unsetenv(var.c_str());
}

// The Adjust brush's step is the draw modulo the amount's magnitude, with the
// amount's sign, for every amount the 32-bit range holds (the ends included).
TEST(AdjustBrush, StepIsTheDrawModuloTheAmountWithItsSign) {
    // A canvas with one real cell at (0, 0): other pixels read as all ones and writes to them are
    // dropped, so the result depends on that cell alone.
    struct OneCell : PixelCanvas {
        std::uint32_t colour = elevationColour(1000, 0);
        std::uint32_t pixel(int x, int y) const override { return x == 0 && y == 0 ? colour : 0xFFFFFFFFu; }
        void setPixel(int x, int y, std::uint32_t c) override {
            if (x == 0 && y == 0)
                colour = c;
        }
    };
    // 9 modulo 5 is 4, and the amount -5 turns it into -4. INT_MIN is the delicate end: its
    // magnitude does not fit in 32 bits signed, yet the draw 32767 must come through whole as
    // -32767.
    const struct {
        std::int32_t metres;
        int draw;
        std::int32_t step;
    } cases[] = {
        {5, 9, 4},
        {5, 10, 0},
        {-5, 9, -4},
        {1, 32767, 0},
        {-1, 32767, 0},
        {10, 32767, 7},
        {-10, 32766, -6},
        {INT_MAX, 32767, 32767},
        {INT_MIN, 32767, -32767},
        {INT_MIN + 1, 12, -12},
    };
    for (const auto &c : cases) {
        OneCell canvas;
        // Each of the five draws of three lands on cell (0, 0): (5 + 5 - 5) - 5.
        std::vector<int> numbers;
        for (int i = 0; i < 5; ++i)
            numbers.insert(numbers.end(), {0, 0, c.draw});
        ScriptedRandomSource random(numbers);
        // No case expects 123, so a step that is never reported would fail.
        std::int32_t last = 123;
        ASSERT_TRUE(adjustBrush(canvas, random, 5, 5, c.metres, &last));
        EXPECT_EQ(last, c.step) << c.metres << " " << c.draw;
        // Five steps, each stopping at 0, and the elevation kept modulo 2^16.
        std::int64_t e = 1000;
        // The floor applies after each step, not once at the end: at -32767 the first step already
        // reaches 0. At +32767 the sum is 1000 + 5 * 32767 = 164835, which is kept as 33763.
        for (int i = 0; i < 5; ++i)
            e = std::max<std::int64_t>(0, e + c.step);
        EXPECT_EQ(colourElevation(canvas.colour), static_cast<std::uint32_t>(e % 65536)) << c.metres;
    }
}
