/*
 * Checks AuxOutputSettings: the static title and shortTitle helpers, which build an auxiliary
 * output's label from an optional name and its number, and the JSON reading and writing of its
 * sixteen keys. Reading applies a separate conversion rule per key, so the same mistyped value can
 * be accepted for one key and dropped for another.
 */
#include "DorvCore/model/AuxOutputSettings.h"
#include "RecordJson.h"

#include <gtest/gtest.h>

using namespace dorv;
using namespace dorv::test;

TEST(AuxOutputSettings, TitleTrimsBlanksAndFallsBackToTheNumber) {
    struct Case {
        std::optional<std::string> name;
        std::int64_t number;
        std::string expected;
    } cases[] = {
        {"  Palco \t", 2, "Palco"},    {std::nullopt, 3, "Saída 3"}, {"", 3, "Saída 3"},
        {" \t\u00a0 ", 3, "Saída 3"},  // a no-break space is a blank too
        {"\nPalco\n", 2, "\nPalco\n"}, // line breaks are not blanks here
    };
    // title trims spaces, tabs and no-break spaces from both ends; an absent, empty or blank name
    // yields the numbered fallback.
    for (const auto &c : cases)
        EXPECT_EQ(AuxOutputSettings::title(c.name, c.number), c.expected);
}

TEST(AuxOutputSettings, ShortTitleCountsUserPerceivedCharacters) {
    struct Case {
        std::string name;
        std::int64_t max;
        std::string expected;
    } cases[] = {
        {"Telão lateral esqu", 18, "Telão lateral esqu"},        // exactly 18
        {"Telão lateral esq dire", 18, "Telão lateral esq…"},    // cut to 17 and the ellipsis
        {"Monitor do palco principal", 18, "Monitor do palco…"}, // the blank before the cut is dropped
        {"ÁÉÍÓÚáéíóúÇçÃãÕõÂâ", 18, "ÁÉÍÓÚáéíóúÇçÃãÕõÂâ"},        // 18 two-byte characters
        {"e\u0301e\u0301e\u0301e\u0301", 3, "e\u0301e\u0301…"},  // combining accents count once
        {"👍🏽👍🏽👍🏽", 2, "👍🏽…"},          // emoji with skin tone
        {"Saída", 1, "…"},
    };
    // shortTitle counts grapheme clusters, so an accented letter, a letter plus combining accent,
    // or a toned emoji each counts once. A longer name keeps max - 1 clusters and appends the
    // ellipsis: with max 18, "Telão lateral esq dire" keeps 17 and adds "…". With max 1 only the
    // ellipsis is left.
    for (const auto &c : cases)
        EXPECT_EQ(AuxOutputSettings::shortTitle(c.name, 2, c.max), c.expected) << c.name;
    // Without a name the fallback uses the number, here 12, not the length limit.
    EXPECT_EQ(AuxOutputSettings::shortTitle(std::nullopt, 12, 18), "Saída 12");
}

TEST(AuxOutputSettings, EmptyObjectReadsAsFreshSettings) {
    auto a = readRecord<AuxOutputSettings>("{}");
    EXPECT_FALSE(a.id);
    // Topmost, ShowDecks and ShowLabels default to true, Columns to 4 and Mode to multiview, while
    // every optional field starts unset.
    EXPECT_TRUE(a.topmost);
    EXPECT_FALSE(a.autoOpen);
    EXPECT_EQ(a.mode, AuxOutputMode::multiview);
    EXPECT_EQ(a.columns, 4);
    EXPECT_TRUE(a.showDecks);
    EXPECT_TRUE(a.showLabels);
    EXPECT_FALSE(a.monitorDeviceName || a.inputId || a.program || a.name || a.slices || a.screenWidth ||
                 a.screenHeight || a.ndi || a.ndiName);
    // Skipping nulls leaves only the six keys that are never optional.
    EXPECT_EQ(keysOf(writeRecord(a, true)),
              (std::vector<std::string>{"Topmost", "AutoOpen", "Mode", "Columns", "ShowDecks", "ShowLabels"}));
}

TEST(AuxOutputSettings, ReadsEachKeyWithItsOwnRule) {
    struct Case {
        const char *json;
        std::int64_t columns;
        AuxOutputMode mode;
    } cases[] = {
        {R"({"Columns": "9"})", 9, AuxOutputMode::multiview}, {R"({"Columns": false})", 4, AuxOutputMode::multiview},
        {R"({"Mode": 1})", 4, AuxOutputMode::input},          {R"({"Mode": "Program"})", 4, AuxOutputMode::multiview},
        {R"({"Mode": "input"})", 4, AuxOutputMode::input},
    };
    // Columns accepts the numeric string "9" but a bool keeps 4; Mode takes ordinal 1 or a
    // case-insensitive name, and the unknown name "Program" keeps multiview.
    for (const auto &c : cases) {
        auto a = readRecord<AuxOutputSettings>(c.json);
        EXPECT_EQ(a.columns, c.columns) << c.json;
        EXPECT_EQ(a.mode, c.mode) << c.json;
    }
    // The braced upper-case Id is parsed. Program 1 and ScreenWidth "1280" are not coerced and
    // stay unset, unlike Columns, and ShowDecks "false" keeps true.
    auto a = readRecord<AuxOutputSettings>(R"({"Id": "{7C9E6679-7425-40DE-944B-E07FC1F90AE7}", "Program": 1,
        "Ndi": true, "ScreenWidth": "1280", "ShowDecks": "false", "Name": "Retorno"})");
    EXPECT_EQ(a.id, Uuid::parse("7c9e6679-7425-40de-944b-e07fc1f90ae7"));
    EXPECT_FALSE(a.program);
    EXPECT_EQ(a.ndi, true);
    EXPECT_FALSE(a.screenWidth);
    EXPECT_TRUE(a.showDecks);
    EXPECT_EQ(a.name, "Retorno");
    // The Id is written back in lower case and without braces.
    EXPECT_EQ(writeRecord(a, true)["Id"], "7c9e6679-7425-40de-944b-e07fc1f90ae7");
}

TEST(AuxOutputSettings, WritesSixteenKeysInOrderAndReadsThemBack) {
    AuxOutputSettings a;
    // With nulls kept, every key is written in this fixed order, even when unset.
    EXPECT_EQ(keysOf(writeRecord(a, false)),
              (std::vector<std::string>{"Id", "MonitorDeviceName", "Topmost", "AutoOpen", "Mode", "InputId", "Columns",
                                        "ShowDecks", "ShowLabels", "Program", "Name", "Slices", "ScreenWidth",
                                        "ScreenHeight", "Ndi", "NdiName"}));
    a.id = Uuid::random();
    a.mode = AuxOutputMode::input;
    a.inputId = Uuid::random();
    a.columns = 6;
    a.program = true;
    a.slices = std::vector<OutputSlice>{OutputSlice{}};
    a.screenWidth = 1280;
    a.screenHeight = 720;
    // Reading the encoded record back must restore the ids, mode, numbers and the single slice,
    // while the unset NdiName stays unset.
    auto back = readRecord<AuxOutputSettings>(DotNetJson::encodeRecord(a, false, false));
    EXPECT_EQ(back.id, a.id);
    EXPECT_EQ(back.mode, AuxOutputMode::input);
    EXPECT_EQ(back.inputId, a.inputId);
    EXPECT_EQ(back.columns, 6);
    EXPECT_EQ(back.program, true);
    ASSERT_TRUE(back.slices);
    EXPECT_EQ(back.slices->size(), 1u);
    EXPECT_EQ(back.screenWidth, 1280);
    EXPECT_EQ(back.screenHeight, 720);
    EXPECT_FALSE(back.ndiName);
}
