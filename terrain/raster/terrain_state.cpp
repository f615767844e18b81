#include "terrain/raster/terrain_state.h"

#include "terrain/raster/raster_layout.h"

namespace orvanta {

Outcome terrainSizeOutcome(std::int64_t cols, std::int64_t rows) {
    return rasterHeaderHolds(cols, rows) ? Outcome::success() : Outcome::refused(kTerrainSizeRefusal);
}

void setToolPaths(TerrainState &state, const std::string &programFolder) {
    state.resampleExe = programFolder + "resample.exe";
    state.tmfcompressExe = programFolder + "tmfcompress.exe";
    state.tmf2bglExe = programFolder + "tmf2bgl.exe";
}

} // namespace orvanta
