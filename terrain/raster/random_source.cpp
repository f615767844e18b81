/*
 * Supplies random numbers from a repeatable seeded generator or a fixed script, plus a seed taken
 * from the clock.
 */
#include "terrain/raster/random_source.h"

#include <chrono>
#include <stdexcept>
#include <string>

namespace orvanta {

RandomSource::~RandomSource() = default;

int SeededRandomSource::next() {
    state_ = 1664525u * state_ + 1013904223u; // unsigned: wraps modulo 2^32
    // Keeps the top 15 bits, 0 to 32767, because the low bits of such a generator repeat quickly.
    // State 0 yields 7735 first.
    return static_cast<int>(state_ >> 17);
}

std::uint32_t clockSeed() {
    const auto ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    const auto bits = static_cast<std::uint64_t>(ns);
    // Folds the upper half in so that both halves affect the seed.
    return static_cast<std::uint32_t>(bits ^ (bits >> 32));
}

ScriptedRandomSource::ScriptedRandomSource(std::vector<int> numbers) : numbers_(std::move(numbers)) {
    // Checks the member, as the parameter has been moved from.
    for (int n : numbers_)
        if (n < 0 || n > Max)
            throw std::invalid_argument("scripted random number out of range: " + std::to_string(n));
}

int ScriptedRandomSource::next() {
    if (next_ >= numbers_.size())
        throw std::out_of_range("scripted random numbers used up after " + std::to_string(numbers_.size()) + " draws");
    return numbers_[next_++];
}

} // namespace orvanta
