/*
 * Checks how CompositionAddress turns a text address of a layer, column or tab into an index or
 * id, and ids back into 1-based numbers and default names. An address matches by number, allowing
 * a sign, leading zeros and surrounding whitespace. It also matches by id in any case, with braces
 * or without hyphens, and by name without regard to case or surrounding spaces. A default name
 * such as "Camada 2" or "Aba 2" works only while the item has no name of its own. Columns are
 * numbered within the tab in view, and a grid without tabs answers to CompositionTabs::single.
 */
#include "DorvCore/composition/CompositionAddress.h"
#include "DorvCore/composition/CompositionTabs.h"

#include "GridFixture.h"

#include <gtest/gtest.h>

using namespace dorv;
using namespace dorv::test;
namespace Address = CompositionAddress;

TEST(CompositionAddress, LayersByNumberIdOrName) {
    auto grid = makeGrid(3, 2);
    grid->layers[0]->name = " Vídeo ";
    // "0" is no valid 1-based number, so the lookup falls through to names and finds this layer at
    // index 2.
    grid->layers[2]->name = "0";
    Uuid second = grid->layers[1]->id;
    std::string upper = second.toUpperString();
    std::string bare;
    // The id with its hyphens removed, which must still match.
    for (char c : second.toString())
        if (c != '-')
            bare += c;
    struct Case {
        std::optional<std::string> address;
        int expected;
    };
    // `expected` is the 0-based layer index, with -1 for no match.
    const Case cases[] = {
        {"2", 1},         {"+2", 1},          {"02", 1},    {"  2\t", 1},
        {"4", -1},        {"0", 2}, // out of range as a number, found as a name
        {"", -1},         {std::nullopt, -1}, {upper, 1},   {"{" + second.toString() + "}", 1},
        {bare, 1},        {"cAmAdA 2", 1},    {"vídeo", 0}, {"VÍDEO", 0},
        {"Camada 1", -1}, // the first layer has a name of its own
    };
    for (const auto &c : cases)
        EXPECT_EQ(Address::layerIndex(*grid, c.address), c.expected) << (c.address ? *c.address : "<absent>");
    EXPECT_EQ(Address::layer(*grid, "2"), second);
    EXPECT_FALSE(Address::layer(*grid, "9"));
    EXPECT_EQ(Address::layerName(*grid->layers[0], 1), "Vídeo");
    EXPECT_EQ(Address::layerNumber(*grid, second), 2);
    // Numbers are 1-based, so 0 means the id was not found.
    EXPECT_EQ(Address::layerNumber(*grid, Uuid::random()), 0);
}

TEST(CompositionAddress, ColumnsCountInTheGridGiven) {
    auto grid = makeGrid(1, 0);
    // The tabs take 2 and 3 columns, so the second tab's columns are grid columns 2 to 4: "1" is
    // columns[2], and columns[0], which is in the first tab, is not found in this view.
    auto tabs = makeTabs(*grid, {2, 3});
    auto view = CompositionTabs::view(grid, tabs[1]->id);
    EXPECT_EQ(Address::column(*view, "1"), grid->columns[2]->id);
    EXPECT_EQ(Address::column(*view, "coluna 3"), grid->columns[4]->id);
    EXPECT_FALSE(Address::column(*view, grid->columns[0]->id.toString()));
    EXPECT_EQ(Address::columnNumber(*view, grid->columns[3]->id), 2);
    // The default name comes from the number passed in, not from the column's position.
    EXPECT_EQ(Address::columnName(*grid->columns[0], 7), "Coluna 7");
}

TEST(CompositionAddress, Tabs) {
    auto plain = makeGrid(1, 1);
    for (const char *address : {"1", "aba 1", "00000000-0000-0000-0000-000000000000"})
        EXPECT_EQ(Address::tab(*plain, address), CompositionTabs::single) << address;
    EXPECT_FALSE(Address::tab(*plain, "2"));
    // An address of only whitespace matches nothing.
    EXPECT_FALSE(Address::tab(*plain, "  "));
    EXPECT_EQ(Address::tabNumber(*plain, CompositionTabs::single), 1);
    EXPECT_EQ(Address::tabNumber(*plain, Uuid::random()), 0);

    auto grid = makeGrid(1, 0);
    auto tabs = makeTabs(*grid, {1, 1, 1});
    tabs[2]->name = "Final";
    EXPECT_EQ(Address::tab(*grid, "2"), tabs[1]->id);
    EXPECT_EQ(Address::tab(*grid, "ABA 2"), tabs[1]->id);
    EXPECT_EQ(Address::tab(*grid, " final "), tabs[2]->id);
    EXPECT_FALSE(Address::tab(*grid, "Aba 3")); // the third tab has a name of its own
    EXPECT_EQ(Address::tab(*grid, tabs[0]->id.toUpperString()), tabs[0]->id);
    // Once the grid has real tabs, the single tab's id no longer matches.
    EXPECT_FALSE(Address::tab(*grid, CompositionTabs::single.toString()));
    EXPECT_EQ(Address::tabNumber(*grid, tabs[2]->id), 3);
    EXPECT_EQ(Address::tabNumber(*grid, Uuid::random()), 0);
}
