#pragma once
// What the pipe feeders of an encode share: a queue of entries that a writer thread of its own writes into
// the pipe, the subscription that fills the queue, and the stop that ends both.
#include "SarvondelStudio/encoding/Disposable.h"
#include "SarvondelStudio/foundation/Signal.h"
#include "SarvondelStudio/foundation/Thread.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unistd.h>
#include <utility>

namespace dorv {

template <typename Entry> class PipeFeeder : public Disposable {
public:
    // Stops the writer after the write under way, cancels the subscription and waits at most 300 ms for
    // the writer to end; a write blocked on a stalled reader ends by itself once the reader goes.
    void dispose() override { end(false, 0.3); }

    void finish(double seconds) override {
        end(true, seconds);
        dispose();
    }

protected:
    // The feeder writes through its own duplicate of `target`, closed by the writer thread as it ends:
    // the owner may close its descriptor while a write is still blocked, and the number must not be
    // reused under the writer meanwhile.
    explicit PipeFeeder(int target) : target_(::fcntl(target, F_DUPFD_CLOEXEC, 0)) {}

    // Starts the writer thread `name`, which holds the feeder until it ends. It is never joined, so a
    // write blocked on a stalled reader cannot hold up whoever disposes the feeder.
    static void startWriter(std::shared_ptr<PipeFeeder> feeder, std::string name) {
        Thread writer = startThread(std::move(name), ThreadQos::userInitiated, [feeder] { feeder->writeLoop(); });
        writer.detach();
    }

    // Writes one entry taken from the queue into `target_`. Called on the writer thread with `guard`
    // holding `lock_`; releases it around each write into the pipe and holds it again on return. False
    // when a write failed: the writer then ends.
    virtual bool write(Entry entry, std::unique_lock<std::mutex> &guard) = 0;
    // Called on the writer thread, as `write`, when the queue stayed empty for a wait period (`idle`) or
    // is empty at the end of a drain (`drained`). False from `idle` ends the writer.
    virtual bool idle(std::unique_lock<std::mutex> &) { return true; }
    virtual void drained(std::unique_lock<std::mutex> &) {}

    int target_;
    mutable std::mutex lock_;
    std::condition_variable cond_;
    std::deque<Entry> queue_;
    bool running_ = true;
    bool writerDone_ = false;
    bool draining_ = false;                   // `finish`: the writer ends once the queue is empty
    std::optional<SignalToken> subscription_; // set once by the maker, cancelled by `dispose`

private:
    // Cancels the subscription and tells the writer to stop: at once (after the write under way), or with
    // `drain` once the queue is empty. Waits at most `seconds` for the writer to end.
    void end(bool drain, double seconds) {
        std::optional<SignalToken> subscription;
        {
            std::lock_guard guard(lock_);
            (drain ? draining_ : running_) = drain;
            subscription = std::exchange(subscription_, std::nullopt);
        }
        cond_.notify_all();
        if (subscription)
            subscription->cancel();
        std::unique_lock guard(lock_);
        cond_.wait_for(guard, std::chrono::duration<double>(seconds), [&] { return writerDone_; });
    }

    void writeLoop() {
        std::unique_lock guard(lock_);
        bool failed = false;
        while (running_ && !failed) {
            while (queue_.empty() && running_ && !draining_ && !failed)
                if (cond_.wait_for(guard, std::chrono::milliseconds(100)) == std::cv_status::timeout &&
                    queue_.empty() && running_ && !draining_)
                    failed = !idle(guard);
            if (!running_ || failed)
                break;
            if (queue_.empty()) {
                drained(guard);
                break;
            }
            Entry entry = std::move(queue_.front());
            queue_.pop_front();
            failed = !write(std::move(entry), guard);
        }
        writerDone_ = true;
        if (target_ >= 0)
            ::close(target_);
        target_ = -1;
        cond_.notify_all();
    }
};

} // namespace dorv
