/*
 * Plans the step from the applied inputs and settings to a projection. A replace-all plan takes
 * the next items and settings and stops there. Otherwise inputs are matched by identifier: applied
 * ones missing from the next list are removed, new ones are added, and the others are classified
 * by ItemChangeClassifier. Order is judged on the inputs both sides keep. Settings are compared
 * section by section through SyncFieldPolicy's JSON form of each section.
 */
#include "DorvCore/syncdoc/DocApplyPlanner.h"

#include "DorvCore/syncdoc/SyncFieldPolicy.h"

#include <algorithm>
#include <unordered_map>

namespace dorv::DocApplyPlanner {

namespace {

std::vector<std::string> changedSections(const ProjectSettings *applied, const ProjectSettings &next,
                                         const std::vector<std::string> &extra) {
    std::vector<std::string> out;
    for (auto section : SyncFieldPolicy::sections) {
        // With no applied settings every section counts as changed. Extra names follow the
        // compared ones, each at most once.
        if (!applied || SyncFieldPolicy::sectionJson(*applied, section) != SyncFieldPolicy::sectionJson(next, section))
            out.emplace_back(section);
    }
    for (const auto &name : extra)
        if (std::find(out.begin(), out.end(), name) == out.end())
            out.push_back(name);
    return out;
}

} // namespace

std::shared_ptr<DocApplyPlan> plan(const std::vector<std::shared_ptr<MediaItem>> &applied,
                                   const ProjectSettings *appliedSettings, const ProjectionResult &next,
                                   std::string name, bool replaceAll, const std::unordered_set<Uuid> &remoteChangedIds,
                                   const std::vector<std::string> &sections) {
    auto result = std::make_shared<DocApplyPlan>();
    result->replaceAll = replaceAll;
    result->name = std::move(name);
    result->items = next.items;
    result->itemStates = next.itemStates;
    result->conflicts = next.conflicts;
    if (replaceAll) {
        result->settings = next.settings;
        return result;
    }

    // The later of two applied inputs with one identifier is the one compared.
    std::unordered_map<Uuid, const MediaItem *> index;
    index.reserve(applied.size());
    for (const auto &item : applied)
        if (item)
            index[item->id] = item.get();
    std::unordered_set<Uuid> nextIds;
    nextIds.reserve(next.items.size());
    for (const auto &item : next.items)
        if (item)
            nextIds.insert(item->id);

    // keptApplied and keptNext hold the shared identifiers in each side's order. Example: applied
    // A,B,C and next B,A give A,B against B,A, so the order changed.
    std::vector<Uuid> keptApplied;
    for (const auto &item : applied) {
        if (!item)
            continue;
        if (nextIds.contains(item->id))
            keptApplied.push_back(item->id);
        else
            result->removed.push_back(item->id);
    }

    std::vector<Uuid> keptNext;
    for (const auto &item : next.items) {
        if (!item)
            continue;
        auto found = index.find(item->id);
        if (found == index.end()) {
            result->added.push_back(item);
            continue;
        }
        keptNext.push_back(item->id);
        ItemChange change = ItemChangeClassifier::classify(*found->second, *item);
        if (!change.isEmpty())
            result->changed.push_back({item, change, !remoteChangedIds.contains(item->id)});
    }
    // An addition alone sets orderChanged, even when the kept inputs keep their order.
    result->orderChanged = keptApplied != keptNext || !result->added.empty();

    // A next state without settings has nothing to apply.
    auto names =
        next.settings ? changedSections(appliedSettings, *next.settings, sections) : std::vector<std::string>();
    // Forced sections make the settings apply even when nothing compares different, but only when
    // the next state has settings.
    if (!names.empty()) {
        result->settings = next.settings;
        result->settingsSections = std::move(names);
    }
    return result;
}

} // namespace dorv::DocApplyPlanner
