#pragma once
#include "DorvCore/model/AudioMixerSettings.h"
#include "DorvCore/util/UnfairLock.h"
#include "SarvondelStudio/audio/AudioBackend.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>

namespace dorv {

class CaptureRing;
class MixerSource;

// The engine's object behind one input strip: the program sound (read from the mixer's program source),
// a capture device, or what plays on an output (loopback, read from the output's monitor). A capture
// delivers into a ring at the device's rate and channel count, and the mixer thread reads one 48 kHz
// block from it every 10 ms. Problems never throw: they end up in `error()` and the strip reads silence.
class MixerInput {
public:
    // A device or loopback input, opened at once (the capture starts with `start`).
    MixerInput(std::shared_ptr<AudioBackend> backend, AudioInputSettings settings);
    // The program strip, reading `source` as two channels.
    MixerInput(AudioInputSettings settings, std::shared_ptr<MixerSource> source);
    ~MixerInput();
    MixerInput(const MixerInput &) = delete;
    MixerInput &operator=(const MixerInput &) = delete;

    // Main thread; each effective once, and `start` never after `dispose`.
    void start();
    void dispose();

    // Mixer thread: `frames` x `channels()` interleaved samples; returns that count.
    int read(float *out, int frames);

    // Main thread. In order of precedence: the stored error, a loopback refused because this mixer plays
    // on that output, a disconnected device, a changed sample rate; nothing when healthy.
    std::optional<std::string> error() const;
    void setError(std::optional<std::string> text);
    float peak() const;
    // Capture reads that found too little audio (0 without a capture).
    std::int64_t captureUnderruns() const;

    int channels() const { return channels_; }
    const AudioInputSettings &settings() const { return settings_; }
    bool isProgram() const { return source_ != nullptr; }
    bool isLoopback() const { return settings_.loopback && !source_; }
    const std::string &deviceName() const { return deviceName_; }
    // The output a loopback listens to (its uid), once found.
    const std::string &loopbackOutputUid() const { return loopbackOutputUid_; }
    // The mixer refuses a loopback of an output it plays on itself: silence with this text, or none.
    void setLoopbackRefusal(std::optional<std::string> text);

private:
    class Capture;

    std::shared_ptr<AudioBackend> backend_;
    std::shared_ptr<MixerSource> source_;
    std::shared_ptr<Capture> capture_;
    std::string deviceUid_; // the device found; set also when opening then failed
    std::string loopbackOutputUid_;
    std::string deviceName_;
    AudioInputSettings settings_;
    int channels_ = 2;

    mutable UnfairLock state_;
    std::optional<std::string> storedError_;
    std::optional<std::string> refusal_;
    // What the mixer's block reads and writes, without the lock: whether a refusal stands, and the peak.
    std::atomic<bool> refused_{false};
    std::atomic<float> lastPeak_{0};
    bool started_ = false;
    bool disposed_ = false;
};

} // namespace dorv
