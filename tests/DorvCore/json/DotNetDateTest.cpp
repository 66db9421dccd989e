/*
 * Checks DotNetDate and DotNetTimeSpan, which turn seconds held as doubles into text and back:
 * dates as UTC with an offset, spans as optional days then hh:mm:ss, both with up to seven
 * fraction digits. Parsing accepts several zone, separator and field forms and returns nullopt on
 * anything else. The keyed JsonReader and JsonWriter helpers at the end use the same text forms.
 */
#include "DorvCore/json/DotNetJson.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>

using namespace dorv;

namespace {

constexpr double kInstant = 1714566896; // 2024-05-01T12:34:56Z

// Sets the process time zone for one test and puts the old one back.
class TimeZone {
public:
    // Keeps the previous TZ only if one was set, so the destructor can tell restoring from
    // unsetting; tzset makes the C library reread the variable.
    explicit TimeZone(const char *zone) {
        if (const char *old = std::getenv("TZ"))
            saved_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    // Restores or removes TZ and rereads it so later tests see the old zone.
    ~TimeZone() {
        if (saved_)
            setenv("TZ", saved_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> saved_;
};

TEST(DotNetDate, FormatWritesUtcWithSevenFractionDigitsOnlyWhenNeeded) {
    struct Case {
        double seconds;
        const char *text;
    };
    // Fractions round to 100 ns ticks and seven digits appear only when a tick remains; 0.00000005
    // is exactly half a tick and rounds up. A negative value borrows from the previous second, so
    // -0.25 gives .7500000 after 23:59:59.
    const Case cases[] = {
        {kInstant, "2024-05-01T12:34:56+00:00"},
        {kInstant + 0.25, "2024-05-01T12:34:56.2500000+00:00"},
        {kInstant + 0.5, "2024-05-01T12:34:56.5000000+00:00"},
        {-0.25, "1969-12-31T23:59:59.7500000+00:00"},
        {0, "1970-01-01T00:00:00+00:00"},
        {0.00000004, "1970-01-01T00:00:00+00:00"}, // below half a tick rounds to the whole second
        {0.00000005, "1970-01-01T00:00:00.0000001+00:00"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DotNetDate::format(c.seconds), c.text);
    // No defined text, but no crash either.
    for (double odd : {double(NAN), double(INFINITY), -double(INFINITY), 1e300})
        EXPECT_EQ(DotNetDate::format(odd), "");
}

TEST(DotNetDate, ParseReadsZonesFractionsAndCarriesFields) {
    struct Case {
        const char *text;
        std::optional<double> seconds;
    };
    // Zones may be Z or an offset up to 18 hours, with or without its colon ("+0530" puts 12:34:56
    // at kInstant - 19800); seconds may be missing, the fraction may use a comma and run past
    // seven digits, and outer spaces and tabs are trimmed.
    const Case cases[] = {
        {"2024-05-01T12:34:56Z", kInstant},
        {"2024-05-01T12:34:56.2500000+00:00", kInstant + 0.25},
        {"2024-05-01T09:34:56-03:00", kInstant},
        {"2024-05-01T12:34:56+0530", 1714547096},
        {"2024-05-01T12:34:56,5Z", kInstant + 0.5},
        {"2024-05-01T12:34:56.1234567891Z", kInstant + 0.123456789},
        {" \t2024-05-01T12:34:56Z ", kInstant},
        {"2024-05-01T12:34Z", kInstant - 56},
        {"2024-05-01T12:34:56+18:00", kInstant - 18 * 3600},
        {"2024-13-01T00:00Z", 1735689600},
        {"2024-05-01T12:34:56+19:00", std::nullopt},
        {"2024-05-01T12:34:56z", std::nullopt},
        {"2024-05-01t12:34:56Z", std::nullopt},
        {"2024-05-01T12:34:56+03", std::nullopt},
        {"2024-05-01", std::nullopt},
        {"2024-5-01T12:34Z", std::nullopt},
        {"2024-05-01T12:34:56.Z", std::nullopt},
        {"2024-05-01T12:34:56Z\n", std::nullopt},
        {"", std::nullopt},
    };
    // Refused: lowercase z or t, an hours-only offset, a date alone, an unpadded month, a dot
    // without digits, a trailing newline and empty text; an out-of-range month is carried into the
    // year instead.
    for (const auto &c : cases) {
        auto parsed = DotNetDate::parse(c.text);
        // ASSERT ends the test at the first case whose presence differs, so the values are
        // compared only when both hold one.
        ASSERT_EQ(parsed.has_value(), c.seconds.has_value()) << c.text;
        if (parsed) {
            EXPECT_NEAR(*parsed, *c.seconds, 1e-6) << c.text;
        }
    }
}

TEST(DotNetDate, TextWithoutZoneIsLocalTime) {
    // In this TZ form local time is three hours behind UTC, so local 12:34 is 15:34 UTC; a space
    // may also stand in for the T.
    TimeZone zone("<-03>3");
    EXPECT_EQ(DotNetDate::parse("2024-05-01 12:34"), kInstant - 56 + 3 * 3600);
    EXPECT_EQ(DotNetDate::parse("2024-05-01T12:34:56.5"), kInstant + 3 * 3600 + 0.5);
}

TEST(DotNetDate, WrittenDatesReadBackWithinAMicrosecond) {
    // Seven digits keep 100 ns, so each value reads back within 1e-6 s, negative and far-future
    // ones included.
    for (double seconds : {kInstant + 0.1234567, -86400.5, 1.0e9 + 0.9999999, 4102444800.3})
        EXPECT_NEAR(*DotNetDate::parse(DotNetDate::format(seconds)), seconds, 1e-6) << seconds;
}

TEST(DotNetTimeSpan, FormatWritesDaysOnlyFromOneDayAndTicksOnlyWhenPresent) {
    struct Case {
        double seconds;
        const char *text;
    };
    // Days appear only from 86400 on, so 86399.9999999 stays 23:59:59.9999999; -0.0 prints
    // unsigned, negative spans lead with "-", and 0.00000001, under one tick, prints as whole
    // seconds.
    const Case cases[] = {
        {0, "00:00:00"},
        {-0.0, "00:00:00"},
        {1.5, "00:00:01.5000000"},
        {-61, "-00:01:01"},
        {129600, "1.12:00:00"},
        {90061.25, "1.01:01:01.2500000"},
        {86400, "1.00:00:00"},
        {86399.9999999, "23:59:59.9999999"},
        {-93784.5, "-1.02:03:04.5000000"},
        {0.00000001, "00:00:00"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DotNetTimeSpan::format(c.seconds), c.text) << c.seconds;
    // Out of range: the extreme spans, which read back.
    EXPECT_EQ(DotNetTimeSpan::format(NAN), "00:00:00");
    EXPECT_EQ(DotNetTimeSpan::format(INFINITY), "10675199.02:48:05.4775807");
    EXPECT_EQ(DotNetTimeSpan::format(-1e300), "-10675199.02:48:05.4775808");
    EXPECT_EQ(DotNetTimeSpan::format(*DotNetTimeSpan::parse("10675199.02:48:05.4775807")), "10675199.02:48:05.4775807");
}

TEST(DotNetTimeSpan, ParseReadsDaysColonsAndBareNumbers) {
    struct Case {
        const char *text;
        std::optional<double> seconds;
    };
    // Days may come as "d." or as a fourth colon field, two fields are hours and minutes (02:03 is
    // 7380 s), a bare number is days (1.5 gives 129600), minutes may exceed 59, and outer blanks
    // are trimmed; empty fields, five fields, inner blanks and inf or nan give nullopt.
    const Case cases[] = {
        {"00:00:01.5000000", 1.5}, {"1.02:03:04.5", 93784.5},   {"1:02:03:04", 93784},   {"02:03", 7380},
        {"-00:01:01", -61},        {"00:00:01,25", 1.25},       {"1.5", 129600},         {"-1.02:00", -93600},
        {"00:75:00", 4500},        {" 00:00:05\t", 5},          {"1::02", std::nullopt}, {"1:2:3:4:5", std::nullopt},
        {"--", std::nullopt},      {"", std::nullopt},          {"ab:cd", std::nullopt}, {"00: 01", std::nullopt},
        {"inf", std::nullopt},     {"00:00:nan", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DotNetTimeSpan::parse(c.text), c.seconds) << c.text;
}

TEST(DotNetTimeSpan, WrittenSpansReadBack) {
    for (double seconds : {0.0, 1.5, -61.0, 90061.25, 86399.9999999, 3e9})
        EXPECT_NEAR(*DotNetTimeSpan::parse(DotNetTimeSpan::format(seconds)), seconds, 1e-6) << seconds;
}

TEST(DotNetDateKeyed, ReadersTakeOnlyTextsAndWritersUseTheTextForms) {
    Json root;
    JsonWriter out(root, false);
    out.encodeDate("When", kInstant + 0.5, false);
    out.encodeTimeSpan("Span", 90061.25);
    out.encode("Number", 5);
    out.encode("Bad", "soon");
    EXPECT_EQ(
        DotNetJson::write(root, false),
        R"({"When":"2024-05-01T12:34:56.5000000\u002B00:00","Span":"1.01:01:01.2500000","Number":5,"Bad":"soon"})");
    JsonReader in(root);
    EXPECT_EQ(in.date("When"), kInstant + 0.5);
    EXPECT_EQ(in.timeSpan("Span", -1), 90061.25);
    // timeSpan and date accept only strings: a number, an unparsable text or a missing key gives
    // the default or nullopt.
    EXPECT_EQ(in.timeSpan("Number", -1), -1);
    EXPECT_EQ(in.timeSpan("Bad", -1), -1);
    EXPECT_EQ(in.timeSpan("Missing", -1), -1);
    EXPECT_EQ(in.date("Number"), std::nullopt);
    EXPECT_EQ(in.date("Bad"), std::nullopt);
}

} // namespace
