#include "SarvondelStudio/render/RuntimeReaper.h"

#include "DorvCore/util/Clock.h"
#include "SarvondelStudio/foundation/Log.h"
#include "SarvondelStudio/foundation/Thread.h"

#include <dlfcn.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace dorv {

using SteadyTime = std::chrono::steady_clock::time_point;

namespace {

// Whether malloc is the C library's own allocator. A sanitizer or a preloaded allocator puts its own in
// its place and leaves the C library's unused: malloc_trim would then set that one up from the calling
// thread, without counting the thread as one of its users (its exit then miscounts them, and two
// threads setting it up at once can crash).
bool cLibraryAllocatorInUse() {
    static const bool inUse = [] {
        Dl_info allocator{}, trimmer{};
        return ::dladdr(reinterpret_cast<void *>(&::malloc), &allocator) != 0 &&
               ::dladdr(reinterpret_cast<void *>(&::malloc_trim), &trimmer) != 0 &&
               allocator.dli_fbase == trimmer.dli_fbase;
    }();
    return inUse;
}

} // namespace

struct RuntimeReaper::State {
    mutable std::mutex lock;
    std::condition_variable wake;         // new work or stop, for the worker
    mutable std::condition_variable idle; // pending reached 0, for waitIdle
    // Keyed by (due time, sequence): the earliest due first, equal due times in queuing order.
    std::map<std::pair<SteadyTime, std::uint64_t>, std::function<void()>> queue;
    std::uint64_t sequence = 0;
    int pending = 0;
    std::uint64_t completed = 0;
    bool stopping = false;
    bool trimDue = false; // work ran since memory was last handed back to the system
    Thread worker;

    void run(std::function<void()> &work) {
        try {
            work();
        } catch (const std::exception &error) {
            Log::write("app.log", std::string("Descarte de runtime falhou: ") + error.what());
        } catch (...) {
            Log::write("app.log", "Descarte de runtime falhou.");
        }
        work = nullptr; // captured objects go now, still off the caller's thread
        std::lock_guard guard(lock);
        --pending;
        ++completed;
        if (pending == 0)
            idle.notify_all();
    }

    void loop() {
        std::unique_lock guard(lock);
        for (;;) {
            if (queue.empty()) {
                if (trimDue) {
                    trimDue = false;
                    guard.unlock();
                    // The closed decoders' pictures were freed into malloc arenas shared with every thread,
                    // where they stay among smaller blocks still in use; once a batch of disposals is done
                    // their pages go back to the system.
                    if (cLibraryAllocatorInUse())
                        ::malloc_trim(0);
                    guard.lock();
                    continue;
                }
                if (stopping)
                    return;
                wake.wait(guard);
                continue;
            }
            auto first = queue.begin();
            if (!stopping && first->first.first > std::chrono::steady_clock::now()) {
                wake.wait_until(guard, first->first.first);
                continue;
            }
            std::function<void()> work = std::move(first->second);
            queue.erase(first);
            guard.unlock();
            run(work);
            guard.lock();
            trimDue = true;
        }
    }
};

RuntimeReaper::RuntimeReaper() : state_(std::make_shared<State>()) {
    // The worker holds the state itself, so it may outlive the reaper when the destructor gives up on it.
    auto state = state_;
    state_->worker = startThread(threadName, ThreadQos::utility, [state] { state->loop(); });
}

RuntimeReaper::~RuntimeReaper() {
    {
        std::lock_guard guard(state_->lock);
        state_->stopping = true;
    }
    state_->wake.notify_all();
    if (!state_->worker.joinFor(3.0)) {
        Log::write("app.log", "O descarte de runtimes não terminou em 3 s; segue em segundo plano.");
        state_->worker.detach();
    }
}

void RuntimeReaper::enqueue(std::function<void()> work, double dueMs) {
    if (!work)
        return;
    double delayMs = std::max(0.0, dueMs - Clock::seconds() * 1000.0);
    SteadyTime due = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                            std::chrono::duration<double, std::milli>(delayMs));
    {
        std::lock_guard guard(state_->lock);
        ++state_->pending;
        if (!state_->stopping) {
            state_->queue.emplace(std::make_pair(due, state_->sequence++), std::move(work));
            state_->wake.notify_all();
            return;
        }
    }
    state_->run(work);
}

int RuntimeReaper::pending() const {
    std::lock_guard guard(state_->lock);
    return state_->pending;
}

std::uint64_t RuntimeReaper::completed() const {
    std::lock_guard guard(state_->lock);
    return state_->completed;
}

bool RuntimeReaper::waitIdle(double seconds) const {
    std::unique_lock guard(state_->lock);
    return state_->idle.wait_for(guard, std::chrono::duration<double>(seconds), [&] { return state_->pending == 0; });
}

} // namespace dorv
