#include "DorvCore/sync/SyncThreads.h"

#include "DorvCore/sync/SyncSocket.h"

#include <sys/socket.h>
#include <system_error>
#include <vector>

namespace dorv {

SyncThreads::~SyncThreads() {
    join();
    // Left only when the group's last owner let it go on one of the group's own threads, which ends
    // right after: that one thread cannot wait for itself.
    for (auto &[key, entry] : threads_)
        if (entry.thread.joinable())
            entry.thread.detach();
}

bool SyncThreads::start(const std::string &name, std::function<void()> body) {
    reap();
    auto ended = std::make_shared<std::atomic<bool>>(false);
    std::lock_guard lock(mutex_);
    if (stopFlag_->load())
        return false;
    try {
        std::thread thread([name, body = std::move(body), ended]() mutable {
            nameSyncThread(name);
            try {
                body();
            } catch (...) {
                // The worker's own failure ends that worker, never the program.
            }
            body = nullptr; // what it holds goes before the thread counts as ended
            ended->store(true);
        });
        threads_.emplace(next_++, Entry{std::move(thread), std::move(ended)});
    } catch (const std::system_error &) {
        return false;
    }
    return true;
}

void SyncThreads::reap() {
    std::vector<std::thread> done;
    {
        std::lock_guard lock(mutex_);
        for (auto it = threads_.begin(); it != threads_.end();) {
            if (it->second.ended->load()) {
                done.push_back(std::move(it->second.thread));
                it = threads_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto &thread : done)
        thread.join(); // its body has returned: only the thread's own end is waited for
}

void SyncThreads::stop() {
    std::lock_guard lock(mutex_);
    stopFlag_->store(true);
    for (int fd : sockets_)
        ::shutdown(fd, SHUT_RDWR);
}

void SyncThreads::join() {
    stop();
    const auto self = std::this_thread::get_id();
    std::vector<std::thread> taken;
    {
        std::lock_guard lock(mutex_);
        for (auto it = threads_.begin(); it != threads_.end();) {
            if (it->second.thread.get_id() != self) {
                taken.push_back(std::move(it->second.thread));
                it = threads_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto &thread : taken)
        if (thread.joinable())
            thread.join();
}

int SyncThreads::count() const {
    std::lock_guard lock(mutex_);
    return int(threads_.size());
}

SyncThreads::Watch::Watch(SyncThreads &threads, int fd) : threads_(threads), fd_(fd) {
    std::lock_guard lock(threads_.mutex_);
    if (threads_.stopFlag_->load())
        ::shutdown(fd_, SHUT_RDWR);
    threads_.sockets_.insert(fd_);
}

SyncThreads::Watch::~Watch() {
    std::lock_guard lock(threads_.mutex_);
    if (const auto it = threads_.sockets_.find(fd_); it != threads_.sockets_.end())
        threads_.sockets_.erase(it);
}

} // namespace dorv
