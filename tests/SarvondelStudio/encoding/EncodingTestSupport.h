#pragma once
// Stand-ins for the producers an encode reads from, and a named pipe whose reader the test controls.
#include "DorvCore/util/Clock.h"
#include "SarvondelStudio/audio/AudioMixer.h"
#include "SarvondelStudio/foundation/Thread.h"
#include "SarvondelStudio/render/ComposedFrameSource.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace dorv::test {

// A pipe with a reader that reads nothing until told to: writes block once the pipe is full.
struct StalledFifo {
    explicit StalledFifo(const std::filesystem::path &path) : path(path) {
        ::mkfifo(path.c_str(), 0600);
        reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        writer = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    }
    ~StalledFifo() {
        if (writer >= 0)
            ::close(writer);
        closeReader();
    }
    void closeReader() {
        if (reader >= 0)
            ::close(reader);
        reader = -1;
    }
    // Everything readable now.
    std::string drain() {
        std::string out;
        char buf[65536];
        for (;;) {
            ssize_t n = ::read(reader, buf, sizeof buf);
            if (n <= 0)
                break;
            out.append(buf, std::size_t(n));
        }
        return out;
    }
    std::filesystem::path path;
    int reader = -1;
    int writer = -1;
};

// Cuts between two scenes at given moments (`Clock::seconds()`): the program shows a dark grainy picture
// and the mixer a 440 Hz tone in scene 0, a bright grainy picture and a 660 Hz tone in scene 1, and so on
// alternately.
// The test sets the cuts while the producers run.
struct CutScript {
    std::atomic<double> firstCut{std::numeric_limits<double>::infinity()};
    std::atomic<double> period{1};
    std::atomic<int> count{1}; // cuts made; the last scene lasts
    int sceneAt(double t) const {
        if (t < firstCut)
            return 0;
        return std::min(count.load(), 1 + int((t - firstCut) / period)) % 2;
    }
    static constexpr std::uint8_t shades[2] = {40, 200};
    static constexpr double tones[2] = {440, 660};
    // Moments (seconds after the first cut) at which the picture producer stands still, and for how long,
    // as a compositor that comes late: set before the producer starts.
    std::vector<std::pair<double, double>> holds;
    // A hold comes after the producer made the picture of its tick, before it hands it over (a new scene's
    // first picture that takes long to compose), instead of before it reads what to show: set before the
    // producer starts.
    bool holdAfterMaking = false;
};

// A mixer stand-in: the test plays the mixer thread.
class FakeTaps : public BusTapSource {
public:
    SignalToken addTap(AudioBusId bus, TapFn fn) override {
        std::lock_guard guard(lock);
        int id = ++next;
        taps[id] = {bus, std::move(fn)};
        return SignalToken([this, id] {
            std::lock_guard g(lock);
            taps.erase(id);
        });
    }
    std::int64_t skippedBlocks() const override { return skipped.load(); }
    void play(const float *samples, int frames) {
        std::map<int, std::pair<AudioBusId, TapFn>> copy;
        {
            std::lock_guard guard(lock);
            copy = taps;
        }
        for (auto &[id, tap] : copy)
            tap.second(samples, frames);
    }
    // A block of 480 frames of a 440 Hz tone (or the tones of `cuts`) every 10 ms on a thread, while running.
    void startClock() {
        running = true;
        thread = startThread("test mixer", ThreadQos::userInteractive, [this] {
            std::vector<float> block(960);
            double phase = 0;
            auto next = std::chrono::steady_clock::now();
            // Each block holds the 10 ms before it is due, as a mixer's, even when it comes late.
            double first = Clock::seconds() - 0.01;
            for (; running; first += 0.01) {
                for (int i = 0; i < 480; ++i) {
                    float v = float(0.2 * std::sin(phase));
                    const double tone = cuts ? CutScript::tones[cuts->sceneAt(first + i / 48000.0)] : 440;
                    phase = std::fmod(phase + 2 * 3.14159265358979 * tone / 48000, 2 * 3.14159265358979);
                    block[std::size_t(i) * 2] = v;
                    block[std::size_t(i) * 2 + 1] = v;
                }
                play(block.data(), 480);
                next += std::chrono::milliseconds(10);
                std::this_thread::sleep_until(next);
            }
        });
    }
    void stopClock() {
        running = false;
        if (thread.joinable())
            thread.join();
    }
    ~FakeTaps() override { stopClock(); }
    std::size_t tapCount() {
        std::lock_guard guard(lock);
        return taps.size();
    }

    std::mutex lock;
    int next = 0;
    std::map<int, std::pair<AudioBusId, TapFn>> taps;
    std::atomic<std::int64_t> skipped{0};
    std::atomic<bool> running{false};
    std::shared_ptr<const CutScript> cuts; // set before `startClock`
    Thread thread;
};

// A picture producer: hands out BGRA pictures of a size at a rate on its own thread, or on demand.
class FakeProgram : public ComposedFrameSource {
public:
    FakeProgram(int w, int h) : width(w), height(h) {}
    ~FakeProgram() override { stopClock(); }
    SignalToken subscribe(Handler handler) override {
        std::lock_guard guard(lock);
        int id = ++next;
        handlers[id] = std::move(handler);
        ++subscribes;
        return SignalToken([this, id] {
            std::lock_guard g(lock);
            handlers.erase(id);
        });
    }
    // `readAt`: when what the picture shows was read, told to the handlers as its moment.
    void emit(const PixelBufferRef &picture, std::int64_t index,
              double readAt = std::numeric_limits<double>::quiet_NaN()) {
        std::map<int, Handler> copy;
        {
            std::lock_guard guard(lock);
            copy = handlers;
        }
        moment = readAt;
        for (auto &[id, h] : copy)
            h(picture, index);
    }
    double pictureMoment() const override { return moment; }
    PixelBufferRef picture(int w, int h, std::uint8_t shade) {
        auto p = PixelBuffer::create(PixelFormat::bgra, w, h);
        for (int y = 0; y < h; ++y)
            std::memset(p->baseAddress() + std::size_t(y) * p->bytesPerRow(), shade, std::size_t(w) * 4);
        return p;
    }
    // A picture of that shade with grain that changes every time, as a camera's: costly to encode.
    PixelBufferRef grainyPicture(int w, int h, std::uint8_t shade) {
        auto p = PixelBuffer::create(PixelFormat::bgra, w, h);
        for (int y = 0; y < h; ++y) {
            std::uint8_t *row = p->baseAddress() + std::size_t(y) * p->bytesPerRow();
            for (int x = 0; x < w * 4; ++x) {
                grain ^= grain << 13;
                grain ^= grain >> 17;
                grain ^= grain << 5;
                row[x] = std::uint8_t(shade + int(grain % 17) - 8);
            }
        }
        return p;
    }
    void startClock(double fps) {
        running = true;
        thread = startThread("test program", ThreadQos::userInteractive, [this, fps] {
            std::int64_t index = 0;
            std::size_t held = 0;
            auto next = std::chrono::steady_clock::now();
            auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                std::chrono::duration<double>(1.0 / fps));
            // When this tick reads what is on air: at once, or, in a show held after making, at the tick's own
            // moment (a thread that wakes late stands still a little longer after its read, as a compositor
            // held right after it read the program does, instead of reading later).
            auto tickAt = [&] {
                const double now = Clock::seconds();
                if (!cuts || !cuts->holdAfterMaking)
                    return now;
                return now -
                       std::max(0.0, std::chrono::duration<double>(std::chrono::steady_clock::now() - next).count());
            };
            // The picture of what is on air, made and handed over with the moment it was read at.
            auto made = [&](std::int64_t at) {
                const double readAt = tickAt();
                emit(cuts ? grainyPicture(width, height, CutScript::shades[cuts->sceneAt(readAt)])
                          : picture(width, height, std::uint8_t(at * 7)),
                     at, readAt);
            };
            while (running) {
                // A hold: after it, the pictures of the time held come at once (a producer catching up)
                // or, every other time and after any hold longer than a second, are skipped (a producer
                // that drops its late ticks, as the program compositor does after a long stall).
                const double readAt = tickAt();
                if (cuts && held < cuts->holds.size() && readAt >= cuts->firstCut + cuts->holds[held].first) {
                    const double length = cuts->holds[held].second;
                    if (cuts->holdAfterMaking) {
                        // What is on air is read at the tick, the picture handed over after the hold.
                        holdsCameLate.push_back(Clock::seconds() - readAt);
                        PixelBufferRef ready = grainyPicture(width, height, CutScript::shades[cuts->sceneAt(readAt)]);
                        std::this_thread::sleep_for(std::chrono::duration<double>(length));
                        emit(ready, index++, readAt);
                        next += period;
                    } else {
                        std::this_thread::sleep_for(std::chrono::duration<double>(length));
                    }
                    if (held++ % 2 || length > 1) {
                        const auto late = std::chrono::steady_clock::now() - next;
                        const auto missed = late / period;
                        index += missed;
                        next += missed * period;
                    }
                }
                made(index);
                ++index;
                next += period;
                std::this_thread::sleep_until(next);
            }
        });
    }
    void stopClock() {
        running = false;
        if (thread.joinable())
            thread.join();
    }
    std::size_t handlerCount() {
        std::lock_guard guard(lock);
        return handlers.size();
    }

    int width, height;
    std::mutex lock;
    int next = 0;
    int subscribes = 0;
    std::uint32_t grain = 2463534242u; // the producer thread's
    std::map<int, Handler> handlers;
    double moment = std::numeric_limits<double>::quiet_NaN(); // of the picture being delivered
    std::vector<double> holdsCameLate; // how late the producer's thread woke at the ticks it held
    std::atomic<bool> running{false};
    std::shared_ptr<const CutScript> cuts; // set before `startClock`
    Thread thread;
};

// The process has ended: no such pid, or a zombie nobody has reaped yet.
inline bool gone(int pid) {
    if (::kill(pid, 0) != 0)
        return errno == ESRCH;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    auto close = line.rfind(')');
    return close != std::string::npos && line.size() > close + 2 && line[close + 2] == 'Z';
}

// Polls `condition` until it holds or `seconds` pass.
template <typename F> bool waitFor(F condition, double seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

} // namespace dorv::test

#include "SarvondelStudio/encoding/EncodingViewModel.h"

namespace dorv::test {

// The controller side of the encoding view model: a fake program and mixer and a settings section.
class FakeHost : public EncodingHost {
public:
    FakeHost(int w, int h, double fps = 30)
        : program(std::make_shared<FakeProgram>(w, h)), taps(std::make_shared<FakeTaps>()), rate(fps) {
        settings->encoder = VideoEncoder::x264;
        settings->width = 0;
        settings->height = 0;
    }
    std::shared_ptr<EncodingSettings> encodingSettings() override { return settings; }
    std::shared_ptr<ComposedFrameSource> programSource() override { return program; }
    std::pair<int, int> programSize() override { return {program->width, program->height}; }
    double programFrameRate() override { return rate; }
    std::shared_ptr<BusTapSource> busTaps() override { return taps; }
    bool gpuEncoderScale() override { return gpu; }

    std::shared_ptr<EncodingSettings> settings = std::make_shared<EncodingSettings>();
    std::shared_ptr<FakeProgram> program;
    std::shared_ptr<FakeTaps> taps;
    double rate;
    bool gpu = false;
};

// A shared handle on an object the test owns and keeps alive.
template <typename T, typename U> std::shared_ptr<T> borrow(U &object) {
    return std::shared_ptr<T>(&object, [](T *) {});
}

// Records every alert; answers stop confirmations with `stopAnswer`.
class RecordingPrompts : public EncodingPrompts {
public:
    // `whileShown` runs inside each alert, as the event loop of a modal alert runs until it is answered.
    void alert(Style style, const std::string &informative) override {
        alerts.push_back({style, informative});
        if (whileShown)
            whileShown();
    }
    std::function<void()> whileShown;
    void confirmStop(const std::string &title, const std::string &, const std::string &note, const std::string &,
                     const std::string &, std::function<void(bool)> answer) override {
        confirms.push_back(title + " | " + note);
        answer(stopAnswer);
    }
    std::vector<std::pair<Style, std::string>> alerts;
    std::vector<std::string> confirms;
    bool stopAnswer = true;
};

} // namespace dorv::test

#include <QCoreApplication>

namespace dorv::test {

// Runs the main thread's event loop until `condition` holds or `seconds` pass.
template <typename F> bool spinUntil(F condition, double seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (condition())
            return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return condition();
}

} // namespace dorv::test

#include "SarvondelStudio/encoding/ChildProcess.h"
#include "tests/support/core/FreePort.h"

#include <arpa/inet.h>
#include <cstdio>
#include <netinet/in.h>
#include <sys/socket.h>

namespace dorv::test {

// A socket listens on the port (read from the kernel's table: connecting would take the one publisher
// slot of the receiver).
inline bool listening(int port) {
    std::ifstream in("/proc/net/tcp");
    std::string line;
    char wanted[16];
    std::snprintf(wanted, sizeof wanted, ":%04X ", port);
    while (std::getline(in, line))
        if (line.find(wanted) != std::string::npos && line.find(" 0A ") != std::string::npos)
            return true;
    return false;
}

// One RTMP receiver: accepts one publisher and writes what it gets into a file.
struct Listener {
    Listener(int port, const std::string &key, const std::string &out) {
        ChildProcess::Options o;
        o.program = "/usr/bin/ffmpeg";
        o.args = {"-hide_banner",
                  "-loglevel",
                  "warning",
                  "-listen",
                  "1",
                  "-i",
                  "rtmp://127.0.0.1:" + std::to_string(port) + "/live/" + key,
                  "-c",
                  "copy",
                  "-y",
                  out};
        o.stderrPipe = true;
        process = ChildProcess::launch(o);
        int fd = process->takeStderr();
        auto text = log;
        Thread t = startThread("test listener", ThreadQos::utility, [fd, text] {
            char buf[1024];
            ssize_t n;
            while ((n = ::read(fd, buf, sizeof buf)) > 0)
                text->mutate([&](std::string &s) { s.append(buf, std::size_t(n)); });
            ::close(fd);
        });
        t.detach();
    }
    ~Listener() {
        process->sendSignal(SIGKILL);
        process->waitFor(5);
    }
    std::shared_ptr<ChildProcess> process;
    std::shared_ptr<Locked<std::string>> log = std::make_shared<Locked<std::string>>();
};

} // namespace dorv::test
