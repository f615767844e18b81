// The GeoTIFF writer of Export GeoTIFF: 16-bit signed elevations in WGS 84
// degrees, in tiles of 256 x 256 cells, each row of a tile differenced
// (the TIFF horizontal predictor) and DEFLATE-compressed at its fastest
// level. The tiles are cut and compressed on the worker threads, a band of
// tiles at a time, and written in their order by the calling thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "terrain/raster/raster_layout.h"

namespace orvanta {

struct GeoTiffLayout {
    std::int32_t cols = 0, rows = 0;
    double west = 0, north = 0; // cell (0, 0)'s north-west corner, degrees
    double cellDegrees = 0;
    // 64-bit offsets: needed past 4 GiB, so the writer takes it where the
    // tiles could reach that even uncompressed.
    bool bigTiff = false;
};

inline constexpr std::int32_t kGeoTiffTileSide = 256;

// Whether a terrain of this size needs BigTIFF: its tiles, were none of them
// to compress, would pass the 32-bit offsets.
bool geoTiffNeedsBigTiff(RasterSize size);

struct GeoTiffSource {
    // Cells [col0, col0 + cols) of rows [row0, row0 + n) into `into`, a row
    // every `stride` cells; called on several threads at once, each for rows
    // and columns of its own. False stops the writing (the reason in errno).
    std::function<bool(std::int32_t row0, std::int32_t n, std::int32_t col0, std::int32_t cols, std::int16_t *into,
                       std::size_t stride)>
        read;
    // After each strip of tiles is written, on the calling thread: false
    // stops the writing (cancelled).
    std::function<bool(std::int64_t done, std::int64_t total)> progress;
};

enum class GeoTiffWritten { Done, ReadFailed, WriteFailed, Cancelled, OutOfMemory };

// Writes the GeoTIFF into `fd` (a regular file, written from its start: the
// offsets of the tiles are put in the header once they are known) on
// `threads` threads. On WriteFailed and ReadFailed, *error holds the errno.
GeoTiffWritten writeGeoTiff(int fd, const GeoTiffLayout &layout, const GeoTiffSource &source, unsigned threads,
                            int *error);

} // namespace orvanta
