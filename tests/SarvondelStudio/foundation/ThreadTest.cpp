/*
 * Checks the thread wrapper: `startThread` runs a body on a named thread at a priority chosen by a
 * quality-of-service level. The kernel name is cut to 15 bytes on UTF-8 character boundaries while
 * the full name stays readable in the thread. `joinFor` bounds a wait, and destroying an unjoined
 * thread waits for its body.
 */
#include "SarvondelStudio/foundation/Thread.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace dorv;

// Kernel thread names hold 15 bytes plus a terminator, hence the 16-byte buffer, while
// currentThreadName returns the full name. The stack must be 0x100000 = 1,048,576 bytes.
TEST(Thread, RunsTheBodyOnANamedThreadWithAOneMebibyteStack) {
    struct Case {
        std::string name;
        std::string kernelName;
    };
    // In the third case, "Áudio /mães " is 14 bytes (Á and ã take two each). The next é would need
    // bytes 15 and 16, so it is dropped whole.
    const Case cases[] = {
        {"Dorv compositor", "Dorv compositor"},          // exactly 15 bytes
        {"Layer /home/ana/show.mov", "Layer /home/ana"}, // cut to 15 bytes
        {"Áudio /mães é.wav", "Áudio /mães "},           // never cut inside a character
    };
    for (const auto &c : cases) {
        std::string seenKernel, seenFull;
        std::size_t stack = 0;
        Thread thread = startThread(c.name, ThreadQos::userInteractive, [&] {
            char buffer[16] = {};
            pthread_getname_np(pthread_self(), buffer, sizeof buffer);
            seenKernel = buffer;
            seenFull = currentThreadName();
            pthread_attr_t attributes;
            pthread_getattr_np(pthread_self(), &attributes);
            pthread_attr_getstacksize(&attributes, &stack);
            pthread_attr_destroy(&attributes);
        });
        EXPECT_EQ(thread.name(), c.name);
        thread.join();
        EXPECT_FALSE(thread.joinable());
        EXPECT_EQ(seenKernel, c.kernelName);
        EXPECT_EQ(seenFull, c.name);
        EXPECT_EQ(stack, 0x100000u);
    }
}

// "12345678901234é" is 14 + 2 = 16 bytes, so é is dropped. Nine é's are 18 bytes, of which seven
// fit in 14, as an eighth would end at byte 16.
TEST(Thread, TruncatesNamesOnCharacterBoundaries) {
    EXPECT_EQ(truncateThreadName("short"), "short");
    EXPECT_EQ(truncateThreadName("123456789012345678"), "123456789012345");
    EXPECT_EQ(truncateThreadName("12345678901234é"), "12345678901234"); // é would end at byte 16
    EXPECT_EQ(truncateThreadName("1234567890123é"), "1234567890123é");  // é ends exactly at byte 15
    EXPECT_EQ(truncateThreadName("ééééééééé"), "ééééééé");
}

// The timeout is in seconds: 0.05 must return false only after about 50 ms (45 allowed for clock
// slack), leaving the thread joinable.
TEST(Thread, JoinForWaitsAtMostTheGivenTime) {
    std::atomic<bool> release{false};
    Thread thread = startThread("Dorv waiter", ThreadQos::utility, [&] {
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(thread.joinFor(0.05));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(45));
    EXPECT_TRUE(thread.joinable());

    release = true;
    EXPECT_TRUE(thread.joinFor(5));
    EXPECT_FALSE(thread.joinable());
}

// A utility thread runs 5 nice steps below the process, capped at 19, the largest nice value on
// Linux.
TEST(Thread, UtilityThreadsRunAtALowerPriority) {
    errno = 0;
    int processNice = getpriority(PRIO_PROCESS, 0);
    int threadNice = 0;
    startThread("Dorv thumbnails", ThreadQos::utility, [&] {
        threadNice = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
    }).join();
    EXPECT_EQ(threadNice, std::min(processNice + 5, 19));
}

// A userInteractive thread may be raised, and one started by it gets the same level rather than
// being raised again. A userInitiated thread started from the raised one gets the process's level,
// so levels are counted from the process, not from the starting thread.
TEST(Thread, PrioritiesAreSetAgainstTheProcessWhicheverThreadStartsTheThread) {
    auto niceOfThisThread = [] { return getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid))); };
    const int processNice = getpriority(PRIO_PROCESS, 0);
    int raised = 0, raisedByRaised = 0, plainByRaised = 0;
    startThread("Dorv compositor", ThreadQos::userInteractive, [&] {
        raised = niceOfThisThread();
        startThread("Dorv decoder", ThreadQos::userInteractive, [&] { raisedByRaised = niceOfThisThread(); }).join();
        startThread("Dorv feeder", ThreadQos::userInitiated, [&] { plainByRaised = niceOfThisThread(); }).join();
    }).join();
    // Raised where the system allows it (then by the same step for both), never twice.
    EXPECT_LE(raised, processNice);
    EXPECT_EQ(raisedByRaised, raised);
    EXPECT_EQ(plainByRaised, processNice);
}

// The thread is dropped without join, so finished can be true after the scope only if the
// destructor waited for the body.
TEST(Thread, DestroyingAnUnjoinedThreadWaitsForItsBody) {
    std::atomic<bool> finished{false};
    {
        Thread thread = startThread("Dorv short", ThreadQos::utility, [&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            finished = true;
        });
    }
    EXPECT_TRUE(finished);
}
