#include "terrain/raster/brushes.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "terrain/raster/cell.h"
#include "terrain/raster/random_source.h"
#include "terrain/text/units.h"
#include "terrain/raster/whole_edits.h"

namespace orvanta {

namespace {

std::string fixed6(double value) {
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 6);
    return std::string(buf, r.ptr);
}

// "%d %f" of a signed angle: the degrees truncated toward zero (keeping the
// sign, so none shows inside the first degree south or west) and the minutes
// of the magnitude with six decimals. Minutes a hair below 60 round to
// 60.000000: they become 0 and the degree moves one away from zero, on the
// side of the angle's sign (-0.9999999999999999 reads -1 0.000000).
std::string degreesAndMinutes(double angle) {
    auto degrees = static_cast<std::int32_t>(std::trunc(angle));
    std::string minutes = fixed6((std::fabs(angle) - std::trunc(std::fabs(angle))) * 60);
    if (minutes.compare(0, 3, "60.") == 0) {
        minutes = fixed6(0);
        degrees += angle < 0 ? -1 : 1;
    }
    return std::to_string(degrees) + " " + minutes;
}

} // namespace

Readout readout(std::uint32_t colour, const CellPlace &place) {
    const double lat0 = place.lat0, lon0 = place.lon0, cellSize = place.cellSize;
    const int x = place.x, y = place.y;
    Readout r;
    r.cursorAlt = static_cast<std::int32_t>(colourElevation(colour));
    r.status.append("[").append(std::to_string(r.cursorAlt)).append("m]     [");
    r.status.append(std::to_string(feetOf(r.cursorAlt))).append("ft]");

    const double lat = lat0 - (y * cellSize) * (1.0 / 3600);
    const double lon = lon0 + (x * cellSize) * (1.0 / 3600);
    r.location = degreesAndMinutes(lat) + "    " + degreesAndMinutes(lon);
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
    for (int px = x - 5; px <= x + 4; ++px)
        for (int py = y - 5; py <= y + 4; ++py)
            if (random.next() % 10 > 5)
                canvas.setPixel(px, py, colour);
}

bool adjustBrush(PixelCanvas &canvas, RandomSource &random, int x, int y, std::int32_t metres, std::int32_t *lastStep) {
    if (metres == 0)
        return false;
    for (int i = 0; i < 5; ++i) {
        const int px = x - 5 + random.next() % 10;
        const int py = y - 5 + random.next() % 10;
        // For a draw of 0 or more, the remainder by the amount has the draw's
        // sign and is below the amount's magnitude whatever the amount's sign,
        // so no magnitude needs to be taken first.
        std::int64_t step = static_cast<std::int64_t>(random.next()) % static_cast<std::int64_t>(metres);
        if (metres < 0)
            step = -step;
        if (lastStep)
            *lastStep = static_cast<std::int32_t>(step);
        std::int64_t e = static_cast<std::int64_t>(colourElevation(canvas.pixel(px, py))) + step;
        if (e < 0)
            e = 0;
        const auto green = static_cast<std::uint32_t>(e % 256);
        const auto red = static_cast<std::uint32_t>((e / 256) % 256);
        const std::uint8_t flag = green == 0 && red == 0 ? kZeroFlagSet : 0;
        canvas.setPixel(px, py, red | (green << 8) | (static_cast<std::uint32_t>(flag) << 16));
    }
    return true;
}

} // namespace orvanta
