/*
 * Tests SyncConnection over a real loopback TCP pair: the connection sits on one end, and the test
 * drives the other end as a raw socket through FrameCodec and FrameDecoder. Seen records, under a
 * mutex, what the connection's threads hand to onMessage and onClosed. The tests follow the order
 * connect or create, then optionally admit or set limits, start on SyncThreads, send, close, and
 * finally waitFinished. Between them they cover sequence and term stamping, automatic pongs, the
 * admission frame limit, muting, queue limits, flush and closeAfterSending time-outs, reader
 * back-pressure and when the descriptor is released.
 */
#include "DorvCore/sync/SyncConnection.h"
#include "DorvCore/json/DotNetJson.h"
#include "DorvCore/sync/SwapMessages.h"
#include "DorvCore/sync/SyncJson.h"
#include "DorvCore/sync/SyncSocket.h"
#include "DorvCore/sync/SyncThreads.h"
#include "SyncNetTestSupport.h"
#include "core/CoreWait.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <mutex>

using namespace dorv;
using namespace dorv::test;

namespace {

// What the owner of a connection saw.
struct Seen {
    // Guards both vectors, because the callbacks run on the connection's threads while the test
    // reads from its own thread.
    std::mutex mutex;
    std::vector<SyncEnvelope> messages;
    std::vector<std::string> closes;

    // Pair calls this right after connecting and before any start, so no message or close can
    // arrive before the callbacks are set.
    void wire(SyncConnection &connection) {
        connection.onMessage = [this](SyncConnection &, const SyncEnvelope &envelope, double) {
            std::lock_guard lock(mutex);
            messages.push_back(envelope);
        };
        connection.onClosed = [this](SyncConnection &, const std::string &reason) {
            std::lock_guard lock(mutex);
            closes.push_back(reason);
        };
    }
    std::size_t messageCount() {
        std::lock_guard lock(mutex);
        return messages.size();
    }
    // Returns a copy taken under the lock, so the caller can compare it without racing the reader
    // thread.
    std::vector<std::string> closeReasons() {
        std::lock_guard lock(mutex);
        return closes;
    }
};

// A control connection on one end of a loopback pair and a raw socket on the other.
struct Pair {
    SyncThreads threads; // joined last, once the connection is closed
    LoopbackServer server;
    std::shared_ptr<SyncConnection> connection;
    // -1 means the test already closed this end; the destructor then skips closing it again.
    int raw = -1;
    Seen seen;
    FrameDecoder rawDecoder;
    std::vector<std::pair<int, std::string>> rawFrames;

    // The connection dials the loopback server, and accept() yields the raw descriptor for the
    // same TCP link.
    Pair() {
        connection = SyncConnection::connect("127.0.0.1", server.port, 3000, SystemMonotonicClock::shared());
        raw = server.accept();
        seen.wire(*connection);
    }
    // The destructor closes and waits for the connection's threads before the members are
    // destroyed. Because threads is declared first, it is destroyed last.
    ~Pair() {
        connection->close("fim do teste");
        connection->waitFinished(10000);
        if (raw >= 0)
            ::close(raw);
    }
    // Wraps the JSON in a JSON-kind frame, exactly as a peer would send it.
    void sendRaw(const std::string &json) { writeAll(raw, FrameCodec::encode(FrameCodec::kindJson, json)); }
    // Reads frames from the raw side until `count` have arrived or the time-out passed.
    bool readFrames(std::size_t count, int timeoutMs = 10000) {
        return waitUntil(
            [&] {
                // The decoder keeps partial frames between polls, so a frame split across short
                // reads is still assembled whole.
                std::string got = readFor(raw, 20);
                rawDecoder.feed(got, [&](std::uint8_t kind, std::string payload) {
                    rawFrames.emplace_back(kind, std::move(payload));
                });
                return rawFrames.size() >= count;
            },
            timeoutMs);
    }
};

// The sequence number 1 is fixed; the tests only use t1 to match the answer.
std::string ping(double t1) {
    return SyncEnvelope::encode(SyncMessageType::ping, 1, 0, 0, PingBody{t1});
}

} // namespace

TEST(SyncConnection, NumbersMessagesAndAnswersPingsItself) {
    Pair pair;
    // The term callback's value, 7, is stamped on every outgoing envelope, as the Auth frame's
    // term shows below.
    pair.connection->term = [] { return std::int64_t(7); };
    // Without admit, pings go unanswered (see BeforeAdmission…), so this test admits first.
    pair.connection->admit();
    pair.connection->start(pair.threads);
    pair.connection->send(SyncMessageType::auth, AuthBody{"p"});
    pair.sendRaw(ping(1234.5));
    pair.sendRaw(R"({"Type":"Ping","Seq":2,"Body":"not a ping"})");
    pair.sendRaw(SyncEnvelope::encode(SyncMessageType::bye, 3, 0, 0, ByeBody{}));
    // Only the Bye reaches the owner: neither the good ping nor the one with a non-ping body
    // counts as a message.
    ASSERT_TRUE(waitUntil([&] { return pair.seen.messageCount() == 1; }));
    ASSERT_TRUE(pair.readFrames(2));
    // The 300 ms wait shows that no third frame follows, i.e. the malformed ping got no Pong.
    EXPECT_FALSE(pair.readFrames(3, 300)) << "an undecodable ping was answered";

    auto first = SyncEnvelope::decode(pair.rawFrames[0].second);
    EXPECT_EQ(first.type(), "Auth");
    EXPECT_EQ(first.seq(), 1);
    EXPECT_EQ(first.term(), 7);
    auto pong = SyncEnvelope::decode(pair.rawFrames[1].second);
    EXPECT_EQ(pong.type(), "Pong");
    // The Pong carries seq 2, the connection's own counter after the Auth, not the ping's seq 1.
    EXPECT_EQ(pong.seq(), 2);
    auto body = pong.body<PongBody>();
    ASSERT_TRUE(body);
    EXPECT_EQ(body->t1, 1234.5);
    // t2 and t3 are filled in by this side when it answers, and t3 is never earlier than t2.
    EXPECT_LE(body->t2, body->t3);
    EXPECT_GT(body->wallUtcMs, 1'600'000'000'000);
    EXPECT_EQ(pair.seen.messages[0].type(), "Bye"); // pings never reach the owner
}

TEST(SyncConnection, ClosesOnWhatItCannotReadButIgnoresDataFrames) {
    struct Case {
        const char *name;
        std::string bytes;
        std::int64_t maxFrame;
        std::string reason; // empty: the connection stays open
    };
    const std::vector<Case> cases{
        {"data frame", FrameCodec::encodeData(0, "abc"), FrameDecoder::defaultMaxFrame, ""},
        {"no envelope", FrameCodec::encode(1, "[1]"), FrameDecoder::defaultMaxFrame, "?"},
        {"over the limit", std::string("\x01\x00\x00\x11", 4), FrameDecoder::defaultMaxFrame,
         "Quadro inválido na sincronia (16777233 bytes)."},
        {"70 KiB before admission", FrameCodec::encode(1, std::string(70 * 1024, ' ')), SyncProtocol::maxHandshakeFrame,
         "Quadro inválido na sincronia (71681 bytes)."},
    };
    for (const auto &c : cases) {
        Pair pair;
        // The limit is set before start, so it applies from the first frame read.
        pair.connection->setMaxFrame(c.maxFrame);
        pair.connection->start(pair.threads);
        writeAll(pair.raw, c.bytes);
        if (c.reason.empty()) {
            // A Bye sent after the bytes proves the reader went past them, rather than stalling.
            pair.sendRaw(SyncEnvelope::encode("Bye", 1, 0, 0, ByeBody{}));
            EXPECT_TRUE(waitUntil([&] { return pair.seen.messageCount() == 1; })) << c.name;
            EXPECT_FALSE(pair.connection->isClosed()) << c.name;
            continue;
        }
        ASSERT_TRUE(waitUntil([&] { return !pair.seen.closeReasons().empty(); })) << c.name;
        if (c.reason != "?") {
            EXPECT_EQ(pair.seen.closeReasons()[0], c.reason) << c.name;
        }
        // On a close, the raw end sees the socket shut, and nothing was delivered to the owner.
        EXPECT_TRUE(peerClosed(pair.raw)) << c.name;
        EXPECT_EQ(pair.seen.messageCount(), 0u) << c.name;
    }
}

TEST(SyncConnection, ReportsItsCloseOnceAndThenSendsNothing) {
    Pair pair;
    pair.connection->start(pair.threads);
    ::shutdown(pair.raw, SHUT_WR);
    ASSERT_TRUE(waitUntil([&] { return !pair.seen.closeReasons().empty(); }));
    // The close and send after the peer's close must leave exactly one reason and an empty queue.
    pair.connection->close("again");
    pair.connection->send("Auth", AuthBody{});
    EXPECT_EQ(pair.seen.closeReasons(), std::vector<std::string>{"conexão encerrada pelo outro computador"});
    EXPECT_TRUE(pair.connection->isClosed());
    EXPECT_EQ(pair.connection->queuedBytes(), 0);
}

TEST(SyncConnection, DeliversPendingFramesFirstAndInOrder) {
    Pair pair;
    // Pending frames are handled before anything read from the socket, and in order. Here the
    // invalid JSON and the data frame are skipped without closing, while the unadmitted ping is
    // passed to the owner as "Ping".
    std::vector<SyncConnection::Frame> pending{
        {1, SyncEnvelope::encode("Hello", 1, 0, 0, HelloBody{})},
        {1, "not json"},
        {2, "data"},
        {1, ping(5)},
    };
    // This Auth is already waiting in the socket before start, yet it arrives after all pending
    // frames.
    pair.sendRaw(SyncEnvelope::encode("Auth", 3, 0, 0, AuthBody{"x"}));
    pair.connection->start(pair.threads, pending);
    ASSERT_TRUE(waitUntil([&] { return pair.seen.messageCount() == 3; }));
    std::vector<std::string> types;
    for (const auto &message : pair.seen.messages)
        types.push_back(message.type());
    EXPECT_EQ(types, (std::vector<std::string>{"Hello", "Ping", "Auth"}));
}

TEST(SyncConnection, BeforeAdmissionPingsGoUnansweredAndFramesStaySmall) {
    Pair pair;
    pair.connection->start(pair.threads);
    // Until admit, frames are capped at maxHandshakeFrame.
    EXPECT_EQ(pair.connection->maxFrame(), SyncProtocol::maxHandshakeFrame);
    pair.sendRaw(ping(1));
    pair.sendRaw(SyncEnvelope::encode("Hello", 1, 0, 0, HelloBody{}));
    ASSERT_TRUE(waitUntil([&] { return pair.seen.messageCount() == 1; }));
    // A ping that arrived before admission gets no Pong, and it is not delivered either, since the
    // only message is the Hello.
    EXPECT_FALSE(pair.readFrames(1, 300)) << "a ping was answered before admission";
    EXPECT_EQ(pair.seen.messages[0].type(), "Hello");

    pair.connection->admit();
    EXPECT_EQ(pair.connection->maxFrame(), FrameDecoder::defaultMaxFrame);
    pair.sendRaw(ping(2));
    // A 100 KiB Auth, over the 70 KiB that closed an unadmitted connection above, is accepted once
    // admitted.
    pair.sendRaw(SyncEnvelope::encode("Auth", 1, 0, 0, AuthBody{std::string(100 * 1024, 'p')}));
    ASSERT_TRUE(pair.readFrames(1));
    EXPECT_EQ(SyncEnvelope::decode(pair.rawFrames[0].second).type(), "Pong");
    EXPECT_TRUE(waitUntil([&] { return pair.seen.messageCount() == 2; }));
    EXPECT_FALSE(pair.connection->isClosed());
}

TEST(SyncConnection, MutedConnectionNeitherAnswersNorDeliversNorHears) {
    Pair pair;
    pair.connection->admit();
    pair.connection->muted = true;
    pair.connection->start(pair.threads);
    // While muted, lastHeard stays where it was, even though frames keep arriving.
    double heard = pair.connection->lastHeard();
    pair.sendRaw(ping(1));
    pair.sendRaw(SyncEnvelope::encode("Bye", 1, 0, 0, ByeBody{}));
    EXPECT_FALSE(pair.readFrames(1, 500));
    EXPECT_EQ(pair.seen.messageCount(), 0u);
    EXPECT_EQ(pair.connection->lastHeard(), heard);
    // After unmuting, the next ping is answered and lastHeard moves on.
    pair.connection->muted = false;
    pair.sendRaw(ping(2));
    EXPECT_TRUE(pair.readFrames(1));
    EXPECT_GT(pair.connection->lastHeard(), heard);
}

TEST(SyncConnection, AQueueOverItsByteLimitClosesTheConnection) {
    Pair pair;
    // Nothing is written before start, so the queue fills exactly as sent.
    pair.connection->send("Auth", AuthBody{"0123456789"});
    pair.connection->send("Auth", AuthBody{"0123456789"});
    const std::int64_t two = pair.connection->queuedBytes();
    pair.connection->maxQueuedBytes = two;
    pair.connection->send("Auth", AuthBody{"0123456789"}); // exactly at the limit: still taken
    const std::int64_t three = pair.connection->queuedBytes();
    EXPECT_GT(three, two);
    pair.connection->send("Auth", AuthBody{"0123456789"}); // over it: dropped
    EXPECT_EQ(pair.connection->queuedBytes(), three);
    // The dropped send does not close the connection at once. The close with "fila de envio cheia"
    // is only reported after start.
    EXPECT_FALSE(pair.connection->isClosed());
    pair.connection->start(pair.threads);
    ASSERT_TRUE(waitUntil([&] { return !pair.seen.closeReasons().empty(); }));
    EXPECT_EQ(pair.seen.closeReasons()[0], "fila de envio cheia");
}

TEST(SyncConnection, FlushWaitsForTheQueueWithinItsTimeOut) {
    Pair pair;
    pair.connection->start(pair.threads);
    // With nothing queued, flush returns well before its 500 ms.
    EXPECT_LT(test::secondsLessCoreWait([&] { pair.connection->flush(500); }), 0.4);
    // The peer stops reading: the queue cannot drain, flush gives up after its time-out.
    pair.connection->maxQueuedBytes = 64 * 1024 * 1024;
    for (int i = 0; i < 400; ++i) // more than any socket buffers take in
        pair.connection->send("Auth", AuthBody{std::string(60000, 'x')});
    const auto started = std::chrono::steady_clock::now();
    pair.connection->flush(300);
    // The raw side never reads, so flush runs out its full 300 ms and bytes stay queued.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(290));
    EXPECT_GT(pair.connection->queuedBytes(), 0);
}

TEST(SyncConnection, ClosesItsDescriptorOnlyAfterBothThreadsEnded) {
    // Threads of connections closed by earlier tests end on their own; wait for them first.
    ASSERT_TRUE(waitUntil([] { return threadsNamed("Dorv sync read") == 0; }));
    const int readersBefore = 0;
    LoopbackServer server;
    int fd = SyncSocket::connect("127.0.0.1", server.port, 3000);
    int raw = server.accept();
    // The descriptor's target is recorded so that a change after close shows the fd was released,
    // even if its number is reused.
    const std::string target = descriptorTarget(fd);
    SyncThreads threads;
    {
        auto connection = SyncConnection::create(fd, SystemMonotonicClock::shared());
        connection->start(threads);
        EXPECT_TRUE(waitUntil([&] { return threadsNamed("Dorv sync read") == readersBefore + 1; }));
        connection->close("fim");
        // The descriptor is checked only after waitFinished, when both threads have ended.
        ASSERT_TRUE(connection->waitFinished(10000));
    }
    EXPECT_NE(descriptorTarget(fd), target);
    EXPECT_TRUE(waitUntil([&] { return threadsNamed("Dorv sync read") == readersBefore; }));
    EXPECT_TRUE(peerClosed(raw));
    ::close(raw);

    // Never started: released, it closes its socket.
    fd = SyncSocket::connect("127.0.0.1", server.port, 3000);
    raw = server.accept();
    const std::string unstarted = descriptorTarget(fd);
    // A connection that was never started still closes its socket when its last owner releases it.
    SyncConnection::create(fd, SystemMonotonicClock::shared()).reset();
    EXPECT_NE(descriptorTarget(fd), unstarted);
    EXPECT_TRUE(peerClosed(raw));
    ::close(raw);
}

TEST(SyncConnection, CloseAfterSendingNeverWaitsForThePeer) {
    struct Case {
        const char *name;
        bool peerReads;
    };
    for (const auto &c : {Case{"peer reads", true}, Case{"peer reads nothing", false}}) {
        SCOPED_TRACE(c.name);
        Pair pair;
        pair.connection->start(pair.threads);
        pair.connection->maxQueuedBytes = 64 * 1024 * 1024;
        // With a reading peer, one small Reject is enough. Without one, 400 × 60 000 bytes fill
        // the socket buffers, so the queue cannot drain.
        const int count = c.peerReads ? 1 : 400; // without a reader, more than the socket buffers take in
        for (int i = 0; i < count; ++i)
            pair.connection->send("Reject", AuthBody{std::string(c.peerReads ? 10 : 60000, 'x')});
        // Returns at once with the connection ending. It closes with "recusada" when the queue
        // empties or the time-out passes.
        pair.connection->closeAfterSending("recusada", c.peerReads ? 400 : 3000);
        EXPECT_TRUE(pair.connection->isEnding());
        // A queue nobody reads cannot leave: a call that waited for it would return with the connection
        // closed, this one returns long before its time-out.
        if (!c.peerReads)
            EXPECT_FALSE(pair.connection->isClosed());
        // Once ending, sends are refused; with a reading peer, exactly one frame, the Reject,
        // reaches the raw side.
        pair.connection->send("Auth", AuthBody{"late"}); // nothing more is queued
        if (c.peerReads) {
            ASSERT_TRUE(pair.readFrames(1));
            EXPECT_EQ(SyncEnvelope::decode(pair.rawFrames[0].second).type(), "Reject");
            EXPECT_TRUE(peerClosed(pair.raw));
            EXPECT_EQ(pair.rawFrames.size(), 1u);
        }
        // Closed once the queue left or, at the latest, at its time-out.
        ASSERT_TRUE(waitUntil([&] { return !pair.seen.closeReasons().empty(); }));
        EXPECT_EQ(pair.seen.closeReasons(), std::vector<std::string>{"recusada"});
    }
}

TEST(SyncConnection, AnOwnerBehindPausesTheReader) {
    Pair pair;
    std::vector<std::size_t> sizes;
    std::mutex mutex;
    pair.connection->onMessage = [&](SyncConnection &, const SyncEnvelope &envelope, double) {
        std::lock_guard lock(mutex);
        sizes.push_back(envelope.raw().size());
    };
    // Caps the messages handed to the owner but not yet handled at maxWaitingMessages; beyond
    // that, the reader pauses.
    pair.connection->limitWaiting();
    pair.connection->start(pair.threads);
    auto delivered = [&] {
        std::lock_guard lock(mutex);
        return sizes.size();
    };
    // Far more messages than may wait; the owner handles none of them for now.
    std::string burst;
    for (int i = 0; i < 600; ++i)
        burst += FrameCodec::encode(FrameCodec::kindJson, SyncEnvelope::encode("Live", i, 0, 0, AuthBody{"x"}));
    ASSERT_TRUE(writeAll(pair.raw, burst));
    ASSERT_TRUE(waitUntil([&] { return delivered() == std::size_t(SyncConnection::maxWaitingMessages); }));
    // Nothing beyond the bound arrives while the owner stays behind.
    EXPECT_FALSE(waitUntil([&] { return delivered() > std::size_t(SyncConnection::maxWaitingMessages); }, 300));
    // Each handled message lets one more through.
    for (int i = 0; i < 10; ++i)
        pair.connection->handled(sizes[std::size_t(i)]);
    ASSERT_TRUE(waitUntil([&] { return delivered() == std::size_t(SyncConnection::maxWaitingMessages) + 10; }));
    // Closing releases a paused reader.
    pair.connection->close("fim");
    // close wakes a reader paused by the cap, so waitFinished can return.
    EXPECT_TRUE(pair.connection->waitFinished(10000));
}

TEST(SyncConnection, FramesFromManyThreadsLeaveWholeAndInOrderAlsoPastAFullSocket) {
    // The first message is larger than the socket takes at once, so it leaves partly from the
    // sender's thread and partly from the writer while the others queue or go straight out.
    Pair pair;
    pair.connection->start(pair.threads);
    // 6 MiB is more than the socket takes at once, so the later sends have to wait behind or
    // interleave with it.
    pair.connection->send(SyncMessageType::auth, AuthBody{std::string(6 * 1024 * 1024, 'x')});
    constexpr int threads = 4;
    constexpr int each = 200;
    std::vector<std::thread> senders;
    for (int t = 0; t < threads; ++t)
        senders.emplace_back([&, t] {
            for (int n = 0; n < each; ++n)
                pair.connection->send(SyncMessageType::auth, AuthBody{std::to_string(t) + "-" + std::to_string(n)});
        });
    for (auto &sender : senders)
        sender.join();
    ASSERT_TRUE(pair.readFrames(1 + threads * each, 30000));
    EXPECT_EQ(pair.rawFrames.size(), std::size_t(1 + threads * each));
    EXPECT_EQ(SyncEnvelope::decode(pair.rawFrames[0].second).body<AuthBody>()->proof.size(), 6u * 1024 * 1024);
    std::vector<int> next(threads, 0);
    // Frames from different threads may interleave, but each thread's numbers must arrive whole
    // and consecutive: next tracks the expected number per thread.
    for (std::size_t i = 1; i < pair.rawFrames.size(); ++i) {
        const std::string proof = SyncEnvelope::decode(pair.rawFrames[i].second).body<AuthBody>()->proof;
        const int t = std::stoi(proof.substr(0, proof.find('-')));
        EXPECT_EQ(proof, std::to_string(t) + "-" + std::to_string(next[std::size_t(t)]++)) << "frame " << i;
    }
    EXPECT_TRUE(pair.seen.closeReasons().empty());
}

TEST(SyncConnection, APeerIsHeardLastWhenItSpokeNotWhenItsCloseOrResetCame) {
    for (const bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "reset" : "close");
        Pair pair;
        pair.connection->admit();
        pair.connection->start(pair.threads);
        pair.sendRaw(SyncEnvelope::encode("Bye", 1, 0, 0, ByeBody{}));
        ASSERT_TRUE(waitUntil([&] { return pair.seen.messageCount() == 1; }));
        const double spoke = pair.connection->lastHeard();
        // Waiting past 100 ms means a lastHeard set at the close or reset would differ measurably
        // from the Bye's time.
        ASSERT_TRUE(waitUntil([&] { return SystemMonotonicClock::shared().nowMs() > spoke + 100; }));
        if (reset) {
            // Linger on with a zero time-out makes close send a reset instead of an orderly
            // shutdown.
            const linger abort{1, 0};
            ::setsockopt(pair.raw, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        }
        ::close(pair.raw);
        pair.raw = -1;
        ASSERT_TRUE(waitUntil([&] { return !pair.seen.closeReasons().empty(); }));
        EXPECT_EQ(pair.connection->lastHeard(), spoke);
    }
}

TEST(SyncConnection, WhatThePeerSentBeforeItWentIsDeliveredWhenASendFindsItGone) {
    Pair pair;
    pair.connection->admit();
    // This side stands still while the peer says three things and goes.
    pair.connection->held = true;
    pair.connection->start(pair.threads);
    for (int seq = 1; seq <= 3; ++seq)
        pair.sendRaw(SyncEnvelope::encode("Bye", seq, 0, 0, ByeBody{}));
    ::close(pair.raw);
    pair.raw = -1;
    // Running again, it speaks first: the peer's reset answers, and the next send fails.
    for (int i = 0; i < 3; ++i) {
        // The first send reaches a closed peer that answers with a reset; a following send then
        // fails, and flush lets each try leave before the next.
        pair.connection->send(SyncMessageType::bye, ByeBody{});
        pair.connection->flush(5000);
    }
    pair.connection->held = false;
    ASSERT_TRUE(waitUntil([&] { return !pair.seen.closeReasons().empty(); }));
    // By the time the close is reported, all three Byes read before the failure have reached the
    // owner, with seq 1 to 3 in order.
    ASSERT_EQ(pair.seen.messageCount(), 3u);
    for (int seq = 1; seq <= 3; ++seq)
        EXPECT_EQ(pair.seen.messages[std::size_t(seq - 1)].seq(), seq);
}
