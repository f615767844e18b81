/*
 * Builds, patches and parses the raster's 54-byte header, and writes whole rasters row by row.
 * Header fields go through little-endian helpers at fixed offsets, so the bytes do not depend on
 * the machine. Parsing only extracts values; apart from the signature, judging them is left to the
 * caller.
 */
#include "terrain/raster/raster_layout.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <vector>

#include "terrain/files/file_util.h"

namespace orvanta {

// The array starts zeroed, so fields not set here, such as the compression at offset 30, stay 0.
RasterHeader makeRasterHeader(RasterSize size) {
    RasterHeader h{};
    h[0] = 'B';
    h[1] = 'M';
    putLe32(&h[10], static_cast<std::uint32_t>(kRasterHeaderSize));
    // The info header's own length: with the 14 bytes before it, it makes the 54.
    putLe32(&h[14], 40);
    putLe16(&h[26], 1);
    putLe16(&h[28], 24);
    // Resolution fields: 2835 pixels per metre (72 dots per inch), a value
    // every picture program accepts; nothing here reads them.
    putLe32(&h[38], 2835);
    putLe32(&h[42], 2835);
    setRasterDimensions(h, size);
    return h;
}

// For 5 x 3 cells the stride is 16, the image size 48 and the file size 102. The fields hold 32
// bits, so the size must be one that rasterHeaderHolds accepts.
void setRasterDimensions(RasterHeader &header, RasterSize size) {
    putLe32(&header[2], static_cast<std::uint32_t>(rasterFileSize(size)));
    putLe32(&header[18], static_cast<std::uint32_t>(size.cols));
    putLe32(&header[22], static_cast<std::uint32_t>(size.rows));
    putLe32(&header[34], static_cast<std::uint32_t>(rasterImageSize(size)));
}

RasterHeaderFields readRasterHeader(const RasterHeader &h) {
    RasterHeaderFields f;
    f.signatureOk = h[0] == 'B' && h[1] == 'M';
    f.fileSize = getLe32(&h[2]);
    f.pixelOffset = getLe32(&h[10]);
    f.infoSize = getLe32(&h[14]);
    // Read as signed, so that a top-down bitmap shows as a negative height.
    f.width = static_cast<std::int32_t>(getLe32(&h[18]));
    f.height = static_cast<std::int32_t>(getLe32(&h[22]));
    f.planes = getLe16(&h[26]);
    f.bitsPerPixel = getLe16(&h[28]);
    f.compression = getLe32(&h[30]);
    f.imageSize = getLe32(&h[34]);
    return f;
}

std::optional<RasterHeaderFields> readRasterHeaderFile(const std::string &path) {
    const File f(std::fopen(path.c_str(), "rb"));
    if (!f)
        return std::nullopt;
    RasterHeader h{};
    if (std::fread(h.data(), 1, h.size(), f.get()) != h.size())
        return std::nullopt;
    RasterHeaderFields fields = readRasterHeader(h);
    if (!fields.signatureOk)
        return std::nullopt;
    return fields;
}

bool writeRaster(const std::string &path, RasterSize size,
                 const std::function<void(std::int32_t, std::uint8_t *)> &fillRow) {
    const std::int32_t cols = size.cols, rows = size.rows;
    if (cols < 0 || rows < 0)
        return false;
    ReplacingFile out(path);
    if (!out.open())
        return false;
    const RasterHeader header = makeRasterHeader(size);
    if (std::fwrite(header.data(), 1, header.size(), out.file()) != header.size())
        return false;
    const auto stride = static_cast<std::size_t>(rasterStride(cols));
    // Zeroed once and reused: the padding stays 0 as long as fillRow keeps to its 3 x cols bytes.
    std::vector<std::uint8_t> row(stride, 0);
    for (std::int32_t stored = 0; stored < rows; ++stored) {
        fillRow(static_cast<std::int32_t>(storedRowOfPictureRow(stored, rows)), row.data());
        if (std::fwrite(row.data(), 1, stride, out.file()) != stride)
            return false;
    }
    // Each earlier return skips this commit, which is what puts the new file in place. With 0 rows
    // the file is the header alone.
    return out.commit();
}

} // namespace orvanta
