/*
 * Tests HapFrameDecoder, which reads a Hap frame made of sections. Each section header is a 24-bit
 * little-endian size and a type byte, or a zero size followed by a 32-bit one. The decoder undoes
 * no compression, Snappy or chunked compression, and exposes each image through formats() and
 * texture(i). The helpers build frames byte by byte: section wraps content, snappyBlock compresses
 * with the Snappy library, picture makes reproducible data, and chunkedContent lays out chunk
 * tables and data. A replaced global allocator records the largest request, so tests can show that
 * declared sizes are refused before being allocated.
 */
#include "DorvCore/util/HapFrameDecoder.h"

#include "DorvCore/util/Snappy.h"

#include "core/MediaMaker.h"
#include "core/TempDir.h"

#include <gtest/gtest.h>
#include <snappy.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <new>
#include <string>
#include <vector>

using namespace dorv;
using namespace dorv::test;

// The largest single request to the global allocator since it was last reset, so that a test can see
// that a decode did not allocate what a frame merely declares. Every form is replaced, so that blocks
// are always taken and returned through the same pair under the sanitizers too.
namespace {
std::atomic<std::size_t> largestAllocation{0};

void *counted(std::size_t size) {
    // compare_exchange_weak reloads seen when it fails, so the loop ends once this size is stored
    // or another thread has stored one at least as large; a spurious failure just retries.
    std::size_t seen = largestAllocation.load(std::memory_order_relaxed);
    while (size > seen && !largestAllocation.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
    }
    // malloc(0) may return null, which operator new would take as failure, so a zero request asks
    // for 1 byte.
    return std::malloc(size == 0 ? 1 : size);
}

// Out of line, so that the compiler does not see free() meet a pointer from operator new.
[[gnu::noinline]] void release(void *p) noexcept {
    std::free(p);
}
} // namespace

// Replacing the global operator new counts every allocation in this test program, the decoder's
// and the framework's alike.
void *operator new(std::size_t size) {
    if (void *p = counted(size))
        return p;
    // The plain form must throw on failure; the nothrow forms below return null instead.
    throw std::bad_alloc();
}
void *operator new[](std::size_t size) {
    return operator new(size);
}
void *operator new(std::size_t size, const std::nothrow_t &) noexcept {
    return counted(size);
}
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept {
    return counted(size);
}
void operator delete(void *p) noexcept {
    release(p);
}
void operator delete[](void *p) noexcept {
    release(p);
}
void operator delete(void *p, std::size_t) noexcept {
    release(p);
}
void operator delete[](void *p, std::size_t) noexcept {
    release(p);
}
void operator delete(void *p, const std::nothrow_t &) noexcept {
    release(p);
}
void operator delete[](void *p, const std::nothrow_t &) noexcept {
    release(p);
}

namespace {

using Bytes = std::vector<std::uint8_t>;

// head is taken by value and extended, so a + b + c builds new vectors from left to right.
Bytes operator+(Bytes head, const Bytes &tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

Bytes le32(std::uint32_t value) {
    // Little-endian: le32(256) gives {0x00, 0x01, 0x00, 0x00}.
    return {std::uint8_t(value), std::uint8_t(value >> 8), std::uint8_t(value >> 16), std::uint8_t(value >> 24)};
}

// A section with the short (24-bit) size form, or the long form when asked or needed.
Bytes section(std::uint8_t type, const Bytes &content, bool longForm = false) {
    const std::size_t n = content.size();
    Bytes out;
    // Three zero size bytes announce the long form, so empty content always takes it. For 4096
    // bytes the short header is {0x00, 0x10, 0x00, type}.
    if (!longForm && n > 0 && n < 0x1000000)
        out = {std::uint8_t(n), std::uint8_t(n >> 8), std::uint8_t(n >> 16), type};
    else
        out = Bytes{0, 0, 0, type} + le32(std::uint32_t(n));
    return out + content;
}

Bytes snappyBlock(const Bytes &data) {
    std::string compressed;
    snappy::Compress(reinterpret_cast<const char *>(data.data()), data.size(), &compressed);
    return Bytes(compressed.begin(), compressed.end());
}

Bytes picture(std::size_t n, std::uint8_t seed) {
    Bytes data(n);
    for (std::size_t i = 0; i < n; ++i)
        data[i] = std::uint8_t((i / 8) * 7 + seed + (i % 3));
    return data;
}

Bytes asBytes(const std::span<const std::uint8_t> view) {
    return Bytes(view.begin(), view.end());
}

struct Chunk {
    std::uint8_t compressor; // 0x0A none, 0x0B Snappy
    Bytes stored;
};

// The content of a chunked image: decode instructions, then the chunks' stored bytes laid out in
// `order` (table order when empty). With `offsets`, an offset table says where each chunk lies.
Bytes chunkedContent(const std::vector<Chunk> &chunks, bool offsets, std::vector<std::size_t> order = {}) {
    // With no order given, chunks are stored in table order.
    if (order.empty())
        for (std::size_t i = 0; i < chunks.size(); ++i)
            order.push_back(i);
    Bytes compressors, sizes, offsetTable, data;
    std::vector<std::uint32_t> at(chunks.size());
    for (std::size_t i : order) {
        // at[i] is where chunk i starts in data. With order {2, 1, 0} and stored sizes s0, s1, s2,
        // chunk 2 starts at 0, chunk 1 at s2 and chunk 0 at s2 + s1.
        at[i] = std::uint32_t(data.size());
        data = data + chunks[i].stored;
    }
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        compressors.push_back(chunks[i].compressor);
        sizes = sizes + le32(std::uint32_t(chunks[i].stored.size()));
        offsetTable = offsetTable + le32(at[i]);
    }
    // Section 0x02 holds one compressor byte per chunk and 0x03 one 32-bit stored size per chunk;
    // 0x04, when asked for, holds one 32-bit offset per chunk.
    Bytes tables = section(0x02, compressors) + section(0x03, sizes);
    if (offsets)
        tables = tables + section(0x04, offsetTable);
    // The tables go in a 0x01 section, and the chunks' bytes follow it within the same content.
    return section(0x01, tables) + data;
}

} // namespace

TEST(HapFormat, CodesAndSizes) {
    struct Case {
        std::uint8_t code;
        HapFormat format;
        int blockBytes;
    };
    // These codes reappear as the low nibble of an image section's type below; for example 0xAE is
    // BC3 and 0xC1 is BC4.
    const Case cases[] = {{0x0B, HapFormat::bc1, 8},
                          {0x0E, HapFormat::bc3, 16},
                          {0x0F, HapFormat::ycocg, 16},
                          {0x01, HapFormat::bc4, 8},
                          {0x0C, HapFormat::bc7, 16}};
    for (const Case &c : cases) {
        ASSERT_EQ(HapFormats::fromRawValue(c.code), c.format);
        EXPECT_EQ(HapFormats::rawValue(c.format), c.code);
        EXPECT_EQ(HapFormats::blockBytes(c.format), c.blockBytes);
    }
    for (std::uint8_t code : {0x00, 0x02, 0x0A, 0x0D, 0xBB})
        EXPECT_FALSE(HapFormats::fromRawValue(code).has_value()) << int(code);

    // Textures are counted in 4 x 4 pixel blocks rounded up: 1920 x 1080 is 480 x 270 blocks, 5 x
    // 9 is 2 x 3, and 1 x 1 is still one block.
    EXPECT_EQ(HapFormats::textureBytes(HapFormat::bc1, 1920, 1080), 480 * 270 * 8);
    EXPECT_EQ(HapFormats::textureBytes(HapFormat::ycocg, 1920, 1080), 480 * 270 * 16);
    EXPECT_EQ(HapFormats::textureBytes(HapFormat::bc4, 1, 1), 8);
    EXPECT_EQ(HapFormats::textureBytes(HapFormat::bc7, 5, 9), 2 * 3 * 16);
    // 16384 x 16384 in BC3 is 268 435 456 bytes, compared as a 64-bit value; a zero width gives 0.
    EXPECT_EQ(HapFormats::textureBytes(HapFormat::bc3, 16384, 16384), std::int64_t(4096) * 4096 * 16);
    EXPECT_EQ(HapFormats::textureBytes(HapFormat::bc1, 0, 1080), 0);
}

TEST(HapFrameDecoder, SingleImagesWithEachCompressor) {
    const Bytes texture = picture(4096, 3);
    struct Case {
        const char *name;
        Bytes frame;
        HapFormat format;
    };
    // Going by the case names, the high nibble of the type picks the second stage (A none, B
    // Snappy, C chunked) and the low nibble is the format code from the test above.
    const Case cases[] = {
        {"snappy bc1", section(0xBB, snappyBlock(texture)), HapFormat::bc1},
        {"none bc3", section(0xAE, texture), HapFormat::bc3},
        {"none bc7, long size form", section(0xAC, texture, true), HapFormat::bc7},
        {"snappy ycocg, long size form", section(0xBF, snappyBlock(texture), true), HapFormat::ycocg},
        {"chunked bc4",
         section(0xC1, chunkedContent({{0x0A, Bytes(texture.begin(), texture.begin() + 1000)},
                                       {0x0B, snappyBlock(Bytes(texture.begin() + 1000, texture.end()))}},
                                      false)),
         HapFormat::bc4},
        // Bytes after the first section are never read.
        {"trailing sections ignored", section(0xBB, snappyBlock(texture)) + Bytes{0xFF, 0xFF, 0xFF, 0x0D},
         HapFormat::bc1},
    };
    for (const Case &c : cases) {
        HapFrameDecoder decoder;
        ASSERT_TRUE(decoder.decode(c.frame)) << c.name;
        ASSERT_EQ(decoder.formats(), std::vector<HapFormat>{c.format}) << c.name;
        EXPECT_EQ(asBytes(decoder.texture(0)), texture) << c.name;
        // With one image, texture(1) is an empty view.
        EXPECT_TRUE(decoder.texture(1).empty());
    }
}

TEST(HapFrameDecoder, SeveralImagesUseExactlyTheFirstTwo) {
    const Bytes colour = picture(2048, 1);
    const Bytes alpha = picture(512, 9);
    // 0x0D holds its images as inner sections: a Snappy YCoCg colour image first, then a BC4 alpha
    // image without compression.
    const Bytes first = section(0xBF, snappyBlock(colour));
    const Bytes second = section(0xA1, alpha);
    const Bytes third = section(0xAB, picture(64, 5));

    HapFrameDecoder decoder;
    ASSERT_TRUE(decoder.decode(section(0x0D, first + second + third)));
    ASSERT_EQ(decoder.formats(), (std::vector<HapFormat>{HapFormat::ycocg, HapFormat::bc4}));
    EXPECT_EQ(asBytes(decoder.texture(0)), colour);
    EXPECT_EQ(asBytes(decoder.texture(1)), alpha);

    // A third image is not even read: garbage after the second one does not matter.
    EXPECT_TRUE(decoder.decode(section(0x0D, first + second + Bytes{0x01, 0x02})));
    // One image, or a broken second one, is refused.
    EXPECT_FALSE(decoder.decode(section(0x0D, first)));
    EXPECT_FALSE(decoder.decode(section(0x0D, first + Bytes{0x01, 0x02})));
    // A second image with format code 2 makes the whole frame invalid.
    EXPECT_FALSE(decoder.decode(section(0x0D, first + section(0xA2, alpha))));
    EXPECT_FALSE(decoder.decode(section(0x0D, Bytes{})));
}

TEST(HapFrameDecoder, ChunkLayouts) {
    const Bytes texture = picture(3000, 4);
    const Bytes a(texture.begin(), texture.begin() + 1000);
    const Bytes b(texture.begin() + 1000, texture.begin() + 2200);
    const Bytes c(texture.begin() + 2200, texture.end());
    // Three chunks of 1000, 1200 and 800 bytes, the first and last Snappy-compressed and the
    // middle one stored as is.
    const std::vector<Chunk> chunks = {{0x0B, snappyBlock(a)}, {0x0A, b}, {0x0B, snappyBlock(c)}};

    struct Case {
        const char *name;
        Bytes content;
    };
    const Case cases[] = {
        {"back to back without an offset table", chunkedContent(chunks, false)},
        {"offset table in table order", chunkedContent(chunks, true)},
        {"offset table, stored in reverse", chunkedContent(chunks, true, {2, 1, 0})},
    };
    for (const Case &k : cases) {
        HapFrameDecoder decoder;
        ASSERT_TRUE(decoder.decode(section(0xCE, k.content))) << k.name;
        EXPECT_EQ(asBytes(decoder.texture(0)), texture) << k.name;
    }

    // Unknown sections inside the decode instructions are skipped; a table given twice counts once,
    // the later one holding.
    const Bytes tables = section(0x02, {0x0A, 0x0A}) + section(0x07, {1, 2, 3}) + section(0x02, {0x0A}) +
                         section(0x03, le32(std::uint32_t(texture.size())));
    HapFrameDecoder decoder;
    ASSERT_TRUE(decoder.decode(section(0xCB, section(0x01, tables) + texture)));
    EXPECT_EQ(asBytes(decoder.texture(0)), texture);
}

TEST(HapFrameDecoder, RefusesMalformedFrames) {
    const Bytes texture = picture(256, 2);
    const Bytes good = snappyBlock(texture);
    auto chunkedWithTables = [&](const Bytes &tables, const Bytes &data) {
        return section(0xCB, section(0x01, tables) + data);
    };
    const Bytes sizeOf256 = le32(256);
    struct Case {
        const char *name;
        Bytes frame;
    };
    // The block loses its last byte, which leaves the compressed stream cut short.
    Bytes corruptSnappy = good;
    corruptSnappy.back() ^= 0xFF;
    corruptSnappy.pop_back();
    // Each case breaks one rule. A header needs four bytes, and the long form four more after the
    // type. Content must fit in the frame (16 declared, 15 present). Compressor, format and
    // chunk-compressor codes must be known. The chunk tables must be present, agree in count, and
    // place every chunk, by size or offset, inside the data. 0xFFFFFFF0 + 256 passes 2^32, so a
    // 32-bit sum would wrap to 240; the frame must still be refused.
    const Case cases[] = {
        {"empty frame", {}},
        {"three bytes", {0x10, 0x00, 0x00}},
        {"long size form cut short", {0x00, 0x00, 0x00, 0xAB, 0x10, 0x00}},
        {"content past the frame's end", Bytes{0x10, 0x00, 0x00, 0xAB} + Bytes(15, 0)},
        {"compressor 0xD", section(0xDB, texture)},
        {"format code 2", section(0xA2, texture)},
        {"unreadable snappy preamble", section(0xBB, Bytes{0x80, 0x80})},
        {"broken snappy block", section(0xBB, corruptSnappy)},
        {"chunked without decode instructions", section(0xCB, section(0x02, {0x0A}) + texture)},
        {"decode instructions with a broken inner header", chunkedWithTables(Bytes{0x05, 0x00}, texture)},
        {"compressor table of 2, size table of 3",
         chunkedWithTables(section(0x02, {0x0A, 0x0A}) + section(0x03, le32(100) + le32(100) + le32(56)), texture)},
        {"offset table of another length",
         chunkedWithTables(section(0x02, {0x0A}) + section(0x03, sizeOf256) + section(0x04, le32(0) + le32(0)),
                           texture)},
        {"no compressor table", chunkedWithTables(section(0x03, sizeOf256), texture)},
        {"chunk past the content", chunkedWithTables(section(0x02, {0x0A}) + section(0x03, le32(257)), texture)},
        {"chunk offset past the content",
         chunkedWithTables(section(0x02, {0x0A}) + section(0x03, sizeOf256) + section(0x04, le32(1)), texture)},
        {"chunk offset near 2^32",
         chunkedWithTables(section(0x02, {0x0A}) + section(0x03, sizeOf256) + section(0x04, le32(0xFFFFFFF0)),
                           texture)},
        {"chunk compressor 0x0C", chunkedWithTables(section(0x02, {0x0C}) + section(0x03, sizeOf256), texture)},
        {"snappy chunk that fails",
         chunkedWithTables(section(0x02, {0x0B}) + section(0x03, le32(std::uint32_t(corruptSnappy.size()))),
                           corruptSnappy)},
        // A Snappy block that declares 0 bytes and still carries elements.
        {"snappy image declaring 0 bytes, then a literal", section(0xBB, Bytes{0x00, 0x00, 0x41})},
        {"snappy chunk declaring 0 bytes, then a literal",
         chunkedWithTables(section(0x02, {0x0A, 0x0B}) + section(0x03, sizeOf256 + le32(3)),
                           texture + Bytes{0x00, 0x00, 0x41})},
    };
    for (const Case &c : cases) {
        HapFrameDecoder decoder;
        EXPECT_FALSE(decoder.decode(c.frame)) << c.name;
    }

    // A refused frame leaves no formats behind from an earlier, good one.
    HapFrameDecoder decoder;
    ASSERT_TRUE(decoder.decode(section(0xBB, good)));
    EXPECT_FALSE(decoder.decode(Bytes{0x01, 0x02, 0x03}));
    EXPECT_TRUE(decoder.formats().empty());
}

TEST(HapFrameDecoder, ImageSizeLimit) {
    // Declared sizes over the limit are refused before anything is allocated.
    const Bytes tooLarge = {0x81, 0x80, 0x80, 0x80, 0x02}; // Snappy preamble of 0x20000001
    HapFrameDecoder decoder;
    EXPECT_FALSE(decoder.decode(section(0xBB, tooLarge)));
    const Bytes halfAndOne = {0x81, 0x80, 0x80, 0x80, 0x01}; // 0x10000001
    const Bytes half = {0x80, 0x80, 0x80, 0x80, 0x01};       // 0x10000000
    const Bytes tables = section(0x02, {0x0B, 0x0B}) + section(0x03, le32(5) + le32(5));
    // Each chunk alone is within the limit, but together they declare 0x20000001 bytes, one over,
    // so the limit covers the sum of a frame's chunks; each preamble is 5 bytes, hence the sizes
    // of 5.
    EXPECT_FALSE(decoder.decode(section(0xCB, section(0x01, tables) + half + halfAndOne)));

    // Exactly the limit decodes: 16 literal bytes repeated by copies of 64 bytes from 16 back.
    const std::size_t limit = HapFrameDecoder::maxImageBytes;
    // The preamble declares 0x20000000, the limit itself, and tag 15 << 2 starts a literal of 16
    // bytes, 0 to 15.
    Bytes block = {0x80, 0x80, 0x80, 0x80, 0x02, 15 << 2};
    for (int i = 0; i < 16; ++i)
        block.push_back(std::uint8_t(i));
    // The limit is a multiple of 64, so limit - 16 leaves 48 after the full copies and rest is 48.
    const std::size_t copies = (limit - 16) / 64;
    const std::size_t rest = limit - 16 - copies * 64;
    // The copy elements take about 25 MB at 3 bytes each, so the vector is sized once instead of
    // growing step by step.
    block.reserve(block.size() + 3 * (copies + 1));
    for (std::size_t i = 0; i < copies; ++i)
        block.insert(block.end(), {std::uint8_t(2 | (63 << 2)), 16, 0});
    if (rest)
        block.insert(block.end(), {std::uint8_t(2 | ((rest - 1) << 2)), 16, 0});
    ASSERT_TRUE(decoder.decode(section(0xBB, block)));
    const auto view = decoder.texture(0);
    ASSERT_EQ(view.size(), limit);
    // Byte k is k % 16: limit - 1 gives 15, and limit / 2 + 3 gives 3, since limit / 2 is a
    // multiple of 16.
    EXPECT_EQ(view[limit - 1], 15);
    EXPECT_EQ(view[limit / 2 + 3], 3);
}

TEST(HapFrameDecoder, RefusesDeclaredSizesTheFrameCannotHoldWithoutAllocatingThem) {
    // 20 bytes that declare an image of exactly the limit (512 MB): 11 bytes of elements can expand to a
    // few hundred bytes at most.
    const Bytes declaresLimit = {0x80, 0x80, 0x80, 0x80, 0x02, 0x00, 0x41, 0xFE,
                                 0x01, 0x00, 0xFE, 0x01, 0x00, 0xFE, 0x01, 0x00};
    const Bytes snappyFrame = section(0xBB, declaresLimit);
    // 4 header bytes plus the 16 bytes of the block.
    ASSERT_EQ(snappyFrame.size(), 20u);
    // The same block as the only Snappy chunk of a chunked BC1 frame, so the declared size is
    // reached through the chunk path as well.
    const Bytes chunkedFrame =
        section(0xCB, section(0x01, section(0x02, {0x0B}) + section(0x03, le32(std::uint32_t(declaresLimit.size())))) +
                          declaresLimit);

    // With the frame size known, a declared length within what the bytes can expand to but above the
    // texture's size is refused before its buffer grows as well: 2 000 000 bytes for a 1920 x 1080 BC1
    // picture (1 036 800 bytes).
    const std::size_t declared = 2000000;
    Bytes plausible = {0x80, 0x89, 0x7A, 15 << 2}; // preamble of 2 000 000, a literal of 16
    for (int i = 0; i < 16; ++i)
        plausible.push_back(std::uint8_t(i));
    // The remaining 1 999 984 bytes come from 31 250 copies of at most 64 bytes, so the frame is
    // 93 770 bytes long while declaring 2 000 000.
    for (std::size_t left = declared - 16; left > 0;) {
        const std::size_t n = std::min<std::size_t>(left, 64);
        plausible.insert(plausible.end(), {std::uint8_t(2 | ((n - 1) << 2)), 16, 0});
        left -= n;
    }
    // Confirms the preamble declares 2 000 000 before the cases rely on it.
    ASSERT_EQ(Snappy::uncompressedLength(plausible)->length, declared);

    HapFrameDecoder decoder;
    struct Case {
        const char *name;
        Bytes frame;
        int width, height;
    };
    const Case cases[] = {
        {"snappy image", snappyFrame, 0, 0},
        {"snappy chunk", chunkedFrame, 0, 0},
        {"snappy image at a known frame size", snappyFrame, 16384, 16384},
        {"plausible snappy image larger than the texture", section(0xBB, plausible), 1920, 1080},
    };
    for (const Case &c : cases) {
        // Reset before each decode, so largest is the biggest single request made by that decode.
        largestAllocation = 0;
        // A zero width picks the overload without a frame size.
        const bool decoded = c.width ? decoder.decode(c.frame, c.width, c.height) : decoder.decode(c.frame);
        const std::size_t largest = largestAllocation;
        EXPECT_FALSE(decoded) << c.name;
        // Every case stays under 2 000 000 bytes, even those declaring 512 MB.
        EXPECT_LT(largest, declared) << c.name;
    }
    // The same block is good where no frame size says otherwise.
    ASSERT_TRUE(decoder.decode(section(0xBB, plausible)));
    EXPECT_EQ(decoder.texture(0).size(), declared);
}

TEST(HapFrameDecoder, AtAKnownFrameSizeEveryImageIsExactlyItsTexture) {
    // 10 x 6 pixels: 3 x 2 blocks, 48 bytes in BC1 and BC4, 96 in the others.
    const int width = 10, height = 6;
    const Bytes bc1 = picture(48, 1);
    const Bytes colour = picture(96, 2);
    const Bytes alpha = picture(48, 3);
    // Wraps a chunk list as a chunked BC1 frame (0xCB) without an offset table.
    const auto chunks = [](std::vector<Chunk> list) { return section(0xCB, chunkedContent(list, false)); };
    struct Case {
        const char *name;
        Bytes frame;
        bool valid;
    };
    // 0xBC is BC7, whose 10 x 6 texture is 96 bytes, so the 48 bytes of BC1 data fall short.
    const Case cases[] = {
        {"none, exact", section(0xAB, bc1), true},
        {"none, a byte short", section(0xAB, Bytes(bc1.begin(), bc1.end() - 1)), false},
        {"none, a block long", section(0xAB, bc1 + picture(8, 4)), false},
        {"snappy, exact", section(0xBB, snappyBlock(bc1)), true},
        {"snappy, a block short", section(0xBB, snappyBlock(Bytes(bc1.begin(), bc1.end() - 8))), false},
        {"snappy, format of 16-byte blocks", section(0xBC, snappyBlock(bc1)), false},
        {"chunked, exact",
         chunks({{0x0A, Bytes(bc1.begin(), bc1.begin() + 16)}, {0x0B, snappyBlock({bc1.begin() + 16, bc1.end()})}}),
         true},
        // An empty Snappy chunk is a valid block that leaves the texture short.
        {"chunked, one chunk empty", chunks({{0x0A, Bytes(bc1.begin(), bc1.begin() + 16)}, {0x0B, {0x00}}}), false},
        {"colour and alpha, exact", section(0x0D, section(0xBF, snappyBlock(colour)) + section(0xA1, alpha)), true},
        {"colour and alpha, alpha short",
         section(0x0D, section(0xBF, snappyBlock(colour)) + section(0xA1, Bytes(alpha.begin(), alpha.end() - 8))),
         false},
    };
    for (const Case &c : cases) {
        HapFrameDecoder decoder;
        ASSERT_EQ(decoder.decode(c.frame, width, height), c.valid) << c.name;
        if (!c.valid)
            continue;
        // Each image of a valid frame must be exactly textureBytes for its own format: 48 for BC1
        // and BC4, 96 for YCoCg.
        for (std::size_t i = 0; i < decoder.formats().size(); ++i)
            EXPECT_EQ(std::int64_t(decoder.texture(i).size()),
                      HapFormats::textureBytes(decoder.formats()[i], width, height))
                << c.name;
    }
    HapFrameDecoder decoder;
    // A zero width or a negative height is refused even for an exact frame.
    EXPECT_FALSE(decoder.decode(section(0xAB, bc1), 0, height));
    EXPECT_FALSE(decoder.decode(section(0xAB, bc1), width, -6));
    // Without the frame size, the short chunked frame is structurally sound and decodes.
    EXPECT_TRUE(decoder.decode(chunks({{0x0A, Bytes(bc1.begin(), bc1.begin() + 16)}, {0x0B, {0x00}}})));
    // The 16 stored bytes, plus nothing from the empty Snappy chunk {0x00}, whose preamble
    // declares zero bytes.
    EXPECT_EQ(decoder.texture(0).size(), 16u);
}

TEST(HapFrameDecoder, ReusesItsBuffersFromFrameToFrame) {
    HapFrameDecoder decoder;
    // The first frame is the largest, with 8192 colour and 2048 alpha bytes.
    ASSERT_TRUE(
        decoder.decode(section(0x0D, section(0xBF, snappyBlock(picture(8192, 1))) + section(0xA1, picture(2048, 2)))));
    const std::uint8_t *colour = decoder.texture(0).data();
    const std::uint8_t *alpha = decoder.texture(1).data();
    for (std::uint8_t seed = 3; seed < 8; ++seed) {
        const Bytes smaller = picture(4096, seed);
        ASSERT_TRUE(
            decoder.decode(section(0x0D, section(0xBF, snappyBlock(smaller)) + section(0xA1, picture(16, seed)))));
        // Smaller frames decode into the same storage, so the texture pointers stay the same.
        EXPECT_EQ(decoder.texture(0).data(), colour);
        EXPECT_EQ(decoder.texture(1).data(), alpha);
        EXPECT_EQ(asBytes(decoder.texture(0)), smaller);
        EXPECT_EQ(decoder.texture(1).size(), 16u);
    }
}

// Frames made by the ffmpeg program's own Hap encoder: every variant decodes to textures of exactly the
// expected size, and the same picture gives the same texture whatever the second-stage compression.
TEST(HapFrameDecoder, DecodesFramesOfTheReferenceEncoder) {
    TempDir dir;
    const int width = 160;
    const int height = 96;
    struct Variant {
        std::string compressor;
        int chunks;
    };
    const Variant variants[] = {{"none", 1}, {"snappy", 1}, {"none", 4}, {"snappy", 4}, {"snappy", 7}};
    const std::map<std::string, HapFormat> formats = {
        {"hap", HapFormat::bc1}, {"hap_alpha", HapFormat::bc3}, {"hap_q", HapFormat::ycocg}};
    // std::map visits hap, hap_alpha and hap_q in key order, each paired with the one format its
    // frames must carry.
    for (const auto &[codec, format] : formats) {
        std::vector<std::vector<Bytes>> texturesPerVariant;
        for (const Variant &variant : variants) {
            MediaMaker::VideoSpec spec;
            spec.codec = codec;
            spec.width = width;
            spec.height = height;
            spec.seconds = 0.12;
            spec.hapCompressor = variant.compressor;
            spec.hapChunks = variant.chunks;
            const std::string stem = codec + "-" + variant.compressor + "-" + std::to_string(variant.chunks);
            const auto clip = MediaMaker::makeVideo(dir.path(), stem, spec);
            // Returns one path per packet, and each file is read back below as one frame.
            const auto packets = MediaMaker::extractVideoPackets(clip, dir.path() / stem);
            ASSERT_GE(packets.size(), 2u) << stem;

            HapFrameDecoder decoder;
            std::vector<Bytes> textures;
            for (const auto &packet : packets) {
                const std::string data = readFile(packet);
                const Bytes frame(data.begin(), data.end());
                ASSERT_TRUE(decoder.decode(frame)) << stem << " " << packet;
                ASSERT_EQ(decoder.formats(), std::vector<HapFormat>{format}) << stem;
                ASSERT_EQ(std::int64_t(decoder.texture(0).size()), HapFormats::textureBytes(format, width, height))
                    << stem;
                textures.push_back(asBytes(decoder.texture(0)));
            }
            texturesPerVariant.push_back(std::move(textures));
        }
        // Every variant must match none/1 frame by frame, so chunking and Snappy change only how
        // the texture is stored, not its bytes.
        for (std::size_t v = 1; v < texturesPerVariant.size(); ++v)
            EXPECT_TRUE(texturesPerVariant[v] == texturesPerVariant[0])
                << codec << ": " << variants[v].compressor << "/" << variants[v].chunks << " differs from none/1";
    }
}
