#pragma once
// The plain records through which the sync engine tells the application about itself: the status the
// operator sees, who this computer is on the wire, what the slave application reports, and what a slave's
// engine hands over after projecting the master's project.
#include "DorvCore/live/LiveState.h"
#include "DorvCore/sync/BeaconService.h"
#include "DorvCore/sync/FileTransfer.h"
#include "DorvCore/sync/SlaveStatus.h"
#include "DorvCore/sync/SyncVocabulary.h"
#include "DorvCore/syncdoc/ItemSyncState.h"
#include "DorvCore/syncdoc/ProjectionResult.h"
#include "DorvCore/syncdoc/ResourceMatching.h"
#include "DorvCore/util/Uuid.h"

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace dorv {

struct CompositionEventBody;

struct SyncStatus {
    SyncRole role = SyncRole::standalone;
    SyncPhase phase = SyncPhase::idle;
    std::int64_t term = 0;
    bool promoted = false;
    std::optional<double> promotedAt; // seconds since 1970 UTC
    Uuid nodeId = Uuid::random();
    std::string machineName;
    std::vector<std::string> localAddresses;
    int port = 0;
    std::optional<Uuid> partnerId;
    std::string partnerName;
    std::string partnerAddress;
    std::string partnerPlatform;
    std::string partnerApp;
    bool connected = false;
    double rttMs = std::numeric_limits<double>::quiet_NaN();
    std::string clockQuality;
    std::vector<DiscoveredPeer> peers;
    std::optional<std::string> consentPeer;
    std::optional<std::string> message;
    std::vector<TransferInfo> transfers;
    int filesPending = 0;
    int filesTotal = 0;
    std::int64_t bytesPending = 0;
    double bytesPerSec = 0;
    bool copyingMedia = false;
    std::vector<SyncConflict> conflicts;
    std::map<Uuid, ItemSyncState> itemStates;
    std::optional<SlaveStatusBody> slave;
    bool partnerStreaming = false;
    std::optional<std::string> listenError;
    std::optional<std::string> discoveryError;
    bool autoRejoinPending = false;
    std::optional<std::vector<std::string>> partnerFeatures;
    bool partnerLegacy = false;
    std::vector<std::string> requiredFeatures;

    int blockingConflicts() const;
};

// Who this computer is on the wire; sent in every Hello and beacon.
struct SyncIdentity {
    std::string machineName;
    std::string platform;
    std::string app; // the version text
    std::optional<std::vector<std::string>> features;

    // This edition's platform and every feature it offers.
    SyncIdentity(std::string machineName, std::string app);
};

// What the slave application tells its engine every second; forwarded to the master.
struct SlaveReport {
    bool recording = false;
    std::optional<std::string> recordError;
    double programErrorMs = 0;
    std::optional<std::vector<ChecklistItem>> checklist;
    std::optional<std::vector<std::string>> warnings;
    std::optional<double> compositionErrorMs;
    std::optional<std::int64_t> compositionFilesPending;
};

// What a slave's engine hands to the host after projecting the master's document.
class ProjectionUpdate {
public:
    bool replaceAll = false;
    Uuid docId = Uuid::random();
    std::int64_t rev = 0;
    std::string name;
    ProjectionResult projection;
    std::set<Uuid> remoteChangedIds;
    std::vector<std::string> settingsSections;
    // Set only for a whole project: the live state that came with it (one never captured, `at` 0, when
    // it carried none). Absent for every other update.
    std::optional<LiveState> live;
};

namespace SyncStatusText {
// How the engine logs a grid event: "composição <Action> (<n> camada(s)) cause=<Cause> seq=<Seq>".
std::string describe(const CompositionEventBody &event);
} // namespace SyncStatusText

} // namespace dorv
