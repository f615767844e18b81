// Resampling and resolution doubling, the way to 3 arc-seconds, and the
// whole-terrain edits, on small rasters built here.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <climits>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "terrain/files/file_util.h"
#include "terrain/raster/interpolate3.h"
#include "terrain/raster/raster_layout.h"
#include "terrain/raster/resample.h"
#include "terrain/raster/whole_edits.h"
#include "terrain/operation/worker_threads.h"
#include "tests/support/file_bytes.h"
#include "tests/support/resolution_limits.h"
#include "tests/support/temp_dir.h"
#include "tests/support/terrain_limits.h"

using namespace orvanta;
using orvanta::test::readAll;
using orvanta::test::TempDir;
using orvanta::test::writeFile;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;
using Cell = std::array<std::uint8_t, 3>;

// Packs an elevation into the stored cell order: flag, low byte, high byte. Masking with 0xffff
// keeps the two's-complement low 16 bits, so -1 becomes {flag, 255, 255} and -6 becomes {flag,
// 0xfa, 0xff}. A value beyond 16 bits wraps in the same way.
Cell elevationCell(std::int64_t e, std::uint8_t flag = 0) {
    const auto v = static_cast<std::uint16_t>(e & 0xffff);
    return {flag, static_cast<std::uint8_t>(v & 0xff), static_cast<std::uint8_t>(v >> 8)};
}

// A whole raster file: header, then rows in stored order (0 = south) of
// cell(r, c), with `filler` in the padding so a reader that keeps it shows.
Bytes rasterBytes(int cols, int rows, const std::function<Cell(int r, int c)> &cell, std::uint8_t filler = 0) {
    const RasterHeader h = makeRasterHeader({.cols = cols, .rows = rows});
    Bytes b(h.begin(), h.end());
    const auto stride = static_cast<std::size_t>(rasterStride(cols));
    for (int r = 0; r < rows; ++r) {
        // The whole stride is filled first and the cells are copied over its front, so just the
        // bytes after 3 x cols keep the filler. Five columns take 15 bytes of a 16-byte row, which
        // leaves one filler byte; four columns take exactly 12 and leave none.
        Bytes row(stride, filler);
        for (int c = 0; c < cols; ++c) {
            const Cell v = cell(r, c);
            std::copy(v.begin(), v.end(), row.begin() + 3 * c);
        }
        b.insert(b.end(), row.begin(), row.end());
    }
    return b;
}

// Draws three bytes per cell, row by row, from the caller's generator, so the content depends on
// what was drawn before: adding a case ahead of another changes the later rasters. The filler
// defaults to a value other than 0, so that padding copied from the source into an output would
// show against an expected 0.
Bytes randomRaster(int cols, int rows, std::mt19937 &rng, std::uint8_t filler = 0xa5) {
    std::uniform_int_distribution<int> byte(0, 255);
    return rasterBytes(
        cols, rows,
        [&](int, int) {
            // The order of the three draws is fixed, because a braced initialiser list is
            // evaluated from left to right; the same draws passed as function arguments would have
            // no fixed order.
            return Cell{static_cast<std::uint8_t>(byte(rng)), static_cast<std::uint8_t>(byte(rng)),
                        static_cast<std::uint8_t>(byte(rng))};
        },
        filler);
}

// The offset from cellOffset counts from the start of the file, header included, so it indexes the
// file bytes directly. Reading with at() makes an output that is too short throw, and so fail the
// test, where a plain index would read past the end.
Cell cellAt(const Bytes &file, int cols, int r, int c) {
    const auto at = static_cast<std::size_t>(cellOffset(r, c, cols));
    return {file.at(at), file.at(at + 1), file.at(at + 2)};
}

// Reads the two elevation bytes as an unsigned number: a cell made from -1 comes back as 65535.
// Callers that expect negative elevations compare whole cells instead.
std::uint32_t elevationAt(const Bytes &file, int cols, int r, int c) {
    const Cell v = cellAt(file, cols, r, c);
    return v[1] + 256u * v[2];
}

// Reads a little-endian 32-bit field, as the bitmap header stores its sizes. The top byte is
// widened to unsigned before its shift, since a byte of 0x80 or more moved up by 24 would not fit
// the int it is promoted to. The caller must have at least four bytes from `at`.
std::uint32_t le32(const Bytes &b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// The resampling written out plainly, one sample at a time, from the rules:
// five positions, the centre twice, sums of the three bytes, truncating
// divisions, the sign-mix rule; bytes the file does not hold read as 0.
Bytes referenceResample(const Bytes &file, int oldCols, int oldRows, int newCols, int newRows) {
    // The header is copied byte by byte so that a file cut inside it, or an empty one, still gives
    // 54 bytes, the absent ones 0. The new dimensions are set afterwards, so the size fields are
    // right even when the source held none of them.
    RasterHeader h{};
    for (std::size_t i = 0; i < h.size(); ++i)
        h[i] = i < file.size() ? file[i] : 0;
    setRasterDimensions(h, {.cols = newCols, .rows = newRows});
    Bytes out(h.begin(), h.end());
    const std::int64_t oldStride = rasterStride(oldCols);
    const std::int64_t newStride = rasterStride(newCols);
    // The scales are source cells per output cell: 0.5 when doubling, 0.4 for a factor of 2.5,
    // above 1 when shrinking. They stay doubles until a sample position is formed, and truncation
    // happens there, once per coordinate.
    const double xs = static_cast<double>(oldCols) / newCols;
    const double ys = static_cast<double>(oldRows) / newRows;
    // Two limits apply to a source byte: it must lie within the rows of the old size and within
    // the file. The first keeps bytes that follow the last row out of the sums, the second makes
    // the cut part of a short file read as 0.
    auto byteAt = [&](std::int64_t offset) -> unsigned {
        const std::int64_t at = 54 + offset;
        return offset < oldStride * oldRows && at < static_cast<std::int64_t>(file.size()) ? file[at] : 0;
    };
    for (int r = 0; r < newRows; ++r) {
        // The row starts as zeros at the full new stride, so the padding of the expected output is
        // 0 whatever filler the source had.
        Bytes row(static_cast<std::size_t>(newStride), 0);
        for (int c = 0; c < newCols; ++c) {
            unsigned flags = 0, lows = 0, highs = 0, weight = 0, negative = 0;
            // Truncates the position to a source cell and adds its bytes to the sums. The centre
            // enters the sums and the weight twice, but counts once among the negative samples, so
            // five is the highest negative count although the weight can reach six.
            auto sample = [&](double x, double y, bool centre) {
                const auto at = static_cast<std::int64_t>(y) * oldStride + static_cast<std::int64_t>(x) * 3;
                const unsigned n = centre ? 2 : 1;
                flags += n * byteAt(at);
                lows += n * byteAt(at + 1);
                highs += n * byteAt(at + 2);
                weight += n;
                negative += byteAt(at + 2) >= 0x80 ? 1 : 0;
            };
            // The neighbours are neighbours in the new grid, scaled back, so when enlarging
            // several of them can land in one source cell. An output edge drops the sample beyond
            // it, which lowers the weight: 6 inside, 5 at an edge and 4 at a corner when both new
            // sizes are at least 2, and just 2 for a single output cell.
            sample(c * xs, r * ys, true);
            if (!(c < 1))
                sample((c - 1) * xs, r * ys, false);
            if (!(c >= newCols - 1))
                sample((c + 1) * xs, r * ys, false);
            if (!(r < 1))
                sample(c * xs, (r - 1) * ys, false);
            if (!(r >= newRows - 1))
                sample(c * xs, (r + 1) * ys, false);
            // Elevations are averaged as unsigned 16-bit numbers, built from the separate byte
            // sums. The largest sum is 6 x 65535 = 393210, well within an unsigned int, and the
            // quotient fits 16 bits again.
            unsigned value = (lows + 256 * highs) / weight;
            // The high byte survives only if no sample is negative or if all five are. Hence -2
            // all round gives 0xfffe inside the raster, but at an edge, where at most four samples
            // exist, the same terrain gives 0x00fe.
            if (negative != 0 && negative != 5)
                value &= 0xff;
            row[3 * c] = static_cast<std::uint8_t>(flags / weight);
            row[3 * c + 1] = static_cast<std::uint8_t>(value % 256);
            row[3 * c + 2] = static_cast<std::uint8_t>(value / 256);
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

// Records the steps a resolution change goes through.
struct RecordingSteps : InPlaceSteps {
    using InPlaceSteps::InPlaceSteps;
    std::vector<std::string> calls;
    void begin() override { calls.push_back("begin"); }
    // Holds the rows reported by the latest resampling alone, because progress() empties it when a
    // run starts again at 0. After two steps it therefore does not hold the sum of both.
    std::vector<std::int64_t> progressRows;
    void beforeDoubling() override { calls.push_back("before x2"); }
    // Stores the outcome as text with the call, so one comparison of `calls` checks the order of
    // the steps and how each ended.
    void afterDoubling(ResampleOutcome o) override {
        calls.push_back(std::string("after x2: ") + resampleOutcomeText(o));
    }
    void beforeThreeSeconds() override { calls.push_back("before 3"); }
    void afterThreeSeconds(ResampleOutcome o) override {
        calls.push_back(std::string("after 3: ") + resampleOutcomeText(o));
    }
    void progress(std::int64_t done, std::int64_t total) override {
        if (done == 0)
            progressRows.clear();
        progressRows.push_back(done);
        // The reports count rows from 0 to total - 1, so a report equal to the total is already an
        // error here.
        EXPECT_GT(total, done);
    }
};

} // namespace

// ---- Resampling -----------------------------------------------------------

TEST(Resample, DoublingATwoByTwoRaster) {
    TempDir t;
    const std::string raster = t.file("temp.bmp");
    // The first index is the stored row, so {100, 200} is the southern pair of cells.
    const int source[2][2] = {{100, 200}, {300, 400}};
    writeFile(raster, rasterBytes(2, 2, [&](int r, int c) { return elevationCell(source[r][c]); }));
    ASSERT_EQ(resampleRaster(raster, {.from = {.cols = 2, .rows = 2}, .to = {.cols = 4, .rows = 4}}).outcome,
              ResampleOutcome::Done);

    // Output cell (1, 1) is centred on source position (0.5, 0.5), which truncates to the cell of
    // 100. Left and the row before also give 100, right gives 200 and the next row 300: (2 x 100 +
    // 100 + 200 + 100 + 300) / 6 = 150. Cell (2, 1) shows the truncation: 1700 / 6 is stored as
    // 283.
    const std::uint32_t expected[4][4] = {
        {100, 120, 180, 200}, {140, 150, 216, 240}, {260, 283, 350, 360}, {300, 320, 380, 400}};
    const Bytes out = readAll(raster);
    ASSERT_EQ(out.size(), 54u + 4 * 12);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(elevationAt(out, 4, r, c), expected[r][c]) << r << "," << c;
            EXPECT_EQ(cellAt(out, 4, r, c)[0], 0) << r << "," << c;
        }
}

TEST(Resample, AFlatTerrainStaysFlat) {
    TempDir t;
    const std::string raster = t.file("temp.bmp");
    // With equal samples the weighted sum is 1000 times the weight, so the division is exact at
    // corners, edges and inside alike. The widths 5 and 10 both need padding, so a mistaken stride
    // would shift the cells and break the flatness.
    writeFile(raster, rasterBytes(5, 3, [](int, int) { return elevationCell(1000); }));
    ASSERT_EQ(resampleRaster(raster, {.from = {.cols = 5, .rows = 3}, .to = {.cols = 10, .rows = 6}}).outcome,
              ResampleOutcome::Done);
    const Bytes out = readAll(raster);
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 10; ++c)
            EXPECT_EQ(cellAt(out, 10, r, c), elevationCell(1000)) << r << "," << c;
}

// A 3 x 3 raster resampled to 3 x 3 samples exactly the cell and its four
// neighbours, which shows the weights, the sign rule and the flag average.
TEST(Resample, SignsAndZeroFlagsOfTheNeighbourhood) {
    struct Case {
        // A case gives the value of one cell, the value of the other eight, and the position (r,
        // c), which is both where the odd cell is put and which output cell is compared. The
        // position decides the weight: (1, 1) has four neighbours, (0, 1) three, (0, 0) two.
        const char *what;
        Cell centre, others;
        int r, c;
        Cell expected;
    } cases[] = {
        // (2 x 65535 + 4 x 5) / 6 = 21848 = 0x5558; mixed signs keep 0x58.
        {"mixed signs", elevationCell(-1), elevationCell(5), 1, 1, {0, 88, 0}},
        {"all five negative", elevationCell(-2), elevationCell(-2), 1, 1, elevationCell(-2)},
        // Four samples at an edge, all negative: 4 is not 5, the high byte goes.
        {"negative edge", elevationCell(-2), elevationCell(-2), 0, 1, {0, 0xfe, 0}},
        {"negative corner", elevationCell(-2), elevationCell(-2), 0, 0, {0, 0xfe, 0}},
        // 2 x 255 / 6 = 85, the elevation (2 x 0 + 4 x 600) / 6 = 400.
        {"averaged flag", elevationCell(0, 255), elevationCell(600), 1, 1, {85, 400 % 256, 400 / 256}},
        // At a corner the weight is 4: 2 x 255 / 4 = 127.
        {"flag at a corner", elevationCell(9, 255), elevationCell(9, 0), 0, 0, {127, 9, 0}},
    };
    TempDir t;
    const std::string raster = t.file("temp.bmp");
    for (const Case &k : cases) {
        writeFile(raster, rasterBytes(3, 3, [&](int r, int c) { return r == k.r && c == k.c ? k.centre : k.others; }));
        ASSERT_EQ(resampleRaster(raster, {.from = {.cols = 3, .rows = 3}, .to = {.cols = 3, .rows = 3}}).outcome,
                  ResampleOutcome::Done)
            << k.what;
        EXPECT_EQ(cellAt(readAll(raster), 3, k.r, k.c), k.expected) << k.what;
    }
}

TEST(Resample, RewritesTheSizeFieldsAndKeepsTheRestOfTheHeader) {
    TempDir t;
    const std::string raster = t.file("temp.bmp");
    Bytes in = rasterBytes(120, 120, [](int r, int c) { return elevationCell(r * 7 + c); });
    // Marks header bytes outside the size fields with values of their own (0x46 at byte 6, 0x75 at
    // byte 53), so that a header built afresh would differ from one carried over from the source.
    for (std::size_t i : {6u, 7u, 8u, 9u, 38u, 41u, 45u, 46u, 53u})
        in[i] = static_cast<std::uint8_t>(0x40 + i);
    writeFile(raster, in);
    ASSERT_EQ(resampleRaster(raster, {.from = {.cols = 120, .rows = 120}, .to = {.cols = 240, .rows = 240}}).outcome,
              ResampleOutcome::Done);
    const Bytes out = readAll(raster);
    // 240 columns take 720 bytes with no padding, so 240 rows are 172800 bytes of cells, and the
    // 54 header bytes make 172854. The header holds both numbers: the whole file at byte 2, the
    // cells at byte 34.
    ASSERT_EQ(out.size(), 172854u);
    EXPECT_EQ(le32(out, 2), 172854u);
    EXPECT_EQ(le32(out, 18), 240u);
    EXPECT_EQ(le32(out, 22), 240u);
    EXPECT_EQ(le32(out, 34), 172800u);
    // Skips exactly the bytes a new size may alter: 2 to 5, 18 to 25 and 34 to 37. The other 42
    // must come through unchanged, marked or not.
    for (std::size_t i = 0; i < 54; ++i)
        if (i < 2 || (i >= 6 && i < 18) || (i >= 26 && i < 34) || i >= 38) {
            EXPECT_EQ(out[i], in[i]) << "header byte " << i;
        }
}

// The fast loops against the plain rules, on random bytes: upsampling by 2
// and 2.5 and other ratios whose source columns repeat, uneven and
// shrinking ratios, single rows and columns, odd widths with filler, rows
// of more than one piece, and short files.
TEST(Resample, MatchesThePlainRulesOnRandomRasters) {
    struct Case {
        int oldCols, oldRows, newCols, newRows;
        std::int64_t keepBytes; // -1: the whole file
    } cases[] = {
        {37, 23, 74, 46, -1},
        {40, 40, 100, 100, -1},
        {481, 7, 1202, 17, -1},
        {5, 3, 13, 8, -1},
        {50, 50, 17, 9, -1},
        {1, 1, 2, 2, -1},
        {1, 9, 1, 20, -1},
        {9, 1, 20, 1, -1},
        {3, 2, 7, 5, -1},
        {6, 6, 6, 6, -1},
        {7000, 2, 17500, 3, -1},
        {20000, 2, 20001, 2, -1},
        {6, 4, 9, 6, -1},
        {3, 3, 12, 12, -1}, // source columns repeating every 3 and every 4
        {30, 30, 75, 75, 54 + 90 * 17 + 40},
        {30, 30, 60, 60, 30},
        {8, 8, 16, 16, 0},
    };
    // The fixed seed makes a failing raster come back on the next run. The generator runs on
    // through the cases, so reordering them gives them other bytes; the expected output is
    // computed from the same input, so that does no harm.
    std::mt19937 rng(20240607);
    TempDir t;
    const std::string raster = t.file("temp.bmp");
    for (const Case &k : cases) {
        Bytes in = randomRaster(k.oldCols, k.oldRows, rng);
        // Cuts the file after the given number of bytes. 54 + 90 x 17 + 40 leaves 17 full rows of
        // 30 cells, then 13 cells and a single byte of the next; 30 ends inside the header and 0
        // leaves an empty file. These still have to resample as Done.
        if (k.keepBytes >= 0)
            in.resize(static_cast<std::size_t>(k.keepBytes));
        writeFile(raster, in);
        ASSERT_EQ(resampleRaster(raster, {.from = {.cols = k.oldCols, .rows = k.oldRows},
                                          .to = {.cols = k.newCols, .rows = k.newRows}})
                      .outcome,
                  ResampleOutcome::Done);
        // The reference works from the bytes in memory, not from the file, which the resampling
        // has replaced by now. The size is asserted first, so a wrong length is reported as such
        // and not as a difference in the cells.
        const Bytes expected = referenceResample(in, k.oldCols, k.oldRows, k.newCols, k.newRows);
        const Bytes out = readAll(raster);
        ASSERT_EQ(out.size(), expected.size());
        EXPECT_TRUE(out == expected) << k.oldCols << "x" << k.oldRows << " -> " << k.newCols << "x" << k.newRows;
    }
}

// Sizes far beyond the file (a project can hold any numbers): the block
// follows the file, and the cells it does not hold read as 0.
TEST(Resample, SizesBeyondTheFileReadAsZeroWithoutTheirMemory) {
    TempDir t;
    const std::string raster = t.file("temp.bmp");
    // Gives the cells flag 7 and different elevations, so a sample taken from the wrong one of the
    // four would change the expected 500 or 3.
    const Bytes in = rasterBytes(2, 2, [](int r, int c) { return elevationCell(1000 + 10 * r + c, 7); });
    writeFile(raster, in);
    const std::int32_t huge = INT32_MAX;
    ASSERT_EQ(resampleRaster(raster, {.from = {.cols = huge, .rows = huge}, .to = {.cols = 3, .rows = 3}}).outcome,
              ResampleOutcome::Done);
    const Bytes out = readAll(raster);
    ASSERT_EQ(out.size(), 54u + 3 * 12);
    // Only stored row 0 and column 0 of the old area is in the file; its
    // first cell is the one at byte 54. Cell (0, 0) samples it twice and
    // three cells that are not held: (2 x 1000) / 4 = 500, flag 14 / 4 = 3.
    EXPECT_EQ(cellAt(out, 3, 0, 0), (Cell{3, 500 % 256, 500 / 256}));
    // The cells checked here have no sample in the file, neither their own nor a neighbour's. Cell
    // (1, 0) would not do: it is next to (0, 0), so the held 1000 goes into its average.
    for (int r = 1; r < 3; ++r)
        EXPECT_EQ(cellAt(out, 3, r, 2), (Cell{0, 0, 0}));
}

TEST(Resample, ReportsProgressPerOutputRow) {
    TempDir t;
    const std::string raster = t.file("temp.bmp");
    writeFile(raster, rasterBytes(3, 2, [](int, int) { return elevationCell(1); }));
    std::vector<std::pair<std::int64_t, std::int64_t>> calls;
    ASSERT_EQ(resampleRaster(raster, {.from = {.cols = 3, .rows = 2},
                                      .to = {.cols = 6, .rows = 5},
                                      .progress =
                                          [&](std::int64_t d, std::int64_t n) {
                                              calls.push_back({d, n});
                                          }})
                  .outcome,
              ResampleOutcome::Done);
    // One report per output row, made with the index of the row and not with a count of finished
    // rows: five rows give 0 to 4, and there is no closing report of 5 of 5. Progress displays
    // must not wait for the total.
    const std::vector<std::pair<std::int64_t, std::int64_t>> expected{{0, 5}, {1, 5}, {2, 5}, {3, 5}, {4, 5}};
    EXPECT_EQ(calls, expected);
}

// A read that fails on a worker thread gives the system's reason for it,
// not the calling thread's errno, and the raster stays as it was; so does a
// source that cannot be opened.
TEST(Resample, AReadFailingOnAWorkerThreadGivesTheSystemsReason) {
    TempDir t;
    const std::string raster = t.file("temp.bmp");
    std::mt19937 rng(5);
    const Bytes in = randomRaster(700, 900, rng);
    writeFile(raster, in);
    const std::thread::id caller = std::this_thread::get_id();
    // Atomic because several workers can fail at the same moment and add to it together.
    std::atomic<int> failed{0};
    // Lets reads on the calling thread through and fails those on other threads with EIO. errno is
    // kept per thread, so the worker's EIO is not visible to the caller; the reason can be right
    // only if it is taken on the failing thread and handed over.
    const SourceRead failingOffTheCaller = [&](int fd, std::int64_t offset, std::uint8_t *to, std::int64_t n) {
        if (std::this_thread::get_id() == caller)
            return readZeroFilled(fd, offset, to, n);
        ++failed;
        errno = EIO;
        return false;
    };
    errno = ENOENT; // what a reason read afterwards on the calling thread would say
    const ResampleResult r = resampleRaster(raster, {.from = {.cols = 700, .rows = 900},
                                                     .to = {.cols = 1400, .rows = 1800},
                                                     .threads = 4,
                                                     .readSource = failingOffTheCaller});
    // Guards the test itself: had the calling thread done the whole work, no read would have
    // failed and the checks below would say nothing about workers.
    ASSERT_GT(failed, 0) << "no read ran on a worker thread";
    EXPECT_EQ(r.outcome, ResampleOutcome::Unreadable);
    EXPECT_EQ(r.kind, OutcomeKind::FileFailure);
    EXPECT_EQ(r.reason, "the working raster cannot be read: Input/output error");
    EXPECT_TRUE(readAll(raster) == in);

    const ResampleResult missing =
        resampleRaster(t.file("missing.bmp"), {.from = {.cols = 4, .rows = 4}, .to = {.cols = 8, .rows = 8}});
    EXPECT_EQ(missing.reason, "the working raster cannot be read: No such file or directory");
}

// A header that cannot be read is a failure with the system's reason, not
// a header of zeros: the raster stays as it was, and nothing is written
// into a caller's file.
TEST(Resample, AHeaderThatCannotBeReadGivesTheSystemsReason) {
    TempDir t;
    const std::string raster = t.file("temp.bmp");
    const Bytes in = rasterBytes(4, 4, [](int r, int c) { return elevationCell(r + c); });
    writeFile(raster, in);
    // Fails reads that start inside the header and passes on the rest, so that a resampling which
    // ignored the header's failure would run to its end and be caught by the checks of the outcome
    // and the bytes.
    const SourceRead failingTheHeader = [](int fd, std::int64_t offset, std::uint8_t *to, std::int64_t n) {
        if (offset < kRasterHeaderSize) {
            errno = EIO;
            return false;
        }
        return readZeroFilled(fd, offset, to, n);
    };
    const ResampleRequest request{
        .from = {.cols = 4, .rows = 4}, .to = {.cols = 8, .rows = 8}, .readSource = failingTheHeader};
    const ResampleResult r = resampleRaster(raster, request);
    EXPECT_EQ(r.outcome, ResampleOutcome::Unreadable);
    EXPECT_EQ(r.reason, "the working raster cannot be read: Input/output error");
    EXPECT_TRUE(readAll(raster) == in);

    const std::string other = t.file("other.bmp");
    File into(std::fopen(other.c_str(), "wb"));
    ASSERT_TRUE(into);
    EXPECT_EQ(resampleRasterInto(raster, into.get(), request).reason,
              "the working raster cannot be read: Input/output error");
    // The stream is given up before the size is taken, since bytes still waiting in its buffer
    // would not show in the file. Opening with "wb" has already made the file, so a length of 0
    // means that nothing was written, not even a header.
    into.reset();
    EXPECT_EQ(fs::file_size(other), 0u);
}

TEST(Resample, FailuresLeaveTheRasterAsItWas) {
    TempDir t;
    const std::string raster = t.file("temp.bmp");
    const Bytes in = rasterBytes(4, 4, [](int r, int c) { return elevationCell(r + c); });
    writeFile(raster, in);
    // A zero and a negative dimension are refused alike, one tried in the columns and one in the
    // rows, so a check of a single dimension would not pass.
    EXPECT_EQ(resampleRaster(raster, {.from = {.cols = 4, .rows = 4}, .to = {.cols = 0, .rows = 8}}).outcome,
              ResampleOutcome::BadSize);
    EXPECT_EQ(resampleRaster(raster, {.from = {.cols = 4, .rows = 4}, .to = {.cols = 8, .rows = -1}}).outcome,
              ResampleOutcome::BadSize);
    // 40000 x 40000 cells need 4.8 GB: more than the header's fields hold.
    EXPECT_EQ(resampleRaster(raster, {.from = {.cols = 4, .rows = 4}, .to = {.cols = 40000, .rows = 40000}}).outcome,
              ResampleOutcome::BadSize);
    EXPECT_EQ(readAll(raster), in);
    EXPECT_EQ(
        resampleRaster(t.file("missing.bmp"), {.from = {.cols = 4, .rows = 4}, .to = {.cols = 8, .rows = 8}}).outcome,
        ResampleOutcome::Unreadable);
    // A failed read must not leave an empty raster behind under the missing name, which a later
    // call would take for a short file of zeros.
    EXPECT_FALSE(fs::exists(t.file("missing.bmp")));
    // Nothing else is left in the folder: no half-written raster.
    EXPECT_EQ(std::distance(fs::directory_iterator(t.dir()), fs::directory_iterator()), 1);
}

// ---- Doubling -------------------------------------------------------------

TEST(DoubleResolution, HalvesTheCellSizeAndDoublesTheSizes) {
    TempDir t;
    const std::string raster = t.file("temp.bmp");
    std::mt19937 rng(7);
    const Bytes in = randomRaster(120, 60, rng);
    writeFile(raster, in);
    TerrainState s;
    s.cols = 120;
    s.rows = 60;
    s.cellSize = 30;
    // The altitude limits are set so the test can see that doubling leaves them alone: they are
    // not worked out again from the averaged cells.
    s.minAlt = -5;
    s.maxAlt = 900;
    RecordingSteps steps(raster);
    EXPECT_EQ(changeResolution(ResolutionChange::Double, s, steps).resample, ResampleOutcome::Done);
    EXPECT_EQ(s.cols, 240);
    EXPECT_EQ(s.rows, 120);
    EXPECT_EQ(s.cellSize, 15);
    EXPECT_EQ(s.minAlt, -5);
    EXPECT_EQ(s.maxAlt, 900);
    EXPECT_EQ(steps.calls, (std::vector<std::string>{"begin", "before x2", "after x2: done"}));
    // 60 rows become 120 and the reports follow the output rows, so 120 of them are expected.
    EXPECT_EQ(steps.progressRows.size(), 120u);
    EXPECT_TRUE(readAll(raster) == referenceResample(in, 120, 60, 240, 120));
    // The covered area stays 60 minutes wide.
    EXPECT_EQ(coverageMinutes(s.cols, s.cellSize), 60.0);
}

TEST(DoubleResolution, DoesNothingAtAllAt375OrFiner) {
    TempDir t;
    const std::string raster = t.file("temp.bmp");
    const Bytes in = rasterBytes(4, 4, [](int, int) { return elevationCell(50); });
    writeFile(raster, in);
    // 3.75 is the limit itself and must already be refused; the other two lie below it. An empty
    // call list means that not even begin() ran, so a front end sees no sign of an attempt that
    // changes nothing.
    for (double cellSize : {3.75, 3.0, 1.0}) {
        TerrainState s;
        s.cols = 4, s.rows = 4, s.cellSize = cellSize;
        RecordingSteps steps(raster);
        EXPECT_EQ(changeResolution(ResolutionChange::Double, s, steps).resample, ResampleOutcome::NotApplicable);
        EXPECT_TRUE(steps.calls.empty());
        EXPECT_EQ(s.cols, 4);
        EXPECT_EQ(s.cellSize, cellSize);
        EXPECT_EQ(readAll(raster), in);
    }
}

TEST(DoubleResolution, AFailedResamplingLeavesTheStateAsItWas) {
    TempDir t;
    TerrainState s;
    s.cols = 8, s.rows = 6, s.cellSize = 30;
    // The steps are pointed at a raster that does not exist, so the state passes the checks made
    // in advance and the failure comes from the resampling. Sizes and cell size may be updated
    // only after a step has succeeded.
    RecordingSteps steps(t.file("missing.bmp"));
    EXPECT_EQ(changeResolution(ResolutionChange::Double, s, steps).resample, ResampleOutcome::Unreadable);
    EXPECT_EQ(s.cols, 8);
    EXPECT_EQ(s.rows, 6);
    EXPECT_EQ(s.cellSize, 30);
    // The front end still gets to put its view back.
    EXPECT_EQ(steps.calls,
              (std::vector<std::string>{"begin", "before x2", "after x2: the working raster cannot be read"}));

    // Twice a size beyond 32 bits is refused before anything happens.
    s.cols = INT32_MAX / 2 + 1;
    steps.calls.clear();
    EXPECT_EQ(changeResolution(ResolutionChange::Double, s, steps).resample, ResampleOutcome::BadSize);
    EXPECT_TRUE(steps.calls.empty());
    EXPECT_EQ(s.cellSize, 30);
}

// ---- Three arc-seconds ----------------------------------------------------

TEST(ThreeSeconds, FromEachStartingCellSize) {
    // A case pairs a starting state with the expected path: how many doublings run before the last
    // step, and the sizes and cell size at the end. From 30 the columns go 120, 240, 480 while the
    // cells shrink to 7.5, and the last step multiplies by 2.5 to 1200.
    struct Case {
        double cellSize;
        int cols, rows;
        ResolutionOutcome outcome;
        int doublings;
        int finalCols, finalRows;
        double finalCellSize;
    } cases[] = {
        {3.75, 8, 8, ResolutionOutcome::From375, 0, 8, 8, 3.75},
        {3.0, 8, 8, ResolutionOutcome::AlreadyThree, 0, 8, 8, 3.0},
        {7.5, 480, 480, ResolutionOutcome::Done, 0, 1200, 1200, 3.0},
        {15, 12, 12, ResolutionOutcome::Done, 1, 60, 60, 3.0},
        {30, 120, 120, ResolutionOutcome::Done, 2, 1200, 1200, 3.0},
        {60, 8, 4, ResolutionOutcome::Done, 2, 80, 40, 3.0}, // doubled only to 15
        {7.5, 481, 4, ResolutionOutcome::Done, 0, 1202, 10, 3.0},
        {7.5, 240, 120, ResolutionOutcome::Done, 0, 600, 300, 3.0},
    };
    std::mt19937 rng(3);
    for (const Case &k : cases) {
        TempDir t;
        const std::string raster = t.file("temp.bmp");
        const Bytes in = randomRaster(k.cols, k.rows, rng);
        writeFile(raster, in);
        TerrainState s;
        s.cols = k.cols, s.rows = k.rows, s.cellSize = k.cellSize;
        RecordingSteps steps(raster);
        const ResolutionResult result = changeResolution(ResolutionChange::ThreeSeconds, s, steps);
        EXPECT_EQ(result.outcome, k.outcome) << k.cellSize;
        EXPECT_EQ(result.doublings, k.doublings) << k.cellSize;
        EXPECT_EQ(s.cols, k.finalCols) << k.cellSize;
        EXPECT_EQ(s.rows, k.finalRows) << k.cellSize;
        EXPECT_EQ(s.cellSize, k.finalCellSize) << k.cellSize;
        const Bytes out = readAll(raster);
        // The header's width and height, at bytes 18 and 22, must agree with the state after the
        // change; a state updated without the file, or the other way round, fails here.
        EXPECT_EQ(le32(out, 18), static_cast<std::uint32_t>(k.finalCols));
        EXPECT_EQ(le32(out, 22), static_cast<std::uint32_t>(k.finalRows));
        EXPECT_EQ(out.size(), static_cast<std::size_t>(rasterFileSize({.cols = k.finalCols, .rows = k.finalRows})));
        // The outcomes for 3.75 and 3.0 leave the file and the state alone and report no step, so
        // there is nothing further to compare for them.
        if (k.outcome != ResolutionOutcome::Done) {
            EXPECT_EQ(out, in);
            EXPECT_TRUE(steps.calls.empty());
            continue;
        }
        std::vector<std::string> expected{"begin"};
        for (int i = 0; i < k.doublings; ++i) {
            expected.push_back("before x2");
            expected.push_back("after x2: done");
        }
        expected.push_back("before 3");
        expected.push_back("after 3: done");
        EXPECT_EQ(steps.calls, expected);
        // The reference does a single resampling, so it can stand for the result only when no
        // doubling came first. The limit on cells leaves out 480 x 480 (230400) and still lets 481
        // x 4 and 240 x 120 through.
        if (k.doublings == 0 && k.cols * k.rows < 100000) {
            EXPECT_TRUE(out == referenceResample(in, k.cols, k.rows, k.finalCols, k.finalRows));
        }
    }
}

TEST(ThreeSeconds, StopsAtAFailedStepWithoutClaimingThreeSeconds) {
    TempDir t;
    TerrainState s;
    s.cols = 16, s.rows = 16, s.cellSize = 15;
    RecordingSteps steps(t.file("missing.bmp"));
    const ResolutionResult r = changeResolution(ResolutionChange::ThreeSeconds, s, steps);
    EXPECT_EQ(r.outcome, ResolutionOutcome::Failed);
    EXPECT_EQ(r.resample, ResampleOutcome::Unreadable);
    // Counts completed doublings, so one that was begun and failed is not included. The state
    // stays at 15 and 16 x 16, which describes a raster that was not changed.
    EXPECT_EQ(r.doublings, 0);
    EXPECT_EQ(s.cellSize, 15);
    EXPECT_EQ(s.cols, 16);
    EXPECT_EQ(steps.calls,
              (std::vector<std::string>{"begin", "before x2", "after x2: the working raster cannot be read"}));

    // From 7.5 no doubling is needed, so this time the failure falls in the last step, and the
    // cell size must not become 3.0 because of it.
    s.cellSize = 7.5;
    steps.calls.clear();
    EXPECT_EQ(changeResolution(ResolutionChange::ThreeSeconds, s, steps).outcome, ResolutionOutcome::Failed);
    EXPECT_EQ(s.cellSize, 7.5);
    EXPECT_EQ(s.cols, 16);

    // No raster yet: nothing to resample, and the cell size stays.
    TerrainState empty;
    steps.calls.clear();
    EXPECT_EQ(changeResolution(ResolutionChange::ThreeSeconds, empty, steps).resample, ResampleOutcome::BadSize);
    EXPECT_EQ(empty.cellSize, 0.0);
    EXPECT_TRUE(steps.calls.empty());
}

// The one call both front ends make refuses a result no raster holds from
// the state alone: nothing is called, nothing read, the state stays.
TEST(ResolutionChange, ResultsOverTheLimitsAreRefusedBeforeAnyStep) {
    TempDir t;
    for (const test::ResolutionLimitCase &k : test::kResolutionLimitCases) {
        SCOPED_TRACE(std::string(k.command) + ": " + k.why);
        TerrainState s;
        s.cols = k.cols, s.rows = k.rows, s.cellSize = k.cellSize;
        // The raster named here does not exist, so a refusal that came after an attempt to read it
        // would be Unreadable with a file error, not the BadSize and Refused expected below.
        RecordingSteps steps(t.file("missing.bmp"));
        const ResolutionChange change =
            std::string(k.command) == "double" ? ResolutionChange::Double : ResolutionChange::ThreeSeconds;
        const ResolutionResult r = changeResolution(change, s, steps);
        EXPECT_EQ(r.kind, OutcomeKind::Refused);
        EXPECT_EQ(r.reason, test::kResolutionLimitReason);
        EXPECT_EQ(r.outcome, ResolutionOutcome::Failed);
        EXPECT_EQ(r.resample, ResampleOutcome::BadSize);
        EXPECT_TRUE(steps.calls.empty());
        EXPECT_EQ(s.cols, k.cols);
        EXPECT_EQ(s.rows, k.rows);
        EXPECT_EQ(s.cellSize, k.cellSize);
    }
}

// The new size is cells x 5 / 2 in whole numbers. 481 x 5 = 2405 gives 1202, where halving first
// would give 240 x 5 = 1200, and a single cell would vanish altogether. The last value needs the
// product 10737418235, beyond 32 bits.
TEST(ThreeSeconds, SizesMultiplyFirstAndTruncate) {
    EXPECT_EQ(threeSecondCells(480), 1200);
    EXPECT_EQ(threeSecondCells(481), 1202);
    EXPECT_EQ(threeSecondCells(1), 2);
    EXPECT_EQ(threeSecondCells(INT32_MAX), 5368709117); // 64-bit: no overflow
}

// ---- Whole-terrain edits --------------------------------------------------

TEST(WholeEdits, CellValues) {
    // Each value pairs a stored cell with the cell the edit must leave. Elevations are worked on
    // as unsigned 16-bit numbers: Scale by 150 turns the stored -100, 65436, into 98154, which
    // wraps to 32618. Results of 0 or less are stored as 0 with flag 255, others with flag 0.
    struct Value {
        Cell in, out;
    };
    struct Case {
        WholeEdit edit;
        std::int32_t amount;
        std::vector<Value> values;
    } cases[] = {
        {WholeEdit::Lower5,
         0,
         {{elevationCell(3), {255, 0, 0}},
          {elevationCell(5), {255, 0, 0}},
          {elevationCell(6), {0, 1, 0}},
          {elevationCell(0, 255), {255, 0, 0}},
          {elevationCell(-1), elevationCell(-6)},
          {elevationCell(100, 255), {0, 95, 0}}}}, // the old flag is not looked at
        {WholeEdit::Scale, 50, {{elevationCell(1001), elevationCell(500)}, {elevationCell(1), {255, 0, 0}}}},
        {WholeEdit::Scale,
         150,
         {{elevationCell(1001), elevationCell(1501)}, {elevationCell(-100), elevationCell(32618)}}},
        {WholeEdit::Scale,
         100,
         {{elevationCell(0, 0), {255, 0, 0}},
          {elevationCell(7, 255), {0, 7, 0}},
          {elevationCell(4000), elevationCell(4000)}}},
        {WholeEdit::Adjust,
         -30,
         {{elevationCell(20), {255, 0, 0}},
          {elevationCell(100), elevationCell(70)},
          {elevationCell(0, 255), {255, 0, 0}}}},
        {WholeEdit::Adjust, 30, {{elevationCell(0, 0), {255, 0, 0}}, {elevationCell(-6), {0, 24, 0}}}},
        // 65530 + 6 is 65536: stored as 0, but the flag follows the full value.
        {WholeEdit::Adjust, 6, {{elevationCell(65530), {0, 0, 0}}}},
    };
    TempDir t;
    const std::string raster = t.file("temp.bmp");
    const std::string scratch = t.file("temp.dat");
    for (const Case &k : cases) {
        // The raster is as wide as the case has values, so the widths run from 1 to 6 columns and
        // most of the rows carry padding.
        const int cols = static_cast<int>(k.values.size());
        // Two rows, the second mirrored, filler not 0.
        const Bytes in = rasterBytes(
            cols, 2, [&](int r, int c) { return k.values[r == 0 ? c : cols - 1 - c].in; }, 0xee);
        writeFile(raster, in);
        ASSERT_EQ(
            editAll(raster, scratch, {.edit = k.edit, .amount = k.amount, .size = {.cols = cols, .rows = 2}}).outcome,
            EditOutcome::Done);
        const Bytes out = readAll(raster);
        ASSERT_EQ(out.size(), in.size());
        EXPECT_TRUE(std::equal(in.begin(), in.begin() + 54, out.begin())) << "header copied";
        const Bytes expected =
            rasterBytes(cols, 2, [&](int r, int c) { return k.values[r == 0 ? c : cols - 1 - c].out; });
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < cols; ++c)
                EXPECT_EQ(cellAt(out, cols, r, c), cellAt(expected, cols, r, c))
                    << static_cast<int>(k.edit) << " by " << k.amount << ", cell " << c;
        // Compares the whole file, so it also covers the padding: the source had 0xee there, and
        // the edit must write zeros and not copy its rows through.
        EXPECT_EQ(out, expected);         // filler 0
        EXPECT_EQ(readAll(scratch), out); // the scratch raster stays
    }
}

TEST(WholeEdits, MatchTheirFormulasOnRandomRasters) {
    struct Case {
        WholeEdit edit;
        std::int32_t amount;
        // The formula takes the elevation as an unsigned number and returns the result before
        // clamping and wrapping, in 64 bits. Multiplying before dividing matters: 73 x 50 / 100 is
        // 36, while 50 / 100 x 73 would be 0.
        std::function<std::int64_t(std::int64_t)> formula;
    } cases[] = {
        {WholeEdit::Lower5, 0, [](std::int64_t e) { return e - 5; }},
        {WholeEdit::Scale, 73, [](std::int64_t e) { return 73 * e / 100; }},
        {WholeEdit::Scale, 150, [](std::int64_t e) { return 150 * e / 100; }},
        {WholeEdit::Adjust, -2500, [](std::int64_t e) { return e == 0 ? 0 : e - 2500; }},
        {WholeEdit::Adjust, 2500, [](std::int64_t e) { return e == 0 ? 0 : e + 2500; }},
    };
    std::mt19937 rng(11);
    TempDir t;
    const std::string raster = t.file("temp.bmp");
    const std::string scratch = t.file("temp.dat");
    for (const Case &k : cases) {
        // Rows with filler (301), a row of more than one piece (16500), and a
        // raster without filler that streams in two blocks (600 x 450).
        for (auto [cols, rows] : {std::pair{301, 40}, std::pair{16500, 2}, std::pair{600, 450}}) {
            const Bytes in = randomRaster(cols, rows, rng);
            writeFile(raster, in);
            ASSERT_EQ(
                editAll(raster, scratch, {.edit = k.edit, .amount = k.amount, .size = {.cols = cols, .rows = rows}})
                    .outcome,
                EditOutcome::Done);
            const Bytes expected = rasterBytes(cols, rows, [&](int r, int c) {
                // Clamps below at 0 and leaves the upper end open. The flag is decided on this
                // full number and the bytes are cut from it afterwards: 65535 scaled by 150 gives
                // 98302, stored as 32766 with flag 0.
                const std::int64_t n = std::max<std::int64_t>(k.formula(elevationAt(in, cols, r, c)), 0);
                return Cell{static_cast<std::uint8_t>(n == 0 ? 255 : 0), static_cast<std::uint8_t>(n % 256),
                            static_cast<std::uint8_t>(n / 256 % 256)};
            });
            EXPECT_TRUE(readAll(raster) == expected) << static_cast<int>(k.edit) << " by " << k.amount;
        }
    }
}

TEST(WholeEdits, AShortRasterReadsAsZero) {
    TempDir t;
    const std::string raster = t.file("temp.bmp");
    // With filler (5 columns) and without (4), the file cut inside a cell.
    for (int cols : {5, 4}) {
        Bytes in = rasterBytes(cols, 4, [](int, int) { return elevationCell(300); });
        // Keeps row 0 whole and 8 bytes of row 1: two full cells, then the flag and the low byte
        // of the third. The cut so falls between the two bytes of one elevation.
        const std::size_t kept = 54 + static_cast<std::size_t>(rasterStride(cols)) + 8;
        in.resize(kept);
        writeFile(raster, in);
        ASSERT_EQ(editAll(raster, t.file("temp.dat"),
                          {.edit = WholeEdit::Adjust, .amount = 10, .size = {.cols = cols, .rows = 4}})
                      .outcome,
                  EditOutcome::Done);
        const Bytes out = readAll(raster);
        // The output has its full length although the input was cut, so a short raster is
        // completed by an edit. Cells that were not held read as 0, which Adjust leaves at 0, and
        // so they come out as {255, 0, 0} and not as 10.
        ASSERT_EQ(out.size(), static_cast<std::size_t>(rasterFileSize({.cols = cols, .rows = 4})));
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < cols; ++c) {
                const auto at = static_cast<std::size_t>(cellOffset(r, c, cols));
                // All three bytes held: 310. Flag and low byte (44) only: 54.
                const Cell expected = at + 3 <= kept   ? elevationCell(310)
                                      : at + 2 <= kept ? elevationCell(300 % 256 + 10)
                                                       : Cell{255, 0, 0};
                EXPECT_EQ(cellAt(out, cols, r, c), expected) << cols << " columns, cell " << r << "," << c;
            }
    }
}

TEST(WholeEdits, FailuresLeaveTheWorkingRasterAsItWas) {
    TempDir t;
    const std::string raster = t.file("temp.bmp");
    const Bytes in = rasterBytes(3, 3, [](int r, int c) { return elevationCell(r * 3 + c + 10); });
    writeFile(raster, in);
    // A scratch path that cannot become a file.
    fs::create_directory(t.file("temp.dat"));
    EXPECT_EQ(
        editAll(raster, t.file("temp.dat"), {.edit = WholeEdit::Lower5, .amount = 0, .size = {.cols = 3, .rows = 3}})
            .outcome,
        EditOutcome::ScratchUnwritable);
    EXPECT_EQ(editAll(raster, t.file("no/such/temp.dat"),
                      {.edit = WholeEdit::Scale, .amount = 50, .size = {.cols = 3, .rows = 3}})
                  .outcome,
              EditOutcome::ScratchUnwritable);
    // Checked after both failed edits: the scratch raster is written first and the working raster
    // replaced from it, so without a scratch there is nothing to put in its place.
    EXPECT_EQ(readAll(raster), in);
    // Each with the system's reason for the call that failed.
    const EditResult missing = editAll(t.file("missing.bmp"), t.file("scratch.dat"),
                                       {.edit = WholeEdit::Adjust, .amount = 5, .size = {.cols = 3, .rows = 3}});
    EXPECT_EQ(missing.outcome, EditOutcome::Unreadable);
    EXPECT_EQ(missing.kind, OutcomeKind::FileFailure);
    EXPECT_EQ(missing.error, ENOENT);
    EXPECT_EQ(missing.reason, "the working raster cannot be read: No such file or directory");
    // The source is found missing before a scratch raster is made, so the failed edit leaves no
    // empty file under that name.
    EXPECT_FALSE(fs::exists(t.file("scratch.dat")));
    const EditResult flattened = flattenAll(t.file("missing.bmp"), {.cols = 3, .rows = 3});
    EXPECT_EQ(flattened.outcome, EditOutcome::Unreadable);
    EXPECT_EQ(flattened.error, ENOENT);
    // The output stream can be null here because the call ends at the missing source, with the
    // reason for that.
    EXPECT_EQ(editRasterInto(t.file("missing.bmp"), nullptr, {.size = {.cols = 3, .rows = 3}}).error, ENOENT);
    EXPECT_FALSE(fs::exists(t.file("missing.bmp")));
    // Only the raster and the scratch folder: no stray temporary files.
    EXPECT_EQ(std::distance(fs::directory_iterator(t.dir()), fs::directory_iterator()), 2);
}

TEST(WholeEdits, FlattenClearsEveryCellInPlace) {
    TempDir t;
    const std::string raster = t.file("temp.bmp");
    std::mt19937 rng(5);
    for (int cols : {5, 16500}) {
        const int rows = cols > 1000 ? 2 : 7;
        Bytes in = randomRaster(cols, rows, rng);
        // Flatten rewrites the cells inside the existing file, so a header byte and a byte after
        // the last row have to survive. Those are the marks a raster written afresh would lose.
        in[40] = 0x77;      // a header byte of its own
        in.push_back(0x42); // and a byte beyond the cells
        writeFile(raster, in);
        ASSERT_EQ(flattenAll(raster, {.cols = cols, .rows = rows}).outcome, EditOutcome::Done);
        // The expected rows have filler 0 while the source has 0xa5, so for five columns this also
        // demands that flattening clears the padding byte of each row.
        Bytes expected = rasterBytes(cols, rows, [](int, int) { return Cell{255, 0, 0}; });
        std::copy(in.begin(), in.begin() + 54, expected.begin());
        expected.push_back(0x42);
        EXPECT_TRUE(readAll(raster) == expected) << cols;
    }
}

// The fraction is dropped toward zero, so -30.7 gives -30 and not -31. Numbers beyond 32 bits stop
// at the nearest limit and a NaN gives 0; a plain cast of either to an integer would be undefined.
TEST(WholeEdits, FieldNumbersTruncateTowardZero) {
    EXPECT_EQ(fieldInteger(150.9), 150);
    EXPECT_EQ(fieldInteger(-30.7), -30);
    EXPECT_EQ(fieldInteger(1e12), INT32_MAX);
    EXPECT_EQ(fieldInteger(-1e12), INT32_MIN);
    EXPECT_EQ(fieldInteger(std::nan("")), 0);
}

namespace {

// The working raster edited in place, with what the one entry point calls
// recorded, and a cancel requested once the progress reaches `cancelAt`.
class RecordingEdit final : public InPlaceEdit {
public:
    using InPlaceEdit::InPlaceEdit;
    void begin() override { calls.push_back("begin"); }
    void progress(std::int64_t done, std::int64_t total) override {
        last = done, lastTotal = total;
        // A negative `cancelAt` switches the cancel off. The comparison is "at least", so the
        // request is also made if the reports skip the exact row.
        if (cancelAt >= 0 && done >= cancelAt)
            cancel.request();
    }
    // Hands out a pointer to a member, so the object has to outlive the edit that watches it. A
    // test can set the request before the edit starts, through the same member.
    const CancelRequest *cancelRequest() const override { return &cancel; }
    // Notes what reached the target, then lets the base class do the real edit, so the recorded
    // size and amount are those the bytes were made with.
    EditResult write(const WholeEditRequest &request) override {
        calls.push_back("write");
        size = request.size;
        amount = request.amount;
        return InPlaceEdit::write(request);
    }
    std::vector<std::string> calls;
    RasterSize size;
    // Starts at -1, which none of the recorded amounts is expected to be, so an edit that did not
    // reach write() cannot look like one with amount 0.
    std::int32_t amount = -1;
    std::int64_t last = 0, lastTotal = 0, cancelAt = -1;
    CancelRequest cancel;
};

} // namespace

// The one call both front ends make: each edit gives the bytes of its own
// step, in place and into a file alike, with the terrain's size, the
// progress of its rows, and the cancel of its target.
TEST(WholeTerrainEdit, EachEditRunsThroughItsTarget) {
    struct Case {
        WholeEdit edit;
        std::int32_t amount;
    } cases[] = {{WholeEdit::Flatten, 40}, {WholeEdit::Lower5, 0}, {WholeEdit::Scale, 120}, {WholeEdit::Adjust, -30}};
    TempDir t;
    std::mt19937 rng(11);
    const std::string raster = t.file("temp.bmp"), scratch = t.file("temp.dat"), plain = t.file("plain.bmp");
    TerrainState s;
    s.cols = 7, s.rows = 5;
    for (const Case &k : cases) {
        SCOPED_TRACE(static_cast<int>(k.edit));
        const Bytes in = randomRaster(7, 5, rng);
        writeFile(plain, in);
        const WholeEditRequest request{.edit = k.edit, .amount = k.amount, .size = {.cols = 7, .rows = 5}};
        // Runs the separate function for the edit on a copy of the raster, and its bytes become
        // the expected ones. The single entry point and the form that writes into a file are both
        // held to them.
        ASSERT_TRUE(k.edit == WholeEdit::Flatten ? flattenAll(plain, request.size).ok()
                                                 : editAll(plain, t.file("plain.dat"), request).ok());
        const Bytes expected = readAll(plain);
        // Without this an edit that did nothing on both paths would pass, since equal files would
        // again be compared with each other.
        ASSERT_NE(expected, in);

        writeFile(raster, in);
        RecordingEdit target(raster, scratch);
        const EditResult r = editWholeTerrain(k.edit, k.amount, s, target);
        EXPECT_TRUE(r.ok()) << r.reason;
        EXPECT_EQ(readAll(raster), expected);
        EXPECT_EQ(target.calls, (std::vector<std::string>{"begin", "write"}));
        EXPECT_EQ(target.size, (RasterSize{.cols = 7, .rows = 5}));
        // Flatten is asked for with 40 but must reach the target with 0: the entry point drops an
        // amount that the edit has no use for, while the other three pass theirs on.
        EXPECT_EQ(target.amount, k.edit == WholeEdit::Flatten ? 0 : k.amount);
        EXPECT_GT(target.last, 0);
        EXPECT_EQ(target.lastTotal, 5);

        // orvanta-batch writes the same bytes into the companion it saves.
        const std::string source = t.file("source.bmp"), into = t.file("into.bmp");
        writeFile(source, in);
        {
            // The inner block ends the stream's life before the file is read back; bytes still
            // buffered would be missing from the comparison.
            File f(std::fopen(into.c_str(), "wb"));
            ASSERT_TRUE(f);
            EXPECT_TRUE(editInto(source, f.get(), request).ok());
        }
        EXPECT_EQ(readAll(into), expected);
        EXPECT_EQ(readAll(source), in);

        // A cancel before the first row leaves the raster as it was.
        writeFile(raster, in);
        RecordingEdit cancelled(raster, scratch);
        // The request is made before the call, so it must be noticed before a row is written. That
        // matters most for Flatten, which works on the raster itself and has no scratch copy to
        // abandon.
        cancelled.cancel.request();
        EXPECT_EQ(editWholeTerrain(k.edit, k.amount, s, cancelled).kind, OutcomeKind::Cancelled);
        EXPECT_EQ(readAll(raster), in);
    }
}

// What no raster holds is refused by the one call from the terrain state
// alone: nothing is called, nothing read or written.
TEST(WholeTerrainEdit, TerrainsNoRasterHoldsAreRefusedBeforeAnyCall) {
    TempDir t;
    for (const test::TerrainLimitCase &k : test::kTerrainLimitCases)
        for (const WholeEdit edit : {WholeEdit::Flatten, WholeEdit::Lower5, WholeEdit::Scale, WholeEdit::Adjust}) {
            SCOPED_TRACE(std::string(k.why) + ", edit " + std::to_string(static_cast<int>(edit)));
            TerrainState s;
            s.cols = k.cols, s.rows = k.rows;
            // The raster does not exist and the scratch file must not appear, so an edit that
            // touched the disk before its size check would show either as a file failure or as a
            // new file.
            RecordingEdit target(t.file("missing.bmp"), t.file("temp.dat"));
            const EditResult r = editWholeTerrain(edit, 100, s, target);
            EXPECT_EQ(r.kind, OutcomeKind::Refused);
            EXPECT_EQ(r.outcome, EditOutcome::BadSize);
            EXPECT_EQ(r.reason, test::kTerrainLimitReason);
            EXPECT_TRUE(target.calls.empty());
            EXPECT_FALSE(fs::exists(t.file("temp.dat")));
        }
    // The largest raster a header holds, and none yet, are edited.
    TerrainState s;
    // 21844 columns take 65532 bytes, so one more row decides it: 65539 rows end below the
    // 4294967295 that a 32-bit field can hold, and 65540 rows pass it by 39 bytes. The empty state
    // is accepted too, unlike in a resolution change.
    s.cols = 21844, s.rows = 65539; // 4294901802 bytes
    EXPECT_TRUE(planWholeEdit(s).ok());
    s.rows = 65540; // 4294967334 bytes
    EXPECT_EQ(planWholeEdit(s).outcome, EditOutcome::BadSize);
    EXPECT_TRUE(planWholeEdit(TerrainState{}).ok());
}

// ---- Worker threads -------------------------------------------------------

// Rasters of many bands, worked on by one, two and all of the machine's
// threads: the bytes (held to the plain rules) and the progress rows are the
// same whatever the count, and progress comes on the calling thread alone.
TEST(WorkerThreads, OneTwoAndAllThreadsGiveTheSameBytesAndProgress) {
    // hardware_concurrency() may return 0 when the count is not known, and the lower bound of 2
    // keeps the "all threads" run on more than one thread even then.
    const unsigned all = std::max(2u, std::thread::hardware_concurrency());
    struct Case {
        const char *what;
        int oldCols, oldRows, newCols, newRows;
        std::int64_t keepBytes; // -1: the whole file
    } cases[] = {
        {"doubling", 401, 300, 802, 600, -1},
        {"by 2.5", 300, 200, 750, 500, -1},
        {"shrinking", 600, 500, 250, 201, -1},
        {"short file", 300, 250, 600, 500, 54 + 900 * 120 + 100},
        // Large enough that one, two and all threads split it into bands of
        // different rows.
        {"doubling, bands by the thread count", 1001, 700, 2002, 1400, -1},
    };
    std::mt19937 rng(421);
    TempDir t;
    const std::string raster = t.file("temp.bmp");
    for (const Case &k : cases) {
        Bytes in = randomRaster(k.oldCols, k.oldRows, rng);
        if (k.keepBytes >= 0)
            in.resize(static_cast<std::size_t>(k.keepBytes));
        const Bytes expected = referenceResample(in, k.oldCols, k.oldRows, k.newCols, k.newRows);
        std::vector<std::int64_t> rowsInOrder(static_cast<std::size_t>(k.newRows));
        // The expected reports are 0 to newRows - 1 in rising order. Bands finished out of order
        // by the workers must therefore be held back until their turn.
        std::iota(rowsInOrder.begin(), rowsInOrder.end(), 0);
        for (unsigned threads : {1u, 2u, all}) {
            writeFile(raster, in);
            std::vector<std::int64_t> progress;
            bool elsewhere = false;
            const auto caller = std::this_thread::get_id();
            ASSERT_EQ(resampleRaster(raster, {.from = {.cols = k.oldCols, .rows = k.oldRows},
                                              .to = {.cols = k.newCols, .rows = k.newRows},
                                              .progress =
                                                  [&](std::int64_t done, std::int64_t total) {
                                                      // The flag gathers two errors, a report on another
                                                      // thread and a wrong total, and stays set once
                                                      // raised, so one check after the run covers every
                                                      // report.
                                                      elsewhere = elsewhere || std::this_thread::get_id() != caller ||
                                                                  total != k.newRows;
                                                      progress.push_back(done);
                                                  },
                                              .threads = threads})
                          .outcome,
                      ResampleOutcome::Done)
                << k.what << ", " << threads << " threads";
            EXPECT_TRUE(readAll(raster) == expected) << k.what << ", " << threads << " threads";
            EXPECT_EQ(progress, rowsInOrder) << k.what << ", " << threads << " threads";
            EXPECT_FALSE(elsewhere) << k.what << ", " << threads << " threads";
        }
    }

    // The whole-terrain edits, on a raster with filler and on a short one,
    // against each cell edited by itself (what the file does not hold reads
    // as 0).
    // The last raster is split into bands of different rows by one, two and
    // all threads.
    struct EditCase {
        int cols, rows;
        std::int64_t keep;
    } editCases[] = {{1001, 400, -1}, {1001, 400, 54 + 3004 * 200 + 7}, {2001, 1300, -1}};
    for (const auto [cols, rows, keep] : editCases) {
        Bytes in = randomRaster(cols, rows, rng);
        if (keep >= 0)
            in.resize(static_cast<std::size_t>(keep));
        for (const WholeEdit edit : {WholeEdit::Lower5, WholeEdit::Scale, WholeEdit::Adjust}) {
            Bytes expected(static_cast<std::size_t>(rasterFileSize({.cols = cols, .rows = rows})), 0);
            std::copy(in.begin(), in.begin() + 54, expected.begin());
            for (int r = 0; r < rows; ++r)
                for (int c = 0; c < cols; ++c) {
                    const auto at = static_cast<std::size_t>(cellOffset(r, c, cols));
                    // The two bytes are tested against the file's end separately. In the short
                    // raster, 7 bytes past row 200 leave two cells and one lone flag byte, so the
                    // third cell and those after it read as elevation 0.
                    const std::uint32_t e =
                        (at + 1 < in.size() ? in[at + 1] : 0) + 256u * (at + 2 < in.size() ? in[at + 2] : 0);
                    // Builds the expected file with the single-cell functions, which know nothing
                    // of bands or pieces, so a difference points to the way the rows are split or
                    // joined. The padding stays at the zeros the buffer was made with.
                    editCell(&expected[at], editedElevation(edit, 130, e));
                }
            for (unsigned threads : {1u, 2u, all}) {
                writeFile(raster, in);
                ASSERT_EQ(
                    editAll(raster, t.file("temp.dat"),
                            {.edit = edit, .amount = 130, .size = {.cols = cols, .rows = rows}, .threads = threads})
                        .outcome,
                    EditOutcome::Done);
                EXPECT_TRUE(readAll(raster) == expected) << static_cast<int>(edit) << ", " << threads << " threads, "
                                                         << cols << " x " << rows << ", keep " << keep;
            }
        }
    }
    // The splits above do differ.
    EXPECT_NE(bandRows(1400, 6008 + 1502, 1), bandRows(1400, 6008 + 1502, 2));
    EXPECT_NE(bandRows(1400, 6008 + 1502, 2), bandRows(1400, 6008 + 1502, all));
    EXPECT_NE(bandRows(1300, 6004, 1), bandRows(1300, 6004, 2));
}

// The pipeline itself, on many threads and bands of no work, so that the
// hand-overs are all there is: every band is built once, into its slot, never
// more than the window ahead of the band taken last, and taken in order on
// the calling thread; no more threads than asked for build (the calling
// thread among them); a build or take that fails or throws stops it with no
// band after it taken.
TEST(WorkerThreads, PipelineBuildsEachBandOnceInItsWindowAndStopsAtTheFirstFailure) {
    constexpr std::int64_t kBands = 20000;
    struct Case {
        const char *what;
        unsigned threads, window;
        std::int64_t failBuild, failTake, throwBuild; // -1: none
        bool result;
        std::int64_t takenAtMost;
    } cases[] = {
        {"two threads", 2, 1, -1, -1, -1, true, kBands},
        {"eight threads, a wide window", 8, 40, -1, -1, -1, true, kBands},
        {"more threads than cores", 64, 1, -1, -1, -1, true, kBands},
        {"a build fails", 8, 1, 7777, -1, -1, false, 7777},
        {"a take fails", 8, 1, -1, 5000, -1, false, 5001},
        {"a build throws", 8, 1, -1, -1, 123, false, 123},
        {"the first build fails", 4, 1, 0, -1, -1, false, 0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        // The pipeline needs a slot for each thread and one more, whatever smaller window is asked
        // for: 2 threads with window 1 give 3 slots, 64 threads give 65, while 8 threads with
        // window 40 keep 40.
        const unsigned slots = std::max(k.window, k.threads + 1);
        std::vector<std::atomic<int>> builds(kBands);
        // Plain integers, not atomics, on purpose of the check: a slot must belong to one band
        // from its build to its take, so the hand-over alone has to order the write and the read.
        std::vector<std::int64_t> inSlot(slots, -1);
        std::atomic<std::int64_t> taken{0};
        std::atomic<bool> outsideWindow{false}, wrongWorker{false}, takenElsewhere{false};
        std::mutex buildersMutex;
        std::set<std::thread::id> builders;
        const std::thread::id caller = std::this_thread::get_id();
        std::vector<std::int64_t> order;
        BandPipeline p;
        p.bands = kBands;
        p.threads = k.threads;
        p.window = k.window;
        p.build = [&](std::int64_t band, unsigned slot, unsigned worker) {
            // `taken` counts the bands already handed over, so band taken + slots would need a
            // slot still in use. With 3 slots and 4 bands taken, band 6 is the last that may be
            // built, in slot 6 % 3 = 0.
            if (band >= taken.load() + slots || slot != band % slots)
                outsideWindow = true;
            if (worker >= k.threads)
                wrongWorker = true;
            builds[static_cast<std::size_t>(band)].fetch_add(1);
            {
                // The set is shared by the builders and needs the lock; the block lets it go again
                // before the slot is written.
                std::lock_guard lock(buildersMutex);
                builders.insert(std::this_thread::get_id());
            }
            inSlot[slot] = band; // a race here is a slot given to two bands at once
            // Thrown after the build has been recorded, so the failed band still counts as built
            // once. The exception has to cross from whichever thread built the band to the caller
            // of runBands.
            if (band == k.throwBuild)
                throw std::runtime_error("build");
            return band != k.failBuild;
        };
        p.take = [&](std::int64_t band, unsigned slot) {
            // The slot must still hold this band when its turn comes; a later band built into it
            // too early would have overwritten the number.
            EXPECT_EQ(inSlot[slot], band);
            if (std::this_thread::get_id() != caller)
                takenElsewhere = true;
            order.push_back(band);
            // Stored before take returns, so the count is up to date by the time the pipeline can
            // let the window move on. Stored later, a correct build could look as if it ran ahead.
            taken.store(band + 1);
            return band != k.failTake;
        };
        bool result = false;
        bool threw = false;
        try {
            result = runBands(p);
        } catch (const std::runtime_error &) {
            threw = true;
        }
        EXPECT_EQ(threw, k.throwBuild >= 0);
        EXPECT_EQ(result, k.result && !threw);
        EXPECT_FALSE(outsideWindow);
        EXPECT_FALSE(wrongWorker);
        EXPECT_FALSE(takenElsewhere);
        EXPECT_LE(builders.size(), k.threads);
        // A band whose build fails is not taken, so failing band 7777 allows at most bands 0 to
        // 7776, which is 7777 of them. A failing take has already noted its band, so failing at
        // 5000 allows 5001.
        ASSERT_LE(static_cast<std::int64_t>(order.size()), k.takenAtMost);
        if (k.result) {
            EXPECT_EQ(static_cast<std::int64_t>(order.size()), kBands);
        }
        // Holds for the runs that stop early as well: what was taken is an unbroken run from band
        // 0, with no gap before the failure.
        for (std::size_t i = 0; i < order.size(); ++i)
            ASSERT_EQ(order[i], static_cast<std::int64_t>(i));
        // After a failure some bands were built and others not, so the limit is one build each;
        // that none was left out can be asked only of the runs that succeed, below.
        for (std::int64_t b = 0; b < kBands; ++b)
            ASSERT_LE(builds[static_cast<std::size_t>(b)].load(), 1) << b;
        if (k.result) {
            for (std::int64_t b = 0; b < kBands; ++b)
                ASSERT_EQ(builds[static_cast<std::size_t>(b)].load(), 1) << b;
        }
    }
}

// ---- Writing into a file the caller puts in place --------------------------

// The forms that read one file and write another give the bytes the in-place
// forms leave, and leave their source as it was: on rasters with filler,
// short ones and ones with bytes after their cells.
TEST(WriteInto, TheBytesOfTheInPlaceFormsAndTheSourceUntouched) {
    std::mt19937 rng(77);
    TempDir t;
    const std::string source = t.file("source.bmp"), inPlace = t.file("temp.bmp"), into = t.file("into.bmp");
    struct Case {
        int cols, rows;
        std::int64_t keep; // bytes kept of the file, -1 all, or extra bytes added when beyond its length
    } cases[] = {{7, 5, -1}, {301, 40, 54 + 904 * 17 + 5}, {8, 6, 54 + 24 * 6 + 100}};
    for (const Case &k : cases) {
        Bytes in = randomRaster(k.cols, k.rows, rng);
        // resize() works both ways: it cuts the 301-column raster inside its 18th row, and
        // lengthens the 8 x 6 one by 100 bytes of 0x5a after its last row.
        if (k.keep >= 0)
            in.resize(static_cast<std::size_t>(k.keep), 0x5a);
        writeFile(source, in);
        // Opens a new output for one operation, closes it so that the bytes are on disk, and
        // checks the source before returning them. It uses EXPECT and not ASSERT because a fatal
        // assertion returns without a value, which a function that returns bytes cannot do.
        auto writeInto = [&](const std::function<bool(std::FILE *)> &write) {
            std::FILE *f = std::fopen(into.c_str(), "wb");
            EXPECT_TRUE(write(f));
            std::fclose(f);
            EXPECT_TRUE(readAll(source) == in) << "the source changed";
            return readAll(into);
        };
        const std::string what = std::to_string(k.cols) + "x" + std::to_string(k.rows);

        writeFile(inPlace, in);
        ASSERT_EQ(resampleRaster(inPlace, {.from = {.cols = k.cols, .rows = k.rows},
                                           .to = {.cols = 2 * k.cols, .rows = 2 * k.rows}})
                      .outcome,
                  ResampleOutcome::Done);
        EXPECT_TRUE(readAll(inPlace) == writeInto([&](std::FILE *f) {
                        return resampleRasterInto(source, f,
                                                  {.from = {.cols = k.cols, .rows = k.rows},
                                                   .to = {.cols = 2 * k.cols, .rows = 2 * k.rows}})
                                   .outcome == ResampleOutcome::Done;
                    }))
            << "resample " << what;

        // The in-place copy is restored before the next operation, since the one before has
        // changed both its bytes and its size; the source needs no such step.
        writeFile(inPlace, in);
        ASSERT_EQ(flattenAll(inPlace, {.cols = k.cols, .rows = k.rows}).outcome, EditOutcome::Done);
        EXPECT_TRUE(readAll(inPlace) == writeInto([&](std::FILE *f) {
                        return flattenRasterInto(source, f, {.cols = k.cols, .rows = k.rows}).outcome ==
                               EditOutcome::Done;
                    }))
            << "flatten " << what;

        writeFile(inPlace, in);
        ASSERT_EQ(editAll(inPlace, t.file("temp.dat"),
                          {.edit = WholeEdit::Adjust, .amount = -30, .size = {.cols = k.cols, .rows = k.rows}})
                      .outcome,
                  EditOutcome::Done);
        EXPECT_TRUE(readAll(inPlace) == writeInto([&](std::FILE *f) {
                        return editRasterInto(
                                   source, f,
                                   {.edit = WholeEdit::Adjust, .amount = -30, .size = {.cols = k.cols, .rows = k.rows}})
                                   .outcome == EditOutcome::Done;
                    }))
            << "adjust " << what;
    }
    // As with the edits, the null stream is not needed: the missing source decides the outcome
    // first.
    EXPECT_EQ(flattenRasterInto(t.file("missing.bmp"), nullptr, {.cols = 2, .rows = 2}).outcome,
              EditOutcome::Unreadable);
    EXPECT_EQ(editRasterInto(t.file("missing.bmp"), nullptr,
                             {.edit = WholeEdit::Lower5, .amount = 0, .size = {.cols = 2, .rows = 2}})
                  .outcome,
              EditOutcome::Unreadable);
}

TEST(ResolutionPlan, StepsDecidedByTheTerrainStateAlone) {
    TerrainState s;
    s.cols = 120, s.rows = 60, s.cellSize = 30;
    const ResolutionPlan three = planResolution(ResolutionChange::ThreeSeconds, s);
    ASSERT_EQ(three.outcome, ResolutionOutcome::Done);
    // 120 x 60 at 30 is doubled to 240 at 15 and to 480 at 7.5, and the third step takes it to
    // 1200 x 600 at 3. The plan carries the size and cell size after each step, so the steps can
    // be checked without a raster.
    ASSERT_EQ(three.steps.size(), 3u);
    EXPECT_EQ(three.steps[1].size.cols, 480);
    EXPECT_EQ(three.steps[1].cellSize, 7.5);
    EXPECT_FALSE(three.steps[2].doubling);
    EXPECT_EQ(three.steps[2].size.cols, 1200);
    EXPECT_EQ(three.steps[2].size.rows, 600);
    EXPECT_EQ(three.steps[2].cellSize, 3.0);

    s.cellSize = 3.75;
    EXPECT_EQ(planResolution(ResolutionChange::ThreeSeconds, s).outcome, ResolutionOutcome::From375);
    EXPECT_EQ(planResolution(ResolutionChange::Double, s).refusal, ResampleOutcome::NotApplicable);
    s.cellSize = 3.0;
    EXPECT_EQ(planResolution(ResolutionChange::ThreeSeconds, s).outcome, ResolutionOutcome::AlreadyThree);
    // A size no header holds is refused whole, before the first step.
    s.cellSize = 30, s.cols = 9000, s.rows = 9000;
    EXPECT_EQ(planResolution(ResolutionChange::ThreeSeconds, s).refusal, ResampleOutcome::BadSize);
    EXPECT_TRUE(planResolution(ResolutionChange::ThreeSeconds, s).steps.empty());
    EXPECT_EQ(planResolution(ResolutionChange::Double, s).steps.size(), 1u);
    s.cols = s.rows = 40000;
    EXPECT_EQ(planResolution(ResolutionChange::Double, s).refusal, ResampleOutcome::BadSize);
}

// A cancel requested from a progress report half way stops each operation
// before it puts anything in place: the raster (and the edit's scratch
// raster) keep their bytes, on one thread and on several, for a raster of
// one band and for one of many, where bands are still being built.
TEST(Cancel, AHalfWayCancelLeavesTheFilesAsTheyWere) {
    struct Size {
        int cols, rows;
    };
    for (const Size size : {Size{12, 10}, Size{700, 900}})
        for (const unsigned threads : {1u, 4u}) {
            SCOPED_TRACE(std::to_string(size.cols) + "x" + std::to_string(size.rows) + " on " +
                         std::to_string(threads));
            TempDir t;
            std::mt19937 rng(7);
            const std::string raster = t.file("temp.bmp"), scratch = t.file("temp.dat");
            // Three bytes are no raster at all, so a scratch file that was opened for writing or
            // replaced before the cancel could not come out equal.
            const Bytes before = randomRaster(size.cols, size.rows, rng), scratchBefore = {1, 2, 3};
            writeFile(raster, before);
            writeFile(scratch, scratchBefore);
            CancelRequest cancel;
            std::int64_t reports = 0, last = 0;
            // Ties the report function to the request it sets: the operation reports a row, the
            // report asks for the cancel, and the operation finds it through the same object.
            const RowProgress progress(
                [&](std::int64_t done, std::int64_t total) {
                    ++reports;
                    last = done;
                    if (2 * done >= total)
                        cancel.request();
                },
                &cancel);

            EXPECT_EQ(resampleRaster(raster, {.from = {.cols = size.cols, .rows = size.rows},
                                              .to = {.cols = 2 * size.cols, .rows = 2 * size.rows},
                                              .progress = progress,
                                              .threads = threads})
                          .outcome,
                      ResampleOutcome::Cancelled);
            // A raster of one band is reported whole once it is built.
            if (size.rows > 100) {
                // The last report of a complete run would be row 1799 of 1800. The request is made
                // at row 900, so work already under way may still be reported, but not up to the
                // end.
                EXPECT_LT(last, 2 * size.rows - 1) << "the resampling ran to its end";
            }
            // The request stays set until it is cleared. Left as it was, it would stop the edit
            // before its first row, and the half-way cancel would not be tried.
            cancel.clear();
            EXPECT_EQ(editAll(raster, scratch,
                              {.edit = WholeEdit::Adjust,
                               .amount = 7,
                               .size = {.cols = size.cols, .rows = size.rows},
                               .threads = threads,
                               .progress = progress})
                          .outcome,
                      EditOutcome::Cancelled);
            if (size.rows > 100) {
                // `last` still holds at least 900 from the resampling, so this also shows that the
                // edit made reports of its own and did not stop before them.
                EXPECT_LT(last, size.rows);
            }
            EXPECT_EQ(readAll(raster), before);
            EXPECT_EQ(readAll(scratch), scratchBefore);
            EXPECT_GT(reports, 0);
            EXPECT_EQ(resampleOutcome(ResampleOutcome::Cancelled).kind, OutcomeKind::Cancelled);
            EXPECT_EQ(outcomeKind(EditOutcome::Cancelled), OutcomeKind::Cancelled);

            // Without the request the same calls run to their end.
            const RowProgress reportsOnly([&](std::int64_t, std::int64_t) {});
            EXPECT_FALSE(reportsOnly.cancelled());
            EXPECT_EQ(editAll(raster, scratch,
                              {.edit = WholeEdit::Adjust,
                               .amount = 7,
                               .size = {.cols = size.cols, .rows = size.rows},
                               .threads = threads,
                               .progress = reportsOnly})
                          .outcome,
                      EditOutcome::Done);
            EXPECT_NE(readAll(raster), before);
        }
}

// Flatten writes in place: a cancel stops it at a row, and it says so, so
// that the caller puts back the raster it kept.
TEST(Cancel, FlattenStopsAtTheRowOfTheCancel) {
    TempDir t;
    std::mt19937 rng(3);
    const std::string raster = t.file("temp.bmp");
    const Bytes before = randomRaster(6, 10, rng);
    writeFile(raster, before);
    CancelRequest cancel;
    const RowProgress progress(
        [&](std::int64_t done, std::int64_t) {
            // The report for a row comes before the row is written: at 5, rows 0 to 4 are cleared
            // and row 5 is still whole. The two checks below stand on either side of that line.
            if (done == 5)
                cancel.request();
        },
        &cancel);
    ASSERT_EQ(flattenAll(raster, {.cols = 6, .rows = 10}, progress).outcome, EditOutcome::Cancelled);
    const Bytes after = readAll(raster);
    EXPECT_EQ(elevationAt(after, 6, 4, 0), 0u);
    EXPECT_EQ(cellAt(after, 6, 5, 0), cellAt(before, 6, 5, 0)) << "a row after the cancel was written";
}
