// Live-source figures, side by side in one run, printed as ratios:
//  - NDI intake of 2160p UYVY scaled to 1080p BGRA, against the ffmpeg program scaling the same frames;
//  - NDI intake of 1080p UYVY taken as it is, against a plain memcpy of the frame;
//  - screen capture of a 1080p display at 30 fps (Xvfb), CPU per frame against `ffmpeg -f x11grab`;
//  - the NDI output screen on the GPU and processor paths, against the 29.97 fps frame interval.
// Run under a 1920x1080 X server: xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/SourcesBench
#include "DorvCore/util/Clock.h"
#include "SarvondelStudio/outputs/NdiOutputScreen.h"
#include "SarvondelStudio/render/FrameSlot.h"
#include "SarvondelStudio/sources/NdiFrameIntake.h"
#include "SarvondelStudio/sources/ScreenCaptureSource.h"
#include "bench/SarvondelStudio/BenchSettings.h"
#include "tests/support/core/ProcessRun.h"
#include "tests/support/core/TempDir.h"

#include <QApplication>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sys/resource.h>
#include <thread>
#include <vector>

using namespace dorv;

namespace {

// Sums user and system CPU time in seconds for `who`. With RUSAGE_SELF this covers every thread of
// this process. With RUSAGE_CHILDREN it covers only child processes that have ended and been
// waited for. The two microsecond fields are added before dividing, so a sum above one million
// still converts correctly.
double cpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Packed UYVY uses 2 bytes per pixel, so 3840x2160 gives 16,588,800 bytes. The `(i * 7) ^ (i >>
// 9)` pattern fills the frame with varying bytes rather than one constant value.
std::vector<std::uint8_t> uyvyFrame(int w, int h) {
    std::vector<std::uint8_t> bytes(std::size_t(w) * 2 * std::size_t(h));
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = std::uint8_t((i * 7) ^ (i >> 9));
    return bytes;
}

// The frame points into `bytes` without copying, so `bytes` must outlive every use of the frame.
// The stride of `w * 2` describes tightly packed rows with no padding.
sources::ndi::VideoFrameV2 frameOf(std::vector<std::uint8_t> &bytes, int w, int h) {
    sources::ndi::VideoFrameV2 frame;
    frame.xres = w;
    frame.yres = h;
    frame.FourCC = sources::ndi::fourCC("UYVY");
    frame.p_data = bytes.data();
    frame.line_stride_in_bytes = w * 2;
    return frame;
}

void intake(int frames) {
    sources::NdiFrameIntake intake;
    FrameSlot slot;
    auto big = uyvyFrame(3840, 2160);
    auto frame = frameOf(big, 3840, 2160);
    intake.write(frame, 1920, 1080, slot); // the scaler is made once
    double start = Clock::seconds();
    for (int i = 0; i < frames; ++i)
        intake.write(frame, 1920, 1080, slot);
    // Mean wall time per frame over the timed writes only; the untimed first write is left out.
    double ours = (Clock::seconds() - start) / frames;

    // The same 4K frame is written `frames` times, so ffmpeg scales the same number of identical
    // frames. At the default 30 frames the file holds 497,664,000 bytes.
    test::TempDir dir;
    auto path = dir.file("uhd.uyvy");
    {
        std::ofstream out(path, std::ios::binary);
        for (int i = 0; i < frames; ++i)
            out.write(reinterpret_cast<const char *>(big.data()), std::streamsize(big.size()));
    }
    // This timing wraps the whole ffmpeg run, so `theirs` also includes process start-up and
    // reading the file from disk.
    double before = Clock::seconds();
    // Both the decoder and the filter graph are limited to one thread, and the output format is
    // null, so only reading and scaling to BGRA are counted.
    auto run = test::runProcess({"ffmpeg",
                                 "-v",
                                 "error",
                                 "-f",
                                 "rawvideo",
                                 "-pix_fmt",
                                 "uyvy422",
                                 "-s",
                                 "3840x2160",
                                 "-i",
                                 path.string(),
                                 "-vf",
                                 "scale=1920:1080:flags=bilinear",
                                 "-pix_fmt",
                                 "bgra",
                                 "-threads",
                                 "1",
                                 "-filter_threads",
                                 "1",
                                 "-f",
                                 "null",
                                 "-"});
    double theirs = (Clock::seconds() - before) / frames;
    // The ratio is theirs over ours. For example, 4 ms ours and 10 ms for ffmpeg print 2.50. When
    // ffmpeg exits non-zero, the figures are still printed, with a failure tag.
    std::printf("ndi intake 2160p UYVY -> 1080p BGRA: %.2f ms/frame, ffmpeg program %.2f ms/frame, ratio %.2f "
                "(ffmpeg / ours, >= 1 wanted)%s\n",
                ours * 1000, theirs * 1000, theirs / ours, run.exitCode == 0 ? "" : " [ffmpeg failed]");

    auto hd = uyvyFrame(1920, 1080);
    auto hdFrame = frameOf(hd, 1920, 1080);
    // The baseline copies into three buffers in turn, as a slot's pool hands out its buffers.
    std::vector<std::vector<std::uint8_t>> copies(3, std::vector<std::uint8_t>(hd.size(), 1));
    for (int i = 0; i < 10; ++i) // the pool's buffers are made and touched once
        intake.write(hdFrame, 1920, 1080, slot);
    start = Clock::seconds();
    // Four times as many writes as the 4K pass, so 120 at the default of 30 frames.
    for (int i = 0; i < frames * 4; ++i)
        intake.write(hdFrame, 1920, 1080, slot);
    double pass = (Clock::seconds() - start) / (frames * 4);
    start = Clock::seconds();
    for (int i = 0; i < frames * 4; ++i) {
        // Changes the first byte on every pass, so each copy carries different contents from the
        // one before.
        hd[0] = std::uint8_t(i);
        // `i % 3` rotates the destination through 0, 1, 2, 0, … as the comment above describes.
        std::memcpy(copies[std::size_t(i % 3)].data(), hd.data(), hd.size());
    }
    double plain = (Clock::seconds() - start) / (frames * 4);
    // The ratio is pass-through time over memcpy time. For example, 0.90 ms against 0.80 ms prints
    // 1.13.
    std::printf("ndi intake 1080p UYVY pass-through: %.3f ms/frame, memcpy %.3f ms/frame, ratio %.2f (<= 1.2 wanted)\n",
                pass * 1000, plain * 1000, pass / plain);
}

// Without DISPLAY nothing is measured and only a skip line is printed.
void screen(double seconds) {
    const char *display = std::getenv("DISPLAY");
    if (!display) {
        std::printf("screen capture: no X display, skipped\n");
        return;
    }
    sources::ScreenCaptureSource::Options options;
    options.display = display;
    // The URL sets the grab region, the rate and the mouse setting; the X display is passed
    // separately through the options.
    auto source = sources::ScreenCaptureSource::make(
        "fmt://gdigrab?url=desktop&framerate=30&offset_x=0&offset_y=0&video_size=1920x1080&draw_mouse=0", options);
    source->start();
    // Waiting for the first delivered frame keeps start-up cost out of the measured window.
    while (source->framesDelivered() < 1)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::int64_t first = source->framesDelivered();
    // Frames and CPU are sampled at the same moment, so the CPU of all this process's threads
    // during the sleep is charged to the frames counted in that window.
    double cpu = cpuSeconds(RUSAGE_SELF), start = Clock::seconds();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    std::int64_t frames = source->framesDelivered() - first;
    double spent = cpuSeconds(RUSAGE_SELF) - cpu, wall = Clock::seconds() - start;
    source->dispose();
    // The divisor is at least 1, so a window with no frames gives total CPU instead of a division
    // by zero.
    double ours = spent / double(std::max<std::int64_t>(frames, 1));

    // Read before the ffmpeg run so that the difference afterwards is the CPU of the children
    // waited for in between.
    double childCpu = cpuSeconds(RUSAGE_CHILDREN);
    // At the default of 5 s this asks ffmpeg for 150 frames, the count the division below uses.
    int grabbed = int(seconds * 30);
    auto run = test::runProcess({"ffmpeg", "-v", "error", "-f", "x11grab", "-framerate", "30", "-video_size",
                                 "1920x1080", "-i", std::string(display) + "+0,0", "-frames:v", std::to_string(grabbed),
                                 "-f", "null", "-"});
    double theirs = (cpuSeconds(RUSAGE_CHILDREN) - childCpu) / grabbed;
    // The held rate is frames over wall time. For example, 148 frames in 5.0 s print 29.6 fps.
    std::printf("screen capture 1080p30: %.1f fps held, %.2f ms CPU/frame, ffmpeg x11grab %.2f ms CPU/frame, ratio "
                "%.2f (ffmpeg / ours)%s\n",
                double(frames) / wall, ours * 1000, theirs * 1000, theirs / ours,
                run.exitCode == 0 ? "" : " [ffmpeg failed]");
}

// A ComposedFrameSource that the bench feeds by hand. It holds one handler at a time, and a later
// `subscribe` replaces the earlier one.
class Pusher : public ComposedFrameSource {
public:
    SignalToken subscribe(Handler handler) override {
        std::lock_guard hold(mutex);
        this->handler = std::move(handler);
        // The token clears the handler under the mutex. It captures `this`, so the Pusher must
        // outlive the token.
        return SignalToken([this] {
            std::lock_guard hold(mutex);
            this->handler = nullptr;
        });
    }
    // The handler is copied under the lock and called outside it, so the call never runs while
    // `mutex` is held. With no subscriber, the picture is dropped.
    void push(const PixelBufferRef &picture, std::int64_t index) {
        Handler h;
        {
            std::lock_guard hold(mutex);
            h = handler;
        }
        if (h)
            h(picture, index);
    }
    std::mutex mutex;
    Handler handler;
};

// If the screen cannot be made, the exception message is printed and this path is skipped.
void output(bool gpu, int frames) {
    auto source = std::make_shared<Pusher>();
    std::shared_ptr<NdiOutputScreen> screen;
    try {
        screen = NdiOutputScreen::make(
            gpu ? "Bench GPU" : "Bench CPU", source, [] { return 29.97; }, false, 1920, 1080, nullptr);
    } catch (const std::exception &failure) {
        std::printf("ndi output screen: %s\n", failure.what());
        return;
    }
    screen->setGpuAllowed(gpu);
    std::vector<PixelBufferRef> pictures;
    // Three pictures filled with the bytes 40, 80 and 120, used in turn, so consecutive frames
    // differ.
    for (int i = 0; i < 3; ++i) {
        pictures.push_back(PixelBuffer::create(PixelFormat::bgra, 1920, 1080));
        // Filling `bytesPerRow() * 1080` bytes covers any row padding beyond 1920 × 4.
        std::memset(pictures.back()->baseAddress(), 40 * (i + 1), pictures.back()->bytesPerRow() * 1080);
    }
    // Each frame is sent only after the previous one is counted as sent, so the figure is the
    // serial time per frame. A frame that never goes out adds up to 5 s.
    auto sendOne = [&](std::int64_t index) {
        std::int64_t before = screen->framesSent();
        source->push(pictures[std::size_t(index % 3)], index);
        double deadline = Clock::seconds() + 5;
        while (screen->framesSent() == before && Clock::seconds() < deadline)
            std::this_thread::yield();
    };
    sendOne(0); // the GPU context and buffers are made on the first frame
    double start = Clock::seconds();
    for (int i = 1; i <= frames; ++i)
        sendOne(i);
    double perFrame = (Clock::seconds() - start) / frames;
    // 1001/30000 s is about 33.37 ms. For example, 8 ms per frame prints 24.0%.
    double interval = 1001.0 / 30000.0;
    std::printf("ndi output screen 1080p %s: %.2f ms/frame, %.1f%% of the 29.97 fps interval\n", gpu ? "GPU" : "CPU",
                perFrame * 1000, perFrame / interval * 100);
    screen->dispose();
}

} // namespace

int main(int argc, char **argv) {
    ::setenv("NDI_RUNTIME_DIR_V6", DORV_FAKE_NDI_ROOT "/complete", 1);
    QApplication app(argc, argv);
    // Frame count from DORV_BENCH_FRAMES, 30 by default. The screen capture runs
    // DORV_BENCH_SECONDS (5 by default), and each output path sends twice the frame count.
    int frames = int(benchSetting("DORV_BENCH_FRAMES", 30));
    intake(frames);
    screen(benchSetting("DORV_BENCH_SECONDS", 5));
    output(true, frames * 2);
    output(false, frames * 2);
    return 0;
}
