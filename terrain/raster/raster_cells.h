// The working raster read whole into the screen form of its cells (3 bytes
// a cell: high byte, low byte, zero flag; row 0 northernmost), as the view's
// picture holds them: what draws the terrain reads it so.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "terrain/operation/outcome.h"
#include "terrain/raster/raster_layout.h"
#include "terrain/raster/relief.h"

namespace orvanta {

struct RasterCells : Outcome {
    std::int32_t cols = 0;
    std::int32_t rows = 0;
    std::vector<std::uint8_t> bytes; // 3 x cols a row, no padding

    PictureCells picture() const { return {bytes.data(), 3 * static_cast<std::ptrdiff_t>(cols), cols, rows}; }
};

// Reads the raster at path, which must be a 24-bit bitmap of `size` in
// the working raster's layout: refused when it is not, a file failure when
// it cannot be read whole or there is no memory for it.
RasterCells readRasterCells(const std::string &path, RasterSize size);

} // namespace orvanta
