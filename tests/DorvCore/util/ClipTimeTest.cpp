/*
 * Tests ClipTime's pure helpers for a clip's time display. These cover the clock text counting up
 * or down, parsing and choosing among "Layer:N" source identifiers, and the labels. They also
 * cover a heading built from optional parts, and the length, progress and warning figures built
 * from in and out points. Clock texts are checked once under each locale in numberTextLocales, so
 * the text must not follow the locale's number format.
 */
#include "DorvCore/util/ClipTime.h"

#include "LocaleSwitch.h"

#include <gtest/gtest.h>

#include <limits>

using namespace dorv;

namespace {
const double notANumber = std::numeric_limits<double>::quiet_NaN();
}

TEST(ClipTime, ClockTexts) {
    struct Case {
        double elapsed;
        double length;
        bool countingUp;
        const char *text;
    };
    // Counting down prefixes "-" and rounds the remaining time up to the hundredth, while counting
    // up cuts the elapsed time down. So 65432 ms shows 05.44 left at the start but 05.43 elapsed
    // at the end. Likewise 1234.5678 of 10000 gives 01.23 up and 08.77 down (8765.4322 rounded
    // up). A length of zero, below zero or NaN shows dashes. Elapsed is held between 0 and the
    // length, with NaN counting as 0, and hours take a third digit at 100.
    const Case cases[] = {
        {0, 65432, false, "-00:01:05.44"},
        {65432, 65432, true, "00:01:05.43"},
        {0, 0, true, "--:--:--.--"},
        {0, -1, false, "--:--:--.--"},
        {0, notANumber, false, "--:--:--.--"},
        {-20, 5000, true, "00:00:00.00"},
        {notANumber, 5000, false, "-00:00:05.00"},
        {9000, 5000, true, "00:00:05.00"},
        {9000, 5000, false, "-00:00:00.00"},
        {0, 7200000, false, "-02:00:00.00"},
        {360000000, 360000000, true, "100:00:00.00"},
        {1234.5678, 10000, true, "00:00:01.23"},
        {1234.5678, 10000, false, "-00:00:08.77"},
        {999.99999999, 2000, true, "00:00:01.00"}, // the small nudge absorbs representation error
    };
    for (const char *locale : numberTextLocales) {
        LocaleSwitch use(locale);
        for (const Case &c : cases)
            EXPECT_EQ(ClipTime::clock(c.elapsed, c.length, c.countingUp), c.text)
                << c.elapsed << " of " << c.length << (c.countingUp ? " up" : " down");
    }
}

TEST(ClipTime, SourceIdentifiers) {
    // layer builds the identifier that layerOf parses back.
    EXPECT_EQ(ClipTime::layer(3), "Layer:3");
    struct LayerCase {
        std::optional<std::string_view> source;
        std::optional<std::int64_t> layer;
    };
    // Only "Layer:" followed by decimal digits worth at least 1 and fitting int64 parses, and
    // leading zeros are allowed. Zero, a sign, a space, lower case, trailing characters and the
    // 20-digit overflow all give nullopt.
    const LayerCase layers[] = {
        {"Layer:3", 3},
        {"Layer:007", 7},
        {"Layer:0", std::nullopt},
        {"Layer:", std::nullopt},
        {"Layer:-1", std::nullopt},
        {"Layer: 3", std::nullopt},
        {"layer:3", std::nullopt},
        {"Layer:+3", std::nullopt},
        {"Layer:3x", std::nullopt},
        {"Layer:99999999999999999999", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const LayerCase &c : layers)
        EXPECT_EQ(ClipTime::layerOf(c.source), c.layer) << c.source.value_or("(absent)");

    struct EffectiveCase {
        std::optional<std::string_view> source;
        bool composition;
        std::int64_t layerCount;
        const char *effective;
    };
    // A layer source holds only in a composition whose layer count reaches it (Layer:3 of 3 stays,
    // Layer:4 does not), and it comes back without leading zeros. "Program" holds only outside a
    // composition. Anything else, an absent source included, becomes "Selected".
    const EffectiveCase effective[] = {
        {"Layer:4", true, 3, "Selected"},     {"Layer:3", true, 3, "Layer:3"},  {"Layer:2", true, 3, "Layer:2"},
        {"Layer:2", false, 3, "Selected"},    {"Program", true, 3, "Selected"}, {"Program", false, 0, "Program"},
        {std::nullopt, false, 0, "Selected"}, {"Layer:02", true, 3, "Layer:2"}, {"whatever", true, 3, "Selected"},
    };
    for (const EffectiveCase &c : effective)
        EXPECT_EQ(ClipTime::effective(c.source, c.composition, c.layerCount), c.effective)
            << c.source.value_or("(absent)");

    EXPECT_EQ(ClipTime::sourceLabel("Program"), "Programa");
    EXPECT_EQ(ClipTime::sourceLabel("Layer:12"), "Camada 12");
    // Layer:0 gets the same label as an absent source, in line with layerOf refusing 0.
    EXPECT_EQ(ClipTime::sourceLabel("Layer:0"), "Clipe selecionado");
    EXPECT_EQ(ClipTime::sourceLabel(std::nullopt), "Clipe selecionado");
    EXPECT_EQ(ClipTime::modeLabel(true), "progressivo");
    EXPECT_EQ(ClipTime::modeLabel(false), "regressivo");
}

TEST(ClipTime, HeadingJoinsTrimmedPresentParts) {
    // Each part is trimmed of spaces, tabs, CR and LF. Absent parts and parts left empty are
    // dropped, and the rest are joined with " · ".
    EXPECT_EQ(ClipTime::heading({"  Camada 2 ", std::nullopt, "", "clip.mov"}), "Camada 2 · clip.mov");
    EXPECT_EQ(ClipTime::heading({"\n Programa\t", " \r\n"}), "Programa");
    EXPECT_EQ(ClipTime::heading({std::nullopt, " "}), "");
    EXPECT_EQ(ClipTime::heading({}), "");
}

TEST(ClipTime, LengthProgressAndWarning) {
    struct Case {
        double duration, inPoint, outPoint;
        bool hasOutPoint;
        double lengthMs;
    };
    // Lengths are in ms from seconds. With a duration known, the out point is capped at it (200
    // becomes 120, giving 110000) and a negative in point counts as 0; an in point at or past the
    // duration leaves 0. With no usable duration (0, -1 or NaN), the length is out - in when an
    // out point is flagged, and 0 otherwise. An out point of 0, or one not flagged, runs to the
    // end of the duration.
    const Case cases[] = {
        {120, 10, 60, true, 50000}, {120, 10, 200, true, 110000}, {0, 5, 30, true, 25000},
        {0, 5, 30, false, 0},       {120, -3, 0, false, 120000},  {20, 30, 0, false, 0},
        {20, 20, 0, false, 0},      {120, 0, 0, true, 120000},    {120, 10, 60, false, 110000},
        {-1, 0, 0, false, 0},       {notANumber, 0, 30, true, 30000},
    };
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(ClipTime::lengthMs(c.duration, c.inPoint, c.outPoint, c.hasOutPoint), c.lengthMs)
            << c.duration << "/" << c.inPoint << "/" << c.outPoint << "/" << c.hasOutPoint;

    // Progress is elapsed over length, held in 0..1; a zero length or a NaN elapsed gives 0.
    EXPECT_DOUBLE_EQ(ClipTime::progress(2500, 10000), 0.25);
    EXPECT_DOUBLE_EQ(ClipTime::progress(-5, 10000), 0.0);
    EXPECT_DOUBLE_EQ(ClipTime::progress(20000, 10000), 1.0);
    EXPECT_DOUBLE_EQ(ClipTime::progress(5, 0), 0.0);
    EXPECT_DOUBLE_EQ(ClipTime::progress(notANumber, 10000), 0.0);

    // With the flags true and false, a 30000 ms clip warns once 10000 ms or less remain: 20000
    // elapsed does, while 19999 (10001 left) does not. Either flag the other way, or a zero
    // length, gives no warning. A 5000 ms clip warns from the start, even at -100.
    EXPECT_TRUE(ClipTime::warns(20000, 30000, true, false));
    EXPECT_FALSE(ClipTime::warns(19999, 30000, true, false));
    EXPECT_FALSE(ClipTime::warns(29000, 30000, true, true));
    EXPECT_FALSE(ClipTime::warns(29000, 30000, false, false));
    EXPECT_FALSE(ClipTime::warns(0, 0, true, false));
    EXPECT_TRUE(ClipTime::warns(-100, 5000, true, false));
}
