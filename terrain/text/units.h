#pragma once

#include <cstdint>
#include <limits>

namespace orvanta {

// Metres to feet: 1 / 0.3048 rounded to a 64-bit mantissa, a hair below the
// exact quotient, so a metre count whose foot value is whole (381 m is
// 1250 ft) reads one foot less. The product is formed in long double (the
// 80-bit extended type with that mantissa on x86-64) and then truncated. The
// double nearest 1 / 0.3048 lies above the quotient and would read the whole
// foot for counts such as 10287 m.
inline constexpr long double kFeetPerMetre = 3.2808398950131231941L;
inline constexpr double kMetresPerFoot = 0.3048;

static_assert(std::numeric_limits<long double>::digits >= 64, "feet need the 64-bit mantissa of extended precision");

inline std::int64_t feetOf(std::int64_t metres) {
    return static_cast<std::int64_t>(static_cast<long double>(metres) * kFeetPerMetre);
}

} // namespace orvanta
