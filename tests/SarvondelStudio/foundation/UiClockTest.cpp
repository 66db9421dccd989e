#include "SarvondelStudio/foundation/UiClock.h"

#include <QTest>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace dorv;

namespace {

// Ticks a private clock `count` times and records which ticks each registration ran on.
struct Recorder {
    UiClock clock;
    int tick = 0;
    std::vector<std::vector<int>> runs;

    int add(int every) {
        int slot = static_cast<int>(runs.size());
        runs.emplace_back();
        clock.add(every, [this, slot] { runs[slot].push_back(tick); });
        return slot;
    }
    void step(int count) {
        for (int i = 0; i < count; ++i) {
            ++tick;
            clock.tick();
        }
    }
};

} // namespace

TEST(UiClock, DividersCountFromTheClockStartNotFromRegistration) {
    Recorder r;
    int zero = r.add(0), one = r.add(1), three = r.add(3);
    r.step(1);
    int two = r.add(2); // registered after tick 1: still runs on the even ticks
    r.step(8);
    EXPECT_EQ(r.runs[zero], (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(r.runs[one], r.runs[zero]);
    EXPECT_EQ(r.runs[three], (std::vector<int>{3, 6, 9}));
    EXPECT_EQ(r.runs[two], (std::vector<int>{2, 4, 6, 8}));
}

TEST(UiClock, RemovalsAndAdditionsDuringATick) {
    UiClock clock;
    std::vector<std::string> calls;
    UiClock::Token later, earlier, self, added;
    earlier = clock.add(1, [&] { calls.push_back("earlier"); });
    clock.add(1, [&] {
        calls.push_back("remover");
        clock.remove(later);   // greater id: skipped in this tick
        clock.remove(earlier); // smaller id: already ran in this tick
    });
    later = clock.add(1, [&] { calls.push_back("later"); });
    self = clock.add(1, [&] {
        calls.push_back("self");
        clock.remove(self); // removing itself while running is safe
        added = clock.add(1, [&] { calls.push_back("added"); });
    });

    clock.tick();
    EXPECT_EQ(calls, (std::vector<std::string>{"earlier", "remover", "self"}));
    calls.clear();
    clock.tick();
    EXPECT_EQ(calls, (std::vector<std::string>{"remover", "added"}));

    clock.remove(later); // already removed: ignored
    clock.remove(UiClock::Token());
}

TEST(UiClock, SharedClockTicksAtTwentyHertzOnTheMainLoop) {
    int ticks = 0;
    auto token = UiClock::shared().add(1, [&] { ++ticks; });
    QTest::qWait(500);
    UiClock::shared().remove(token);
    EXPECT_GE(ticks, 5);
    EXPECT_LE(ticks, 12);
}

TEST(UiClockDeathTest, RegisteringOffTheMainThreadStopsTheProgram) {
    EXPECT_DEATH(std::thread([] { UiClock::shared().add(1, [] {}); }).join(), "off the main thread");
}
