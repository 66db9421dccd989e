#pragma once
// Where the master's media files are on this computer: a local copy found by content key, by the path
// remembered for the partner, at the master's own path, or by name and size in the search folders; and
// where a new copy of one is to be written.
#include "DorvCore/syncdoc/FileIndex.h"
#include "DorvCore/syncdoc/SyncFileRef.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace dorv {

class MediaLocator {
public:
    // Without `stat`, the locator uses defaultStat.
    explicit MediaLocator(std::shared_ptr<FileIndex> index, FileStatusFunction stat = {});

    // The size and modification time of the regular file at `path`; nothing for a missing path, a
    // folder, a symbolic link (never followed) or anything else that is no regular file.
    static std::optional<FileStatus> defaultStat(const std::string &path);

    // The local path of `ref`, first hit wins: by key in the index; `remembered` when it exists with the
    // reference's size (any size when the reference's size is 0 or less); the master's own absolute path
    // with the same size when it lies inside one of `folders`; a file of the same name and size in
    // `folders`, in order, down to three folder levels below each. Nothing when no copy is found. The
    // master names paths of its own disk: one outside the folders given for its media is never bound
    // here, so it can neither learn which files this computer holds nor have them served back; a
    // symbolic link inside a folder that leads out of it counts as outside.
    std::optional<std::string> locate(const SyncFileRef &ref, const std::optional<std::string> &remembered,
                                      const std::vector<std::string> &folders) const;

    // The path in `folder` that a copy of the master's file `name` (of `size` bytes) is written to: the
    // safe form of the name (at most 120 characters, and cut to whole characters with its extension kept
    // where its bytes would not fit a file name here with a suffix) when free; the same path when the file there has
    // `size` and `index` remembers it with `key`, so the copy replaces a file of the same content; else
    // the first free numbered name "name (2).ext" ... "name (999).ext", then one with a new identifier.
    static std::string targetPath(const std::string &folder, const std::string &name, std::int64_t size,
                                  const std::optional<std::string> &key = std::nullopt,
                                  const FileIndex *index = nullptr);

    const std::shared_ptr<FileIndex> &index() const { return index_; }

    // True when `path`, in standard form, lies below one of `folders` (a folder itself is not inside).
    static bool insideAny(const std::string &path, const std::vector<std::string> &folders);

private:
    // A file of `name` and `size` in `folder` or below, never one whose real path leaves `root`.
    std::optional<std::string> findByName(const std::string &root, const std::string &folder, const std::string &name,
                                          std::int64_t size, int depth) const;

    std::shared_ptr<FileIndex> index_;
    FileStatusFunction stat_;
};

} // namespace dorv
