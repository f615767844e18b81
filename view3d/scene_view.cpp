/*
 * Turns a view and a terrain's size into camera matrices, and converts between cells and scene
 * positions. sceneExtent lays the grid out in metres around its centre; sceneCamera uses that
 * extent to place the eye, finding a distance through wholeTerrainDistance when the view gives
 * none. Both build their cameras with the same helper, so a distance found to fit also fits when
 * drawn. The functions keep no state between calls.
 */
#include "view3d/scene_view.h"

#include <algorithm>
#include <cmath>

namespace orvanta {

namespace {

constexpr double kPi = 3.14159265358979323846;

double radians(double degrees) { return degrees * kPi / 180.0; }

// The camera at distance metres from the point it looks at.
SceneCamera cameraAt(const SceneView &view, const SceneExtent &extent, double distance, int width, int height) {
    SceneCamera c;
    const double x = std::clamp(view.exaggeration, kMinExaggeration, kMaxExaggeration);
    const double a = radians(view.azimuth);
    const double e = radians(std::clamp(view.elevation, -89.9, 89.9));
    // Looks at the middle of the exaggerated heights: a span of 0 to 1000 m at exaggeration 2 puts
    // the target at 1000 m.
    c.target = QVector3D(static_cast<float>(view.panEast), static_cast<float>(view.panNorth),
                         static_cast<float>(x * (extent.span.low + extent.span.high) / 2.0));
    // Unit vector from the target back to the eye. Azimuth 0 and elevation 35 give (0, -0.82,
    // 0.57): the camera stands south of the target and above it, looking north.
    const QVector3D back(static_cast<float>(-std::sin(a) * std::cos(e)), static_cast<float>(-std::cos(a) * std::cos(e)),
                         static_cast<float>(std::sin(e)));
    // Perpendicular to back for any pair of angles, so north stays upwards on the screen even when
    // looking almost straight down.
    const QVector3D up(static_cast<float>(std::sin(a) * std::sin(e)), static_cast<float>(std::cos(a) * std::sin(e)),
                       static_cast<float>(std::cos(e)));
    c.distance = distance;
    c.eye = c.target + back * static_cast<float>(distance);
    const double depth = x * (static_cast<double>(extent.span.high) - extent.span.low) / 2.0;
    // Radius of the sphere around the terrain's box, with a metre added so that it is never zero.
    const double radius =
        std::sqrt(extent.halfWidth * extent.halfWidth + extent.halfHeight * extent.halfHeight + depth * depth) + 1.0;
    const double reach = std::hypot(view.panEast, view.panNorth) + radius;
    c.farPlane = distance + reach * 1.05 + 1.0;
    // The planes enclose the sphere: at distance 10000 and reach 2000 they lie at 7900 and 12101.
    // With the eye inside it the first term takes over, as the near plane must stay positive and a
    // far plane at most 10000 times as distant saves depth precision.
    c.nearPlane = std::max(c.farPlane * 1e-4, distance - reach * 1.05);
    c.view.lookAt(c.eye, c.target, up);
    const double aspect = height > 0 ? static_cast<double>(width) / height : 1.0;
    c.projection.perspective(static_cast<float>(kFieldOfView), static_cast<float>(aspect),
                             static_cast<float>(c.nearPlane), static_cast<float>(c.farPlane));
    // Something s metres long at d metres covers about s * pixelsPerRadian / d pixels. A picture
    // 600 pixels high gives 300 / tan(15 degrees), about 1120.
    c.pixelsPerRadian = (std::max(height, 1) / 2.0) / std::tan(radians(kFieldOfView) / 2.0);
    return c;
}

} // namespace

SceneExtent sceneExtent(std::int32_t cols, std::int32_t rows, const ReliefScale &scale, ElevationSpan span) {
    SceneExtent e;
    e.cols = cols;
    e.rows = rows;
    e.scale = scale;
    e.span = span;
    double widest = 0.0;
    // Rows differ in width with their latitude, and on a grid across the equator the widest is an
    // inner one, so all are looked at.
    for (std::int32_t r = 0; r < rows; ++r)
        widest = std::max(widest, cellMetres(scale, r).eastWest);
    // Measured between cell centres: 5 columns reach 2 cell widths to either side.
    e.halfWidth = std::max(cols - 1, 0) / 2.0 * widest;
    e.halfHeight = rows > 0 ? std::max(rows - 1, 0) / 2.0 * cellMetres(scale, 0).northSouth : 0.0;
    return e;
}

QVector3D cellPosition(const SceneExtent &extent, double col, double row, double elevation) {
    const CellMetres m = cellMetres(extent.scale, static_cast<std::int32_t>(std::floor(row)));
    // The centre cell lies at 0; of 5 columns the last is 2 widths east. Rows count southwards
    // while the scene's y grows northwards, hence the reversed difference.
    return QVector3D(static_cast<float>((col - (extent.cols - 1) / 2.0) * m.eastWest),
                     static_cast<float>(((extent.rows - 1) / 2.0 - row) * m.northSouth), static_cast<float>(elevation));
}

QPointF positionCell(const SceneExtent &extent, const QVector3D &position) {
    const double northSouth = cellMetres(extent.scale, 0).northSouth;
    // The row comes first because the cell width needed for the column depends on it. Rounding to
    // the nearest row below keeps a float result such as 6.9999 from using row 6's width.
    const double row = (extent.rows - 1) / 2.0 - position.y() / northSouth;
    const CellMetres m = cellMetres(extent.scale, static_cast<std::int32_t>(std::floor(row + 0.5)));
    return QPointF(position.x() / m.eastWest + (extent.cols - 1) / 2.0, row);
}

// Halves the range between 0 and a distance at which the surrounding sphere fits, testing the
// corners of the terrain's box with the real camera.
double wholeTerrainDistance(const SceneView &view, const SceneExtent &extent, int width, int height) {
    const double x = std::clamp(view.exaggeration, kMinExaggeration, kMaxExaggeration);
    const double depth = x * (static_cast<double>(extent.span.high) - extent.span.low) / 2.0;
    const double radius =
        std::sqrt(extent.halfWidth * extent.halfWidth + extent.halfHeight * extent.halfHeight + depth * depth) + 1.0;
    double halfAngle = radians(kFieldOfView) / 2.0;
    const double aspect = height > 0 ? static_cast<double>(width) / height : 1.0;
    // In a picture taller than wide the sideways angle is the tighter one: at 300 x 600 the half
    // angle falls from 15 to about 7.6 degrees.
    halfAngle = std::min(halfAngle, std::atan(std::tan(halfAngle) * aspect));
    // From this far the sphere around the terrain is in view whatever the
    // direction; nearer, the corners of the box around it tell.
    double far = radius / std::sin(halfAngle);
    double near = 0.0;
    const auto inView = [&](double distance) {
        const SceneCamera c = cameraAt(view, extent, distance, width, height);
        const QMatrix4x4 toScreen = c.projection * c.view;
        // The bits of corner choose east or west, north or south, high or low; corner 5 is east,
        // south, high.
        for (int corner = 0; corner < 8; ++corner) {
            const QVector4D p =
                toScreen * QVector4D(static_cast<float>(corner & 1 ? extent.halfWidth : -extent.halfWidth),
                                     static_cast<float>(corner & 2 ? extent.halfHeight : -extent.halfHeight),
                                     static_cast<float>(x * (corner & 4 ? extent.span.high : extent.span.low)), 1.0f);
            // A point is on the screen while |x| and |y| are at most w; 0.96 leaves a border of 4
            // percent of the half size. A w of 0 or less lies behind the eye, where the comparison
            // would mean nothing.
            const float margin = 0.96f * p.w();
            if (p.w() <= 0 || std::abs(p.x()) > margin || std::abs(p.y()) > margin)
                return false;
        }
        return true;
    };
    // Forty halvings narrow the range about a million million times. far ends as a distance that
    // passed the test, or as the sphere's distance if no nearer one did, which is why it is
    // returned and not the last mid.
    for (int i = 0; i < 40; ++i) {
        const double mid = (near + far) / 2.0;
        (inView(mid) ? far : near) = mid;
    }
    return far;
}

SceneCamera sceneCamera(const SceneView &view, const SceneExtent &extent, int width, int height) {
    // Any distance that is not positive asks for the whole terrain.
    const double distance = view.distance > 0 ? view.distance : wholeTerrainDistance(view, extent, width, height);
    return cameraAt(view, extent, distance, width, height);
}

} // namespace orvanta
