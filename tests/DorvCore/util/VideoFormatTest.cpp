/*
 * Checks the frame-rate choice list and the texts built from video formats: each choice's fps,
 * rational and label, format labels, rate rounding, exact equality against tolerant matching,
 * conversion descriptions, and the summary and suggestion made from a list of input rates. Each
 * text check runs once for every locale in numberTextLocales, with LocaleSwitch making that locale
 * current for the loop body. The expected strings stay the same in every pass, so a label that
 * took its decimal separator from the process locale would fail in at least one of them.
 */
#include "DorvCore/util/VideoFormat.h"

#include "LocaleSwitch.h"

#include <gtest/gtest.h>

#include <limits>
#include <unordered_set>
#include <vector>

using namespace dorv;

// The table rows must line up index by index with frameRateChoices. For the NTSC rows fps is
// 30000/1001 = 29.97002997…, written "30000/1001" and labelled "29,97".
TEST(FrameRateChoice, ChoicesRationalsAndLabels) {
    struct Case {
        std::int64_t frameRate;
        bool ntsc;
        double fps;
        const char *rational;
        const char *label;
    };
    const Case table[] = {
        {25, false, 25, "25", "25"}, {30, true, 30000.0 / 1001, "30000/1001", "29,97"}, {30, false, 30, "30", "30"},
        {50, false, 50, "50", "50"}, {60, true, 60000.0 / 1001, "60000/1001", "59,94"}, {60, false, 60, "60", "60"},
    };
    // The same expectations are checked under every locale, so the comma in "29,97" must not
    // depend on the C library's decimal point.
    for (const char *locale : numberTextLocales) {
        LocaleSwitch use(locale);
        ASSERT_EQ(std::size(table), frameRateChoices.size());
        for (std::size_t i = 0; i < frameRateChoices.size(); ++i) {
            const FrameRateChoice &choice = frameRateChoices[i];
            EXPECT_EQ(choice.frameRate, table[i].frameRate);
            EXPECT_EQ(choice.ntsc, table[i].ntsc);
            // Doubles are compared exactly, so fps() has to produce the same value as the
            // expression 30000.0 / 1001 in the table.
            EXPECT_EQ(choice.fps(), table[i].fps);
            EXPECT_EQ(choice.rational(), table[i].rational);
            EXPECT_EQ(choice.label(), table[i].label);
        }
    }
    // The NTSC flag only sticks to 30 and 60.
    const FrameRateChoice pal(25, true);
    // Passing ntsc as true with 25 leaves the flag false, so the fps stays 25 and the rational has
    // no "/1001".
    EXPECT_FALSE(pal.ntsc);
    EXPECT_EQ(pal.fps(), 25);
    EXPECT_EQ(pal.rational(), "25");
    // 50 behaves the same way: asking for NTSC still yields exactly 50.
    EXPECT_EQ(FrameRateChoice(50, true).fps(), 50);
    // Equality is checked on the normalized value: (60, true) equals entry 4 of the list, the
    // 59.94 choice.
    EXPECT_EQ(FrameRateChoice(60, true), frameRateChoices[4]);
    // Uses the std::hash specialization. A set of size 6 shows that no two listed choices compare
    // equal, so 30 and 30 NTSC are kept apart.
    std::unordered_set<FrameRateChoice> distinct(frameRateChoices.begin(), frameRateChoices.end());
    EXPECT_EQ(distinct.size(), 6u);
}

// Common sizes are labelled "<height>p<rate>", and other sizes as "WxH rate" (720x576, 1440x1080).
// A width of 1922 still reads as 1080p, but 1923 falls back to the full size.
TEST(VideoFormat, LabelsAndRateTexts) {
    struct Case {
        VideoFormat format;
        const char *label;
    };
    const Case cases[] = {
        {{1920, 1080, 25}, "1080p25"},      {{854, 480, 30}, "480p30"},
        {{720, 576, 25}, "720x576 25"},     {{1280, 720, 59.94}, "720p59,94"},
        {{1440, 1080, 25}, "1440x1080 25"}, {{3840, 2160, 29.97002997}, "2160p29,97"},
        {{1922, 1080, 25.004}, "1080p25"},  {{1923, 1080, 50}, "1923x1080 50"},
    };
    for (const char *locale : numberTextLocales) {
        LocaleSwitch use(locale);
        for (const Case &c : cases)
            EXPECT_EQ(c.format.label(), c.label);
        // Rates close to a whole number (25.004 and 24.995) print as that integer. Other rates
        // print two decimals with a comma, so 12.5 gives "12,50" and 23.976 gives "23,98". A value
        // of 1e20 prints every digit and uses no exponent.
        EXPECT_EQ(VideoFormat::rateLabel(23.976), "23,98");
        EXPECT_EQ(VideoFormat::rateLabel(29.976), "29,98");
        EXPECT_EQ(VideoFormat::rateLabel(25.004), "25");
        EXPECT_EQ(VideoFormat::rateLabel(24.995), "25");
        EXPECT_EQ(VideoFormat::rateLabel(12.5), "12,50");
        EXPECT_EQ(VideoFormat::rateLabel(1e20), "100000000000000000000");
    }
}

// matches and sameRate allow a small rate gap: 29.97 and 29.975 match, but 29.97 and 29.98 do not.
// sameSize is exact, so 1088 is not 1080. isKnown is false when either the width or the rate is
// zero.
TEST(VideoFormat, SameFormatAndProgram) {
    const VideoFormat a{1920, 1080, 29.97};
    const VideoFormat b{1920, 1080, 29.975};
    EXPECT_TRUE(a.matches(b));
    EXPECT_FALSE(a.sameRate({1920, 1080, 29.98}));
    EXPECT_FALSE(a.sameSize({1920, 1088, 29.97}));
    EXPECT_FALSE(a == b); // equality is exact
    EXPECT_TRUE(a.isKnown());
    EXPECT_FALSE((VideoFormat{0, 1080, 25}).isKnown());
    EXPECT_FALSE((VideoFormat{1920, 1080, 0}).isKnown());
}

// describe(source, program) gives the no-conversion sentence when the formats match, using the
// program's rate label. Otherwise it adds a scale clause when the sizes differ and a rate clause
// when the rates differ. The rate clause says "repete quadros" when going up (25 → 30) and
// "descarta quadros" when going down (59.94 → 29.97), and the advice sentence comes last.
TEST(VideoFormat, ConversionTexts) {
    for (const char *locale : numberTextLocales) {
        LocaleSwitch use(locale);
        EXPECT_EQ(VideoFormat::describe({1920, 1080, 29.975}, {1920, 1080, 29.97}),
                  "Mesmo formato do programa (1920x1080 a 29,97 fps): sem conversão.");
        EXPECT_EQ(VideoFormat::describe({1280, 720, 25}, {1920, 1080, 30}),
                  "Convertido para o programa (1920x1080 a 30 fps): escala de 1280x720 para 1920x1080; 25 → 30 fps "
                  "(repete quadros). Para economizar processamento, use o mesmo formato na fonte ou ajuste a taxa do "
                  "programa na aba Saídas.");
        EXPECT_EQ(VideoFormat::describe({1920, 1080, 59.94}, {1920, 1080, 30000.0 / 1001}),
                  "Convertido para o programa (1920x1080 a 29,97 fps): 59,94 → 29,97 fps (descarta quadros). Para "
                  "economizar processamento, use o mesmo formato na fonte ou ajuste a taxa do programa na aba Saídas.");
        EXPECT_EQ(VideoFormat::describe({3840, 2160, 25}, {1920, 1080, 25}),
                  "Convertido para o programa (1920x1080 a 25 fps): escala de 3840x2160 para 1920x1080. Para "
                  "economizar processamento, use o mesmo formato na fonte ou ajuste a taxa do programa na aba Saídas.");
    }
}

// rateSummary groups close rates and lists each group with its count, so 25.004 and 25 count as 2
// at 25. Zero, negative and NaN rates are dropped, and when nothing is left the summary is empty
// and no choice is suggested. suggestedChoice picks the choice for the largest group, or none when
// no choice fits, as with 23.976.
TEST(VideoFormat, RateSummaryAndSuggestion) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::vector<double> rates;
        const char *summary;
        std::optional<FrameRateChoice> suggestion;
    };
    const Case cases[] = {
        {{25, 25, 29.97, 30},
         "Inputs de vídeo: 2 em 25 fps · 1 em 30 fps · 1 em 29,97 fps",
         FrameRateChoice(25, false)},
        {{29.97, 29.9701}, "Inputs de vídeo: 2 em 29,97 fps", FrameRateChoice(30, true)},
        {{29.976}, "Inputs de vídeo: 1 em 29,98 fps", FrameRateChoice(30, true)}, // within 0.01 of 29.97003
        {{23.976}, "Inputs de vídeo: 1 em 23,98 fps", std::nullopt},
        {{0, -1, nan}, "", std::nullopt},
        {{}, "", std::nullopt},
        {{60, 50, 60, 50, 59.94},
         "Inputs de vídeo: 2 em 60 fps · 2 em 50 fps · 1 em 59,94 fps",
         FrameRateChoice(60, false)},
        {{25.004, 25}, "Inputs de vídeo: 2 em 25 fps", FrameRateChoice(25, false)},
    };
    for (const char *locale : numberTextLocales) {
        LocaleSwitch use(locale);
        for (const Case &c : cases) {
            EXPECT_EQ(VideoFormat::rateSummary(c.rates), c.summary);
            // The summary is streamed with a failing suggestion so that the report names the case.
            EXPECT_EQ(VideoFormat::suggestedChoice(c.rates), c.suggestion) << c.summary;
        }
    }
}
