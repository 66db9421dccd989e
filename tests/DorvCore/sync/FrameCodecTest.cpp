/*
 * Checks the sync wire format and its incremental decoder. A frame is a four-byte big-endian
 * length, which counts the kind byte and the payload, then the kind byte, then the payload. A data
 * payload starts with an eight-byte big-endian offset. FrameDecoder accepts chunks of any size,
 * keeps an incomplete tail and calls the handler once per whole frame, in order.
 */
#include "DorvCore/sync/FrameCodec.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace dorv;

namespace {

std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values)
        out.push_back(char(v));
    return out;
}

using Frames = std::vector<std::pair<int, std::string>>;

// Returns the frames handed over during this one call; bytes of a frame still incomplete stay in
// the decoder for the next call.
Frames feedAll(FrameDecoder &decoder, std::string_view chunk) {
    Frames frames;
    decoder.feed(chunk, [&](std::uint8_t kind, std::string payload) { frames.emplace_back(kind, std::move(payload)); });
    return frames;
}

// Yields the SyncError text, or a marker when feed returned normally; exceptions of other types
// propagate out of the helper.
std::string errorOf(FrameDecoder &decoder, std::string_view chunk) {
    try {
        feedAll(decoder, chunk);
    } catch (const SyncError &error) {
        return error.what();
    }
    return "(nothing thrown)";
}

} // namespace

TEST(FrameCodec, EncodesJsonAndDataFramesBigEndian) {
    EXPECT_EQ(FrameCodec::encode(FrameCodec::kindJson, "{}"), bytes({0, 0, 0, 3, 1, 0x7B, 0x7D}));
    // Length 0x0A is kind 1 + offset 8 + block 1.
    EXPECT_EQ(FrameCodec::encodeData(1, bytes({0xAA})), bytes({0, 0, 0, 0x0A, 2, 0, 0, 0, 0, 0, 0, 0, 1, 0xAA}));
    EXPECT_EQ(FrameCodec::encodeData(0x0102030405060708, ""), bytes({0, 0, 0, 9, 2, 1, 2, 3, 4, 5, 6, 7, 8}));
    std::string block(262144, 'x');
    std::string frame = FrameCodec::encodeData(0, block);
    // 262,144 block bytes + 8 offset + 1 kind = 262,153 = 0x00040009; the whole frame then adds
    // the 4 length bytes.
    EXPECT_EQ(frame.substr(0, 4), bytes({0, 0x04, 0x00, 0x09})); // 262,153
    EXPECT_EQ(frame.size(), block.size() + 13);
}

TEST(FrameCodec, SplitsDataPayloadsAndRefusesShortOrImpossibleOnes) {
    // substr(5) strips the length and kind bytes, leaving the payload that parseData takes.
    auto block = FrameCodec::parseData(FrameCodec::encodeData(1, bytes({0xAA})).substr(5));
    EXPECT_EQ(block.offset, 1);
    EXPECT_EQ(block.bytes, bytes({0xAA}));
    auto empty = FrameCodec::parseData(FrameCodec::encodeData(77, "").substr(5));
    EXPECT_EQ(empty.offset, 77);
    EXPECT_TRUE(empty.bytes.empty());
    // Seven bytes cannot hold the offset; the nine-byte payload is long enough, but its offset has
    // the top bit set.
    for (const std::string &bad : {std::string(7, '\0'), bytes({0x80, 0, 0, 0, 0, 0, 0, 0, 1})}) {
        try {
            FrameCodec::parseData(bad);
            ADD_FAILURE() << "accepted a bad block";
        } catch (const SyncError &error) {
            EXPECT_STREQ(error.what(), "Bloco de arquivo inválido.");
        }
    }
}

TEST(FrameDecoder, HandsOverWholeFramesInOrderWhateverTheChunking) {
    std::string stream =
        FrameCodec::encode(1, "{\"a\":1}") + FrameCodec::encodeData(5, "xyz") + FrameCodec::encode(1, "");
    // All at once, and the last frame cut after 3 bytes.
    FrameDecoder once;
    // The frames take 12, 16 and 5 bytes. Feeding 31 of the 33 yields two frames and leaves 3
    // bytes buffered.
    auto frames = feedAll(once, std::string_view(stream).substr(0, stream.size() - 2));
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0], std::make_pair(1, std::string("{\"a\":1}")));
    EXPECT_EQ(frames[1].first, 2);
    EXPECT_EQ(once.buffered(), 3u);
    frames = feedAll(once, std::string_view(stream).substr(stream.size() - 2));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], std::make_pair(1, std::string())); // a length of 1: an empty payload
    EXPECT_EQ(once.buffered(), 0u);

    // One byte per call: each frame is handed over exactly once, by the byte that completes it.
    FrameDecoder trickle;
    Frames all;
    for (std::size_t i = 0; i < stream.size(); ++i) {
        auto got = feedAll(trickle, std::string_view(stream).substr(i, 1));
        if (!got.empty()) {
            // Bytes 11, 27 and 32 complete the 12-, 16- and 5-byte frames in turn.
            EXPECT_TRUE(i == 11 || i == 11 + 16 || i == stream.size() - 1) << "frame completed at byte " << i;
        }
        all.insert(all.end(), got.begin(), got.end());
    }
    EXPECT_EQ(all.size(), 3u);
}

TEST(FrameDecoder, RefusesBadLengthsAtOnceAndUnknownKindsWhenWhole) {
    struct Case {
        const char *name;
        std::string chunk;
        std::string message; // empty: nothing thrown yet
    };
    // A header of 0x01000011 (16,777,233) fails on its own, while one less is accepted and waits
    // for its body. With a length of 5, kind 3 is judged only once all five bytes are in.
    const std::vector<Case> cases{
        {"zero length", bytes({0, 0, 0, 0}), "Quadro inválido na sincronia (0 bytes)."},
        {"one over the limit, no body", bytes({0x01, 0x00, 0x00, 0x11}),
         "Quadro inválido na sincronia (16777233 bytes)."},
        {"exactly the limit waits", bytes({0x01, 0x00, 0x00, 0x10, 1}), ""},
        {"unknown kind, incomplete", bytes({0, 0, 0, 5, 3, 0, 0, 0}), ""},
        {"unknown kind, whole", bytes({0, 0, 0, 5, 3, 0, 0, 0, 0}), "Tipo de quadro desconhecido (3)."},
    };
    for (const auto &c : cases) {
        FrameDecoder decoder;
        if (c.message.empty())
            EXPECT_TRUE(feedAll(decoder, c.chunk).empty()) << c.name;
        else
            EXPECT_EQ(errorOf(decoder, c.chunk), c.message) << c.name;
    }
}

TEST(FrameDecoder, ALoweredLimitRefusesLargeFramesBeforeTheirBody) {
    FrameDecoder decoder;
    decoder.maxFrame = 64 * 1024;
    // 0x00011800 = 71,680 exceeds the 65,536 limit, so the four header bytes are enough to fail.
    EXPECT_EQ(errorOf(decoder, bytes({0, 1, 0x18, 0})), "Quadro inválido na sincronia (71680 bytes).");
}

TEST(FrameDecoder, PassesOnTheHandlersErrorAndKeepsLaterFramesUnread) {
    FrameDecoder decoder;
    std::string stream = FrameCodec::encode(1, "a") + FrameCodec::encode(1, "b");
    int calls = 0;
    // The handler's throw leaves feed at once, so the second frame never reaches it.
    EXPECT_THROW(decoder.feed(stream,
                              [&](std::uint8_t, std::string) {
                                  ++calls;
                                  throw SyncError("handler");
                              }),
                 SyncError);
    EXPECT_EQ(calls, 1);
}
