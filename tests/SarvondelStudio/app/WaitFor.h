#pragma once
// Waiting for a condition inside a GoogleTest body: runs the event loop until `done` holds or the
// deadline passes, and answers whether it held (QTRY_* would only leave the test body on a time-out).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#include <functional>

namespace dorv::test {

inline bool waitFor(const std::function<bool()> &done, int timeoutMs = 10000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QTest::qWait(10);
    }
    return true;
}

} // namespace dorv::test
