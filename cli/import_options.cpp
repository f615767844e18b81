/*
 * Declares the command-line options that importing commands have in common and turns what was
 * typed into checked values. The work is in pairs: an add function registers options on the parser
 * before parsing, and its reading function is called on the same parser afterwards. A bit mask of
 * groups chooses which options take part, and both calls of a pair need the same mask. Bad input
 * does not come back to the caller as an error; it goes to failRefused with a line naming the
 * option and the text given.
 */
#include "cli/import_options.h"

#include <charconv>
#include <string>

#include "cli/batch.h"
#include "terrain/text/field_limits.h"
#include "terrain/raster/shared_ops.h"

namespace orvanta::batch {

void addImportOptions(QCommandLineParser &parser, unsigned groups, bool locationRequired) {
    // Being required changes only the help text here; locationOption enforces it when the value is
    // read.
    const QString dflt = locationRequired ? QString() : QStringLiteral(" (default 0:0N / 0:0E)");
    if (groups & kLocationOptions) {
        parser.addOption({"lat", "Latitude of the north-west corner: 51.5, -1.25, 51:30N or 0:30.5S" + dflt, "L"});
        parser.addOption({"lon", "Longitude of the north-west corner: -1.25, 1:15W or 20:0E" + dflt, "L"});
    }
    if (groups & kSizeOptions) {
        parser.addOption({"width", "Width of the area in minutes, 1 to 600 (default 60)", "MIN"});
        parser.addOption({"height", "Height of the area in minutes, 1 to 600 (default 60)", "MIN"});
    }
    if (groups & kExportOptions) {
        parser.addOption({"lod", "Level of detail for the SDK: auto or 0 to 15 (default auto)", "auto|0..15"});
        parser.addOption({"base", "Base elevation in metres for zero cells, -100 to 100 (default 0)", "M"});
    }
}

namespace {

LocationFields locationOption(const QCommandLineParser &parser, const char *name, Axis axis, bool required) {
    if (!parser.isSet(name)) {
        if (required)
            failRefused(std::string("--") + name + " is required: the " +
                        (axis == Axis::Latitude ? "latitude" : "longitude") + " of the area's north-west corner");
        return {};
    }
    const QString text = parser.value(name);
    const Parsed<LocationFields> p = parseLocation(text.toStdString(), axis);
    if (!p.value)
        failRefused(std::string("--") + name + " " + text.toStdString() + ": " + p.problem);
    // Reading the value without a further test relies on failRefused not returning.
    return *p.value;
}

} // namespace

// The synonyms belong to the same option as "cell", so asking the parser for "cell" also finds a
// value typed under another name.
void addCellOption(QCommandLineParser &parser, const QStringList &synonyms) {
    parser.addOption(
        {QStringList{"cell"} + synonyms, "Cell size in arc-seconds: 30, 15, 7.5, 3.75 or 3 (default 30)", "SEC"});
}

double cellOption(const QCommandLineParser &parser, const std::vector<double> &sizes) {
    if (!parser.isSet("cell"))
        return 30;
    const std::string text = parser.value("cell").toStdString();
    // The refusal names the option as it was typed, a synonym included.
    QString typed = "cell";
    // optionNames lists the names in the order typed, so the last one wins, matching value(),
    // which returns the last value given.
    for (const QString &name : parser.optionNames())
        if (name == "cell" || name == "resolution")
            typed = name;
    double value = 0;
    const char *end = text.data() + text.size();
    // from_chars ignores the locale, and the test of ptr refuses trailing text: "7.50" reads as
    // 7.5 and matches, "7.5s" stops before the end and is refused. Comparing doubles exactly works
    // for sizes such as 7.5 and 3.75, which binary holds without rounding.
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec == std::errc() && ptr == end)
        for (const double size : sizes)
            if (size == value)
                return size;
    // The list in the message is built from sizes, so it follows what the caller accepts.
    std::string allowed;
    for (const double size : sizes)
        allowed += (allowed.empty() ? "" : ", ") + shortestNumber(size);
    failRefused("--" + typed.toStdString() + " " + text + ": not one of " + allowed);
}

ProjectValues importProjectValues(const QCommandLineParser &parser, unsigned groups, bool locationRequired) {
    ProjectValues v;
    if (groups & kLocationOptions) {
        const LocationFields lat = locationOption(parser, "lat", Axis::Latitude, locationRequired);
        const LocationFields lon = locationOption(parser, "lon", Axis::Longitude, locationRequired);
        v.latitudeHemisphere = lat.hemisphere;
        v.latitudeDegrees = lat.degrees;
        v.latitudeMinutes = lat.minutes;
        v.longitudeHemisphere = lon.hemisphere;
        v.longitudeDegrees = lon.degrees;
        v.longitudeMinutes = lon.minutes;
    }
    // These stand for a command that does not take the size group; with the group, the same 60 is
    // the default of each option.
    v.widthMinutes = 60;
    v.heightMinutes = 60;
    if (groups & kSizeOptions) {
        v.widthMinutes = fieldOption(parser, "width", fields::widthMinutes, 60);
        v.heightMinutes = fieldOption(parser, "height", fields::heightMinutes, 60);
    }
    // Without --lod the level keeps the initial value that ProjectValues gives it, whereas the
    // base is assigned whenever the group is taken.
    if (groups & kExportOptions) {
        if (parser.isSet("lod")) {
            const QString text = parser.value("lod");
            const Parsed<int> lod = parseLevelOfDetail(text.toStdString());
            if (!lod.value)
                failRefused("--lod " + text.toStdString() + ": " + lod.problem);
            v.levelOfDetail = *lod.value;
        }
        v.baseElevation = fieldOption(parser, "base", fields::baseElevation, 0);
    }
    v.compression = 1;
    return v;
}

TileScheme schemeOption(const QCommandLineParser &parser) {
    if (!parser.isSet("scheme"))
        return TileScheme::Srtm;
    const std::string text = parser.value("scheme").toStdString();
    // The names in the refusal and in the help of addSchemeOption are written out by hand, so a
    // scheme added to parseTileScheme has to be added in both.
    const std::optional<TileScheme> s = parseTileScheme(text);
    if (!s)
        failRefused("--scheme " + text + ": one of srtm, copernicus30, copernicus90, gtopo30");
    return *s;
}

void addSchemeOption(QCommandLineParser &parser) {
    parser.addOption(
        {"scheme", "The tiles' collection: srtm (default), copernicus30, copernicus90 or gtopo30", "NAME"});
}

} // namespace orvanta::batch
