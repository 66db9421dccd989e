#include "DorvCore/sync/DocumentPatch.h"

#include "DorvCore/sync/SyncJson.h"
#include "DorvCore/syncdoc/SyncFieldPolicy.h"

#include <algorithm>
#include <limits>
#include <unordered_map>
#include <unordered_set>

namespace dorv {

namespace DocumentDiffer {

namespace {

// Records compare by their JSON text. The text is a function of the fields, so records with equal fields
// have equal texts and only records whose fields differ are written out to be compared (fields may
// differ where the texts do not: a time span beyond its written precision, a NaN).
bool sameFields(const SyncItem &a, const SyncItem &b) {
    if (a.id != b.id || a.kind != b.kind || a.path != b.path || a.name != b.name || a.duration != b.duration ||
        a.sizeBytes != b.sizeBytes || a.width != b.width || a.height != b.height || a.fps != b.fps ||
        a.codec != b.codec || a.loop != b.loop || a.inPoint != b.inPoint || a.outPoint != b.outPoint ||
        a.fadeInMs != b.fadeInMs || a.fadeOutMs != b.fadeOutMs || a.collapsed != b.collapsed || a.nextId != b.nextId ||
        a.nextTransition != b.nextTransition || a.nextAfterSeconds != b.nextAfterSeconds || a.geometry != b.geometry ||
        a.layers.has_value() != b.layers.has_value())
        return false;
    if (!a.layers)
        return true;
    if (a.layers->size() != b.layers->size())
        return false;
    for (std::size_t i = 0; i < a.layers->size(); ++i) {
        const auto &x = (*a.layers)[i];
        const auto &y = (*b.layers)[i];
        if (x == y)
            continue;
        if (!x || !y || x->snapshot() != y->snapshot())
            return false;
    }
    return true;
}

bool sameText(const SyncItem &a, const SyncItem &b) {
    return sameFields(a, b) || SyncJson::string(a) == SyncJson::string(b);
}

bool sameText(const SyncFileRef &a, const SyncFileRef &b) {
    return a == b || SyncJson::string(a) == SyncJson::string(b);
}

} // namespace

std::optional<DocPatchBody> diff(const SyncDocument &base, const SyncDocument &next) {
    if (base.docId != next.docId)
        return std::nullopt;
    DocPatchBody patch;
    patch.docId = next.docId;
    patch.baseRev = base.rev;
    // Saturating: a revision at the top of the range stays there rather than wrapping to a negative one.
    patch.rev = base.rev == std::numeric_limits<std::int64_t>::max() ? base.rev : base.rev + 1;

    std::unordered_map<Uuid, const SyncItem *> baseItems;
    baseItems.reserve(base.items.size());
    for (const auto &item : base.items)
        baseItems.insert_or_assign(item.id, &item);
    std::vector<SyncItem> upsert;
    for (const auto &item : next.items) {
        auto found = baseItems.find(item.id);
        if (found == baseItems.end() || !sameText(*found->second, item))
            upsert.push_back(item);
    }
    if (!upsert.empty())
        patch.upsert = std::move(upsert);

    std::unordered_set<Uuid> nextIds;
    nextIds.reserve(next.items.size());
    for (const auto &item : next.items)
        nextIds.insert(item.id);
    std::vector<Uuid> removed;
    for (const auto &item : base.items)
        if (!nextIds.contains(item.id))
            removed.push_back(item.id);
    if (!removed.empty())
        patch.remove = std::move(removed);

    bool sameOrder = base.items.size() == next.items.size() &&
                     std::equal(base.items.begin(), base.items.end(), next.items.begin(),
                                [](const SyncItem &a, const SyncItem &b) { return a.id == b.id; });
    if (!sameOrder) {
        std::vector<Uuid> order;
        order.reserve(next.items.size());
        for (const auto &item : next.items)
            order.push_back(item.id);
        patch.order = std::move(order);
    }

    static const ProjectSettings defaults;
    const ProjectSettings &baseSettings = base.settings ? *base.settings : defaults;
    const ProjectSettings &nextSettings = next.settings ? *next.settings : defaults;
    std::vector<std::string> sections;
    for (auto section : SyncFieldPolicy::sections)
        if (SyncFieldPolicy::sectionJson(baseSettings, section) != SyncFieldPolicy::sectionJson(nextSettings, section))
            sections.emplace_back(section);
    if (!sections.empty()) {
        patch.settings = next.settings ? next.settings : std::make_shared<ProjectSettings>();
        patch.settingsSections = std::move(sections);
    }

    if (base.name != next.name)
        patch.name = next.name;

    std::unordered_map<std::string, const SyncFileRef *> baseFiles;
    baseFiles.reserve(base.files.size());
    for (const auto &file : base.files)
        baseFiles.insert_or_assign(file.path, &file);
    std::vector<SyncFileRef> files;
    for (const auto &file : next.files) {
        auto found = baseFiles.find(file.path);
        if (found == baseFiles.end() || !sameText(*found->second, file))
            files.push_back(file);
    }
    if (!files.empty())
        patch.files = std::move(files);

    std::unordered_set<std::string> nextPaths;
    nextPaths.reserve(next.files.size());
    for (const auto &file : next.files)
        nextPaths.insert(file.path);
    std::vector<std::string> filesRemoved;
    for (const auto &file : base.files)
        if (!nextPaths.contains(file.path))
            filesRemoved.push_back(file.path);
    if (!filesRemoved.empty())
        patch.filesRemoved = std::move(filesRemoved);
    return patch;
}

} // namespace DocumentDiffer

namespace DocumentPatcher {

namespace {

// Replaces the first element with the same key in place, or appends. The index of first positions
// stands in for a search from the start: an appended element becomes the first of its key.
template <typename T, typename Key, typename KeyOf>
void upsertAll(std::vector<T> &list, const std::vector<T> &changes, KeyOf keyOf) {
    std::unordered_map<Key, std::size_t> first;
    first.reserve(list.size() + changes.size());
    for (std::size_t i = 0; i < list.size(); ++i)
        first.try_emplace(keyOf(list[i]), i);
    for (const auto &change : changes) {
        auto [slot, added] = first.try_emplace(keyOf(change), list.size());
        if (added)
            list.push_back(change);
        else
            list[slot->second] = change;
    }
}

} // namespace

bool apply(SyncDocument &doc, const DocPatchBody &patch) {
    if (patch.docId != doc.docId || patch.baseRev != doc.rev)
        return false;

    if (patch.remove && !patch.remove->empty()) {
        std::unordered_set<Uuid> gone(patch.remove->begin(), patch.remove->end());
        std::erase_if(doc.items, [&](const SyncItem &item) { return gone.contains(item.id); });
    }
    if (patch.upsert)
        upsertAll<SyncItem, Uuid>(doc.items, *patch.upsert, [](const SyncItem &item) { return item.id; });
    if (patch.order) {
        std::unordered_map<Uuid, std::size_t> position;
        position.reserve(patch.order->size());
        for (std::size_t i = 0; i < patch.order->size(); ++i)
            position.insert_or_assign((*patch.order)[i], i);
        const std::size_t unlisted = patch.order->size();
        std::vector<std::pair<std::size_t, SyncItem>> keyed;
        keyed.reserve(doc.items.size());
        for (auto &item : doc.items) {
            auto found = position.find(item.id);
            keyed.emplace_back(found == position.end() ? unlisted : found->second, std::move(item));
        }
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        doc.items.clear();
        for (auto &[rank, item] : keyed)
            doc.items.push_back(std::move(item));
    }
    if (patch.settings)
        doc.settings = patch.settings;
    if (patch.name)
        doc.name = *patch.name;
    if (patch.filesRemoved && !patch.filesRemoved->empty()) {
        std::unordered_set<std::string> gone(patch.filesRemoved->begin(), patch.filesRemoved->end());
        std::erase_if(doc.files, [&](const SyncFileRef &file) { return gone.contains(file.path); });
    }
    if (patch.files) {
        // A held list in path order (as every built document has it) stays in that order: new references
        // go to their place rather than to the end, so the copy stays equal to the sender's document.
        // A reference without a path names no file: a document never holds one (its reader drops them).
        const bool ordered = SyncDocument::filesSorted(doc.files);
        const std::size_t held = doc.files.size();
        std::vector<SyncFileRef> named;
        named.reserve(patch.files->size());
        for (const auto &file : *patch.files)
            if (!file.path.empty())
                named.push_back(file);
        upsertAll<SyncFileRef, std::string>(doc.files, named, [](const SyncFileRef &file) { return file.path; });
        if (ordered && doc.files.size() != held)
            SyncDocument::sortFiles(doc.files);
    }
    doc.rev = patch.rev;
    return true;
}

} // namespace DocumentPatcher

} // namespace dorv
