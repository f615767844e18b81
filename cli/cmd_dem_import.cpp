// gtopo30 and usgs3: an area of a GTOPO30 tile or of a 3-second DEM becomes
// a new project, as Load GTOPO30 DEM and Load 3 second DEM make it the
// working raster. One operation with two sources, as in the main window.
#include "cli/commands.h"

#include <unistd.h>

#include "terrain/raster/shared_ops.h"
#include "cli/batch.h"
#include "cli/import_options.h"
#include "import/dem_import.h"
#include "import/tile_name.h"
#include "terrain/files/file_util.h"

namespace orvanta::batch {

namespace {

int runDemImport(Invocation &invocation, const DemSource &source, const char *fileName, const char *fileDescription) {
    QCommandLineParser parser;
    addImportOptions(parser, kLocationOptions | kSizeOptions | kExportOptions, true);
    const std::optional<QStringList> args = invocation.parse(
        parser, {{fileName, fileDescription}, {"PROJECT.tpr", "The new project, and its .bmp beside it"}});
    if (!args)
        return kExitOk;
    const std::string tile = localPath((*args)[0]);
    const std::string project = localPath((*args)[1]);

    ProjectValues values = importProjectValues(parser, kLocationOptions | kSizeOptions | kExportOptions, true);
    // The width in minutes is always even for these imports.
    if (const std::optional<double> even = evenImportWidth(values.widthMinutes))
        values.widthMinutes = *even;
    refuseOverwriting(project, tile, "the elevation file");
    refuseOverwriting(companionBitmapName(project), tile, "the elevation file");
    checkProjectDestination(invocation, project);
    // A file that cannot be read says so before its name is held against
    // the location.
    if (fileSize(tile) < 0 || ::access(tile.c_str(), R_OK) != 0)
        failFile("cannot read " + inQuotes(tile) + ": " + readProblem(tile));

    DemImportRequest request;
    request.source = source;
    request.latitude = signedDegrees(values.latitudeDegrees, values.latitudeMinutes, values.latitudeHemisphere);
    request.longitude = signedDegrees(values.longitudeDegrees, values.longitudeMinutes, values.longitudeHemisphere);
    request.widthMinutes = values.widthMinutes;
    request.heightMinutes = values.heightMinutes;
    request.sourcePath = tile;

    // The region's rows go straight into the new companion beside the
    // project, as they are read.
    DemImportResult result;
    saveImportedProject(invocation, project, values, [&](ImportRows &companion) {
        CompanionImport target(companion);
        result = importDem(demRegion(request), request.source, target,
                           [&](int row, int rows) { invocation.progress().step("Getting data", row, rows); });
        invocation.progress().finish();
        require(result);
        return target.state;
    });
    // The zeros a short file gives are kept, as the window keeps them; the
    // line says how many there are.
    if (result.cellsPastEnd > 0)
        invocation.note(std::to_string(result.cellsPastEnd) + (result.cellsPastEnd == 1 ? " cell" : " cells") +
                        " past the end of " + inQuotes(tile) + " read as 0");
    return kExitOk;
}

} // namespace

int runGtopo30(Invocation &invocation) {
    return runDemImport(invocation, kGtopo30Source, "TILE.dem",
                        "The GTOPO30 tile, named by its north-west corner (W020N40.DEM)");
}

int runUsgs3(Invocation &invocation) {
    return runDemImport(invocation, kUsgs3Source, "FILE.dem",
                        "The 3-second DEM, 1201 x 1201 samples, named by its north-west corner (W122N37.dem)");
}

} // namespace orvanta::batch
