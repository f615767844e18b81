// The import picture: the binary PPM ("P6") that every import writes and the
// graphics library turns into the working raster. Rows run north to south,
// cells west to east, and each cell is written as red = high byte, green =
// low byte, blue = zero flag: the cell's bytes in the order opposite to the
// bitmap's, so the conversion yields exactly the raster's cell encoding.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "terrain/raster/cell.h"
#include "terrain/raster/raster_layout.h"

namespace orvanta {

// "P6\n<cols> <rows>\n255\n"
std::string importPictureHeader(RasterSize size);

// Writes the three PPM bytes of one cell of the given elevation (low 16 bits
// stored; zero flag 255 exactly when the stored value is 0).
inline void encodeImportPixel(std::uint8_t *rgb, std::int64_t elevation) {
    const auto stored = static_cast<std::uint16_t>(static_cast<std::uint64_t>(elevation) & 0xffffu);
    rgb[0] = static_cast<std::uint8_t>(stored >> 8);
    rgb[1] = static_cast<std::uint8_t>(stored & 0xff);
    rgb[2] = stored == 0 ? 255 : 0;
}

// One cell of an import's row in the byte order its rows take: the picture's
// (encodeImportPixel) or, written straight into the bitmap the picture
// converts to, the bitmap's (encodeCell). The same cell either way.
template <bool BitmapOrder> inline void encodeImportCell(std::uint8_t *bytes, std::int64_t elevation) {
    if constexpr (BitmapOrder)
        encodeCell(bytes, elevation);
    else
        encodeImportPixel(bytes, elevation);
}

// Where an import puts its rows: the import picture, or straight the 24-bit
// bitmap that the picture converts to. Rows come north first, each once and
// in order: begin, then for each row y its bytes filled at row(y) and
// handed on by put(y), then finish. After a false, error() says why in the
// system's words and nothing more is written.
class ImportRows {
public:
    virtual ~ImportRows() = default;
    // The file for a failure's reason: "the import picture 'PATH'".
    virtual std::string name() const = 0;
    // Whether the cells go in the bitmap's byte order rather than the
    // picture's (see encodeImportCell).
    virtual bool bitmapOrder() const = 0;
    // Before the first row, with the picture's size.
    virtual bool begin(RasterSize size) = 0;
    // The 3 x cols bytes of picture row y (0 = north) to fill, valid until
    // put(y).
    virtual std::uint8_t *row(std::int32_t y) = 0;
    virtual bool put(std::int32_t y) = 0;
    // After the last row: the file complete.
    virtual bool finish() = 0;
    virtual const std::string &error() const = 0;
};

// The import picture at path, written beside it and renamed over it only
// when finished (a ReplacingFile): until then, and after any failure,
// whatever file was there stays. Memory: one row.
std::unique_ptr<ImportRows> importPictureRows(const std::string &path);

// The 24-bit bitmap of the picture (the bytes convertToBmp24 makes of it),
// written into the stream that open() gives when the rows begin: a regular
// file the caller opened for writing at its start and puts in place itself
// (a staged companion); nothing is opened before the first row. Null from
// open() fails the rows, with the reason open() put in its argument. name
// is the file's for the reasons. Memory: one band of rows (BmpBandWriter).
std::unique_ptr<ImportRows> importBitmapRows(std::string name, std::function<std::FILE *(std::string &error)> open);

} // namespace orvanta
