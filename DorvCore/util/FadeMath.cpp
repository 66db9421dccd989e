#include "DorvCore/util/FadeMath.h"

#include <algorithm>
#include <cmath>

namespace dorv::FadeMath {

double eased(double elapsedMs, std::int64_t ms) {
    if (ms <= 0)
        return 1.0;
    double x = elapsedMs / double(ms);
    if (std::isnan(x))
        return 1.0;
    x = std::clamp(x, 0.0, 1.0);
    return x * x * (3.0 - 2.0 * x);
}

// std::nearbyint rounds halves to even in the default rounding mode, which nothing here changes.
double quantize(double level) {
    return std::nearbyint(level * steps) / steps;
}

} // namespace dorv::FadeMath
