// The whole mixer engine against the bare arithmetic: one block of 16 stereo capture inputs read from
// their rings, each sending to all 4 buses, 4 bus outputs whose rings a reader drains, and 2 taps.
// "x_realtime" is how many 10 ms blocks are produced per 10 ms of time spent.
#include "DorvCore/model/AudioMixMath.h"
#include "SarvondelStudio/audio/AudioMixer.h"
#include "SarvondelStudio/audio/BusOutput.h"
#include "SarvondelStudio/audio/InMemoryAudioBackend.h"
#include "SarvondelStudio/audio/MixerSource.h"
#include "SarvondelStudio/audio/OutputRing.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <vector>

using namespace dorv;

namespace {

constexpr int kInputs = 16;
// With the captures at 48000 Hz, 480 frames are 10 ms, so each timed iteration counts as 0.01 s of
// audio in x_realtime.
constexpr int kFrames = 480;
constexpr std::array<AudioBusId, 4> kBuses{AudioBusId::master, AudioBusId::a, AudioBusId::b, AudioBusId::c};

class Quiet : public MixerSource {
public:
    // Fills 2 * frames floats, one interleaved stereo block, with zeros, so this source adds only
    // a fill to each mixed block.
    void read(float *out, int frames) override { std::fill(out, out + 2 * frames, 0.0f); }
};

void WholeEngine16x4(benchmark::State &state) {
    auto backend = std::make_shared<InMemoryAudioBackend>();
    auto settings = std::make_shared<AudioMixerSettings>();
    // Cleared so that only the 16 inputs added below are mixed.
    settings->inputs.clear();
    for (int b = 0; b < 4; ++b) {
        const std::string uid = "out" + std::to_string(b);
        backend->addOutput(uid, "Out " + std::to_string(b));
        // Each bus is tied to its own in-memory output by the display name "Out b", not by the uid
        // "outb".
        settings->bus(kBuses[static_cast<size_t>(b)]).outputDevice = "Out " + std::to_string(b);
    }
    for (int i = 0; i < kInputs; ++i) {
        backend->addCapture("cap" + std::to_string(i), "Cap " + std::to_string(i), 2, 48000);
        AudioInputSettings in;
        in.deviceName = "Cap " + std::to_string(i);
        in.volume = 0.8;
        for (AudioBusId bus : kBuses) {
            // Every input sends to all four buses, so each block does 16 x 4 = 64 sends.
            in.sendFor(bus) = AudioSend(bus, true, 0, 1);
            in.sendFor(bus).volume = 0.7;
        }
        settings->inputs.push_back(in);
    }
    auto mixer = AudioMixer::create(settings, std::make_shared<Quiet>(), backend);
    mixer->reload(settings);
    float sink = 0;
    // The taps add samples into sink, and DoNotOptimize(sink) after the loop keeps their work from
    // being dropped.
    SignalToken t1 = mixer->addTap(AudioBusId::master, [&](const float *s, int) { sink += s[0]; });
    SignalToken t2 = mixer->addTap(AudioBusId::a, [&](const float *s, int) { sink += s[1]; });
    std::vector<float> chunk(2 * kFrames);
    for (size_t s = 0; s < chunk.size(); ++s)
        chunk[s] = 0.5f * static_cast<float>(std::sin(0.01 * static_cast<double>(s)));
    std::vector<float> drain(2 * kFrames);
    // The rings are fetched once, so the timed loop does no bus lookups.
    std::array<std::shared_ptr<OutputRing>, 4> rings;
    for (size_t b = 0; b < 4; ++b)
        rings[b] = mixer->output(kBuses[b])->ring();

    std::vector<std::string> captures;
    for (int i = 0; i < kInputs; ++i)
        captures.push_back("cap" + std::to_string(i));

    std::int64_t blocks = 0;
    // One iteration is one block: 480 frames are pushed into each of the 16 captures, one block is
    // mixed, and each bus ring is drained of 480 frames so it keeps room for the next block.
    for (auto _ : state) {
        for (const std::string &uid : captures)
            backend->push(uid, chunk.data(), kFrames);
        mixer->mixOne();
        for (auto &ring : rings)
            ring->read(drain.data(), kFrames);
        ++blocks;
    }
    benchmark::DoNotOptimize(sink);
    // kIsRate divides by the elapsed seconds. For example, 10000 blocks are 100 s of audio, and
    // producing them in 2 s reports 50.
    state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(blocks) * 0.01, benchmark::Counter::kIsRate);
    mixer->dispose();
}
BENCHMARK(WholeEngine16x4);

// The arithmetic alone for the same block, for comparison.
void MathOnly16x4(benchmark::State &state) {
    std::vector<float> input(2 * kFrames);
    for (size_t s = 0; s < input.size(); ++s)
        input[s] = 0.5f * static_cast<float>(std::sin(0.01 * static_cast<double>(s)));
    InputMix mix;
    mix.volume = 0.8;
    for (AudioBusId bus : kBuses)
        mix.sends.push_back(SendMix{bus, true, 0.7, 0, 1});
    std::array<std::vector<float>, 4> buffers;
    std::array<float *, 4> buses{};
    for (size_t b = 0; b < 4; ++b) {
        buffers[b].assign(2 * kFrames, 0.0f);
        buses[b] = buffers[b].data();
    }
    std::int64_t blocks = 0;
    for (auto _ : state) {
        // The buses are zeroed every block because accumulate adds into them.
        for (auto &b : buffers)
            std::fill(b.begin(), b.end(), 0.0f);
        // The same input and mix are accumulated 16 times, matching the engine's 16 inputs that
        // each send to all 4 buses.
        for (int i = 0; i < kInputs; ++i)
            AudioMixMath::accumulate(input.data(), 2, kFrames, mix, buses);
        for (float *b : buses)
            benchmark::DoNotOptimize(AudioMixMath::finish(b, kFrames, BusMix{0.9, false}));
        ++blocks;
    }
    state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(blocks) * 0.01, benchmark::Counter::kIsRate);
}
BENCHMARK(MathOnly16x4);

} // namespace

BENCHMARK_MAIN();
