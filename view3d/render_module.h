/* The 3D drawing as a module of its own (lib/orvanta/liborvanta-render.so),
 * which orvanta-batch opens for render alone: the other commands start
 * without Qt's GUI module and OpenGL. A plain C interface, so the program
 * and the module share no C++ types. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ORVANTA_RENDER_MODULE_FILE "liborvanta-render.so"
#define ORVANTA_RENDER_SYMBOL "orvanta_render_png"

/* The looks: the stored colours, the shaded relief, the elevation colours. */
enum { ORVANTA_LOOK_STORED = 0, ORVANTA_LOOK_SHADED = 1, ORVANTA_LOOK_ELEVATION = 2 };

/* What the routine returns. */
enum { ORVANTA_RENDER_DONE = 0, ORVANTA_RENDER_NO_CONTEXT = 1, ORVANTA_RENDER_FAILED = 2 };

struct OrvantaRenderRequest {
    /* The cells in the view's screen form: 3 bytes a cell (high byte, low
     * byte, zero flag), row 0 the northernmost. */
    const uint8_t *cells;
    int64_t stride;
    int32_t cols;
    int32_t rows;
    double northLatitude; /* signed degrees of the top edge */
    double cellSize;      /* arc-seconds */
    /* The view (see view3d/scene_view.h). */
    double azimuth;
    double elevation;
    double distance; /* 0: the whole terrain in view */
    double exaggeration;
    int32_t look;
    double sunAzimuth;
    double sunAltitude;
    int32_t width;
    int32_t height;
};

/* Takes the PNG's bytes; returns 0 when it could not keep them. */
typedef int (*OrvantaPngSink)(void *context, const void *bytes, size_t size);

/* Draws the request and hands the PNG to sink. Not done: the reason, one
 * line, in reason (reasonSize bytes with its end). */
typedef int (*OrvantaRenderFn)(const struct OrvantaRenderRequest *request, OrvantaPngSink sink, void *context,
                               char *reason, size_t reasonSize);

#ifdef __cplusplus
}
#endif
