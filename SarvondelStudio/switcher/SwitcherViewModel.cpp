/*
 * Runs the PREVIEW/PROGRAM switcher on the main thread: two PlayerSlot decks that swap on each
 * take, fade and dissolve state driven by a 16 ms precise timer, and automation that chains, loops
 * or stops the program on triggers. State changes end in publish(), which snapshots the decks and
 * transition fields into the locked frame-state box that the two compositor threads read through
 * the lambdas set in the constructor. Operator commands raise a SyncEvent through cueRaised, while
 * the apply* methods replay a master's events, finishing any running transition first and
 * backdating fades by the reported lateness.
 */
#include "SarvondelStudio/switcher/SwitcherViewModel.h"

#include "DorvCore/model/AudioSettings.h"
#include "DorvCore/model/CompositeCanvas.h"
#include "DorvCore/model/MediaItem.h"
#include "DorvCore/model/TransitionSettings.h"
#include "DorvCore/util/UnfairLock.h"
#include "SarvondelStudio/medialist/MediaItemViewModel.h"
#include "SarvondelStudio/render/CompositeRenderer.h"
#include "SarvondelStudio/render/LayerRuntime.h"
#include "SarvondelStudio/render/LayerStatus.h"
#include "SarvondelStudio/render/ProgramCompositor.h"
#include "SarvondelStudio/switcher/DeckAudioSource.h"
#include "SarvondelStudio/switcher/PlayerSlot.h"
#include "SarvondelStudio/switcher/SwitcherLayers.h"

#include <QPointer>

#include <algorithm>
#include <cmath>
#include <utility>

namespace dorv {

namespace {

constexpr int fadeTickMs = 16;
constexpr double compositorFps = 30;

// Lateness, positions and durations come from a peer: what is not a finite number counts as 0.
double finiteOr0(double value) {
    return std::isfinite(value) ? value : 0.0;
}

// Collects each layer's audio object from one renderer; with `unique`, a feed already in the list
// (same shared pointer) is not added again, so a clip reached twice is counted once on air.
void appendFeeds(const CompositeRenderer &renderer, std::vector<std::shared_ptr<ClipAudio>> &feeds, bool unique) {
    for (const auto &layer : renderer.layers()) {
        auto feed = layer->audioObject();
        if (!feed)
            continue;
        if (unique && std::find(feeds.begin(), feeds.end(), feed) != feeds.end())
            continue;
        feeds.push_back(std::move(feed));
    }
}

} // namespace

std::pair<int, int> SwitcherViewModel::previewSize(int canvasWidth, int canvasHeight) {
    // Half a side rounded down to an even number, at least 2: 1921 and 1922 both give 960, and 3
    // or less gives 2.
    auto half = [](int side) { return side <= 3 ? 2 : (side / 2) & ~1; };
    int hw = half(canvasWidth), hh = half(canvasHeight);
    // Half size is kept unless the canvas exceeds 8192 on a side and the half still exceeds
    // 1920x1080; e.g. 16384x9216 halves to 8192x4608, so it is fitted into 1920x1080 instead.
    if (std::max(canvasWidth, canvasHeight) <= 8192 || (hw <= 1920 && hh <= 1080))
        return {hw, hh};
    auto [w, h] = CompositeCanvas::fitInto(1920, 1080, canvasWidth, canvasHeight);
    return {int(w), int(h)};
}

SwitcherViewModel::SwitcherViewModel(std::shared_ptr<TransitionSettings> transition,
                                     std::shared_ptr<AudioSettings> audio, QObject *parent)
    : QObject(parent), frameState_(std::make_shared<Locked<SwitcherFrameState>>()),
      deckAudio_(std::make_shared<DeckAudioSource>()), transition_(std::move(transition)), audio_(std::move(audio)) {
    // Fade progress is read from the clock on each tick, so a late tick makes a bigger step rather
    // than a longer fade.
    fadeTimer_.setTimerType(Qt::PreciseTimer);
    fadeTimer_.setInterval(fadeTickMs);
    connect(&fadeTimer_, &QTimer::timeout, this, &SwitcherViewModel::onFadeTick);
    timedTrigger_.setTimerType(Qt::PreciseTimer);
    // One-shot: armTimedTrigger restarts it for each new program.
    timedTrigger_.setSingleShot(true);
    connect(&timedTrigger_, &QTimer::timeout, this, &SwitcherViewModel::onTimedTrigger);

    preview_ = new PlayerSlot("PVW", this);
    program_ = new PlayerSlot("PGM", this);
    program_->isProgramDeck = true;

    // The program compositor renders at the size it is given, unchanged; the preview one at
    // previewSize.
    programCompositor_ = std::make_shared<ProgramCompositor>(
        [](int w, int h) {
            return std::pair{w, h};
        },
        compositorFps);
    programCompositor_->setOwnsProgramClock(true);
    previewCompositor_ = std::make_shared<ProgramCompositor>(&SwitcherViewModel::previewSize, compositorFps);
    programFrames_ = std::make_shared<FramePresenter>(*programCompositor_);
    previewFrames_ = std::make_shared<FramePresenter>(*previewCompositor_);

    hookSlot(preview_);
    hookSlot(program_);

    // The compositor threads hold the box, never the switcher.
    auto box = frameState_;
    // Each lambda reads the state out of the box on every call, so a publish on the main thread
    // reaches the compositors at their next tick.
    programCompositor_->source = [box](std::vector<LayerInput> &layers) {
        return SwitcherLayers::programLayers(box->wrapped(), layers, switcherNowMs());
    };
    programCompositor_->incoming = [box](std::vector<LayerInput> &layers) {
        return SwitcherLayers::incomingLayers(box->wrapped(), layers, switcherNowMs());
    };
    programCompositor_->setGroupedSource([box](std::vector<LayerInput> &layers, std::vector<LayerGroup> &groups) {
        return SwitcherLayers::programGroups(box->wrapped(), layers, groups, switcherNowMs());
    });
    previewCompositor_->source = [box](std::vector<LayerInput> &layers) {
        return SwitcherLayers::previewLayers(box->wrapped(), layers);
    };
    previewCompositor_->setGroupedSource([box](std::vector<LayerInput> &layers, std::vector<LayerGroup> &groups) {
        return SwitcherLayers::previewGroups(box->wrapped(), layers, groups);
    });
    programCompositor_->start();
    previewCompositor_->start();

    // Sets the initial deck volumes and publishes a first state for the compositors that were just
    // started.
    applyAudio();
    publish();
}

SwitcherViewModel::~SwitcherViewModel() {
    // shutdown() returns at once when it already ran, so an earlier explicit call is not repeated.
    shutdown();
    // A compositor thread finishes the tick it is in after its flag went down; the GPU context it draws
    // with must outlive that tick, so the switcher does not go before its threads have.
    programCompositor_->waitUntilStopped(3.0);
    previewCompositor_->waitUntilStopped(3.0);
}

void SwitcherViewModel::hookSlot(PlayerSlot *slot) {
    // Slot signals go through a QPointer, so one that arrives after the switcher is destroyed does
    // nothing.
    QPointer<SwitcherViewModel> self(this);
    slot->ended.add([self](PlayerSlot *const &s) {
        if (self)
            self->onSlotEnded(s);
    });
    slot->nearEnd.add([self](PlayerSlot *const &s) {
        if (self)
            self->onSlotNearEnd(s);
    });
    // A new source on a slot must reach both the compositors and the deck audio mix.
    slot->sourceChanged.add([self](PlayerSlot *const &) {
        if (!self)
            return;
        self->publish();
        self->refreshDeckAudio();
    });
}

// MARK: publication

void SwitcherViewModel::publish() {
    // A full state is built each time and replaces the box's content in one setWrapped, so
    // compositors never read a mix of old and new fields.
    SwitcherFrameState state;
    state.program = program_->composite();
    state.preview = preview_->composite();
    state.programIdle = isProgramIdle_;
    state.dissolving = dissolving_;
    state.curve = curve_;
    state.outgoing = outgoingComposite_;
    state.outgoingIdle = outgoingIdle_;
    state.dissolveToIdle = dissolveEndsIdle_;
    state.waitScreen = waitScreenLayer;
    // The overlay list is copied only when it changed, so an unchanged list keeps the same shared
    // pointer across publishes; an empty list publishes null.
    if (overlays.empty()) {
        publishedOverlays_ = nullptr;
    } else if (!publishedOverlays_ || *publishedOverlays_ != overlays) {
        publishedOverlays_ = std::make_shared<const OverlayList>(overlays);
    }
    state.overlays = publishedOverlays_;
    state.black = blackOpacity_;
    state.composition = grid_.composition;
    state.cue = grid_.cue;
    state.cueGeometry = grid_.cueGeometry;
    state.wholeColumn = grid_.wholeColumn;
    frameState_->setWrapped(std::move(state));
}

void SwitcherViewModel::showGrid(GridPicture picture) {
    // A grid picture takes effect only through publish; while grid_.composition is set, take,
    // stop, loadPreview and the deck controls refuse.
    grid_ = std::move(picture);
    publish();
}

SwitcherFrameState SwitcherViewModel::frameState() const {
    return frameState_->wrapped();
}

void SwitcherViewModel::refreshDeckAudio() {
    std::vector<std::shared_ptr<ClipAudio>> onAir, monitored;
    // On air: the program unless idle, the outgoing deck during a dissolve, the grid's feeds and
    // any renderers from audioOnInputs, each feed once; monitored: the PREVIEW deck, duplicates
    // allowed.
    if (!isProgramIdle_ && program_->composite())
        appendFeeds(*program_->composite(), onAir, true);
    if (dissolving_ && outgoingComposite_)
        appendFeeds(*outgoingComposite_, onAir, true);
    // Grid feeds are checked for null and for duplicates by hand, as they come as a list rather
    // than a renderer.
    if (grid_.composition && compositionAudio)
        for (auto &feed : compositionAudio())
            if (feed && std::find(onAir.begin(), onAir.end(), feed) == onAir.end())
                onAir.push_back(std::move(feed));
    if (audioOnInputs)
        for (const auto &renderer : audioOnInputs())
            if (renderer)
                appendFeeds(*renderer, onAir, true);
    if (preview_->composite())
        appendFeeds(*preview_->composite(), monitored, false);
    deckAudio_->setDecoders(std::move(onAir), std::move(monitored));
}

void SwitcherViewModel::applyAudio() {
    // A faded-to-black program stays silent; the fade from black brings its sound back.
    program_->setVolume(isFadedToBlack_ ? 0 : 100, false);
    // PREVIEW is muted unless it holds the same renderer as PROGRAM.
    if (preview_->composite() != program_->composite())
        preview_->setVolume(0, true);
}

void SwitcherViewModel::shutdown() {
    if (shutDown_)
        return;
    // The flag is set before any teardown, so the destructor's call after an explicit one returns
    // at once.
    shutDown_ = true;
    fadeTimer_.stop();
    timedTrigger_.stop();
    programFrames_->dispose();
    previewFrames_->dispose();
    programCompositor_->stop();
    previewCompositor_->stop();
    preview_->unload();
    program_->unload();
}

void SwitcherViewModel::raise(const SyncEvent &event) {
    // Without a cueRaised handler events are dropped.
    if (cueRaised)
        cueRaised(event);
}

std::int64_t SwitcherViewModel::fadeMsSetting() const {
    // No transition settings means a length of 0, which makes take and stop cut and
    // toggleFadeToBlack use the 16 ms minimum.
    return transition_ ? transition_->fadeMs : 0;
}

// MARK: observed properties

void SwitcherViewModel::setTransition(std::shared_ptr<TransitionSettings> value) {
    // Equal pointers emit nothing; a different pointer to equal settings still emits.
    if (transition_ == value)
        return;
    transition_ = std::move(value);
    transitionChanged.emit();
}

void SwitcherViewModel::setAudio(std::shared_ptr<AudioSettings> value) {
    if (audio_ == value)
        return;
    audio_ = std::move(value);
    audioChanged.emit();
}

void SwitcherViewModel::setIsProgramIdle(bool value) {
    // publish and refreshLoop run even when the value is unchanged; only the signal depends on a
    // change.
    bool changed = isProgramIdle_ != value;
    isProgramIdle_ = value;
    publish();
    refreshLoop();
    if (changed)
        isProgramIdleChanged.emit();
}

void SwitcherViewModel::setBlackOpacity(double value) {
    double previous = blackOpacity_;
    blackOpacity_ = value;
    // Publishes on every call; blackOpacityChanged and blackChanged fire only when the value
    // differs.
    publish();
    if (value != previous) {
        blackOpacityChanged.emit();
        if (blackChanged)
            blackChanged();
    }
}

void SwitcherViewModel::setIsFadedToBlack(bool value) {
    if (isFadedToBlack_ == value)
        return;
    isFadedToBlack_ = value;
    isFadedToBlackChanged.emit();
}

void SwitcherViewModel::setIsTransitioning(bool value) {
    if (isTransitioning_ == value)
        return;
    isTransitioning_ = value;
    isTransitioningChanged.emit();
}

void SwitcherViewModel::setLoop(bool value) {
    if (loop_ == value)
        return;
    loop_ = value;
    loopChanged.emit();
}

// MARK: transitions

void SwitcherViewModel::take(std::optional<TransitionKind> askedKind, SyncEventCause cause,
                             std::optional<std::int64_t> askedFadeMs) {
    if (isTransitioning_ || grid_.composition || !preview_->item())
        return;
    auto incoming = preview_->item();
    // The cue is built before the swap so fromItemId names the input still on air.
    SyncEvent event = takeCue(*incoming, cause);
    std::int64_t fadeIn = incoming->model->fadeInMs;
    bool sameOnAir = program_->item() == incoming && !isProgramIdle_;
    const TransitionKind kind = askedKind.value_or(transition_ ? transition_->defaultKind : TransitionKind::fade);
    // An asked length under 1 falls back to the project setting; e.g. an asked 0 uses the setting.
    const std::int64_t fadeMs = askedFadeMs && *askedFadeMs >= 1 ? *askedFadeMs : fadeMsSetting();

    // A cut is forced by a cut kind, a length under 1, re-taking the input already on air, or
    // being faded to black; the kind of cut then depends on black and the input's fade-in.
    if (kind == TransitionKind::cut || fadeMs < 1 || sameOnAir || isFadedToBlack_) {
        // swapDecks returns a position only when the new program can seek, so the event may carry
        // none.
        event.startPositionMs = swapDecks(false, StartPosition::fromSettings(), 0);
        if (isFadedToBlack_) {
            event.effect = TakeEffect::cutUnderBlack; // the picture (and, with it, the sound) stays black
        } else if (fadeIn < 1) {
            event.effect = TakeEffect::cut;
            setBlackOpacity(0);
        } else {
            // Cut with fade-in: black jumps to 1 and a fade from black runs; a fadeIn of 10
            // reports 10 in the event but fades over the 16 ms minimum.
            event.effect = TakeEffect::cutFadeIn;
            event.durationMs = fadeIn;
            setBlackOpacity(1);
            std::int64_t ms = fadeLength(fadeIn);
            startFade(false, ms, nullptr, false, ms, 0);
        }
    } else {
        event.effect = TakeEffect::dissolve;
        event.durationMs = fadeMs;
        event.startPositionMs = dissolveTake(fadeMs, 0, StartPosition::fromSettings());
    }
    raise(event);
}

std::optional<double> SwitcherViewModel::swapDecks(bool deferOutgoing, StartPosition start, double lateMs) {
    // Swapping the pointers is the take: the old PREVIEW slot becomes PROGRAM with its player and
    // position intact.
    std::swap(preview_, program_);
    program_->isProgramDeck = true;
    preview_->isProgramDeck = false;
    previewChanged.emit();
    programChanged.emit();

    // Under black the new program stays silent until the fade from black raises it.
    program_->setVolume(isFadedToBlack_ ? 0 : 100, false);
    auto item = program_->item();
    // The loop flag follows the input's own loop, replacing the looping that auto-play forced on
    // PREVIEW.
    bool loop = item ? item->loop() : false;
    program_->loopFlag = loop;
    if (program_->composite())
        program_->composite()->setLoop(loop);

    std::optional<double> position;
    if (item) {
        item->setIsPreview(false);
        item->setIsProgram(true);
        // Only a seekable deck gets a start position: `at` seeks there, `fromSettings` with
        // restartOnTake seeks to the in point, and otherwise the live position is reported without
        // seeking.
        if (program_->canSeek()) {
            if (start.kind == StartPosition::Kind::at) {
                program_->seek(start.ms);
                position = double(start.ms);
            } else if (start.kind == StartPosition::Kind::fromSettings && transition_ && transition_->restartOnTake) {
                program_->seek(program_->inMs());
                position = double(program_->inMs());
            } else {
                position =
                    double(program_->composite() ? program_->composite()->livePositionMs() : program_->positionMs());
            }
        }
    }
    program_->play();
    // PROGRAM is idle exactly when the new program deck has no input; setIsProgramIdle also
    // publishes and refreshes the loop flag.
    setIsProgramIdle(!item);
    // On-air time is backdated by lateness so resumeAutomation can rearm the timed trigger with
    // the time already elapsed.
    programOnAirSince = switcherNowMs() - std::max(lateMs, 0.0);
    publish();
    refreshDeckAudio();
    // A new program starts its timed trigger with nothing elapsed.
    armTimedTrigger(0);

    // The deck now on PREVIEW marks its input as preview; that input loses its program mark and
    // remaining text unless it is also the new program.
    if (auto left = preview_->item()) {
        left->setIsPreview(true);
        if (left != item) {
            left->setIsProgram(false);
            left->setRemainingText("");
        }
    }
    // A dissolve defers settlePreview to the dissolve's end, since the outgoing deck must keep
    // playing and sounding until then.
    if (!deferOutgoing)
        settlePreview();
    return position;
}

void SwitcherViewModel::settlePreview() {
    // Leaves PREVIEW untouched when it holds the same input that is on air.
    if (preview_->item() && preview_->item() == program_->item() && !isProgramIdle_)
        return;
    preview_->setVolume(0, true);
    if (!preview_->item() || !preview_->canSeek())
        return;
    // Auto-play loops PREVIEW from its in point; otherwise it is paused and parked at the in
    // point.
    if (transition_ && transition_->previewAutoPlay) {
        preview_->loopFlag = true;
        preview_->composite()->setLoop(true);
        preview_->seek(preview_->inMs());
        preview_->play();
    } else {
        preview_->pause();
        preview_->seek(preview_->inMs());
    }
}

std::optional<double> SwitcherViewModel::dissolveTake(std::int64_t ms, double lateMs, StartPosition start) {
    // The outgoing side is captured before the swap; an idle program dissolves from the wait
    // screen.
    outgoingComposite_ = isProgramIdle_ ? nullptr : program_->composite();
    outgoingIdle_ = isProgramIdle_;
    dissolveEndsIdle_ = false;
    auto position = swapDecks(true, start, lateMs);
    // The new program starts silent; each tick raises it with the step's up volume.
    program_->setVolume(0, false);
    QPointer<SwitcherViewModel> self(this);
    // The leaving deck is held by QPointer; its volume callback does nothing once that slot is
    // gone.
    QPointer<PlayerSlot> leaving(preview_);
    startDissolve(
        ms, lateMs,
        [self] {
            if (!self)
                return;
            self->settlePreview();
            self->refreshDeckAudio();
        },
        [leaving](int volume) {
            if (leaving)
                leaving->setVolume(volume, false);
        });
    return position;
}

void SwitcherViewModel::startDissolve(std::int64_t ms, double lateMs, Action onEnd,
                                      std::function<void(int)> outgoingVolume) {
    // Both callbacks are kept for onFadeTick: onEnd runs once after the last step, outgoingVolume
    // on every tick with the falling volume.
    dissolveEnd_ = std::move(onEnd);
    dissolveOutgoingVolume_ = std::move(outgoingVolume);
    fadeMs_ = fadeLength(ms);
    // Lateness backdates the start, so a dissolve heard 40 ms late starts 40 ms in; negative or
    // non-finite lateness counts as 0.
    fadeStartMs_ = switcherNowMs() - std::max(finiteOr0(lateMs), 0.0);
    curve_ = FadeCurve{fadeStartMs_, fadeMs_, true, false};
    dissolving_ = true;
    publish();
    refreshDeckAudio(); // the outgoing sound stays on air during the dissolve
    // A dissolve has no midpoint and no fade back; leftovers from an earlier fade are cleared.
    fadeMidpoint_ = nullptr;
    fadeInAfter_ = false;
    setIsTransitioning(true);
    startFadeTimer();
}

void SwitcherViewModel::dissolveToIdle(std::int64_t ms, double lateMs) {
    // Stop by dissolve: the program itself is the outgoing side and the wait screen the incoming
    // one; no decks are swapped, and the end unloads the program.
    outgoingComposite_ = program_->composite();
    outgoingIdle_ = false;
    dissolveEndsIdle_ = true;
    QPointer<SwitcherViewModel> self(this);
    QPointer<PlayerSlot> leaving(program_);
    startDissolve(
        ms, lateMs,
        [self] {
            if (self)
                self->stopProgramNow();
        },
        [leaving](int volume) {
            if (leaving)
                leaving->setVolume(volume, false);
        });
}

void SwitcherViewModel::startFade(bool toBlack, std::int64_t ms, Action midpoint, bool fadeInAfter,
                                  std::int64_t fadeInMs, double lateMs) {
    fadingToBlack_ = toBlack;
    fadeMs_ = ms;
    fadeMidpoint_ = std::move(midpoint);
    fadeInAfter_ = fadeInAfter;
    fadeInMs_ = fadeInMs;
    fadeStartMs_ = switcherNowMs() - std::max(finiteOr0(lateMs), 0.0);
    // The published curve uses the same start and length as the tick timer, so picture and sound
    // follow one clock.
    curve_ = FadeCurve{fadeStartMs_, fadeMs_, false, toBlack};
    // A fade from black starts silent, as its picture starts black.
    if (!toBlack)
        program_->setVolume(0, false);
    publish();
    setIsTransitioning(true);
    startFadeTimer();
}

void SwitcherViewModel::startFadeTimer() {
    // Calling start on an active QTimer would restart its interval; the check keeps a running
    // cadence.
    if (!fadeTimer_.isActive())
        fadeTimer_.start();
}

void SwitcherViewModel::onFadeTick() {
    const double now = switcherNowMs();
    // Progress comes from the clock, not from counted ticks.
    const FadeStep step = fadeStep(now - fadeStartMs_, fadeMs_);
    const bool done = step.x >= 1;
    // Dissolve ticks: the outgoing deck goes down and, unless dissolving to idle, the new program
    // goes up, e.g. at 25% of the time down 84 and up 16.
    if (dissolving_) {
        if (dissolveOutgoingVolume_)
            dissolveOutgoingVolume_(step.down);
        if (!dissolveEndsIdle_)
            program_->setVolume(step.up, false);
        if (!done)
            return;
        // The dissolve state is cleared and published before onEnd runs, so settlePreview or
        // stopProgramNow sees no dissolve; the second publish carries what onEnd changed.
        fadeTimer_.stop();
        dissolving_ = false;
        curve_.reset();
        // Taken out before it runs, so the callback cannot run twice.
        Action end = std::exchange(dissolveEnd_, nullptr);
        dissolveOutgoingVolume_ = nullptr;
        outgoingComposite_ = nullptr;
        publish();
        if (end)
            end();
        // dissolveEndsIdle_ is still set here, so a stop does not raise the deck it just unloaded.
        if (!dissolveEndsIdle_)
            program_->setVolume(100, false);
        dissolveEndsIdle_ = false;
        publish();
        setIsTransitioning(false);
        return;
    }

    // Black follows the eased level, up for a fade to black and down for a fade from it.
    setBlackOpacity(fadingToBlack_ ? step.level : 1.0 - step.level);
    if (fadingToBlack_) {
        // Sound falls with the picture only while a midpoint is set, as it is for a fade to black
        // and for a loop cycle.
        if (fadeMidpoint_)
            program_->setVolume(step.down, false);
    } else {
        program_->setVolume(step.up, false);
    }
    if (!done)
        return;
    fadeTimer_.stop();
    if (fadingToBlack_) {
        // The midpoint runs at full black: it marks the program faded to black, or for a loop
        // cycle rewinds to the in point.
        if (Action midpoint = std::exchange(fadeMidpoint_, nullptr))
            midpoint();
        if (fadeInAfter_) {
            // The overshoot of this tick counts towards the fade back.
            double over = (now - fadeStartMs_) - double(fadeMs_);
            fadingToBlack_ = false;
            fadeMs_ = fadeLength(fadeInMs_);
            fadeInAfter_ = false;
            fadeInMs_ = fadeMs_;
            fadeStartMs_ = now - std::max(over, 0.0);
            curve_ = FadeCurve{fadeStartMs_, fadeMs_, false, false};
            publish();
            setIsTransitioning(true);
            startFadeTimer();
            return;
        }
    } else {
        // A fade from black ends at full volume whatever the rounding of the last step left.
        program_->setVolume(100, false);
    }
    // A fade ending here drops the curve, so blackAt falls back to the static black set on this
    // tick.
    curve_.reset();
    publish();
    setIsTransitioning(false);
}

void SwitcherViewModel::finishTransitionNow() {
    // Each pass backdates the start past the longer stored length and ticks once; a fade to black
    // and its fade back need two passes.
    for (int pass = 0; pass < 4 && isTransitioning_; ++pass) {
        fadeStartMs_ = switcherNowMs() - double(std::max(fadeMs_, fadeInMs_) + 1);
        if (curve_) {
            // The published curve moves too, so the compositors jump to the end with the tick.
            curve_->startMs = fadeStartMs_;
            publish();
        }
        onFadeTick();
    }
}

void SwitcherViewModel::stopProgramNow() {
    // Cancels the timed trigger and the end-fade flag before unloading, so neither acts on the
    // program being stopped.
    timedTrigger_.stop();
    timedTriggerItem_.reset();
    endFadeInProgress_ = false;
    endProgram();
}

void SwitcherViewModel::endProgram() {
    // Clears the input's program marks, unloads the deck and goes idle; PREVIEW is untouched.
    if (auto item = program_->item()) {
        item->setIsProgram(false);
        item->setRemainingText("");
    }
    program_->unload();
    setIsProgramIdle(true);
    refreshDeckAudio();
}

void SwitcherViewModel::stop(SyncEventCause cause) {
    if (isTransitioning_ || grid_.composition)
        return;
    SyncEvent event(SyncEventKind::stop);
    event.cause = cause;
    std::int64_t fadeMs = fadeMsSetting();
    // A stop cuts with no fade length, under black, or with nothing on air; otherwise it dissolves
    // into the wait screen.
    if (fadeMs < 1 || isFadedToBlack_ || isProgramIdle_) {
        event.effect = TakeEffect::cut;
        stopProgramNow();
    } else {
        event.effect = TakeEffect::dissolve;
        event.durationMs = fadeMs;
        dissolveToIdle(fadeMs, 0);
    }
    raise(event);
}

void SwitcherViewModel::toggleFadeToBlack(SyncEventCause cause) {
    if (isTransitioning_)
        return;
    SyncEvent event(SyncEventKind::fadeToBlack);
    event.cause = cause;
    event.durationMs = fadeMsSetting();
    event.toBlack = !isFadedToBlack_;
    // The event carries the setting as is, while the fade runs at least 16 ms; a setting of 0
    // gives a 16 ms fade.
    std::int64_t ms = fadeLength(fadeMsSetting());
    // Leaving black clears the flag at the start of the fade; entering black sets it only at the
    // midpoint, once the picture is fully black.
    if (isFadedToBlack_) {
        setIsFadedToBlack(false);
        startFade(false, ms, nullptr, false, ms, 0);
    } else {
        QPointer<SwitcherViewModel> self(this);
        startFade(
            true, ms,
            [self] {
                if (self)
                    self->setIsFadedToBlack(true);
            },
            false, ms, 0);
    }
    raise(event);
}

// MARK: deck controls

void SwitcherViewModel::loadPreview(const std::shared_ptr<MediaItemViewModel> &item) {
    // Refused in grid mode and for a null input; otherwise PREVIEW's old input loses its preview
    // mark.
    if (grid_.composition || !item)
        return;
    if (auto old = preview_->item())
        old->setIsPreview(false);
    bool autoPlay = transition_ && transition_->previewAutoPlay;
    // Auto-play forces PREVIEW to loop; otherwise it takes the input's own loop flag.
    preview_->load(item, autoPlay, autoPlay ? true : item->loop());
    item->setIsPreview(true);
    refreshLoop();
    publish();
}

std::shared_ptr<MediaItemViewModel> SwitcherViewModel::previewInput() const {
    return preview_ ? preview_->item() : nullptr;
}

void SwitcherViewModel::togglePlayPause(PlayerSlot *slot, SyncEventCause cause) {
    // Works on any slot with a renderer outside grid mode and always raises an event with the
    // resulting state.
    if (!slot || !slot->composite() || grid_.composition)
        return;
    if (slot->isPlaying())
        slot->pause();
    else
        slot->play();
    raise(cuePlayPause(slot, cause));
}

void SwitcherViewModel::togglePause(SyncEventCause cause) {
    if (isProgramIdle_ || grid_.composition)
        return;
    togglePlayPause(program_, cause);
}

void SwitcherViewModel::seek(PlayerSlot *slot, std::int64_t ms, SyncEventCause cause) {
    if (!slot || grid_.composition)
        return;
    slot->seek(ms);
    SyncEvent event(SyncEventKind::seek);
    event.cause = cause;
    // The deck is named by comparing with the current PROGRAM slot; any other slot is reported as
    // preview.
    event.deck = slot == program_ ? SyncDeck::program : SyncDeck::preview;
    // Position is read back after seeking, so the event carries where the deck landed.
    event.positionMs = double(slot->positionMs());
    event.playing = slot->isPlaying();
    raise(event);
}

void SwitcherViewModel::toggleLoop(SyncEventCause cause) {
    if (grid_.composition)
        return;
    auto target = isProgramIdle_ ? preview_->item() : program_->item();
    if (target)
        setItemLoop(target, !target->loop(), cause);
}

void SwitcherViewModel::setItemLoop(const std::shared_ptr<MediaItemViewModel> &item, bool on, SyncEventCause cause) {
    if (!item)
        return;
    // loopCause_ holds the caller's cause while setLoop runs and is restored after, so an
    // itemLoopChanged during that call reports this cause.
    const SyncEventCause before = std::exchange(loopCause_, cause);
    item->setLoop(on);
    loopCause_ = before;
}

void SwitcherViewModel::itemLoopChanged(const std::shared_ptr<MediaItemViewModel> &item) {
    if (grid_.composition || !item)
        return;
    // PROGRAM follows the input's loop and raises a loop event only while on air; PREVIEW follows
    // it only when it is not also the program, with auto-play forcing loop on.
    if (program_->item() == item) {
        bool flag = item->loop();
        program_->loopFlag = flag;
        if (program_->composite())
            program_->composite()->setLoop(flag);
        if (!isProgramIdle_) {
            SyncEvent event(SyncEventKind::loop);
            event.cause = loopCause_;
            event.loop = flag;
            raise(event);
        }
    }
    if (preview_->item() == item && program_->item() != item) {
        bool flag = (transition_ && transition_->previewAutoPlay) || item->loop();
        preview_->loopFlag = flag;
        if (preview_->composite())
            preview_->composite()->setLoop(flag);
    }
    refreshLoop();
}

void SwitcherViewModel::refreshLoop() {
    // The exposed loop flag is that of PROGRAM, or of PREVIEW when PROGRAM is idle, the same
    // target toggleLoop uses.
    PlayerSlot *deck = isProgramIdle_ ? preview_ : program_;
    setLoop(deck->item() ? deck->item()->loop() : false);
}

void SwitcherViewModel::reloadProgramSource(std::optional<std::int64_t> positionMs, bool playing) {
    auto item = program_->item();
    if (!item || isProgramIdle_ || grid_.composition)
        return;
    // A deck leaves a runtime that the other deck already holds as it finds it: PREVIEW lets the input go
    // first, so that PROGRAM starts its new runtime as it was, and then shows it as PROGRAM plays it.
    bool onPreview = preview_->item() == item;
    if (onPreview)
        preview_->unload();
    // PROGRAM reloads the same input, playing or paused as asked, with its loop flag.
    program_->load(item, playing, item->loop());
    if (onPreview)
        loadPreview(item);
    item->setIsProgram(true);
    item->setIsPreview(onPreview);
    // Volume stays 0 while faded to black.
    program_->setVolume(isFadedToBlack_ ? 0 : 100, false);
    if (positionMs && program_->canSeek())
        program_->seek(*positionMs);
    publish();
    refreshDeckAudio();
}

// MARK: automation

std::shared_ptr<MediaItemViewModel> SwitcherViewModel::nextOf(const MediaItemViewModel &item) const {
    // A missing next id, resolver, result or a missing input gives null, which stops chaining.
    if (!item.model->nextId || !resolveItem)
        return nullptr;
    auto next = resolveItem(*item.model->nextId);
    if (!next || next->isMissing())
        return nullptr;
    return next;
}

void SwitcherViewModel::armTimedTrigger(double elapsedSeconds) {
    timedTrigger_.stop();
    timedTriggerItem_.reset();
    auto item = program_->item();
    // Follower mode never arms its own trigger.
    if (followerMode || !item)
        return;
    if (item->model->nextAfterSeconds > 0 && nextOf(*item)) {
        timedTriggerItem_ = item;
        // Elapsed time is taken off, with a floor of 50 ms and a cap of 2,000,000,000 ms for the
        // int interval; e.g. 10 s after 3.2 s elapsed fires in 6800 ms.
        double seconds = std::max(double(item->model->nextAfterSeconds) - finiteOr0(elapsedSeconds), 0.05);
        timedTrigger_.start(int(std::min(std::llround(seconds * 1000.0), 2'000'000'000LL)));
    }
}

void SwitcherViewModel::onTimedTrigger() {
    timedTrigger_.stop();
    // The item is held weakly and taken out; a deleted input, one no longer on air or a running
    // transition cancels the trigger.
    auto item = std::exchange(timedTriggerItem_, {}).lock();
    if (followerMode || !item)
        return;
    if (program_->item() != item || isProgramIdle_ || isTransitioning_)
        return;
    if (auto next = nextOf(*item)) {
        loadPreview(next);
        take(item->model->nextTransition, SyncEventCause::trigger);
    }
}

void SwitcherViewModel::onSlotNearEnd(PlayerSlot *slot) {
    if (followerMode || slot != program_ || isTransitioning_ || isFadedToBlack_ || isProgramIdle_ || !program_->item())
        return;
    auto item = program_->item();
    // The end fade lasts the input's fade-out, at least 16 ms.
    std::int64_t out = fadeLength(item->model->fadeOutMs);
    // The flag makes onSlotEnded return while the end fade is set up, so the deck reaching its end
    // does not end the program again.
    endFadeInProgress_ = true;
    if (item->loop()) {
        // A looping input fades out and back in; without its own fade-in the fade back reuses the
        // fade-out length.
        std::int64_t in = fadeLength(item->model->fadeInMs < 1 ? out : item->model->fadeInMs);
        loopCycle(out, in, 0);
        SyncEvent event(SyncEventKind::loopCycle);
        event.cause = SyncEventCause::nearEnd;
        event.itemId = item->model->id;
        event.durationMs = out;
        event.fadeInMs = in;
        raise(event);
        // The loop branch returns with the flag still set; the loop cycle's midpoint clears it.
        return;
    }
    if (auto next = nextOf(*item)) {
        loadPreview(next);
        SyncEvent event = takeCue(*next, SyncEventCause::nearEnd);
        event.effect = TakeEffect::dissolve;
        event.durationMs = out;
        event.startPositionMs = dissolveTake(out, 0, StartPosition::fromSettings());
        raise(event);
    } else {
        dissolveToIdle(out, 0);
        SyncEvent event(SyncEventKind::stop);
        event.cause = SyncEventCause::nearEnd;
        event.effect = TakeEffect::dissolve;
        event.durationMs = out;
        raise(event);
    }
    endFadeInProgress_ = false;
}

void SwitcherViewModel::onSlotEnded(PlayerSlot *slot) {
    if (followerMode || slot != program_ || endFadeInProgress_)
        return;
    auto item = program_->item();
    // During a transition, or without a next input, the program ends and a programEnded event is
    // raised.
    if (item && !isTransitioning_) {
        if (auto next = nextOf(*item)) {
            loadPreview(next);
            take(item->model->nextTransition, SyncEventCause::chain);
            return;
        }
    }
    endProgram();
    SyncEvent event(SyncEventKind::programEnded);
    event.cause = SyncEventCause::auto_;
    if (item)
        event.itemId = item->model->id;
    raise(event);
}

void SwitcherViewModel::loopCycle(std::int64_t fadeOutMs, std::int64_t fadeInMs, double lateMs) {
    endFadeInProgress_ = true;
    QPointer<SwitcherViewModel> self(this);
    // The midpoint rewinds to the in point at full black and clears the end-fade flag; the fade
    // back in then continues from the overshoot.
    startFade(
        true, fadeLength(fadeOutMs),
        [self] {
            if (!self)
                return;
            self->program_->seek(self->program_->inMs());
            self->program_->play();
            self->endFadeInProgress_ = false;
        },
        true, fadeLength(fadeInMs), lateMs);
}

void SwitcherViewModel::resumeAutomation() {
    if (!followerMode)
        return;
    followerMode = false;
    // Elapsed on-air seconds rearm the timed trigger for what remains; a program that ended while
    // following is chained or ended now.
    double elapsed = programOnAirSince ? (switcherNowMs() - *programOnAirSince) / 1000.0 : 0.0;
    armTimedTrigger(elapsed);
    if (!isProgramIdle_ && program_->isEnded() && !isTransitioning_)
        onSlotEnded(program_);
}

// MARK: following a master

void SwitcherViewModel::applyTake(TakeEffect effect, std::int64_t durationMs, std::optional<double> startPositionMs,
                                  bool loop, double lateMs) {
    // Any local transition is finished first, so the master's take starts from a settled state.
    finishTransitionNow();
    auto item = preview_->item();
    if (!item)
        return;
    item->setLoop(loop);
    lateMs = finiteOr0(lateMs);
    StartPosition start = StartPosition::keep();
    if (startPositionMs)
        start = StartPosition::at(wholeMs(std::max(finiteOr0(*startPositionMs) + lateMs, 0.0) / 1000.0));
    if (effect == TakeEffect::cutFadeIn) {
        swapDecks(false, start, lateMs);
        setBlackOpacity(1);
        std::int64_t ms = fadeLength(durationMs);
        startFade(false, ms, nullptr, false, ms, lateMs);
    } else if (effect == TakeEffect::dissolve && !isFadedToBlack_) {
        dissolveTake(durationMs, lateMs, start);
    } else {
        swapDecks(false, start, lateMs);
        if (!isFadedToBlack_)
            setBlackOpacity(0);
    }
}

void SwitcherViewModel::applyFadeToBlack(bool toBlack, std::int64_t durationMs, double lateMs) {
    finishTransitionNow();
    // Already in the asked state: nothing more happens once the transition is finished.
    if (toBlack == isFadedToBlack_)
        return;
    std::int64_t ms = fadeLength(durationMs);
    if (toBlack) {
        QPointer<SwitcherViewModel> self(this);
        startFade(
            true, ms,
            [self] {
                if (self)
                    self->setIsFadedToBlack(true);
            },
            false, ms, lateMs);
    } else {
        setIsFadedToBlack(false);
        startFade(false, ms, nullptr, false, ms, lateMs);
    }
}

void SwitcherViewModel::applyLoopCycle(std::int64_t fadeOutMs, std::int64_t fadeInMs, double lateMs) {
    finishTransitionNow();
    if (isProgramIdle_ || !program_->item())
        return;
    loopCycle(fadeLength(fadeOutMs), fadeLength(fadeInMs), lateMs);
}

void SwitcherViewModel::applyLoop(bool on) {
    // Sets the loop on the program without raising an event.
    auto item = program_->item();
    if (!item || isProgramIdle_)
        return;
    item->setLoop(on);
    program_->loopFlag = on;
    if (program_->composite())
        program_->composite()->setLoop(on);
    refreshLoop();
}

void SwitcherViewModel::forceBlack(bool on) {
    // Jumps straight to black or to picture, setting flag, level and program volume together.
    finishTransitionNow();
    setIsFadedToBlack(on);
    setBlackOpacity(on ? 1 : 0);
    program_->setVolume(on ? 0 : 100, false);
}

void SwitcherViewModel::reloadProgram(const std::shared_ptr<MediaItemViewModel> &item,
                                      std::optional<std::int64_t> positionMs, bool playing) {
    if (grid_.composition || !item)
        return;
    finishTransitionNow();
    // The input goes through PREVIEW and is taken with a cut at the given position, or where it
    // stands.
    if (preview_->item() != item)
        loadPreview(item);
    swapDecks(false, positionMs ? StartPosition::at(*positionMs) : StartPosition::keep(), 0);
    if (!isFadedToBlack_)
        setBlackOpacity(0);
    if (!playing)
        program_->pause();
}

// MARK: sync events

SyncEvent SwitcherViewModel::takeCue(const MediaItemViewModel &item, SyncEventCause cause) const {
    SyncEvent event(SyncEventKind::take);
    event.cause = cause;
    event.itemId = item.model->id;
    // fromItemId is set only when something is on air.
    if (!isProgramIdle_ && program_->item())
        event.fromItemId = program_->item()->model->id;
    event.loop = item.loop();
    return event;
}

SyncEvent SwitcherViewModel::cuePlayPause(PlayerSlot *slot, SyncEventCause cause) const {
    SyncEvent event(SyncEventKind::playPause);
    event.cause = cause;
    event.deck = slot == program_ ? SyncDeck::program : SyncDeck::preview;
    event.playing = slot->isPlaying();
    // A position only for a seekable deck, from the live renderer when there is one.
    if (slot->canSeek())
        event.positionMs = double(slot->composite() ? slot->composite()->livePositionMs() : slot->positionMs());
    return event;
}

} // namespace dorv
