// A grid as another program or an old file may hold it, through the whole road the application takes:
// read, repair, write, read again, repair again.
#include "DorvCore/composition/CompositionRules.h"
#include "DorvCore/composition/CompositionTabs.h"
#include "DorvCore/json/DotNetJson.h"

#include <gtest/gtest.h>

using namespace dorv;

namespace {

const char *messyGrid = R"({
  "Enabled": true, "Master": "1.5", "WarnSeconds": "x", "ColumnEmpty": "keep",
  "Tabs": [{"Id": "aaaaaaaa-0000-4000-8000-000000000001", "Name": " Show "},
           {"Id": "aaaaaaaa-0000-4000-8000-000000000001", "Name": "again"},
           {"Id": "AAAAAAAA-0000-4000-8000-000000000002"}, 4],
  "Columns": [
    {"Id": "cccccccc-0000-4000-8000-000000000001", "TabId": "aaaaaaaa-0000-4000-8000-000000000002"},
    {"Id": "cccccccc-0000-4000-8000-000000000002", "TabId": "{aaaaaaaa-0000-4000-8000-000000000001}"},
    {"Id": "cccccccc-0000-4000-8000-000000000002", "Name": "duplicate"},
    {"Id": "not-an-id", "TabId": "bbbbbbbb-0000-4000-8000-000000000009"},
    null],
  "Layers": [
    {"Id": "dddddddd-0000-4000-8000-000000000001", "Opacity": "NaN", "TransitionMs": -4, "AutopilotAfter": 0,
     "Blend": "Glow", "Cells": [
       {"ColumnId": "not-an-id", "ItemId": "eeeeeeee-0000-4000-8000-000000000001", "AutopilotAfter": -1},
       {"ColumnId": "not-an-id", "ItemId": "eeeeeeee-0000-4000-8000-000000000002"},
       {"ColumnId": "cccccccc-0000-4000-8000-000000000001", "ItemId": "eeeeeeee-0000-4000-8000-000000000099"},
       {"ColumnId": "cccccccc-0000-4000-8000-000000000002", "ItemId": "eeeeeeee-0000-4000-8000-000000000002",
        "Volume": "Infinity", "Geometry": {"X": 1, "Y": 2, "Width": 3, "Height": 4}},
       "broken"]},
    {"Id": "dddddddd-0000-4000-8000-000000000001"},
    {"Volume": 3}]
})";

std::unordered_set<Uuid> projectItems() {
    return {*Uuid::parse("eeeeeeee-0000-4000-8000-000000000001"), *Uuid::parse("eeeeeeee-0000-4000-8000-000000000002")};
}

} // namespace

TEST(GridRepair, AGridReadRepairedWrittenAndReadAgainIsStable) {
    auto grid = CompositionSettings::fromJson(DotNetJson::parse(messyGrid));
    EXPECT_EQ(grid.droppedOnRead, 3); // one tab, one column, one cell
    ASSERT_TRUE(CompositionRules::normalize(grid, projectItems()));

    EXPECT_EQ(grid.master, 1);
    ASSERT_TRUE(grid.tabs);
    ASSERT_EQ(grid.tabs->size(), 2u);
    ASSERT_EQ(grid.columns.size(), 3u);
    // Grouped by tab in tab order; the column whose tab is gone belongs to the first tab.
    EXPECT_EQ(grid.columns[0]->id.toString(), "cccccccc-0000-4000-8000-000000000002");
    EXPECT_EQ(grid.columns[1]->tabId, (*grid.tabs)[0]->id);
    EXPECT_EQ(grid.columns[2]->id.toString(), "cccccccc-0000-4000-8000-000000000001");
    ASSERT_EQ(grid.layers.size(), 2u);
    const auto &first = *grid.layers[0];
    EXPECT_EQ(first.opacity, 1);
    EXPECT_EQ(first.transitionMs, 0);
    EXPECT_EQ(first.autopilotAfter, 1);
    EXPECT_EQ(first.blend, "Glow"); // texts are never rewritten
    // The cell of the column with the unreadable id survived; the second of that column and the cell of an
    // input the project lacks did not.
    ASSERT_EQ(first.cells.size(), 2u);
    EXPECT_EQ(first.cells[0]->columnId, grid.columns[1]->id);
    EXPECT_EQ(first.cells[0]->autopilotAfter, 1);
    EXPECT_EQ(grid.layers[1]->volume, 1);

    std::string once = DotNetJson::encodeRecord(grid, true, true);
    auto again = CompositionSettings::fromJson(DotNetJson::parse(once));
    EXPECT_EQ(again.droppedOnRead, 0);
    EXPECT_FALSE(CompositionRules::normalize(again, projectItems()));
    EXPECT_EQ(DotNetJson::encodeRecord(again, true, true), once);
}

TEST(GridRepair, ColumnsBeyondTheTabLimitAreTrimmedWithTheirCells) {
    CompositionSettings grid;
    auto layer = std::make_shared<CompositionLayer>();
    Uuid item = Uuid::random();
    for (int i = 0; i < 120; ++i) {
        grid.columns.push_back(std::make_shared<CompositionColumn>());
        layer->cells.push_back(std::make_shared<CompositionCell>(grid.columns.back()->id, item));
    }
    grid.layers.push_back(layer);
    EXPECT_TRUE(CompositionRules::normalize(grid, {item}));
    EXPECT_EQ(grid.columns.size(), 100u);
    EXPECT_EQ(layer->cells.size(), 100u);
    EXPECT_FALSE(CompositionRules::normalize(grid, {item}));
}
