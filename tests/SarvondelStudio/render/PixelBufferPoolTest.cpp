#include "SarvondelStudio/render/PixelBufferPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

using namespace dorv;

TEST(PixelBufferPool, RecyclesMemoryOfReleasedBuffers) {
    PixelBufferPool pool(PixelFormat::bgra);
    auto first = pool.get(64, 32);
    ASSERT_TRUE(first);
    std::uint8_t *memory = first->baseAddress();
    std::uint64_t serial = first->serial();
    first->setAttachment("DorvViewport", std::vector<double>{0, 0, 1, 1});
    first.reset();
    auto again = pool.get(64, 32);
    EXPECT_EQ(again->baseAddress(), memory);
    EXPECT_NE(again->serial(), serial) << "a recycled buffer is a new picture";
    EXPECT_FALSE(again->attachment("DorvViewport")) << "attachments do not travel with recycled memory";
}

TEST(PixelBufferPool, ANewSizeStartsANewPoolAndOldBuffersStayValid) {
    PixelBufferPool pool(PixelFormat::bgra);
    auto big = pool.get(1920, 1080);
    auto small = pool.get(1280, 720);
    ASSERT_TRUE(big && small);
    EXPECT_EQ(small->width(), 1280);
    EXPECT_EQ(small->height(), 720);
    EXPECT_EQ(pool.outstanding(), 1);
    big->baseAddress()[big->bytesPerRow() * 1079 + 1919 * 4] = 9; // the old buffer's memory is still there
    EXPECT_EQ(big->width(), 1920);
}

TEST(PixelBufferPool, PastTheThresholdHandsOutStandaloneBuffers) {
    PixelBufferPool pool(PixelFormat::bgra);
    std::vector<PixelBufferRef> held;
    for (int i = 0; i < PixelBufferPool::allocationThreshold + 3; ++i) {
        held.push_back(pool.get(8, 8));
        ASSERT_TRUE(held.back()) << i;
    }
    EXPECT_EQ(pool.outstanding(), PixelBufferPool::allocationThreshold);
    held.clear();
    EXPECT_EQ(pool.outstanding(), 0);
}

TEST(PixelBufferPool, KeepsOnlyAFewReturnedBuffersAfterABurst) {
    // Readers held many pictures at once; once they are back the pool holds three, not all of them.
    PixelBufferPool pool(PixelFormat::bgra);
    std::vector<PixelBufferRef> held;
    for (int i = 0; i < PixelBufferPool::allocationThreshold; ++i)
        held.push_back(pool.get(64, 32));
    // The first three to come back are the ones kept.
    std::vector<std::uint8_t *> kept;
    for (auto it = held.rbegin(); it != held.rend(); ++it) {
        if (kept.size() < std::size_t(PixelBufferPool::minimumBufferCount))
            kept.push_back((*it)->baseAddress());
        it->reset();
    }
    EXPECT_EQ(pool.outstanding(), 0);
    EXPECT_EQ(pool.spare(), PixelBufferPool::minimumBufferCount);

    // A steady producer that keeps two pictures out is still served from the kept ones.
    for (int round = 0; round < 5; ++round) {
        auto a = pool.get(64, 32), b = pool.get(64, 32);
        EXPECT_NE(std::find(kept.begin(), kept.end(), a->baseAddress()), kept.end()) << round;
        EXPECT_NE(std::find(kept.begin(), kept.end(), b->baseAddress()), kept.end()) << round;
    }
    EXPECT_EQ(pool.spare(), PixelBufferPool::minimumBufferCount);
}

TEST(PixelBufferPool, ARestingOrGonePoolKeepsNothingBack) {
    const std::size_t before = PixelBufferPool::spareBytes();
    const std::size_t oneBuffer = PixelBuffer::storageBytes(PixelFormat::bgra, 640, 360);
    auto pool = std::make_unique<PixelBufferPool>(PixelFormat::bgra);
    { auto a = pool->get(640, 360), b = pool->get(640, 360); }
    EXPECT_EQ(pool->spare(), 2);
    EXPECT_EQ(PixelBufferPool::spareBytes(), before + 2 * oneBuffer);

    // Trimmed: the kept buffers go, and so does one that comes back while the producer rests.
    auto shown = pool->get(640, 360);
    auto held = pool->get(640, 360);
    pool->trim();
    EXPECT_EQ(pool->spare(), 0);
    held.reset();
    EXPECT_EQ(pool->spare(), 0);
    EXPECT_EQ(PixelBufferPool::spareBytes(), before);
    // Asking again keeps buffers for reuse again.
    pool->get(640, 360).reset();
    EXPECT_EQ(pool->spare(), 1);

    // A new size: the previous size's buffers are not kept for a size nobody asks for.
    auto other = pool->get(320, 180);
    shown.reset();
    EXPECT_EQ(PixelBufferPool::spareBytes(), before);
    other.reset();
    EXPECT_EQ(pool->spare(), 1);

    // The pool goes while a picture of it is still shown: that picture's memory goes with it.
    auto last = pool->get(320, 180);
    pool.reset();
    EXPECT_EQ(PixelBufferPool::spareBytes(), before);
    last->baseAddress()[0] = 1; // still valid
    last.reset();
    EXPECT_EQ(PixelBufferPool::spareBytes(), before);
}

TEST(PixelBufferPool, AnEmptyRequestGetsAOneByOneBuffer) {
    PixelBufferPool pool(PixelFormat::bgra);
    auto buffer = pool.get(0, 0);
    ASSERT_TRUE(buffer);
    EXPECT_EQ(buffer->width(), 1);
    EXPECT_EQ(buffer->height(), 1);
}

TEST(PixelBuffer, PlanesFollowTheFormat) {
    struct Case {
        std::uint32_t format;
        int width, height;
        int planes;
        int plane1Width, plane1Height;
    };
    const Case cases[] = {
        {PixelFormat::bgra, 5, 3, 1, 0, 0},
        {PixelFormat::uyvy, 5, 3, 1, 0, 0},
        {PixelFormat::nv12Video, 5, 3, 2, 3, 2},
        {PixelFormat::nv12Full, 1920, 1080, 2, 960, 540},
    };
    for (const Case &c : cases) {
        auto buffer = PixelBuffer::create(c.format, c.width, c.height);
        ASSERT_TRUE(buffer);
        EXPECT_EQ(buffer->planeCount(), c.planes);
        EXPECT_EQ(buffer->bytesPerRow() % 64, 0u);
        if (c.planes == 2) {
            EXPECT_EQ(buffer->plane(1).width, c.plane1Width);
            EXPECT_EQ(buffer->plane(1).height, c.plane1Height);
            EXPECT_GE(buffer->baseAddress(1), buffer->baseAddress(0) + buffer->bytesPerRow(0) * std::size_t(c.height));
        }
    }
    EXPECT_FALSE(PixelBuffer::create(fourCC("ABCD"), 4, 4));
    EXPECT_EQ(PixelFormat::bgra, 0x42475241u);
    EXPECT_EQ(PixelFormat::uyvy, 0x32767579u);
}
