// Resolution changes whose result no raster holds, refused alike by the
// engine, the main window and orvanta-batch: from the terrain state alone,
// before anything is read, written or recorded. Sizes as the project file
// holds them: columns (its line 11), rows (line 10), the cell size (line 15).
#pragma once

#include <cstdint>

namespace orvanta::test {

struct ResolutionLimitCase {
    const char *command; // orvanta-batch's: "double" or "sec3"
    double cellSize;
    std::int32_t cols, rows;
    const char *why; // which limit, for the trace
};

inline constexpr const char *kResolutionLimitReason = "the new size does not fit a raster";

inline constexpr ResolutionLimitCase kResolutionLimitCases[] = {
    {"double", 30, 900000000, 4, "a doubled file over 4 GiB"},
    {"double", 15, 1100000000, 1, "twice the columns over 2^31 - 1"},
    // The first doubling alone fits (32000 x 32000, 3 GB): the window used
    // to write it before the resampling by 2.5 was refused.
    {"sec3", 15, 16000, 16000, "the resampling by 2.5 over 4 GiB"},
    {"sec3", 7.5, 900000000, 1, "2.5 times the columns over 2^31 - 1"},
};

} // namespace orvanta::test
