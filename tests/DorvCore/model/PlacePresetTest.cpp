#include "DorvCore/model/PlacePreset.h"

#include "DorvCore/json/DotNetJson.h"
#include "JsonKeyOrder.h"

#include <gtest/gtest.h>

using namespace dorv;

namespace {

PlacePreset preset(const char *name, double x = 0) {
    PlacePreset p;
    p.name = name;
    p.x = x;
    return p;
}

std::vector<std::string> names(const std::vector<PlacePreset> &list) {
    std::vector<std::string> out;
    for (const auto &p : list)
        out.push_back(p.name);
    return out;
}

} // namespace

// nextName picks the lowest free number, so a gap is filled first: with only "Posição 2" taken,
// the answer is "Posição 1". The comparison folds case, accented capitals included.
TEST(PlacePresetTest, NextNameSkipsTakenNamesIgnoringCase) {
    EXPECT_EQ(PlacePresets::nextName({}), "Posição 1");
    EXPECT_EQ(PlacePresets::nextName({preset("Posição 1"), preset("posição 2")}), "Posição 3");
    EXPECT_EQ(PlacePresets::nextName({preset("POSIÇÃO 1")}), "Posição 2");
    EXPECT_EQ(PlacePresets::nextName({preset("Posição 2")}), "Posição 1");
    // The same name with the accent typed as a separate combining mark is taken too.
    EXPECT_EQ(PlacePresets::nextName({preset("Posic\u0327a\u0303o 1")}), "Posição 2");
}

TEST(PlacePresetTest, SaveAppendsOrUpdatesByName) {
    // With no list and no name, save creates a one-element list under the next free name and
    // stores the four numbers as x, y, width, height.
    auto first = PlacePresets::save(std::nullopt, std::nullopt, 1, 2, 3, 4);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].name, "Posição 1");
    EXPECT_EQ(first[0].height, 4);

    // A name made only of whitespace counts as no name.
    auto blank = PlacePresets::save(std::vector<PlacePreset>{}, " \t\n", 0, 0, 0, 0);
    EXPECT_EQ(names(blank), std::vector<std::string>{"Posição 1"});

    std::vector<PlacePreset> list{preset("topo", 1), preset("base", 2)};
    // The name is trimmed and matched ignoring case. The matching entry keeps its place but takes
    // the newly typed spelling, so "topo" becomes "TOPO" and gets the new numbers.
    auto updated = PlacePresets::save(list, " TOPO\n", 10, 20, 30, 40);
    EXPECT_EQ(names(updated), (std::vector<std::string>{"TOPO", "base"}));
    EXPECT_EQ(updated[0].x, 10);
    EXPECT_EQ(updated[0].width, 30);

    // A name with no match is appended at the end.
    auto grown = PlacePresets::save(updated, "meio", 5, 5, 5, 5);
    EXPECT_EQ(names(grown), (std::vector<std::string>{"TOPO", "base", "meio"}));
}

TEST(PlacePresetTest, RemoveByNameIgnoringCase) {
    std::vector<PlacePreset> list{preset("topo"), preset("base")};
    EXPECT_EQ(names(*PlacePresets::remove(list, "TOPO")), std::vector<std::string>{"base"});
    EXPECT_EQ(names(*PlacePresets::remove(list, "meio")), (std::vector<std::string>{"topo", "base"}));
    // Unlike save, remove does not trim, so " topo " matches nothing.
    EXPECT_EQ(names(*PlacePresets::remove(list, " topo ")), (std::vector<std::string>{"topo", "base"}));
    // An emptied list is reported as an empty optional, just like a missing or already empty
    // input, so callers never get back an empty vector from these cases.
    EXPECT_FALSE(PlacePresets::remove(std::vector<PlacePreset>{preset("topo")}, "topo"));
    EXPECT_FALSE(PlacePresets::remove(std::nullopt, "topo"));
    EXPECT_FALSE(PlacePresets::remove(std::vector<PlacePreset>{}, "topo"));
}

TEST(PlacePresetTest, ReadsAndWritesItsRecord) {
    // Each field falls back to its default on its own: a number where text is expected, null, or
    // unparsable text become "" or 0, while numeric text such as "12.5" is accepted. A root that
    // is not an object throws instead.
    auto read = DotNetJson::decodeRecord<PlacePreset>(R"({"Name":5,"X":"12.5","Y":null,"Width":"abc","Height":7})");
    EXPECT_EQ(read.name, "");
    EXPECT_EQ(read.x, 12.5);
    EXPECT_EQ(read.y, 0);
    EXPECT_EQ(read.width, 0);
    EXPECT_EQ(read.height, 7);
    EXPECT_THROW(DotNetJson::decodeRecord<PlacePreset>("[1]"), JsonDecodeError);

    PlacePreset p;
    p.x = 100;
    p.y = 0.25;
    // The third argument is the skip-nulls flag, as writeRecord in RecordJson.h passes it. The
    // integral 100 is written without a fraction, and keys follow declaration order.
    std::string text = DotNetJson::encodeRecord(p, false, true);
    EXPECT_EQ(text, R"({"Name":"","X":100,"Y":0.25,"Width":0,"Height":0})");
    EXPECT_EQ(test::pythonKeys(text), (std::vector<std::string>{"Name", "X", "Y", "Width", "Height"}));
}
