/*
 * Runs tasks one at a time on a detached worker thread that shares a State with the queue. async,
 * asyncAfter and the function from poster add tasks under State's mutex and wake the worker
 * through the condition variable. The worker runs each task with the mutex released, then sleeps
 * until the next due time or the next post. stop marks State stopped and empties both queues, and
 * the worker then leaves its loop. The thread holds its own shared_ptr to State, so State outlives
 * the queue until the thread returns.
 */
#include "SarvondelStudio/sources/SerialQueue.h"

#include "SarvondelStudio/foundation/Thread.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace dorv::sources {

struct SerialQueue::State {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> tasks;
    // Keyed by due time. Equal keys keep insertion order, so two tasks due at the same moment run
    // in the order they were posted.
    std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> delayed;
    bool stopped = false;
    std::thread::id worker;
};

namespace {
// When the queue is stopped, task is not queued and is destroyed on the caller's thread when this
// returns.
void post(const std::shared_ptr<SerialQueue::State> &state, std::function<void()> task) {
    {
        std::lock_guard hold(state->mutex);
        if (state->stopped)
            return;
        state->tasks.push_back(std::move(task));
    }
    state->wake.notify_all();
}
} // namespace

SerialQueue::SerialQueue(std::string name, int qos) : state_(std::make_shared<State>()) {
    // The lambda's copy keeps State alive after the SerialQueue is gone, which is what allows the
    // thread to be detached below.
    auto state = state_;
    Thread thread = startThread(std::move(name), qos, [state] {
        {
            std::lock_guard hold(state->mutex);
            state->worker = std::this_thread::get_id();
        }
        std::unique_lock hold(state->mutex);
        for (;;) {
            if (state->stopped)
                break;
            auto now = std::chrono::steady_clock::now();
            std::function<void()> task;
            // A delayed task whose time has passed runs before any immediate one. Only one task
            // runs per pass, so a stop is seen between tasks.
            if (!state->delayed.empty() && state->delayed.begin()->first <= now) {
                task = std::move(state->delayed.begin()->second);
                state->delayed.erase(state->delayed.begin());
            } else if (!state->tasks.empty()) {
                task = std::move(state->tasks.front());
                state->tasks.pop_front();
            }
            if (task) {
                hold.unlock();
                task();
                task = nullptr; // whatever the task held goes away on this thread, outside the lock
                hold.lock();
                continue;
            }
            if (state->delayed.empty())
                state->wake.wait(hold);
            else
                state->wake.wait_until(hold, state->delayed.begin()->first);
        }
        // Moved out under the lock and destroyed when the lambda returns, after the unlock, so
        // task destructors never run while the mutex is held.
        auto dropped = std::move(state->tasks);
        auto droppedLater = std::move(state->delayed);
        hold.unlock();
    });
    thread.detach();
}

SerialQueue::~SerialQueue() {
    stop();
}

void SerialQueue::async(std::function<void()> task) {
    post(state_, std::move(task));
}

std::function<void(std::function<void()>)> SerialQueue::poster() const {
    return [state = state_](std::function<void()> task) { post(state, std::move(task)); };
}

void SerialQueue::asyncAfter(double seconds, std::function<void()> task) {
    // For example, 0.25 becomes now plus 250 ms in clock ticks. A zero or negative delay is
    // already due and runs on the worker's next pass.
    auto due = std::chrono::steady_clock::now() +
               std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
    {
        std::lock_guard hold(state_->mutex);
        if (state_->stopped)
            return;
        state_->delayed.emplace(due, std::move(task));
    }
    state_->wake.notify_all();
}

void SerialQueue::stop() {
    // These are destroyed at the end of stop, after the mutex is released, so the dropped tasks'
    // captures are freed outside the lock.
    std::deque<std::function<void()>> tasks;
    std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> delayed;
    {
        std::lock_guard hold(state_->mutex);
        state_->stopped = true;
        tasks = std::move(state_->tasks);
        delayed = std::move(state_->delayed);
    }
    state_->wake.notify_all();
}

bool SerialQueue::isCurrent() const {
    std::lock_guard hold(state_->mutex);
    // Until the worker records its id, worker holds a default id, which matches no running thread,
    // so this returns false.
    return state_->worker == std::this_thread::get_id();
}

} // namespace dorv::sources
