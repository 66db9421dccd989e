#pragma once
// Sound of one encode: taps one mixer bus, turns each block into 48 kHz stereo s16le, queues it and
// writes it into the audio pipe on a thread of its own ("Dorv bus feeder"), so a slow reader never
// blocks the mixer.
// Without a clock it starts with the silence the encoder spent opening its inputs and inserts silence for
// the blocks the mixer skipped, so sound stays in step with real time. With the encode's clock each block
// goes where the clock places the moment it was made, and only once the pictures in the pipe come near
// that place: the sound runs on whole whatever the pictures do, and only time the timeline left out (an
// encoder that cannot keep up) takes sound with it; sound let go of from a full queue takes the pictures of
// its time with it instead. Stretches with no sound (blocks the mixer skipped, a mixer that went quiet, the
// end) are written as silence, so ffmpeg always has the sound of every picture it can read.
#include "DorvCore/model/ModelEnums.h"
#include "SarvondelStudio/encoding/PipeFeeder.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace dorv {

class BusTapSource;
class EncodeClock;

// One queued block of sound and the moment (`Clock::seconds()`) its first sample was made.
struct SoundBlock {
    std::vector<std::uint8_t> bytes;
    double madeAt = 0;
};

class BusFeeder : public PipeFeeder<SoundBlock>, public std::enable_shared_from_this<BusFeeder> {
public:
    static constexpr std::size_t maxQueued = 300;
    static constexpr std::int64_t maxSilenceBlocks = 3000;

    // How far a block may sit from where the clock places it before sound is dropped or silence added.
    static constexpr double clockTolerance = 0.02;
    // How long the mixer may hand nothing before the pictures in the pipe get silence instead.
    static constexpr double quietSeconds = 0.25;
    // A block handed this much later than it was due starts the moments of the sound again.
    static constexpr double resyncSeconds = 1.0;

    // `target` is the write end of the audio pipe (not closed here); `clock`, when given, is followed
    // (and `prefixSilenceSeconds` not needed: the clock places the first sound).
    static std::shared_ptr<BusFeeder> create(const std::shared_ptr<BusTapSource> &source, AudioBusId bus, int target,
                                             double prefixSilenceSeconds, std::shared_ptr<EncodeClock> clock = nullptr);
    ~BusFeeder() override;

    // One sample as written: × 32767 rounded half to even, NaN 0, clamped to the 16-bit range.
    static std::int16_t toS16(float sample);
    // Frames of leading silence for that many seconds (at most 10 s).
    static std::int64_t silenceFrames(double seconds);

    // Test views of the queue.
    std::size_t queuedEntries() const;
    std::vector<std::size_t> queuedSizes() const;
    bool writerFinished() const;

    // The mixer's block handler (public for tests that play the mixer).
    void onBlock(const float *samples, int frames);

private:
    static constexpr std::size_t maxSpare = 16;
    static constexpr std::size_t maxSpareBytes = 65536;

    BusFeeder(int target, std::weak_ptr<BusTapSource> source);
    bool write(SoundBlock entry, std::unique_lock<std::mutex> &guard) override;
    bool idle(std::unique_lock<std::mutex> &guard) override;
    void drained(std::unique_lock<std::mutex> &guard) override;
    bool place(SoundBlock &entry, std::unique_lock<std::mutex> &guard);
    bool writeSilenceTo(std::int64_t frame, std::unique_lock<std::mutex> &guard);
    bool writeBytes(const std::uint8_t *bytes, std::int64_t frames, std::unique_lock<std::mutex> &guard);
    void recycle(std::vector<std::uint8_t> entry); // under lock_

    std::vector<std::vector<std::uint8_t>> spare_; // written blocks kept for reuse
    std::weak_ptr<BusTapSource> source_;
    std::int64_t skippedSeen_ = 0;
    std::shared_ptr<EncodeClock> clock_;
    std::int64_t framesWritten_ = 0; // the writer's: sample frames that reached the pipe
    double lastBlockAt_ = 0;         // when the mixer last handed a block (`Clock::seconds()`)
    double nextMadeAt_ = 0;          // the mixer thread's, with a clock: when the next block is due
};

} // namespace dorv
