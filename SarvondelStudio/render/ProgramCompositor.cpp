/*
 * Runs the program output loop. A dedicated thread, paced by ProgramPacer, calls tick at the set
 * rate. tick gathers layers from the cover, grouped, or source and incoming closures, hashes them
 * into a signature, and composes through FrameCompositor only when the signature or output size
 * changes. The current picture goes with its frame index to subscribers, whose list is replaced
 * copy-on-write so that ticks call it outside lock_. FramePresenter keeps the latest picture from
 * a frame source and signals when the picture object changes.
 */
#include "SarvondelStudio/render/ProgramCompositor.h"

#include "DorvCore/util/Clock.h"
#include "DorvCore/util/FadeMath.h"
#include "SarvondelStudio/render/ProgramClock.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace dorv {

namespace {

// Black and mix levels from an owner's closures: not a number counts as 0, the rest stays in 0..1.
double level(double v) {
    // For example, 1.4 gives 1 and -0.2 gives 0.
    return std::isnan(v) ? 0 : std::clamp(v, 0.0, 1.0);
}

} // namespace

// Counts the frames due since epoch at the current rate, and a rate change restarts the count. The
// first frame comes at once. At 30 fps with none produced, 2 s later 60 frames are behind, more
// than one second's worth. In that case 59 are reported skipped and produced becomes 60. nullopt
// means the next frame is not yet due.
std::optional<std::int64_t> ProgramPacer::next(double now, double fps) {
    if (fps != rate) {
        rate = fps;
        epoch = now;
        produced = 0;
    }
    double elapsed = std::max(0.0, now - epoch);
    auto due = std::int64_t(rate * elapsed);
    if (produced > due)
        return std::nullopt;
    std::int64_t skipped = 0;
    std::int64_t behind = due - produced;
    // A lag of up to one second's frames is caught up one frame per call; anything longer drops
    // all but the newest.
    if (double(behind) > rate) {
        skipped = behind - 1;
        produced = due - 1;
    }
    ++produced;
    return skipped;
}

// NaN gives 10; other values are held to 10..60, so 120 gives 60.
double ProgramCompositor::clampFps(double fps) {
    if (std::isnan(fps))
        return 10;
    return std::clamp(fps, 10.0, 60.0);
}

ProgramCompositor::ProgramCompositor(FrameCompositor::SizeRule sizeForCanvas, double fps)
    : compositor_(std::make_unique<FrameCompositor>(std::move(sizeForCanvas), GpuColor{0, 0, 0, 1})),
      fpsValue_(clampFps(fps)) {}

ProgramCompositor::ProgramCompositor(int width, int height, double fps)
    : compositor_(std::make_unique<FrameCompositor>(width, height, QRectF(0, 0, width, height), QSizeF(width, height),
                                                    GpuColor{0, 0, 0, 1})),
      fpsValue_(clampFps(fps)) {}

ProgramCompositor::ProgramCompositor(std::unique_ptr<FrameCompositor> compositor, double fps)
    : compositor_(std::move(compositor)), fpsValue_(clampFps(fps)) {}

void ProgramCompositor::setPendingView(int width, int height, QRectF viewport) {
    compositor_->setPendingView(width, height, viewport);
}

ProgramCompositor::~ProgramCompositor() {
    // The last reference goes on the compositor thread itself when the loop ends after the owner
    // let go; that thread cannot wait for itself.
    if (loopThread_.load() == std::this_thread::get_id())
        thread_.detach();
}

void ProgramCompositor::start() {
    // exchange returns the old flag, so a second start while running does nothing.
    if (running_.mutate([](bool &running) { return std::exchange(running, true); }))
        return;
    // Moving the strong reference into a local ties the compositor's life to run, so the last
    // reference may drop on this thread.
    thread_ = startThread("Dorv compositor", ThreadQos::userInteractive, [self = shared_from_this()]() mutable {
        auto me = std::move(self);
        me->loopThread_ = std::this_thread::get_id();
        me->run();
    });
}

void ProgramCompositor::stop() {
    running_.setWrapped(false);
    // Taken once so that a loop between reading the flag and sleeping is asleep before the call.
    { std::lock_guard hold(wakeLock_); }
    wake_.notify_all();
}

bool ProgramCompositor::waitUntilStopped(double seconds) {
    // The loop thread cannot join itself, so it gets false at once.
    if (loopThread_.load() == std::this_thread::get_id())
        return false;
    return thread_.joinFor(seconds);
}

void ProgramCompositor::setFps(double fps) {
    fpsValue_.setWrapped(clampFps(fps));
}

void ProgramCompositor::setGroupedSource(GroupedSource grouped) {
    lock_.withLock([&] { groupedSource_ = std::move(grouped); });
}

void ProgramCompositor::setCover(Cover cover) {
    lock_.withLock([&] { cover_ = std::move(cover); });
}

double ProgramCompositor::measuredFps() const {
    return lock_.withLock([&] { return measuredFps_; });
}

std::int64_t ProgramCompositor::frameIndex() const {
    return lock_.withLock([&] { return frameIndex_; });
}

SignalToken ProgramCompositor::subscribe(Handler handler) {
    int id = lock_.withLock([&] {
        // The list is replaced rather than changed in place, so a tick iterating an older snapshot
        // outside the lock is unaffected.
        auto list = std::make_shared<std::vector<Entry>>(*handlers_);
        list->push_back({++nextHandlerId_, std::move(handler)});
        handlers_ = std::move(list);
        return nextHandlerId_;
    });
    std::weak_ptr<ProgramCompositor> weak = weak_from_this();
    // Holds only a weak reference, so cancelling after the compositor is gone does nothing.
    return SignalToken([weak, id] {
        auto self = weak.lock();
        if (!self)
            return;
        self->lock_.withLock([&] {
            auto list = std::make_shared<std::vector<Entry>>(*self->handlers_);
            list->erase(std::remove_if(list->begin(), list->end(), [id](const Entry &e) { return e.id == id; }),
                        list->end());
            self->handlers_ = std::move(list);
        });
    });
}

void ProgramCompositor::run() {
    ProgramPacer pacer(Clock::seconds(), fpsValue_.wrapped());
    while (running_.wrapped()) {
        std::optional<std::int64_t> skipped = pacer.next(Clock::seconds(), fpsValue_.wrapped());
        if (!skipped) {
            // One sleep to the next picture's time, a little past it so that the reading on waking
            // counts it due. A stop ends it at once; a new rate is seen within the slowest rate's period.
            const double wait = std::clamp(pacer.nextDue() - Clock::seconds() + 1e-5, 0.0, 1.0 / 10);
            std::unique_lock hold(wakeLock_);
            wake_.wait_for(hold, std::chrono::duration<double>(wait), [&] { return !running_.wrapped(); });
            continue;
        }
        // Skipped frames advance the index without being composed, which keeps indices in step
        // with elapsed time.
        if (*skipped > 0)
            lock_.withLock([&] { frameIndex_ += *skipped; });
        tick();
    }
    // GL objects belong to this thread's context.
    compositor_->releaseGpu();
}

bool ProgramCompositor::recompose(std::uint64_t signature, const std::function<PixelBufferRef()> &compose) {
    // When ensureSize reports true, the signature is dropped so the next compose cannot be
    // skipped.
    if (compositor_->ensureSize())
        lastSignature_.reset();
    bool haveLast = lock_.withLock([&] { return last_ != nullptr; });
    // Equal inputs with a picture already present compose nothing, and the previous picture is
    // handed on.
    if (lastSignature_ == signature && haveLast)
        return false;
    PixelBufferRef picture = compose();
    // A failed compose keeps the old signature and leaves composed_ null, so last_ is handed on
    // again.
    if (!picture)
        return false;
    lastSignature_ = signature;
    composed_ = std::move(picture);
    ++compositions_;
    return true;
}

void ProgramCompositor::tick() {
    if (clockFlag_.wrapped()) {
        std::int64_t index = frameIndex();
        // Publishes index + 1, the index this tick hands to subscribers once frameIndex_ is
        // incremented below.
        ProgramClock::frame().setWrapped({index + 1, fpsValue_.wrapped()});
    }
    composed_ = nullptr;
    // What the picture shows is read from here on; a picture handed on unchanged shows it as well.
    readAt_ = Clock::seconds();

    // Both closures are copied out so that they run without lock_ held.
    auto [cover, grouped] = lock_.withLock([&] { return std::pair{cover_, groupedSource_}; });
    std::optional<LayerInput> coverLayer = cover ? cover() : std::nullopt;
    if (coverLayer) {
        LayerHasher h;
        // The leading values (-3 for cover, -2 for grouped, a non-negative black level for the
        // plain path) keep the three paths' signatures apart.
        h.feed(-3);
        coverLayer->hash(h);
        recompose(h.finish(), [&] { return compositor_->compose({*coverLayer}, {}, 0, 0); });
    } else {
        std::vector<LayerInput> layers;
        std::vector<LayerGroup> groups;
        std::optional<double> groupedBlack = grouped ? grouped(layers, groups) : std::nullopt;
        if (groupedBlack) {
            double black = level(*groupedBlack);
            LayerHasher h;
            h.feed(-2);
            // Black enters in thousandths: 0.4567 feeds 456, so changes below 0.001 do not
            // recompose.
            h.feed(std::int64_t(black * 1000));
            h.feed(std::int64_t(layers.size()));
            h.feed(std::int64_t(groups.size()));
            // At full black only the counts are hashed, so changes to the layers alone do not
            // recompose.
            if (black < 1) {
                for (const LayerInput &layer : layers)
                    layer.hash(h);
                for (const LayerGroup &g : groups) {
                    // Mix and opacity enter as integers; opacity 0.5 feeds 500, and non-finite
                    // values count as 0.
                    double q = std::min(FadeMath::quantize(std::isfinite(g.mix) ? g.mix : 0), 1.0);
                    double o = std::isfinite(g.opacity) ? std::min(g.opacity, 1.0) : 0;
                    h.feed(int(g.kind));
                    h.feed(g.start);
                    h.feed(g.count);
                    h.feed(g.inStart);
                    h.feed(g.inCount);
                    h.feed(q <= 0 ? 0 : int(q * 256));
                    h.feed(o <= 0 ? 0 : int(std::round(o * 1000)));
                    h.feed(int(g.blend));
                }
            }
            recompose(h.finish(), [&] { return compositor_->compose(layers, groups, black); });
        } else {
            layers.clear();
            std::vector<LayerInput> incomingLayers;
            double black = source ? level(source(layers)) : 0;
            double mix = incoming ? level(incoming(incomingLayers)) : 0;
            // With no incoming closure, or at mix 0, the incoming layers are emptied so they are
            // neither hashed nor composed.
            if (mix <= 0 || !incoming)
                incomingLayers.clear();
            LayerHasher h;
            h.feed(std::int64_t(black * 1000));
            h.feed(std::int64_t(mix * 1000));
            h.feed(std::int64_t(layers.size()));
            h.feed(std::int64_t(incomingLayers.size()));
            if (black < 1 || mix > 0) {
                for (const LayerInput &layer : layers)
                    layer.hash(h);
                h.feed(-1);
                for (const LayerInput &layer : incomingLayers)
                    layer.hash(h);
            }
            recompose(h.finish(), [&] { return compositor_->compose(layers, incomingLayers, mix, black); });
        }
    }

    double now = Clock::seconds();
    // In one locked step, a new picture becomes last_ and the counters advance. Handlers then run
    // after the lock is released, using the snapshot taken here.
    auto [picture, index, handlers] = lock_.withLock([&] {
        if (composed_)
            last_ = composed_;
        ++frameIndex_;
        ++countInWindow_;
        // The rate is measured over windows of at least one second: 31 ticks in 1.02 s gives about
        // 30.4.
        if (now - countWindowStart_ >= 1) {
            measuredFps_ = countInWindow_ / (now - countWindowStart_);
            countWindowStart_ = now;
            countInWindow_ = 0;
        }
        return std::tuple{last_, frameIndex_, handlers_};
    });
    composed_ = nullptr;
    // Until a first picture exists nothing is sent, though the index still advances.
    if (!picture)
        return;
    for (const Entry &entry : *handlers)
        entry.fn(picture, index);
}

// ---------------------------------------------------------------------------------------------

FramePresenter::FramePresenter(ComposedFrameSource &source) : state_(std::make_shared<State>()) {
    std::weak_ptr<State> weak = state_;
    // The state is captured weakly, so a callback arriving after the presenter is gone does
    // nothing.
    subscription_ = source.subscribe([weak](const PixelBufferRef &picture, std::int64_t index) {
        auto state = weak.lock();
        if (!state)
            return;
        // The index is always stored, but the signal fires only when the picture object differs.
        bool changed = state->latest.mutate([&](Latest &latest) {
            bool other = latest.picture != picture;
            latest = Latest{picture, index};
            return other;
        });
        if (changed)
            state->pictureChanged.emit();
    });
}

FramePresenter::~FramePresenter() {
    dispose();
}

void FramePresenter::dispose() {
    // A second call finds no subscription and does nothing.
    if (subscription_) {
        subscription_->cancel();
        subscription_.reset();
    }
}

} // namespace dorv
