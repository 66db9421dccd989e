#pragma once
// The worker threads of one sync engine (handshakes, dials, copies, file serving, connection readers
// and writers, the store writer), each started here under its kernel name and joined here: nothing of
// the engine is detached. Stopping raises a flag the workers poll and shuts down every socket they
// registered, so a worker blocked on the network ends at once; join() then waits for all of them.
//
// The group must outlive its threads: its owner calls join() before letting it go. A worker may hold a
// plain reference to its group for that reason.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace dorv {

class SyncThreads {
public:
    SyncThreads() = default;
    // Stops and joins what is still running.
    ~SyncThreads();
    SyncThreads(const SyncThreads &) = delete;
    SyncThreads &operator=(const SyncThreads &) = delete;

    // Runs `body` on a new thread named `name` (the kernel keeps 15 bytes); an exception leaving `body`
    // ends only that thread. False when the group has stopped or the system gives no thread. Any thread.
    bool start(const std::string &name, std::function<void()> body);

    // From now on start() refuses, stopping() is true and every registered socket is shut down (both
    // directions; the descriptor stays open for its owner to close). Any thread; idempotent.
    void stop();
    bool stopping() const { return stopFlag_->load(); }
    // The flag stop() raises, for workers that poll it after their group may be gone.
    std::shared_ptr<const std::atomic<bool>> stopFlag() const { return stopFlag_; }

    // Stops, then waits until every thread started here has ended. A thread of the group calling it
    // leaves itself out. Any thread.
    void join();

    // Threads started and not yet joined, ended or not.
    int count() const;

    // Keeps `fd` registered for stop() while it lives; a group already stopped shuts the socket down at
    // once. Take it down before the descriptor is closed.
    class Watch {
    public:
        Watch(SyncThreads &threads, int fd);
        ~Watch();
        Watch(const Watch &) = delete;
        Watch &operator=(const Watch &) = delete;

    private:
        SyncThreads &threads_;
        int fd_;
    };

private:
    struct Entry {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> ended;
    };
    // Joins the threads whose body has returned. Called with nothing locked.
    void reap();

    mutable std::mutex mutex_;
    std::map<std::uint64_t, Entry> threads_;
    std::uint64_t next_ = 0;
    std::multiset<int> sockets_;
    std::shared_ptr<std::atomic<bool>> stopFlag_ = std::make_shared<std::atomic<bool>>(false);
};

} // namespace dorv
