// The CPU Hap path against the ffmpeg program's own Hap decoder, to RGBA, on the same 1920x1080
// clips (Hap: BC1, Hap Alpha: BC3, Hap Q: scaled YCoCg). Our side unpacks each frame (Snappy) and
// decodes its blocks into a premultiplied BGRA picture, on one thread and on as many threads as
// the machine has; the ffmpeg program decodes the same clip looped and converts to RGBA.
#include "SarvondelStudio/render/HapCpuDecoder.h"

#include "DorvCore/util/HapFrameDecoder.h"

#include "core/MediaMaker.h"
#include "core/ProcessRun.h"
#include "core/TempDir.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <thread>

using namespace dorv;

namespace {

// -stream_loop counts extra passes, so passing loops - 1 makes the ffmpeg program decode the clip
// 5 times in all.
constexpr int loops = 5;

// The clip file for the ffmpeg program, plus its packets held as bytes so that decoding in our
// path reads nothing from disk.
struct Clip {
    std::filesystem::path path;
    std::vector<std::string> packets;
};

// A function-level static, so the folder and its clips outlast every benchmark and are made only
// when first needed.
test::TempDir &folder() {
    static test::TempDir dir;
    return dir;
}

// Each codec's clip, 1920x1080 at 30 fps for 2 s, is made once and cached. Later calls return the
// cached one; std::map nodes never move, so references handed out stay valid.
const Clip &clip(const std::string &codec) {
    static std::map<std::string, Clip> clips;
    auto found = clips.find(codec);
    if (found != clips.end())
        return found->second;
    test::MediaMaker::VideoSpec spec;
    spec.codec = codec;
    spec.width = 1920;
    spec.height = 1080;
    spec.fps = 30;
    spec.seconds = 2;
    Clip made;
    made.path = test::MediaMaker::makeVideo(folder().path(), codec, spec);
    for (const auto &packet : test::MediaMaker::extractVideoPackets(made.path, folder().path() / (codec + "-packets")))
        made.packets.push_back(test::readFile(packet));
    return clips.emplace(codec, std::move(made)).first->second;
}

// The benchmarks fill these, and main reads them after the run to print the comparison.
std::map<std::string, double> ourFps;    // codec -> frames per second, all threads
std::map<std::string, double> ffmpegFps; // codec -> frames per second

void decodeFrames(benchmark::State &state, const std::string &codec, int threads) {
    const Clip &c = clip(codec);
    HapFrameDecoder decoder;
    auto picture = PixelBuffer::create(PixelFormat::bgra, 1920, 1080);
    std::size_t next = 0;
    for (auto _ : state) {
        // The packets repeat in a cycle. With 60 packets, iteration 61 decodes packet 0 again. The
        // picture is reused for every frame.
        const std::string &packet = c.packets[next++ % c.packets.size()];
        bool hasAlpha = false;
        if (!decoder.decode(std::span(reinterpret_cast<const std::uint8_t *>(packet.data()), packet.size())) ||
            !HapCpuDecoder::decode(decoder, 1920, 1080, *picture, hasAlpha, threads)) {
            state.SkipWithError("a frame did not decode");
            return;
        }
        // Tells the compiler the picture's memory may be read, so the writes of the decode cannot
        // be optimized away.
        benchmark::ClobberMemory();
    }
    // kIsRate divides the count by the run's time, giving decoded frames per second.
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// The container and Snappy part alone (the core's frame decoder), for its share of the total.
void BM_UnpackOnly(benchmark::State &state, const std::string &codec) {
    const Clip &c = clip(codec);
    HapFrameDecoder decoder;
    std::size_t next = 0;
    for (auto _ : state) {
        const std::string &packet = c.packets[next++ % c.packets.size()];
        benchmark::DoNotOptimize(
            decoder.decode(std::span(reinterpret_cast<const std::uint8_t *>(packet.data()), packet.size())));
    }
}

void BM_OursOneThread(benchmark::State &state, const std::string &codec) {
    decodeFrames(state, codec, 1);
}

void BM_OursAllThreads(benchmark::State &state, const std::string &codec) {
    // hardware_concurrency may return 0; max makes it at least one thread.
    int threads = int(std::max(1u, std::thread::hardware_concurrency()));
    // Wall time around the whole run gives the figure main compares with the ffmpeg program.
    auto started = std::chrono::steady_clock::now();
    decodeFrames(state, codec, threads);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ourFps[codec] = double(state.iterations()) / seconds;
    state.counters["threads"] = threads;
}

void BM_FfmpegDecoder(benchmark::State &state, const std::string &codec) {
    const Clip &c = clip(codec);
    for (auto _ : state) {
        auto started = std::chrono::steady_clock::now();
        // The time covers the whole process, startup included.
        auto result =
            test::runProcess({"ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-stream_loop",
                              std::to_string(loops - 1), "-i", c.path.string(), "-pix_fmt", "rgba", "-f", "null", "-"});
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        if (result.exitCode != 0) {
            state.SkipWithError("the ffmpeg program failed");
            return;
        }
        double frames = double(c.packets.size() * loops);
        ffmpegFps[codec] = frames / seconds;
        // Manual time per frame. Example: 60 packets × 5 = 300 frames in 1.5 s gives 5 ms per
        // frame and 200 fps.
        state.SetIterationTime(seconds / frames);
        state.counters["fps"] = ffmpegFps[codec];
    }
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    for (std::string codec : {"hap", "hap_alpha", "hap_q"}) {
        // Making the clip before registering keeps its creation out of every timed run.
        clip(codec);
        benchmark::RegisterBenchmark(("BM_UnpackOnly/" + codec).c_str(), BM_UnpackOnly, codec)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("BM_OursOneThread/" + codec).c_str(), BM_OursOneThread, codec)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("BM_OursAllThreads/" + codec).c_str(), BM_OursAllThreads, codec)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("BM_FfmpegDecoder/" + codec).c_str(), BM_FfmpegDecoder, codec)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(1);
    }
    benchmark::RunSpecifiedBenchmarks();
    // Codecs go into the printout only when both sides have a figure. Checking count first stops
    // operator[] from adding an entry. Example: 600 against 200 fps prints 3.00x.
    for (const auto &[codec, fps] : ourFps)
        if (ffmpegFps.count(codec) && ffmpegFps[codec] > 0)
            std::printf("%s 1920x1080 to RGBA: ours %.0f fps, ffmpeg %.0f fps: %.2fx\n", codec.c_str(), fps,
                        ffmpegFps[codec], fps / ffmpegFps[codec]);
    benchmark::Shutdown();
    return 0;
}
