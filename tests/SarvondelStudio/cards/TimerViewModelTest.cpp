/*
 * Tests the timer view model against a clock the test moves by hand. Each test builds a view model
 * over a timer layer, starts or edits it, advances the clock and calls refresh() before reading
 * display text, blink state, the layer's stored fields or a painted frame. The fixture counts
 * edited callbacks, so tests can tell operator edits apart from binding and following.
 */
#include "SarvondelStudio/cards/TimerViewModel.h"
#include "DorvCore/model/CompositeLayer.h"
#include "SarvondelStudio/cards/TextLayerPainter.h"
#include "SarvondelStudio/render/FrameSlot.h"
#include "tests/SarvondelStudio/render/RenderTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>

namespace dorv {
namespace {

using namespace std::chrono_literals;

// A wall clock the test moves by hand, starting on a whole second.
struct FakeClock {
    EventTimer::Date now = EventTimer::Date(std::chrono::seconds(1'800'000'000));
    // The lambda reads now through this, so later advance() calls reach the view model; the clock
    // must outlive it.
    cards::TimerViewModel::Now fn() {
        return [this] { return now; };
    }
    void advance(std::chrono::milliseconds step) { now += step; }
};

std::shared_ptr<CompositeLayer> timerLayer(std::int64_t seconds, TimerMode mode = TimerMode::countdown) {
    return std::make_shared<CompositeLayer>([&](LayerData &d) {
        d.kind = LayerSourceKind::timer;
        d.name = "Timer";
        d.timerSeconds = seconds;
        d.timerMode = mode;
        d.width = 400;
        d.height = 100;
        d.backgroundColor = "#FF000000";
    });
}

struct TimerFixture : ::testing::Test {
    FakeClock clock;
    int edits = 0;
    std::shared_ptr<cards::TimerViewModel> make(std::shared_ptr<CompositeLayer> layer) {
        auto vm = cards::TimerViewModel::make(std::move(layer), "Abertura", nullptr, clock.fn(), [] { return 0.0; });
        vm->edited = [this] { ++edits; };
        return vm;
    }
};

TEST_F(TimerFixture, CountdownShowsWholeSecondsAndChangesOncePerSecond) {
    auto vm = make(timerLayer(300));
    int changes = 0;
    auto token = vm->changed.add([&] { ++changes; });
    vm->start();
    std::vector<std::string> shown;
    // Samples fall at 0, 100 … 2400 ms. The text stays 05:00 until a full second has passed, so
    // index 10 (1000 ms) first shows 04:59 and index 20 shows 04:58.
    for (int step = 0; step < 25; ++step) {
        vm->refresh();
        shown.push_back(vm->displayText());
        clock.advance(100ms);
    }
    EXPECT_EQ(shown[0], "05:00");
    EXPECT_EQ(shown[9], "05:00");
    EXPECT_EQ(shown[10], "04:59");
    EXPECT_EQ(shown[20], "04:58");
    // start emits for visibility; then exactly one change per second shown.
    EXPECT_EQ(changes, 1 + 2);
}

TEST_F(TimerFixture, OverCountdownBlinksInTheFirstHalfOfEachSecond) {
    auto vm = make(timerLayer(2));
    vm->start();
    // A 2-second countdown after 2000 ms is over yet still running, and it shows 00:00.
    clock.advance(2000ms);
    vm->refresh();
    EXPECT_TRUE(vm->isOver());
    EXPECT_TRUE(vm->isRunning());
    EXPECT_EQ(vm->displayText(), "00:00");
    std::vector<bool> phases;
    // Ten samples 100 ms apart span one second: the first five, 0–400 ms into it, are lit and the
    // last five dark.
    for (int step = 0; step < 10; ++step) {
        vm->refresh();
        phases.push_back(vm->blinkPhase());
        clock.advance(100ms);
    }
    EXPECT_EQ(phases, (std::vector<bool>{true, true, true, true, true, false, false, false, false, false}));
    vm->pause();
    EXPECT_TRUE(vm->isBlinking());
    vm->toggle(); // starts again from the full duration
    EXPECT_FALSE(vm->isBlinking());
    EXPECT_EQ(vm->displayText(), "00:02");

    auto quiet = make(timerLayer(1));
    quiet->setBlinkAtZero(false);
    quiet->start();
    clock.advance(1500ms);
    quiet->refresh();
    EXPECT_TRUE(quiet->isOver());
    EXPECT_FALSE(quiet->isBlinking());
}

TEST_F(TimerFixture, LayerSettingsAreReadAndOperatorEditsWrittenBack) {
    struct Case {
        std::int64_t stored, minutes, seconds;
        std::string text;
    };
    // 90 stored seconds split into 1 min 30 s, and a negative stored value reads as zero. Neither
    // binding counts as an edit.
    for (const Case &c : {Case{90, 1, 30, "01:30"}, Case{-5, 0, 0, "00:00"}}) {
        auto vm = make(timerLayer(c.stored));
        EXPECT_EQ(vm->minutes(), c.minutes);
        EXPECT_EQ(vm->seconds(), c.seconds);
        EXPECT_EQ(vm->displayText(), c.text);
    }
    EXPECT_EQ(edits, 0) << "binding is not an edit";

    auto layer = timerLayer(300);
    auto vm = make(layer);
    // Seconds clamp to 59, so 5 min + 75 s stores 5 × 60 + 59 = 359. Negative minutes then clamp
    // to 0, leaving 59.
    vm->setSeconds(75);
    EXPECT_EQ(vm->seconds(), 59);
    EXPECT_EQ(layer->get(&LayerData::timerSeconds), 359);
    vm->setMinutes(-3);
    EXPECT_EQ(vm->minutes(), 0);
    EXPECT_EQ(layer->get(&LayerData::timerSeconds), 59);
    vm->setMinutes(std::numeric_limits<std::int64_t>::max());
    EXPECT_GT(layer->get(&LayerData::timerSeconds), 0) << "a huge minute count must not overflow";
    vm->toggleVisible();
    EXPECT_FALSE(layer->get(&LayerData::visible));
    EXPECT_GT(edits, 0);

    const int before = edits;
    vm->applyPreset(std::nan(""));
    vm->adjust(std::numeric_limits<double>::infinity());
    EXPECT_EQ(edits, before);
    // With its last argument true, following shows the layer again after toggleVisible hid it, and
    // this still fires no edit.
    vm->follow(true, 1000, true);
    EXPECT_EQ(edits, before) << "following the master is not an edit";
    EXPECT_TRUE(layer->get(&LayerData::visible));
}

TEST_F(TimerFixture, PresetAdjustAndFollow) {
    auto layer = timerLayer(60, TimerMode::countUp);
    auto vm = make(layer);
    vm->start();
    clock.advance(5s);
    // A preset stops the timer, switches count-up to countdown and stores the new duration.
    vm->applyPreset(600);
    EXPECT_EQ(vm->mode(), TimerMode::countdown);
    EXPECT_FALSE(vm->isRunning());
    EXPECT_EQ(vm->displayText(), "10:00");
    EXPECT_EQ(layer->get(&LayerData::timerSeconds), 600);

    vm->start();
    clock.advance(570s);
    vm->refresh();
    // This is 570 s into a 600 s countdown. Taking 60 s off leaves a 540 s duration that has
    // already passed, so the timer is over and blinking while it keeps running.
    vm->adjust(-60);
    EXPECT_EQ(vm->minutes(), 9);
    EXPECT_TRUE(vm->isOver());
    EXPECT_TRUE(vm->isRunning());
    EXPECT_TRUE(vm->isBlinking());
    EXPECT_EQ(layer->get(&LayerData::timerSeconds), 540);

    auto follower = make(timerLayer(300));
    // The second argument is in milliseconds. A 40 ms change from the current elapsed time is
    // ignored, while a 60 ms change is taken, giving 10.06 s.
    follower->follow(false, 10'000, true);
    const double elapsed = follower->timer().elapsed();
    follower->follow(false, 10'040, true);
    EXPECT_EQ(follower->timer().elapsed(), elapsed);
    follower->follow(false, 10'060, true);
    EXPECT_DOUBLE_EQ(follower->timer().elapsed(), 10.06);
}

TEST_F(TimerFixture, PainterTurnsOrangeAndBlinksThePlate) {
    auto vm = make(timerLayer(1));
    auto layer = vm->definition();
    auto painter = cards::TextLayerPainter::make(layer, vm);
    vm->start();
    clock.advance(1000ms);
    vm->refresh();
    auto lit = painter->frame()->read();
    ASSERT_TRUE(lit);
    const auto litVersion = painter->frame()->version();
    // Middle row, left edge of the plate: the blink plate colour (premultiplied "#CCB71C1C").
    auto plateAt = [](const PixelBuffer &p) {
        for (int x = 0; x < p.width(); ++x)
            if (test::pixelAt(p, x, p.height() / 2).a > 0)
                return test::pixelAt(p, x + 4, p.height() / 2);
        return test::Bgra{};
    };
    EXPECT_TRUE(test::near(plateAt(*lit->buffer), {22, 22, 146, 204}, 2));
    bool orange = false;
    for (int y = 0; y < lit->height && !orange; ++y)
        for (int x = 0; x < lit->width && !orange; ++x) {
            auto p = test::pixelAt(*lit->buffer, x, y);
            orange = p.a == 255 && p.r == 255 && p.g == 69 && p.b == 0;
        }
    EXPECT_TRUE(orange);
    // 500 ms later the dark half begins, which publishes a newer frame version with the plain
    // opaque black plate.
    clock.advance(500ms);
    vm->refresh();
    auto dark = painter->frame()->read();
    const auto darkVersion = painter->frame()->version();
    EXPECT_GT(darkVersion, litVersion);
    EXPECT_EQ(plateAt(*dark->buffer), (test::Bgra{0, 0, 0, 255}));
    // After dispose() further refreshes publish no frames, so the version stays where it was.
    painter->dispose();
    clock.advance(500ms);
    vm->refresh();
    EXPECT_EQ(painter->frame()->version(), darkVersion);
}

} // namespace
} // namespace dorv
