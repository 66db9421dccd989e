// Decoding a 1920x1080 clip into a layer's frame slot as fast as it goes, against the ffmpeg program
// decoding the same file in the same run.
//
// H.264 (yuv420p): our side is what a layer's decode thread does for every picture, without its
// pacing: read a packet, decode it with the decoder context a layer opens (its thread count),
// convert the picture to BGRA in a pooled buffer and publish it into a FrameSlot. The ffmpeg program
// decodes to its native format (`-f null`) with its own thread choice and with ours, and to BGRA
// (the slot's format) to show what the conversion costs it.
//
// Hap Q: our side unpacks each frame (Snappy) and either uploads the block planes into GPU textures
// (when an OpenGL context can be made: under Xvfb that is llvmpipe) or decodes the blocks on the CPU
// into a BGRA picture; libav's Hap decoder through the same writer is shown as well (the fallback a
// decode thread takes for frames neither path takes). The ffmpeg program's Hap decoder goes to its
// native output.
//
// Every file is read DORV_BENCH_LOOPS times (3 by default) on both sides. The whole set runs
// DORV_BENCH_ROUNDS times (3 by default), one side after the other, and the summary keeps each one's
// best round: on a shared machine the load changes from second to second.
#include "SarvondelStudio/render/FFmpeg.h"
#include "SarvondelStudio/render/FrameSlot.h"
#include "SarvondelStudio/render/GpuContext.h"
#include "SarvondelStudio/render/LayerVideoDecoder.h"

#include "DorvCore/util/Clock.h"

#include "core/ProcessRun.h"
#include "core/TempDir.h"

#include "BenchSettings.h"

#include <QApplication>
#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>

using namespace dorv;

namespace {

int rounds() {
    return int(benchSetting("DORV_BENCH_ROUNDS", 3));
}

int loops() {
    return int(benchSetting("DORV_BENCH_LOOPS", 3));
}

test::TempDir &folder() {
    static test::TempDir dir;
    return dir;
}

// Ten seconds of moving test picture at 30 frames per second, made by the ffmpeg program.
std::string makeClip(const std::string &name, const std::vector<std::string> &codec) {
    std::string path = folder().file(name).string();
    std::vector<std::string> args{"ffmpeg",   "-hide_banner",
                                  "-nostdin", "-loglevel",
                                  "error",    "-y",
                                  "-f",       "lavfi",
                                  "-i",       "testsrc2=size=1920x1080:rate=30",
                                  "-t",       "10"};
    args.insert(args.end(), codec.begin(), codec.end());
    args.push_back(path);
    auto made = test::runProcess(args);
    if (made.exitCode != 0)
        throw std::runtime_error("the ffmpeg program could not make " + name + ": " + made.err);
    return path;
}

const std::string &h264Clip() {
    static std::string path = makeClip("h264.mp4", {"-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p"});
    return path;
}

const std::string &hapQClip() {
    static std::string path = makeClip("hapq.mov", {"-c:v", "hap", "-format", "hap_q", "-compressor", "snappy"});
    return path;
}

// Frames per second of every run, by name, for the summary.
std::map<std::string, double> &results() {
    static std::map<std::string, double> r;
    return r;
}

void report(benchmark::State &state, const std::string &name, std::int64_t frames, double seconds) {
    double fps = seconds > 0 ? double(frames) / seconds : 0;
    results()[name] = std::max(results()[name], fps);
    state.SetIterationTime(seconds);
    state.counters["frames"] = double(frames);
    state.counters["fps"] = fps;
}

// One opened file with its video stream, read from the start again at its end.
struct Input {
    AVFormatContext *format = nullptr;
    AVStream *stream = nullptr;
    const AVCodec *decoder = nullptr;
    AVPacket *packet = av_packet_alloc();

    explicit Input(const std::string &path) {
        SourceUrl source = SourceUrl::parse(path);
        if (FFmpeg::openInput(&format, source, true) < 0 || avformat_find_stream_info(format, nullptr) < 0)
            throw std::runtime_error("cannot open " + path);
        int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
        if (index < 0 || !decoder)
            throw std::runtime_error("no video in " + path);
        stream = format->streams[index];
    }
    ~Input() {
        av_packet_free(&packet);
        avformat_close_input(&format);
    }
    // The next packet of the video stream; false at the end of the file.
    bool next() {
        for (;;) {
            av_packet_unref(packet);
            if (av_read_frame(format, packet) < 0)
                return false;
            if (packet->stream_index == stream->index)
                return true;
        }
    }
    void rewind() { av_seek_frame(format, stream->index, 0, AVSEEK_FLAG_BACKWARD); }
};

// Decoded pictures through the writer into a slot, over every loop of the file.
void BM_OursDecoded(benchmark::State &state, const std::string &name, const std::string &path, bool publish = true) {
    for (auto _ : state) {
        Input input(path);
        AVCodecContext *codec = FFmpeg::openDecoder(input.decoder, input.stream, false);
        AVFrame *frame = av_frame_alloc();
        auto slot = std::make_shared<FrameSlot>();
        LayerPictureWriter writer(slot, 1920);
        std::int64_t frames = 0;
        bool failed = false;
        double converting = 0;
        auto receive = [&] {
            while (avcodec_receive_frame(codec, frame) >= 0) {
                ++frames;
                if (!publish) {
                    av_frame_unref(frame);
                    continue;
                }
                double before = Clock::seconds();
                auto picture = writer.convert(frame);
                av_frame_unref(frame);
                if (!picture) {
                    failed = true;
                    return;
                }
                writer.write(std::move(*picture));
                converting += Clock::seconds() - before;
            }
        };
        double started = Clock::seconds();
        for (int pass = 0; pass < loops() && !failed; ++pass) {
            if (pass > 0)
                input.rewind();
            while (!failed && input.next())
                if (avcodec_send_packet(codec, input.packet) >= 0)
                    receive();
            avcodec_send_packet(codec, nullptr);
            receive();
            avcodec_flush_buffers(codec);
        }
        double seconds = Clock::seconds() - started;
        av_frame_free(&frame);
        avcodec_free_context(&codec);
        if (failed || (publish && (!slot->hasFrame() || slot->width() != 1920))) {
            state.SkipWithError("a picture did not convert");
            return;
        }
        state.counters["threads"] = FFmpeg::decoderThreads();
        // The conversion time of the best round.
        if (frames > 0 && double(frames) / seconds >= results()[name])
            results()[name + "/convert-ms"] = converting * 1000 / double(frames);
        report(state, name, frames, seconds);
    }
}

// Hap Q packets unpacked and handed to the GPU textures or to the CPU decoder, into a slot.
void BM_OursHap(benchmark::State &state, const std::string &name, bool gpu) {
    for (auto _ : state) {
        Input input(hapQClip());
        auto slot = std::make_shared<FrameSlot>();
        LayerPictureWriter writer(slot, 1920);
        if (gpu && !writer.startHapTextures()) {
            state.SkipWithError("no OpenGL context for Hap textures");
            return;
        }
        int w = input.stream->codecpar->width, h = input.stream->codecpar->height;
        std::int64_t frames = 0;
        bool failed = false;
        double started = Clock::seconds();
        for (int pass = 0; pass < loops() && !failed; ++pass) {
            if (pass > 0)
                input.rewind();
            while (!failed && input.next()) {
                if (!writer.unpackHap(input.packet->data, std::size_t(input.packet->size), w, h)) {
                    failed = true;
                    break;
                }
                if (gpu) {
                    failed = writer.uploadHap(w, h) != LayerPictureWriter::HapUpload::written;
                } else if (auto picture = writer.decodeHapOnCpu(w, h)) {
                    writer.write(std::move(*picture));
                } else {
                    failed = true;
                }
                ++frames;
            }
        }
        double seconds = Clock::seconds() - started;
        writer.stopHapTextures();
        if (failed || !slot->hasFrame()) {
            state.SkipWithError("a Hap frame did not reach the slot");
            return;
        }
        report(state, name, frames, seconds);
    }
}

// The ffmpeg program on the same file: `-benchmark` gives the real time of its decoding, the last
// progress line the frame count.
void BM_Ffmpeg(benchmark::State &state, const std::string &name, const std::string &path,
               const std::vector<std::string> &inputOptions, const std::vector<std::string> &outputOptions) {
    for (auto _ : state) {
        std::vector<std::string> args{"ffmpeg", "-hide_banner", "-nostdin", "-benchmark"};
        args.insert(args.end(), inputOptions.begin(), inputOptions.end());
        args.insert(args.end(), {"-stream_loop", std::to_string(loops() - 1), "-i", path});
        args.insert(args.end(), outputOptions.begin(), outputOptions.end());
        args.insert(args.end(), {"-f", "null", "-"});
        auto result = test::runProcess(args);
        if (result.exitCode != 0) {
            state.SkipWithError(("the ffmpeg program failed: " + result.err).c_str());
            return;
        }
        const std::string &err = result.err;
        auto rtime = err.rfind("rtime=");
        auto frame = err.rfind("frame=");
        if (rtime == std::string::npos || frame == std::string::npos) {
            state.SkipWithError("no benchmark figures from the ffmpeg program");
            return;
        }
        double seconds = std::strtod(err.c_str() + rtime + 6, nullptr);
        std::int64_t frames = std::strtoll(err.c_str() + frame + 6, nullptr, 10);
        report(state, name, frames, seconds);
    }
}

double ratio(const std::string &a, const std::string &b) {
    auto &r = results();
    return r.count(a) && r.count(b) && r[b] > 0 ? r[a] / r[b] : 0;
}

void summary() {
    auto &r = results();
    auto fps = [&](const std::string &name) { return r.count(name) ? r[name] : 0.0; };
    std::string threads = std::to_string(FFmpeg::decoderThreads());
    std::printf("\nBest of %d rounds.\nH.264 1920x1080 yuv420p, %d passes of 300 frames:\n", rounds(), loops());
    std::printf("  ours, decode + BGRA + slot (%s threads)  %7.1f fps   (BGRA + slot %.2f ms a picture)\n",
                threads.c_str(), fps("ours/h264"), fps("ours/h264/convert-ms"));
    std::printf("  ours, decode only (%s threads)           %7.1f fps\n", threads.c_str(),
                fps("ours/h264/decode-only"));
    std::printf("  ffmpeg native, its own thread choice     %7.1f fps   ours/ffmpeg %.2f\n", fps("ffmpeg/h264"),
                ratio("ours/h264", "ffmpeg/h264"));
    std::printf("  ffmpeg native, %s threads                 %7.1f fps   ours/ffmpeg %.2f\n", threads.c_str(),
                fps("ffmpeg/h264/same-threads"), ratio("ours/h264", "ffmpeg/h264/same-threads"));
    std::printf("  ffmpeg to BGRA, its own thread choice    %7.1f fps   ours/ffmpeg %.2f\n", fps("ffmpeg/h264/bgra"),
                ratio("ours/h264", "ffmpeg/h264/bgra"));
    std::printf("Hap Q 1920x1080, %d passes of 300 frames:\n", loops());
    std::printf("  ours, GPU textures                       %7.1f fps   ours/ffmpeg %.2f\n", fps("ours/hapq/gpu"),
                ratio("ours/hapq/gpu", "ffmpeg/hapq"));
    std::printf("  ours, CPU decoder to BGRA                %7.1f fps   ours/ffmpeg %.2f\n", fps("ours/hapq/cpu"),
                ratio("ours/hapq/cpu", "ffmpeg/hapq"));
    std::printf("  ours, libav's decoder + BGRA             %7.1f fps   ours/ffmpeg %.2f\n", fps("ours/hapq/libav"),
                ratio("ours/hapq/libav", "ffmpeg/hapq"));
    std::printf("  ffmpeg native (rgb0)                     %7.1f fps\n", fps("ffmpeg/hapq"));
    std::ifstream load("/proc/loadavg");
    std::string line;
    if (std::getline(load, line))
        std::printf("load average: %s\n", line.c_str());
}

void registerAll() {
    auto add = [](const std::string &name, auto &&fn) {
        benchmark::RegisterBenchmark(name.c_str(), fn)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
    };
    std::string threads = std::to_string(FFmpeg::decoderThreads());
    add("ours/h264", [](benchmark::State &s) { BM_OursDecoded(s, "ours/h264", h264Clip()); });
    add("ours/h264/decode-only",
        [](benchmark::State &s) { BM_OursDecoded(s, "ours/h264/decode-only", h264Clip(), false); });
    add("ffmpeg/h264", [](benchmark::State &s) { BM_Ffmpeg(s, "ffmpeg/h264", h264Clip(), {}, {}); });
    add("ffmpeg/h264/same-threads", [threads](benchmark::State &s) {
        BM_Ffmpeg(s, "ffmpeg/h264/same-threads", h264Clip(), {"-threads", threads}, {});
    });
    add("ffmpeg/h264/bgra", [](benchmark::State &s) {
        BM_Ffmpeg(s, "ffmpeg/h264/bgra", h264Clip(), {}, {"-pix_fmt", "bgra"});
    });
    add("ours/hapq/gpu", [](benchmark::State &s) { BM_OursHap(s, "ours/hapq/gpu", true); });
    add("ours/hapq/cpu", [](benchmark::State &s) { BM_OursHap(s, "ours/hapq/cpu", false); });
    add("ours/hapq/libav", [](benchmark::State &s) { BM_OursDecoded(s, "ours/hapq/libav", hapQClip()); });
    add("ffmpeg/hapq", [](benchmark::State &s) { BM_Ffmpeg(s, "ffmpeg/hapq", hapQClip(), {}, {}); });
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    benchmark::Initialize(&argc, argv);
    // Clips are made before anything is timed.
    h264Clip();
    hapQClip();
    registerAll();
    for (int round = 0; round < rounds(); ++round) {
        // A reporter of our own per round: the library's default one does not survive a second run.
        benchmark::ConsoleReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
    }
    summary();
    benchmark::Shutdown();
    return 0;
}
