/*
 * Checks how `CompositionSettings::fromJson` reads a parsed grid and how
 * `DotNetJson::encodeRecord` writes it back. The helpers run text through `DotNetJson::parse` and
 * then `fromJson`, and encode with `skipNulls` on by default. The cases go in this order:
 * defaults, tolerant reading of each key, skipped list elements, identity reading, round trips and
 * deep copy.
 */
#include "DorvCore/composition/CompositionSettings.h"
#include "DorvCore/json/DotNetJson.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace dorv;

namespace {

// Text that parses to an array or to null makes this throw `JsonDecodeError`, as the tolerant-read
// test shows.
CompositionSettings read(std::string_view text) {
    return CompositionSettings::fromJson(DotNetJson::parse(text));
}

// With `skipNulls` true, absent optional fields are left out of the text. Passing false writes
// them as null, so "ColumnEmpty" and "Tabs" appear.
template <typename T> std::string write(const T &record, bool skipNulls = true) {
    return DotNetJson::encodeRecord(record, false, skipNulls);
}

// Written here in lower case, the form the writer uses, so tests can compare written ids to these
// texts directly.
const char *idA = "0a1b2c3d-4e5f-4789-abcd-ef0123456789";
const char *idB = "11111111-2222-4333-8444-555555555555";

} // namespace

// An empty object gives the defaults: Master 1, WarnSeconds 10, and no optional ColumnEmpty or
// Tabs. So five keys are written when nulls are skipped, and seven when they are not.
TEST(CompositionSettings, EmptyObjectReadsAsNewRecordAndWritesItsFiveKeys) {
    auto grid = read("{}");
    EXPECT_FALSE(grid.enabled);
    EXPECT_EQ(grid.master, 1.0);
    EXPECT_EQ(grid.warnSeconds, 10);
    EXPECT_FALSE(grid.columnEmpty);
    EXPECT_TRUE(grid.columns.empty());
    EXPECT_TRUE(grid.layers.empty());
    EXPECT_FALSE(grid.tabs);
    EXPECT_EQ(write(grid), R"({"Enabled":false,"Master":1,"WarnSeconds":10,"Columns":[],"Layers":[]})");
    EXPECT_EQ(
        write(grid, false),
        R"({"Enabled":false,"Master":1,"WarnSeconds":10,"ColumnEmpty":null,"Columns":[],"Layers":[],"Tabs":null})");
}

// Numeric strings are accepted ("0.25", "-3"). Text that is not a number, booleans and null keep
// the default. WarnSeconds truncates toward zero: 12.9 becomes 12 and -3.7 becomes -3. A leading
// space or an exponent in a string rejects the value. Enabled takes only JSON true, so 1 leaves it
// false.
TEST(CompositionSettings, ReadsEachKeyTolerantly) {
    struct Case {
        const char *json;
        double master;
        std::int64_t warnSeconds;
        bool enabled;
    };
    const Case cases[] = {
        {R"({"Master":"0.25"})", 0.25, 10, false},   {R"({"Master":"abc"})", 1.0, 10, false},
        {R"({"Master":true})", 1.0, 10, false},      {R"({"Master":null})", 1.0, 10, false},
        {R"({"Master":1.7})", 1.7, 10, false},       {R"({"WarnSeconds":12.9})", 1.0, 12, false},
        {R"({"WarnSeconds":-3.7})", 1.0, -3, false}, {R"({"WarnSeconds":"-3"})", 1.0, -3, false},
        {R"({"WarnSeconds":" 3"})", 1.0, 10, false}, {R"({"WarnSeconds":"1e3"})", 1.0, 10, false},
        {R"({"Enabled":1})", 1.0, 10, false},        {R"({"Enabled":true})", 1.0, 10, true},
    };
    for (const auto &c : cases) {
        auto grid = read(c.json);
        EXPECT_EQ(grid.master, c.master) << c.json;
        EXPECT_EQ(grid.warnSeconds, c.warnSeconds) << c.json;
        EXPECT_EQ(grid.enabled, c.enabled) << c.json;
    }
    // The string "NaN" is read as a number, unlike "abc", so Master becomes NaN rather than
    // falling back to 1.
    EXPECT_TRUE(std::isnan(read(R"({"Master":"NaN"})").master));
    EXPECT_THROW(read("[]"), JsonDecodeError);
    EXPECT_THROW(read("null"), JsonDecodeError);
}

TEST(CompositionSettings, MasterIsWrittenInTheWritersNumberForm) {
    CompositionSettings grid;
    grid.master = 0.75;
    EXPECT_NE(write(grid).find(R"("Master":0.75)"), std::string::npos);
}

// Trace of droppedOnRead reaching 4. Columns: null is dropped and `{}` is kept with a new id (1).
// Layers: 7 is dropped (2). Cells: "x" is dropped (3). Tabs: 1 is dropped but the list survives
// empty (4).
TEST(CompositionSettings, AnUnreadableListElementIsSkippedAndCounted) {
    auto grid = read(std::string(R"({"Columns":[{"Id":")") + idA +
                     R"("},null,{}],"Layers":[7,{"Cells":[{"ColumnId":")" + idA + R"("},"x"]}],"Tabs":[1]})");
    ASSERT_EQ(grid.columns.size(), 2u);
    EXPECT_EQ(grid.columns[0]->id.toString(), idA);
    EXPECT_FALSE(grid.columns[1]->id.isNil()); // a fresh identity
    EXPECT_EQ(grid.columns[1]->name, "");
    EXPECT_FALSE(grid.columns[1]->tabId);
    ASSERT_EQ(grid.layers.size(), 1u);
    EXPECT_EQ(grid.layers[0]->cells.size(), 1u);
    ASSERT_TRUE(grid.tabs);
    EXPECT_TRUE(grid.tabs->empty());
    EXPECT_EQ(grid.droppedOnRead, 4);
}

// A list key holding a non-array value counts nothing as dropped. Columns and layers read empty,
// while tabs stays absent instead of becoming an empty list.
TEST(CompositionSettings, ListKeysThatHoldNoArrayReadEmptyOrAbsent) {
    auto grid = read(R"({"Columns":{},"Layers":"x","Tabs":5})");
    EXPECT_TRUE(grid.columns.empty());
    EXPECT_TRUE(grid.layers.empty());
    EXPECT_FALSE(grid.tabs);
    EXPECT_EQ(grid.droppedOnRead, 0);
}

// The column's TabId is absent, so it is skipped on write, leaving only Id and Name. The braced
// upper-case id comes back as idA.
TEST(CompositionSettings, UuidsReadInBracesOrUpperCaseAndWriteLowerCase) {
    auto grid = read(R"({"Columns":[{"Id":"{0A1B2C3D-4E5F-4789-ABCD-EF0123456789}","Name":"x"}],"Tabs":[]})");
    ASSERT_EQ(grid.columns.size(), 1u);
    EXPECT_EQ(write(*grid.columns[0]), std::string(R"({"Id":")") + idA + R"(","Name":"x"})");
    // An empty tab list stays a list and is written back as one.
    EXPECT_NE(write(grid).find(R"("Tabs":[])"), std::string::npos);
}

// Column ids "column-one" and 42 are not UUIDs. Each still gets an id that is the same on every
// read, and a cell whose ColumnId has the same raw value gets that same id. "other" matches no
// column.
TEST(CompositionSettings, AnUnreadableColumnIdKeepsItsCellsOnEveryLoad) {
    const char *text = R"({"Columns":[{"Id":"column-one"},{"Id":42}],
        "Layers":[{"Cells":[{"ColumnId":"column-one","ItemId":")"
                       "11111111-2222-4333-8444-555555555555"
                       R"("},{"ColumnId":42},{"ColumnId":"other"}]}]})";
    auto first = read(text);
    auto second = read(text);
    ASSERT_EQ(first.columns.size(), 2u);
    const auto &cells = first.layers[0]->cells;
    ASSERT_EQ(cells.size(), 3u);
    EXPECT_EQ(cells[0]->columnId, first.columns[0]->id);
    EXPECT_EQ(cells[1]->columnId, first.columns[1]->id);
    EXPECT_NE(cells[2]->columnId, first.columns[0]->id);
    EXPECT_NE(first.columns[0]->id, first.columns[1]->id);
    EXPECT_EQ(second.columns[0]->id, first.columns[0]->id);
    EXPECT_EQ(second.columns[1]->id, first.columns[1]->id);
}

// Writing, reading and writing again must give identical text, which covers the TabId reference
// and tab names.
TEST(CompositionSettings, TabsAndColumnReferencesRoundTrip) {
    auto grid = read(std::string(R"({"Columns":[{"Id":")") + idA + R"(","Name":"","TabId":")" + idB +
                     R"("}],"Tabs":[{"Id":")" + idB + R"(","Name":"Show"}]})");
    ASSERT_TRUE(grid.tabs);
    EXPECT_EQ(grid.columns[0]->tabId, Uuid::parse(idB));
    EXPECT_EQ((*grid.tabs)[0]->name, "Show");
    std::string text = write(grid);
    EXPECT_EQ(write(read(text)), text);
}

// `deepCopy` keeps every id but makes new objects. Naming the copy's cell leaves the original
// cell's optional name unset.
TEST(CompositionSettings, DeepCopyIsIndependentAndKeepsIds) {
    CompositionSettings grid;
    grid.columns.push_back(std::make_shared<CompositionColumn>());
    grid.layers.push_back(std::make_shared<CompositionLayer>());
    grid.layers[0]->cells.push_back(std::make_shared<CompositionCell>(grid.columns[0]->id, Uuid::random()));
    auto copy = grid.deepCopy();
    EXPECT_EQ(copy->columns[0]->id, grid.columns[0]->id);
    EXPECT_EQ(copy->layers[0]->id, grid.layers[0]->id);
    EXPECT_NE(copy->layers[0].get(), grid.layers[0].get());
    copy->layers[0]->cells[0]->name = "changed";
    EXPECT_FALSE(grid.layers[0]->cells[0]->name);
    EXPECT_EQ(write(*copy->columns[0]), write(*grid.columns[0]));
}
