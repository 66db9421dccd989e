#include "SarvondelStudio/sync/SyncApplier.h"

#include "DorvCore/sync/SyncStatus.h"
#include "DorvCore/util/Clock.h"
#include "SarvondelStudio/sync/SyncAppHost.h"
#include "SarvondelStudio/sync/SyncViewModel.h"

#include <QTimer>

namespace dorv {

SyncApplier::SyncApplier(SyncAppHost &main, SyncViewModel &sync)
    : nowSeconds([] { return Clock::seconds(); }), main_(main), sync_(sync) {
    drift_.latency = seekLatency_;
    previewDrift_.latency = seekLatency_;
}

SyncApplier::~SyncApplier() {
    *alive_ = false;
}

void SyncApplier::reset() {}
void SyncApplier::stop() {}
void SyncApplier::scheduleSave() {}
bool SyncApplier::savePending() const {
    return saveTimer_ != nullptr;
}
void SyncApplier::saveNow() {}
void SyncApplier::applyProjection(const ProjectionUpdate &) {}
void SyncApplier::applyLive(const LiveState &) {}
void SyncApplier::applyEvent(const SyncEvent &, double) {}
void SyncApplier::applyCompositionEvent(const CompositionEventBody &, double) {}
void SyncApplier::applyOperatorPrefs(const OperatorPrefsBody &) {}

} // namespace dorv
