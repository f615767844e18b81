/*
 * Cuts a region, given by its north-west corner and its size in whole minutes, into areas small
 * enough for one import, and spells each corner as text. gridAreas checks the region first, then
 * walks south by rows and east by columns, doing its sums in signed minutes and turning them into
 * text only at the end. A refusal is returned as a reason in the result, and no state is kept
 * between calls.
 */
#include "cli/grid.h"

#include <cmath>
#include <cstdio>

namespace orvanta::batch {

namespace {

// Hemisphere 1 means south or west, so 1:15 W becomes -75.
double signedMinutes(const LocationFields &f) {
    const double m = f.degrees * 60.0 + f.minutes;
    return f.hemisphere == 1 ? -m : m;
}

// Two digits, more when the count needs them.
std::string index(std::int64_t i, std::int64_t count) {
    // The width follows the highest index, count - 1: 100 rows end at 99 and keep two digits, 101
    // rows end at 100 and get three.
    int digits = 2;
    for (std::int64_t n = count - 1; n >= 100; n /= 10)
        ++digits;
    std::string text = std::to_string(i);
    if (text.size() < static_cast<std::size_t>(digits))
        text.insert(0, static_cast<std::size_t>(digits) - text.size(), '0');
    return text;
}

} // namespace

std::string cornerText(double signedMinutes, Axis axis) {
    const bool negative = signedMinutes < 0;
    // Six decimals of a minute, rounded, so that a corner reached by adding
    // whole minutes reads back as the same number.
    const double micro = std::round(std::fabs(signedMinutes) * 1e6);
    // Degrees and minutes are both split from the rounded value, so 59.9999999 becomes 1:00 and
    // not 0:60.
    const auto whole = static_cast<long long>(micro / 1e6);
    const long long degrees = whole / 60;
    const double minutes = (micro - static_cast<double>(degrees) * 60e6) / 1e6;
    char text[64];
    std::snprintf(text, sizeof text, "%lld:%09.6f", degrees, minutes);
    std::string s = text;
    // The text has a decimal point at this stage, which stops the loop before the whole minutes:
    // 1:00.000000 ends as 1:00.
    while (s.back() == '0')
        s.pop_back();
    if (s.back() == '.')
        s.pop_back();
    const char letter = axis == Axis::Latitude ? (negative ? 'S' : 'N') : (negative ? 'W' : 'E');
    // A value that rounds to zero takes N or E, even if it was slightly negative.
    return s + (micro == 0 ? (axis == Axis::Latitude ? 'N' : 'E') : letter);
}

Parsed<std::vector<GridArea>> gridAreas(const LocationFields &lat, const LocationFields &lon, std::int64_t widthMinutes,
                                        std::int64_t heightMinutes, std::int64_t area) {
    auto refuse = [](std::string why) { return Parsed<std::vector<GridArea>>{std::nullopt, std::move(why)}; };
    // This check also keeps zero out of the divisions below.
    if (area < kSmallestArea || area > kLargestArea || area % 2 != 0)
        return refuse("--area " + std::to_string(area) + ": an even number of minutes from 2 to 600");
    if (widthMinutes < 1 || heightMinutes < 1)
        return refuse("the width and the height are 1 minute at least");
    const double north = signedMinutes(lat);
    const double west = signedMinutes(lon);
    // Areas extend south and east from the corner, so these are the two limits checked. Touching
    // one is allowed: from 89:00S a height of 60 passes and 61 is refused.
    if (north - static_cast<double>(heightMinutes) < -90.0 * 60.0)
        return refuse("the region reaches beyond the south pole");
    if (west + static_cast<double>(widthMinutes) > 180.0 * 60.0)
        return refuse("the region reaches across 180 degrees east; make it two regions");

    // Rounded up, so a remainder gets its own row or column: a height of 100 in areas of 60 gives
    // two rows, the second 40 high.
    const std::int64_t rows = (heightMinutes + area - 1) / area;
    const std::int64_t cols = (widthMinutes + area - 1) / area;
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "%c%02d%c%03d", lat.hemisphere == 1 ? 'S' : 'N', static_cast<int>(lat.degrees),
                  lon.hemisphere == 1 ? 'W' : 'E', static_cast<int>(lon.degrees));
    std::vector<GridArea> areas;
    areas.reserve(static_cast<std::size_t>(rows * cols));
    for (std::int64_t r = 0; r < rows; ++r)
        for (std::int64_t c = 0; c < cols; ++c) {
            GridArea a;
            a.name = std::string(prefix) + "_" + index(r, rows) + "_" + index(c, cols);
            a.latitude = cornerText(north - static_cast<double>(r * area), Axis::Latitude);
            a.longitude = cornerText(west + static_cast<double>(c * area), Axis::Longitude);
            a.widthMinutes = std::min(area, widthMinutes - c * area);
            a.heightMinutes = std::min(area, heightMinutes - r * area);
            areas.push_back(std::move(a));
        }
    return {std::move(areas), {}};
}

} // namespace orvanta::batch
