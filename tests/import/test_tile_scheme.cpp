// The tiles an area needs: names in each collection's convention across the
// equator, the prime meridian, the antimeridian and south of 60 S, checked
// against a table and against the naming rules; and the coverage of a
// grid's cells by the footprints of sources.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "import/tile_name.h"
#include "import/tile_scheme.h"

using namespace orvanta;

namespace {

// Keeps the order of the tiles, so a comparison with a list of names checks the order and any
// repeats as well as which tiles are there.
std::vector<std::string> namesOf(const std::vector<SchemeTile> &tiles) {
    std::vector<std::string> names;
    for (const SchemeTile &t : tiles)
        names.push_back(t.name);
    return names;
}

// One area and the names it must give. north and west are its north-west corner in degrees;
// widthMinutes runs east from there and heightMinutes south. So 0.5, -0.5, 60, 60 is the box from
// 0.5 S to 0.5 N and 0.5 W to 0.5 E, which touches four one-degree tiles. The names are listed row
// by row from the north, and from west to east in a row, with E179 before W180 across the
// antimeridian.
struct AreaCase {
    const char *what;
    TileScheme scheme;
    double north, west, widthMinutes, heightMinutes;
    std::vector<std::string> names;
};

// clang-format off
const AreaCase kAreas[] = {
    {"one tile", TileScheme::Srtm, 47.5, 8.25, 30, 30, {"N47E008.hgt"}},
    {"edges on whole degrees take no neighbour", TileScheme::Srtm, 48, 8, 60, 60, {"N47E008.hgt"}},
    {"equator and prime meridian", TileScheme::Srtm, 0.5, -0.5, 60, 60,
     {"N00W001.hgt", "N00E000.hgt", "S01W001.hgt", "S01E000.hgt"}},
    {"antimeridian", TileScheme::Srtm, -16.5, 179.5, 60, 30, {"S17E179.hgt", "S17W180.hgt"}},
    {"south of 60 S", TileScheme::Srtm, -60.5, 10, 30, 60, {"S61E010.hgt", "S62E010.hgt"}},
    {"copernicus 1 second", TileScheme::Copernicus30, 0.5, -0.5, 60, 30,
     {"Copernicus_DSM_COG_10_N00_00_W001_00_DEM.tif", "Copernicus_DSM_COG_10_N00_00_E000_00_DEM.tif"}},
    {"copernicus 3 seconds", TileScheme::Copernicus90, 47.5, 8.5, 30, 30,
     {"Copernicus_DSM_COG_30_N47_00_E008_00_DEM.tif"}},
    {"copernicus across the antimeridian and the equator", TileScheme::Copernicus30, 0.25, 179.75, 30, 30,
     {"Copernicus_DSM_COG_10_N00_00_E179_00_DEM.tif", "Copernicus_DSM_COG_10_N00_00_W180_00_DEM.tif",
      "Copernicus_DSM_COG_10_S01_00_E179_00_DEM.tif", "Copernicus_DSM_COG_10_S01_00_W180_00_DEM.tif"}},
    {"copernicus 3 seconds across the antimeridian and the equator", TileScheme::Copernicus90, 0.25, 179.75, 30, 30,
     {"Copernicus_DSM_COG_30_N00_00_E179_00_DEM.tif", "Copernicus_DSM_COG_30_N00_00_W180_00_DEM.tif",
      "Copernicus_DSM_COG_30_S01_00_E179_00_DEM.tif", "Copernicus_DSM_COG_30_S01_00_W180_00_DEM.tif"}},
    {"copernicus 1 second south of 60 S", TileScheme::Copernicus30, -60.5, 10, 30, 60,
     {"Copernicus_DSM_COG_10_S61_00_E010_00_DEM.tif", "Copernicus_DSM_COG_10_S62_00_E010_00_DEM.tif"}},
    {"copernicus 3 seconds across the prime meridian south of 60 S", TileScheme::Copernicus90, -70.5, -0.25, 30, 30,
     {"Copernicus_DSM_COG_30_S71_00_W001_00_DEM.tif", "Copernicus_DSM_COG_30_S71_00_E000_00_DEM.tif"}},
    {"gtopo30 prime meridian inside a tile", TileScheme::Gtopo30, 39.25, -0.5, 60, 60, {"W020N40.DEM"}},
    {"gtopo30 across a tile seam at 40 N", TileScheme::Gtopo30, 40.5, 19.5, 60, 60,
     {"W020N90.DEM", "E020N90.DEM", "W020N40.DEM", "E020N40.DEM"}},
    {"gtopo30 across the equator and the antimeridian", TileScheme::Gtopo30, 10.5, 179.5, 60, 60,
     {"E140N40.DEM", "W180N40.DEM"}},
    {"gtopo30 across 60 S", TileScheme::Gtopo30, -59.5, -0.5, 60, 60,
     {"W020S10.DEM", "W060S60.DEM", "E000S60.DEM"}},
    {"gtopo30 south of 60 S across the antimeridian", TileScheme::Gtopo30, -70, 179.5, 60, 60,
     {"E120S60.DEM", "W180S60.DEM"}},
};
// clang-format on

TEST(TileScheme, AreasNeedTheTilesOfTheTable) {
    // Vectors compare element by element, so a right set of tiles in another order fails too.
    for (const AreaCase &c : kAreas)
        EXPECT_EQ(
            namesOf(tilesForArea(
                c.scheme,
                {.north = c.north, .west = c.west, .widthMinutes = c.widthMinutes, .heightMinutes = c.heightMinutes})),
            c.names)
            << c.what;
}

// The corner a name stands for, read back by the collection's rule.
struct Corner {
    // Signed whole degrees, north and east positive. Which edge lat stands for depends on the
    // scheme: the south edge for the one-degree tiles, the north edge for GTOPO30.
    int lat, lon;
};

// Reads the corner from the name alone, so that the caller can hold it against the extent that
// tilesForArea reported for the same tile.
Corner cornerOfName(TileScheme scheme, const std::string &name) {
    std::smatch m;
    // parseTileName goes by character position and checks no pattern, so this branch reports no
    // malformed name; the caller checks the extension itself.
    if (scheme == TileScheme::Gtopo30) {
        const TileCorner c = parseTileName(name);
        return {c.north, c.west};
    }
    // The three patterns number their groups alike: 1 and 2 are the latitude's letter and digits,
    // 3 and 4 the longitude's. The code below relies on that to read a match without asking which
    // scheme it was.
    static const std::regex srtm(R"(^([NS])(\d\d)([EW])(\d\d\d)\.hgt$)"),
        glo30(R"(^Copernicus_DSM_COG_10_([NS])(\d\d)_00_([EW])(\d\d\d)_00_DEM\.tif$)"),
        glo90(R"(^Copernicus_DSM_COG_30_([NS])(\d\d)_00_([EW])(\d\d\d)_00_DEM\.tif$)");
    const std::regex &rule = scheme == TileScheme::Srtm ? srtm : scheme == TileScheme::Copernicus30 ? glo30 : glo90;
    if (!std::regex_match(name, m, rule)) {
        // ADD_FAILURE rather than an ASSERT macro, since those return without a value and cannot
        // stand in a function that returns a Corner.
        ADD_FAILURE() << name << " breaks the rule of " << tileSchemeName(scheme);
        // No latitude or longitude reaches 999, so the caller's comparisons with the extent fail
        // as well.
        return {999, 999};
    }
    // The digits hold only the size and the letter gives the sign: S61 reads as 61 * -1 = -61. A
    // 00 stays 0 with either letter.
    const int lat = std::stoi(m[2]) * (m[1] == "S" ? -1 : 1);
    const int lon = std::stoi(m[4]) * (m[3] == "W" ? -1 : 1);
    return {lat, lon};
}

// Over areas all round the globe, in every scheme: each name follows its
// rule and names its tile's corner (south-west, or north-west for GTOPO30),
// the tiles have their collection's sizes, and together they hold every
// point of the area once.
TEST(TileScheme, EveryTileNamesItsCornerAndTheTilesHoldTheArea) {
    const TileScheme schemes[] = {TileScheme::Srtm, TileScheme::Copernicus30, TileScheme::Copernicus90,
                                  TileScheme::Gtopo30};
    // 16 values of north by 17 of west give 272 areas a scheme. The steps of 11.75 and 21.5
    // degrees put the edges on whole degrees at times (-88, -41) and between them at others
    // (-76.25, -158.5).
    for (const TileScheme scheme : schemes)
        for (double north = -88; north <= 89.9; north += 11.75)
            for (double west = -180; west < 180; west += 21.5) {
                // In minutes: 1.5 degrees east and 2 degrees south. The most southerly areas start
                // at 88 S and so end exactly at the pole.
                const double width = 90, height = 120;
                const std::vector<SchemeTile> tiles = tilesForArea(
                    scheme, {.north = north, .west = west, .widthMinutes = width, .heightMinutes = height});
                std::set<std::string> unique;
                for (const SchemeTile &t : tiles) {
                    unique.insert(t.name);
                    const Corner c = cornerOfName(scheme, t.name);
                    if (scheme == TileScheme::Gtopo30) {
                        EXPECT_EQ(c.lat, t.extent.north) << t.name;
                        // The GTOPO30 row that starts at 60 S has tiles 60 degrees wide and 30
                        // high, down to the pole; the other rows have tiles 40 wide and 50 high.
                        const bool southern = t.extent.north == -60;
                        EXPECT_EQ(t.extent.east - t.extent.west, southern ? 60 : 40) << t.name;
                        EXPECT_EQ(t.extent.north - t.extent.south, southern ? 30 : 50) << t.name;
                        // The corner takes up the first seven characters, as in W020N40, and
                        // parseTileName looks no further, so the extension is checked apart.
                        EXPECT_EQ(t.name.substr(7), ".DEM");
                    } else {
                        EXPECT_EQ(c.lat, t.extent.south) << t.name;
                        EXPECT_EQ(t.extent.east - t.extent.west, 1) << t.name;
                        EXPECT_EQ(t.extent.north - t.extent.south, 1) << t.name;
                    }
                    EXPECT_EQ(c.lon, t.extent.west) << t.name;
                    // The west edge lies in -180 up to but not including 180: the tile just past
                    // the antimeridian must be the one of 180 W, not one of 180 E.
                    EXPECT_GE(t.extent.west, -180);
                    EXPECT_LT(t.extent.west, 180);
                }
                // The set folds equal names together, so the sizes differ as soon as one tile is
                // listed twice.
                EXPECT_EQ(unique.size(), tiles.size()) << "a tile twice";
                // Points of the area (past 180 E on the tiles of 180 W on).
                for (double y = north - 0.01; y > north - height / 60.0 && y > -90; y -= 0.61)
                    for (double x = west + 0.01; x < west + width / 60.0; x += 0.53) {
                        const double lon = x >= 180 ? x - 360 : x;
                        // Counts the tiles that hold the point: 0 is a gap and 2 an overlap. A
                        // tile owns its west and south edges but not its east and north ones, so a
                        // point on a seam is counted for one neighbour alone.
                        int holding = 0;
                        for (const SchemeTile &t : tiles)
                            holding += lon >= t.extent.west && lon < t.extent.east && y >= t.extent.south &&
                                       y < t.extent.north;
                        EXPECT_EQ(holding, 1) << tileSchemeName(scheme) << " " << y << " " << lon;
                    }
            }
}

// parseTileScheme must undo tileSchemeName for the four schemes. An unknown spelling or an empty
// text gives no value instead of falling back on some scheme.
TEST(TileScheme, SchemeNamesReadBack) {
    for (const TileScheme s :
         {TileScheme::Srtm, TileScheme::Copernicus30, TileScheme::Copernicus90, TileScheme::Gtopo30})
        EXPECT_EQ(parseTileScheme(tileSchemeName(s)), s);
    EXPECT_FALSE(parseTileScheme("SRTM"));
    EXPECT_FALSE(parseTileScheme(""));
}

// A grid of 30" cells over 47..48 N, 8..10 E.
const CellGrid kGrid{8, 48, 30.0 / 3600.0, 240, 120};

// A cell counts by its centre. The 240 columns of kGrid are 1/120 degree wide, so column 0 has its
// centre at 8 + 0.5/120 and column 120 is the first one east of 9 E.
TEST(Coverage, CellsAreCoveredByTheCentresTheFootprintsHold) {
    const DegreeBox whole = gridBoxOf(kGrid);
    // Two tiles side by side, each half a cell larger than its degree, as
    // the .hgt files lie.
    const double half = 0.5 / 1200;
    // The boxes are given as west, south, east, north. The two overlap by 1/1200 degree around 9
    // E, which is less than the half cell to the centre of column 120, so the west box reaches no
    // centre beyond its own degree.
    const DegreeBox west{8 - half, 47 - half, 9 + half, 48 + half}, east{9 - half, 47 - half, 10 + half, 48 + half};
    EXPECT_TRUE(cellsCovered(kGrid, whole, {west, east}));
    EXPECT_FALSE(cellsCovered(kGrid, whole, {west}));
    EXPECT_TRUE(cellsCovered(kGrid, DegreeBox{8, 47, 9, 48}, {west}));
    // A gap narrower than a cell between two footprints that holds a row of
    // cell centres is a gap; one that holds none is not.
    const double cell = kGrid.cellDegrees;
    // The centre of column 120 is at 9 E plus 0.5 cell, between the 0.4 where the first box ends
    // and the 0.6 where the second begins.
    EXPECT_FALSE(
        cellsCovered(kGrid, whole, {DegreeBox{8, 47, 9 + cell * 0.4, 48}, DegreeBox{9 + cell * 0.6, 47, 10, 48}}));
    // Here the first box ends at 0.6 cell and takes in the centre at 0.5; the next centre, at 1.5
    // cells, is already in the second box.
    EXPECT_TRUE(
        cellsCovered(kGrid, whole, {DegreeBox{8, 47, 9 + cell * 0.6, 48}, DegreeBox{9 + cell * 0.9, 47, 10, 48}}));
    // Many small footprints that tile the area cover it.
    std::vector<DegreeBox> quarters;
    // 8 by 4 boxes of a quarter degree, each holding 30 by 30 cells. No single box holds the area,
    // so the cover must come from all of them together.
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 4; ++j)
            quarters.push_back({8 + i * 0.25, 47 + j * 0.25, 8 + (i + 1) * 0.25, 47 + (j + 1) * 0.25});
    EXPECT_TRUE(cellsCovered(kGrid, whole, quarters));
    // Index 13 is i = 3, j = 1, the box 8.75..9 E, 47.25..47.5 N inside the area. Its 900 cells
    // then lie in no footprint.
    quarters.erase(quarters.begin() + 13);
    EXPECT_FALSE(cellsCovered(kGrid, whole, quarters));
}

TEST(Coverage, MissingTilesAreTheTilesWithUncoveredCells) {
    const double half = 0.5 / 1200;
    const DegreeBox west{8 - half, 47 - half, 9 + half, 48 + half};
    EXPECT_EQ(namesOf(missingTiles(TileScheme::Srtm, kGrid, {west})), std::vector<std::string>{"N47E009.hgt"});
    EXPECT_EQ(namesOf(missingTiles(TileScheme::Srtm, kGrid, {})),
              (std::vector<std::string>{"N47E008.hgt", "N47E009.hgt"}));
    EXPECT_EQ(namesOf(missingTiles(TileScheme::Copernicus90, kGrid, {west})),
              std::vector<std::string>{"Copernicus_DSM_COG_30_N47_00_E009_00_DEM.tif"});
    // The grid at 47..48 N lies wholly on the tile from 40 to 90 N, so the second box alone
    // settles it.
    EXPECT_TRUE(
        missingTiles(TileScheme::Gtopo30, kGrid, {DegreeBox{-20, -10, 20, 40}, DegreeBox{-20, 40, 20, 90}}).empty());
    // Past 180 E the cells are on the tiles of 180 W: a footprint given as
    // -180..-179 covers them, as one given as 180..181 does.
    const CellGrid across{179.5, 10, 30.0 / 3600.0, 120, 60};
    // The grid across runs from 179.5 to 180.5 E and from 9.5 to 10 N, half of it on each side of
    // the antimeridian.
    EXPECT_TRUE(
        missingTiles(TileScheme::Srtm, across, {DegreeBox{179, 9, 180, 10}, DegreeBox{-180, 9, -179, 10}}).empty());
    EXPECT_TRUE(
        missingTiles(TileScheme::Srtm, across, {DegreeBox{179, 9, 180, 10}, DegreeBox{180, 9, 181, 10}}).empty());
    EXPECT_EQ(namesOf(missingTiles(TileScheme::Srtm, across, {DegreeBox{179, 9, 180, 10}})),
              std::vector<std::string>{"N09W180.hgt"});
    EXPECT_EQ(namesOf(missingTiles(TileScheme::Srtm, across, {DegreeBox{-180, 9, -179, 10}})),
              std::vector<std::string>{"N09E179.hgt"});
    // The last argument lets a footprint match a whole turn away, so -180..-179 covers the cells
    // at 180..180.5. Without it, as in the check below, longitudes are compared as they stand and
    // those cells stay uncovered.
    EXPECT_TRUE(
        cellsCovered(across, gridBoxOf(across), {DegreeBox{179, 9, 180, 10}, DegreeBox{-180, 9, -179, 10}}, true));
    EXPECT_FALSE(cellsCovered(across, gridBoxOf(across), {DegreeBox{179, 9, 180, 10}, DegreeBox{-180, 9, -179, 10}}));
}

} // namespace
