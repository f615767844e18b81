// The grey picture for the paint program and the way back.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>

#include "terrain/raster/cell.h"
#include "terrain/raster/editor_exchange.h"
#include "terrain/raster/raster_layout.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_dir.h"

using namespace orvanta;
using orvanta::test::readAll;
using orvanta::test::TempDir;
namespace fs = std::filesystem;

namespace {

using Bgr = std::array<int, 3>;

// Widens the three bytes to int, so that a failed comparison prints numbers instead of characters
// and a wrapped grey shows as the byte really stored. Order is blue, green, red.
Bgr grey(std::uint32_t v, std::int64_t k) {
    std::uint8_t c[3];
    greyCell(c, v, k);
    return {c[0], c[1], c[2]};
}

// Takes the same blue, green, red order as grey(). Values must lie in 0 to 255, because the casts
// would silently wrap anything larger.
std::uint32_t back(Bgr cell, std::int64_t k) {
    const std::uint8_t c[3] = {static_cast<std::uint8_t>(cell[0]), static_cast<std::uint8_t>(cell[1]),
                               static_cast<std::uint8_t>(cell[2])};
    return elevationOfGrey(c, k);
}

// A 24-bit bottom-up bitmap with the pixels at `offset` (a longer header, as
// some paint programs write), each cell from cellAt(x, y) in picture order.
void writeBitmap(const std::string &path, int cols, int rows, std::uint32_t offset, int bpp, Bgr (*cellAt)(int, int)) {
    const std::int64_t stride = rasterStride(cols);
    // Zero fill supplies the row filler and any gap between the 54 header bytes and the pixels.
    // `offset` must be at least 54, or the pixels would overwrite the header.
    std::vector<std::uint8_t> bytes(offset + stride * rows, 0);
    const RasterHeader h = makeRasterHeader({.cols = cols, .rows = rows});
    std::copy(h.begin(), h.end(), bytes.begin());
    putLe32(&bytes[10], offset);
    // The info header starts after the 14-byte file header, so its length field must grow with the
    // offset: 40 for pixels at 54, 124 for pixels at 138.
    putLe32(&bytes[14], offset - 14);
    // Only the header field changes with `bpp`. The pixels are still laid out as three bytes each,
    // so a file marked 32 differs from a valid one in this field alone.
    putLe16(&bytes[28], static_cast<std::uint16_t>(bpp));
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) {
            const Bgr c = cellAt(x, y);
            // Rows are stored from the bottom up. With 2 rows, a stride of 16 and offset 54, the
            // top picture row starts at 70 and the bottom one at 54.
            const std::int64_t at = offset + (rows - 1 - y) * stride + 3 * x;
            for (int i = 0; i < 3; ++i)
                bytes[at + i] = static_cast<std::uint8_t>(c[i]);
        }
    // The temporary stream is closed at the end of this statement, so the file is complete when
    // the caller reads it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), bytes.size());
}

} // namespace

// The positive results fit 65536 / (maxAlt + 500) rounded down: 65536 / 2000 gives 32, and 65036
// is the last altitude that still gives 1. At -500 the divisor would be zero, and below that
// negative; both must yield 0.
TEST(EditorExchange, ScaleFactor) {
    EXPECT_EQ(greyScaleFactor(1500), 32);
    EXPECT_EQ(greyScaleFactor(1000), 43);
    EXPECT_EQ(greyScaleFactor(0), 131);
    EXPECT_EQ(greyScaleFactor(65036), 1);
    EXPECT_EQ(greyScaleFactor(65037), 0); // no usable k
    EXPECT_EQ(greyScaleFactor(-500), 0);
    EXPECT_EQ(greyScaleFactor(-2000), 0);
}

// Elevation times k, divided by 256, is the grey; the remainder in steps of 64 is a tint that
// raises green, red or both by one. For 100 at k = 32, 3200 gives grey 12 and remainder 128, tint
// 2, so red becomes 13. The returned values fit red * 257 / k: 13 * 257 / 32 is 104, so a round
// trip is not exact.
TEST(EditorExchange, GreyLevelsAndTheWayBack) {
    struct Case {
        std::int32_t maxAlt;
        std::uint32_t elevation;
        Bgr exported;
        std::uint32_t returned;
    } cases[] = {
        {1500, 0, {255, 0, 0}, 0},        {1500, 1, {255, 0, 0}, 0},           {1500, 10, {1, 2, 1}, 8},
        {1500, 100, {12, 12, 13}, 104},   {1500, 1000, {125, 125, 125}, 1003}, {1500, 1500, {187, 187, 188}, 1509},
        {1000, 1600, {12, 13, 13}, 0}, // a = 68800: grey 268 wraps to 12, tint 3
        {1000, 1000, {167, 168, 168}, 0},
    };
    for (const Case &c : cases) {
        const std::int64_t k = greyScaleFactor(c.maxAlt);
        EXPECT_EQ(grey(c.elevation, k), c.exported) << c.maxAlt << " " << c.elevation;
        // The rows for 1000 are checked on export only; their last column is not an expectation.
        if (c.maxAlt == 1500) {
            EXPECT_EQ(back(c.exported, k), c.returned) << c.elevation;
        }
    }
    EXPECT_EQ(back({255, 255, 255}, 32), 2047u); // white
    EXPECT_EQ(back({0, 0, 0}, 32), 0u);          // black
    EXPECT_EQ(back({255, 0, 0}, 32), 0u);        // blue
    EXPECT_EQ(back({128, 128, 128}, 32), 1028u); // mid grey
    // A negative elevation, 65531 unsigned, writes only the low 8 bits of its grey.
    EXPECT_EQ(grey(65531, 32)[0], (65531 * 32 / 256) & 255);
}

TEST(EditorExchange, ExportWritesTheHeaderAndGreyRowsWithZeroFiller) {
    TempDir f;
    const std::string raster = f.file("temp.bmp"), exchange = f.file("temp1.bmp");
    // The callback's y counts from the north, so y == 0 fills the row that is stored last. Row
    // numbers given to cellOffset() further down count from the south instead.
    ASSERT_TRUE(writeRaster(raster, {.cols = 5, .rows = 2}, [](std::int32_t y, std::uint8_t *cells) {
        for (int x = 0; x < 5; ++x)
            encodeCell(cells + 3 * x, y == 0 ? 1000 : 10);
    }));
    ASSERT_EQ(exportForEditor(raster, exchange, {.cols = 5, .rows = 2}, 1500).outcome, ExchangeOutcome::Done);
    const auto in = readAll(raster), out = readAll(exchange);
    ASSERT_EQ(out.size(), in.size());
    EXPECT_TRUE(std::equal(in.begin(), in.begin() + 54, out.begin()));
    // Stored row 0 is the south row (10 m), then the north row (1000 m).
    EXPECT_EQ((Bgr{out[54], out[55], out[56]}), (Bgr{1, 2, 1}));
    EXPECT_EQ((Bgr{out[70], out[71], out[72]}), (Bgr{125, 125, 125}));
    // Five cells take 15 bytes and the stride is 16, so each row ends in one filler byte: 69 for
    // the row at 54, 85 for the row at 70.
    EXPECT_EQ(out[69], 0);
    EXPECT_EQ(out[85], 0);

    // No usable scale: nothing is written.
    const ExchangeResult noScale = exportForEditor(raster, f.file("none.bmp"), {.cols = 5, .rows = 2}, -500);
    EXPECT_EQ(noScale.outcome, ExchangeOutcome::NoScale);
    EXPECT_EQ(noScale.kind, OutcomeKind::Refused);
    EXPECT_FALSE(fs::exists(f.file("none.bmp")));

    // A file that cannot be read or written is named, with the system's reason.
    const ExchangeResult unreadable = exportForEditor(f.file("missing.bmp"), exchange, {.cols = 5, .rows = 2}, 1500);
    EXPECT_EQ(unreadable.outcome, ExchangeOutcome::Unreadable);
    EXPECT_EQ(unreadable.kind, OutcomeKind::FileFailure);
    EXPECT_EQ(unreadable.reason, "cannot read '" + f.file("missing.bmp") + "': No such file or directory");
    const ExchangeResult unwritable = exportForEditor(raster, f.file("no/folder.bmp"), {.cols = 5, .rows = 2}, 1500);
    EXPECT_EQ(unwritable.outcome, ExchangeOutcome::Unwritable);
    EXPECT_NE(unwritable.reason.find("No such file or directory"), std::string::npos) << unwritable.reason;
}

TEST(EditorExchange, ImportReadsWhereTheHeaderSaysAndWritesTheRastersOwnHeader) {
    TempDir f;
    const std::string raster = f.file("temp.bmp"), exchange = f.file("temp1.bmp");
    // With pixels at 138, a reader that assumed 54 would pick up zero bytes from the long header.
    // The top row is grey 125; the bottom row is blue except for a white last cell.
    writeBitmap(exchange, 5, 2, 138, 24, [](int x, int y) {
        return y == 0 ? Bgr{125, 125, 125} : (x == 4 ? Bgr{255, 255, 255} : Bgr{255, 0, 0});
    });
    ASSERT_EQ(importFromEditor(exchange, raster, {.cols = 5, .rows = 2}, 1500).outcome, ExchangeOutcome::Done);
    const auto out = readAll(raster);
    // The result has the raster's own size, 54 + 2 * 16 = 86 bytes, although the edited file is
    // longer.
    ASSERT_EQ(out.size(), static_cast<std::size_t>(rasterFileSize({.cols = 5, .rows = 2})));
    const RasterHeader own = makeRasterHeader({.cols = 5, .rows = 2});
    EXPECT_TRUE(std::equal(own.begin(), own.end(), out.begin()));
    // 125 * 257 / 32 is 1003, the same loss as in the table above.
    EXPECT_EQ(cellElevation(&out[cellOffset(1, 0, 5)]), 1003u); // north row
    EXPECT_EQ(out[cellOffset(0, 0, 5)], 255);                   // blue: 0 with the flag
    EXPECT_EQ(cellElevation(&out[cellOffset(0, 4, 5)]), 2047u); // white
    EXPECT_EQ(out[cellOffset(0, 4, 5)], 0);
    EXPECT_EQ(out[69], 0); // filler
}

TEST(EditorExchange, AnEditedPictureOfAnotherLayoutLeavesTheRasterAlone) {
    TempDir f;
    // These 7 bytes stand in for the raster; the size check at the end shows that no refused
    // import truncated or rewrote it.
    const std::string raster = f.file("temp.bmp"), exchange = f.file("temp1.bmp");
    { std::ofstream(raster) << "terrain"; }
    // The lambda hides the helper of the same name inside this test. It must capture nothing,
    // because writeBitmap() takes a plain function pointer.
    const auto grey = [](int, int) { return Bgr{128, 128, 128}; };
    struct Case {
        const char *what;
        int cols, rows, bpp;
    } cases[] = {{"other size", 6, 2, 24}, {"columns and rows swapped", 2, 5, 24}, {"other depth", 5, 2, 32}};
    for (const Case &c : cases) {
        writeBitmap(exchange, c.cols, c.rows, 54, c.bpp, grey);
        const ExchangeResult r = importFromEditor(exchange, raster, {.cols = 5, .rows = 2}, 1500);
        EXPECT_EQ(r.outcome, ExchangeOutcome::WrongLayout) << c.what;
        EXPECT_EQ(r.kind, OutcomeKind::Refused) << c.what;
        EXPECT_EQ(r.reason, "'" + exchange + "' is not an uncompressed 24-bit bottom-up bitmap of 5 x 2 pixels")
            << c.what;
    }
    { std::ofstream(exchange) << "BM short"; }
    EXPECT_EQ(importFromEditor(exchange, raster, {.cols = 5, .rows = 2}, 1500).outcome, ExchangeOutcome::WrongLayout);
    writeBitmap(exchange, 5, 2, 54, 24, grey);
    // The picture is valid again here, so the scale is the only reason left to refuse.
    EXPECT_EQ(importFromEditor(exchange, raster, {.cols = 5, .rows = 2}, -600).outcome, ExchangeOutcome::NoScale);
    const ExchangeResult missing = importFromEditor(f.file("missing.bmp"), raster, {.cols = 5, .rows = 2}, 1500);
    EXPECT_EQ(missing.outcome, ExchangeOutcome::Unreadable);
    EXPECT_EQ(missing.reason, "cannot read '" + f.file("missing.bmp") + "': No such file or directory");
    EXPECT_EQ(readAll(raster).size(), 7u);
}

TEST(EditorExchange, CommandLine) {
    // The second path has no blank and is quoted all the same.
    EXPECT_EQ(editorCommandLine("/usr/bin/my paint", "/tmp/w/temp1.bmp"), "\"/usr/bin/my paint\" \"/tmp/w/temp1.bmp\"");
}
