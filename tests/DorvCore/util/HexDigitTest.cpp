/*
 * Checks that hexDigitValue reads the ends of each digit range and gives -1 for the characters
 * just outside them.
 */
#include "DorvCore/util/HexDigit.h"

#include <gtest/gtest.h>

namespace dorv {
namespace {

TEST(HexDigit, ReadsBothLetterCasesAndRefusesTheNeighboursOfEachRange) {
    struct Case {
        char c;
        int value;
    };
    // '/' and ':' flank the digits, '@' and 'G' flank 'A'..'F', and '`' and 'g' flank 'a'..'f'.
    const Case cases[] = {{'0', 0},  {'9', 9},  {'a', 10}, {'f', 15}, {'A', 10}, {'F', 15}, {'/', -1},
                          {':', -1}, {'@', -1}, {'G', -1}, {'`', -1}, {'g', -1}, {' ', -1}, {'\0', -1}};
    for (const Case &c : cases)
        EXPECT_EQ(hexDigitValue(c.c), c.value) << "'" << c.c << "'";
}

} // namespace
} // namespace dorv
