#pragma once
#include "SarvondelStudio/foundation/Signal.h"

#include <functional>
#include <memory>
#include <string>

namespace dorv {

class FrameSlot;

// What the layer runtime and the composite renderer see of anything that produces a layer's picture:
// a file or stream decoder, a capture device, a screen. Members are called from the main thread (and the
// getters also from compositor and thumbnail threads); implementations guard their own state.
class LayerVideoSource {
public:
    virtual ~LayerVideoSource() = default;

    // The slot receiving the newest picture; the same object for the source's whole life.
    virtual std::shared_ptr<FrameSlot> frame() const = 0;
    // False once the source proved to have no video stream.
    virtual bool hasVideoStream() const = 0;
    // Seconds; 0 when unknown or live.
    virtual double durationSeconds() const = 0;
    // Media time of the pictures now being shown, seconds.
    virtual double positionSeconds() const = 0;
    virtual bool loop() const = 0;
    virtual void setLoop(bool loop) = 0;
    // When set, pictures are paced against this clock (seconds of media time) instead of the source's own.
    virtual void setExternalClock(std::function<double()> clock) = 0;

    // Once when a non-looping file reaches its end.
    virtual Signal<> &ended() = 0;
    // With an operator message when the source cannot play.
    virtual Signal<std::string> &failed() = 0;
    // (width, height) whenever the size of the published pictures changes.
    virtual Signal<int, int> &sourceSize() = 0;

    virtual void start() = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    virtual void seek(double seconds) = 0;
    // Stops for good; returns once the thread ended or after at most 1 s.
    virtual void dispose() = 0;
};

// A live source (a capture device, a screen): it always has pictures, has no duration and no position,
// and has nothing to pause, resume or seek.
class LiveVideoSource : public LayerVideoSource {
public:
    bool hasVideoStream() const override { return true; }
    double durationSeconds() const override { return 0; }
    double positionSeconds() const override { return 0; }
    void pause() override {}
    void resume() override {}
    void seek(double) override {}
};

// The sound of a layer or deck as the audio mixer pulls it: interleaved stereo float at 48 kHz.
class ClipAudio {
public:
    virtual ~ClipAudio() = default;

    virtual float gain() const = 0;
    virtual void setGain(float gain) = 0;
    // Largest absolute sample of the last block `read` delivered, before gain.
    virtual float peak() const = 0;
    // Overwrites `frames` stereo frames of `out` (silence where nothing is available) and, when `solo` is
    // given, adds each raw sample times `soloGain` into it. Returns 2 x frames; nothing for frames < 1.
    // Called on the mixer's thread.
    virtual int read(float *out, int frames, float *solo, float soloGain) = 0;
    // The consumer stops pulling; the source falls back to its own timekeeping.
    virtual void detach() = 0;
};

} // namespace dorv
