// The size and place that give a picture control the proportions of its
// picture within its current size. The arithmetic below, rounding included,
// fixes every pixel of the control's size and place. Engine code: no Qt.
#pragma once

#include <cstdint>
#include <optional>

namespace orvanta {

struct ProportionalSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
    friend bool operator==(const ProportionalSize &, const ProportionalSize &) = default;
};

// The largest size of the picture's proportions that fits in the control's
// current size (width x height), keeping the full height unless that makes
// it too wide:
//
//   w = trunc(height * (pictureWidth / pictureHeight)), h = height;
//   if w > width: h = trunc(width * (pictureHeight / pictureWidth)), w = width.
//
// Each ratio is rounded to double, and its product with the integer size is
// formed in extended precision (long double) before it is cut toward zero,
// so a ratio that rounds down loses a pixel: 120 x 90 fitted from a height of
// 90 gives 119 x 90, not 120 x 90. The fit starts from the current size, so
// fitting again can only keep or shrink it.
//
// Nothing when the picture is empty (no proportions to take).
std::optional<ProportionalSize> fitProportional(ProportionalSize picture, ProportionalSize control);

// Where a control of `size` starts in a parent of `clientSize` to stand in its
// middle: (clientSize - size) / 2 in integer division; nothing when the
// control is not smaller than the parent, which then leaves it where it is.
std::optional<std::int32_t> centredOffset(std::int32_t clientSize, std::int32_t size);

} // namespace orvanta
