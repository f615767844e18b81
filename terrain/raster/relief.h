// Looks of the terrain picture for the screen: shaded relief and elevation
// colours. They are computed from the view's picture and drawn in its place;
// the picture itself is never changed by them.
//
// The shade is the usual hillshade of elevation rasters: Horn's slope from
// the 3 x 3 neighbourhood, the light from azimuth 315 degrees at an
// altitude of 45 degrees, shade 1 + 254 x cos(angle of incidence), 1 where
// the light does not reach. The horizontal scale is the metres of a cell at
// each row's latitude, so a terrain far north is not drawn steeper east-west
// than it is. At the borders the missing neighbours are extrapolated
// linearly from the two nearest cells, so the border cells are shaded too.
//
// Cells are read as signed 16-bit elevations, as the raw DEM export writes
// them: a negative cell is a depression.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace orvanta {

// The cells of a picture in the screen form, 3 bytes a cell: red the high
// byte, green the low byte, blue the zero flag. Row 0 is the northernmost.
struct PictureCells {
    const std::uint8_t *data = nullptr;
    std::ptrdiff_t stride = 0; // bytes from one row to the next
    std::int32_t cols = 0;
    std::int32_t rows = 0;
};

// Where the picture lies: the latitude of its top edge in signed degrees
// and its cell size in arc-seconds.
struct ReliefScale {
    double northLatitude = 0.0;
    double cellSize = 30.0;
};

// Metres of one degree of latitude on the mean sphere of the earth.
inline constexpr double kMetresPerDegree = 111194.92664455873;

inline std::int32_t signedElevation(const std::uint8_t *cell) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(cell[1] | (cell[0] << 8)));
}
inline bool isSea(const std::uint8_t *cell) { return cell[0] == 0 && cell[1] == 0 && cell[2] == 255; }

// The east-west and north-south size in metres of a cell of row y.
struct CellMetres {
    double eastWest;
    double northSouth;
};
CellMetres cellMetres(const ReliefScale &scale, std::int32_t y);

// The cells [x0, x1) x [y0, y1) of a picture: columns x, rows y.
struct CellWindow {
    std::int32_t x0 = 0;
    std::int32_t y0 = 0;
    std::int32_t x1 = 0;
    std::int32_t y1 = 0;
};

// Writes the shade of the window's cells into shade, one byte a cell at
// shade[y * shadeStride + x]. The window is clipped to the picture.
void shadeCells(const PictureCells &picture, const ReliefScale &scale, CellWindow window, std::uint8_t *shade,
                std::ptrdiff_t shadeStride);

// The whole picture, in bands of rows on `threads` threads (0: the worker
// threads' count, every core unless set).
void shadeAll(const PictureCells &picture, const ReliefScale &scale, std::uint8_t *shade, std::ptrdiff_t shadeStride,
              unsigned threads = 0);

// The lowest and highest signed elevation of the land cells (every cell
// but sea); {0, 0} when there is none.
struct ElevationSpan {
    std::int32_t low = 0;
    std::int32_t high = 0;
};
ElevationSpan elevationSpan(const PictureCells &picture, unsigned threads = 0);

// The elevation colours: a ramp from green over the low ground through
// yellow and brown to white over the highest, sea blue, each brightened or
// darkened by the shade (a flat cell keeps the ramp's colour). Writes red,
// green, blue.
class ElevationColours {
public:
    explicit ElevationColours(ElevationSpan span);
    void colour(const std::uint8_t *cell, std::uint8_t shade, std::uint8_t *rgb) const;

private:
    ElevationSpan span_;
    double perMetre_;
    std::uint8_t ramp_[256][3];
};

// Runs body(y0, y1) over bands of [0, rows) on up to `threads` threads (0:
// the worker threads' count), at least `minRows` rows a band; returns when
// all ended.
void forRowBands(std::int32_t rows, unsigned threads, std::int32_t minRows,
                 const std::function<void(std::int32_t, std::int32_t)> &body);

// The cores of the machine (at least 1).
unsigned machineCores();

} // namespace orvanta
