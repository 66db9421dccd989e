#include "SarvondelStudio/encoding/BusFeeder.h"

#include "DorvCore/util/Clock.h"
#include "SarvondelStudio/audio/AudioMixer.h"
#include "SarvondelStudio/encoding/EncodeClock.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <unistd.h>

namespace dorv {

std::error_code feederWriteAll(int fd, const void *bytes, std::ptrdiff_t count) {
    if (count <= 0)
        return {};
    const auto *p = static_cast<const std::uint8_t *>(bytes);
    std::ptrdiff_t written = 0;
    while (written < count) {
        ssize_t n = ::write(fd, p + written, std::size_t(count - written));
        if (n > 0)
            written += n;
        else if (n == 0)
            return std::make_error_code(std::errc::broken_pipe);
        else if (errno == EINTR)
            continue;
        else
            return {errno, std::generic_category()};
    }
    return {};
}

std::int16_t BusFeeder::toS16(float sample) {
    if (std::isnan(sample))
        return 0;
    double v = std::nearbyint(double(sample) * 32767.0); // the default rounding is half to even
    if (v <= -32768.0)
        return -32768;
    if (v > 32767.0)
        return 32767;
    return std::int16_t(v);
}

std::int64_t BusFeeder::silenceFrames(double seconds) {
    if (!(seconds > 0))
        return 0;
    return std::int64_t(std::nearbyint(std::min(seconds, 10.0) * 48000.0));
}

BusFeeder::BusFeeder(int target, std::weak_ptr<BusTapSource> source) : PipeFeeder(target), source_(std::move(source)) {}

std::shared_ptr<BusFeeder> BusFeeder::create(const std::shared_ptr<BusTapSource> &source, AudioBusId bus, int target,
                                             double prefixSilenceSeconds, std::shared_ptr<EncodeClock> clock) {
    std::shared_ptr<BusFeeder> feeder(new BusFeeder(target, source));
    if (source)
        feeder->skippedSeen_ = source->skippedBlocks();
    feeder->clock_ = std::move(clock);
    feeder->lastBlockAt_ = Clock::seconds();
    if (std::int64_t frames = silenceFrames(prefixSilenceSeconds); frames > 0 && !feeder->clock_)
        feeder->queue_.push_back(
            {std::vector<std::uint8_t>(std::size_t(frames * 4), 0), Clock::seconds() - double(frames) / 48000.0});
    if (source) {
        std::weak_ptr<BusFeeder> weak = feeder;
        SignalToken token = source->addTap(bus, [weak](const float *samples, int frames) {
            if (auto self = weak.lock())
                self->onBlock(samples, frames);
        });
        std::lock_guard guard(feeder->lock_);
        feeder->subscription_ = token;
    }
    startWriter(feeder, "Dorv bus feeder");
    return feeder;
}

BusFeeder::~BusFeeder() = default;

void BusFeeder::onBlock(const float *samples, int frames) {
    if (frames <= 0)
        return;
    double madeAt = Clock::seconds() - double(frames) / 48000.0;
    // A block buffer the writer has finished with, so the mixer thread does not allocate per block.
    std::vector<std::uint8_t> block;
    {
        std::lock_guard guard(lock_);
        if (!spare_.empty()) {
            block = std::move(spare_.back());
            spare_.pop_back();
        }
    }
    block.resize(std::size_t(frames) * 4);
    for (std::size_t i = 0; i < std::size_t(frames) * 2; ++i) {
        auto v = std::uint16_t(toS16(samples[i]));
        block[i * 2] = std::uint8_t(v & 0xff);
        block[i * 2 + 1] = std::uint8_t(v >> 8);
    }
    std::vector<std::uint8_t> silence;
    std::int64_t skipped = 0;
    if (auto source = source_.lock()) {
        std::int64_t now = source->skippedBlocks();
        skipped = std::max<std::int64_t>(0, now - skippedSeen_);
        skippedSeen_ = now;
    }
    if (!clock_ && skipped > 0)
        silence.assign(std::size_t(std::min(skipped, maxSilenceBlocks)) * block.size(), 0);
    if (clock_) {
        // The mixer makes its blocks one after the other, each due a block's length after the one before,
        // and hands one when it is due or later (a thread that woke late catches up, up to half a second
        // behind before it skips blocks). So a block's moment is when it was due, unless it came earlier
        // than that or far later; blocks the mixer skipped leave a gap, which the writer fills.
        const double length = double(frames) / 48000.0;
        const double due = nextMadeAt_ + double(skipped) * length;
        if (nextMadeAt_ > 0 && madeAt > due && madeAt - due < resyncSeconds)
            madeAt = due;
        nextMadeAt_ = madeAt + length;
    }
    {
        std::lock_guard guard(lock_);
        lastBlockAt_ = Clock::seconds();
        if (queue_.size() > maxQueued) {
            recycle(std::move(queue_.front().bytes));
            queue_.pop_front();
            // The pictures of the sound let go of go with it.
            if (clock_)
                clock_->soundLost(queue_.front().madeAt);
        }
        if (!silence.empty())
            queue_.push_back({std::move(silence), madeAt});
        queue_.push_back({std::move(block), madeAt});
    }
    cond_.notify_one();
}

bool BusFeeder::write(SoundBlock entry, std::unique_lock<std::mutex> &guard) {
    const bool ok =
        clock_ ? place(entry, guard) : writeBytes(entry.bytes.data(), std::int64_t(entry.bytes.size() / 4), guard);
    recycle(std::move(entry.bytes));
    return ok;
}

bool BusFeeder::place(SoundBlock &entry, std::unique_lock<std::mutex> &guard) {
    const std::int64_t frames = std::int64_t(entry.bytes.size() / 4);
    const std::int64_t tolerance = std::llround(clockTolerance * EncodeClock::sampleRate);
    for (;;) {
        if (!running_)
            return false;
        const std::int64_t covered = clock_->coveredFrames();
        const std::int64_t limit = clock_->soundLimit();
        if (const std::optional<EncodeClock::SoundPlace> place = clock_->soundPlace(entry.madeAt)) {
            // Sound past the end of its stretch belongs to time the timeline left out.
            const std::int64_t count = std::min(frames, place->end - place->frame);
            if (count <= 0)
                return true;
            // A block within the tolerance of where the sound stands goes on from there; one further
            // on follows silence (blocks the mixer skipped, a mixer that was quiet); what lies before it
            // was written already (the sound went on past a stretch's end).
            const std::int64_t gap = place->frame - framesWritten_;
            const std::int64_t skip = gap < -tolerance ? std::min(-gap, count) : 0;
            if (skip == count)
                return true;
            const std::int64_t from = gap > tolerance ? place->frame : framesWritten_;
            if (from < limit)
                return writeSilenceTo(from, guard) && writeBytes(entry.bytes.data() + skip * 4, count - skip, guard);
            // The block lies past the pictures: what they cover before it has no sound.
            if (covered - framesWritten_ > tolerance && !writeSilenceTo(covered, guard))
                return false;
        }
        if (!running_)
            return false;
        if (draining_)
            return true; // no picture comes any more: sound past the last one has no place
        guard.unlock();
        clock_->waitForCover(covered, 0.05);
        guard.lock();
    }
}

bool BusFeeder::idle(std::unique_lock<std::mutex> &guard) {
    // A mixer that went quiet leaves the pictures without sound: ffmpeg gets silence for them instead of
    // waiting for sound that does not come.
    if (!clock_ || Clock::seconds() - lastBlockAt_ < quietSeconds)
        return true;
    return writeSilenceTo(clock_->coveredFrames(), guard);
}

void BusFeeder::drained(std::unique_lock<std::mutex> &guard) {
    // The last pictures get their sound's length, as silence where the sound ended before them.
    if (clock_)
        writeSilenceTo(clock_->coveredFrames(), guard);
}

bool BusFeeder::writeSilenceTo(std::int64_t frame, std::unique_lock<std::mutex> &guard) {
    static const std::vector<std::uint8_t> zeros(65536, 0);
    for (std::int64_t left = (frame - framesWritten_) * 4; left > 0;) {
        const std::ptrdiff_t n = std::min<std::ptrdiff_t>(left, std::ptrdiff_t(zeros.size()));
        if (!writeBytes(zeros.data(), n / 4, guard))
            return false;
        left -= n;
    }
    return true;
}

bool BusFeeder::writeBytes(const std::uint8_t *bytes, std::int64_t frames, std::unique_lock<std::mutex> &guard) {
    if (clock_)
        clock_->soundEntering(framesWritten_ + frames);
    guard.unlock();
    const std::error_code error = feederWriteAll(target_, bytes, std::ptrdiff_t(frames * 4));
    guard.lock();
    if (!error)
        framesWritten_ += frames;
    return !error;
}

void BusFeeder::recycle(std::vector<std::uint8_t> entry) {
    // Block-sized buffers only: a long stretch of silence is let go.
    if (spare_.size() < maxSpare && entry.capacity() <= maxSpareBytes)
        spare_.push_back(std::move(entry));
}

std::size_t BusFeeder::queuedEntries() const {
    std::lock_guard guard(lock_);
    return queue_.size();
}

std::vector<std::size_t> BusFeeder::queuedSizes() const {
    std::lock_guard guard(lock_);
    std::vector<std::size_t> sizes;
    for (const auto &e : queue_)
        sizes.push_back(e.bytes.size());
    return sizes;
}

bool BusFeeder::writerFinished() const {
    std::lock_guard guard(lock_);
    return writerDone_;
}

} // namespace dorv
