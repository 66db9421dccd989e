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

namespace {
std::string addressNumber(int i) {
    return "172.16." + std::to_string(i / 256) + "." + std::to_string(i % 256);
}
} // namespace

TEST(SyncAcceptGuard, AddressesWithFailuresAreNeverForgottenToMakeRoom) {
    // 1,100 addresses with two failures each, taken in turn: the third failure of an early one blocks
    // it, however many addresses came after.
    SyncAcceptGuard guard;
    const int addresses = 1100;
    double now = 0;
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < addresses; ++i)
            guard.failedProof(addressNumber(i), now += 1);
    for (int i : {0, 1, 500, 1000}) {
        SCOPED_TRACE(addressNumber(i));
        EXPECT_TRUE(guard.admits(addressNumber(i), now));
        guard.failedProof(addressNumber(i), now += 1);
        EXPECT_FALSE(guard.admits(addressNumber(i), now + 1));
    }
    // Addresses that only asked for consent still make room for new ones.
    SyncAcceptGuard asking;
    for (int i = 0; i < addresses; ++i)
        EXPECT_TRUE(asking.takeConsentTurn(addressNumber(i), 100.0 * i)) << i;
}

TEST(SyncAcceptGuard, AGuesserCyclingThroughManyAddressesGetsOnlyTheBudget) {
    // Two hundred guesses a second for ten minutes, each from the next of 1,100 addresses: a guess gets
    // through when its address is admitted and its proof may be checked; each one that gets through fails.
    SyncAcceptGuard guard;
    guard.setPartnerAddress("192.168.0.10");
    const int addresses = 1100;
    int through = 0;
    int notices = 0;
    double lastFailure = 0;
    for (int attempt = 0; attempt < 200 * 600; ++attempt) {
        const double now = attempt * 5.0;
        const std::string address = addressNumber(attempt % addresses);
        if (guard.admits(address, now) && guard.mayCheckProof(address, now)) {
            ++through;
            guard.failedProof(address, now);
            lastFailure = now;
        }
        notices += guard.takeHoldNotice(now);
    }
    EXPECT_LE(through, SyncAcceptGuard::failuresPerMinute * 10) << through << " guesses in ten minutes";
    EXPECT_GE(through, SyncAcceptGuard::failuresPerMinute * 9);
    // Logged once a minute while proofs wait.
    EXPECT_GE(notices, 9);
    EXPECT_LE(notices, 10);
    // The remembered partner's proofs never wait; anyone else's wait until the minute has room again.
    EXPECT_TRUE(guard.mayCheckProof("192.168.0.10", lastFailure + 1));
    EXPECT_FALSE(guard.mayCheckProof("192.168.0.11", lastFailure + 1));
    EXPECT_TRUE(guard.mayCheckProof("192.168.0.11", lastFailure + minute));
}

TEST(SyncAcceptGuard, TheLinkedAddressIsAdmittedWhileBlocked) {
    SyncAcceptGuard guard;
    for (int i = 0; i < SyncAcceptGuard::failuresBeforeBlock; ++i)
        guard.failedProof("10.0.0.5", i);
    EXPECT_FALSE(guard.admits("10.0.0.5", 10));
    guard.setLinkedAddress("10.0.0.5");
    EXPECT_TRUE(guard.admits("10.0.0.5", 10));
    guard.setLinkedAddress("");
    EXPECT_FALSE(guard.admits("10.0.0.5", 10));
}
