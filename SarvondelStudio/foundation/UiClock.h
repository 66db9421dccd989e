#pragma once
#include <functional>
#include <map>
#include <memory>

class QTimer;

namespace dorv {

// The one 20 Hz tick of the user interface. View models hook their periodic refreshes to it, every tick
// or every n-th tick. Main thread only: a call from another thread is a programming error, written to
// "app.log" before the program stops.
class UiClock {
public:
    // The registration handle. Dropping it does not remove the handler.
    class Token {
    public:
        Token() = default;

    private:
        friend class UiClock;
        explicit Token(int id) : id_(id) {}
        int id_ = 0;
    };

    // The application's clock, made on first use.
    static UiClock &shared();

    UiClock();
    ~UiClock();
    UiClock(const UiClock &) = delete;
    UiClock &operator=(const UiClock &) = delete;

    // Calls `fn` on every tick whose number is a multiple of `every` (values below 2 mean every tick),
    // counted from the clock's first tick, not from the registration. The first registration starts the
    // 50 ms timer, which then runs for the clock's whole life, also with no handler left.
    Token add(int every, std::function<void()> fn);
    // Removes the handler; a token already removed is ignored.
    void remove(const Token &token);

    // One tick: the counter goes up by one, then the handlers due run in registration order. A handler
    // removed by an earlier one in the same tick is skipped; one added during a tick first runs on a later
    // tick. The timer calls this; it is public so that tests can step the clock.
    void tick();

private:
    struct Entry {
        int every;
        std::shared_ptr<const std::function<void()>> fn;
    };
    static void requireMainThread(const char *call);

    std::unique_ptr<QTimer> timer_;
    std::map<int, Entry> handlers_;
    int nextId_ = 0;
    long long count_ = 0;
};

} // namespace dorv
