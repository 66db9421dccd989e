/*
 * Builds one mixer input from its settings: either a program strip over a `MixerSource`, or a
 * device capture whose nested `Capture` owns the backend record stream and pushes into a shared
 * `CaptureRing`. The constructor resolves the endpoint, sizes the ring from it and records any
 * failure as text, leaving no capture. `start` and `dispose` run under `state_`; `read` runs on
 * the mixer thread without it, and `error` combines stored text with live checks against the
 * backend's endpoint list.
 */
#include "SarvondelStudio/audio/MixerInput.h"

#include "DorvCore/model/AudioMixMath.h"
#include "SarvondelStudio/audio/AudioDeviceCatalog.h"
#include "SarvondelStudio/audio/CaptureRing.h"
#include "SarvondelStudio/audio/MixerSource.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace dorv {

// One record stream into a ring: the device's own channels and rate.
class MixerInput::Capture {
public:
    Capture(std::shared_ptr<AudioBackend> backend, std::string uid, std::string name, std::shared_ptr<CaptureRing> ring)
        : backend_(std::move(backend)), uid_(std::move(uid)), name_(std::move(name)), ring_(std::move(ring)) {}
    ~Capture() { stop(); }

    const std::shared_ptr<CaptureRing> &ring() const { return ring_; }
    // False once a started stream was ended by the server.
    bool ended() const {
        // True only while a stream is held and reports itself not alive; before `start` and after
        // `stop` there is no stream, so this reads false.
        std::lock_guard hold(mutex_);
        return stream_ && !stream_->alive();
    }

    std::optional<std::string> start() {
        std::lock_guard hold(mutex_);
        // Does nothing once stopped or already streaming; after a failed open `stream_` stays
        // empty, so a later call can try again.
        if (stopped_ || stream_)
            return std::nullopt;
        std::shared_ptr<CaptureRing> ring = ring_;
        // The callback holds its own reference to the ring, keeping it alive as long as the
        // callback exists; the ring's rate is rounded to whole hertz.
        AudioBackend::Opened opened =
            backend_->openRecord(uid_, name_, ring->channels(), static_cast<int>(std::lround(ring->rate())),
                                 [ring](const float *src, int frames) { ring->push(src, frames); });
        if (!opened.stream)
            return opened.error;
        stream_ = std::move(opened.stream);
        return std::nullopt;
    }

    void stop() {
        std::unique_ptr<AudioStream> stream;
        {
            std::lock_guard hold(mutex_);
            stopped_ = true;
            stream = std::move(stream_);
        }
        stream.reset(); // outside the lock: the backend may wait for its thread
    }

private:
    std::shared_ptr<AudioBackend> backend_;
    std::string uid_;
    std::string name_;
    std::shared_ptr<CaptureRing> ring_;
    mutable std::mutex mutex_;
    std::unique_ptr<AudioStream> stream_;
    bool stopped_ = false;
};

MixerInput::MixerInput(std::shared_ptr<AudioBackend> backend, AudioInputSettings settings)
    : backend_(std::move(backend)), deviceName_(settings.deviceName), settings_(std::move(settings)) {
    std::optional<AudioEndpointInfo> source;
    // A loopback looks up the output, then the capture endpoint whose uid equals that output's
    // monitor uid; `deviceUid_` holds the output's uid, so `error` later checks for the output.
    if (settings_.loopback) {
        std::optional<AudioEndpointInfo> output = AudioDeviceCatalog::find(*backend_, deviceName_, false);
        if (!output) {
            storedError_ = "Dispositivo não encontrado: " + deviceName_;
            return;
        }
        deviceUid_ = output->uid;
        loopbackOutputUid_ = output->uid;
        for (const AudioEndpointInfo &d : backend_->endpoints())
            if (d.isCapture && d.uid == output->monitorUid)
                source = d;
        if (!source) {
            storedError_ = "Falha ao abrir o loopback de " + deviceName_ + ": fluxo do tap não encontrado.";
            return;
        }
    } else {
        source = AudioDeviceCatalog::find(*backend_, deviceName_, true);
        if (!source) {
            storedError_ = "Dispositivo não encontrado: " + deviceName_;
            return;
        }
        deviceUid_ = source->uid;
    }
    if (source->channels < 1 || source->channels > 64) {
        storedError_ = deviceName_ + " não tem canais de entrada.";
        return;
    }
    std::string error;
    std::shared_ptr<CaptureRing> ring =
        CaptureRing::create(source->channels, source->sampleRate > 0 ? source->sampleRate : 48000, error);
    if (!ring) {
        storedError_ = error;
        return;
    }
    // Reached only when every lookup succeeded; on any earlier return `capture_` stays null and
    // `channels_` stays 2, so `read` yields silence.
    capture_ = std::make_shared<Capture>(backend_, source->uid, deviceName_, ring);
    channels_ = ring->channels();
}

MixerInput::MixerInput(AudioInputSettings settings, std::shared_ptr<MixerSource> source)
    : source_(std::move(source)), settings_(std::move(settings)) {}

MixerInput::~MixerInput() {
    dispose();
}

void MixerInput::start() {
    std::shared_ptr<Capture> capture;
    {
        std::lock_guard hold(state_);
        // `started_` is set even without a capture or when opening fails, so a second `start` does
        // nothing; the open itself runs outside the lock, leaving `error` and `setError` free
        // while it waits.
        if (started_ || disposed_)
            return;
        started_ = true;
        capture = capture_;
    }
    if (!capture)
        return;
    if (std::optional<std::string> failure = capture->start()) {
        std::lock_guard hold(state_);
        storedError_ = *failure;
    }
}

void MixerInput::dispose() {
    std::shared_ptr<Capture> capture;
    {
        std::lock_guard hold(state_);
        if (disposed_)
            return;
        disposed_ = true;
        capture = capture_;
    }
    if (capture)
        capture->stop();
}

int MixerInput::read(float *out, int frames) {
    // No lock here: `source_`, `capture_` and `channels_` are fixed after construction, and a
    // refused loopback reads silence without touching its ring. The peak covers whatever ended up
    // in `out`.
    const int count = frames * channels_;
    if (source_)
        source_->read(out, frames);
    else if (capture_ && !refused_.load(std::memory_order_relaxed))
        capture_->ring()->read(out, frames);
    else
        std::fill(out, out + count, 0.0f);
    lastPeak_.store(AudioMixMath::peak(out, count), std::memory_order_relaxed);
    return count;
}

std::optional<std::string> MixerInput::error() const {
    {
        std::lock_guard hold(state_);
        if (storedError_)
            return storedError_;
        if (refusal_)
            return refusal_;
    }
    // The program strip, or a device that was never found, gets no live checks.
    if (source_ || deviceUid_.empty())
        return std::nullopt;
    // For a loopback the second argument is false, so the output endpoint's presence is checked
    // rather than a capture endpoint.
    if (!backend_->isAlive(deviceUid_, !settings_.loopback) || (capture_ && capture_->ended()))
        return "Dispositivo desconectado: " + deviceName_;
    if (capture_ && !settings_.loopback) {
        for (const AudioEndpointInfo &d : backend_->endpoints()) {
            // A listed rate at least 1 Hz from the ring's counts as changed: a ring opened at
            // 48000 with the device now listing 44100 reports 44100 Hz.
            if (d.isCapture && d.uid == deviceUid_ && d.sampleRate > 0 &&
                std::fabs(d.sampleRate - capture_->ring()->rate()) >= 1)
                return "A taxa de amostragem de " + deviceName_ + " mudou para " +
                       std::to_string(static_cast<long long>(d.sampleRate)) + " Hz.";
        }
    }
    return std::nullopt;
}

void MixerInput::setError(std::optional<std::string> text) {
    std::lock_guard hold(state_);
    storedError_ = std::move(text);
}

void MixerInput::setLoopbackRefusal(std::optional<std::string> text) {
    std::lock_guard hold(state_);
    // The atomic mirrors whether a refusal stands, so `read` can test it without taking `state_`.
    refused_.store(text.has_value(), std::memory_order_relaxed);
    refusal_ = std::move(text);
}

std::int64_t MixerInput::captureUnderruns() const {
    return capture_ ? capture_->ring()->underruns() : 0;
}

float MixerInput::peak() const {
    return lastPeak_.load(std::memory_order_relaxed);
}

} // namespace dorv
