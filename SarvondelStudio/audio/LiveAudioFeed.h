#pragma once
#include "DorvCore/util/CaptureCushion.h"
#include "DorvCore/util/UnfairLock.h"
#include "SarvondelStudio/render/LayerVideoSource.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace dorv {

// The sound of a received network source as the mixer pulls it. The receive thread pushes planar float
// chunks at the sender's own rate and layout; they are brought to 48 kHz stereo by linear interpolation
// on one continuous sample grid and kept in a one-second ring. A cushion decides before every read
// whether enough is buffered to play and how much stale audio to drop, so the delay stays small while
// following the network's jitter.
//
// One lock guards the whole feed; every call holds it for its own duration only. The ring is allocated
// once; push and read allocate nothing.
class LiveAudioFeed : public ClipAudio {
public:
    static constexpr std::int64_t kRingFrames = 48000;

    // `clock` gives monotonic seconds (tests inject one); the default is the process clock.
    explicit LiveAudioFeed(std::function<double()> clock = {});
    LiveAudioFeed(const LiveAudioFeed &) = delete;
    LiveAudioFeed &operator=(const LiveAudioFeed &) = delete;

    // Receive thread: `samples` samples per channel, channel planes `channelStride` bytes apart. Only the
    // first two channels are used; mono plays on both sides. Malformed chunks are ignored.
    void push(const float *data, int channels, int samples, int sampleRate, int channelStride);

    float gain() const override;
    void setGain(float gain) override;
    float peak() const override;
    int read(float *out, int frames, float *solo, float soloGain) override;
    void detach() override;

    // For tests and displays.
    std::int64_t bufferedFrames() const;
    double resamplePosition() const;
    const CaptureCushion &cushion() const { return cushion_; }

private:
    void append(float left, float right); // lock held
    void dropOldest(std::int64_t frames); // lock held
    double now() const;

    mutable UnfairLock lock_;
    CaptureCushion cushion_;
    std::vector<float> ring_;
    std::int64_t readIndex_ = 0;
    std::int64_t count_ = 0;
    double resamplePos_ = 0;
    double lastReadTime_ = 0;
    float gain_ = 1.0f;
    float peak_ = 0;
    std::function<double()> clock_;
};

} // namespace dorv
