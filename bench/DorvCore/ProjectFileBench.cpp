// Saving and opening a large project (500 inputs, a 16 x 100 grid) and taking its undo snapshot, which
// runs after every settled change and must stay well under one 50 ms tick of the UI clock.
#include "DorvCore/composition/CompositionEdits.h"
#include "DorvCore/model/Project.h"
#include "DorvCore/projectfile/ProjectSerializer.h"
#include "DorvCore/projectfile/ProjectState.h"

#include "core/TempDir.h"

#include <benchmark/benchmark.h>

using namespace dorv;

namespace {

// The prefix of every media path and of the save path passed to serialize.
const std::string folder = "/shows/Grande";

// The item kind is chosen by i % 10. Remainder 8 gives a composite with four file layers,
// remainder 9 gives a capture, and the rest are files with full metadata. That makes 50
// composites, 50 captures and 400 files.
std::shared_ptr<Project> largeProject() {
    auto project = std::make_shared<Project>();
    project->name = "Grande";
    for (int i = 0; i < 500; ++i) {
        std::shared_ptr<MediaItem> item;
        if (i % 10 == 8) {
            item = MediaItem::fromComposite("Mosaico " + std::to_string(i));
            for (int l = 0; l < 4; ++l)
                item->layers.push_back(std::make_shared<CompositeLayer>([&](LayerData &data) {
                    data.kind = LayerSourceKind::file;
                    data.source = folder + "/Media/camada" + std::to_string(l) + ".mov";
                }));
        } else if (i % 10 == 9) {
            item = MediaItem::fromCapture("fmt://v4l2?device=/dev/video0", "Câmera " + std::to_string(i));
        } else {
            item = MediaItem::fromFile(folder + "/Media/clipe" + std::to_string(i) + ".mov");
            item->duration = 60 + i;
            item->width = 1920;
            item->height = 1080;
            item->fps = 29.97;
            item->codec = "h264";
            item->geometry = InputGeometry(0, 0, 960, 540);
        }
        project->items.push_back(item);
    }
    // Each cell takes item (l * 100 + c) % 500; for example, layer 7, column 42 takes 742 % 500 =
    // 242. Layers 0 to 4 together reach all 500 items, and the pattern repeats every five layers.
    auto grid = CompositionEdits::create(16, 100);
    for (std::size_t l = 0; l < grid->layers.size(); ++l)
        for (std::size_t c = 0; c < grid->columns.size(); ++c) {
            auto cell = std::make_shared<CompositionCell>();
            cell->columnId = grid->columns[c]->id;
            cell->itemId = project->items[(l * 100 + c) % project->items.size()]->id;
            grid->layers[l]->cells.push_back(cell);
        }
    grid->enabled = true;
    // The grid is stored in the project settings, which serialize and capture both receive.
    project->settings->composition = grid;
    return project;
}

void bmSerialize(benchmark::State &state) {
    auto project = largeProject();
    std::size_t bytes = 0;
    for (auto _ : state) {
        // Only the text is produced, and no file is written. bytes keeps the size from the last
        // iteration, which is reported as a counter.
        std::string text = ProjectSerializer::serialize(*project, folder + "/Grande.dorv");
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(bmSerialize)->Unit(benchmark::kMillisecond);

void bmSave(benchmark::State &state) {
    auto project = largeProject();
    test::TempDir dir;
    // Each iteration overwrites the same file inside the temporary folder.
    const std::string path = dir.file("Grande.dorv").string();
    for (auto _ : state)
        ProjectSerializer::save(*project, path);
}
BENCHMARK(bmSave)->Unit(benchmark::kMillisecond);

void bmOpen(benchmark::State &state) {
    test::TempDir dir;
    const std::string path = dir.file("Grande.dorv").string();
    // The file is written once before the loop, and every iteration loads that same file.
    ProjectSerializer::save(*largeProject(), path);
    for (auto _ : state)
        benchmark::DoNotOptimize(ProjectSerializer::load(path));
}
BENCHMARK(bmOpen)->Unit(benchmark::kMillisecond);

void bmSnapshotKey(benchmark::State &state) {
    auto project = largeProject();
    // The snapshot is taken from the items and the settings, not from the whole project.
    for (auto _ : state)
        benchmark::DoNotOptimize(ProjectState::capture(project->items, *project->settings));
}
BENCHMARK(bmSnapshotKey)->Unit(benchmark::kMillisecond);

} // namespace
