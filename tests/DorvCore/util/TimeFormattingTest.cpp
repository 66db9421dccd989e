/*
 * Pins the texts of the time, fade and file-size formatters. Each text test runs once per name in
 * numberTextLocales under a LocaleSwitch, and expects the same strings every time, so the process
 * locale never changes separators or digits. parseClip accepts both comma and point as the decimal
 * mark in every locale.
 */
#include "DorvCore/util/TimeFormatting.h"
#include "DorvCore/util/FadeMath.h"
#include "DorvCore/util/FileSizeFormatting.h"

#include "LocaleSwitch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace dorv;

namespace {
// NaN stands for non-finite input, which every formatter shows as zero.
const double notANumber = std::numeric_limits<double>::quiet_NaN();
}

TEST(TimeFormatting, DurationTexts) {
    struct Case {
        double seconds;
        bool forceHours;
        const char *duration;
        const char *remaining;
    };
    // Seconds are truncated: 59.9 gives "00:59". Hours appear from 3600 on, or when forced.
    // Negative and NaN input gives zero, and `remaining` keeps its minus sign even then. For 1e300
    // the text saturates at the largest signed 64-bit count of seconds, 9223372036854775807, which
    // is 2562047788015215 h plus 1807 s (30:07).
    const Case cases[] = {
        {59.9, false, "00:59", "-00:59"},
        {3599.9, false, "59:59", "-59:59"},
        {3600, false, "01:00:00", "-01:00:00"},
        {75, true, "00:01:15", "-00:01:15"},
        {75, false, "01:15", "-01:15"},
        {-3, false, "00:00", "-00:00"},
        {notANumber, false, "00:00", "-00:00"},
        {360000, false, "100:00:00", "-100:00:00"},
        {1e300, false, "2562047788015215:30:07", "-2562047788015215:30:07"},
    };
    for (const char *locale : numberTextLocales) {
        LocaleSwitch use(locale);
        for (const Case &c : cases) {
            EXPECT_EQ(TimeFormatting::duration(c.seconds, c.forceHours), c.duration) << c.seconds;
            EXPECT_EQ(TimeFormatting::remaining(c.seconds, c.forceHours), c.remaining) << c.seconds;
        }
    }
}

TEST(TimeFormatting, TimerClipAndShortTexts) {
    struct Case {
        double seconds;
        const char *timer;
        const char *clip;
        const char *shortText;
    };
    // `timer` rounds up to the next whole second: 299.2 gives 05:00 and 0.0005 gives 00:01, and
    // 3599.99 reaches 01:00:00. `clip` rounds to milliseconds and writes hours unpadded.
    // `shortText` truncates: 3599.9996 gives 59:59 while `clip` rounds it to 1:00:00.000.
    const Case cases[] = {
        {299.2, "05:00", "04:59.200", "04:59"},
        {299.0, "04:59", "04:59.000", "04:59"},
        {0.01, "00:01", "00:00.010", "00:00"},
        {0.0005, "00:01", "00:00.001", "00:00"}, // milliseconds: halves away from zero
        {-1, "00:00", "00:00.000", "00:00"},
        {notANumber, "00:00", "00:00.000", "00:00"},
        {61.25, "01:02", "01:01.250", "01:01"},
        {3599.99, "01:00:00", "59:59.990", "59:59"},
        {3600, "01:00:00", "1:00:00.000", "1:00:00"},
        {3661.5, "01:01:02", "1:01:01.500", "1:01:01"},
        {3599.9996, "01:00:00", "1:00:00.000", "59:59"},
        {360000, "100:00:00", "100:00:00.000", "100:00:00"},
    };
    for (const char *locale : numberTextLocales) {
        LocaleSwitch use(locale);
        for (const Case &c : cases) {
            EXPECT_EQ(TimeFormatting::timer(c.seconds), c.timer) << c.seconds;
            EXPECT_EQ(TimeFormatting::clip(c.seconds), c.clip) << c.seconds;
            EXPECT_EQ(TimeFormatting::shortText(c.seconds), c.shortText) << c.seconds;
        }
    }
    // The second argument forces the hours field, padded to two digits.
    EXPECT_EQ(TimeFormatting::timer(59, true), "00:00:59");
}

TEST(TimeFormatting, ParseClipReadsTrimFields) {
    struct Case {
        const char *text;
        std::optional<double> seconds;
    };
    // Blanks and tabs are trimmed at the ends only. The first field is unbounded (90:00 is 5400),
    // while later fields must be below 60. Only the last field may have a fraction. A sign is
    // taken only on a single field, and empty text means 0.
    const Case cases[] = {
        {"90", 90},
        {"1:30", 90},
        {" 1:02:03.5 ", 3723.5},
        {"\t0:59,5", 59.5},
        {"+1:05", 65},
        {"90:00", 5400},
        {"-5", -5},
        {"2,5", 2.5},
        {"", 0},
        {"  ", 0},
        {"0:00", 0},
        {"1:60", std::nullopt},
        {"1:61:00", std::nullopt},
        {"1:-1", std::nullopt},
        {"-1:00", std::nullopt},
        {"-1:00:00", std::nullopt},
        {"1:", std::nullopt},
        {":30", std::nullopt},
        {"1:2:3:4", std::nullopt},
        {"abc", std::nullopt},
        {"1.5:00", std::nullopt}, // minutes are whole numbers
        {"1: 30", std::nullopt},  // no blanks inside
        {"nan", std::nullopt},
        {"inf", std::nullopt},
        {"1:30\n", std::nullopt}, // line breaks are not trimmed
    };
    for (const char *locale : numberTextLocales) {
        LocaleSwitch use(locale);
        for (const Case &c : cases)
            EXPECT_EQ(TimeFormatting::parseClip(c.text), c.seconds) << '"' << c.text << '"';
    }
}

TEST(FadeMath, EasedProgressAndQuantisedLevels) {
    // The values match 3t²−2t³ with t = elapsed/duration clamped to 0..1. For t = 0.25 this gives
    // 0.1875 − 0.03125 = 0.15625. A non-positive duration or a NaN elapsed time counts as
    // finished.
    EXPECT_DOUBLE_EQ(FadeMath::eased(500, 1000), 0.5);
    EXPECT_DOUBLE_EQ(FadeMath::eased(250, 1000), 0.15625);
    EXPECT_DOUBLE_EQ(FadeMath::eased(123, 0), 1.0);
    EXPECT_DOUBLE_EQ(FadeMath::eased(123, -5), 1.0);
    EXPECT_DOUBLE_EQ(FadeMath::eased(-10, 1000), 0.0);
    EXPECT_DOUBLE_EQ(FadeMath::eased(5000, 1000), 1.0);
    EXPECT_DOUBLE_EQ(FadeMath::eased(notANumber, 1000), 1.0);
    // Zero slope at both ends: tiny steps near the ends move the level far less than in the middle.
    EXPECT_LT(FadeMath::eased(10, 1000), 0.001);
    EXPECT_GT(FadeMath::eased(990, 1000), 0.999);

    EXPECT_EQ(FadeMath::steps, 256);
    // The level is rounded to the nearest 1/256 step, with ties going to the even step: both 1.5
    // and 2.5 steps give 2. For 0.3, 0.3·256 = 76.8 rounds to 77.
    EXPECT_EQ(FadeMath::quantize(0.5), 0.5);
    EXPECT_EQ(FadeMath::quantize(1.5 / 256), 2.0 / 256);
    EXPECT_EQ(FadeMath::quantize(2.5 / 256), 2.0 / 256);
    EXPECT_EQ(FadeMath::quantize(0.3), 77.0 / 256);
    EXPECT_EQ(FadeMath::quantize(1.0), 1.0);
}

TEST(FileSizeFormatting, PowersOf1024WithOneDecimalPoint) {
    struct Case {
        std::int64_t bytes;
        const char *text;
    };
    // Below 1024 the whole byte count is shown. Above that the value is divided by 1024 per unit
    // with one decimal, and 1048575 rounds to 1024.0 KB without moving up to MB. TB is the top
    // unit, so 2^63−1 bytes is about 2^23 = 8388608 TB. Negative counts show 0 B.
    const Case cases[] = {
        {-5, "0 B"},
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1.0 KB"},
        {1536, "1.5 KB"},
        {1048575, "1024.0 KB"},
        {1048576, "1.0 MB"},
        {5LL * 1024 * 1024 * 1024, "5.0 GB"},
        {5LL * 1024 * 1024 * 1024 * 1024 * 1024, "5120.0 TB"},
        {std::numeric_limits<std::int64_t>::max(), "8388608.0 TB"},
    };
    for (const char *locale : numberTextLocales) {
        LocaleSwitch use(locale);
        for (const Case &c : cases)
            EXPECT_EQ(FileSizeFormatting::format(c.bytes), c.text) << c.bytes;
    }
}
