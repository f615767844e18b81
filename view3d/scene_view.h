// What a 3D view of the terrain shows and from where: the camera around a
// point of the terrain, the vertical exaggeration, the light and the
// colours. Plain numbers, the same for the window and for the batch
// program's pictures, so both draw one picture from one set of them.
#pragma once

#include <QMatrix4x4>
#include <QPointF>
#include <QVector3D>

#include "terrain/raster/relief.h"

namespace orvanta {

// The colours of the terrain: the main view's looks.
enum class SceneLook { StoredColours, ShadedRelief, ElevationColours };

struct SceneView {
    // The compass direction the camera looks towards (0 north, 90 east) and
    // its height above the horizon as seen from the point it looks at, in
    // degrees.
    double azimuth = 0.0;
    double elevation = 35.0;
    // Metres from the camera to the point it looks at; 0: far enough for
    // the whole terrain to be in view.
    double distance = 0.0;
    double exaggeration = 1.0;
    SceneLook look = SceneLook::ShadedRelief;
    // The light, as the shaded relief's: from the compass direction
    // sunAzimuth, sunAltitude degrees above the horizon.
    double sunAzimuth = 315.0;
    double sunAltitude = 45.0;
    // The point looked at, in metres east and north of the terrain's centre.
    double panEast = 0.0;
    double panNorth = 0.0;
};

inline constexpr double kMinExaggeration = 1.0;
inline constexpr double kMaxExaggeration = 10.0;
// The vertical angle of view, degrees.
inline constexpr double kFieldOfView = 30.0;

// Where the terrain's cells lie in the scene: east and north metres from
// the terrain's centre, up metres of elevation. Column c of row r lies at
// east (c - (cols - 1) / 2) x the row's cell width, north ((rows - 1) / 2 - r)
// x the cell height, so distances along the ground are true at each row's
// latitude.
struct SceneExtent {
    std::int32_t cols = 0;
    std::int32_t rows = 0;
    ReliefScale scale;
    double halfWidth = 0.0;  // metres east of the centre to the farthest cell
    double halfHeight = 0.0; // metres north of the centre to the first row
    ElevationSpan span;      // of every cell, sea included
};
SceneExtent sceneExtent(std::int32_t cols, std::int32_t rows, const ReliefScale &scale, ElevationSpan span);

// The scene position of a cell's centre at elevation metres (not yet
// exaggerated).
QVector3D cellPosition(const SceneExtent &extent, double col, double row, double elevation);
// The cell (column, row, fractional) under a scene position; outside the
// terrain it lies beyond its bounds.
QPointF positionCell(const SceneExtent &extent, const QVector3D &position);

// The camera of a view of a picture of width x height pixels.
struct SceneCamera {
    QVector3D eye;
    QVector3D target;
    double distance = 0.0;
    double nearPlane = 1.0;
    double farPlane = 2.0;
    QMatrix4x4 view;
    QMatrix4x4 projection;
    // Pixels a metre spans at one metre from the eye, across the height.
    double pixelsPerRadian = 1.0;
};
SceneCamera sceneCamera(const SceneView &view, const SceneExtent &extent, int width, int height);

// The distance from which the whole terrain is in view of the view's
// camera, with a little room around it.
double wholeTerrainDistance(const SceneView &view, const SceneExtent &extent, int width, int height);

} // namespace orvanta
