#pragma once
// Size, modification time and content key of the media files a master's document lists. Size and time
// come from the file system at once; a key the engine's index does not hold for the file as it is now
// is computed on one worker thread ("dorv.sync.filekeys", one file at a time) while the document goes
// out without it; when it is ready it goes into the index and `keyArrived` runs. The main thread never
// reads file contents. Main thread only.
#include "DorvCore/syncdoc/FileIndex.h"
#include "DorvCore/syncdoc/SyncFileRef.h"

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace dorv {

class SyncFileInfo {
public:
    explicit SyncFileInfo(std::shared_ptr<FileIndex> index);
    ~SyncFileInfo();
    SyncFileInfo(const SyncFileInfo &) = delete;
    SyncFileInfo &operator=(const SyncFileInfo &) = delete;

    // The file's reference, its key when at hand; none for a placeholder or no readable regular file.
    std::optional<SyncFileRef> info(const std::string &path);
    // Runs on the main thread after a computed key was stored.
    std::function<void()> keyArrived;
    // The paths whose key is being computed now.
    bool computing(const std::string &path) const { return computing_.count(path) > 0; }
    // The worker thread's name (the kernel keeps its first 15 bytes).
    static constexpr const char *threadName = "dorv.sync.filekeys";

private:
    struct Worker;
    std::shared_ptr<FileIndex> index_;
    std::set<std::string> computing_;
    std::shared_ptr<Worker> worker_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace dorv
