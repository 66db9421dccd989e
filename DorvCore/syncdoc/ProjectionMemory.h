#pragma once
// The local equivalents this computer chose, while it was a slave, for a partner's files and devices.
// As an outbound map it sends the partner's own value back for a value that is still the one chosen
// here, so that after a change of roles the partner meets its own files and devices again. Kept per
// partner in the sync store. Shared by the engine and the application: every call takes the lock.
#include "DorvCore/json/JsonFwd.h"
#include "DorvCore/syncdoc/OutboundMap.h"
#include "DorvCore/util/UnfairLock.h"
#include "DorvCore/util/Uuid.h"

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace dorv {

// One remembered choice: what it is about, the partner's value and the value chosen here.
struct ProjectionEntry {
    std::string scope;
    std::string remote;
    std::string local;

    bool operator==(const ProjectionEntry &) const = default;

    // Missing or non-text keys read as empty text; throws JsonDecodeError only when `value` is no object.
    static ProjectionEntry fromJson(const Json &value);
    void toJson(JsonWriter &out) const;
};

class ProjectionMemory final : public OutboundMap {
public:
    // "item|<item>|" for an input's path, "item|<item>|<layer>" for a composite layer's source; the
    // identifiers as 32 lower-case hexadecimal digits.
    static std::string itemScope(const Uuid &item, const std::optional<Uuid> &layer);
    static constexpr std::string_view waitScope = "wait";
    static std::string audioScope(const Uuid &input);

    // Stores the choice under `scope`, replacing the one before.
    void record(const std::string &scope, const std::string &remote, const std::string &local);
    // The stored entries, in no particular order.
    std::vector<ProjectionEntry> all() const;
    // Replaces everything with `entries`; a later entry of the same scope wins.
    void load(const std::vector<ProjectionEntry> &entries);

    // The partner's value while `value` is still exactly the one chosen here, else `value`.
    std::string itemValue(const Uuid &item, const std::optional<Uuid> &layer, const std::string &value) const override;
    std::string waitScreen(const std::string &value) const override;
    std::string audioInput(const Uuid &input, const std::string &value) const override;

private:
    std::string lookup(const std::string &scope, const std::string &value) const;

    mutable UnfairLock lock_;
    std::unordered_map<std::string, ProjectionEntry> entries_;
};

} // namespace dorv
