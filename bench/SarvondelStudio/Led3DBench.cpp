// The LED 3D preview.
//  - BM_Led3DPreviewFps/N: a 1280 x 720 3D view of N screens of 20 x 10 cabinets while its presenter brings a
//    new 1920 x 1080 picture for every frame, against the program rate of 30 (counter fps_ratio = frames
//    drawn per second / 30), over DORV_BENCH_SECONDS seconds (5 by default).
//  - BM_FlatPreviewFps: a flat FrameView of the same size and presenter in the same run, for comparison.
//  - BM_Led3DSceneBuildUpload/C: building the scene of one screen of C cabinets (20 x 10 = 200, 400 x 200 =
//    80000) and uploading its buffers, against one 60 fps interval (counter interval_ratio = time / 16.7 ms),
//    with the vertices built and the process's peak memory (run one size per process for a clean peak);
//    build_cpu_ratio is the building alone in this thread's CPU time, which a loaded machine does not inflate;
//    upload_ratio is the upload alone, the part that stays on the UI thread when the build runs on a worker,
//    and upload_cpu_ratio the same in this thread's CPU time.
// Run under an X server (xvfb-run) with LIBGL_ALWAYS_SOFTWARE=1 for llvmpipe figures.
#include "DorvCore/led3d/Led3DScene.h"
#include "DorvCore/led3d/Led3DSettings.h"
#include "DorvCore/util/Clock.h"
#include "SarvondelStudio/led3dview/Led3DPipelines.h"
#include "SarvondelStudio/led3dview/Led3DViewState.h"
#include "SarvondelStudio/led3dview/views/Led3DView.h"
#include "SarvondelStudio/render/FrameView.h"
#include "SarvondelStudio/render/GpuContext.h"
#include "SarvondelStudio/render/ProgramCompositor.h"

#include "BenchMain.h"
#include "BenchSettings.h"

#include <QOpenGLFunctions_3_3_Core>
#include <benchmark/benchmark.h>

#include <ctime>
#include <fstream>
#include <string>

using namespace dorv;

namespace {

constexpr double intervalMs = 1000.0 / 60;

class ManualSource : public ComposedFrameSource {
public:
    SignalToken subscribe(Handler handler) override {
        handler_ = std::move(handler);
        return SignalToken([this] { handler_ = nullptr; });
    }
    void deliver(const PixelBufferRef &picture) {
        if (handler_)
            handler_(picture, ++index_);
    }

private:
    Handler handler_;
    std::int64_t index_ = 0;
};

std::shared_ptr<Led3DSettings> screens(int count, std::int64_t columns, std::int64_t rows) {
    auto settings = std::make_shared<Led3DSettings>();
    settings->screens.emplace();
    for (int k = 0; k < count; ++k) {
        auto screen = std::make_shared<Led3DScreen>();
        screen->columns = columns;
        screen->rows = rows;
        screen->x = (k - (count - 1) / 2.0) * (double(columns) * 0.5 + 0.5);
        settings->screens->push_back(screen);
    }
    return settings;
}

// Frames a view draws per second while every frame brings a new picture.
template <typename View> double framesPerSecond(View &view, ManualSource &source, int (*drawn)(const View &)) {
    const double seconds = benchSetting("DORV_BENCH_SECONDS", 5);
    pumpUntil([&] { return drawn(view) > 0; }, 30);
    const int before = drawn(view);
    const double started = Clock::seconds();
    while (Clock::seconds() - started < seconds) {
        const int now = drawn(view);
        source.deliver(PixelBuffer::create(PixelFormat::bgra, 1920, 1080));
        pumpUntil([&] { return drawn(view) > now; }, 10);
    }
    return double(drawn(view) - before) / (Clock::seconds() - started);
}

void BM_Led3DPreviewFps(benchmark::State &state) {
    ManualSource source;
    auto presenter = std::make_shared<FramePresenter>(source);
    auto viewState = std::make_shared<Led3DViewState>();
    Led3DView view;
    view.resize(1280, 720);
    view.setState(viewState);
    view.setPresenter(presenter);
    view.setScene(Led3DScene::build(screens(int(state.range(0)), 20, 10).get(), 1920, 1080, true));
    view.show();
    for (auto _ : state) {
        const double fps = framesPerSecond<Led3DView>(view, source, [](const Led3DView &v) { return v.draws(); });
        state.counters["fps"] = fps;
        state.counters["fps_ratio"] = fps / 30;
    }
}

void BM_FlatPreviewFps(benchmark::State &state) {
    ManualSource source;
    auto presenter = std::make_shared<FramePresenter>(source);
    FrameView view;
    view.resize(1280, 720);
    view.setPresenter(presenter);
    view.show();
    for (auto _ : state) {
        const double fps = framesPerSecond<FrameView>(view, source, [](const FrameView &v) { return v.draws(); });
        state.counters["fps"] = fps;
        state.counters["fps_ratio"] = fps / 30;
    }
}

// CPU time of this thread, seconds: the figure that a loaded machine does not inflate.
double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

double peakMegabytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024;
    return 0;
}

void BM_Led3DSceneBuildUpload(benchmark::State &state) {
    const std::int64_t cabinets = state.range(0);
    const std::int64_t columns = cabinets >= 80000 ? 400 : 20, rows = cabinets / columns;
    auto settings = screens(1, columns, rows);
    GpuThreadContext context;
    if (!context.valid() || !context.makeCurrent()) {
        state.SkipWithError("no GL context");
        return;
    }
    GlFunctions *gl = context.gl();
    std::size_t vertices = 0;
    double building = 0, uploading = 0, uploadingCpu = 0;
    const double started = Clock::seconds();
    for (auto _ : state) {
        const double begun = threadSeconds();
        auto scene = Led3DScene::build(settings.get(), 1920, 1080, true);
        building += threadSeconds() - begun;
        vertices = scene->vertexCount();
        const double uploadBegun = Clock::seconds(), uploadCpuBegun = threadSeconds();
        Led3DBuffers buffers(gl, *scene);
        gl->glFinish();
        uploading += Clock::seconds() - uploadBegun;
        uploadingCpu += threadSeconds() - uploadCpuBegun;
        benchmark::DoNotOptimize(buffers.parts().data());
    }
    const double perMs = (Clock::seconds() - started) * 1000 / double(state.iterations());
    state.counters["interval_ratio"] = perMs / intervalMs;
    state.counters["build_cpu_ratio"] = building * 1000 / double(state.iterations()) / intervalMs;
    state.counters["upload_ratio"] = uploading * 1000 / double(state.iterations()) / intervalMs;
    state.counters["upload_cpu_ratio"] = uploadingCpu * 1000 / double(state.iterations()) / intervalMs;
    state.counters["vertices"] = double(vertices);
    state.counters["peak_mb"] = peakMegabytes();
}

} // namespace

BENCHMARK(BM_Led3DPreviewFps)->Arg(1)->Arg(4)->Arg(16)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlatPreviewFps)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Led3DSceneBuildUpload)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Led3DSceneBuildUpload)->Arg(80000)->Iterations(2)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
    PrivateDataHome home;
    return runRenderBenchmarks(argc, argv);
}
