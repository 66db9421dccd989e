/*
 * Tests the JSON form of SessionState, the on-air state saved with a project, and of LayoutState,
 * the window layout. Identifiers are read leniently and written as lower-case text. Each field
 * falls back to its default on its own, unreadable list elements are dropped and counted in
 * droppedOnRead, and keys are written in a fixed order, with unset optional fields either skipped
 * or written as null.
 */
#include "DorvCore/model/SessionState.h"
#include "DorvCore/model/LayoutState.h"
#include "RecordJson.h"

#include <gtest/gtest.h>

using namespace dorv;
using namespace dorv::test;

namespace {
// Two fixed identifiers used across the cases. The parse result is dereferenced directly.
const Uuid first = *Uuid::parse("0f8fad5b-d9cb-469f-a165-70867728950e");
const Uuid second = *Uuid::parse("7c9e6679-7425-40de-944b-e07fc1f90ae7");
} // namespace

TEST(SessionState, EmptyObjectReadsAsNothingOnAir) {
    // With no keys, ids and optional lists stay unset and flags and positions are false or zero. A
    // root that is not an object throws.
    auto s = readRecord<SessionState>("{}");
    EXPECT_FALSE(s.previewId);
    EXPECT_FALSE(s.programId);
    EXPECT_FALSE(s.selectedId);
    EXPECT_EQ(s.previewPositionMs, 0);
    EXPECT_FALSE(s.previewPlaying);
    EXPECT_FALSE(s.outputActive);
    EXPECT_FALSE(s.extraAuxActive);
    EXPECT_FALSE(s.compositionOnAir);
    EXPECT_FALSE(s.compositionTabId);
    EXPECT_THROW(readRecord<SessionState>("[]"), JsonDecodeError);
}

TEST(SessionState, ReadsIdentifiersTolerantlyAndWritesThemLowerCase) {
    // A padded, braced, upper-case id parses, and text that is not an id leaves the field unset. A
    // position given as a string reads as 0, while 1500.7 becomes 1500. In ExtraAuxActive the bad
    // entry is dropped, and the braced and upper-case forms of the second id collapse to one,
    // leaving two ids in first-seen order.
    auto s = readRecord<SessionState>(R"({
        "PreviewId": " {0F8FAD5B-D9CB-469F-A165-70867728950E} ",
        "ProgramId": "not an id",
        "ProgramPositionMs": "1200",
        "PreviewPositionMs": 1500.7,
        "PreviewPlaying": "true",
        "OutputActive": true,
        "ExtraAuxActive": ["0f8fad5b-d9cb-469f-a165-70867728950e", "nada", "{7c9e6679-7425-40de-944b-e07fc1f90ae7}",
                           "7C9E6679-7425-40DE-944B-E07FC1F90AE7"],
        "CompositionOnAir": [{"LayerId": "0f8fad5b-d9cb-469f-a165-70867728950e", "PositionMs": 250}]
    })");
    EXPECT_EQ(s.previewId, first);
    EXPECT_FALSE(s.programId);
    EXPECT_EQ(s.programPositionMs, 0); // a text is not read as a position
    EXPECT_EQ(s.previewPositionMs, 1500);
    EXPECT_FALSE(s.previewPlaying);
    EXPECT_TRUE(s.outputActive);
    EXPECT_EQ(s.extraAuxActive, (std::vector<Uuid>{first, second}));
    ASSERT_TRUE(s.compositionOnAir);
    ASSERT_EQ(s.compositionOnAir->size(), 1u);
    EXPECT_EQ((*s.compositionOnAir)[0].layerId, first);
    EXPECT_EQ((*s.compositionOnAir)[0].positionMs, 250);

    // The written form is lower case without braces, including the id that was read with braces.
    Json written = writeRecord(s, true);
    EXPECT_EQ(written["PreviewId"], "0f8fad5b-d9cb-469f-a165-70867728950e");
    EXPECT_EQ(written["ExtraAuxActive"][1], "7c9e6679-7425-40de-944b-e07fc1f90ae7");
}

TEST(SessionState, UnreadableListElementsAreSkippedAndCounted) {
    // Two drops: 3 in ExtraAuxActive and 7 in CompositionOnAir. Entries missing LayerId are still
    // kept.
    auto s = readRecord<SessionState>(R"({"ExtraAuxActive": [3, "0f8fad5b-d9cb-469f-a165-70867728950e"],
        "CompositionOnAir": [{"PositionMs": 1}, 7, {"PositionMs": 2}]})");
    EXPECT_EQ(s.extraAuxActive, (std::vector<Uuid>{first}));
    ASSERT_TRUE(s.compositionOnAir);
    EXPECT_EQ(s.compositionOnAir->size(), 2u);
    EXPECT_EQ(s.droppedOnRead, 2);
    // A string where a list is expected leaves the list unset, while an empty JSON list gives a
    // present, empty list.
    EXPECT_FALSE(readRecord<SessionState>(R"({"ExtraAuxActive": "x"})").extraAuxActive);
    auto empty = readRecord<SessionState>(R"({"ExtraAuxActive": []})").extraAuxActive;
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
}

TEST(SessionState, WritesKeysInOrderWithOrWithoutNulls) {
    SessionState fresh;
    // Skipping nulls leaves only the six fields that are not optional, in declaration order.
    EXPECT_EQ(keysOf(writeRecord(fresh, true)),
              (std::vector<std::string>{"PreviewPositionMs", "PreviewPlaying", "ProgramPositionMs", "ProgramPaused",
                                        "OutputActive", "AuxActive"}));
    Json full = writeRecord(fresh, false);
    EXPECT_EQ(keysOf(full), (std::vector<std::string>{
                                "PreviewId", "PreviewPositionMs", "PreviewPlaying", "ProgramId", "ProgramPositionMs",
                                "ProgramPaused", "SelectedId", "OutputActive", "AuxActive", "ExtraAuxActive",
                                "CompositionLayerId", "CompositionColumnId", "CompositionOnAir", "CompositionTabId"}));
    EXPECT_TRUE(full["ExtraAuxActive"].is_null());

    SessionState s;
    s.programId = second;
    s.extraAuxActive = std::vector<Uuid>{};
    // The aggregate order is layer id, column id, then position, as the columnId check below
    // shows.
    s.compositionOnAir = std::vector<CompositionOnAirLayer>{CompositionOnAirLayer{first, second, 3000}};
    // Round trip with nulls skipped: the empty list is not null, so it comes back present and
    // empty.
    auto back = readRecord<SessionState>(DotNetJson::encodeRecord(s, true, true));
    EXPECT_EQ(back.programId, second);
    ASSERT_TRUE(back.extraAuxActive);
    EXPECT_TRUE(back.extraAuxActive->empty());
    ASSERT_TRUE(back.compositionOnAir);
    EXPECT_EQ((*back.compositionOnAir)[0].columnId, second);
}

TEST(LayoutState, ReadsEveryKeyOnItsOwn) {
    // An empty object equals a default LayoutState. In the next record each key is read on its
    // own: a bad value for one key does not stop later keys such as DecksRowStar and ShowDeckBars.
    // The absent ListRowStar keeps 3.0, and the lower-case "windowwidth" is not taken for
    // WindowWidth.
    EXPECT_EQ(readRecord<LayoutState>("{}"), LayoutState{});
    auto l = readRecord<LayoutState>(R"({"PanelDock": "Sideways", "PanelHeight": "300", "PanelWidth": true,
        "DecksRowStar": 1.5, "WindowMaximized": 0, "ShowDeckBars": false, "windowwidth": 5})");
    EXPECT_EQ(l.panelDock, "Sideways");
    EXPECT_EQ(l.panelHeight, 300);
    EXPECT_EQ(l.panelWidth, 420);
    EXPECT_EQ(l.decksRowStar, 1.5);
    EXPECT_EQ(l.listRowStar, 3.0);
    EXPECT_TRUE(l.windowMaximized);
    EXPECT_FALSE(l.showDeckBars);
    EXPECT_EQ(l.windowWidth, 0);
}

TEST(LayoutState, WritesAllNineKeysWithIntegralNumbersAsIntegers) {
    LayoutState l;
    l.windowWidth = 1500.0;
    std::string text = DotNetJson::encodeRecord(l, false, true);
    // 1500.0 is written as 1500 because it is integral, while the default 2.2 keeps its decimals.
    // The comma after each shows neither is the last key.
    EXPECT_NE(text.find("\"WindowWidth\":1500,"), std::string::npos) << text;
    EXPECT_NE(text.find("\"DecksRowStar\":2.2,"), std::string::npos) << text;
    EXPECT_EQ(keysOf(DotNetJson::parse(text)),
              (std::vector<std::string>{"PanelDock", "PanelHeight", "PanelWidth", "DecksRowStar", "ListRowStar",
                                        "WindowWidth", "WindowHeight", "WindowMaximized", "ShowDeckBars"}));
    // Reading the written text back gives an equal record.
    EXPECT_EQ(readRecord<LayoutState>(text), l);
}
