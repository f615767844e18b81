// The texts of the command line's values, read into what the main window's
// fields hold, with the fields' own limits. Nothing here clamps: a value
// outside its field is refused, with a line naming the limit, so a script
// never gets a value it did not ask for. Plain C++, no Qt.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "terrain/text/field_limits.h"

namespace orvanta::batch {

// A value read, or why it was refused ("above the maximum 600").
template <typename T> struct Parsed {
    std::optional<T> value;
    std::string problem;
};

// A plain decimal number, the whole text (an optional sign, digits with an
// optional fraction, an optional exponent); it must be one the field can be
// given as typed: within lowestEntry..max, whole where the field takes no
// decimals.
Parsed<double> parseFieldValue(std::string_view text, const FieldLimits &field);

enum class Axis { Latitude, Longitude };

// The location fields of one axis: the hemisphere list's index (0 N or E,
// 1 S or W), whole degrees and minutes.
struct LocationFields {
    int hemisphere = 0;
    double degrees = 0;
    double minutes = 0;
};

// Signed decimal degrees ("51.5", "-1.25", negative for south and west) or
// degrees:minutes with the hemisphere's letter ("51:30N", "1:15W",
// "0:30.5S"; the letter in either case, N or S for a latitude, E or W for a
// longitude). Decimal degrees split into the whole degrees and the minutes
// of the rest. The degrees must lie within 0..89 (latitude) or 0..179
// (longitude) and be whole, the minutes within 0..59.
Parsed<LocationFields> parseLocation(std::string_view text, Axis axis);

// "auto" (any letter case) gives the list index 0, a level 0..15 gives its
// index, level + 1.
Parsed<int> parseLevelOfDetail(std::string_view text);

} // namespace orvanta::batch
