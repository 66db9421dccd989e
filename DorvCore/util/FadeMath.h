#pragma once
// The shape of a fade and the quantisation of fade levels, shared by the switcher's dissolves, the grid's
// audio fades and the compositor's layer levels. Pure functions.
#include <cstdint>

namespace dorv::FadeMath {

// Fade levels are quantised to multiples of 1/steps.
inline constexpr int steps = 256;

// The eased progress (smooth step: zero slope at both ends) of a fade lasting `ms` after `elapsedMs`;
// 1 when `ms` is not positive or the progress is not a number.
double eased(double elapsedMs, std::int64_t ms);

// `level` to the nearest multiple of 1/256, ties to the even multiple.
double quantize(double level);

} // namespace dorv::FadeMath
