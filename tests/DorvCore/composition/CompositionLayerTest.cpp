/*
 * Round-trips composition records through DotNetJson: read parses text and hands the tree to the
 * type's static fromJson, and write encodes a record with encodeRecord, skipping nulls unless told
 * not to. The tests cover the defaults a layer takes, values kept out of range as read, dropped
 * cell elements, the per-field rules for cell overrides, nil ids from unreadable text, and whole
 * positions written as integers.
 */
#include "DorvCore/composition/CompositionLayer.h"
#include "DorvCore/json/DotNetJson.h"

#include <gtest/gtest.h>

using namespace dorv;

namespace {

template <typename T> T read(std::string_view text) {
    return T::fromJson(DotNetJson::parse(text));
}

// Nulls are skipped by default, so empty optional fields are left out unless a test passes false.
template <typename T> std::string write(const T &record, bool skipNulls = true) {
    return DotNetJson::encodeRecord(record, false, skipNulls);
}

const char *column = "0a1b2c3d-4e5f-4789-abcd-ef0123456789";
const char *item = "11111111-2222-4333-8444-555555555555";

} // namespace

TEST(CompositionLayer, ALayerWithOnlyAnIdTakesTheDefaultsAndWritesAllFifteenKeys) {
    auto layer = read<CompositionLayer>(std::string(R"({"Id":")") + column + R"("})");
    EXPECT_EQ(layer.id.toString(), column);
    // The expected text fixes both key order and defaults: opacity and volume 1, Alpha blend, Fade
    // over 500 ms, autopilot Off at End after 1, and no cells.
    EXPECT_EQ(write(layer),
              std::string(R"({"Id":")") + column +
                  R"(","Name":"","Opacity":1,"Volume":1,"Blend":"Alpha","Bypass":false,"Solo":false,"Locked":false,)"
                  R"("IgnoreColumnTrigger":false,"Transition":"Fade","TransitionMs":500,"Autopilot":"Off",)"
                  R"("AutopilotWhen":"End","AutopilotAfter":1,"Cells":[]})");
}

TEST(CompositionLayer, KeepsTextsAndValuesOutsideTheirRangesAsRead) {
    // Reading keeps unlisted and out-of-range values as given. A layer's AutopilotAfter also reads
    // from the string "3", while Locked given as the number 1 reads as false.
    auto layer = read<CompositionLayer>(
        R"({"Blend":"Glow","Opacity":2.5,"TransitionMs":20000,"AutopilotAfter":"3","Locked":1,"Solo":true})");
    EXPECT_EQ(layer.blend, "Glow");
    EXPECT_EQ(layer.opacity, 2.5);
    EXPECT_EQ(layer.transitionMs, 20000);
    EXPECT_EQ(layer.autopilotAfter, 3);
    EXPECT_FALSE(layer.locked);
    EXPECT_TRUE(layer.solo);
    EXPECT_NE(write(layer).find(R"("Blend":"Glow")"), std::string::npos);
}

TEST(CompositionLayer, CellsKeepTheirReadableElements) {
    // The number 7 is not a cell object, so it is dropped and counted in droppedOnRead while the
    // readable cell is kept.
    auto layer = read<CompositionLayer>(std::string(R"({"Cells":[{"ColumnId":")") + column + R"("},7]})");
    EXPECT_EQ(layer.cells.size(), 1u);
    EXPECT_EQ(layer.droppedOnRead, 1);
}

TEST(CompositionCell, ReadsEachOverrideByItsOwnRule) {
    struct Case {
        const char *json;
        std::optional<std::int64_t> autopilotAfter;
        std::optional<double> volume;
        std::optional<bool> mute;
    };
    // Cell overrides are stricter than layer fields. AutopilotAfter takes a whole number, even
    // written 3.0, but not 3.5 or a string; Volume takes only numbers and Mute only booleans;
    // anything else leaves the override unset.
    const Case cases[] = {
        {R"({"AutopilotAfter":3})", 3, std::nullopt, std::nullopt},
        {R"({"AutopilotAfter":3.0})", 3, std::nullopt, std::nullopt},
        {R"({"AutopilotAfter":3.5})", std::nullopt, std::nullopt, std::nullopt},
        {R"({"AutopilotAfter":"3"})", std::nullopt, std::nullopt, std::nullopt},
        {R"({"Volume":0.5})", std::nullopt, 0.5, std::nullopt},
        {R"({"Volume":"0.5"})", std::nullopt, std::nullopt, std::nullopt},
        {R"({"Mute":false})", std::nullopt, std::nullopt, false},
        {R"({"Mute":"true"})", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto &c : cases) {
        auto cell = read<CompositionCell>(c.json);
        EXPECT_EQ(cell.autopilotAfter, c.autopilotAfter) << c.json;
        EXPECT_EQ(cell.volume, c.volume) << c.json;
        EXPECT_EQ(cell.mute, c.mute) << c.json;
    }
    // Unlike "0.5", the string "Infinity" is accepted and read as an infinite volume.
    auto cell = read<CompositionCell>(R"({"Volume":"Infinity"})");
    ASSERT_TRUE(cell.volume);
    EXPECT_TRUE(std::isinf(*cell.volume));
    // A false Mute is still written, since skipping drops only empty overrides.
    EXPECT_NE(write(read<CompositionCell>(R"({"Mute":false})")).find(R"("Mute":false)"), std::string::npos);
}

TEST(CompositionCell, MissingIdsReadAllZero) {
    // An unreadable ItemId and an absent ColumnId both read as nil ids instead of failing the
    // cell.
    auto cell = read<CompositionCell>(R"({"ItemId":"not a uuid"})");
    EXPECT_TRUE(cell.columnId.isNil());
    EXPECT_TRUE(cell.itemId.isNil());
}

TEST(CompositionCell, WritesOnlyItsIdsWhenNullsAreSkipped) {
    CompositionCell cell(*Uuid::parse(column), *Uuid::parse(item));
    // With nulls skipped, a bare cell writes only its two ids; with nulls kept, each override
    // appears as null in the order checked below.
    EXPECT_EQ(write(cell), std::string(R"({"ColumnId":")") + column + R"(","ItemId":")" + item + R"("})");
    std::string withNulls = write(cell, false);
    EXPECT_NE(
        withNulls.find(R"("Name":null,"Color":null,"PlayMode":null,"Trigger":null,"Autopilot":null,)"
                       R"("AutopilotWhen":null,"AutopilotAfter":null,"Geometry":null,"Volume":null,"Mute":null})"),
        std::string::npos)
        << withNulls;
}

TEST(CompositionCell, CopyHasEveryFieldAndIsANewObject) {
    auto cell =
        read<CompositionCell>(std::string(R"({"ColumnId":")") + column + R"(","ItemId":")" + item +
                              R"(","Name":"n","Color":"#E53935","PlayMode":"OnceHold","Trigger":"Toggle",)"
                              R"("Autopilot":"Next","AutopilotWhen":"Loops","AutopilotAfter":4,)"
                              R"("Geometry":{"X":10,"Y":20,"Width":30,"Height":40},"Volume":1.25,"Mute":true})");
    auto copy = cell.copy();
    // Equal output shows that the copy carries every field, and the nested Geometry is present in
    // the copy as well.
    EXPECT_EQ(write(*copy), write(cell));
    ASSERT_TRUE(copy->geometry);
    EXPECT_EQ(copy->geometry->width, 30);
}

TEST(CompositionOnAirLayer, WritesAWholePositionAsAnInteger) {
    // The unreadable LayerId and the absent ColumnId are written as nil ids, and 12345.0 is
    // written without a fraction.
    auto record = read<CompositionOnAirLayer>(R"({"LayerId":"x","PositionMs":12345.0})");
    EXPECT_TRUE(record.layerId.isNil());
    EXPECT_EQ(record.positionMs, 12345);
    EXPECT_EQ(write(record), R"({"LayerId":"00000000-0000-0000-0000-000000000000",)"
                             R"("ColumnId":"00000000-0000-0000-0000-000000000000","PositionMs":12345})");
}
