// The graphics library through its C routines, as the programs call them.
// This test has no QGuiApplication on purpose: the library must decode with
// QtGui alone, as it does inside a command-line program.
#include "zeveruveze/zeveruveze.h"

#include "terrain/bitmap/bitmap_codec.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>
#include "tests/support/file_bytes.h"

// Any single allocation above 640 MB aborts the test under AddressSanitizer:
// a header that lies must never be believed with memory.
extern "C" const char *__asan_default_options() { return "max_allocation_size_mb=640"; }

namespace {

using namespace orvanta;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

using orvanta::test::TempDir;

using orvanta::test::readAll;
using orvanta::test::writeFile;
// Reads size bytes (at most 4) with the lowest byte first, starting from the far end so that each
// shift makes room for the next lower byte. For example, 36 04 00 00 in hex gives 0x436, which is
// 1078. The index is not checked, so callers assert the file's size before they read its fields.
std::uint32_t le(const Bytes &b, std::size_t at, int size) {
    std::uint32_t v = 0;
    for (int i = size - 1; i >= 0; --i)
        v = v << 8 | b[at + i];
    return v;
}

// The callback has no argument for a context, so the calls land in this one shared list.
// Constructing an Info empties it, which means its contents belong to the Info made last: run the
// conversion and check the list before making another.
std::vector<std::pair<int, int>> progressCalls;
void recordProgress(std::int32_t done, std::int32_t total) { progressCalls.emplace_back(done, total); }

// A PicInfo block prepared for one conversion call. The size put in beforehand is deliberately
// wrong, so a test that reads 0 or the true size afterwards knows that the library wrote it.
struct Info {
    PicInfo block;
    Info() {
        // The block is declared without an initialiser, so clearing comes first. The size and the
        // callback are set after it so that they are what the library finds.
        picInfoClear(block);
        picInfoSetSize(block, {.cols = 77, .rows = 78}); // stale values the library must replace
        picInfoSetProgress(block, recordProgress);
        // Without this, rows reported by an earlier conversion would be counted in the checks of
        // the next one.
        progressCalls.clear();
    }
    // Both accessors go through the library's own functions rather than the block's layout, so the
    // tests see what a calling program would see.
    std::int32_t width() const { return picInfoWidth(block); }
    std::int32_t height() const { return picInfoHeight(block); }
};

// Four flat colours in quadrants: exact through every lossless format, and
// close through JPEG.
QImage quadrants(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    const QRgb colours[4] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(250, 250, 250)};
    // Integer division yields 0 for the first half and 1 for the second, so the index runs from 0
    // to 3. In a 12 x 8 picture the pixel (7, 5) gives 14 / 12 = 1 and 10 / 8 = 1, hence colour 3.
    // With an odd width such as 37, columns 0 to 18 fall in the left half and 19 to 36 in the
    // right.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, colours[(x * 2 / w) + 2 * (y * 2 / h)]);
    return img;
}

// A bitmap read back through the engine's reader, as top-down RGB rows.
QImage readBack(const std::string &path) {
    // On any failure the result is a null QImage of size 0 x 0, so a caller that compares sizes
    // first stops there instead of comparing pixels.
    PictureReader r;
    if (!r.open(path))
        return {};
    // RGB888 holds three bytes per pixel in the order red, green, blue, which lets readRow fill
    // each scan line in place.
    QImage img(r.width(), r.height(), QImage::Format_RGB888);
    for (int y = 0; y < r.height(); ++y)
        if (!r.readRow(y, img.scanLine(y)))
            return {};
    // The tests build their pictures in RGB32, so the result is brought to the same format for
    // comparing pixels or whole images.
    return img.convertToFormat(QImage::Format_RGB32);
}

// The largest difference in one colour channel at one pixel; alpha is left out. The loops follow
// a's size, so b must be at least as large, which the callers ensure by asserting equal sizes
// first.
int maxChannelDifference(const QImage &a, const QImage &b) {
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            worst = std::max(
                {worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
        }
    return worst;
}

// A 1 x 1 GIF whose only pixel is red (Qt reads GIF but does not write it).
const Bytes kRedGif = {'G',  'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0xff, 0,    0, 0,  0,
                       0xff, ',', 0,   0,   0,   0,   1, 0, 1, 0, 0,    2, 2, 0x44, 0x01, 0, ';'};

// The engine's converters produce the expected files, and the C routines must then match them byte
// for byte, from a PPM as well as from a bitmap.
TEST(Zeveruveze, PpmAndBmpGoThroughTheExactCode) {
    TempDir dir;
    // 5 x 3 pixels of three samples make 45 bytes. The values step by 5 from 0 to 220, so none
    // wraps and every sample differs.
    std::string ppm = "P6\n5 3\n255\n";
    for (int i = 0; i < 45; ++i)
        ppm += static_cast<char>(i * 5);
    writeFile(dir.file("in.ppm"), Bytes(ppm.begin(), ppm.end()));
    ASSERT_TRUE(convertToBmp24(dir.file("in.ppm"), dir.file("engine.bmp")).ok());
    ASSERT_TRUE(convertToGrey(dir.file("in.ppm"), dir.file("engine-grey.bmp")).ok());

    // The last two cases start from the bitmap made above. Converting a 24-bit bitmap to a 24-bit
    // bitmap must give back the same bytes, and the route through it to grey must end in the same
    // file as the direct one.
    struct Case {
        PicConvertFn routine;
        std::string source, expected;
    } cases[] = {
        {_anytobmps, "in.ppm", "engine.bmp"},
        {_anytogrey, "in.ppm", "engine-grey.bmp"},
        {_anytobmps, "engine.bmp", "engine.bmp"},
        {_anytogrey, "engine.bmp", "engine-grey.bmp"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.source + " -> " + c.expected);
        Info info;
        ASSERT_TRUE(picTrue(c.routine(dir.file(c.source).c_str(), dir.file("out.bmp").c_str(), &info.block, 0, 0)));
        EXPECT_EQ(info.width(), 5);
        EXPECT_EQ(info.height(), 3);
        // Progress is reported once per row, counted from 1 and with the height as the total, so
        // the last call has both numbers equal.
        EXPECT_EQ(progressCalls, (std::vector<std::pair<int, int>>{{1, 3}, {2, 3}, {3, 3}}));
        EXPECT_EQ(readAll(dir.file("out.bmp")), readAll(dir.file(c.expected)));
    }
}

TEST(Zeveruveze, ColourPictureBecomesTheGreyscaleBitmap) {
    TempDir dir;
    // 5 x 3: one filler byte per row; every pixel a different colour.
    QImage img(5, 3, QImage::Format_RGB32);
    // The factors keep red at 200 or less and green at 95 or more, so only blue needs the
    // remainder. Since colours differ from pixel to pixel, a swapped row or column would show in
    // the grey values.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            img.setPixel(x, y, qRgb(50 * x, 255 - 80 * y, (x * 37 + y * 91) % 256));
    ASSERT_TRUE(img.save(QString::fromStdString(dir.file("in.png")), "PNG"));
    Info info;
    ASSERT_TRUE(picTrue(_anytogrey(dir.file("in.png").c_str(), dir.file("grey.bmp").c_str(), &info.block, 0, 0)));
    EXPECT_EQ(info.width(), 5);
    EXPECT_EQ(info.height(), 3);
    EXPECT_EQ(progressCalls.size(), 3u);

    const Bytes b = readAll(dir.file("grey.bmp"));
    // The pixels begin at 1078: 14 bytes of file header, 40 of picture header and 256 palette
    // entries of 4 bytes. A row of 5 pixels is filled up to 8 bytes, and there are 3 rows.
    // Asserting the size here keeps the reads below inside the buffer.
    ASSERT_EQ(b.size(), 1078u + 3 * 8);
    // In a bitmap's header, offset 10 tells where the pixels start, 18 and 22 the width and
    // height, and 28 the bits per pixel.
    EXPECT_EQ(le(b, 10, 4), 1078u);
    EXPECT_EQ(le(b, 18, 4), 5u);
    EXPECT_EQ(le(b, 22, 4), 3u);
    EXPECT_EQ(le(b, 28, 2), 8u);
    // The palette must be the plain grey ramp, so that a pixel's byte is its grey level. Entry 2,
    // for instance, is 0x00020202: equal blue, green and red, and a zero fourth byte.
    for (std::uint32_t i = 0; i < 256; ++i)
        ASSERT_EQ(le(b, 54 + 4 * i, 4), i * 0x010101u);
    for (int r = 0; r < 3; ++r) {
        const int y = 2 - r; // bottom row first
        for (int x = 0; x < 5; ++x) {
            const QRgb p = img.pixel(x, y);
            // The stored byte is compared with the engine's own greyLevel, so the picture routes
            // and the engine must share one grey formula, rounding included.
            EXPECT_EQ(b[1078 + 8 * r + x], greyLevel(qRed(p), qGreen(p), qBlue(p))) << x << "," << y;
        }
        // The filler after the five pixels must be zeros, not leftovers from a row buffer.
        EXPECT_EQ(Bytes(b.begin() + 1078 + 8 * r + 5, b.begin() + 1078 + 8 * r + 8), Bytes(3, 0));
    }
}

TEST(Zeveruveze, QtFormatsDecode) {
    TempDir dir;
    const QImage img = quadrants(12, 8);
    // JPEG does not give back the colours it was given, so it is marked as not lossless and gets a
    // different reference picture below.
    struct Case {
        const char *format;
        bool lossless;
    } cases[] = {{"png", true}, {"tiff", true}, {"webp", true}, {"jpeg", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format);
        const std::string src = dir.file(std::string("in.") + c.format);
        QImageWriter writer(QString::fromStdString(src), c.format);
        writer.setQuality(100); // lossless WebP
        ASSERT_TRUE(writer.write(img)) << writer.errorString().toStdString();
        EXPECT_TRUE(picTrue(_Pic_Valid(src.c_str())));
        Info info;
        ASSERT_TRUE(picTrue(_anytobmps(src.c_str(), dir.file("out.bmp").c_str(), &info.block, 0, 0)));
        EXPECT_EQ(info.width(), 12);
        EXPECT_EQ(info.height(), 8);
        // One call per row, even though Qt has decoded the picture as a whole.
        EXPECT_EQ(progressCalls.size(), 8u);
        // Every pixel as Qt decodes it: the original, for the lossless formats.
        const QImage want =
            c.lossless ? img : QImage(QString::fromStdString(src)).convertToFormat(QImage::Format_RGB32);
        const QImage out = readBack(dir.file("out.bmp"));
        ASSERT_EQ(out.size(), img.size());
        // The tolerance is zero for JPEG too, since its reference is Qt's own decoding of the same
        // file and not the picture that was saved.
        EXPECT_EQ(maxChannelDifference(out, want), 0);
    }
    // The GIF is written from bytes and checked apart from the loop, which relies on QImageWriter
    // to make its sources.
    writeFile(dir.file("red.gif"), kRedGif);
    Info info;
    ASSERT_TRUE(picTrue(_anytobmps(dir.file("red.gif").c_str(), dir.file("gif.bmp").c_str(), &info.block, 0, 0)));
    EXPECT_EQ(info.width(), 1);
    EXPECT_EQ(readBack(dir.file("gif.bmp")).pixel(0, 0), qRgb(255, 0, 0));
}

TEST(Zeveruveze, PaletteBitmapOf256Colours) {
    TempDir dir;
    const QImage four = quadrants(6, 4);
    QImage many(30, 20, QImage::Format_RGB32); // 600 colours: more than a palette holds
    // The three channels stay within a byte: red ends at 232, green at 228, and blue falls to 139.
    // Red depends only on x and green only on y, so all 600 colours are distinct.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x)
            many.setPixel(x, y, qRgb(8 * x, 12 * y, 255 - 4 * x));
    ASSERT_TRUE(four.save(QString::fromStdString(dir.file("four.png"))));
    ASSERT_TRUE(four.save(QString::fromStdString(dir.file("four.ppm")), "PPM"));
    ASSERT_TRUE(many.save(QString::fromStdString(dir.file("many.png"))));
    // Four colours fit in a palette of 256, so they must survive exactly. The 600 colours cannot,
    // and each channel may then be off by up to 64.
    struct Case {
        const char *source;
        QImage picture;
        int tolerance;
    } cases[] = {{"four.png", four, 0}, {"four.ppm", four, 0}, {"many.png", many, 64}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.source);
        Info info;
        ASSERT_TRUE(picTrue(_anyto256(dir.file(c.source).c_str(), dir.file("out.bmp").c_str(), &info.block, 0, 0)));
        EXPECT_EQ(info.width(), c.picture.width());
        EXPECT_EQ(info.height(), c.picture.height());
        EXPECT_EQ(progressCalls.size(), static_cast<std::size_t>(c.picture.height()));
        const Bytes b = readAll(dir.file("out.bmp"));
        ASSERT_GE(b.size(), 1078u);
        EXPECT_EQ(le(b, 10, 4), 1078u);
        EXPECT_EQ(le(b, 28, 2), 8u);
        // The width is rounded up to a multiple of four. A row of 6 pixels takes (6 + 3) / 4 * 4 =
        // 8 bytes, so the 6 x 4 picture makes 1078 + 32 = 1110 bytes; a row of 30 takes 32.
        EXPECT_EQ(b.size(), 1078u + (c.picture.width() + 3) / 4 * 4 * c.picture.height());
        const QImage out = readBack(dir.file("out.bmp"));
        ASSERT_EQ(out.size(), c.picture.size());
        EXPECT_LE(maxChannelDifference(out, c.picture), c.tolerance);
    }
}

TEST(Zeveruveze, JpegScale) {
    TempDir dir;
    ASSERT_TRUE(quadrants(64, 32).save(QString::fromStdString(dir.file("in.jpg")), "JPEG"));
    ASSERT_TRUE(quadrants(64, 32).save(QString::fromStdString(dir.file("in.png")), "PNG"));
    // Scales 1 to 3 halve each side that many times: 64 x 32 at scale 2 becomes 16 x 8. Values
    // outside 0 to 3 count as full size, and a PNG ignores the scale.
    struct Case {
        const char *source;
        int scale, width, height;
    } cases[] = {{"in.jpg", 0, 64, 32}, {"in.jpg", 1, 32, 16},  {"in.jpg", 2, 16, 8}, {"in.jpg", 3, 8, 4},
                 {"in.jpg", 4, 64, 32}, {"in.jpg", -1, 64, 32}, {"in.png", 2, 64, 32}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.source) + " scale " + std::to_string(c.scale));
        Info info;
        ASSERT_TRUE(
            picTrue(_anytobmps(dir.file(c.source).c_str(), dir.file("out.bmp").c_str(), &info.block, 0, c.scale)));
        EXPECT_EQ(info.width(), c.width);
        EXPECT_EQ(info.height(), c.height);
    }
}

TEST(Zeveruveze, LiftsQtsAllocationLimit) {
    // Qt refuses pictures above its allocation limit (128 MB unless set). With
    // the limit at 1 MB, a 4 MB picture stands for a 12000 x 12000 one at the
    // default: the library must raise any lower limit to its own.
    TempDir dir;
    const std::string src = dir.file("big.png");
    ASSERT_TRUE(quadrants(1000, 1000).save(QString::fromStdString(src), "PNG"));
    // The limit is a static setting in megabytes, shared by the whole process. It is set here
    // explicitly because an earlier test in the same run may already have made the library raise
    // it.
    QImageReader::setAllocationLimit(1);
    // Shows that the limit really bites: 1000 x 1000 pixels of 4 bytes need nearly 4 MB, so Qt
    // alone refuses. Without this check the test could pass while proving nothing.
    ASSERT_TRUE(QImageReader(QString::fromStdString(src)).read().isNull()) << "the picture must exceed the limit";
    EXPECT_TRUE(picTrue(_Pic_Valid(src.c_str())));
    Info info;
    ASSERT_TRUE(picTrue(_anytogrey(src.c_str(), dir.file("big.bmp").c_str(), &info.block, 0, 0)));
    EXPECT_EQ(info.width(), 1000);
    EXPECT_EQ(info.height(), 1000);
    // A width of 1000 is already a multiple of four, so the rows have no filler bytes.
    EXPECT_EQ(fs::file_size(dir.file("big.bmp")), 1078u + 1000u * 1000u);
    EXPECT_GE(QImageReader::allocationLimit(), 1024); // a 12000 x 12000 32-bit picture needs 550
}

TEST(Zeveruveze, BadInputFailsAndLeavesTheDestinationAlone) {
    TempDir dir;
    ASSERT_TRUE(quadrants(40, 40).save(QString::fromStdString(dir.file("good.png"))));
    const Bytes png = readAll(dir.file("good.png"));
    const auto text = [](const std::string &s) { return Bytes(s.begin(), s.end()); };
    Bytes lyingBmp(60, 0);
    // A well-formed header for a 24-bit bitmap: pixels at offset 54, a 40-byte picture header, one
    // plane. Only the size set on the next line is false, so the refusal must come from comparing
    // it with the file's length.
    lyingBmp[0] = 'B', lyingBmp[1] = 'M', lyingBmp[10] = 54, lyingBmp[14] = 40, lyingBmp[26] = 1, lyingBmp[28] = 24;
    lyingBmp[18] = lyingBmp[22] = 0xff, lyingBmp[19] = lyingBmp[23] = 0x7f; // 32767 x 32767 in 60 bytes
    ASSERT_TRUE(quadrants(40, 40).save(QString::fromStdString(dir.file("good.tif"))));
    const Bytes tif = readAll(dir.file("good.tif"));
    struct Case {
        const char *name;
        Bytes file;
        // An empty reason is found in every string, so for that case only the presence of some
        // message is checked. The PPM cut short has 47 of the 48 samples that 4 x 4 pixels need,
        // one byte too few.
        const char *reason; // the reader's own words, part of _Pic_Error's
    } cases[] = {
        {"empty", {}, "Unsupported image format"},
        {"garbage", text("this is not a picture at all, not even close"), "Unsupported image format"},
        {"ppm claims a gigapixel", text("P6\n40000 40000\n255\n" + std::string(100, 'x')), "PNM header promises"},
        {"ppm cut short", text("P6\n4 4\n255\n" + std::string(47, 'x')), "more pixels than the file holds"},
        {"bmp header lies", lyingBmp, "bitmap"},
        {"png cut in half", Bytes(png.begin(), png.begin() + static_cast<long>(png.size() / 2)), "libpng"},
        {"png header only", Bytes(png.begin(), png.begin() + 33), ""},
        {"tiff cut in half", Bytes(tif.begin(), tif.begin() + static_cast<long>(tif.size() / 2)), "TIFF"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string src = dir.file("bad");
        writeFile(src, c.file);
        // The destination is written afresh for each case, so that a routine which truncates it or
        // writes part of it before failing is noticed by the comparison below.
        writeFile(dir.file("out.bmp"), text("old"));
        // A picture that no conversion reads is not valid either, also one
        // whose header alone looks sound.
        EXPECT_FALSE(picTrue(_Pic_Valid(src.c_str())));
        EXPECT_NE(std::string(_Pic_Error()).find(c.reason), std::string::npos) << _Pic_Error();
        for (PicConvertFn routine : {_anytobmps, _anyto256, _anytogrey}) {
            Info info;
            EXPECT_FALSE(picTrue(routine(src.c_str(), dir.file("out.bmp").c_str(), &info.block, 0, 0)));
            // The block came in as 77 x 78, so zero means that the failure itself reset the size.
            EXPECT_EQ(info.width(), 0);
            EXPECT_EQ(info.height(), 0);
            EXPECT_EQ(readAll(dir.file("out.bmp")), text("old"));
            const std::string why = _Pic_Error();
            EXPECT_FALSE(why.empty());
            EXPECT_NE(why.find(c.reason), std::string::npos) << why;
            // The message has to be one line, even when it carries a decoder's own words.
            EXPECT_EQ(why.find('\n'), std::string::npos) << why;
        }
        // The exact list of names also proves that no temporary file stays behind after a failed
        // conversion.
        EXPECT_EQ(dir.names(), (std::vector<std::string>{"bad", "good.png", "good.tif", "out.bmp"}));
    }
    // A success clears the reason.
    Info info;
    // The same destination that survived the failures is now replaced, and the message of the last
    // failure must not outlive the success.
    EXPECT_TRUE(picTrue(_anytobmps(dir.file("good.png").c_str(), dir.file("out.bmp").c_str(), &info.block, 0, 0)));
    EXPECT_STREQ(_Pic_Error(), "");
}

TEST(Zeveruveze, TheDecodersPrintNothingOnStandardError) {
    TempDir dir;
    ASSERT_TRUE(quadrants(40, 40).save(QString::fromStdString(dir.file("good.png"))));
    ASSERT_TRUE(quadrants(40, 40).save(QString::fromStdString(dir.file("good.tif"))));
    for (const char *name : {"good.png", "good.tif"}) {
        const Bytes whole = readAll(dir.file(name));
        writeFile(dir.file(std::string("cut-") + name),
                  Bytes(whole.begin(), whole.begin() + static_cast<long>(whole.size() / 2)));
    }
    // Standard error goes to a buffer of the test's while the routines run.
    std::fflush(stderr);
    // A file that lives only in memory: it takes whatever is written to descriptor 2, without the
    // limit of a pipe that could fill up and block.
    const int buffer = ::memfd_create("stderr", 0);
    ASSERT_GE(buffer, 0);
    // Keeps the real standard error under another descriptor, as the dup2 that follows closes what
    // 2 stood for.
    const int saved = ::dup(2);
    ::dup2(buffer, 2);
    for (const char *name : {"cut-good.png", "cut-good.tif"}) {
        Info info;
        // The results do not matter here. These calls only give the decoders a reason to complain.
        _Pic_Valid(dir.file(name).c_str());
        _anytobmps(dir.file(name).c_str(), dir.file("out.bmp").c_str(), &info.block, 0, 0);
        _anyto256(dir.file(name).c_str(), dir.file("out.bmp").c_str(), &info.block, 0, 0);
    }
    // Text still held by stdio must reach the memory file before descriptor 2 is put back; flushed
    // later, it would escape the check.
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    // The assertions wait until standard error is restored, so that their own messages neither
    // land in the buffer nor get lost.
    struct stat st {};
    ASSERT_EQ(::fstat(buffer, &st), 0);
    char text[512] = {};
    // Reads from offset 0 whatever the file's position is, and leaves the last byte of the array
    // zero. The text serves only to show in the failure message what was printed.
    const ssize_t got = ::pread(buffer, text, sizeof text - 1, 0);
    ::close(buffer);
    EXPECT_EQ(st.st_size, 0) << std::string(text, got > 0 ? static_cast<std::size_t>(got) : 0);
}

TEST(Zeveruveze, MissingFilesAndNullArguments) {
    TempDir dir;
    ASSERT_TRUE(quadrants(4, 4).save(QString::fromStdString(dir.file("good.png"))));
    const std::string good = dir.file("good.png"), missing = dir.file("missing.png"), out = dir.file("out.bmp");
    EXPECT_TRUE(picTrue(_Pic_Valid(good.c_str())));
    EXPECT_FALSE(picTrue(_Pic_Valid(missing.c_str())));
    // With an empty name the path is that of the temporary folder itself, which exists but is not
    // a picture.
    EXPECT_FALSE(picTrue(_Pic_Valid(dir.file("").c_str()))); // a folder
    EXPECT_FALSE(picTrue(_Pic_Valid(nullptr)));
    EXPECT_FALSE(picTrue(_Pic_Valid("")));
    for (PicConvertFn routine : {_anytobmps, _anyto256, _anytogrey}) {
        Info info;
        EXPECT_FALSE(picTrue(routine(missing.c_str(), out.c_str(), &info.block, 0, 0)));
        EXPECT_FALSE(picTrue(routine(nullptr, out.c_str(), &info.block, 0, 0)));
        EXPECT_FALSE(picTrue(routine(good.c_str(), nullptr, &info.block, 0, 0)));
        EXPECT_FALSE(picTrue(routine(good.c_str(), dir.file("no/folder.bmp").c_str(), &info.block, 0, 0)));
        // This follows the call with a good source and a folder that does not exist. The size is 0
        // even then, and not the 4 of the source: a failed write reports no size either.
        EXPECT_EQ(info.width(), 0);
        // No PicInfo at all: the conversion still runs.
        EXPECT_TRUE(picTrue(routine(good.c_str(), out.c_str(), nullptr, 0, 0)));
    }
    // Only the last call of each round may create a file, so neither the null arguments nor the
    // missing folder leave anything behind.
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"good.png", "out.bmp"}));
}

} // namespace

// Pictures that declare more than they hold: a few bytes claiming 20000 x
// 20000 pixels, and an ICNS, whose reader does not keep to the allocation
// limit.
TEST(Zeveruveze, PicturesLargerThanTheLargestTerrainAreNotDecoded) {
    TempDir dir;
    // GIF stores its sizes with the low byte first: 20000 is 0x4E20 and becomes 20 4E.
    auto le16 = [](int v) { return Bytes{static_cast<std::uint8_t>(v & 0xff), static_cast<std::uint8_t>(v >> 8)}; };
    // Builds a 29-byte GIF without any palette, giving the same size for the screen and for its
    // single image. The pixel data is the same few bytes whatever size is declared, so the claim
    // costs nothing to make.
    auto gif = [&](int w, int h) {
        Bytes b{'G', 'I', 'F', '8', '9', 'a'};
        for (const Bytes &part : {le16(w), le16(h), Bytes{0, 0, 0}, Bytes{0x2C, 0, 0, 0, 0}, le16(w), le16(h),
                                  Bytes{0, 2, 2, 0x44, 0x01, 0, 0x3B}})
            b.insert(b.end(), part.begin(), part.end());
        return b;
    };
    const struct {
        const char *name;
        Bytes bytes;
        // Where the header tells a size, it is passed on although the picture is refused, so a
        // caller can say how large it was. The ICNS is only an 8-byte header and tells none, hence
        // 0 x 0.
        std::int32_t width, height; // what PicInfo tells after the refusal
    } cases[] = {
        {"bomb.gif", gif(20000, 20000), 20000, 20000},
        {"wide.gif", gif(12001, 2), 12001, 2},
        {"bomb.icns", Bytes{'i', 'c', 'n', 's', 0, 0, 0, 8}, 0, 0},
        // Start of image, a frame of 20000 x 20000 of one component, a scan
        // header, eight bytes and the end: 35 bytes.
        {"bomb.jpg", Bytes{0xFF, 0xD8, 0xFF, 0xC0, 0, 11, 8, 0x4E, 0x20, 0x4E, 0x20, 1, 1, 0x11, 0, 0xFF, 0xDA, 0,
                           8,    1,    1,    0,    0, 63, 0, 0,    0,    0,    0,    0, 0, 0,    0, 0xFF, 0xD9},
         20000, 20000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = dir.file(c.name), out = dir.file("out.bmp");
        writeFile(source, c.bytes);
        for (auto routine : {&_anytogrey, &_anytobmps, &_anyto256}) {
            Info info;
            EXPECT_EQ(routine(source.c_str(), out.c_str(), &info.block, 0, 0), 0);
            // The reported size is checked for _anytogrey and _anytobmps only. _anyto256 has to
            // fail and write nothing.
            if (routine != &_anyto256) {
                EXPECT_EQ(info.width(), c.width);
                EXPECT_EQ(info.height(), c.height);
            }
            EXPECT_FALSE(fs::exists(out));
        }
    }
    // The largest terrain's side itself is decoded.
    const std::string edge = dir.file("edge.gif");
    // Together with wide.gif above, this fixes the limit from both sides: a side of 12000 is
    // accepted and 12001 is refused.
    writeFile(edge, gif(12000, 1));
    Info info;
    EXPECT_EQ(_anytogrey(edge.c_str(), dir.file("out.bmp").c_str(), &info.block, 0, 0), 1);
    EXPECT_EQ(info.width(), 12000);
}

namespace {

// Whether anything opened or read the file since the last call.
class FileWatch {
public:
    // IN_NONBLOCK is what lets touched() end: once the queue is empty, read fails at once instead
    // of waiting for the next event.
    explicit FileWatch(const std::string &path) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ >= 0)
            ::inotify_add_watch(fd_, path.c_str(), IN_OPEN | IN_ACCESS);
    }
    ~FileWatch() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool valid() const { return fd_ >= 0; }
    // Empties the queue while it looks, so each call answers only for the time since the one
    // before. Call it once after a step to keep that step out of the next answer.
    bool touched() {
        bool any = false;
        // The kernel writes inotify_event records here, hence the alignment. Their contents are
        // not examined, as the watch asks for nothing but opens and reads.
        alignas(struct inotify_event) char events[4096];
        while (::read(fd_, events, sizeof events) > 0)
            any = true;
        return any;
    }

private:
    int fd_;
};

} // namespace

// The picture control asks _Pic_Valid before each conversion: the picture
// decoded there is the one the conversion writes, and the file is not read
// a second time, unless it changed in between or the conversion decodes it
// otherwise (a JPEG at a smaller scale).
TEST(Zeveruveze, APictureFoundValidIsDecodedOnceForItsConversion) {
    TempDir dir;
    ASSERT_TRUE(quadrants(12, 8).save(QString::fromStdString(dir.file("a.png")), "PNG"));
    ASSERT_TRUE(quadrants(64, 32).save(QString::fromStdString(dir.file("a.jpg")), "JPEG"));
    writeFile(dir.file("a.gif"), kRedGif);
    // readOnce is false just for the JPEGs at scale 2 and 3: the check decodes at full size, so
    // its picture cannot serve a smaller one.
    struct Case {
        const char *source;
        PicConvertFn routine;
        int jpegScale;
        bool readOnce;
    } cases[] = {
        {"a.png", _anytobmps, 0, true}, {"a.png", _anytogrey, 0, true}, {"a.png", _anyto256, 0, true},
        {"a.gif", _anytobmps, 0, true}, {"a.jpg", _anytobmps, 0, true}, {"a.jpg", _anytobmps, 2, false},
        {"a.jpg", _anyto256, 3, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.source) + " scale " + std::to_string(c.jpegScale));
        const std::string source = dir.file(c.source), alone = dir.file("alone.bmp"), after = dir.file("after.bmp");
        // This conversion, made without a check just before it, supplies the reference bytes and
        // size for the one that follows _Pic_Valid.
        Info first;
        ASSERT_TRUE(picTrue(c.routine(source.c_str(), alone.c_str(), &first.block, 0, c.jpegScale)));

        // The watch begins after the reference conversion, whose reads must not be counted.
        FileWatch watch(source);
        ASSERT_TRUE(watch.valid());
        ASSERT_TRUE(picTrue(_Pic_Valid(source.c_str())));
        // Shows that the watch works and that the check reads the file. It also drains the events,
        // so the next call to touched() speaks for the conversion alone.
        EXPECT_TRUE(watch.touched());
        Info second;
        ASSERT_TRUE(picTrue(c.routine(source.c_str(), after.c_str(), &second.block, 0, c.jpegScale)));
        EXPECT_EQ(watch.touched(), !c.readOnce);
        EXPECT_EQ(readAll(after), readAll(alone));
        EXPECT_EQ(second.width(), first.width());
        EXPECT_EQ(second.height(), first.height());
    }

    // A file changed after the check, or another file, is read as it is now.
    const std::string png = dir.file("a.png"), out = dir.file("out.bmp");
    ASSERT_TRUE(picTrue(_Pic_Valid(png.c_str())));
    // The new picture has another size and is written under the same path, so a picture kept by
    // path alone would give the old 12 x 8.
    ASSERT_TRUE(quadrants(6, 10).save(QString::fromStdString(png), "PNG"));
    Info changed;
    ASSERT_TRUE(picTrue(_anytobmps(png.c_str(), out.c_str(), &changed.block, 0, 0)));
    EXPECT_EQ(readBack(out), quadrants(6, 10));
    // Here the check and the conversion name different files: the PNG found valid must not be
    // written in place of the GIF.
    ASSERT_TRUE(picTrue(_Pic_Valid(png.c_str())));
    Info other;
    ASSERT_TRUE(picTrue(_anytobmps(dir.file("a.gif").c_str(), out.c_str(), &other.block, 0, 0)));
    EXPECT_EQ(other.width(), 1);
    EXPECT_EQ(readBack(out).pixel(0, 0), qRgb(255, 0, 0));
}

// Standard error is the process's: while libpng's messages are kept off it
// during a PNG read, what other threads write meanwhile still reaches it,
// and standard error is where it was once the reads end.
TEST(Zeveruveze, WhatOtherThreadsWriteDuringAPictureReadStillReachesStandardError) {
    TempDir dir;
    ASSERT_TRUE(quadrants(40, 40).save(QString::fromStdString(dir.file("good.png"))));
    const Bytes whole = readAll(dir.file("good.png"));
    const std::string cut = dir.file("cut.png");
    writeFile(cut, Bytes(whole.begin(), whole.begin() + static_cast<long>(whole.size() / 2)));

    // Kept for the last check: the stream object itself must be the same afterwards, not just the
    // descriptor under it.
    FILE *const stream = stderr;
    std::fflush(stderr);
    // Appending, as stdio may seek before it writes.
    const int buffer = ::memfd_create("stderr", 0);
    ASSERT_GE(buffer, 0);
    // The flag belongs to the open file, which dup2 shares, so it holds for writes through
    // descriptor 2 as well.
    ASSERT_EQ(::fcntl(buffer, F_SETFL, O_APPEND), 0);
    const int saved = ::dup(2);
    ::dup2(buffer, 2);
    constexpr int kLines = 400;
    std::atomic<bool> writing{true};
    // Odd lines go straight to the descriptor and even ones through stdio, as both ways must get
    // through. The pauses stretch the 400 lines over at least 80 ms, so that many picture reads
    // overlap them.
    std::thread writer([&] {
        for (int i = 0; i < kLines; ++i) {
            const std::string line = "line " + std::to_string(i) + "\n";
            if (i % 2)
                (void)!::write(2, line.data(), line.size());
            else
                std::fputs(line.c_str(), stderr);
            ::usleep(200);
        }
        writing = false;
    });
    // Two readers, so that one read can begin or end while another is still keeping messages away.
    // Each writes a bitmap of its own.
    std::vector<std::thread> readers;
    for (int t = 0; t < 2; ++t)
        readers.emplace_back([&, t] {
            while (writing) {
                _Pic_Valid(cut.c_str());
                Info info;
                _anytobmps(cut.c_str(), dir.file("out-" + std::to_string(t) + ".bmp").c_str(), &info.block, 0, 0);
            }
        });
    // The writer is joined first because it clears the flag that ends the readers' loops.
    writer.join();
    for (std::thread &r : readers)
        r.join();
    // Written when all reads have ended but before the test restores descriptor 2. It reaches the
    // buffer only if the library left 2 pointing there.
    const std::string last = "the last line\n";
    (void)!::write(2, last.data(), last.size());
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);

    std::string text;
    char chunk[4096];
    // Reads by explicit offset until nothing is left, so the position that the writers moved plays
    // no part.
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(buffer, chunk, sizeof chunk, at);
        if (n <= 0)
            break;
        text.append(chunk, static_cast<std::size_t>(n));
        at += n;
    }
    ::close(buffer);
    EXPECT_EQ(text.find("libpng"), std::string::npos);
    int missing = 0;
    for (int i = 0; i < kLines; ++i)
        if (text.find("line " + std::to_string(i) + "\n") == std::string::npos)
            ++missing;
    EXPECT_EQ(missing, 0);
    EXPECT_NE(text.find(last), std::string::npos) << "standard error was not put back";
    EXPECT_EQ(stderr, stream);
}

// A picture opened for its rows gives the pixels its conversion writes, to
// several threads at once, at the size the conversion reports; what the
// conversions refuse it refuses the same way.
TEST(Zeveruveze, AnOpenedPictureGivesTheRowsItsConversionWrites) {
    TempDir dir;
    const QImage picture = quadrants(37, 23);
    const struct {
        const char *name, *format;
        QImage image;
        std::int32_t jpegScale;
    } cases[] = {
        {"p.png", "PNG", picture, 0},
        {"p.jpg", "JPEG", picture, 2}, // decoded at a quarter, as its conversion decodes it
        {"p8.bmp", "BMP", picture.convertToFormat(QImage::Format_Indexed8), 0},
        {"p.ppm", "PPM", picture, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = dir.file(c.name), out = dir.file("out.bmp");
        ASSERT_TRUE(c.image.save(QString::fromStdString(source), c.format));
        Info converted;
        ASSERT_EQ(_anytobmps(source.c_str(), out.c_str(), &converted.block, 0, c.jpegScale), 1);
        const QImage expected = readBack(out);
        Info info;
        // The handle is opaque and stays open until _Pic_Close. It takes the same JPEG scale as
        // the conversion, since otherwise the two sizes would differ.
        void *opened = _Pic_Open(source.c_str(), &info.block, c.jpegScale);
        ASSERT_NE(opened, nullptr) << _Pic_Error();
        EXPECT_EQ(info.width(), converted.width());
        EXPECT_EQ(info.height(), converted.height());
        const int w = info.width(), h = info.height();
        // Every row read on one of two threads, odd and even.
        std::vector<Bytes> rows(static_cast<std::size_t>(h), Bytes(3 * static_cast<std::size_t>(w)));
        // Failures are counted across both threads and checked once after the join, which keeps
        // the assertions on the main thread.
        std::atomic<int> failed{0};
        // Takes every second row from first on: of 23 rows, the main thread reads the 12 even ones
        // and the other thread the 11 odd ones. Each row has its own buffer, so the threads share
        // only the opened picture and the counter.
        auto readRows = [&](int first) {
            for (int y = first; y < h; y += 2)
                if (!picTrue(_Pic_Row(opened, y, rows[static_cast<std::size_t>(y)].data())))
                    ++failed;
        };
        std::thread other(readRows, 1);
        readRows(0);
        other.join();
        EXPECT_EQ(failed, 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // A row is 3 bytes per pixel in the order red, green, blue, from the top of the
                // picture down, with no filler at the end as a bitmap would have.
                const std::uint8_t *p = &rows[static_cast<std::size_t>(y)][3 * static_cast<std::size_t>(x)];
                ASSERT_EQ(qRgb(p[0], p[1], p[2]), expected.pixel(x, y) | 0xff000000u) << x << "," << y;
            }
        // Rows run from 0 to h - 1; the first index past either end must be refused.
        EXPECT_EQ(_Pic_Row(opened, h, rows[0].data()), 0);
        EXPECT_EQ(_Pic_Row(opened, -1, rows[0].data()), 0);
        _Pic_Close(opened);
    }

    // 29 bytes of a GIF declaring 20000 x 20000 pixels: not decoded, the
    // size it declares told.
    const Bytes bomb{'G', 'I', 'F', '8',  '9',  'a',  0x20, 0x4E, 0x20, 0x4E, 0,    0,    0, 0x2C, 0,
                     0,   0,   0,   0x20, 0x4E, 0x20, 0x4E, 0,    2,    2,    0x44, 0x01, 0, 0x3B};
    writeFile(dir.file("bomb.gif"), bomb);
    Info info;
    EXPECT_EQ(_Pic_Open(dir.file("bomb.gif").c_str(), &info.block, 0), nullptr);
    EXPECT_EQ(info.width(), 20000);
    EXPECT_EQ(info.height(), 20000);
    // A missing file, a folder and an empty path: each must give a null handle, a message and a
    // size of 0 instead of the stale 77.
    for (const std::string &bad : {dir.file("missing.png"), dir.dir().string(), std::string()}) {
        Info none;
        EXPECT_EQ(_Pic_Open(bad.c_str(), &none.block, 0), nullptr) << bad;
        EXPECT_NE(std::string(_Pic_Error()), "") << bad;
        EXPECT_EQ(none.width(), 0);
    }
    // A caller whose open failed may pass the null handle on: reading a row reports failure, and
    // closing it does nothing harmful.
    EXPECT_EQ(_Pic_Row(nullptr, 0, nullptr), 0);
    _Pic_Close(nullptr);
}
