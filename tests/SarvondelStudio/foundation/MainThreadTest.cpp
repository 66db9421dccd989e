/*
 * Tests two ways of handing work from other threads to the Qt main thread. postWhileAlive keeps
 * only a weak_ptr and runs the work with the object only if the object still exists when the main
 * loop takes it. runOnMainAndWait runs a function on the main thread and returns its result, or
 * nullopt when its first predicate forbids running or its second decides to stop waiting, checked
 * every poll interval. The main loop only turns inside QTest::qWaitFor and processEvents, so those
 * calls decide when posted work can run.
 */
#include "SarvondelStudio/foundation/MainThread.h"
#include "SarvondelStudio/foundation/MainThreadWait.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>

using namespace dorv;

TEST(MainThread, WorkPostedWhileAliveRunsOnlyWithItsObject) {
    struct Counter {
        int runs = 0;
        bool onMain = false;
    };
    // Both counters are posted work; only "gone" loses its last owner before the main loop runs.
    auto kept = std::make_shared<Counter>();
    auto gone = std::make_shared<Counter>();
    std::weak_ptr<Counter> watchGone = gone;
    int ranForGone = 0;
    std::thread poster([&] {
        postWhileAlive(std::weak_ptr(kept), [](Counter &counter) {
            ++counter.runs;
            counter.onMain = isMainThread();
        });
        postWhileAlive(std::weak_ptr(gone), [&](Counter &) { ++ranForGone; });
    });
    poster.join();
    gone.reset(); // before the main loop takes the work
    ASSERT_TRUE(watchGone.expired());
    // qWaitFor turns the event loop until the work has run, for at most five seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return kept->runs == 1; }, 5000));
    EXPECT_TRUE(kept->onMain);
    // Another turn gives the work posted for "gone" its chance in case qWaitFor returned before
    // reaching it.
    QCoreApplication::processEvents();
    EXPECT_EQ(ranForGone, 0);
}

TEST(MainThread, RunOnMainAndWaitAnswersSkipsAndGivesUp) {
    const auto poll = std::chrono::milliseconds(10);
    const auto yes = [] { return true; };
    const auto no = [] { return false; };
    // On the main thread: at once, or nothing when it may not run.
    EXPECT_EQ(runOnMainAndWait<int>([] { return 7; }, yes, no, poll), 7);
    // When the first predicate says no, the function is not run at all.
    EXPECT_EQ(runOnMainAndWait<int>([] { return 7; }, no, no, poll), std::nullopt);

    // From another thread, while the main loop turns.
    struct Answers {
        std::optional<int> ran, skipped, abandoned;
        bool ranOnMain = false;
    } answers;
    // The flags order the two threads; answers is written only by the caller and read after join.
    std::atomic<bool> twoAnswered{false}, mainStopped{false}, done{false};
    std::atomic<int> asked{0};
    std::thread caller([&] {
        answers.ran = runOnMainAndWait<int>(
            [&] {
                answers.ranOnMain = isMainThread();
                return 42;
            },
            yes, no, poll);
        answers.skipped = runOnMainAndWait<int>([] { return 1; }, no, no, poll);
        twoAnswered = true;
        // The main loop no longer turns: the caller gives up after asking three times.
        while (!mainStopped)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The give-up predicate answers true on its third call; as the main loop is idle, the work
        // cannot run first, so the answer is nullopt and asked ends at exactly 3.
        answers.abandoned = runOnMainAndWait<int>([] { return 2; }, yes, [&] { return ++asked >= 3; }, poll);
        done = true;
    });
    // The first two calls need the main loop turning, which qWaitFor does here.
    EXPECT_TRUE(QTest::qWaitFor([&] { return twoAnswered.load(); }, 10000));
    mainStopped = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // A plain sleep loop keeps the main loop still so the third call has to give up; the deadline
    // bounds the wait.
    while (!done && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    caller.join();
    EXPECT_EQ(answers.ran, 42);
    EXPECT_TRUE(answers.ranOnMain);
    EXPECT_EQ(answers.skipped, std::nullopt);
    EXPECT_EQ(answers.abandoned, std::nullopt);
    EXPECT_EQ(asked, 3);
    QCoreApplication::processEvents(); // the abandoned work runs at its turn; nobody reads its result
}
