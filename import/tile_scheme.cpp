#include "import/tile_scheme.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "import/tile_name.h"

namespace orvanta {

namespace {

struct SchemeName {
    TileScheme scheme;
    const char *name;
};
constexpr SchemeName kSchemeNames[] = {{TileScheme::Srtm, "srtm"},
                                       {TileScheme::Copernicus30, "copernicus30"},
                                       {TileScheme::Copernicus90, "copernicus90"},
                                       {TileScheme::Gtopo30, "gtopo30"}};

// An edge computed from degrees and minutes lands a rounding error off the
// whole degree it means (47:20 less 20 minutes); such an edge is the degree.
double snapped(double v) {
    const double r = std::round(v);
    return std::fabs(v - r) < 1e-9 ? r : v;
}

// A whole longitude brought into [-180, 180).
int wrappedLongitude(int west) { return ((west + 180) % 360 + 360) % 360 - 180; }

std::string srtmName(int south, int west) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%c%02d%c%03d.hgt", south < 0 ? 'S' : 'N', std::abs(south), west < 0 ? 'W' : 'E',
                  std::abs(west));
    return buf;
}

std::string copernicusName(int south, int west, int arcSeconds) {
    char buf[80];
    std::snprintf(buf, sizeof buf, "Copernicus_DSM_COG_%d_%c%02d_00_%c%03d_00_DEM.tif", arcSeconds * 10,
                  south < 0 ? 'S' : 'N', std::abs(south), west < 0 ? 'W' : 'E', std::abs(west));
    return buf;
}

// A band of tiles of one size: its latitudes, and tiles `width` degrees wide
// from 180 W on.
struct TileBand {
    int south, north, width;
};

std::vector<TileBand> bandsOf(TileScheme scheme) {
    if (scheme == TileScheme::Gtopo30) {
        // The 40 x 50 degree tiles of raw_tile.h from the north pole to 60 S,
        // then one band of 60 x 30 degrees to the south pole.
        const TileExtent e = tileExtent(30);
        std::vector<TileBand> bands;
        for (int north = 90; north - e.height >= -60; north -= e.height)
            bands.push_back({north - e.height, north, e.width});
        bands.push_back({-90, -60, 60});
        return bands;
    }
    std::vector<TileBand> bands;
    for (int north = 90; north > -90; --north)
        bands.push_back({north - 1, north, 1});
    return bands;
}

std::string tileNameOf(TileScheme scheme, int south, int west, int north) {
    switch (scheme) {
    case TileScheme::Srtm:
        return srtmName(south, west);
    case TileScheme::Copernicus30:
        return copernicusName(south, west, 1);
    case TileScheme::Copernicus90:
        return copernicusName(south, west, 3);
    case TileScheme::Gtopo30:
        break;
    }
    return gtopo30TileName(TileCorner{west, north}) + ".DEM";
}

// The tiles meeting the box, each with the west edge it has in the box's
// own longitudes (past 180 for an area across the antimeridian).
struct PlacedTile {
    SchemeTile tile;
    double westInArea;
};

std::vector<PlacedTile> placedTiles(TileScheme scheme, const DegreeBox &area) {
    std::vector<PlacedTile> tiles;
    for (const TileBand &band : bandsOf(scheme)) {
        if (!(band.south < area.north && band.north > area.south))
            continue;
        const auto first = static_cast<int>(std::floor((area.west + 180) / band.width));
        const auto last = static_cast<int>(std::ceil((area.east + 180) / band.width)) - 1;
        for (int k = first; k <= last && k - first < 360 / band.width; ++k) {
            const int westInArea = -180 + k * band.width;
            const int west = wrappedLongitude(westInArea);
            SchemeTile t;
            t.name = tileNameOf(scheme, band.south, west, band.north);
            t.extent = DegreeBox{double(west), double(band.south), double(west + band.width), double(band.north)};
            tiles.push_back({std::move(t), double(westInArea)});
        }
    }
    return tiles;
}

// The cells of a grid axis whose centres lie in [from, to): [first, last).
std::pair<long long, long long> centresWithin(double origin, double step, long long count, double from, double to) {
    // centre k is origin + (k + 0.5) step, with step negative for rows
    // (running south).
    auto firstAtOrAfter = [&](double v) { return static_cast<long long>(std::ceil((v - origin) / step - 0.5 - 1e-9)); };
    long long a = 0, b = 0;
    if (step > 0) {
        a = firstAtOrAfter(from);
        b = firstAtOrAfter(to);
    } else {
        // Running south: centres in [from, to) are those with k above the
        // one at `to` and up to the one at `from`.
        a = static_cast<long long>(std::floor((to - origin) / step - 0.5 + 1e-9)) + 1;
        b = static_cast<long long>(std::floor((from - origin) / step - 0.5 + 1e-9)) + 1;
    }
    return {std::clamp(a, 0LL, count), std::clamp(b, 0LL, count)};
}

} // namespace

const char *tileSchemeName(TileScheme scheme) {
    for (const auto &n : kSchemeNames)
        if (n.scheme == scheme)
            return n.name;
    return "srtm";
}

std::optional<TileScheme> parseTileScheme(std::string_view name) {
    for (const auto &n : kSchemeNames)
        if (name == n.name)
            return n.scheme;
    return std::nullopt;
}

DegreeBox gridBoxOf(const CellGrid &g) {
    return DegreeBox{g.west, g.north - g.rows * g.cellDegrees, g.west + g.cols * g.cellDegrees, g.north};
}

bool boxesMeet(const DegreeBox &a, const DegreeBox &b) {
    return a.west < b.east && a.east > b.west && a.south < b.north && a.north > b.south;
}

std::vector<SchemeTile> tilesForArea(TileScheme scheme, const ImportArea &area) {
    const DegreeBox box{snapped(area.west), snapped(area.north - area.heightMinutes / 60.0),
                        snapped(area.west + area.widthMinutes / 60.0), snapped(area.north)};
    std::vector<SchemeTile> tiles;
    for (PlacedTile &p : placedTiles(scheme, box))
        tiles.push_back(std::move(p.tile));
    return tiles;
}

bool holdsCellCentre(const CellGrid &grid, const DegreeBox &box) {
    // Strictly inside: a footprint half a cell past its degree (a .hgt's)
    // touches the first centres beyond it only by rounding.
    constexpr double in = 1e-7;
    const auto [c0, c1] = centresWithin(grid.west, grid.cellDegrees, grid.cols, box.west + in, box.east - in);
    const auto [r0, r1] = centresWithin(grid.north, -grid.cellDegrees, grid.rows, box.south + in, box.north - in);
    return c0 < c1 && r0 < r1;
}

bool cellsCovered(const CellGrid &grid, const DegreeBox &part, const std::vector<DegreeBox> &footprints, bool wrap) {
    std::vector<DegreeBox> boxes;
    for (const DegreeBox &f : footprints)
        for (const double shift : {0.0, 360.0, -360.0}) {
            if (shift != 0 && !wrap)
                continue;
            const DegreeBox s{f.west + shift, f.south, f.east + shift, f.north};
            if (s.west < part.east && s.east > part.west && s.south < part.north && s.north > part.south)
                boxes.push_back(s);
        }
    // The part cut at every edge of a footprint inside it: each piece is
    // inside a footprint or outside all of them as a whole.
    std::vector<double> xs{part.west, part.east}, ys{part.south, part.north};
    for (const DegreeBox &b : boxes) {
        for (const double x : {b.west, b.east})
            if (x > part.west && x < part.east)
                xs.push_back(x);
        for (const double y : {b.south, b.north})
            if (y > part.south && y < part.north)
                ys.push_back(y);
    }
    std::sort(xs.begin(), xs.end());
    xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    for (std::size_t i = 0; i + 1 < xs.size(); ++i) {
        const auto [c0, c1] = centresWithin(grid.west, grid.cellDegrees, grid.cols, xs[i], xs[i + 1]);
        if (c0 >= c1)
            continue;
        for (std::size_t j = 0; j + 1 < ys.size(); ++j) {
            const auto [r0, r1] = centresWithin(grid.north, -grid.cellDegrees, grid.rows, ys[j], ys[j + 1]);
            if (r0 >= r1)
                continue;
            const bool inside = std::any_of(boxes.begin(), boxes.end(), [&](const DegreeBox &b) {
                return b.west <= xs[i] && b.east >= xs[i + 1] && b.south <= ys[j] && b.north >= ys[j + 1];
            });
            if (!inside)
                return false;
        }
    }
    return true;
}

std::vector<SchemeTile> missingTiles(TileScheme scheme, const CellGrid &grid,
                                     const std::vector<DegreeBox> &footprints) {
    const DegreeBox area = gridBoxOf(grid);
    std::vector<SchemeTile> missing;
    for (PlacedTile &p : placedTiles(scheme, area)) {
        const DegreeBox &e = p.tile.extent;
        const DegreeBox part{std::max(area.west, p.westInArea), std::max(area.south, e.south),
                             std::min(area.east, p.westInArea + (e.east - e.west)), std::min(area.north, e.north)};
        if (!cellsCovered(grid, part, footprints, true))
            missing.push_back(std::move(p.tile));
    }
    return missing;
}

} // namespace orvanta
