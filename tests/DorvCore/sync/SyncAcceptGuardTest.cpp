#include "DorvCore/sync/SyncAcceptGuard.h"

#include <gtest/gtest.h>

using namespace dorv;

namespace {
constexpr double second = 1000;
constexpr double minute = 60 * second;
} // namespace

TEST(SyncAcceptGuard, RepeatedWrongProofsBlockTheAddressForDoublingSpells) {
    SyncAcceptGuard guard;
    const std::string bad = "192.168.0.66";
    guard.failedProof(bad, 0);
    guard.failedProof(bad, 1 * second);
    EXPECT_TRUE(guard.admits(bad, 2 * second)) << "two failures are a typo, not an attack";
    guard.failedProof(bad, 2 * second);
    EXPECT_FALSE(guard.admits(bad, 3 * second));
    EXPECT_TRUE(guard.admits("192.168.0.7", 3 * second));
    EXPECT_FALSE(guard.admits(bad, 31 * second));
    EXPECT_TRUE(guard.admits(bad, 32 * second));

    // Each further failure within the window doubles the spell, up to fifteen minutes.
    struct Step {
        double at;
        double blockedFor;
    };
    const std::vector<Step> steps{{40 * second, 60 * second},   {2 * minute, 120 * second},
                                  {5 * minute, 240 * second},   {9 * minute, 480 * second},
                                  {9.5 * minute, 900 * second}, {9.9 * minute, 900 * second}};
    for (const auto &step : steps) {
        guard.failedProof(bad, step.at);
        EXPECT_FALSE(guard.admits(bad, step.at + step.blockedFor - 1)) << step.at;
        EXPECT_TRUE(guard.admits(bad, step.at + step.blockedFor)) << step.at;
    }
}

TEST(SyncAcceptGuard, FailuresOutsideTheWindowAreForgotten) {
    SyncAcceptGuard guard;
    guard.failedProof("10.0.0.2", 0);
    guard.failedProof("10.0.0.2", 1 * minute);
    guard.failedProof("10.0.0.2", 10 * minute + 1); // the first one has left the window
    EXPECT_TRUE(guard.admits("10.0.0.2", 10 * minute + 2));
    guard.failedProof("10.0.0.2", 10.5 * minute);
    EXPECT_FALSE(guard.admits("10.0.0.2", 10.5 * minute + 1));
}

TEST(SyncAcceptGuard, OneConsentRequestPerAddressPerInterval) {
    SyncAcceptGuard guard;
    EXPECT_TRUE(guard.takeConsentTurn("10.0.0.2", 0));
    EXPECT_FALSE(guard.takeConsentTurn("10.0.0.2", 9.9 * second));
    EXPECT_TRUE(guard.takeConsentTurn("10.0.0.3", 1 * second));
    EXPECT_TRUE(guard.takeConsentTurn("10.0.0.2", 10 * second));
}

TEST(SyncAcceptGuard, ManyAddressesKeepTheBlockedOnes) {
    SyncAcceptGuard guard;
    for (int i = 0; i < 3; ++i)
        guard.failedProof("10.9.9.9", i);
    for (int i = 0; i < 5000; ++i)
        guard.takeConsentTurn("172.16." + std::to_string(i / 256) + "." + std::to_string(i % 256), 100 + i);
    EXPECT_FALSE(guard.admits("10.9.9.9", 10 * second)) << "a flood of other addresses freed a blocked one";
}
