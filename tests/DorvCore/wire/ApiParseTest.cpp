/*
 * Tests ApiParse's strict readers for API text. trim removes only ASCII white space, and int32 and
 * number accept plain signed decimal digits and nothing else. guid takes the listed spellings of
 * one identifier, sameName compares names through simple upper-casing, and option returns the
 * list's own spelling of a match. number is run under both "C" and "pt_BR.UTF-8" as LC_NUMERIC to
 * show that the decimal point never follows the locale; when setlocale fails, that outcome goes to
 * toolAvailable, and the locale is skipped if it returns false.
 */
#include "DorvCore/wire/ApiParse.h"
#include "core/RequiredTool.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>

using namespace dorv;

TEST(ApiParse, TrimTakesOnlyAsciiWhiteSpace) {
    // Space, tab, CR, LF, VT and FF are removed at both ends, while the inner space in "x y"
    // stays.
    EXPECT_EQ(ApiParse::trim(" \t\r\n\v\f x y \n"), "x y");
    EXPECT_EQ(ApiParse::trim(" \t "), "");
    EXPECT_EQ(ApiParse::trim("\xC2\xA0x\xC2\xA0"), "\xC2\xA0x\xC2\xA0"); // no-break space is kept
}

// int32 accepts an optional sign and leading zeros, across exactly INT32_MIN..INT32_MAX. It does
// not trim, so surrounding spaces fail, and a lone sign, empty text, a decimal point or non-ASCII
// digits all give nullopt.
TEST(ApiParse, Int32AcceptsSignedDigitsWithinRange) {
    struct Case {
        const char *text;
        std::optional<std::int32_t> expected;
    };
    const Case cases[] = {
        {"+7", 7},
        {"-0", 0},
        {"007", 7},
        {"2147483647", 2147483647},
        {"2147483648", std::nullopt},
        {"-2147483648", std::numeric_limits<std::int32_t>::min()},
        {"-2147483649", std::nullopt},
        {"99999999999999999999999", std::nullopt},
        {" 5", std::nullopt},
        {"5 ", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"", std::nullopt},
        {"1.0", std::nullopt},
        {"\xD9\xA3", std::nullopt}, // Arabic-Indic digit three
    };
    for (const auto &c : cases)
        EXPECT_EQ(ApiParse::int32(c.text), c.expected) << c.text;
}

// number trims its input (" 2.5 ") but needs digits on both sides of a point, so ".5" and "1."
// fail. Exponents, commas, hex, inf and nan are refused. Four hundred nines overflow a double and
// are refused, while a value that underflows to 0.0 is accepted.
TEST(ApiParse, NumberAcceptsPlainDecimalsOnlyWhateverTheLocale) {
    struct Case {
        std::optional<std::string> text;
        std::optional<double> expected;
    };
    const Case cases[] = {
        {" 2.5 ", 2.5},
        {"-0.25", -0.25},
        {"+3.0", 3.0},
        {"007", 7.0},
        {"0.1", 0.1},
        {"-.5", std::nullopt},
        {".5", std::nullopt},
        {"1.", std::nullopt},
        {"1e3", std::nullopt},
        {"1,5", std::nullopt},
        {"0x10", std::nullopt},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
        {"", std::nullopt},
        {"--1", std::nullopt},
        {std::nullopt, std::nullopt},
        {std::string(400, '9'), std::nullopt},
        {"0." + std::string(400, '0') + "1", 0.0},
    };
    // The locale name is copied into a std::string because a later setlocale call may overwrite
    // the buffer this pointer refers to.
    const char *previous = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = previous ? previous : "C";
    for (const char *locale : {"C", "pt_BR.UTF-8"}) {
        if (!dorv::test::toolAvailable(std::setlocale(LC_NUMERIC, locale) != nullptr, locale))
            continue;
        for (const auto &c : cases) {
            // Turns the stored string into an optional string_view, so the absent case reaches
            // number as nullopt.
            const auto got = ApiParse::number(c.text ? std::optional<std::string_view>(*c.text) : std::nullopt);
            // Only the first 20 characters are printed, so failures on the 400-character inputs
            // stay readable.
            EXPECT_EQ(got, c.expected) << (c.text ? c.text->substr(0, 20) : "<absent>") << " in " << locale;
        }
    }
    // Restores the saved LC_NUMERIC so that later tests in this process run under the locale they
    // started with.
    std::setlocale(LC_NUMERIC, saved.c_str());
}

// The accepted forms are the hyphenated 36 characters (bare, in braces or in parentheses), 32 bare
// hex digits, and either letter case. Thirty-two hex digits inside braces (34 bytes) is refused,
// as are mismatched or square brackets, a non-hex digit, a leading space, a short id and empty
// text.
TEST(ApiParse, GuidReadsEverySpellingOfOneIdentifier) {
    const Uuid expected = *Uuid::parse("0f8fad5b-d9cb-469f-a165-70867728950e");
    for (const char *text :
         {"0f8fad5b-d9cb-469f-a165-70867728950e", "{0f8fad5b-d9cb-469f-a165-70867728950e}",
          "(0f8fad5b-d9cb-469f-a165-70867728950e)", "0f8fad5bd9cb469fa16570867728950e",
          "0F8FAD5B-D9CB-469F-A165-70867728950E", "{0F8FAD5BD9CB469FA16570867728950E}" /* 34 bytes */}) {
        const auto got = ApiParse::guid(text);
        // The 34-byte spelling is the only one in the list that must fail.
        if (std::string(text).size() == 34)
            EXPECT_FALSE(got) << text;
        else
            EXPECT_EQ(got, expected) << text;
    }
    for (const char *bad : {"{0f8fad5b-d9cb-469f-a165-70867728950e)", "0f8fad5b-d9cb-469f-a165-70867728950g",
                            " 0f8fad5b-d9cb-469f-a165-70867728950e", "0f8fad5bd9cb469fa16570867728950g",
                            "0f8fad5b-d9cb-469f-a165-70867728950", "", "[0f8fad5b-d9cb-469f-a165-70867728950e]"})
        EXPECT_FALSE(ApiParse::guid(bad)) << bad;
}

// Each case is checked in both argument orders so that sameName is shown to be symmetric. There is
// no normalization, a fold is only taken when it maps to a single upper-case scalar, and cases the
// comments mark as unfolded compare unequal.
TEST(ApiParse, SameNameFoldsSingleScalarUpperCaseOnly) {
    struct Case {
        const char *a;
        const char *b;
        bool same;
    };
    const Case cases[] = {
        {"Camada de vídeo", "CAMADA DE VÍDEO", true},
        {"Coração", "CORAÇÃO", true},
        {"layer", "layers", false},
        {"", "", true},
        {"\xC3\x9F", "SS", false}, // sharp s maps to two letters: matches only itself
        {"\xC3\x9F", "\xC3\x9F", true},
        {"\xE1\xBA\x9E", "\xC3\x9F", false},             // capital sharp s is not the fold of sharp s
        {"\xC3\xA9", "e\xCC\x81", false},                // no normalization: precomposed vs combining
        {"\xCF\x83", "\xCE\xA3", true},                  // Greek sigma
        {"\xF0\x90\x90\xA8", "\xF0\x90\x90\x80", false}, // Deseret: surrogate units are not folded
        {"a1-_", "A1-_", true},
        {"i", "\xC4\xB0", false}, // dotted capital I is not the fold of i
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ApiParse::sameName(c.a, c.b), c.same) << c.a << " / " << c.b;
        EXPECT_EQ(ApiParse::sameName(c.b, c.a), c.same) << c.b << " / " << c.a;
    }
}

// option trims the input and compares it with each entry without regard to case, then returns the
// entry as it is spelled in the list. An inner space still counts, so "Luma Key" finds nothing,
// and an empty list or absent input gives nullopt.
TEST(ApiParse, OptionReturnsTheListSpelling) {
    const std::vector<std::string> blends{"Alpha", "Add", "Screen", "Multiply", "LumaKey"};
    EXPECT_EQ(ApiParse::option(std::string_view(" lumakey\t"), blends), "LumaKey");
    EXPECT_EQ(ApiParse::option(std::string_view("ADD"), blends), "Add");
    EXPECT_EQ(ApiParse::option(std::string_view("Luma Key"), blends), std::nullopt);
    EXPECT_EQ(ApiParse::option(std::string_view("Alpha"), {}), std::nullopt);
    EXPECT_EQ(ApiParse::option(std::nullopt, blends), std::nullopt);
}
