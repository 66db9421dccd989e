// The grid's part of the remote API state on the largest grid: a snapshot of the tab shown (16 layers,
// 100 columns, every cell filled) with its XML element written out, the tally and the activators. They
// are built for every remote request and every feedback tick.
#include "DorvCore/composition/CompositionAddress.h"
#include "DorvCore/composition/CompositionApiState.h"
#include "DorvCore/composition/CompositionOptions.h"
#include "DorvCore/composition/CompositionRules.h"
#include "DorvCore/composition/CompositionTabs.h"
#include "DorvCore/composition/CompositionText.h"
#include "DorvCore/composition/GridIds.h"
#include "DorvCore/live/XmlOut.h"

#include <benchmark/benchmark.h>

#include <unordered_map>

using namespace dorv;

namespace {

struct FullGrid {
    std::shared_ptr<CompositionSettings> grid = std::make_shared<CompositionSettings>();
    GridIds::Map<std::int64_t> inputNumbers;
    Uuid shownTab;

    FullGrid() {
        grid->tabs.emplace();
        for (int t = 0; t < 20; ++t) {
            auto tab = std::make_shared<CompositionTab>();
            grid->tabs->push_back(tab);
            if (t == 0)
                shownTab = tab->id;
            for (int c = 0; c < 100; ++c) {
                auto column = std::make_shared<CompositionColumn>();
                column->tabId = tab->id;
                grid->columns.push_back(column);
            }
        }
        for (int l = 0; l < 16; ++l) {
            auto layer = std::make_shared<CompositionLayer>();
            for (const auto &column : grid->columns) {
                auto cell = std::make_shared<CompositionCell>(column->id, Uuid::random());
                inputNumbers[cell->itemId] = std::int64_t(inputNumbers.size()) + 1;
                layer->cells.push_back(cell);
            }
            grid->layers.push_back(layer);
        }
    }
};

const FullGrid &full() {
    static const FullGrid instance;
    return instance;
}

// Fills a snapshot from the grid the way the engine does: the tab shown, titles, numbers and keys; the
// first column plays on every layer.
CompositionApiSnapshot snapshotOf(const FullGrid &f) {
    auto view = CompositionTabs::view(f.grid, f.shownTab);
    CompositionApiSnapshot snapshot;
    snapshot.enabled = true;
    snapshot.column = 1;
    snapshot.selectedLayer = 1;
    snapshot.selectedColumn = 2;
    snapshot.tab = CompositionAddress::tabNumber(*f.grid, f.shownTab);
    GridIds::Map<std::int64_t> columnNumbers;
    for (std::size_t i = 0; i < view->columns.size(); ++i) {
        const auto &column = *view->columns[i];
        columnNumbers[column.id] = std::int64_t(i) + 1;
        snapshot.columns.push_back({std::int64_t(i) + 1, CompositionApiState::key(column.id),
                                    CompositionText::columnTitle(column.name, std::int64_t(i) + 1)});
    }
    bool anySolo = CompositionRules::anySolo(*view);
    for (std::size_t l = 0; l < view->layers.size(); ++l) {
        const auto &layer = *view->layers[l];
        CompositionApiLayer api;
        api.number = std::int64_t(l) + 1;
        api.key = CompositionApiState::key(layer.id);
        api.name = CompositionText::layerTitle(layer.name, api.number);
        api.opacity = CompositionApiState::percent(layer.opacity);
        api.volume = CompositionApiState::percent(layer.volume);
        api.blend = std::string(CompositionOptions::parseBlend(layer.blend));
        api.transition = std::string(CompositionOptions::parseTransition(layer.transition));
        api.transitionMs = layer.transitionMs;
        api.autopilot = std::string(CompositionOptions::parseAutopilot(layer.autopilot));
        api.visible = CompositionRules::visible(layer, anySolo);
        api.clip = 1;
        api.state = std::string(CompositionApiState::running);
        for (const auto &cell : layer.cells) {
            auto number = columnNumbers.find(cell->columnId);
            if (number == columnNumbers.end())
                continue;
            CompositionApiCell c;
            c.column = number->second;
            c.input = f.inputNumbers.at(cell->itemId);
            c.key = CompositionApiState::key(cell->itemId);
            c.name = CompositionText::cellTitle(cell->name, "clip");
            c.playMode = std::string(CompositionOptions::parsePlayMode(cell->playMode));
            c.trigger = std::string(CompositionOptions::parseTrigger(cell->trigger));
            c.connected = c.column == 1;
            if (c.connected)
                api.input = c.input;
            api.cells.push_back(std::move(c));
        }
        snapshot.layers.push_back(std::move(api));
    }
    return snapshot;
}

void SnapshotOfTheTabShown(benchmark::State &state) {
    const auto &f = full();
    for (auto _ : state) {
        auto snapshot = snapshotOf(f);
        benchmark::DoNotOptimize(snapshot);
    }
}
BENCHMARK(SnapshotOfTheTabShown)->Unit(benchmark::kMicrosecond);

void XmlElementWritten(benchmark::State &state) {
    auto snapshot = snapshotOf(full());
    for (auto _ : state) {
        XmlOut out;
        CompositionApiState::xml(&snapshot)->write(out);
        benchmark::DoNotOptimize(out.text().data());
    }
}
BENCHMARK(XmlElementWritten)->Unit(benchmark::kMicrosecond);

void TallyOf500Inputs(benchmark::State &state) {
    auto snapshot = snapshotOf(full());
    for (auto _ : state) {
        auto tally = CompositionApiState::tally(snapshot, 500);
        benchmark::DoNotOptimize(tally);
    }
}
BENCHMARK(TallyOf500Inputs)->Unit(benchmark::kMicrosecond);

void ActivatorsOf500Inputs(benchmark::State &state) {
    auto snapshot = snapshotOf(full());
    for (auto _ : state) {
        auto lines = CompositionApiState::activators(snapshot, 500);
        benchmark::DoNotOptimize(lines);
    }
}
BENCHMARK(ActivatorsOf500Inputs)->Unit(benchmark::kMicrosecond);

} // namespace
