#pragma once
// Rounding rules of the model's geometry, independent of the floating-point environment.
#include <cmath>

namespace dorv::Rounding {

// Nearest integer with halves to the even neighbour (0.5 gives 0, 1.5 gives 2, -2.5 gives -2).
// NaN and the infinities come back unchanged.
inline double halfEven(double value) {
    double down = std::floor(value);
    double diff = value - down;
    if (diff < 0.5)
        return down;
    if (diff > 0.5)
        return down + 1;
    return std::fmod(down, 2.0) == 0 ? down : down + 1;
}

// Nearest integer with halves away from zero.
inline double halfAway(double value) {
    return std::round(value);
}

} // namespace dorv::Rounding
