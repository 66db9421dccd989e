/*
 * Checks through table-driven cases that HexColor::parse turns a hex colour text into an ARGB
 * value or nullopt, and that parseAny also accepts seven colour names. Each failing case reports
 * its input, or "(absent)" when there is none.
 */
#include "DorvCore/util/HexColor.h"

#include <gtest/gtest.h>

using namespace dorv;
using HexColor::ARGB;

TEST(HexColor, ParsesHexTexts) {
    struct Case {
        std::optional<std::string_view> text;
        std::optional<ARGB> colour;
    };
    // Only six or eight digits pass, after one optional '#'. A six-digit text gets alpha 255, so
    // "00ff00" gives {255, 0, 255, 0}. A tab is trimmed but a trailing newline makes the text
    // fail, as do a doubled '#', a sign or an inner blank.
    const Case cases[] = {
        {"#FF00FF00", ARGB{255, 0, 255, 0}},
        {"00ff00", ARGB{255, 0, 255, 0}},
        {"  #80ff0000\t", ARGB{128, 255, 0, 0}},
        {"#99000000", ARGB{153, 0, 0, 0}},
        {"#12345678", ARGB{0x12, 0x34, 0x56, 0x78}},
        {"\u00A0#aBcDeF\u2003", ARGB{255, 0xAB, 0xCD, 0xEF}}, // Unicode blanks are trimmed too
        {"#FFF", std::nullopt},
        {"#FFFF", std::nullopt},
        {"#FFFFFFF", std::nullopt},
        {"#FFFFFFFFF", std::nullopt},
        {"##FFFFFF", std::nullopt},
        {"#", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {std::nullopt, std::nullopt},
        {"#GG0000", std::nullopt},
        {"#FFFFFF\n", std::nullopt},
        {"#+FFFFF", std::nullopt},
        {"# FFFFFF", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(HexColor::parse(c.text), c.colour) << c.text.value_or("(absent)");
}

TEST(HexColor, ParseAnyAddsSevenNames) {
    struct Case {
        std::optional<std::string_view> text;
        std::optional<ARGB> colour;
    };
    // Names match in any letter case once blanks are trimmed. "transparent" is white at alpha 0
    // and "green" uses 128, not 255, while hex texts still parse.
    const Case cases[] = {
        {" White ", ARGB{255, 255, 255, 255}},
        {"TRANSPARENT", ARGB{0, 255, 255, 255}},
        {"black", ARGB{255, 0, 0, 0}},
        {"Red", ARGB{255, 255, 0, 0}},
        {"lime", ARGB{255, 0, 255, 0}},
        {"green", ARGB{255, 0, 128, 0}},
        {"bLuE", ARGB{255, 0, 0, 255}},
        {"#0000FF", ARGB{255, 0, 0, 255}},
        {"grey", std::nullopt},
        {"white\n", std::nullopt},
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(HexColor::parseAny(c.text), c.colour) << c.text.value_or("(absent)");
}
