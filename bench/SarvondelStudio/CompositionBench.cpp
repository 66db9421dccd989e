// Eight 1920x1080 layers (scaled, cropped, with alpha, one chroma-keyed) composed into a 1920x1080
// canvas by the frame compositor, side by side with the ffmpeg program's overlay filter chain
// composing the same eight layers. The compositor's "live" case uploads eight new pictures for every
// composition, as when every layer plays video; "still" draws pictures it already holds.
#include "SarvondelStudio/render/FrameCompositor.h"
#include "SarvondelStudio/render/GpuContext.h"
#include "SarvondelStudio/render/GpuTextureCache.h"

#include <QOpenGLFunctions_3_3_Core>

#include "core/ProcessRun.h"
#include "core/TempDir.h"

#include <QApplication>
#include <benchmark/benchmark.h>

#include <clocale>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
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

} // namespace

int main(int argc, char **argv) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C"); // numbers in filter texts, as the application sets it
    benchmark::Initialize(&argc, argv);
    GpuContext::shared();
    scene(); // the pictures are made before anything is timed
    benchmark::RunSpecifiedBenchmarks();
    if (ourLiveSeconds > 0 && ffmpegChainSeconds > 0)
        std::printf("composition of 8 live 1920x1080 layers: %.1f ms a frame, ffmpeg overlay chain %.1f ms: %.2fx\n",
                    ourLiveSeconds * 1000, ffmpegChainSeconds * 1000, ffmpegChainSeconds / ourLiveSeconds);
    benchmark::Shutdown();
    return 0;
}
