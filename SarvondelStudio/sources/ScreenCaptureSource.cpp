/*
 * Turns a screen source text into a capture region and plays that region's monitor live through a
 * capture thread. The source object holds only its parsed region and a shared CaptureThread; start
 * hands a copy of that shared pointer to a new thread, so the thread's state outlives the source.
 * The thread loops: list monitors, pick one, open x11grab through FFmpeg, read packets and deliver
 * each one (scaled when needed) into the frame slot, then wait the retry time after any failure.
 * The running and disposed flags under one mutex stop the loop, the blocking FFmpeg calls and the
 * retry wait.
 */
#include "SarvondelStudio/sources/ScreenCaptureSource.h"

#include "DorvCore/model/CompositeCanvas.h"
#include "DorvCore/util/UnfairLock.h"
#include "SarvondelStudio/foundation/Log.h"
#include "SarvondelStudio/foundation/Thread.h"
#include "SarvondelStudio/render/FFmpeg.h"
#include "SarvondelStudio/render/FrameSlot.h"
#include "SarvondelStudio/render/PixelBufferPool.h"
#include "SarvondelStudio/render/SourceUrl.h"
#include "SarvondelStudio/sources/OptionNumber.h"

extern "C" {
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "DorvCore/util/TextTrim.h"
#include "SarvondelStudio/foundation/XLibs.h"

namespace dorv::sources {
namespace {

// `text` without blanks, tabs and line breaks at either end.
// Reads a decimal integer: optional sign, digits only, after trimming white space.
std::optional<long long> readInteger(std::string_view text) {
    return OptionNumber::integer(TextTrim::ascii(text, TextTrim::asciiBlanksAndBreaks));
}

// An integer is taken as is; otherwise a finite decimal under one million in size is rounded, so
// "29.97" gives 30 while "1e7", "inf" or "abc" give the fallback.
long long option(const std::map<std::string, std::string> &options, const std::string &key, long long fallback) {
    auto found = options.find(key);
    if (found == options.end())
        return fallback;
    if (auto integer = readInteger(found->second))
        return *integer;
    auto value = OptionNumber::decimal(TextTrim::ascii(found->second, TextTrim::asciiBlanksAndBreaks));
    if (!value || !std::isfinite(*value) || std::fabs(*value) >= 1000000)
        return fallback;
    return std::llround(*value);
}

} // namespace

namespace ScreenDisplays {

// Opens a new X connection on each call and closes it before returning. Monitors get ids 1, 2, …
// in the order XRandR lists them.
std::optional<std::vector<ScreenDisplay>> list(const std::string &displayName) {
    const XLibs &x = XLibs::shared();
    if (!x.x11)
        return std::nullopt;
    Display *display = x.openDisplay(displayName.empty() ? nullptr : displayName.c_str());
    if (!display)
        return std::nullopt;
    std::vector<ScreenDisplay> displays;
    if (x.randrMonitors) {
        int count = 0;
        if (XRRMonitorInfo *monitors = x.getMonitors(display, x.defaultRoot(display), True, &count)) {
            for (int i = 0; i < count; ++i)
                displays.push_back({std::uint32_t(i + 1), monitors[i].x, monitors[i].y, monitors[i].width,
                                    monitors[i].height, monitors[i].primary != 0});
            x.freeMonitors(monitors);
        }
    }
    // Without XRandR monitors, the whole screen becomes one main display with id 1.
    if (displays.empty()) {
        int screen = x.defaultScreen(display);
        displays.push_back({1, 0, 0, x.displayWidth(display, screen), x.displayHeight(display, screen), true});
    }
    x.closeDisplay(display);
    return displays;
}

// Example: A (0,0 1920x1080, main, id 1) and B (1920,0 1280x1024, id 2); left=1920, top=0 picks B.
// With captured=2 and B unplugged, the result is nullopt (no origin match), so a stream never
// jumps to another monitor by size.
std::optional<ScreenDisplay> pick(const std::vector<ScreenDisplay> &displays, int left, int top, int width, int height,
                                  std::optional<std::uint32_t> captured) {
    std::optional<ScreenDisplay> origin;
    for (const auto &d : displays)
        if (d.x == left && d.y == top) {
            origin = d;
            break;
        }
    if (captured) {
        for (const auto &d : displays)
            if (d.id == *captured)
                return d;
        return origin;
    }
    if (origin)
        return origin;
    for (const auto &d : displays)
        if (d.width == width && d.height == height)
            return d;
    for (const auto &d : displays)
        if (!d.main)
            return d;
    for (const auto &d : displays)
        if (d.main)
            return d;
    if (!displays.empty())
        return displays.front();
    return std::nullopt;
}

bool isWayland(const char *sessionType, const char *waylandDisplay) {
    if (sessionType && std::string(sessionType) == "wayland")
        return true;
    // An empty WAYLAND_DISPLAY does not count.
    return waylandDisplay && *waylandDisplay;
}

} // namespace ScreenDisplays

// Everything the capture thread uses; the thread holds it, never the source.
struct ScreenCaptureSource::CaptureThread {
    // Copies made by the constructor; the thread reads them without the lock because they are not
    // changed after construction.
    ScreenCaptureSource::Region region;
    ScreenCaptureSource::Options options;
    int maxWidth = 1920;
    int maxHeight = 1080;

    std::mutex mutex; // guards the fields below
    std::condition_variable wake;
    bool running = false;
    bool disposed = false;
    std::optional<std::string> lastError;
    int lastWidth = 0;
    int lastHeight = 0;
    std::int64_t delivered = 0;
    bool loop = false;
    std::function<double()> externalClock;

    // The same slot is handed out by frame(), so consumers keep it even after the source goes
    // away.
    std::shared_ptr<FrameSlot> slot = std::make_shared<FrameSlot>();
    Signal<> ended;
    Signal<std::string> failed;
    Signal<int, int> sourceSize;
    Thread thread;

    // Capture-thread state.
    std::optional<std::uint32_t> captured;
    PixelBufferPool pool{PixelFormat::bgra};
    // Kept across frames so sws_getCachedContext can reuse it while the sizes stay the same.
    FFmpeg::ScalerPtr sws;

    bool alive() {
        std::lock_guard hold(mutex);
        return running && !disposed;
    }

    // The same text twice in a row is reported once; deliver clears lastError, so a failure after
    // recovery is reported again. Logging and the signal happen outside the lock.
    void report(const std::string &text) {
        {
            std::lock_guard hold(mutex);
            if (disposed || lastError == text)
                return;
            lastError = text;
        }
        Log::write("capture.log", "Tela: " + text);
        failed.emitOnMain(text);
    }

    // Waits for the retry time; false when the source stopped meanwhile.
    bool waitRetry() {
        std::unique_lock hold(mutex);
        // dispose notifies `wake`, so the wait ends at once instead of after retrySeconds.
        wake.wait_for(hold, std::chrono::duration<double>(options.retrySeconds), [&] { return disposed || !running; });
        return running && !disposed;
    }

    // A failure while a display was or was not in use: the display text when the display is gone.
    void fail(const std::string &error, std::optional<ScreenDisplay> display) {
        // Re-lists monitors: if no monitor with the same id and size remains, the operator sees
        // the display-lost text instead of the FFmpeg error.
        bool active = true;
        if (display) {
            auto now = ScreenDisplays::list(options.display);
            active = now && std::any_of(now->begin(), now->end(), [&](const ScreenDisplay &d) {
                         return d.id == display->id && d.width == display->width && d.height == display->height;
                     });
        }
        report(active ? "Captura de tela: " + error : std::string(ScreenText::displayLost));
    }

    // Packets hold packed BGRA rows; the stride is inferred from the size, e.g. 8294400 bytes over
    // 1080 rows gives 7680 = 1920 x 4. A stride below width x 4 means the packet does not match
    // and is dropped.
    void deliver(const AVPacket &packet, int width, int height, int outW, int outH) {
        if (width < 1 || height < 1 || packet.size <= 0)
            return;
        std::int64_t stride = std::int64_t(packet.size) / height;
        if (stride < std::int64_t(width) * 4)
            return;
        if (outW == width && outH == height) {
            slot->writeBgra(packet.data, width, height, std::size_t(stride), false);
        } else {
            PixelBufferRef out = pool.get(outW, outH);
            if (!out)
                return;
            // The old context is released into sws_getCachedContext, which either reuses or frees
            // it, so the smart pointer never frees it a second time.
            sws.reset(sws_getCachedContext(sws.release(), width, height, AV_PIX_FMT_BGRA, outW, outH, AV_PIX_FMT_BGRA,
                                           SWS_BILINEAR, nullptr, nullptr, nullptr));
            if (!sws)
                return;
            const std::uint8_t *src[4] = {packet.data, nullptr, nullptr, nullptr};
            int srcStride[4] = {int(stride), 0, 0, 0};
            std::uint8_t *dst[4] = {out->baseAddress(), nullptr, nullptr, nullptr};
            int dstStride[4] = {int(out->bytesPerRow()), 0, 0, 0};
            sws_scale(sws.get(), src, srcStride, 0, height, dst, dstStride);
            slot->write(out, false);
        }
        bool hadError = false, sizeChanged = false;
        {
            std::lock_guard hold(mutex);
            if (disposed)
                return;
            // A picture after an error clears the error and logs the recovery; a new output size
            // is announced once.
            hadError = lastError.has_value();
            lastError.reset();
            sizeChanged = outW != lastWidth || outH != lastHeight;
            lastWidth = outW;
            lastHeight = outH;
            ++delivered;
        }
        if (sizeChanged)
            sourceSize.emitOnMain(outW, outH);
        if (hadError)
            Log::write("capture.log",
                       "Tela: captura retomada (" + std::to_string(outW) + "x" + std::to_string(outH) + ")");
    }

    // One connection: picks the display, opens the grabber and delivers until it fails or the source
    // stops.
    void connectOnce() {
        auto displays = ScreenDisplays::list(options.display);
        std::optional<ScreenDisplay> display;
        if (displays)
            display = ScreenDisplays::pick(*displays, region.left, region.top, region.width, region.height, captured);
        if (!display) {
            report(ScreenText::displayLost);
            return;
        }
        // A monitor reporting no size falls back to the size asked for in the source text.
        int pw = display->width >= 1 ? display->width : region.width;
        int ph = display->height >= 1 ? display->height : region.height;
        auto [ow, oh] = ScreenCaptureSource::outputSize(pw, ph, maxWidth, maxHeight);

        static std::once_flag registered;
        // Device formats such as x11grab must be registered before the first open; once per
        // process.
        std::call_once(registered, [] { avdevice_register_all(); });
        // The grabber's address and options are made from numbers only.
        SourceUrl source;
        source.inputFormat = "x11grab";
        // For DISPLAY ":0" and a monitor at 1920,0 this gives ":0+1920,0".
        source.url = options.display + "+" + std::to_string(display->x) + "," + std::to_string(display->y);
        source.isLive = true;
        source.options["video_size"] = std::to_string(pw) + "x" + std::to_string(ph);
        source.options["framerate"] = std::to_string(region.fps);
        source.options["draw_mouse"] = region.drawCursor ? "1" : "0";
        // Lets a blocking open or read give up as soon as the source stops or is disposed.
        std::function<bool()> interrupt = [this] {
            std::lock_guard hold(mutex);
            return disposed || !running;
        };
        AVFormatContext *raw = nullptr;
        int result = FFmpeg::openInput(&raw, source, true, &interrupt);
        if (result < 0) {
            fail(FFmpeg::errorText(result), display);
            return;
        }
        FFmpeg::FormatPtr context(raw);
        // Set only after the open succeeds, so a failed first attempt does not tie later picks to
        // that monitor.
        captured = display->id;
        std::string line = "Tela: monitor " + std::to_string(display->id) + " " + std::to_string(pw) + "x" +
                           std::to_string(ph) + " → " + std::to_string(ow) + "x" + std::to_string(oh) + " @ " +
                           std::to_string(region.fps) + " fps";
        // Notes in the log when the requested origin was not found and another monitor was chosen.
        if (display->x != region.left || display->y != region.top)
            line += " (pedido em " + std::to_string(region.left) + "," + std::to_string(region.top) + " " +
                    std::to_string(region.width) + "x" + std::to_string(region.height) + " não encontrado)";
        Log::write("capture.log", line);

        FFmpeg::PacketPtr packet(av_packet_alloc());
        // Returning here lets run wait and retry like any other failure.
        if (!packet || context->nb_streams < 1)
            return;
        const AVCodecParameters &parameters = *context->streams[0]->codecpar;
        while (alive()) {
            int read = av_read_frame(context.get(), packet.get());
            // Checked again after the read, so a read cut short by dispose is not reported as a
            // failure.
            if (!alive())
                break;
            if (read == AVERROR(EAGAIN))
                continue;
            if (read < 0) {
                fail(FFmpeg::errorText(read), display);
                return;
            }
            // Sizes come from the stream's parameters, not from the packet.
            deliver(*packet, parameters.width, parameters.height, ow, oh);
            av_packet_unref(packet.get());
        }
    }

    // Each pass is one connection; after it ends for any reason, the thread waits retrySeconds and
    // tries again until stopped.
    void run() {
        while (alive()) {
            connectOnce();
            if (!waitRetry())
                break;
        }
    }
};

// video_size is lowercased and split on 'x'; exactly two trimmed integers are needed, so
// "1280X720" gives 1280x720 while "1280x" or "abc" keep 1920x1080.
ScreenCaptureSource::Region ScreenCaptureSource::parse(const std::string &text) {
    SourceUrl parsed = SourceUrl::parse(text);
    Region region;
    std::string size;
    if (auto found = parsed.options.find("video_size"); found != parsed.options.end())
        size = found->second;
    for (char &c : size)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    std::vector<long long> numbers;
    std::size_t start = 0;
    while (start <= size.size()) {
        std::size_t end = size.find('x', start);
        if (end == std::string::npos)
            end = size.size();
        if (end > start)
            if (auto n = readInteger(size.substr(start, end - start)))
                numbers.push_back(*n);
        start = end + 1;
    }
    long long w = 1920, h = 1080;
    if (numbers.size() == 2 && numbers[0] >= 1 && numbers[1] > 0 && numbers[0] <= 1000000 && numbers[1] <= 1000000) {
        w = numbers[0];
        h = numbers[1];
    }
    // Offsets are held to half the int32 range.
    auto clampInt = [](long long v) { return int(std::clamp<long long>(v, INT32_MIN / 2, INT32_MAX / 2)); };
    region.left = clampInt(option(parsed.options, "offset_x", 0));
    region.top = clampInt(option(parsed.options, "offset_y", 0));
    region.width = int(std::max<long long>(w, 2));
    region.height = int(std::max<long long>(h, 2));
    // For example, "framerate=0" gives 1 and "framerate=240" gives 120.
    region.fps = int(std::clamp<long long>(option(parsed.options, "framerate", 30), 1, 120));
    // Any nonzero value after rounding turns the cursor on; "0.4" rounds to 0 and leaves it off.
    region.drawCursor = option(parsed.options, "draw_mouse", 0) != 0;
    return region;
}

// The scale is the smallest of the two ratios and 1, and each side is then rounded down to even
// with a minimum of 2. Example: 2560x1440 under 1920x1080 gives s=0.75, so 1920x1080; 1365x767 is
// not scaled and becomes 1364x766.
std::pair<int, int> ScreenCaptureSource::outputSize(int pw, int ph, int maxWidth, int maxHeight) {
    double s = std::min({double(maxHeight) / ph, double(maxWidth) / pw, 1.0});
    auto even = [](long v) { return v < 3 ? 2 : int(v & ~1L); };
    return {even(std::lround(s * pw)), even(std::lround(s * ph))};
}

std::shared_ptr<ScreenCaptureSource> ScreenCaptureSource::make(const std::string &source) {
    Options options;
    const char *display = std::getenv("DISPLAY");
    options.display = display ? display : "";
    // Options come from the environment: DISPLAY names the X server, and the session variables
    // decide the Wayland case.
    options.wayland = ScreenDisplays::isWayland(std::getenv("XDG_SESSION_TYPE"), std::getenv("WAYLAND_DISPLAY"));
    return make(source, std::move(options));
}

std::shared_ptr<ScreenCaptureSource> ScreenCaptureSource::make(const std::string &source, Options options) {
    // The constructor is private, so std::make_shared cannot reach it.
    return std::shared_ptr<ScreenCaptureSource>(new ScreenCaptureSource(parse(source), std::move(options)));
}

ScreenCaptureSource::ScreenCaptureSource(Region region, Options options)
    : region_(region), core_(std::make_shared<CaptureThread>()) {
    core_->region = region;
    core_->options = std::move(options);
    // The canvas limits the output, but never below 1920x1080.
    core_->maxWidth = std::max(int(CompositeCanvas::width()), 1920);
    core_->maxHeight = std::max(int(CompositeCanvas::height()), 1080);
}

ScreenCaptureSource::~ScreenCaptureSource() {
    dispose();
}

std::shared_ptr<FrameSlot> ScreenCaptureSource::frame() const {
    return core_->slot;
}

bool ScreenCaptureSource::loop() const {
    std::lock_guard hold(core_->mutex);
    return core_->loop;
}

void ScreenCaptureSource::setLoop(bool loop) {
    std::lock_guard hold(core_->mutex);
    core_->loop = loop;
}

void ScreenCaptureSource::setExternalClock(std::function<double()> clock) {
    std::lock_guard hold(core_->mutex);
    core_->externalClock = std::move(clock);
}

Signal<> &ScreenCaptureSource::ended() {
    return core_->ended;
}

Signal<std::string> &ScreenCaptureSource::failed() {
    return core_->failed;
}

Signal<int, int> &ScreenCaptureSource::sourceSize() {
    return core_->sourceSize;
}

std::int64_t ScreenCaptureSource::framesDelivered() const {
    std::lock_guard hold(core_->mutex);
    return core_->delivered;
}

// running is set even in the Wayland case, so later calls return early and the text is reported
// only once.
void ScreenCaptureSource::start() {
    {
        std::lock_guard hold(core_->mutex);
        if (core_->running || core_->disposed)
            return;
        core_->running = true;
    }
    if (core_->options.wayland) {
        // Grabbing the X server of a Wayland session shows only X windows: say so once, no retry.
        core_->report(ScreenText::wayland);
        return;
    }
    auto core = core_;
    // The thread holds its own shared pointer, so the state stays valid even if the source is
    // destroyed or the thread is detached.
    core_->thread = startThread("dorv.screen.frames", ThreadQos::userInteractive, [core] { core->run(); });
}

// Safe to call twice; the second call returns early.
void ScreenCaptureSource::dispose() {
    {
        std::lock_guard hold(core_->mutex);
        if (core_->disposed)
            return;
        core_->running = false;
        core_->disposed = true;
    }
    core_->wake.notify_all();
    // A thread stuck in a capture call gets a bounded wait, then is detached; its own shared
    // pointer keeps the state alive until it exits.
    if (core_->thread.joinable() && !core_->thread.joinFor(1.0))
        core_->thread.detach();
}

} // namespace dorv::sources
