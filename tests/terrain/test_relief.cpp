// The shade and the elevation colours of the view, computed from picture
// cells: the shade beside gdaldem's hillshade of the same grid, and the
// parts of it that the view computes apart (bands of rows on many threads,
// the cells around a brush step) beside the whole.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "terrain/raster/relief.h"
#include "tests/support/file_bytes.h"

using namespace orvanta;
using orvanta::test::TempDir;

namespace {

// A picture in the screen form (red high byte, green low byte, blue zero
// flag) of cols x rows cells, with a row filler so the stride is not 3 x cols.
struct Picture {
    std::int32_t cols, rows;
    std::ptrdiff_t stride;
    std::vector<std::uint8_t> bytes;
    Picture(std::int32_t c, std::int32_t r) : cols(c), rows(r), stride(3 * c + 5), bytes(stride * r, 0) {}
    void set(int x, int y, int elevation) {
        std::uint8_t *cell = bytes.data() + y * stride + 3 * x;
        const auto v = static_cast<std::uint16_t>(static_cast<std::int16_t>(elevation));
        cell[0] = static_cast<std::uint8_t>(v >> 8);
        cell[1] = static_cast<std::uint8_t>(v & 255);
        cell[2] = v == 0 ? 255 : 0;
    }
    int get(int x, int y) const { return signedElevation(bytes.data() + y * stride + 3 * x); }
    PictureCells cells() const { return {bytes.data(), stride, cols, rows}; }
};

// Hills, a ridge, a valley, a basin below sea level and some roughness: a
// terrain with slopes of every direction and steepness. The heights grow
// with the cells, so the slopes are alike at every cell size.
Picture realLooking(std::int32_t cols, std::int32_t rows, double metresPerCell) {
    Picture p(cols, rows);
    const double k = metresPerCell / 90.0;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) {
            const double u = x, v = y;
            double e = k * 900 * std::exp(-((u - 20) * (u - 20) + (v - 14) * (v - 14)) / 60.0) +
                       k * 500 * std::exp(-((u - 45) * (u - 45) + (v - 30) * (v - 30)) / 150.0) +
                       k * 250 * std::sin(u / 4.0) * std::cos(v / 6.0) + k * 3 * u -
                       k * 420 * std::exp(-((u - 50) * (u - 50) + (v - 8) * (v - 8)) / 30.0);
            const unsigned h = static_cast<unsigned>(x * 73856093u ^ y * 19349663u);
            e += static_cast<double>(h % 23) - 11;
            p.set(x, y, static_cast<int>(std::lround(e)));
        }
    return p;
}

std::vector<std::uint8_t> shadeOf(const Picture &p, const ReliefScale &scale, unsigned threads) {
    std::vector<std::uint8_t> shade(static_cast<std::size_t>(p.cols * p.rows));
    shadeAll(p.cells(), scale, shade.data(), p.cols, threads);
    return shade;
}

// gdaldem's hillshade of the picture's elevations, as a raw grid in metres:
// cells of a degree's 111195 m of latitude on the mean sphere, and across
// that times the cosine of the terrain's middle latitude.
std::vector<std::uint8_t> gdaldemShade(const Picture &p, const ReliefScale &scale, const TempDir &dir) {
    const double northSouth = scale.cellSize / 3600 * 111194.93;
    const double middle = scale.northLatitude - p.rows / 2.0 * scale.cellSize / 3600;
    const CellMetres m{northSouth * std::cos(middle * 3.14159265358979 / 180), northSouth};
    std::vector<std::uint8_t> raw;
    for (int y = 0; y < p.rows; ++y)
        for (int x = 0; x < p.cols; ++x) {
            const auto v = static_cast<std::uint16_t>(static_cast<std::int16_t>(p.get(x, y)));
            raw.push_back(static_cast<std::uint8_t>(v & 255));
            raw.push_back(static_cast<std::uint8_t>(v >> 8));
        }
    orvanta::test::writeFile(dir.file("in.bil"), raw);
    FILE *hdr = std::fopen(dir.file("in.hdr").c_str(), "w");
    std::fprintf(hdr,
                 "BYTEORDER I\nLAYOUT BIL\nNROWS %d\nNCOLS %d\nNBANDS 1\nNBITS 16\nPIXELTYPE SIGNEDINT\n"
                 "ULXMAP %.9f\nULYMAP %.9f\nXDIM %.9f\nYDIM %.9f\n",
                 p.rows, p.cols, m.eastWest / 2, -m.northSouth / 2, m.eastWest, m.northSouth);
    std::fclose(hdr);
    const std::string command =
        "gdaldem hillshade -q -compute_edges -of EHdr '" + dir.file("in.bil") + "' '" + dir.file("out.bil") + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return orvanta::test::readAll(dir.file("out.bil"));
}

} // namespace

TEST(Relief, ShadeWithinOneGreyLevelOfGdaldem) {
    struct Case {
        const char *name;
        std::int32_t cols, rows;
        ReliefScale scale;
    } cases[] = {
        {"30 arc-seconds at the equator", 60, 44, {0.25, 30}},
        {"3 arc-seconds far north", 64, 48, {61.5, 3}},
        {"7.5 arc-seconds south", 50, 40, {-33.2, 7.5}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Picture p = realLooking(c.cols, c.rows, cellMetres(c.scale, 0).northSouth);
        TempDir dir;
        const std::vector<std::uint8_t> theirs = gdaldemShade(p, c.scale, dir);
        ASSERT_EQ(theirs.size(), static_cast<std::size_t>(c.cols * c.rows));
        const std::vector<std::uint8_t> ours = shadeOf(p, c.scale, 1);
        int worst = 0, shades = 0;
        for (int y = 0; y < c.rows; ++y)
            for (int x = 0; x < c.cols; ++x) {
                // gdaldem takes a corner's missing side neighbour as the corner
                // itself; every other border cell is extrapolated alike.
                if ((x == 0 || x == c.cols - 1) && (y == 0 || y == c.rows - 1))
                    continue;
                const int a = ours[static_cast<std::size_t>(y * c.cols + x)];
                const int b = theirs[static_cast<std::size_t>(y * c.cols + x)];
                worst = std::max(worst, std::abs(a - b));
                EXPECT_LE(std::abs(a - b), 1) << "cell " << x << ", " << y;
                shades |= 1 << (a / 32);
            }
        EXPECT_LE(worst, 1);
        // The terrain is lit and shadowed over most of the grey range.
        EXPECT_GE(__builtin_popcount(shades), 5);
    }
}

TEST(Relief, NegativeCellIsADepressionAndSeaIsFlat) {
    // A cell of -5 beside cells of 0 (sea): a hollow 5 m deep, so its
    // neighbours are barely shaded, not a cliff of 65 km.
    Picture p(9, 9);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 9; ++x)
            p.set(x, y, 0);
    p.set(4, 4, -5);
    const std::vector<std::uint8_t> shade = shadeOf(p, {51, 30}, 1);
    const int flat = shade[0];
    EXPECT_EQ(flat, 181); // 1 + 254 sin 45 degrees
    for (int y = 3; y <= 5; ++y)
        for (int x = 3; x <= 5; ++x)
            EXPECT_LE(std::abs(shade[static_cast<std::size_t>(y * 9 + x)] - flat), 2) << x << ", " << y;

    const ElevationSpan span = elevationSpan(p.cells(), 1);
    EXPECT_EQ(span.low, -5); // the sea cells are not land
    EXPECT_EQ(span.high, -5);
}

TEST(Relief, BandsAndRegionsGiveTheWholeShade) {
    const Picture p = realLooking(137, 301, 900);
    const ReliefScale scale{45.1, 30};
    const std::vector<std::uint8_t> one = shadeOf(p, scale, 1);
    for (unsigned threads : {2u, 3u, 7u, 16u})
        EXPECT_EQ(shadeOf(p, scale, threads), one) << threads << " threads";

    // A region, as after a brush step: the same shade as the whole, and
    // nothing written outside it.
    struct Region {
        int x0, y0, x1, y1;
    } regions[] = {{0, 0, 12, 12}, {130, 290, 137, 301}, {50, 60, 51, 61}, {-4, 100, 200, 103}};
    for (const Region &r : regions) {
        std::vector<std::uint8_t> part(one.size(), 7);
        shadeCells(p.cells(), scale, {.x0 = r.x0, .y0 = r.y0, .x1 = r.x1, .y1 = r.y1}, part.data(), p.cols);
        for (int y = 0; y < p.rows; ++y)
            for (int x = 0; x < p.cols; ++x) {
                const bool inside = x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1;
                const std::size_t i = static_cast<std::size_t>(y * p.cols + x);
                ASSERT_EQ(part[i], inside ? one[i] : 7) << x << ", " << y;
            }
    }
}

TEST(Relief, TinyPicturesAreShadedWithoutReadingBeyondThem) {
    for (auto [cols, rows] : {std::pair{1, 1}, {1, 5}, {5, 1}, {2, 2}}) {
        Picture p(cols, rows);
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < cols; ++x)
                p.set(x, y, 10 * x + 3 * y);
        const std::vector<std::uint8_t> shade = shadeOf(p, {10, 30}, 0);
        for (std::uint8_t s : shade)
            EXPECT_GE(s, 1);
    }
}

TEST(Relief, ElevationColoursSpanTheLandAndSeaIsBlue) {
    Picture p(3, 1);
    p.set(0, 0, 0); // sea
    p.set(1, 0, 100);
    p.set(2, 0, 2100);
    const ElevationSpan span = elevationSpan(p.cells(), 1);
    ASSERT_EQ(span.low, 100);
    ASSERT_EQ(span.high, 2100);
    const ElevationColours colours(span);
    std::uint8_t sea[3], low[3], high[3], lowDark[3];
    colours.colour(p.bytes.data(), 181, sea);
    colours.colour(p.bytes.data() + 3, 181, low);
    colours.colour(p.bytes.data() + 6, 181, high);
    colours.colour(p.bytes.data() + 3, 60, lowDark);
    EXPECT_GT(sea[2], sea[0] + 100); // blue
    EXPECT_GT(low[1], low[0]);       // green low ground
    EXPECT_GT(high[0], 230);         // white peaks
    EXPECT_GT(high[2], 230);
    for (int i = 0; i < 3; ++i)
        EXPECT_LT(lowDark[i], low[i] / 2); // a slope away from the light is darker
}
