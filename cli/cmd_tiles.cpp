// tiles: the tiles of a published elevation collection that an area needs,
// one line each (or one JSON array), and with folders whether their sources
// cover each tile.
#include "cli/commands.h"

#include <cstdio>
#include <string>

#include "cli/batch.h"
#include "cli/import_options.h"
#include "import/data_folder.h"
#include "import/dem_import.h"
#include "import/tile_scheme.h"
#include "terrain/raster/shared_ops.h"

namespace orvanta::batch {

namespace {

std::string jsonString(const std::string &text) {
    std::string out = "\"";
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

std::string degrees(double v) { return shortestNumber(v); }

} // namespace

// Parses the options, works out the area, asks listNeededTiles for its tiles and gathers the whole
// output in one string before writing it. The folders are optional and change both the output and
// the exit status: without them no status or source is printed and the result is kExitOk, since
// nothing was looked for.
int runTiles(Invocation &invocation) {
    QCommandLineParser parser;
    addImportOptions(parser, kLocationOptions | kSizeOptions, true);
    addSchemeOption(parser);
    parser.addOption({"absent-is-sea", "Count a tile no folder holds as sea: listed, but no reason for status 3"});
    parser.addOption({"json", "Print the tiles as one JSON array"});
    parser.addOption({"no-index", "Read the folders afresh, without their index in the user's cache folder"});
    const std::optional<QStringList> args =
        invocation.parse(parser, {{"[FOLDER...]", "Folders of elevation data; each tile is looked for in them"}});
    if (!args)
        return kExitOk;
    // The groups must be the ones given to addImportOptions above, because QCommandLineParser can
    // only answer for options it was told of. The export group is left out, so --lod and --base
    // are unknown here.
    ProjectValues values = importProjectValues(parser, kLocationOptions | kSizeOptions, true);
    // The area an import of these options makes.
    if (const std::optional<double> even = evenImportWidth(values.widthMinutes))
        values.widthMinutes = *even;
    const double north = signedDegrees(values.latitudeDegrees, values.latitudeMinutes, values.latitudeHemisphere);
    const double west = signedDegrees(values.longitudeDegrees, values.longitudeMinutes, values.longitudeHemisphere);
    const TileScheme scheme = schemeOption(parser);
    const bool absentIsSea = parser.isSet("absent-is-sea");
    std::vector<std::string> folders;
    for (const QString &f : *args)
        folders.push_back(localPath(f));

    // The last argument says whether the index is used, so the option is negated: using it is the
    // default.
    const TileListing listing = listNeededTiles(
        scheme,
        {.north = north, .west = west, .widthMinutes = values.widthMinutes, .heightMinutes = values.heightMinutes},
        folders, !parser.isSet("no-index"));
    // The notes go out ahead of the check of the listing, so they are not lost if that check ends
    // the command.
    for (const std::string &note : listing.notes)
        invocation.note(note);
    require(listing);

    const bool json = parser.isSet("json");
    bool missing = false;
    std::string out = json ? "[" : "";
    for (std::size_t i = 0; i < listing.tiles.size(); ++i) {
        const NeededTile &n = listing.tiles[i];
        const DegreeBox &e = n.tile.extent;
        // With folders, a tile that none holds is "missing" and leads to kExitMissing, but under
        // --absent-is-sea the same tile is "sea" and leaves the status at kExitOk.
        const char *status = n.present ? "present" : absentIsSea ? "sea" : "missing";
        if (!folders.empty() && !n.present && !absentIsSea)
            missing = true;
        if (json) {
            // The std::string around the separator is needed: two string literals cannot be joined
            // with +. The first tile gets no comma.
            out += std::string(i ? ", " : "") + "{\"name\": " + jsonString(n.tile.name) +
                   ", \"extent\": {\"west\": " + degrees(e.west) + ", \"south\": " + degrees(e.south) +
                   ", \"east\": " + degrees(e.east) + ", \"north\": " + degrees(e.north) + "}";
            if (!folders.empty()) {
                out += std::string(", \"status\": \"") + status + "\", \"sources\": [";
                for (std::size_t k = 0; k < n.sources.size(); ++k)
                    out += (k ? ", " : "") + jsonString(n.sources[k]);
                out += "]";
            }
            out += "}";
            continue;
        }
        // Tab-separated: the name, west south east north, and with folders
        // the status and the sources that meet the tile.
        out += n.tile.name + "\t" + degrees(e.west) + "\t" + degrees(e.south) + "\t" + degrees(e.east) + "\t" +
               degrees(e.north);
        // The number of columns varies: five without folders, otherwise six and one more for each
        // source, so a tile met by two sources has eight.
        if (!folders.empty()) {
            out += std::string("\t") + status;
            for (const std::string &s : n.sources)
                out += "\t" + s;
        }
        out += "\n";
    }
    // With no tiles the JSON form still prints a complete empty array, while the text form prints
    // nothing.
    if (json)
        out += "]\n";
    std::fputs(out.c_str(), stdout);
    std::fflush(stdout);
    return missing ? kExitMissing : kExitOk;
}

} // namespace orvanta::batch
