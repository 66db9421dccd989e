// Operations of the sync controller that are still to be built: the slave report and checklist, the
// badges and the log, the link actions and the stream hand-over, and the gathering of local devices.
// Each does nothing (or answers the keeping choice) until then.
#include "SarvondelStudio/sync/LocalSources.h"
#include "SarvondelStudio/sync/SyncViewModel.h"

namespace dorv {

bool SyncViewModel::canTakeOver() const {
    return false;
}

bool SyncViewModel::checklistReady() const {
    return false;
}

std::optional<std::string> SyncViewModel::badgeText() const {
    return std::nullopt;
}

SyncBadgeStyle SyncViewModel::badgeStyle() const {
    return SyncBadgeStyle::info;
}

void SyncViewModel::refreshBadges() {}

void SyncViewModel::openLog() {}

void SyncViewModel::refreshChecklist() {}

void SyncViewModel::reportSlaveState() {}

std::string SyncViewModel::deviceLabel(const std::string &url) {
    return url;
}

void SyncViewModel::confirmQuit(std::function<void(bool)> done) {
    done(true);
}

void SyncViewModel::confirmJoin(const std::string &, std::function<void(bool)> done) {
    done(false);
}

void SyncViewModel::join(const DiscoveredPeer &) {}

void SyncViewModel::connect(const std::string &) {}

void SyncViewModel::disconnect() {}

void SyncViewModel::takeOver() {}

void SyncViewModel::keepThisAsMaster() {}

void SyncViewModel::takeStream() {}

void SyncViewModel::takeStreamNow() {}

void SyncViewModel::startStreams(const std::vector<int> &) {}

void SyncViewModel::onStreamStopRequested(const Uuid &) {}

void SyncViewModel::onStreamHandoverReady(const std::vector<int> &) {}

void SyncViewModel::onStreamHandoverFailed(const std::string &) {}

void LocalSources::gather(std::function<void(LocalResources)> done) {
    done(LocalResources());
}

} // namespace dorv
