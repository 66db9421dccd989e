#include "DorvCore/sync/SyncAcceptGuard.h"

#include <algorithm>

namespace dorv {

SyncAcceptGuard::Entry &SyncAcceptGuard::entry(const std::string &address, double nowMs) {
    if (entries_.size() >= maxAddresses && !entries_.count(address))
        forget(nowMs);
    Entry &found = entries_[address];
    found.touched = nowMs;
    auto stale = std::find_if(found.failures.begin(), found.failures.end(),
                              [&](double at) { return nowMs - at < failureWindowMs; });
    found.failures.erase(found.failures.begin(), stale);
    return found;
}

void SyncAcceptGuard::forget(double nowMs) {
    // Entries that block nobody and count nothing go first.
    for (auto it = entries_.begin(); it != entries_.end();) {
        const Entry &e = it->second;
        bool idle = e.blockedUntil <= nowMs && nowMs - e.lastConsent >= consentIntervalMs &&
                    (e.failures.empty() || nowMs - e.failures.back() >= failureWindowMs);
        it = idle ? entries_.erase(it) : std::next(it);
    }
    // Then the least recently seen, blocked addresses last: a crowd of new askers must not free one.
    while (entries_.size() >= maxAddresses) {
        auto oldest = std::min_element(entries_.begin(), entries_.end(), [&](const auto &a, const auto &b) {
            bool aBlocked = a.second.blockedUntil > nowMs, bBlocked = b.second.blockedUntil > nowMs;
            return aBlocked != bBlocked ? !aBlocked : a.second.touched < b.second.touched;
        });
        entries_.erase(oldest);
    }
}

bool SyncAcceptGuard::failedProof(const std::string &address, double nowMs) {
    std::lock_guard lock(mutex_);
    Entry &e = entry(address, nowMs);
    e.failures.push_back(nowMs);
    if (int(e.failures.size()) < failuresBeforeBlock) {
        e.blockMs = 0;
        return false;
    }
    const bool wasBlocked = e.blockedUntil > nowMs;
    e.blockMs = e.blockMs <= 0 ? firstBlockMs : std::min(maxBlockMs, e.blockMs * 2);
    e.blockedUntil = nowMs + e.blockMs;
    return !wasBlocked;
}

bool SyncAcceptGuard::admits(const std::string &address, double nowMs) {
    std::lock_guard lock(mutex_);
    auto found = entries_.find(address);
    return found == entries_.end() || nowMs >= found->second.blockedUntil;
}

bool SyncAcceptGuard::takeConsentTurn(const std::string &address, double nowMs) {
    std::lock_guard lock(mutex_);
    Entry &e = entry(address, nowMs);
    if (nowMs - e.lastConsent < consentIntervalMs)
        return false;
    e.lastConsent = nowMs;
    return true;
}

} // namespace dorv
