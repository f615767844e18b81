/*
 * Draws the terrain as square tiles of triangles, coarser with distance, and keeps their buffers
 * on the graphics card between frames. setTerrain cuts the cells into tiles and measures their
 * boxes; draw skips tiles out of view, picks a step for the others within a triangle budget, and
 * builds the meshes it lacks. Changed cells or colours drop meshes, and the next draw rebuilds
 * them. The cells are read in place, so their owner must keep them alive. Calls that create or
 * delete OpenGL objects need the context of initialize to be current.
 */
#include "view3d/terrain_renderer.h"

#include "view3d/gl_table.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

namespace orvanta {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr std::uint8_t kWhite[3] = {255, 255, 255};
// Meshes not drawn in the last frame go once the kept ones pass this size.
constexpr std::size_t kKeptMeshBytes = std::size_t{256} << 20;

// Exaggeration is applied here to height and slope together, so changing it needs no new meshes.
// vGround carries the position on the ground to the marker ring.
const char *const kVertexShader = R"(#version 330 core
layout(location = 0) in vec3 position;
layout(location = 1) in vec2 slope;
layout(location = 2) in vec4 colour;
uniform mat4 viewProjection;
uniform float exaggeration;
out vec2 vSlope;
out vec4 vColour;
out vec2 vGround;
void main() {
    vSlope = slope * exaggeration;
    vColour = colour;
    vGround = position.xy;
    gl_Position = viewProjection * vec4(position.xy, position.z * exaggeration, 1.0);
}
)";

// The shade as the shaded relief computes it: 1 + 254 cos(incidence),
// rounded, 1 where the light does not reach; the shaded look draws it as
// grey, the others scale their colour by shade / 181 (a flat cell's shade
// under the usual light keeps its colour) as the elevation colours do.
const char *const kFragmentShader = R"(#version 330 core
in vec2 vSlope;
in vec4 vColour;
in vec2 vGround;
uniform vec3 light;
uniform int shadedLook;
uniform vec3 marker;
out vec4 fragColour;
void main() {
    vec3 rgb = floor(vColour.rgb * 255.0 + 0.5);
    if (vColour.a > 0.5) {
        vec3 n = vec3(-vSlope, 1.0);
        float cang = dot(n, light) / length(n);
        float shade = cang <= 0.0 ? 1.0 : floor(1.0 + 254.0 * cang + 0.5);
        rgb = shadedLook != 0 ? vec3(shade) : min(vec3(255.0), floor(rgb * floor(shade * 256.0 / 181.0) / 256.0));
    }
    if (marker.z > 0.0) {
        float d = distance(vGround, marker.xy);
        if (d > marker.z * 0.6 && d < marker.z)
            rgb = vec3(230.0, 30.0, 30.0);
    }
    fragColour = vec4(rgb / 255.0, 1.0);
}
)";

// One vertex as the graphics card reads it. The attribute pointers in buildMesh and the shader's
// locations 0, 1 and 2 follow this layout and have to change with it.
struct Vertex {
    // East, north and height in metres, not yet exaggerated.
    float position[3];
    float slope[2];
    std::uint8_t colour[4]; // red, green, blue, lit (255) or not (0)
};
// 12 + 8 + 4 bytes with no padding; sizeof(Vertex) is also the stride given to OpenGL.
static_assert(sizeof(Vertex) == 24);

// Plain handles with no destructor: a mesh has to go through dropMesh before it is forgotten, or
// its buffers stay on the card.
struct Mesh {
    GLuint vao = 0;
    GLuint vbo = 0;
    GLuint ibo = 0;
    GLsizei indices = 0;
    std::size_t bytes = 0;
    std::uint64_t usedAt = 0;
    // The colours are baked into the vertices, so a mesh serves just the look it was built for.
    SceneLook look = SceneLook::ShadedRelief;
};

// Neighbours share their edge: one tile's c1 is the next one's c0. The box is in scene metres, its
// heights not exaggerated.
struct Tile {
    std::int32_t c0 = 0, c1 = 0, r0 = 0, r1 = 0; // vertex columns and rows, inclusive
    float xMin = 0, xMax = 0, yMin = 0, yMax = 0;
    float zMin = 0, zMax = 0;
    std::map<std::int32_t, Mesh> meshes; // by step
};

} // namespace

struct TerrainRenderer::Impl {
    GlTable gl;
    // True from a successful initialize to release; OpenGL is called for the tiles only in that
    // time.
    bool ready = false;
    GLuint program = 0;
    GLint uViewProjection = -1, uExaggeration = -1, uLight = -1, uShadedLook = -1, uMarker = -1;

    // Refers to the caller's bytes; meshes are built from them long after setTerrain has returned.
    PictureCells cells;
    bool terrain = false;
    SceneExtent extent;
    std::optional<ElevationColours> colours;
    std::int32_t tilesAcross = 0, tilesDown = 0;
    std::vector<Tile> tiles;
    // Bytes of all living meshes: buildMesh adds and dropMesh subtracts.
    std::size_t keptBytes = 0;
    std::uint64_t frame = 0;
    std::int64_t triangles = 0;
    int built = 0;
    std::optional<QPoint> marker;

    // No bounds check. With a stride of 300, cell (2, 1) starts at byte 306.
    const std::uint8_t *cell(std::int32_t x, std::int32_t y) const { return cells.data + y * cells.stride + 3 * x; }
    float elevation(std::int32_t x, std::int32_t y) const {
        const std::uint8_t *c = cell(x, y);
        return static_cast<float>(signedElevation(c));
    }
    // An elevation of the grid extended by one cell all round, the cells
    // beyond the border extrapolated from the two nearest, as the shade
    // does.
    float extended(std::int32_t x, std::int32_t y) const {
        // Rows are settled first and columns in the recursion, so a corner such as (-1, -1) is
        // extrapolated in both directions. Border heights of 10 and then 13 give 2 * 10 - 13 = 7
        // beyond the edge, which carries the border's slope on.
        if (y < 0)
            return cells.rows >= 2 ? 2 * extended(x, 0) - extended(x, 1) : extended(x, 0);
        if (y >= cells.rows)
            return cells.rows >= 2 ? 2 * extended(x, cells.rows - 1) - extended(x, cells.rows - 2)
                                   : extended(x, cells.rows - 1);
        if (x < 0)
            return cells.cols >= 2 ? 2 * elevation(0, y) - elevation(1, y) : elevation(0, y);
        if (x >= cells.cols)
            return cells.cols >= 2 ? 2 * elevation(cells.cols - 1, y) - elevation(cells.cols - 2, y)
                                   : elevation(cells.cols - 1, y);
        return elevation(x, y);
    }

    // Resets the mesh afterwards, so dropping it twice does nothing.
    void dropMesh(Mesh &m) {
        if (m.vao)
            gl.DeleteVertexArrays(1, &m.vao);
        if (m.vbo)
            gl.DeleteBuffers(1, &m.vbo);
        if (m.ibo)
            gl.DeleteBuffers(1, &m.ibo);
        // keptBytes is unsigned; the min keeps it from wrapping below zero.
        keptBytes -= std::min(keptBytes, m.bytes);
        m = Mesh{};
    }
    void dropMeshes(Tile &t) {
        for (auto &[step, m] : t.meshes)
            dropMesh(m);
        t.meshes.clear();
    }
    void dropTiles() {
        for (Tile &t : tiles)
            dropMeshes(t);
        tiles.clear();
    }

    // Finds the box that draw tests against the view. It writes to its own tile alone, so tiles
    // can be measured in any order.
    void measureTile(Tile &t) const {
        float low = elevation(t.c0, t.r0), high = low;
        for (std::int32_t y = t.r0; y <= t.r1; ++y)
            for (std::int32_t x = t.c0; x <= t.c1; ++x) {
                // Sea counts as height 0, where vertex places it.
                const float e = isSea(cell(x, y)) ? 0.0f : elevation(x, y);
                low = std::min(low, e);
                high = std::max(high, e);
            }
        t.zMin = low;
        t.zMax = high;
        float xl = 0, xh = 0;
        bool first = true;
        // Row width changes with latitude, so the tile's east and west edges are not straight
        // lines north; the first, middle and last rows are sampled.
        for (const std::int32_t r : {t.r0, (t.r0 + t.r1) / 2, t.r1}) {
            const QVector3D a = cellPosition(extent, t.c0, r, 0);
            const QVector3D b = cellPosition(extent, t.c1, r, 0);
            xl = first ? a.x() : std::min(xl, a.x());
            xh = first ? b.x() : std::max(xh, b.x());
            xl = std::min(xl, b.x());
            xh = std::max(xh, a.x());
            first = false;
        }
        t.xMin = xl;
        t.xMax = xh;
        // Row r1 is the southernmost and therefore has the smallest y.
        t.yMin = cellPosition(extent, t.c0, t.r1, 0).y();
        t.yMax = cellPosition(extent, t.c0, t.r0, 0).y();
    }

    // Fills one vertex from the full grid whatever the mesh's step, so coarse tiles keep the
    // slopes of the real cells.
    void vertex(std::int32_t x, std::int32_t y, SceneLook look, Vertex &v) const {
        const std::uint8_t *c = cell(x, y);
        const bool sea = isSea(c);
        const QVector3D p = cellPosition(extent, x, y, sea ? 0.0 : elevation(x, y));
        v.position[0] = p.x();
        v.position[1] = p.y();
        v.position[2] = p.z();
        // Horn's slope of the 3 x 3 cells around, in metres a metre.
        const CellMetres m = cellMetres(extent.scale, y);
        const float a = extended(x - 1, y - 1), b = extended(x, y - 1), cc = extended(x + 1, y - 1);
        const float d = extended(x - 1, y), f = extended(x + 1, y);
        const float g = extended(x - 1, y + 1), h = extended(x, y + 1), k = extended(x + 1, y + 1);
        // The middle neighbours count twice, which makes 4 differences over 2 cells each, hence
        // the 8. Ground rising 10 m a cell eastwards with cells of 30 m gives -80 / 240 = -0.33,
        // and the slope stored below is +0.33.
        const double westMinusEast = ((a + d + d + g) - (cc + f + f + k)) / (8.0 * m.eastWest);
        const double northMinusSouth = ((a + b + b + cc) - (g + h + h + k)) / (8.0 * m.northSouth);
        v.slope[0] = static_cast<float>(-westMinusEast);  // rise eastwards
        v.slope[1] = static_cast<float>(northMinusSouth); // rise northwards
        // The fragment shader leaves a vertex with 0 here unshaded, so sea keeps its flat colour.
        // The copies below write three bytes and leave this one alone.
        v.colour[3] = sea ? 0 : 255;
        switch (look) {
        case SceneLook::ShadedRelief:
            std::memcpy(v.colour, sea ? kSeaColour : kWhite, 3);
            break;
        case SceneLook::StoredColours:
            // The cell's three stored bytes serve directly as red, green and blue.
            std::memcpy(v.colour, c, 3);
            break;
        case SceneLook::ElevationColours:
            if (sea)
                std::memcpy(v.colour, kSeaColour, 3);
            else
                colours->colour(c, 181, v.colour); // a flat cell's shade: the ramp's own colour
            break;
        }
    }

    // Every step-th cell and the last one in any case, so the tile always reaches its edge: 0 to
    // 10 by 4 gives 0, 4, 8, 10.
    static std::vector<std::int32_t> stops(std::int32_t from, std::int32_t to, std::int32_t step) {
        std::vector<std::int32_t> s;
        for (std::int32_t v = from; v < to; v += step)
            s.push_back(v);
        s.push_back(to);
        return s;
    }

    // Counts as stops does, by rounding up: 0 to 10 by 4 gives 13 / 4 + 1 = 4 columns. Skirts are
    // counted for all four sides, also those on the terrain's border that get none, so the result
    // is an upper bound.
    static std::int64_t trianglesOf(const Tile &t, std::int32_t step) {
        const std::int64_t nx = (t.c1 - t.c0 + step - 1) / step + 1;
        const std::int64_t ny = (t.r1 - t.r0 + step - 1) / step + 1;
        return 2 * (nx - 1) * (ny - 1) + 4 * (nx + ny);
    }

    // Builds vertices and indices in memory, then uploads them. The mesh already counts in
    // keptBytes on return, so the caller has to store it where dropMesh will find it.
    Mesh buildMesh(const Tile &t, std::int32_t step, SceneLook look) {
        const std::vector<std::int32_t> xs = stops(t.c0, t.c1, step);
        const std::vector<std::int32_t> ys = stops(t.r0, t.r1, step);
        const std::uint32_t nx = static_cast<std::uint32_t>(xs.size());
        const std::uint32_t ny = static_cast<std::uint32_t>(ys.size());
        std::vector<Vertex> vertices(static_cast<std::size_t>(nx) * ny);
        for (std::uint32_t j = 0; j < ny; ++j)
            for (std::uint32_t i = 0; i < nx; ++i)
                vertex(xs[i], ys[j], look, vertices[j * nx + i]);
        std::vector<std::uint32_t> indices;
        indices.reserve(static_cast<std::size_t>(trianglesOf(t, step)) * 3);
        for (std::uint32_t j = 0; j + 1 < ny; ++j)
            for (std::uint32_t i = 0; i + 1 < nx; ++i) {
                // The square's corners: a and b on the northern row, c and d below them, split
                // along b to c.
                const std::uint32_t a = j * nx + i, b = a + 1, c = a + nx, d = c + 1;
                indices.insert(indices.end(), {a, c, b, b, c, d});
            }
        // A skirt along each inner edge: the edge's vertices again, lowered
        // below the tile, so no gap shows where a neighbour's edge runs at
        // another step.
        const float skirtZ = t.zMin - 1.0f;
        // first and stride pick an edge out of the row-by-row grid: the west edge starts at 0 and
        // moves on by nx, the south edge starts at (ny - 1) * nx and moves on by 1.
        const auto skirt = [&](std::uint32_t first, std::uint32_t count, std::uint32_t stride) {
            const std::uint32_t base = static_cast<std::uint32_t>(vertices.size());
            for (std::uint32_t n = 0; n < count; ++n) {
                // Copied out before push_back, which may move the array. The copy keeps slope and
                // colour, so the skirt is shaded like the edge above it.
                Vertex v = vertices[first + n * stride];
                v.position[2] = skirtZ;
                vertices.push_back(v);
            }
            for (std::uint32_t n = 0; n + 1 < count; ++n) {
                const std::uint32_t a = first + n * stride, b = first + (n + 1) * stride;
                indices.insert(indices.end(), {a, base + n, b, b, base + n, base + n + 1});
            }
        };
        // An edge on the terrain's border has no neighbour and so needs no skirt.
        if (t.c0 > 0)
            skirt(0, ny, nx);
        if (t.c1 < cells.cols - 1)
            skirt(nx - 1, ny, nx);
        if (t.r0 > 0)
            skirt(0, nx, 1);
        if (t.r1 < cells.rows - 1)
            skirt((ny - 1) * nx, nx, 1);

        Mesh m;
        m.look = look;
        gl.GenVertexArrays(1, &m.vao);
        // Bound first because the vertex array records the attribute pointers and the index buffer
        // set after it; draw then needs to bind nothing else.
        gl.BindVertexArray(m.vao);
        gl.GenBuffers(1, &m.vbo);
        gl.BindBuffer(GL_ARRAY_BUFFER, m.vbo);
        gl.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(Vertex)), vertices.data(),
                      GL_STATIC_DRAW);
        gl.GenBuffers(1, &m.ibo);
        gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, m.ibo);
        gl.BufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(std::uint32_t)),
                      indices.data(), GL_STATIC_DRAW);
        gl.EnableVertexAttribArray(0);
        gl.VertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                               reinterpret_cast<const void *>(offsetof(Vertex, position)));
        gl.EnableVertexAttribArray(1);
        gl.VertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                               reinterpret_cast<const void *>(offsetof(Vertex, slope)));
        gl.EnableVertexAttribArray(2);
        // Normalized: 255 arrives in the shader as 1.0, so the lit byte passes its test against
        // 0.5.
        gl.VertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex),
                               reinterpret_cast<const void *>(offsetof(Vertex, colour)));
        gl.BindVertexArray(0);
        m.indices = static_cast<GLsizei>(indices.size());
        m.bytes = vertices.size() * sizeof(Vertex) + indices.size() * sizeof(std::uint32_t);
        keptBytes += m.bytes;
        ++built;
        return m;
    }

    // Returns 0 on failure, with the driver's log in error and the shader already deleted.
    GLuint compile(GLenum kind, const char *source, std::string *error) {
        const GLuint s = gl.CreateShader(kind);
        gl.ShaderSource(s, 1, &source, nullptr);
        gl.CompileShader(s);
        GLint ok = 0;
        gl.GetShaderiv(s, GL_COMPILE_STATUS, &ok);
        if (!ok) {
            char log[1024] = {};
            gl.GetShaderInfoLog(s, sizeof log, nullptr, log);
            if (error)
                *error = std::string("the shader does not compile: ") + log;
            gl.DeleteShader(s);
            return 0;
        }
        return s;
    }
};

TerrainRenderer::TerrainRenderer() : d_(std::make_unique<Impl>()) {}

// Frees no OpenGL objects; release has to be called before, while the context is current.
TerrainRenderer::~TerrainRenderer() = default;

// Loads the functions, compiles and links the shaders and looks up the uniforms. After a failure
// ready stays false and draw does nothing.
bool TerrainRenderer::initialize(const std::function<void *(const char *)> &resolve, std::string *error) {
    Impl &d = *d_;
    std::string missing;
    if (!d.gl.load(resolve, &missing)) {
        if (error)
            *error = "the OpenGL context lacks " + missing;
        return false;
    }
    const GLuint vs = d.compile(GL_VERTEX_SHADER, kVertexShader, error);
    if (!vs)
        return false;
    const GLuint fs = d.compile(GL_FRAGMENT_SHADER, kFragmentShader, error);
    if (!fs) {
        d.gl.DeleteShader(vs);
        return false;
    }
    d.program = d.gl.CreateProgram();
    d.gl.AttachShader(d.program, vs);
    d.gl.AttachShader(d.program, fs);
    d.gl.LinkProgram(d.program);
    // The linked program no longer needs them; OpenGL frees a shader that is still attached
    // together with the program.
    d.gl.DeleteShader(vs);
    d.gl.DeleteShader(fs);
    GLint ok = 0;
    d.gl.GetProgramiv(d.program, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[1024] = {};
        d.gl.GetProgramInfoLog(d.program, sizeof log, nullptr, log);
        if (error)
            *error = std::string("the shaders do not link: ") + log;
        d.gl.DeleteProgram(d.program);
        d.program = 0;
        return false;
    }
    d.uViewProjection = d.gl.GetUniformLocation(d.program, "viewProjection");
    d.uExaggeration = d.gl.GetUniformLocation(d.program, "exaggeration");
    d.uLight = d.gl.GetUniformLocation(d.program, "light");
    d.uShadedLook = d.gl.GetUniformLocation(d.program, "shadedLook");
    d.uMarker = d.gl.GetUniformLocation(d.program, "marker");
    d.ready = true;
    return true;
}

// Also clears the tiles, so after a new initialize the terrain has to be set again before cells
// are changed or drawn. A second call does nothing.
void TerrainRenderer::release() {
    Impl &d = *d_;
    if (!d.ready)
        return;
    d.dropTiles();
    d.gl.DeleteProgram(d.program);
    d.program = 0;
    d.ready = false;
}

// May run before initialize, as measuring tiles needs no OpenGL. Once initialized it deletes the
// old meshes and needs the context current.
void TerrainRenderer::setTerrain(const PictureCells &cells, const ReliefScale &scale) {
    Impl &d = *d_;
    if (d.ready)
        d.dropTiles();
    d.tiles.clear();
    // At least one square of four cells is needed to form triangles.
    d.terrain = cells.data && cells.cols >= 2 && cells.rows >= 2;
    d.cells = cells;
    if (!d.terrain) {
        d.extent = SceneExtent{};
        return;
    }
    const ElevationSpan span = elevationSpan(cells);
    d.extent = sceneExtent(cells.cols, cells.rows, scale, span);
    d.colours.emplace(span);
    // Divides the gaps between columns, not the columns, since tiles share edges, and rounds up.
    // With 64 cells a tile, 129 columns make 2 tiles and 130 make 3, the last one cell wide.
    d.tilesAcross = (cells.cols - 1 + kTileCells - 1) / kTileCells;
    d.tilesDown = (cells.rows - 1 + kTileCells - 1) / kTileCells;
    d.tiles.resize(static_cast<std::size_t>(d.tilesAcross) * d.tilesDown);
    for (std::int32_t ty = 0; ty < d.tilesDown; ++ty)
        for (std::int32_t tx = 0; tx < d.tilesAcross; ++tx) {
            Tile &t = d.tiles[static_cast<std::size_t>(ty) * d.tilesAcross + tx];
            t.c0 = tx * kTileCells;
            t.c1 = std::min(t.c0 + kTileCells, cells.cols - 1);
            t.r0 = ty * kTileCells;
            t.r1 = std::min(t.r0 + kTileCells, cells.rows - 1);
        }
    forRowBands(d.tilesDown, 0, 1, [&](std::int32_t y0, std::int32_t y1) {
        for (std::int32_t ty = y0; ty < y1; ++ty)
            for (std::int32_t tx = 0; tx < d.tilesAcross; ++tx)
                d.measureTile(d.tiles[static_cast<std::size_t>(ty) * d.tilesAcross + tx]);
    });
}

void TerrainRenderer::clearTerrain() { setTerrain(PictureCells{}, ReliefScale{}); }

bool TerrainRenderer::hasTerrain() const { return d_->terrain; }

const SceneExtent &TerrainRenderer::extent() const { return d_->extent; }

// Drops the meshes of the tiles near the change and measures their boxes again. The terrain's
// elevation span and colour ramp stay as they are until refreshColours.
void TerrainRenderer::cellsChanged(const QRect &changed) {
    Impl &d = *d_;
    if (!d.terrain || changed.isEmpty())
        return;
    // A vertex's slope reads its eight neighbours, and a border vertex the
    // cell beyond them that extrapolates the border.
    const QRect around = changed.adjusted(-2, -2, 2, 2) & QRect(0, 0, d.cells.cols, d.cells.rows);
    if (around.isEmpty())
        return;
    // A cell on a shared edge belongs to two tiles, hence the - 1: with 64 cells a tile, column 64
    // starts at tile 0. Column 0 gives -1 / 64, which truncates to 0.
    const std::int32_t tx0 = std::max(0, (around.left() - 1) / kTileCells);
    const std::int32_t tx1 = std::min(d.tilesAcross - 1, around.right() / kTileCells);
    const std::int32_t ty0 = std::max(0, (around.top() - 1) / kTileCells);
    const std::int32_t ty1 = std::min(d.tilesDown - 1, around.bottom() / kTileCells);
    for (std::int32_t ty = ty0; ty <= ty1; ++ty)
        for (std::int32_t tx = tx0; tx <= tx1; ++tx) {
            Tile &t = d.tiles[static_cast<std::size_t>(ty) * d.tilesAcross + tx];
            if (t.c1 < around.left() || t.c0 > around.right() || t.r1 < around.top() || t.r0 > around.bottom())
                continue;
            if (d.ready)
                d.dropMeshes(t);
            t.meshes.clear();
            d.measureTile(t);
        }
}

// Takes the elevation span from the cells again and builds the ramp from it. The ramp's colours
// are in the vertices, so every mesh goes; the span in the extent also moves the camera's target.
void TerrainRenderer::refreshColours() {
    Impl &d = *d_;
    if (!d.terrain)
        return;
    const ElevationSpan span = elevationSpan(d.cells);
    d.extent.span = span;
    d.colours.emplace(span);
    for (Tile &t : d.tiles)
        if (d.ready)
            d.dropMeshes(t);
}

void TerrainRenderer::setMarker(std::optional<QPoint> cell) {
    // The far bounds are checked in draw instead, because the terrain may change after the marker
    // is set.
    if (cell && (cell->x() < 0 || cell->y() < 0))
        cell.reset();
    d_->marker = cell;
}

// Follows the ray through the pixel and returns the first cell whose ground it meets. It works on
// the cells themselves and needs no OpenGL, so it can be asked before the first draw.
std::optional<QPoint> TerrainRenderer::cellAt(const SceneView &view, int width, int height, QPointF pixel) const {
    const Impl &d = *d_;
    if (!d.terrain || width <= 0 || height <= 0)
        return std::nullopt;
    const SceneCamera camera = sceneCamera(view, d.extent, width, height);
    const QMatrix4x4 toScene = (camera.projection * camera.view).inverted();
    // Pixels to the range -1 to 1: x 200 of 800 gives -0.5. The picture's y runs downwards and
    // OpenGL's upwards, so y is reversed.
    const float nx = static_cast<float>(2.0 * pixel.x() / width - 1.0);
    const float ny = static_cast<float>(1.0 - 2.0 * pixel.y() / height);
    const QVector3D from = toScene.map(QVector3D(nx, ny, -1.0f));
    const QVector3D to = toScene.map(QVector3D(nx, ny, 1.0f));
    const double x = std::clamp(view.exaggeration, kMinExaggeration, kMaxExaggeration);
    // Along the ray in steps of half a cell, from where it enters the
    // elevations the terrain spans to where it leaves them.
    const QVector3D ray = to - from;
    // Exaggerated as drawn, with a metre to spare on both sides so rounding does not cut off the
    // highest or lowest ground.
    const double low = d.extent.span.low * x - 1, high = d.extent.span.high * x + 1;
    double t0 = 0, t1 = 1;
    // A level ray would divide by zero; it is followed over its whole length if it lies within the
    // elevations and given up otherwise.
    if (std::abs(ray.z()) > 1e-9) {
        const double a = (high - from.z()) / ray.z(), b = (low - from.z()) / ray.z();
        t0 = std::max(0.0, std::min(a, b));
        t1 = std::min(1.0, std::max(a, b));
    } else if (from.z() < low || from.z() > high) {
        return std::nullopt;
    }
    const double length = ray.length() * (t1 - t0);
    const double step = cellMetres(d.extent.scale, 0).eastWest / 2.0;
    // A crossing of 3000 m with cells 30 m wide takes 201 steps. The cap bounds the time a very
    // long ray may take.
    const std::int64_t steps = std::min<std::int64_t>(static_cast<std::int64_t>(length / step) + 1, 4000000);
    for (std::int64_t i = 0; i <= steps; ++i) {
        const double t = t0 + (t1 - t0) * i / std::max<std::int64_t>(steps, 1);
        const QVector3D p = from + ray * static_cast<float>(t);
        const QPointF c = positionCell(d.extent, p);
        const int col = static_cast<int>(std::lround(c.x())), row = static_cast<int>(std::lround(c.y()));
        // The ray may still be short of the terrain, so a sample outside is skipped and does not
        // end the search.
        if (col < 0 || row < 0 || col >= d.cells.cols || row >= d.cells.rows)
            continue;
        // The same height as drawn: sea at 0, land exaggerated.
        const double ground = (isSea(d.cell(col, row)) ? 0.0 : d.elevation(col, row)) * x;
        if (p.z() <= ground)
            return QPoint(col, row);
    }
    return std::nullopt;
}

// The count draw made to fit its budget, an upper bound that includes skirts, not a tally of what
// was sent.
std::int64_t TerrainRenderer::lastTriangles() const { return d_->triangles; }

int TerrainRenderer::lastTilesBuilt() const { return d_->built; }

// Draws into whichever framebuffer is bound. Without a terrain it clears to the sky and stops.
void TerrainRenderer::draw(const SceneView &view, int width, int height) {
    Impl &d = *d_;
    GlTable &gl = d.gl;
    d.triangles = 0;
    d.built = 0;
    if (!d.ready)
        return;
    ++d.frame;
    gl.Viewport(0, 0, width, height);
    gl.ClearColor(kSkyColour[0] / 255.0f, kSkyColour[1] / 255.0f, kSkyColour[2] / 255.0f, 1.0f);
    gl.ClearDepth(1.0);
    // Set anew each frame, since other drawing in the same context may have left different state.
    // The depth mask has to be on before Clear, which would otherwise leave the old depths.
    gl.Enable(GL_DEPTH_TEST);
    gl.DepthFunc(GL_LESS);
    gl.DepthMask(GL_TRUE);
    gl.Disable(GL_CULL_FACE);
    gl.Disable(GL_BLEND);
    gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (!d.terrain || width <= 0 || height <= 0)
        return;

    const SceneCamera camera = sceneCamera(view, d.extent, width, height);
    const QMatrix4x4 viewProjection = camera.projection * camera.view;
    const float x = static_cast<float>(std::clamp(view.exaggeration, kMinExaggeration, kMaxExaggeration));
    const double cellSize = cellMetres(d.extent.scale, 0).northSouth;

    // The tiles in view, and how far each is from the eye.
    struct Seen {
        Tile *tile;
        double distance;
        std::int32_t step;
    };
    std::vector<Seen> seen;
    seen.reserve(d.tiles.size());
    for (Tile &t : d.tiles) {
        // A tile is skipped when all eight corners lie beyond the same side of the view. One with
        // corners beyond different sides is kept, as it may still cross the picture.
        bool out[6] = {true, true, true, true, true, true};
        for (int corner = 0; corner < 8; ++corner) {
            // The metre below zMin takes in the skirt.
            const QVector4D p = viewProjection * QVector4D(corner & 1 ? t.xMax : t.xMin, corner & 2 ? t.yMax : t.yMin,
                                                           (corner & 4 ? t.zMax : t.zMin - 1.0f) * x, 1.0f);
            out[0] = out[0] && p.x() < -p.w();
            out[1] = out[1] && p.x() > p.w();
            out[2] = out[2] && p.y() < -p.w();
            out[3] = out[3] && p.y() > p.w();
            out[4] = out[4] && p.z() < -p.w();
            out[5] = out[5] && p.z() > p.w();
        }
        if (std::any_of(std::begin(out), std::end(out), [](bool o) { return o; }))
            continue;
        // The distance leaves the tile's own elevations aside, so a change
        // of its cells never changes the step it is drawn at.
        const QVector3D nearest(std::clamp(camera.eye.x(), t.xMin, t.xMax), std::clamp(camera.eye.y(), t.yMin, t.yMax),
                                std::clamp(camera.eye.z(), static_cast<float>(d.extent.span.low) * x,
                                           static_cast<float>(d.extent.span.high) * x));
        // At least a metre, because the eye may be inside the box and the distance is divided by
        // below.
        seen.push_back({&t, std::max(1.0, static_cast<double>((nearest - camera.eye).length())), 1});
    }

    // Each tile at the coarsest step whose triangles stay within `pixels`
    // on the screen; the pixels grow until the frame fits the budget.
    double pixels = 2.0;
    // The first limit is 2 pixels, then 2.5, then 3.125. If the budget is still exceeded after the
    // last round, the frame is drawn with the steps found then.
    for (int round = 0; round < 60; ++round) {
        std::int64_t total = 0;
        for (Seen &s : seen) {
            const double cellPixels = cellSize * camera.pixelsPerRadian / s.distance;
            std::int32_t step = 1;
            // Doubles the step while the doubled one still fits: cells of 0.3 pixels under a limit
            // of 2 end at step 4, which is 1.2 pixels, as 8 would be 2.4.
            while (step < kTileCells && 2 * step * cellPixels <= pixels)
                step *= 2;
            s.step = step;
            total += Impl::trianglesOf(*s.tile, step);
        }
        d.triangles = total;
        if (total <= kTriangleBudget)
            break;
        pixels *= 1.25;
    }

    gl.UseProgram(d.program);
    // GL_FALSE because QMatrix4x4 keeps its numbers by column, as OpenGL expects.
    gl.UniformMatrix4fv(d.uViewProjection, 1, GL_FALSE, viewProjection.constData());
    gl.Uniform1f(d.uExaggeration, x);
    const double az = view.sunAzimuth * kPi / 180.0;
    const double alt = view.sunAltitude * kPi / 180.0;
    // Unit vector towards the sun: azimuth 315 and altitude 45 give (-0.5, 0.5, 0.71), light from
    // the north-west.
    gl.Uniform3f(d.uLight, static_cast<float>(std::sin(az) * std::cos(alt)),
                 static_cast<float>(std::cos(az) * std::cos(alt)), static_cast<float>(std::sin(alt)));
    gl.Uniform1i(d.uShadedLook, view.look == SceneLook::ShadedRelief ? 1 : 0);
    if (d.marker && d.marker->x() < d.cells.cols && d.marker->y() < d.cells.rows) {
        // About 8 pixels across where the cell lies, and at least a cell.
        const QVector3D at = cellPosition(d.extent, d.marker->x(), d.marker->y(), 0);
        const double e = d.elevation(d.marker->x(), d.marker->y()) * x;
        const double away = (QVector3D(at.x(), at.y(), static_cast<float>(e)) - camera.eye).length();
        // In metres on the ground. From 5600 m at 1120 pixels a radian the first term is 40 m;
        // with cells of 30 m the second, 45 m, wins.
        const double radius = std::max(8.0 * away / camera.pixelsPerRadian, 1.5 * cellSize);
        gl.Uniform3f(d.uMarker, at.x(), at.y(), static_cast<float>(radius));
    } else {
        // A radius of 0 switches the ring off in the shader.
        gl.Uniform3f(d.uMarker, 0.0f, 0.0f, 0.0f);
    }
    for (Seen &s : seen) {
        auto found = s.tile->meshes.find(s.step);
        // A tile holds one mesh for each step, so a mesh in another look has to make way before
        // the new one can take its place.
        if (found != s.tile->meshes.end() && found->second.look != view.look) {
            d.dropMesh(found->second);
            s.tile->meshes.erase(found);
            found = s.tile->meshes.end();
        }
        if (found == s.tile->meshes.end())
            found = s.tile->meshes.emplace(s.step, d.buildMesh(*s.tile, s.step, view.look)).first;
        Mesh &m = found->second;
        m.usedAt = d.frame;
        gl.BindVertexArray(m.vao);
        gl.DrawElements(GL_TRIANGLES, m.indices, GL_UNSIGNED_INT, nullptr);
    }
    gl.BindVertexArray(0);
    gl.UseProgram(0);

    // Runs after drawing, when this frame's meshes carry its number. Those stay even if they alone
    // exceed the limit, so a still view is not rebuilt on each frame.
    if (d.keptBytes > kKeptMeshBytes)
        for (Tile &t : d.tiles)
            for (auto it = t.meshes.begin(); it != t.meshes.end();) {
                if (it->second.usedAt != d.frame) {
                    d.dropMesh(it->second);
                    it = t.meshes.erase(it);
                } else {
                    ++it;
                }
            }
}

} // namespace orvanta
