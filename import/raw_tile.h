// The headerless elevation files that Get Data reads, described as data: one
// descriptor for each source resolution, read by the tile names, the region
// extraction and both imports. A new raw format is a new row of the table.
//
// Both kinds are rows of 16-bit samples, north to south, west to east, with
// no header: a file's place comes from its name (tile_name.h).
#pragma once

#include <cstdint>

namespace orvanta {

// Degrees of latitude and longitude that one source file covers.
struct TileExtent {
    int height;
    int width;
};

struct RawTileFormat {
    int sourceResolution;  // the key: 30 GTOPO30 tile, 3 three-second DEM
    std::int64_t rows;     // samples north to south
    std::int64_t cols;     // samples west to east
    bool bigEndian;        // high byte first
    TileExtent extent;     // degrees the file covers
    int samplesPerDegree;  // along a row or a column
    bool regionAtLocation; // the region starts at the sample under its north-west
                           // corner; otherwise at the file's first sample
    int noData;            // the 16-bit pattern of the ocean, -9999
};

inline constexpr RawTileFormat kRawTileFormats[] = {
    // GTOPO30 tile: 4800 x 6000 samples, 50 x 40 degrees, 120 a degree.
    {.sourceResolution = 30,
     .rows = 6000,
     .cols = 4800,
     .bigEndian = true,
     .extent = {.height = 50, .width = 40},
     .samplesPerDegree = 120,
     .regionAtLocation = true,
     .noData = 55537},
    // Three-second DEM: 1201 x 1201 samples, one degree with both edges.
    {.sourceResolution = 3,
     .rows = 1201,
     .cols = 1201,
     .bigEndian = false,
     .extent = {.height = 1, .width = 1},
     .samplesPerDegree = 1200,
     .regionAtLocation = false,
     .noData = 55537},
};

// The descriptor of sourceResolution. Any other resolution is read as a
// GTOPO30 tile, the import dialog's default mode.
constexpr const RawTileFormat &rawTileFormat(int sourceResolution) {
    for (const RawTileFormat &f : kRawTileFormats)
        if (f.sourceResolution == sourceResolution)
            return f;
    return kRawTileFormats[0];
}

} // namespace orvanta
