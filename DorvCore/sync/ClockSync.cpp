#include "DorvCore/sync/ClockSync.h"

#include <cmath>
#include <limits>

namespace dorv {

ClockSync::ClockSync() : rtt_(std::numeric_limits<double>::quiet_NaN()) {}

void ClockSync::reset() {
    samples_.clear();
    next_ = 0;
    offset_ = 0;
    wallOffset_ = 0;
    rtt_ = std::numeric_limits<double>::quiet_NaN();
}

void ClockSync::add(double t1, double t2, double t3, double t4, std::int64_t partnerWallMs,
                    std::int64_t localWallAtT4) {
    // A partner that claims to have held the Ping longer than the whole round trip still gives a usable
    // offset; its round trip counts as 0 (and "not a number" compares false, so it lands here too).
    double rtt = (t4 - t1) - (t3 - t2);
    if (!(rtt >= 0))
        rtt = 0;
    const double offset = ((t2 - t1) + (t3 - t4)) / 2;
    // A sample that cannot be placed on our time line would poison every estimate after it.
    if (!std::isfinite(offset) || !std::isfinite(rtt))
        return;
    const double wallOffset = double(partnerWallMs) + rtt / 2 - double(localWallAtT4);
    const Sample sample{rtt, offset, wallOffset};
    if (samples_.size() < maxSamples)
        samples_.push_back(sample);
    else
        samples_[next_] = sample;
    next_ = (next_ + 1) % maxSamples;

    const Sample *best = &samples_.front();
    for (const auto &held : samples_)
        if (held.rtt < best->rtt)
            best = &held;

    if (samples_.size() == 1)
        offset_ = best->offset;
    else if (std::fabs(best->offset - offset_) > jumpMs)
        offset_ = best->offset;
    else
        offset_ += 0.1 * (best->offset - offset_);
    wallOffset_ = best->wallOffset;
    rtt_ = best->rtt;
}

std::string ClockSync::quality() const {
    if (samples_.size() < 4)
        return "medindo";
    if (rtt_ <= 5)
        return "boa";
    if (rtt_ <= 20)
        return "razoável";
    return "ruim";
}

} // namespace dorv
