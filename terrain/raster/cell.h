// One elevation cell of the working raster: three bytes in file order, the
// zero flag, the low byte and the high byte of a 16-bit elevation in metres.
#pragma once

#include <cstdint>

namespace orvanta {

inline constexpr std::uint8_t kZeroFlagSet = 255;

// The elevation of a cell comes from its two elevation bytes alone; the zero
// flag is never consulted. Read as unsigned, 0 to 65535.
inline constexpr std::uint32_t cellElevation(const std::uint8_t *cell) {
    return static_cast<std::uint32_t>(cell[1]) | (static_cast<std::uint32_t>(cell[2]) << 8);
}

// Stores the low 16 bits of an elevation; the zero flag is 255 exactly when
// the stored elevation is 0. A negative source elevation thus lands as its
// 16-bit two's complement.
inline constexpr void encodeCell(std::uint8_t *cell, std::int64_t elevation) {
    const auto stored = static_cast<std::uint16_t>(static_cast<std::uint64_t>(elevation) & 0xffffu);
    cell[0] = stored == 0 ? kZeroFlagSet : 0;
    cell[1] = static_cast<std::uint8_t>(stored & 0xff);
    cell[2] = static_cast<std::uint8_t>(stored >> 8);
}

// A cell seen through the screen picture is a colour 0x00BBGGRR: red is the
// high byte, green the low byte and blue the zero flag.
inline constexpr std::uint32_t colourElevation(std::uint32_t colour) {
    return ((colour >> 8) & 255u) + ((colour & 255u) << 8);
}

inline constexpr std::uint32_t elevationColour(std::uint32_t elevation, std::uint8_t zeroFlag) {
    return ((elevation >> 8) & 255u) | ((elevation & 255u) << 8) | (static_cast<std::uint32_t>(zeroFlag) << 16);
}

// The colour of a stored cell (bytes in file order).
inline constexpr std::uint32_t cellColour(const std::uint8_t *cell) {
    return static_cast<std::uint32_t>(cell[2]) | (static_cast<std::uint32_t>(cell[1]) << 8) |
           (static_cast<std::uint32_t>(cell[0]) << 16);
}

} // namespace orvanta
