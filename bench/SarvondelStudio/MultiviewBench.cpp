// The multiview picture of an aux output.
//  - BM_MultiviewFill: one tick's layer list with decks and 64 tiles (one layer each), against the
//    33.3 ms frame of 30 fps (counter frame_ratio = time per fill / 33.3 ms).
//  - BM_MultiviewOverlay: painting the frames-and-labels overlay of 64 tiles with long names, against
//    the 250 ms tile refresh (counter refresh_ratio = time per paint / 250 ms).
//  - BM_AuxMultiviewCompositor and BM_ProgramCompositorTenLayers: the aux output's compositor
//    composing decks + 8 tiles + the overlay at 30 fps while every picture changes on every tick,
//    beside the program compositor with the same 10 layers full screen; counter fps_ratio = pictures
//    composed per second / 30, over DORV_BENCH_SECONDS seconds (10 by default).
#include "SarvondelStudio/outputs/MultiviewSource.h"

#include "DorvCore/model/CompositeCanvas.h"
#include "DorvCore/model/MediaItem.h"
#include "DorvCore/util/Clock.h"
#include "SarvondelStudio/render/CompositeRenderer.h"
#include "SarvondelStudio/render/GpuContext.h"
#include "SarvondelStudio/render/LayerRuntime.h"
#include "SarvondelStudio/render/ProgramCompositor.h"

#include "BenchMain.h"
#include "BenchSettings.h"

#include <QApplication>
#include <benchmark/benchmark.h>

#include <atomic>
#include <clocale>
#include <cstring>
#include <thread>

using namespace dorv;

namespace {

// One frame at 30 fps is 1000 / 30 = 33.33 ms, the limit that the fill time is divided by for
// frame_ratio.
constexpr double frameMs = 1000.0 / 30;
// Overlay paint times are divided by this 250 ms for refresh_ratio.
constexpr double refreshMs = 250;

// Builds a 1920x1080 BGRA picture in which every byte of row y holds (shade + y) % 256, so rows
// form a repeating ramp; for shade 60, row 0 holds 60 and row 196 wraps to 0.
PixelBufferRef picture(int shade) {
    auto p = PixelBuffer::create(PixelFormat::bgra, 1920, 1080);
    // Each row is filled through bytesPerRow rather than 1920 * 4, so padding at the end of a row,
    // if any, is stepped over and not counted as pixels.
    for (int y = 0; y < 1080; ++y)
        std::memset(p->baseAddress() + std::size_t(y) * p->bytesPerRow(), (shade + y) % 256, 1920 * 4);
    return p;
}

// Inputs of one colour layer each, retired at the end.
struct Inputs {
    // One composite renderer per input; tiles() hands these same renderers to the multiview, and
    // the destructor retires them.
    std::vector<std::shared_ptr<CompositeRenderer>> renderers;
    explicit Inputs(int count) {
        for (int i = 0; i < count; ++i) {
            auto item = MediaItem::fromSolidColor("#FF204080");
            // Every input is the same solid colour, so any time measured comes from the number of
            // tiles and not from what they show.
            renderers.push_back(CompositeRenderer::make(InputRuntimes::wrap(*item)));
        }
    }
    ~Inputs() {
        // retire() returns a callable, and the second pair of parentheses runs it at once.
        for (auto &renderer : renderers)
            renderer->retire()();
    }
    // Names tiles "prefix 1", "prefix 2" and so on, counting from 1; only the first tile gets true
    // in the first flag and only the second gets true in the second flag.
    std::vector<MultiviewSource::Tile> tiles(const std::string &prefix) const {
        std::vector<MultiviewSource::Tile> out;
        for (std::size_t i = 0; i < renderers.size(); ++i)
            out.push_back({prefix + " " + std::to_string(i + 1), renderers[i], i == 0, i == 1});
        return out;
    }
};

void BM_MultiviewFill(benchmark::State &state) {
    // state.range(0) is the tile count set by Arg, 64 here.
    Inputs inputs(int(state.range(0)));
    MultiviewSource source;
    source.state.mutate([&](MultiviewSource::State &s) {
        s.enabled = true;
        s.columns = 8;
        s.tiles = inputs.tiles("Câmera");
    });
    // The overlay is drawn once before timing, so the timed loop holds only fill calls.
    source.renderOverlay();
    std::vector<LayerInput> layers;
    // The whole loop is timed with one clock reading on each side and then divided by the
    // iteration count; for example, 5 ms over 10,000 fills gives 0.0005 ms per fill and a
    // frame_ratio of 0.000015.
    const double started = Clock::seconds();
    for (auto _ : state) {
        // Clearing before every fill means each timed call gets the same empty list, and the
        // "layers" counter reports what one fill produced.
        layers.clear();
        source.fill(0, layers);
        // DoNotOptimize keeps the filled list in use, so the compiler cannot drop the fill as dead
        // work.
        benchmark::DoNotOptimize(layers.data());
    }
    const double perFillMs = (Clock::seconds() - started) * 1000 / double(state.iterations());
    state.counters["layers"] = double(layers.size());
    state.counters["frame_ratio"] = perFillMs / frameMs;
}

void BM_MultiviewOverlay(benchmark::State &state) {
    MultiviewSource source;
    std::vector<MultiviewSource::Tile> tiles;
    for (int i = 0; i < state.range(0); ++i)
        tiles.push_back({"Câmera do palco principal número " + std::to_string(i + 1), nullptr, i % 3 == 0, i % 3 == 1});
    source.state.mutate([&](MultiviewSource::State &s) {
        s.columns = 8;
        s.tiles = tiles;
    });
    const double started = Clock::seconds();
    for (auto _ : state)
        benchmark::DoNotOptimize(source.renderOverlay());
    const double perPaintMs = (Clock::seconds() - started) * 1000 / double(state.iterations());
    state.counters["refresh_ratio"] = perPaintMs / refreshMs;
}

// Runs `compositor` for the bench time while `frameSlots` get a new picture on every frame; reports the
// pictures composed per second against 30.
void runCompositor(benchmark::State &state, const std::shared_ptr<ProgramCompositor> &compositor,
                   const std::vector<std::shared_ptr<FrameSlot>> &frameSlots) {
    const double seconds = benchSetting("DORV_BENCH_SECONDS", 10);
    std::vector<PixelBufferRef> alternates{picture(60), picture(160)};
    std::atomic<bool> producing{true};
    // The producer thread swaps every slot between two pictures, so each tick has a changed
    // picture to compose.
    std::thread producer([&] {
        // Decoders publishing at 30 fps into every layer.
        int n = 0;
        const double start = Clock::seconds();
        while (producing) {
            for (const auto &slot : frameSlots)
                slot->write(alternates[std::size_t(n % 2)], false);
            ++n;
            // Each deadline is measured from the start and not from the last write. A late wake-up
            // therefore shortens the next wait instead of slowing the 30 per second rate.
            const double next = start + n / 30.0;
            // Sleeping in 1 ms steps lets the thread see producing turn false within about a
            // millisecond.
            while (producing && Clock::seconds() < next)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    for (auto _ : state) {
        compositor->start();
        // Waiting for the first composition keeps warm-up work, such as context and texture setup,
        // out of the measured window.
        while (compositor->compositions() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const std::int64_t before = compositor->compositions();
        const double started = Clock::seconds();
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        const double elapsed = Clock::seconds() - started;
        // For example, 291 compositions over 10.0 s give composed_fps 29.1 and fps_ratio 0.97.
        const double composed = double(compositor->compositions() - before);
        // The compositor is stopped and waited on (the argument 10 is passed as is) before the
        // next iteration restarts it.
        compositor->stop();
        compositor->waitUntilStopped(10);
        // With UseManualTime, the reported time is the measured window and not the whole
        // iteration.
        state.SetIterationTime(elapsed);
        state.counters["composed_fps"] = composed / elapsed;
        state.counters["fps_ratio"] = composed / elapsed / 30;
    }
    // The producer captures alternates and frameSlots by reference, so it is stopped and joined
    // before this function returns and those values are destroyed.
    producing = false;
    producer.join();
}

std::shared_ptr<ProgramCompositor> fullHdCompositor() {
    // The size callback ignores its two arguments and always returns 1920x1080; 30 is the
    // compositor's rate.
    return std::make_shared<ProgramCompositor>([](int, int) { return std::pair{1920, 1080}; }, 30);
}

void BM_AuxMultiviewCompositor(benchmark::State &state) {
    // Eight inputs whose layers draw pictures a decoder keeps replacing.
    std::vector<std::shared_ptr<FrameSlot>> frameSlots;
    Inputs inputs(8);
    for (auto &renderer : inputs.renderers) {
        auto slot = std::make_shared<FrameSlot>();
        slot->write(picture(30), false);
        // Each input's first layer draws from its own slot as a static frame; after publish(), the
        // producer's new pictures reach the composition.
        renderer->layers()[0]->setStaticFrame(slot);
        renderer->layers()[0]->publish();
        frameSlots.push_back(slot);
    }
    auto source = std::make_shared<MultiviewSource>();
    source->state.mutate([&](MultiviewSource::State &s) {
        s.enabled = true;
        s.tiles = inputs.tiles("Câmera");
    });
    source->renderOverlay();
    // The multiview's program and preview taps are added to the producer's list, so they change on
    // every tick like the eight inputs.
    frameSlots.push_back(source->programTap);
    frameSlots.push_back(source->previewTap);
    auto compositor = fullHdCompositor();
    // The lambda captures the shared pointer by value, so the source stays alive for as long as
    // the compositor holds this callback. The returned 0.0 is passed back unchanged.
    compositor->source = [source](std::vector<LayerInput> &layers) {
        source->fill(0, layers);
        return 0.0;
    };
    runCompositor(state, compositor, frameSlots);
    std::vector<LayerInput> layers;
    // One more fill after the run records how many layers each composition contained.
    source->fill(0, layers);
    state.counters["layers"] = double(layers.size());
}

void BM_ProgramCompositorTenLayers(benchmark::State &state) {
    std::vector<std::shared_ptr<FrameSlot>> frameSlots;
    std::vector<LayerInput> layers;
    // Ten full-screen layers, each with its own slot, give the same layer load as the aux case
    // without the multiview.
    for (int i = 0; i < 10; ++i) {
        auto slot = std::make_shared<FrameSlot>();
        slot->write(picture(30), false);
        LayerInput input;
        input.layer.x = 0;
        input.layer.y = 0;
        input.layer.width = 1920;
        input.layer.height = 1080;
        input.frame = slot;
        frameSlots.push_back(slot);
        layers.push_back(input);
    }
    auto compositor = fullHdCompositor();
    // layers is captured by copy and copied into out on every tick, so every composition gets all
    // ten inputs.
    compositor->source = [layers](std::vector<LayerInput> &out) {
        out = layers;
        return 0.0;
    };
    runCompositor(state, compositor, frameSlots);
    state.counters["layers"] = double(layers.size());
}

BENCHMARK(BM_MultiviewFill)->Arg(64)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MultiviewOverlay)->Arg(64)->Unit(benchmark::kMillisecond);
// A single iteration is run, because each one already lasts DORV_BENCH_SECONDS.
BENCHMARK(BM_AuxMultiviewCompositor)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_ProgramCompositorTenLayers)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv) {
    return runRenderBenchmarks(argc, argv);
}
