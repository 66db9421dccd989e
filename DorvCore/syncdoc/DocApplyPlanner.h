#pragma once
// What it takes to bring the applied inputs and settings to a next state without rebuilding what did not
// change. Used for every projection a slave receives and for each undo or redo step. The planner is
// stateless and changes nothing; the caller carries the plan out on its own thread.
#include "DorvCore/model/MediaItem.h"
#include "DorvCore/model/ProjectSettings.h"
#include "DorvCore/syncdoc/ItemChange.h"
#include "DorvCore/syncdoc/ItemSyncState.h"
#include "DorvCore/syncdoc/ProjectionResult.h"
#include "DorvCore/util/Uuid.h"

#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace dorv {

struct ItemUpdate {
    std::shared_ptr<MediaItem> item; // the next input
    ItemChange change;               // never empty
    bool local = true;               // the difference was not reported as the master's own edit
};

class DocApplyPlan {
public:
    bool replaceAll = false; // take `items` and `settings` wholesale; no differences are planned
    std::string name;        // the project name of the next state
    // The whole next list of inputs in its order: the next state's own objects, shared with `added` and
    // the updates.
    std::vector<std::shared_ptr<MediaItem>> items;
    std::vector<Uuid> removed;                     // applied inputs not in the next list, in applied order
    std::vector<std::shared_ptr<MediaItem>> added; // next inputs not applied yet, in next order
    std::vector<ItemUpdate> changed;               // next inputs that differ from their applied one
    bool orderChanged = false;                     // the inputs kept on both sides changed order, or inputs were added
    // The next settings (the next state's own object) when settings must be applied; null otherwise.
    std::shared_ptr<ProjectSettings> settings;
    std::vector<std::string> settingsSections; // sections to apply, each once
    std::map<Uuid, ItemSyncState> itemStates;  // carried through from the next state
    std::vector<SyncConflict> conflicts;       // carried through from the next state

    // Nothing to add, remove, update, reorder or apply. The name, the lists carried through and the
    // section names do not count.
    bool isEmpty() const {
        return !replaceAll && removed.empty() && added.empty() && changed.empty() && !orderChanged && !settings;
    }
};

namespace DocApplyPlanner {

// Plans the step from `applied` (in their order) and `appliedSettings` (null when none were applied yet)
// to `next`. `remoteChangedIds` names inputs the master itself changed (their updates are not local);
// `sections` are settings sections to apply whatever the comparison finds. Runs on the caller's thread;
// the plan refers to `next`'s objects and does not copy them.
std::shared_ptr<DocApplyPlan> plan(const std::vector<std::shared_ptr<MediaItem>> &applied,
                                   const ProjectSettings *appliedSettings, const ProjectionResult &next,
                                   std::string name, bool replaceAll, const std::unordered_set<Uuid> &remoteChangedIds,
                                   const std::vector<std::string> &sections);

} // namespace DocApplyPlanner

} // namespace dorv
