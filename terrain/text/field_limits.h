// The limits of the numeric fields and the rule that keeps a number inside
// them. TNumEdit applies the rule when a number is set; a project load and
// the command-line front end use the same rule and the same limits without a
// widget.
#pragma once

#include <optional>
#include <string>

namespace orvanta {

struct FieldLimits {
    double min = -1000;
    double max = 1000;
    bool allowDecimal = false;
    bool allowMinus = false;
};

// What setting a field's number does to it: above the maximum it becomes the
// maximum, then anything not at least the minimum (NaN included) becomes the
// minimum, and a field without decimals rounds it half up (2.5 -> 3,
// -2.5 -> -2).
double clampToField(double value, double min, double max, bool allowDecimal);
inline double clampToField(double value, const FieldLimits &f) {
    return clampToField(value, f.min, f.max, f.allowDecimal);
}

// The lowest number a user can enter into the field: its minimum, or 0 when
// no minus sign can be typed into it.
double lowestEntry(const FieldLimits &f);

// Why a number could not be entered into the field as it is, nothing when it
// can: below lowestEntry, above the maximum, or not whole where decimals are
// not allowed. The text names the limit ("above the maximum 600", "below the
// minimum 0", "not a whole number"), for a caller that refuses rather than
// clamps.
std::optional<std::string> entryProblem(double value, const FieldLimits &f);

// The numeric fields of the main window.
namespace fields {
inline constexpr FieldLimits latitudeDegrees{-1000, 89, false, false};   // NumEdit1
inline constexpr FieldLimits latitudeMinutes{-1000, 59, true, false};    // NumEdit2
inline constexpr FieldLimits longitudeDegrees{-1000, 179, false, false}; // NumEdit3
inline constexpr FieldLimits longitudeMinutes{-1000, 59, true, false};   // NumEdit4
inline constexpr FieldLimits widthMinutes{1, 600, false, false};         // NumEdit5
inline constexpr FieldLimits heightMinutes{1, 600, false, false};        // NumEdit6
inline constexpr FieldLimits baseElevation{-100, 100, false, true};      // NumEdit7
inline constexpr FieldLimits adjustMetres{-2500, 2500, false, true};     // NumEdit8
inline constexpr FieldLimits flatteningMetres{-250, 30000, false, true}; // NumEdit9
inline constexpr FieldLimits scalePercent{50, 150, false, false};        // NumEdit12
} // namespace fields

} // namespace orvanta
