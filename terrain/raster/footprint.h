// The cells a shape covers on a terrain's grid: a cell belongs when its
// centre lies inside (an odd number of rings around it), the rule GDAL's
// rasteriser follows without all-touched, so a footprint here and a burn of
// the same shape there mark the same cells.
#pragma once

#include <cstdint>
#include <vector>

namespace orvanta {

// A terrain's grid in WGS 84: cell (row 0, col 0) has its north-west corner
// at (west, north); rows run south, columns east; cells cellDegrees square.
struct TerrainGrid {
    double west = 0;
    double north = 0;
    double cellDegrees = 0;
    std::int32_t cols = 0;
    std::int32_t rows = 0;
};

// Cells [col0, col1) of one row (0 = north).
struct CellSpan {
    std::int32_t row;
    std::int32_t col0;
    std::int32_t col1;
};

// The cells inside the rings, row by row from north to south, each row's
// spans west to east and apart; cells off the grid are left out. coords
// holds longitude, latitude pairs, ringSizes the points of each ring (a
// ring's closing point may repeat its first or not).
std::vector<CellSpan> ringFootprint(const TerrainGrid &grid, const double *coords, const std::int32_t *ringSizes,
                                    std::int32_t ringCount);

// The spans of several footprints as one: sorted north to south and west
// to east, overlapping and touching spans of a row joined.
std::vector<CellSpan> mergedSpans(std::vector<CellSpan> spans);

// A circle of `metres` on the ground around (lon, lat) as one closed ring
// of longitude, latitude pairs: metres are degrees of latitude on the mean
// sphere, and of longitude shrunk by the cosine of the centre's latitude.
std::vector<double> circleRing(double lon, double lat, double metres);

// The points of circleRing's ring (the closing one included).
inline constexpr std::int32_t kCirclePoints = 129;

} // namespace orvanta
