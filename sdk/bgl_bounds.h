// The longitude bounds in the header of a BGL that the SDK's converter
// writes, and the repair of one fault it is known for: a maximum (east)
// longitude of exactly 0. Only two header fields are read, and at most the
// first of them is written:
//
//   offset 10, 4 bytes, signed 32-bit, low byte first: maximum longitude
//   offset 14, 4 bytes, signed 32-bit, low byte first: minimum longitude
//
// in units of which 2^32 make 360 degrees.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "terrain/operation/outcome.h"

namespace orvanta {

inline constexpr long kBglMaxLonOffset = 10;
inline constexpr long kBglMinLonOffset = 14;
// The bytes of a BGL that hold both bounds: a shorter file has no header.
inline constexpr long kBglHeaderBytes = 18;

// The value taken as signed times 360 / 2^32: exact, from -180 inclusive to
// +180 exclusive.
double bglUnitsToDegrees(std::uint32_t units);

// x' = x + 360 for a negative x, else x; then x' x 46603.37777777778 x 256
// + 0.5 in double arithmetic (the factor is the double nearest 2^24 / 360),
// truncated toward zero, and the low 32 bits of that whole number. So a
// negative longitude lands as its two's complement and 180 degrees as 2^31,
// which reads back as -180. A number that is not finite gives 0.
std::uint32_t degreesToBglUnits(double degrees);

// The question put before the repair, from
// "BGL contains incorrect Dat\n\nMax Lon=%f\nMin Lon=%f\n\nMax Lon should be %f\n\nCorrect BGL?"
std::string bglQuestionText(double maxLon, double minLon, double proposedMax);

enum class BglCheck {
    NotOpened, // the file could not be opened for update (missing, read-only, no name)
    TooShort,  // fewer than 18 bytes: no header to read
    Sound,     // the maximum longitude is not 0: nothing to do
    Declined,  // the repair was proposed and refused: the file is unchanged
    Corrected, // the new maximum is written
    WriteFailed,
    // Not a regular file (a device, a pipe, a link to one, standard output):
    // nothing is opened; the reason is the note that says so.
    NotRegularFile,
};
// Sound, Declined, Corrected and NotRegularFile are done; the others are
// file failures.
OutcomeKind outcomeKind(BglCheck outcome);

// The kind follows from the detail; the reason says why a file failure
// happened ("cannot correct the BGL: cannot open x.bgl: No such file or
// directory").
struct BglCorrection : Outcome {
    BglCheck outcome = BglCheck::NotOpened; // the detail
    double maxLon = 0, minLon = 0;          // degrees, as read (when the header was read)
    double proposedMax = 0;                 // degrees (when asked)
    std::uint32_t newMaxUnits = 0;          // what is or would be written (when asked)
};

// Reads the bounds of a regular file (anything else is NotRegularFile,
// left unopened); when the maximum is 0, proposes the minimum plus the
// terrain's width (widthMinutes x 1/60 + minimum longitude) and asks
// confirm(question). On true it writes the four bytes of the new maximum at
// offset 10; the minimum and every other byte stay, and so does the length.
// The width comes from the window, not from the file.
BglCorrection correctBglBounds(const std::string &bglPath, double widthMinutes,
                               const std::function<bool(const std::string &question)> &confirm);

} // namespace orvanta
