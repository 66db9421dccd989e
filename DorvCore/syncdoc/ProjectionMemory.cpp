/*
 * Remembers, under a scope text, which local value this computer chose for a partner's value, and
 * answers the three outbound questions by turning each into a scope key and looking it up.
 * itemScope, audioScope and the fixed wait scope build the keys. record and load write the map,
 * and the lookups read it, each under the same lock.
 */
#include "DorvCore/syncdoc/ProjectionMemory.h"

#include "DorvCore/json/DotNetJson.h"

namespace dorv {

namespace {
// Drops the dashes from the identifier's text, so each scope key holds the identifier as one run
// of digits.
std::string hex32(const Uuid &id) {
    std::string text = id.toString();
    std::erase(text, '-');
    return text;
}
} // namespace

ProjectionEntry ProjectionEntry::fromJson(const Json &value) {
    JsonReader in(value);
    return ProjectionEntry{in.readString("Scope"), in.readString("Remote"), in.readString("Local")};
}

void ProjectionEntry::toJson(JsonWriter &out) const {
    out.encode("Scope", scope);
    out.encode("Remote", remote);
    out.encode("Local", local);
}

std::string ProjectionMemory::itemScope(const Uuid &item, const std::optional<Uuid> &layer) {
    // An item without a layer still ends with "|", so its key never equals the key of one of its
    // own layers.
    return "item|" + hex32(item) + "|" + (layer ? hex32(*layer) : std::string());
}

std::string ProjectionMemory::audioScope(const Uuid &input) {
    return "audio|" + hex32(input);
}

void ProjectionMemory::record(const std::string &scope, const std::string &remote, const std::string &local) {
    // The entry is built before the lock is taken, so the lock is held only for the map change.
    ProjectionEntry entry{scope, remote, local};
    lock_.withLock([&] { entries_.insert_or_assign(scope, std::move(entry)); });
}

std::vector<ProjectionEntry> ProjectionMemory::all() const {
    return lock_.withLock([&] {
        std::vector<ProjectionEntry> out;
        out.reserve(entries_.size());
        for (const auto &[scope, entry] : entries_)
            out.push_back(entry);
        return out;
    });
}

void ProjectionMemory::load(const std::vector<ProjectionEntry> &entries) {
    // The new map is built apart and swapped in under the lock, so a reader never sees it half
    // loaded. With insert_or_assign, a later entry of a repeated scope replaces the earlier one.
    std::unordered_map<std::string, ProjectionEntry> next;
    for (const auto &entry : entries)
        next.insert_or_assign(entry.scope, entry);
    lock_.withLock([&] { entries_ = std::move(next); });
}

std::string ProjectionMemory::lookup(const std::string &scope, const std::string &value) const {
    return lock_.withLock([&] {
        auto found = entries_.find(scope);
        // Example: with "wait" recorded as remote "A" and local "B", a value "B" gives "A". Once
        // the operator has changed it to "C", "C" goes out as it is.
        return found != entries_.end() && found->second.local == value ? found->second.remote : value;
    });
}

std::string ProjectionMemory::itemValue(const Uuid &item, const std::optional<Uuid> &layer,
                                        const std::string &value) const {
    return lookup(itemScope(item, layer), value);
}

std::string ProjectionMemory::waitScreen(const std::string &value) const {
    return lookup(std::string(waitScope), value);
}

std::string ProjectionMemory::audioInput(const Uuid &input, const std::string &value) const {
    return lookup(audioScope(input), value);
}

} // namespace dorv
