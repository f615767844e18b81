#include "terrain/raster/footprint.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "terrain/raster/relief.h"

namespace orvanta {

std::vector<CellSpan> ringFootprint(const TerrainGrid &grid, const double *coords, const std::int32_t *ringSizes,
                                    std::int32_t ringCount) {
    std::vector<CellSpan> spans;
    if (grid.rows < 1 || grid.cols < 1 || !(grid.cellDegrees > 0))
        return spans;
    // Every point in cells of the grid: x east from the west edge, y south
    // from the north edge; cell (r, c) has its centre at (c + 0.5, r + 0.5).
    std::vector<double> xs, ys;
    std::int64_t total = 0;
    for (std::int32_t i = 0; i < ringCount; ++i)
        total += ringSizes[i];
    xs.reserve(static_cast<std::size_t>(total));
    ys.reserve(static_cast<std::size_t>(total));
    double top = INFINITY, bottom = -INFINITY;
    for (std::int64_t p = 0; p < total; ++p) {
        const double x = (coords[2 * p] - grid.west) / grid.cellDegrees;
        const double y = (grid.north - coords[2 * p + 1]) / grid.cellDegrees;
        if (!std::isfinite(x) || !std::isfinite(y))
            return spans;
        xs.push_back(x);
        ys.push_back(y);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
    }
    if (total < 3)
        return spans;
    // The rows whose centres lie between the highest and lowest point.
    const double firstRow = std::max(0.0, std::ceil(top - 0.5));
    const double lastRow = std::min(static_cast<double>(grid.rows) - 1, std::floor(bottom - 0.5));
    if (firstRow > lastRow)
        return spans;
    const auto row0 = static_cast<std::int32_t>(firstRow);
    const auto row1 = static_cast<std::int32_t>(lastRow);
    // Each edge crosses the centre lines of the rows with y1 <= yc < y2 (an
    // edge along a centre line counts once, at its lower end): the crossings
    // of each row, bucketed as the edges are walked.
    std::vector<std::vector<double>> crossings(static_cast<std::size_t>(row1 - row0 + 1));
    std::int64_t start = 0;
    for (std::int32_t ring = 0; ring < ringCount; ++ring) {
        const std::int64_t n = ringSizes[ring];
        for (std::int64_t k = 0; k < n; ++k) {
            const std::int64_t a = start + k, b = start + (k + 1) % n;
            double xa = xs[a], ya = ys[a], xb = xs[b], yb = ys[b];
            if (ya == yb)
                continue;
            if (ya > yb) {
                std::swap(xa, xb);
                std::swap(ya, yb);
            }
            const double from = std::max(firstRow, std::ceil(ya - 0.5));
            for (double r = from; r <= lastRow; ++r) {
                const double yc = r + 0.5;
                if (yc >= yb)
                    break;
                const double x = xa + (yc - ya) * (xb - xa) / (yb - ya);
                crossings[static_cast<std::size_t>(r - firstRow)].push_back(x);
            }
        }
        start += n;
    }
    for (std::int32_t r = row0; r <= row1; ++r) {
        std::vector<double> &xsOfRow = crossings[static_cast<std::size_t>(r - row0)];
        std::sort(xsOfRow.begin(), xsOfRow.end());
        for (std::size_t i = 0; i + 1 < xsOfRow.size(); i += 2) {
            // Cells whose centre c + 0.5 lies in [x0, x1).
            const double c0 = std::max(0.0, std::ceil(xsOfRow[i] - 0.5));
            const double c1 = std::min(static_cast<double>(grid.cols), std::ceil(xsOfRow[i + 1] - 0.5));
            if (c0 < c1)
                spans.push_back({r, static_cast<std::int32_t>(c0), static_cast<std::int32_t>(c1)});
        }
    }
    return spans;
}

std::vector<CellSpan> mergedSpans(std::vector<CellSpan> spans) {
    std::sort(spans.begin(), spans.end(),
              [](const CellSpan &a, const CellSpan &b) { return a.row != b.row ? a.row < b.row : a.col0 < b.col0; });
    std::vector<CellSpan> out;
    for (const CellSpan &s : spans) {
        if (!out.empty() && out.back().row == s.row && s.col0 <= out.back().col1)
            out.back().col1 = std::max(out.back().col1, s.col1);
        else
            out.push_back(s);
    }
    return out;
}

std::vector<double> circleRing(double lon, double lat, double metres) {
    std::vector<double> ring;
    ring.reserve(2 * kCirclePoints);
    const double dLat = metres / kMetresPerDegree;
    const double dLon = metres / (kMetresPerDegree * std::cos(lat * std::numbers::pi / 180.0));
    constexpr int steps = kCirclePoints - 1;
    for (int i = 0; i <= steps; ++i) {
        const double a = 2.0 * std::numbers::pi * (i % steps) / steps;
        ring.push_back(lon + dLon * std::cos(a));
        ring.push_back(lat + dLat * std::sin(a));
    }
    return ring;
}

} // namespace orvanta
