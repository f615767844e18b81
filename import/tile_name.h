// Tile names and the texts of the import dialog. GTOPO30 tiles and 3-second
// DEMs are named by their north-west corner: a letter for east or west, three
// digits of longitude, a letter for north or south, two digits of latitude,
// then the extension (W020N40.DEM lies west of 20 W and south of 40 N). No
// header is read: the tile's place comes from its name alone.
#pragma once

#include <string>
#include <string_view>

#include "import/raw_tile.h"
#include "terrain/files/file_util.h"

namespace orvanta {

// The extent of the raw format of sourceResolution (raw_tile.h): 30
// (GTOPO30 tile) 50 x 40 degrees, 3 (three-second DEM) 1 x 1.
TileExtent tileExtent(int sourceResolution);

// The tile's north-west corner in whole signed degrees (east and north
// positive).
struct TileCorner {
    int west;
    int north;
};

// Reads a file name without its folder by character position (1-based):
// characters 2-4, read the way atoi reads (blanks, a sign, leading digits; no
// digits give 0), are the west longitude, negated when character 1 is 'W' or
// 'w'; characters 6-7 the same way are the north latitude, negated when
// character 5 is 'S' or 's'. Only those characters are read, and none past the
// end of a short name: missing digits read as 0, a missing letter as east or
// north.
TileCorner parseTileName(std::string_view fileName);

// The name parseTileName reads back as corner, without an extension:
// "W020N40", "E000S60" (east and north for 0).
std::string gtopo30TileName(TileCorner corner);

// The south edge of a tile whose north-west corner is known.
inline int tileSouthEdge(TileCorner corner, TileExtent extent) { return corner.north - extent.height; }

// "DEM covers \n(N)   <south> to <south+H>\n(E)   <west> to <west+W>". The
// tags stay "(N)" and "(E)" in every hemisphere; the signs tell.
std::string tileExtentText(int tileSouth, int tileWest, TileExtent extent);

// "Layout Location : <lat> <lon>", each number as C's "%f" gives it in the C
// locale (six decimals, '.' always, '-' for negatives), whatever the user's
// locale.
std::string layoutLocationText(double latitude, double longitude);

// The preview picture beside a tile: the path with its last three characters
// replaced by "gif". Tiles come as W020N40.DEM beside W020N40.GIF, so when no
// file of exactly that name exists, a regular file in the same folder whose
// name equals it ignoring ASCII letter case is taken (the first in byte order
// if several do). Returns the "gif" path itself when nothing matches, and ""
// for a path shorter than three characters, which has nothing to replace.
std::string previewPath(const std::string &tilePath);

} // namespace orvanta
