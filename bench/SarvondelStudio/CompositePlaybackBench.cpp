// A composite input of four file layers played for DORV_BENCH_SECONDS seconds (30 by default) and
// composed at 30 frames per second by a ProgramCompositor into a 1920x1080 canvas, one layer in each
// quarter. The input is played by its runtime, as the show plays it: every layer is a file layer
// playing a 1280x720 H.264 clip at 30 frames per second with a sine track, its picture decoder paced
// by its clip audio decoder's position, the audio pulled by a mixer thread in blocks of 480 frames
// (10 ms) at 48 kHz, and the main thread serves events throughout.
//
// The clip carries its frame number (modulo 32) as the position of a white square in a black band at
// its top, so the composed pictures themselves tell which source frame of each layer they show.
// Dropped frames are counted two ways: a tick delivered more than one frame interval behind its
// schedule, and a layer whose source frame advanced by more than one between two delivered pictures.
#include "SarvondelStudio/render/CompositeRenderer.h"
#include "SarvondelStudio/render/FrameSlot.h"
#include "SarvondelStudio/render/GpuContext.h"
#include "SarvondelStudio/render/LayerRuntime.h"
#include "SarvondelStudio/render/LayerVideoSource.h"
#include "SarvondelStudio/render/ProgramCompositor.h"

#include "DorvCore/model/CompositeCanvas.h"
#include "DorvCore/model/CompositeLayer.h"
#include "DorvCore/model/MediaItem.h"
#include "DorvCore/util/Clock.h"

#include "core/ProcessRun.h"
#include "core/TempDir.h"

#include "BenchMain.h"
#include "BenchSettings.h"

#include <QApplication>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace dorv;

namespace {

constexpr double fps = 30;
constexpr int maxLayers = 4;
constexpr int clipWidth = 1280;
constexpr int clipHeight = 720;
constexpr int markerSteps = 32; // the square's positions
constexpr int markerSize = 32;  // its side, in clip pixels
constexpr int markerPitch = 38; // distance between two positions
constexpr int markerLeft = 8;   // first position
constexpr int markerTop = 8;
constexpr int mixerBlock = 480; // frames the mixer pulls at a time (10 ms)
constexpr int mixerRate = 48000;

// DORV_BENCH_LAYERS (1 to 4, 4 by default) plays fewer layers, to tell the composition's share of
// any drops from the decoders'.
int layerCount() {
    int n = int(benchSetting("DORV_BENCH_LAYERS", maxLayers));
    return n <= maxLayers ? n : maxLayers;
}

double benchSeconds() {
    return benchSetting("DORV_BENCH_SECONDS", 30);
}

test::TempDir &folder() {
    static test::TempDir dir;
    return dir;
}

// A clip long enough that no layer loops while it is measured.
std::string makeClip() {
    std::string path = folder().file("layer.mp4").string();
    double seconds = benchSeconds() + 6;
    std::string size = std::to_string(clipWidth) + "x" + std::to_string(clipHeight);
    std::string rate = std::to_string(int(fps));
    std::string square = std::to_string(markerSize);
    std::string graph = "[0:v]drawbox=x=0:y=0:w=iw:h=" + std::to_string(markerTop * 2 + markerSize) +
                        ":color=black:t=fill[band];[band][1:v]overlay=x='" + std::to_string(markerLeft) + "+mod(n\\," +
                        std::to_string(markerSteps) + ")*" + std::to_string(markerPitch) +
                        "':y=" + std::to_string(markerTop) + ":eval=frame,format=yuv420p[v]";
    std::vector<std::string> args{"ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-y"};
    for (std::string input :
         {"testsrc2=size=" + size + ":rate=" + rate, "color=white:size=" + square + "x" + square + ":rate=" + rate,
          std::string("sine=frequency=440:sample_rate=48000")})
        args.insert(args.end(), {"-f", "lavfi", "-i", input});
    args.insert(args.end(), {"-filter_complex", graph, "-map", "[v]", "-map", "2:a", "-t", std::to_string(seconds)});
    args.insert(args.end(), {"-c:v", "libx264", "-preset", "veryfast", "-c:a", "aac", path});
    auto made = test::runProcess(args);
    if (made.exitCode != 0)
        throw std::runtime_error("the ffmpeg program could not make the clip: " + made.err);
    return path;
}

// Where layer i sits in the canvas.
QRectF place(int i) {
    return QRectF((i % 2) * 960.0, (i / 2) * 540.0, 960, 540);
}

// The composite input, played as the show plays its inputs: `InputRuntimes::create` builds a file
// layer runtime per layer (its picture decoder paced by its clip audio decoder), started and paused at
// the in point; `resume` plays it.
std::shared_ptr<CompositeRenderer> startInput(const std::string &path) {
    auto input = MediaItem::fromComposite("Quatro camadas");
    input->loop = true;
    for (int i = 0; i < layerCount(); ++i) {
        QRectF r = place(i);
        input->layers.push_back(std::make_shared<CompositeLayer>([&](LayerData &d) {
            d.kind = LayerSourceKind::file;
            d.source = path;
            d.loop = true;
            d.isAudioSource = true;
            d.x = r.x();
            d.y = r.y();
            d.width = r.width();
            d.height = r.height();
        }));
    }
    auto renderer = InputRuntimes::create(input);
    renderer->resume();
    return renderer;
}

// Pulls every layer's audio as the mixer's output device would: one block of 10 ms every 10 ms.
class Mixer {
public:
    explicit Mixer(std::vector<std::shared_ptr<ClipAudio>> sources)
        : sources_(std::move(sources)), thread_([this] { run(); }) {}
    ~Mixer() {
        running_ = false;
        thread_.join();
    }

private:
    void run() {
        std::vector<float> block(2 * mixerBlock), mix(2 * mixerBlock);
        double start = Clock::seconds();
        for (std::int64_t n = 1; running_; ++n) {
            std::fill(mix.begin(), mix.end(), 0.0f);
            for (auto &source : sources_) {
                source->read(block.data(), mixerBlock, nullptr, 0);
                for (std::size_t i = 0; i < mix.size(); ++i)
                    mix[i] += block[i];
            }
            double due = start + double(n * mixerBlock) / mixerRate;
            double wait = due - Clock::seconds();
            if (wait > 0)
                std::this_thread::sleep_for(std::chrono::duration<double>(wait));
        }
    }

    std::vector<std::shared_ptr<ClipAudio>> sources_;
    std::atomic<bool> running_{true};
    std::thread thread_;
};

// The source frame number (modulo 32) that layer i shows in a composed picture: the position of
// the brightest square along the band's middle row. -1 when the band holds no square.
int markerIn(const PixelBuffer &picture, int i) {
    QRectF r = place(i);
    double scale = r.width() / clipWidth;
    int y = int(r.y() + (markerTop + markerSize / 2.0) * scale);
    int best = -1, bestLevel = 128;
    for (int k = 0; k < markerSteps; ++k) {
        int x = int(r.x() + (markerLeft + k * markerPitch + markerSize / 2.0) * scale);
        const std::uint8_t *p = picture.baseAddress() + std::size_t(y) * picture.bytesPerRow() + std::size_t(x) * 4;
        int level = p[1];
        if (level > bestLevel) {
            bestLevel = level;
            best = k;
        }
    }
    return best;
}

struct Delivery {
    double at;
    std::int64_t index;
    int markers[maxLayers];
    double composing; // seconds from asking for the layers to the delivery
};

void BM_CompositePlayback(benchmark::State &state) {
    std::string clip = makeClip();
    double seconds = benchSeconds();
    for (auto _ : state) {
        std::shared_ptr<CompositeRenderer> renderer = startInput(clip);
        std::vector<std::shared_ptr<LayerRuntime>> layers = renderer->snapshot();
        std::vector<std::shared_ptr<ClipAudio>> sounds;
        for (auto &layer : layers)
            sounds.push_back(layer->audioObject());
        Mixer mixer(sounds);

        auto program = std::make_shared<ProgramCompositor>([](int w, int h) { return std::pair{w, h}; }, fps);
        // When the current tick asked for its layers: the composition's time runs from there to the
        // delivery (both on the compositor thread).
        double tickStarted = 0;
        program->source = [&layers, &tickStarted](std::vector<LayerInput> &out) {
            tickStarted = Clock::seconds();
            // As the input's layer builder does: each runtime's definition and the slot it publishes.
            for (const auto &layer : layers) {
                LayerInput input;
                input.layer = layer->definition->snapshot();
                input.frame = layer->compositorFrame();
                input.autoFit = layer->autoFitFlag();
                out.push_back(input);
            }
            return 0.0;
        };
        std::mutex lock;
        bool recording = false;
        std::vector<Delivery> deliveries;
        deliveries.reserve(std::size_t(seconds * fps * 2));
        SignalToken token = program->subscribe([&](const PixelBufferRef &picture, std::int64_t index) {
            Delivery d{Clock::seconds(), index, {}, 0};
            d.composing = d.at - tickStarted;
            for (int i = 0; i < layerCount(); ++i)
                d.markers[i] = markerIn(*picture, i);
            std::lock_guard guard(lock);
            if (recording)
                deliveries.push_back(d);
        });
        program->start();

        // Every layer shows a picture and the composition runs before anything counts.
        double warmUntil = Clock::seconds() + 20;
        auto allShowing = [&] {
            for (auto &layer : layers)
                if (auto slot = layer->compositorFrame(); !slot || !slot->hasFrame())
                    return false;
            return program->compositions() > 0;
        };
        // The main thread keeps serving events meanwhile, as the application's does (signals of the
        // sources, the renderer's times tick).
        auto serve = [](double seconds) {
            double until = Clock::seconds() + seconds;
            while (Clock::seconds() < until)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        };
        while (!allShowing() && Clock::seconds() < warmUntil)
            serve(0.01);
        serve(1);

        std::vector<std::shared_ptr<FrameSlot>> layerSlots;
        std::vector<std::int64_t> versionsBefore;
        for (auto &layer : layers) {
            layerSlots.push_back(layer->compositorFrame());
            versionsBefore.push_back(layerSlots.back()->version());
        }
        std::int64_t composedBefore = program->compositions();
        {
            std::lock_guard guard(lock);
            recording = true;
        }
        double started = Clock::seconds();
        // Meanwhile, when each layer's decoder publishes: picture k of a layer should come k / fps after
        // its first, and how far the times wander around that shows how evenly pictures are released.
        std::vector<std::vector<double>> releases(layers.size());
        std::vector<std::int64_t> lastVersion = versionsBefore;
        while (Clock::seconds() - started < seconds) {
            double now = Clock::seconds();
            for (std::size_t i = 0; i < layers.size(); ++i) {
                std::int64_t version = layerSlots[i]->version();
                if (version != lastVersion[i]) {
                    lastVersion[i] = version;
                    releases[i].push_back(now);
                }
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 0);
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        {
            std::lock_guard guard(lock);
            recording = false;
        }
        double elapsed = Clock::seconds() - started;
        std::int64_t composed = program->compositions() - composedBefore;
        std::vector<std::int64_t> published;
        for (std::size_t i = 0; i < layers.size(); ++i)
            published.push_back(layerSlots[i]->version() - versionsBefore[i]);
        token.cancel();
        program->stop();
        program->waitUntilStopped(10);
        layers.clear();
        renderer->retire()();

        // Lateness against the schedule the first delivery sets: tick k is due k / fps after it.
        std::int64_t late = 0, skippedIndices = 0, layerDrops = 0, unreadable = 0;
        double longestGap = 0, offset = 1e9, composing = 0, longestComposing = 0;
        std::vector<std::int64_t> seen(std::size_t(layerCount()), 0), drops(std::size_t(layerCount()), 0);
        for (const Delivery &d : deliveries)
            offset = std::min(offset, d.at - double(d.index) / fps);
        for (std::size_t n = 0; n < deliveries.size(); ++n) {
            const Delivery &d = deliveries[n];
            if (d.at - double(d.index) / fps - offset > 1 / fps)
                ++late;
            composing += d.composing;
            longestComposing = std::max(longestComposing, d.composing);
            if (n == 0)
                continue;
            const Delivery &p = deliveries[n - 1];
            skippedIndices += std::max<std::int64_t>(0, d.index - p.index - 1);
            longestGap = std::max(longestGap, d.at - p.at);
            for (int i = 0; i < layerCount(); ++i) {
                if (d.markers[i] < 0 || p.markers[i] < 0) {
                    ++unreadable;
                    continue;
                }
                int advance = (d.markers[i] - p.markers[i] + markerSteps) % markerSteps;
                if (advance > 0)
                    ++seen[std::size_t(i)];
                if (advance > 1) {
                    drops[std::size_t(i)] += advance - 1;
                    layerDrops += advance - 1;
                }
            }
        }

        // Spread (5th to 95th percentile) of the release times around an even 1 / fps grid.
        std::vector<double> spreads(releases.size(), 0);
        for (std::size_t i = 0; i < releases.size(); ++i) {
            const auto &times = releases[i];
            if (times.size() < 20)
                continue;
            std::vector<double> residuals;
            for (std::size_t k = 0; k < times.size(); ++k)
                residuals.push_back(times[k] - times[0] - double(k) / fps);
            std::sort(residuals.begin(), residuals.end());
            spreads[i] = residuals[residuals.size() * 95 / 100] - residuals[residuals.size() * 5 / 100];
        }

        state.SetIterationTime(elapsed);
        state.counters["ticks"] = double(deliveries.size());
        state.counters["ticks_due"] = std::floor(elapsed * fps);
        state.counters["late_ticks"] = double(late);
        state.counters["indices_skipped"] = double(skippedIndices);
        state.counters["layer_drops"] = double(layerDrops);
        state.counters["composed_fps"] = double(composed) / elapsed;
        state.counters["longest_gap_ms"] = longestGap * 1000;

        std::printf("\n%d layers %dx%d H.264 at %.0f fps into 1920x1080 at %.0f fps for %.1f s:\n", layerCount(),
                    clipWidth, clipHeight, fps, fps, elapsed);
        std::printf("  ticks %zu (due %.0f), late ticks %lld, frame indices skipped %lld, longest gap %.1f ms\n",
                    deliveries.size(), std::floor(elapsed * fps), static_cast<long long>(late),
                    static_cast<long long>(skippedIndices), longestGap * 1000);
        std::printf("  compositions %lld (%.2f per second), composing %.1f ms on average, %.1f ms at most\n",
                    static_cast<long long>(composed), double(composed) / elapsed,
                    deliveries.empty() ? 0.0 : composing * 1000 / double(deliveries.size()), longestComposing * 1000);
        for (int i = 0; i < layerCount(); ++i)
            std::printf("  layer %d: frames seen %lld, published %lld, dropped %lld, release spread %.1f ms\n", i + 1,
                        static_cast<long long>(seen[std::size_t(i)]), static_cast<long long>(published[std::size_t(i)]),
                        static_cast<long long>(drops[std::size_t(i)]), spreads[std::size_t(i)] * 1000);
        std::printf("  dropped frames in all: %lld late ticks + %lld layer frames; unreadable markers %lld\n",
                    static_cast<long long>(late), static_cast<long long>(layerDrops),
                    static_cast<long long>(unreadable));
        std::ifstream load("/proc/loadavg");
        std::string line;
        if (std::getline(load, line))
            std::printf("  load average: %s\n", line.c_str());
    }
}

BENCHMARK(BM_CompositePlayback)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv) {
    return runRenderBenchmarks(argc, argv);
}
