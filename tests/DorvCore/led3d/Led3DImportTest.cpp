// Reading the calculator's LED screen files.
#include "DorvCore/led3d/Led3DImport.h"
#include "DorvCore/led3d/Led3DPanel.h"

#include <gtest/gtest.h>

#include <string>

using namespace dorv;

namespace {

// The kind line every accepted file needs; the refusal cases show key and value are matched
// case-sensitively.
const std::string kind = R"("Kind": "sarvondel-studio/telas-3d")";

// A file of the right kind with `screens` as the "Screens" list and `extra` keys at the top.
std::string file(const std::string &screens, const std::string &extra = R"("FormatVersion": 1)") {
    // With an empty extra, FormatVersion is left out altogether, which the cases accept.
    return "{" + kind + (extra.empty() ? "" : ", " + extra) + R"(, "Led3D": {"Screens": )" + screens + "}}";
}

// The message `parse` refuses `text` with, or "" when it reads.
std::string refusal(const std::string &text) {
    try {
        (void)Led3DImport::parse(text);
        return "";
    } catch (const Led3DImportError &error) {
        // Also checks that what() and message agree, so callers may show either.
        EXPECT_STREQ(error.what(), error.message.c_str());
        return error.message;
    }
}

} // namespace

TEST(Led3DImport, RefusesOtherFilesNewerFormatsAndFilesWithoutScreens) {
    // Messages come from Led3DPanels, so the test follows their wording without copying it.
    const std::string notFile(Led3DPanels::importNotFile), newer(Led3DPanels::importNewer),
        empty(Led3DPanels::importEmpty);
    struct Case {
        std::string text;
        std::string message;
    };
    // Anything that is not an object carrying the exact Kind text is refused as not a file,
    // including cut-short JSON. FormatVersion numbers are rounded, so 1.5 counts as 2 and is
    // refused while 1.4 passes; the remaining odd versions shown are accepted. A Screens that is
    // missing, null, an object, or a list with no object elements is refused as empty, as is a
    // Led3D written as a list.
    const Case cases[] = {
        {"", notFile},
        {"not json", notFile},
        {"[1, 2]", notFile},
        {R"("sarvondel-studio/telas-3d")", notFile},
        {R"({"Led3D": {"Screens": [{}]}})", notFile},
        {R"({"KIND": "sarvondel-studio/telas-3d", "Led3D": {"Screens": [{}]}})", notFile},
        {R"({"Kind": "SARVONDEL-STUDIO/TELAS-3D", "Led3D": {"Screens": [{}]}})", notFile},
        {R"({"Kind": 3, "Led3D": {"Screens": [{}]}})", notFile},
        {R"({"Kind": "sarvondel-studio/telas-3d", "Led3D": {"Screens": [{}]})", notFile}, // cut short
        {file("[{}]", R"("FormatVersion": 2)"), newer},
        {file("[{}]", R"("FormatVersion": 1.5)"), newer},
        {file("[{}]", R"("FormatVersion": true)"), ""},
        {file("[{}]", R"("FormatVersion": 1.4)"), ""},
        {file("[{}]", R"("FormatVersion": "2")"), ""},        // a text reads as 0
        {file("[{}]", R"("FormatVersion": 3000000000)"), ""}, // too large: 0
        {file("[{}]", R"("FormatVersion": -7)"), ""},
        {file("[{}]", ""), ""},
        {file("[]"), empty},
        {file("null"), empty},
        {file(R"({"a": 1})"), empty},
        {file("[3, null]"), empty},
        {"{" + kind + R"(, "Led3D": [{}]})", empty},
        {"{" + kind + "}", empty},
    };
    for (const auto &c : cases)
        EXPECT_EQ(refusal(c.text), c.message) << c.text;
}

TEST(Led3DImport, ReadsScreensWithNewIdsAndTheirNames) {
    // Both screens repeat one Id to test id renewal, the names test trimming, element 7 is no
    // object and the last screen carries a non-numeric Columns.
    const std::string text = file(
        R"([{"Id": "7C9E6679-7425-40DE-944B-E07FC1F90AE7", "Name": " Fundo ", "Columns": 4, "Rows": 2,
             "CabinetPixelsW": 256, "X": 1.5, "Curve": 75},
            {"Id": "7C9E6679-7425-40DE-944B-E07FC1F90AE7", "Name": " \n\t"}, 7, {"Columns": "x"}])",
        R"("FormatVersion": 1, "Title": "  Culto  ", "CanvasWidth": 1920.5, "CanvasHeight": -10)");
    auto first = Led3DImport::parse(text);
    // Parsing the same text twice shows each parse gives its screens fresh ids.
    auto second = Led3DImport::parse(text);
    ASSERT_TRUE(first.settings && first.settings->screens);
    const auto &screens = *first.settings->screens;
    ASSERT_EQ(screens.size(), 3u) << "the element that is no object is dropped, the readable ones kept";
    EXPECT_EQ(screens[0]->name, " Fundo ") << "a name with text stays as written";
    EXPECT_EQ(screens[1]->name, std::nullopt);
    EXPECT_EQ(screens[0]->columns, 4);
    EXPECT_EQ(screens[0]->cabinetPixelsW, 256);
    EXPECT_EQ(screens[0]->x, 1.5);
    EXPECT_EQ(screens[0]->curve, 75) << "values are not clamped by the import";
    // A Columns value that is not a number falls back to 1.
    EXPECT_EQ(screens[2]->columns, 1);
    EXPECT_NE(screens[0]->id.toString(), "7C9E6679-7425-40DE-944B-E07FC1F90AE7");
    EXPECT_NE(screens[0]->id, screens[1]->id);
    EXPECT_NE(screens[0]->id, (*second.settings->screens)[0]->id) << "importing twice gives other screens";
    // Title is trimmed while screen names are not; CanvasWidth 1920.5 rounds up to 1921 and the
    // negative height becomes 0.
    EXPECT_EQ(first.title, "Culto");
    EXPECT_EQ(first.canvasWidth, 1921);
    EXPECT_EQ(first.canvasHeight, 0);
}

TEST(Led3DImport, TitleAndCanvasSize) {
    struct Case {
        std::string extra;
        std::optional<std::string> title;
        std::int64_t width, height;
    };
    // A blank or non-text title gives no title. Canvas sizes round half away from zero and turn
    // negatives into 0; strings, null and values from 2147483647 up read as 0, while 2147483646.4
    // still fits and true reads as 1.
    const Case cases[] = {
        {R"("Title": "   ", "CanvasWidth": 3840, "CanvasHeight": 2160)", std::nullopt, 3840, 2160},
        {R"("Title": 5, "CanvasWidth": "1920", "CanvasHeight": null)", std::nullopt, 0, 0},
        {R"("Title": "Show\n", "CanvasWidth": 2.5, "CanvasHeight": -2.5)", "Show", 3, 0},
        {R"("CanvasWidth": 1e300, "CanvasHeight": 2147483647)", std::nullopt, 0, 0},
        {R"("CanvasWidth": 2147483646.4, "CanvasHeight": true)", std::nullopt, 2147483646, 1},
        {"", std::nullopt, 0, 0},
    };
    for (const auto &c : cases) {
        std::string text = file("[{}]", c.extra);
        Led3DImport::Result result;
        // Wrapping the assignment makes any refusal fail the row, with the text shown.
        ASSERT_NO_THROW(result = Led3DImport::parse(text)) << text;
        EXPECT_EQ(result.title, c.title) << text;
        EXPECT_EQ(result.canvasWidth, c.width) << text;
        EXPECT_EQ(result.canvasHeight, c.height) << text;
    }
}

TEST(Led3DImport, KeepsOnlyShapesThatFitTheColumnCount) {
    using Doubles = std::optional<std::vector<double>>;
    using Ints = std::optional<std::vector<std::int64_t>>;
    struct Case {
        std::string screen;
        Doubles seams;
        Doubles bends;
        Ints front;
    };
    // Seams is kept only with Columns minus one finite entries and Bends with Columns finite
    // entries, Columns 0 behaving like 1; Front needs two ascending indices within 0..Columns. A
    // shape failing its rule becomes nullopt without affecting the other shapes on the screen.
    const Case cases[] = {
        {R"({"Columns": 4, "Seams": [1, 2, 3]})", std::vector{1.0, 2.0, 3.0}, {}, {}},
        {R"({"Columns": 4, "Seams": [1, 2]})", {}, {}, {}},
        {R"({"Columns": 4, "Seams": [1, "NaN", 3]})", {}, {}, {}},
        {R"({"Columns": 4, "Seams": [1, "Infinity", 3]})", {}, {}, {}},
        {R"({"Columns": 1, "Seams": []})", std::vector<double>{}, {}, {}},
        {R"({"Columns": 0, "Seams": [], "Bends": [200]})", std::vector<double>{}, std::vector{200.0}, {}},
        {R"({"Columns": 3, "Bends": [4, 4, 4]})", {}, std::vector{4.0, 4.0, 4.0}, {}},
        {R"({"Columns": 3, "Bends": [4, 4]})", {}, {}, {}},
        {R"({"Columns": 3, "Bends": [4, "-Infinity", 4]})", {}, {}, {}},
        {R"({"Columns": 4, "Front": [0, 4]})", {}, {}, std::vector<std::int64_t>{0, 4}},
        {R"({"Columns": 4, "Front": [0, 5]})", {}, {}, {}},
        {R"({"Columns": 4, "Front": [2, 2]})", {}, {}, {}},
        {R"({"Columns": 4, "Front": [1]})", {}, {}, {}},
        {R"({"Columns": 1000, "Front": [0, 400], "Seams": "x"})", {}, {}, std::vector<std::int64_t>{0, 400}},
    };
    for (const auto &c : cases) {
        auto result = Led3DImport::parse(file("[" + c.screen + "]"));
        // Each file holds one screen, so index 0 is the screen under test.
        const auto &s = *(*result.settings->screens)[0];
        EXPECT_EQ(s.seams, c.seams) << c.screen;
        EXPECT_EQ(s.bends, c.bends) << c.screen;
        EXPECT_EQ(s.front, c.front) << c.screen;
    }
}
