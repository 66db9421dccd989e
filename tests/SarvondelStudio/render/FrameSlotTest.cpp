/*
 * Tests FrameSlot, which holds only the newest picture: write takes a shared PixelBuffer, while
 * writeBgra and writeUyvy copy raw rows into a buffer of their own. read returns an optional frame
 * with the buffer, hasAlpha, width and height. version counts the writes that were accepted. The
 * cases cover the empty state, replacement and reference release, a reader keeping an old frame,
 * rejected zero sizes, row copying for any stride with black fill, and whole frames under
 * concurrent writers.
 */
#include "SarvondelStudio/render/FrameSlot.h"
#include "SarvondelStudio/render/PixelBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

using namespace dorv;

TEST(FrameSlot, StartsEmpty) {
    FrameSlot slot;
    EXPECT_FALSE(slot.hasFrame());
    EXPECT_EQ(slot.width(), 0);
    EXPECT_EQ(slot.height(), 0);
    EXPECT_FALSE(slot.read().has_value());
    EXPECT_EQ(slot.version(), 0);
}

TEST(FrameSlot, KeepsOnlyTheNewestFrameAndCountsWrites) {
    FrameSlot slot;
    auto first = PixelBuffer::create(PixelFormat::bgra, 4, 2);
    auto second = PixelBuffer::create(PixelFormat::bgra, 8, 6);
    // Two accepted writes take version from 0 to 2; the second write's hasAlpha and size are what
    // read reports.
    slot.write(first, false);
    slot.write(second, true);
    EXPECT_EQ(slot.version(), 2);
    auto frame = slot.read();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->buffer, second);
    EXPECT_TRUE(frame->hasAlpha);
    EXPECT_EQ(frame->width, 8);
    EXPECT_EQ(frame->height, 6);
    // A count of 1 means only the local `first` still holds the buffer, so the second write
    // released it.
    EXPECT_EQ(first.use_count(), 1) << "the replaced frame is no longer held by the slot";
}

TEST(FrameSlot, ReaderKeepsItsFrameAfterANewerWrite) {
    FrameSlot slot;
    slot.write(PixelBuffer::create(PixelFormat::bgra, 2, 2), false);
    // The frame returned by read holds its own reference, so the later write cannot free this
    // buffer.
    auto held = slot.read();
    slot.write(PixelBuffer::create(PixelFormat::bgra, 4, 4), false);
    ASSERT_TRUE(held && held->buffer);
    EXPECT_EQ(held->buffer->width(), 2);
    held->buffer->baseAddress()[0] = 7; // still valid memory
}

TEST(FrameSlot, RawWriteWithAnEmptySideChangesNothing) {
    FrameSlot slot;
    std::vector<std::uint8_t> rows(64, 1);
    // Width 0 on the BGRA path and height 0 on the UYVY path are both refused without counting as
    // a write.
    slot.writeBgra(rows.data(), 0, 4, 16, false);
    slot.writeUyvy(rows.data(), 4, 0, 8);
    EXPECT_EQ(slot.version(), 0);
    EXPECT_FALSE(slot.hasFrame());
}

// Source rows `stride` bytes apart; the copy takes width x bytes-per-pixel bytes of each row, or
// only `stride` bytes when rows are shorter than the picture, and never leaves a recycled buffer's
// old bytes in the rest of the row.
TEST(FrameSlot, RawRowsAreCopiedRowByRowWhateverTheStride) {
    struct Case {
        const char *name;
        bool uyvy;
        int width, height;
        std::size_t stride;
    };
    // Example: "bgra rows shorter than the picture" has rowBytes 4*4 = 16 and stride 10, so 10
    // bytes are copied and bytes 10..15 must be 0. "bgra padded rows" copies 12 of its 20 source
    // bytes per row.
    const Case cases[] = {
        {"bgra padded rows", false, 3, 4, 20},
        {"bgra rows matching the buffer", false, 16, 3, 64},
        {"bgra rows shorter than the picture", false, 4, 2, 10},
        {"uyvy padded rows", true, 6, 3, 16},
        {"uyvy rows shorter than the picture", true, 8, 2, 10},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The source is stride*height bytes, so the last row's read stays in bounds.
        std::vector<std::uint8_t> src(c.stride * std::size_t(c.height));
        for (std::size_t i = 0; i < src.size(); ++i)
            src[i] = std::uint8_t(i * 7 + 3);
        FrameSlot slot;
        // Write a bright picture first so a recycled buffer would show stale bytes.
        std::vector<std::uint8_t> bright(std::size_t(c.width) * 4 * std::size_t(c.height), 0xEE);
        // Fourteen writes of the 0xEE picture come before the real one, so that if buffers are
        // reused, the final write can land in one that held 0xEE.
        for (int round = 0; round < 14; ++round) {
            if (c.uyvy)
                slot.writeUyvy(bright.data(), c.width, c.height, std::size_t(c.width) * 2);
            else
                slot.writeBgra(bright.data(), c.width, c.height, std::size_t(c.width) * 4, false);
        }
        if (c.uyvy)
            slot.writeUyvy(src.data(), c.width, c.height, c.stride);
        else
            slot.writeBgra(src.data(), c.width, c.height, c.stride, true);
        auto frame = slot.read();
        ASSERT_TRUE(frame && frame->buffer);
        EXPECT_EQ(frame->buffer->format(), c.uyvy ? PixelFormat::uyvy : PixelFormat::bgra);
        // The BGRA write passes hasAlpha true, and a UYVY write must report no alpha.
        EXPECT_EQ(frame->hasAlpha, !c.uyvy);
        std::size_t rowBytes = std::size_t(c.width) * (c.uyvy ? 2 : 4);
        std::size_t copied = std::min(rowBytes, c.stride);
        for (int y = 0; y < c.height; ++y) {
            // Rows are reached through the buffer's own bytesPerRow, which need not equal
            // rowBytes.
            const std::uint8_t *row = frame->buffer->baseAddress() + std::size_t(y) * frame->buffer->bytesPerRow();
            EXPECT_EQ(std::memcmp(row, src.data() + std::size_t(y) * c.stride, copied), 0) << "row " << y;
            for (std::size_t i = copied; i < rowBytes; ++i) {
                // UYVY black alternates chroma 128 at even bytes with luma 16 at odd bytes. BGRA
                // fill is all zero.
                std::uint8_t black = c.uyvy ? (i % 2 == 0 ? 128 : 16) : 0;
                ASSERT_EQ(row[i], black) << "row " << y << " byte " << i;
            }
        }
    }
}

// Three writers each store 500 solid 16x16 pictures of byte value w+1. A torn frame would mix
// values, and version must reach 3*500 = 1500 with no write lost.
TEST(FrameSlot, ConcurrentWritersAndReadersSeeWholeFrames) {
    FrameSlot slot;
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (int w = 0; w < 3; ++w)
        writers.emplace_back([&, w] {
            std::vector<std::uint8_t> rows(16 * 16 * 4, std::uint8_t(w + 1));
            for (int i = 0; i < 500; ++i)
                slot.writeBgra(rows.data(), 16, 16, 64, false);
        });
    std::thread reader([&] {
        while (!stop) {
            if (auto frame = slot.read()) {
                const std::uint8_t *p = frame->buffer->baseAddress();
                std::uint8_t first = p[0];
                // A step of 61 over the 1024 bytes (16 rows of 64) samples 17 positions spread
                // across every row.
                for (int i = 0; i < 16 * 64; i += 61)
                    ASSERT_EQ(p[i], first);
            }
        }
    });
    for (auto &t : writers)
        t.join();
    // The stop flag is raised only after every writer has joined, so the reader runs for the whole
    // writing period.
    stop = true;
    reader.join();
    EXPECT_EQ(slot.version(), 1500);
}
