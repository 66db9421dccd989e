#include "SarvondelStudio/foundation/Signal.h"
#include "SarvondelStudio/foundation/MainThread.h"

#include <QCoreApplication>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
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

TEST(Signal, HandlersRemovedDuringAnEmitStillRunInThatEmit) {
    Signal<> signal;
    std::vector<int> calls;
    SignalToken second;
    auto first = signal.add([&] {
        calls.push_back(1);
        second.cancel();
    });
    second = signal.add([&] { calls.push_back(2); });
    signal.emit(); // works on the list taken when it started
    signal.emit();
    EXPECT_EQ(calls, (std::vector<int>{1, 2, 1}));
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
