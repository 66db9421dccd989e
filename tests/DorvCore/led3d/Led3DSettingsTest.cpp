/*
 * Tests Led3DSettings through its record decoder and encoder. orNil turns a section with no
 * screens into null, and otherwise hands back a new section that shares the same screen objects.
 * Decoding keeps only the readable screen entries and counts the rest in droppedOnRead. clone
 * copies each screen deeply. A top level that is not a JSON object makes decoding throw
 * JsonDecodeError.
 */
#include "DorvCore/led3d/Led3DSettings.h"
#include "DorvCore/json/DotNetJson.h"

#include <gtest/gtest.h>

using namespace dorv;

namespace {
// Decodes the text straight into a section, so each case checks exactly what the record decoder
// yields for that JSON.
Led3DSettings sectionFrom(std::string_view json) {
    return DotNetJson::decodeRecord<Led3DSettings>(json);
}
} // namespace

TEST(Led3DSettings, OrNilDropsEmptySectionsAndSharesScreens) {
    EXPECT_EQ(Led3DSettings::orNil(nullptr), nullptr);
    auto empty = std::make_shared<Led3DSettings>();
    EXPECT_EQ(Led3DSettings::orNil(empty), nullptr);
    // An engaged but empty screens vector counts as empty too, so orNil still gives null, just as
    // for an unset one.
    empty->screens.emplace();
    EXPECT_EQ(Led3DSettings::orNil(empty), nullptr);

    auto two = std::make_shared<Led3DSettings>();
    two->screens = std::vector{std::make_shared<Led3DScreen>(), std::make_shared<Led3DScreen>()};
    auto kept = Led3DSettings::orNil(two);
    ASSERT_NE(kept, nullptr);
    EXPECT_NE(kept, two);
    EXPECT_EQ((*kept->screens)[1], (*two->screens)[1]); // the same screen objects
}

TEST(Led3DSettings, ReadsScreensKeepingTheReadableOnes) {
    EXPECT_FALSE(sectionFrom("{}").screens);
    // A Screens value that is not an array, or is null, leaves screens unset instead of throwing.
    EXPECT_FALSE(sectionFrom(R"({"Screens": 5})").screens);
    EXPECT_FALSE(sectionFrom(R"({"Screens": null})").screens);
    auto section = sectionFrom(R"({"Screens": [{"Name": "Esquerda"}, 7, {"Name": "Direita"}]})");
    ASSERT_TRUE(section.screens);
    ASSERT_EQ(section.screens->size(), 2u);
    EXPECT_EQ((*section.screens)[1]->name, "Direita");
    // The number 7 is skipped and counted, so two of the three elements survive and Direita moves
    // to index 1.
    EXPECT_EQ(section.droppedOnRead, 1);
    EXPECT_TRUE(section.hasScreens());
    EXPECT_THROW(sectionFrom("[]"), JsonDecodeError);
}

TEST(Led3DSettings, WritesScreensOrNullAndClonesDeeply) {
    Led3DSettings section;
    // The last flag decides whether unset screens are left out or written as null: true gives an
    // empty object.
    EXPECT_EQ(DotNetJson::encodeRecord(section, false, true), "{}");
    EXPECT_EQ(DotNetJson::encodeRecord(section, false, false), "{\"Screens\":null}");

    auto screen = std::make_shared<Led3DScreen>();
    screen->name = "Centro";
    screen->columns = 8;
    screen->bends = std::vector<double>(8, 2.5);
    section.screens = std::vector{screen};
    auto copy = section.clone();
    ASSERT_TRUE(copy && copy->screens);
    auto copied = (*copy->screens)[0];
    // The copy is a new screen object that keeps the original id, so setting its columns to 2
    // below leaves the original at 8.
    EXPECT_NE(copied, screen);
    EXPECT_EQ(copied->id, screen->id);
    EXPECT_EQ(copied->name, "Centro");
    EXPECT_EQ(copied->bends, screen->bends);
    copied->columns = 2;
    EXPECT_EQ(screen->columns, 8);
}
