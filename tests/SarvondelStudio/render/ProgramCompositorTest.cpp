#include "RenderTestSupport.h"

#include "DorvCore/model/CompositeCanvas.h"
#include "DorvCore/util/Clock.h"
#include "SarvondelStudio/render/ProgramClock.h"
#include "SarvondelStudio/render/ProgramCompositor.h"
#include "core/ThreadWakeups.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace dorv;
using namespace dorv::test;
using namespace std::chrono_literals;

namespace {

// What the subscribers saw: every picture with its index, on the compositor thread.
struct Deliveries {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::pair<PixelBufferRef, std::int64_t>> seen;

    ComposedFrameSource::Handler handler() {
        return [this](const PixelBufferRef &picture, std::int64_t index) {
            std::lock_guard guard(lock);
            seen.emplace_back(picture, index);
            changed.notify_all();
        };
    }
    // Waits until at least `count` deliveries arrived (at most 5 s).
    bool waitFor(std::size_t count) {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, 5s, [&] { return seen.size() >= count; });
    }
    std::size_t size() {
        std::lock_guard guard(lock);
        return seen.size();
    }
    std::vector<std::pair<PixelBufferRef, std::int64_t>> copy() {
        std::lock_guard guard(lock);
        return seen;
    }
};

// Handlers and sources of these tests use the test's locals: the loop must be over before they go,
// also when a test ends early. Made right before `start()`, after every local the loop touches.
void stopAndWait(ProgramCompositor &program) {
    program.stop();
    ASSERT_TRUE(program.waitUntilStopped(10));
}

struct StopOnExit {
    std::shared_ptr<ProgramCompositor> program;
    ~StopOnExit() {
        program->stop();
        program->waitUntilStopped(10);
    }
};

std::shared_ptr<ProgramCompositor> smallProgram(double fps) {
    return std::make_shared<ProgramCompositor>([](int w, int h) { return std::pair{w / 30, h / 30}; }, fps);
}

// A small program running at `fps` with one subscriber that records what it is handed. The loop is
// over before the record goes, also when a test ends early.
struct RunningProgram {
    Deliveries deliveries;
    std::shared_ptr<ProgramCompositor> program;
    SignalToken token;
    StopOnExit stopper;

    explicit RunningProgram(double fps)
        : program(smallProgram(fps)), token(program->subscribe(deliveries.handler())), stopper{program} {
        program->start();
    }
    ~RunningProgram() { token.cancel(); }
};

LayerInput fullLayer(std::shared_ptr<FrameSlot> slot) {
    LayerInput input;
    input.layer.x = input.layer.y = 0;
    input.layer.width = double(CompositeCanvas::current().width);
    input.layer.height = double(CompositeCanvas::current().height);
    input.frame = std::move(slot);
    return input;
}

std::shared_ptr<FrameSlot> slotWith(Bgra colour) {
    auto slot = std::make_shared<FrameSlot>();
    slot->write(solidBgra(4, 4, colour), false);
    return slot;
}

} // namespace

TEST(ProgramPacer, ProducesOnTimeAndMakesUpOrSkipsAfterStalls) {
    ProgramPacer pacer(100.0, 30);
    EXPECT_EQ(pacer.next(100.0, 30), 0) << "the first picture at once";
    EXPECT_FALSE(pacer.next(100.01, 30));
    EXPECT_EQ(pacer.next(100.034, 30), 0);

    // Half a second late at 30 fps: 15 pictures back to back, none skipped.
    ProgramPacer late(0, 30);
    ASSERT_TRUE(late.next(0, 30));
    int backToBack = 0;
    while (auto skipped = late.next(0.5, 30)) {
        EXPECT_EQ(*skipped, 0);
        ++backToBack;
    }
    EXPECT_EQ(backToBack, 15);

    // Two seconds late, with one picture made at 0: one picture now and 58 indices skipped, so the
    // index reaches 60, two seconds' worth of pictures.
    ProgramPacer stalled(0, 30);
    ASSERT_TRUE(stalled.next(0, 30));
    auto skipped = stalled.next(2.0, 30);
    ASSERT_TRUE(skipped);
    EXPECT_EQ(*skipped, 58);
    EXPECT_EQ(stalled.produced, 60);
    EXPECT_EQ(stalled.next(2.0, 30), 0) << "the picture due right now";
    EXPECT_FALSE(stalled.next(2.0, 30));

    // A new rate starts the pacing again from now.
    ProgramPacer changing(0, 30);
    ASSERT_TRUE(changing.next(0, 30));
    EXPECT_EQ(changing.next(5.0, 25), 0);
    EXPECT_FALSE(changing.next(5.01, 25));
    EXPECT_EQ(changing.next(5.04, 25), 0);
}

TEST(ProgramCompositor, RatesAreKeptBetweenTenAndSixty) {
    struct Case {
        double requested, kept;
    };
    const Case cases[] = {{5, 10}, {10, 10}, {29.97, 29.97}, {60, 60}, {120, 60}, {std::nan(""), 10}};
    for (const Case &c : cases) {
        EXPECT_DOUBLE_EQ(ProgramCompositor::clampFps(c.requested), c.kept) << c.requested;
        auto program = smallProgram(c.requested);
        EXPECT_DOUBLE_EQ(program->fps(), c.kept);
        program->setFps(c.requested);
        EXPECT_DOUBLE_EQ(program->fps(), c.kept);
    }
}

TEST(ProgramCompositor, AnEmptyPictureIsComposedOnceAndDeliveredEveryTick) {
    auto program = smallProgram(60);
    Deliveries deliveries;
    SignalToken token = program->subscribe(deliveries.handler());
    StopOnExit stopperProgram{program};
    program->start();
    program->start(); // one thread only
    ASSERT_TRUE(deliveries.waitFor(12));
    stopAndWait(*program);
    auto seen = deliveries.copy();
    for (std::size_t i = 1; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].second, seen[i - 1].second + 1);
        EXPECT_EQ(seen[i].first, seen[0].first) << "the same picture, repeated";
    }
    EXPECT_EQ(program->compositions(), 1);
    EXPECT_EQ(pixelAt(*seen[0].first, 1, 1), (Bgra{0, 0, 0, 255}));
    token.cancel();
}

// Between two pictures the loop sleeps once, to the next picture's time. Waking every millisecond to
// read the clock would switch about 30 times per picture at 30 fps.
TEST(ProgramCompositor, SleepsOnceBetweenPictures) {
    RunningProgram running(30);
    ASSERT_TRUE(running.deliveries.waitFor(3));
    const long long wokenBefore = wakeups("Dorv compositor");
    const std::size_t deliveredBefore = running.deliveries.size();
    ASSERT_TRUE(running.deliveries.waitFor(deliveredBefore + 15));
    const long long woken = wakeups("Dorv compositor") - wokenBefore;
    const auto delivered = static_cast<long long>(running.deliveries.size() - deliveredBefore);
    EXPECT_LT(woken, 4 * delivered) << woken << " wake-ups for " << delivered << " pictures";
}

TEST(ProgramCompositor, RecomposesOnlyWhenSomethingVisibleChanges) {
    auto program = smallProgram(60);
    auto slot = slotWith({0, 0, 255, 255});
    Locked<double> black{0.0};
    Locked<double> x{0.0};
    const LayerInput base = fullLayer(slot); // one layer: its identity stays the same
    program->source = [&](std::vector<LayerInput> &layers) {
        LayerInput layer = base;
        layer.layer.x = x.wrapped();
        layers.push_back(layer);
        return black.wrapped();
    };
    Deliveries deliveries;
    SignalToken token = program->subscribe(deliveries.handler());
    StopOnExit stopperProgram{program};
    program->start();
    ASSERT_TRUE(deliveries.waitFor(6));
    EXPECT_EQ(program->compositions(), 1) << "a still picture costs one composition";

    auto recomposedAfter = [&](const std::function<void()> &change) {
        std::int64_t before = program->compositions();
        change();
        std::size_t seen = deliveries.size();
        deliveries.waitFor(seen + 4);
        return program->compositions() - before;
    };
    EXPECT_EQ(recomposedAfter([&] { slot->write(solidBgra(4, 4, {255, 0, 0, 255}), false); }), 1);
    EXPECT_EQ(recomposedAfter([&] { x.setWrapped(10); }), 1);
    EXPECT_EQ(recomposedAfter([] {}), 0);
    EXPECT_EQ(recomposedAfter([&] { black.setWrapped(1); }), 1);
    // Fully black: what the layers show no longer matters.
    EXPECT_EQ(recomposedAfter([&] { x.setWrapped(20); }), 0);
    EXPECT_EQ(recomposedAfter([&] { slot->write(solidBgra(4, 4, {0, 255, 0, 255}), false); }), 0);
    EXPECT_EQ(recomposedAfter([&] { black.setWrapped(0.5); }), 1);
    // A new canvas size recomposes even when the layers are the same.
    CompositeCanvas::Size saved = CompositeCanvas::current();
    EXPECT_EQ(recomposedAfter([&] { CompositeCanvas::set(saved.width == 1920 ? 1280 : 1920, 720); }), 1);
    stopAndWait(*program);
    CompositeCanvas::set(saved.width, saved.height);
    token.cancel();
}

TEST(ProgramCompositor, EveryDecodedFrameIsComposed) {
    auto program = smallProgram(30);
    auto slot = slotWith({0, 0, 255, 255});
    program->source = [&](std::vector<LayerInput> &layers) {
        layers.push_back(fullLayer(slot));
        return 0.0;
    };
    Deliveries deliveries;
    // A producer that writes a new frame on every delivered picture.
    SignalToken token = program->subscribe([&](const PixelBufferRef &p, std::int64_t i) {
        slot->write(solidBgra(4, 4, {0, 0, 255, 255}), false);
        deliveries.handler()(p, i);
    });
    StopOnExit stopperProgram{program};
    program->start();
    ASSERT_TRUE(deliveries.waitFor(8));
    stopAndWait(*program);
    EXPECT_GE(program->compositions(), 8);
    token.cancel();
}

TEST(ProgramCompositor, APictureTellsWhenItsTickReadTheProgram) {
    // Reading the program takes 60 ms (a busy machine): each picture's moment is when its own tick began
    // reading, not when it was handed over, nor an earlier tick's.
    auto program = smallProgram(30);
    auto slot = slotWith({0, 0, 255, 255});
    double readAt = 0; // the compositor thread's
    program->source = [&](std::vector<LayerInput> &layers) {
        readAt = Clock::seconds();
        std::this_thread::sleep_for(60ms);
        layers.push_back(fullLayer(slot));
        return 0.0;
    };
    struct Seen {
        double moment, readAt, handedAt;
    };
    Locked<std::vector<Seen>> seen;
    Deliveries deliveries;
    SignalToken token = program->subscribe([&](const PixelBufferRef &p, std::int64_t i) {
        seen.mutate([&](std::vector<Seen> &s) { s.push_back({program->pictureMoment(), readAt, Clock::seconds()}); });
        deliveries.handler()(p, i);
    });
    StopOnExit stopperProgram{program};
    program->start();
    ASSERT_TRUE(deliveries.waitFor(4));
    stopAndWait(*program);
    token.cancel();
    for (const Seen &s : seen.wrapped()) {
        EXPECT_LE(s.moment, s.readAt);
        EXPECT_LT(s.readAt - s.moment, 0.06) << "an earlier tick's moment";
        EXPECT_GE(s.handedAt - s.moment, 0.06);
    }
}

TEST(ProgramCompositor, CoverReplacesEverythingAndGroupsReplaceTheFlatPicture) {
    auto program = smallProgram(60);
    program->source = [](std::vector<LayerInput> &layers) {
        layers.push_back(fullLayer(slotWith({0, 0, 255, 255}))); // red
        return 0.0;
    };
    Locked<int> mode{0};
    program->setCover([&]() -> std::optional<LayerInput> {
        if (mode.wrapped() != 1)
            return std::nullopt;
        return fullLayer(slotWith({255, 255, 255, 255})); // white
    });
    program->setGroupedSource(
        [&](std::vector<LayerInput> &layers, std::vector<LayerGroup> &groups) -> std::optional<double> {
            if (mode.wrapped() != 2)
                return std::nullopt;
            layers.push_back(fullLayer(slotWith({0, 255, 0, 255}))); // green
            groups.push_back({LayerGroupKind::layers, 0, 1, 0, 0, 0, 1, BlendMode::alpha});
            return 0.0;
        });
    Deliveries deliveries;
    SignalToken token = program->subscribe(deliveries.handler());
    StopOnExit stopperProgram{program};
    program->start();
    const Bgra want[3] = {{0, 0, 255, 255}, {255, 255, 255, 255}, {0, 255, 0, 255}};
    for (int m : {0, 1, 2, 0}) {
        mode.setWrapped(m);
        std::size_t seen = deliveries.size();
        ASSERT_TRUE(deliveries.waitFor(seen + 4));
        EXPECT_EQ(pixelAt(*deliveries.copy().back().first, 5, 5), want[m]) << "mode " << m;
    }
    stopAndWait(*program);
    token.cancel();
}

TEST(ProgramCompositor, CancelledHandlersAreNotCalledAgain) {
    auto program = smallProgram(60);
    Deliveries kept;
    std::atomic<int> selfCancelling{0};
    SignalToken keptToken = program->subscribe(kept.handler());
    std::shared_ptr<SignalToken> own = std::make_shared<SignalToken>();
    *own = program->subscribe([&, own](const PixelBufferRef &, std::int64_t) {
        ++selfCancelling;
        own->cancel(); // cancelling from inside a handler is allowed
    });
    StopOnExit stopperProgram{program};
    program->start();
    ASSERT_TRUE(kept.waitFor(6));
    stopAndWait(*program);
    EXPECT_EQ(selfCancelling.load(), 1);
    keptToken.cancel();
}

TEST(ProgramCompositor, ThePictureOwnerPublishesTheProgramClock) {
    ProgramClock::frame().setWrapped({0, 30.0});
    auto preview = smallProgram(60);
    Deliveries previewSeen;
    SignalToken previewToken = preview->subscribe(previewSeen.handler());
    StopOnExit stopperPreview{preview};
    preview->start();
    ASSERT_TRUE(previewSeen.waitFor(3));
    stopAndWait(*preview);
    EXPECT_EQ(ProgramClock::frame().wrapped(), (ProgramClock::Frame{0, 30.0}));

    auto program = smallProgram(50);
    program->setOwnsProgramClock(true);
    std::vector<std::pair<std::int64_t, std::int64_t>> seen; // (clock during the tick, delivered index)
    std::mutex lock;
    Deliveries deliveries;
    SignalToken token = program->subscribe([&](const PixelBufferRef &p, std::int64_t index) {
        {
            std::lock_guard guard(lock);
            seen.emplace_back(ProgramClock::frame().wrapped().tick, index);
        }
        deliveries.handler()(p, index);
    });
    StopOnExit stopperProgram{program};
    program->start();
    ASSERT_TRUE(deliveries.waitFor(5));
    stopAndWait(*program);
    std::lock_guard guard(lock);
    for (auto [clock, index] : seen)
        EXPECT_EQ(clock, index) << "the clock names the picture being made";
    EXPECT_DOUBLE_EQ(ProgramClock::frame().wrapped().fps, 50);
    token.cancel();
    previewToken.cancel();
}

TEST(ProgramCompositor, MeasuresItsRateOverWholeSeconds) {
    RunningProgram running(20);
    ProgramCompositor *program = running.program.get();
    ASSERT_TRUE(running.deliveries.waitFor(3));
    EXPECT_LT(program->measuredFps(), 1.0) << "the first window closes on the first tick";
    ASSERT_TRUE(running.deliveries.waitFor(45));
    stopAndWait(*program);
    // About the target: a window that follows a late tick also counts the pictures made up, so
    // only gross errors (no ticks, a doubled rate) are caught here.
    EXPECT_GT(program->measuredFps(), 12.0);
    EXPECT_LT(program->measuredFps(), 32.0);
}

TEST(FramePresenter, KeepsTheNewestPictureUntilDisposed) {
    auto program = smallProgram(60);
    FramePresenter presenter(*program);
    EXPECT_FALSE(presenter.latest().picture);
    Deliveries deliveries;
    SignalToken token = program->subscribe(deliveries.handler());
    StopOnExit stopperProgram{program};
    program->start();
    ASSERT_TRUE(deliveries.waitFor(4));
    presenter.dispose();
    std::int64_t index = presenter.latest().frameIndex;
    EXPECT_GT(index, 0);
    EXPECT_TRUE(presenter.latest().picture);
    std::size_t seen = deliveries.size();
    ASSERT_TRUE(deliveries.waitFor(seen + 3));
    stopAndWait(*program);
    EXPECT_EQ(presenter.latest().frameIndex, index) << "a disposed presenter hears nothing";
    token.cancel();
}
