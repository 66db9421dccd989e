/*
 * Remembers one entry per path in a hash map guarded by an UnfairLock, each entry holding a key
 * with the size and time it was computed for. A lookup by path checks the caller's size and time
 * against the entry. A lookup by key copies the matching entries under the lock and checks each
 * file outside it. entries() and load() carry the whole map to and from the store through the JSON
 * forms.
 */
#include "DorvCore/syncdoc/FileIndex.h"

#include "DorvCore/json/DotNetJson.h"

#include <cmath>

namespace dorv {

namespace {
namespace FileIndexKey {
constexpr std::string_view key = "Key";
constexpr std::string_view path = "Path";
constexpr std::string_view size = "Size";
constexpr std::string_view modifiedUtc = "ModifiedUtc";
} // namespace FileIndexKey
} // namespace

FileIndexEntry FileIndexEntry::fromJson(const Json &value) {
    JsonReader in(value);
    FileIndexEntry entry;
    entry.key = in.readString(FileIndexKey::key);
    entry.path = in.readString(FileIndexKey::path);
    // A number out of the 64-bit range reads as 0 like any other unreadable size.
    entry.size = in.readInt64(FileIndexKey::size, 0);
    // An absent or unreadable date becomes 0.
    entry.modifiedUtc = in.date(FileIndexKey::modifiedUtc).value_or(0);
    return entry;
}

void FileIndexEntry::toJson(JsonWriter &out) const {
    out.encode(FileIndexKey::key, key);
    out.encode(FileIndexKey::path, path);
    out.encode(FileIndexKey::size, size);
    out.encodeDate(FileIndexKey::modifiedUtc, modifiedUtc, false);
}

bool FileIndex::unchanged(const FileIndexEntry &entry, std::int64_t size, double modified) {
    // The size must match exactly, and the time must lie strictly less than 2 seconds away.
    // Example: an entry at 100.0 matches a file at 101.5, but not one at 102.0.
    return entry.size == size && std::fabs(modified - entry.modifiedUtc) < timeToleranceSeconds;
}

void FileIndex::add(const std::string &path, const std::string &key, std::int64_t size, double modified) {
    // A later add for the same path overwrites the earlier entry.
    lock_.withLock([&] { byPath_[path] = FileIndexEntry{key, path, size, modified}; });
}

std::optional<std::string> FileIndex::keyOf(const std::string &path, std::int64_t size, double modified) const {
    return lock_.withLock([&]() -> std::optional<std::string> {
        auto found = byPath_.find(path);
        if (found == byPath_.end() || !unchanged(found->second, size, modified))
            return std::nullopt;
        return found->second.key;
    });
}

std::optional<std::string> FileIndex::find(const std::string &key, const FileStatusFunction &stat) const {
    // An entry whose key could not be read holds an empty key; it names no content.
    if (key.empty())
        return std::nullopt;
    // The matches are copied so that stat, which may touch the disk, runs with no lock held. Their
    // order follows the hash map, so when several unchanged files share a key, which path is
    // returned is not defined.
    std::vector<FileIndexEntry> candidates = lock_.withLock([&] {
        std::vector<FileIndexEntry> same;
        for (const auto &[path, entry] : byPath_)
            if (entry.key == key)
                same.push_back(entry);
        return same;
    });
    for (const auto &entry : candidates) {
        auto status = stat(entry.path);
        // A path stat no longer finds is skipped, and the next candidate is tried.
        if (status && unchanged(entry, status->size, status->modified))
            return entry.path;
    }
    return std::nullopt;
}

std::vector<FileIndexEntry> FileIndex::entries() const {
    return lock_.withLock([&] {
        std::vector<FileIndexEntry> all;
        all.reserve(byPath_.size());
        for (const auto &[path, entry] : byPath_)
            all.push_back(entry);
        return all;
    });
}

void FileIndex::load(const std::vector<FileIndexEntry> &entries) {
    lock_.withLock([&] {
        // Clearing first drops every path the list lacks. For duplicate paths the later entry
        // overwrites the earlier one.
        byPath_.clear();
        for (const auto &entry : entries)
            byPath_[entry.path] = entry;
    });
}

} // namespace dorv
