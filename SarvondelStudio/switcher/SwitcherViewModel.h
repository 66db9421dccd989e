#pragma once
// The PREVIEW/PROGRAM switcher of the switcher-mode show: two deck slots, the transitions between them
// (cut, dissolve, stop, fade to black, loop cycle), timed and end-of-clip automation, the sync events it
// raises on a master and the follower operations a slave runs, the deck audio source of the mixer, and
// two compositor threads that draw the PROGRAM and PREVIEW pictures from the frame state it publishes.
//
// Main thread only, except the published frame state, which the compositor threads load on every tick.
// Observed properties have a getter and a Signal `<property>Changed` that fires only on a real change.
// Operations refused by their guards change nothing and raise no event. Fades run on a 16 ms precise
// timer of the main loop and are timed on the monotonic clock (`switcherNowMs`).
#include "DorvCore/live/SyncEvent.h"
#include "DorvCore/model/ModelEnums.h"
#include "SarvondelStudio/foundation/Signal.h"
#include "SarvondelStudio/switcher/SwitcherControl.h"
#include "SarvondelStudio/switcher/SwitcherFrameState.h"

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace dorv {

struct AudioSettings;
class ClipAudio;
class CompositeRenderer;
class DeckAudioSource;
class FramePresenter;
class MediaItemViewModel;
class PlayerSlot;
class ProgramCompositor;
struct TransitionSettings;
template <typename T> class Locked;

// A QObject for its timers' context and for the weak handles its queued work holds; it tells changes
// through its Signals only.
class SwitcherViewModel final : public QObject, public SwitcherControl {
public:
    // Builds the decks, the deck audio source and both compositors, and starts the compositors.
    SwitcherViewModel(std::shared_ptr<TransitionSettings> transition, std::shared_ptr<AudioSettings> audio,
                      QObject *parent = nullptr);
    // Runs `shutdown()` when nobody did.
    ~SwitcherViewModel() override;

    // The PREVIEW picture size for a canvas: half size (even sides), fitted into 1920 x 1080 for very
    // large canvases.
    static std::pair<int, int> previewSize(int canvasWidth, int canvasHeight);

    // MARK: publication (state and hooks)

    // Stores a new frame state for the compositors; never waits for them.
    void publish();
    // Hands the feeds on air and the monitored PREVIEW feeds to the deck audio source.
    void refreshDeckAudio();
    // PROGRAM at full volume, PREVIEW parked silent (unless both hold the same renderer).
    void applyAudio();
    // Stops timers, presenters, compositors and unloads both decks. Once; later calls do nothing.
    void shutdown();
    // The state the compositors draw now.
    SwitcherFrameState frameState() const;

    // Set by the controller, then `publish()`.
    std::shared_ptr<const LayerInput> waitScreenLayer; // shown when the program has nothing to show
    std::vector<std::shared_ptr<OverlayState>> overlays;
    // The grid's part of the picture, handed over by the grid engine while the grid runs.
    struct GridPicture {
        std::shared_ptr<const CompositionFrame> composition; // null while the grid is off air
        std::shared_ptr<CompositeRenderer> cue;
        std::optional<InputGeometry> cueGeometry;
        std::shared_ptr<const WholeColumnLayers> wholeColumn;
    };
    // Takes the grid's picture (an empty one when the grid goes off air) and publishes the frame state.
    void showGrid(GridPicture picture);
    const GridPicture &grid() const { return grid_; }
    // The grid's frame; set means the grid is on air and the deck operations do nothing.
    const std::shared_ptr<const CompositionFrame> &composition() const { return grid_.composition; }

    // Hooks installed by others; absent until set.
    std::function<std::shared_ptr<MediaItemViewModel>(const Uuid &)> resolveItem;
    std::function<std::vector<std::shared_ptr<CompositeRenderer>>()> audioOnInputs;
    std::function<std::vector<std::shared_ptr<ClipAudio>>()> compositionAudio;
    std::function<void()> blackChanged;
    std::function<void(const SyncEvent &)> cueRaised;

    // Set while this computer follows a sync master: no automation runs until `resumeAutomation()`.
    bool followerMode = false;
    // When the current program went to air (switcherNowMs), backdated by a followed take's lateness.
    std::optional<double> programOnAirSince;

    const std::shared_ptr<ProgramCompositor> &programCompositor() const { return programCompositor_; }
    const std::shared_ptr<ProgramCompositor> &previewCompositor() const { return previewCompositor_; }
    const std::shared_ptr<FramePresenter> &programFrames() const { return programFrames_; }
    const std::shared_ptr<FramePresenter> &previewFrames() const { return previewFrames_; }
    const std::shared_ptr<DeckAudioSource> &deckAudio() const { return deckAudio_; }

    // MARK: observed properties

    const std::shared_ptr<TransitionSettings> &transition() const { return transition_; }
    void setTransition(std::shared_ptr<TransitionSettings> value);
    const std::shared_ptr<AudioSettings> &audio() const { return audio_; }
    void setAudio(std::shared_ptr<AudioSettings> value);
    PlayerSlot *preview() const { return preview_; }
    PlayerSlot *program() const { return program_; }
    bool isProgramIdle() const { return isProgramIdle_; }
    double blackOpacity() const { return blackOpacity_; }
    bool isFadedToBlack() const { return isFadedToBlack_; }
    bool isTransitioning() const { return isTransitioning_; }
    bool loop() const { return loop_; }

    // MARK: transitions

    // TAKE from PREVIEW: a cut (asked for, no fade length, the same input on air, or under black) or a
    // dissolve of `fadeMs` when given, else of the default fade length.
    void take(std::optional<TransitionKind> kind, SyncEventCause cause,
              std::optional<std::int64_t> fadeMs = std::nullopt) override;
    // Takes the program off air: a cut, or a dissolve into the wait screen.
    void stop(SyncEventCause cause) override;
    void toggleFadeToBlack(SyncEventCause cause) override;
    // Completes a running transition at once.
    void finishTransitionNow();
    // Dissolves the program into the wait screen over `ms`, started `lateMs` ago, then unloads it.
    void dissolveToIdle(std::int64_t ms, double lateMs);
    // Takes the program off air at once (also cancels the timed trigger).
    void stopProgramNow();
    // The on-air input ended with nothing to follow.
    void endProgram();

    // MARK: deck controls

    void loadPreview(const std::shared_ptr<MediaItemViewModel> &item) override;
    std::shared_ptr<MediaItemViewModel> previewInput() const override;
    void togglePlayPause(PlayerSlot *slot, SyncEventCause cause);
    void togglePause(SyncEventCause cause) override;
    void seek(PlayerSlot *slot, std::int64_t ms, SyncEventCause cause);
    void toggleLoop(SyncEventCause cause) override;
    // Sets an input's loop flag; the loop event of the input on air carries `cause`.
    void setItemLoop(const std::shared_ptr<MediaItemViewModel> &item, bool on, SyncEventCause cause);
    // An input reported a loop change; the decks holding it follow. The controller hands every report
    // of an input over, whoever changed the flag.
    void itemLoopChanged(const std::shared_ptr<MediaItemViewModel> &item);
    // Loads the on-air input again after its source changed.
    void reloadProgramSource(std::optional<std::int64_t> positionMs, bool playing);

    // MARK: automation and following

    // Leaves follower mode: re-arms the timed trigger and handles an input that ended meanwhile.
    void resumeAutomation();
    void applyTake(TakeEffect effect, std::int64_t durationMs, std::optional<double> startPositionMs, bool loop,
                   double lateMs);
    void applyFadeToBlack(bool toBlack, std::int64_t durationMs, double lateMs);
    void applyLoopCycle(std::int64_t fadeOutMs, std::int64_t fadeInMs, double lateMs);
    void applyLoop(bool on);
    void forceBlack(bool on);
    void reloadProgram(const std::shared_ptr<MediaItemViewModel> &item, std::optional<std::int64_t> positionMs,
                       bool playing);

    // Tests and diagnostics.
    bool dissolving() const { return dissolving_; }
    bool endFadeInProgress() const { return endFadeInProgress_; }
    bool timedTriggerArmed() const { return timedTrigger_.isActive(); }
    bool fadeTimerRunning() const { return fadeTimer_.isActive(); }

    // Emitted on the main thread after the value changed.
    Signal<> transitionChanged;
    Signal<> audioChanged;
    Signal<> previewChanged;
    Signal<> programChanged;
    Signal<> isProgramIdleChanged;
    Signal<> blackOpacityChanged;
    Signal<> isFadedToBlackChanged;
    Signal<> isTransitioningChanged;
    Signal<> loopChanged;

private:
    using Action = std::function<void()>;

    void hookSlot(PlayerSlot *slot);
    void raise(const SyncEvent &event);
    std::int64_t fadeMsSetting() const;

    // Transitions.
    std::optional<double> swapDecks(bool deferOutgoing, StartPosition start, double lateMs);
    void settlePreview();
    std::optional<double> dissolveTake(std::int64_t ms, double lateMs, StartPosition start);
    void startDissolve(std::int64_t ms, double lateMs, Action onEnd, std::function<void(int)> outgoingVolume);
    void startFade(bool toBlack, std::int64_t ms, Action midpoint, bool fadeInAfter, std::int64_t fadeInMs,
                   double lateMs);
    void startFadeTimer();
    void onFadeTick();

    // Deck controls and automation.
    void refreshLoop();
    std::shared_ptr<MediaItemViewModel> nextOf(const MediaItemViewModel &item) const;
    void armTimedTrigger(double elapsedSeconds);
    void onTimedTrigger();
    void onSlotNearEnd(PlayerSlot *slot);
    void onSlotEnded(PlayerSlot *slot);
    void loopCycle(std::int64_t fadeOutMs, std::int64_t fadeInMs, double lateMs);

    // Sync events.
    SyncEvent takeCue(const MediaItemViewModel &item, SyncEventCause cause) const;
    SyncEvent cuePlayPause(PlayerSlot *slot, SyncEventCause cause) const;

    void setIsProgramIdle(bool value);
    void setBlackOpacity(double value);
    void setIsFadedToBlack(bool value);
    void setIsTransitioning(bool value);
    void setLoop(bool value);

    // Fade and dissolve state.
    QTimer fadeTimer_;
    double fadeStartMs_ = 0;
    std::int64_t fadeMs_ = 0;
    bool fadingToBlack_ = false;
    Action fadeMidpoint_;
    bool fadeInAfter_ = false;
    std::int64_t fadeInMs_ = 0;
    bool endFadeInProgress_ = false;
    bool dissolving_ = false;
    std::optional<FadeCurve> curve_;
    std::shared_ptr<CompositeRenderer> outgoingComposite_;
    bool outgoingIdle_ = false;
    bool dissolveEndsIdle_ = false;
    Action dissolveEnd_;
    std::function<void(int)> dissolveOutgoingVolume_;

    // Who changes an input's loop flag through `setItemLoop` while the input reports it: the report
    // arrives through the input's own signal, which carries no cause.
    SyncEventCause loopCause_ = SyncEventCause::operator_;

    // Automation.
    QTimer timedTrigger_;
    std::weak_ptr<MediaItemViewModel> timedTriggerItem_;

    // Publication and rendering.
    GridPicture grid_;
    std::shared_ptr<Locked<SwitcherFrameState>> frameState_;
    std::shared_ptr<const OverlayList> publishedOverlays_;
    std::shared_ptr<ProgramCompositor> programCompositor_;
    std::shared_ptr<ProgramCompositor> previewCompositor_;
    std::shared_ptr<FramePresenter> programFrames_;
    std::shared_ptr<FramePresenter> previewFrames_;
    std::shared_ptr<DeckAudioSource> deckAudio_;
    bool shutDown_ = false;

    // Observed.
    std::shared_ptr<TransitionSettings> transition_;
    std::shared_ptr<AudioSettings> audio_;
    PlayerSlot *preview_ = nullptr;
    PlayerSlot *program_ = nullptr;
    bool isProgramIdle_ = true;
    double blackOpacity_ = 0;
    bool isFadedToBlack_ = false;
    bool isTransitioning_ = false;
    bool loop_ = false;
};

} // namespace dorv
