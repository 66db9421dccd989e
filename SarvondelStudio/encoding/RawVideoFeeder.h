#pragma once
// Pictures of one encode: copies each composed picture into a reusable packed BGRA buffer on the
// producer's thread, and a writer thread ("Dorv video feeder") pushes the buffers into the video pipe
// (a frame larger than the pipe lends the pipe its pages instead of being copied into it, but for its
// last pipe-full, so a buffer is free again as soon as its write returns).
// With the encode's clock each picture goes where the moment it was made puts it on the timeline: the picture
// before it is written again to fill the places of pictures that came late or were dropped, and a picture
// that came too early is left out; the clock hears of every picture that goes into the pipe. Without a
// clock the frames written follow the frame indices the producer advanced: every skipped index and every
// dropped frame is owed, and paid later by writing a frame a second time. The feeder never waits for the
// sound.
#include "SarvondelStudio/encoding/PipeFeeder.h"
#include "SarvondelStudio/render/PixelBuffer.h"

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

namespace dorv {

class ComposedFrameSource;
class EncodeClock;

// One reusable packed picture of the video feeder.
struct RawVideoFrameBuffer {
    explicit RawVideoFrameBuffer(std::size_t n);
    ~RawVideoFrameBuffer();
    RawVideoFrameBuffer(const RawVideoFrameBuffer &) = delete;
    RawVideoFrameBuffer &operator=(const RawVideoFrameBuffer &) = delete;
    std::size_t size;
    std::uint8_t *bytes;
    double madeAt = 0;   // the moment what the picture shows was read (`Clock::seconds()`)
    double handedAt = 0; // when the producer handed it over
    // A sparse sample of the picture, set when it is queued: tells the first picture of a new scene (a
    // cut) from one like the picture before it.
    std::array<std::uint8_t, 64> look{};
};

class RawVideoFeeder : public PipeFeeder<std::unique_ptr<RawVideoFrameBuffer>>,
                       public std::enable_shared_from_this<RawVideoFeeder> {
public:
    static constexpr std::size_t maxQueued = 12;
    static constexpr std::int64_t maxMissed = 1800;

    // `target` is the write end of the video pipe (not closed here). The feeder tells `clock`, when given,
    // each picture it has written.
    static std::shared_ptr<RawVideoFeeder> create(ComposedFrameSource &source, int target,
                                                  std::shared_ptr<EncodeClock> clock = nullptr);
    ~RawVideoFeeder() override;

    // The source's handler (public for tests that play the producer). `moment`: the source's moment of the
    // picture (`ComposedFrameSource::pictureMoment`); a picture handed over late keeps it, up to
    // `EncodeClock::maxHandOverSeconds` before it came. Not a number: the moment it came.
    void onFrame(const PixelBufferRef &picture, std::int64_t index,
                 double moment = std::numeric_limits<double>::quiet_NaN());

    // Which picture of a full queue (at least two) goes for a new one made at `madeAt`: never the first
    // (the next to write); one that starts no new scene while there is one, since the cut is where picture
    // and sound are seen to belong together; of those, the one whose neighbours lie closest together, so
    // the pictures left stay evenly spread. Each picture's `look` must be set.
    static std::size_t pictureToDrop(const std::deque<std::unique_ptr<RawVideoFrameBuffer>> &queue, double madeAt);
    // Sets the picture's `look` from its bytes.
    static void takeLook(RawVideoFrameBuffer &frame);

    struct Stats {
        std::int64_t dupDebt = 0;
        std::int64_t framesDropped = 0;
        std::size_t queued = 0;
        std::int64_t framesWritten = 0;  // fresh and repeated frames that reached the pipe
        std::int64_t framesRepeated = 0; // with a clock: pictures written again to hold the timeline
        bool writerDone = false;
        bool failed = false;
    };
    Stats stats() const;

private:
    using BufferRef = std::unique_ptr<RawVideoFrameBuffer>;

    explicit RawVideoFeeder(int target);
    bool write(BufferRef frame, std::unique_lock<std::mutex> &guard) override;
    bool writePlaced(BufferRef frame, std::unique_lock<std::mutex> &guard);
    std::error_code writeOne(const RawVideoFrameBuffer &frame, std::unique_lock<std::mutex> &guard);

    std::shared_ptr<EncodeClock> clock_;

    std::vector<BufferRef> pool_;
    std::int64_t dupDebt_ = 0;
    std::optional<std::error_code> error_;
    std::int64_t framesDropped_ = 0;
    std::int64_t framesWritten_ = 0;
    std::int64_t framesRepeated_ = 0;
    // The writer's, with a clock: the last fresh picture written (for repeats) and the place on the
    // timeline it belongs at, and the pictures that went into the pipe.
    BufferRef last_;
    double lastAt_ = 0;
    std::int64_t slots_ = 0;
    std::ptrdiff_t expectedSize_ = -1;
    bool lend_ = true; // the writer's: frames larger than the pipe lend it their pages
    std::int64_t lastIndex_ = -1;
};

} // namespace dorv
