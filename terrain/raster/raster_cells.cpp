/*
 * Loads a whole raster file into memory for drawing, turning it from the file's order into the
 * screen's. The header is checked against the expected size first, so nothing is allocated or read
 * for a file of another shape. Rows then pass one at a time through a padded buffer into their
 * mirrored place in the result.
 */
#include "terrain/raster/raster_cells.h"

#include "terrain/bitmap/bgr_swap.h"
#include "terrain/files/path_text.h"
#include "terrain/raster/raster_layout.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

namespace orvanta {

RasterCells readRasterCells(const std::string &path, RasterSize size) {
    const std::int32_t cols = size.cols, rows = size.rows;
    RasterCells r;
    const auto refused = [&](const std::string &why) {
        static_cast<Outcome &>(r) = Outcome::refused(why);
        return r;
    };
    // Unlike a refusal, this can come after some rows are in, so the partial cells are dropped.
    const auto failed = [&](const std::string &why) {
        static_cast<Outcome &>(r) = Outcome::fileFailure(why);
        r.bytes.clear();
        return r;
    };
    const std::string named = quotedPath(path);
    const std::optional<RasterHeaderFields> header = readRasterHeaderFile(path);
    if (!header)
        return refused(named + " is no bitmap");
    // The pixel offset must be 54 because the seek below goes to that fixed place. A top-down
    // bitmap, whose height is negative, fails the height test.
    if (header->bitsPerPixel != 24 || header->compression != 0 || header->width != cols || header->height != rows ||
        header->pixelOffset != kRasterHeaderSize)
        return refused(named + " is not a terrain of " + std::to_string(cols) + " x " + std::to_string(rows) +
                       " cells");
    if (cols <= 0 || rows <= 0)
        return refused(named + " holds no cells");
    const std::unique_ptr<std::FILE, int (*)(std::FILE *)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file)
        return failed(named + ": " + std::strerror(errno));
    try {
        // Widening cols first keeps the product out of 32 bits: 40000 x 20000 x 3 is already 2.4
        // billion.
        r.bytes.resize(static_cast<std::size_t>(cols) * rows * 3);
    } catch (const std::bad_alloc &) {
        return failed("no memory for the " + std::to_string(cols) + " x " + std::to_string(rows) + " cells of " +
                      named);
    }
    const std::int64_t stride = rasterStride(cols);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(stride));
    if (std::fseek(file.get(), kRasterHeaderSize, SEEK_SET) != 0)
        return failed(named + ": " + std::strerror(errno));
    // The file runs from the south; the cells from the north.
    for (std::int32_t stored = 0; stored < rows; ++stored) {
        if (std::fread(row.data(), 1, row.size(), file.get()) != row.size())
            return failed(std::ferror(file.get()) ? named + ": " + std::strerror(errno)
                                                  : named + " ends before its last row");
        // With 3 rows, stored row 0 becomes picture row 2. Only cols cells are passed on, which
        // leaves the row's padding behind.
        const std::int64_t pictureRow = storedRowOfPictureRow(stored, rows);
        swapRedBlue(row.data(), r.bytes.data() + pictureRow * 3 * cols, cols);
    }
    // Set last, so an unsuccessful result keeps 0 x 0.
    r.cols = cols;
    r.rows = rows;
    return r;
}

} // namespace orvanta
