/*
 * Turns chunks pushed by a receive thread into a 48 kHz stereo ring that the mixer drains through
 * `read`. `push` takes the first two planes and copies them straight in at 48 kHz or resamples
 * them linearly, carrying a fractional position from one chunk to the next. `read` consults the
 * cushion, then copies, scales and meters what is buffered, and stamps the time that `push` checks
 * to detect that nobody reads.
 */
#include "SarvondelStudio/audio/LiveAudioFeed.h"

#include "DorvCore/util/Clock.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace dorv {

namespace {
constexpr double kMixRate = 48000.0;
constexpr double kIdleSeconds = 0.2; // no read for longer than this: nobody is listening
} // namespace

LiveAudioFeed::LiveAudioFeed(std::function<double()> clock)
    : cushion_(48000, 480, kRingFrames, true), ring_(2 * kRingFrames, 0.0f), clock_(std::move(clock)) {}

double LiveAudioFeed::now() const {
    return clock_ ? clock_() : Clock::seconds();
}

void LiveAudioFeed::append(float left, float right) {
    // The free slot sits `count_` frames past the oldest; when the ring is full the new frame
    // overwrites the oldest and the read index moves on instead of the count growing.
    const std::int64_t at = (readIndex_ + count_) % kRingFrames;
    ring_[2 * at] = left;
    ring_[2 * at + 1] = right;
    if (count_ == kRingFrames)
        readIndex_ = (readIndex_ + 1) % kRingFrames;
    else
        ++count_;
}

void LiveAudioFeed::dropOldest(std::int64_t frames) {
    // Clamped to what is stored, so a negative or oversized request never moves the read index
    // past the newest frame.
    frames = std::clamp<std::int64_t>(frames, 0, count_);
    readIndex_ = (readIndex_ + frames) % kRingFrames;
    count_ -= frames;
}

void LiveAudioFeed::push(const float *data, int channels, int samples, int sampleRate, int channelStride) {
    if (data == nullptr || sampleRate < 1 || channels < 1 || samples < 1)
        return;
    const float *left = data;
    // `channelStride` is in bytes, so dividing by the size of a float gives the second plane's
    // offset; with one channel both sides read the same plane.
    const float *right = channels >= 2 ? data + channelStride / 4 : data;

    std::lock_guard hold(lock_);
    const double t = now();
    // While nobody reads, `read` does no metering, so the peak comes from the incoming chunk
    // instead.
    const bool idle = t - lastReadTime_ > kIdleSeconds;
    if (idle) {
        float p = 0;
        for (int i = 0; i < samples; ++i)
            p = std::max({p, std::fabs(left[i]), std::fabs(right[i])});
        peak_ = p;
    }

    std::int64_t appended = 0;
    if (sampleRate == 48000) {
        for (int i = 0; i < samples; ++i)
            append(left[i], right[i]);
        appended = samples;
    } else {
        // Input samples per output frame, and the loop keeps `p` below the last index so `i + 1`
        // stays in the chunk. At 44100 Hz the step is 0.91875: a 441-sample chunk starting at 0
        // yields 479 frames, the last at 439.1625, and leaves 440.08125 - 441 = -0.91875 as the
        // start of the next chunk.
        const double step = sampleRate / kMixRate;
        double p = resamplePos_;
        if (samples == 1) {
            // One sample gives no second point to interpolate towards: hold it for the output frames that
            // fall before it on the grid, so the next chunk continues without a gap.
            while (p < 0) {
                append(left[0], right[0]);
                ++appended;
                p += step;
            }
        } else {
            while (p < samples - 1) {
                // A negative start extrapolates from the first two samples; a carried position of exactly -1
                // must not index before the chunk.
                const int i = std::max(0, static_cast<int>(p));
                const float f = static_cast<float>(p - i);
                append(left[i] + (left[i + 1] - left[i]) * f, right[i] + (right[i + 1] - right[i]) * f);
                ++appended;
                p += step;
            }
        }
        resamplePos_ = p - samples;
    }
    cushion_.pushed(appended);
    // Idle pushes would otherwise fill the ring with up to a second of stale audio; cutting back
    // to the cushion's keep amount limits the delay once reading resumes.
    if (idle && count_ > cushion_.keep())
        dropOldest(count_ - cushion_.keep());
}

int LiveAudioFeed::read(float *out, int frames, float *solo, float soloGain) {
    if (frames < 1)
        return 0;
    std::lock_guard hold(lock_);
    lastReadTime_ = now();
    // The cushion's drop is applied before its play decision is acted on, so stale frames are
    // discarded even when the block comes out silent.
    const CaptureCushion::PullDecision decision = cushion_.beforePull(count_);
    if (decision.drop > 0)
        dropOldest(decision.drop);
    if (!decision.play) {
        std::fill(out, out + 2 * frames, 0.0f);
        peak_ = 0;
        return 2 * frames;
    }
    const std::int64_t m = std::min<std::int64_t>(count_, frames);
    float p = 0;
    std::int64_t at = readIndex_;
    for (std::int64_t i = 0; i < m; ++i) {
        const float l = ring_[2 * at];
        const float r = ring_[2 * at + 1];
        out[2 * i] = l * gain_;
        out[2 * i + 1] = r * gain_;
        // The solo bus is added to, not overwritten, and takes `soloGain` instead of the strip's
        // gain; the peak is measured before either gain.
        if (solo != nullptr) {
            solo[2 * i] += l * soloGain;
            solo[2 * i + 1] += r * soloGain;
        }
        p = std::max({p, std::fabs(l), std::fabs(r)});
        at = at + 1 == kRingFrames ? 0 : at + 1;
    }
    peak_ = p;
    // A short ring pads the rest with silence and reports an underrun to the cushion; the copied
    // frames are dropped only after the loop.
    if (m < frames) {
        std::fill(out + 2 * m, out + 2 * frames, 0.0f);
        cushion_.underrun();
    }
    dropOldest(m);
    return 2 * frames;
}

float LiveAudioFeed::gain() const {
    std::lock_guard hold(lock_);
    return gain_;
}

void LiveAudioFeed::setGain(float gain) {
    std::lock_guard hold(lock_);
    gain_ = gain;
}

float LiveAudioFeed::peak() const {
    std::lock_guard hold(lock_);
    return peak_;
}

void LiveAudioFeed::detach() {
    std::lock_guard hold(lock_);
    count_ = 0;
    peak_ = 0;
    cushion_.reset();
}

std::int64_t LiveAudioFeed::bufferedFrames() const {
    std::lock_guard hold(lock_);
    return count_;
}

double LiveAudioFeed::resamplePosition() const {
    std::lock_guard hold(lock_);
    return resamplePos_;
}

} // namespace dorv
