/*
 * Applies one elevation change to the cells of a raster file, in place or from a source into a
 * stream the caller has opened. Lowering, scaling and shifting build a 65536-entry table of
 * finished cells, which editRows applies to bands of rows on worker threads and writes out in
 * order. Flattening depends on no old cell, so it writes one prepared pattern without a table or
 * threads. editWholeTerrain leads in: it checks the size, calls the target's begin(), then hands
 * write() the request. Outcomes travel back as an EditResult.
 */
#include "terrain/raster/whole_edits.h"

#include <algorithm>
#include <atomic>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "terrain/files/block_writer.h"
#include "terrain/raster/cell.h"
#include "terrain/files/file_util.h"
#include "terrain/raster/raster_layout.h"
#include "terrain/operation/worker_threads.h"

namespace orvanta {

namespace {

// Rows are streamed in pieces of at most this many cells, so no buffer
// follows a column count that the raster may not really have. Every terrain
// the program makes is one piece a row.
constexpr std::int64_t kPieceCells = 16384;

using EditTable = std::vector<std::array<std::uint8_t, 4>>;

// The cells of rows x width after the header, each by its table entry,
// filler 0, in bands of rows read, edited on `threads` threads and written
// in order. What the file does not hold reads as 0 before the edit.
// A cancel seen before a band is built stops the run with `cancelled` set.
bool editRows(int in, int out, const RasterHeader &header, std::int64_t rows, std::int64_t width,
              const EditTable &table, unsigned threads, std::atomic<int> &readError, std::atomic<int> &writeError,
              const RowProgress &progress, std::atomic<bool> &cancelled) {
    BlockWriter writer(out);
    const std::int64_t stride = rasterStride(width);
    // A write's error number, taken where it failed (the calling thread).
    auto written = [&](bool ok) {
        // EIO stands in when a call fails without setting errno, since an error number of 0 would
        // make editResult leave out the system's reason.
        if (!ok)
            writeError = errno != 0 ? errno : EIO;
        return ok;
    };
    errno = 0;
    if (!written(writer.write(header.data(), header.size())))
        return false;
    // An empty raster is its header alone. Going on with no rows would give no bands, and the
    // clamp below would have an upper bound under its lower one, which is undefined.
    if (rows <= 0 || stride == 0)
        return written(writer.flush());
    // The qualifier is needed: the variable being declared already hides the function of the same
    // name here.
    const std::int64_t bandRows = orvanta::bandRows(rows, stride, threads);
    // Rounded up so that a short last band counts: 10 rows in bands of 4 make 3 bands, the last of
    // 2 rows.
    const std::int64_t bands = (rows + bandRows - 1) / bandRows;
    const auto workers = static_cast<unsigned>(std::clamp<std::int64_t>(threads, 1, bands));
    // The slots bound the memory: 4 workers share at most 6 band buffers, however many bands the
    // raster has, and a single worker reuses one.
    const unsigned slots = workers == 1 ? 1 : workers + 2;
    // Each slot's memory is first touched by the worker that builds into it,
    // so that the threads share that cost. Room for the 4-byte store of the
    // band's last cell.
    std::vector<std::vector<std::uint8_t>> buffers(slots);
    auto rowsOf = [&](std::int64_t band) { return std::min(bandRows, rows - band * bandRows); };
    // Fills one slot with one band. Several workers may be in here at once, so each works in its
    // own slot, reads at an explicit offset and reports through atomics.
    auto build = [&](std::int64_t band, unsigned slot, unsigned) {
        if (progress.cancelled()) {
            cancelled = true;
            return false;
        }
        if (buffers[slot].empty())
            buffers[slot].resize(static_cast<std::size_t>(bandRows * stride + 4));
        std::uint8_t *bytes = buffers[slot].data();
        const std::int64_t count = rowsOf(band);
        errno = 0;
        if (!readZeroFilled(in, kRasterHeaderSize + band * bandRows * stride, bytes, count * stride)) {
            readError = errno != 0 ? errno : EIO;
            return false;
        }
        for (std::int64_t r = 0; r < count; ++r) {
            std::uint8_t *row = bytes + r * stride;
            // Cells must go left to right: each 4-byte store puts 0 on the next cell's flag, and
            // that cell's own store then sets it. The other direction would wipe flags already
            // written.
            for (std::int64_t c = 0; c < width; ++c)
                std::memcpy(row + 3 * c, table[cellElevation(row + 3 * c)].data(), 4);
            std::fill(row + 3 * width, row + stride, std::uint8_t{0});
        }
        return true;
    };
    auto take = [&](std::int64_t band, unsigned slot) {
        errno = 0;
        if (!written(writer.write(buffers[slot].data(), static_cast<std::size_t>(rowsOf(band) * stride))))
            return false;
        if (progress)
            for (std::int64_t r = band * bandRows; r < band * bandRows + rowsOf(band); ++r)
                progress(r + 1, rows);
        // Checked again after the report, so that a cancel raised during the last band still makes
        // the run fail before the caller puts the output in place.
        if (progress.cancelled()) {
            cancelled = true;
            return false;
        }
        return true;
    };
    if (!runBands({bands, workers, slots, build, take}))
        return false;
    errno = 0;
    return written(writer.flush());
}

} // namespace

OutcomeKind outcomeKind(EditOutcome outcome) {
    switch (outcome) {
    case EditOutcome::Done:
        return OutcomeKind::Done;
    case EditOutcome::Cancelled:
        return OutcomeKind::Cancelled;
    case EditOutcome::BadSize:
        return OutcomeKind::Refused;
    default:
        return OutcomeKind::FileFailure;
    }
}

EditResult editResult(EditOutcome outcome, int error) {
    EditResult result;
    result.outcome = outcome;
    result.kind = outcomeKind(outcome);
    if (outcome != EditOutcome::Done)
        result.reason = editOutcomeText(outcome);
    // An error number passed with Done or Cancelled is dropped. For a failure the system's text
    // follows the outcome's, as in "the working raster cannot be written: No space left on
    // device".
    if (outcome != EditOutcome::Done && outcome != EditOutcome::Cancelled && error != 0) {
        result.error = error;
        result.reason += std::string(": ") + std::strerror(error);
    }
    return result;
}

const char *editOutcomeText(EditOutcome outcome) {
    switch (outcome) {
    case EditOutcome::Done:
        return "done";
    case EditOutcome::Unreadable:
        return "the working raster cannot be read";
    case EditOutcome::ScratchUnwritable:
        return "the edit scratch file cannot be written";
    case EditOutcome::Unwritable:
        return "the working raster cannot be written";
    case EditOutcome::Cancelled:
        return "cancelled";
    case EditOutcome::BadSize:
        return kTerrainSizeRefusal;
    }
    return "";
}

std::int64_t editedElevation(WholeEdit edit, std::int32_t amount, std::uint32_t e) {
    const auto elevation = static_cast<std::int64_t>(e);
    std::int64_t n = 0;
    switch (edit) {
    case WholeEdit::Lower5:
        n = elevation - 5;
        break;
    case WholeEdit::Scale:
        // In 64 bits the product of the largest amount and elevation 65535 cannot overflow. The
        // order matters: 150 percent of 333 is 49950 / 100 = 499, while dividing first would give
        // 450.
        n = static_cast<std::int64_t>(amount) * elevation / 100; // multiply first, truncate
        break;
    case WholeEdit::Adjust:
        n = elevation == 0 ? 0 : elevation + amount; // sea and flattened cells stay at 0
        break;
    case WholeEdit::Flatten:
        break;
    }
    // Lowering 3 by 5 gives -2, stored as 0. A cell that reaches 0 this way is left there by later
    // Adjust edits, so shifting back up does not restore it.
    return std::max<std::int64_t>(n, 0);
}

void editCell(std::uint8_t *cell, std::int64_t n) {
    const auto v = static_cast<std::uint64_t>(std::max<std::int64_t>(n, 0));
    // For n = 1000 the bytes are 0, 232 and 3, as 3 x 256 + 232 = 1000; for n = 0 they are
    // kZeroFlagSet, 0 and 0.
    cell[0] = v == 0 ? kZeroFlagSet : 0;
    cell[1] = static_cast<std::uint8_t>(v % 256);
    cell[2] = static_cast<std::uint8_t>((v / 256) % 256);
}

std::int32_t fieldInteger(double number) {
    if (std::isnan(number))
        return 0;
    const double t = std::trunc(number);
    // Both limits are exact as doubles, so clamping before the cast keeps it defined: 1e12 becomes
    // 2147483647, -2.7 becomes -2, and infinities go to the nearer limit. Clamping would not catch
    // NaN, hence the test above.
    constexpr double lo = std::numeric_limits<std::int32_t>::min();
    constexpr double hi = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(std::clamp(t, lo, hi));
}

EditResult flattenAll(const std::string &raster, RasterSize size, const RowProgress &progress) {
    const std::int32_t rows = size.rows;
    errno = 0;
    // Mode rb+ needs an existing file and does not truncate it, which is what keeps the header and
    // the bytes after the cells.
    File f(std::fopen(raster.c_str(), "rb+"));
    if (!f)
        return editResult(EditOutcome::Unreadable, errno);
    if (std::fseek(f.get(), static_cast<long>(kRasterHeaderSize), SEEK_SET) != 0)
        return editResult(EditOutcome::Unwritable, errno);
    const std::int64_t width = std::max<std::int32_t>(size.cols, 0);
    const auto filler = static_cast<std::size_t>(rasterStride(width) - 3 * width);
    // Wider rows reuse this pattern: 40000 columns go out as pieces of 16384, 16384 and 7232
    // cells.
    std::vector<std::uint8_t> pattern(static_cast<std::size_t>(3 * std::min(width, kPieceCells)), 0);
    for (std::size_t i = 0; i < pattern.size(); i += 3)
        pattern[i] = kZeroFlagSet;
    const std::uint8_t zeros[4] = {0, 0, 0, 0};
    bool ok = true;
    bool cancelled = false;
    int error = 0;
    // A write's error number, taken where it failed.
    auto check = [&](bool done) {
        if (!done && error == 0)
            error = errno;
        return done;
    };
    for (std::int32_t r = 0; r < rows && ok; ++r) {
        if (r > 0)
            progress(r, rows);
        if (progress.cancelled()) {
            cancelled = true;
            break;
        }
        for (std::int64_t c0 = 0; c0 < width && ok; c0 += kPieceCells) {
            const auto length = static_cast<std::size_t>(3 * std::min(kPieceCells, width - c0));
            ok = check(std::fwrite(pattern.data(), 1, length, f.get()) == length);
        }
        if (ok && filler > 0)
            ok = check(std::fwrite(zeros, 1, filler, f.get()) == filler);
    }
    ok = ok && check(std::fflush(f.get()) == 0);
    // release() gives up ownership so that the handle is closed once, and the result is checked
    // because a write error can still surface at the close.
    const bool closed = check(std::fclose(f.release()) == 0);
    // A cancel counts only if the rows before it reached the file; a failed write or close is
    // reported instead.
    if (ok && closed && cancelled)
        return editResult(EditOutcome::Cancelled);
    return ok && closed ? editResult(EditOutcome::Done) : editResult(EditOutcome::Unwritable, error);
}

namespace {

// A cell's new bytes depend on its elevation alone: one table entry per
// elevation, four bytes so that each cell is one store (the fourth byte
// lands on the next cell's zero flag, which is never read).
EditTable editTable(WholeEdit edit, std::int32_t amount) {
    // An entry for each 16-bit value lets editRows index with a cell's elevation without a range
    // check, and keeps the arithmetic out of the cell loop.
    EditTable table(65536);
    for (std::uint32_t e = 0; e < table.size(); ++e) {
        editCell(table[e].data(), editedElevation(edit, amount, e));
        table[e][3] = 0;
    }
    return table;
}

// The header of `in` and every cell edited, into `out`: Unreadable when the
// system fails a read of `in` (a file that ends early reads as 0),
// Unwritable when `out` cannot be written, each with the failed call's
// error number.
EditResult editStream(const EditTable &table, std::FILE *in, std::FILE *out, const WholeEditRequest &request) {
    RasterHeader header{};
    errno = 0;
    if (!readPadded(in, header.data(), header.size()))
        return editResult(EditOutcome::Unreadable, errno);
    std::atomic<int> readError{0}, writeError{0};
    std::atomic<bool> cancelled{false};
    try {
        errno = 0;
        // editRows writes through the descriptor, past stdio's buffer, so anything still buffered
        // in out has to go first to keep its place.
        if (std::fflush(out) != 0)
            return editResult(EditOutcome::Unwritable, errno);
        if (editRows(::fileno(in), ::fileno(out), header, std::max<std::int32_t>(request.size.rows, 0),
                     std::max<std::int32_t>(request.size.cols, 0), table,
                     request.threads == 0 ? workerThreads() : request.threads, readError, writeError, request.progress,
                     cancelled))
            return editResult(EditOutcome::Done);
    } catch (const std::bad_alloc &) {
        return editResult(EditOutcome::Unwritable);
    }
    // Cancel is tested first, so it wins over an error another thread met meanwhile.
    if (cancelled)
        return editResult(EditOutcome::Cancelled);
    if (const int err = readError.load())
        return editResult(EditOutcome::Unreadable, err);
    return editResult(EditOutcome::Unwritable, writeError.load());
}

} // namespace

EditResult editRasterInto(const std::string &source, std::FILE *into, const WholeEditRequest &request) {
    errno = 0;
    File in(std::fopen(source.c_str(), "rb"));
    if (!in)
        return editResult(EditOutcome::Unreadable, errno);
    return editStream(editTable(request.edit, request.amount), in.get(), into, request);
}

EditResult flattenRasterInto(const std::string &source, std::FILE *into, RasterSize size) {
    errno = 0;
    File in(std::fopen(source.c_str(), "rb"));
    if (!in)
        return editResult(EditOutcome::Unreadable, errno);
    const int inFd = ::fileno(in.get());
    RasterHeader header{};
    if (!readPadded(in.get(), header.data(), header.size()))
        return editResult(EditOutcome::Unreadable, errno);
    const std::int64_t width = std::max<std::int32_t>(size.cols, 0);
    const std::int64_t height = std::max<std::int32_t>(size.rows, 0);
    const std::int64_t stride = rasterStride(width);
    // A null stream is answered as Unwritable without an error number; otherwise the flush empties
    // stdio's buffer before the writer uses the descriptor directly.
    if (!into || std::fflush(into) != 0)
        return editResult(EditOutcome::Unwritable, into ? errno : 0);
    BlockWriter writer(::fileno(into));
    if (!writer.write(header.data(), header.size()))
        return editResult(EditOutcome::Unwritable, errno);
    // One row of cells 255, 0, 0 and its filler 0, written rows times.
    std::vector<std::uint8_t> row(static_cast<std::size_t>(stride), 0);
    for (std::int64_t c = 0; c < width; ++c)
        row[static_cast<std::size_t>(3 * c)] = kZeroFlagSet;
    for (std::int64_t r = 0; r < height; ++r)
        if (!writer.write(row.data(), row.size()))
            return editResult(EditOutcome::Unwritable, errno);
    // What the file holds after the cells stays as it was.
    std::vector<std::uint8_t> block(kFileBlock);
    // pread takes its own offset, so the position left by the header read above does not matter. A
    // source that ends before this point gives 0 bytes at once and nothing is copied.
    for (std::int64_t at = kRasterHeaderSize + stride * height;;) {
        ssize_t n = 0;
        do
            n = ::pread(inFd, block.data(), block.size(), static_cast<off_t>(at));
        while (n < 0 && errno == EINTR);
        if (n < 0)
            return editResult(EditOutcome::Unreadable, errno);
        if (n == 0)
            break;
        if (!writer.write(block.data(), static_cast<std::size_t>(n)))
            return editResult(EditOutcome::Unwritable, errno);
        at += n;
    }
    return writer.flush() ? editResult(EditOutcome::Done) : editResult(EditOutcome::Unwritable, errno);
}

EditResult editAll(const std::string &raster, const std::string &scratch, const WholeEditRequest &request) {
    const EditTable table = editTable(request.edit, request.amount);

    errno = 0;
    File in(std::fopen(raster.c_str(), "rb"));
    if (!in)
        return editResult(EditOutcome::Unreadable, errno);
    {
        // The block ends the output's lifetime before the scratch raster is copied. Leaving it
        // early skips commit(), so the previous scratch raster stays.
        ReplacingFile out(scratch);
        if (!out.open())
            return editResult(EditOutcome::ScratchUnwritable, out.errorNumber());
        const EditResult edited = editStream(table, in.get(), out.file(), request);
        if (edited.outcome == EditOutcome::Unreadable || edited.outcome == EditOutcome::Cancelled)
            return edited;
        // editStream knows only its output, so its Unwritable means the scratch raster here and is
        // renamed; passing it on would blame the working raster.
        if (edited.outcome != EditOutcome::Done)
            return editResult(EditOutcome::ScratchUnwritable, edited.error);
        if (!out.commit())
            return editResult(EditOutcome::ScratchUnwritable, out.errorNumber());
    }
    in.reset();
    errno = 0;
    return copyFileOver(scratch, raster) ? editResult(EditOutcome::Done) : editResult(EditOutcome::Unwritable, errno);
}

EditResult editInPlace(const std::string &raster, const std::string &scratch, const WholeEditRequest &request) {
    if (request.edit == WholeEdit::Flatten)
        return flattenAll(raster, request.size, request.progress);
    return editAll(raster, scratch, request);
}

EditResult editInto(const std::string &source, std::FILE *into, const WholeEditRequest &request) {
    // Flatten takes only the size from the request: its amount, threads and progress play no part.
    if (request.edit == WholeEdit::Flatten)
        return flattenRasterInto(source, into, request.size);
    return editRasterInto(source, into, request);
}

EditResult planWholeEdit(const TerrainState &state) {
    return terrainSizeOutcome({.cols = state.cols, .rows = state.rows}).ok() ? editResult(EditOutcome::Done)
                                                                             : editResult(EditOutcome::BadSize);
}

EditResult editWholeTerrain(WholeEdit edit, std::int32_t amount, const TerrainState &state, WholeEditTarget &target,
                            unsigned threads) {
    if (EditResult plan = planWholeEdit(state); !plan.ok())
        return plan;
    target.begin();
    // The progress callback holds target by reference, so the request must not be used after
    // target is gone.
    WholeEditRequest request{
        .edit = edit,
        .amount = edit == WholeEdit::Flatten ? 0 : amount,
        .size = {.cols = state.cols, .rows = state.rows},
        .threads = threads,
        .progress = RowProgress([&](std::int64_t done, std::int64_t total) { target.progress(done, total); },
                                target.cancelRequest()),
    };
    return target.write(request);
}

} // namespace orvanta
