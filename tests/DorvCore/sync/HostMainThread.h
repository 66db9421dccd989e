#pragma once
// The "main thread" of a test's sync host: work posted to it runs in order on a thread of its own, as
// the application's main thread runs what the engine posts. Hold it as the host's last member, so it
// is stopped and joined before the rest of the host goes.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace dorv::test {

class HostMainThread {
public:
    HostMainThread() : thread_([this] { run(); }) {}
    ~HostMainThread() {
        {
            std::lock_guard guard(mutex_);
            stopping_ = true;
            wake_.notify_all();
        }
        thread_.join();
    }
    HostMainThread(const HostMainThread &) = delete;
    HostMainThread &operator=(const HostMainThread &) = delete;

    void post(std::function<void()> work) {
        std::lock_guard guard(mutex_);
        queue_.push_back(std::move(work));
        wake_.notify_all();
    }
    bool isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }
    // Holds the thread until release(): posted work piles up meanwhile.
    void block() {
        {
            std::lock_guard guard(mutex_);
            blocked_ = true;
        }
        post([this] {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return !blocked_ || stopping_; });
        });
    }
    void release() {
        std::lock_guard guard(mutex_);
        blocked_ = false;
        wake_.notify_all();
    }

private:
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            if (queue_.empty())
                return;
            auto work = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            work();
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    bool blocked_ = false;
    std::thread thread_; // last: started once the rest is ready
};

} // namespace dorv::test
