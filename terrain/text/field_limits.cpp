/*
 * Fits a number to a field's limits or tells why it does not fit; clamping goes down to min, while
 * the entry check stops at lowestEntry.
 */
#include "terrain/text/field_limits.h"

#include <cmath>

#include "terrain/text/number_text.h"

namespace orvanta {

double clampToField(double value, double min, double max, bool allowDecimal) {
    if (value > max)
        value = max;
    // Written as "not at least the minimum" so that NaN lands on the minimum.
    if (!(value >= min))
        value = min;
    // Rounding last keeps the result in range as long as the limits are whole.
    if (!allowDecimal)
        value = roundHalfUp(value);
    return value;
}

double lowestEntry(const FieldLimits &f) { return f.allowMinus || f.min > 0 ? f.min : 0.0; }

std::optional<std::string> entryProblem(double value, const FieldLimits &f) {
    // The negated test also reports NaN as below the minimum.
    if (!(value >= lowestEntry(f)))
        return "below the minimum " + formatGeneral15(lowestEntry(f));
    if (value > f.max)
        return "above the maximum " + formatGeneral15(f.max);
    if (!f.allowDecimal && value != std::trunc(value))
        return "not a whole number";
    return std::nullopt;
}

} // namespace orvanta
