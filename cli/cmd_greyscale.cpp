// greyscale: any picture becomes a new project by its grey levels, as Import
// Greyscale Data makes it the working raster. The width and height in
// minutes follow from the picture's size and the cell size, set as the
// desktop import sets its width and height fields.
#include "cli/commands.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "cli/batch.h"
#include "cli/import_options.h"
#include "cli/picture_routines.h"
#include "terrain/field_limits.h"
#include "import/greyscale_import.h"
#include "terrain/file_util.h"
#include "terrain/raster_layout.h"
#include "terrain/worker_threads.h"

namespace orvanta::batch {

namespace {

double requiredLevel(const QCommandLineParser &parser, const char *name, const FieldLimits &field, const char *what) {
    if (!parser.isSet(name))
        failRefused(std::string("--") + name + " is required: the metres of " + what);
    return fieldOption(parser, name, field, 0);
}

} // namespace

int runGreyscale(Invocation &invocation) {
    QCommandLineParser parser;
    parser.addOption({"black", "Metres of a black pixel, -1000 to 4500", "M"});
    parser.addOption({"white", "Metres that white approaches, 255 to 10000", "M"});
    // --resolution is the name this option had before it was --cell as in
    // import; scripts that use it keep working.
    addCellOption(parser, {"resolution"});
    addImportOptions(parser, kLocationOptions | kExportOptions, false);
    const std::optional<QStringList> args = invocation.parse(
        parser, {{"PICTURE", "The picture, in any format the graphics library reads; colours become grey"},
                 {"PROJECT.tpr", "The new project, and its .bmp beside it"}});
    if (!args)
        return kExitOk;
    const std::string picture = localPath((*args)[0]);
    const std::string project = localPath((*args)[1]);

    GreyscaleRequest request;
    request.black = requiredLevel(parser, "black", fields::blackLevel, "a black pixel");
    request.white = requiredLevel(parser, "white", fields::whiteLevel, "the white level");
    // The cell sizes of the desktop import's list, in its order.
    std::vector<double> sizes;
    for (int i = 0; i < kGreyCellSizeItems; ++i)
        sizes.push_back(greyCellSize(i));
    const double cell = cellOption(parser, sizes);
    request.cellSizeIndex = static_cast<int>(std::find(sizes.begin(), sizes.end(), cell) - sizes.begin());
    ProjectValues values = importProjectValues(parser, kLocationOptions | kExportOptions, false);
    refuseOverwriting(project, picture, "the picture");
    refuseOverwriting(companionBitmapName(project), picture, "the picture");
    checkProjectDestination(invocation, project);
    if (fileSize(picture) < 0 || ::access(picture.c_str(), R_OK) != 0)
        failFile("cannot read " + inQuotes(picture) + ": " + readProblem(picture));

    request.source = picture;
    // A PPM or BMP is read by the engine's own code, as the graphics
    // library reads those; any other format needs the library (and Qt's GUI
    // module with it).
    GraphicsRoutines library;
    if (!isEnginePicture(picture)) {
        std::string libraryError;
        const std::optional<GraphicsRoutines> loaded = pictureLibraryRoutines(libraryError);
        if (!loaded)
            failFile(libraryError);
        library = *loaded;
    }
    // The picture is read and checked before anything is written: what it
    // refuses leaves whatever project was there.
    std::unique_ptr<RowSource> rows;
    require(openGreyscalePicture(picture, library, invocation.picInfo(), rows));
    if (rasterFileSize(rows->width(), rows->height()) > std::int64_t{std::numeric_limits<std::uint32_t>::max()})
        failFile("cannot write the companion bitmap " + inQuotes(companionBitmapName(project)) +
                 ": the picture is too large for a bitmap");
    TerrainState terrain;
    terrain.cols = rows->width();
    terrain.rows = rows->height();
    terrain.cellSize = greyCellSize(request.cellSizeIndex);
    // As the desktop import sets them through its fields: clamped to 1..600
    // and rounded.
    values.widthMinutes = clampToField(coverageMinutes(terrain.cols, terrain.cellSize), fields::widthMinutes);
    values.heightMinutes = clampToField(coverageMinutes(terrain.rows, terrain.cellSize), fields::heightMinutes);
    // Its grey levels become the companion's cells straight, with no working
    // files: the bytes the desktop's exchange bitmap and import picture give.
    saveImportedProject(invocation, project, values, [&](ImportRows &companion) {
        const GreyscaleResult result = writeGreyscaleRows(
            *rows, greyScaleOf(request.black, request.white), companion, workerThreads(),
            [&](std::int64_t done, std::int64_t total) { invocation.progress().step("Converting", done, total); });
        // A failure leaves the bar to the program's report, which ends it
        // where it stood.
        require(result);
        invocation.progress().finish();
        TerrainState state;
        applyGreyscaleImport(state, request, result);
        return state;
    });
    return kExitOk;
}

} // namespace orvanta::batch
