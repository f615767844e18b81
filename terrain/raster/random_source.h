// The pseudo-random numbers of the brushes: whole numbers from 0 to 32767.
//
// One source is made at start and seeded from the clock; the brushes draw
// from it through the RandomSource interface, so a test can seed it or hand
// it a script of numbers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvanta {

class RandomSource {
public:
    static constexpr int Max = 32767;

    virtual ~RandomSource();
    // The next number, from 0 to Max.
    virtual int next() = 0;
};

// A linear congruential generator of our own, modulo 2^32:
//     state = 1664525 * state + 1013904223
// (the multiplier and increment give the full period of 2^32 for every
// seed), returning the top 15 bits of the new state, state >> 17. The low
// bits of such a generator repeat with short periods (the lowest one simply
// alternates), so they are never returned. The same seed gives the same
// numbers on every platform and build.
class SeededRandomSource final : public RandomSource {
public:
    explicit SeededRandomSource(std::uint32_t seed) : state_(seed) {}

    // Starts the sequence of this seed again.
    void reseed(std::uint32_t seed) { state_ = seed; }
    int next() override;

private:
    std::uint32_t state_;
};

// A seed that differs from run to run: the wall clock in nanoseconds, folded
// to 32 bits.
std::uint32_t clockSeed();

// For tests: returns the given numbers in order, once. Drawing past the end
// throws std::out_of_range, so a test learns that the code drew more numbers
// than it scripted; drawn() tells how many were taken. It lives here rather
// than in the test support library so that the engine's own tests, which do
// not link Qt, can use it too.
class ScriptedRandomSource final : public RandomSource {
public:
    // Throws std::invalid_argument when a number lies outside 0..Max.
    explicit ScriptedRandomSource(std::vector<int> numbers);

    int next() override;
    std::size_t drawn() const { return next_; }
    std::size_t remaining() const { return numbers_.size() - next_; }

private:
    std::vector<int> numbers_;
    std::size_t next_ = 0;
};

} // namespace orvanta
