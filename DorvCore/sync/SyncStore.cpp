/*
 * Reads and writes the sync memory file and hands out the partner records kept in it.
 * SyncStoreData and PartnerRecord map themselves key by key to and from JSON, tolerating missing
 * keys and bad list elements. SyncStore owns one SyncStoreData, guards the partner list and the
 * encoding with lock_, and writes through AtomicFile. Opening never throws: a file that fails to
 * parse is renamed to "<path>.bad" and the store starts afresh. Until that rename succeeds,
 * encode() produces no text, so nothing is written over the file.
 */
#include "DorvCore/sync/SyncStore.h"

#include "DorvCore/json/DotNetJson.h"
#include "DorvCore/sync/SyncProtocol.h"
#include "DorvCore/util/AtomicFile.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace dorv {

namespace {

namespace SyncStoreKey {
constexpr std::string_view version = "Version";
constexpr std::string_view nodeId = "NodeId";
constexpr std::string_view lastPartnerId = "LastPartnerId";
constexpr std::string_view partners = "Partners";
constexpr std::string_view files = "Files";
constexpr std::string_view machineName = "MachineName";
constexpr std::string_view platform = "Platform";
constexpr std::string_view lastAddress = "LastAddress";
constexpr std::string_view trusted = "Trusted";
constexpr std::string_view term = "Term";
constexpr std::string_view lastRole = "LastRole";
constexpr std::string_view lastSeenUtc = "LastSeenUtc";
constexpr std::string_view bindings = "Bindings";
constexpr std::string_view projections = "Projections";
constexpr std::string_view paths = "Paths";
} // namespace SyncStoreKey

// Wall-clock seconds since 1970, the unit of lastSeenUtc.
double nowUtcSeconds() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

// A list key read element by element: unreadable elements are dropped (and counted), the rest kept.
template <typename T> std::vector<T> readList(const JsonReader &in, std::string_view key, int *dropped) {
    int lost = 0;
    // lost counts the elements list() could not decode; items is empty when the key is absent or
    // not a list, which gives an empty vector.
    auto items = in.list<T>(key, &lost);
    if (dropped)
        *dropped += lost;
    return items ? std::move(*items) : std::vector<T>{};
}

std::map<std::string, std::string> readPaths(const JsonReader &in) {
    std::map<std::string, std::string> paths;
    const Json *node = in.find(SyncStoreKey::paths);
    if (!node || !node->is_object())
        return paths;
    for (const auto &[master, local] : node->items()) {
        // One non-string value discards the whole map, not just that entry.
        if (!local.is_string())
            return {};
        paths[master] = local.get<std::string>();
    }
    return paths;
}

} // namespace

PartnerRecord::PartnerRecord(const Uuid &id) : nodeId(id), lastSeenUtc(nowUtcSeconds()) {}

std::shared_ptr<PartnerRecord> PartnerRecord::fromJson(const Json &value) {
    JsonReader in(value);
    auto record = std::make_shared<PartnerRecord>(in.uuid(SyncStoreKey::nodeId).value_or(Uuid::random()));
    record->machineName = in.readString(SyncStoreKey::machineName);
    record->platform = in.readString(SyncStoreKey::platform);
    record->lastAddress = in.readString(SyncStoreKey::lastAddress);
    record->trusted = in.readBool(SyncStoreKey::trusted, false);
    record->term = in.readInt64(SyncStoreKey::term, 0);
    record->lastRole = in.value<SyncRole>(SyncStoreKey::lastRole, SyncRole::standalone);
    // Without a readable date the record keeps the constructor's time, so it reads as seen just
    // now.
    record->lastSeenUtc = in.date(SyncStoreKey::lastSeenUtc).value_or(record->lastSeenUtc);
    // nullptr: elements lost inside a partner record are not counted toward the store's dropped
    // total.
    record->bindings = readList<ResourceBinding>(in, SyncStoreKey::bindings, nullptr);
    record->projections = readList<ProjectionEntry>(in, SyncStoreKey::projections, nullptr);
    record->paths = readPaths(in);
    return record;
}

void PartnerRecord::toJson(JsonWriter &out) const {
    out.encodeUUID(SyncStoreKey::nodeId, nodeId, false);
    out.encode(SyncStoreKey::machineName, machineName);
    out.encode(SyncStoreKey::platform, platform);
    out.encode(SyncStoreKey::lastAddress, lastAddress);
    out.encode(SyncStoreKey::trusted, trusted);
    out.encode(SyncStoreKey::term, term);
    out.encodeValue(SyncStoreKey::lastRole, lastRole);
    out.encodeDate(SyncStoreKey::lastSeenUtc, lastSeenUtc, false);
    out.encodeValue(SyncStoreKey::bindings, bindings);
    out.encodeValue(SyncStoreKey::projections, projections);
    Json &paths = out.slot(SyncStoreKey::paths);
    // The paths key is always written as an object, empty when nothing is remembered, which
    // readPaths accepts back.
    paths = Json::object();
    for (const auto &[master, local] : this->paths)
        paths[master] = local;
}

std::shared_ptr<SyncStoreData> SyncStoreData::fromJson(const Json &value, int *dropped) {
    JsonReader in(value);
    auto data = std::make_shared<SyncStoreData>();
    // Reset first so the count covers only this call; readList adds to it.
    if (dropped)
        *dropped = 0;
    data->version = int(in.readInt(SyncStoreKey::version, 1));
    // Without a stored NodeId the default random id stays, so this computer gets a new identity.
    if (auto id = in.uuid(SyncStoreKey::nodeId))
        data->nodeId = *id;
    data->lastPartnerId = in.uuid(SyncStoreKey::lastPartnerId);
    data->partners = readList<std::shared_ptr<PartnerRecord>>(in, SyncStoreKey::partners, dropped);
    data->files = readList<FileIndexEntry>(in, SyncStoreKey::files, dropped);
    return data;
}

void SyncStoreData::toJson(JsonWriter &out) const {
    out.encode(SyncStoreKey::version, version);
    out.encodeUUID(SyncStoreKey::nodeId, nodeId, false);
    // Left out when unset, so it reads back as absent rather than as some id.
    if (lastPartnerId)
        out.encodeUUID(SyncStoreKey::lastPartnerId, lastPartnerId, false);
    out.encodeValue(SyncStoreKey::partners, partners);
    out.encodeValue(SyncStoreKey::files, files);
}

SyncStore::SyncStore(std::optional<std::string> path, SyncLog *log)
    : path_(std::move(path)), data_(std::make_shared<SyncStoreData>()), log_(log) {
    if (!path_)
        return;
    std::error_code missing;
    // An error from exists() counts as no file: the store starts new and the path is touched only
    // at the next save.
    if (!std::filesystem::exists(*path_, missing))
        return;

    std::string problem;
    std::ifstream file(*path_, std::ios::binary);
    std::ostringstream bytes;
    // A file that cannot be opened or read is described by strerror(errno) in the else branch.
    if (file && (bytes << file.rdbuf())) {
        try {
            int dropped = 0;
            Json root = DotNetJson::parse(bytes.str());
            // Throws when the text is not JSON or the root is not an object; both land in the
            // catch and send the file aside.
            data_ = SyncStoreData::fromJson(root, &dropped);
            // Dropped elements are only logged; the file still counts as read and is replaced at
            // the next save.
            if (dropped > 0 && log_)
                log_->write("Memória de sincronia: " + std::to_string(dropped) +
                            " registro(s) ilegível(is) ignorado(s)");
            return;
        } catch (const std::exception &error) {
            problem = error.what();
        }
    } else {
        problem = std::strerror(errno);
    }

    // Keep what could not be read for the operator to inspect; the next save must not destroy it.
    const std::string aside = *path_ + ".bad";
    openProblem_ = "A memória de sincronia estava ilegível e foi guardada como \"" +
                   std::filesystem::path(aside).filename().string() + "\"; este computador começa como novo.";
    // When the rename works, data_ is still the fresh default store, so this computer continues
    // with a new node id.
    if (std::rename(path_->c_str(), aside.c_str()) != 0) {
        openProblem_ = "A memória de sincronia está ilegível e não pôde ser guardada à parte; ela não será "
                       "substituída.";
        // Blocks every later write until encode() manages the rename.
        keepAside_ = true;
    }
    if (log_)
        log_->write(openProblem_ + " (" + problem + ")");
}

std::shared_ptr<PartnerRecord> SyncStore::find(const Uuid &id) {
    // The shared_ptr lets the caller keep using the record after the lock is released; null
    // entries are skipped.
    return lock_.withLock([&]() -> std::shared_ptr<PartnerRecord> {
        for (const auto &record : data_->partners)
            if (record && record->nodeId == id)
                return record;
        return nullptr;
    });
}

std::shared_ptr<PartnerRecord> SyncStore::partner(const Uuid &id, const std::string &name,
                                                  const std::string &platform) {
    // Search and insert happen under one lock, so two callers for the same new id get the same
    // record.
    return lock_.withLock([&] {
        std::shared_ptr<PartnerRecord> found;
        for (const auto &record : data_->partners)
            if (record && record->nodeId == id) {
                found = record;
                break;
            }
        if (!found) {
            found = std::make_shared<PartnerRecord>(id);
            data_->partners.push_back(found);
        }
        if (!name.empty())
            found->machineName = name;
        if (!platform.empty())
            found->platform = platform;
        return found;
    });
}

bool SyncStore::save() {
    auto bytes = encode();
    return bytes && write(*bytes);
}

std::optional<std::string> SyncStore::encode() {
    if (!path_)
        return std::nullopt;
    if (keepAside_) {
        // The unreadable file is still where the store lives: try once more to move it aside.
        if (std::rename(path_->c_str(), (*path_ + ".bad").c_str()) != 0)
            return std::nullopt;
        // Cleared only after the rename succeeds, so a failed retry keeps blocking saves.
        keepAside_ = false;
    }
    try {
        // The lock covers only the encoding. Any exception from it makes encode() give nothing,
        // which save() reports as false.
        return lock_.withLock([&] { return DotNetJson::encodeRecord(*data_, true, true); });
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

bool SyncStore::write(const std::string &bytes) {
    if (!path_)
        return false;
    std::error_code ignored;
    // Errors are ignored here; only the write's own outcome decides the result.
    std::filesystem::create_directories(std::filesystem::path(*path_).parent_path(), ignored);
    try {
        // A thrown error is logged and turned into false; nothing is rethrown.
        AtomicFile::write(*path_, bytes, mode_t(0600));
    } catch (const std::exception &error) {
        if (log_)
            log_->write(std::string("Não foi possível gravar a memória de sincronia: ") + error.what());
        return false;
    }
    return true;
}

} // namespace dorv
