// greyscale: any picture becomes a new project by its grey levels, as Import
// Greyscale Data makes it the working raster. The width and height in
// minutes follow from the picture's size and the cell size, set as the
// desktop import sets its width and height fields.
#include "cli/commands.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "cli/batch.h"
#include "cli/import_options.h"
#include "cli/picture_routines.h"
#include "terrain/text/field_limits.h"
#include "import/greyscale_import.h"
#include "terrain/files/file_util.h"
#include "terrain/raster/raster_layout.h"
#include "terrain/operation/worker_threads.h"

namespace orvanta::batch {

namespace {

double requiredLevel(const QCommandLineParser &parser, const char *name, const FieldLimits &field, const char *what) {
    if (!parser.isSet(name))
        failRefused(std::string("--") + name + " is required: the metres of " + what);
    return fieldOption(parser, name, field, 0);
}

// The most standard input may hold: the graphics library decodes no picture
// above its allocation limit of 2048 MiB, and no picture file it reads is
// larger than what it decodes to.
constexpr std::int64_t kLargestStandardInput = std::int64_t{2048} << 20;

// "-": the picture is read whole from standard input (a pipe, say, which
// the readers cannot seek in) into a file of the working folder, refused
// past the size no picture file has. Its path.
std::string pictureFromStandardInput(Invocation &invocation) {
    const std::string path = invocation.folder().dir() + "/standard-input";
    const Fd out(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!out)
        failFile("cannot write " + inQuotes(path) + ": " + std::strerror(errno));
    std::vector<char> block(std::size_t{1} << 20);
    std::int64_t total = 0;
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, block.data(), block.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            failFile(std::string("cannot read the picture on standard input: ") + std::strerror(errno));
        if (n == 0)
            break;
        total += n;
        if (total > kLargestStandardInput)
            failRefused("the picture on standard input is larger than 2048 MiB, more than any picture the graphics "
                        "library reads");
        if (!writeAll(out.get(), block.data(), n))
            failFile("cannot write " + inQuotes(path) + ": " + std::strerror(errno));
    }
    return path;
}

// A refusal that names the working copy of standard input names what the
// user gave.
void requireNamed(GreyscaleResult result, const std::string &copy, bool fromStandardInput) {
    if (fromStandardInput)
        for (std::size_t at = result.reason.find(copy); at != std::string::npos; at = result.reason.find(copy, at))
            result.reason.replace(at, copy.size(), "standard input");
    require(result);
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
    std::string picture = localPath((*args)[0]);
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
    // "-" is standard input, copied whole before anything is written (so
    // also when it is the old companion itself).
    const bool fromStandardInput = picture == "-";
    if (!fromStandardInput) {
        refuseOverwriting(project, picture, "the picture");
        refuseOverwriting(companionBitmapName(project), picture, "the picture");
    }
    checkProjectDestination(invocation, project);
    if (fromStandardInput)
        picture = pictureFromStandardInput(invocation);
    else if (fileSize(picture) < 0 || ::access(picture.c_str(), R_OK) != 0)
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
    requireNamed(openGreyscalePicture(picture, library, invocation.picInfo(), rows), picture, fromStandardInput);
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
