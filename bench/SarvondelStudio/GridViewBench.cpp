// The grid view model and the grid view on a full grid (16 layers × 100 columns): a rebuild, the clock
// pass with 16 layers playing, and a repaint of every visible cell at size "G" in a 3840-wide window.
// The counter "frameRatio" is the main thread's CPU time of one run divided by one frame at 60 Hz
// (16.7 ms); "wallFrameRatio" the same with wall time. Goals: the clock pass below 0.02, the rebuild
// below 0.3, the repaint below 1.
#include "DorvCore/composition/CompositionEdits.h"
#include "DorvCore/composition/CompositionSettings.h"
#include "DorvCore/model/Project.h"
#include "DorvCore/model/ProjectMode.h"
#include "SarvondelStudio/foundation/AppSettings.h"
#include "SarvondelStudio/grid/CompositionEngine.h"
#include "SarvondelStudio/grid/CompositionViewModel.h"
#include "SarvondelStudio/grid/views/CompositionGridView.h"
#include "SarvondelStudio/main/MainViewModel.h"
#include "SarvondelStudio/project/ProjectController.h"

#include "core/ProcessRun.h"
#include "core/TempDir.h"

#include "BenchMain.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QThread>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>

using namespace dorv;

namespace {

constexpr double frameSeconds = 1.0 / 60;

// A 16 × 100 grid whose every cell plays one of 16 inputs of a short clip made by the ffmpeg program.
std::shared_ptr<Project> fullGrid(const std::filesystem::path &clip) {
    auto project = std::make_shared<Project>();
    project->settings->output->setCanvasSize({320, 180});
    for (int i = 0; i < 16; ++i)
        project->items.push_back(MediaItem::fromFile(clip.string()));
    auto grid = CompositionEdits::create(16, 100);
    grid->enabled = true;
    for (std::size_t l = 0; l < grid->layers.size(); ++l) {
        grid->layers[l]->transition = "Cut";
        for (std::size_t c = 0; c < grid->columns.size(); ++c)
            grid->layers[l]->cells.push_back(
                std::make_shared<CompositionCell>(grid->columns[c]->id, project->items[l]->id));
    }
    ProjectMode::start(*project->settings, ProjectMode::glimora);
    project->settings->composition = grid;
    return project;
}

struct Show {
    test::TempDir dir;
    AppSettings settings;
    std::unique_ptr<MainViewModel> vm;
    CompositionViewModel *grid = nullptr;
    Show() {
        auto clip = dir.file("clip.mp4");
        auto made =
            test::runProcess({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x180:rate=25", "-t",
                              "20", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", clip.string()});
        if (made.exitCode != 0)
            std::abort();
        settings.compositionCellSize = "G";
        vm = std::make_unique<MainViewModel>(settings);
        vm->document().loadProjectIntoUi(fullGrid(clip), std::nullopt, ProjectController::LoadMode::local);
        grid = vm->compositionVM.get();
        QCoreApplication::processEvents();
    }
    ~Show() { vm->shutdown(nullptr); }
    // Fires the first column and waits until all 16 layers play.
    void playAll() {
        auto model = vm->composition->model();
        vm->composition->triggerColumn(model->columns[0]->id, SyncEventCause::operator_);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (vm->composition->playingCount() < 16 && std::chrono::steady_clock::now() < deadline) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(2);
        }
    }
};

double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// All of the measured work runs on the main thread; its CPU time is what it costs the UI thread, and is
// steadier than wall time on a shared machine where the 16 decoders run beside it. Both are reported.
template <typename Work> void timed(benchmark::State &state, Work &&work) {
    double cpu = 0, wall = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        double cpuStart = threadSeconds();
        work();
        double used = threadSeconds() - cpuStart;
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(used);
        cpu += used;
        wall += seconds;
    }
    double n = state.iterations() ? double(state.iterations()) : 1;
    state.counters["frameRatio"] = cpu / n / frameSeconds;
    state.counters["wallFrameRatio"] = wall / n / frameSeconds;
}

void bmRefresh(benchmark::State &state) {
    Show show;
    timed(state, [&] { show.grid->refresh(); });
}
BENCHMARK(bmRefresh)->UseManualTime()->Unit(benchmark::kMillisecond);

void bmTickWith16Playing(benchmark::State &state) {
    Show show;
    show.playAll();
    state.counters["playing"] = show.vm->composition->playingCount();
    timed(state, [&] { show.grid->tick(); });
}
BENCHMARK(bmTickWith16Playing)->UseManualTime()->Unit(benchmark::kMillisecond);

void bmRepaintVisibleGrid(benchmark::State &state) {
    Show show;
    show.playAll();
    show.grid->tick();
    CompositionGridView view(*show.grid, GridViewHooks{});
    view.resize(3840, 1500);
    view.show();
    QCoreApplication::processEvents();
    QWidget *viewport = view.body()->viewport();
    QImage image(viewport->size(), QImage::Format_ARGB32_Premultiplied);
    timed(state, [&] {
        QPainter painter(&image);
        view.body()->paintAll(painter, viewport->rect());
    });
}
BENCHMARK(bmRepaintVisibleGrid)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    PrivateDataHome home;
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
