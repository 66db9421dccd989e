/*
 * Buffers interleaved float audio from a device thread in a two-second circular array and hands it
 * to the mixer thread in 48 kHz blocks. push appends and overwrites the oldest frames on overflow.
 * read decides under the lock whether to trim a backlog or keep priming with silence, then takes
 * frames through pop directly or through the libswresample converter, and widens the cushion after
 * a shortfall. Rings are built through create, which sets up the converter and its staging buffer.
 */
#include "SarvondelStudio/audio/CaptureRing.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace dorv {

namespace {
constexpr std::int64_t kConvertChunk = 4096; // input frames per converter call at most
constexpr std::int64_t kRebaseFrames = 4800; // 100 ms: the reading position that moves the waiting frames back
} // namespace

// All sizes are in device frames. At 48000 Hz: capacity 96000 (2 s), highWater 9600, trimTo 2880,
// margin and marginStep 240, marginMax 2400, pullFrames 480 (one 10 ms block). At 44100 Hz
// pullFrames is ceil(441) = 441.
CaptureRing::CaptureRing(int channels, double rate)
    : channels_(channels), rate_(rate), capacity_(std::max<std::int64_t>(1, static_cast<std::int64_t>(2 * rate))),
      highWater_(static_cast<std::int64_t>(rate * 0.2)), trimTo_(static_cast<std::int64_t>(rate * 0.06)),
      margin_(static_cast<std::int64_t>(rate * 0.005)), marginStep_(static_cast<std::int64_t>(rate * 0.005)),
      marginMax_(static_cast<std::int64_t>(rate * 0.05)),
      pullFrames_(static_cast<std::int64_t>(std::ceil(rate * 480 / 48000))) {
    data_.assign(static_cast<size_t>(capacity_ * channels_), 0.0f);
}

std::shared_ptr<CaptureRing> CaptureRing::create(int channels, double rate, std::string &error) {
    // Channel counts are clamped to 1..64 before any buffer is sized.
    std::shared_ptr<CaptureRing> ring(new CaptureRing(std::clamp(channels, 1, 64), rate));
    // A converter is made only when the rate is 1 Hz or more away from 48000; it maps lround(rate)
    // to 48000 with the same channel layout, float interleaved on both sides.
    if (std::fabs(rate - 48000) >= 1) {
        AVChannelLayout layout;
        av_channel_layout_default(&layout, ring->channels_);
        SwrContext *ctx = nullptr;
        int status = swr_alloc_set_opts2(&ctx, &layout, AV_SAMPLE_FMT_FLT, 48000, &layout, AV_SAMPLE_FMT_FLT,
                                         static_cast<int>(std::lround(rate)), 0, nullptr);
        if (status >= 0)
            status = swr_init(ctx);
        av_channel_layout_uninit(&layout);
        if (status < 0) {
            swr_free(&ctx);
            error = "Falha ao criar o conversor de " + std::to_string(static_cast<long long>(rate)) + " Hz (" +
                    std::to_string(status) + ").";
            return nullptr;
        }
        ring->converter_ = ctx;
        ring->convBuffer_.assign(static_cast<size_t>(kConvertChunk * ring->channels_), 0.0f);
    } else {
        ring->convBuffer_.assign(static_cast<size_t>(ring->channels_), 0.0f);
    }
    return ring;
}

CaptureRing::~CaptureRing() {
    swr_free(&converter_);
}

void CaptureRing::push(const float *src, std::int64_t frames) {
    if (frames <= 0)
        return;
    // A delivery larger than the whole ring keeps only its newest capacity_ frames.
    if (frames > capacity_) {
        src += (frames - capacity_) * channels_;
        frames = capacity_;
    }
    std::lock_guard hold(lock_);
    // On overflow the oldest frames are dropped. With capacity 96000, count 95000 and 2000 new
    // frames: excess is 1000, head_ moves on 1000, count_ becomes 94000, then 96000 after the
    // copy.
    if (count_ + frames > capacity_) {
        const std::int64_t excess = count_ + frames - capacity_;
        head_ = (head_ + excess) % capacity_;
        count_ = capacity_ - frames;
    }
    const std::int64_t at = (head_ + count_) % capacity_;
    // The second memcpy copies the part that wraps to the start; it copies zero bytes when nothing
    // wraps.
    const std::int64_t first = std::min(frames, capacity_ - at);
    std::memcpy(data_.data() + at * channels_, src, sizeof(float) * static_cast<size_t>(first * channels_));
    std::memcpy(data_.data(), src + first * channels_,
                sizeof(float) * static_cast<size_t>((frames - first) * channels_));
    count_ += frames;
    // The largest single delivery seen sizes the cushion that read aims for.
    maxChunk_ = std::max(maxChunk_, frames);
}

std::int64_t CaptureRing::pop(float *dst, std::int64_t frames) {
    std::lock_guard hold(lock_);
    const std::int64_t n = std::clamp<std::int64_t>(frames, 0, count_);
    const std::int64_t first = std::min(n, capacity_ - head_);
    std::memcpy(dst, data_.data() + head_ * channels_, sizeof(float) * static_cast<size_t>(first * channels_));
    std::memcpy(dst + first * channels_, data_.data(), sizeof(float) * static_cast<size_t>((n - first) * channels_));
    head_ = (head_ + n) % capacity_;
    count_ -= n;
    // Where the frames sit in the buffer is free: the few that wait are moved back to its start once
    // the reading position is far enough on that the move costs little, so that a steady stream
    // works in a small, warm part of the two seconds instead of walking through all of them.
    if (head_ >= kRebaseFrames && head_ >= 4 * count_ && head_ + count_ <= capacity_) {
        std::memmove(data_.data(), data_.data() + head_ * channels_,
                     sizeof(float) * static_cast<size_t>(count_ * channels_));
        head_ = 0;
    }
    return n;
}

std::int64_t CaptureRing::convert(float *dst, std::int64_t frames) {
    // Output the converter already holds first (an input of zero frames, not a flush), then feed it just
    // enough input for the rest of the block.
    const float *none = convBuffer_.data();
    auto *out = reinterpret_cast<std::uint8_t *>(dst);
    // The returned count is what the converter had buffered from earlier calls.
    int got =
        swr_convert(converter_, &out, static_cast<int>(frames), reinterpret_cast<const std::uint8_t **>(&none), 0);
    if (got < 0)
        return 0;
    std::int64_t produced = got;
    while (produced < frames) {
        // Input needed for the remaining output at the rate ratio, plus one, capped by the staging
        // buffer. For 44100 Hz and 480 frames still wanted: ceil(441) + 1 = 442.
        const std::int64_t want = std::min<std::int64_t>(
            kConvertChunk, static_cast<std::int64_t>(std::ceil((frames - produced) * rate_ / 48000.0)) + 1);
        const std::int64_t n = pop(convBuffer_.data(), want);
        // The shortfall is left to read, which fills it with silence and counts an underrun.
        if (n == 0)
            break; // nothing captured right now
        auto *at = reinterpret_cast<std::uint8_t *>(dst + produced * channels_);
        const auto *in = reinterpret_cast<const std::uint8_t *>(convBuffer_.data());
        got = swr_convert(converter_, &at, static_cast<int>(frames - produced), &in, static_cast<int>(n));
        // A converter error reports nothing produced, so read silences the whole block.
        if (got < 0)
            return 0;
        produced += got;
    }
    return produced;
}

void CaptureRing::read(float *dst, std::int64_t frames) {
    if (frames <= 0)
        return;
    {
        std::lock_guard hold(lock_);
        // The cushion is one delivery, one 10 ms read and the margin. For a 48 kHz device sending
        // 480 frames: 480 + 480 + 240 = 1200 frames.
        const std::int64_t target = std::min(capacity_ / 2, maxChunk_ + pullFrames_ + margin_);
        // With the figures above the backlog limit is max(9600, 2160) = 9600; beyond it only the
        // newest max(2880, 1200) = 2880 frames are kept.
        if (count_ > std::max(highWater_, target + 2 * maxChunk_)) {
            const std::int64_t keep = std::max(trimTo_, target);
            head_ = (head_ + count_ - keep) % capacity_;
            count_ = keep;
        }
        if (priming_) {
            // The ring plays silence until the cushion is stored and at least one push has
            // arrived.
            if (count_ < target || maxChunk_ < 1) {
                std::fill(dst, dst + frames * channels_, 0.0f);
                return;
            }
            priming_ = false;
        }
    }
    // Conversion runs outside the lock; pop takes the lock itself for each chunk.
    const std::int64_t got = converter_ ? convert(dst, frames) : pop(dst, frames);
    // A short block goes back to priming and widens the margin by one step: 240 becomes 480 at 48
    // kHz, never beyond 2400.
    if (got < frames) {
        std::fill(dst + got * channels_, dst + frames * channels_, 0.0f);
        std::lock_guard hold(lock_);
        priming_ = true;
        ++underruns_;
        margin_ = std::min(marginMax_, margin_ + marginStep_);
    }
}

std::int64_t CaptureRing::count() const {
    // push runs on the device thread, so even these reads take the lock.
    std::lock_guard hold(lock_);
    return count_;
}

std::int64_t CaptureRing::margin() const {
    std::lock_guard hold(lock_);
    return margin_;
}

std::int64_t CaptureRing::underruns() const {
    std::lock_guard hold(lock_);
    return underruns_;
}

bool CaptureRing::priming() const {
    std::lock_guard hold(lock_);
    return priming_;
}

} // namespace dorv
