#include "SarvondelStudio/foundation/Signal.h"
#include "SarvondelStudio/foundation/MainThread.h"

#include <QCoreApplication>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace dorv;

TEST(Signal, CallsHandlersInRegistrationOrderWithThePayload) {
    Signal<int, std::string> signal;
    std::vector<std::string> calls;
    std::vector<SignalToken> tokens;
    for (int i = 0; i < 3; ++i)
        tokens.push_back(signal.add(
            [&, i](int n, const std::string &s) { calls.push_back(std::to_string(i) + ":" + std::to_string(n) + s); }));
    signal.emit(7, "x");
    EXPECT_EQ(calls, (std::vector<std::string>{"0:7x", "1:7x", "2:7x"}));

    Signal<> empty;
    empty.emit(); // no handlers: nothing happens
}

TEST(Signal, AHandlerThatCancelsItselfStopsOnlyItself) {
    Signal<> signal;
    std::vector<int> calls;
    SignalToken self;
    auto first = signal.add([&] { calls.push_back(1); });
    self = signal.add([&] {
        calls.push_back(2);
        self.cancel();
    });
    auto third = signal.add([&] { calls.push_back(3); });

    signal.emit();
    signal.emit();
    EXPECT_EQ(calls, (std::vector<int>{1, 2, 3, 1, 3}));
    EXPECT_FALSE(self.armed());
    EXPECT_TRUE(first.armed());
}

TEST(Signal, AHandlerCancelledDuringAnEmitIsNotCalledByIt) {
    Signal<int> signal;
    std::vector<int> calls;
    SignalToken second, third;
    auto first = signal.add([&](int depth) {
        calls.push_back(1);
        if (depth == 0)
            second.cancel();
    });
    second = signal.add([&](int) { calls.push_back(2); });
    // A nested emit that cancels a handler the outer emit has not reached yet.
    auto nested = signal.add([&](int depth) {
        calls.push_back(3);
        if (depth == 0)
            signal.emit(1);
        else
            third.cancel();
    });
    third = signal.add([&](int) { calls.push_back(4); });
    auto last = signal.add([&](int) { calls.push_back(5); });
    signal.emit(0);
    EXPECT_EQ(calls, (std::vector<int>{1, 3, 1, 3, 5, 5}));
    calls.clear();
    signal.emit(2);
    EXPECT_EQ(calls, (std::vector<int>{1, 3, 5}));
}

// A view that subscribes with a raw `this` and cancels in its destructor, destroyed by a handler that runs
// before its own in the same emit (as a panel deletes its page when the project changes).
TEST(Signal, ASubscriberDestroyedByAnEarlierHandlerOfTheSameEmitIsNotCalled) {
    struct Subscriber {
        Subscriber(Signal<> &signal, std::vector<std::string> &log) : log(log) {
            token = signal.add([this] { this->log.push_back(name); });
        }
        ~Subscriber() { token.cancel(); }
        std::vector<std::string> &log;
        std::string name = "subscriber";
        SignalToken token;
    };
    Signal<> signal;
    std::vector<std::string> log;
    std::unique_ptr<Subscriber> subscriber;
    auto owner = signal.add([&] {
        log.push_back("owner");
        subscriber.reset();
    });
    subscriber = std::make_unique<Subscriber>(signal, log);
    auto after = signal.add([&] { log.push_back("after"); });
    signal.emit();
    EXPECT_EQ(log, (std::vector<std::string>{"owner", "after"}));
}

// Cancelled on one thread while another keeps emitting: the emit in progress may still call the handler,
// but none that starts after cancel() has returned does.
TEST(Signal, NoEmitStartedAfterACancelOnAnotherThreadCallsTheHandler) {
    Signal<> signal;
    std::atomic<long> calls{0};
    std::atomic<long> emits{0};
    std::atomic<bool> stop{false};
    SignalToken token = signal.add([&] { ++calls; });
    std::thread worker([&] {
        while (!stop) {
            signal.emit();
            ++emits;
        }
    });
    auto reach = [&](long count) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (emits < count && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        return emits >= count;
    };
    ASSERT_TRUE(reach(100));
    token.cancel();
    const long cancelledAt = emits;
    // The emit running when cancel() returned is over once one more has finished.
    EXPECT_TRUE(reach(cancelledAt + 1));
    const long called = calls;
    EXPECT_TRUE(reach(cancelledAt + 1000));
    stop = true;
    worker.join();
    EXPECT_EQ(calls.load(), called);
}

TEST(Signal, TokensCancelOnceAndOnlyWhenAsked) {
    int calls = 0;
    auto signal = std::make_unique<Signal<>>();
    {
        SignalToken dropped = signal->add([&] { ++calls; });
    } // dropping the token keeps the handler
    SignalToken token = signal->add([&] { calls += 10; });
    SignalToken copy = token;
    signal->emit();
    EXPECT_EQ(calls, 11);

    copy.cancel(); // a copy spends the shared state
    EXPECT_FALSE(token.armed());
    token.cancel();
    signal->emit();
    EXPECT_EQ(calls, 12);

    SignalToken late = signal->add([&] { ++calls; });
    signal.reset();
    late.cancel(); // the signal is gone: nothing to do
    late.cancel();
    SignalToken().cancel();
}

TEST(Signal, HandlersMayAddAndEmitOnTheSameSignal) {
    Signal<int> signal;
    std::vector<int> seen;
    std::vector<SignalToken> tokens;
    tokens.push_back(signal.add([&](int depth) {
        seen.push_back(depth);
        if (depth == 0) {
            tokens.push_back(signal.add([&](int d) { seen.push_back(100 + d); }));
            signal.emit(1);
        }
    }));
    signal.emit(0);
    // The handler added during the first emit is not part of it, but of the nested one.
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 101}));
}

TEST(Signal, EmitOnMainDeliversLaterOnTheMainThreadInCallOrder) {
    Signal<int> signal;
    std::vector<int> seen;
    std::vector<bool> onMain;
    auto token = signal.add([&](int v) {
        seen.push_back(v);
        onMain.push_back(isMainThread());
    });

    signal.emitOnMain(1);
    EXPECT_TRUE(seen.empty()); // queued even when called on the main thread
    std::thread worker([&] {
        for (int i = 2; i <= 50; ++i)
            signal.emitOnMain(i);
    });
    worker.join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return seen.size() == 50; }, 5000));
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(seen[i], i + 1);
    EXPECT_EQ(std::count(onMain.begin(), onMain.end(), true), 50);
}

TEST(Signal, AQueuedDeliveryOutlivesTheSignalAndKeepsItsPayload) {
    auto signal = std::make_unique<Signal<std::string>>();
    std::string seen;
    auto token = signal->add([&](const std::string &text) { seen = text; });
    {
        std::string payload = "still here";
        signal->emitOnMain(payload);
    }
    signal.reset();
    EXPECT_TRUE(QTest::qWaitFor([&] { return seen == "still here"; }, 5000));
}

TEST(Signal, SurvivesConcurrentEmitsAddsAndCancels) {
    Signal<int> signal;
    std::atomic<long> total{0};
    std::atomic<bool> stop{false};
    auto keep = signal.add([&](int v) { total += v; });
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i)
                signal.emit(1);
        });
    threads.emplace_back([&] {
        while (!stop) {
            auto token = signal.add([&](int) {});
            token.cancel();
        }
    });
    for (int t = 0; t < 3; ++t)
        threads[t].join();
    stop = true;
    threads.back().join();
    EXPECT_EQ(total.load(), 60000);
}
