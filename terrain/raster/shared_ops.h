// What the main window's shared operations compute: the statistics texts,
// the signed location of the north-west corner and the progress position.
// The window only puts these into its controls.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "terrain/raster/terrain_state.h"

namespace orvanta {

// The shortest text that reads back as the same double: 30, 7.5, 3.75.
std::string shortestNumber(double value);

struct StatisticsTexts {
    std::string imageWidth;  // "Image Width 240"
    std::string imageHeight; // "Image Height 120"
    std::string resolution;  // "Resolution 7.5 ArcSec"
    std::string maxAlt;      // "Max Alt. 1000 (3280 ft)"
    std::string minAlt;      // "Min Alt. 0 (0 ft)"
};
StatisticsTexts statisticsTexts(const TerrainState &state);

// degrees + minutes / 60, negated unless the hemisphere box has its first
// item (N or E) selected; no selection (-1) counts as south or west.
double signedDegrees(double degrees, double minutes, int hemisphereIndex);

// done x 100 / total in integer arithmetic; nothing for a total of 0.
std::optional<int> progressPosition(std::int64_t done, std::int64_t total);

// The samples of an import region along one side: the minutes typed times
// the cells per minute, truncated toward zero; values beyond the range of
// the region fields clamp to it.
int regionCells(double minutes, int cellsPerMinute);

} // namespace orvanta
