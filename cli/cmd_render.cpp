// render: a picture of a project's terrain in 3D, drawn without a display
// through an EGL context on Mesa's surfaceless platform, as the desktop
// program's 3D view draws it from the same camera, light and colours. The
// drawing is a module opened here alone (view3d/render_module.h).
#include "cli/commands.h"

#include <QSize>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/batch.h"
#include "terrain/files/file_util.h"
#include "terrain/files/install_layout.h"
#include "terrain/files/path_text.h"
#include "terrain/raster/raster_cells.h"
#include "terrain/raster/shared_ops.h"
#include "view3d/render_module.h"

#include <dlfcn.h>

namespace orvanta::batch {

namespace {

// "1600x1000": a width and a height of 1 to 16384 pixels.
QSize sizeOption(const QCommandLineParser &parser) {
    if (!parser.isSet("size"))
        return {1600, 1000};
    const QString text = parser.value("size");
    // A text without exactly one lower-case x does not give two parts, so both flags stay false
    // and it is refused; 1600x gives an empty second part, which toInt rejects.
    const QStringList parts = text.split(QLatin1Char('x'));
    bool okW = false, okH = false;
    const int w = parts.size() == 2 ? parts[0].toInt(&okW) : 0;
    const int h = parts.size() == 2 ? parts[1].toInt(&okH) : 0;
    if (!okW || !okH || w < 1 || h < 1 || w > 16384 || h > 16384)
        failRefused("--size " + text.toStdString() + ": not WIDTHxHEIGHT, each 1 to 16384 pixels");
    return {w, h};
}

// Names are matched exactly, in lower case. failRefused does not return, which is why no value
// follows it.
int lookOption(const QCommandLineParser &parser) {
    if (!parser.isSet("look"))
        return ORVANTA_LOOK_SHADED;
    const QString text = parser.value("look");
    if (text == "stored")
        return ORVANTA_LOOK_STORED;
    if (text == "shaded")
        return ORVANTA_LOOK_SHADED;
    if (text == "elevation")
        return ORVANTA_LOOK_ELEVATION;
    failRefused("--look " + text.toStdString() + ": not stored, shaded or elevation");
}

} // namespace

// Checks the options first, then reads the project, opens the drawing module, loads the cells and
// opens the picture last, so a failure before that leaves the target unopened.
int runRender(Invocation &invocation) {
    QCommandLineParser parser;
    parser.addOptions({
        {"size", "The picture's size in pixels (default 1600x1000).", "WxH"},
        {"azimuth", "The compass direction the camera looks towards, degrees (default 0: north).", "DEG"},
        {"elevation",
         "The camera's height above the horizon seen from the middle of the terrain, degrees "
         "(default 35).",
         "DEG"},
        {"distance", "Metres from the camera to the middle of the terrain (default: the whole terrain in view).", "M"},
        {"exaggeration", "The vertical exaggeration, 1 to 10 (default 1).", "X"},
        {"look", "The colours: stored, shaded (default) or elevation.", "LOOK"},
        {"sun-azimuth", "The compass direction the light comes from, degrees (default 315).", "DEG"},
        {"sun-altitude", "The light's height above the horizon, degrees (default 45).", "DEG"},
    });
    const std::optional<QStringList> args = invocation.parse(
        parser, {{"PROJECT.tpr", "The project, and its .bmp beside it"}, {"OUT.png", "The picture to write"}});
    if (!args)
        return kExitOk;
    const std::string out = localPath((*args)[1]);
    const QSize size = sizeOption(parser);
    const double azimuth = fieldOption(parser, "azimuth", FieldLimits{-360, 360, true, true}, 0);
    const double elevation = fieldOption(parser, "elevation", FieldLimits{-89, 90, true, true}, 35);
    // The default 0 lies outside the limits 1 to 1e8, so it can only mean that no distance was
    // given.
    const double distance = fieldOption(parser, "distance", FieldLimits{1, 1e8, true, false}, 0);
    const double exaggeration = fieldOption(parser, "exaggeration", FieldLimits{1, 10, true, false}, 1);
    const int look = lookOption(parser);
    const double sunAzimuth = fieldOption(parser, "sun-azimuth", FieldLimits{-360, 360, true, true}, 315);
    const double sunAltitude = fieldOption(parser, "sun-altitude", FieldLimits{0, 90, true, false}, 45);

    const Project project = readProject(invocation, localPath((*args)[0]));
    const std::string companion = companionOf(project);
    refuseOverwritingProject(out, project);

    const std::string module = privateLibraryPath(ORVANTA_RENDER_MODULE_FILE);
    // RTLD_NOW makes an unresolved function fail here and not in the middle of a drawing;
    // RTLD_LOCAL keeps the module's symbols from libraries loaded later.
    void *handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    const auto render = handle ? reinterpret_cast<OrvantaRenderFn>(::dlsym(handle, ORVANTA_RENDER_SYMBOL)) : nullptr;
    // Covers both a module that did not load and one without the symbol. dlerror may return null,
    // and then the path is the message.
    if (!render) {
        const char *why = ::dlerror();
        failFile("the 3D drawing cannot be opened: " + std::string(why ? why : pathText(module)));
    }
    const RasterCells cells = readRasterCells(companion, {.cols = project.state.cols, .rows = project.state.rows});
    require(cells);

    OrvantaRenderRequest request{};
    // The request borrows the bytes, so cells has to live until render returns.
    request.cells = cells.bytes.data();
    // Three bytes a cell with no padding: 4801 columns give 14403 bytes, where a BMP file's row
    // would take 14404. The cast widens before the multiplication.
    request.stride = 3 * static_cast<std::int64_t>(cells.cols);
    request.cols = cells.cols;
    request.rows = cells.rows;
    // The latitude alone is passed: cellSize is an angle in arc-seconds, and the east-west ground
    // width of such a cell shrinks towards the poles.
    request.northLatitude = signedDegrees(project.values.latitudeDegrees, project.values.latitudeMinutes,
                                          project.values.latitudeHemisphere);
    request.cellSize = project.state.cellSize;
    request.azimuth = azimuth;
    request.elevation = elevation;
    request.distance = distance;
    request.exaggeration = exaggeration;
    request.look = look;
    request.sunAzimuth = sunAzimuth;
    request.sunAltitude = sunAltitude;
    request.width = size.width();
    request.height = size.height();

    ReplacingFile file(out);
    // The file's own reason when no call of the system failed (a target
    // that takes no file).
    const auto cannotWrite = [&] {
        failFile(file.errorNumber() ? "cannot write " + inQuotes(out) + ": " + std::strerror(file.errorNumber())
                                    : file.error());
    };
    if (!file.open())
        cannotWrite();
    // The PNG's bytes go into the file; a write that fails keeps its error
    // number here, taken where it failed, for the message.
    struct Sink {
        ReplacingFile *file;
        int error = 0;
    } into{&file};
    // Captures nothing, so that it can be passed as a plain function pointer; its state comes
    // through context. It returns 1 for a full write and 0 for a short one.
    const auto sink = [](void *context, const void *bytes, size_t n) -> int {
        auto *to = static_cast<Sink *>(context);
        // Cleared so that a number left by an earlier call is not taken for this one's.
        errno = 0;
        if (std::fwrite(bytes, 1, n, to->file->file()) == n)
            return 1;
        // EIO stands in when the system set no number, since a nonzero error is what later tells a
        // failed write from a failed drawing.
        to->error = errno ? errno : EIO;
        return 0;
    };
    // Zeroed, so it reads as an empty text if render writes no reason.
    char reason[512] = {};
    const int status = render(&request, sink, &into, reason, sizeof reason);
    if (status == ORVANTA_RENDER_NO_CONTEXT)
        failFile(std::string("no OpenGL context can be made: ") + reason);
    // The sink's error goes first, since it holds the system's cause; without one the module's own
    // reason is the message.
    if (status != ORVANTA_RENDER_DONE)
        failFile(into.error ? "cannot write " + inQuotes(out) + ": " + std::strerror(into.error) : std::string(reason));
    // Reached only when render returned ORVANTA_RENDER_DONE, so a picture cut short is not
    // committed.
    if (!file.commit())
        cannotWrite();
    return kExitOk;
}

} // namespace orvanta::batch
