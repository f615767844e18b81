/*
 * Turns the colour under the cursor into readout texts and paints elevations onto a canvas with
 * two random brushes. An elevation travels as a cell colour: the flatten brush sets one fixed
 * colour, while the adjust brush reads a cell's elevation back, shifts it and packs it again. Both
 * brushes draw from the caller's random source, so the order of the draws decides which cells
 * change.
 */
#include "terrain/brushes.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "terrain/cell.h"
#include "terrain/random_source.h"
#include "terrain/units.h"
#include "terrain/whole_edits.h"

namespace orvanta {

namespace {

void appendFixed6(std::string &out, double value) {
    // The longest finite double in this form takes 317 characters: a sign, 309 digits, the point
    // and six decimals.
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 6);
    out.append(buf, r.ptr);
}

} // namespace

Readout readout(std::uint32_t colour, double lat0, double lon0, int x, int y, double cellSize) {
    Readout r;
    r.cursorAlt = static_cast<std::int32_t>(colourElevation(colour));
    r.status = "[" + std::to_string(r.cursorAlt) + "m]     [" + std::to_string(feetOf(r.cursorAlt)) + "ft]";

    // cellSize is in arc-seconds, and y grows southward: from lat0 46 with cells of 1, row 1800
    // lies at 45.5, shown as "45 30.000000".
    const double lat = lat0 - (y * cellSize) * (1.0 / 3600);
    const double lon = lon0 + (x * cellSize) * (1.0 / 3600);
    const auto degLat = static_cast<std::int32_t>(std::trunc(lat));
    const auto degLon = static_cast<std::int32_t>(std::trunc(lon));
    // Minutes come from the absolute value, so the sign stays with the degrees: -70.25 gives "-70
    // 15.000000".
    const double minLat = (std::fabs(lat) - std::trunc(std::fabs(lat))) * 60;
    const double minLon = (std::fabs(lon) - std::trunc(std::fabs(lon))) * 60;
    r.location = std::to_string(degLat) + " ";
    appendFixed6(r.location, minLat);
    r.location += "    " + std::to_string(degLon) + " ";
    appendFixed6(r.location, minLon);
    return r;
}

std::int32_t brushMetres(double fieldNumber, bool feet) {
    // The field's text may hold any number until it is left; one beyond the
    // 32-bit range takes the nearest end of it.
    auto a = fieldInteger(fieldNumber);
    if (feet)
        a = static_cast<std::int32_t>(std::trunc(a * kMetresPerFoot));
    return a;
}

void flattenBrush(PixelCanvas &canvas, RandomSource &random, int x, int y, std::int32_t metres) {
    const auto bits = static_cast<std::uint32_t>(metres);
    const std::uint32_t colour = elevationColour(bits & 0xffffu, 0);
    // Ten cells a side, from 5 before the point to 4 after it. Remainders 6 to 9 pass the test
    // below, four of the ten, so a stroke leaves gaps that further strokes can fill.
    for (int px = x - 5; px <= x + 4; ++px)
        for (int py = y - 5; py <= y + 4; ++py)
            if (random.next() % 10 > 5)
                canvas.setPixel(px, py, colour);
}

bool adjustBrush(PixelCanvas &canvas, RandomSource &random, int x, int y, std::int32_t metres,
                 std::int32_t *lastStep) {
    // A zero range would make the remainder below divide by zero.
    if (metres == 0)
        return false;
    // Widened first, because the absolute value of the lowest 32-bit number does not fit in 32
    // bits.
    const std::int64_t range = std::llabs(static_cast<long long>(metres));
    for (int i = 0; i < 5; ++i) {
        const int px = x - 5 + random.next() % 10;
        const int py = y - 5 + random.next() % 10;
        std::int64_t step = random.next() % range;
        if (metres < 0)
            step = -step;
        if (lastStep)
            *lastStep = static_cast<std::int32_t>(step);
        // Read afresh on each pass, so a cell picked twice gets both steps added up.
        std::int64_t e = static_cast<std::int64_t>(colourElevation(canvas.pixel(px, py))) + step;
        if (e < 0)
            e = 0;
        // The low byte goes to green and the high byte to red: 1000 is stored as red 3, green 232.
        const auto green = static_cast<std::uint32_t>(e % 256);
        const auto red = static_cast<std::uint32_t>((e / 256) % 256);
        const std::uint8_t flag = green == 0 && red == 0 ? kZeroFlagSet : 0;
        canvas.setPixel(px, py, red | (green << 8) | (static_cast<std::uint32_t>(flag) << 16));
    }
    return true;
}

} // namespace orvanta
