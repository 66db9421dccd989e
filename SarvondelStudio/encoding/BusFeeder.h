#pragma once
// Sound of one encode: taps one mixer bus, turns each block into 48 kHz stereo s16le, queues it and
// writes it into the audio pipe on a thread of its own ("Dorv bus feeder"), so a slow reader never
// blocks the mixer. Starts with the silence the encoder spent opening its inputs, and inserts silence
// for the blocks the mixer skipped, so sound stays in step with real time.
#include "DorvCore/model/ModelEnums.h"
#include "SarvondelStudio/encoding/PipeFeeder.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace dorv {

class BusTapSource;

class BusFeeder : public PipeFeeder<std::vector<std::uint8_t>>, public std::enable_shared_from_this<BusFeeder> {
public:
    static constexpr std::size_t maxQueued = 300;
    static constexpr std::int64_t maxSilenceBlocks = 3000;

    // `target` is the write end of the audio pipe (not closed here).
    static std::shared_ptr<BusFeeder> create(const std::shared_ptr<BusTapSource> &source, AudioBusId bus, int target,
                                             double prefixSilenceSeconds);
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
    bool write(std::vector<std::uint8_t> entry, std::unique_lock<std::mutex> &guard) override;
    void recycle(std::vector<std::uint8_t> entry); // under lock_

    std::vector<std::vector<std::uint8_t>> spare_; // written blocks kept for reuse
    std::weak_ptr<BusTapSource> source_;
    std::int64_t skippedSeen_ = 0;
};

} // namespace dorv
