// Tile names, the import dialog's texts, the preview beside a tile.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "import/tile_name.h"
#include "tests/support/locale_guard.h"
#include "tests/support/temp_dir.h"

using namespace orvanta;
namespace fs = std::filesystem;

namespace {

// Parses a name held in a heap block of exactly its length, so that the
// address sanitizer reports any read past its end.
TileCorner parseExact(std::string_view name) {
    auto block = std::make_unique<char[]>(name.size());
    std::copy(name.begin(), name.end(), block.get());
    return parseTileName(std::string_view(block.get(), name.size()));
}

// A temporary folder in which touch(name) makes a file.
struct TileFolder : orvanta::test::TempDir {
    std::string touch(const std::string &name) const {
        std::ofstream(dir() / name) << "x";
        return file(name);
    }
};

std::string printfFixed(double lat, double lon) {
    char buf[800];
    std::snprintf(buf, sizeof buf, "Layout Location : %f %f", lat, lon);
    return buf;
}

} // namespace

TEST(TileName, ReadsTheCornerByCharacterPosition) {
    struct Case {
        const char *name;
        int west, north;
    } cases[] = {
        {"W020N40.DEM", -20, 40},
        {"E100S10.DEM", 100, -10},
        {"w020n40.dem", -20, 40},
        {"e100s10.dem", 100, -10},
        {"W122N37.dem", -122, 37},
        {"W180S90.DEM", -180, -90},
        // Short names: what is missing reads as no digits or as east/north.
        {"", 0, 0},
        {"W", 0, 0},
        {"W02", -2, 0},
        {"W020", -20, 0},
        {"W020S", -20, 0},
        {"W020S4", -20, -4},
        // atoi's reading: leading digits only, blanks and a sign allowed;
        // only characters 2-4 and 6-7 are digits of the corner.
        {"W0A0N40.DEM", 0, 40},
        {"E 20N 4.DEM", 20, 4},
        {"W-20N+4.DEM", 20, 4},
        {"W0200N40.DEM", -20, 0}, // a fourth digit pushes "N4" into the latitude
        {"X020Q40.DEM", 20, 40},  // any other letter means east and north
    };
    for (const auto &c : cases) {
        const TileCorner corner = parseExact(c.name);
        EXPECT_EQ(corner.west, c.west) << c.name;
        EXPECT_EQ(corner.north, c.north) << c.name;
    }
}

TEST(TileName, ExtentTextsAndSouthEdge) {
    struct Case {
        const char *name;
        int resolution;
        int south;
        const char *text;
    } cases[] = {
        {"W020N40.DEM", 30, -10, "DEM covers \n(N)   -10 to 40\n(E)   -20 to 20"},
        {"E100S10.DEM", 30, -60, "DEM covers \n(N)   -60 to -10\n(E)   100 to 140"},
        {"W122N37.dem", 3, 36, "DEM covers \n(N)   36 to 37\n(E)   -122 to -121"},
    };
    for (const auto &c : cases) {
        const TileExtent extent = tileExtent(c.resolution);
        const TileCorner corner = parseTileName(c.name);
        const int south = tileSouthEdge(corner, extent);
        EXPECT_EQ(south, c.south) << c.name;
        EXPECT_EQ(tileExtentText(south, corner.west, extent), c.text) << c.name;
    }
    EXPECT_EQ(tileExtent(30).height, 50);
    EXPECT_EQ(tileExtent(30).width, 40);
    EXPECT_EQ(tileExtent(3).height, 1);
    EXPECT_EQ(tileExtent(3).width, 1);
}

TEST(TileName, LayoutLocationIsCFixedNotation) {
    EXPECT_EQ(layoutLocationText(51.5, -1.25), "Layout Location : 51.500000 -1.250000");
    // The C library in the C locale is the reference for rounding, negative
    // zero and long numbers.
    const double values[][2] = {{0.0, -0.0},         {-0.0000004, 0.0000005}, {89.9999995, -179.9999995},
                                {0.1234565, 2.5e-6}, {1e20, -123456.7890125}, {40.0 - 1.0 / 120, -1e-300}};
    std::setlocale(LC_ALL, "C");
    for (const auto &v : values)
        EXPECT_EQ(layoutLocationText(v[0], v[1]), printfFixed(v[0], v[1]));
}

TEST(TileName, LayoutLocationIgnoresACommaLocale) {
    std::string underLocale, text;
    {
        const orvanta::test::LocaleGuard guard;
        ASSERT_NE(orvanta::test::useCommaDecimalLocale(), nullptr) << "the build makes this locale";
        underLocale = printfFixed(51.5, -1.25);
        text = layoutLocationText(51.5, -1.25);
    }
    ASSERT_EQ(underLocale, "Layout Location : 51,500000 -1,250000"); // the locale did take effect
    EXPECT_EQ(text, "Layout Location : 51.500000 -1.250000");
}

TEST(TileName, FolderAndFileName) {
    struct Case {
        const char *path, *folder, *name;
    } cases[] = {
        {"/data/dem/W020N40.DEM", "/data/dem/", "W020N40.DEM"},
        {"C:\\dem\\W020N40.DEM", "C:\\dem\\", "W020N40.DEM"},
        {"a/b\\W020N40.DEM", "a/b\\", "W020N40.DEM"},
        {"/W020N40.DEM", "/", "W020N40.DEM"},
        {"W020N40.DEM", "", "W020N40.DEM"},
        {"/data/dem/", "/data/dem/", ""},
        {"", "", ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(folderOf(c.path), c.folder) << c.path;
        EXPECT_EQ(fileNameOf(c.path), c.name) << c.path;
    }
}

TEST(TileName, PreviewBesideTheTile) {
    TileFolder t;
    const std::string folder = t.dir().string() + "/";

    // Exact name: the last three characters replaced.
    t.touch("w020n40.gif");
    EXPECT_EQ(previewPath(folder + "w020n40.dem"), folder + "w020n40.gif");

    // Tiles come in capitals beside a capital GIF.
    t.touch("W020N40.GIF");
    EXPECT_EQ(previewPath(folder + "W020N40.DEM"), folder + "W020N40.GIF");

    // With both cases present, the exact name wins; without it, the first
    // case-insensitive match in byte order.
    t.touch("E100S10.gIF");
    t.touch("E100S10.Gif");
    EXPECT_EQ(previewPath(folder + "E100S10.DEM"), folder + "E100S10.Gif");
    t.touch("E100S10.gif");
    EXPECT_EQ(previewPath(folder + "E100S10.DEM"), folder + "E100S10.gif");

    // A folder of that name is no picture; no match gives the "gif" path.
    fs::create_directory(t.dir() / "W122N37.GIF");
    EXPECT_EQ(previewPath(folder + "W122N37.DEM"), folder + "W122N37.gif");
    EXPECT_EQ(previewPath(folder + "missing/W122N37.DEM"), folder + "missing/W122N37.gif");

    // The rule is by characters, whatever the extension.
    EXPECT_EQ(previewPath(folder + "W020N40.D"), folder + "W020N4gif");
    EXPECT_EQ(previewPath("dem"), "gif");
    for (const char *shortPath : {"", "a", "ab"})
        EXPECT_EQ(previewPath(shortPath), "") << shortPath;
}
