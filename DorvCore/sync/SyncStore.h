#pragma once
// The small persistent memory of synchronisation on this computer: its permanent node id, the partner
// of the last link, what it remembers of every partner computer and the file index of media keys. One
// JSON file, written whole and atomically with owner-only permissions (it names the partner computers
// and their addresses). A file that cannot be read is kept beside it as "<name>.bad", never overwritten.
#include "DorvCore/json/JsonFwd.h"
#include "DorvCore/sync/SyncVocabulary.h"
#include "DorvCore/syncdoc/FileIndex.h"
#include "DorvCore/syncdoc/ProjectionMemory.h"
#include "DorvCore/syncdoc/ResourceMatching.h"
#include "DorvCore/util/UnfairLock.h"
#include "DorvCore/util/Uuid.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace dorv {

class SyncLog;

// One partner computer. The engine changes its fields on its own thread.
class PartnerRecord {
public:
    Uuid nodeId;
    std::string machineName;
    std::string platform;
    std::string lastAddress; // "host:port", may be empty
    bool trusted = false;
    std::int64_t term = 0;
    SyncRole lastRole = SyncRole::standalone; // this computer's role in the last link with it
    double lastSeenUtc = 0;                   // seconds since 1970 UTC
    std::vector<ResourceBinding> bindings;
    std::vector<ProjectionEntry> projections;
    std::map<std::string, std::string> paths; // the master's file path -> where it is here

    // Not trusted, term 0, standalone, last seen now, nothing remembered.
    explicit PartnerRecord(const Uuid &nodeId);

    // Key by key with the fallbacks of a new record (a missing "NodeId" gives a new random one); throws
    // JsonDecodeError only when `value` is no object.
    static std::shared_ptr<PartnerRecord> fromJson(const Json &value);
    void toJson(JsonWriter &out) const;
};

class SyncStoreData {
public:
    int version = 1;
    Uuid nodeId = Uuid::random();
    std::optional<Uuid> lastPartnerId;
    std::vector<std::shared_ptr<PartnerRecord>> partners;
    std::vector<FileIndexEntry> files;

    // Tolerant key by key; a list element that cannot be read is dropped and counted in `dropped`.
    // Throws JsonDecodeError only when `value` is no object.
    static std::shared_ptr<SyncStoreData> fromJson(const Json &value, int *dropped = nullptr);
    void toJson(JsonWriter &out) const;
};

class SyncStore {
public:
    // Opens the store at `path` (a full file path), or an in-memory store without one. Never fails: a
    // missing file gives a new store; an unreadable one is moved aside to `path` + ".bad" first, logged,
    // and described by `openProblem()`.
    explicit SyncStore(std::optional<std::string> path, SyncLog *log = nullptr);
    SyncStore(const SyncStore &) = delete;
    SyncStore &operator=(const SyncStore &) = delete;

    const std::optional<std::string> &path() const { return path_; }
    SyncStoreData &data() { return *data_; }
    const Uuid &nodeId() const { return data_->nodeId; }
    // Why the file could not be used as it was, in Portuguese for the operator; empty when it could.
    const std::string &openProblem() const { return openProblem_; }

    std::shared_ptr<PartnerRecord> find(const Uuid &id);
    // The record of `id`, added when missing; a non-empty name or platform replaces the stored one.
    std::shared_ptr<PartnerRecord> partner(const Uuid &id, const std::string &name, const std::string &platform);

    // Writes the whole store (indented, nulls left out, mode 0600), creating the folder first. Returns
    // false when it could not; the file then stays as it was.
    bool save();
    // save() in two steps, so the slow one can leave the thread that owns the records: encode() gives
    // the text to write (on that thread; nothing without a path, or while an unreadable file cannot be
    // moved aside), write() puts a text from encode() on the disk (any thread, one at a time).
    std::optional<std::string> encode();
    bool write(const std::string &bytes);

private:
    UnfairLock lock_;
    std::optional<std::string> path_;
    std::shared_ptr<SyncStoreData> data_;
    std::string openProblem_;
    bool keepAside_ = false; // an unreadable file could not be moved aside: never write over it
    SyncLog *log_;
};

} // namespace dorv
