// Terrains whose size no raster holds, refused alike by the engine, the main
// window and orvanta-batch for every operation that reads or rewrites the
// terrain as it stands: from the terrain state alone, before anything is
// read, written or recorded. Sizes as the project file holds them: columns
// (its line 11), rows (line 10).
#pragma once

#include <cstdint>

namespace orvanta::test {

struct TerrainLimitCase {
    std::int32_t cols, rows;
    const char *why; // which limit, for the trace
};

inline constexpr const char *kTerrainLimitReason = "the terrain's size does not fit a raster";

inline constexpr TerrainLimitCase kTerrainLimitCases[] = {
    {900000000, 4, "a raster of 10.8 GB"},
    {37838, 37838, "a square just over 4 GiB"},
    {65536, 65536, "2^32 cells"},
    {0x7fffffff, 1, "one row of 2^31 - 1 cells"},
};

// The whole-terrain edits both front ends offer, by orvanta-batch's command
// and its argument (none: "").
struct WholeEditCommand {
    const char *command;
    const char *argument;
};
inline constexpr WholeEditCommand kWholeEditCommands[] = {
    {"flatten", ""},
    {"lower5", ""},
    {"scale", "120"},
    {"adjust", "-30"},
};

} // namespace orvanta::test
