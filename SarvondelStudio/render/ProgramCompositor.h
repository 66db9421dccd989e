#pragma once
#include "SarvondelStudio/foundation/Signal.h"
#include "SarvondelStudio/foundation/Thread.h"
#include "SarvondelStudio/render/ComposedFrameSource.h"
#include "SarvondelStudio/render/FrameCompositor.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace dorv {

// When a paced loop produces its next picture: picture k after the epoch is due k / rate seconds
// after it. A lag of up to a second's worth of pictures is made up back to back; a longer stall
// produces one picture and reports the pictures skipped, so frame indices keep counting time. A
// new rate restarts the pacing from now.
struct ProgramPacer {
    double epoch;
    double rate;
    std::int64_t produced = 0; // pictures since the epoch

    ProgramPacer(double now, double fps) : epoch(now), rate(fps) {}
    // Empty: nothing is due yet (wait a little). Otherwise a picture is due now; the value is how
    // many frame indices were skipped before it (0 unless the loop stalled).
    std::optional<std::int64_t> next(double now, double fps);
    // When the next picture falls due at the current rate.
    double nextDue() const { return epoch + double(produced) / rate; }
};

// A thread ("Dorv compositor") that composes one picture at a paced rate, recomposes only when
// something visible changed, and hands the newest picture with a running frame index to its
// subscribers on every tick. Created by its owner (the main thread in practice) with
// std::make_shared; it runs once: after `stop()`, owners make a new one. The thread holds the
// compositor until its loop has ended.
class ProgramCompositor : public ComposedFrameSource, public std::enable_shared_from_this<ProgramCompositor> {
public:
    // Appends the layers to draw; returns the black level (0 none, 1 fully black) or, for
    // `incoming`, the dissolve mix (0 none, 1 fully incoming).
    using Source = std::function<double(std::vector<LayerInput> &layers)>;
    // Empty when there is no grouped picture to offer; else appends layers and groups and returns
    // the black level.
    using GroupedSource =
        std::function<std::optional<double>(std::vector<LayerInput> &layers, std::vector<LayerGroup> &groups)>;
    // A single layer that, while returned, replaces everything else.
    using Cover = std::function<std::optional<LayerInput>()>;

    // `fps` is kept within 10 to 60. The compositor is idle until `start()`.
    ProgramCompositor(FrameCompositor::SizeRule sizeForCanvas, double fps);
    // A picture of a fixed size whose layers are placed in its own pixels (0, 0, width, height),
    // whatever the project canvas.
    ProgramCompositor(int width, int height, double fps);
    // Composes with `compositor` as it is set up (size, viewport, fit canvas, clear colour).
    ProgramCompositor(std::unique_ptr<FrameCompositor> compositor, double fps);
    ~ProgramCompositor() override;
    ProgramCompositor(const ProgramCompositor &) = delete;
    ProgramCompositor &operator=(const ProgramCompositor &) = delete;

    // Installed by the owner before `start()` and not replaced afterwards; run on the compositor
    // thread.
    Source source;
    Source incoming;

    // Starts the thread once; later calls do nothing. The compositor must be owned by a
    // std::shared_ptr.
    void start();
    // The thread leaves its loop at its next check; nothing waits for it.
    void stop();
    // For owners that must know the loop has ended (application exit, tests): after `stop()`,
    // waits at most `seconds` for the thread; true when it has ended. Not from the compositor
    // thread itself.
    bool waitUntilStopped(double seconds);

    void setFps(double fps);
    double fps() const { return fpsValue_.wrapped(); }
    // Only the program picture's compositor publishes `ProgramClock::frame`.
    void setOwnsProgramClock(bool owns) { clockFlag_.setWrapped(owns); }
    // Read and replaced under the lock, at any time, from any thread.
    void setGroupedSource(GroupedSource grouped);
    void setCover(Cover cover);
    // A picture size and canvas region for the next compositions (FrameCompositor::setPendingView).
    // Any thread.
    void setPendingView(int width, int height, QRectF viewport);

    // Ticks per second over the last completed window of at least one second.
    double measuredFps() const;
    // The index of the picture handed out last, and how many pictures were composed (tests and
    // the status line).
    std::int64_t frameIndex() const;
    std::int64_t compositions() const { return compositions_.load(); }

    SignalToken subscribe(Handler handler) override;
    // When the tick whose picture is being delivered began reading the program's state.
    double pictureMoment() const override { return readAt_; }

    // The fps a requested rate becomes.
    static double clampFps(double fps);

private:
    struct Entry {
        int id;
        Handler fn;
    };

    void run();
    void tick();
    bool recompose(std::uint64_t signature, const std::function<PixelBufferRef()> &compose);

    std::unique_ptr<FrameCompositor> compositor_;
    mutable UnfairLock lock_;
    std::shared_ptr<const std::vector<Entry>> handlers_ = std::make_shared<std::vector<Entry>>();
    int nextHandlerId_ = 0;
    PixelBufferRef last_;
    std::int64_t frameIndex_ = 0;
    double measuredFps_ = 0;
    double countWindowStart_ = 0;
    int countInWindow_ = 0;
    GroupedSource groupedSource_;
    Cover cover_;

    Thread thread_;
    std::atomic<std::thread::id> loopThread_{};
    Locked<bool> running_{false};
    std::mutex wakeLock_; // with wake_: the loop's sleep between pictures, which stop() ends
    std::condition_variable wake_;
    Locked<double> fpsValue_;
    Locked<bool> clockFlag_{false};
    std::optional<std::uint64_t> lastSignature_; // compositor thread only
    std::atomic<std::int64_t> compositions_{0};
    PixelBufferRef composed_;                                  // picture of the current tick, compositor thread only
    double readAt_ = std::numeric_limits<double>::quiet_NaN(); // compositor thread only
};

// Keeps the newest picture of a composed-picture source for views that draw on their own clock.
class FramePresenter {
public:
    struct Latest {
        PixelBufferRef picture;
        std::int64_t frameIndex = 0;
    };

    explicit FramePresenter(ComposedFrameSource &source);
    // Cancels the subscription, as `dispose()` does.
    ~FramePresenter();
    FramePresenter(const FramePresenter &) = delete;
    FramePresenter &operator=(const FramePresenter &) = delete;

    // The newest picture and its index, read atomically; any thread.
    Latest latest() const { return state_->latest.wrapped(); }
    // Emitted on the delivering thread when a delivery brings another picture than the one before (a
    // source repeats its picture on every tick while nothing changes).
    Signal<> &pictureChanged() { return state_->pictureChanged; }
    // Cancels the subscription; later deliveries do not reach it.
    void dispose();

private:
    struct State {
        Locked<Latest> latest;
        Signal<> pictureChanged;
    };
    std::shared_ptr<State> state_;
    std::optional<SignalToken> subscription_;
};

} // namespace dorv
