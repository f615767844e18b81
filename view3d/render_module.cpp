// The module orvanta-batch render opens: one picture drawn in a headless
// context and encoded as PNG.
#include "view3d/render_module.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include <cstdio>
#include <memory>
#include <string>

#include "view3d/headless_gl.h"
#include "view3d/terrain_renderer.h"

namespace {

// Copies the reason, cut to reasonSize - 1 characters and always ended, and passes the status
// through so a caller can return in one statement. A null or empty buffer is left alone.
int refuse(int status, const std::string &why, char *reason, size_t reasonSize) {
    if (reason && reasonSize > 0)
        std::snprintf(reason, reasonSize, "%s", why.c_str());
    return status;
}

} // namespace

// Runs the whole job in one call: context, view, terrain, picture, PNG, sink. The context is made
// for this call and destroyed when it returns. request and sink are used unchecked, so neither may
// be null. The sink is called at most once, before the return, and its bytes last just for that
// call.
extern "C" __attribute__((visibility("default"))) int orvanta_render_png(const OrvantaRenderRequest *request,
                                                                         OrvantaPngSink sink, void *context,
                                                                         char *reason, size_t reasonSize) {
    using namespace orvanta;
    std::string why;
    const std::unique_ptr<HeadlessGl> gl = HeadlessGl::create(&why);
    if (!gl)
        return refuse(ORVANTA_RENDER_NO_CONTEXT, why, reason, reasonSize);
    // The request has no pan, so the camera looks at the terrain's centre.
    SceneView view;
    view.azimuth = request->azimuth;
    view.elevation = request->elevation;
    view.distance = request->distance;
    view.exaggeration = request->exaggeration;
    // Any value other than stored or elevation gives the shaded relief.
    view.look = request->look == ORVANTA_LOOK_STORED      ? SceneLook::StoredColours
                : request->look == ORVANTA_LOOK_ELEVATION ? SceneLook::ElevationColours
                                                          : SceneLook::ShadedRelief;
    view.sunAzimuth = request->sunAzimuth;
    view.sunAltitude = request->sunAltitude;
    // The renderer keeps a pointer to the request's cells and reads them while drawing, so they
    // must stay valid until render returns. Fewer than two columns or rows count as no terrain,
    // and the picture then shows plain sky.
    gl->renderer().setTerrain(PictureCells{request->cells, request->stride, request->cols, request->rows},
                              ReliefScale{request->northLatitude, request->cellSize});
    const QImage picture = gl->render(view, request->width, request->height, &why);
    if (picture.isNull())
        return refuse(ORVANTA_RENDER_FAILED, why, reason, reasonSize);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!picture.save(&buffer, "PNG"))
        return refuse(ORVANTA_RENDER_FAILED, "the picture cannot be encoded as PNG", reason, reasonSize);
    if (!sink(context, png.constData(), static_cast<size_t>(png.size())))
        return refuse(ORVANTA_RENDER_FAILED, "the picture cannot be written", reason, reasonSize);
    return ORVANTA_RENDER_DONE;
}
