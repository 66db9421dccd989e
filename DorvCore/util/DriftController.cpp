/*
 * Turns per-sample position errors into occasional seek targets. The error is wrapped into half a
 * loop and kept in a five-slot ring, and it is acted on only when the median of the last five
 * passes the threshold. After a seek nothing is corrected for seekQuietMs. With a shared estimate
 * attached, the error measured seekSettleMs later trains the estimate and may trigger one retry.
 */
#include "DorvCore/util/DriftController.h"

#include <algorithm>
#include <cmath>

namespace dorv {

void SeekLatencyEstimate::learn(double residualMs) {
    if (std::isnan(residualMs) || std::abs(residualMs) >= maxResidualMs)
        return;
    // Landing 20 ms ahead (residual +20) with a 40 ms estimate gives 40 - 0.75 * 20 = 25 ms.
    ms_ = std::clamp(ms_ - rate * residualMs, 0.0, maxMs);
}

std::optional<double> DriftController::update(double now, const DriftSample &sample) {
    if (!sample.playing || !sample.seekable) {
        count_ = 0;
        sought_.reset();
        return std::nullopt;
    }
    double error = sample.localPositionMs - sample.targetPositionMs;
    if (!std::isfinite(error))
        return std::nullopt; // a position that is not a number measures nothing
    double loop = sample.loopLengthMs;
    if (loop > 0 && std::isfinite(loop)) {
        // The remainder first, so that a huge error cannot make the wrapping loops run long.
        error = std::fmod(error, loop);
        // With a loop of 1000 and an error of 2600, fmod gives 600, which is above 500, so the
        // error becomes -400.
        while (error > loop / 2)
            error -= loop;
        while (error < -loop / 2)
            error += loop;
    }
    lastErrorMs_ = error;
    // At 30 fps this gives max(66.7, 40) = 66.7 ms.
    double threshold = std::max(frameMs * thresholdFrames, minThresholdMs);

    if (latency && sought_ && now - sought_->at >= seekSettleMs) {
        bool retry = sought_->retry;
        sought_.reset();
        if (std::abs(error) < SeekLatencyEstimate::maxResidualMs) {
            latency->learn(error);
            // The retry is recorded with retry false, so a second miss only trains the estimate.
            if (retry && std::abs(error) > threshold) {
                quietUntil_ = now + seekQuietMs;
                sought_ = Sought{now, false};
                count_ = 0;
                return sample.targetPositionMs + latency->ms();
            }
        }
    }
    if (now < quietUntil_)
        return std::nullopt;
    errors_[std::size_t(count_ % 5)] = error;
    ++count_;
    if (count_ >= 10)
        count_ -= 5; // the same ring slot next time; keeps the counter bounded on long runs
    if (count_ < 5)
        return std::nullopt;
    std::array<double, 5> sorted = errors_;
    std::sort(sorted.begin(), sorted.end());
    // Taking the median keeps one outlier sample from triggering a seek.
    if (std::abs(sorted[2]) <= threshold)
        return std::nullopt;
    quietUntil_ = now + seekQuietMs;
    count_ = 0;
    if (latency) {
        sought_ = Sought{now, true};
        return sample.targetPositionMs + latency->ms();
    }
    return sample.targetPositionMs + seekLatencyMs;
}

void DriftController::settle(double now, double ms) {
    quietUntil_ = std::max(quietUntil_, now + ms);
    count_ = 0;
    sought_.reset();
}

} // namespace dorv
