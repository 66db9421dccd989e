/*
 * Supplies the process-wide monotonic clock built on Clock's ticks and a log that drops every
 * line.
 */
#include "DorvCore/sync/SyncProtocol.h"

#include "DorvCore/util/Clock.h"

namespace dorv {

double SystemMonotonicClock::nowMs() const {
    return double(Clock::ticks()) / 1e6;
}

SystemMonotonicClock &SystemMonotonicClock::shared() {
    static SystemMonotonicClock clock;
    return clock;
}

NullSyncLog &NullSyncLog::shared() {
    static NullSyncLog log;
    return log;
}

} // namespace dorv
