#pragma once
// The inputs and settings that put a sync document or an undo snapshot in place on this computer,
// ready for the apply planner. The result owns everything in it: nothing is shared with the source.
#include "DorvCore/model/MediaItem.h"
#include "DorvCore/model/ProjectSettings.h"
#include "DorvCore/syncdoc/ItemSyncState.h"
#include "DorvCore/syncdoc/ResourceMatching.h"
#include "DorvCore/syncdoc/SyncFileRef.h"
#include "DorvCore/util/Uuid.h"

#include <map>
#include <memory>
#include <vector>

namespace dorv {

class ProjectionResult {
public:
    std::vector<std::shared_ptr<MediaItem>> items; // in document order
    std::shared_ptr<ProjectSettings> settings = std::make_shared<ProjectSettings>();
    std::vector<SyncConflict> conflicts;      // device uses the operator must settle, in the order found
    std::vector<SyncFileRef> pendingFiles;    // files still to fetch, each path once
    std::map<Uuid, ItemSyncState> itemStates; // only inputs with something to report
};

} // namespace dorv
