#include "SarvondelStudio/encoding/RawVideoFeeder.h"

#include "DorvCore/util/Clock.h"
#include "SarvondelStudio/encoding/EncodeClock.h"
#include "SarvondelStudio/render/ComposedFrameSource.h"
#include "SarvondelStudio/render/PixelConverter.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/uio.h>
#include <unistd.h>

namespace dorv {

namespace {

// Puts a frame into the pipe without copying most of it: the pages of all but its last
// pipe-capacity bytes are lent to the pipe (vmsplice), and those last bytes are copied in (write).
// A pipe never holds more than its capacity, so once the copied bytes are all in, every lent page has
// been read: the frame's memory may be reused the moment this returns, as after a plain write. (The
// reader, ffmpeg, reads; a reader that spliced the pages on would keep them longer.) Anything but a
// pipe, or a frame that fits the pipe, is written whole.
std::error_code writeFrame(int fd, const std::uint8_t *bytes, std::size_t size, bool &lend) {
    int capacity = lend ? ::fcntl(fd, F_GETPIPE_SZ) : -1;
    if (capacity <= 0 || size <= std::size_t(capacity))
        return feederWriteAll(fd, bytes, std::ptrdiff_t(size));
    std::size_t head = size - std::size_t(capacity), done = 0;
    while (done < head) {
        iovec part{const_cast<std::uint8_t *>(bytes + done), head - done};
        ssize_t n = ::vmsplice(fd, &part, 1, 0);
        if (n > 0) {
            done += std::size_t(n);
        } else if (n == 0) {
            return std::make_error_code(std::errc::broken_pipe);
        } else if (errno == EINTR) {
            continue;
        } else if (errno == EINVAL || errno == ENOSYS || errno == EBADF) {
            lend = false; // not a pipe after all: plain writes from now on
            break;
        } else {
            return {errno, std::generic_category()};
        }
    }
    return feederWriteAll(fd, bytes + done, std::ptrdiff_t(size - done));
}

} // namespace

RawVideoFrameBuffer::RawVideoFrameBuffer(std::size_t n)
    : size(n), bytes(static_cast<std::uint8_t *>(std::aligned_alloc(64, (n + 63) / 64 * 64))) {}

RawVideoFrameBuffer::~RawVideoFrameBuffer() {
    std::free(bytes);
}

namespace {

// True when `after` differs from `before` as a cut to another scene does: a mean difference of more than
// a sixth of the range over the samples (grain, noise and most movement stay well below it).
bool startsScene(const RawVideoFrameBuffer &before, const RawVideoFrameBuffer &after) {
    int sum = 0;
    for (std::size_t i = 0; i < before.look.size(); ++i)
        sum += std::abs(int(before.look[i]) - int(after.look[i]));
    return sum > 42 * int(before.look.size());
}

} // namespace

// The green of pixels spread evenly over the picture.
void RawVideoFeeder::takeLook(RawVideoFrameBuffer &frame) {
    const std::size_t pixels = frame.size / 4;
    const std::size_t n = frame.look.size();
    for (std::size_t i = 0; i < n && pixels > 0; ++i)
        frame.look[i] = frame.bytes[(pixels * (2 * i + 1) / (2 * n)) * 4 + 1];
}

std::size_t RawVideoFeeder::pictureToDrop(const std::deque<BufferRef> &queue, double madeAt) {
    std::size_t drop = 0;
    double closest = std::numeric_limits<double>::infinity();
    bool dropsCut = true;
    for (std::size_t i = 1; i < queue.size(); ++i) {
        const bool cut = startsScene(*queue[i - 1], *queue[i]);
        const double next = i + 1 < queue.size() ? queue[i + 1]->madeAt : madeAt;
        const double spread = next - queue[i - 1]->madeAt;
        if ((dropsCut && !cut) || (cut == dropsCut && spread < closest)) {
            dropsCut = cut;
            closest = spread;
            drop = i;
        }
    }
    return drop;
}

RawVideoFeeder::RawVideoFeeder(int target) : PipeFeeder(target) {}
RawVideoFeeder::~RawVideoFeeder() = default;

std::shared_ptr<RawVideoFeeder> RawVideoFeeder::create(ComposedFrameSource &source, int target,
                                                       std::shared_ptr<EncodeClock> clock) {
    std::shared_ptr<RawVideoFeeder> feeder(new RawVideoFeeder(target));
    feeder->clock_ = std::move(clock);
    std::weak_ptr<RawVideoFeeder> weak = feeder;
    // The handler runs inside the source's delivery, while the source is there to ask.
    SignalToken token = source.subscribe([weak, &source](const PixelBufferRef &picture, std::int64_t index) {
        if (auto self = weak.lock())
            self->onFrame(picture, index, source.pictureMoment());
    });
    {
        std::lock_guard guard(feeder->lock_);
        feeder->subscription_ = token;
    }
    startWriter(feeder, "Dorv video feeder");
    return feeder;
}

void RawVideoFeeder::onFrame(const PixelBufferRef &input, std::int64_t index, double moment) {
    if (!input)
        return;
    const double handedAt = Clock::seconds();
    // A picture handed over late (the producer stood still after it read what to show) goes where what it
    // shows was on air, so the first picture of a cut meets the cut's sound.
    const double madeAt =
        std::isnan(moment) ? handedAt : std::clamp(moment, handedAt - EncodeClock::maxHandOverSeconds, handedAt);
    PixelBufferRef picture = input;
    if (picture->format() != PixelFormat::bgra) {
        picture = PixelConverter::shared().toBGRA(*input, input->width(), input->height());
        if (!picture)
            return;
    }
    std::size_t rowBytes = std::size_t(picture->width()) * 4;
    std::size_t size = rowBytes * std::size_t(picture->height());
    if (size == 0)
        return;
    BufferRef buffer;
    {
        std::lock_guard guard(lock_);
        if (expectedSize_ < 0)
            expectedSize_ = std::ptrdiff_t(size);
        else if (std::ptrdiff_t(size) != expectedSize_) {
            ++framesDropped_;
            return;
        }
        if (lastIndex_ >= 0 && index - lastIndex_ > 1) {
            std::int64_t missed = std::min(index - lastIndex_ - 1, maxMissed);
            dupDebt_ += missed;
            framesDropped_ += missed;
        }
        lastIndex_ = index;
        if (queue_.size() > maxQueued - 1) {
            // Without a clock the oldest goes; with one, as `pictureToDrop` chooses.
            auto drop = queue_.begin();
            if (clock_ && queue_.size() > 1)
                drop += std::ptrdiff_t(pictureToDrop(queue_, madeAt));
            pool_.push_back(std::move(*drop));
            queue_.erase(drop);
            ++dupDebt_;
            ++framesDropped_;
        }
        if (!pool_.empty() && pool_.back()->size == size) {
            buffer = std::move(pool_.back());
            pool_.pop_back();
        } else {
            pool_.clear();
        }
    }
    if (!buffer)
        buffer = std::make_unique<RawVideoFrameBuffer>(size);
    buffer->madeAt = madeAt;
    buffer->handedAt = handedAt;
    const std::uint8_t *base = picture->baseAddress();
    if (!base || !buffer->bytes) {
        std::lock_guard guard(lock_);
        if (buffer->bytes)
            pool_.push_back(std::move(buffer));
        return;
    }
    std::size_t stride = picture->bytesPerRow();
    if (stride == rowBytes) {
        std::memcpy(buffer->bytes, base, size);
    } else {
        for (int y = 0; y < picture->height(); ++y)
            std::memcpy(buffer->bytes + std::size_t(y) * rowBytes, base + std::size_t(y) * stride, rowBytes);
    }
    takeLook(*buffer);
    {
        std::lock_guard guard(lock_);
        queue_.push_back(std::move(buffer));
    }
    cond_.notify_one();
}

std::error_code RawVideoFeeder::writeOne(const RawVideoFrameBuffer &frame, std::unique_lock<std::mutex> &guard) {
    if (clock_)
        clock_->pictureEntering();
    ++slots_;
    guard.unlock();
    std::error_code error = writeFrame(target_, frame.bytes, frame.size, lend_);
    guard.lock();
    if (!error)
        ++framesWritten_;
    return error;
}

bool RawVideoFeeder::write(BufferRef frame, std::unique_lock<std::mutex> &guard) {
    if (clock_)
        return writePlaced(std::move(frame), guard);
    std::error_code error = writeOne(*frame, guard);
    // A repeat only while no fresh frame waits, at most one after each frame.
    if (!error && running_ && dupDebt_ >= 1 && queue_.empty()) {
        --dupDebt_;
        error = writeOne(*frame, guard);
    }
    pool_.push_back(std::move(frame));
    if (error)
        error_ = error;
    return !error;
}

bool RawVideoFeeder::writePlaced(BufferRef frame, std::unique_lock<std::mutex> &guard) {
    const EncodeClock::PicturePlace place = clock_->placePicture(frame->madeAt, Clock::seconds(), frame->handedAt);
    if (place.dropped) {
        ++framesDropped_;
        pool_.push_back(std::move(frame));
        return true;
    }
    // Places no picture came for get the picture nearest in time, the one before or this one; after time
    // left out, or before the first picture of a new scene, the one before (their sound is of the time
    // before).
    std::error_code error;
    const bool cut = last_ && startsScene(*last_, *frame);
    for (std::int64_t i = 0; i < place.repeats && running_ && !error; ++i) {
        const double slot = double(slots_);
        const bool before = last_ && (place.leftOut || cut || slot - lastAt_ < place.at - slot);
        error = writeOne(before ? *last_ : *frame, guard);
        if (!error)
            ++framesRepeated_;
    }
    if (!error)
        error = writeOne(*frame, guard);
    if (last_)
        pool_.push_back(std::move(last_));
    last_ = std::move(frame);
    lastAt_ = place.at;
    if (error)
        error_ = error;
    return !error;
}

RawVideoFeeder::Stats RawVideoFeeder::stats() const {
    std::lock_guard guard(lock_);
    return {dupDebt_, framesDropped_, queue_.size(), framesWritten_, framesRepeated_, writerDone_, error_.has_value()};
}

} // namespace dorv
