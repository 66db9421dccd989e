#pragma once
// The content keys already computed for files of this computer, per path, with the size and
// modification time each was computed for, so a key is reused while its file is unchanged. Shared by
// the sync engine, the media locator and the application's sync side; saved in the sync store.
#include "DorvCore/json/JsonFwd.h"
#include "DorvCore/util/UnfairLock.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace dorv {

// What the file system says of a regular file: its size and its modification time in seconds since
// 1970 UTC.
struct FileStatus {
    std::int64_t size = 0;
    double modified = 0;
    bool operator==(const FileStatus &) const = default;
};

// The status of the regular file at a path, or nothing when the path names none.
using FileStatusFunction = std::function<std::optional<FileStatus>(const std::string &path)>;

struct FileIndexEntry {
    std::string key;
    std::string path;
    std::int64_t size = 0;
    double modifiedUtc = 0; // seconds since 1970 UTC

    bool operator==(const FileIndexEntry &) const = default;

    // Tolerant key by key; throws JsonDecodeError only when `value` is no object.
    static FileIndexEntry fromJson(const Json &value);
    // "Key", "Path", "Size", "ModifiedUtc", always all four.
    void toJson(JsonWriter &out) const;
};

class FileIndex {
public:
    // A remembered key counts while the file's time lies less than this from the one it was computed
    // for (file systems of the other edition keep coarser times).
    static constexpr double timeToleranceSeconds = 2.0;

    FileIndex() = default;
    FileIndex(const FileIndex &) = delete;
    FileIndex &operator=(const FileIndex &) = delete;

    // Remembers `key` for the file at `path` as it was with `size` and `modified`; replaces any earlier
    // entry of that path.
    void add(const std::string &path, const std::string &key, std::int64_t size, double modified);
    // The key remembered for `path`, when the file still has `size` and a time within the tolerance.
    std::optional<std::string> keyOf(const std::string &path, std::int64_t size, double modified) const;
    // The path of a remembered file with `key` that `stat` finds unchanged; `stat` is called without the
    // index's lock held.
    std::optional<std::string> find(const std::string &key, const FileStatusFunction &stat) const;
    // Every entry, in no defined order.
    std::vector<FileIndexEntry> entries() const;
    // Replaces the whole content; of several entries with one path the last wins.
    void load(const std::vector<FileIndexEntry> &entries);

private:
    static bool unchanged(const FileIndexEntry &entry, std::int64_t size, double modified);

    mutable UnfairLock lock_;
    std::unordered_map<std::string, FileIndexEntry> byPath_;
};

} // namespace dorv
