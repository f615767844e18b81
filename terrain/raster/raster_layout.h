// The layout of the working raster: an uncompressed bottom-up 24-bit Windows
// bitmap with the 54-byte header and rows padded to multiples of 4 bytes.
// Stored row 0 is the southernmost row; within a row cells run west to east.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "terrain/files/byte_order.h"

namespace orvanta {

inline constexpr std::int64_t kRasterHeaderSize = 54;

// The size of a raster in cells: columns west to east, rows north to south.
struct RasterSize {
    std::int32_t cols = 0;
    std::int32_t rows = 0;
    friend bool operator==(const RasterSize &, const RasterSize &) = default;
};

// 3 x cols rounded up to a multiple of 4.
inline constexpr std::int64_t rasterStride(std::int64_t cols) { return (3 * cols + 3) / 4 * 4; }

// The bytes of the cells of a raster of this size, and of its file; the
// products are 64-bit.
inline constexpr std::int64_t rasterImageSize(RasterSize size) {
    return rasterStride(size.cols) * static_cast<std::int64_t>(size.rows);
}

inline constexpr std::int64_t rasterFileSize(RasterSize size) { return kRasterHeaderSize + rasterImageSize(size); }

// The size of a file of this many cells, or nothing when it does not fit
// in 64 bits (a header can describe 2^31 rows of 2^31 cells) or a side is
// negative.
inline constexpr std::optional<std::int64_t> checkedRasterFileSize(RasterSize size) {
    const std::int64_t cols = size.cols, rows = size.rows;
    if (cols < 0 || rows < 0)
        return std::nullopt;
    const std::int64_t stride = rasterStride(cols);
    if (stride != 0 && rows > (INT64_MAX - kRasterHeaderSize) / stride)
        return std::nullopt;
    return kRasterHeaderSize + stride * rows;
}

// Whether a raster header's 32-bit fields hold a raster of this size: each
// side 0 to 2^31 - 1 cells and the whole file within 4 GiB - 1. Every
// operation that makes or reads a raster of a size it is given refuses a
// size no header holds before it reads or writes anything.
inline constexpr bool rasterHeaderHolds(RasterSize size) {
    return size.cols >= 0 && size.rows >= 0 && checkedRasterFileSize(size).value_or(INT64_MAX) <= 0xffffffffLL;
}

// Byte offset of the cell in stored row r (0 = south) and column c (0 = west).
inline constexpr std::int64_t cellOffset(std::int64_t storedRow, std::int64_t col, std::int64_t cols) {
    return kRasterHeaderSize + storedRow * rasterStride(cols) + 3 * col;
}

// The picture counts rows from the top (north); the file from the bottom.
inline constexpr std::int64_t storedRowOfPictureRow(std::int64_t pictureRow, std::int64_t rows) {
    return rows - 1 - pictureRow;
}

using RasterHeader = std::array<std::uint8_t, kRasterHeaderSize>;

// A complete header for a raster of the given size.
RasterHeader makeRasterHeader(RasterSize size);

// Rewrites the width, height, file size and image size fields of a copied
// header for a new size; the other bytes stay as they were.
void setRasterDimensions(RasterHeader &header, RasterSize size);

struct RasterHeaderFields {
    bool signatureOk = false;
    std::uint32_t fileSize = 0;
    std::uint32_t pixelOffset = 0;
    std::uint32_t infoSize = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint16_t planes = 0;
    std::uint16_t bitsPerPixel = 0;
    std::uint32_t compression = 0;
    std::uint32_t imageSize = 0;
};
RasterHeaderFields readRasterHeader(const RasterHeader &header);
// The header fields of a bitmap file; nothing when it has no 54-byte
// header with the "BM" signature.
std::optional<RasterHeaderFields> readRasterHeaderFile(const std::string &path);

// Writes a complete raster of `size` to path. fillRow(pictureRow, cells)
// fills 3 x size.cols bytes of one row in picture order (row 0 = north);
// the rows are asked for from south to north, the order of the file. The
// file is written beside the destination and renamed over it only when
// complete, so a failure leaves the old file as it was. Returns false when
// the file could not be written.
bool writeRaster(const std::string &path, RasterSize size,
                 const std::function<void(std::int32_t pictureRow, std::uint8_t *cells)> &fillRow);

// The area a raster covers, in minutes: cells x cellSize / 60.
inline constexpr double coverageMinutes(std::int64_t cells, double cellSize) {
    return static_cast<double>(cells) * cellSize / 60.0;
}

} // namespace orvanta
