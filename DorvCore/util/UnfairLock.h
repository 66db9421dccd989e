#pragma once
#include <mutex>
#include <type_traits>
#include <utility>

namespace dorv {

// A plain, non-recursive mutual-exclusion lock. Shared by reference by everything it guards;
// it never moves while it exists. Waiting threads are served in no guaranteed order.
class UnfairLock {
public:
    UnfairLock() = default;
    UnfairLock(const UnfairLock&) = delete;
    UnfairLock& operator=(const UnfairLock&) = delete;

    // Waits while another thread holds the lock. Taking it again on the holding thread is a
    // programming error.
    void lock() { mutex_.lock(); }
    // Only the holding thread calls this.
    void unlock() { mutex_.unlock(); }

    // Runs `body` under the lock and returns its result; an exception from `body` releases the
    // lock before it reaches the caller.
    template <typename Body>
    decltype(auto) withLock(Body&& body) {
        std::lock_guard guard(mutex_);
        return std::forward<Body>(body)();
    }

private:
    std::mutex mutex_;
};

// A value that carries its own lock. Every access takes the lock; a compound change made through
// `wrapped()` and `setWrapped()` is two separate steps and can lose a concurrent change, so atomic
// changes go through `mutate`.
template <typename T>
class Locked {
public:
    Locked() = default;
    explicit Locked(T value) : value_(std::move(value)) {}
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

    // A copy of the value, taken under the lock.
    T wrapped() const {
        std::lock_guard guard(lock_);
        return value_;
    }
    // Replaces the whole value under the lock.
    void setWrapped(T value) {
        std::lock_guard guard(lock_);
        value_ = std::move(value);
    }
    // Calls `body` with a copy of the value under the lock; changes to the copy are not stored.
    template <typename Body>
    decltype(auto) read(Body&& body) const {
        std::lock_guard guard(lock_);
        T copy = value_;
        return std::forward<Body>(body)(copy);
    }
    // Calls `body` with exclusive in-place access to the value under the lock.
    template <typename Body>
    decltype(auto) mutate(Body&& body) {
        std::lock_guard guard(lock_);
        return std::forward<Body>(body)(value_);
    }

private:
    mutable std::mutex lock_;
    T value_{};
};

} // namespace dorv
