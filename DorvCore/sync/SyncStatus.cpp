/*
 * Implements the few computed parts of the sync status records: counting blocking conflicts,
 * building this computer's identity from the edition's platform and supported features, and the
 * log line for a composition event.
 */
#include "DorvCore/sync/SyncStatus.h"

#include "DorvCore/composition/LiveComposition.h"
#include "DorvCore/json/DotNetJson.h"
#include "DorvCore/sync/SyncFeatures.h"
#include "DorvCore/sync/SyncProtocol.h"

#include <algorithm>

namespace dorv {

// Counts only conflicts flagged blocking, so an empty list gives 0.
int SyncStatus::blockingConflicts() const {
    return int(std::count_if(conflicts.begin(), conflicts.end(), [](const SyncConflict &c) { return c.blocking; }));
}

SyncIdentity::SyncIdentity(std::string machineName, std::string app)
    : machineName(std::move(machineName)), platform(SyncProtocol::platformThis), app(std::move(app)),
      features(SyncFeatures::supported()) {}

namespace SyncStatusText {

std::string describe(const CompositionEventBody &event) {
    return "composição " + event.action + " (" + std::to_string(event.starts.size()) +
           " camada(s)) cause=" + std::string(DotNetEnum::name(event.cause)) + " seq=" + std::to_string(event.seq);
}

} // namespace SyncStatusText

} // namespace dorv
