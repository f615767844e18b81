/*
 * Turns the text of one command-line value into the number or fields it stands for, or into a line
 * saying why it is refused. The numbers are read strictly by wholeNumber; field values and
 * locations then go to entryProblem, which holds them against their field's limits, while the
 * level of detail has its range tested here. No state is kept between calls, and bad input comes
 * back as a Parsed without a value, not as an exception.
 */
#include "cli/arguments.h"

#include <cctype>
#include <charconv>
#include <cmath>

namespace orvanta::batch {

namespace {

// The whole text as a decimal number, nothing when any of it does not fit.
// A leading "+" is taken as a script may write one; "inf", "nan" and hex are
// no numbers here.
std::optional<double> wholeNumber(std::string_view text) {
    // from_chars takes no leading plus, so one is dropped first; a second one, as in "++5", is
    // refused.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty() || text.front() == '+')
        return std::nullopt;
    for (const char c : text)
        if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == 'e' || c == 'E' || c == '+'))
            return std::nullopt;
    double value = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    // from_chars stops at the first character it cannot use, so without the test on the end "1-2"
    // would pass as 1. A number too large for a double, such as "1e999", fails by the error code.
    if (r.ec != std::errc() || r.ptr != text.data() + text.size())
        return std::nullopt;
    return value;
}

// A number for a message: ten significant digits, so that 51.995 degrees
// tell of 59.7 minutes and not of the double's last digits.
std::string messageNumber(double value) {
    // A sign, ten digits, a point and an exponent such as e-308 come to 17 characters, so the
    // buffer cannot run short.
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 10);
    return std::string(buf, r.ptr);
}

template <typename T> Parsed<T> refused(std::string problem) { return Parsed<T>{std::nullopt, std::move(problem)}; }

bool isHemisphereLetter(char c, Axis axis) {
    const char up = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return axis == Axis::Latitude ? up == 'N' || up == 'S' : up == 'E' || up == 'W';
}

} // namespace

Parsed<double> parseFieldValue(std::string_view text, const FieldLimits &field) {
    const std::optional<double> value = wholeNumber(text);
    if (!value)
        return refused<double>("not a number");
    if (std::optional<std::string> problem = entryProblem(*value, field))
        return refused<double>(std::move(*problem));
    return Parsed<double>{value, {}};
}

Parsed<LocationFields> parseLocation(std::string_view text, Axis axis) {
    const bool latitude = axis == Axis::Latitude;
    const FieldLimits &degreesField = latitude ? fields::latitudeDegrees : fields::longitudeDegrees;
    const FieldLimits &minutesField = latitude ? fields::latitudeMinutes : fields::longitudeMinutes;
    LocationFields f;

    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) {
        const std::optional<double> value = wholeNumber(text);
        if (!value || !std::isfinite(*value))
            return refused<LocationFields>(latitude ? "not a latitude (51.5, -1.25 or 51:30N)"
                                                    : "not a longitude (-1.25, 51.5 or 1:15W)");
        const double magnitude = std::fabs(*value);
        // The sign is taken from the value, not from the whole degrees, which lose it below one:
        // "-0.5" gives hemisphere 1, degrees 0 and minutes 30.
        f.hemisphere = *value < 0 ? 1 : 0;
        f.degrees = std::trunc(magnitude);
        f.minutes = (magnitude - f.degrees) * 60.0;
    } else {
        const std::string_view degrees = text.substr(0, colon);
        std::string_view minutes = text.substr(colon + 1);
        // back() needs a character, so the empty case is tested first. A letter of the other axis,
        // as in "51:30E" for a latitude, is refused.
        if (minutes.empty() || !isHemisphereLetter(minutes.back(), axis))
            return refused<LocationFields>(latitude ? "degrees:minutes need the letter N or S (51:30N)"
                                                    : "degrees:minutes need the letter E or W (1:15W)");
        const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(minutes.back())));
        minutes.remove_suffix(1);
        // Empty text gives no number, so the front() calls below are reached only when both parts
        // hold a character.
        const std::optional<double> d = wholeNumber(degrees);
        const std::optional<double> m = wholeNumber(minutes);
        // The letter gives the sign; the numbers carry none.
        if (!d || !m || degrees.front() == '-' || degrees.front() == '+' || minutes.front() == '-' ||
            minutes.front() == '+')
            return refused<LocationFields>(latitude ? "not a latitude (51.5, -1.25 or 51:30N)"
                                                    : "not a longitude (-1.25, 51.5 or 1:15W)");
        f.hemisphere = letter == 'S' || letter == 'W' ? 1 : 0;
        f.degrees = *d;
        f.minutes = *m;
    }
    if (std::optional<std::string> problem = entryProblem(f.degrees, degreesField))
        return refused<LocationFields>("degrees " + messageNumber(f.degrees) + " " + *problem);
    // Decimal degrees can fail here too: 51.995 leaves 59.7 minutes, above the field's 59.
    if (std::optional<std::string> problem = entryProblem(f.minutes, minutesField))
        return refused<LocationFields>("minutes " + messageNumber(f.minutes) + " " + *problem);
    return Parsed<LocationFields>{f, {}};
}

Parsed<int> parseLevelOfDetail(std::string_view text) {
    std::string lower;
    for (const char c : text)
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "auto")
        return Parsed<int>{0, {}};
    const std::optional<double> level = wholeNumber(text);
    // The range is tested before the cast to int. Index 0 belongs to "auto", so level 3 becomes 4
    // and level 15 becomes 16.
    if (!level || *level != std::trunc(*level) || *level < 0 || *level > 15)
        return refused<int>("not auto or a level 0 to 15");
    return Parsed<int>{static_cast<int>(*level) + 1, {}};
}

} // namespace orvanta::batch
