#pragma once
// One media file that a sync document refers to, with what the sending computer knows of it, so the
// other side can find or copy its own copy. Identified by `path` within a document and by `key`
// across computers.
#include "DorvCore/json/JsonFwd.h"

#include <cstdint>
#include <optional>
#include <string>

namespace dorv {

struct SyncFileRef {
    std::string path;
    std::string name;                  // the file name part of `path`
    std::int64_t size = 0;             // bytes; 0 when unknown
    std::optional<double> modifiedUtc; // seconds since 1970 UTC
    std::optional<std::string> key;    // content key, once computed
    bool missing = false;              // the sender has no such file itself

    bool operator==(const SyncFileRef &) const = default;

    // Tolerant; throws JsonDecodeError only when `value` is no object.
    static SyncFileRef fromJson(const Json &value);
    // "ModifiedUtc" and "Key" only when set.
    void toJson(JsonWriter &out) const;
};

} // namespace dorv
