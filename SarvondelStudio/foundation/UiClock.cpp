/*
 * Keeps main-thread handlers keyed by increasing ids in an ordered map, so iteration follows
 * registration order, and drives them from a single 50 ms QTimer made on the first add. tick
 * copies the ids before calling anything, so handlers may add or remove entries safely during the
 * loop.
 */
#include "SarvondelStudio/foundation/UiClock.h"

#include "SarvondelStudio/foundation/Log.h"
#include "SarvondelStudio/foundation/MainThread.h"
#include "SarvondelStudio/foundation/Thread.h"

#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace dorv {

UiClock &UiClock::shared() {
    // Never destroyed: handlers may be removed by objects torn down while the process exits.
    static UiClock *clock = new UiClock();
    return *clock;
}

UiClock::UiClock() = default;
UiClock::~UiClock() = default;

void UiClock::requireMainThread(const char *call) {
    if (isMainThread())
        return;
    std::string message = std::string("UiClock::") + call + " called off the main thread (" + currentThreadName() + ")";
    Log::writeNow("app.log", message);
    std::fprintf(stderr, "%s\n", message.c_str());
    std::abort();
}

UiClock::Token UiClock::add(int every, std::function<void()> fn) {
    requireMainThread("add");
    // Ids start at 1; a default Token holds 0, which matches no handler, so removing it does
    // nothing.
    int id = ++nextId_;
    // Clamping to 1 means the modulo in tick never divides by zero or a negative.
    handlers_[id] = Entry{every >= 2 ? every : 1, std::make_shared<const std::function<void()>>(std::move(fn))};
    if (!timer_) {
        timer_ = std::make_unique<QTimer>();
        timer_->setTimerType(Qt::PreciseTimer);
        timer_->setInterval(50);
        QObject::connect(timer_.get(), &QTimer::timeout, [this] { tick(); });
        timer_->start();
    }
    return Token(id);
}

void UiClock::remove(const Token &token) {
    requireMainThread("remove");
    handlers_.erase(token.id_);
}

void UiClock::tick() {
    ++count_;
    std::vector<int> ids;
    ids.reserve(handlers_.size());
    for (const auto &[id, entry] : handlers_)
        ids.push_back(id);
    for (int id : ids) {
        auto found = handlers_.find(id);
        // Example: every 4 runs on ticks 4, 8 and 12, whatever the tick at which it was added.
        if (found == handlers_.end() || count_ % found->second.every != 0)
            continue;
        auto fn = found->second.fn; // keeps the handler alive if it removes itself
        (*fn)();
    }
}

} // namespace dorv
