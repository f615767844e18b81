#include "sdk/dem_file.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

#include "terrain/raster/cell_rows.h"
#include "terrain/files/file_util.h"
#include "terrain/files/path_text.h"
#include "terrain/raster/raster_layout.h"
#include "terrain/raster/terrain_state.h"

namespace orvanta {

namespace {

constexpr std::int64_t kPieceCells = 65536;
constexpr std::int64_t kBlockBytes = std::int64_t{1} << 20;

} // namespace

std::uint16_t baseElevationBits(double baseElevation) {
    if (!std::isfinite(baseElevation))
        return 0;
    // fmod is exact, so this is the low 16 bits of the truncated number for
    // any magnitude, without an out-of-range conversion.
    double low = std::fmod(std::trunc(baseElevation), 65536.0);
    if (low < 0)
        low += 65536.0;
    return static_cast<std::uint16_t>(low);
}

std::int64_t rasterMissingCells(long long fileBytes, RasterSize size) {
    const std::int32_t rows = size.rows, cols = size.cols;
    if (rows <= 0 || cols <= 0)
        return 0;
    // Counted without a loop over the rows and without a product of rows
    // and stride, which passes 64 bits for the largest sizes a header can
    // give.
    const std::int64_t stride = rasterStride(cols);
    const std::int64_t rowBytes = 3 * static_cast<std::int64_t>(cols);
    const std::int64_t available = std::max<std::int64_t>(fileBytes - kRasterHeaderSize, 0);
    // Rows n held whole: n * stride + rowBytes <= available.
    const std::int64_t whole =
        available < rowBytes ? 0 : std::min<std::int64_t>(rows, (available - rowBytes) / stride + 1);
    if (whole == rows)
        return 0;
    // The first row not held whole may be held in part; every later one is
    // not held at all, since a stride is at least a row.
    const std::int64_t held = std::clamp<std::int64_t>(available - whole * stride, 0, rowBytes);
    return (rowBytes - held + 2) / 3 + (rows - whole - 1) * static_cast<std::int64_t>(cols);
}

namespace {

std::string shortText(const std::string &rasterPath, std::int64_t missing) {
    return pathText(rasterPath) + " ends before its last cell: " + std::to_string(missing) +
           " cells read as elevation 0";
}

} // namespace

namespace {

// What copying the raster's cells into the DEM came to.
struct DemCopy {
    bool written = true;    // every write went through
    bool cancelled = false; // the progress's cancel was seen before the last block
    int writeError = 0;     // the system's reason when a write failed
    int readError = 0;      // the system's reason when a read failed: no cell is made of it
    std::int64_t missingCells = 0;
};

// The DEM's rows from the raster's: the raster stores them south to north
// and the DEM north to south. Where the raster file ends, cells read as 0;
// where the system fails a read, the DEM stops.
class DemRows {
public:
    DemRows(std::FILE *raster, std::FILE *dem, const SdkTerrain &terrain, const RowProgress &progress)
        : raster_(raster), dem_(dem), progress_(progress), base_(baseElevationBits(terrain.baseElevation)),
          rows_(std::max<std::int32_t>(terrain.rows, 0)), cols_(std::max<std::int32_t>(terrain.cols, 0)),
          stride_(rasterStride(cols_)), piece_(std::min(cols_, kPieceCells)),
          cells_(static_cast<std::size_t>(3 * piece_)), samples_(static_cast<std::size_t>(2 * piece_)) {}

    // Rows that fit in a piece go a block at a time, as many whole rows as
    // 1 MiB of cells holds (29 of the largest terrain's), at least one: one
    // read and one write for the block instead of one each per row, which
    // is most of the time the rows take. A wider row goes in pieces.
    DemCopy copy() {
        if (cols_ <= kPieceCells)
            copyBlocks(std::max<std::int64_t>(1, kBlockBytes / (3 * std::max<std::int64_t>(cols_, 1))));
        else
            copyRowsInPieces();
        return copy_;
    }

private:
    // What a read left unread: true when the system failed it.
    bool readFailed() {
        if (std::ferror(raster_) == 0)
            return false;
        copy_.readError = errno ? errno : EIO;
        copy_.written = false;
        return true;
    }

    // Puts the raster at its cell (row, 0); false when the seek fails (an
    // offset the file cannot have), and then nothing is read, like a
    // position past the end.
    bool seekRow(std::int64_t row) {
        return ::fseeko(raster_, static_cast<off_t>(cellOffset(row, 0, cols_)), SEEK_SET) == 0;
    }

    // Reads up to `bytes` of the raster where it is placed into the cells'
    // buffer, giving in `got` the bytes read; false when the system fails
    // the read.
    bool readCells(bool placed, std::size_t bytes, std::size_t &got) {
        errno = 0;
        got = placed ? std::fread(cells_.data(), 1, bytes, raster_) : 0;
        return got == bytes || !readFailed();
    }

    void writeSamples(std::int64_t bytes) {
        copy_.written =
            std::fwrite(samples_.data(), 1, static_cast<std::size_t>(bytes), dem_) == static_cast<std::size_t>(bytes);
        if (!copy_.written)
            copy_.writeError = errno;
    }

    void report(std::int64_t row) {
        if (progress_)
            progress_(static_cast<int>(rows_ - row), static_cast<int>(rows_));
    }

    // The block's rows lie south to north, so they go out from its last.
    void copyBlocks(std::int64_t blockRows) {
        cells_.resize(static_cast<std::size_t>(blockRows * stride_));
        samples_.resize(static_cast<std::size_t>(blockRows * 2 * cols_));
        std::int64_t demBytes = 0; // written so far
        for (std::int64_t top = rows_ - 1; top >= 0 && copy_.written; top -= blockRows) {
            const std::int64_t first = std::max<std::int64_t>(0, top - blockRows + 1);
            const std::int64_t count = top - first + 1;
            const std::size_t bytes = static_cast<std::size_t>((count - 1) * stride_ + 3 * cols_);
            const bool placed = seekRow(first);
            std::size_t got = 0;
            if (!readCells(placed, bytes, got))
                break;
            std::fill(cells_.begin() + static_cast<std::ptrdiff_t>(got),
                      cells_.begin() + static_cast<std::ptrdiff_t>(bytes), 0);
            if (progress_.cancelled()) {
                copy_.cancelled = true;
                break;
            }
            for (std::int64_t k = 0; k < count; ++k) {
                const std::int64_t n = top - k;
                report(n);
                const std::int64_t at = (n - first) * stride_;
                const std::int64_t held = std::clamp<std::int64_t>(static_cast<std::int64_t>(got) - at, 0, 3 * cols_);
                copy_.missingCells += cols_ - held / 3;
                demSamples(cells_.data() + at, samples_.data() + 2 * cols_ * k, cols_, base_);
            }
            writeSamples(2 * cols_ * count);
            // The block's disk writing starts while the next block is made.
            startWriteBack(::fileno(dem_), demBytes, 2 * cols_ * count);
            demBytes += 2 * cols_ * count;
        }
    }

    void copyRowsInPieces() {
        for (std::int64_t n = rows_ - 1; n >= 0 && copy_.written; --n) {
            report(n);
            if (progress_.cancelled()) {
                copy_.cancelled = true;
                break;
            }
            const bool placed = seekRow(n);
            for (std::int64_t start = 0; start < cols_ && copy_.written; start += piece_) {
                const std::int64_t count = std::min(piece_, cols_ - start);
                const std::size_t bytes = static_cast<std::size_t>(3 * count);
                std::size_t got = 0;
                if (!readCells(placed, bytes, got))
                    break;
                if (got < bytes) {
                    std::fill(cells_.begin() + static_cast<std::ptrdiff_t>(got),
                              cells_.begin() + static_cast<std::ptrdiff_t>(bytes), 0);
                    copy_.missingCells += count - static_cast<std::int64_t>(got / 3);
                }
                demSamples(cells_.data(), samples_.data(), count, base_);
                writeSamples(2 * count);
            }
        }
    }

    std::FILE *raster_, *dem_;
    const RowProgress &progress_;
    std::uint16_t base_;
    std::int64_t rows_, cols_, stride_, piece_;
    std::vector<std::uint8_t> cells_, samples_;
    DemCopy copy_;
};

} // namespace

namespace {

// For a script that wants no file at all from a raster that cannot be read
// or holds fewer cells than the state says: false, with the result's
// outcome and reason, when the raster is such.
bool wholeRasterThere(const std::string &rasterPath, const SdkTerrain &terrain, DemWriteResult &result) {
    errno = 0;
    const long long size = fileSize(rasterPath);
    if (size < 0 || ::access(rasterPath.c_str(), R_OK) != 0) {
        result.outcome = DemOutcome::RasterUnreadable;
        result.reason = failureText("cannot open", rasterPath, errno ? errno : ENOENT);
        return false;
    }
    if ((result.missingCells = rasterMissingCells(size, {.cols = terrain.cols, .rows = terrain.rows})) > 0) {
        result.outcome = DemOutcome::RasterShort;
        result.reason = pathText(rasterPath) + " holds " + std::to_string(result.missingCells) +
                        " cells fewer than the terrain's " + std::to_string(terrain.rows) + " x " +
                        std::to_string(terrain.cols);
        return false;
    }
    return true;
}

// A raster that cannot be opened: the DEM stays behind empty, but for a
// script that wants the whole raster or nothing.
DemWriteResult rasterUnopened(DemWriteResult &result, const std::string &rasterPath, const std::string &demPath,
                              ReplacingFile &out, DemWriteOptions options) {
    result.outcome = DemOutcome::RasterUnreadable;
    result.reason = failureText("cannot open", rasterPath, errno ? errno : ENOENT);
    if (options.wholeRasterOnly)
        return result;
    if (!out.commit()) {
        result.outcome = DemOutcome::DemUnwritable;
        result.reason = commitFailureText(demPath, out);
    }
    return result;
}

// The outcome of the copy, the DEM put in place when it is whole.
DemWriteResult concludeDem(DemWriteResult &result, const DemCopy &copy, const std::string &rasterPath,
                           const std::string &demPath, ReplacingFile &out, DemWriteOptions options) {
    result.missingCells = copy.missingCells;
    // A cancel seen after the last block changes nothing: the DEM is whole.
    if (copy.cancelled) {
        result.outcome = DemOutcome::Cancelled;
        result.reason = "cancelled";
        return result;
    }
    if (copy.readError != 0) {
        result.outcome = DemOutcome::RasterUnreadable;
        result.reason = failureText("cannot read", rasterPath, copy.readError);
        return result;
    }
    if (options.wholeRasterOnly && result.missingCells > 0) {
        // The raster shrank while it was read.
        result.outcome = DemOutcome::RasterShort;
        result.reason = shortText(rasterPath, result.missingCells);
        return result;
    }
    // The reason is the failed write's own (a full disk), or the one the
    // file gives when it is put in place.
    if (!copy.written) {
        result.outcome = DemOutcome::DemUnwritable;
        result.reason = failureText("cannot write", demPath, copy.writeError ? copy.writeError : EIO);
        return result;
    }
    if (!out.commit(&result.warning)) {
        result.outcome = DemOutcome::DemUnwritable;
        result.reason = commitFailureText(demPath, out);
        return result;
    }
    if (!result.warning.empty())
        result.warning = quotedPath(demPath) + " is written; " + result.warning;
    if (result.missingCells > 0) {
        result.outcome = DemOutcome::RasterShort;
        result.reason = shortText(rasterPath, result.missingCells);
    } else {
        result.outcome = DemOutcome::Written;
    }
    return result;
}

DemWriteResult writeDem(const std::string &rasterPath, const std::string &demPath, const SdkTerrain &terrain,
                        const RowProgress &progress, DemWriteOptions options) {
    DemWriteResult result;
    if (options.wholeRasterOnly && !wholeRasterThere(rasterPath, terrain, result))
        return result;
    ReplacingFile out(demPath);
    if (!out.open()) {
        result.reason = openFailureText(demPath, out);
        return result;
    }
    File raster;
    errno = 0;
    // Only a regular file is a raster; a folder opens but reads nothing.
    if (fileSize(rasterPath) >= 0)
        raster.reset(std::fopen(rasterPath.c_str(), "rb"));
    if (!raster)
        return rasterUnopened(result, rasterPath, demPath, out, options);
    const DemCopy copy = DemRows(raster.get(), out.file(), terrain, progress).copy();
    return concludeDem(result, copy, rasterPath, demPath, out, options);
}

} // namespace

OutcomeKind outcomeKind(DemOutcome outcome) {
    if (outcome == DemOutcome::Cancelled)
        return OutcomeKind::Cancelled;
    if (outcome == DemOutcome::BadSize)
        return OutcomeKind::Refused;
    return outcome == DemOutcome::Written ? OutcomeKind::Done : OutcomeKind::FileFailure;
}

DemWriteResult writeDemFile(const std::string &rasterPath, const std::string &demPath, const SdkTerrain &terrain,
                            const RowProgress &progress, DemWriteOptions options) {
    if (Outcome size = terrainSizeOutcome({.cols = terrain.cols, .rows = terrain.rows}); !size.ok())
        return withDetail(DemWriteResult{}, DemOutcome::BadSize, std::move(size.reason));
    DemWriteResult result = writeDem(rasterPath, demPath, terrain, progress, options);
    result.kind = outcomeKind(result.outcome);
    return result;
}

} // namespace orvanta
