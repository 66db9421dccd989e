// The grid's part of the remote API state: a snapshot of the tab shown (16 layers, 100 columns, every
// cell filled) filled by the production code from the grid and the engine's live state, its XML element
// built and written out (a new writer per document, as a host writes it per request), the tally and the
// activators, for a grid of one tab (argument 1) and for the largest grid of 20 such tabs (argument 20,
// 32,000 cells, all of which the snapshot must walk to find the tab's). They are built for every remote
// request and feedback tick. The index of the project's inputs (one per cell here) is built once, as an
// engine that keeps it while the input list is unchanged does; InputsIndexed measures building it.
#include "DorvCore/composition/CompositionApiFill.h"
#include "DorvCore/composition/CompositionApiState.h"
#include "DorvCore/wire/XmlOut.h"

#include <benchmark/benchmark.h>

using namespace dorv;

namespace {

struct FullGrid {
    std::shared_ptr<CompositionSettings> grid = std::make_shared<CompositionSettings>();
    std::vector<Uuid> items; // the project's inputs in list order, one per cell
    CompositionApiInputs inputs;
    CompositionApiLive live;

    explicit FullGrid(int tabCount) {
        grid->tabs.emplace();
        for (int t = 0; t < tabCount; ++t) {
            auto tab = std::make_shared<CompositionTab>();
            grid->tabs->push_back(tab);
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
                items.push_back(cell->itemId);
                layer->cells.push_back(cell);
            }
            grid->layers.push_back(layer);
        }
        inputs = indexed(items);
        // The first tab is shown; its first column plays on every layer and the second column of the
        // first layer is selected.
        live.active = true;
        live.tabId = (*grid->tabs)[0]->id;
        live.currentColumnId = grid->columns[0]->id;
        live.selectedLayerId = grid->layers[0]->id;
        live.selectedColumnId = grid->columns[1]->id;
        for (const auto &layer : grid->layers) {
            CompositionApiLayerLive entry;
            entry.layerId = layer->id;
            entry.clip.emplace();
            entry.clip->columnId = layer->cells[0]->columnId;
            entry.clip->itemId = layer->cells[0]->itemId;
            entry.clip->playing = true;
            live.layers.push_back(entry);
        }
    }

    static CompositionApiInputs indexed(const std::vector<Uuid> &items) {
        CompositionApiInputs made(items.size());
        for (const auto &id : items)
            made.add(id, "clip");
        return made;
    }
};

// The grid with 1 or 20 tabs.
const FullGrid &full(std::int64_t tabs) {
    static const FullGrid one(1);
    static const FullGrid twenty(20);
    return tabs == 1 ? one : twenty;
}

CompositionApiSnapshot snapshotOf(const FullGrid &f) {
    return CompositionApiState::fill(*f.grid, f.live, f.inputs);
}

void SnapshotOfTheTabShown(benchmark::State &state) {
    const auto &f = full(state.range(0));
    for (auto _ : state) {
        auto snapshot = snapshotOf(f);
        benchmark::DoNotOptimize(snapshot);
    }
}
BENCHMARK(SnapshotOfTheTabShown)->Arg(1)->Arg(20)->Unit(benchmark::kMicrosecond);

void XmlElementBuilt(benchmark::State &state) {
    auto snapshot = snapshotOf(full(state.range(0)));
    for (auto _ : state) {
        auto node = CompositionApiState::xml(&snapshot);
        benchmark::DoNotOptimize(node);
    }
}
BENCHMARK(XmlElementBuilt)->Arg(1)->Arg(20)->Unit(benchmark::kMicrosecond);

void XmlElementWritten(benchmark::State &state) {
    auto snapshot = snapshotOf(full(state.range(0)));
    std::size_t bytes = 0;
    for (auto _ : state) {
        XmlOut out;
        CompositionApiState::xml(&snapshot)->write(out);
        bytes = out.text().size();
        benchmark::DoNotOptimize(out.text().data());
    }
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(XmlElementWritten)->Arg(1)->Arg(20)->Unit(benchmark::kMicrosecond);

// The inputs index of a project of 500 inputs and of the 32,000 of the full 20-tab grid.
void InputsIndexed(benchmark::State &state) {
    std::vector<Uuid> items(std::size_t(state.range(0)));
    for (auto &id : items)
        id = Uuid::random();
    for (auto _ : state) {
        auto inputs = FullGrid::indexed(items);
        benchmark::DoNotOptimize(inputs);
    }
}
BENCHMARK(InputsIndexed)->Arg(500)->Arg(32000)->Unit(benchmark::kMicrosecond);

void TallyOf500Inputs(benchmark::State &state) {
    auto snapshot = snapshotOf(full(state.range(0)));
    for (auto _ : state) {
        auto tally = CompositionApiState::tally(snapshot, 500);
        benchmark::DoNotOptimize(tally);
    }
}
BENCHMARK(TallyOf500Inputs)->Arg(1)->Arg(20)->Unit(benchmark::kMicrosecond);

void ActivatorsOf500Inputs(benchmark::State &state) {
    auto snapshot = snapshotOf(full(state.range(0)));
    for (auto _ : state) {
        auto lines = CompositionApiState::activators(snapshot, 500);
        benchmark::DoNotOptimize(lines);
    }
}
BENCHMARK(ActivatorsOf500Inputs)->Arg(1)->Arg(20)->Unit(benchmark::kMicrosecond);

} // namespace
