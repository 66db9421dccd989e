// Drawing a 3840 x 2160 program picture onto a 1920 x 1080 screen on the processor, as the NDI output
// screens do: the whole picture scaled, four slices on a 3840 x 2160 design, and four turned slices.
#include "DorvCore/model/SliceBlit.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

using namespace dorv;

namespace {

constexpr std::int64_t canvasWidth = 3840;
constexpr std::int64_t canvasHeight = 2160;
constexpr std::int64_t screenWidth = 1920;
constexpr std::int64_t screenHeight = 1080;

std::vector<std::uint8_t> picture() {
    std::vector<std::uint8_t> bytes(std::size_t(canvasWidth * canvasHeight * 4));
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = std::uint8_t(i * 2654435761u >> 24);
    return bytes;
}

// The canvas cut into 2 x 2 quarters laid out on a 3840 x 2160 design area, each turned by `rotation`.
ScreenPlan quarters(std::int64_t rotation) {
    std::vector<OutputSlice> slices = SliceMath::split(canvasWidth, canvasHeight, 2, 2);
    for (std::size_t i = 0; i < slices.size(); ++i) {
        OutputSlice &s = slices[i];
        s.rotation = rotation;
        s.outX = std::int64_t(i % 2) * 1920;
        s.outY = std::int64_t(i / 2) * 1080;
        s.outW = 1920;
        s.outH = 1080;
    }
    return SliceMath::plan(std::optional<std::vector<OutputSlice>>(std::move(slices)), canvasWidth, canvasHeight,
                           canvasWidth, canvasHeight, screenWidth, screenHeight);
}

void run(benchmark::State &state, const ScreenPlan &plan) {
    static const std::vector<std::uint8_t> source = picture();
    std::vector<std::uint8_t> screen(std::size_t(screenWidth * screenHeight * 4));
    for (auto _ : state) {
        SliceBlit::render(plan, source.data(), canvasWidth, canvasHeight, canvasWidth * 4, canvasWidth, canvasHeight,
                          screen.data(), screenWidth * 4);
        benchmark::DoNotOptimize(screen.data());
        benchmark::ClobberMemory();
    }
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void WholePictureScaled(benchmark::State &state) {
    run(state, SliceMath::plan(nullptr, canvasWidth, canvasHeight, screenWidth, screenHeight));
}
BENCHMARK(WholePictureScaled)->Unit(benchmark::kMillisecond);

void FourSlicesScaled(benchmark::State &state) {
    run(state, quarters(0));
}
BENCHMARK(FourSlicesScaled)->Unit(benchmark::kMillisecond);

void FourSlicesTurned(benchmark::State &state) {
    run(state, quarters(90));
}
BENCHMARK(FourSlicesTurned)->Unit(benchmark::kMillisecond);

void OneToOneCrop(benchmark::State &state) {
    // The centre of the canvas copied one to one: the block-copy path.
    OutputSlice centre;
    centre.inX = 960;
    centre.inY = 540;
    centre.inW = screenWidth;
    centre.inH = screenHeight;
    centre.outX = 0;
    centre.outY = 0;
    centre.outW = screenWidth;
    centre.outH = screenHeight;
    run(state, SliceMath::plan(std::optional<std::vector<OutputSlice>>({centre}), canvasWidth, canvasHeight,
                               std::nullopt, std::nullopt, screenWidth, screenHeight));
}
BENCHMARK(OneToOneCrop)->Unit(benchmark::kMillisecond);

} // namespace
