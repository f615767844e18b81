// The tiles of the published elevation collections that an area needs, named
// as each collection names its files, and whether the footprints of the
// sources at hand cover an area's cells.
//
// srtm          1 x 1 degree, named by the south-west corner: N47E008.hgt
// copernicus30  the same tiles at 1": Copernicus_DSM_COG_10_N47_00_E008_00_DEM.tif
// copernicus90  the same tiles at 3": Copernicus_DSM_COG_30_N47_00_E008_00_DEM.tif
// gtopo30       40 x 50 degree tiles named by the north-west corner
//               (W020N40.DEM, tile_name.h), and south of 60 S six tiles of
//               60 x 30 degrees, W180S60.DEM to E120S60.DEM
//
// Longitudes past 180 E (an area across the antimeridian) lie on the tiles
// west of it: 180.5 E is on W180.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvanta {

enum class TileScheme { Srtm, Copernicus30, Copernicus90, Gtopo30 };

// "srtm", "copernicus30", "copernicus90", "gtopo30".
const char *tileSchemeName(TileScheme scheme);
std::optional<TileScheme> parseTileScheme(std::string_view name);

// A rectangle in signed degrees (east and north positive).
struct DegreeBox {
    double west = 0, south = 0, east = 0, north = 0;
};

// Whether the insides of two rectangles meet (touching edges do not).
bool boxesMeet(const DegreeBox &a, const DegreeBox &b);

struct SchemeTile {
    std::string name;
    DegreeBox extent; // west in [-180, 180)
};

// An area as the fields give it: from its north-west corner (north, west;
// signed degrees) widthMinutes east and heightMinutes south.
struct ImportArea {
    double north = 0;
    double west = 0;
    double widthMinutes = 0;
    double heightMinutes = 0;
};

// The tiles whose inside meets the area's, west to east within each row of
// tiles, north to south, each once; the parts of the area beyond the poles
// have no tiles.
std::vector<SchemeTile> tilesForArea(TileScheme scheme, const ImportArea &area);

// The area of an import: a grid of cells cellDegrees square whose cell
// (0, 0) has its north-west corner at (north, west).
struct CellGrid {
    double west = 0, north = 0, cellDegrees = 0;
    int cols = 0, rows = 0;
};

// The rectangle the grid's cells cover.
DegreeBox gridBoxOf(const CellGrid &grid);

// Whether a cell of grid has its centre inside box (not on its edge).
bool holdsCellCentre(const CellGrid &grid, const DegreeBox &box);

// Whether the centre of every cell of grid that lies inside part is inside
// one of the footprints. A footprint covers longitudes 360 degrees apart
// from its own only when wrap is set (the imports take a source on 180 W for
// an area's cells past 180 E).
bool cellsCovered(const CellGrid &grid, const DegreeBox &part, const std::vector<DegreeBox> &footprints,
                  bool wrap = false);

// The tiles of the scheme that hold the centre of a cell of grid outside
// every footprint, in the order of tilesForArea; a footprint 360 degrees
// from the cells covers them.
std::vector<SchemeTile> missingTiles(TileScheme scheme, const CellGrid &grid, const std::vector<DegreeBox> &footprints);

} // namespace orvanta
