// The master's document path for a large show (500 inputs with composites and captures, a 16 x 100 grid):
// one publication after one input changed (building the document, diffing it against the last one,
// writing the patch, reading it on the slave and applying it to the slave's copy), and the slave's
// projection of the whole document. Both run on every change of the show and are reported as the share
// of one 50 ms tick of the UI clock they take ("tick" counter: CPU time per run / 50 ms; the goal is 0.2
// or less). The steps are also timed apart, with the whole document written as for a snapshot.
#include "DorvCore/composition/CompositionEdits.h"
#include "DorvCore/model/Project.h"
#include "DorvCore/sync/DocumentPatch.h"
#include "DorvCore/sync/SyncJson.h"
#include "DorvCore/syncdoc/SyncDocumentBuilder.h"
#include "DorvCore/syncdoc/SyncProjector.h"

#include <benchmark/benchmark.h>

using namespace dorv;

namespace {

constexpr double tickSeconds = 0.05;

std::shared_ptr<Project> largeProject() {
    auto project = std::make_shared<Project>();
    project->name = "Grande";
    for (int i = 0; i < 500; ++i) {
        std::shared_ptr<MediaItem> item;
        if (i % 10 == 8) {
            item = MediaItem::fromComposite("Mosaico " + std::to_string(i));
            for (int l = 0; l < 4; ++l)
                item->layers.push_back(std::make_shared<CompositeLayer>([&](LayerData &data) {
                    data.kind = l == 3 ? LayerSourceKind::ndi : LayerSourceKind::file;
                    data.source = l == 3 ? "PC (Saida)" : "/shows/Media/camada" + std::to_string(l) + ".mov";
                }));
        } else if (i % 10 == 9) {
            item = MediaItem::fromCapture("fmt://v4l2?video=usb-" + std::to_string(i % 4) + "&name=Cam", "Câmera");
        } else {
            item = MediaItem::fromFile("/shows/Media/clipe" + std::to_string(i) + ".mov");
            item->duration = 60 + i;
            item->width = 1920;
            item->height = 1080;
            item->fps = 29.97;
            item->codec = "h264";
        }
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
    grid->enabled = true;
    project->settings->composition = grid;
    return project;
}

std::optional<SyncFileRef> fileInfo(const std::string &path) {
    SyncFileRef info;
    info.size = std::int64_t(path.size()) * 1000003;
    info.modifiedUtc = 1714588200;
    info.key = "q1-0123456789abcdef0123456789abcdef";
    return info;
}

void tickRatio(benchmark::State &state) {
    state.counters["tick"] = benchmark::Counter(double(state.iterations()) * tickSeconds,
                                                benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void bmPublication(benchmark::State &state) {
    auto project = largeProject();
    const Uuid docId = Uuid::random();
    auto base = SyncDocumentBuilder::build(*project, docId, nullptr, fileInfo);
    base->rev = 1;
    auto mirror = std::make_shared<SyncDocument>(SyncJson::decode<SyncDocument>(SyncJson::encode(*base)));
    int round = 0;
    for (auto _ : state) {
        project->items[std::size_t(round % 500)]->outPoint = 1 + round % 7; // one change per publication
        ++round;
        auto next = SyncDocumentBuilder::build(*project, docId, nullptr, fileInfo);
        auto patch = DocumentDiffer::diff(*base, *next);
        std::string wire = SyncJson::encode(*patch);
        if (!DocumentPatcher::apply(*mirror, SyncJson::decode<DocPatchBody>(wire)))
            state.SkipWithError("patch refused");
        next->rev = patch->rev;
        base = next;
    }
    tickRatio(state);
}
BENCHMARK(bmPublication)->Unit(benchmark::kMillisecond);

void bmProjection(benchmark::State &state) {
    auto project = largeProject();
    auto doc = SyncDocumentBuilder::build(*project, Uuid::random(), nullptr, fileInfo);
    ProjectionMemory memory;
    int found = 0;
    auto locate = [&](const SyncFileRef &ref) -> std::optional<std::string> {
        ++found;
        return ref.path;
    };
    auto resolve = [](const ResourceRef &ref) { return ResourceResolution{ResourceState::same, ref.remote}; };
    for (auto _ : state)
        benchmark::DoNotOptimize(SyncProjector::project(*doc, locate, resolve, &memory));
    benchmark::DoNotOptimize(found);
    tickRatio(state);
}
BENCHMARK(bmProjection)->Unit(benchmark::kMillisecond);

} // namespace

namespace {

// The four steps apart, to show where the time of a publication goes.
void bmStep(benchmark::State &state) {
    auto project = largeProject();
    const Uuid docId = Uuid::random();
    auto base = SyncDocumentBuilder::build(*project, docId, nullptr, fileInfo);
    project->items[3]->outPoint = 5;
    auto next = SyncDocumentBuilder::build(*project, docId, nullptr, fileInfo);
    auto patch = DocumentDiffer::diff(*base, *next);
    const std::string wire = SyncJson::encode(*patch);
    for (auto _ : state) {
        switch (state.range(0)) {
        case 0:
            benchmark::DoNotOptimize(SyncDocumentBuilder::build(*project, docId, nullptr, fileInfo));
            break;
        case 1:
            benchmark::DoNotOptimize(SyncJson::encode(*next));
            break;
        case 2:
            benchmark::DoNotOptimize(DocumentDiffer::diff(*base, *next));
            break;
        default: {
            state.PauseTiming();
            auto mirror = std::make_shared<SyncDocument>(SyncJson::decode<SyncDocument>(SyncJson::encode(*base)));
            state.ResumeTiming();
            benchmark::DoNotOptimize(DocumentPatcher::apply(*mirror, SyncJson::decode<DocPatchBody>(wire)));
        }
        }
    }
    tickRatio(state);
}
BENCHMARK(bmStep)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->ArgName("build0_encodeDoc1_diff2_apply3")
    ->Unit(benchmark::kMillisecond);

} // namespace
