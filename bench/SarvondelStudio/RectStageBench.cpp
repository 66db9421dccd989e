// The rectangle stage's overlay: one full paint of 64 slice rectangles (labels, dimming, the pixel grid
// and the selected rectangle's handles) at 800 % zoom into a window-sized image, as the stage paints it
// after every drag step. The counter "frameRatio" is the main thread's CPU time of one paint divided by
// one frame at 60 Hz (16.7 ms); below 1 leaves the frame to the rest of the UI.
#include "SarvondelStudio/advancedoutput/views/RectStage.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>

using namespace dorv;

namespace {

constexpr double frameSeconds = 1.0 / 60;

double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

void bmOverlay64At800(benchmark::State &state) {
    RectStage stage;
    stage.resize(1200, 800);
    stage.layoutStage();
    std::vector<StageRect> rects;
    for (int i = 0; i < 64; ++i) {
        StageRect r;
        // An 8 × 8 grid of 240 × 135 slices over the 1920 × 1080 canvas, every third one off.
        r.rect = {(i % 8) * 240, (i / 8) * 135, 240, 135};
        r.label = "Fatia " + std::to_string(i + 1);
        r.enabled = i % 3 != 0;
        r.fitted = i % 2 == 0;
        r.naturalWidth = 240;
        r.naturalHeight = 135;
        rects.push_back(r);
    }
    stage.setRects(rects);
    stage.setSelectedIndex(27);
    stage.setDimOutside(state.range(1) != 0);
    // 800 %: eight view points per canvas pixel, around the canvas centre; else fitted.
    double zoom = state.range(0) ? 8 / stage.viewport()->fitScale() : 1;
    stage.viewport()->set(zoom, 0, 0);
    QImage image(stage.size(), QImage::Format_ARGB32_Premultiplied);
    double cpu = 0;
    for (auto _ : state) {
        image.fill(Qt::transparent);
        double start = threadSeconds();
        QPainter painter(&image);
        stage.drawOverlay(painter);
        painter.end();
        double used = threadSeconds() - start;
        state.SetIterationTime(used);
        cpu += used;
    }
    state.counters["percent"] = stage.viewport()->percent();
    state.counters["frameRatio"] =
        cpu / double(std::max<benchmark::IterationCount>(state.iterations(), 1)) / frameSeconds;
}
BENCHMARK(bmOverlay64At800)
    ->ArgNames({"zoomed", "dim"})
    ->Args({1, 1})
    ->Args({1, 0})
    ->Args({0, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
