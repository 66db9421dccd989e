// The live state's signature is computed for every capture the sync engine considers sending
// (every interface tick on a master): a state with 200 inputs and a live grid of 16 layers.
#include "DorvCore/live/LiveState.h"

#include <benchmark/benchmark.h>

using namespace dorv;

namespace {

// Every input, timer and layer gets a random id and numbers derived from its index. For example,
// input 3 has overlay false (3 % 7 is 3), audioOn false, volume 0.25 + 3/400 = 0.2575 and
// positionMs 3000.5.
LiveState busyState() {
    LiveState state;
    state.program.itemId = Uuid::random();
    state.program.playing = true;
    state.program.positionMs = 12345.5;
    state.preview.itemId = Uuid::random();
    for (int i = 0; i < 200; ++i) {
        LiveInput input(Uuid::random());
        input.overlay = i % 7 == 0;
        input.audioOn = i % 2 == 0;
        input.volume = 0.25 + i / 400.0;
        input.playing = true;
        input.positionMs = 1000.0 * i + 0.5;
        input.sampledAt = 99999.25;
        state.inputs.push_back(input);
    }
    for (int i = 0; i < 4; ++i) {
        LiveTimer timer(Uuid::random());
        timer.running = true;
        timer.elapsedMs = 61234.5 * i;
        state.timers.push_back(timer);
    }
    LiveComposition grid;
    for (int i = 0; i < 16; ++i) {
        LiveLayer layer(Uuid::random());
        layer.columnId = Uuid::random();
        layer.itemId = Uuid::random();
        layer.playing = true;
        layer.positionMs = 1234.5 * i;
        layer.sampledAt = 99999.25;
        layer.startedAt = 88888.5;
        grid.layers.push_back(layer);
    }
    // The 16-layer grid is attached to the state only after all its layers are filled.
    state.composition = grid;
    return state;
}

void signature200Inputs(benchmark::State &run) {
    // The state is built once before the loop. Each iteration computes the signature of the same
    // const state.
    const LiveState state = busyState();
    for (auto _ : run)
        benchmark::DoNotOptimize(state.signature());
}
BENCHMARK(signature200Inputs)->Unit(benchmark::kMicrosecond);

void onAirKey200Inputs(benchmark::State &run) {
    // This uses the same busy state as signature200Inputs, so the two costs can be compared
    // directly.
    const LiveState state = busyState();
    for (auto _ : run)
        benchmark::DoNotOptimize(state.onAirKey());
}
BENCHMARK(onAirKey200Inputs)->Unit(benchmark::kMicrosecond);

} // namespace
