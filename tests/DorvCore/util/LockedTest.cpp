/*
 * Checks that UnfairLock and Locked release their lock when a body throws and keep two threads'
 * updates from interleaving. Locked::read hands its body a copy, so changes made there are lost.
 * mutate works on the held value and returns what its body returns.
 */
#include "DorvCore/util/UnfairLock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>

using namespace dorv;

TEST(UnfairLock, ThrowingBodyReleasesLockForOtherThreads) {
    UnfairLock lock;
    EXPECT_THROW(lock.withLock([]() -> int { throw std::runtime_error("boom"); }), std::runtime_error);
    // Runs on another thread with a five-second limit, so a lock left held after the throw shows
    // up as a failure rather than a hung test.
    auto other = std::async(std::launch::async, [&] { return lock.withLock([] { return 7; }); });
    ASSERT_EQ(other.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(other.get(), 7);
}

TEST(UnfairLock, LockAndUnlockPairExcludeOtherThreads) {
    UnfairLock lock;
    int counter = 0;
    auto work = [&] {
        for (int i = 0; i < 10000; ++i) {
            lock.lock();
            ++counter;
            lock.unlock();
        }
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    EXPECT_EQ(counter, 20000);
}

TEST(Locked, ReadGivesACopyAndMutateChangesInPlace) {
    Locked<std::string> text("a");
    text.read([](std::string& copy) { copy += "changed"; });
    EXPECT_EQ(text.wrapped(), "a");
    text.mutate([](std::string& value) { value += "b"; });
    EXPECT_EQ(text.wrapped(), "ab");
    EXPECT_EQ(text.read([](const std::string& v) { return v.size(); }), 2u);
    text.setWrapped("z");
    EXPECT_EQ(text.wrapped(), "z");
}

TEST(Locked, ErrorsFromBodiesPassThroughAndLeaveTheLockFree) {
    Locked<int> value(1);
    EXPECT_THROW(value.mutate([](int& v) {
        v = 2;
        throw std::logic_error("x");
    }),
                 std::logic_error);
    // The assignment made before the throw stays, because mutate does not roll back.
    EXPECT_EQ(value.wrapped(), 2);
    EXPECT_THROW(value.read([](int&) -> int { throw std::logic_error("y"); }), std::logic_error);
    // ++v turns the 2 kept above into 3, and mutate returns that value.
    EXPECT_EQ(value.mutate([](int& v) { return ++v; }), 3);
}

TEST(Locked, ConcurrentMutateLosesNoIncrement) {
    Locked<int> count(0);
    auto work = [&] {
        for (int i = 0; i < 10000; ++i)
            count.mutate([](int& v) { ++v; });
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    EXPECT_EQ(count.wrapped(), 20000);
}
