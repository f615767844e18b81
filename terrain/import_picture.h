// The import picture: the binary PPM ("P6") that every import writes and the
// graphics library turns into the working raster. Rows run north to south,
// cells west to east, and each cell is written as red = high byte, green =
// low byte, blue = zero flag: the cell's bytes in the order opposite to the
// bitmap's, so the conversion yields exactly the raster's cell encoding.
#pragma once

#include <cstdint>
#include <string>

namespace orvanta {

// "P6\n<cols> <rows>\n255\n"
std::string importPictureHeader(std::int32_t cols, std::int32_t rows);

// Writes the three PPM bytes of one cell of the given elevation (low 16 bits
// stored; zero flag 255 exactly when the stored value is 0).
inline void encodeImportPixel(std::uint8_t *rgb, std::int64_t elevation) {
    const auto stored = static_cast<std::uint16_t>(static_cast<std::uint64_t>(elevation) & 0xffffu);
    rgb[0] = static_cast<std::uint8_t>(stored >> 8);
    rgb[1] = static_cast<std::uint8_t>(stored & 0xff);
    rgb[2] = stored == 0 ? 255 : 0;
}

} // namespace orvanta
