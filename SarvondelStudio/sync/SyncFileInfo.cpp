/*
 * Fills a file reference from the file system on the main thread. When the index lacks the file's
 * key, it queues the key's computation on a single worker thread that starts with the first job.
 * Each job reads the file off the main thread and posts its result back. There the path leaves
 * `computing_`, the key goes into the shared index, and `keyArrived` runs. The posted result
 * checks `alive_` through a weak pointer, so it is dropped once the owner is gone.
 */
#include "SarvondelStudio/sync/SyncFileInfo.h"

#include "DorvCore/sync/FileKey.h"
#include "DorvCore/syncdoc/MediaLocator.h"
#include "DorvCore/syncdoc/SyncSlate.h"
#include "SarvondelStudio/foundation/MainThread.h"
#include "SarvondelStudio/foundation/Thread.h"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace dorv {

// The one thread that computes keys, in the order they were asked for. It ends when its owner goes.
struct SyncFileInfo::Worker {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    bool stopping = false;
    Thread thread;

    // The job runs outside the lock, so `info` can queue more while a file is read; stopping
    // returns even with jobs left.
    void run() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [&] { return stopping || !jobs.empty(); });
                if (stopping)
                    return;
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            job();
        }
    }
};

SyncFileInfo::SyncFileInfo(std::shared_ptr<FileIndex> index)
    : index_(std::move(index)), worker_(std::make_shared<Worker>()) {}

// Queued jobs are discarded. A thread that does not join in time is detached, and its own copy of
// the shared `Worker` keeps the queue and mutex valid.
SyncFileInfo::~SyncFileInfo() {
    *alive_ = false;
    {
        std::lock_guard lock(worker_->mutex);
        worker_->stopping = true;
        worker_->jobs.clear();
    }
    worker_->wake.notify_all();
    // A key being read finishes on its own; its answer finds the owner gone.
    if (worker_->thread.joinable() && !worker_->thread.joinFor(2.0))
        worker_->thread.detach();
}

std::optional<SyncFileRef> SyncFileInfo::info(const std::string &path) {
    if (SyncSlate::isSlate(path))
        return std::nullopt;
    std::optional<FileStatus> stat = MediaLocator::defaultStat(path);
    if (!stat)
        return std::nullopt;
    // The lookup uses size and modification time, so a file changed since its key was stored
    // misses and is computed again.
    std::optional<std::string> key = index_->keyOf(path, stat->size, stat->modified);
    // `computing_` keeps a second request for the same path from queuing a duplicate job while one
    // is in flight.
    if (!key && !computing_.count(path)) {
        computing_.insert(path);
        std::weak_ptr<bool> alive = alive_;
        std::shared_ptr<FileIndex> index = index_;
        // The status is copied at request time, so the stored key is filed under the size and time
        // seen then.
        const FileStatus status = *stat;
        auto job = [this, alive, index, path, status] {
            std::optional<std::string> computed;
            try {
                computed = FileKey::computePath(path);
            } catch (const std::exception &) {
                // The file vanished or cannot be read: no key; the next document asks again.
            }
            postToMain([this, alive, index, path, status, computed] {
                if (!alive.lock())
                    return;
                computing_.erase(path);
                if (!computed)
                    return;
                index->add(path, *computed, status.size, status.modified);
                if (keyArrived)
                    keyArrived();
            });
        };
        {
            std::lock_guard lock(worker_->mutex);
            worker_->jobs.push_back(std::move(job));
            // The thread starts under the lock with the first queued job and is not started again.
            if (!worker_->thread.joinable()) {
                std::shared_ptr<Worker> worker = worker_;
                worker_->thread = startThread(threadName, ThreadQos::utility, [worker] { worker->run(); });
            }
        }
        worker_->wake.notify_one();
    }
    SyncFileRef ref;
    ref.path = path;
    ref.size = stat->size;
    ref.modifiedUtc = stat->modified;
    ref.key = key;
    ref.missing = false;
    return ref;
}

} // namespace dorv
