/*
 * Checks that saturatedTicks converts a double to int64 by truncation, maps NaN to 0 and clamps
 * values beyond the int64 range to its ends.
 */
#include "DorvCore/util/SaturatedTicks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace dorv {
namespace {

TEST(SaturatedTicks, TruncatesTowardZeroAndStopsAtTheEndsOfTheRange) {
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double value;
        std::int64_t ticks;
    };
    // 9.3e18 is above the int64 maximum of about 9.22e18 and clamps, while 9.1e18 is inside and
    // converts exactly.
    const Case cases[] = {{0.0, 0},          {1.9, 1},       {-1.9, -1},
                          {std::nan(""), 0}, {inf, max},     {-inf, min},
                          {9.3e18, max},     {-9.3e18, min}, {9.1e18, std::int64_t(9.1e18)}};
    for (const Case &c : cases)
        EXPECT_EQ(saturatedTicks(c.value), c.ticks) << c.value;
}

} // namespace
} // namespace dorv
