/*
 * Checks that MathField::tryEval turns a typed arithmetic text into a 32-bit integer or nullopt.
 * It runs under both the C locale and a decimal-comma locale, so the result must not follow the
 * locale. The cases cover operators, precedence, rounding, grouped and comma-decimal numbers, and
 * the limits on nesting and length.
 */
#include "DorvCore/util/MathField.h"

#include "LocaleSwitch.h"

#include <gtest/gtest.h>

#include <string>

using namespace dorv;

TEST(MathField, EvaluatesExpressions) {
    struct Case {
        std::string text;
        std::optional<std::int32_t> value;
    };
    // Halves round upward, so 7/2 gives 4 while -7/2 and -2.5 give -3 and -2. The range check
    // applies after rounding: 2147483647.5 becomes 2147483648 and fails, while -2147483648.5
    // becomes -2147483648 and passes. Division by zero, exponents and a letter x as operator fail.
    const Case cases[] = {
        {"1920/2", 960},
        {"3 × 500 + 40", 1540},
        {"2+3*4", 14},
        {"(2+3)*4", 20},
        {"7/2", 4},
        {"\u22127/2", -3},
        {"-7/2", -3},
        {"2.5", 3},
        {"-2.5", -2},
        {"10 ÷ 4", 3},
        {"8-2-1", 5},
        {"64/4/2", 8},
        {"\u00A01920\u202F/\t2 ", 960},
        {"- - -5", -5},
        {"+5", 5},
        {"2*-3", -6},
        {"10/0", std::nullopt},
        {"10/(5-5)", std::nullopt},
        {"1e3", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"1.920 x 2", std::nullopt},
        {"1.920 × 2", 3840},
        {"(1+2", std::nullopt},
        {"1+", std::nullopt},
        {"1+2)", std::nullopt},
        {"()", std::nullopt},
        {"2147483647", 2147483647},
        {"2147483648", std::nullopt},
        {"-2147483648", -2147483647 - 1},
        {"2147483647.4", 2147483647},
        {"2147483647.5", std::nullopt},
        {"-2147483648.5", -2147483647 - 1},
        {"-2147483648.6", std::nullopt},
        {"99999999999999999999999999", std::nullopt},
    };
    for (const char *locale : numberTextLocales) {
        LocaleSwitch use(locale);
        for (const Case &c : cases)
            EXPECT_EQ(MathField::tryEval(c.text), c.value) << '"' << c.text << '"';
    }
    EXPECT_FALSE(MathField::tryEval(std::nullopt).has_value());
}

TEST(MathField, ReadsBrazilianAndPlainNumbers) {
    // Each number times 10, so decimals show in the whole result.
    struct Case {
        std::string number;
        std::optional<std::int32_t> timesTen;
    };
    // A dot followed by exactly three digits, after a whole part not starting with 0, is a
    // thousands group, so "1.920" is 1920. Otherwise the dot is a decimal point, as in "0.500",
    // "012.345" and "1.5000". A comma is always decimal. A dot after a comma, two commas or uneven
    // groups fail.
    const Case cases[] = {
        {"1.920", 19200},
        {"1.920,5", 19205},
        {"12.345", 123450},
        {"1,5", 15},
        {"1.5", 15},
        {"0.500", 5},
        {"1.5000", 15},
        {",5", 5},
        {"5,", 50},
        {"5.", 50},
        {".5", 5},
        {"012.345", 123},
        {"1.234.5", std::nullopt},
        {"1,234.5", std::nullopt},
        {"1,2,3", std::nullopt},
        {".", std::nullopt},
        {",", std::nullopt},
        {"1..2", std::nullopt},
        {"1.2345.678", std::nullopt},
    };
    for (const char *locale : numberTextLocales) {
        LocaleSwitch use(locale);
        for (const Case &c : cases)
            EXPECT_EQ(MathField::tryEval(c.number + "*10"), c.timesTen) << c.number;
    }
    // Large grouped numbers read whole.
    EXPECT_EQ(MathField::tryEval("12.345.678"), 12345678);
    EXPECT_EQ(MathField::tryEval("1.000.000,4"), 1000000);
}

TEST(MathField, BoundsNestingAndLength) {
    const std::string number = "7";
    EXPECT_EQ(MathField::tryEval(std::string(32, '(') + number + std::string(32, ')')), 7);
    EXPECT_FALSE(MathField::tryEval(std::string(33, '(') + number + std::string(33, ')')));
    // Unary signs nest as deeply as parentheses.
    std::string signs;
    for (int i = 0; i < 32; ++i)
        signs += "-";
    EXPECT_EQ(MathField::tryEval(signs + "7"), 7);
    EXPECT_FALSE(MathField::tryEval(signs + "-7"));
    // Deep nesting is refused long before it could exhaust the stack.
    EXPECT_FALSE(MathField::tryEval(std::string(190, '(') + "1"));

    // 200 UTF-16 code units pass, 201 do not, whatever the bytes.
    std::string twoHundred = "1";
    while (twoHundred.size() < 200)
        twoHundred += "+0";
    // The loop stops at 201 characters. Cutting to 199 ends on "+0", so appending "1" leaves a
    // last term "01" and exactly 200 characters.
    twoHundred.resize(199);
    twoHundred += "1"; // "1+0+0...+01" has 200 characters
    ASSERT_EQ(twoHundred.size(), 200u);
    EXPECT_TRUE(MathField::tryEval(twoHundred).has_value());
    EXPECT_FALSE(MathField::tryEval(twoHundred + " "));
    std::string blanks; // each no-break space is two bytes but one unit
    for (int i = 0; i < 199; ++i)
        blanks += "\u00A0";
    // 199 no-break spaces take 398 bytes but count as 199 units. With the digit the text is 200
    // units and passes, and one more blank makes 201.
    EXPECT_EQ(MathField::tryEval(blanks + "5"), 5);
    EXPECT_FALSE(MathField::tryEval(blanks + "\u00A05"));
}
