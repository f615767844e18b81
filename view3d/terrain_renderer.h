// Draws the terrain as a lit mesh in perspective into the framebuffer of
// the OpenGL context current at the time (a window's or an offscreen one).
//
// The mesh is cut into square tiles of cells. Each frame draws every tile
// in view at a step of 1, 2, 4 ... cells chosen by its distance, so a
// triangle covers about the same pixels near and far, and coarsens them all
// together until the frame holds at most kTriangleBudget triangles. A
// tile's mesh at a step is built from the cells on first use and kept until
// its cells change; skirts hanging from the tiles' inner edges hide the
// cracks between neighbours drawn at different steps.
//
// Each vertex carries the slope of its cell (Horn's, as the shaded relief
// computes it, at full resolution whatever the step), so the light is the
// shaded relief's: 1 + 254 x the cosine of the angle of incidence on the
// exaggerated surface, 1 where the light does not reach. The shaded look
// draws that as grey; the other looks brighten or darken their colour by it
// as the elevation colours do. The sea lies flat and blue.
#pragma once

#include <QImage>
#include <QPoint>
#include <QPointF>
#include <QRect>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "terrain/raster/relief.h"
#include "view3d/scene_view.h"

namespace orvanta {

inline constexpr std::int64_t kTriangleBudget = 250000;
// The cells along a tile's side.
inline constexpr std::int32_t kTileCells = 256;

// The sky behind the terrain.
inline constexpr std::uint8_t kSkyColour[3] = {178, 200, 226};
// The sea.
inline constexpr std::uint8_t kSeaColour[3] = {38, 92, 196};

class TerrainRenderer {
public:
    TerrainRenderer();
    ~TerrainRenderer(); // the GL objects must be gone by then: release()
    TerrainRenderer(const TerrainRenderer &) = delete;
    TerrainRenderer &operator=(const TerrainRenderer &) = delete;

    // Loads the calls and builds the shaders in the current context; false
    // with the reason when it cannot.
    bool initialize(const std::function<void *(const char *)> &resolve, std::string *error);
    // Lets go of every GL object; the context must be current.
    void release();

    // The terrain to draw: the cells stay the caller's and must live until
    // the next setTerrain or clearTerrain. Every tile is built anew.
    void setTerrain(const PictureCells &cells, const ReliefScale &scale);
    void clearTerrain();
    bool hasTerrain() const;
    // The cells [x0, x1) x [y0, y1) changed in place: the tiles they touch
    // (and those whose slopes read them) are built anew at their next draw.
    void cellsChanged(const QRect &cells);
    // The colours, and the elevations the elevation colours span, change:
    // every tile is built anew.
    void refreshColours();

    const SceneExtent &extent() const;

    // A ring drawn around the cell (column, row) in every frame; none when
    // empty.
    void setMarker(std::optional<QPoint> cell);
    // The cell that the pixel (x, y) of a view width x height pixels shows,
    // found along the pixel's ray through the cells; none where it shows
    // the sky.
    std::optional<QPoint> cellAt(const SceneView &view, int width, int height, QPointF pixel) const;

    // Draws into the current framebuffer of width x height pixels.
    void draw(const SceneView &view, int width, int height);

    // The triangles of the last frame, and the tiles built for it.
    std::int64_t lastTriangles() const;
    int lastTilesBuilt() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

} // namespace orvanta
