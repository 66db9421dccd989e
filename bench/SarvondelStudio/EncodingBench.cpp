// The encoders' feeders against real time, printed as ratios (DORV_BENCH_SECONDS, 10 by default). The
// pictures are a moving 1080p30 clip with film grain, made and decoded by the ffmpeg program, so the
// encoder works as hard as on a real program picture:
// - the raw video feeder pushing 1920x1080 BGRA pictures as fast as it can into ffmpeg reading rawvideo
//   into the null muxer: pictures fed per second over 30 (above 1 keeps up with a 30 fps program);
// - feeding libx264 veryfast at 30 fps for real: the feeder's processor time (the producer's thread in
//   the feeder plus the feeder's writer thread) per picture, and as a share of ffmpeg's, the goal being
//   below 10 %;
// - the encoder frame source scaling 3840x2160 pictures to 1920x1080 on this machine's GPU: the time per
//   picture fed back to back, and at a 30 fps program's pace the time the producer's thread spends
//   handing each picture over, both against the 33 ms a 30 fps program allows, with the processor time
//   of the whole process (a software GPU draws on the processor) per picture.
// DORV_BENCH_PICTURES sets the number of pictures scaled (60 by default).
#include "SarvondelStudio/encoding/ChildProcess.h"
#include "SarvondelStudio/encoding/EncoderFrameSource.h"
#include "SarvondelStudio/encoding/RawVideoFeeder.h"
#include "SarvondelStudio/render/ComposedFrameSource.h"
#include "SarvondelStudio/render/GpuContext.h"
#include "core/ProcessRun.h"

#include "BenchSettings.h"

#include <QApplication>

#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace dorv;
using Clock = std::chrono::steady_clock;

namespace {

class Producer : public ComposedFrameSource {
public:
    SignalToken subscribe(Handler h) override {
        handler = std::move(h);
        return SignalToken([this] { handler = nullptr; });
    }
    Handler handler;
};

// `frames` pictures of a width x height clip that moves every frame and carries grain, encoded as H.264
// and decoded again by the ffmpeg program.
std::vector<PixelBufferRef> clipPictures(const std::string &dir, int width, int height, int frames) {
    std::string size = std::to_string(width) + "x" + std::to_string(height);
    std::string clip = dir + "/clip-" + size + ".mp4";
    std::string raw = dir + "/clip-" + size + ".bgra";
    auto made = test::runProcess({"ffmpeg",    "-hide_banner",
                                  "-nostdin",  "-loglevel",
                                  "error",     "-y",
                                  "-f",        "lavfi",
                                  "-i",        "testsrc2=size=" + size + ":rate=30,noise=alls=12:allf=t",
                                  "-frames:v", std::to_string(frames),
                                  "-c:v",      "libx264",
                                  "-preset",   "ultrafast",
                                  "-crf",      "18",
                                  "-pix_fmt",  "yuv420p",
                                  clip});
    auto decoded = test::runProcess({"ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-y", "-i", clip, "-f",
                                     "rawvideo", "-pix_fmt", "bgra", raw});
    if (made.exitCode != 0 || decoded.exitCode != 0)
        throw std::runtime_error("ffmpeg could not make the clip: " + made.err + decoded.err);
    std::vector<PixelBufferRef> pictures;
    std::ifstream in(raw, std::ios::binary);
    for (int i = 0; i < frames; ++i) {
        auto p = PixelBuffer::create(PixelFormat::bgra, width, height);
        for (int y = 0; y < height && in; ++y)
            in.read(reinterpret_cast<char *>(p->baseAddress() + std::size_t(y) * p->bytesPerRow()),
                    std::streamsize(width) * 4);
        if (!in)
            break;
        pictures.push_back(p);
    }
    std::filesystem::remove(raw);
    std::filesystem::remove(clip);
    if (pictures.empty())
        throw std::runtime_error("no pictures decoded");
    return pictures;
}

double cpuSeconds(const rusage &u) {
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double threadCpuSeconds() {
    rusage u{};
    ::getrusage(RUSAGE_THREAD, &u);
    return cpuSeconds(u);
}

double processCpuSeconds() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return cpuSeconds(u);
}

// User and system time of a /proc stat file (a process's covers all its threads).
double statCpuSeconds(const std::string &path) {
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    auto close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string f;
    double ticks = 0;
    for (int i = 3; fields >> f; ++i)
        if (i == 14 || i == 15)
            ticks += std::stod(f);
    return ticks / double(::sysconf(_SC_CLK_TCK));
}

// The processor time of this process's threads named `name` (the kernel's 15-byte form).
double namedThreadsCpuSeconds(const std::string &name) {
    double total = 0;
    for (const auto &task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        std::getline(comm, line);
        if (line == name)
            total += statCpuSeconds((task.path() / "stat").string());
    }
    return total;
}

struct Encoder {
    Encoder(const std::string &fifo, const std::vector<std::string> &output) {
        ChildProcess::Options o;
        o.program = "/usr/bin/ffmpeg";
        o.args = {"-hide_banner", "-loglevel",  "error", "-f", "rawvideo", "-pixel_format", "bgra", "-video_size",
                  "1920x1080",    "-framerate", "30",    "-i", fifo};
        o.args.insert(o.args.end(), output.begin(), output.end());
        process = ChildProcess::launch(o);
        for (int i = 0; i < 500 && fd < 0; ++i) {
            fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        ::fcntl(fd, F_SETPIPE_SZ, 1 << 20); // as the encode sessions set it
    }
    ~Encoder() {
        if (fd >= 0)
            ::close(fd);
        process->waitFor(5);
        process->sendSignal(SIGKILL);
    }
    std::shared_ptr<ChildProcess> process;
    int fd = -1;
};

void feederThroughput(const std::string &dir, const std::vector<PixelBufferRef> &pictures, double seconds) {
    std::string fifo = dir + "/video.bgra";
    ::mkfifo(fifo.c_str(), 0600);
    Encoder encoder(fifo, {"-f", "null", "-"});
    Producer producer;
    auto feeder = RawVideoFeeder::create(producer, encoder.fd);
    auto start = Clock::now();
    std::int64_t index = 0;
    while (Clock::now() - start < std::chrono::duration<double>(seconds)) {
        if (feeder->stats().queued >= RawVideoFeeder::maxQueued - 1) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            continue;
        }
        producer.handler(pictures[std::size_t(index) % pictures.size()], index);
        ++index;
    }
    double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    auto written = feeder->stats().framesWritten;
    feeder->dispose();
    std::printf("raw video feeder 1080p into ffmpeg -f null: %.1f pictures/s = %.2f x a 30 fps program\n",
                double(written) / elapsed, double(written) / elapsed / 30.0);
    ::unlink(fifo.c_str());
}

void feederShareOfX264(const std::string &dir, const std::vector<PixelBufferRef> &pictures, double seconds) {
    std::string fifo = dir + "/video264.bgra";
    ::mkfifo(fifo.c_str(), 0600);
    Encoder encoder(fifo, {"-c:v", "libx264", "-preset", "veryfast", "-f", "null", "-"});
    Producer producer;
    auto feeder = RawVideoFeeder::create(producer, encoder.fd);
    const std::string writerName = "Dorv video feed";
    // The first second warms up (first buffers, the encoder's lookahead); the count starts after it.
    double producerCpu = 0, writerBefore = 0, ffmpegBefore = 0;
    std::int64_t counted = 0, writtenBefore = 0;
    auto start = Clock::now();
    const std::int64_t warmup = 30;
    for (std::int64_t i = 0; Clock::now() - start < std::chrono::duration<double>(seconds + 1.0); ++i) {
        if (i == warmup) {
            writerBefore = namedThreadsCpuSeconds(writerName);
            writtenBefore = feeder->stats().framesWritten;
            ffmpegBefore = statCpuSeconds("/proc/" + std::to_string(encoder.process->pid()) + "/stat");
        }
        double t0 = threadCpuSeconds();
        producer.handler(pictures[std::size_t(i) % pictures.size()], i);
        if (i >= warmup) {
            producerCpu += threadCpuSeconds() - t0;
            ++counted;
        }
        std::this_thread::sleep_until(start + std::chrono::microseconds((i + 1) * 33333));
    }
    // The writer finishes the last picture before its time is read.
    auto drained = Clock::now() + std::chrono::seconds(5);
    while (feeder->stats().queued > 0 && Clock::now() < drained)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    double writerCpu = namedThreadsCpuSeconds(writerName) - writerBefore;
    double ffmpegCpu = statCpuSeconds("/proc/" + std::to_string(encoder.process->pid()) + "/stat") - ffmpegBefore;
    auto stats = feeder->stats();
    feeder->dispose();
    double ours = producerCpu + writerCpu;
    // The producer copies every picture it is given; the writer and ffmpeg handle the frames written
    // (fewer when ffmpeg falls behind and the feeder drops).
    double fed = double(std::max<std::int64_t>(counted, 1));
    double written = double(std::max<std::int64_t>(stats.framesWritten - writtenBefore, 1));
    std::printf("feeding libx264 veryfast 1080p30: feeder %.2f ms a picture (producer %.2f per picture fed + writer "
                "%.2f per frame written), ffmpeg %.1f ms a frame: %.1f %% (goal < 10 %%); %lld frames dropped\n",
                1000.0 * (producerCpu / fed + writerCpu / written), 1000.0 * producerCpu / fed,
                1000.0 * writerCpu / written, 1000.0 * ffmpegCpu / written,
                ffmpegCpu > 0 ? 100.0 * ours / ffmpegCpu : 0.0, (long long)stats.framesDropped);
    ::unlink(fifo.c_str());
}

// A new picture object on the pixels of `p`, as the compositor hands out a new picture every frame (the
// GPU texture cache knows pictures by object, so the same object twice would skip its upload).
PixelBufferRef fresh(const PixelBufferRef &p) {
    return std::make_shared<PixelBuffer>(p->format(), p->width(), p->height(), p->baseAddress(), [p] {});
}

void gpuScale(const std::vector<PixelBufferRef> &inputs, int pictures) {
    auto producer = std::make_shared<Producer>();
    auto source = EncoderFrameSource::create(producer, 1920, 1080);
    std::int64_t got = 0;
    SignalToken token = source->subscribe([&](const PixelBufferRef &, std::int64_t) { ++got; });
    double backToBack = 0, paced = 0, worst = 0, cpu = 0;
    std::thread producerThread([&] {
        std::int64_t index = 0;
        auto feed = [&] {
            producer->handler(fresh(inputs[std::size_t(index) % inputs.size()]), index);
            ++index;
        };
        // The renderer is made at the first picture, and the first few pictures fill its caches.
        for (int i = 0; i < 3; ++i)
            feed();
        auto start = Clock::now();
        for (int i = 0; i < pictures; ++i)
            feed();
        backToBack = std::chrono::duration<double>(Clock::now() - start).count();
        // At a 30 fps program's pace: the time the producer's thread spends handing a picture over.
        double cpu0 = processCpuSeconds();
        start = Clock::now();
        for (int i = 0; i < pictures; ++i) {
            auto t0 = Clock::now();
            feed();
            double spent = std::chrono::duration<double>(Clock::now() - t0).count();
            paced += spent;
            worst = std::max(worst, spent);
            std::this_thread::sleep_until(start + std::chrono::microseconds((i + 1) * 33333));
        }
        cpu = processCpuSeconds() - cpu0;
    });
    producerThread.join();
    token.cancel();
    double perPicture = backToBack / pictures * 1000.0;
    std::printf("encoder frame source 3840x2160 -> 1920x1080 on this GPU, back to back: %.1f ms per picture = %.2f x "
                "the 33 ms of a 30 fps program\n",
                perPicture, perPicture / 33.333);
    std::printf("  at 30 fps: the producer spends %.1f ms per picture (worst %.1f) = %.2f x 33 ms; processor time "
                "%.1f ms per picture (%lld delivered)\n",
                paced / pictures * 1000.0, worst * 1000.0, paced / pictures * 1000.0 / 33.333, cpu / pictures * 1000.0,
                (long long)got);
}

} // namespace

int main(int argc, char **argv) {
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    double seconds = benchSetting("DORV_BENCH_SECONDS", 10);
    char pattern[] = "/tmp/encoding-bench-XXXXXX";
    std::string dir = ::mkdtemp(pattern);
    {
        std::vector<PixelBufferRef> clip = clipPictures(dir, 1920, 1080, 45);
        feederThroughput(dir, clip, seconds);
        feederShareOfX264(dir, clip, seconds);
    }
    GpuContext::shared();
    gpuScale(clipPictures(dir, 3840, 2160, 4), int(benchSetting("DORV_BENCH_PICTURES", 60)));
    std::filesystem::remove_all(dir);
    return 0;
}
