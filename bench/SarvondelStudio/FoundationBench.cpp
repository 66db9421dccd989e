// The costs that run on every frame or every tick: Signal emission, a UI clock tick, and how long a
// caller waits in Log::write and how many lines per second reach the file.
#include "SarvondelStudio/foundation/Log.h"
#include "SarvondelStudio/foundation/Signal.h"
#include "SarvondelStudio/foundation/UiClock.h"

#include "BenchMain.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <vector>

using namespace dorv;

static void BM_SignalEmitTenHandlers(benchmark::State &state) {
    Signal<int, int> signal;
    std::vector<SignalToken> tokens;
    long sink = 0;
    for (int i = 0; i < 10; ++i)
        tokens.push_back(signal.add([&sink](int w, int h) { sink += w ^ h; }));
    for (auto _ : state)
        signal.emit(1920, 1080);
    benchmark::DoNotOptimize(sink);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SignalEmitTenHandlers);

static void BM_SignalEmitTenHandlersFourThreads(benchmark::State &state) {
    static Signal<int> signal;
    static std::vector<SignalToken> tokens;
    if (state.thread_index() == 0 && tokens.empty())
        for (int i = 0; i < 10; ++i)
            tokens.push_back(signal.add([](int v) { benchmark::DoNotOptimize(v); }));
    for (auto _ : state)
        signal.emit(1);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SignalEmitTenHandlersFourThreads)->Threads(4)->UseRealTime();

static void BM_UiClockTickTwentyHandlers(benchmark::State &state) {
    UiClock clock;
    long sink = 0;
    for (int i = 0; i < 20; ++i)
        clock.add(i % 2 + 1, [&sink] { ++sink; });
    for (auto _ : state)
        clock.tick();
    benchmark::DoNotOptimize(sink);
}
BENCHMARK(BM_UiClockTickTwentyHandlers);

// What the caller pays: stamping and queueing one line.
static void BM_LogWriteCallerCost(benchmark::State &state) {
    for (auto _ : state)
        Log::write("bench.log", "compositor: frame 123456 composed in 2.5 ms");
    Log::flush(); // after the timed loop: not part of the caller's cost
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogWriteCallerCost);

// Lines per second that reach the file: 10,000 writes and the wait until they are all appended.
static void BM_LogWriteThroughput(benchmark::State &state) {
    const int lines = 10000;
    for (auto _ : state) {
        for (int i = 0; i < lines; ++i)
            Log::write("bench.log", "compositor: frame 123456 composed in 2.5 ms");
        Log::flush();
    }
    state.SetItemsProcessed(state.iterations() * lines);
}
BENCHMARK(BM_LogWriteThroughput)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
    // Log lines go to a private folder, never into the user's data folder.
    PrivateDataHome home;
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Log::flush();
    return 0;
}
