// The sync work of one 50 ms tick of the UI clock on a large show: the master's live-state capture
// followed by the slave's live-state pass over the same state, with 500 and 2000 inputs of which every
// second one is away from rest (audio on), so both sides walk every input. The counter "tickRatio" is
// the time of one capture and one pass divided by 50 ms (the goal is 0.2 or less at 500 inputs).
#include "DorvCore/model/Project.h"
#include "SarvondelStudio/foundation/AppSettings.h"
#include "SarvondelStudio/main/MainViewModel.h"
#include "SarvondelStudio/medialist/InputsController.h"
#include "SarvondelStudio/medialist/MediaItemViewModel.h"
#include "SarvondelStudio/project/ProjectController.h"
#include "SarvondelStudio/sync/SyncApplier.h"
#include "SarvondelStudio/sync/SyncPublisher.h"
#include "SarvondelStudio/sync/SyncViewModel.h"

#include "BenchMain.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

using namespace dorv;

namespace {

constexpr double tickSeconds = 0.050;

// Inputs whose files do not exist, so no decoder opens: what is measured is the sync side's own work.
std::shared_ptr<Project> show(int inputs) {
    auto project = std::make_shared<Project>();
    project->name = "Grande";
    for (int i = 0; i < inputs; ++i)
        project->items.push_back(MediaItem::fromFile("/shows/Grande/Media/clipe" + std::to_string(i) + ".mov"));
    return project;
}

void bmCaptureAndApplyLive(benchmark::State &state) {
    AppSettings settings;
    MainViewModel vm(settings);
    vm.document().loadProjectIntoUi(show(int(state.range(0))), std::nullopt, ProjectController::LoadMode::local);
    const auto rows = vm.inputs().items();
    for (std::size_t i = 0; i < rows.size(); i += 2)
        rows[i]->setAudioOn(true);
    SyncApplier &applier = vm.sync().applier();
    double total = 0;
    double now = 1;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        LiveState live = LiveStateBuilder::capture(vm.sync().host(), now++);
        applier.applyLive(live);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        total += seconds;
    }
    state.counters["tickRatio"] = state.iterations() ? total / double(state.iterations()) / tickSeconds : 0;
    vm.shutdown(nullptr);
}
BENCHMARK(bmCaptureAndApplyLive)->Arg(500)->Arg(2000)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    // The controller's files go to a private folder, and no sync engine listens during the run.
    PrivateDataHome home;
    ::setenv("DORV_DISABLE_SYNC", "1", 1);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
