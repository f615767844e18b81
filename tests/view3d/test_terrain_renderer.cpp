// The 3D drawing of the terrain, drawn headless in an EGL context on Mesa's
// surfaceless platform (llvmpipe where there is no GPU): the light follows
// Lambert's law as the shaded relief does, the camera puts a point where
// the perspective says, a change of cells redraws only around them, and a
// large terrain keeps to the triangle budget.
#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "tests/support/terrain_cells.h"
#include "view3d/headless_gl.h"
#include "view3d/terrain_renderer.h"

namespace orvanta {
namespace {

constexpr double kPi = 3.14159265358979323846;

using test::TerrainCells;

// One arc-second cells near the equator: about 30.9 m either way.
const ReliefScale kScale{0.05, 1.0};

class TerrainRendererTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        gl = HeadlessGl::create(&why);
        ASSERT_TRUE(gl) << why;
    }
    QImage draw(const TerrainCells &cells, const SceneView &view, int w = 400, int h = 300) {
        gl->renderer().setTerrain(cells.picture(), kScale);
        return redraw(view, w, h);
    }
    QImage redraw(const SceneView &view, int w = 400, int h = 300) {
        std::string why;
        QImage picture = gl->render(view, w, h, &why);
        EXPECT_FALSE(picture.isNull()) << why;
        return picture;
    }
    static bool isSky(const QImage &p, int x, int y) {
        const uchar *c = p.constScanLine(y) + 3 * x;
        return c[0] == kSkyColour[0] && c[1] == kSkyColour[1] && c[2] == kSkyColour[2];
    }
    std::unique_ptr<HeadlessGl> gl;
};

TEST_F(TerrainRendererTest, FlatTerrainIsOneShadeByLambertsLaw) {
    const TerrainCells flat(81, 81, [](int, int) { return 700; });
    // clang-format off
    const struct { double azimuth, altitude; } lights[] = {
        {315, 45}, {315, 30}, {90, 60}, {200, 10}, {0, 90},
    };
    // clang-format on
    for (const auto &light : lights) {
        SCOPED_TRACE(testing::Message() << "sun " << light.azimuth << "/" << light.altitude);
        SceneView view;
        view.sunAzimuth = light.azimuth;
        view.sunAltitude = light.altitude;
        view.exaggeration = 4; // no slope to exaggerate
        const QImage p = draw(flat, view);
        const int expected = static_cast<int>(1 + 254 * std::sin(light.altitude * kPi / 180) + 0.5);
        int terrain = 0;
        for (int y = 0; y < p.height(); ++y)
            for (int x = 0; x < p.width(); ++x) {
                if (isSky(p, x, y))
                    continue;
                ++terrain;
                const uchar *c = p.constScanLine(y) + 3 * x;
                ASSERT_LE(std::abs(c[0] - expected), 1) << x << "," << y;
                ASSERT_TRUE(c[0] == c[1] && c[1] == c[2]) << x << "," << y;
            }
        EXPECT_GT(terrain, p.width() * p.height() / 10);
    }
}

// A cone around the middle cell, on land at 100 m.
TerrainCells cone(int size, int radius, int height) {
    const int mid = size / 2;
    return TerrainCells(size, size, [=](int x, int y) {
        const double r = std::hypot(x - mid, y - mid);
        return 100 + static_cast<int>(r < radius ? height * (1 - r / radius) : 0);
    });
}

TEST_F(TerrainRendererTest, ConeIsBrighterOnItsSunlitSide) {
    const TerrainCells c = cone(101, 40, 800);
    // clang-format off
    const struct { double sun; int dx, dy; } cases[] = {
        {315, -1, -1}, // light from the north-west: the north-west flank, up left from above
        {135, 1, 1},
        {90, 1, 0},
    };
    // clang-format on
    for (const auto &k : cases) {
        SCOPED_TRACE(testing::Message() << "sun from " << k.sun);
        SceneView view;
        view.elevation = 89.9; // from above, north up
        view.sunAzimuth = k.sun;
        const QImage p = draw(c, view);
        const int cx = p.width() / 2, cy = p.height() / 2;
        const auto grey = [&](int x, int y) { return static_cast<int>(p.constScanLine(y)[3 * x]); };
        // Half way down the flank on the sun's side and on the far side.
        const int step = p.height() / 10;
        const int lit = grey(cx + k.dx * step, cy + k.dy * step);
        const int dark = grey(cx - k.dx * step, cy - k.dy * step);
        EXPECT_GT(lit, dark + 60) << lit << " against " << dark;
        // The flat land around keeps the flat shade.
        EXPECT_EQ(grey(cx - 3 * step, cy + 3 * step), static_cast<int>(1 + 254 * std::sin(kPi / 4) + 0.5));
    }
}

TEST_F(TerrainRendererTest, KnownCameraPutsThePeakAtItsPixel) {
    // A steep cone 1000 m over flat land at 100 m, seen from the south from
    // 5 degrees above the horizon: its top stands against the sky.
    const TerrainCells c = cone(101, 20, 1000);
    // clang-format off
    const struct { double distance, elevation; int w, h; } cameras[] = {
        {5000, 5, 400, 300}, {8000, 3, 640, 480}, {4000, 8, 300, 300},
    };
    // clang-format on
    for (const auto &k : cameras) {
        SCOPED_TRACE(testing::Message() << "distance " << k.distance << " elevation " << k.elevation);
        SceneView view;
        view.distance = k.distance;
        view.elevation = k.elevation;
        const QImage p = draw(c, view, k.w, k.h);
        // The camera looks at the middle of the elevations (600 m) above
        // the terrain's middle cell, where the peak stands.
        const double e = k.elevation * kPi / 180;
        const double eyeNorth = -k.distance * std::cos(e), eyeUp = 600 + k.distance * std::sin(e);
        const double toNorth = -eyeNorth, toUp = 1100 - eyeUp;
        const double depth = toNorth * std::cos(e) - toUp * std::sin(e);
        const double height = toNorth * std::sin(e) + toUp * std::cos(e);
        const double ndcY = height / depth / std::tan(15 * kPi / 180);
        const double expectedRow = (1 - ndcY) / 2 * k.h;
        const double expectedColumn = k.w / 2.0;
        int topRow = -1, topColumn = -1;
        for (int y = 0; y < p.height() && topRow < 0; ++y)
            for (int x = 0; x < p.width(); ++x)
                if (!isSky(p, x, y)) {
                    topRow = y;
                    topColumn = x;
                    break;
                }
        ASSERT_GE(topRow, 0);
        EXPECT_LE(std::abs(topRow + 0.5 - expectedRow), 2.0) << topRow << " against " << expectedRow;
        EXPECT_LE(std::abs(topColumn + 0.5 - expectedColumn), 2.0) << topColumn << " against " << expectedColumn;
    }
}

TerrainCells hills(int size) {
    return TerrainCells(size, size, [](int x, int y) {
        return 400 + static_cast<int>(150 * std::sin(x / 9.0) * std::cos(y / 13.0) + 60 * std::sin((x + y) / 5.0));
    });
}

TEST_F(TerrainRendererTest, ChangedCellsRedrawOnlyAroundThem) {
    TerrainCells cells = hills(300);
    SceneView view;
    view.elevation = 60;
    view.azimuth = 20;
    const int w = 500, h = 400;
    const QImage before = draw(cells, view, w, h);
    // A block raised to 600 m (within the elevations the terrain spans, so
    // the camera stays) where the tiles of 256 cells meet.
    const QRect block(250, 240, 12, 10);
    for (int y = block.top(); y <= block.bottom(); ++y)
        for (int x = block.left(); x <= block.right(); ++x)
            cells.set(x, y, 600);
    gl->renderer().cellsChanged(block);
    const QImage after = redraw(view, w, h);

    // Where the changed cells and their neighbours can show.
    const SceneCamera camera = sceneCamera(view, gl->renderer().extent(), w, h);
    const QMatrix4x4 toScreen = camera.projection * camera.view;
    double left = w, top = h, right = 0, bottom = 0;
    for (int corner = 0; corner < 8; ++corner) {
        const double col = corner & 1 ? block.right() + 3 : block.left() - 3;
        const double row = corner & 2 ? block.bottom() + 3 : block.top() - 3;
        const QVector3D ndc = toScreen.map(cellPosition(gl->renderer().extent(), col, row, corner & 4 ? 800 : 100));
        const double px = (ndc.x() + 1) / 2 * w, py = (1 - ndc.y()) / 2 * h;
        left = std::min(left, px);
        right = std::max(right, px);
        top = std::min(top, py);
        bottom = std::max(bottom, py);
    }
    const QRectF reach(QPointF(left - 2, top - 2), QPointF(right + 2, bottom + 2));
    int changed = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (std::memcmp(before.constScanLine(y) + 3 * x, after.constScanLine(y) + 3 * x, 3) != 0) {
                ++changed;
                ASSERT_TRUE(reach.contains(x + 0.5, y + 0.5)) << x << "," << y << " changed";
            }
    EXPECT_GT(changed, 50);

    // And the tiles built anew draw what a terrain drawn whole draws.
    gl->renderer().setTerrain(cells.picture(), kScale);
    EXPECT_EQ(redraw(view, w, h), after);
}

TEST_F(TerrainRendererTest, LargeTerrainKeepsToTheTriangleBudget) {
    const TerrainCells big = hills(3000); // 18 million triangles at full detail
    for (const double distance : {0.0, 20000.0, 3000.0}) {
        SCOPED_TRACE(distance);
        SceneView view;
        view.distance = distance;
        view.elevation = 20;
        const QImage p = draw(big, view, 800, 500);
        EXPECT_GT(gl->renderer().lastTriangles(), 0);
        EXPECT_LE(gl->renderer().lastTriangles(), kTriangleBudget);
        EXPECT_FALSE(isSky(p, 400, 250));
    }
}

TEST_F(TerrainRendererTest, SeaIsFlatAndBlue) {
    // Land on the west half, sea on the east, in every look.
    const TerrainCells coast(80, 80, [](int x, int y) { return x < 40 ? 300 + 7 * ((x * y) % 13) : 0; });
    for (const SceneLook look : {SceneLook::ShadedRelief, SceneLook::ElevationColours}) {
        SceneView view;
        view.elevation = 89.9;
        view.look = look;
        const QImage p = draw(coast, view);
        const uchar *sea = p.constScanLine(150) + 3 * 250;
        EXPECT_EQ(QColor(sea[0], sea[1], sea[2]), QColor(kSeaColour[0], kSeaColour[1], kSeaColour[2]));
    }
}

} // namespace
} // namespace orvanta

namespace orvanta {
namespace {

TEST_F(TerrainRendererTest, PixelsFindTheirCellsAndTheMarkerRingsItsCell) {
    const TerrainCells c = hills(120);
    SceneView view;
    view.elevation = 40;
    view.azimuth = 30;
    const int w = 400, h = 300;
    const QImage plain = draw(c, view, w, h);
    TerrainRenderer &r = gl->renderer();
    // A cell's top, projected, is found again from its pixel; the sky is
    // no cell.
    const SceneCamera camera = sceneCamera(view, r.extent(), w, h);
    for (const QPoint cell : {QPoint(60, 60), QPoint(30, 90), QPoint(100, 20)}) {
        const int e = 400 + static_cast<int>(150 * std::sin(cell.x() / 9.0) * std::cos(cell.y() / 13.0) +
                                             60 * std::sin((cell.x() + cell.y()) / 5.0));
        const QVector3D ndc = (camera.projection * camera.view).map(cellPosition(r.extent(), cell.x(), cell.y(), e));
        const QPointF pixel((ndc.x() + 1) / 2 * w, (1 - ndc.y()) / 2 * h);
        const std::optional<QPoint> found = r.cellAt(view, w, h, pixel);
        ASSERT_TRUE(found) << cell.x() << "," << cell.y();
        EXPECT_LE(std::abs(found->x() - cell.x()) + std::abs(found->y() - cell.y()), 2)
            << found->x() << "," << found->y() << " for " << cell.x() << "," << cell.y();
    }
    EXPECT_FALSE(r.cellAt(view, w, h, QPointF(2, 2)));

    r.setMarker(QPoint(60, 60));
    const QImage marked = redraw(view, w, h);
    r.setMarker(std::nullopt);
    EXPECT_EQ(redraw(view, w, h), plain);
    const QVector3D at = (camera.projection * camera.view).map(cellPosition(r.extent(), 60, 60, 500));
    const QPointF centre((at.x() + 1) / 2 * w, (1 - at.y()) / 2 * h);
    int changed = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (marked.pixel(x, y) != plain.pixel(x, y)) {
                ++changed;
                ASSERT_LT(std::hypot(x - centre.x(), y - centre.y()), 30) << x << "," << y;
            }
    EXPECT_GT(changed, 20);
}

} // namespace
} // namespace orvanta
