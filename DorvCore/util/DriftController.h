#pragma once
// Drift correction of one following player (a slave's switcher input or grid layer): sample by sample
// it decides when the player has drifted far enough from the master's position to be sought, and where
// to. An optional shared estimate learns how long a seek takes to land. No locks: used on the owner's
// thread only; the caller owns the clock (any monotonic millisecond clock, the same for every call).
#include <array>
#include <memory>
#include <optional>

namespace dorv {

// How far ahead of the master a seek must aim, learned from the residual errors after seeks. One
// estimate may be shared by several controllers.
class SeekLatencyEstimate {
public:
    static constexpr double initialMs = 40;
    static constexpr double maxResidualMs = 250;
    static constexpr double rate = 0.75;
    static constexpr double maxMs = 300;

    double ms() const { return ms_; }
    // Learns from the error (local - target) measured after a seek that used the estimate; a residual of
    // 250 ms or more, or one that is not a number, teaches nothing.
    void learn(double residualMs);

private:
    double ms_ = initialMs;
};

struct DriftSample {
    double localPositionMs = 0;  // where the following player is
    double targetPositionMs = 0; // where the master's timeline says it should be
    bool playing = false;
    bool seekable = false;
    double loopLengthMs = 0; // wraps the error; 0 or less: the media does not loop

    DriftSample() = default;
    DriftSample(double local, double target, bool playing, bool seekable, double loopLengthMs)
        : localPositionMs(local), targetPositionMs(target), playing(playing), seekable(seekable),
          loopLengthMs(loopLengthMs) {}
};

class DriftController {
public:
    static constexpr double seekSettleMs = 400; // after a seek, when its residual is measured
    static constexpr double seekQuietMs = 3000; // no correction for this long after a seek

    double seekLatencyMs = 80; // fixed lead of a seek when no estimate is attached
    std::shared_ptr<SeekLatencyEstimate> latency;
    double frameMs = 1000.0 / 30.0;
    double thresholdFrames = 2;
    double minThresholdMs = 40;

    // The error of the last accepted sample.
    double lastErrorMs() const { return lastErrorMs_; }

    // A seek target in the player's media time, or none.
    std::optional<double> update(double now, const DriftSample &sample);
    // No correction for `ms` from now (or longer when already quiet); forgets collected errors and a
    // pending seek.
    void settle(double now, double ms);

private:
    struct Sought {
        double at = 0;
        bool retry = false;
    };

    std::array<double, 5> errors_{};
    int count_ = 0;
    double quietUntil_ = 0;
    std::optional<Sought> sought_;
    double lastErrorMs_ = 0;
};

} // namespace dorv
