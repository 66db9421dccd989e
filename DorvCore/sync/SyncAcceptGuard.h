#pragma once
// Who may knock again: an address whose PIN proofs keep failing is refused at accept for a while, and
// an address may ask the operator for consent only so often. Times are milliseconds of one monotonic
// clock. Safe on any thread (the listener asks from its accept thread, handshakes report from theirs).
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace dorv {

class SyncAcceptGuard {
public:
    static constexpr double failureWindowMs = 10 * 60 * 1000; // failures older than this are forgotten
    static constexpr int failuresBeforeBlock = 3;             // the third failure in the window blocks
    static constexpr double firstBlockMs = 30 * 1000;         // doubled by every further failure
    static constexpr double maxBlockMs = 15 * 60 * 1000;
    static constexpr double consentIntervalMs = 10 * 1000;
    static constexpr std::size_t maxAddresses = 1024; // the oldest entries make room beyond this

    // A proof from `address` did not match, or never came. True when this failure begins a block (the
    // caller logs it once).
    bool failedProof(const std::string &address, double nowMs);
    // False while `address` is blocked.
    bool admits(const std::string &address, double nowMs);
    // True, and counted, when `address` has not asked for consent within the interval.
    bool takeConsentTurn(const std::string &address, double nowMs);

private:
    struct Entry {
        std::vector<double> failures; // within the window, oldest first
        double blockedUntil = 0;
        double blockMs = 0;
        double lastConsent = -1e300;
        double touched = 0;
    };
    Entry &entry(const std::string &address, double nowMs);
    void forget(double nowMs);

    std::mutex mutex_;
    std::map<std::string, Entry> entries_;
};

} // namespace dorv
