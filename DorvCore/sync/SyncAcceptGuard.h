#pragma once
// Who may knock again: an address whose PIN proofs keep failing is refused at accept for a while, the
// failures of all addresses together have a budget per minute, and an address may ask the operator for
// consent only so often. Times are milliseconds of one monotonic clock. Safe on any thread (the listener
// asks from its accept thread, handshakes report from theirs).
#include <deque>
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
    // Entries beyond this make room by forgetting addresses that hold no failure and no block; an address
    // that holds one is never forgotten before its window ends.
    static constexpr std::size_t maxAddresses = 1024;
    // Failures of every address together within a minute; past this, proofs wait (see mayCheckProof).
    static constexpr int failuresPerMinute = 10;
    static constexpr double budgetWindowMs = 60 * 1000;

    // A proof from `address` did not match, or never came. Counted for the address and in the overall
    // budget. True when this failure begins a block (the caller logs it once).
    bool failedProof(const std::string &address, double nowMs);
    // False while `address` is blocked, unless it is the address of the link up now.
    bool admits(const std::string &address, double nowMs);
    // True, and counted, when `address` has not asked for consent within the interval.
    bool takeConsentTurn(const std::string &address, double nowMs);

    // True when a proof from `address` may be checked now: the failures of the last minute are within
    // the budget, or the address is the remembered partner's. A proof that may not be checked waits.
    bool mayCheckProof(const std::string &address, double nowMs);
    // True at most once a minute, when a proof was held back since the last notice (the caller logs it).
    bool takeHoldNotice(double nowMs);

    // The host address of the remembered partner's last link (empty: none); its proofs never wait.
    void setPartnerAddress(const std::string &address);
    // The host address of the control link up now, whose peer has proved the PIN (empty: none); it is
    // admitted even while blocked, so the partner's file connections reach the engine.
    void setLinkedAddress(const std::string &address);

private:
    struct Entry {
        std::vector<double> failures; // within the window, oldest first
        double blockedUntil = 0;
        double blockMs = 0;
        double lastConsent = -1e300;
        double touched = 0;
    };
    // The entry of `address`, made when there is room; null when every entry holds a failure or a block.
    Entry *entry(const std::string &address, double nowMs);
    void forget(double nowMs);
    bool budgetSpent(double nowMs);

    std::mutex mutex_;
    std::map<std::string, Entry> entries_;
    std::deque<double> recentFailures_; // the newest failures of all addresses, at most the budget's count
    std::string partnerAddress_;
    std::string linkedAddress_;
    bool held_ = false; // a proof waited since the last notice
    double lastHoldNotice_ = -1e300;
};

} // namespace dorv
