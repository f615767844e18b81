/*
 * Fills the tool paths by plain concatenation; without its trailing separator the folder's name
 * would fuse with theirs.
 */
#include "terrain/terrain_state.h"

namespace orvanta {

void setToolPaths(TerrainState &state, const std::string &programFolder) {
    state.resampleExe = programFolder + "resample.exe";
    state.tmfcompressExe = programFolder + "tmfcompress.exe";
    state.tmf2bglExe = programFolder + "tmf2bgl.exe";
}

} // namespace orvanta
