/*
 * Puts program pictures out at one fixed size for encoders. The first subscriber opens a single
 * upstream subscription, and the last one to leave, or `dispose`, ends it. Each upstream picture
 * that already has the target size is passed on as it is. Any other picture starts a scaling, and
 * what goes out is the scaled picture begun one frame earlier. The handler list, the upstream
 * token and the generation counter sit behind `lock_`, while the scaling state belongs to the
 * thread that calls `onFrame`. `SharedEncoderScaler` hands out feeders that share one such source
 * per size through a user count, and each feeder releases that source once, when it is disposed or
 * finished.
 */
#include "SarvondelStudio/encoding/EncoderFrameSource.h"

#include "DorvCore/model/EncodingSettings.h"
#include "SarvondelStudio/encoding/RawVideoFeeder.h"
#include "SarvondelStudio/render/ScreenRenderer.h"

namespace dorv {

// A width or height below 3 becomes 2, so 0 or 1 gives a 2-pixel side and 3 stays 3.
EncoderFrameSource::EncoderFrameSource(std::shared_ptr<ComposedFrameSource> source, int width, int height,
                                       Render render)
    : width_(width < 3 ? 2 : width), height_(height < 3 ? 2 : height), source_(std::move(source)),
      render_(std::move(render)) {}

// The upstream callback holds only a weak pointer, so cancelling here stops later calls, and a
// call racing the destruction fails to lock and does nothing.
EncoderFrameSource::~EncoderFrameSource() {
    if (upstream_)
        upstream_->cancel();
}

std::shared_ptr<EncoderFrameSource> EncoderFrameSource::create(std::shared_ptr<ComposedFrameSource> source, int width,
                                                               int height, Render render) {
    // The constructor is private, so `create` is the only way to build one, and every instance is
    // then owned by a `shared_ptr`, which `weak_from_this` in `subscribe` depends on.
    return std::shared_ptr<EncoderFrameSource>(
        new EncoderFrameSource(std::move(source), width, height, std::move(render)));
}

SignalToken EncoderFrameSource::subscribe(Handler handler) {
    int id = lock_.withLock([&] {
        int newId = ++nextId_;
        handlers_.emplace_back(newId, std::move(handler));
        // Only the first subscriber opens the upstream. Bumping `generation_` makes `onFrame` drop
        // what it kept from any earlier subscription.
        if (!upstream_) {
            ++generation_;
            std::weak_ptr<EncoderFrameSource> weak = weak_from_this();
            // The upstream's moment is read right as its picture arrives and passed along, so
            // `onFrame` works with the moment of that very picture.
            upstream_ = source_->subscribe([weak](const PixelBufferRef &picture, std::int64_t index) {
                if (auto self = weak.lock())
                    self->onFrame(picture, index, self->source_->pictureMoment());
            });
        }
        return newId;
    });
    std::weak_ptr<EncoderFrameSource> weak = weak_from_this();
    // The token holds only the id and a weak pointer, so cancelling it after the source is gone
    // does nothing.
    return SignalToken([weak, id] {
        if (auto self = weak.lock())
            self->unsubscribe(id);
    });
}

void EncoderFrameSource::unsubscribe(int id) {
    // Removing the last handler takes the upstream token out under the lock, and the token is
    // cancelled after the lock is released, so the cancel never runs while `lock_` is held. An
    // unknown id removes nothing.
    std::optional<SignalToken> taken = lock_.withLock([&]() -> std::optional<SignalToken> {
        std::erase_if(handlers_, [&](const auto &h) { return h.first == id; });
        if (handlers_.empty())
            return std::exchange(upstream_, std::nullopt);
        return std::nullopt;
    });
    if (taken)
        taken->cancel();
}

void EncoderFrameSource::dispose() {
    // Same take-then-cancel order as `unsubscribe`. A second `dispose` finds no token and cancels
    // nothing.
    std::optional<SignalToken> taken = lock_.withLock([&] {
        handlers_.clear();
        return std::exchange(upstream_, std::nullopt);
    });
    if (taken)
        taken->cancel();
}

bool EncoderFrameSource::isSubscribed() const {
    return lock_.withLock([&] { return upstream_.has_value(); });
}

ScreenPlan EncoderFrameSource::planFor(int w, int h) {
    // The plan is cached for the last upstream size only, so a run of same-sized pictures builds
    // it once, and each size change rebuilds it.
    if (plan_ && plan_->first == std::make_pair(w, h))
        return plan_->second;
    EncodingSettings::Rect fit = EncodingSettings::fit(w, h, width_, height_);
    ScreenPlan plan;
    plan.width = width_;
    plan.height = height_;
    // The scale is the fitted width over the source width, so a fitted width of 1920 from a
    // 3840-wide picture gives 0.5. A width below 1 gives 1.0 rather than a division by zero.
    plan.scale = w < 1 ? 1.0 : double(fit.width) / double(w);
    plan.scaled = !(w == width_ && h == height_);
    SliceDraw draw;
    draw.srcX = 0;
    draw.srcY = 0;
    draw.srcW = w;
    draw.srcH = h;
    draw.x0 = fit.x;
    draw.y0 = fit.y;
    draw.x1 = fit.x + fit.width;
    draw.y1 = fit.y + fit.height;
    draw.orient = 0;
    // The draw is marked exact only when the fitted rectangle has the source's own size, so no
    // resampling is needed.
    draw.exact = w == fit.width && h == fit.height;
    plan.draws.push_back(draw);
    plan_ = std::make_pair(std::make_pair(w, h), plan);
    return plan;
}

// An injected `render_` draws right away, and its result is kept in `injected_` until
// `finishScale`. A null result or any exception reports false, which means no fetch is pending.
bool EncoderFrameSource::beginScale(const ScreenPlan &plan, const PixelBufferRef &picture) {
    try {
        if (render_) {
            injected_ = render_(plan, picture);
            return injected_ != nullptr;
        }
        if (!renderer_)
            renderer_ = std::make_unique<ScreenRenderer>();
        return renderer_->beginBGRA(plan, picture);
    } catch (const std::exception &) {
        return false;
    }
}

PixelBufferRef EncoderFrameSource::finishScale() {
    // With `render_`, the stored result is handed over once and cleared. A failed fetch returns
    // null, so `onFrame` keeps its earlier scaled picture.
    if (render_)
        return std::exchange(injected_, nullptr);
    try {
        return renderer_ ? renderer_->finishBGRA() : nullptr;
    } catch (const std::exception &) {
        return nullptr;
    }
}

void EncoderFrameSource::onFrame(const PixelBufferRef &picture, std::int64_t index, double moment) {
    if (!picture)
        return;
    // A new upstream subscription starts afresh: nothing scaled for an earlier one is handed out.
    std::uint64_t generation = lock_.withLock([&] { return generation_; });
    // Everything kept across frames is reset on the first frame of a new subscription, so a
    // picture scaled for an earlier subscription is never handed out.
    if (generation != seenGeneration_) {
        seenGeneration_ = generation;
        pending_ = false;
        injected_ = nullptr;
        lastSource_ = nullptr;
        lastSourceMoment_ = std::numeric_limits<double>::quiet_NaN();
        lastScaled_ = nullptr;
    }
    // The picture begun at the previous frame is fetched now, when the GPU has long finished it; so
    // the producer never waits for the scaling, and scaled pictures come out one frame late.
    if (pending_) {
        pending_ = false;
        if (PixelBufferRef fetched = finishScale())
            lastScaled_ = fetched;
    }
    // A scaled picture shows what the picture before this one showed (the same when it is handed again):
    // it keeps that one's moment, so it is placed where its content belongs, not a frame later.
    PixelBufferRef output;
    double relayed = lastSourceMoment_;
    int w = picture->width(), h = picture->height();
    // If the same upstream picture is handed again, the earlier output is reused. It keeps the
    // moment recorded for that picture, or takes the current moment when the output is the picture
    // itself.
    if (picture == lastSource_ && lastScaled_) {
        output = lastScaled_;
        if (output == picture)
            relayed = moment;
    } else if (w == width_ && h == height_) {
        output = picture;
        lastScaled_ = picture;
        relayed = moment;
    } else {
        // Otherwise a scaling is begun, and the previous scaled picture goes out with the previous
        // picture's moment. On the first such frame of a subscription this is null, so nothing
        // goes out.
        pending_ = beginScale(planFor(w, h), picture);
        output = lastScaled_;
    }
    lastSource_ = picture;
    lastSourceMoment_ = moment;
    // When there is nothing to hand on, `relayedMoment_` keeps its earlier value.
    if (!output)
        return;
    // Set before any handler runs, so a handler calling `pictureMoment()` gets the moment of the
    // picture it was given.
    relayedMoment_ = relayed;
    // Handlers are copied under the lock and called outside it, so a handler may subscribe or
    // unsubscribe while it runs.
    std::vector<std::pair<int, Handler>> copy = lock_.withLock([&] { return handlers_; });
    for (const auto &h : copy)
        h.second(output, index);
}

// ---- Shared scaler -------------------------------------------------------------------------------------

namespace {

// Wraps the pipe feeder and stops it first, then runs `done` at most once, whether the end comes
// from `dispose`, `finish` or the destructor.
class ScaledFeeder : public Disposable {
public:
    ScaledFeeder(std::shared_ptr<Disposable> feeder, std::function<void()> done)
        : feeder_(std::move(feeder)), done_(std::move(done)) {}
    ~ScaledFeeder() override { dispose(); }
    void dispose() override {
        end([](Disposable &feeder) { feeder.dispose(); });
    }
    void finish(double seconds) override {
        end([seconds](Disposable &feeder) { feeder.finish(seconds); });
    }

private:
    template <typename F> void end(F stopFeeder) {
        if (feeder_)
            stopFeeder(*feeder_);
        // `done` is swapped out under the lock, so a `finish` followed by `dispose` releases the
        // source only once.
        std::function<void()> done = lock_.withLock([&] { return std::exchange(done_, nullptr); });
        if (done)
            done();
    }
    std::shared_ptr<Disposable> feeder_;
    UnfairLock lock_;
    std::function<void()> done_;
};

} // namespace

std::shared_ptr<SharedEncoderScaler> SharedEncoderScaler::create(EncoderFrameSource::Render render,
                                                                 MakeFeeder makeFeeder) {
    std::shared_ptr<SharedEncoderScaler> scaler(new SharedEncoderScaler());
    scaler->render_ = std::move(render);
    scaler->makeFeeder_ = std::move(makeFeeder);
    return scaler;
}

std::shared_ptr<Disposable> SharedEncoderScaler::feeder(const std::shared_ptr<ComposedFrameSource> &program, int width,
                                                        int height, int target, std::shared_ptr<EncodeClock> clock) {
    bool shared = true;
    // Under the lock there are three cases. A running source of the same size is shared and gains
    // a user. A running source of another size leads to a private source that is never registered.
    // With no running source, a new one is registered with one user. For example, two 1920x1080
    // encodes share one source, and a 1280x720 encode made meanwhile gets its own.
    std::shared_ptr<EncoderFrameSource> chosen = lock_.withLock([&] {
        if (source_ && users_ > 0) {
            if (source_->width() == width && source_->height() == height) {
                ++users_;
                return source_;
            }
            shared = false;
            return EncoderFrameSource::create(program, width, height, render_);
        }
        source_ = EncoderFrameSource::create(program, width, height, render_);
        users_ = 1;
        return source_;
    });
    std::shared_ptr<Disposable> inner;
    // The clock only reaches the default `RawVideoFeeder`. A feeder from `makeFeeder_` gets just
    // the source and the pipe.
    if (makeFeeder_)
        inner = makeFeeder_(*chosen, target);
    else
        inner = RawVideoFeeder::create(*chosen, target, std::move(clock));
    std::weak_ptr<SharedEncoderScaler> weak = weak_from_this();
    std::function<void()> done;
    // A shared source is disposed only when `release` reports the last user gone. If the scaler
    // itself is gone, this `done` disposes nothing.
    if (shared)
        done = [weak, chosen] {
            if (auto self = weak.lock())
                if (self->release(chosen))
                    chosen->dispose();
        };
    else
        done = [chosen] { chosen->dispose(); };
    // The feeder keeps its source alive for as long as it may be fed.
    return std::make_shared<ScaledFeeder>(inner, [done, chosen] { done(); });
}

bool SharedEncoderScaler::release(const std::shared_ptr<EncoderFrameSource> &candidate) {
    // Only the registered source is counted down, so a candidate that is no longer `source_`
    // returns false and changes nothing. At zero users the registration is cleared and the caller
    // disposes the source.
    return lock_.withLock([&] {
        if (source_ != candidate)
            return false;
        --users_;
        if (users_ <= 0) {
            source_.reset();
            users_ = 0;
            return true;
        }
        return false;
    });
}

std::optional<std::pair<int, int>> SharedEncoderScaler::liveSize() const {
    // Reports the size of the registered source while it has users. `Prepared::make` uses it so a
    // new encode joins that source.
    return lock_.withLock([&]() -> std::optional<std::pair<int, int>> {
        if (source_ && users_ > 0)
            return std::make_pair(source_->width(), source_->height());
        return std::nullopt;
    });
}

int SharedEncoderScaler::users() const {
    return lock_.withLock([&] { return users_; });
}

} // namespace dorv
