#pragma once
// The master's project as the two computers exchange it: its identity for the link, the revision it was
// sent as, the name, the inputs as sync records, the shared settings and the media files the inputs use.
// Held by shared pointer: whoever holds it sees the changes made through it (the engine's revision stamp,
// the patches to a slave's copy).
#include "DorvCore/json/JsonFwd.h"
#include "DorvCore/model/ProjectSettings.h"
#include "DorvCore/syncdoc/SyncFileRef.h"
#include "DorvCore/syncdoc/SyncItem.h"
#include "DorvCore/util/Uuid.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace dorv {

class SyncDocument {
public:
    Uuid docId = Uuid::random();
    std::int64_t rev = 0;
    std::int64_t formatVersion = 1;
    std::string name;
    std::vector<SyncItem> items; // the media list in the project's order
    std::shared_ptr<ProjectSettings> settings = std::make_shared<ProjectSettings>();
    std::vector<SyncFileRef> files; // one per distinct media path, ordered by path

    // Unreadable elements of "Items" and "Files" that reading skipped (the readable ones are kept).
    // Never written.
    int droppedOnRead = 0;

    SyncDocument() = default;
    SyncDocument(SyncDocument &&) = default;
    SyncDocument &operator=(SyncDocument &&) = default;
    // A copy would share the settings object and the layers: go through the JSON form instead.
    SyncDocument(const SyncDocument &) = delete;
    SyncDocument &operator=(const SyncDocument &) = delete;

    // Tolerant field by field; throws JsonDecodeError only when `value` is no object.
    static SyncDocument fromJson(const Json &value);
    // All seven keys, always.
    void toJson(JsonWriter &out) const;

    // 64 lower-case hexadecimal digits of SHA-256 over the document's compact JSON text with the revision
    // set to 0, no files and the probed facts of every input emptied: two builds that differ only in
    // what was learnt about the files (keys, sizes, probes) or in their revision digest the same. The
    // document itself is not changed.
    std::string contentDigest() const;

    // The order of `files`: by path, comparing code points, canonically equivalent paths together (then
    // by their raw text, so one set of paths has one order).
    static void sortFiles(std::vector<SyncFileRef> &files);
    static bool filesSorted(const std::vector<SyncFileRef> &files);
};

} // namespace dorv
