#pragma once
// The partner's clock, estimated from the Ping/Pong exchange on the control link: how far its monotonic
// clock and its UTC wall clock are from ours. No lock: the engine changes it on its own thread only and
// publishes copies of what other threads read.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dorv {

class ClockSync {
public:
    static constexpr std::size_t maxSamples = 32;
    // The smoothed offset follows a new best sample 10 % at a time while it lies within this of it, and
    // jumps to it beyond.
    static constexpr double jumpMs = 2;

    ClockSync();

    struct Sample {
        double rtt = 0;
        double offset = 0;
        double wallOffset = 0;
    };

    // One Pong: t1 our send time, t2 and t3 the partner's read and answer times, t4 our read time (all
    // monotonic ms); the partner's wall clock and ours at handling, whole ms since 1970 UTC.
    void add(double t1, double t2, double t3, double t4, std::int64_t partnerWallMs, std::int64_t localWallAtT4);
    void reset();

    // "medindo" until four samples are held, then "boa", "razoável" or "ruim" by the best round trip.
    std::string quality() const;
    bool hasSamples() const { return !samples_.empty(); }
    std::size_t sampleCount() const { return samples_.size(); }
    double offset() const { return offset_; }         // partner's monotonic clock minus ours, smoothed
    double wallOffset() const { return wallOffset_; } // partner's wall clock minus ours
    double rtt() const { return rtt_; }               // smallest round trip held; NaN without samples

    double partnerNow(double localMs) const { return localMs + offset_; }
    double localOf(double partnerMs) const { return partnerMs - offset_; }

private:
    std::vector<Sample> samples_;
    std::size_t next_ = 0;
    double offset_ = 0;
    double wallOffset_ = 0;
    double rtt_;
};

} // namespace dorv
