// A region of many degrees cut into areas that one import each can make:
// the areas of a grid, north-west first, row by row, the last row and
// column narrower, none overlapping. Plain C++, no Qt.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/arguments.h"

namespace orvanta::batch {

inline constexpr int kSmallestArea = 2;
inline constexpr int kLargestArea = 600; // the imports' largest width

struct GridArea {
    std::string name;      // the region's corner, then row and column: N51W001_00_03
    std::string latitude;  // the area's north-west corner, D:MMH: 50:57N
    std::string longitude; // 0:15W
    std::int64_t widthMinutes = 0;
    std::int64_t heightMinutes = 0;
};

// The areas of the region whose north-west corner is lat, lon and whose size
// is width x height minutes, in areas of `area` minutes a side; or why the
// region is refused (an area that is not even or not 2 to 600, a region
// beyond a pole or across 180 degrees).
Parsed<std::vector<GridArea>> gridAreas(const LocationFields &lat, const LocationFields &lon, std::int64_t widthMinutes,
                                        std::int64_t heightMinutes, std::int64_t area);

// A corner in signed minutes (north and east positive) as D:MMH, the
// minutes given to six decimals at most: 51:30N, 0:07.5S, 1:15W.
std::string cornerText(double signedMinutes, Axis axis);

} // namespace orvanta::batch
