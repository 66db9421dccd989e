#include "DorvCore/syncdoc/SyncTransferRank.h"

#include "DorvCore/composition/CompositionLayer.h"
#include "DorvCore/composition/CompositionSettings.h"

#include <gtest/gtest.h>

#include <map>

using namespace dorv;

namespace {

// A document of inputs named by letter and a grid whose columns and layers are named by text: cells are
// given as "layer column item" triples.
class Show {
public:
    explicit Show(std::string_view letters) {
        for (char c : letters) {
            SyncItem item;
            item.name = std::string(1, c);
            item.path = std::string("/m/") + c + ".mov";
            ids[c] = item.id;
            doc.items.push_back(item);
        }
    }
    void grid(std::string_view columns, std::string_view layers, std::vector<std::string> cells) {
        auto settings = std::make_shared<CompositionSettings>();
        for (char c : columns) {
            auto column = std::make_shared<CompositionColumn>();
            columnIds[c] = column->id;
            settings->columns.push_back(column);
        }
        for (char l : layers) {
            auto layer = std::make_shared<CompositionLayer>();
            layerIds[l] = layer->id;
            settings->layers.push_back(layer);
        }
        for (const auto &cell : cells)
            for (auto &layer : settings->layers)
                if (layer->id == layerIds.at(cell[0]))
                    layer->cells.push_back(std::make_shared<CompositionCell>(columnIds.at(cell[1]), ids.at(cell[2])));
        doc.settings->composition = settings;
    }
    // The letters ordered by rank, with "|" between different ranks.
    std::string order(const LiveState *live) const {
        auto ranks = SyncTransferRank::build(doc, live);
        std::multimap<int, char> byRank;
        for (const auto &[letter, id] : ids)
            byRank.emplace(ranks.at(id), letter);
        std::string out;
        int last = -1;
        for (const auto &[rank, letter] : byRank) {
            if (last >= 0 && rank != last)
                out += '|';
            out += letter;
            last = rank;
        }
        return out;
    }

    SyncDocument doc;
    std::map<char, Uuid> ids, columnIds, layerIds;
};

TEST(SyncTransferRank, WithoutLiveState) {
    Show plain("abc");
    auto ranks = SyncTransferRank::build(plain.doc, nullptr);
    EXPECT_EQ(ranks.at(plain.ids['a']), 3);
    EXPECT_EQ(ranks.at(plain.ids['c']), 5);

    Show grid("abcde");
    // Column X holds c (layer 1) and a (layer 2, whose first X cell wins), column Y holds e.
    grid.grid("XY", "12", {"1Xc", "2Xa", "2Xb", "1Ye"});
    EXPECT_EQ(grid.order(nullptr), "c|a|e|b|d");
}

TEST(SyncTransferRank, LiveStateComesFirst) {
    Show show("pqoghijkz");
    show.grid("ABC", "12", {"1Ag", "2Ah", "1Ci", "2Bj", "1Bk"});
    LiveState live;
    live.program.itemId = show.ids['p'];
    live.preview.itemId = show.ids['q'];
    LiveInput overlay(show.ids['o']);
    overlay.overlay = true;
    LiveInput plain(show.ids['z']);
    live.inputs = {overlay, plain};
    EXPECT_EQ(show.order(&live), "p|q|o|g|h|k|j|i|z");

    // A live grid: A on air with layer 1 playing g and leaving z; nothing selected: the next column B.
    LiveComposition on;
    on.columnId = show.columnIds['A'];
    LiveLayer playing(show.layerIds['1']);
    playing.itemId = show.ids['g'];
    playing.fromItemId = show.ids['z'];
    on.layers = {playing};
    live.composition = on;
    EXPECT_EQ(show.order(&live), "gpz|jkq|o|h|i");

    // Selected cell 2C, layer 2 queued for A; the next column after B is C.
    on.columnId = show.columnIds['B'];
    on.selectedLayerId = show.layerIds['2'];
    on.selectedColumnId = show.columnIds['A'];
    LiveLayer queued(show.layerIds['2']);
    queued.nextColumnId = show.columnIds['A'];
    on.layers = {queued};
    live.composition = on;
    EXPECT_EQ(show.order(&live), "p|ghiq|o|k|j|z");
}

TEST(SyncTransferRank, NextColumnSkipsEmptyOnesAndNeverTheCurrent) {
    Show show("abcx");
    LiveState live;
    LiveComposition on;
    live.composition = on;
    struct Case {
        std::vector<std::string> cells;
        char onAir;
        std::string order;
    };
    const Case cases[] = {
        {{"1Aa", "1Cc"}, 'A', "c|a|b|x"}, // B is empty: C is next
        {{"1Aa"}, 'A', "a|b|c|x"},        // nothing else holds a cell: no next column
        {{"1Ab", "1Cc"}, 'C', "b|c|a|x"}, // wraps round to A
        {{"1Bb", "1Cc"}, '-', "b|c|a|x"}, // no column on air: the first that holds a cell
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.order);
        show.grid("ABC", "1", c.cells);
        live.composition->columnId = c.onAir == '-' ? std::nullopt : std::optional(show.columnIds[c.onAir]);
        EXPECT_EQ(show.order(&live), c.order);
    }
}

TEST(SyncTransferRank, PathsTakeTheMostUrgentUse) {
    Show show("abc");
    show.doc.items[2].path = "/m/a.mov"; // c plays a's file
    show.doc.items[1].kind = MediaKind::composite;
    show.doc.items[1].path = "";
    show.doc.items[1].layers =
        std::vector{std::make_shared<CompositeLayer>([](LayerData &d) { d.source = "/m/l1.mov"; }),
                    std::make_shared<CompositeLayer>([](LayerData &d) { d.source = "/m/a.mov"; }),
                    std::make_shared<CompositeLayer>([](LayerData &d) { d.source = ""; })};
    LiveState live;
    live.program.itemId = show.ids['c'];
    auto paths = SyncTransferRank::byPath(show.doc, &live);
    EXPECT_EQ(paths, (std::unordered_map<std::string, int>{{"/m/a.mov", 0}, {"/m/l1.mov", 4}}));
}

} // namespace
