// A terrain in the screen form of the view's picture (3 bytes a cell: high
// byte, low byte, zero flag; row 0 northernmost), built cell by cell for the
// tests of the 3D drawing.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "terrain/raster/relief.h"

namespace orvanta::test {

struct TerrainCells {
    std::int32_t cols;
    std::int32_t rows;
    std::vector<std::uint8_t> bytes;

    TerrainCells(std::int32_t c, std::int32_t r, const std::function<int(int, int)> &elevation)
        : cols(c), rows(r), bytes(static_cast<std::size_t>(c) * r * 3) {
        for (int y = 0; y < r; ++y)
            for (int x = 0; x < c; ++x)
                set(x, y, elevation(x, y));
    }
    void set(int x, int y, int elevation) {
        std::uint8_t *cell = &bytes[(static_cast<std::size_t>(y) * cols + x) * 3];
        const auto v = static_cast<std::uint16_t>(static_cast<std::int16_t>(elevation));
        cell[0] = static_cast<std::uint8_t>(v >> 8);
        cell[1] = static_cast<std::uint8_t>(v & 0xff);
        cell[2] = v == 0 ? 255 : 0;
    }
    PictureCells picture() const { return {bytes.data(), cols * 3, cols, rows}; }
};

} // namespace orvanta::test
