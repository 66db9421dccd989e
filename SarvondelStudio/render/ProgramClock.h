#pragma once
#include "DorvCore/util/UnfairLock.h"

#include <cstdint>

namespace dorv {

// The process-wide program clock: the frame the program compositor is producing, and the offset
// to a sync master's wall clock. Every read and write is one locked step, from any thread.
namespace ProgramClock {

struct Frame {
    std::int64_t tick = 0;
    double fps = 30.0;
    bool operator==(const Frame &) const = default;
};

// The frame index the program compositor is producing and its rate; (0, 30) until its first tick.
Locked<Frame> &frame();
// Seconds to add to this computer's wall clock to get the sync master's; 0 when not following one.
Locked<double> &wall();

} // namespace ProgramClock

} // namespace dorv
