// Eight 1920x1080 layers (scaled, cropped, with alpha, one chroma-keyed) composed into a 1920x1080
// canvas by the frame compositor, side by side with the ffmpeg program's overlay filter chain
// composing the same eight layers. The compositor's "live" case uploads eight new pictures for every
// composition, as when every layer plays video; "still" draws pictures it already holds.
//
// The clip grid against the frame interval:
// - firing a column of 1, 4 and 8 layers of 1080p H.264, with runtimes kept warm and made cold, until
//   the first composed program picture shows every layer of the column, in 60 fps frame intervals, and
//   that figure over one composition of 8 live 1080p layers (the floor the renderer sets on this
//   machine). The first fire of each column is reported apart: it also pays what a runtime allocates
//   when it first plays and the textures the compositors make for pictures they have not met yet;
// - the engine's UI-clock tick (warm list, pool, cue) and one full refresh after a change with 8 layers
//   x 32 columns and every layer playing, as a share of the 16.7 ms interval, and one API snapshot of
//   that grid.
#include "SarvondelStudio/grid/CompositionEngine.h"
#include "SarvondelStudio/render/FrameCompositor.h"
#include "SarvondelStudio/render/GpuContext.h"
#include "SarvondelStudio/render/GpuTextureCache.h"

#include <QOpenGLFunctions_3_3_Core>

#include "DorvCore/composition/CompositionLayer.h"
#include "DorvCore/composition/CompositionSettings.h"
#include "DorvCore/model/AudioSettings.h"
#include "DorvCore/model/CompositeCanvas.h"
#include "DorvCore/model/MediaItem.h"
#include "DorvCore/model/TransitionSettings.h"
#include "DorvCore/util/Clock.h"
#include "SarvondelStudio/medialist/MediaItemViewModel.h"
#include "SarvondelStudio/render/ProgramCompositor.h"
#include "SarvondelStudio/switcher/SwitcherViewModel.h"
#include "core/ProcessRun.h"
#include "core/TempDir.h"

#include "BenchMain.h"
#include "BenchSettings.h"

#include <QApplication>
#include <QThread>
#include <benchmark/benchmark.h>

#include <clocale>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace dorv;

namespace {

constexpr int W = 1920, H = 1080;
constexpr int ffmpegFrames = 60;

// A test picture: a gradient in a colour of its own, with a green screen around a box for the keyed
// layer and a soft alpha edge for the layer with alpha.
PixelBufferRef makePicture(int index, bool greenScreen, bool alpha) {
    auto picture = PixelBuffer::create(PixelFormat::bgra, W, H);
    for (int y = 0; y < H; ++y) {
        std::uint8_t *row = picture->baseAddress() + std::size_t(y) * picture->bytesPerRow();
        for (int x = 0; x < W; ++x) {
            std::uint8_t *p = row + std::size_t(x) * 4;
            int b = (x * 255 / W + index * 31) & 255, g = (y * 255 / H + index * 57) & 255,
                r = (x + y + index * 13) & 255;
            int a = 255;
            if (greenScreen && !(x > W / 3 && x < 2 * W / 3 && y > H / 4 && y < 3 * H / 4))
                b = 0, g = 255, r = 0;
            if (alpha)
                a = std::min(255, x * 255 / (W / 2));
            p[0] = std::uint8_t(b * a / 255);
            p[1] = std::uint8_t(g * a / 255);
            p[2] = std::uint8_t(r * a / 255);
            p[3] = std::uint8_t(a);
        }
    }
    return picture;
}

struct LayerSpec {
    double x, y, w, h;
    double cropLeft, cropTop, cropRight, cropBottom;
    double opacity;
    bool keyed, alpha;
};

const LayerSpec specs[8] = {
    {0, 0, 1920, 1080, 0, 0, 0, 0, 1, false, false},     {0, 0, 960, 540, 0.1, 0, 0, 0, 1, false, false},
    {960, 0, 960, 540, 0, 0.1, 0, 0.1, 1, false, false}, {0, 540, 960, 540, 0, 0, 0, 0, 0.7, false, false},
    {960, 540, 960, 540, 0, 0, 0, 0, 1, true, false},    {100, 100, 640, 360, 0, 0, 0.2, 0, 0.5, false, false},
    {320, 180, 1280, 720, 0, 0, 0, 0, 1, false, true},   {1400, 760, 480, 270, 0.05, 0.05, 0.05, 0.05, 1, false, false},
};

struct Scene {
    std::vector<PixelBufferRef> pictures[2]; // two sets, so live frames alternate
    std::vector<std::shared_ptr<FrameSlot>> frameSlots;
    std::vector<LayerInput> layers;

    Scene() {
        for (int set = 0; set < 2; ++set)
            for (int i = 0; i < 8; ++i)
                pictures[set].push_back(makePicture(i + set * 8, specs[i].keyed, specs[i].alpha));
        for (int i = 0; i < 8; ++i) {
            const LayerSpec &s = specs[i];
            auto slot = std::make_shared<FrameSlot>();
            slot->write(pictures[0][std::size_t(i)], s.alpha);
            LayerInput input;
            input.layer.x = s.x;
            input.layer.y = s.y;
            input.layer.width = s.w;
            input.layer.height = s.h;
            input.layer.cropLeft = s.cropLeft;
            input.layer.cropTop = s.cropTop;
            input.layer.cropRight = s.cropRight;
            input.layer.cropBottom = s.cropBottom;
            input.layer.opacity = s.opacity;
            input.layer.chromaKey = s.keyed;
            input.frame = slot;
            frameSlots.push_back(slot);
            layers.push_back(input);
        }
    }
    void publish(int set) {
        for (int i = 0; i < 8; ++i)
            frameSlots[std::size_t(i)]->write(pictures[set][std::size_t(i)], specs[i].alpha);
    }
    // A picture of a set as a new frame (a new buffer object over the same memory), as a decoder
    // hands out a new picture: the compositor has never seen it.
    static PixelBufferRef fresh(const PixelBufferRef &picture) {
        return std::make_shared<PixelBuffer>(picture->format(), picture->width(), picture->height(),
                                             picture->baseAddress(), [keep = picture] {});
    }
    void publishFresh(int set) {
        for (int i = 0; i < 8; ++i)
            frameSlots[std::size_t(i)]->write(fresh(pictures[set][std::size_t(i)]), specs[i].alpha);
    }
};

Scene &scene() {
    static Scene s;
    return s;
}

struct GpuWorkspaceForBench {
    GpuThreadContext context;
    std::unique_ptr<GpuTextureCache> cache;
    GpuWorkspaceForBench() {
        context.makeCurrent();
        cache = std::make_unique<GpuTextureCache>(context.gl());
    }
    GlFunctions *gl() { return context.gl(); }
};

double ourLiveSeconds = 0;
double ffmpegChainSeconds = 0;

void BM_CompositorStill(benchmark::State &state) {
    FrameCompositor compositor(W, H, QRectF(0, 0, W, H), QSizeF(W, H));
    scene().publish(0);
    compositor.compose(scene().layers, {}, 0, 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(compositor.compose(scene().layers, {}, 0, 0));
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CompositorStill)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CompositorLive(benchmark::State &state) {
    FrameCompositor compositor(W, H, QRectF(0, 0, W, H), QSizeF(W, H));
    // The first composition builds the textures and the renderer's shader variants.
    scene().publishFresh(1);
    compositor.compose(scene().layers, {}, 0, 0);
    int set = 0;
    std::uint64_t uploadsBefore = compositor.uploads();
    auto started = std::chrono::steady_clock::now();
    for (auto _ : state) {
        scene().publishFresh(set);
        set ^= 1;
        benchmark::DoNotOptimize(compositor.compose(scene().layers, {}, 0, 0));
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ourLiveSeconds = seconds / double(state.iterations());
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["uploads/frame"] =
        double(compositor.uploads() - uploadsBefore) / double(std::max<std::int64_t>(1, state.iterations()));
}
BENCHMARK(BM_CompositorLive)->Unit(benchmark::kMillisecond)->UseRealTime();

// What one new 1920x1080 picture costs to reach the GPU.
void BM_UploadOnePicture(benchmark::State &state) {
    GpuWorkspaceForBench bench;
    int set = 0;
    for (auto _ : state) {
        bench.cache->beginUse();
        benchmark::DoNotOptimize(bench.cache->textures(Scene::fresh(scene().pictures[set][0])));
        bench.gl()->glFinish();
        set ^= 1;
    }
    state.counters["software"] = GpuContext::shared().softwareRenderer ? 1 : 0;
}
BENCHMARK(BM_UploadOnePicture)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same eight layers through the ffmpeg program: raw BGRA pictures looped as inputs, cropped,
// scaled, faded with an alpha multiplier, one chroma-keyed, overlaid in RGB in layer order. The time
// of the same inputs passed through without composing is subtracted, so reading the inputs is not
// counted against the filter chain.
double runFfmpeg(const std::vector<std::string> &args) {
    std::vector<std::string> argv{"ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto started = std::chrono::steady_clock::now();
    auto result = test::runProcess(argv);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (result.exitCode != 0) {
        std::fprintf(stderr, "ffmpeg failed: %s\n", result.err.c_str());
        return -1;
    }
    return seconds;
}

void BM_FfmpegOverlayChain(benchmark::State &state) {
    test::TempDir dir;
    std::vector<std::string> inputs;
    for (int i = 0; i < 8; ++i) {
        auto path = dir.file("layer" + std::to_string(i) + ".bgra");
        const PixelBuffer &p = *scene().pictures[0][std::size_t(i)];
        std::ofstream out(path, std::ios::binary);
        for (int y = 0; y < H; ++y)
            out.write(reinterpret_cast<const char *>(p.baseAddress() + std::size_t(y) * p.bytesPerRow()), W * 4);
        out.close();
        inputs.insert(inputs.end(), {"-f", "rawvideo", "-pix_fmt", "bgra", "-s", "1920x1080", "-stream_loop", "-1",
                                     "-i", path.string()});
    }
    auto fraction = [](double v) {
        char text[32];
        std::snprintf(text, sizeof text, "%.3f", v);
        return std::string(text);
    };
    std::string graph = "[0:v]format=rgba[t0];";
    for (int i = 1; i < 8; ++i) {
        const LayerSpec &s = specs[i];
        std::string chain = "[" + std::to_string(i) + ":v]";
        chain += "crop=iw*" + fraction(1 - s.cropLeft - s.cropRight) + ":ih*" + fraction(1 - s.cropTop - s.cropBottom) +
                 ":iw*" + fraction(s.cropLeft) + ":ih*" + fraction(s.cropTop) + ",";
        if (s.keyed)
            chain += "chromakey=0x00FF00:0.25:0.08,";
        chain += "scale=" + std::to_string(int(s.w)) + ":" + std::to_string(int(s.h)) + ",format=rgba";
        if (s.opacity < 1)
            chain += ",colorchannelmixer=aa=" + fraction(s.opacity);
        chain += "[l" + std::to_string(i) + "];";
        chain += "[t" + std::to_string(i - 1) + "][l" + std::to_string(i) + "]overlay=" + std::to_string(int(s.x)) +
                 ":" + std::to_string(int(s.y)) + ":format=rgb[t" + std::to_string(i) + "];";
        graph += chain;
    }
    graph += "[t7]format=bgra[out]";
    std::string passThrough = "[0:v]null[out]";
    for (int i = 1; i < 8; ++i)
        passThrough += ";[" + std::to_string(i) + ":v]nullsink";

    auto run = [&](const std::string &filter) {
        std::vector<std::string> args = inputs;
        args.insert(args.end(), {"-filter_complex", filter, "-map", "[out]", "-frames:v", std::to_string(ffmpegFrames),
                                 "-f", "null", "-"});
        return runFfmpeg(args);
    };
    for (auto _ : state) {
        double chain = run(graph), baseline = run(passThrough);
        if (chain < 0 || baseline < 0) {
            state.SkipWithError("the ffmpeg program failed");
            return;
        }
        ffmpegChainSeconds = (chain - baseline) / ffmpegFrames;
        state.SetIterationTime(ffmpegChainSeconds);
        state.counters["with_input_reading_ms"] = chain / ffmpegFrames * 1000;
    }
    state.counters["fps"] = 1 / ffmpegChainSeconds;
}
BENCHMARK(BM_FfmpegOverlayChain)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

// MARK: clip grid

// What the engine needs of the controller, with the warm capacity under the benchmark's control.
struct BenchHost final : CompositionHost {
    std::vector<std::shared_ptr<MediaItemViewModel>> list;
    SwitcherViewModel *sw = nullptr;
    std::int64_t warm = 8;
    int volume = 100;
    std::vector<std::shared_ptr<MediaItemViewModel>> items() const override { return list; }
    std::vector<Uuid> projectItemIds() const override {
        std::vector<Uuid> ids;
        for (const auto &item : list)
            ids.push_back(item->id());
        return ids;
    }
    SwitcherViewModel *switcher() const override { return sw; }
    int volumePercent() const override { return volume; }
    void setVolumePercent(int percent) override { volume = percent; }
    std::int64_t warmClips() const override { return warm; }
    bool waitFirstFrame() const override { return true; }
    bool previewAutoPlay() const override { return true; }
    void markDirty() override {}
};

std::string gridClip(const std::filesystem::path &folder, const std::string &colour, const std::string &size) {
    auto out = folder / (colour + "-" + size + ".mp4");
    if (std::filesystem::exists(out))
        return out.string();
    auto result = test::runProcess({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                    "color=c=" + colour + ":size=" + size + ":rate=30", "-t", "20", "-c:v", "libx264",
                                    "-preset", "ultrafast", "-pix_fmt", "yuv420p", out.string()});
    if (result.exitCode != 0)
        throw std::runtime_error("ffmpeg: " + result.err);
    return out.string();
}

// A switcher at 60 fps with an engine over a grid of `layers` layers and `columns` columns.
struct GridRig {
    BenchHost host;
    std::unique_ptr<SwitcherViewModel> switcher;
    std::unique_ptr<CompositionEngine> engine;
    std::shared_ptr<CompositionSettings> grid = std::make_shared<CompositionSettings>();

    GridRig(int layers, int columns) {
        switcher = std::make_unique<SwitcherViewModel>(std::make_shared<TransitionSettings>(),
                                                       std::make_shared<AudioSettings>());
        switcher->programCompositor()->setFps(60);
        host.sw = switcher.get();
        engine = std::make_unique<CompositionEngine>(host);
        for (int i = 0; i < columns; ++i)
            grid->columns.push_back(std::make_shared<CompositionColumn>());
        for (int i = 0; i < layers; ++i) {
            auto layer = std::make_shared<CompositionLayer>();
            layer->transition = "Cut";
            layer->transitionMs = 0;
            grid->layers.push_back(layer);
        }
        grid->enabled = true;
    }
    ~GridRig() {
        engine->shutdown();
        switcher->shutdown();
        for (const auto &input : host.list)
            input->resetRuntime(false);
    }
    // A new input of the file in the cell; the geometry places it on the canvas.
    void put(int layer, int column, const std::string &path, std::optional<InputGeometry> geometry) {
        host.list.push_back(std::make_shared<MediaItemViewModel>(MediaItem::fromFile(path)));
        auto cell = std::make_shared<CompositionCell>(grid->columns[std::size_t(column)]->id, host.list.back()->id());
        cell->geometry = geometry;
        grid->layers[std::size_t(layer)]->cells.push_back(cell);
    }
};

// Whether every one of `strips` vertical strips of the newest program picture shows the colour (red
// or blue, by its strongest channel).
bool stripsShow(const FramePresenter &presenter, int strips, bool red) {
    auto latest = presenter.latest();
    if (!latest.picture)
        return false;
    const auto &p = *latest.picture;
    for (int i = 0; i < strips; ++i) {
        int x = int((double(i) + 0.5) * p.width() / strips);
        const std::uint8_t *px = p.baseAddress() + std::size_t(p.height() / 2) * p.bytesPerRow() + std::size_t(x) * 4;
        bool isRed = px[2] > 180 && px[0]<80, isBlue = px[0]> 180 && px[2] < 80;
        if (red ? !isRed : !isBlue)
            return false;
    }
    return true;
}

void BM_FireColumnToProgramPicture(benchmark::State &state) {
    int layers = int(state.range(0));
    bool warm = state.range(1) != 0;
    static test::TempDir dir;
    std::string red = gridClip(dir.path(), "red", "1920x1080"), blue = gridClip(dir.path(), "blue", "1920x1080");
    GridRig rig(layers, 2);
    // Each layer fills a strip of its own, so one look at the picture tells whether all of them arrived.
    for (int l = 0; l < layers; ++l) {
        InputGeometry strip(1920.0 * l / layers, 0, 1920.0 / layers, 1080);
        rig.put(l, 0, red, strip);
        rig.put(l, 1, blue, strip);
    }
    // Warm: the pool keeps 8 runtimes and the column to fire is selected, which keeps all of its clips
    // parked at their in point. Cold: nothing is kept, so every fire makes its runtimes.
    rig.host.warm = warm ? 8 : 0;
    rig.engine->bind(rig.grid, false);
    int rounds = int(benchSetting("COMPOSITION_FIRE_ROUNDS", 8));
    // Each column fired once before the counted rounds.
    constexpr int firstRounds = 2;
    std::vector<double> intervals, releases, calls, firsts;
    auto composedBefore = rig.switcher->programCompositor()->compositions();
    double benchStart = Clock::seconds();
    for (auto _ : state) {
        for (int round = 0; round < rounds + firstRounds; ++round) {
            int column = round % 2;
            bool counted = round >= firstRounds;
            Uuid columnId = rig.grid->columns[std::size_t(column)]->id;
            if (warm) {
                rig.engine->selectWholeColumn(columnId);
                pumpUntil(
                    [&] {
                        // Every clip of the column is parked and shows its picture at the in point.
                        const auto &parked = rig.engine->pool().warm();
                        for (const auto &layer : rig.grid->layers) {
                            auto found = parked.find(layer->cells[std::size_t(column)]->itemId);
                            if (found == parked.end() || found->second->parkDueMs ||
                                !RuntimePool::hasPicture(*found->second->runtime, found->second->readyVersions))
                                return false;
                        }
                        return true;
                    },
                    20);
            } else {
                pumpUntil([&] { return rig.engine->pool().warm().empty(); }, 20);
            }
            double start = Clock::seconds();
            rig.engine->triggerColumn(columnId, SyncEventCause::operator_);
            if (counted)
                calls.push_back((Clock::seconds() - start) * 60.0);
            // The batch's release (every clip has its picture and goes on air), then the composed picture.
            if (!pumpUntil([&] { return rig.engine->batchCount() == 0; }, 20))
                continue;
            if (counted)
                releases.push_back((Clock::seconds() - start) * 60.0);
            if (!pumpUntil([&] { return stripsShow(*rig.switcher->programFrames(), layers, column == 0); }, 20))
                continue;
            (counted ? intervals : firsts).push_back((Clock::seconds() - start) * 60.0);
        }
    }
    double sum = 0, worst = 0;
    for (double v : intervals) {
        sum += v;
        worst = std::max(worst, v);
    }
    state.counters["fires"] = double(intervals.size());
    state.counters["mean_frame_intervals"] = intervals.empty() ? -1 : sum / double(intervals.size());
    state.counters["worst_frame_intervals"] = intervals.empty() ? -1 : worst;
    double median = -1;
    if (!intervals.empty()) {
        auto sorted = intervals;
        std::sort(sorted.begin(), sorted.end());
        std::size_t n = sorted.size();
        median = n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
    }
    state.counters["median_frame_intervals"] = median;
    double first = 0;
    for (double v : firsts)
        first += v;
    state.counters["first_fires_mean_intervals"] = firsts.empty() ? -1 : first / double(firsts.size());
    // Against one composition of 8 live 1080p layers, when that benchmark ran first in this run.
    if (ourLiveSeconds > 0 && median >= 0)
        state.counters["median_over_live_composite"] = median / (ourLiveSeconds * 60.0);
    double released = 0;
    for (double v : releases)
        released += v;
    // How many program pictures the compositor managed per second meanwhile (it recomposes only when
    // something changed, so this is a floor of what it can do on this machine).
    state.counters["composed_per_second"] =
        double(rig.switcher->programCompositor()->compositions() - composedBefore) / (Clock::seconds() - benchStart);
    double called = 0;
    for (double v : calls)
        called += v;
    // The fire itself holds the main thread (runtimes made for cold clips) for this long.
    state.counters["mean_fire_call_intervals"] = calls.empty() ? -1 : called / double(calls.size());
    state.counters["mean_release_intervals"] = releases.empty() ? -1 : released / double(releases.size());
    state.counters["worst_share_of_500ms"] = intervals.empty() ? -1 : worst / 60.0 / 0.5;
}
BENCHMARK(BM_FireColumnToProgramPicture)
    ->ArgNames({"layers", "warm"})
    ->Args({1, 1})
    ->Args({4, 1})
    ->Args({8, 1})
    ->Args({1, 0})
    ->Args({4, 0})
    ->Args({8, 0})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// 8 layers x 32 columns, each cell its own input of a small clip, column 1 playing on every layer and
// the cell of layer 1 in column 2 selected (so warm list, preview and cue have work).
struct FullGrid {
    test::TempDir dir;
    std::unique_ptr<GridRig> rig;
    FullGrid() {
        std::string red = gridClip(dir.path(), "red", "320x180");
        rig = std::make_unique<GridRig>(8, 32);
        for (int l = 0; l < 8; ++l)
            for (int c = 0; c < 32; ++c)
                rig->put(l, c, red, std::nullopt);
        rig->engine->bind(rig->grid, false);
        rig->engine->triggerColumn(rig->grid->columns[0]->id, SyncEventCause::operator_);
        rig->engine->select(rig->grid->layers[0]->id, rig->grid->columns[1]->id);
        if (!pumpUntil([&] { return rig->engine->playingCount() == 8 && rig->engine->batchCount() == 0; }, 30))
            throw std::runtime_error("the grid did not start");
        // Let the pool finish its warm work, so the figures are those of a steady grid.
        pumpUntil([&] { return rig->engine->pool().warm().size() >= 8; }, 10);
        pumpUntil([] { return false; }, 1);
    }
};

void BM_GridTick8x32(benchmark::State &state) {
    FullGrid full;
    auto &engine = *full.rig->engine;
    double started = Clock::seconds();
    long ticks = 0;
    for (auto _ : state) {
        engine.onTick();
        ++ticks;
    }
    state.counters["share_of_60fps_interval"] = (Clock::seconds() - started) / double(ticks) / (1.0 / 60.0);
    state.counters["playing"] = engine.playingCount();
}
BENCHMARK(BM_GridTick8x32)->MinTime(2.0)->Unit(benchmark::kMicrosecond);

void BM_GridChanged8x32(benchmark::State &state) {
    FullGrid full;
    auto &engine = *full.rig->engine;
    double started = Clock::seconds();
    long calls = 0;
    for (auto _ : state) {
        engine.changed(engine.clock());
        ++calls;
    }
    state.counters["share_of_60fps_interval"] = (Clock::seconds() - started) / double(calls) / (1.0 / 60.0);
}
BENCHMARK(BM_GridChanged8x32)->MinTime(2.0)->Unit(benchmark::kMicrosecond);

void BM_GridApiSnapshot8x32(benchmark::State &state) {
    FullGrid full;
    auto &engine = *full.rig->engine;
    double started = Clock::seconds();
    long calls = 0;
    std::size_t cells = 0;
    for (auto _ : state) {
        auto snapshot = engine.apiSnapshot();
        cells = 0;
        for (const auto &layer : snapshot.layers)
            cells += layer.cells.size();
        benchmark::DoNotOptimize(cells);
        ++calls;
    }
    state.counters["cells"] = double(cells);
    state.counters["share_of_60fps_interval"] = (Clock::seconds() - started) / double(calls) / (1.0 / 60.0);
}
BENCHMARK(BM_GridApiSnapshot8x32)->MinTime(2.0)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C"); // numbers in filter texts, as the application sets it
    benchmark::Initialize(&argc, argv);
    GpuContext::shared();
    CompositeCanvas::set(W, H);
    scene(); // the pictures are made before anything is timed
    benchmark::RunSpecifiedBenchmarks();
    if (ourLiveSeconds > 0 && ffmpegChainSeconds > 0)
        std::printf("composition of 8 live 1920x1080 layers: %.1f ms a frame, ffmpeg overlay chain %.1f ms: %.2fx\n",
                    ourLiveSeconds * 1000, ffmpegChainSeconds * 1000, ffmpegChainSeconds / ourLiveSeconds);
    benchmark::Shutdown();
    return 0;
}
