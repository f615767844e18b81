// The proportional fit of the picture control and its centring, with the
// arithmetic cases that tell an exact implementation from a nearly exact one.
#include "terrain/control_layout/fit_proportional.h"

#include <gtest/gtest.h>

namespace {

using orvanta::centredOffset;
using orvanta::fitProportional;
using orvanta::ProportionalSize;

struct FitCase {
    const char *what;
    std::int32_t pictureWidth, pictureHeight, width, height;
    ProportionalSize expected;
};

TEST(FitProportional, TakesThePictureProportionsWithinTheCurrentSize) {
    const FitCase cases[] = {
        {"4800 x 6000 fills a 180 x 225 control exactly", 4800, 6000, 180, 225, {180, 225}},
        {"too wide for the height: the width is kept", 100, 50, 225, 185, {225, 112}},
        {"4 / 3 rounds down in double: 119, not 120", 120, 90, 1000, 90, {119, 90}},
        {"the width branch loses the pixel too", 90, 120, 90, 1000, {90, 119}},
        {"a square picture in 180 x 225", 500, 500, 180, 225, {180, 180}},
        {"4800 x 6000 after that", 4800, 6000, 180, 180, {144, 180}},
        {"already proportional: unchanged", 3, 2, 300, 200, {300, 200}},
        {"a one-pixel-high strip", 12000, 1, 225, 185, {225, 0}},
        {"a control of no height", 100, 50, 225, 0, {0, 0}},
        {"the widest picture in a tall control", 2147483647, 1, 16777215, 16777215, {16777215, 0}},
    };
    for (const FitCase &c : cases) {
        const auto fit = fitProportional({.width = c.pictureWidth, .height = c.pictureHeight},
                                         {.width = c.width, .height = c.height});
        ASSERT_TRUE(fit) << c.what;
        EXPECT_EQ(*fit, c.expected) << c.what << ": got " << fit->width << " x " << fit->height;
    }
}

TEST(FitProportional, ProductIsFormedInExtendedPrecision) {
    // 90 x (4 / 3 as a double) is 119.99999999999999334; rounded to double
    // that product would read 120 exactly.
    const double ratio = 120.0 / 90.0;
    ASSERT_EQ(static_cast<int>(90 * ratio), 120) << "the double product rounds up";
    EXPECT_EQ(fitProportional({.width = 120, .height = 90}, {.width = 500, .height = 90})->width, 119);
    // Equal ratios give equal fits, whatever the picture's own size.
    EXPECT_EQ(fitProportional({.width = 4, .height = 3}, {.width = 500, .height = 90})->width, 119);
}

TEST(FitProportional, EmptyPictureHasNoProportions) {
    EXPECT_FALSE(fitProportional({.width = 0, .height = 0}, {.width = 180, .height = 225}));
    EXPECT_FALSE(fitProportional({.width = 10, .height = 0}, {.width = 180, .height = 225}));
    EXPECT_FALSE(fitProportional({.width = 0, .height = 10}, {.width = 180, .height = 225}));
}

TEST(CentredOffset, HalvesTheSpareRoomOnlyWhenThereIsSome) {
    EXPECT_EQ(centredOffset(400, 180), 110);
    EXPECT_EQ(centredOffset(401, 180), 110); // integer division drops the half pixel
    EXPECT_EQ(centredOffset(181, 180), 0);
    EXPECT_FALSE(centredOffset(180, 180));
    EXPECT_FALSE(centredOffset(100, 180));
}

} // namespace
