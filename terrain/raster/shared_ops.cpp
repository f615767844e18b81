/*
 * Turns terrain state and typed values into display texts and plain numbers, through functions
 * that share no state.
 */
#include "terrain/raster/shared_ops.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "terrain/text/units.h"

namespace orvanta {

std::string shortestNumber(double value) {
    // A double's shortest form needs at most 24 characters, so the conversion always fits.
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, r.ptr);
}

static std::string altitudeText(const char *caption, std::int32_t metres) {
    return std::string(caption) + std::to_string(metres) + " (" + std::to_string(feetOf(metres)) + " ft)";
}

StatisticsTexts statisticsTexts(const TerrainState &s) {
    StatisticsTexts t;
    t.imageWidth = "Image Width " + std::to_string(s.cols);
    t.imageHeight = "Image Height " + std::to_string(s.rows);
    t.resolution = "Resolution " + shortestNumber(s.cellSize) + " ArcSec";
    t.maxAlt = altitudeText("Max Alt. ", s.maxAlt);
    t.minAlt = altitudeText("Min Alt. ", s.minAlt);
    return t;
}

double signedDegrees(double degrees, double minutes, int hemisphereIndex) {
    const double value = degrees + minutes / 60.0;
    // Negating after the sum carries the minutes along: 10 and 30 give -10.5, not -9.5.
    return hemisphereIndex != 0 ? -value : value;
}

std::optional<int> progressPosition(std::int64_t done, std::int64_t total) {
    if (total == 0)
        return std::nullopt;
    // Multiplying first keeps the fraction: 1 of 3 gives 33, where dividing first would give 0.
    return static_cast<int>(done * 100 / total);
}

int regionCells(double minutes, int cellsPerMinute) {
    const double cells = std::trunc(minutes * cellsPerMinute);
    // Written negated so that NaN, which fails every comparison, also lands here instead of
    // reaching the cast, where it would be undefined.
    if (!(cells > std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    if (cells > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    return static_cast<int>(cells);
}

} // namespace orvanta
