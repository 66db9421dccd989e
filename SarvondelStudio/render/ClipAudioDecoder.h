#pragma once
#include "SarvondelStudio/render/LayerVideoSource.h"
#include "SarvondelStudio/render/SourceUrl.h"

#include <memory>
#include <optional>
#include <string>

namespace dorv {

namespace FFmpeg {
class Worker;
}

// The sound of one layer's media: a decode thread keeps up to 2 s of 48 kHz stereo float ahead in a
// ring that the mixer drains block by block. While the mixer pulls, the timeline is the count of frames
// handed out; while nobody pulls, a pacer stopwatch carries it, and the audio it passed is skipped when
// the mixer comes back. Seeks carry a generation so that audio decoded before a seek never plays.
class ClipAudioDecoder : public ClipAudio {
public:
    static constexpr int rate = 48000;
    static constexpr int ringFrames = 144000;
    static constexpr int fillFrames = 96000;

    ClipAudioDecoder(const std::string &source, bool loop);
    ~ClipAudioDecoder() override;

    void start();
    void pause();
    void resume();
    void stop();
    void seek(double seconds);
    bool loop() const;
    void setLoop(bool loop);
    double positionSeconds() const;
    double duration() const;
    // Decoded sound waiting in the ring, in seconds.
    double bufferedSeconds() const;
    bool hasAudio() const;
    // Why the layer's sound cannot play, for the layer's error text.
    std::optional<std::string> error() const;
    // Once at the end of a non-looping clip or where output stops at the loop point; emitted on a
    // background thread, never on the mixer's.
    Signal<> &ended();
    const SourceUrl &source() const;

    float gain() const override;
    void setGain(float gain) override;
    float peak() const override;
    int read(float *out, int frames, float *solo, float soloGain) override;
    void detach() override;

    struct DecodeThread;

private:
    std::shared_ptr<DecodeThread> core_;
    std::unique_ptr<FFmpeg::Worker> worker_;
};

} // namespace dorv
