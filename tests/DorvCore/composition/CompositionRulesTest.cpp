/*
 * Tests CompositionRules, the grid logic the composition view acts on: what firing a cell does,
 * which layers a column trigger reaches, lookups and column stepping, autopilot targets,
 * transition and gain values, cell audio, media kinds, and the normalize and prune repairs made
 * against the project's items. Most rules take an ItemPredicate that says whether an item id can
 * play; anyItem accepts every id and allBut rejects one. Grids come from makeGrid, with cells
 * placed by putCell.
 */
#include "DorvCore/composition/CompositionRules.h"
#include "DorvCore/model/MediaItem.h"

#include "GridFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <set>

using namespace dorv;
using namespace dorv::test;
namespace Rules = CompositionRules;

namespace {

const ItemPredicate anyItem = [](const Uuid &) { return true; };

ItemPredicate allBut(Uuid missing) {
    // The id is captured by value, so the predicate outlives the caller's variable.
    return [missing](const Uuid &id) { return id != missing; };
}

} // namespace

TEST(CompositionRules, DecideFireTable) {
    CompositionLayer layer;
    Uuid column = Uuid::random(), other = Uuid::random();
    CompositionCell cell(column, Uuid::random());
    CompositionCell toggle(column, Uuid::random());
    toggle.trigger = "Toggle";
    CompositionCell lowerToggle(column, Uuid::random());
    lowerToggle.trigger = "toggle";
    using F = CellFire;
    struct Case {
        bool locked;
        const CompositionCell *cell;
        bool usable;
        std::optional<Uuid> playing;
        bool running, single, automatic;
        CellFire expected;
    };
    // A lock refuses only manual fires and is checked before usability; automatic fires start or
    // restart through it. An unusable item gives missing, and a cell on the playing column
    // restarts, except that an exact "Toggle" cell still running with single set ejects. Lowercase
    // "toggle" acts as a normal cell. An empty slot ejects what the layer plays when single is
    // set, and is empty otherwise or when nothing plays.
    const Case cases[] = {
        {true, &cell, true, std::nullopt, false, true, false, F::locked},
        {true, &cell, false, std::nullopt, false, true, false, F::locked}, // the lock is reported first
        {true, &cell, true, std::nullopt, false, true, true, F::start},
        {true, &cell, true, column, true, true, true, F::restart},
        {true, nullptr, true, column, true, true, true, F::empty},
        {false, &cell, false, std::nullopt, false, true, false, F::missing},
        {false, &cell, true, other, true, true, false, F::start},
        {false, &cell, true, column, true, false, false, F::restart},
        {false, &toggle, true, column, false, true, false, F::restart}, // ended and held
        {false, &toggle, true, column, true, true, false, F::eject},
        {false, &cell, true, column, true, true, false, F::restart},
        {false, &lowerToggle, true, column, true, true, false, F::restart},
        {false, nullptr, true, other, false, true, false, F::eject},
        {false, nullptr, true, std::nullopt, false, true, false, F::empty},
        {false, nullptr, true, other, true, false, false, F::empty},
    };
    int row = 0;
    for (const auto &c : cases) {
        layer.locked = c.locked;
        ItemPredicate usable = c.usable ? anyItem : [](const Uuid &) { return false; };
        EXPECT_EQ(Rules::decideFire(layer, c.cell, c.playing, c.running, c.single, c.automatic, usable), c.expected)
            << "row " << row;
        ++row;
    }
}

TEST(CompositionRules, ResolveColumnHonoursLocksMissingMediaAndTheEmptyMode) {
    auto grid = makeGrid(5, 2);
    Uuid missing = Uuid::random();
    putCell(*grid, 0, 0);
    putCell(*grid, 1, 0, missing);
    putCell(*grid, 2, 0);
    grid->layers[2]->ignoreColumnTrigger = true;
    grid->layers[3]->locked = true;
    Uuid column = grid->columns[0]->id;
    // Layer 0 starts the column. Layer 1's item is missing and layer 2 ignores column triggers, so
    // both are left alone, and locked layer 3 is skipped. Layer 4 has no cell and is ejected. An
    // absent mode, "Clear" and lowercase "keep" behave alike.
    for (auto mode :
         {std::optional<std::string>(), std::optional<std::string>("Clear"), std::optional<std::string>("keep")}) {
        grid->columnEmpty = mode;
        std::vector<LayerTarget> expected{{grid->layers[0]->id, column}, {grid->layers[4]->id, std::nullopt}};
        EXPECT_EQ(Rules::resolveColumn(*grid, column, allBut(missing)), expected);
    }
    // Only an exact "Keep" drops the eject of layer 4.
    grid->columnEmpty = "Keep";
    EXPECT_EQ(Rules::resolveColumn(*grid, column, allBut(missing)),
              (std::vector<LayerTarget>{{grid->layers[0]->id, column}}));
    // An unknown column reaches no layer. With every item usable, layer 0 still comes first,
    // carrying its column.
    EXPECT_TRUE(Rules::resolveColumn(*grid, Uuid::random(), anyItem).empty());
    EXPECT_TRUE(Rules::resolveColumn(*grid, column, anyItem)[0].columnId);
    EXPECT_TRUE(LayerTarget(Uuid::random(), std::nullopt).isEject());
}

TEST(CompositionRules, Lookups) {
    auto grid = makeGrid(2, 2);
    grid->layers[1]->id = grid->layers[0]->id; // a duplicate: the first wins
    EXPECT_EQ(Rules::layer(*grid, grid->layers[0]->id), grid->layers[0]);
    EXPECT_EQ(Rules::layerIndex(*grid, Uuid::random()), -1);
    EXPECT_EQ(Rules::columnIndex(*grid, grid->columns[1]->id), 1);
    // A grid without layers has only empty columns, while a cell on a locked layer still makes its
    // column non-empty.
    EXPECT_TRUE(Rules::isColumnEmpty(*makeGrid(0, 1), Uuid::random()));
    grid->layers[1]->locked = true;
    putCell(*grid, 1, 1);
    EXPECT_FALSE(Rules::isColumnEmpty(*grid, grid->columns[1]->id));
    EXPECT_TRUE(Rules::isColumnEmpty(*grid, grid->columns[0]->id));
}

TEST(CompositionRules, ColumnSteppingCountsAnyCellAndWraps) {
    auto grid = makeGrid(2, 6);
    grid->layers[1]->locked = true;
    putCell(*grid, 0, 1);
    putCell(*grid, 1, 3); // a locked layer still fills its column
    putCell(*grid, 0, 4, Uuid::random());
    auto id = [&](int i) { return grid->columns[std::size_t(i)]->id; };
    // The filled columns are 1, 3 and 4, whatever their item or lock. Stepping wraps (4 → 1, 1 →
    // 4), no selection gives the first or last filled column, an empty column steps to the nearest
    // filled one on that side, and an unknown id acts as no selection.
    EXPECT_EQ(Rules::nextColumn(*grid, id(4)), id(1));
    EXPECT_EQ(Rules::prevColumn(*grid, id(1)), id(4));
    EXPECT_EQ(Rules::nextColumn(*grid, std::nullopt), id(1));
    EXPECT_EQ(Rules::prevColumn(*grid, std::nullopt), id(4));
    EXPECT_EQ(Rules::nextColumn(*grid, id(2)), id(3));
    EXPECT_EQ(Rules::prevColumn(*grid, id(2)), id(1));
    EXPECT_EQ(Rules::nextColumn(*grid, Uuid::random()), id(1));
    auto lone = makeGrid(1, 3);
    putCell(*lone, 0, 1);
    // A single filled column is its own next, and with none filled there is no answer.
    EXPECT_EQ(Rules::nextColumn(*lone, lone->columns[1]->id), lone->columns[1]->id);
    EXPECT_FALSE(Rules::nextColumn(*makeGrid(1, 3), std::nullopt));
}

TEST(CompositionRules, LayerNeighbourAndAutopilotSeeOnlyPlayableCells) {
    auto grid = makeGrid(1, 5);
    Uuid missing = Uuid::random();
    putCell(*grid, 0, 0);
    putCell(*grid, 0, 2, missing);
    putCell(*grid, 0, 3);
    const auto &layer = *grid->layers[0];
    auto id = [&](int i) { return grid->columns[std::size_t(i)]->id; };
    auto usable = allBut(missing);
    // Only columns 0 and 3 are playable. Steps count through that list and wrap: from column 3 at
    // index 1, a step of 5 gives (1 + 5) mod 2 = 0, column 0, and a step of -1 from column 0 gives
    // column 3.
    EXPECT_EQ(Rules::layerNeighbour(*grid, layer, id(0), 1, usable), id(3));
    EXPECT_EQ(Rules::layerNeighbour(*grid, layer, id(3), 5, usable), id(0));
    EXPECT_EQ(Rules::layerNeighbour(*grid, layer, id(0), -1, usable), id(3));
    EXPECT_EQ(Rules::layerNeighbour(*grid, layer, id(0), 1, nullptr), id(2)); // no predicate: all items
    // A step of 0 answers the current column only while it is playable; from the missing item's
    // column, or with no column, there is none.
    EXPECT_EQ(Rules::layerNeighbour(*grid, layer, id(3), 0, usable), id(3));
    EXPECT_FALSE(Rules::layerNeighbour(*grid, layer, id(2), 0, usable));
    EXPECT_FALSE(Rules::layerNeighbour(*grid, layer, std::nullopt, 0, usable));

    std::mt19937_64 rng(7);
    // Next wraps from 3 to 0, moves from an empty column to the next playable one, and starts at
    // the first when nothing plays; First answers column 0. Lowercase, Off, unknown and absent
    // modes give no target.
    EXPECT_EQ(Rules::autopilotTarget(*grid, layer, id(3), "Next", rng, usable), id(0));
    EXPECT_EQ(Rules::autopilotTarget(*grid, layer, id(1), "Next", rng, usable), id(3));
    EXPECT_EQ(Rules::autopilotTarget(*grid, layer, std::nullopt, "Next", rng, usable), id(0));
    EXPECT_EQ(Rules::autopilotTarget(*grid, layer, id(0), "First", rng, usable), id(0));
    for (const char *off : {"next", "Off", "Sometimes"})
        EXPECT_FALSE(Rules::autopilotTarget(*grid, layer, id(0), off, rng, usable));
    EXPECT_FALSE(Rules::autopilotTarget(*grid, layer, id(0), std::nullopt, rng, usable));
}

TEST(CompositionRules, RandomAutopilotAvoidsTheCurrentCell) {
    auto grid = makeGrid(1, 4);
    for (int i = 0; i < 4; ++i)
        putCell(*grid, 0, i);
    const auto &layer = *grid->layers[0];
    std::mt19937_64 rng(42);
    std::set<Uuid> drawn;
    // Over 200 draws from column 1 among four filled columns, the current one never comes up and
    // each of the other three does.
    for (int i = 0; i < 200; ++i) {
        auto target = Rules::autopilotTarget(*grid, layer, grid->columns[1]->id, "Random", rng, anyItem);
        ASSERT_TRUE(target);
        EXPECT_NE(*target, grid->columns[1]->id);
        drawn.insert(*target);
    }
    EXPECT_EQ(drawn.size(), 3u);
    auto lone = makeGrid(1, 2);
    putCell(*lone, 0, 1);
    // When the current cell is the layer's only one, Random returns it.
    EXPECT_EQ(Rules::autopilotTarget(*lone, *lone->layers[0], lone->columns[1]->id, "Random", rng, anyItem),
              lone->columns[1]->id);
}

TEST(CompositionRules, EffectiveAutopilotFallsBackFieldByField) {
    CompositionLayer layer;
    layer.autopilotWhen = "Loops";
    layer.autopilotAfter = 3;
    CompositionCell cell;
    cell.autopilot = "Random";
    // Each field falls back on its own: the mode comes from the cell, the condition and count from
    // the layer. With no cell the layer's default Off applies, and a cell count of 0 is raised to
    // 1.
    EXPECT_EQ(Rules::effectiveAutopilot(layer, &cell), AutopilotPlan("Random", "Loops", 3));
    EXPECT_TRUE(Rules::effectiveAutopilot(layer, nullptr).isOff());
    cell.autopilot = "Next";
    cell.autopilotAfter = 0;
    EXPECT_EQ(Rules::effectiveAutopilot(layer, &cell), AutopilotPlan("Next", "Loops", 1));
}

TEST(CompositionRules, EffectiveTransitionMs) {
    struct Case {
        const char *transition;
        std::int64_t ms, expected;
    };
    for (const auto &c :
         {Case{"Cut", 800, 0}, Case{"Fade", -5, 0}, Case{"Fade", 25000, 10000}, Case{"Wipe", 700, 700}}) {
        CompositionLayer layer;
        layer.transition = c.transition;
        layer.transitionMs = c.ms;
        EXPECT_EQ(Rules::effectiveTransitionMs(layer), c.expected) << c.transition << " " << c.ms;
    }
}

TEST(CompositionRules, GainsLetBypassWinOverSolo) {
    CompositionLayer soloBypassed, solo, plain;
    soloBypassed.solo = soloBypassed.bypass = true;
    solo.solo = true;
    solo.opacity = 1.7;
    solo.volume = -0.2;
    // With the second argument true, only soloed layers show and sound, and bypass wins over solo.
    // Opacity 1.7 is held to 1 and volume -0.2 to 0.
    EXPECT_FALSE(Rules::visible(soloBypassed, true));
    EXPECT_EQ(Rules::videoGain(soloBypassed, true), 0);
    EXPECT_TRUE(Rules::visible(solo, true));
    EXPECT_EQ(Rules::videoGain(solo, true), 1);
    EXPECT_EQ(Rules::audioGain(solo, true), 0);
    plain.opacity = std::numeric_limits<double>::quiet_NaN(); // read from a file: a gain of 1, as the repair makes it
    EXPECT_EQ(Rules::videoGain(plain, false), 1);
    EXPECT_FALSE(Rules::visible(plain, true));
    EXPECT_EQ(Rules::audioGain(plain, true), 0);
    EXPECT_EQ(Rules::audioGain(plain, false), 1);
}

TEST(CompositionRules, CellAudio) {
    CompositionCell cell;
    // No cell means a gain of 1. Volume is capped at 1.5, NaN reads as 1, and mute gives 0
    // whatever the volume.
    EXPECT_EQ(Rules::cellAudioGain(nullptr), 1);
    cell.volume = 2.0;
    EXPECT_EQ(Rules::cellAudioGain(&cell), 1.5);
    cell.volume = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(Rules::cellAudioGain(&cell), 1);
    cell.volume = 0.8;
    EXPECT_EQ(Rules::cellAudioGain(&cell), 0.8);
    cell.mute = true;
    EXPECT_EQ(Rules::cellAudioGain(&cell), 0);

    struct Case {
        double volume;
        bool mute;
        std::optional<double> storedVolume;
        std::optional<bool> storedMute;
    };
    // setCellAudio stores only what differs from the defaults: 1.0004 counts as 1 and clears the
    // volume, 3.0 is stored as 1.5, NaN clears it, and mute is stored only when true.
    for (const auto &c : {Case{1.0004, false, std::nullopt, std::nullopt}, Case{1.2, true, 1.2, true},
                          Case{3.0, false, 1.5, std::nullopt},
                          Case{std::numeric_limits<double>::quiet_NaN(), false, std::nullopt, std::nullopt}}) {
        Rules::setCellAudio(cell, c.volume, c.mute);
        EXPECT_EQ(cell.volume, c.storedVolume) << c.volume;
        EXPECT_EQ(cell.mute, c.storedMute) << c.volume;
    }
    // The shared gain never exceeds 1, and a NaN on either side yields the other value.
    EXPECT_FLOAT_EQ(Rules::sharedAudioGain(0.3f, 0.6), 0.6f);
    EXPECT_FLOAT_EQ(Rules::sharedAudioGain(0.9f, 1.7), 1.0f);
    EXPECT_FLOAT_EQ(Rules::sharedAudioGain(std::nanf(""), 0.2), 0.2f);
    EXPECT_FLOAT_EQ(Rules::sharedAudioGain(0.4f, std::nan("")), 0.4f);
}

TEST(CompositionRules, MediaKinds) {
    MediaItem item;
    struct Case {
        MediaKind kind;
        bool ownInput, timeline;
    };
    // Only file, image and audio items are copied with their own input. File and audio are
    // timeline media; images are not.
    for (const auto &c : {Case{MediaKind::file, true, true}, Case{MediaKind::image, true, false},
                          Case{MediaKind::audio, true, true}, Case{MediaKind::capture, false, false},
                          Case{MediaKind::ndi, false, false}, Case{MediaKind::composite, false, false}}) {
        item.kind = c.kind;
        EXPECT_EQ(Rules::copiedWithOwnInput(item), c.ownInput);
        EXPECT_EQ(Rules::isTimelineMedia(item), c.timeline);
    }
    auto layerOf = [](LayerSourceKind kind) {
        LayerData data;
        data.kind = kind;
        return std::make_shared<CompositeLayer>(data);
    };
    item.kind = MediaKind::composite;
    item.layers = {layerOf(LayerSourceKind::text), layerOf(LayerSourceKind::audio)};
    // A composite counts as timeline media when an audio layer is among its layers, but not with
    // only color and image layers.
    EXPECT_TRUE(Rules::isTimelineMedia(item));
    item.layers = {layerOf(LayerSourceKind::color), layerOf(LayerSourceKind::image)};
    EXPECT_FALSE(Rules::isTimelineMedia(item));
}

TEST(CompositionRules, NormalizeRepairsAGridAgainstTheProject) {
    // The grid is given repairs to make: master 1.5, a column repeated at the end, layer 5 sharing
    // layer 2's id, out-of-range values on the first layer, a second cell in column 1, a cell for
    // an item the project lacks, and a cell in a column that no longer exists.
    auto grid = makeGrid(20, 3);
    grid->master = 1.5;
    grid->columns.push_back(std::make_shared<CompositionColumn>());
    grid->columns.back()->id = grid->columns[0]->id; // a duplicate column
    grid->layers[5]->id = grid->layers[2]->id;       // a duplicate layer
    auto &first = *grid->layers[0];
    first.opacity = std::numeric_limits<double>::quiet_NaN();
    first.volume = 1.2;
    first.transitionMs = 20000;
    first.autopilotAfter = 0;
    Uuid known = Uuid::random();
    auto kept = putCell(*grid, 0, 1, known);
    kept->autopilotAfter = -2;
    putCell(*grid, 0, 1, known);                                                     // second cell of one column
    putCell(*grid, 0, 2, Uuid::random());                                            // an input the project lacks
    first.cells.push_back(std::make_shared<CompositionCell>(Uuid::random(), known)); // a column that is gone
    auto lastKept = grid->layers[16];                                                // the 16th distinct layer
    auto firstDropped = grid->layers[17];

    std::unordered_set<Uuid> itemIds{known};
    // normalize returns true when it changed anything. Values are clamped, the repeated column is
    // removed, and of the first layer's cells only the first one in column 1 with a known item
    // survives, its autopilotAfter raised from -2 to 1.
    EXPECT_TRUE(Rules::normalize(*grid, itemIds));
    EXPECT_EQ(grid->master, 1);
    EXPECT_EQ(grid->columns.size(), 3u);
    // Dropping the duplicate leaves 19 distinct layers and only 16 are kept, so original index 16
    // ends at position 15 and index 17 is gone.
    ASSERT_EQ(grid->layers.size(), 16u);
    EXPECT_EQ(grid->layers[15], lastKept); // the duplicate took no place
    EXPECT_EQ(std::count(grid->layers.begin(), grid->layers.end(), firstDropped), 0);
    EXPECT_EQ(first.opacity, 1);
    EXPECT_EQ(first.volume, 1);
    EXPECT_EQ(first.transitionMs, 10000);
    EXPECT_EQ(first.autopilotAfter, 1);
    ASSERT_EQ(first.cells.size(), 1u);
    EXPECT_EQ(first.cells[0], kept);
    EXPECT_EQ(kept->autopilotAfter, 1);
    // A second pass finds nothing to repair.
    EXPECT_FALSE(Rules::normalize(*grid, itemIds));

    grid->master = std::numeric_limits<double>::quiet_NaN();
    // A NaN master is reset to 1, and an empty item set removes every cell.
    EXPECT_TRUE(Rules::normalize(*grid, {}));
    EXPECT_EQ(grid->master, 1);
    EXPECT_TRUE(first.cells.empty());
}

TEST(CompositionRules, PruneRemovesEveryCellOfAnInput) {
    auto grid = makeGrid(2, 4);
    Uuid input = Uuid::random();
    putCell(*grid, 0, 0, input);
    auto keep = putCell(*grid, 0, 1);
    putCell(*grid, 0, 2, input);
    putCell(*grid, 1, 3, input);
    // prune removes the input's cells from every layer and returns how many went, so a second call
    // finds none.
    EXPECT_EQ(Rules::prune(*grid, input), 3);
    ASSERT_EQ(grid->layers[0]->cells.size(), 1u);
    EXPECT_EQ(grid->layers[0]->cells[0], keep);
    EXPECT_EQ(Rules::prune(*grid, input), 0);
}
