// What the SDK writers need to know of the terrain, and the pieces their
// text files share.
//
// The INF and the BIL header travel to and from the Windows tools, so their
// lines end in CR LF, and their numbers are written with a "." whatever the
// C library's locale says.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "terrain/operation/outcome.h"

namespace orvanta {

// The terrain as the exports describe it: the location of its north-west
// corner, the level of detail asked of the resampler, the raster's size and
// cell size (terrain state), and the base elevation that zero cells take.
struct SdkTerrain {
    double latitude = 0;  // signed decimal degrees, north positive
    double longitude = 0; // signed decimal degrees, east positive
    int lodIndex = 0;     // index in the list "Auto", "0" .. "15"; -1 when none is selected
    std::int32_t rows = 0;
    std::int32_t cols = 0;
    double cellSize = 0;      // arc-seconds
    double baseElevation = 0; // metres, as the field holds it
};

// The edge of one cell in degrees: cellSize x 0.00833333333333 x (1/30),
// computed in extended precision and rounded once to a double. The first
// factor is the decimal fourteen-digit value the tools were always given,
// not 1/120; with twelve decimals the text equals cellSize / 3600 for every
// cell size the program produces.
double cellSizeDegrees(double cellSize);

// C's "%.Nf" in the "C" locale: fixed, with this many decimals.
std::string formatFixed(double value, int decimals);

// Writes text (its lines already ending in CR LF) as the whole file at path.
// The file is written beside the destination and renamed over it only when
// complete, so a failure leaves what was there before.
Outcome writeSdkText(const std::string &path, std::string_view text);

// "what path: reason" from errno.
std::string failureText(const char *what, const std::string &path, int error);

class ReplacingFile;
// The same for a ReplacingFile that could not be opened ("cannot create
// PATH: reason") or put in place ("cannot write PATH: reason"), with the
// system's reason it recorded.
std::string openFailureText(const std::string &path, const ReplacingFile &out);
std::string commitFailureText(const std::string &path, const ReplacingFile &out);

} // namespace orvanta
