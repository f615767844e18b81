// The PPM and BMP code: exact bytes of the bitmaps it writes, the bitmaps it
// reads, and what it does with files that lie.
#include "terrain/bitmap/bitmap_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>
#include "tests/support/file_bytes.h"

// Under AddressSanitizer any single allocation above 64 MB aborts the test:
// a reader that sized a buffer from a header's claim instead of the file
// fails here, even though the machine might have granted the memory.
extern "C" const char *__asan_default_options() { return "max_allocation_size_mb=64"; }

namespace {

using namespace orvanta;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// The defaulted comparison lets whole pictures and single pixels be compared by value.
struct Rgb {
    std::uint8_t r, g, b;
    bool operator==(const Rgb &) const = default;
};
using Picture = std::vector<std::vector<Rgb>>; // rows top to bottom

// A picture whose channels follow different rules, so swapped channels, rows or columns change the
// bytes. At x = 2, y = 1 the pixel is red 21, green 195, blue 255. Larger pictures wrap at 256,
// which the casts allow.
Picture pattern(int w, int h) {
    Picture p(static_cast<std::size_t>(h), std::vector<Rgb>(static_cast<std::size_t>(w)));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p[y][x] = {static_cast<std::uint8_t>(10 * x + y), static_cast<std::uint8_t>(200 - 7 * y + x),
                       static_cast<std::uint8_t>((x + y) % 2 ? 255 : 0)};
    return p;
}

// Stores the low `size` bytes of v, lowest first, as BMP fields are laid out: 2835 (0x0B13) in 4
// bytes becomes 13 0B 00 00. With size 3 a colour 0x00RRGGBB lands as blue, green, red. The buffer
// must already reach at + size.
void put(Bytes &b, std::size_t at, std::uint32_t v, int size) {
    for (int i = 0; i < size; ++i)
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
// The inverse of put: it starts from the highest byte and shifts each earlier one in below it.
std::uint32_t get(const Bytes &b, std::size_t at, int size) {
    std::uint32_t v = 0;
    for (int i = size - 1; i >= 0; --i)
        v = v << 8 | b[at + i];
    return v;
}

// A binary PPM of the picture, which needs at least one row. A header passed in replaces the
// generated one whole and must end with its own separator, because the pixels are appended
// directly behind it.
Bytes ppm(const Picture &p, const std::string &header = {}) {
    const int w = static_cast<int>(p[0].size()), h = static_cast<int>(p.size());
    const std::string text = header.empty() ? "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n" : header;
    Bytes b(text.begin(), text.end());
    for (const auto &row : p)
        for (Rgb c : row)
            b.insert(b.end(), {c.r, c.g, c.b});
    return b;
}

// The 24-bit bitmap a picture must become, laid out field by field.
Bytes expectedBmp24(const Picture &p) {
    const std::uint32_t w = static_cast<std::uint32_t>(p[0].size()), h = static_cast<std::uint32_t>(p.size());
    // Rows are padded to a multiple of 4 bytes: 5 pixels take 15 bytes and a stride of 16, so 3
    // rows give a file of 54 + 48 = 102 bytes.
    const std::uint32_t stride = (3 * w + 3) / 4 * 4;
    // Zeroed from the start, so the row filler and the header fields not set below are expected to
    // be 0.
    Bytes b(54 + stride * h, 0);
    b[0] = 'B';
    b[1] = 'M';
    put(b, 2, 54 + stride * h, 4);
    put(b, 10, 54, 4);
    put(b, 14, 40, 4);
    put(b, 18, w, 4);
    put(b, 22, h, 4);
    put(b, 26, 1, 2);
    put(b, 28, 24, 2);
    put(b, 34, stride * h, 4);
    put(b, 38, 2835, 4); // our choice of resolution: 72 dpi
    put(b, 42, 2835, 4);
    for (std::uint32_t r = 0; r < h; ++r) // stored row 0 is the bottom row
        for (std::uint32_t x = 0; x < w; ++x) {
            const Rgb c = p[h - 1 - r][x];
            const std::size_t at = 54 + r * stride + 3 * x;
            b[at] = c.b;
            b[at + 1] = c.g;
            b[at + 2] = c.r;
        }
    return b;
}

// An input bitmap: `value(x, y)` is the stored pixel value (a palette index,
// 0x00RRGGBB for 24 bits, the raw word for 16 and 32 bits).
struct BmpLayout {
    // The defaults make the smallest plain case, so a test names just the fields in which it
    // differs.
    int w = 3, h = 2, bpp = 24;
    bool topDown = false;
    std::uint32_t compression = 0;
    std::vector<std::uint32_t> palette{}; // 0x00RRGGBB
    std::vector<std::uint32_t> masks{};   // bit fields after the header
    // y counts from the top of the picture whichever way the rows are stored.
    std::function<std::uint32_t(int x, int y)> value = [](int x, int y) { return 0x102030u * (x + 1) + y; };
};

Bytes makeBmp(const BmpLayout &s) {
    // The row length in bits, rounded up to whole 32-bit words: 11 pixels of 1 bit take 4 bytes, 5
    // pixels of 8 bits take 8.
    const std::uint32_t stride = (s.w * s.bpp + 31) / 32 * 4;
    // Masks and palette entries take 4 bytes each and sit between the header and the pixels, so
    // four colours move the pixels to 54 + 16 = 70.
    const std::uint32_t offset = 54 + 4 * static_cast<std::uint32_t>(s.masks.size() + s.palette.size());
    Bytes b(offset + stride * s.h, 0);
    b[0] = 'B';
    b[1] = 'M';
    put(b, 2, static_cast<std::uint32_t>(b.size()), 4);
    put(b, 10, offset, 4);
    put(b, 14, 40, 4);
    put(b, 18, static_cast<std::uint32_t>(s.w), 4);
    // A negative height marks rows stored top first; the cast keeps its two's complement bits.
    put(b, 22, static_cast<std::uint32_t>(s.topDown ? -s.h : s.h), 4);
    put(b, 26, 1, 2);
    put(b, 28, static_cast<std::uint32_t>(s.bpp), 2);
    put(b, 30, s.compression, 4);
    // The number of colours used, so that a palette may be shorter than the pixel depth allows.
    put(b, 46, static_cast<std::uint32_t>(s.palette.size()), 4);
    std::size_t at = 54;
    // The index expression moves `at` on by 4 and writes at its old value. Both loops share `at`,
    // which puts the palette right behind the masks.
    for (std::uint32_t m : s.masks)
        put(b, (at += 4) - 4, m, 4);
    for (std::uint32_t c : s.palette)
        put(b, (at += 4) - 4, c, 4); // B, G, R, 0 in the file
    for (int y = 0; y < s.h; ++y) {
        // In the bottom-up form the top row, y = 0, goes into the last stored row, h - 1.
        const std::size_t row = offset + stride * static_cast<std::uint32_t>(s.topDown ? y : s.h - 1 - y);
        for (int x = 0; x < s.w; ++x) {
            const std::uint32_t v = s.value(x, y);
            if (s.bpp >= 16) {
                put(b, row + s.bpp / 8 * x, v, s.bpp / 8);
            } else {
                // Pixels below a byte are packed from the high bits down: at 4 bits, x = 0 is
                // shifted by 4 and x = 1 by 0, both in byte 0. The OR relies on the zeroed buffer
                // and on values that fit the depth.
                const int bit = x * s.bpp;
                b[row + bit / 8] |= static_cast<std::uint8_t>(v << (8 - s.bpp - bit % 8));
            }
        }
    }
    return b;
}

using orvanta::test::TempDir;

using orvanta::test::writeFile;
// Lets tests write text as a file. Passing Bytes on selects the byte version named above instead
// of calling this one again.
void writeFile(const std::string &path, const std::string &s) { writeFile(path, Bytes(s.begin(), s.end())); }
using orvanta::test::readAll;

// The whole output is compared with a bitmap built independently by expectedBmp24, so header,
// padding, row order and channel order are all pinned at once.
TEST(BitmapCodec, PpmBecomesTheWorkingRasterByteForByte) {
    // Widths with 0, 3, 2 and 1 filler bytes per row.
    for (int w : {1, 2, 3, 4, 5, 8, 13})
        for (int h : {1, 3}) {
            SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
            TempDir dir;
            const Picture p = pattern(w, h);
            writeFile(dir.file("in.ppm"), ppm(p));
            const ConvertResult r = convertToBmp24(dir.file("in.ppm"), dir.file("out.bmp"));
            ASSERT_TRUE(r.ok()) << r.reason;
            EXPECT_EQ(r.width, w);
            EXPECT_EQ(r.height, h);
            EXPECT_EQ(readAll(dir.file("out.bmp")), expectedBmp24(p));
        }
}

TEST(BitmapCodec, ElevationCellsLandWhereTheRasterRuleSays) {
    // 5 columns x 3 rows: stride 16, 102 bytes. The import picture starts
    // with the north-west cell; the raster with the south-west cell.
    TempDir dir;
    Picture p = pattern(5, 3);
    // 8848 is 0x2290. Red carries the high byte, green the low byte and blue the flag, so the
    // file, which stores blue first, holds flag, low, high.
    p[0][0] = {0x22, 0x90, 0};   // north-west: elevation 8848 as high, low, flag
    p[2][0] = {0, 0, 255};       // south-west: elevation 0
    p[1][0] = {0x01, 0x10, 255}; // stored row 1, column 0
    writeFile(dir.file("in.ppm"), ppm(p));
    ASSERT_TRUE(convertToBmp24(dir.file("in.ppm"), dir.file("out.bmp")).ok());
    const Bytes b = readAll(dir.file("out.bmp"));
    ASSERT_EQ(b.size(), 102u);
    // Stored rows begin at 54, 70 and 86, a stride of 16 apart; each check takes the three bytes
    // of column 0.
    EXPECT_EQ(Bytes(b.begin() + 54, b.begin() + 57), (Bytes{255, 0, 0}));
    EXPECT_EQ(Bytes(b.begin() + 70, b.begin() + 73), (Bytes{255, 0x10, 0x01}));
    EXPECT_EQ(Bytes(b.begin() + 86, b.begin() + 89), (Bytes{0, 0x90, 0x22}));
    // Row 0 has 15 pixel bytes, at 54 to 68, so 69 is its one filler byte.
    EXPECT_EQ(b[69], 0); // filler of stored row 0
}

// Each header describes the same 3 x 2 picture with maxval 255, so the expected bitmap stays the
// same. What varies is the blanks, the comments, even directly behind a number, and leading zeros.
// The pixels start right after the separator that ends the header, so taking one byte too many or
// too few shifts the picture.
TEST(BitmapCodec, PpmHeaderWhitespaceAndComments) {
    const Picture p = pattern(3, 2);
    for (const std::string header :
         {"P6 3 2 255 ", "P6\t3\r\n2\n255\r", "P6\n# made by hand\n3 2\n# max\n255\n", "P6#c\n3#w\n2 255\n",
          "P6\n3 2\n255# comment ends the header\n", "P6\n0003 00002\n255\n"}) {
        SCOPED_TRACE(header);
        TempDir dir;
        writeFile(dir.file("in.ppm"), ppm(p, header));
        ASSERT_TRUE(convertToBmp24(dir.file("in.ppm"), dir.file("out.bmp")).ok());
        EXPECT_EQ(readAll(dir.file("out.bmp")), expectedBmp24(p));
    }
}

TEST(BitmapCodec, OtherMaxvalsAndGreyPnmAreScaled) {
    // Samples are scaled to 0..255 and rounded: 5 of 15 gives 85, and 500 of 1000 gives 127.5, so
    // 128. Above a maxval of 255 a sample takes two bytes, high byte first: 0x01f4 is 500. Strings
    // with zero bytes inside are built with an explicit length, as they would otherwise end at the
    // first zero.
    struct Case {
        std::string file;
        Rgb first;
    } cases[] = {
        {std::string("P5\n1 1\n255\n") + '\x7b', {0x7b, 0x7b, 0x7b}},
        {std::string("P6\n1 1\n15\n") + '\x0f' + '\x00' + '\x05', {255, 0, 85}},
        {std::string("P6\n1 1\n65535\n") + std::string("\xff\xff\x80\x00\x00\x00", 6), {255, 128, 0}},
        {std::string("P5\n1 1\n1000\n") + "\x01\xf4", {128, 128, 128}},
        {std::string("P6\n1 1\n100\n") + std::string("\xff\x00\x00", 3), {255, 0, 0}}, // above maxval: clamped
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file.substr(0, 12));
        TempDir dir;
        writeFile(dir.file("in.pnm"), c.file);
        ASSERT_TRUE(convertToBmp24(dir.file("in.pnm"), dir.file("out.bmp")).ok());
        // The inner braces make a picture of one row with one pixel.
        EXPECT_EQ(readAll(dir.file("out.bmp")), expectedBmp24({{c.first}}));
    }
}

TEST(BitmapCodec, GreyscaleBitmapLayout) {
    // 5 x 2: one byte of filler per row. Black, white, the primaries, a grey.
    const Picture p = {{{0, 0, 0}, {255, 255, 255}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}},
                       {{100, 100, 100}, {1, 2, 3}, {200, 100, 50}, {0, 0, 0}, {9, 9, 9}}};
    // The levels agree with weights of 77, 150 and 29 parts in 256 for red, green and blue,
    // rounded: pure red gives 255 * 77 / 256 = 76.7, so 77, and {200, 100, 50} gives 124.4, so
    // 124. The weights add up to 256, which leaves a grey pixel at its own level.
    const std::uint8_t levels[2][5] = {{0, 255, 77, 149, 29}, {100, 2, 124, 0, 9}};
    TempDir dir;
    writeFile(dir.file("in.ppm"), ppm(p));
    const ConvertResult r = convertToGrey(dir.file("in.ppm"), dir.file("grey.bmp"));
    ASSERT_TRUE(r.ok()) << r.reason;
    const Bytes b = readAll(dir.file("grey.bmp"));
    // The pixels start at 1078: 54 header bytes and 256 palette entries of 4. Each row has 5 level
    // bytes padded to 8.
    ASSERT_EQ(b.size(), 1078u + 2 * 8);
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(b[1], 'M');
    EXPECT_EQ(get(b, 2, 4), b.size());
    EXPECT_EQ(get(b, 10, 4), 1078u);
    EXPECT_EQ(get(b, 14, 4), 40u);
    EXPECT_EQ(get(b, 18, 4), 5u);
    EXPECT_EQ(get(b, 22, 4), 2u);
    EXPECT_EQ(get(b, 26, 2), 1u);
    EXPECT_EQ(get(b, 28, 2), 8u);
    EXPECT_EQ(get(b, 30, 4), 0u);
    // The size of the pixel data alone, 2 rows of 8 bytes.
    EXPECT_EQ(get(b, 34, 4), 16u);
    EXPECT_EQ(get(b, 46, 4), 256u);
    // Entry i is the grey of level i, so a stored pixel value is its own brightness. ASSERT stops
    // at the first wrong entry instead of reporting up to 256.
    for (std::uint32_t i = 0; i < 256; ++i)
        ASSERT_EQ(get(b, 54 + 4 * i, 4), i << 16 | i << 8 | i) << "palette entry " << i;
    // Stored row 0 is the bottom row of the picture, hence levels[1 - r].
    for (int r = 0; r < 2; ++r) {
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(b[1078 + 8 * r + x], levels[1 - r][x]) << "stored row " << r << " x " << x;
        for (int x = 5; x < 8; ++x)
            EXPECT_EQ(b[1078 + 8 * r + x], 0);
    }
}

// Every layout is converted to the 24-bit form and compared with a picture computed separately, so
// the input's depth, row order, palette or masks must leave no trace in the output.
TEST(BitmapCodec, ReadsBitmapsOfEveryLayout) {
    const auto rgb = [](std::uint32_t v) {
        return Rgb{static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
    };
    const std::vector<std::uint32_t> four = {0x000000, 0xff0000, 0x00ff80, 0x123456};
    struct Case {
        const char *name;
        BmpLayout layout;
        std::function<Rgb(int x, int y)> expected;
    };
    // Stays within the four palette entries and shifts by two from row to row: the top row starts
    // 0, 1, 2, 3 and the next 2, 3, 0, 1, so rows in the wrong order show.
    const auto index = [](int x, int y) { return static_cast<std::uint32_t>((x + 2 * y) % 4); };
    // The lambdas hold `four`, `index` and `rgb` by reference, so those must outlive this list. In
    // the "32 rgb" case the top byte 0xaa is no part of the colour and must be ignored.
    std::vector<Case> cases = {
        {"24 bottom-up", {.w = 5, .h = 3}, [&](int x, int y) { return rgb(0x102030u * (x + 1) + y); }},
        {"24 top-down", {.w = 5, .h = 3, .topDown = true}, [&](int x, int y) { return rgb(0x102030u * (x + 1) + y); }},
        {"8 paletted",
         {.w = 5, .h = 3, .bpp = 8, .palette = four, .value = index},
         [&](int x, int y) { return rgb(four[index(x, y)]); }},
        {"8 top-down",
         {.w = 6, .h = 2, .bpp = 8, .topDown = true, .palette = four, .value = index},
         [&](int x, int y) { return rgb(four[index(x, y)]); }},
        {"8 index past palette",
         {.w = 2, .h = 1, .bpp = 8, .palette = {0xffffff}, .value = [](int x, int) { return x ? 200u : 0u; }},
         [](int x, int) {
             // Index 200 lies beyond the one-colour palette and must read as black, neither
             // failing nor reading outside the palette.
             return x ? Rgb{0, 0, 0} : Rgb{255, 255, 255};
         }},
        {"4 paletted",
         {.w = 7, .h = 2, .bpp = 4, .palette = four, .value = index},
         [&](int x, int y) { return rgb(four[index(x, y)]); }},
        {"1 paletted",
         {.w = 11,
          .h = 2,
          .bpp = 1,
          .palette = {0x0000ff, 0xffff00},
          .value = [](int x, int y) { return (x + y) % 2u; }},
         [](int x, int y) {
             return (x + y) % 2 ? Rgb{255, 255, 0} : Rgb{0, 0, 255};
         }},
        {"32 rgb",
         {.bpp = 32, .value = [](int x, int y) { return 0xaa000000u | (0x102030u * (x + 1) + y); }},
         [&](int x, int y) { return rgb(0x102030u * (x + 1) + y); }},
        {"32 bit fields",
         {.bpp = 32,
          .topDown = true,
          .compression = 3,
          .masks = {0xff, 0xff00, 0xff0000},
          .value = [](int x, int y) { return 0x030201u * (x + 1) + y; }},
         [&](int x, int y) {
             // The masks put red in the low byte and blue in the third, the reverse of the plain
             // layout. At x = 1, y = 1 the word is 0x060403: red 3, green 4, blue 6.
             return Rgb{static_cast<std::uint8_t>(1 * (x + 1) + y), static_cast<std::uint8_t>(2 * (x + 1)),
                        static_cast<std::uint8_t>(3 * (x + 1))};
         }},
        {"16 555",
         {.h = 1,
          .bpp = 16,
          .value =
              [](int x, int) {
                  // Without masks a 16-bit word is read as 5 bits per channel. The blue value 16
                  // of 31 scales to 131.6, so 132.
                  return std::vector<std::uint32_t>{0x7c00, 0x03e0, 0x0010}[x];
              }},
         [](int x, int) {
             return std::vector<Rgb>{{255, 0, 0}, {0, 255, 0}, {0, 0, 132}}[x];
         }},
        {"16 565 bit fields",
         {.w = 2,
          .h = 1,
          .bpp = 16,
          .compression = 3,
          .masks = {0xf800, 0x07e0, 0x001f},
          .value = [](int x, int) { return x ? 0x07e0u : 0xf81fu; }},
         [](int x, int) {
             // Here green has 6 bits: 0x07e0 fills it completely and must give 255, while 0xf81f
             // fills red and blue.
             return x ? Rgb{0, 255, 0} : Rgb{255, 0, 255};
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeFile(dir.file("in.bmp"), makeBmp(c.layout));
        // Filled top row first for both storage orders; expectedBmp24 does the turning over.
        Picture want(c.layout.h, std::vector<Rgb>(c.layout.w));
        for (int y = 0; y < c.layout.h; ++y)
            for (int x = 0; x < c.layout.w; ++x)
                want[y][x] = c.expected(x, y);
        const ConvertResult r = convertToBmp24(dir.file("in.bmp"), dir.file("out.bmp"));
        ASSERT_TRUE(r.ok()) << r.reason;
        EXPECT_EQ(r.width, c.layout.w);
        EXPECT_EQ(r.height, c.layout.h);
        EXPECT_EQ(readAll(dir.file("out.bmp")), expectedBmp24(want));
    }
}

// Converting the program's own output again must change nothing, neither for colour nor for grey.
TEST(BitmapCodec, OwnBitmapsReadBackUnchangedEvenInPlace) {
    TempDir dir;
    const Picture p = pattern(7, 4);
    writeFile(dir.file("in.ppm"), ppm(p));
    ASSERT_TRUE(convertToBmp24(dir.file("in.ppm"), dir.file("a.bmp")).ok());
    ASSERT_TRUE(convertToGrey(dir.file("in.ppm"), dir.file("g.bmp")).ok());
    // Kept in memory because the next step overwrites a.bmp with itself.
    const Bytes colour = readAll(dir.file("a.bmp")), grey = readAll(dir.file("g.bmp"));
    // Source and destination the same file: the rename at the end makes it safe.
    ASSERT_TRUE(convertToBmp24(dir.file("a.bmp"), dir.file("a.bmp")).ok());
    EXPECT_EQ(readAll(dir.file("a.bmp")), colour);
    ASSERT_TRUE(convertToGrey(dir.file("g.bmp"), dir.file("g2.bmp")).ok());
    EXPECT_EQ(readAll(dir.file("g2.bmp")), grey);
    // Grey made from the colour bitmap must equal grey made directly from the PPM, so the route
    // taken does not matter.
    ASSERT_TRUE(convertToGrey(dir.file("a.bmp"), dir.file("g3.bmp")).ok());
    EXPECT_EQ(readAll(dir.file("g3.bmp")), grey);
    // The exact list also shows that no temporary file stays behind after a success.
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"a.bmp", "g.bmp", "g2.bmp", "g3.bmp", "in.ppm"}));
}

TEST(BitmapCodec, ProgressAfterEveryRow) {
    TempDir dir;
    writeFile(dir.file("in.ppm"), ppm(pattern(3, 5)));
    // Both converters share one signature, so the same checks run on each; `calls` starts empty
    // for each of them.
    for (auto convert : {convertToBmp24, convertToGrey}) {
        std::vector<std::pair<int, int>> calls;
        ASSERT_TRUE(convert(dir.file("in.ppm"), dir.file("out.bmp"), [&](int done, int total) {
                        calls.emplace_back(done, total);
                    }).ok());
        // The count of finished rows starts at 1 and ends at the total; there is no call before
        // the first row.
        EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{1, 5}, {2, 5}, {3, 5}, {4, 5}, {5, 5}}));
    }
}

// Takes the bytes by value, so the sample file it is given stays intact for the other cases.
Bytes patched(Bytes b, std::size_t at, std::uint32_t v, int size) {
    put(b, at, v, size);
    return b;
}
// Shortens a copy at its end. `drop` must not exceed the size, or the subtraction wraps round.
Bytes cut(Bytes b, std::size_t drop) {
    b.resize(b.size() - drop);
    return b;
}

TEST(BitmapCodec, BadInputFailsAndLeavesTheDestinationAlone) {
    const Bytes bmp = makeBmp({}); // 3 x 2, 24 bits: stride 12, 78 bytes
    // Also 78 bytes: the palette ends at 70 and two rows of 4 follow. Cut to 60 bytes, the file
    // ends inside its palette.
    const Bytes pal = makeBmp({.bpp = 8, .palette = {1, 2, 3, 4}});
    const auto text = [](const std::string &s) { return Bytes(s.begin(), s.end()); };
    // A header followed by n bytes of pixel data. A 3 x 2 PPM needs 18 bytes, so 17 is one short.
    const auto withData = [](const std::string &header, std::size_t n) {
        Bytes b(header.begin(), header.end());
        b.resize(b.size() + n, 7);
        return b;
    };
    struct Case {
        const char *name;
        Bytes file;
    };
    // Apart from files that end too early, the cases are single false claims in a header. 100000 x
    // 100000 pixels would need 30 GB against 64 bytes present, 2147483648 is one more than a
    // 32-bit int holds, and the height 0x80000000 has no positive counterpart in 32 bits. The cut
    // last row loses its 3 filler bytes and one byte of a pixel.
    const std::vector<Case> cases = {
        {"empty", {}},
        {"garbage", text("hello, this is no picture")},
        {"magic only", text("P6")},
        {"no maxval", text("P6\n3 2\n")},
        {"truncated ppm", withData("P6\n3 2\n255\n", 17)},
        {"huge ppm in a tiny file", withData("P6\n100000 100000\n255\n", 64)},
        {"widest ppm", withData("P6\n2147483647 1\n255\n", 64)},
        {"side too large", withData("P6\n2147483648 1\n255\n", 64)},
        {"side overflows", withData("P6\n99999999999999999999 1\n255\n", 64)},
        {"zero width", withData("P6\n0 2\n255\n", 64)},
        {"negative width", withData("P6\n-3 2\n255\n", 64)},
        {"maxval 0", withData("P6\n3 2\n0\n", 64)},
        {"maxval too large", withData("P6\n3 2\n65536\n", 64)},
        {"maxval not a number", withData("P6\n3 2\nabc\n", 64)},
        {"no blank after magic", withData("P63 2 255\n", 64)},
        {"letter in a number", withData("P6\n3x 2\n255\n", 64)},
        {"bmp offset past the end", patched(bmp, 10, 5000, 4)},
        {"bmp offset inside the header", patched(bmp, 10, 20, 4)},
        {"bmp height beyond the file", patched(bmp, 22, 100000, 4)},
        {"bmp huge top-down height", patched(bmp, 22, static_cast<std::uint32_t>(-2000000000), 4)},
        {"bmp height min", patched(bmp, 22, 0x80000000u, 4)},
        {"bmp width huge", patched(bmp, 18, 0x7fffffff, 4)},
        {"bmp width zero", patched(bmp, 18, 0, 4)},
        {"bmp width negative", patched(bmp, 18, static_cast<std::uint32_t>(-3), 4)},
        {"bmp height zero", patched(bmp, 22, 0, 4)},
        {"bmp 7 bits", patched(bmp, 28, 7, 2)},
        {"bmp 0 bits", patched(bmp, 28, 0, 2)},
        {"bmp planes 0", patched(bmp, 26, 0, 2)},
        {"bmp rle8", patched(pal, 30, 1, 4)},
        {"bmp bit fields on 24 bits", patched(bmp, 30, 3, 4)},
        {"bmp jpeg inside", patched(bmp, 30, 4, 4)},
        {"bmp core header", patched(bmp, 14, 12, 4)},
        {"bmp header size lies", patched(bmp, 14, 100000, 4)},
        {"bmp last row cut", cut(bmp, 3 + 1)},
        {"bmp header cut", cut(bmp, 78 - 30)},
        {"bmp palette cut", cut(pal, pal.size() - 60)},
        {"bmp magic only", text("BM")},
    };
    for (const Case &c : cases) {
        // Run with and without an old destination, since a failure must neither damage an existing
        // file nor create a new one.
        for (bool existing : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (existing ? ", over an old file" : ", no old file"));
            TempDir dir;
            writeFile(dir.file("in"), c.file);
            if (existing)
                writeFile(dir.file("out.bmp"), std::string("old"));
            for (auto convert : {convertToBmp24, convertToGrey}) {
                // The progress argument is spelled out because a default argument is not available
                // through a function pointer.
                const ConvertResult r = convert(dir.file("in"), dir.file("out.bmp"), {});
                // Bad content counts as Refused, which callers can tell from a FileFailure of the
                // system.
                EXPECT_EQ(r.kind, OutcomeKind::Refused);
                EXPECT_FALSE(r.reason.empty());
            }
            // Checked after both converters have run, so leftovers of either one would show.
            EXPECT_EQ(dir.names(),
                      (existing ? std::vector<std::string>{"in", "out.bmp"} : std::vector<std::string>{"in"}));
            if (existing) {
                EXPECT_EQ(readAll(dir.file("out.bmp")), Bytes({'o', 'l', 'd'}));
            }
        }
    }
}

TEST(BitmapCodec, MissingSourceOrUnusableDestination) {
    TempDir dir;
    writeFile(dir.file("in.ppm"), ppm(pattern(2, 2)));
    // A folder under the destination's name, which a finished bitmap cannot replace.
    fs::create_directory(dir.file("taken"));
    const struct {
        std::string source, destination;
        OutcomeKind kind;
        std::string reason; // what the reason says
    } cases[] = {
        {"nothing.ppm", "out.bmp", OutcomeKind::FileFailure, "No such file or directory"},
        {".", "out.bmp", OutcomeKind::Refused, "not a regular file"}, // a folder
        {"in.ppm", "no/such/folder.bmp", OutcomeKind::FileFailure, "No such file or directory"},
        {"in.ppm", "taken", OutcomeKind::FileFailure, "taken"}, // cannot replace a folder
    };
    for (const auto &c : cases) {
        const ConvertResult r = convertToBmp24(dir.file(c.source), dir.file(c.destination));
        EXPECT_EQ(r.kind, c.kind) << c.source << " -> " << c.destination;
        // Searches for the words inside the reason, which may carry more text around them.
        EXPECT_NE(r.reason.find(c.reason), std::string::npos) << r.reason;
    }
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"in.ppm", "taken"}));
}

// A source that fails part-way, as a disk error or a file cut short while
// it is read would.
class FailingRows final : public RowSource {
public:
    // Four pixels a row make the 12 bytes that readRow fills, and six rows leave some both before
    // and after the failing one.
    std::int32_t width() const override { return 4; }
    std::int32_t height() const override { return 6; }
    bool readRow(std::int32_t y, std::uint8_t *rgb) override {
        std::fill(rgb, rgb + 12, 0x55);
        // The buffer is filled even for the failing row, so the return value alone tells the
        // writer to stop.
        return y != 2;
    }
};

// Bitmaps are written from the bottom row up, so row 2 of 6 is the fourth one asked for, after the
// writing has begun.
TEST(BitmapCodec, FailureHalfWayLeavesNoHalfWrittenBitmap) {
    TempDir dir;
    writeFile(dir.file("out.bmp"), std::string("old"));
    FailingRows rows;
    int calls = 0;
    const ConvertResult r = writeBmp(rows, dir.file("out.bmp"), BmpOutput::Colour24, [&](int, int) { ++calls; });
    EXPECT_EQ(r.kind, OutcomeKind::FileFailure);
    EXPECT_EQ(r.reason, "cannot read picture row");
    EXPECT_EQ(calls, 3); // rows 5, 4, 3 were written before row 2 failed
    EXPECT_EQ(readAll(dir.file("out.bmp")), Bytes({'o', 'l', 'd'}));
    // Neither a partial bitmap nor a temporary file may remain beside the old one.
    EXPECT_EQ(dir.names(), std::vector<std::string>{"out.bmp"});
}

// The picture's rows top first into a BmpBandWriter on fd; false at the
// first step that fails.
bool writeBands(BmpBandWriter &w, int fd, const Picture &p) {
    // The steps must run in this order: begin, then row and put for each y from 0 upwards, then
    // finish. All rows need the width of the first.
    const int width = static_cast<int>(p[0].size()), height = static_cast<int>(p.size());
    if (!w.begin(fd, {.cols = width, .rows = height}))
        return false;
    for (int y = 0; y < height; ++y) {
        std::uint8_t *bgr = w.row(y);
        if (!bgr)
            return false;
        for (int x = 0; x < width; ++x) {
            // The buffer takes blue, green, red. The filler behind the last pixel is left to the
            // writer, and the comparison with expectedBmp24 demands zeros there.
            bgr[3 * x] = p[y][x].b;
            bgr[3 * x + 1] = p[y][x].g;
            bgr[3 * x + 2] = p[y][x].r;
        }
        if (!w.put(y))
            return false;
    }
    // The result of finish counts too: missing rows, or a failed write not reported earlier, come
    // out here.
    return w.finish();
}

TEST(BitmapCodec, BandsWrittenTopFirstGiveTheBitmapOfThePicture) {
    // Widths with 0, 3, 2 and 1 filler bytes per row, a band or less; then
    // a picture of three bands, the last one short (698 rows a band).
    const std::pair<int, int> sizes[] = {{1, 1}, {2, 3}, {3, 2}, {4, 5}, {5, 1}, {13, 7}, {1001, 1500}};
    // Rows of 1001 pixels take 3004 bytes, so 1500 of them split into bands of 698, 698 and 104
    // rows. Rows arrive top first but belong at the end of the file, so each band must land at its
    // own offset.
    for (const auto &[w, h] : sizes) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        TempDir dir;
        const Fd fd(::open(dir.file("out.bmp").c_str(), O_RDWR | O_CREAT | O_EXCL, 0644));
        ASSERT_TRUE(fd);
        const Picture p = pattern(w, h);
        BmpBandWriter writer;
        ASSERT_TRUE(writeBands(writer, fd.get(), p)) << writer.error();
        EXPECT_EQ(readAll(dir.file("out.bmp")), expectedBmp24(p));
    }
}

TEST(BitmapCodec, BandWriterFailsOutOfOrderShortOrUnwritable) {
    TempDir dir;
    const Fd fd(::open(dir.file("out.bmp").c_str(), O_RDWR | O_CREAT | O_EXCL, 0644));
    ASSERT_TRUE(fd);
    {
        BmpBandWriter w;
        ASSERT_TRUE(w.begin(fd.get(), {.cols = 4, .rows = 3}));
        // The first row must be 0; asking for row 1 gives no buffer, and putting it fails as well.
        EXPECT_EQ(w.row(1), nullptr);
        EXPECT_FALSE(w.put(1));
        EXPECT_EQ(w.error(), "bitmap rows out of order");
    }
    {
        BmpBandWriter w;
        ASSERT_TRUE(w.begin(fd.get(), {.cols = 4, .rows = 3}));
        ASSERT_NE(w.row(0), nullptr);
        ASSERT_TRUE(w.put(0));
        // One of three rows was put, so the bitmap cannot be finished.
        EXPECT_FALSE(w.finish());
        EXPECT_EQ(w.error(), "bitmap rows missing");
    }
    {
        BmpBandWriter w;
        // An invalid descriptor, a width of zero and a size too large are refused by begin itself,
        // before any row is asked for.
        EXPECT_FALSE(w.begin(-1, {.cols = 4, .rows = 3}));
        EXPECT_FALSE(w.begin(fd.get(), {.cols = 0, .rows = 3}));
        EXPECT_FALSE(w.begin(fd.get(), {.cols = 40000, .rows = 40000})); // past the 32-bit file size
    }
    // A file size limit stops the bands' writing part-way, as a full disk
    // would: the failure, made on the writing thread, is reported in the
    // system's words by a later step.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    // 1 MiB, well below the 4.5 MB of the bitmap written here. Just the soft limit is lowered, so
    // it can be raised again without privileges.
    small.rlim_cur = 1 << 20;
    // By default this signal ends the process when a write passes the limit; ignored, it lets the
    // write fail with an error instead.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    BmpBandWriter w;
    // The result is kept and checked after the limit and the handler are restored: both hold for
    // the whole process, and a failed check must not leave them to later tests.
    const bool written = writeBands(w, fd.get(), pattern(1001, 1500));
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(written);
    EXPECT_EQ(w.error(), "File too large");
}

TEST(BitmapCodec, WriterRefusesWhatABitmapCannotHold) {
    TempDir dir;
    BmpWriter w;
    EXPECT_FALSE(w.begin(dir.file("a.bmp"), {.cols = 0, .rows = 5}, BmpPixels::Rgb24));
    EXPECT_FALSE(w.begin(dir.file("a.bmp"), {.cols = 5, .rows = -1}, BmpPixels::Rgb24));
    EXPECT_FALSE(w.begin(dir.file("a.bmp"), {.cols = 40000, .rows = 40000},
                         BmpPixels::Rgb24)); // 4.8 GB: past the 32-bit file size
    // The same writer starts normally after three refusals, so a refused begin leaves it usable.
    ASSERT_TRUE(w.begin(dir.file("a.bmp"), {.cols = 2, .rows = 2}, BmpPixels::Indexed8));
    const std::uint8_t row[2] = {1, 2};
    ASSERT_TRUE(w.writeRow(row));
    EXPECT_FALSE(w.finish()); // a row missing
    // Neither the refused starts nor the incomplete bitmap leave a file, and this holds while the
    // writer still exists, so it does not depend on its destructor.
    EXPECT_TRUE(dir.names().empty());
}

} // namespace
