/*
 * Indexes the timer layers of the composite items and answers the link questions by walking that
 * index. The constructor collects each timer layer with its owning item and maps each layer id to
 * its first entry. find, root, choices and sharedWith read only this index, and the last two call
 * root for each entry in turn.
 */
#include "DorvCore/model/TimerLinks.h"

#include "DorvCore/model/MediaItem.h"

#include <algorithm>
#include <unordered_set>

namespace dorv {

std::string TimerLinks::Entry::label() const {
    // A missing owner leaves an empty name after the separator.
    return layer->get(&LayerData::name) + " · " + (owner ? owner->name : std::string());
}

TimerLinks::TimerLinks(std::span<const std::shared_ptr<MediaItem>> items) {
    for (const auto &item : items) {
        if (!item || item->kind != MediaKind::composite)
            continue;
        for (const auto &layer : item->layers) {
            if (!layer || layer->get(&LayerData::kind) != LayerSourceKind::timer)
                continue;
            all_.push_back({layer, item});
            // try_emplace keeps the first index when two layers share an id, so find returns the
            // earliest entry.
            byId_.try_emplace(layer->get(&LayerData::id), all_.size() - 1);
        }
    }
}

const TimerLinks &TimerLinks::empty() {
    // The function-local static is built once, on first call, and lives until the program ends, so
    // the returned reference stays valid.
    static const TimerLinks none{std::span<const std::shared_ptr<MediaItem>>()};
    return none;
}

std::optional<TimerLinks::Entry> TimerLinks::find(const Uuid &id) const {
    const auto found = byId_.find(id);
    if (found == byId_.end())
        return std::nullopt;
    return all_[found->second];
}

std::shared_ptr<CompositeLayer> TimerLinks::root(const std::shared_ptr<CompositeLayer> &layer) const {
    if (!layer)
        return layer;
    // Seeding the set with the starting id stops the walk when it loops. A→B→C, where C has no
    // link, gives C; A→B→A gives A back; D→A→B→A gives D.
    std::unordered_set<Uuid> visited{layer->get(&LayerData::id)};
    std::shared_ptr<CompositeLayer> current = layer;
    while (true) {
        const auto link = current->get(&LayerData::timerLinkId);
        if (!link)
            return current;
        const auto target = byId_.find(*link);
        if (target == byId_.end())
            return current;
        if (!visited.insert(*link).second)
            return layer; // a cycle: every layer in it is its own root
        current = all_[target->second].layer;
    }
}

bool TimerLinks::hasOwnTimer(const std::shared_ptr<CompositeLayer> &layer) const {
    // This compares pointers, so only the very same layer object counts as its own root.
    return layer && root(layer) == layer;
}

std::vector<TimerLinks::Entry> TimerLinks::choices(const Uuid &ownerId, const std::optional<Uuid> &current) const {
    std::vector<Entry> result;
    for (const Entry &entry : all_) {
        // Layers of the asking input are never offered, even when they run their own timer.
        if (entry.owner && entry.owner->id == ownerId)
            continue;
        if (hasOwnTimer(entry.layer) || (current && entry.layer->get(&LayerData::id) == *current))
            result.push_back(entry);
    }
    return result;
}

std::vector<std::string> TimerLinks::sharedWith(const std::shared_ptr<CompositeLayer> &layer) const {
    std::vector<std::string> names;
    if (!layer)
        return names;
    const Uuid id = layer->get(&LayerData::id);
    const auto own = find(id);
    const MediaItem *owner = own ? own->owner.get() : nullptr;
    for (const Entry &entry : all_) {
        // The layer's own input is looked up by id. When the layer is not indexed, only the layer
        // itself is skipped.
        if ((owner && entry.owner.get() == owner) || entry.layer == layer)
            continue;
        const auto driver = root(entry.layer);
        // The linear search keeps the first occurrence of each input name, in entry order.
        if (driver && driver->get(&LayerData::id) == id && entry.owner &&
            std::find(names.begin(), names.end(), entry.owner->name) == names.end())
            names.push_back(entry.owner->name);
    }
    return names;
}

} // namespace dorv
