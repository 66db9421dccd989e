/*
 * Checks that NumberText::commaDecimal writes a value with a comma separator, rounded to the given
 * decimals, without trailing zeros or a bare comma.
 */
#include "DorvCore/util/NumberText.h"

#include <gtest/gtest.h>

#include <limits>

namespace dorv {
namespace {

TEST(NumberText, CommaDecimalDropsTrailingZerosAndTheBarePointAndKeepsWholeNumbers) {
    struct Case {
        double value;
        int decimals;
        const char *text;
    };
    // An exact half at zero decimals goes to the even neighbour: 0.5 gives "0" and 1.5 gives "2".
    const Case cases[] = {
        {2.5, 2, "2,5"},
        {30, 3, "30"},
        {29.97, 2, "29,97"},
        {29.97002997, 3, "29,97"},
        {0.004, 2, "0"},
        {0.005, 2, "0,01"},
        {100, 2, "100"},
        {-1.25, 2, "-1,25"},
        {1e20, 2, "100000000000000000000"},
        {0.5, 0, "0"},
        {1.5, 0, "2"},
        {std::numeric_limits<double>::infinity(), 2, "inf"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(NumberText::commaDecimal(c.value, c.decimals), c.text) << c.value << " " << c.decimals;
}

} // namespace
} // namespace dorv
