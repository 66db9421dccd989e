/*
 * Checks the byte-level text helpers. `ascii` strips only the listed ASCII characters from both
 * ends and leaves everything inside untouched. The named sets differ in whether line breaks,
 * vertical tab and form feed count. `asciiLowercased` maps A to Z only, while `lowercased` also
 * lowers accented capitals.
 */
#include "DorvCore/util/TextTrim.h"

#include <gtest/gtest.h>

using namespace dorv;

TEST(TextTrim, AsciiTrimTakesOnlyTheGivenCharactersAtTheEnds) {
    struct Case {
        std::string_view text;
        std::string_view characters;
        std::string_view kept;
    };
    const Case cases[] = {
        {" \t a b \t ", TextTrim::asciiBlanks, "a b"},
        {"\r\n a \n", TextTrim::asciiBlanks, "\r\n a \n"}, // line breaks are no blanks
        {"\r\n a \n", TextTrim::asciiBlanksAndBreaks, "a"},
        {"\v\f a\t\r", TextTrim::asciiWhitespace, "a"},
        {"\xC2\xA0 a \xC2\xA0", TextTrim::asciiWhitespace, "\xC2\xA0 a \xC2\xA0"}, // no-break spaces stay
        {" . Culto. ", " .", "Culto"},
        {" \t ", TextTrim::asciiBlanks, ""},
        {"", TextTrim::asciiBlanks, ""},
    };
    // Multibyte sequences are never matched, because only the listed ASCII bytes are stripped.
    for (const Case &c : cases)
        EXPECT_EQ(TextTrim::ascii(c.text, c.characters), c.kept) << '"' << c.text << '"';
}

TEST(TextTrim, AsciiLowercasingLeavesEveryOtherByte) {
    EXPECT_EQ(TextTrim::asciiLowercased("H264 MP4 .MOV"), "h264 mp4 .mov");
    EXPECT_EQ(TextTrim::asciiLowercased("ÁGUA Ç"), "Água Ç"); // only A to Z
    // The embedded NUL is kept, so the length comes from the view and not from a terminator.
    EXPECT_EQ(TextTrim::asciiLowercased(std::string_view("A\0B", 3)), std::string("a\0b", 3));
    EXPECT_EQ(TextTrim::lowercased("ÁGUA Ç"), "água ç");
}
