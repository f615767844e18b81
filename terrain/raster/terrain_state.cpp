/*
 * Maps the raster layout's size check to a done or refused outcome, and fills the state's tool
 * paths by appending fixed file names to a folder.
 */
#include "terrain/raster/terrain_state.h"

#include "terrain/raster/raster_layout.h"

namespace orvanta {

Outcome terrainSizeOutcome(RasterSize size) {
    return rasterHeaderHolds(size) ? Outcome::success() : Outcome::refused(kTerrainSizeRefusal);
}

void setToolPaths(TerrainState &state, const std::string &programFolder) {
    state.resampleExe = programFolder + "resample.exe";
    state.tmfcompressExe = programFolder + "tmfcompress.exe";
    state.tmf2bglExe = programFolder + "tmf2bgl.exe";
}

} // namespace orvanta
