/*
 * Tests LayerRuntime. It checks that error changes are signalled only when the error differs, and
 * that publish picks one frame source by priority. It also checks that a test card advances with
 * the program clock on every read, and that retire detaches everything at once. Painter and card
 * are disposed immediately, while decoder and receiver wait for the returned disposal, which runs
 * only once.
 */
#include "SarvondelStudio/render/LayerRuntime.h"

#include "LayerSourceFakes.h"
#include "SarvondelStudio/render/ProgramClock.h"

#include <gtest/gtest.h>

namespace dorv {
namespace {

using test::CallLog;
using test::FakeCard;
using test::FakePainter;
using test::FakeReceiver;
using test::FakeScreen;

TEST(LayerRuntimeTest, ErrorChangedFiresOnlyOnRealChanges) {
    LayerRuntime runtime(test::makeLayer(LayerSourceKind::file, "/m/a.mov"));
    int changes = 0;
    auto token = runtime.errorChanged.add([&] { ++changes; });
    // Clearing an error that was never set fires nothing, and setting the same text twice fires
    // only once.
    runtime.setError(std::nullopt);
    EXPECT_EQ(changes, 0);
    runtime.setError("falhou");
    runtime.setError("falhou");
    EXPECT_EQ(changes, 1);
    runtime.setError("outra");
    runtime.setError(std::nullopt);
    // Changing the text counts as a change, and clearing counts as one too, so the total reaches
    // 3.
    EXPECT_EQ(changes, 3);
    EXPECT_FALSE(runtime.error());
    // The listener captures `changes` by reference, so it is cancelled before that variable goes
    // away.
    token.cancel();
}

TEST(LayerRuntimeTest, PublishesTheFirstSourceThatHasASlot) {
    auto log = std::make_shared<CallLog>();
    auto video = std::make_shared<FakeScreen>("video", log);
    auto receiver = std::make_shared<FakeReceiver>("ndi", log);
    auto painter = std::make_shared<FakePainter>(log);
    auto still = std::make_shared<FrameSlot>();

    LayerRuntime empty(test::makeLayer(LayerSourceKind::color, ""));
    empty.publish();
    // A colour layer with no source set publishes no frame.
    EXPECT_EQ(empty.compositorFrame(), nullptr);

    // Sources are added from lowest to highest priority, and each publish switches to the new one:
    // static frame, then painter, then NDI, then decoder.
    LayerRuntime runtime(test::makeLayer(LayerSourceKind::file, "/m/a.mov"));
    runtime.setStaticFrame(still);
    runtime.publish();
    EXPECT_EQ(runtime.compositorFrame(), still);
    runtime.setPainter(painter);
    runtime.publish();
    EXPECT_EQ(runtime.compositorFrame(), painter->slot);
    runtime.setNdi(receiver);
    runtime.publish();
    EXPECT_EQ(runtime.compositorFrame(), receiver->slot);
    runtime.setDecoder(video);
    runtime.publish();
    EXPECT_EQ(runtime.compositorFrame(), video->slot);
    runtime.retire()();
}

TEST(LayerRuntimeTest, TestCardAdvancesOnEveryReadUntilRetired) {
    auto log = std::make_shared<CallLog>();
    auto card = std::make_shared<FakeCard>(log, 64, 32);
    LayerRuntime runtime(test::makeLayer(LayerSourceKind::pattern, "card"));
    runtime.setTestCard(card);
    runtime.setStaticFrame(card->slot());
    runtime.publish();

    // Each read of compositorFrame advances the card with the current program clock tick, so
    // reading at ticks 41 and 42 logs both.
    ProgramClock::frame().setWrapped({41, 25.0});
    EXPECT_EQ(runtime.compositorFrame(), card->slot());
    ProgramClock::frame().setWrapped({42, 25.0});
    EXPECT_EQ(runtime.compositorFrame(), card->slot());
    EXPECT_EQ(log->take(), (std::vector<std::string>{"card.advance 41", "card.advance 42"}));

    auto dispose = runtime.retire();
    EXPECT_EQ(log->take(), (std::vector<std::string>{"card.dispose"}));
    // After retire, the last published slot is still returned, but reads no longer advance the
    // card.
    EXPECT_EQ(runtime.compositorFrame(), card->slot());
    EXPECT_TRUE(log->take().empty()); // no longer advanced
    dispose();
    // The program clock is shared, so it is reset to keep tick 42 from reaching other tests.
    ProgramClock::frame().setWrapped({});
}

TEST(LayerRuntimeTest, RetireDetachesAtOnceAndDisposesOnceInOrder) {
    auto log = std::make_shared<CallLog>();
    auto video = std::make_shared<FakeScreen>("video", log);
    auto receiver = std::make_shared<FakeReceiver>("ndi", log);
    auto painter = std::make_shared<FakePainter>(log);
    auto card = std::make_shared<FakeCard>(log, 16, 16);
    LayerRuntime runtime(test::makeLayer(LayerSourceKind::file, "/m/a.mov"));
    runtime.setDecoder(video);
    runtime.setNdi(receiver);
    runtime.setPainter(painter);
    runtime.setTestCard(card);
    runtime.publish();
    int sizes = 0;
    // The token is stored in runtime.tokens, which retire cancels. That is why the emit below
    // reaches no listener.
    runtime.tokens.push_back(video->sizeSignal.add([&](int, int) { ++sizes; }));
    SignalToken token = runtime.tokens.back();

    auto dispose = runtime.retire();
    // Painter and card go at once; the sources wait for the disposal.
    EXPECT_EQ(log->take(), (std::vector<std::string>{"painter.dispose", "card.dispose"}));
    EXPECT_FALSE(token.armed());
    EXPECT_TRUE(runtime.tokens.empty());
    EXPECT_EQ(runtime.decoder(), nullptr);
    EXPECT_EQ(runtime.ndi(), nullptr);
    EXPECT_EQ(runtime.painter(), nullptr);
    EXPECT_EQ(runtime.testCard(), nullptr);
    // Compositors keep drawing the last published slot.
    EXPECT_EQ(runtime.compositorFrame(), video->slot);
    video->sizeSignal.emit(1, 1);
    EXPECT_EQ(sizes, 0);

    // The disposal can be copied. The first call disposes the video and then the receiver, and a
    // second call through the copy logs nothing.
    auto copy = dispose;
    dispose();
    EXPECT_EQ(log->take(), (std::vector<std::string>{"video.dispose", "ndi.dispose"}));
    copy();
    EXPECT_TRUE(log->take().empty());
}

} // namespace
} // namespace dorv
