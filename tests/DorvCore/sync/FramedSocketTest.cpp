/*
 * Exercises FramedSocket over a real loopback TCP connection whose far end is written by hand or
 * read through a second FramedSocket. Reads take a timeout in milliseconds and serve frames
 * already decoded from a queue before waiting on the socket. Timeouts, end of stream, decoder
 * errors and use after close each surface as an exception with its own message. Sends wrap a body
 * in an envelope with a sequence number, the term and the clock's time. Dropping a FramedSocket
 * leaves its descriptor open; close() ends it.
 */
#include "DorvCore/sync/FramedSocket.h"

#include "DorvCore/json/DotNetJson.h"
#include "DorvCore/sync/FileMessages.h"
#include "DorvCore/sync/SyncError.h"

#include "SyncNetTestSupport.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>

using namespace dorv;
using namespace dorv::test;

namespace {

// A clock the test sets by hand, so each envelope's SentAt is known in advance.
struct FixedClock : MonotonicClock {
    double now = 1234.5;
    double nowMs() const override { return now; }
};

// A FramedSocket on one end of a loopback connection and a plain socket on the other.
struct Pair {
    LoopbackServer server;
    int near = -1; // the framed end's descriptor
    int far = -1;
    FixedClock clock;

    Pair() {
        near = dial(server.port);
        far = server.accept();
    }
    // Only far is closed here; near is ended by the FramedSocket's close().
    ~Pair() {
        if (far >= 0)
            ::close(far);
    }
    // ASSERT_TRUE inside this helper returns only from the helper, so the test carries on after a
    // failed write, though the failure is recorded.
    void sendFar(const std::string &bytes) const { ASSERT_TRUE(writeAll(far, bytes)); }
};

std::string jsonFrame(const std::string &json) {
    return FrameCodec::encode(FrameCodec::kindJson, json);
}

std::string thrownBy(const std::function<void()> &call) {
    try {
        call();
    } catch (const std::exception &error) {
        return error.what();
    }
    return "(nothing thrown)";
}

TEST(FramedSocket, FramesArrivingTogetherAreServedFromTheQueue) {
    Pair pair;
    FramedSocket socket(pair.near, pair.clock);
    pair.sendFar(jsonFrame(R"({"Type":"Ping"})") + FrameCodec::encodeData(7, "abc"));
    Frame first = socket.read(10000);
    EXPECT_EQ(first, (Frame{FrameCodec::kindJson, R"({"Type":"Ping"})"}));
    // The second frame came with the first: no wait on the socket, even with no time at all.
    Frame second = socket.read(0);
    EXPECT_EQ(second.kind, FrameCodec::kindData);
    EXPECT_EQ(FrameCodec::parseData(second.payload).bytes, "abc");
    // With nothing more sent, a zero, a negative and a 300 ms timeout all end in the no-response
    // error.
    EXPECT_EQ(thrownBy([&] { socket.read(0); }), "Sem resposta do outro computador.");
    EXPECT_EQ(thrownBy([&] { socket.read(-5); }), "Sem resposta do outro computador.");
    EXPECT_EQ(thrownBy([&] { socket.read(300); }), "Sem resposta do outro computador.");
    socket.close();
}

TEST(FramedSocket, AFrameSplitOverSeveralWritesIsWaitedFor) {
    Pair pair;
    FramedSocket socket(pair.near, pair.clock);
    std::string frame = FrameCodec::encodeData(0, std::string(300000, 'z'));
    // The 300,013-byte frame goes out in five writes 20 ms apart, so the read must keep waiting
    // across partial arrivals.
    std::thread writer([&] {
        for (std::size_t at = 0; at < frame.size(); at += 70000) {
            writeAll(pair.far, frame.substr(at, 70000));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    Frame got = socket.read(30000);
    writer.join();
    EXPECT_EQ(got.payload.size(), 300008u);
    EXPECT_EQ(socket.pending(), std::vector<Frame>{});
    socket.close();
}

TEST(FramedSocket, AMixedStreamInOddPiecesComesOutWhole) {
    // Data blocks of full and odd sizes, small messages between them, and a message larger than the
    // receive buffer, written in pieces that never line up with the frames.
    Pair pair;
    FramedSocket socket(pair.near, pair.clock);
    std::vector<Frame> sent;
    std::mt19937 generator(11);
    auto filled = [&](std::size_t size) {
        std::string bytes(size, '\0');
        for (auto &byte : bytes)
            byte = char(generator() & 0xff);
        return bytes;
    };
    std::int64_t offset = 0;
    int count = 0;
    // A ping follows every second block and carries that block's starting offset as Seq, e.g.
    // 262,144 after the second block.
    for (std::size_t size : {std::size_t(262144), std::size_t(262144), std::size_t(262144), std::size_t(70001),
                             std::size_t(1), std::size_t(262144), std::size_t(0), std::size_t(262144)}) {
        sent.push_back(Frame{FrameCodec::kindData, FrameCodec::encodeData(offset, filled(size)).substr(5)});
        if (++count % 2 == 0)
            sent.push_back(Frame{FrameCodec::kindJson, R"({"Type":"Ping","Seq":)" + std::to_string(offset) + "}"});
        offset += std::int64_t(size);
    }
    // At index 5, between the 70,001-byte block and its ping, goes a JSON-kind frame of random
    // bytes larger than the receive buffer; its payload is never parsed here.
    sent.insert(sent.begin() + 5, Frame{FrameCodec::kindJson, filled(FramedSocket::receiveBufferSize + 300000)});
    std::string stream;
    for (const auto &frame : sent)
        stream += FrameCodec::encode(frame.kind, frame.payload);

    std::thread writer([&] {
        // Seeded piece sizes of 1 to 200,000 bytes give a repeatable run whose boundaries fall
        // inside frames and headers.
        std::uniform_int_distribution<std::size_t> piece(1, 200000);
        std::mt19937 pieces(3);
        for (std::size_t at = 0; at < stream.size();) {
            const std::size_t count = std::min(piece(pieces), stream.size() - at);
            writeAll(pair.far, stream.substr(at, count));
            at += count;
        }
    });
    for (std::size_t i = 0; i < sent.size(); ++i) {
        const SocketFrame got = socket.readView(30000);
        EXPECT_EQ(got.kind, sent[i].kind) << i;
        EXPECT_TRUE(got.payload == sent[i].payload) << "frame " << i << " of " << got.payload.size() << " bytes";
    }
    writer.join();
    EXPECT_EQ(thrownBy([&] { socket.read(0); }), "Sem resposta do outro computador.");
    socket.close();
}

TEST(FramedSocket, EndOfStreamComesAfterTheLastFrame) {
    Pair pair;
    FramedSocket socket(pair.near, pair.clock);
    pair.sendFar(jsonFrame("{}"));
    ::close(pair.far);
    // Set to -1 so Pair's destructor does not close the descriptor a second time.
    pair.far = -1;
    // The frame sent before the close still arrives; only the next read reports the ended
    // connection.
    EXPECT_EQ(socket.read(10000).payload, "{}");
    EXPECT_EQ(thrownBy([&] { socket.read(10000); }), "Conexão encerrada pelo outro computador.");
    socket.close();
}

TEST(FramedSocket, EnvelopesCarrySequenceTermAndClock) {
    Pair pair;
    FramedSocket socket(pair.near, pair.clock);
    socket.term = 9;
    // The unset optional field is left out of Body, so only Path and Offset appear.
    socket.send(SyncMessageType::fileRequest, FileRequestBody{"C:\\m\\a.mov", std::nullopt, 5});
    pair.clock.now = 2000;
    socket.send(SyncMessageType::fileEnd, FileEndBody{42});

    // A second FramedSocket decodes the envelopes from far. It is never closed, which leaves far
    // to Pair's destructor.
    FramedSocket reader(pair.far, pair.clock);
    SyncEnvelope first = reader.readMessage(10000);
    SyncEnvelope second = reader.readMessage(10000);
    // Seq counts from 1, Term is the value set above and SentAt is the clock's reading at each
    // send; 2000 is written without a fraction.
    EXPECT_EQ(first.raw(),
              R"({"Type":"FileRequest","Seq":1,"Term":9,"SentAt":1234.5,"Body":{"Path":"C:\\m\\a.mov","Offset":5}})");
    EXPECT_EQ(second.raw(), R"({"Type":"FileEnd","Seq":2,"Term":9,"SentAt":2000,"Body":{"Size":42}})");

    // A failed send still uses its number.
    socket.close();
    EXPECT_EQ(thrownBy([&] { socket.send(SyncMessageType::fileEnd, FileEndBody{1}); }), "Conexão perdida.");
    EXPECT_EQ(thrownBy([&] { socket.sendRaw("x"); }), "Conexão perdida.");
    EXPECT_EQ(socket.seq(), 3);
}

TEST(FramedSocket, ReadMessageRefusesDataAndPassesDecoderErrors) {
    Pair pair;
    FramedSocket socket(pair.near, pair.clock);
    pair.sendFar(FrameCodec::encodeData(0, "x") + jsonFrame("not json") + jsonFrame(R"({"Type":"Bye"})"));
    // readMessage refuses the data frame yet consumes it; the next call meets the invalid JSON.
    EXPECT_EQ(thrownBy([&] { socket.readMessage(10000); }), "Esperava uma mensagem.");
    EXPECT_THROW(socket.readMessage(10000), JsonDecodeError);
    EXPECT_EQ(socket.readMessage(10000).type(), "Bye"); // the data frame is gone, the rest was kept

    // A malformed frame fails with the decoder's text; frames completed before it stay queued, and the
    // stream is not read on.
    std::string bad = std::string("\x00\x00\x00\x02\x07x", 6);
    pair.sendFar(jsonFrame(R"({"Type":"Ping"})") + bad);
    EXPECT_EQ(thrownBy([&] { socket.read(10000); }), "Tipo de quadro desconhecido (7).");
    EXPECT_EQ(socket.read(0).payload, R"({"Type":"Ping"})");
    // After the decoder error the socket reads no further and reports the connection lost.
    EXPECT_EQ(thrownBy([&] { socket.read(1000); }), "Conexão perdida.");
    socket.close();
}

TEST(FramedSocket, DroppingLeavesTheConnectionOpenAndCloseClosesOnce) {
    Pair pair;
    {
        FramedSocket first(pair.near, pair.clock);
        pair.sendFar(jsonFrame("{\"Type\":\"Hello\"}") + jsonFrame("{\"Type\":\"Auth\"}"));
        EXPECT_EQ(first.read(10000).payload, "{\"Type\":\"Hello\"}");
        std::vector<Frame> handed = first.pending();
        ASSERT_EQ(handed.size(), 1u);
        EXPECT_EQ(handed[0].payload, "{\"Type\":\"Auth\"}");
        EXPECT_TRUE(first.pending().empty());
    }
    // The same descriptor still talks both ways.
    FramedSocket second(pair.near, pair.clock);
    pair.sendFar(jsonFrame("{}"));
    EXPECT_EQ(second.read(10000).payload, "{}");
    second.send(SyncMessageType::ping, FileEndBody{});
    FramedSocket farSide(pair.far, pair.clock);
    EXPECT_EQ(farSide.readMessage(10000).type(), "Ping");

    second.close();
    // After close, the far end sees the connection ended and descriptorTarget reports nothing for
    // near.
    EXPECT_TRUE(peerClosed(pair.far));
    EXPECT_EQ(descriptorTarget(pair.near), "");
    // The number may be handed out again; a second close and a read must leave the new owner alone.
    int reused = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(reused, 0);
    second.close();
    // The closed FramedSocket no longer touches its old number, so a socket that reused it stays
    // open.
    EXPECT_EQ(thrownBy([&] { second.read(1000); }), "Conexão perdida.");
    if (reused == pair.near) {
        EXPECT_NE(descriptorTarget(reused), "");
    }
    ::close(reused);
}

} // namespace
