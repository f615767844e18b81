#include "sdk/dem_file.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

#include "terrain/cell_rows.h"
#include "terrain/file_util.h"
#include "terrain/path_text.h"
#include "terrain/raster_layout.h"
#include "terrain/terrain_state.h"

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

std::int64_t rasterMissingCells(long long fileBytes, std::int32_t rows, std::int32_t cols) {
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

DemWriteResult writeDem(const std::string &rasterPath, const std::string &demPath, const SdkTerrain &terrain,
                        const RowProgress &progress, DemWriteOptions options) {
    DemWriteResult result;
    if (options.wholeRasterOnly) {
        errno = 0;
        const long long size = fileSize(rasterPath);
        if (size < 0 || ::access(rasterPath.c_str(), R_OK) != 0) {
            result.outcome = DemOutcome::RasterUnreadable;
            result.reason = failureText("cannot open", rasterPath, errno ? errno : ENOENT);
            return result;
        }
        if ((result.missingCells = rasterMissingCells(size, terrain.rows, terrain.cols)) > 0) {
            result.outcome = DemOutcome::RasterShort;
            result.reason = pathText(rasterPath) + " holds " + std::to_string(result.missingCells) +
                            " cells fewer than the terrain's " + std::to_string(terrain.rows) + " x " +
                            std::to_string(terrain.cols);
            return result;
        }
    }
    ReplacingFile out(demPath);
    if (!out.open()) {
        result.reason = openFailureText(demPath, out);
        return result;
    }

    const std::uint16_t base = baseElevationBits(terrain.baseElevation);
    const std::int64_t rows = std::max<std::int32_t>(terrain.rows, 0);
    const std::int64_t cols = std::max<std::int32_t>(terrain.cols, 0);

    File raster;
    errno = 0;
    // Only a regular file is a raster; a folder opens but reads nothing.
    if (fileSize(rasterPath) >= 0)
        raster.reset(std::fopen(rasterPath.c_str(), "rb"));
    if (!raster) {
        result.outcome = DemOutcome::RasterUnreadable;
        result.reason = failureText("cannot open", rasterPath, errno ? errno : ENOENT);
        // The DEM stays behind, empty.
        if (options.wholeRasterOnly)
            return result;
        if (!out.commit()) {
            result.outcome = DemOutcome::DemUnwritable;
            result.reason = commitFailureText(demPath, out);
        }
        return result;
    }

    const std::int64_t piece = std::min(cols, kPieceCells);
    std::vector<std::uint8_t> cells(static_cast<std::size_t>(3 * piece));
    std::vector<std::uint8_t> samples(static_cast<std::size_t>(2 * piece));
    bool written = true;
    bool cancelled = false;
    int writeError = 0; // the system's reason when a write failed
    int readError = 0;  // the system's reason when a read failed: no cell is made of it
    // What a read left unread: where the file ends, cells read as 0; where
    // the system fails the read, the DEM stops.
    const auto readFailed = [&] {
        if (std::ferror(raster.get()) == 0)
            return false;
        readError = errno ? errno : EIO;
        written = false;
        return true;
    };
    // Rows that fit in a piece go a block at a time, as many whole rows as
    // 1 MiB of cells holds (29 of the largest terrain's), at least one: one
    // read and one write for the block instead of one each per row, which
    // is most of the time the rows take. The block's rows lie south to
    // north, so they go out from its last.
    const std::int64_t blockRows =
        cols <= kPieceCells ? std::max<std::int64_t>(1, kBlockBytes / (3 * std::max<std::int64_t>(cols, 1))) : 0;
    const std::int64_t stride = rasterStride(cols);
    std::int64_t demBytes = 0; // written so far
    if (blockRows > 0) {
        cells.resize(static_cast<std::size_t>(blockRows * stride));
        samples.resize(static_cast<std::size_t>(blockRows * 2 * cols));
    }
    for (std::int64_t top = rows - 1; blockRows > 0 && top >= 0 && written; top -= blockRows) {
        const std::int64_t first = std::max<std::int64_t>(0, top - blockRows + 1);
        const std::int64_t count = top - first + 1;
        const std::size_t bytes = static_cast<std::size_t>((count - 1) * stride + 3 * cols);
        const bool placed = ::fseeko(raster.get(), static_cast<off_t>(cellOffset(first, 0, cols)), SEEK_SET) == 0;
        errno = 0;
        const std::size_t got = placed ? std::fread(cells.data(), 1, bytes, raster.get()) : 0;
        if (got < bytes && readFailed())
            break;
        std::fill(cells.begin() + static_cast<std::ptrdiff_t>(got), cells.begin() + static_cast<std::ptrdiff_t>(bytes),
                  0);
        if (progress.cancelled()) {
            cancelled = true;
            break;
        }
        for (std::int64_t k = 0; k < count; ++k) {
            const std::int64_t n = top - k;
            if (progress)
                progress(static_cast<int>(rows - n), static_cast<int>(rows));
            const std::int64_t at = (n - first) * stride;
            const std::int64_t held = std::clamp<std::int64_t>(static_cast<std::int64_t>(got) - at, 0, 3 * cols);
            result.missingCells += cols - held / 3;
            demSamples(cells.data() + at, samples.data() + 2 * cols * k, cols, base);
        }
        written = std::fwrite(samples.data(), 1, static_cast<std::size_t>(2 * cols * count), out.file()) ==
                  static_cast<std::size_t>(2 * cols * count);
        if (!written)
            writeError = errno;
        // The block's disk writing starts while the next block is made.
        startWriteBack(::fileno(out.file()), demBytes, 2 * cols * count);
        demBytes += 2 * cols * count;
    }
    for (std::int64_t n = rows - 1; blockRows == 0 && n >= 0 && written; --n) {
        if (progress)
            progress(static_cast<int>(rows - n), static_cast<int>(rows));
        if (progress.cancelled()) {
            cancelled = true;
            break;
        }
        // A failed seek (an offset the file cannot have) reads nothing below,
        // like a position past the end.
        const bool placed = ::fseeko(raster.get(), static_cast<off_t>(cellOffset(n, 0, cols)), SEEK_SET) == 0;
        for (std::int64_t start = 0; start < cols && written; start += piece) {
            const std::int64_t count = std::min(piece, cols - start);
            const std::size_t bytes = static_cast<std::size_t>(3 * count);
            errno = 0;
            const std::size_t got = placed ? std::fread(cells.data(), 1, bytes, raster.get()) : 0;
            if (got < bytes && readFailed())
                break;
            if (got < bytes) {
                std::fill(cells.begin() + static_cast<std::ptrdiff_t>(got),
                          cells.begin() + static_cast<std::ptrdiff_t>(bytes), 0);
                result.missingCells += count - static_cast<std::int64_t>(got / 3);
            }
            demSamples(cells.data(), samples.data(), count, base);
            written = std::fwrite(samples.data(), 1, static_cast<std::size_t>(2 * count), out.file()) ==
                      static_cast<std::size_t>(2 * count);
            if (!written)
                writeError = errno;
        }
    }

    // A cancel seen after the last block changes nothing: the DEM is whole.
    if (cancelled) {
        result.outcome = DemOutcome::Cancelled;
        result.reason = "cancelled";
        return result;
    }
    if (readError != 0) {
        result.outcome = DemOutcome::RasterUnreadable;
        result.reason = failureText("cannot read", rasterPath, readError);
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
    if (!written) {
        result.outcome = DemOutcome::DemUnwritable;
        result.reason = failureText("cannot write", demPath, writeError ? writeError : EIO);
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
    if (Outcome size = terrainSizeOutcome(terrain.cols, terrain.rows); !size.ok())
        return withDetail(DemWriteResult{}, DemOutcome::BadSize, std::move(size.reason));
    DemWriteResult result = writeDem(rasterPath, demPath, terrain, progress, options);
    result.kind = outcomeKind(result.outcome);
    return result;
}

} // namespace orvanta
