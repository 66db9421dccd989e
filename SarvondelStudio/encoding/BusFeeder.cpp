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
    if (std::int64_t frames = silenceFrames(prefixSilenceSeconds); frames > 0)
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
    const double madeAt = Clock::seconds() - double(frames) / 48000.0;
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
    if (auto source = source_.lock()) {
        std::int64_t now = source->skippedBlocks();
        if (now != skippedSeen_) {
            std::int64_t n = now - skippedSeen_;
            skippedSeen_ = now;
            if (n > 0)
                silence.assign(std::size_t(std::min(n, maxSilenceBlocks)) * block.size(), 0);
        }
    }
    {
        std::lock_guard guard(lock_);
        if (queue_.size() > maxQueued) {
            recycle(std::move(queue_.front().bytes));
            queue_.pop_front();
        }
        if (!silence.empty())
            queue_.push_back({std::move(silence), madeAt});
        queue_.push_back({std::move(block), madeAt});
    }
    cond_.notify_one();
}

bool BusFeeder::write(SoundBlock entry, std::unique_lock<std::mutex> &guard) {
    const std::int64_t frames = std::int64_t(entry.bytes.size() / 4);
    std::int64_t skip = 0, pad = 0;
    if (const std::optional<double> position = clock_ ? clock_->soundPosition(entry.madeAt) : std::nullopt) {
        // Where this block belongs against what the pipe has had: sound the picture has lost goes, a gap
        // before it is filled with silence.
        const std::int64_t tolerance = std::int64_t(clockTolerance * 48000);
        const std::int64_t gap = std::llround(*position * 48000.0) - framesWritten_;
        if (gap > tolerance)
            pad = std::min(gap, maxSilenceBlocks * 480);
        else if (gap < -tolerance)
            skip = std::min(-gap, frames);
    }
    guard.unlock();
    static const std::vector<std::uint8_t> zeros(65536, 0);
    std::error_code error;
    for (std::int64_t left = pad * 4; left > 0 && !error; left -= std::int64_t(zeros.size()))
        error = feederWriteAll(target_, zeros.data(), std::min<std::ptrdiff_t>(left, std::ptrdiff_t(zeros.size())));
    if (!error)
        error = feederWriteAll(target_, entry.bytes.data() + skip * 4, std::ptrdiff_t((frames - skip) * 4));
    guard.lock();
    framesWritten_ += pad + frames - skip;
    recycle(std::move(entry.bytes));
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
