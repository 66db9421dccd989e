// The program compositor at 25, 30, 50 and 60 frames per second with four 1920x1080 layers, over
// DORV_BENCH_SECONDS seconds (30 by default): ticks delivered against the ticks due, frame indices
// skipped (dropped ticks), the longest gap between deliveries, and the compositions made while
// nothing changes (one). A second run changes one layer's picture on every tick and reports how
// often the compositor then recomposes and whether it keeps its rate on this machine's renderer.
#include "SarvondelStudio/render/GpuContext.h"
#include "SarvondelStudio/render/ProgramCompositor.h"

#include "DorvCore/model/CompositeCanvas.h"
#include "DorvCore/util/Clock.h"

#include "BenchSettings.h"

#include <QApplication>
#include <benchmark/benchmark.h>

#include <clocale>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>

using namespace dorv;

namespace {

double benchSeconds() {
    return benchSetting("DORV_BENCH_SECONDS", 30);
}

PixelBufferRef picture(int shade) {
    auto p = PixelBuffer::create(PixelFormat::bgra, 1920, 1080);
    for (int y = 0; y < 1080; ++y)
        std::memset(p->baseAddress() + std::size_t(y) * p->bytesPerRow(), shade + y % 64, 1920 * 4);
    return p;
}

void run(benchmark::State &state, bool changing) {
    double fps = double(state.range(0));
    double seconds = benchSeconds();
    auto program = std::make_shared<ProgramCompositor>([](int w, int h) { return std::pair{w, h}; }, fps);
    std::vector<std::shared_ptr<FrameSlot>> frameSlots;
    std::vector<LayerInput> layers;
    const QRectF places[4] = {QRectF(0, 0, 1920, 1080), QRectF(0, 0, 960, 540), QRectF(960, 0, 960, 540),
                              QRectF(480, 540, 960, 540)};
    for (int i = 0; i < 4; ++i) {
        auto slot = std::make_shared<FrameSlot>();
        slot->write(picture(40 * i), false);
        LayerInput input;
        input.layer.x = places[i].x();
        input.layer.y = places[i].y();
        input.layer.width = places[i].width();
        input.layer.height = places[i].height();
        input.layer.opacity = i == 3 ? 0.8 : 1;
        input.frame = slot;
        frameSlots.push_back(slot);
        layers.push_back(input);
    }
    program->source = [&layers](std::vector<LayerInput> &out) {
        out = layers;
        return 0.0;
    };
    std::vector<PixelBufferRef> alternates{picture(100), picture(150)};

    std::mutex lock;
    std::int64_t delivered = 0, skipped = 0, lastIndex = -1;
    double lastAt = 0, longestGap = 0;
    SignalToken token = program->subscribe([&](const PixelBufferRef &, std::int64_t index) {
        double now = Clock::seconds();
        std::lock_guard guard(lock);
        if (lastIndex >= 0) {
            skipped += std::max<std::int64_t>(0, index - lastIndex - 1);
            longestGap = std::max(longestGap, now - lastAt);
        }
        lastIndex = index;
        lastAt = now;
        ++delivered;
    });
    std::atomic<bool> producing{changing};
    std::thread producer([&] {
        // A decoder publishing a new picture into one layer at the compositor's rate.
        int n = 0;
        double start = Clock::seconds();
        while (producing) {
            frameSlots[1]->write(alternates[std::size_t(n % 2)], false);
            ++n;
            double next = start + n / fps;
            while (producing && Clock::seconds() < next)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });

    for (auto _ : state) {
        program->start();
        // Let the first composition (shader compilation, textures) happen before counting.
        while (program->compositions() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::int64_t composedBefore = program->compositions();
        std::int64_t deliveredBefore, skippedBefore;
        {
            std::lock_guard guard(lock);
            deliveredBefore = delivered;
            skippedBefore = skipped;
            longestGap = 0;
        }
        double started = Clock::seconds();
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        double elapsed = Clock::seconds() - started;
        program->stop();
        program->waitUntilStopped(10);
        std::lock_guard guard(lock);
        state.SetIterationTime(elapsed);
        state.counters["ticks_due"] = std::floor(elapsed * fps);
        state.counters["ticks_delivered"] = double(delivered - deliveredBefore);
        state.counters["indices_skipped"] = double(skipped - skippedBefore);
        state.counters["longest_gap_ms"] = longestGap * 1000;
        state.counters["compositions"] = double(program->compositions() - composedBefore);
        state.counters["measured_fps"] = program->measuredFps();
    }
    producing = false;
    producer.join();
    token.cancel();
}

void BM_ProgramCompositorStill(benchmark::State &state) {
    run(state, false);
}
void BM_ProgramCompositorOneLayerPlaying(benchmark::State &state) {
    run(state, true);
}

BENCHMARK(BM_ProgramCompositorStill)
    ->Arg(25)
    ->Arg(30)
    ->Arg(50)
    ->Arg(60)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_ProgramCompositorOneLayerPlaying)
    ->Arg(25)
    ->Arg(30)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C"); // numbers in filter texts, as the application sets it
    benchmark::Initialize(&argc, argv);
    GpuContext::shared();
    CompositeCanvas::set(1920, 1080);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
