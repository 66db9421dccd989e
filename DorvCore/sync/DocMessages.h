#pragma once
// The bodies that carry the master's project and the operator's preferences to the slave, and the
// slave's request for a whole new copy. Plain records with their JSON form; the live state travels as
// a LiveState body of its own.
#include "DorvCore/json/JsonFwd.h"
#include "DorvCore/live/LiveState.h"
#include "DorvCore/model/ProjectSettings.h"
#include "DorvCore/syncdoc/SyncDocument.h"
#include "DorvCore/syncdoc/SyncFileRef.h"
#include "DorvCore/syncdoc/SyncItem.h"
#include "DorvCore/util/Uuid.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace dorv {

// The whole project and the live state at one moment. A missing or unreadable "Doc" reads as a new
// empty document, a missing or unreadable "Live" as the empty live state.
struct SnapshotBody {
    std::shared_ptr<SyncDocument> doc = std::make_shared<SyncDocument>();
    LiveState live;

    SnapshotBody() = default;
    SnapshotBody(std::shared_ptr<SyncDocument> doc, LiveState live) : doc(std::move(doc)), live(std::move(live)) {}

    static SnapshotBody fromJson(const Json &value);
    void toJson(JsonWriter &out) const;
};

// One change of the project from revision `baseRev` to `rev`. Absent fields did not change; the differ
// never fills an empty list.
struct DocPatchBody {
    Uuid docId = Uuid::random(); // an unreadable one reads as a new random id, matching no document
    std::int64_t baseRev = 0;
    std::int64_t rev = 0;
    std::optional<std::vector<SyncItem>> upsert;
    std::optional<std::vector<Uuid>> remove;
    std::optional<std::vector<Uuid>> order;
    std::shared_ptr<ProjectSettings> settings; // the whole settings object; null = absent
    std::optional<std::vector<std::string>> settingsSections;
    std::optional<std::string> name;
    std::optional<std::vector<SyncFileRef>> files;
    std::optional<std::vector<std::string>> filesRemoved;

    // Elements of "Upsert" and "Files" that were no object and were skipped while the readable ones
    // were kept. Never written.
    int droppedOnRead = 0;

    // No change at all: the section names and the identity fields are not looked at.
    bool isEmpty() const { return !upsert && !remove && !order && !settings && !name && !files && !filesRemoved; }

    // "Remove" and "Order" keep the entries that parse as plain 36-character identifiers and drop the
    // others; an entry that is no text at all makes the whole list absent, as for the text lists.
    static DocPatchBody fromJson(const Json &value);
    void toJson(JsonWriter &out) const;
};

// The slave asks for the whole project again. The only reason this system sends is "RevGap".
struct ResyncRequestBody {
    std::string reason;
    std::int64_t haveRev = 0; // the revision the slave holds; 0 when none

    static ResyncRequestBody fromJson(const Json &value);
    void toJson(JsonWriter &out) const;
};

// The master operator's personal preferences that the slave takes over. Each field is optional; a
// wrongly typed one reads as absent.
struct OperatorPrefsBody {
    std::optional<bool> showRecordWarning;
    std::optional<bool> checkForUpdates;
    std::optional<bool> compositionClickFires;
    std::optional<std::string> compositionCellSize;
    std::optional<std::map<std::string, std::string>> shortcuts; // command identifier to chord text

    bool operator==(const OperatorPrefsBody &) const = default;

    static OperatorPrefsBody fromJson(const Json &value);
    void toJson(JsonWriter &out) const;
};

namespace ResyncReason {
inline constexpr std::string_view revGap = "RevGap";
}

} // namespace dorv
