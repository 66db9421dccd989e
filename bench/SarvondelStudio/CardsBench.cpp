// The animated test card's per-tick cost against a whole-picture copy, 20 running timers on their
// refresh, and one wide text render against the frame interval at 60 fps.
#include "DorvCore/model/CompositeLayer.h"
#include "DorvCore/model/MediaItem.h"
#include "SarvondelStudio/cards/TestCardFrames.h"
#include "SarvondelStudio/cards/TextLayerPainter.h"
#include "SarvondelStudio/cards/TimerHub.h"
#include "SarvondelStudio/render/FrameSlot.h"

#include <QGuiApplication>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

using namespace dorv;

namespace {

std::shared_ptr<cards::TestCardFrames> readyCard(int width, int height) {
    // The wall clock moves a frame per tick, so the time code's frame digits change on every tick.
    auto card = cards::TestCardFrames::make(width, height, [now = 50000.0]() mutable { return now += 0.02; });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!card->ready() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    return card;
}

// Per tick at 3840 x 2160: the pool hands back buffers seen before, so only the sweeps are restored and
// only the digits and boxes that changed are drawn again.
void BM_TestCardAdvance4K(benchmark::State &state) {
    auto card = readyCard(3840, 2160);
    std::int64_t tick = 0;
    for (int i = 0; i < 20; ++i)
        card->advance(tick++, card->stillFps());
    for (auto _ : state)
        card->advance(tick++, card->stillFps());
}
BENCHMARK(BM_TestCardAdvance4K)->Unit(benchmark::kMicrosecond);

// The peer: one copy of the whole 3840 x 2160 BGRA picture.
void BM_WholePictureCopy4K(benchmark::State &state) {
    std::vector<std::uint8_t> from(std::size_t(3840) * 2160 * 4, 1), to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_WholePictureCopy4K)->Unit(benchmark::kMicrosecond);

// 20 running countdowns refreshed at 10 Hz over 10 simulated seconds, each shown by a painter: the
// counter gives renders per changed second (goal 1).
void BM_TwentyTimersTenSeconds(benchmark::State &state) {
    for (auto _ : state) {
        EventTimer::Date now(std::chrono::seconds(1'800'000'000));
        UiClock clock;
        cards::TimerHub hub(
            &clock, [&] { return now; }, [] { return 0.0; });
        std::vector<std::shared_ptr<MediaItem>> items;
        for (int i = 0; i < 20; ++i) {
            auto item = std::make_shared<MediaItem>();
            item->kind = MediaKind::composite;
            item->name = "Input " + std::to_string(i);
            item->layers = {std::make_shared<CompositeLayer>([](LayerData &d) {
                d.kind = LayerSourceKind::timer;
                d.timerSeconds = 600;
                d.width = 400;
                d.height = 100;
            })};
            items.push_back(item);
        }
        hub.sync(items);
        std::vector<std::shared_ptr<cards::TextLayerPainter>> painters;
        for (auto &timer : hub.all()) {
            timer->start();
            painters.push_back(cards::TextLayerPainter::make(timer->definition(), timer));
        }
        std::vector<std::int64_t> before;
        for (auto &p : painters)
            before.push_back(p->frame()->version());
        for (int step = 0; step < 100; ++step) {
            now += std::chrono::milliseconds(100);
            clock.tick();
            clock.tick();
        }
        std::int64_t renders = 0;
        for (std::size_t i = 0; i < painters.size(); ++i)
            renders += painters[i]->frame()->version() - before[i];
        state.counters["renders_per_changed_second"] = double(renders) / (20.0 * 10.0);
    }
}
BENCHMARK(BM_TwentyTimersTenSeconds)->Unit(benchmark::kMillisecond)->Iterations(3);

// One 1920 x 200 text render, as a share of the 16.7 ms frame interval at 60 fps.
void BM_WideTextRender(benchmark::State &state) {
    auto layer = std::make_shared<CompositeLayer>([](LayerData &d) {
        d.kind = LayerSourceKind::text;
        d.width = 1920;
        d.height = 200;
    });
    auto painter = cards::TextLayerPainter::make(layer, nullptr);
    int n = 0;
    for (auto _ : state) {
        layer->set(&LayerData::source, "Intervalo de " + std::to_string(n++) + " minutos");
        painter->render();
    }
    state.counters["share_of_60fps_frame"] = benchmark::Counter(
        double(state.iterations()) / 60.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_WideTextRender)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
