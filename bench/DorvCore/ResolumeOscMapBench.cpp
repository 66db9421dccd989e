// The OSC feedback tick renders the whole grid and diffs it against what was last sent, every 100 ms:
// a full grid of 16 layers x 100 columns, each layer playing one clip.
#include "DorvCore/live/ResolumeOscMap.h"

#include "DorvCore/composition/CompositionApiSnapshot.h"

#include <benchmark/benchmark.h>

using namespace dorv;

namespace {

// The snapshot has 100 named columns and 16 layers of 100 cells. In every layer only the cell in
// column 7 is connected, matching snapshot.column = 7. Layer l starts at position 1000 * l ms.
CompositionApiSnapshot fullGrid() {
    CompositionApiSnapshot snapshot;
    snapshot.master = 100;
    snapshot.column = 7;
    for (int c = 1; c <= 100; ++c) {
        CompositionApiColumn column;
        column.number = c;
        column.name = "Coluna " + std::to_string(c);
        snapshot.columns.push_back(column);
    }
    for (int l = 1; l <= 16; ++l) {
        CompositionApiLayer layer;
        layer.number = l;
        layer.opacity = 100;
        layer.volume = 80;
        layer.transitionMs = 500;
        layer.durationMs = 60000;
        layer.positionMs = 1000 * l;
        for (int c = 1; c <= 100; ++c) {
            CompositionApiCell cell;
            cell.column = c;
            cell.name = "Clipe " + std::to_string(l) + "." + std::to_string(c);
            cell.connected = c == 7;
            layer.cells.push_back(cell);
        }
        snapshot.layers.push_back(layer);
    }
    return snapshot;
}

void stateAndChanges(benchmark::State &run) {
    CompositionApiSnapshot snapshot = fullGrid();
    ResolumeOscMap::SentMessages sent;
    // One untimed call first gives `sent` a previous send, so the timed iterations diff against
    // it.
    ResolumeOscMap::changes(ResolumeOscMap::state(snapshot), sent);
    for (auto _ : run) {
        // Positions move on every tick, as they do while clips play.
        for (auto &layer : snapshot.layers)
            layer.positionMs = (layer.positionMs + 100) % 60000;
        // Positions wrap at 60000 ms. For example, layer 16 goes from 16000 to 16100 on the first
        // tick.
        benchmark::DoNotOptimize(ResolumeOscMap::changes(ResolumeOscMap::state(snapshot), sent));
    }
}
BENCHMARK(stateAndChanges)->Unit(benchmark::kMicrosecond);

void stateOnly(benchmark::State &run) {
    // This times the rendering alone, without the diff, on an unchanged snapshot.
    const CompositionApiSnapshot snapshot = fullGrid();
    for (auto _ : run)
        benchmark::DoNotOptimize(ResolumeOscMap::state(snapshot));
}
BENCHMARK(stateOnly)->Unit(benchmark::kMicrosecond);

void wildcardAnswer(benchmark::State &run) {
    // The state is rendered once. Each iteration then answers one pattern with wildcards for both
    // the layer and the clip number.
    const auto fresh = ResolumeOscMap::state(fullGrid());
    for (auto _ : run)
        benchmark::DoNotOptimize(ResolumeOscMap::answer("/composition/layers/*/clips/*/name", fresh));
}
BENCHMARK(wildcardAnswer)->Unit(benchmark::kMicrosecond);

} // namespace
