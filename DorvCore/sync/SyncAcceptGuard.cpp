/*
 * Throttles incoming link attempts by address, with every public call taking the one mutex.
 * failedProof records a proof failure both in a global recent-failure list and in a per-address
 * entry. Enough failures inside the window block the address for a time that doubles on each
 * repeat, and admits honours that block. takeConsentTurn spaces out consent requests.
 * mayCheckProof refuses proof checks once the global budget is spent and marks the hold, which
 * takeHoldNotice reports at most once per window. The table holds at most maxAddresses entries,
 * and forget prunes it.
 */
#include "DorvCore/sync/SyncAcceptGuard.h"

#include <algorithm>

namespace dorv {

namespace {

// An entry holds something while its block is running or while any failure is younger than
// failureWindowMs.
bool holdsSomething(double blockedUntil, const std::vector<double> &failures, double nowMs) {
    return blockedUntil > nowMs || std::any_of(failures.begin(), failures.end(), [&](double at) {
               return nowMs - at < SyncAcceptGuard::failureWindowMs;
           });
}

} // namespace

// A new address in a full table first triggers a prune. If the table is still full, the address
// gets no entry and null is returned.
SyncAcceptGuard::Entry *SyncAcceptGuard::entry(const std::string &address, double nowMs) {
    if (entries_.size() >= maxAddresses && !entries_.count(address))
        forget(nowMs);
    if (entries_.size() >= maxAddresses && !entries_.count(address))
        return nullptr;
    Entry &found = entries_[address];
    found.touched = nowMs;
    // The failures are in time order because they are pushed with the current time. The first
    // recent one marks where the stale prefix ends. Example: with a 60 s window at 100 s, failures
    // at 10 s and 70 s leave only 70 s.
    auto stale = std::find_if(found.failures.begin(), found.failures.end(),
                              [&](double at) { return nowMs - at < failureWindowMs; });
    found.failures.erase(found.failures.begin(), stale);
    return &found;
}

void SyncAcceptGuard::forget(double nowMs) {
    // Entries that block nobody and count nothing go first.
    for (auto it = entries_.begin(); it != entries_.end();) {
        const Entry &e = it->second;
        const bool idle =
            !holdsSomething(e.blockedUntil, e.failures, nowMs) && nowMs - e.lastConsent >= consentIntervalMs;
        it = idle ? entries_.erase(it) : std::next(it);
    }
    // Then the least recently seen of those that only remember a consent request. An address with a
    // failure or a block stays: were it dropped, a crowd of addresses could each start its count afresh.
    while (entries_.size() >= maxAddresses) {
        auto oldest = entries_.end();
        for (auto it = entries_.begin(); it != entries_.end(); ++it)
            if (!holdsSomething(it->second.blockedUntil, it->second.failures, nowMs) &&
                (oldest == entries_.end() || it->second.touched < oldest->second.touched))
                oldest = it;
        if (oldest == entries_.end())
            return;
        entries_.erase(oldest);
    }
}

bool SyncAcceptGuard::budgetSpent(double nowMs) {
    while (!recentFailures_.empty() && nowMs - recentFailures_.front() >= budgetWindowMs)
        recentFailures_.pop_front();
    // Spent once failuresPerMinute failures fall within the last budgetWindowMs.
    return int(recentFailures_.size()) >= failuresPerMinute;
}

bool SyncAcceptGuard::failedProof(const std::string &address, double nowMs) {
    std::lock_guard lock(mutex_);
    recentFailures_.push_back(nowMs);
    // Only whether the count reaches failuresPerMinute matters, so older entries beyond that are
    // dropped.
    while (int(recentFailures_.size()) > failuresPerMinute)
        recentFailures_.pop_front();
    Entry *e = entry(address, nowMs);
    if (!e)
        return false; // counted in the budget only: every place holds an address with failures
    e->failures.push_back(nowMs);
    // Below the threshold, the block length resets, so after a quiet window the next block starts
    // again at firstBlockMs.
    if (int(e->failures.size()) < failuresBeforeBlock) {
        e->blockMs = 0;
        return false;
    }
    const bool wasBlocked = e->blockedUntil > nowMs;
    // The block length doubles on each block at or past the threshold: firstBlockMs, then twice
    // that, up to maxBlockMs.
    e->blockMs = e->blockMs <= 0 ? firstBlockMs : std::min(maxBlockMs, e->blockMs * 2);
    e->blockedUntil = nowMs + e->blockMs;
    // True only when this failure starts a block; extending a block already running returns false.
    return !wasBlocked;
}

bool SyncAcceptGuard::admits(const std::string &address, double nowMs) {
    std::lock_guard lock(mutex_);
    // The linked partner's address is admitted even while blocked.
    if (!linkedAddress_.empty() && address == linkedAddress_)
        return true;
    auto found = entries_.find(address);
    // An address without an entry has never been blocked and is admitted.
    return found == entries_.end() || nowMs >= found->second.blockedUntil;
}

bool SyncAcceptGuard::takeConsentTurn(const std::string &address, double nowMs) {
    std::lock_guard lock(mutex_);
    Entry *e = entry(address, nowMs);
    // A full table that yields no entry refuses the consent turn.
    if (!e || nowMs - e->lastConsent < consentIntervalMs)
        return false;
    e->lastConsent = nowMs;
    return true;
}

bool SyncAcceptGuard::mayCheckProof(const std::string &address, double nowMs) {
    std::lock_guard lock(mutex_);
    // The known partner's address bypasses the global budget.
    if (!partnerAddress_.empty() && address == partnerAddress_)
        return true;
    if (!budgetSpent(nowMs))
        return true;
    // Remembers the refusal so that takeHoldNotice can report it.
    held_ = true;
    return false;
}

bool SyncAcceptGuard::takeHoldNotice(double nowMs) {
    std::lock_guard lock(mutex_);
    // Requires a refusal since the last notice and at least budgetWindowMs since that notice.
    if (!held_ || nowMs - lastHoldNotice_ < budgetWindowMs)
        return false;
    held_ = false;
    lastHoldNotice_ = nowMs;
    return true;
}

void SyncAcceptGuard::setPartnerAddress(const std::string &address) {
    std::lock_guard lock(mutex_);
    partnerAddress_ = address;
}

void SyncAcceptGuard::setLinkedAddress(const std::string &address) {
    std::lock_guard lock(mutex_);
    linkedAddress_ = address;
}

} // namespace dorv
