// The controller's work on a large show (500 inputs, a 16 x 100 grid) measured against one 50 ms tick
// of the UI clock: the undo snapshot after a change, the runtime policy over every input, a quiet save
// and binding the project to the application. The counter "tickRatio" is the time of one run divided
// by 50 ms; below 1 the work fits in one tick.
#include "DorvCore/composition/CompositionEdits.h"
#include "DorvCore/model/Project.h"
#include "SarvondelStudio/foundation/AppSettings.h"
#include "SarvondelStudio/main/MainViewModel.h"
#include "SarvondelStudio/medialist/InputsController.h"
#include "SarvondelStudio/project/ProjectController.h"

#include "core/TempDir.h"

#include "BenchMain.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

using namespace dorv;

namespace {

constexpr double tickSeconds = 0.050;

// Inputs whose files do not exist, so no decoder opens: what is measured is the controller's own work.
std::shared_ptr<Project> largeShow() {
    auto project = std::make_shared<Project>();
    project->name = "Grande";
    for (int i = 0; i < 500; ++i) {
        auto item = MediaItem::fromFile("/shows/Grande/Media/clipe" + std::to_string(i) + ".mov");
        item->duration = 60 + i;
        item->width = 1920;
        item->height = 1080;
        item->fps = 29.97;
        item->codec = "h264";
        project->items.push_back(item);
    }
    auto grid = CompositionEdits::create(16, 100);
    for (std::size_t l = 0; l < grid->layers.size(); ++l)
        for (std::size_t c = 0; c < grid->columns.size(); ++c) {
            auto cell = std::make_shared<CompositionCell>();
            cell->columnId = grid->columns[c]->id;
            cell->itemId = project->items[(l * 100 + c) % project->items.size()]->id;
            grid->layers[l]->cells.push_back(cell);
        }
    project->settings->composition = grid;
    return project;
}

// Times `work` once per iteration; `prepare` runs before each, untimed.
template <typename Work, typename Prepare> void timed(benchmark::State &state, Work &&work, Prepare &&prepare) {
    double total = 0;
    for (auto _ : state) {
        prepare();
        auto start = std::chrono::steady_clock::now();
        work();
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        total += seconds;
    }
    state.counters["tickRatio"] = state.iterations() ? total / double(state.iterations()) / tickSeconds : 0;
}

template <typename Work> void timed(benchmark::State &state, Work &&work) {
    timed(state, std::forward<Work>(work), [] {});
}

struct Show {
    AppSettings settings;
    MainViewModel vm{settings};
    Show() {
        settings.compositionLazyRuntimes = true;
        vm.document().loadProjectIntoUi(largeShow(), std::nullopt, ProjectController::LoadMode::local);
    }
};

void bmCaptureAndFlush(benchmark::State &state) {
    Show show;
    int n = 0;
    timed(state, [&] {
        int edit = n++;
        show.vm.project()->items[std::size_t(edit % 500)]->name = "Renomeado " + std::to_string(edit);
        show.vm.document().flushHistory();
    });
}
BENCHMARK(bmCaptureAndFlush)->UseManualTime()->Unit(benchmark::kMillisecond);

void bmRuntimePolicyToAll(benchmark::State &state) {
    Show show;
    timed(state, [&] { show.vm.inputs().applyRuntimePolicyToAll(); });
}
BENCHMARK(bmRuntimePolicyToAll)->UseManualTime()->Unit(benchmark::kMillisecond);

void bmQuietSave(benchmark::State &state) {
    Show show;
    test::TempDir dir;
    std::string path = dir.file("Grande.dorv").string();
    timed(state, [&] { show.vm.document().save(path, true); });
}
BENCHMARK(bmQuietSave)->UseManualTime()->Unit(benchmark::kMillisecond);

void bmLoadProjectIntoUi(benchmark::State &state) {
    AppSettings settings;
    MainViewModel vm(settings);
    std::shared_ptr<Project> project;
    timed(
        state, [&] { vm.document().loadProjectIntoUi(project, std::nullopt, ProjectController::LoadMode::local); },
        [&] { project = largeShow(); });
}
BENCHMARK(bmLoadProjectIntoUi)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    // The controller's files go to a private folder, never into the user's data folder.
    PrivateDataHome home;
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
