#pragma once
#include <cmath>
#include <cstdint>
#include <limits>

namespace dorv {

// A tick count (a timestamp in some time base) from a computed value, truncated toward zero; values
// beyond the 64-bit range stop at its ends and NaN gives 0, so a seek target never overflows.
inline std::int64_t saturatedTicks(double value) {
    if (std::isnan(value))
        return 0;
    if (value >= 9.2e18)
        return std::numeric_limits<std::int64_t>::max();
    if (value <= -9.2e18)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(std::trunc(value));
}

} // namespace dorv
