/*
 * Checks the exact text DotNetJson writes for numbers, strings and nested values, one concern per
 * test. Number and string cases are tables fed through the writer and compared character for
 * character. The layout tests build a tree with JsonWriter and compare both the indented and the
 * compact form. One test pipes the output to python3's json module to confirm another parser reads
 * it back, and the last switches the C locale around write and read calls to show that number text
 * does not follow the locale.
 */
#include "DorvCore/json/DotNetJson.h"

#include "core/ProcessRun.h"
#include "core/RequiredTool.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

using namespace dorv;

namespace {

// Writes a lone number as a compact document, so the result is just the number's text, or a quoted
// word for the non-finite values.
std::string numberText(double value) {
    return DotNetJson::write(DotNetJson::number(value), false);
}

TEST(DotNetJsonText, NumbersUseTheShortestRoundTripDigitsInTheirLayout) {
    struct Case {
        double value;
        const char *text;
    };
    // The rows mark the layout edges: 999999999999999 stays plain while 1e15 and the larger whole
    // values listed gain a trailing .0, 2.5e20 switches to E notation, and 0.0001 stays plain
    // while 0.00001 already reads 1E-05. Exponents carry a sign and at least two digits, -0 keeps
    // its sign, 1/3 prints 16 digits, and NaN and the infinities become quoted strings.
    const Case cases[] = {
        {3.0, "3"},
        {-7.0, "-7"},
        {-0.0, "-0"},
        {0.0, "0"},
        {0.5, "0.5"},
        {0.1, "0.1"},
        {-2.25, "-2.25"},
        {123456.75, "123456.75"},
        {999999999999999.0, "999999999999999"},
        {1e15, "1000000000000000.0"},
        {1.5e15, "1500000000000000.0"},
        {9007199254740992.0, "9007199254740992.0"},
        {2.5e20, "2.5E+20"},
        {1e21, "1E+21"},
        {0.00001, "1E-05"},
        {1.5e-7, "1.5E-07"},
        {0.0001, "0.0001"},
        {0.00012, "0.00012"},
        {-0.00001, "-1E-05"},
        {1e-300, "1E-300"},
        {std::numeric_limits<double>::max(), "1.7976931348623157E+308"},
        {std::numeric_limits<double>::denorm_min(), "5E-324"},
        {1.0 / 3.0, "0.3333333333333333"},
        {100.5, "100.5"},
        {NAN, "\"NaN\""},
        {INFINITY, "\"Infinity\""},
        {-INFINITY, "\"-Infinity\""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(numberText(c.value), c.text) << c.text;
}

TEST(DotNetJsonText, IntegersKeepAllTheirDigitsAndFloatsAreWidened) {
    Json root;
    JsonWriter out(root, false);
    // The int64 extremes must print all 19 digits, which a trip through double would round away.
    out.encode("Max", std::numeric_limits<std::int64_t>::max());
    out.encode("Min", std::numeric_limits<std::int64_t>::min());
    // 0.1f is widened to double before writing, so the shortest round-trip digits of that double
    // appear rather than 0.1.
    out.encodeValue("Float", 0.1f);
    EXPECT_EQ(DotNetJson::write(root, false),
              R"({"Max":9223372036854775807,"Min":-9223372036854775808,"Float":0.10000000149011612})");
}

TEST(DotNetJsonText, StringsAreEscapedTheDotNetWay) {
    struct Case {
        std::string text;
        std::string quoted;
    };
    const Case cases[] = {
        {"a/b", R"("a/b")"},
        {"\x7F", R"("\u007F")"},
        {"\r\n\t\b\f", R"("\r\n\t\b\f")"},
        {"\x01\x1F", R"("\u0001\u001F")"},
        {"\"\\", R"("\"\\")"},
        {"&'+<>`", R"("\u0026\u0027\u002B\u003C\u003E\u0060")"},
        {"caf\xC3\xA9", R"("caf\u00E9")"},
        {"\xE2\x80\xA8", R"("\u2028")"},
        {"\xF0\x9F\x98\x80", R"("\uD83D\uDE00")"},
        {"\xFF", R"("\uFFFD")"},
        {" ~!#$%()*,-.:;=?@[]^_{|}", R"(" ~!#$%()*,-.:;=?@[]^_{|}")"},
    };
    for (const auto &c : cases) {
        std::string output;
        DotNetJson::quote(c.text, output);
        EXPECT_EQ(output, c.quoted);
    }
    // Keys follow the same rule.
    Json root;
    // The temporary writer's encode lands in root, which is then serialised.
    JsonWriter(root, false).encode("a&b", 1);
    EXPECT_EQ(DotNetJson::write(root, false), R"({"a\u0026b":1})");
}

// One document holding an integer, a string, a whole double, a filled and an empty array and a
// null, shared by the layout test and the python3 read-back test.
Json workedExample() {
    Json root;
    JsonWriter out(root, false);
    out.encode("FormatVersion", 1);
    out.encode("Name", "Novo projeto");
    // Although a double, 1.0 prints as 1 here, unlike 1e15 in the number table.
    out.encodeValue("Opacity", 1.0);
    out.encodeValue("Layers", std::vector<std::int64_t>{1, 2});
    out.encodeValue("Items", std::vector<std::int64_t>{});
    out.encodeNull("Id");
    return root;
}

TEST(DotNetJsonText, IndentedLayoutUsesCrLfAndTwoBlanksPerLevel) {
    // Indented output puts one space after each colon, ends lines with CR LF, indents two spaces
    // per level, keeps an empty array as [] and adds no newline after the closing brace.
    EXPECT_EQ(DotNetJson::write(workedExample(), true), "{\r\n"
                                                        "  \"FormatVersion\": 1,\r\n"
                                                        "  \"Name\": \"Novo projeto\",\r\n"
                                                        "  \"Opacity\": 1,\r\n"
                                                        "  \"Layers\": [\r\n"
                                                        "    1,\r\n"
                                                        "    2\r\n"
                                                        "  ],\r\n"
                                                        "  \"Items\": [],\r\n"
                                                        "  \"Id\": null\r\n"
                                                        "}");
    // Compact output drops every blank, including those after colons and commas.
    EXPECT_EQ(DotNetJson::write(workedExample(), false),
              R"({"FormatVersion":1,"Name":"Novo projeto","Opacity":1,"Layers":[1,2],"Items":[],"Id":null})");
}

TEST(DotNetJsonText, DeepValuesAreIndentedByTheirDepthAndEmptyContainersStayShut) {
    // Parsed input is written back, so each nested object or array adds one level of indentation.
    Json root = DotNetJson::parse(R"({"A":{"B":[{"C":1}],"E":{},"F":[]}})");
    EXPECT_EQ(DotNetJson::write(root, true), "{\r\n"
                                             "  \"A\": {\r\n"
                                             "    \"B\": [\r\n"
                                             "      {\r\n"
                                             "        \"C\": 1\r\n"
                                             "      }\r\n"
                                             "    ],\r\n"
                                             "    \"E\": {},\r\n"
                                             "    \"F\": []\r\n"
                                             "  }\r\n"
                                             "}");
    // A default Json is null and writes as null even when indented, and an empty top-level array
    // stays [].
    EXPECT_EQ(DotNetJson::write(Json(), true), "null");
    EXPECT_EQ(DotNetJson::write(Json::array(), true), "[]");
}

TEST(DotNetJsonText, TextReadsBackWithAnIndependentParser) {
    DORV_NEEDS_TOOL(test::haveProgram("python3"), "python3");
    Json root = workedExample();
    JsonWriter out(root, false);
    // The string mixes multibyte UTF-8, characters this writer escapes, a quote, a backslash and a
    // control byte, so Python must undo every escape kind.
    out.encode("Escapes", "caf\xC3\xA9 & <b> \xF0\x9F\x98\x80 \"q\" \\ \x01");
    out.encodeValue("Small", 1.5e-7);
    out.encodeValue("Large", 2.5e20);
    out.encodeValue("Edge", 1e15);
    // Python's json module accepts NaN both bare and quoted and prints either as NaN, so this
    // field only checks that the document stays parseable.
    out.encodeDouble("NaN", NAN);
    // The bytes are decoded as UTF-8 before parsing; repr shows the escaped string and str prints
    // the numbers, so 1e15 comes out as 1000000000000000.0.
    const std::string script = "import json,sys\n"
                               "d=json.loads(sys.stdin.buffer.read().decode('utf-8'))\n"
                               "line=' '.join(map(str,[repr(d['Escapes']),d['Small'],d['Large'],d['Edge'],d['NaN'],"
                               "d['Layers']]))\n"
                               "sys.stdout.buffer.write(line.encode('utf-8'))\n";
    // Both layouts must yield the same line, so the CR LF line ends and indentation are accepted
    // by a standard parser.
    for (bool indented : {true, false}) {
        auto result = test::runProcess({"python3", "-c", script}, DotNetJson::write(root, indented));
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.out, "'café & <b> 😀 \"q\" \\\\ \\x01' 1.5e-07 2.5e+20 1000000000000000.0 NaN [1, 2]");
    }
}

TEST(DotNetJsonText, NumberTextIsTheSameUnderABrazilianLocale) {
    DORV_NEEDS_TOOL(test::haveLocale("pt_BR.UTF-8"), "the pt_BR.UTF-8 locale");
    // The locale name is copied into a std::string because the pointer setlocale returns may be
    // overwritten by the next setlocale call.
    std::string saved = std::setlocale(LC_ALL, nullptr);
    std::setlocale(LC_ALL, "pt_BR.UTF-8");
    std::string half = numberText(0.5), big = numberText(2.5e20);
    // Under pt_BR a quoted 3.5 still reads as a number, while the comma form is not read and
    // readDouble returns its -1 default.
    Json root = DotNetJson::parse(R"({"A":"3.5","B":2.25,"C":"3,5"})");
    JsonReader in(root);
    double a = in.readDouble("A", 0), b = in.readDouble("B", 0), c = in.readDouble("C", -1);
    // Restored before checking, so every value is gathered under pt_BR and later tests run in the
    // saved locale.
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(half, "0.5");
    EXPECT_EQ(big, "2.5E+20");
    EXPECT_EQ(a, 3.5);
    EXPECT_EQ(b, 2.25);
    EXPECT_EQ(c, -1);
}

} // namespace
