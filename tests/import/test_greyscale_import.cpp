// The greyscale import through the engine: the elevation rule, the grey
// bitmap read bottom-up through its padding, the import picture and the
// raster, on pictures written as PNG and BMP and converted by the real
// graphics library; and every way it can fail leaving the terrain as it was.
#include "import/greyscale_import.h"

#include "terrain/raster/cell.h"
#include "terrain/files/file_util.h"
#include "terrain/raster/raster_layout.h"
#include "tests/support/file_bytes.h"
#include "tests/support/import_limits.h"
#include "zeveruveze/zeveruveze.h"

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// Any single allocation above 640 MB aborts the test under AddressSanitizer:
// a grey bitmap's header must never be believed with memory.
extern "C" const char *__asan_default_options() { return "max_allocation_size_mb=640"; }

namespace {

using namespace orvanta;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using orvanta::test::readAll;

using orvanta::test::TempDir;

using orvanta::test::writeFile;

void putLe(Bytes &b, std::size_t at, std::uint32_t v, int size) {
    for (int i = 0; i < size; ++i)
        b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

// An 8-bit grey bitmap as the grey conversion writes it, rows bottom-up, each
// padded to 4 bytes with `filler` (a reader that ignores the stride picks it
// up). levels[y][x], y = 0 the top row.
Bytes greyBitmap(const std::vector<std::vector<std::uint8_t>> &levels, std::uint8_t filler = 0) {
    const auto h = static_cast<std::uint32_t>(levels.size());
    const auto w = static_cast<std::uint32_t>(levels[0].size());
    const std::uint32_t stride = (w + 3) / 4 * 4;
    Bytes b(1078 + stride * h, filler);
    std::fill(b.begin(), b.begin() + 1078, 0);
    b[0] = 'B';
    b[1] = 'M';
    putLe(b, 2, static_cast<std::uint32_t>(b.size()), 4);
    putLe(b, 10, 1078, 4);
    putLe(b, 14, 40, 4);
    putLe(b, 18, w, 4);
    putLe(b, 22, h, 4);
    putLe(b, 26, 1, 2);
    putLe(b, 28, 8, 2);
    putLe(b, 34, stride * h, 4);
    putLe(b, 46, 256, 4);
    for (std::uint32_t i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c)
            b[54 + 4 * i + static_cast<std::uint32_t>(c)] = static_cast<std::uint8_t>(i);
    for (std::uint32_t y = 0; y < h; ++y)
        std::copy(levels[y].begin(), levels[y].end(), b.begin() + 1078 + (h - 1 - y) * stride);
    return b;
}

// The test picture: 5 wide (not a multiple of 4), 3 high, black and white
// in different rows, every row different.
const std::vector<std::vector<std::uint8_t>> kLevels = {
    {0, 255, 128, 1, 254},
    {10, 20, 30, 40, 50},
    {255, 0, 77, 200, 3},
};

QImage greyImage(const std::vector<std::vector<std::uint8_t>> &levels) {
    QImage img(static_cast<int>(levels[0].size()), static_cast<int>(levels.size()), QImage::Format_RGB32);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const int g = levels[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
            img.setPixel(x, y, qRgb(g, g, g));
        }
    return img;
}

std::uint32_t rasterElevation(const Bytes &raster, int x, int y, int cols, int rows) {
    return cellElevation(&raster[static_cast<std::size_t>(cellOffset(storedRowOfPictureRow(y, rows), x, cols))]);
}

// A terrain from an earlier import: its raster is on disk and the state
// describes it. Every failed import must leave both exactly so.
struct Terrain {
    TerrainState state;
    Bytes raster;

    explicit Terrain(const std::string &rasterPath) {
        state.rows = 2;
        state.cols = 3;
        state.cellSize = 15.0;
        state.minAlt = 7;
        state.maxAlt = 70;
        state.altBand = 3;
        state.demDir = "/dem/";
        EXPECT_TRUE(writeRaster(rasterPath, {.cols = 3, .rows = 2}, [](std::int32_t y, std::uint8_t *cells) {
            for (int x = 0; x < 3; ++x)
                encodeCell(cells + 3 * x, 7 + 10 * y + x);
        }));
        raster = readAll(rasterPath);
    }
    void expectUnchanged(const TerrainState &s, const std::string &rasterPath) const {
        EXPECT_EQ(s.rows, 2);
        EXPECT_EQ(s.cols, 3);
        EXPECT_EQ(s.cellSize, 15.0);
        EXPECT_EQ(s.minAlt, 7);
        EXPECT_EQ(s.maxAlt, 70);
        EXPECT_EQ(s.altBand, 3);
        EXPECT_EQ(s.demDir, "/dem/");
        EXPECT_EQ(readAll(rasterPath), raster);
    }
};

struct Paths {
    TempDir dir;
    GreyscaleRequest request(const std::string &source, double black, double white, int cellSizeIndex) const {
        GreyscaleRequest r;
        r.source = source;
        r.exchangeBitmap = dir.file("temp1.bmp");
        r.importPicture = dir.file("temp.ppm");
        r.raster = dir.file("temp.bmp");
        r.black = black;
        r.white = white;
        r.cellSizeIndex = cellSizeIndex;
        return r;
    }
};

const GraphicsRoutines kLibrary{&_anytobmps, &_anytogrey};

PicInfo freshPicInfo() {
    PicInfo info;
    picInfoClear(info);
    return info;
}

} // namespace

TEST(GreyScale, StepAndElevationBytes) {
    struct Case {
        double black, white;
        std::int32_t step;
        std::uint8_t grey;
        std::int64_t elevation;
        std::uint8_t high, low; // the import picture's red and green; blue is always 0
    } cases[] = {
        {0, 1000, 3, 255, 765, 0x02, 0xfd},
        {0, 1000, 3, 128, 384, 0x01, 0x80},
        {0, 1000, 3, 0, 0, 0x00, 0x00},
        {-1000, 255, 4, 0, -1000, 0xfc, 0x18},
        {-1000, 255, 4, 255, 20, 0x00, 0x14},
        {0, 255, 0, 255, 0, 0x00, 0x00},
        {4500, 1000, -13, 255, 1185, 0x04, 0xa1},
        {4500, 1000, -13, 0, 4500, 0x11, 0x94},
        {-100, 1000, 4, 0, -100, 0xff, 0x9c},
        {0, 10000, 39, 255, 9945, 0x26, 0xd9},
        // The field numbers are truncated toward zero, not floored: -3.9 is
        // -3 (floor would make it -4 and the step 4).
        {-3.9, 1020.9, 3, 1, 0, 0x00, 0x00},
        {-3.9, 1020.9, 3, 255, 762, 0x02, 0xfa},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.black << ".." << c.white << " grey " << int(c.grey));
        const GreyScale s = greyScaleOf(c.black, c.white);
        EXPECT_EQ(s.step, c.step);
        EXPECT_EQ(greyElevation(s, c.grey), c.elevation);
        std::uint8_t rgb[3] = {1, 1, 1};
        encodeGreyPixel(rgb, greyElevation(s, c.grey));
        EXPECT_EQ(rgb[0], c.high);
        EXPECT_EQ(rgb[1], c.low);
        EXPECT_EQ(rgb[2], 0); // zero flag, even for elevation 0
    }
}

TEST(GreyScale, CellSizeItems) {
    const std::pair<int, double> items[] = {{0, 30.0}, {1, 15.0}, {2, 7.5}, {3, 3.75}, {4, 3.0}, {-1, 30.0}, {5, 30.0}};
    for (auto [index, size] : items)
        EXPECT_EQ(greyCellSize(index), size) << index;

    const std::pair<const char *, std::optional<int>> texts[] = {
        {"30", 0},
        {"30.0", 0},
        {"15", 1},
        {"7.5", 2},
        {"3.75", 3},
        {"3", 4},
        {"3.0", 4},
        {"60", std::nullopt},
        {"3.7", std::nullopt},
        {"", std::nullopt},
        {"7.5x", std::nullopt},
    };
    for (auto [text, index] : texts)
        EXPECT_EQ(greyCellSizeIndex(text), index) << text;
}

// The whole import on pictures the test writes, through the real library.
TEST(GreyscaleImport, PicturesInPngAndBmp) {
    struct Case {
        double black, white;
        int cellSizeIndex;
        std::int32_t step;
        std::int32_t minAlt, maxAlt; // the running extremes start at white and black
        double cellSize;
    } cases[] = {
        {0, 1000, 0, 3, 0, 765, 30.0},
        {-1000, 255, 1, 4, -1000, 20, 15.0},
        {0, 255, 2, 0, 0, 0, 7.5},
        // Brighter is lower; no cell reaches 1000 or passes 4500, yet those
        // are the extremes because the running values start there.
        {4500, 1000, 3, -13, 1000, 4500, 3.75},
        {0, 1000, -1, 3, 0, 765, 30.0},
    };
    for (const char *format : {"PNG", "BMP"}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << format << " " << c.black << ".." << c.white);
            Paths p;
            const std::string source = p.dir.file(std::string("picture.") + format);
            ASSERT_TRUE(greyImage(kLevels).save(QString::fromStdString(source), format));
            TerrainState state;
            state.altBand = 4;
            state.demDir = "/dem/";
            PicInfo info = freshPicInfo();

            const GreyscaleResult r =
                importGreyscale(p.request(source, c.black, c.white, c.cellSizeIndex), kLibrary, info, state);
            ASSERT_TRUE(r.ok()) << r.reason;
            EXPECT_EQ(state.cols, 5);
            EXPECT_EQ(state.rows, 3);
            EXPECT_EQ(state.minAlt, c.minAlt);
            EXPECT_EQ(state.maxAlt, c.maxAlt);
            EXPECT_EQ(state.cellSize, c.cellSize);
            EXPECT_EQ(state.altBand, 4);
            EXPECT_EQ(state.demDir, "/dem/");

            // The import picture: north row first, high, low, 0.
            const Bytes ppm = readAll(p.dir.file("temp.ppm"));
            const std::string header = "P6\n5 3\n255\n";
            ASSERT_EQ(ppm.size(), header.size() + 45);
            EXPECT_EQ(std::string(ppm.begin(), ppm.begin() + static_cast<long>(header.size())), header);

            // The raster: every cell black + g x step in 16 bits, zero flag 0.
            const Bytes raster = readAll(p.dir.file("temp.bmp"));
            ASSERT_EQ(raster.size(), static_cast<std::size_t>(rasterFileSize({.cols = 5, .rows = 3})));
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < 5; ++x) {
                    const std::int64_t e =
                        static_cast<std::int64_t>(c.black) + static_cast<std::int64_t>(kLevels[y][x]) * c.step;
                    const auto stored = static_cast<std::uint32_t>(e & 0xffff);
                    EXPECT_EQ(rasterElevation(raster, x, y, 5, 3), stored) << x << "," << y;
                    EXPECT_EQ(raster[static_cast<std::size_t>(cellOffset(2 - y, x, 5))], 0) << x << "," << y;
                    const std::size_t at = header.size() + 3 * static_cast<std::size_t>(5 * y + x);
                    EXPECT_EQ(ppm[at] << 8 | ppm[at + 1], static_cast<int>(stored));
                    EXPECT_EQ(ppm[at + 2], 0);
                }
            // The grey picture stays in the working folder; nothing else is left.
            EXPECT_EQ(p.dir.names(), (std::vector<std::string>{std::string("picture.") + format, "temp.bmp", "temp.ppm",
                                                               "temp1.bmp"}));
        }
    }
}

TEST(GreyscaleImport, OnePixelPicture) {
    Paths p;
    const std::string source = p.dir.file("dot.png");
    ASSERT_TRUE(greyImage({{200}}).save(QString::fromStdString(source), "PNG"));
    TerrainState state;
    PicInfo info = freshPicInfo();
    ASSERT_TRUE(importGreyscale(p.request(source, -1000, 255, 4), kLibrary, info, state).ok());
    EXPECT_EQ(state.cols, 1);
    EXPECT_EQ(state.rows, 1);
    EXPECT_EQ(state.minAlt, -200); // -1000 + 200 x 4
    EXPECT_EQ(state.maxAlt, -200);
    const Bytes raster = readAll(p.dir.file("temp.bmp"));
    ASSERT_EQ(raster.size(), 58u);
    EXPECT_EQ(raster[54], 0);
    EXPECT_EQ(raster[55], 0x38); // -200 = 0xFF38
    EXPECT_EQ(raster[56], 0xff);
}

// The grey bitmap read bottom-up through its padding: filler bytes that are
// not zero show up in the picture when the stride is wrong.
TEST(GreyscaleImport, GreyBitmapReadThroughItsPadding) {
    for (int width : {1, 2, 3, 4, 5, 7}) {
        SCOPED_TRACE(width);
        TempDir dir;
        std::vector<std::vector<std::uint8_t>> levels(3, std::vector<std::uint8_t>(static_cast<std::size_t>(width)));
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < width; ++x)
                levels[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] =
                    static_cast<std::uint8_t>(10 * y + x + 1);
        writeFile(dir.file("grey.bmp"), greyBitmap(levels, 0xee));
        const GreyscaleResult r = writeGreyImportPicture(dir.file("grey.bmp"), {.cols = width, .rows = 3},
                                                         greyScaleOf(0, 256), dir.file("out.ppm"));
        ASSERT_TRUE(r.ok()) << r.reason;
        const Bytes ppm = readAll(dir.file("out.ppm"));
        const std::string header = "P6\n" + std::to_string(width) + " 3\n255\n";
        ASSERT_EQ(ppm.size(), header.size() + 9 * static_cast<std::size_t>(width));
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < width; ++x)
                EXPECT_EQ(ppm[header.size() + 3 * static_cast<std::size_t>(width * y + x) + 1], 10 * y + x + 1)
                    << x << "," << y; // step 1: the low byte is the grey level
        EXPECT_EQ(r.minAlt, 1);
        EXPECT_EQ(r.maxAlt, 20 + width);
    }
}

// A source the library cannot read as a picture.
TEST(GreyscaleImport, NotAPictureChangesNothing) {
    Paths p;
    writeFile(p.dir.file("notes.txt"), Bytes{'h', 'e', 'l', 'l', 'o', '\n'});
    writeFile(p.dir.file("empty.png"), {});
    fs::create_directory(p.dir.file("folder.bmp"));
    Bytes truncated;
    {
        ASSERT_TRUE(greyImage(kLevels).save(QString::fromStdString(p.dir.file("whole.bmp")), "BMP"));
        truncated = readAll(p.dir.file("whole.bmp"));
        truncated.resize(truncated.size() - 4);
        writeFile(p.dir.file("short.bmp"), truncated);
    }
    const Terrain before(p.dir.file("temp.bmp"));
    writeFile(p.dir.file("temp.ppm"), Bytes{'o', 'l', 'd'});
    for (const char *name : {"notes.txt", "empty.png", "folder.bmp", "short.bmp", "missing.png"}) {
        SCOPED_TRACE(name);
        TerrainState state = before.state;
        PicInfo info = freshPicInfo();
        const GreyscaleResult r = importGreyscale(p.request(p.dir.file(name), 0, 1000, 0), kLibrary, info, state);
        EXPECT_EQ(r.outcome, GreyscaleOutcome::NotAPicture);
        EXPECT_NE(r.reason.find(name), std::string::npos) << r.reason;
        before.expectUnchanged(state, p.dir.file("temp.bmp"));
        EXPECT_EQ(readAll(p.dir.file("temp.ppm")), (Bytes{'o', 'l', 'd'}));
    }
}

namespace {

// A grey conversion that reports success and writes whatever the test set.
Bytes fakeGreyBytes;
std::int32_t fakeGreyWidth = 0, fakeGreyHeight = 0;
std::int32_t fakeGrey(const char *, const char *destination, PicInfo *info, std::int32_t, std::int32_t) {
    writeFile(destination, fakeGreyBytes);
    picInfoSetSize(*info, {.cols = fakeGreyWidth, .rows = fakeGreyHeight});
    return 1;
}

} // namespace

// The grey conversion said yes, but its bitmap is not the one promised.
TEST(GreyscaleImport, BadGreyBitmapIsRefused) {
    const Bytes good = greyBitmap(kLevels);
    auto with = [&](std::size_t at, std::uint32_t v, int size) {
        Bytes b = good;
        putLe(b, at, v, size);
        return b;
    };
    Bytes shortByOne = good;
    shortByOne.pop_back();
    Bytes notBm = good;
    notBm[0] = 'X';
    struct Case {
        const char *what;
        Bytes bytes;
        std::int32_t width, height; // as the conversion reports them
        GreyscaleOutcome outcome = GreyscaleOutcome::BadGreyBitmap;
    } cases[] = {
        {"24 bits", with(28, 24, 2), 5, 3},
        {"offset 54", with(10, 54, 4), 5, 3},
        {"compressed", with(30, 1, 4), 5, 3},
        {"top-down", with(22, static_cast<std::uint32_t>(-3), 4), 5, 3},
        {"wider than reported", good, 4, 3},
        {"higher than reported", good, 5, 2},
        {"one byte short", shortByOne, 5, 3},
        {"not BM", notBm, 5, 3},
        {"empty", {}, 5, 3},
        {"header only", Bytes(good.begin(), good.begin() + 54), 5, 3},
        {"no size reported", good, 0, 0},
        // A header that claims far more than the file holds must be refused
        // before a row of that width is made: as larger than the largest
        // terrain, before the bitmap is read.
        {"a gigapixel row", with(18, 0x40000000u, 4), 0x40000000, 3, GreyscaleOutcome::TooLarge},
        {"a huge height", with(22, 0x7fffffffu, 4), 5, 0x7fffffff, GreyscaleOutcome::TooLarge},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Paths p;
        writeFile(p.dir.file("any.png"), Bytes{1});
        const Terrain before(p.dir.file("temp.bmp"));
        writeFile(p.dir.file("temp.ppm"), Bytes{'o', 'l', 'd'});
        fakeGreyBytes = c.bytes;
        fakeGreyWidth = c.width;
        fakeGreyHeight = c.height;
        TerrainState state = before.state;
        PicInfo info = freshPicInfo();
        const GreyscaleResult r = importGreyscale(p.request(p.dir.file("any.png"), 0, 1000, 0),
                                                  GraphicsRoutines{&_anytobmps, &fakeGrey}, info, state);
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_FALSE(r.reason.empty());
        before.expectUnchanged(state, p.dir.file("temp.bmp"));
        EXPECT_EQ(readAll(p.dir.file("temp.ppm")), (Bytes{'o', 'l', 'd'}));
        EXPECT_EQ(p.dir.names(), (std::vector<std::string>{"any.png", "temp.bmp", "temp.ppm", "temp1.bmp"}));
    }
}

namespace {

// Raster conversions that go wrong in their own ways.
std::int32_t garbageThenFail(const char *, const char *destination, PicInfo *info, std::int32_t, std::int32_t) {
    writeFile(destination, Bytes{'B', 'M', 0, 0});
    picInfoSetSize(*info, {});
    return 0x100; // the truth value is the lowest byte only: this is a failure
}
std::int32_t wrongRasterSize(const char *source, const char *destination, PicInfo *info, std::int32_t, std::int32_t) {
    writeRaster(destination, {.cols = 6, .rows = 3},
                [](std::int32_t, std::uint8_t *cells) { std::fill_n(cells, 18, 1); });
    (void)source;
    picInfoSetSize(*info, {.cols = 5, .rows = 3});
    return 1;
}
std::int32_t wrongReportedSize(const char *source, const char *destination, PicInfo *info, std::int32_t p,
                               std::int32_t j) {
    const std::int32_t ok = _anytobmps(source, destination, info, p, j);
    picInfoSetSize(*info, {.cols = 3, .rows = 5});
    return ok;
}

} // namespace

TEST(GreyscaleImport, FailedRasterConversionLeavesTheRaster) {
    const std::pair<const char *, PicConvertFn> cases[] = {
        {"fails after writing", &garbageThenFail},
        {"writes a raster of another size", &wrongRasterSize},
        {"reports another size", &wrongReportedSize},
    };
    for (auto [what, routine] : cases) {
        SCOPED_TRACE(what);
        Paths p;
        const std::string source = p.dir.file("picture.png");
        ASSERT_TRUE(greyImage(kLevels).save(QString::fromStdString(source), "PNG"));
        const Terrain before(p.dir.file("temp.bmp"));
        TerrainState state = before.state;
        PicInfo info = freshPicInfo();
        const GreyscaleResult r =
            importGreyscale(p.request(source, 0, 1000, 0), GraphicsRoutines{routine, &_anytogrey}, info, state);
        EXPECT_EQ(r.outcome, GreyscaleOutcome::RasterUnwritable);
        before.expectUnchanged(state, p.dir.file("temp.bmp"));
        // No converted copy is left behind.
        EXPECT_EQ(p.dir.names(), (std::vector<std::string>{"picture.png", "temp.bmp", "temp.ppm", "temp1.bmp"}));
    }
}

TEST(GreyscaleImport, UnwritablePictureOrMissingRoutines) {
    Paths p;
    const std::string source = p.dir.file("picture.bmp");
    ASSERT_TRUE(greyImage(kLevels).save(QString::fromStdString(source), "BMP"));
    const Terrain before(p.dir.file("temp.bmp"));

    TerrainState state = before.state;
    PicInfo info = freshPicInfo();
    GreyscaleRequest r = p.request(source, 0, 1000, 0);
    r.importPicture = p.dir.file("no-such-folder/temp.ppm");
    EXPECT_EQ(importGreyscale(r, kLibrary, info, state).outcome, GreyscaleOutcome::PictureUnwritable);
    before.expectUnchanged(state, p.dir.file("temp.bmp"));

    for (const GraphicsRoutines &g :
         {GraphicsRoutines{}, GraphicsRoutines{&_anytobmps, nullptr}, GraphicsRoutines{nullptr, &_anytogrey}}) {
        EXPECT_EQ(importGreyscale(p.request(source, 0, 1000, 0), g, info, state).outcome, GreyscaleOutcome::NoRoutines);
        before.expectUnchanged(state, p.dir.file("temp.bmp"));
    }
}

// The raster written straight from the picture's rows, as orvanta-batch
// writes it, is the raster of the whole import with its working files, and
// the import picture made so is the import's, with the same size and
// extremes, on any number of threads, with progress on the calling thread
// alone. Pictures of three bands and more (colours, so the grey level is
// computed), read by the library (PNG, JPEG) and by the engine's reader
// (24-bit rows read in place, 8-bit and 32-bit bitmaps, PPM), a top-down
// bitmap among them.
TEST(GreyscaleImport, RasterStraightFromThePictureIsTheWholeImportsOnAnyThreadCount) {
    const GraphicsRoutines library{&_anytobmps, &_anytogrey, &_Pic_Error, &_Pic_Open, &_Pic_Row, &_Pic_Close};
    const int w = 151, h = 3500;
    QImage colours(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            colours.setPixel(x, y, qRgb((x * 7 + y) % 256, (y * 3) % 256, (x * y) % 251));
    struct Picture {
        const char *name, *format;
        QImage image;
    } pictures[] = {
        {"p.png", "PNG", colours},
        {"p.jpg", "JPEG", colours},
        {"p24.bmp", "BMP", colours.convertToFormat(QImage::Format_RGB888)},
        {"p8.bmp", "BMP", colours.convertToFormat(QImage::Format_Indexed8)},
        {"p32.bmp", "BMP", colours.convertToFormat(QImage::Format_ARGB32)},
        {"p.ppm", "PPM", colours},
    };
    TempDir dir;
    // The same picture stored top row first: a negative height.
    {
        std::vector<std::uint8_t> top;
        const std::int64_t stride = rasterStride(w);
        top.assign(static_cast<std::size_t>(54 + stride * h), 0);
        const Bytes header = bmpHeader({.cols = w, .rows = h}, BmpPixels::Rgb24);
        std::copy(header.begin(), header.end(), top.begin());
        putLe(top, 22, static_cast<std::uint32_t>(-h), 4);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const QRgb c = colours.pixel(x, y);
                std::uint8_t *at = &top[static_cast<std::size_t>(54 + y * stride + 3 * x)];
                at[0] = static_cast<std::uint8_t>(qBlue(c));
                at[1] = static_cast<std::uint8_t>(qGreen(c));
                at[2] = static_cast<std::uint8_t>(qRed(c));
            }
        writeFile(dir.file("top.bmp"), top);
    }
    std::vector<std::string> sources{dir.file("top.bmp")};
    for (const Picture &p : pictures) {
        ASSERT_TRUE(p.image.save(QString::fromStdString(dir.file(p.name)), p.format)) << p.name;
        sources.push_back(dir.file(p.name));
    }
    const unsigned all = std::max(3u, std::thread::hardware_concurrency());
    for (const std::string &source : sources) {
        for (const auto &[black, white] : {std::pair{-1000.0, 9000.0}, std::pair{4500.0, 255.0}}) {
            SCOPED_TRACE(source + " " + std::to_string(black));
            Paths p;
            TerrainState state;
            PicInfo info = freshPicInfo();
            const GreyscaleResult whole = importGreyscale(p.request(source, black, white, 0), library, info, state);
            ASSERT_TRUE(whole.ok()) << whole.reason;
            const Bytes expected[] = {readAll(p.dir.file("temp.bmp")), readAll(p.dir.file("temp.ppm"))};
            for (unsigned threads : {1u, 2u, all}) {
                // Into the bitmap the picture converts to, and into the
                // import picture itself.
                const std::string written[] = {p.dir.file("straight.bmp"), p.dir.file("straight.ppm")};
                File bitmap(std::fopen(written[0].c_str(), "wb"));
                ASSERT_TRUE(bitmap.get());
                const std::unique_ptr<ImportRows> outs[] = {
                    importBitmapRows("the bitmap", [&](std::string &) { return bitmap.get(); }),
                    importPictureRows(written[1])};
                for (int k = 0; k < 2; ++k) {
                    SCOPED_TRACE(testing::Message() << threads << " threads, " << written[k]);
                    std::unique_ptr<RowSource> rows;
                    const GreyscaleResult opened = openGreyscalePicture(source, library, info, rows);
                    ASSERT_TRUE(opened.ok()) << opened.reason;
                    EXPECT_EQ(picInfoWidth(info), w);
                    EXPECT_EQ(picInfoHeight(info), h);
                    std::vector<std::int64_t> reported;
                    const std::thread::id caller = std::this_thread::get_id();
                    const GreyscaleResult r = writeGreyscaleRows(*rows, greyScaleOf(black, white), *outs[k], threads,
                                                                 [&](std::int64_t done, std::int64_t total) {
                                                                     EXPECT_EQ(std::this_thread::get_id(), caller);
                                                                     EXPECT_EQ(total, h);
                                                                     reported.push_back(done);
                                                                 });
                    if (k == 0)
                        bitmap.reset();
                    ASSERT_TRUE(r.ok()) << r.reason;
                    EXPECT_EQ(readAll(written[k]), expected[k]);
                    EXPECT_EQ(r.cols, state.cols);
                    EXPECT_EQ(r.rows, state.rows);
                    EXPECT_EQ(r.minAlt, state.minAlt);
                    EXPECT_EQ(r.maxAlt, state.maxAlt);
                    // Bands of 1157 rows of 453 bytes.
                    EXPECT_EQ(reported, (std::vector<std::int64_t>{1157, 2314, 3471, 3500}));
                }
            }
        }
    }
}

// Writing straight: a refused picture opens nothing to read, a file that
// cannot be written says why in the system's words.
TEST(GreyscaleImport, RasterStraightFromThePictureRefusalsAndFailures) {
    const GraphicsRoutines library{&_anytobmps, &_anytogrey, &_Pic_Error, &_Pic_Open, &_Pic_Row, &_Pic_Close};
    TempDir dir;
    writeFile(dir.file("notes.txt"), Bytes{'h', 'i'});
    // 29 bytes of a GIF declaring 20000 x 20000 pixels.
    writeFile(dir.file("bomb.gif"),
              Bytes{'G', 'I', 'F', '8',  '9',  'a',  0x20, 0x4E, 0x20, 0x4E, 0,    0,    0, 0x2C, 0,
                    0,   0,   0,   0x20, 0x4E, 0x20, 0x4E, 0,    2,    2,    0x44, 0x01, 0, 0x3B});
    const std::string png = dir.file("p.png");
    ASSERT_TRUE(greyImage(kLevels).save(QString::fromStdString(png), "PNG"));
    // Read by the engine's own reader: the same largest terrain.
    writeFile(dir.file("wide.ppm"), test::blackPpm({.cols = 12001, .rows = 2}));
    writeFile(dir.file("at-the-largest.ppm"), test::blackPpm({.cols = 12000, .rows = 1}));
    struct Case {
        std::string source;
        GraphicsRoutines routines;
        GreyscaleOutcome outcome;
        const char *part;
    } cases[] = {
        {dir.file("notes.txt"), library, GreyscaleOutcome::NotAPicture, "is not a picture the graphics library reads"},
        {dir.file("bomb.gif"), library, GreyscaleOutcome::TooLarge, "is 20000 x 20000 pixels, larger than"},
        {dir.file("wide.ppm"), library, GreyscaleOutcome::TooLarge, "is 12001 x 2 pixels, larger than"},
        {dir.file("missing.png"), library, GreyscaleOutcome::NotAPicture, "No such file"},
        {dir.dir().string(), library, GreyscaleOutcome::NotAPicture, "not a regular file"},
        {png, GraphicsRoutines{&_anytobmps, &_anytogrey}, GreyscaleOutcome::NoRoutines, "picture rows are missing"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.source);
        PicInfo info = freshPicInfo();
        std::unique_ptr<RowSource> rows;
        const GreyscaleResult r = openGreyscalePicture(c.source, c.routines, info, rows);
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_NE(r.reason.find(c.part), std::string::npos) << r.reason;
        EXPECT_FALSE(rows);
    }
    PicInfo info = freshPicInfo();
    std::unique_ptr<RowSource> rows;
    ASSERT_TRUE(openGreyscalePicture(dir.file("at-the-largest.ppm"), library, info, rows).ok());
    ASSERT_TRUE(openGreyscalePicture(png, library, info, rows).ok());
    const std::unique_ptr<ImportRows> nowhere = importPictureRows(dir.file("no-such-folder/temp.ppm"));
    const GreyscaleResult r = writeGreyscaleRows(*rows, greyScaleOf(0, 1000), *nowhere, 2);
    EXPECT_EQ(r.outcome, GreyscaleOutcome::PictureUnwritable);
    EXPECT_NE(r.reason.find(std::strerror(ENOENT)), std::string::npos) << r.reason;
}
