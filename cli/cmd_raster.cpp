// import and export-geotiff: elevation rasters of any format GDAL reads
// resampled onto a new project's grid, and a project's terrain written as a
// GeoTIFF for other tools.
#include "cli/commands.h"

#include <unistd.h>

#include "cli/batch.h"
#include "cli/import_options.h"
#include "import/data_folder.h"
#include "import/dem_import.h"
#include "import/raster_import.h"
#include "terrain/files/file_util.h"
#include "terrain/raster/shared_ops.h"

namespace orvanta::batch {

namespace {

// Without the option the choice stays Auto. A name parseResampling does not know is refused here;
// failRefused does not return, so the value read at the end is present.
Resampling resamplingOption(const QCommandLineParser &parser) {
    if (!parser.isSet("resampling"))
        return Resampling::Auto;
    const std::string text = parser.value("resampling").toStdString();
    const std::optional<Resampling> r = parseResampling(text);
    if (!r)
        failRefused("--resampling " + text + ": one of auto, nearest, bilinear, cubic, average");
    return *r;
}

// Gives 100 when the option is absent, whether or not voids are filled, so the request carries a
// distance in either case. Given without --fill-voids it is refused rather than ignored.
int fillDistanceOption(const QCommandLineParser &parser) {
    if (!parser.isSet("fill-distance"))
        return 100;
    if (!parser.isSet("fill-voids"))
        failRefused("--fill-distance goes with --fill-voids");
    const std::string text = parser.value("fill-distance").toStdString();
    // The limits are 1 and 10000, so the later cast to int cannot overflow. A text that does not
    // pass leaves value empty and its reason in problem.
    const Parsed<double> v = parseFieldValue(text, FieldLimits{1, 10000, false, false});
    if (!v.value)
        failRefused("--fill-distance " + text + ": " + v.problem);
    return static_cast<int>(*v.value);
}

} // namespace

// Works in three stages: the options become a request, the paths are checked, and only then does
// saveImportedProject run the import in its callback. A refused option or an unreadable source
// file ends the run before importRasters is called.
int runImport(Invocation &invocation) {
    QCommandLineParser parser;
    addImportOptions(parser, kLocationOptions | kSizeOptions | kExportOptions, true);
    addCellOption(parser);
    parser.addOption({"resampling", "auto, nearest, bilinear, cubic or average (default auto)", "KERNEL"});
    parser.addOption({"fill-voids", "Fill cells without data near cells with data, inside the sources"});
    parser.addOption({"fill-distance", "How far --fill-voids reaches, in cells, 1 to 10000 (default 100)", "CELLS"});
    parser.addOption({"no-read-limit", "Read a source however much reading the area costs it (by default a source "
                                       "whose layout makes the area cost far more than its pixels is refused)"});
    parser.addOption({"require-coverage", "Refuse an area with a cell outside every source, naming the missing tiles"});
    parser.addOption({"absent-is-sea", "Take a tile no source covers for sea (cells 0): named in a note, not refused"});
    addSchemeOption(parser);
    parser.addOption({"no-index", "Read the folders afresh, without their index in the user's cache folder"});
    const std::optional<QStringList> args = invocation.parse(
        parser, {{"SOURCE...", "Elevation rasters GDAL reads, or folders of them (every raster below, .zip archives "
                               "included); where they overlap the first one named wins, and inside a folder the "
                               "finer cells, then the first name"},
                 {"PROJECT.tpr", "The new project, and its .bmp beside it"}});
    if (!args)
        return kExitOk;
    const std::string project = localPath(args->back());
    std::vector<std::string> sources;
    // The last argument is the project, the ones before it are sources: for a.tif b.tif out.tpr
    // the size is 3 and i takes 0 and 1. Their order is kept, since the first source named wins
    // where two overlap.
    for (qsizetype i = 0; i + 1 < args->size(); ++i)
        sources.push_back(localPath((*args)[i]));

    ProjectValues values = importProjectValues(parser, kLocationOptions | kSizeOptions | kExportOptions, true);
    // Done before the request is filled, because values also goes to saveImportedProject: the
    // width saved in the project and the width resampled must be the same.
    if (const std::optional<double> even = evenImportWidth(values.widthMinutes))
        values.widthMinutes = *even;
    RasterImportRequest request;
    request.sources = sources;
    request.latitude = signedDegrees(values.latitudeDegrees, values.latitudeMinutes, values.latitudeHemisphere);
    request.longitude = signedDegrees(values.longitudeDegrees, values.longitudeMinutes, values.longitudeHemisphere);
    request.widthMinutes = values.widthMinutes;
    request.heightMinutes = values.heightMinutes;
    request.cellSize = cellOption(parser, importCellSizes());
    request.resampling = resamplingOption(parser);
    request.fillVoids = parser.isSet("fill-voids");
    request.fillDistance = fillDistanceOption(parser);
    request.readLimit = !parser.isSet("no-read-limit");
    request.requireCoverage = parser.isSet("require-coverage");
    request.absentIsSea = parser.isSet("absent-is-sea");
    request.scheme = schemeOption(parser);
    request.useIndex = !parser.isSet("no-index");
    // Said also when standard error is no terminal, where no bar shows that
    // the run is working.
    request.longRead = [&](const std::string &line) {
        invocation.progress().abandon();
        invocation.note(line);
    };
    // Both files of the new project are compared with each source, since the import writes the
    // .bmp as well as the .tpr while it still needs the sources.
    for (const std::string &source : sources) {
        refuseOverwriting(project, source, "the source");
        refuseOverwriting(companionBitmapName(project), source, "the source");
    }
    // GDAL's local virtual paths are GDAL's to open, which says why not.
    for (const std::string &source : sources)
        if (std::optional<std::string> refusal = virtualSourceRefusal(source))
            failRefused(*refusal);
    checkProjectDestination(invocation, project);
    // Virtual paths and folders are passed over, because these tests are meant for plain files.
    // The access test is needed beside the size, which can be had for a file the user may not
    // read.
    for (const std::string &source : sources)
        if (!isGdalVirtualPath(source) && !isSourceFolder(source) &&
            (fileSize(source) < 0 || ::access(source.c_str(), R_OK) != 0))
            failFile("cannot read " + inQuotes(source) + ": " + readProblem(source));

    request.scratchDir = invocation.folder().dir();

    // The resampled rows go straight into the new companion beside the
    // project, as the module makes them.
    saveImportedProject(invocation, project, values, [&](ImportRows &companion) {
        // Receives the rows for the companion; its state, returned at the end of the callback,
        // gives saveImportedProject the terrain that goes with them.
        CompanionImport target(companion);
        const RasterImportResult result = importRasters(request, target, [&](std::int64_t done, std::int64_t total) {
            invocation.progress().step("Importing", done, total);
        });
        // The bar is ended either way before the result's notes are printed, and those come before
        // the failure checks, so a failed import still shows them.
        if (!result.ok())
            invocation.progress().abandon();
        else
            invocation.progress().finish();
        for (const std::string &note : result.notes)
            invocation.note(note);
        // Handled ahead of require so that the reason can name the switch that lifts the limit;
        // the failure keeps its kind.
        if (result.overReadLimit)
            fail({result.kind, result.reason + "; --no-read-limit reads it all the same"});
        require(result);
        // Widened before multiplying: 50000 rows by 50000 columns make 2500000000 cells, more than
        // a signed 32-bit number holds.
        const std::int64_t cells = static_cast<std::int64_t>(result.rows) * result.cols;
        // The tiles of the cells outside every source, which are among the
        // cells without data.
        std::string missing;
        // Builds the tail of the notes below: tiles A and B give "; no source covers A, B", and
        // --absent-is-sea adds ", taken for sea". With no missing tile it stays empty.
        for (const SchemeTile &t : result.missingTiles)
            missing += (missing.empty() ? "; no source covers " : ", ") + t.name;
        if (!missing.empty() && request.absentIsSea)
            missing += ", taken for sea";
        // With --fill-voids the counts are reported even when they are 0; without it there is a
        // note only if some cell had no data or some tile is missing.
        if (request.fillVoids)
            invocation.note(std::to_string(result.noDataCells) + " of " + std::to_string(cells) +
                            " cells had no data, " + std::to_string(result.filledCells) + " of them filled" + missing);
        else if (result.noDataCells > 0 || !missing.empty())
            invocation.note(std::to_string(result.noDataCells) + " of " + std::to_string(cells) +
                            " cells had no data and are 0" + missing);
        if (result.clampedCells > 0)
            invocation.note(std::to_string(result.clampedCells) + " cell" + (result.clampedCells == 1 ? "" : "s") +
                            " beyond -32768..32767 clamped");
        return target.state;
    });
    return kExitOk;
}

int runExportGeoTiff(Invocation &invocation) {
    QCommandLineParser parser;
    const std::optional<QStringList> args = invocation.parse(
        parser, {{"PROJECT.tpr", "The project, and its .bmp beside it"}, {"OUT.tif", "The GeoTIFF to write"}});
    if (!args)
        return kExitOk;
    const Project project = readProject(invocation, localPath((*args)[0]));
    // Refused as the export refuses it, before the companion is looked at.
    require(terrainSizeOutcome({.cols = project.state.cols, .rows = project.state.rows}));
    GeoTiffExportRequest request;
    request.rasterPath = companionOf(project); // read where it stands
    request.outPath = localPath((*args)[1]);
    // Must come before exportGeoTiff: the raster is read from the companion itself, so writing to
    // that path would destroy the input.
    refuseOverwritingProject(request.outPath, project);
    request.scratchDir = invocation.folder().dir(); // for a target written in place
    const ProjectValues &v = project.values;
    request.latitude = signedDegrees(v.latitudeDegrees, v.latitudeMinutes, v.latitudeHemisphere);
    request.longitude = signedDegrees(v.longitudeDegrees, v.longitudeMinutes, v.longitudeHemisphere);
    const Outcome result = exportGeoTiff(project.state, request, [&](std::int64_t done, std::int64_t total) {
        invocation.progress().step("Writing", done, total);
    });
    // require leaves the function on a failure, so the bar is abandoned before it and finished
    // only after it has passed.
    if (!result.ok())
        invocation.progress().abandon();
    require(result);
    invocation.progress().finish();
    if (!result.warning.empty())
        invocation.warn(result.warning);
    return kExitOk;
}

} // namespace orvanta::batch
