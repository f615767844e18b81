/*
 * Computes hillshade and elevation colours from picture cells, splitting the rows among threads.
 * Shading slides a window of three decoded rows down the picture, each row one cell wider on both
 * sides so that border cells need no special case. The elevation span is gathered band by band and
 * sets the scale of the colour ramp, and colour() then combines a cell's ramp colour with its
 * shade. Bands share only read-only input: shades go to separate rows, and spans are merged under
 * a mutex.
 */
#include "terrain/raster/relief.h"

#include "terrain/operation/worker_threads.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

namespace orvanta {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kAzimuth = 315.0 * kPi / 180.0;
constexpr double kAltitude = 45.0 * kPi / 180.0;

// The light's terms of the shade, times 254 so the shade is 1 + the result.
const float kSinAlt254 = static_cast<float>(254.0 * std::sin(kAltitude));
// At azimuth 315 the cosine is about 0.707 and the sine about -0.707, so these two come to about
// 127 and -127.
const float kCosAzCosAlt254 = static_cast<float>(254.0 * std::cos(kAzimuth) * std::cos(kAltitude));
const float kSinAzCosAlt254 = static_cast<float>(254.0 * std::sin(kAzimuth) * std::cos(kAltitude));

// Elevations of row y (which must lie in the picture) for the columns
// x0 - 1 .. x1, the columns beyond the picture extrapolated from the two
// nearest.
void decodeRow(const PictureCells &p, std::int32_t y, std::int32_t x0, std::int32_t x1, float *out) {
    const std::uint8_t *row = p.data + y * p.stride;
    const std::int32_t inside0 = std::max(x0 - 1, 0);
    const std::int32_t inside1 = std::min(x1 + 1, p.cols);
    // out[i] stands for column x0 - 1 + i. With x0 = 0 the copy starts at out[1], leaving out[0]
    // for the extrapolated column.
    float *o = out + (inside0 - (x0 - 1));
    for (std::int32_t x = inside0; x < inside1; ++x)
        *o++ = static_cast<float>(signedElevation(row + 3 * x));
    const auto at = [&](std::int32_t x) { return static_cast<float>(signedElevation(row + 3 * x)); };
    // Cells 10 and 14 at the west edge give 2 x 10 - 14 = 6 beyond it. A picture one column wide
    // repeats its cell, so it has no east-west slope.
    if (x0 - 1 < 0)
        out[0] = p.cols >= 2 ? 2 * at(0) - at(1) : at(0);
    if (x1 + 1 > p.cols) {
        const std::int32_t last = p.cols - 1;
        out[x1 - x0 + 1] = p.cols >= 2 ? 2 * at(last) - at(last - 1) : at(last);
    }
}

// Row y of the extended grid (y may be -1 or rows): a real row, or one
// extrapolated from the two nearest real rows.
void extendedRow(const PictureCells &p, std::int32_t y, std::int32_t x0, std::int32_t x1, float *out, float *scratch) {
    const std::size_t n = static_cast<std::size_t>(x1 - x0 + 2);
    if (y >= 0 && y < p.rows) {
        decodeRow(p, y, x0, x1, out);
        return;
    }
    const std::int32_t edge = y < 0 ? 0 : p.rows - 1;
    const std::int32_t next = y < 0 ? 1 : p.rows - 2;
    decodeRow(p, edge, x0, x1, out);
    // With a single row there is no second one to extend from: the edge row stands in for its
    // neighbour, and the north-south slope is 0.
    if (p.rows < 2)
        return;
    // Both rows already carry their extrapolated end columns, so the corners come out extended in
    // both directions. scratch must not overlap out.
    decodeRow(p, next, x0, x1, scratch);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = 2 * out[i] - scratch[i];
}

// Shades n cells from rows of n + 2 values; cell i has its centre at index i + 1. The centre value
// itself is not used, only its eight neighbours.
void shadeRow(const float *top, const float *mid, const float *bottom, std::int32_t n, float invEw8, float invNs8,
              std::uint8_t *out) {
    for (std::int32_t i = 0; i < n; ++i) {
        const float a = top[i], b = top[i + 1], c = top[i + 2];
        const float d = mid[i], f = mid[i + 2];
        const float g = bottom[i], h = bottom[i + 1], k = bottom[i + 2];
        // Horn's derivatives: west minus east, north minus south.
        const float x = ((a + d + d + g) - (c + f + f + k)) * invEw8;
        const float y = ((a + b + b + c) - (g + h + h + k)) * invNs8;
        // Ground falling east at 45 degrees has x = 1, y = 0: lit is about 179.6 - 127 = 52.6,
        // divided by 1.414 gives 37.2, and the shade is 38. Falling west, x = -1, it is 218.
        const float lit = kSinAlt254 - (y * kCosAzCosAlt254 - x * kSinAzCosAlt254);
        const float cang = lit / std::sqrt(1.0f + x * x + y * y);
        // Shades run from 1 to 255; 0 is never written.
        const float v = cang <= 0.0f ? 1.0f : 1.0f + cang;
        out[i] = static_cast<std::uint8_t>(v + 0.5f);
    }
}

} // namespace

// A cell size of 0 or less falls back to 30 arc-seconds, about 927 m north-south. Near latitude 60
// the east-west width is about half that. The latitude is taken at the row's middle, hence y +
// 0.5.
CellMetres cellMetres(const ReliefScale &scale, std::int32_t y) {
    const double cellSize = scale.cellSize > 0 ? scale.cellSize : 30.0;
    const double northSouth = cellSize / 3600.0 * kMetresPerDegree;
    const double latitude = scale.northLatitude - (y + 0.5) * cellSize / 3600.0;
    // Near a pole (or at a latitude typed beyond it) the width would reach
    // zero: keep it at a thousandth of the height.
    const double c = std::max(std::abs(std::cos(latitude * kPi / 180.0)), 1e-3);
    return {northSouth * c, northSouth};
}

void shadeCells(const PictureCells &p, const ReliefScale &scale, CellWindow window, std::uint8_t *shade,
                std::ptrdiff_t shadeStride) {
    const std::int32_t x0 = std::max(window.x0, 0);
    const std::int32_t y0 = std::max(window.y0, 0);
    const std::int32_t x1 = std::min(window.x1, p.cols);
    const std::int32_t y1 = std::min(window.y1, p.rows);
    // Also stops a picture without cells, so the row decoding below always has a real row to read.
    if (x0 >= x1 || y0 >= y1)
        return;
    const std::size_t n = static_cast<std::size_t>(x1 - x0 + 2);
    std::vector<float> buffer(4 * n);
    float *rows[3] = {buffer.data(), buffer.data() + n, buffer.data() + 2 * n};
    float *scratch = buffer.data() + 3 * n;
    // The rows just outside the window come from the picture where it has them, so neighbouring
    // bands meet without a seam.
    extendedRow(p, y0 - 1, x0, x1, rows[0], scratch);
    extendedRow(p, y0, x0, x1, rows[1], scratch);
    for (std::int32_t y = y0; y < y1; ++y) {
        extendedRow(p, y + 1, x0, x1, rows[2], scratch);
        const CellMetres m = cellMetres(scale, y);
        shadeRow(rows[0], rows[1], rows[2], x1 - x0, static_cast<float>(1.0 / (8.0 * m.eastWest)),
                 static_cast<float>(1.0 / (8.0 * m.northSouth)), shade + y * shadeStride + x0);
        // Only the pointers move: middle becomes top, bottom becomes middle, and the old top
        // buffer is overwritten by the next row.
        std::rotate(rows, rows + 1, rows + 3);
    }
}

void shadeAll(const PictureCells &p, const ReliefScale &scale, std::uint8_t *shade, std::ptrdiff_t shadeStride,
              unsigned threads) {
    forRowBands(p.rows, threads, 64, [&](std::int32_t y0, std::int32_t y1) {
        shadeCells(p, scale, {.x0 = 0, .y0 = y0, .x1 = p.cols, .y1 = y1}, shade, shadeStride);
    });
}

ElevationSpan elevationSpan(const PictureCells &p, unsigned threads) {
    ElevationSpan all{INT32_MAX, INT32_MIN};
    std::mutex merge;
    forRowBands(p.rows, threads, 64, [&](std::int32_t y0, std::int32_t y1) {
        // Starts inverted, so the first land cell sets both ends, and a band of nothing but sea
        // changes nothing when merged.
        ElevationSpan s{INT32_MAX, INT32_MIN};
        for (std::int32_t y = y0; y < y1; ++y) {
            const std::uint8_t *row = p.data + y * p.stride;
            for (std::int32_t x = 0; x < p.cols; ++x) {
                const std::uint8_t *cell = row + 3 * x;
                if (isSea(cell))
                    continue;
                const std::int32_t e = signedElevation(cell);
                s.low = std::min(s.low, e);
                s.high = std::max(s.high, e);
            }
        }
        const std::lock_guard<std::mutex> lock(merge);
        all.low = std::min(all.low, s.low);
        all.high = std::max(all.high, s.high);
    });
    // Still inverted means no band met land.
    if (all.low > all.high)
        return {};
    return all;
}

ElevationColours::ElevationColours(ElevationSpan span) : span_(span) {
    const double range = static_cast<double>(span.high) - span.low;
    // A span of 0 to 510 m gives 0.5 ramp steps a metre. Level land gives 0, which puts every land
    // cell on the first ramp entry.
    perMetre_ = range > 0 ? 255.0 / range : 0.0;
    struct Stop {
        double at;
        double r, g, b;
    };
    static constexpr Stop stops[] = {
        {0.00, 46, 112, 50}, {0.30, 150, 190, 96}, {0.55, 226, 212, 134}, {0.80, 150, 108, 64}, {1.00, 248, 248, 248}};
    for (int i = 0; i < 256; ++i) {
        const double t = i / 255.0;
        std::size_t s = 0;
        // Finds the pair of stops around t, ending at the last pair so that stops[s + 1] exists.
        // For i = 128, t is about 0.502, between 0.30 and 0.55; u is about 0.81 and the colour
        // 211, 208, 127.
        while (s + 2 < std::size(stops) && t > stops[s + 1].at)
            ++s;
        const Stop &a = stops[s];
        const Stop &b = stops[s + 1];
        const double u = std::clamp((t - a.at) / (b.at - a.at), 0.0, 1.0);
        ramp_[i][0] = static_cast<std::uint8_t>(a.r + (b.r - a.r) * u + 0.5);
        ramp_[i][1] = static_cast<std::uint8_t>(a.g + (b.g - a.g) * u + 0.5);
        ramp_[i][2] = static_cast<std::uint8_t>(a.b + (b.b - a.b) * u + 0.5);
    }
}

void ElevationColours::colour(const std::uint8_t *cell, std::uint8_t shade, std::uint8_t *rgb) const {
    static constexpr std::uint8_t sea[3] = {38, 92, 196};
    const std::uint8_t *base = sea;
    if (!isSea(cell)) {
        // Clamped, so a cell outside the span takes the nearest end colour instead of indexing
        // past the ramp.
        const double t = (signedElevation(cell) - span_.low) * perMetre_;
        base = ramp_[static_cast<int>(std::clamp(t, 0.0, 255.0))];
    }
    // A flat cell's shade (1 + 254 sin 45 degrees, about 181) keeps the
    // colour; lit slopes brighten it, slopes away from the light darken it.
    const unsigned factor = shade * 256u / 181u;
    // Shade 181 gives factor 256, which leaves the base unchanged. Shade 255 gives 360, taking 200
    // to 281, capped at 255.
    for (int i = 0; i < 3; ++i)
        rgb[i] = static_cast<std::uint8_t>(std::min(255u, (base[i] * factor) >> 8));
}

// hardware_concurrency() may return 0 when the count is unknown.
unsigned machineCores() { return std::max(1u, std::thread::hardware_concurrency()); }

void forRowBands(std::int32_t rows, unsigned threads, std::int32_t minRows,
                 const std::function<void(std::int32_t, std::int32_t)> &body) {
    if (rows <= 0)
        return;
    const std::int32_t wanted = static_cast<std::int32_t>(threads ? threads : workerThreads());
    const std::int32_t bands = std::clamp(rows / std::max(minRows, 1), 1, wanted);
    // Rounded up so the bands cover every row: 200 rows with minRows 64 and 8 threads make 3 bands
    // of 67, 67 and 66.
    const std::int32_t per = (rows + bands - 1) / bands;
    if (bands == 1) {
        body(0, rows);
        return;
    }
    std::vector<std::thread> workers;
    workers.reserve(static_cast<std::size_t>(bands - 1));
    for (std::int32_t b = 1; b < bands; ++b) {
        const std::int32_t y0 = b * per;
        const std::int32_t y1 = std::min(rows, y0 + per);
        // Rounding up can use the rows early: 10 rows in 8 bands take 2 each, leaving the last
        // three bands empty.
        if (y0 < y1)
            workers.emplace_back([&body, y0, y1] { body(y0, y1); });
    }
    // The calling thread takes the first band itself, so one thread fewer is started. body runs on
    // several threads at once and must allow that; the workers hold it by reference, which the
    // joins below keep valid.
    body(0, std::min(rows, per));
    for (std::thread &t : workers)
        t.join();
}

} // namespace orvanta
