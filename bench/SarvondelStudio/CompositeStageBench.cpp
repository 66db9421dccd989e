// The composite editor's stage picture against the program picture, and how soon a drag step shows.
//
// BM_StagePictures: a composite input of eight 1080p H.264 layers open in the editor; the editor's own
// compositor (30 fps, the stage picture) and a program compositor of the 1920 × 1080 canvas drawing the
// same runtimes (DORV_BENCH_LAYERS of them for a lighter run) side by side for DORV_BENCH_SECONDS (10 by
// default) fitted, then as long again with
// the stage zoomed in at a 4096-pixel request. Counters: pictures per second of each, their ratio
// (goal ≥ 1 fitted) and the stage's rate over 30.
//
// BM_DragStepToPicture: two colour layers over one video layer; the top box is moved as one drag step
// moves it, and the time until the stage picture shows it at the new place is measured, in 30 fps
// intervals (goal ≤ 2), over DORV_BENCH_STEPS steps (20 by default).
#include "DorvCore/model/CompositeCanvas.h"
#include "DorvCore/model/CompositeLayer.h"
#include "DorvCore/model/MediaItem.h"
#include "DorvCore/util/Clock.h"
#include "SarvondelStudio/compositeeditor/CompositeEditorModel.h"
#include "SarvondelStudio/medialist/MediaItemViewModel.h"
#include "SarvondelStudio/render/CompositeRenderer.h"
#include "SarvondelStudio/render/LayerInput.h"
#include "SarvondelStudio/render/LayerRuntime.h"
#include "SarvondelStudio/render/PixelBuffer.h"
#include "SarvondelStudio/render/ProgramCompositor.h"
#include "SarvondelStudio/render/RuntimeReaper.h"

#include "core/ProcessRun.h"
#include "core/TempDir.h"

#include "BenchMain.h"
#include "BenchSettings.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <vector>

using namespace dorv;

namespace {

class BenchHost final : public CompositeEditorHost {
public:
    std::vector<std::shared_ptr<MediaItemViewModel>> items() const override { return {}; }
    bool editorCenterOrigin() const override { return false; }
    void setEditorCenterOrigin(bool) override {}
    std::optional<std::vector<PlacePreset>> placePresets() const override { return std::nullopt; }
    void setPlacePresets(std::optional<std::vector<PlacePreset>>) override {}
    void syncTimers() override {}
    RuntimeReaper *reaper() override { return &reaper_; }

private:
    RuntimeReaper reaper_;
};

test::TempDir &folder() {
    static test::TempDir dir;
    return dir;
}

std::string makeClip(int width, int height, double seconds) {
    std::string path = folder().file("clip" + std::to_string(height) + ".mp4").string();
    std::string size = std::to_string(width) + "x" + std::to_string(height);
    auto made = test::runProcess({"ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                  "testsrc2=size=" + size + ":rate=30", "-t", std::to_string(seconds), "-c:v",
                                  "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", path});
    if (made.exitCode != 0)
        throw std::runtime_error("the ffmpeg program could not make the clip: " + made.err);
    return path;
}

std::shared_ptr<CompositeLayer> layer(LayerSourceKind kind, const std::string &source, double x, double y, double w,
                                      double h) {
    return std::make_shared<CompositeLayer>([&](LayerData &d) {
        d.kind = kind;
        d.source = source;
        d.loop = true;
        d.x = x;
        d.y = y;
        d.width = w;
        d.height = h;
    });
}

std::shared_ptr<CompositeEditorModel> openEditor(std::vector<std::shared_ptr<CompositeLayer>> layers) {
    auto item = MediaItem::fromComposite("Banco");
    item->layers = std::move(layers);
    auto model =
        CompositeEditorModel::create(std::make_shared<MediaItemViewModel>(item), std::make_shared<BenchHost>(), false);
    model->start();
    return model;
}

void BM_StagePictures(benchmark::State &state) {
    double seconds = benchSetting("DORV_BENCH_SECONDS", 10);
    std::string clip = makeClip(1920, 1080, 4);
    std::vector<std::shared_ptr<CompositeLayer>> layers;
    int count = int(benchSetting("DORV_BENCH_LAYERS", 8));
    for (int i = 0; i < count; ++i)
        layers.push_back(layer(LayerSourceKind::file, clip, (i % 4) * 480.0, (i / 4) * 540.0, 480, 540));
    auto model = openEditor(std::move(layers));
    auto program = std::make_shared<ProgramCompositor>([](int w, int h) { return std::make_pair(w, h); }, 30);
    auto runtimes = model->renderer()->snapshot();
    program->source = [runtimes](std::vector<LayerInput> &inputs) {
        for (const auto &runtime : runtimes) {
            LayerInput input;
            input.layer = runtime->definition->snapshot();
            input.frame = runtime->compositorFrame();
            inputs.push_back(std::move(input));
        }
        return 0.0;
    };
    program->start();
    pumpUntil([&] { return model->presenter()->latest().picture && program->compositions() > 0; }, 30);

    auto measure = [&](double length) {
        std::int64_t stage0 = model->compositor()->compositions(), program0 = program->compositions();
        double start = Clock::seconds();
        pumpUntil([] { return false; }, length);
        double elapsed = Clock::seconds() - start;
        return std::make_pair(double(model->compositor()->compositions() - stage0) / elapsed,
                              double(program->compositions() - program0) / elapsed);
    };
    for (auto _ : state) {
        auto [fittedStage, fittedProgram] = measure(seconds);
        // Zoomed in: the middle of the canvas at the largest request the stage makes.
        model->compositor()->setPendingView(4096, 2304, QRectF(480, 270, 960, 540));
        auto [zoomedStage, zoomedProgram] = measure(seconds);
        state.SetIterationTime(2 * seconds);
        state.counters["stage_fps_fitted"] = fittedStage;
        state.counters["program_fps_fitted"] = fittedProgram;
        state.counters["ratio_fitted"] = fittedProgram > 0 ? fittedStage / fittedProgram : 0;
        state.counters["ratio_fitted_to_30"] = fittedStage / 30;
        state.counters["stage_fps_zoomed"] = zoomedStage;
        state.counters["program_fps_zoomed"] = zoomedProgram;
        state.counters["ratio_zoomed"] = zoomedProgram > 0 ? zoomedStage / zoomedProgram : 0;
        state.counters["ratio_zoomed_to_30"] = zoomedStage / 30;
    }
    program->stop();
    program->waitUntilStopped(5);
    model->close();
}

// Whether the stage picture shows green at canvas point (x, y).
bool greenAt(const PixelBuffer &picture, double x, double y) {
    double sx = picture.width() / (1.2 * 1920), sy = picture.height() / (1.2 * 1080);
    int px = int((x + 192) * sx), py = int((y + 108) * sy);
    const std::uint8_t *p = picture.baseAddress() + std::size_t(py) * picture.bytesPerRow() + std::size_t(px) * 4;
    return p[1] > 200 && p[2] < 60 && p[0] < 60;
}

void BM_DragStepToPicture(benchmark::State &state) {
    int steps = int(benchSetting("DORV_BENCH_STEPS", 20));
    std::string clip = makeClip(1280, 720, 4);
    auto model = openEditor({layer(LayerSourceKind::file, clip, 0, 0, 1920, 1080),
                             layer(LayerSourceKind::color, "#FFFF0000", 100, 600, 300, 300),
                             layer(LayerSourceKind::color, "#FF00FF00", 100, 100, 300, 300)});
    auto box = model->renderer()->layers()[2];
    pumpUntil(
        [&] {
            auto picture = model->presenter()->latest().picture;
            return picture && greenAt(*picture, 250, 250);
        },
        30);
    std::vector<double> intervals;
    for (auto _ : state) {
        for (int i = 0; i < steps; ++i) {
            double x = (i % 2 == 0) ? 1200 : 100;
            double start = Clock::seconds();
            box->definition->update([&](LayerData &d) { d.x = x; });
            bool shown = pumpUntil(
                [&] {
                    auto picture = model->presenter()->latest().picture;
                    return picture && greenAt(*picture, x + 150, 250);
                },
                10);
            intervals.push_back(shown ? (Clock::seconds() - start) * 30 : 300);
        }
        std::sort(intervals.begin(), intervals.end());
        state.SetIterationTime(1);
        state.counters["median_intervals"] = intervals[intervals.size() / 2];
        state.counters["worst_intervals"] = intervals.back();
    }
    model->close();
}

BENCHMARK(BM_StagePictures)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_DragStepToPicture)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv) {
    PrivateDataHome home;
    return runRenderBenchmarks(argc, argv);
}
