#include "DorvCore/util/Snappy.h"

#include <gtest/gtest.h>
#include <snappy.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace dorv;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Hand-built blocks, element by element, so that forms the reference encoder never writes (4-byte
// offsets, long literal headers, malformed elements) can be tried too.
struct BlockBuilder {
    Bytes bytes;

    explicit BlockBuilder(std::uint64_t declared) {
        do {
            std::uint8_t byte = declared & 0x7F;
            declared >>= 7;
            bytes.push_back(declared ? byte | 0x80 : byte);
        } while (declared);
    }
    BlockBuilder &literal(const Bytes &data, int lengthBytes = -1) {
        const std::size_t n = data.size() - 1;
        if (lengthBytes < 0)
            lengthBytes = n < 60 ? 0 : n < 0x100 ? 1 : n < 0x10000 ? 2 : n < 0x1000000 ? 3 : 4;
        if (lengthBytes == 0) {
            bytes.push_back(std::uint8_t(n << 2));
        } else {
            bytes.push_back(std::uint8_t((59 + lengthBytes) << 2));
            for (int i = 0; i < lengthBytes; ++i)
                bytes.push_back(std::uint8_t(n >> (8 * i)));
        }
        bytes.insert(bytes.end(), data.begin(), data.end());
        return *this;
    }
    BlockBuilder &copy1(unsigned length, unsigned offset) {
        bytes.push_back(std::uint8_t(1 | ((length - 4) << 2) | ((offset >> 8) << 5)));
        bytes.push_back(std::uint8_t(offset));
        return *this;
    }
    BlockBuilder &copy2(unsigned length, unsigned offset) {
        bytes.push_back(std::uint8_t(2 | ((length - 1) << 2)));
        bytes.push_back(std::uint8_t(offset));
        bytes.push_back(std::uint8_t(offset >> 8));
        return *this;
    }
    BlockBuilder &copy4(unsigned length, std::uint32_t offset) {
        bytes.push_back(std::uint8_t(3 | ((length - 1) << 2)));
        for (int i = 0; i < 4; ++i)
            bytes.push_back(std::uint8_t(offset >> (8 * i)));
        return *this;
    }
};

Bytes sequence(std::size_t n, std::uint8_t first = 1) {
    Bytes data(n);
    for (std::size_t i = 0; i < n; ++i)
        data[i] = std::uint8_t(first + i);
    return data;
}

// Decodes into a buffer of exactly `size` bytes; empty when refused.
std::optional<Bytes> decode(const Bytes &block, std::size_t size) {
    Bytes out(size, 0xEE);
    if (!Snappy::decompress(block, out))
        return std::nullopt;
    return out;
}

Bytes referenceCompress(const Bytes &data) {
    std::string compressed;
    snappy::Compress(reinterpret_cast<const char *>(data.data()), data.size(), &compressed);
    return Bytes(compressed.begin(), compressed.end());
}

Bytes textSample(std::size_t size) {
    static const std::string words[] = {"o ",     "programa ", "entrada ",   "camada ", "saída ",
                                        "vídeo ", "áudio ",    "transição ", "de ",     "para ",
                                        "com ",   "\n",        "1920x1080 ", "ao vivo "};
    std::mt19937 random(7);
    Bytes data;
    while (data.size() < size) {
        const std::string &word = words[random() % std::size(words)];
        data.insert(data.end(), word.begin(), word.end());
    }
    data.resize(size);
    return data;
}

Bytes randomSample(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    Bytes data(size);
    for (auto &byte : data)
        byte = std::uint8_t(random());
    return data;
}

// Runs of repeated short patterns with random bytes between them: copies of every offset from 1 up.
Bytes patternSample(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    Bytes data;
    while (data.size() < size) {
        const std::size_t period = 1 + random() % 24;
        const std::size_t repeats = 1 + random() % 12;
        Bytes unit(period);
        for (auto &byte : unit)
            byte = std::uint8_t(random());
        for (std::size_t r = 0; r < repeats; ++r)
            data.insert(data.end(), unit.begin(), unit.end());
        for (std::size_t k = random() % 5; k > 0; --k)
            data.push_back(std::uint8_t(random()));
    }
    data.resize(size);
    return data;
}

Bytes operator+(Bytes head, const Bytes &tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

} // namespace

TEST(Snappy, PreambleLengths) {
    struct Case {
        Bytes input;
        std::optional<std::uint64_t> length;
        int header;
    };
    const Case cases[] = {
        {{}, std::nullopt, 0},
        {{0x00}, 0, 1},
        {{0x7F}, 127, 1},
        {{0x80, 0x01}, 128, 2},
        {{0xFE, 0xFF, 0x7F}, 2097150, 3},
        {{0x80}, std::nullopt, 0},                               // ends inside the preamble
        {{0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, 0xFFFFFFFFu, 5},        // the largest 32-bit length
        {{0x80, 0x80, 0x80, 0x80, 0x7F}, 0x7FULL << 28, 5},      // a fifth byte may carry bits up to 34
        {{0x80, 0x80, 0x80, 0x80, 0x80, 0x00}, std::nullopt, 0}, // the fifth byte may not continue
        {{0x05, 0xAA, 0xBB}, 5, 1},                              // what follows is not read
    };
    for (const Case &c : cases) {
        const auto preamble = Snappy::uncompressedLength(c.input);
        ASSERT_EQ(preamble.has_value(), c.length.has_value()) << "input size " << c.input.size();
        if (preamble) {
            EXPECT_EQ(preamble->length, *c.length);
            EXPECT_EQ(preamble->header, c.header);
        }
    }
    EXPECT_GE(Snappy::uncompressedLength(Bytes{0x80, 0x80, 0x80, 0x80, 0x7F})->length, 1ULL << 34);
    EXPECT_FALSE(Snappy::uncompressedLength(std::span<const std::uint8_t>()).has_value());
}

TEST(Snappy, EmptyBlocks) {
    // A block that declares 0 bytes is the preamble alone, as the reference decoder has it: elements
    // after it would write past the declared length, with or without storage behind the output.
    struct Case {
        const char *name;
        Bytes block;
        bool valid;
    };
    const Case cases[] = {
        {"preamble alone", {0x00}, true},
        {"a literal follows", {0x00, 0x00, 0x41}, false},
        {"a copy follows", {0x00, 0x01, 0x01}, false},
        {"a cut copy follows", {0x00, 0x03}, false},
        {"bytes that form no element follow", {0x00, 0xFF, 0x13, 0x37}, false},
    };
    Bytes none;
    for (const Case &c : cases) {
        EXPECT_EQ(Snappy::decompress(c.block, std::span<std::uint8_t>()), c.valid) << c.name;
        EXPECT_EQ(Snappy::decompress(c.block, std::span<std::uint8_t>(none.data(), 0)), c.valid) << c.name;
        char reference[1];
        EXPECT_EQ(snappy::RawUncompress(reinterpret_cast<const char *>(c.block.data()), c.block.size(), reference),
                  c.valid)
            << c.name;
    }
    // A literal whose 4-byte length field says 2^32 bytes cannot fit any output; the reference decoder
    // wraps that length to 0 and takes it, this decoder refuses it.
    EXPECT_FALSE(Snappy::decompress(Bytes{0x00, 0xFC, 0xFF, 0xFF, 0xFF, 0xFF}, std::span<std::uint8_t>()));
    EXPECT_FALSE(decode(Bytes{0x01, 0x00, 0x41, 0xFC, 0xFF, 0xFF, 0xFF, 0xFF}, 1));

    // An absent output with a declared length, and an absent or empty input.
    EXPECT_FALSE(Snappy::decompress(Bytes{0x01, 0x00, 0x41}, std::span<std::uint8_t>()));
    std::uint8_t out[1];
    EXPECT_FALSE(Snappy::decompress(std::span<const std::uint8_t>(), out));
    EXPECT_FALSE(Snappy::decompress(Bytes{0x80}, out));
}

TEST(Snappy, DecodedLengthBoundHoldsForTheDensestBlocks) {
    // The densest blocks there are: one literal byte, then copies of 64 from 1 back, ending with a copy
    // of 11 or none; and the reference encoder's blocks of long runs.
    std::vector<Bytes> blocks;
    for (std::size_t copies : {0, 1, 2, 100, 5000}) {
        for (bool shortTail : {false, true}) {
            BlockBuilder builder(1 + 64 * copies + (shortTail ? 11 : 0));
            builder.literal({0x41});
            for (std::size_t i = 0; i < copies; ++i)
                builder.copy2(64, 1);
            if (shortTail)
                builder.copy1(11, 1);
            blocks.push_back(builder.bytes);
        }
    }
    for (std::size_t size : {1, 64, 65, 1000, 1 << 20})
        blocks.push_back(referenceCompress(Bytes(size, 0)));
    for (const Bytes &block : blocks) {
        const auto preamble = Snappy::uncompressedLength(block);
        ASSERT_TRUE(preamble);
        ASSERT_TRUE(decode(block, std::size_t(preamble->length))) << "declared " << preamble->length;
        EXPECT_LE(preamble->length, Snappy::maxDecodedLength(block.size() - std::size_t(preamble->header)))
            << "declared " << preamble->length;
    }
}

TEST(Snappy, MatchesReferenceEncoderByteForByte) {
    std::vector<Bytes> inputs;
    for (std::size_t size : {1, 2, 15, 16, 17, 31, 33, 60, 61, 64, 255, 256, 1000, 4096, 65535, 65536, 70000, 300000})
        inputs.push_back(randomSample(size, unsigned(size)));
    for (std::size_t size : {3, 17, 200, 5000, 100000})
        inputs.push_back(textSample(size));
    for (std::size_t size : {8, 40, 999, 20000, 250000})
        inputs.push_back(patternSample(size, unsigned(size)));
    inputs.push_back(Bytes(100000, 0x5A));
    for (const Bytes &input : inputs) {
        const Bytes block = referenceCompress(input);
        const auto decoded = decode(block, input.size());
        ASSERT_TRUE(decoded.has_value()) << "size " << input.size();
        EXPECT_TRUE(*decoded == input) << "size " << input.size();
    }
}

TEST(Snappy, RefusesOutputOfAnotherSizeAndTruncatedBlocks) {
    const Bytes input = textSample(3000);
    const Bytes block = referenceCompress(input);
    EXPECT_FALSE(decode(block, input.size() - 1));
    EXPECT_FALSE(decode(block, input.size() + 1));
    // Every proper prefix of the block ends before the output is full, or inside an element.
    for (std::size_t cut = 0; cut < block.size(); ++cut) {
        const Bytes prefix(block.begin(), block.begin() + long(cut));
        ASSERT_FALSE(decode(prefix, input.size())) << "cut at " << cut;
    }
}

TEST(Snappy, RefusesCorruptedBlocksWithoutTouchingMemoryOutsideTheBuffers) {
    // Flipping bits anywhere in a valid block must give a clean answer: either a refusal or a full
    // output. The sanitizer build turns any stray access into a failure.
    const Bytes input = patternSample(4000, 3);
    const Bytes block = referenceCompress(input);
    std::mt19937 random(11);
    int refused = 0;
    for (int trial = 0; trial < 2000; ++trial) {
        Bytes corrupted = block;
        const std::size_t at = 1 + random() % (corrupted.size() - 1);
        corrupted[at] ^= std::uint8_t(1 + random() % 255);
        if (!decode(corrupted, input.size()))
            ++refused;
    }
    EXPECT_GT(refused, 0);
}

TEST(Snappy, CopyRepeatsTheLastBytesWhenTheOffsetIsShorterThanTheLength) {
    // After a one-byte literal, a copy of length 10 with offset 1 repeats that byte.
    const auto single = decode(BlockBuilder(11).literal({0x41}).copy1(10, 1).bytes, 11);
    ASSERT_TRUE(single);
    EXPECT_EQ(*single, Bytes(11, 0x41));

    // Every offset 1..64 and copy length 1..64, each with no room, a little room and plenty of room
    // behind the copy's end, gives the byte-by-byte result (with plenty of room, offsets from 16 on are
    // decoded by the wide loop).
    for (unsigned offset = 1; offset <= 64; ++offset)
        for (unsigned length = 1; length <= 64; ++length)
            for (std::size_t trailer : {0u, 3u, 7u, 8u, 15u, 16u, 40u, 100u}) {
                const Bytes head = sequence(offset, 0x10);
                Bytes expected = head;
                for (unsigned i = 0; i < length; ++i)
                    expected.push_back(expected[expected.size() - offset]);
                const Bytes tail = sequence(trailer, 0xA0);
                expected.insert(expected.end(), tail.begin(), tail.end());

                BlockBuilder builder(expected.size());
                builder.literal(head).copy2(length, offset);
                if (trailer)
                    builder.literal(tail);
                const auto decoded = decode(builder.bytes, expected.size());
                ASSERT_TRUE(decoded) << offset << "/" << length << "/" << trailer;
                ASSERT_EQ(*decoded, expected) << offset << "/" << length << "/" << trailer;
            }
}

TEST(Snappy, LongBlocksOfEveryElementFormMatchAByteByByteCopy) {
    // Blocks of thousands of random elements in every form the format has, most of them far from either
    // end of the buffers: literals of 1 to 100 bytes with their length in the tag or in 1 to 4 further
    // bytes, and copies of every length with 1-, 2- and 4-byte offsets from 1 up to all that is written.
    std::mt19937 random(21);
    for (int round = 0; round < 40; ++round) {
        Bytes expected;
        std::vector<std::function<void(BlockBuilder &)>> elements;
        while (expected.size() < 20000) {
            if (expected.empty() || random() % 3 == 0) {
                const Bytes data = randomSample(1 + random() % 100, unsigned(random()));
                const std::size_t n = data.size() - 1;
                const int lengthBytes = n < 60 && random() % 2 ? 0 : 1 + int(random() % 4);
                elements.push_back([data, lengthBytes](BlockBuilder &b) { b.literal(data, lengthBytes); });
                expected.insert(expected.end(), data.begin(), data.end());
                continue;
            }
            const unsigned form = 1 + random() % 3;
            const unsigned length = form == 1 ? 4 + random() % 8 : 1 + random() % 64;
            const std::size_t reach = form == 1 ? std::min<std::size_t>(expected.size(), 2047) : expected.size();
            // Short offsets half the time, so that repeating patterns are common.
            const unsigned offset =
                unsigned(random() % 2 ? 1 + random() % std::min<std::size_t>(reach, 20) : 1 + random() % reach);
            for (unsigned i = 0; i < length; ++i)
                expected.push_back(expected[expected.size() - offset]);
            elements.push_back([form, length, offset](BlockBuilder &b) {
                if (form == 1)
                    b.copy1(length, offset);
                else if (form == 2)
                    b.copy2(length, offset);
                else
                    b.copy4(length, offset);
            });
        }
        BlockBuilder builder(expected.size());
        for (const auto &element : elements)
            element(builder);
        const auto decoded = decode(builder.bytes, expected.size());
        ASSERT_TRUE(decoded) << "round " << round;
        ASSERT_TRUE(*decoded == expected) << "round " << round;
        Bytes reference(expected.size());
        ASSERT_TRUE(snappy::RawUncompress(reinterpret_cast<const char *>(builder.bytes.data()), builder.bytes.size(),
                                          reinterpret_cast<char *>(reference.data())));
        ASSERT_TRUE(reference == expected) << "round " << round;
    }
}

TEST(Snappy, ReadsEveryElementForm) {
    const Bytes text = sequence(70, 0x20);
    struct Case {
        const char *name;
        Bytes block;
        Bytes expected;
    };
    Bytes literalForms;
    for (int lengthBytes = 1; lengthBytes <= 4; ++lengthBytes)
        literalForms.insert(literalForms.end(), text.begin(), text.end());
    BlockBuilder allLiterals(literalForms.size());
    for (int lengthBytes = 1; lengthBytes <= 4; ++lengthBytes)
        allLiterals.literal(text, lengthBytes);

    Bytes copies = text;
    for (int i = 0; i < 11; ++i)
        copies.push_back(text[i + 3]); // copy1 of 11 from 67 back
    for (int i = 0; i < 64; ++i)
        copies.push_back(copies[copies.size() - 50]); // copy2 of 64 from 50 back
    for (int i = 0; i < 33; ++i)
        copies.push_back(copies[copies.size() - 80]); // copy4 of 33 from 80 back
    BlockBuilder allCopies(copies.size());
    allCopies.literal(text).copy1(11, 67).copy2(64, 50).copy4(33, 80);

    const Case cases[] = {
        {"literal length in 1 to 4 bytes", allLiterals.bytes, literalForms},
        {"copies with 1, 2 and 4 offset bytes", allCopies.bytes, copies},
        {"copy1 with an offset above 255", BlockBuilder(600 + 11).literal(sequence(600)).copy1(11, 0x1FF).bytes,
         [] {
             Bytes b = sequence(600);
             for (int i = 0; i < 11; ++i)
                 b.push_back(b[b.size() - 0x1FF]);
             return b;
         }()},
    };
    for (const Case &c : cases) {
        const auto decoded = decode(c.block, c.expected.size());
        ASSERT_TRUE(decoded) << c.name;
        EXPECT_EQ(*decoded, c.expected) << c.name;
    }
}

TEST(Snappy, RefusesMalformedElements) {
    const Bytes four = sequence(4);
    struct Case {
        const char *name;
        Bytes block;
        std::size_t size;
    };
    Bytes literalRunsPastInput = BlockBuilder(10).literal(sequence(10)).bytes;
    literalRunsPastInput.pop_back();
    Bytes lengthBytesMissing = BlockBuilder(100).bytes;
    lengthBytesMissing.push_back(62 << 2); // says three length bytes follow, gives one
    lengthBytesMissing.push_back(0x10);
    const Case cases[] = {
        {"copy with offset 0", BlockBuilder(8).literal(four).copy1(4, 0).bytes, 8},
        {"copy from before the start", BlockBuilder(8).literal(four).copy2(4, 5).bytes, 8},
        {"copy as the first element", BlockBuilder(4).copy1(4, 1).bytes, 4},
        {"copy past the output", BlockBuilder(8).literal(four).copy2(5, 4).bytes, 8},
        {"literal past the output", BlockBuilder(3).literal(four).bytes, 3},
        {"literal past the input", literalRunsPastInput, 10},
        {"literal length bytes cut off", lengthBytesMissing, 100},
        {"copy1 operand cut off", Bytes(BlockBuilder(8).literal(four).bytes) + Bytes{0x01}, 8},
        {"copy2 operand cut off", Bytes(BlockBuilder(8).literal(four).bytes) + Bytes{0x0E, 0x04}, 8},
        {"copy4 operand cut off", Bytes(BlockBuilder(8).literal(four).bytes) + Bytes{0x0F, 0x04, 0, 0}, 8},
        {"input ends before the output is full", BlockBuilder(9).literal(four).copy1(4, 4).bytes, 9},
        {"copy4 with an offset beyond 32 bits' worth of output",
         BlockBuilder(8).literal(four).copy4(4, 0xFFFFFFFF).bytes, 8},
    };
    for (const Case &c : cases)
        EXPECT_FALSE(decode(c.block, c.size)) << c.name;
}
