// The grid rules on the largest grid a project may hold: 16 layers, 20 tabs of 100 columns, a cell in
// every place (32,000 cells). Firing a column and a cell, stepping, the autopilot and the repair run on
// the operator's actions and on every rebind of the engine.
#include "DorvCore/composition/CompositionRules.h"
#include "DorvCore/composition/CompositionTabs.h"

#include <benchmark/benchmark.h>

#include <random>

using namespace dorv;

namespace {

// FullGrid builds 20 tabs of 100 columns each, 2,000 columns in all, and records the owning tab in
// each column's tabId. It then adds 16 layers, each with one cell per column and a fresh random
// item, for 16 x 2,000 = 32,000 cells. Every item id also goes into `items`.
struct FullGrid {
    std::shared_ptr<CompositionSettings> grid = std::make_shared<CompositionSettings>();
    std::unordered_set<Uuid> items;
    // Holds the id of the tab pushed last, which the view-based benchmarks open.
    Uuid lastTab;

    FullGrid() {
        // The tab list is constructed in place first, because tabs are then pushed through it with
        // ->.
        grid->tabs.emplace();
        for (int t = 0; t < 20; ++t) {
            auto tab = std::make_shared<CompositionTab>();
            grid->tabs->push_back(tab);
            lastTab = tab->id;
            for (int c = 0; c < 100; ++c) {
                auto column = std::make_shared<CompositionColumn>();
                column->tabId = tab->id;
                grid->columns.push_back(column);
            }
        }
        for (int l = 0; l < 16; ++l) {
            auto layer = std::make_shared<CompositionLayer>();
            for (const auto &column : grid->columns) {
                Uuid item = Uuid::random();
                items.insert(item);
                layer->cells.push_back(std::make_shared<CompositionCell>(column->id, item));
            }
            grid->layers.push_back(layer);
        }
    }
};

// The grid is built once, on the first call, as a function-local static that every benchmark
// shares. The first call happens before each timed loop, so building 32,000 cells is never timed.
const FullGrid &full() {
    static const FullGrid instance;
    return instance;
}

// Accepts every item id, so no cell is turned away by the predicate.
const ItemPredicate usable = [](const Uuid &) { return true; };

void ResolveColumnInTheLastTab(benchmark::State &state) {
    const auto &f = full();
    for (auto _ : state) {
        // The view is rebuilt inside the loop, so each iteration times the view together with the
        // resolve. columns.back() is the last column of the last tab.
        auto view = CompositionTabs::view(f.grid, f.lastTab);
        auto targets = CompositionRules::resolveColumn(*view, view->columns.back()->id, usable);
        benchmark::DoNotOptimize(targets);
    }
}
BENCHMARK(ResolveColumnInTheLastTab)->Unit(benchmark::kMicrosecond);

void DecideFireOfTheLastCell(benchmark::State &state) {
    const auto &f = full();
    // The last layer and the last column of the whole grid, and that column belongs to lastTab.
    const auto &layer = *f.grid->layers.back();
    Uuid column = f.grid->columns.back()->id;
    for (auto _ : state) {
        // The cell lookup is timed together with decideFire.
        auto cell = CompositionRules::cell(layer, column);
        auto fire = CompositionRules::decideFire(layer, cell.get(), column, true, true, false, usable);
        benchmark::DoNotOptimize(fire);
    }
}
BENCHMARK(DecideFireOfTheLastCell)->Unit(benchmark::kMicrosecond);

void NextColumnInTheLastTab(benchmark::State &state) {
    const auto &f = full();
    for (auto _ : state) {
        auto view = CompositionTabs::view(f.grid, f.lastTab);
        // Index 50 is a column in the middle of the last tab's 100 columns.
        auto next = CompositionRules::nextColumn(*view, view->columns[50]->id);
        benchmark::DoNotOptimize(next);
    }
}
BENCHMARK(NextColumnInTheLastTab)->Unit(benchmark::kMicrosecond);

void LayerNextClipAndAutopilotInTheLastTab(benchmark::State &state) {
    const auto &f = full();
    // The fixed seed 1 makes the "Random" autopilot draw the same sequence on every run.
    std::mt19937_64 rng(1);
    for (auto _ : state) {
        auto view = CompositionTabs::view(f.grid, f.lastTab);
        const auto &layer = *view->layers.back();
        auto next = CompositionRules::layerNeighbour(*view, layer, view->columns[50]->id, 1, usable);
        auto target = CompositionRules::autopilotTarget(*view, layer, view->columns[50]->id, "Random", rng, usable);
        benchmark::DoNotOptimize(next);
        benchmark::DoNotOptimize(target);
    }
}
BENCHMARK(LayerNextClipAndAutopilotInTheLastTab)->Unit(benchmark::kMicrosecond);

void NormalizeACleanFullGrid(benchmark::State &state) {
    const auto &f = full();
    for (auto _ : state) {
        // Every cell refers to an item held in f.items. The same grid is passed to normalize on
        // every iteration.
        bool changed = CompositionRules::normalize(*f.grid, f.items);
        benchmark::DoNotOptimize(changed);
    }
}
BENCHMARK(NormalizeACleanFullGrid)->Unit(benchmark::kMicrosecond);

} // namespace
