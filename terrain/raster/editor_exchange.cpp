/*
 * Converts a terrain raster to a grey bitmap and back, one row at a time, so that elevations can
 * be edited as brightness. Both directions derive the same factor k from maxAlt, so an import must
 * be given the maxAlt of its export or the heights come back scaled differently. Each conversion
 * writes through a ReplacingFile and commits only after the last row, so every earlier return
 * gives up the new content. Failures come back as an ExchangeResult built by the small helpers at
 * the top.
 */
#include "terrain/raster/editor_exchange.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "terrain/raster/cell.h"
#include "terrain/files/file_util.h"
#include "terrain/files/path_text.h"
#include "terrain/raster/raster_layout.h"

namespace orvanta {

// The sum is widened to 64 bits so that a maxAlt near the 32-bit limit cannot overflow. With
// maxAlt 4000 the result is 65536 / 4500 = 14; above 65036 it truncates to 0, which the
// conversions refuse.
std::int64_t greyScaleFactor(std::int32_t maxAlt) {
    const std::int64_t divisor = static_cast<std::int64_t>(maxAlt) + 500;
    return divisor > 0 ? 65536 / divisor : 0;
}

// With k = 14 and v = 1000, a is 14000, g is 54 and the remainder 176 gives q = 2, so the cell
// becomes blue 54, green 54, red 55. For k from greyScaleFactor and v no higher than its maxAlt, g
// is at most 254, so the increments cannot wrap a byte.
void greyCell(std::uint8_t *cell, std::uint32_t v, std::int64_t k) {
    const std::int64_t a = k * v;
    const std::int64_t g = a / 256;
    const std::int64_t q = (a % 256) / 64;
    auto blue = static_cast<std::uint8_t>(g);
    auto green = static_cast<std::uint8_t>(g);
    auto red = static_cast<std::uint8_t>(g);
    if (q == 1 || q == 3)
        ++green;
    if (q == 2 || q == 3)
        ++red;
    // Decoding ignores the blue byte, so this marker still reads back as elevation 0.
    if (blue == 0 && green == 0 && red == 0)
        blue = 255;
    cell[0] = blue;
    cell[1] = green;
    cell[2] = red;
}

// Needs k of at least 1, which importFromEditor checks before its first call. The result is close
// to the exported height, not equal to it: 54, 54, 55 with k = 14 gives 14134 / 14 = 1009 for an
// original 1000.
std::uint32_t elevationOfGrey(const std::uint8_t *cell, std::int64_t k) {
    const std::uint32_t v = cell[1] + 256u * cell[2];
    return static_cast<std::uint32_t>(v / k);
}

namespace {

ExchangeResult exchangeResult(ExchangeOutcome outcome, std::string reason = {}) {
    return withDetail(ExchangeResult{}, outcome, std::move(reason));
}

// The system's reason for the call that just failed; a short read or write
// that left errno alone is an I/O error.
std::string systemReason() { return std::strerror(errno != 0 ? errno : EIO); }

// Reads errno, so it has to run straight after the failed call; callers zero errno beforehand so
// that an older error is not reported as the cause.
ExchangeResult unreadable(const std::string &path) {
    return exchangeResult(ExchangeOutcome::Unreadable, "cannot read " + quotedPath(path) + ": " + systemReason());
}

ExchangeResult unwritable(const std::string &path) {
    return exchangeResult(ExchangeOutcome::Unwritable, "cannot write " + quotedPath(path) + ": " + systemReason());
}

// Takes the reason from the ReplacingFile itself, for failures of its open and commit rather than
// of a direct fwrite.
ExchangeResult unwritable(const ReplacingFile &out) { return exchangeResult(ExchangeOutcome::Unwritable, out.error()); }

ExchangeResult noScale(std::int32_t maxAlt) {
    return exchangeResult(ExchangeOutcome::NoScale,
                          "the highest elevation " + std::to_string(maxAlt) + " m gives no grey scale");
}

ExchangeResult wrongLayout(const std::string &exchange, RasterSize size) {
    return exchangeResult(ExchangeOutcome::WrongLayout,
                          quotedPath(exchange) + " is not an uncompressed 24-bit bottom-up bitmap of " +
                              std::to_string(size.cols) + " x " + std::to_string(size.rows) + " pixels");
}

} // namespace

// Without a default label a compiler can warn when a new outcome is not sorted into a kind.
OutcomeKind outcomeKind(ExchangeOutcome outcome) {
    switch (outcome) {
    case ExchangeOutcome::Done:
        return OutcomeKind::Done;
    case ExchangeOutcome::NoScale:
    case ExchangeOutcome::WrongLayout:
        return OutcomeKind::Refused;
    case ExchangeOutcome::Unreadable:
    case ExchangeOutcome::Unwritable:
        break;
    }
    return OutcomeKind::FileFailure;
}

ExchangeResult exportForEditor(const std::string &raster, const std::string &exchange, RasterSize sizeInCells,
                               std::int32_t maxAlt) {
    const std::int32_t rows = sizeInCells.rows, cols = sizeInCells.cols;
    const std::int64_t k = greyScaleFactor(maxAlt);
    // Refused before either file is opened.
    if (k < 1)
        return noScale(maxAlt);
    errno = 0;
    File in(std::fopen(raster.c_str(), "rb"));
    if (!in)
        return unreadable(raster);
    ReplacingFile out(exchange);
    if (!out.open())
        return unwritable(out);
    RasterHeader header{};
    errno = 0;
    // The header is copied through unchanged; the row loop relies on sizeInCells alone, not on the
    // size the header states.
    if (!readPadded(in.get(), header.data(), header.size()))
        return unreadable(raster);
    errno = 0;
    if (std::fwrite(header.data(), 1, header.size(), out.file()) != header.size())
        return unwritable(exchange);
    // A negative column count becomes 0 so that the stride and the row buffer are never computed
    // from it.
    const std::int64_t width = cols > 0 ? cols : 0;
    const auto stride = static_cast<std::size_t>(rasterStride(width));
    std::vector<std::uint8_t> row(stride);
    for (std::int32_t r = 0; r < rows; ++r) {
        errno = 0;
        if (!readPadded(in.get(), row.data(), stride))
            return unreadable(raster);
        for (std::int64_t c = 0; c < width; ++c) {
            std::uint8_t *cell = &row[static_cast<std::size_t>(3 * c)];
            // The cell is converted in place: its elevation is read as an argument before greyCell
            // overwrites the three bytes.
            greyCell(cell, cellElevation(cell), k);
        }
        // Bitmap rows are padded to a multiple of four bytes, so five cells take 15 bytes and one
        // of padding; clearing it keeps leftover source bytes out of the picture.
        std::fill(row.begin() + 3 * width, row.end(), std::uint8_t{0});
        errno = 0;
        if (std::fwrite(row.data(), 1, stride, out.file()) != stride)
            return unwritable(exchange);
    }
    return out.commit() ? exchangeResult(ExchangeOutcome::Done) : unwritable(out);
}

ExchangeResult importFromEditor(const std::string &exchange, const std::string &raster, RasterSize sizeInCells,
                                std::int32_t maxAlt) {
    const std::int32_t rows = sizeInCells.rows, cols = sizeInCells.cols;
    const std::int64_t k = greyScaleFactor(maxAlt);
    if (k < 1)
        return noScale(maxAlt);
    errno = 0;
    File in(std::fopen(exchange.c_str(), "rb"));
    if (!in)
        return unreadable(exchange);
    RasterHeader h{};
    // A file too short for the header counts as a wrong layout, not as an unreadable file.
    if (std::fread(h.data(), 1, h.size(), in.get()) != h.size())
        return wrongLayout(exchange, sizeInCells);
    const RasterHeaderFields f = readRasterHeader(h);
    const std::int64_t stride = rasterStride(cols > 0 ? cols : 0);
    const long long size = fileSize(exchange);
    // Requiring rows > 0 along with the equal height also rejects top-down bitmaps, whose height
    // is negative. The size test is done in 64 bits and allows extra bytes after the pixels.
    const bool layoutOk = f.signatureOk && f.bitsPerPixel == 24 && f.compression == 0 && f.width == cols &&
                          f.height == rows && rows > 0 && cols > 0 && f.pixelOffset >= 54 &&
                          size >= static_cast<long long>(f.pixelOffset) + stride * rows;
    if (!layoutOk)
        return wrongLayout(exchange, sizeInCells);
    if (std::fseek(in.get(), static_cast<long>(f.pixelOffset), SEEK_SET) != 0)
        return wrongLayout(exchange, sizeInCells);

    // Opened only once the picture has passed its checks, so a rejected one never starts a
    // replacement.
    ReplacingFile out(raster);
    if (!out.open())
        return unwritable(out);
    const RasterHeader own = makeRasterHeader({.cols = cols, .rows = rows});
    errno = 0;
    if (std::fwrite(own.data(), 1, own.size(), out.file()) != own.size())
        return unwritable(raster);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(stride));
    for (std::int32_t r = 0; r < rows; ++r) {
        // The size was checked earlier, but the read can still come up short; returning here skips
        // the commit.
        if (std::fread(row.data(), 1, row.size(), in.get()) != row.size())
            return wrongLayout(exchange, sizeInCells);
        for (std::int64_t c = 0; c < cols; ++c) {
            std::uint8_t *cell = &row[static_cast<std::size_t>(3 * c)];
            // The grey value is decoded before encodeCell writes the elevation over the same
            // bytes.
            encodeCell(cell, elevationOfGrey(cell, k));
        }
        std::fill(row.begin() + 3 * cols, row.end(), std::uint8_t{0});
        errno = 0;
        if (std::fwrite(row.data(), 1, row.size(), out.file()) != row.size())
            return unwritable(raster);
    }
    return out.commit() ? exchangeResult(ExchangeOutcome::Done) : unwritable(out);
}

// The quotes keep a path containing blanks together as one argument.
std::string editorCommandLine(const std::string &editor, const std::string &exchange) {
    return "\"" + editor + "\" \"" + exchange + "\"";
}

} // namespace orvanta
