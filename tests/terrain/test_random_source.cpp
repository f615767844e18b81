// The brushes' pseudo-random numbers: the seeded generator and the scripted
// one that tests hand to the brushes.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <vector>

#include "terrain/raster/random_source.h"

using orvanta::RandomSource;
using orvanta::ScriptedRandomSource;
using orvanta::SeededRandomSource;

namespace {

std::vector<int> draw(RandomSource &source, int count) {
    std::vector<int> out;
    for (int i = 0; i < count; ++i)
        out.push_back(source.next());
    return out;
}

} // namespace

TEST(SeededRandomSource, StaysInRangeAndReachesBothEnds) {
    SeededRandomSource source(12345);
    const std::vector<int> values = draw(source, 200000);
    const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    EXPECT_GE(*lo, 0);
    EXPECT_LE(*hi, RandomSource::Max);
    EXPECT_LE(*lo, 10);
    EXPECT_GE(*hi, RandomSource::Max - 10);
}

TEST(SeededRandomSource, LastDigitAndLowestBitAreSpread) {
    // The Flatten brush paints when r mod 10 > 5, so the last digit must be
    // spread evenly, and the lowest bit must not follow a pattern (the low
    // bits of the generator's state simply alternate).
    SeededRandomSource source(7);
    const std::vector<int> values = draw(source, 100000);
    int painted = 0, sameParity = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        painted += values[i] % 10 > 5;
        if (i > 0)
            sameParity += values[i] % 2 == values[i - 1] % 2;
    }
    EXPECT_NEAR(painted / 100000.0, 0.4, 0.01);
    EXPECT_NEAR(sameParity / 99999.0, 0.5, 0.01);
}

TEST(SeededRandomSource, SameSeedSameNumbers) {
    SeededRandomSource a(2024), b(2024), other(2025);
    const std::vector<int> first = draw(a, 1000);
    EXPECT_EQ(draw(b, 1000), first);
    EXPECT_NE(draw(other, 1000), first);

    a.reseed(2024);
    EXPECT_EQ(draw(a, 1000), first);
}

TEST(SeededRandomSource, FixedSequenceOfTheDocumentedGenerator) {
    // state = 1664525 * state + 1013904223 (mod 2^32), returning state >> 17.
    // Stored test expectations depend on these numbers staying the same.
    SeededRandomSource zero(0);
    EXPECT_EQ(draw(zero, 4), (std::vector<int>{7735, 9128, 26854, 21884}));
    SeededRandomSource seeded(12345);
    EXPECT_EQ(draw(seeded, 3), (std::vector<int>{668, 542, 17798}));
}

TEST(ScriptedRandomSource, GivesItsNumbersInOrderThenThrows) {
    std::unique_ptr<RandomSource> source = std::make_unique<ScriptedRandomSource>(std::vector<int>{5, 0, 32767, 5});
    auto &scripted = static_cast<ScriptedRandomSource &>(*source);
    EXPECT_EQ(source->next(), 5);
    EXPECT_EQ(source->next(), 0);
    EXPECT_EQ(scripted.drawn(), 2u);
    EXPECT_EQ(scripted.remaining(), 2u);
    EXPECT_EQ(source->next(), 32767);
    EXPECT_EQ(source->next(), 5);
    EXPECT_THROW(source->next(), std::out_of_range);
    EXPECT_EQ(scripted.drawn(), 4u);

    ScriptedRandomSource empty({});
    EXPECT_THROW(empty.next(), std::out_of_range);
}

TEST(ScriptedRandomSource, RejectsNumbersOutOfRange) {
    EXPECT_THROW(ScriptedRandomSource({1, -1}), std::invalid_argument);
    EXPECT_THROW(ScriptedRandomSource({32768}), std::invalid_argument);
}
