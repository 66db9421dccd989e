/*
 * Tests SwitcherViewModel end to end with clips made by ffmpeg: loading PREVIEW, takes of each
 * kind, fade to black, stop, deck controls, timed and near-end automation, chains, following
 * another switcher's events, deck audio and shutdown. Rig owns one switcher on a small canvas with
 * a 500 ms fade, records every SyncEvent through cueRaised and resolves input ids from its own
 * list. Pictures are checked by the centre pixel of the program and preview presenters, polled
 * with eventually while the Qt loop runs. Follower joins two Rigs so each master event goes
 * through JSON and is replayed with a measured or fixed lateness.
 */
#include "SarvondelStudio/switcher/SwitcherViewModel.h"

#include "../render/LayerSourceFakes.h"
#include "DorvCore/json/DotNetJson.h"
#include "DorvCore/model/AudioSettings.h"
#include "DorvCore/model/TransitionSettings.h"
#include "SarvondelStudio/render/CompositeRenderer.h"
#include "SarvondelStudio/render/LayerRuntime.h"
#include "SarvondelStudio/switcher/DeckAudioSource.h"
#include "SarvondelStudio/switcher/PlayerSlot.h"
#include "SwitcherTestSupport.h"
#include "studio/SignalCount.h"

#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <map>
#include <thread>

namespace dorv {
namespace {

using test::centre;
using test::eventually;
using test::isBlack;
using test::isBlue;
using test::isRed;

// One switcher with its settings, the events it raised and the inputs the test made.
struct Rig {
    // Declared first, so the small canvas is set before the switcher is made and restored only
    // after it is destroyed.
    test::SmallCanvas canvas;
    // Shared with the switcher, so a later change to fadeMs or defaultKind reaches the next take,
    // as the 1000 ms dissolve event shows.
    std::shared_ptr<TransitionSettings> transition = std::make_shared<TransitionSettings>();
    std::unique_ptr<SwitcherViewModel> vm;
    std::vector<SyncEvent> events;
    // The only inputs resolveItem can find: those added through add or pushed here directly.
    std::vector<std::shared_ptr<MediaItemViewModel>> inputs;

    Rig() {
        transition->fadeMs = 500;
        vm = std::make_unique<SwitcherViewModel>(transition, std::make_shared<AudioSettings>());
        vm->cueRaised = [this](const SyncEvent &event) { events.push_back(event); };
        // Turns an id back into one of the rig's inputs, or null when none has it.
        vm->resolveItem = [this](const Uuid &id) -> std::shared_ptr<MediaItemViewModel> {
            for (const auto &input : inputs)
                if (input->id() == id)
                    return input;
            return nullptr;
        };
    }
    // Shuts the switcher down, then gives back every input's runtime.
    ~Rig() {
        vm->shutdown();
        for (const auto &input : inputs)
            input->resetRuntime(false);
    }
    std::shared_ptr<MediaItemViewModel> add(const std::filesystem::path &path) {
        inputs.push_back(test::inputOf(path));
        return inputs.back();
    }
    // Empty before the first picture arrives, so isRed and the like read false until a frame
    // exists.
    std::optional<test::Bgra> program() const { return centre(*vm->programFrames()); }
    std::optional<test::Bgra> preview() const { return centre(*vm->previewFrames()); }
    std::vector<SyncEvent> eventsOf(SyncEventKind kind) const {
        std::vector<SyncEvent> found;
        for (const auto &event : events)
            if (event.kind == kind)
                found.push_back(event);
        return found;
    }
};

// A new switcher is idle with no program and no black, and only the program deck is flagged as
// program. Expected preview sizes are about half the canvas and even (1921 × 1081 gives 960 × 540,
// 1918 × 1078 gives 958 × 538), 3 × 3 gives 2 × 2, and a very wide canvas gets
// CompositeCanvas::fitInto of 1920 × 1080.
TEST(SwitcherViewModelTest, NewSwitcherIsIdleAndPreviewSizesFollowTheCanvas) {
    Rig rig;
    SwitcherFrameState state = rig.vm->frameState();
    EXPECT_TRUE(state.programIdle);
    EXPECT_FALSE(state.program);
    EXPECT_EQ(state.black, 0);
    EXPECT_TRUE(rig.vm->isProgramIdle());
    EXPECT_TRUE(rig.vm->program()->isProgramDeck);
    EXPECT_FALSE(rig.vm->preview()->isProgramDeck);

    struct Case {
        int w, h, pw, ph;
    };
    const Case cases[] = {{3840, 2160, 1920, 1080}, {1921, 1081, 960, 540}, {3, 3, 2, 2}, {1918, 1078, 958, 538}};
    for (const auto &c : cases)
        EXPECT_EQ(SwitcherViewModel::previewSize(c.w, c.h), std::pair(c.pw, c.ph)) << c.w << "x" << c.h;
    auto [fw, fh] = CompositeCanvas::fitInto(1920, 1080, 16384, 4096);
    EXPECT_EQ(SwitcherViewModel::previewSize(16384, 4096), std::pair(int(fw), int(fh)));
}

// Cuts red to program, which leaves the preview empty and black, then dissolves to blue over 1000
// ms and watches for a mixed pixel on the way. The two take events record a cut from no input at
// position 0, then a 1000 ms dissolve from red.
TEST(SwitcherViewModelTest, CutThenDissolveBetweenTwoClips) {
    Rig rig;
    test::TempDir dir;
    auto red = rig.add(test::colourClip(dir.path(), "red", 6));
    auto blue = rig.add(test::colourClip(dir.path(), "blue", 6));

    rig.vm->loadPreview(red);
    EXPECT_TRUE(red->isPreview());
    ASSERT_TRUE(eventually([&] { return isRed(rig.preview()); })) << "the preview shows the loaded clip";

    rig.vm->take(TransitionKind::cut, SyncEventCause::operator_);
    EXPECT_FALSE(rig.vm->isProgramIdle());
    EXPECT_TRUE(red->isProgram());
    EXPECT_FALSE(red->isPreview());
    ASSERT_TRUE(eventually([&] { return isRed(rig.program()) && isBlack(rig.preview()); }));

    rig.vm->loadPreview(blue);
    ASSERT_TRUE(eventually([&] { return isBlue(rig.preview()); }));
    rig.transition->fadeMs = 1000; // long enough for a loaded machine to compose frames half way
    rig.vm->take(TransitionKind::fade, SyncEventCause::operator_);
    EXPECT_TRUE(rig.vm->isTransitioning());
    bool sawMix = false;
    // A pixel with both red and blue above 60 fails isRed and isBlue, so it can only come from the
    // mix.
    ASSERT_TRUE(eventually([&] {
        auto p = rig.program();
        if (p && p->r > 60 && p->b > 60)
            sawMix = true;
        return !rig.vm->isTransitioning() && isBlue(rig.program());
    }));
    EXPECT_TRUE(sawMix) << "red and blue mixed on the way";
    EXPECT_TRUE(blue->isProgram());
    EXPECT_FALSE(red->isProgram());
    // The volumes show the parked clip silent on PREVIEW and the new program at full level.
    EXPECT_TRUE(red->isPreview()) << "the clip that left air is parked on PREVIEW";
    EXPECT_EQ(rig.vm->preview()->volume(), 0);
    EXPECT_EQ(rig.vm->program()->volume(), 100);

    auto takes = rig.eventsOf(SyncEventKind::take);
    ASSERT_EQ(takes.size(), 2u);
    EXPECT_EQ(takes[0].effect, TakeEffect::cut);
    EXPECT_EQ(takes[0].itemId, red->id());
    EXPECT_FALSE(takes[0].fromItemId);
    EXPECT_EQ(takes[0].startPositionMs, 0.0) << "restart on take: from the in point";
    EXPECT_EQ(takes[1].effect, TakeEffect::dissolve);
    EXPECT_EQ(takes[1].durationMs, 1000);
    EXPECT_EQ(takes[1].fromItemId, red->id());
    EXPECT_EQ(takes[1].cause, SyncEventCause::operator_);
}

// Walks the rules that pick a take's effect, each checked on the last recorded event.
TEST(SwitcherViewModelTest, TakeRulesPickTheEffect) {
    test::FakeProviders providers; // NDI sources for a live input
    Rig rig;
    test::TempDir dir;
    auto clip = rig.add(test::colourClip(dir.path(), "red", 6));
    rig.inputs.push_back(std::make_shared<MediaItemViewModel>(MediaItem::fromNdi("Camera (PC)"), providers.layers));
    auto live = rig.inputs.back();
    auto withFadeIn = rig.add(test::colourClip(dir.path(), "blue", 6));
    withFadeIn->model->fadeInMs = 10;

    // The same input again cuts even with a fade.
    rig.vm->loadPreview(clip);
    // This take uses the api cause; the test reads it back later from the front of the event list.
    rig.vm->take(TransitionKind::fade, SyncEventCause::api);
    ASSERT_TRUE(eventually([&] { return !rig.vm->isTransitioning(); }));
    rig.vm->loadPreview(clip);
    rig.vm->take(TransitionKind::fade, SyncEventCause::operator_);
    EXPECT_FALSE(rig.vm->isTransitioning());
    EXPECT_EQ(rig.events.back().effect, TakeEffect::cut);

    // A fade-in of 10 ms cuts and fades from black over 16 ms.
    rig.vm->loadPreview(withFadeIn);
    rig.vm->take(TransitionKind::cut, SyncEventCause::operator_);
    // Black is fully on right after the take and back to 0 once the transition ends, with program
    // sound at 100.
    EXPECT_EQ(rig.events.back().effect, TakeEffect::cutFadeIn);
    EXPECT_EQ(rig.events.back().durationMs, 10);
    EXPECT_EQ(rig.vm->blackOpacity(), 1);
    ASSERT_TRUE(eventually([&] { return !rig.vm->isTransitioning(); }));
    EXPECT_EQ(rig.vm->blackOpacity(), 0);
    EXPECT_EQ(rig.vm->program()->volume(), 100);

    // A live input cannot seek: its take carries no start position.
    rig.vm->loadPreview(live);
    rig.vm->take(TransitionKind::cut, SyncEventCause::operator_);
    EXPECT_EQ(rig.events.back().itemId, live->id());
    EXPECT_FALSE(rig.events.back().startPositionMs);

    // No fade length: cut.
    rig.transition->fadeMs = 0;
    rig.vm->loadPreview(clip);
    rig.vm->take(TransitionKind::fade, SyncEventCause::operator_);
    EXPECT_EQ(rig.events.back().effect, TakeEffect::cut);
    EXPECT_EQ(rig.events.front().cause, SyncEventCause::api);

    // Nothing on PREVIEW: ignored, no event.
    rig.vm->preview()->unload();
    std::size_t before = rig.events.size();
    rig.vm->take(TransitionKind::cut, SyncEventCause::operator_);
    EXPECT_EQ(rig.events.size(), before);
}

// A missing file loads onto PREVIEW with the fallback error and no renderer, and counts no deck
// use.
TEST(SwitcherViewModelTest, InputWithoutRuntimeShowsWhyOnThePreview) {
    Rig rig;
    auto missing = rig.add("/nao/existe/clip.mp4");
    rig.vm->loadPreview(missing);
    EXPECT_EQ(rig.vm->preview()->error(), "Entrada indisponível.");
    EXPECT_EQ(rig.vm->preview()->item(), missing);
    EXPECT_FALSE(rig.vm->preview()->composite());
    EXPECT_EQ(missing->deckUsers, 0);
}

// Fades red to black while a second toggle during the fade changes nothing. Then it takes blue
// under black and brings it back with another toggle, picture and sound.
TEST(SwitcherViewModelTest, FadeToBlackAndTakesUnderBlackStaySilent) {
    Rig rig;
    test::TempDir dir;
    auto red = rig.add(test::colourClip(dir.path(), "red", 8));
    auto blue = rig.add(test::colourClip(dir.path(), "blue", 8));
    rig.vm->loadPreview(red);
    rig.vm->take(TransitionKind::cut, SyncEventCause::operator_);
    ASSERT_TRUE(eventually([&] { return isRed(rig.program()); }));

    // isFadedToBlackChanged must change exactly once, at the end of the fade.
    test::SignalCount faded(rig.vm->isFadedToBlackChanged);
    rig.vm->toggleFadeToBlack(SyncEventCause::operator_);
    EXPECT_TRUE(rig.vm->isTransitioning());
    EXPECT_FALSE(rig.vm->isFadedToBlack()) << "only at the end of the fade";
    rig.vm->toggleFadeToBlack(SyncEventCause::operator_); // ignored while fading
    ASSERT_TRUE(eventually([&] { return !rig.vm->isTransitioning(); }));
    EXPECT_TRUE(rig.vm->isFadedToBlack());
    EXPECT_EQ(faded.count(), 1);
    EXPECT_EQ(rig.vm->blackOpacity(), 1);
    EXPECT_EQ(rig.vm->program()->volume(), 0);
    ASSERT_TRUE(eventually([&] { return isBlack(rig.program()); }));
    auto ftb = rig.eventsOf(SyncEventKind::fadeToBlack);
    ASSERT_EQ(ftb.size(), 1u);
    EXPECT_EQ(ftb[0].toBlack, true);
    // The event carries the rig's 500 ms fade length.
    EXPECT_EQ(ftb[0].durationMs, 500);

    // A take under black cuts and keeps both picture and sound black.
    rig.vm->loadPreview(blue);
    rig.vm->take(TransitionKind::fade, SyncEventCause::operator_);
    EXPECT_EQ(rig.events.back().effect, TakeEffect::cutUnderBlack);
    EXPECT_TRUE(blue->isProgram());
    EXPECT_EQ(rig.vm->program()->volume(), 0);
    EXPECT_FALSE(rig.vm->isTransitioning());
    EXPECT_EQ(rig.vm->frameState().black, 1);

    // FTB again brings the new program back, picture and sound.
    rig.vm->toggleFadeToBlack(SyncEventCause::operator_);
    EXPECT_FALSE(rig.vm->isFadedToBlack()) << "cleared at once";
    ASSERT_TRUE(eventually([&] { return !rig.vm->isTransitioning() && isBlue(rig.program()); }));
    EXPECT_EQ(rig.vm->blackOpacity(), 0);
    EXPECT_EQ(rig.vm->program()->volume(), 100);
    EXPECT_EQ(rig.events.back().toBlack, false);
}

// The wait screen is an 8 × 8 frame drawn into a 320 × 180 layer. Stopping with red on air
// dissolves to idle and clears the clip's remaining text; stopping again with nothing on air still
// raises a stop event, as a cut.
TEST(SwitcherViewModelTest, StopDissolvesToIdleOrCuts) {
    Rig rig;
    test::TempDir dir;
    auto red = rig.add(test::colourClip(dir.path(), "red", 6));
    auto wait = std::make_shared<LayerInput>();
    wait->frame = std::make_shared<FrameSlot>();
    wait->frame->write(test::solidBgra(8, 8, {255, 0, 0, 255}), false); // blue wait screen
    wait->layer.width = 320;
    wait->layer.height = 180;
    rig.vm->waitScreenLayer = wait;
    // No take has happened yet, so publish is what brings the new wait screen into the program
    // picture.
    rig.vm->publish();
    ASSERT_TRUE(eventually([&] { return isBlue(rig.program()); })) << "idle shows the wait screen";

    rig.vm->loadPreview(red);
    rig.vm->take(TransitionKind::cut, SyncEventCause::operator_);
    ASSERT_TRUE(eventually([&] { return isRed(rig.program()); }));
    rig.vm->stop(SyncEventCause::operator_);
    EXPECT_TRUE(rig.vm->isTransitioning());
    EXPECT_EQ(rig.events.back().kind, SyncEventKind::stop);
    EXPECT_EQ(rig.events.back().effect, TakeEffect::dissolve);
    ASSERT_TRUE(eventually([&] { return rig.vm->isProgramIdle() && !rig.vm->isTransitioning(); }));
    EXPECT_FALSE(red->isProgram());
    EXPECT_EQ(red->remainingText(), "");
    ASSERT_TRUE(eventually([&] { return isBlue(rig.program()); }));

    rig.vm->stop(SyncEventCause::operator_); // nothing on air: a cut, still an event
    EXPECT_EQ(rig.events.back().kind, SyncEventKind::stop);
    EXPECT_EQ(rig.events.back().effect, TakeEffect::cut);
}

// A 3 s dissolve is ended at once: no transition, dissolve, fade timer or curve is left, and both
// volumes are at their end values.
TEST(SwitcherViewModelTest, FinishTransitionNowCompletesADissolveAtOnce) {
    Rig rig;
    test::TempDir dir;
    auto red = rig.add(test::colourClip(dir.path(), "red", 6));
    auto blue = rig.add(test::colourClip(dir.path(), "blue", 6));
    rig.transition->fadeMs = 3000;
    rig.vm->loadPreview(red);
    rig.vm->take(TransitionKind::cut, SyncEventCause::operator_);
    rig.vm->loadPreview(blue);
    rig.vm->take(TransitionKind::fade, SyncEventCause::operator_);
    ASSERT_TRUE(rig.vm->dissolving());
    rig.vm->finishTransitionNow();
    EXPECT_FALSE(rig.vm->isTransitioning());
    EXPECT_FALSE(rig.vm->dissolving());
    EXPECT_FALSE(rig.vm->fadeTimerRunning());
    EXPECT_FALSE(rig.vm->frameState().curve);
    EXPECT_EQ(rig.vm->program()->volume(), 100);
    EXPECT_EQ(rig.vm->preview()->volume(), 0);
}

// Controls with nothing to act on raise nothing; on air, pause, seek and loop each raise their own
// event.
TEST(SwitcherViewModelTest, DeckControlsRaiseTheirEvents) {
    Rig rig;
    test::TempDir dir;
    auto red = rig.add(test::colourClip(dir.path(), "red", 4));
    rig.vm->togglePause(SyncEventCause::operator_); // nothing on air: nothing
    EXPECT_TRUE(rig.events.empty());
    rig.vm->togglePlayPause(rig.vm->preview(), SyncEventCause::operator_); // empty slot: nothing
    EXPECT_TRUE(rig.events.empty());

    rig.vm->loadPreview(red);
    rig.vm->take(TransitionKind::cut, SyncEventCause::operator_);
    ASSERT_TRUE(eventually([&] { return rig.vm->program()->durationMs() > 0; }));
    rig.vm->togglePause(SyncEventCause::operator_);
    EXPECT_FALSE(rig.vm->program()->isPlaying());
    EXPECT_EQ(rig.events.back().kind, SyncEventKind::playPause);
    EXPECT_EQ(rig.events.back().deck, SyncDeck::program);
    EXPECT_EQ(rig.events.back().playing, false);
    // The pause event carries the position it paused at.
    EXPECT_TRUE(rig.events.back().positionMs);

    // 999 999 ms is past the 4 s clip, so the event reports the clip's duration.
    rig.vm->seek(rig.vm->program(), 999'999, SyncEventCause::operator_);
    EXPECT_EQ(rig.events.back().kind, SyncEventKind::seek);
    EXPECT_EQ(rig.events.back().positionMs, double(rig.vm->program()->durationMs())) << "clamped";

    // Loop: on air, the PROGRAM input; the controller then reports the change.
    rig.vm->toggleLoop(SyncEventCause::operator_);
    EXPECT_TRUE(red->loop());
    rig.vm->itemLoopChanged(red);
    EXPECT_TRUE(rig.vm->loop());
    // After the report, the switcher and the program deck both show the loop on.
    EXPECT_TRUE(rig.vm->program()->loopFlag);
    EXPECT_EQ(rig.events.back().kind, SyncEventKind::loop);
    EXPECT_EQ(rig.events.back().loop, true);
}

// MARK: automation

TEST(SwitcherViewModelTest, TimedTriggerTakesTheNextInput) {
    // The first input names the second as next, after 1 s, by cut. Taking it arms the timer, which
    // then takes the second with cause trigger.
    Rig rig;
    test::TempDir dir;
    auto first = rig.add(test::colourClip(dir.path(), "red", 8));
    auto second = rig.add(test::colourClip(dir.path(), "blue", 8));
    first->model->nextId = second->id();
    first->model->nextAfterSeconds = 1;
    first->model->nextTransition = TransitionKind::cut;
    rig.vm->loadPreview(first);
    rig.vm->take(TransitionKind::cut, SyncEventCause::operator_);
    EXPECT_TRUE(rig.vm->timedTriggerArmed());
    ASSERT_TRUE(eventually([&] { return second->isProgram(); }));
    EXPECT_EQ(rig.events.back().cause, SyncEventCause::trigger);
    EXPECT_EQ(rig.events.back().effect, TakeEffect::cut);
    EXPECT_FALSE(rig.vm->timedTriggerArmed()) << "the second input has no timer";
}

// A 2 s clip with a 600 ms fade-out and a next input dissolves into it near the end over the
// fade-out length, even though the default kind is cut. Its own end raises no programEnded.
TEST(SwitcherViewModelTest, FadeOutDissolvesIntoTheNextInput) {
    Rig rig;
    test::TempDir dir;
    auto first = rig.add(test::colourClip(dir.path(), "red", 2));
    auto second = rig.add(test::colourClip(dir.path(), "blue", 6));
    first->model->fadeOutMs = 600;
    first->model->nextId = second->id();
    rig.transition->defaultKind = TransitionKind::cut;
    rig.vm->loadPreview(first);
    rig.vm->take(TransitionKind::cut, SyncEventCause::operator_);
    ASSERT_TRUE(eventually([&] { return rig.vm->dissolving(); }));
    EXPECT_TRUE(second->isProgram());
    auto take = rig.events.back();
    EXPECT_EQ(take.kind, SyncEventKind::take);
    EXPECT_EQ(take.cause, SyncEventCause::nearEnd);
    EXPECT_EQ(take.effect, TakeEffect::dissolve);
    EXPECT_EQ(take.durationMs, 600);
    EXPECT_EQ(take.itemId, second->id());
    EXPECT_EQ(take.fromItemId, first->id());
    ASSERT_TRUE(eventually([&] { return !rig.vm->isTransitioning() && isBlue(rig.program()); }));
    EXPECT_TRUE(rig.eventsOf(SyncEventKind::programEnded).empty()) << "the first clip's end belongs to the dissolve";
}

// A looping 2 s clip with a 400 ms fade-out raises one loopCycle near its end, 400 ms out and 400
// ms in. When the end fade is over, black is back at 0 and the clip has restarted below 1.5 s
// without ever ending the program.
TEST(SwitcherViewModelTest, LoopingInputRunsOneLoopCycle) {
    Rig rig;
    test::TempDir dir;
    auto clip = rig.add(test::colourClip(dir.path(), "red", 2));
    clip->setLoop(true);
    clip->model->fadeOutMs = 400;
    rig.vm->loadPreview(clip);
    rig.vm->take(TransitionKind::cut, SyncEventCause::operator_);
    ASSERT_TRUE(eventually([&] { return !rig.eventsOf(SyncEventKind::loopCycle).empty(); }));
    auto cycle = rig.eventsOf(SyncEventKind::loopCycle).front();
    EXPECT_EQ(cycle.cause, SyncEventCause::nearEnd);
    EXPECT_EQ(cycle.itemId, clip->id());
    EXPECT_EQ(cycle.durationMs, 400);
    EXPECT_EQ(cycle.fadeInMs, 400);
    EXPECT_TRUE(rig.vm->endFadeInProgress());
    ASSERT_TRUE(eventually([&] { return !rig.vm->isTransitioning(); }));
    EXPECT_FALSE(rig.vm->isFadedToBlack());
    EXPECT_EQ(rig.vm->blackOpacity(), 0);
    EXPECT_FALSE(rig.vm->endFadeInProgress());
    EXPECT_LT(rig.vm->program()->positionMs(), 1500) << "restarted at the in point";
    EXPECT_EQ(rig.eventsOf(SyncEventKind::loopCycle).size(), 1u);
    EXPECT_TRUE(rig.eventsOf(SyncEventKind::programEnded).empty());
}

// A clip played to its end on PROGRAM leaves the air at its end, also after a seek on the deck; until
// then its position never reads past the clip's length.
TEST(SwitcherViewModelTest, AClipPlayedToItsEndStopsAtItsEnd) {
    // Eight runs cross sound or none, one take or a take away and back, and no seek or a seek to
    // 1.2 s. Each run must leave air on its own with one programEnded, and the position polled
    // while on air must never pass the duration.
    test::TempDir dir;
    auto otherPath = test::colourClip(dir.path(), "blue", 6);
    for (bool withAudio : {false, true})
        for (bool retaken : {false, true})
            for (std::int64_t seekTo : {std::int64_t(-1), std::int64_t(1200)}) {
                SCOPED_TRACE(seekTo);
                SCOPED_TRACE(retaken ? "taken again after another take" : "taken once");
                SCOPED_TRACE(withAudio ? "with sound" : "without sound");
                Rig rig;
                auto clip = rig.add(test::colourClip(dir.path(), "red", 2, withAudio)), other = rig.add(otherPath);
                rig.vm->loadPreview(clip);
                ASSERT_TRUE(eventually([&] { return rig.vm->preview()->durationMs() > 0; }));
                rig.vm->take(TransitionKind::cut, SyncEventCause::operator_);
                // Taking another input parks the clip on PREVIEW, so the next take brings the same
                // clip back.
                if (retaken) {
                    rig.vm->loadPreview(other);
                    rig.vm->take(TransitionKind::cut, SyncEventCause::operator_);
                    ASSERT_EQ(rig.vm->preview()->item(), clip);
                    rig.vm->take(TransitionKind::cut, SyncEventCause::operator_);
                    ASSERT_EQ(rig.vm->program()->item(), clip);
                }
                if (seekTo >= 0)
                    rig.vm->program()->seek(seekTo);
                // Read only while the program is on air, so both values come from the clip's time
                // on program.
                std::int64_t furthest = 0, duration = 0;
                bool ended = eventually([&] {
                    if (!rig.vm->isProgramIdle()) {
                        furthest = std::max(furthest, rig.vm->program()->positionMs());
                        duration = rig.vm->program()->durationMs();
                    }
                    return rig.vm->isProgramIdle();
                });
                EXPECT_TRUE(ended) << "still on air at " << rig.vm->program()->positionText();
                EXPECT_GT(duration, 0);
                EXPECT_LE(furthest, duration);
                EXPECT_EQ(rig.eventsOf(SyncEventKind::programEnded).size(), 1u);
                EXPECT_FALSE(clip->isProgram());
            }
}

// Two 1 s clips are chained by cut: the first one's end takes the second with cause chain, and the
// second, with no next, ends the program once with cause auto_.
TEST(SwitcherViewModelTest, EndOfClipChainsOrEndsTheProgram) {
    Rig rig;
    test::TempDir dir;
    auto first = rig.add(test::colourClip(dir.path(), "red", 1));
    auto second = rig.add(test::colourClip(dir.path(), "blue", 1));
    first->model->nextId = second->id();
    first->model->nextTransition = TransitionKind::cut;
    rig.vm->loadPreview(first);
    rig.vm->take(TransitionKind::cut, SyncEventCause::operator_);
    ASSERT_TRUE(eventually([&] { return second->isProgram(); }));
    EXPECT_EQ(rig.events.back().cause, SyncEventCause::chain);
    EXPECT_EQ(rig.events.back().itemId, second->id());

    ASSERT_TRUE(eventually([&] { return rig.vm->isProgramIdle(); }));
    auto ended = rig.eventsOf(SyncEventKind::programEnded);
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].cause, SyncEventCause::auto_);
    EXPECT_EQ(ended[0].itemId, second->id());
    EXPECT_FALSE(second->isProgram());
}

// MARK: following a master

// The events of one switcher handed to another as the sync applier does, through the event's JSON form.
struct Follower {
    // Both rigs are held by reference, and the master's callback captures this, so the rigs and
    // the Follower must stay in place while the master raises events.
    Rig &master;
    Rig &slave;
    // Looked up with operator[], so an id never registered yields, and stores, a null input.
    std::map<Uuid, std::shared_ptr<MediaItemViewModel>> slaveInputs; // by the master's input id
    // Switcher clock time of the master's latest event, the base of the measured lateness.
    double lastEventAt = 0;
    std::vector<SyncEvent> received;

    // Replaces the Rig's own callback, so it pushes to master.events itself to keep that record
    // complete.
    Follower(Rig &m, Rig &s) : master(m), slave(s) {
        master.vm->cueRaised = [this](const SyncEvent &event) {
            master.events.push_back(event);
            lastEventAt = switcherNowMs();
            // Each event goes through JSON encode and decode, so the follower only sees what
            // survives that form.
            received.push_back(DotNetJson::decodeRecord<SyncEvent>(DotNetJson::encodeRecord(event, false, false)));
        };
    }
    // Applies `event` as the applier does. Without `fixedLateMs` the lateness is measured when the
    // follower operation is called, from the moment the master raised the event.
    void apply(const SyncEvent &event, std::optional<double> fixedLateMs = std::nullopt) {
        auto lateness = [&] { return fixedLateMs ? *fixedLateMs : switcherNowMs() - lastEventAt; };
        switch (event.kind) {
        case SyncEventKind::take: {
            // Loads the event's input onto the slave's PREVIEW unless it is there already; an
            // event without an item id takes whatever PREVIEW holds.
            if (event.itemId && slave.vm->preview()->item() != slaveInputs[*event.itemId])
                slave.vm->loadPreview(slaveInputs[*event.itemId]);
            // callStart and callEnd bracket applyTake, so the test can allow for the call's own
            // duration when checking the slave's start.
            callStart = switcherNowMs();
            double late = lateness();
            // A missing effect defaults to cut and a missing loop to false; duration and start
            // position pass as they are.
            slave.vm->applyTake(event.effect.value_or(TakeEffect::cut), event.durationMs, event.startPositionMs,
                                event.loop.value_or(false), late);
            callEnd = switcherNowMs();
            break;
        }
        case SyncEventKind::fadeToBlack:
            // Without toBlack in the event, the slave toggles from its own current state.
            slave.vm->applyFadeToBlack(event.toBlack.value_or(!slave.vm->isFadedToBlack()), event.durationMs,
                                       lateness());
            break;
        // Other event kinds are not replayed here.
        default:
            break;
        }
    }
    double callStart = 0;
    double callEnd = 0;
};

// The first take is replayed with no lateness. The dissolve is replayed 300 ms after the master
// raised it, and its curve on the slave starts back at the master's moment. Then follower mode
// keeps automation off until resumeAutomation, and a fade to black replayed 800 ms late completes
// at once.
TEST(SwitcherViewModelTest, AFollowerRepeatsTheMastersTakesWithItsTiming) {
    Rig master, slave;
    test::TempDir dir;
    auto redPath = test::colourClip(dir.path(), "red", 8), bluePath = test::colourClip(dir.path(), "blue", 8);
    auto red = master.add(redPath), blue = master.add(bluePath);
    Follower follower(master, slave);
    follower.slaveInputs[red->id()] = slave.add(redPath);
    follower.slaveInputs[blue->id()] = slave.add(bluePath);
    // In follower mode the slave raises no events and arms no timers, as the checks below show.
    slave.vm->followerMode = true;

    master.vm->loadPreview(red);
    master.vm->take(TransitionKind::cut, SyncEventCause::operator_);
    ASSERT_EQ(follower.received.size(), 1u);
    follower.apply(follower.received[0], 0.0);
    EXPECT_TRUE(follower.slaveInputs[red->id()]->isProgram());
    ASSERT_TRUE(eventually([&] { return isRed(slave.program()); }));

    // A 500 ms dissolve reaches the slave 300 ms late and ends when the master's does.
    master.vm->loadPreview(blue);
    master.vm->take(TransitionKind::fade, SyncEventCause::operator_);
    ASSERT_EQ(follower.received.size(), 2u);
    auto masterCurve = master.vm->frameState().curve;
    ASSERT_TRUE(masterCurve);
    bool applied = false;
    // Replays from the Qt loop 300 ms later, so the measured lateness is at least 300 ms.
    QTimer::singleShot(300, [&] {
        follower.apply(follower.received[1]);
        applied = true;
    });
    ASSERT_TRUE(eventually([&] { return applied; }));
    EXPECT_GE(follower.callStart - follower.lastEventAt, 300);
    auto slaveCurve = slave.vm->frameState().curve;
    if (slave.vm->isTransitioning()) {
        ASSERT_TRUE(slaveCurve);
        EXPECT_TRUE(slaveCurve->dissolve);
        // The slave's dissolve starts when the master raised the event, give or take the time the
        // follower operation itself took; the master's started just before it raised the event.
        EXPECT_GE(slaveCurve->startMs, follower.lastEventAt - 0.001);
        EXPECT_LE(slaveCurve->startMs, follower.lastEventAt + (follower.callEnd - follower.callStart) + 0.001);
        EXPECT_LE(masterCurve->startMs, follower.lastEventAt);
    } // else the machine was so slow that the lateness reached the dissolve's length: done at once
    ASSERT_TRUE(eventually([&] { return !slave.vm->isTransitioning() && isBlue(slave.program()); }));
    EXPECT_TRUE(follower.slaveInputs[blue->id()]->isProgram());
    EXPECT_TRUE(slave.events.empty()) << "following raises nothing";

    // Nothing automatic runs on the follower until it resumes.
    auto slaveBlue = follower.slaveInputs[blue->id()];
    slaveBlue->model->nextId = follower.slaveInputs[red->id()]->id();
    slaveBlue->model->nextAfterSeconds = 30;
    slave.vm->applyTake(TakeEffect::cut, 0, 0.0, false, 0); // PREVIEW holds red again: a take
    slave.vm->loadPreview(slaveBlue);
    slave.vm->applyTake(TakeEffect::cut, 0, 0.0, false, 0);
    // The blue input's 30 s timer stays unarmed in follower mode.
    EXPECT_FALSE(slave.vm->timedTriggerArmed());
    slave.vm->resumeAutomation();
    EXPECT_FALSE(slave.vm->followerMode);
    // Resuming leaves follower mode and arms the timer of the input already on air.
    EXPECT_TRUE(slave.vm->timedTriggerArmed());

    // Fade to black follows too, and a late start past its length completes at the first tick.
    ASSERT_TRUE(eventually([&] { return !master.vm->isTransitioning(); }));
    master.vm->toggleFadeToBlack(SyncEventCause::operator_);
    ASSERT_EQ(follower.received.back().kind, SyncEventKind::fadeToBlack);
    follower.apply(follower.received.back(), 800.0);
    ASSERT_TRUE(eventually([&] { return slave.vm->isFadedToBlack(); }, 5));
    // Ends the master's own fade at once, which leaves it faded to black.
    master.vm->finishTransitionNow();
    EXPECT_TRUE(master.vm->isFadedToBlack());
}

// Each case cuts the clip on from an idle program with a start position and a lateness: 1000 + 300
// gives 1300, 100 − 400 is held at 0, a NaN start and lateness give 0, and an infinite lateness
// counts as 0, leaving 1000. programOnAirSince stays finite in every case.
TEST(SwitcherViewModelTest, FollowerOperationsTreatLatenessAndBrokenNumbersSafely) {
    Rig rig;
    test::TempDir dir;
    auto clip = rig.add(test::colourClip(dir.path(), "red", 6));
    struct Case {
        const char *name;
        std::optional<double> start;
        double late;
        std::int64_t expected;
    };
    const Case cases[] = {
        {"start advanced by the lateness", 1000, 300, 1300},
        {"negative lateness, never below 0", 100, -400, 0},
        {"not a number counts as 0", std::nan(""), std::nan(""), 0},
        {"infinite lateness counts as 0", 1000, INFINITY, 1000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Back to idle between cases so each applyTake starts from an empty program.
        rig.vm->stopProgramNow();
        rig.vm->loadPreview(clip);
        ASSERT_TRUE(eventually([&] { return rig.vm->preview()->durationMs() > 0; }));
        rig.vm->applyTake(TakeEffect::cut, 0, c.start, false, c.late);
        EXPECT_EQ(rig.vm->program()->positionMs(), c.expected);
        ASSERT_TRUE(rig.vm->programOnAirSince);
        EXPECT_TRUE(std::isfinite(*rig.vm->programOnAirSince));
    }

    // A followed loop cycle completed at once restarts the input at its in point, out of black.
    clip->setLoop(true);
    // A seek to 3 s during this end fade is undone when it is finished at once: the clip is back
    // at 0, playing at full volume and out of black.
    rig.vm->applyLoopCycle(400, 0, 0);
    ASSERT_TRUE(rig.vm->isTransitioning());
    EXPECT_TRUE(rig.vm->endFadeInProgress());
    rig.vm->program()->seek(3000);
    rig.vm->finishTransitionNow();
    EXPECT_FALSE(rig.vm->isTransitioning());
    EXPECT_FALSE(rig.vm->endFadeInProgress());
    EXPECT_EQ(rig.vm->blackOpacity(), 0);
    EXPECT_EQ(rig.vm->program()->positionMs(), 0);
    EXPECT_TRUE(rig.vm->program()->isPlaying());
    EXPECT_EQ(rig.vm->program()->volume(), 100);
    EXPECT_FALSE(rig.vm->isFadedToBlack());

    // forceBlack completes a running fade first, then sets black and silence.
    rig.vm->toggleFadeToBlack(SyncEventCause::operator_);
    ASSERT_TRUE(rig.vm->isTransitioning());
    rig.vm->forceBlack(false);
    EXPECT_FALSE(rig.vm->isTransitioning());
    EXPECT_FALSE(rig.vm->isFadedToBlack());
    EXPECT_EQ(rig.vm->blackOpacity(), 0);
    EXPECT_EQ(rig.vm->program()->volume(), 100);
    rig.vm->forceBlack(true);
    EXPECT_EQ(rig.vm->program()->volume(), 0);
    // A dissolve while the slave is black cuts under black.
    rig.vm->loadPreview(clip);
    rig.vm->applyTake(TakeEffect::dissolve, 500, std::nullopt, false, 0);
    EXPECT_FALSE(rig.vm->isTransitioning());
    EXPECT_EQ(rig.vm->program()->volume(), 0);
    EXPECT_EQ(rig.vm->blackOpacity(), 1);
}

// MARK: audio and shutdown

// Zero crossings of the left channel of one block.
int crossings(const std::vector<float> &block) {
    int count = 0;
    for (std::size_t i = 2; i < block.size(); i += 2)
        if ((block[i - 2] < 0) != (block[i] < 0))
            ++count;
    return count;
}

// Largest absolute sample, 0 for an empty or silent block.
float peakOf(const std::vector<float> &block) {
    float peak = 0;
    for (float v : block)
        peak = std::max(peak, std::fabs(v));
    return peak;
}

// The program deck's sound comes out of read while PREVIEW is only monitored. After the program is
// stopped and the monitored feed is soloed, read goes silent and only the solo block carries
// sound.
TEST(SwitcherViewModelTest, ProgramSoundComesOutOfTheDeckSourcePreviewOnlyInSolo) {
    Rig rig;
    test::TempDir dir;
    auto onAir = rig.add(test::colourClip(dir.path(), "red", 6, true));
    auto cued = rig.add(test::colourClip(dir.path(), "blue", 6, true));
    rig.vm->loadPreview(onAir);
    rig.vm->take(TransitionKind::cut, SyncEventCause::operator_);
    rig.vm->loadPreview(cued);
    auto source = rig.vm->deckAudio();
    ASSERT_EQ(source->onAirFeeds().size(), 1u);
    ASSERT_EQ(source->monitoredFeeds().size(), 1u);

    // The test plays the mixer: 480-frame blocks every 10 ms on a thread of its own.
    std::atomic<bool> running{true};
    std::mutex lock;
    std::vector<float> lastOut, lastSolo;
    // 960 floats hold 480 stereo frames. takeSolo reports whether it wrote a solo block, and an
    // empty vector stands for none.
    std::thread mixer([&] {
        std::vector<float> out(960), solo(960);
        while (running) {
            source->read(out.data(), 480);
            bool soloed = source->takeSolo(solo.data(), 480);
            {
                // Guards the last blocks, which the test thread reads through snapshot.
                std::lock_guard hold(lock);
                lastOut = out;
                lastSolo = soloed ? solo : std::vector<float>{};
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    auto snapshot = [&] {
        std::lock_guard hold(lock);
        return std::pair(lastOut, lastSolo);
    };
    bool heard = eventually([&] {
        auto [out, solo] = snapshot();
        return !out.empty() && peakOf(out) > 0.05f && crossings(out) >= 18 && crossings(out) <= 22;
    });
    EXPECT_TRUE(heard) << "a 1 kHz sine: about 20 crossings in 10 ms";
    EXPECT_TRUE(snapshot().second.empty()) << "no solo list, no solo block";

    // The preview's sound is read but only reaches the solo block.
    rig.vm->stopProgramNow();
    std::vector<DeckAudioSource::SoloFeed> solo;
    // Soloes every monitored feed at gain 1.
    for (const auto &feed : source->monitoredFeeds())
        solo.emplace_back(feed, 1.0f);
    source->setSolo(solo);
    bool soloOnly = eventually([&] {
        auto [out, soloBlock] = snapshot();
        return !soloBlock.empty() && peakOf(soloBlock) > 0.05f && peakOf(out) == 0.0f;
    });
    // The mixer thread is stopped and joined before the check, so it no longer reads the source
    // when the test ends.
    running = false;
    mixer.join();
    EXPECT_TRUE(soloOnly);
}

// Each switcher runs two threads named "Dorv compositor". Shutdown must stop a running fade timer
// and the trigger timer and end both threads; it is then called again here and once more from
// Rig's destructor.
TEST(SwitcherViewModelTest, ShutdownEndsTheCompositorsAndTimers) {
    int before = test::threadsNamed("Dorv compositor");
    {
        Rig rig;
        ASSERT_TRUE(eventually([&] { return test::threadsNamed("Dorv compositor") == before + 2; }));
        rig.vm->toggleFadeToBlack(SyncEventCause::operator_); // idle program: fade to black still runs
        ASSERT_TRUE(rig.vm->fadeTimerRunning());
        rig.vm->shutdown();
        EXPECT_FALSE(rig.vm->fadeTimerRunning());
        EXPECT_FALSE(rig.vm->timedTriggerArmed());
        ASSERT_TRUE(eventually([&] { return test::threadsNamed("Dorv compositor") == before; }));
        rig.vm->shutdown(); // once only
    }
}

} // namespace
} // namespace dorv
