#pragma once
// Runs `handler` on every emission of `signal` for as long as `owner` lives: the subscription ends when
// the owner is destroyed, and a handler queued before that does nothing afterwards. Main thread only.
#include "SarvondelStudio/foundation/Signal.h"

#include <QObject>
#include <QPointer>

#include <functional>

namespace dorv {

inline void watch(QObject *owner, Signal<> &signal, std::function<void()> handler) {
    QPointer<QObject> guard(owner);
    SignalToken token = signal.add([guard, handler = std::move(handler)] {
        if (guard)
            handler();
    });
    QObject::connect(owner, &QObject::destroyed, [token]() mutable { token.cancel(); });
}

} // namespace dorv
