// One mixer block: 16 stereo inputs with 4 sends each accumulated into the 4 buses, then every bus
// finished. "x_realtime" is how many such blocks fit into the 10 ms that one 480-frame block lasts.
#include "DorvCore/model/AudioMixMath.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <vector>

using namespace dorv;

namespace {

constexpr std::int64_t frames = 480;
constexpr std::int64_t channels = 2;
constexpr int inputCount = 16;
// 480 frames at 48 kHz make one block 0.01 s long.
constexpr double blockSeconds = double(frames) / 48000.0;

void MixBlock16x4(benchmark::State &state) {
    std::vector<std::vector<float>> inputs(inputCount);
    std::vector<InputMix> mixes(inputCount);
    for (int i = 0; i < inputCount; ++i) {
        inputs[i].resize(std::size_t(frames * channels));
        for (std::size_t s = 0; s < inputs[i].size(); ++s)
            inputs[i][s] = 0.5f * float(std::sin(0.01 * double(s) + i));
        mixes[i].volume = 0.8;
        for (AudioBusId bus : {AudioBusId::master, AudioBusId::a, AudioBusId::b, AudioBusId::c})
            mixes[i].sends.push_back(SendMix{bus, true, 0.7, 0, 1});
    }
    std::array<std::vector<float>, 4> buffers;
    std::array<float *, 4> buses{};
    for (std::size_t b = 0; b < 4; ++b) {
        // Each bus has room for 2 channels of 480 frames.
        buffers[b].resize(std::size_t(2 * frames));
        buses[b] = buffers[b].data();
    }
    const BusMix busMix{0.9, false};

    for (auto _ : state) {
        // The buses are zeroed before each block because the inputs are accumulated into them.
        for (auto &buffer : buffers)
            std::fill(buffer.begin(), buffer.end(), 0.0f);
        for (int i = 0; i < inputCount; ++i)
            AudioMixMath::accumulate(inputs[i].data(), channels, frames, mixes[i], buses);
        float loudest = 0;
        // The loudest value returned by finish goes to DoNotOptimize, so the mixing cannot be
        // optimised away.
        for (float *bus : buses)
            loudest = std::max(loudest, AudioMixMath::finish(bus, frames, busMix));
        benchmark::DoNotOptimize(loudest);
        benchmark::ClobberMemory();
    }
    // kIsRate divides by the elapsed time, so iterations × 0.01 s of audio over the seconds spent
    // tells how many times faster than real time the mix runs. Example: 10,000 blocks in 1 s read
    // as 100.
    state.counters["x_realtime"] =
        benchmark::Counter(double(state.iterations()) * blockSeconds, benchmark::Counter::kIsRate);
}
BENCHMARK(MixBlock16x4);

} // namespace
