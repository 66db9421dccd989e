#include "DorvCore/wire/TextBounds.h"
#include "DorvCore/wire/Utf8Scan.h"

#include <gtest/gtest.h>

#include <string>

using namespace dorv;

// Cuts fall between characters, never inside one: what is left is valid UTF-8 of the expected length.
TEST(TextBounds, CutsCountCharactersAndStopBetweenThem) {
    const std::string mixed = "a\u00e7\u20ac\U0001F600b"; // one, two, three and four bytes, then one
    struct Case {
        std::size_t chars, bytes;
        std::string byChars, byBytes;
        bool fits;
    };
    const Case cases[] = {
        {0, 0, "", "", false},
        {1, 1, "a", "a", false},
        {2, 2, "a\u00e7", "a", false},
        {3, 5, "a\u00e7\u20ac", "a\u00e7", false},
        {4, 9, "a\u00e7\u20ac\U0001F600", "a\u00e7\u20ac", false},
        {5, 11, mixed, mixed, true},
        {50, 50, mixed, mixed, true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(TextBounds::cut(mixed, c.chars), c.byChars) << c.chars;
        EXPECT_EQ(TextBounds::cutBytes(mixed, c.bytes), c.byBytes) << c.bytes;
        EXPECT_TRUE(Utf8Scan::isValid(TextBounds::cutBytes(mixed, c.bytes))) << c.bytes;
        EXPECT_EQ(TextBounds::fits(mixed, c.chars), c.fits) << c.chars;
    }
    // A name of a thousand two-byte characters fits a thousand characters though it is 2000 bytes long.
    std::string name;
    for (int i = 0; i < 1000; ++i)
        name += "\u00e7";
    EXPECT_TRUE(TextBounds::fits(name, TextBounds::nameChars));
    EXPECT_FALSE(TextBounds::fits(name + "c", TextBounds::nameChars));
}
