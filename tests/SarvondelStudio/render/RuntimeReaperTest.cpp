/*
 * Drives RuntimeReaper through its worker thread, queuing work with due times in milliseconds on
 * the Clock scale. The tests check run order and the worker's thread name, and that destruction
 * runs what is left and ends the worker. They also check that destruction stops waiting for a
 * stuck worker after about three seconds, and how waitIdle, pending and completed count busy and
 * throwing work. A test holds a mutex that its first work locks, which pins the worker until the
 * test lets go.
 */
#include "SarvondelStudio/render/RuntimeReaper.h"

#include "DorvCore/util/Clock.h"
#include "SarvondelStudio/foundation/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace dorv {
namespace {

struct Record {
    // The three lists are appended together under one lock, so entry i of each describes the same
    // run.
    std::mutex lock;
    std::vector<std::string> order;
    std::vector<std::string> threads;
    std::vector<double> ranAtMs;

    void note(const std::string &what) {
        std::lock_guard guard(lock);
        order.push_back(what);
        threads.push_back(currentThreadName());
        ranAtMs.push_back(Clock::seconds() * 1000.0);
    }
};

TEST(RuntimeReaperTest, RunsWorkOnItsOwnThreadByDueTimeThenQueueOrder) {
    RuntimeReaper reaper;
    Record record;
    // The first work holds the worker until everything else is queued.
    std::mutex gate;
    std::unique_lock hold(gate);
    reaper.enqueue([&] { std::lock_guard wait(gate); }, 0);
    double now = Clock::seconds() * 1000.0;
    reaper.enqueue([&] { record.note("late"); }, now + 300);
    reaper.enqueue([&] { record.note("a"); }, 0);
    reaper.enqueue([&] { record.note("soon"); }, now + 150);
    reaper.enqueue([&] { record.note("past"); }, now - 5000);
    reaper.enqueue([&] { record.note("b"); }, 0);
    hold.unlock();
    ASSERT_TRUE(reaper.waitIdle(10));
    EXPECT_EQ(reaper.pending(), 0);
    // Six pieces of work complete, but the gate work records nothing, so five notes follow.
    EXPECT_EQ(reaper.completed(), 6u);

    std::lock_guard guard(record.lock);
    // Due times in the past count as "now" when queued, so those keep their queue order.
    EXPECT_EQ(record.order, (std::vector<std::string>{"a", "past", "b", "soon", "late"}));
    for (const auto &name : record.threads)
        EXPECT_EQ(name, RuntimeReaper::threadName);
    // Delayed work never runs before its due time.
    ASSERT_EQ(record.ranAtMs.size(), 5u);
    // Entries 3 and 4 are soon and late, due 150 and 300 ms after now.
    EXPECT_GE(record.ranAtMs[3], now + 150);
    EXPECT_GE(record.ranAtMs[4], now + 300);
}

// Set when the thread that used it ends, a moment after its last work returned.
std::atomic<bool> workerEnded{false};
struct EndOfThread {
    ~EndOfThread() {
        // The pause runs at thread exit, so workerEnded being true right after the reaper's scope
        // shows its destructor waited for the whole thread, not just the last work.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        workerEnded = true;
    }
};

TEST(RuntimeReaperTest, DestructionRunsWhatIsStillQueuedWithoutWaitingForDueTimesAndEndsTheWorker) {
    auto ran = std::make_shared<std::atomic<int>>(0);
    double start = Clock::seconds();
    {
        RuntimeReaper reaper;
        double far = Clock::seconds() * 1000.0 + 60'000;
        for (int i = 0; i < 3; ++i)
            reaper.enqueue([ran] { ++*ran; }, far);
        // A thread_local with a destructor ties EndOfThread to the worker thread's exit.
        reaper.enqueue([] { static thread_local EndOfThread mark; }, far);
        EXPECT_EQ(reaper.pending(), 4);
    }
    EXPECT_EQ(ran->load(), 3);
    // No thread of the reaper outlives it: the worker's own exit is over.
    EXPECT_TRUE(workerEnded.load());
    EXPECT_LT(Clock::seconds() - start, 30.0);
}

TEST(RuntimeReaperTest, DestructionGivesUpOnAWorkerStillBusyAfterThreeSecondsAndTheWorkStillEnds) {
    // The gate and flag are shared so the work can still use them after the reaper is gone.
    auto gate = std::make_shared<std::mutex>();
    auto finished = std::make_shared<std::atomic<bool>>(false);
    std::unique_lock hold(*gate);
    double start = Clock::seconds();
    {
        RuntimeReaper reaper;
        reaper.enqueue(
            [gate, finished] {
                std::lock_guard wait(*gate);
                *finished = true;
            },
            0);
    }
    double waited = Clock::seconds() - start;
    // The destructor waits about three seconds for the held work, then returns with it unfinished.
    EXPECT_GE(waited, 2.9);
    EXPECT_LT(waited, 30.0);
    EXPECT_FALSE(finished->load());
    hold.unlock();
    for (double deadline = Clock::seconds() + 30; !*finished && Clock::seconds() < deadline;)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(finished->load());
}

TEST(RuntimeReaperTest, WaitIdleTimesOutWhileWorkIsBusyAndAFailingWorkStillCounts) {
    RuntimeReaper reaper;
    std::mutex gate;
    std::unique_lock hold(gate);
    reaper.enqueue([&] { std::lock_guard wait(gate); }, 0);
    reaper.enqueue([] { throw std::runtime_error("decoder gone"); }, 0);
    EXPECT_FALSE(reaper.waitIdle(0.05));
    // Pending also counts the work that is running.
    EXPECT_EQ(reaper.pending(), 2);
    hold.unlock();
    EXPECT_TRUE(reaper.waitIdle(10));
    // The throwing work does not stop the worker and is counted as completed.
    EXPECT_EQ(reaper.completed(), 2u);
}

} // namespace
} // namespace dorv
