// The terrain state: the fields that describe the working raster and hold the
// state of the mouse interaction. One instance, owned by the main window and
// passed by reference to the engine operations.
#pragma once

#include <cstdint>
#include <string>

#include "terrain/operation/outcome.h"
#include "terrain/raster/raster_layout.h"

namespace orvanta {

struct TerrainState {
    std::int32_t rows = 0;      // raster rows, the picture height
    std::int32_t cols = 0;      // raster columns, the picture width
    double cellSize = 0.0;      // arc-seconds per cell: 30, 15, 7.5, 3.75 or 3
    std::int32_t minAlt = 0;    // lowest elevation found by the last import, metres
    std::int32_t maxAlt = 0;    // highest elevation found by the last import, metres
    std::int32_t altBand = 0;   // elevation-range class of the imported area, 1 to 6
    bool pictureEdited = false; // the view holds brush strokes not yet in the raster
    std::string demDir;         // folder of the last GTOPO30 or 3-second source
    std::string resampleExe;
    std::string tmfcompressExe;
    std::string tmf2bglExe;
    bool brushDown = false; // left button held on the picture
    std::int32_t brushAmount = 0;
    std::int32_t cursorAlt = 0; // elevation under the pointer at the last readout
};

// Why an operation on the terrain as it stands (an edit, an export, the BGL
// build) refuses it, when no raster header holds its size.
inline constexpr const char *kTerrainSizeRefusal = "the terrain's size does not fit a raster";

// Refused with kTerrainSizeRefusal when no raster header holds a terrain of
// this size (rasterHeaderHolds), else done. No terrain yet (0 x 0) is no
// refusal: the operation then finds no raster, or describes none.
Outcome terrainSizeOutcome(RasterSize size);

// The three SDK tools are looked for in the program's own folder, which ends
// in a path separator.
void setToolPaths(TerrainState &state, const std::string &programFolder);

} // namespace orvanta
