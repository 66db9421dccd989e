// The encoders' feeders against real time, printed as ratios (DORV_BENCH_SECONDS, 10 by default):
// - the raw video feeder pushing 1920x1080 BGRA pictures as fast as it can into ffmpeg reading rawvideo
//   into the null muxer: pictures fed per second over 30 (above 1 keeps up with a 30 fps program);
// - feeding libx264 veryfast at 30 fps for real: this process's processor time (picture copies and pipe
//   writes) as a share of ffmpeg's, the goal being below 10 %;
// - the encoder frame source scaling 3840x2160 pictures to 1920x1080 on this machine's GPU: the time per
//   picture against the 33 ms a 30 fps program allows.
#include "SarvondelStudio/encoding/ChildProcess.h"
#include "SarvondelStudio/encoding/EncoderFrameSource.h"
#include "SarvondelStudio/encoding/RawVideoFeeder.h"
#include "SarvondelStudio/render/ComposedFrameSource.h"
#include "SarvondelStudio/render/GpuContext.h"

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

PixelBufferRef picture(int w, int h, int shade) {
    auto p = PixelBuffer::create(PixelFormat::bgra, w, h);
    for (int y = 0; y < h; ++y)
        std::memset(p->baseAddress() + std::size_t(y) * p->bytesPerRow(), (shade + y) & 0xff, std::size_t(w) * 4);
    return p;
}

double cpuSeconds(const rusage &u) {
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double childCpuSeconds(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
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
        ::fcntl(fd, F_SETPIPE_SZ, 1 << 20);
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

void feederThroughput(const std::string &dir, double seconds) {
    std::string fifo = dir + "/video.bgra";
    ::mkfifo(fifo.c_str(), 0600);
    Encoder encoder(fifo, {"-f", "null", "-"});
    Producer producer;
    auto feeder = RawVideoFeeder::create(producer, encoder.fd);
    std::vector<PixelBufferRef> pictures{picture(1920, 1080, 1), picture(1920, 1080, 2)};
    auto start = Clock::now();
    std::int64_t index = 0;
    while (Clock::now() - start < std::chrono::duration<double>(seconds)) {
        if (feeder->stats().queued >= RawVideoFeeder::maxQueued - 1) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            continue;
        }
        producer.handler(pictures[std::size_t(index % 2)], index);
        ++index;
    }
    double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    auto written = feeder->stats().framesWritten;
    feeder->dispose();
    std::printf("raw video feeder 1080p into ffmpeg -f null: %.1f pictures/s = %.2f x a 30 fps program\n",
                double(written) / elapsed, double(written) / elapsed / 30.0);
    ::unlink(fifo.c_str());
}

void feederShareOfX264(const std::string &dir, double seconds) {
    std::string fifo = dir + "/video264.bgra";
    ::mkfifo(fifo.c_str(), 0600);
    Encoder encoder(fifo, {"-c:v", "libx264", "-preset", "veryfast", "-f", "null", "-"});
    Producer producer;
    auto feeder = RawVideoFeeder::create(producer, encoder.fd);
    std::vector<PixelBufferRef> pictures{picture(1920, 1080, 1), picture(1920, 1080, 2)};
    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    double ffmpegBefore = childCpuSeconds(encoder.process->pid());
    auto start = Clock::now();
    for (std::int64_t i = 0; Clock::now() - start < std::chrono::duration<double>(seconds); ++i) {
        producer.handler(pictures[std::size_t(i % 2)], i);
        std::this_thread::sleep_until(start + std::chrono::microseconds((i + 1) * 33333));
    }
    rusage after{};
    ::getrusage(RUSAGE_SELF, &after);
    double ffmpegCpu = childCpuSeconds(encoder.process->pid()) - ffmpegBefore;
    double ours = cpuSeconds(after) - cpuSeconds(before);
    auto stats = feeder->stats();
    feeder->dispose();
    std::printf("feeding libx264 veryfast 1080p30: feeder processor time %.2f s, ffmpeg %.2f s: %.1f %% (goal < 10 "
                "%%); %lld frames dropped\n",
                ours, ffmpegCpu, ffmpegCpu > 0 ? 100.0 * ours / ffmpegCpu : 0.0, (long long)stats.framesDropped);
    ::unlink(fifo.c_str());
}

void gpuScale(int pictures) {
    auto producer = std::make_shared<Producer>();
    auto source = EncoderFrameSource::create(producer, 1920, 1080);
    std::int64_t got = 0;
    SignalToken token = source->subscribe([&](const PixelBufferRef &, std::int64_t) { ++got; });
    std::vector<PixelBufferRef> inputs{picture(3840, 2160, 1), picture(3840, 2160, 2)};
    double total = 0;
    std::thread producerThread([&] {
        producer->handler(inputs[0], 0); // the renderer is made at the first picture
        auto start = Clock::now();
        for (int i = 1; i <= pictures; ++i)
            producer->handler(inputs[std::size_t(i % 2)], i);
        total = std::chrono::duration<double>(Clock::now() - start).count();
    });
    producerThread.join();
    token.cancel();
    double perPicture = total / pictures * 1000.0;
    std::printf("encoder frame source 3840x2160 -> 1920x1080 on this GPU: %.1f ms per picture = %.2f x the 33 ms of "
                "a 30 fps program (%lld delivered)\n",
                perPicture, perPicture / 33.333, (long long)got);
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
    feederThroughput(dir, seconds);
    feederShareOfX264(dir, seconds);
    GpuContext::shared();
    gpuScale(int(benchSetting("DORV_BENCH_PICTURES", 20)));
    std::filesystem::remove_all(dir);
    return 0;
}
