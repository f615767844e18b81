// An OpenGL context without a display: EGL on Mesa's surfaceless platform,
// which needs no X server and no window, drawing into a framebuffer object
// of its own. The batch program's pictures are drawn here.
#pragma once

#include <QImage>

#include <memory>
#include <string>

namespace orvanta {

class TerrainRenderer;
struct SceneView;

class HeadlessGl {
public:
    // A current OpenGL 3.3 core context, or null with the reason.
    static std::unique_ptr<HeadlessGl> create(std::string *error);
    ~HeadlessGl();
    HeadlessGl(const HeadlessGl &) = delete;
    HeadlessGl &operator=(const HeadlessGl &) = delete;

    void *resolve(const char *name) const;
    // The renderer that draws in this context (initialized).
    TerrainRenderer &renderer();

    // Draws the view into a picture of width x height pixels; a null
    // picture, with the reason, when the framebuffer cannot be made.
    QImage render(const SceneView &view, int width, int height, std::string *error);

private:
    HeadlessGl();
    struct Impl;
    std::unique_ptr<Impl> d_;
};

} // namespace orvanta
