#include "import/tile_name.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

namespace orvanta {

namespace {

// Characters first..last (1-based, inclusive) of a name, cut short where the
// name ends.
std::string_view field(std::string_view name, std::size_t first, std::size_t last) {
    if (name.size() < first)
        return {};
    return name.substr(first - 1, std::min(last, name.size()) - (first - 1));
}

// What atoi gives for the field alone: leading blanks, an optional sign,
// then decimal digits up to the first other character. The fields are at
// most three characters, so the value cannot overflow.
int atoiField(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    int value = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
        value = value * 10 + (s[i] - '0');
    return negative ? -value : value;
}

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (asciiLower(a[i]) != asciiLower(b[i]))
            return false;
    return true;
}

// "%f" in the C locale: to_chars with a precision formats exactly as printf
// does there, and never consults the user's locale.
void appendFixed6(std::string &out, double value) {
    char buf[400]; // the widest double in fixed notation has 309 integer digits
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 6);
    out.append(buf, r.ptr);
}

} // namespace

TileExtent tileExtent(int sourceResolution) { return rawTileFormat(sourceResolution).extent; }

TileCorner parseTileName(std::string_view fileName) {
    const std::string_view ew = field(fileName, 1, 1);
    const std::string_view ns = field(fileName, 5, 5);
    int west = atoiField(field(fileName, 2, 4));
    int north = atoiField(field(fileName, 6, 7));
    if (!ew.empty() && (ew[0] == 'W' || ew[0] == 'w'))
        west = -west;
    if (!ns.empty() && (ns[0] == 'S' || ns[0] == 's'))
        north = -north;
    return {west, north};
}

std::string gtopo30TileName(TileCorner corner) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%c%03d%c%02d", corner.west < 0 ? 'W' : 'E', std::abs(corner.west),
                  corner.north < 0 ? 'S' : 'N', std::abs(corner.north));
    return buf;
}

std::string tileExtentText(int tileSouth, int tileWest, TileExtent extent) {
    return "DEM covers \n(N)   " + std::to_string(tileSouth) + " to " + std::to_string(tileSouth + extent.height) +
           "\n(E)   " + std::to_string(tileWest) + " to " + std::to_string(tileWest + extent.width);
}

std::string layoutLocationText(double latitude, double longitude) {
    std::string text = "Layout Location : ";
    appendFixed6(text, latitude);
    text += ' ';
    appendFixed6(text, longitude);
    return text;
}

std::string previewPath(const std::string &tilePath) {
    if (tilePath.size() < 3)
        return {};
    const std::string exact = tilePath.substr(0, tilePath.size() - 3) + "gif";
    namespace fs = std::filesystem;
    std::error_code ec;
    if (fs::is_regular_file(exact, ec))
        return exact;

    // The letter case differs (W020N40.DEM beside W020N40.GIF): look for the
    // name among the folder's files.
    const std::string folder = folderOf(exact);
    const std::string wanted = exact.substr(folder.size());
    std::vector<std::string> matches;
    for (fs::directory_iterator it(folder.empty() ? fs::path(".") : fs::path(folder), ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::error_code statusError;
        if (equalIgnoringCase(name, wanted) && it->is_regular_file(statusError))
            matches.push_back(name);
    }
    if (matches.empty())
        return exact;
    return folder + *std::min_element(matches.begin(), matches.end());
}

} // namespace orvanta
