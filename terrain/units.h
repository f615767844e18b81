#pragma once

#include <cstdint>

namespace orvanta {

// Metres to feet: 1 / 0.3048 as the long double nearest it; the double
// nearest gives the same truncated results for every 32-bit metre count.
inline constexpr double kFeetPerMetre = 3.2808398950131231941;
inline constexpr double kMetresPerFoot = 0.3048;

inline std::int64_t feetOf(std::int64_t metres) {
    return static_cast<std::int64_t>(static_cast<double>(metres) * kFeetPerMetre);
}

} // namespace orvanta
