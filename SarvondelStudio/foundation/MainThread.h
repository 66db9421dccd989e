#pragma once
#include <functional>
#include <memory>
#include <utility>

namespace dorv {

// The application's main thread is the one that runs the Qt application's event loop; views, view models
// and the UI clock live there.

// True on the thread of the Qt application object (false while no application exists).
bool isMainThread();

// Queues `work` to run once on the main thread's event loop and returns at once, also when called on the
// main thread. Work queued from one thread runs in the order it was queued. Without an application
// object there is no main loop, and the work is dropped.
void postToMain(std::function<void()> work);

// Queues `work(object)` for the main thread, holding `owner` weakly: when the object is gone by the time
// the work's turn comes, the work is dropped.
template <typename T, typename Work> void postWhileAlive(std::weak_ptr<T> owner, Work work) {
    postToMain([owner = std::move(owner), work = std::move(work)]() mutable {
        if (auto object = owner.lock())
            work(*object);
    });
}

} // namespace dorv
