#pragma once
// A named worker thread that runs queued tasks one after another, in the order they were queued, and
// delayed tasks once their time has come. Destroying the queue drops the tasks that have not started and
// lets the thread end by itself (without waiting, so the owner may also be destroyed on that thread).
#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace dorv::sources {

class SerialQueue {
public:
    SerialQueue(std::string name, int qos);
    ~SerialQueue();
    SerialQueue(const SerialQueue &) = delete;
    SerialQueue &operator=(const SerialQueue &) = delete;

    // Runs `task` on the queue's thread after the tasks already queued. Ignored once stopped.
    void async(std::function<void()> task);
    // Runs `task` on the queue's thread about `seconds` from now.
    void asyncAfter(double seconds, std::function<void()> task);
    // Drops the waiting tasks; the thread ends after the task it runs now.
    void stop();
    // A function that queues tasks like async without holding the queue's owner; usable after the
    // queue is gone (the tasks are then dropped).
    std::function<void(std::function<void()>)> poster() const;
    // True on the queue's own thread.
    bool isCurrent() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace dorv::sources
