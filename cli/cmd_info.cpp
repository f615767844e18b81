// info: the statistics of a project, the five lines the main window shows
// after Load Project; with --json, the project described as one JSON object
// for scripts.
#include "cli/commands.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "cli/batch.h"
#include "terrain/raster/shared_ops.h"
#include "terrain/text/units.h"

namespace orvanta::batch {

namespace {

// A JSON number: the shortest text that reads back as the same double, and
// null for what JSON has no number for.
std::string jsonNumber(double value) { return std::isfinite(value) ? shortestNumber(value) : "null"; }

// Degrees to twelve decimals, as the SDK's information file gives them, so
// that an edge one cell sum away reads 51.1 and not 51.100000000000001.
std::string jsonDegrees(double degrees) { return jsonNumber(std::round(degrees * 1e12) / 1e12); }

// The project as the window's fields hold it after Load Project, with the
// terrain's extent in degrees: the north-west corner is the project's
// location, the raster reaches its columns and rows of cells east and south.
std::string projectJson(const Project &p) {
    const ProjectValues &v = p.values;
    const TerrainState &s = p.state;
    const double north = signedDegrees(v.latitudeDegrees, v.latitudeMinutes, v.latitudeHemisphere);
    const double west = signedDegrees(v.longitudeDegrees, v.longitudeMinutes, v.longitudeHemisphere);
    const double south = north - s.rows * s.cellSize / 3600.0;
    const double east = west + s.cols * s.cellSize / 3600.0;
    // The list's index: 0 "Auto", n + 1 level n, -1 no selection.
    const std::string lod = v.levelOfDetail == 0  ? "\"auto\""
                            : v.levelOfDetail > 0 ? std::to_string(v.levelOfDetail - 1)
                                                  : "null";
    auto altitude = [](std::int32_t metres) {
        return "{\"metres\": " + std::to_string(metres) + ", \"feet\": " + std::to_string(feetOf(metres)) + "}";
    };
    return "{\"north_west\": {\"latitude\": " + jsonDegrees(north) + ", \"longitude\": " + jsonDegrees(west) +
           "}, \"extent\": {\"west\": " + jsonDegrees(west) + ", \"south\": " + jsonDegrees(south) +
           ", \"east\": " + jsonDegrees(east) + ", \"north\": " + jsonDegrees(north) +
           "}, \"cell_size_arcsec\": " + jsonNumber(s.cellSize) + ", \"rows\": " + std::to_string(s.rows) +
           ", \"columns\": " + std::to_string(s.cols) + ", \"statistics\": {\"max_alt\": " + altitude(s.maxAlt) +
           ", \"min_alt\": " + altitude(s.minAlt) + "}, \"lod\": " + lod +
           ", \"base_elevation_m\": " + jsonNumber(v.baseElevation) +
           ", \"compression\": " + (v.compression != 0 ? "true" : "false") + "}";
}

} // namespace

int runInfo(Invocation &invocation) {
    QCommandLineParser parser;
    parser.addOption({"json", "Print the project as one JSON object: location, extent, cell size, rows and columns, "
                              "statistics, LOD, base elevation and compression."});
    const std::optional<QStringList> args =
        invocation.parse(parser, {{"PROJECT.tpr", "The project, and its .bmp beside it"}});
    if (!args)
        return kExitOk;
    // The statistics come from the project file; the companion only has to
    // be there, as a load needs it.
    const Project project = readProject(invocation, localPath((*args)[0]));
    companionOf(project);
    if (parser.isSet("json")) {
        std::printf("%s\n", projectJson(project).c_str());
        return kExitOk;
    }
    const StatisticsTexts t = statisticsTexts(project.state);
    for (const std::string *line : {&t.imageWidth, &t.imageHeight, &t.resolution, &t.maxAlt, &t.minAlt})
        std::printf("%s\n", line->c_str());
    return kExitOk;
}

} // namespace orvanta::batch
