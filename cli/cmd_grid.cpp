// grid: a region of many degrees as the areas that one import each makes,
// one tab-separated line per area for a script or GNU parallel to run (see
// the README's recipe).
#include "cli/commands.h"

#include <cstdio>

#include "cli/batch.h"
#include "cli/grid.h"

namespace orvanta::batch {

namespace {

// A region's side: whole minutes, up to the whole globe.
constexpr FieldLimits kRegionWidth{1, 360 * 60, false, false};
// 180 * 60 gives 10800, the figure the --height help text in runGrid repeats by hand; the two have
// to change together.
constexpr FieldLimits kRegionHeight{1, 180 * 60, false, false};
constexpr FieldLimits kAreaSide{kSmallestArea, kLargestArea, false, false};

// Ends the command with status 2 when the option is missing or its text does not parse, so a
// caller always gets a usable corner. The axis goes to the parser and also picks the word in the
// message.
LocationFields location(const QCommandLineParser &parser, const char *name, Axis axis) {
    if (!parser.isSet(name))
        failRefused(std::string("--") + name + " is required: the " +
                    (axis == Axis::Latitude ? "latitude" : "longitude") + " of the region's north-west corner");
    const QString text = parser.value(name);
    const Parsed<LocationFields> p = parseLocation(text.toStdString(), axis);
    if (!p.value)
        failRefused(std::string("--") + name + " " + text.toStdString() + ": " + p.problem);
    return *p.value;
}

std::int64_t minutes(const QCommandLineParser &parser, const char *name, const FieldLimits &limits) {
    if (!parser.isSet(name))
        failRefused(std::string("--") + name + " is required");
    // The fallback 0 is never used, since a missing option has already failed above. The cast
    // drops any fraction.
    return static_cast<std::int64_t>(fieldOption(parser, name, limits, 0));
}

} // namespace

int runGrid(Invocation &invocation) {
    QCommandLineParser parser;
    parser.addOption({"lat", "Latitude of the region's north-west corner: 51.5, -1.25, 51:30N or 0:30.5S", "L"});
    parser.addOption({"lon", "Longitude of the region's north-west corner: -1.25, 1:15W or 20:0E", "L"});
    parser.addOption({"width", "Width of the region in minutes, 1 to 21600", "MIN"});
    parser.addOption({"height", "Height of the region in minutes, 1 to 10800", "MIN"});
    parser.addOption({"area", "Side of each area in minutes, even, 2 to 600", "MIN"});
    // No positionals are named, so a stray one is refused. A western longitude can be typed as
    // "--lon -1.25": parse keeps it as the option's value.
    const std::optional<QStringList> args = invocation.parse(parser, {});
    if (!args)
        return kExitOk;
    const LocationFields lat = location(parser, "lat", Axis::Latitude);
    const LocationFields lon = location(parser, "lon", Axis::Longitude);
    const std::int64_t width = minutes(parser, "width", kRegionWidth);
    const std::int64_t height = minutes(parser, "height", kRegionHeight);
    const std::int64_t area = minutes(parser, "area", kAreaSide);
    // The whole list is made before the first line is printed, so a refused region leaves standard
    // output empty.
    const Parsed<std::vector<GridArea>> grid = gridAreas(lat, lon, width, height, area);
    if (!grid.value)
        failRefused(grid.problem);
    for (const GridArea &a : *grid.value)
        std::printf("%s\t%s\t%s\t%lld\t%lld\n", a.name.c_str(), a.latitude.c_str(), a.longitude.c_str(),
                    static_cast<long long>(a.widthMinutes), static_cast<long long>(a.heightMinutes));
    // Output is buffered, so a full disk may only show at the flush; ferror also catches a write
    // that failed earlier. Without this check a script could take a cut-off list with status 0.
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        failFile("cannot write the areas to standard output");
    return kExitOk;
}

} // namespace orvanta::batch
