#pragma once
// The operator's sync configuration, kept under "Sync" in the application settings and handed to the
// engine as an independent copy. The JSON form is shared with the other editions.
#include "DorvCore/json/JsonFwd.h"
#include "DorvCore/sync/SyncProtocol.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace dorv {

struct SyncSettings {
    bool enabled = true;
    std::string machineName; // blank: the computer's own name
    std::int64_t port = SyncProtocol::defaultPort;
    std::int64_t discoveryPort = SyncProtocol::defaultDiscoveryPort;
    std::string pin;         // empty: no PIN asked of the partner; never logged or shown in the clear
    std::string mediaFolder; // blank: the engine's default folder
    std::vector<std::string> searchFolders;
    std::int64_t transferLimitOnAirMBps = 40; // MiB per second while on air; 0 or less: no cap
    bool autoRejoin = true;
    bool recordWithMaster = true;
    std::string recordFolder;

    bool operator==(const SyncSettings &) const = default;

    // An independent copy, field by field (never the same object).
    std::shared_ptr<SyncSettings> copy() const { return std::make_shared<SyncSettings>(*this); }

    // Tolerant: each field falls back to its default on its own; throws JsonDecodeError only when
    // `value` is no object.
    static SyncSettings fromJson(const Json &value);
    // All eleven keys, always.
    void toJson(JsonWriter &out) const;
};

} // namespace dorv
