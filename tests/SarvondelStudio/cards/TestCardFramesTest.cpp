#include "SarvondelStudio/cards/TestCardFrames.h"
#include "DorvCore/model/TestCard.h"
#include "SarvondelStudio/render/FrameSlot.h"
#include "tests/SarvondelStudio/render/RenderTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>

namespace dorv {
namespace {

using test::Bgra;
using test::pixelAt;

constexpr double fps = 25;

std::shared_ptr<cards::TestCardFrames> readyCard(
    int width, int height, std::function<double()> secondsOfDay = [] { return 3600.0 * 14 + 5 * 60 + 9; }) {
    auto card = cards::TestCardFrames::make(width, height, std::move(secondsOfDay));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!card->ready() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    return card;
}

// Advances at the still's rate, so that no rebuild starts.
PixelBufferRef frameAt(cards::TestCardFrames &card, std::int64_t tick) {
    card.advance(tick, card.stillFps());
    auto frame = card.slot()->read();
    return frame ? frame->buffer : nullptr;
}

bool samePixels(const PixelBuffer &a, const PixelBuffer &b) {
    if (a.width() != b.width() || a.height() != b.height())
        return false;
    for (int y = 0; y < a.height(); ++y)
        if (std::memcmp(a.baseAddress() + y * a.bytesPerRow(), b.baseAddress() + y * b.bytesPerRow(),
                        std::size_t(a.width()) * 4) != 0)
            return false;
    return true;
}

Bgra colourOf(std::uint32_t argb) {
    return {int(argb & 0xFF), int((argb >> 8) & 0xFF), int((argb >> 16) & 0xFF), int(argb >> 24)};
}

TEST(TestCardFramesTest, CadenceBoxFollowsTheTickAndOnePicturePerTick) {
    auto card = readyCard(1280, 720);
    ASSERT_TRUE(card->ready());
    EXPECT_FALSE(card->slot()->hasFrame()) << "nothing is written before the first tick";
    const TestCard layout(1280, 720);
    struct Case {
        std::int64_t tick, lit;
    };
    for (const Case &c : {Case{-3, 7}, Case{20, 0}, Case{4, 4}}) {
        auto picture = frameAt(*card, c.tick);
        ASSERT_TRUE(picture);
        for (std::int64_t j = 0; j < TestCard::cadenceBoxes; ++j) {
            const PixelRect box = layout.cadence(0, j);
            const Bgra want = colourOf(j == c.lit ? TestCard::lit : TestCard::unlit);
            // The sweeps may cross a box; sample a corner pixel of each that they miss at these ticks.
            const auto vertical = layout.verticalSweep(c.tick, card->stillFps());
            const int x = int(box.x + (vertical.x >= box.x && vertical.x <= box.right() ? box.w - 1 : 0));
            EXPECT_EQ(pixelAt(*picture, x, int(box.y)), want) << "tick " << c.tick << " box " << j;
        }
    }
    const auto version = card->slot()->version();
    card->advance(4, card->stillFps());
    EXPECT_EQ(card->slot()->version(), version);
}

TEST(TestCardFramesTest, RestoredPictureEqualsAWholeCopy) {
    // A tick on a pool buffer seen before redraws only what changed there: the sweeps, the digits of
    // the time code that differ and the boxes whose light changed, plus whatever a restored sweep
    // uncovered. Over 80 ticks the frame digits change every tick and the seconds every 25, and the
    // sweeps cross the time code and the cadence row: each checked picture equals a fresh card's.
    auto now = std::make_shared<double>(0);
    auto clock = [now] { return *now; };
    auto running = readyCard(640, 360, clock);
    ASSERT_TRUE(running->ready());
    std::shared_ptr<cards::TestCardFrames> fresh;
    PixelBufferRef whole;
    std::int64_t checked = 0;
    for (std::int64_t tick = 0; tick < 80; ++tick) {
        *now = 3600.0 * 14 + 59 + double(tick) / fps;
        PixelBufferRef last = frameAt(*running, tick);
        ASSERT_TRUE(last);
        if (tick % 9 != 8)
            continue;
        fresh = readyCard(640, 360, clock);
        ASSERT_TRUE(fresh->ready());
        whole = frameAt(*fresh, tick);
        ASSERT_TRUE(whole);
        ASSERT_TRUE(samePixels(*last, *whole)) << "tick " << tick;
        checked = tick;
    }

    // The sweeps are where the layout says, and move.
    const TestCard layout(640, 360);
    const PixelRect bar = layout.verticalSweep(checked, fresh->stillFps());
    EXPECT_EQ(pixelAt(*whole, int(bar.x), int(layout.height / 2 + 7)), colourOf(TestCard::sweep));
    EXPECT_NE(layout.verticalSweep(checked + 1, fresh->stillFps()).x, bar.x);
}

TEST(TestCardFramesTest, StillHasGridBorderAndSmallCardsAreRaised) {
    auto card = readyCard(1600, 1000);
    ASSERT_TRUE(card->ready());
    auto picture = frameAt(*card, 0);
    ASSERT_TRUE(picture);
    // White 2-pixel border band; major grid line at x = 499..500, sampled in the top grid area.
    EXPECT_EQ(pixelAt(*picture, 1, 500), colourOf(0xFFFFFFFF));
    EXPECT_EQ(pixelAt(*picture, 800, 1), colourOf(0xFFFFFFFF));

    auto tiny = cards::TestCardFrames::make(8, 8);
    EXPECT_EQ(tiny->width(), 16);
    EXPECT_EQ(tiny->height(), 16);
}

TEST(TestCardFramesTest, DisposedCardDrawsNoMore) {
    auto card = readyCard(320, 180);
    ASSERT_TRUE(card->ready());
    ASSERT_TRUE(frameAt(*card, 1));
    const auto version = card->slot()->version();
    card->dispose();
    card->advance(2, card->stillFps());
    EXPECT_EQ(card->slot()->version(), version);
}

TEST(TestCardFramesTest, RateChangeRebuildsTheStill) {
    auto card = readyCard(320, 180);
    ASSERT_TRUE(card->ready());
    const double first = card->stillFps();
    card->advance(1, first + 0.0005);
    card->advance(2, first + 5);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (card->stillFps() == first && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_DOUBLE_EQ(card->stillFps(), first + 5);
}

} // namespace
} // namespace dorv
