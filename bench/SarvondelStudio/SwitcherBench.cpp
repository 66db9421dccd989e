// The switcher against its real-time limits, one run each:
// - TAKE to the first program picture that shows the new input, with 8 inputs of 1080p loaded, in frame
//   intervals of the program compositor at 30 and 60 fps (mean and worst over the takes);
// - the deck audio source reading 16 feeds in 480-frame blocks, as a ratio to real time, with the C++
//   allocations counted after the first block;
// - one publish plus one tick's program layer lists (8 layers, 2 overlays) against a 60 fps interval.
#include "SarvondelStudio/switcher/DeckAudioSource.h"
#include "SarvondelStudio/switcher/SwitcherLayers.h"
#include "SarvondelStudio/switcher/SwitcherViewModel.h"

#include "DorvCore/model/AudioSettings.h"
#include "DorvCore/model/CompositeCanvas.h"
#include "DorvCore/model/MediaItem.h"
#include "DorvCore/model/TransitionSettings.h"
#include "DorvCore/util/Clock.h"
#include "SarvondelStudio/medialist/MediaItemViewModel.h"
#include "SarvondelStudio/render/CompositeRenderer.h"
#include "SarvondelStudio/render/GpuContext.h"
#include "SarvondelStudio/render/LayerStatus.h"
#include "SarvondelStudio/render/LayerVideoSource.h"
#include "SarvondelStudio/render/ProgramCompositor.h"
#include "core/ProcessRun.h"
#include "core/TempDir.h"

#include "BenchMain.h"
#include "BenchSettings.h"

#include <QApplication>
#include <QThread>
#include <benchmark/benchmark.h>

#include <atomic>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <new>
#include <stdexcept>

// Counts C++ allocations while armed (the audio path allocates through new only).
namespace {
// Shared by the replaced `operator new`. Relaxed ordering is enough because the count is only read
// after counting has been switched off on the same thread.
std::atomic<bool> countAllocations{false};
std::atomic<long> allocations{0};
} // namespace

// Replaces the global single-object new, which the default array forms also call. Every allocation
// made while armed is counted, including any made by the benchmark library inside the timed loop.
// A zero size is raised to 1 so each call still returns a distinct pointer, and a failed malloc
// throws `std::bad_alloc`.
void *operator new(std::size_t size) {
    if (countAllocations.load(std::memory_order_relaxed))
        allocations.fetch_add(1, std::memory_order_relaxed);
    if (void *p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
// Memory comes from malloc in the replaced new, so both delete forms must release it with free.
void operator delete(void *p) noexcept {
    std::free(p);
}
void operator delete(void *p, std::size_t) noexcept {
    std::free(p);
}

using namespace dorv;

namespace {

// MARK: deck audio

// A feed that plays one precomputed block of a sine over and over: the cost measured is the source's.
class ToneFeed : public ClipAudio {
public:
    // 960 floats hold 480 interleaved stereo frames, with both channels carrying the same sine
    // sample. `step` is the phase increment per frame; the feeds below use 0.01 to 0.16.
    explicit ToneFeed(float step) : block_(960) {
        for (int i = 0; i < 480; ++i)
            block_[2 * std::size_t(i)] = block_[2 * std::size_t(i) + 1] = 0.25f * std::sin(step * float(i));
    }
    float gain() const override { return gain_; }
    void setGain(float gain) override { gain_ = gain; }
    float peak() const override { return 0.25f; }
    // Writes at most 480 frames scaled by the feed's gain, and adds them into `solo` when it is
    // given. The return value is `2 * frames`, 960 samples for the 480-frame blocks used here.
    int read(float *out, int frames, float *solo, float soloGain) override {
        const std::size_t n = 2 * std::size_t(std::min(frames, 480));
        for (std::size_t i = 0; i < n; ++i)
            out[i] = block_[i] * gain_;
        if (solo)
            for (std::size_t i = 0; i < n; ++i)
                solo[i] += block_[i] * soloGain;
        return 2 * frames;
    }
    void detach() override {}

private:
    std::vector<float> block_;
    float gain_ = 0.8f;
};

void BM_DeckAudioRead16Feeds(benchmark::State &state) {
    DeckAudioSource source;
    std::vector<DeckAudioSource::Feed> feeds;
    for (int i = 0; i < 16; ++i)
        feeds.push_back(std::make_shared<ToneFeed>(0.01f * float(i + 1)));
    // 12 on air, 4 monitored; two of them soloed.
    source.setDecoders({feeds.begin(), feeds.begin() + 12}, {feeds.begin() + 12, feeds.end()});
    // Soloes one on-air feed at gain 1.0 and one monitored feed at gain 0.8.
    source.setSolo({{feeds[0], 1.0f}, {feeds[13], 0.8f}});
    std::vector<float> out(960), solo(960);
    source.read(out.data(), 480); // the first block may size the buffers
    source.takeSolo(solo.data(), 480);
    long blocks = 0;
    // The counter is reset after the warm-up block, so only steady-state allocations are reported.
    allocations = 0;
    countAllocations = true;
    double started = Clock::seconds();
    for (auto _ : state) {
        source.read(out.data(), 480);
        source.takeSolo(solo.data(), 480);
        benchmark::DoNotOptimize(out.data());
        ++blocks;
    }
    double elapsed = Clock::seconds() - started;
    countAllocations = false;
    // Each block counts as 0.010 s of audio, which matches 480 frames at 48 kHz. For example,
    // 10,000 blocks in 2 s give a ratio of 50.
    state.counters["realtime_ratio"] = (double(blocks) * 0.010) / elapsed;
    state.counters["allocations_after_first_block"] = double(allocations.load());
}
BENCHMARK(BM_DeckAudioRead16Feeds)->MinTime(2.0);

// MARK: publish and layer lists

std::shared_ptr<MediaItem> colours(int layers) {
    // Each layer gets a distinct colour string: "#FF204010" for the first layer up to "#FF204017"
    // for eight layers.
    auto item = MediaItem::fromComposite("Bench");
    for (int i = 0; i < layers; ++i)
        item->layers.push_back(std::make_shared<CompositeLayer>([&](LayerData &d) {
            d.kind = LayerSourceKind::color;
            d.source = "#FF2040" + std::to_string(10 + i);
        }));
    return item;
}

// Eight colour layers are cut to program, and two single-layer overlays at opacity 0.7 are added,
// so every tick lists program layers and overlays.
void BM_PublishAndLayerLists(benchmark::State &state) {
    auto transition = std::make_shared<TransitionSettings>();
    SwitcherViewModel switcher(transition, std::make_shared<AudioSettings>());
    auto input = std::make_shared<MediaItemViewModel>(colours(8));
    switcher.loadPreview(input);
    switcher.take(TransitionKind::cut, SyncEventCause::operator_);
    std::vector<std::shared_ptr<MediaItemViewModel>> overlayInputs;
    for (int i = 0; i < 2; ++i) {
        overlayInputs.push_back(std::make_shared<MediaItemViewModel>(colours(1)));
        // The runtime is created first so that `runtime()` has a renderer to hand the overlay.
        overlayInputs.back()->ensureRuntime(true);
        auto overlay = std::make_shared<OverlayState>();
        overlay->renderer = overlayInputs.back()->runtime();
        overlay->opacityValue.setWrapped(0.7);
        switcher.overlays.push_back(overlay);
    }
    std::vector<LayerInput> main, incoming;
    // With 16 slots reserved and `clear()` keeping capacity, the lists are not regrown inside the
    // timed loop.
    main.reserve(16);
    incoming.reserve(16);
    double started = Clock::seconds();
    long ticks = 0;
    for (auto _ : state) {
        switcher.publish();
        SwitcherFrameState frame = switcher.frameState();
        main.clear();
        incoming.clear();
        // Both lists are built against the same timestamp within a tick.
        double now = switcherNowMs();
        benchmark::DoNotOptimize(SwitcherLayers::programLayers(frame, main, now));
        benchmark::DoNotOptimize(SwitcherLayers::incomingLayers(frame, incoming, now));
        ++ticks;
    }
    double perTick = (Clock::seconds() - started) / double(ticks);
    state.counters["layers"] = double(main.size());
    // Time per tick over 1/60 s. For example, 0.5 ms per tick gives 0.03.
    state.counters["share_of_60fps_interval"] = perTick / (1.0 / 60.0);
    switcher.shutdown();
    input->resetRuntime(false);
    for (auto &overlay : overlayInputs)
        overlay->resetRuntime(false);
}
BENCHMARK(BM_PublishAndLayerLists)->MinTime(2.0);

// MARK: take to picture

std::string clipOf(const std::filesystem::path &folder, const std::string &colour) {
    // Makes a 30 s solid-colour H.264 clip at 1920x1080 and 30 fps. If ffmpeg fails, it throws
    // with ffmpeg's error output.
    auto out = folder / (colour + ".mp4");
    auto result = test::runProcess({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                    "color=c=" + colour + ":size=1920x1080:rate=30", "-t", "30", "-c:v", "libx264",
                                    "-preset", "ultrafast", "-pix_fmt", "yuv420p", out.string()});
    if (result.exitCode != 0)
        throw std::runtime_error("ffmpeg: " + result.err);
    return out.string();
}

// The centre of a presenter's newest picture: red (1), blue (2) or neither (0).
int colourOf(const FramePresenter &presenter) {
    // Samples the centre pixel, assuming 4 bytes per pixel with blue in byte 0 and red in byte 2.
    // For 1920x1080 the offset is 540 rows × bytesPerRow + 3840.
    auto latest = presenter.latest();
    if (!latest.picture)
        return 0;
    const auto &p = *latest.picture;
    const std::uint8_t *px =
        p.baseAddress() + std::size_t(p.height() / 2) * p.bytesPerRow() + std::size_t(p.width() / 2) * 4;
    if (px[2] > 180 && px[0] < 80)
        return 1;
    if (px[0] > 180 && px[2] < 80)
        return 2;
    return 0;
}

void BM_TakeToProgramPicture(benchmark::State &state) {
    double fps = double(state.range(0));
    // The second argument selects restart on TAKE; any non-zero value turns it on.
    bool restart = state.range(1) != 0;
    test::TempDir dir;
    std::string red = clipOf(dir.path(), "red"), blue = clipOf(dir.path(), "blue");
    auto transition = std::make_shared<TransitionSettings>();
    transition->previewAutoPlay = true;
    transition->restartOnTake = restart; // a restart seeks the incoming clip back to its start
    SwitcherViewModel switcher(transition, std::make_shared<AudioSettings>());
    switcher.programCompositor()->setFps(fps);
    std::vector<std::shared_ptr<MediaItemViewModel>> inputs;
    // Even-numbered inputs play the red clip and odd-numbered ones the blue clip. All eight are
    // started playing before any take.
    for (int i = 0; i < 8; ++i) {
        inputs.push_back(std::make_shared<MediaItemViewModel>(MediaItem::fromFile(i % 2 ? blue : red)));
        inputs.back()->ensureRuntime(true);
        inputs.back()->runtime()->resume();
    }
    std::vector<double> intervals;
    for (auto _ : state) {
        // Each iteration makes 12 takes. Because there are 8 inputs, round r uses input r % 8 with
        // the same parity as r, so `wanted` matches that input's colour. For example, round 9 uses
        // input 1 and wants blue (2).
        for (int round = 0; round < 12; ++round) {
            auto &input = inputs[std::size_t(round % 8)];
            int wanted = round % 2 ? 2 : 1;
            switcher.loadPreview(input);
            // The result is not checked, so the take goes ahead even if the preview never showed
            // the colour within 10 s.
            pumpUntil([&] { return colourOf(*switcher.previewFrames()) == wanted; }, 10); // cued before the take
            double start = Clock::seconds();
            switcher.take(TransitionKind::cut, SyncEventCause::operator_);
            // A take whose colour never reaches program within 10 s is left out of the counters.
            if (!pumpUntil([&] { return colourOf(*switcher.programFrames()) == wanted; }, 10))
                continue;
            // Seconds times fps gives frame intervals. For example, 50 ms at 60 fps is 3.0.
            intervals.push_back((Clock::seconds() - start) * fps);
        }
    }
    double sum = 0, worst = 0;
    for (double v : intervals) {
        sum += v;
        worst = std::max(worst, v);
    }
    state.counters["takes"] = double(intervals.size());
    // With no successful take, the mean and worst counters are -1.
    state.counters["mean_frame_intervals"] = intervals.empty() ? -1 : sum / double(intervals.size());
    state.counters["worst_frame_intervals"] = intervals.empty() ? -1 : worst;
    switcher.shutdown();
    for (auto &input : inputs)
        input->resetRuntime(false);
}
// One iteration per configuration, so each of the four fps and restart pairs reports 12 takes at
// most.
BENCHMARK(BM_TakeToProgramPicture)
    ->ArgNames({"fps", "restart"})
    ->Args({30, 1})
    ->Args({60, 1})
    ->Args({30, 0})
    ->Args({60, 0})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv) {
    return runRenderBenchmarks(argc, argv);
}
