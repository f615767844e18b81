#include "terrain/control_layout/fit_proportional.h"

#include <cmath>

namespace orvanta {

namespace {

// trunc(size * ratio) with the ratio already rounded to double and the
// product kept in extended precision. 64 bits hold any product of a 32-bit
// size and a ratio of 32-bit sides.
std::int64_t scaledSide(std::int32_t size, double ratio) {
    const long double product = static_cast<long double>(size) * static_cast<long double>(ratio);
    return static_cast<std::int64_t>(std::trunc(product));
}

} // namespace

std::optional<ProportionalSize> fitProportional(ProportionalSize picture, ProportionalSize control) {
    const std::int32_t pictureWidth = picture.width, pictureHeight = picture.height;
    const std::int32_t width = control.width, height = control.height;
    if (pictureWidth <= 0 || pictureHeight <= 0)
        return std::nullopt;
    const double wide = static_cast<double>(pictureWidth) / static_cast<double>(pictureHeight);
    std::int64_t w = scaledSide(height, wide);
    std::int64_t h = height;
    if (w > width) {
        const double tall = static_cast<double>(pictureHeight) / static_cast<double>(pictureWidth);
        h = scaledSide(width, tall);
        w = width;
    }
    // Here w <= width and h <= height, so both fit in 32 bits.
    return ProportionalSize{static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)};
}

std::optional<std::int32_t> centredOffset(std::int32_t clientSize, std::int32_t size) {
    if (size >= clientSize)
        return std::nullopt;
    return (clientSize - size) / 2;
}

} // namespace orvanta
