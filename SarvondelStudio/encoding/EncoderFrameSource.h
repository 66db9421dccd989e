#pragma once
// The program picture at the encoder's size: a composed-picture source that subscribes to the program
// compositor while it has subscribers, letterboxes each picture into width x height on the GPU and hands
// the result on. The GPU scales a picture while the producer goes on: a scaled picture is fetched at the
// next frame and handed on with that frame's index (one frame late; the first scaled frame of a
// subscription hands out nothing). SharedEncoderScaler lets every encode of one size share one such
// source, so the picture is scaled once per program frame.
#include "DorvCore/model/SliceMath.h"
#include "DorvCore/util/UnfairLock.h"
#include "SarvondelStudio/encoding/Disposable.h"
#include "SarvondelStudio/render/ComposedFrameSource.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace dorv {

class EncodeClock;
class ScreenRenderer;

class EncoderFrameSource : public ComposedFrameSource, public std::enable_shared_from_this<EncoderFrameSource> {
public:
    // Draws a plan from a picture; null on failure. Its result is handed out at the next frame, like
    // the GPU's. The default uses a renderer of this source's own, made on the producer's thread at
    // the first picture that needs scaling.
    using Render = std::function<PixelBufferRef(const ScreenPlan &, const PixelBufferRef &)>;

    static std::shared_ptr<EncoderFrameSource> create(std::shared_ptr<ComposedFrameSource> source, int width,
                                                      int height, Render render = nullptr);
    ~EncoderFrameSource() override;

    SignalToken subscribe(Handler handler) override;
    // Drops every subscriber and ends the upstream subscription.
    void dispose();

    int width() const { return width_; }
    int height() const { return height_; }
    // The letterbox plan for an upstream picture of w x h.
    ScreenPlan planFor(int w, int h);
    // True while subscribed upstream (tests).
    bool isSubscribed() const;

    // The moment of the picture handed on (of the one it was scaled from: a frame before for a scaled one).
    double pictureMoment() const override { return relayedMoment_; }

    // `moment`: the upstream's moment of `picture` (`ComposedFrameSource::pictureMoment`).
    void onFrame(const PixelBufferRef &picture, std::int64_t index,
                 double moment = std::numeric_limits<double>::quiet_NaN());

private:
    EncoderFrameSource(std::shared_ptr<ComposedFrameSource> source, int width, int height, Render render);
    void unsubscribe(int id);
    bool beginScale(const ScreenPlan &plan, const PixelBufferRef &picture);
    PixelBufferRef finishScale();

    int width_;
    int height_;
    std::shared_ptr<ComposedFrameSource> source_;
    mutable UnfairLock lock_;
    std::vector<std::pair<int, Handler>> handlers_;
    int nextId_ = 0;
    std::optional<SignalToken> upstream_;
    std::uint64_t generation_ = 0; // upstream subscriptions made so far
    Render render_;
    // The rest is the producer thread's.
    std::unique_ptr<ScreenRenderer> renderer_;
    PixelBufferRef injected_; // the result of `render_` until it is fetched
    bool pending_ = false;    // a scaling was begun and not yet fetched
    std::uint64_t seenGeneration_ = 0;
    PixelBufferRef lastSource_;
    double lastSourceMoment_ = std::numeric_limits<double>::quiet_NaN();
    double relayedMoment_ = std::numeric_limits<double>::quiet_NaN(); // of the picture being handed on
    PixelBufferRef lastScaled_;
    std::optional<std::pair<std::pair<int, int>, ScreenPlan>> plan_;
};

class SharedEncoderScaler : public std::enable_shared_from_this<SharedEncoderScaler> {
public:
    using MakeFeeder = std::function<std::shared_ptr<Disposable>(ComposedFrameSource &source, int fd)>;

    // `makeFeeder` makes the pipe writer on a source (the raw video feeder; tests pass their own).
    static std::shared_ptr<SharedEncoderScaler> create(EncoderFrameSource::Render render = nullptr,
                                                       MakeFeeder makeFeeder = nullptr);

    // A feeder of the pipe with pictures of width x height, sharing the running source of that size.
    std::shared_ptr<Disposable> feeder(const std::shared_ptr<ComposedFrameSource> &program, int width, int height,
                                       int target, std::shared_ptr<EncodeClock> clock = nullptr);
    std::optional<std::pair<int, int>> liveSize() const;
    int users() const;

private:
    SharedEncoderScaler() = default;
    bool release(const std::shared_ptr<EncoderFrameSource> &candidate);

    mutable UnfairLock lock_;
    std::shared_ptr<EncoderFrameSource> source_;
    int users_ = 0;
    EncoderFrameSource::Render render_;
    MakeFeeder makeFeeder_;
};

} // namespace dorv
