#pragma once
// The runtime of the clip-grid mode: one player per grid layer with its clock, fades and end-of-clip
// actions; start batches that hold fired clips until each shows a picture, so layers fired together
// change in the same composed frame; the pool of warm clip runtimes; the grid's composition frame, which
// the switcher hands to the program compositor; and the media list's tally while the grid runs.
//
// Main thread only. "Now" is monotonic milliseconds read from `clock`, which tests replace.
#include "DorvCore/composition/CompositionApiSnapshot.h"
#include "DorvCore/composition/CompositionCommand.h"
#include "DorvCore/composition/CompositionFollower.h"
#include "DorvCore/composition/CompositionLayer.h"
#include "DorvCore/composition/LayerClock.h"
#include "DorvCore/composition/LiveComposition.h"
#include "DorvCore/live/SyncEvent.h"
#include "SarvondelStudio/foundation/Signal.h"
#include "SarvondelStudio/foundation/UiClock.h"
#include "SarvondelStudio/grid/RuntimePool.h"
#include "SarvondelStudio/render/CompositionFrame.h"
#include "SarvondelStudio/render/LayerStatus.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

class QTimer;

namespace dorv {

class ClipAudio;
struct CompositionCell;
struct CompositionLayer;
struct CompositionSettings;
class MediaItemViewModel;
class SwitcherViewModel;

// How a batch of starts runs; the defaults are an operator's fire, raised as a grid event.
struct GridStartOptions {
    std::optional<Uuid> columnId; // the column the event names (a whole-column fire)
    double lateMs = 0;            // how late a followed event arrived
    bool raiseEvent = true;       // raised as a grid event once released (never in follower mode)
    bool catchUp = false;         // the clips start as far in as the batch waited
    bool forceNew = false;        // a clip already on its layer starts on a new runtime, not in place
    bool keepClock = false;       // a restart in place keeps the layer's clock running
    bool startPaused = false;     // the clips start paused at their position
};

// What the engine needs of the controller that owns it.
class CompositionHost {
public:
    virtual ~CompositionHost() = default;
    virtual std::vector<std::shared_ptr<MediaItemViewModel>> items() const = 0;
    // The ids of the open project's inputs (the grid is repaired against them).
    virtual std::vector<Uuid> projectItemIds() const = 0;
    virtual SwitcherViewModel *switcher() const = 0;
    virtual int volumePercent() const = 0;
    virtual void setVolumePercent(int percent) = 0;
    virtual std::int64_t warmClips() const = 0;
    virtual bool waitFirstFrame() const = 0;
    virtual bool previewAutoPlay() const = 0;
    virtual void markDirty() = 0;
};

class CompositionEngine final : public QObject, public CompositionControl {
    Q_OBJECT

public:
    explicit CompositionEngine(CompositionHost &host, QObject *parent = nullptr);
    ~CompositionEngine() override;

    // The monotonic clock in ms; tests drive it.
    std::function<double()> clock;
    // The name of the GPU that composes the program; read once, on the first load estimate.
    std::function<std::optional<std::string>()> gpuName;
    // The draw of the "Random" autopilot: an index in 0 to n - 1.
    std::function<std::size_t(std::size_t)> draw;

    // Lifecycle.
    void bind(std::shared_ptr<CompositionSettings> settings, bool keepLive);
    void reset();
    void shutdown();

    // Firing; none when done, else the refusal text.
    std::optional<std::string> triggerCell(const Uuid &layerId, const Uuid &columnId, SyncEventCause cause) override;
    std::optional<std::string> triggerColumn(const Uuid &columnId, SyncEventCause cause) override;
    std::optional<std::string> nextColumn(SyncEventCause cause) override;
    std::optional<std::string> previousColumn(SyncEventCause cause) override;
    std::optional<std::string> layerNextClip(const Uuid &layerId, SyncEventCause cause) override;
    std::optional<std::string> layerPreviousClip(const Uuid &layerId, SyncEventCause cause) override;
    std::optional<std::string> layerStep(const Uuid &layerId, int step, SyncEventCause cause);
    std::optional<std::string> ejectLayer(const Uuid &layerId, SyncEventCause cause) override;
    std::optional<std::string> ejectAll(SyncEventCause cause) override;
    std::optional<std::string> triggerSelected(SyncEventCause cause);
    std::optional<std::string> triggerSelectedColumn(SyncEventCause cause);
    std::optional<std::string> select(const std::optional<Uuid> &layerId, const std::optional<Uuid> &columnId) override;
    std::optional<std::string> selectTab(const Uuid &tabId) override;
    // Makes the whole column the selection, no layer selected; nothing goes on air.
    std::optional<std::string> selectWholeColumn(const Uuid &columnId);

    // Live values: held over the model and written into it in one commit, 0.3 s after the last change
    // or at once for a final change.
    std::optional<std::string> setOpacity(const Uuid &layerId, double level, bool commit) override;
    std::optional<std::string> setVolume(const Uuid &layerId, double level, bool commit) override;
    std::optional<std::string> setMaster(double level, bool commit) override;
    std::optional<std::string> setAudioMaster(double level, bool commit) override;
    std::optional<std::string> setBypass(const Uuid &layerId, bool on) override;
    std::optional<std::string> setSolo(const Uuid &layerId, bool on) override;
    std::optional<std::string> setTransition(const Uuid &layerId, std::int64_t ms,
                                             const std::optional<std::string> &type) override;
    std::optional<std::string> setBlend(const Uuid &layerId, const std::string &blend) override;
    void commitPending();
    // Commits now for a final change; otherwise 0.3 s after the last of a stream of changes.
    void commitLater(bool commit);

    // Audio of one cell for the mixer: what the pre-listen bus plays for it (each source with the cell's
    // and the input's volume; the cell's mute is not applied), and its meter level (0 unless on air).
    std::vector<std::pair<std::shared_ptr<ClipAudio>, float>> soloFeeds(const Uuid &layerId,
                                                                        const Uuid &columnId) const;
    float cellPeak(const Uuid &layerId, const Uuid &columnId) const;
    // The runtime is on air on a layer (current or outgoing clip) while the grid runs: its sound is the grid's.
    bool playsRuntime(const CompositeRenderer *runtime) const;
    // Recomputes the gain of every clip on the grid (layers, fades, cells, solo, black, overlays).
    void applyAudio(double now);

    // Grid edits and input changes reported by the controller.
    void remapCell(const Uuid &layerId, const Uuid &from, const Uuid &to);
    void itemTrimChanged(const Uuid &id);
    void itemGeometryChanged(const Uuid &id);
    void itemGainChanged(const Uuid &id);
    void itemSourceChanged(const Uuid &id);
    void itemRemoved(const Uuid &id);
    void rebuildRuntimes();
    // The grid as remote clients see it now; an empty, disabled snapshot without a grid.
    CompositionApiSnapshot apiSnapshot() const;

    // Session restore and following a sync master. Times given as `syncNow` are on the sync clock.
    std::optional<std::vector<CompositionOnAirLayer>> captureOnAir() const;
    std::optional<std::string> restoreOnAir(const std::vector<CompositionOnAirLayer> &list);
    std::optional<LiveComposition> captureLive(double syncNow) const;
    std::vector<LocalLayerState> localLayers() const;
    std::optional<std::string> applyRemote(const CompositionEventBody &body, double lateMs);
    std::optional<std::string> startRemote(const Uuid &layerId, const std::optional<Uuid> &columnId, double positionMs,
                                           bool playing) override;
    std::optional<std::string> ejectRemote(const Uuid &layerId) override;
    std::optional<std::string> seekRemote(const Uuid &layerId, double positionMs) override;
    std::optional<std::string> setPlayingRemote(const Uuid &layerId, bool playing) override;
    void applyLiveValues(const LiveComposition &live);
    void resumeAutomation();
    // Follower mode on: the engine and every layer clock hold back their own end actions and autopilot.
    void enterFollowerMode();
    // Completes every running fade and releases every start batch still waiting, so that what the grid
    // shows is final (a master handing its control over).
    void settleFades();
    // Drops every start batch still waiting for its pictures: each layer keeps what it shows (a slave
    // taken back by its master forgets what the master had fired before).
    void dropWaitingStarts();

    // Every runtime the grid holds for the input: clips on air and waiting, then warm and preview ones.
    std::vector<std::shared_ptr<CompositeRenderer>> runtimesOf(const Uuid &id) const;

    // The steps the timers run; public so that tests can step them with a driven clock.
    void onTick();
    void onFadeTick();
    // After any change of what plays: frame, audio, tally, warm list, cue, load warning, counters.
    void changed(double now);

    // Observed state.
    bool isEnabled() const { return active_; }
    std::int64_t stateVersion() const { return stateVersion_; }
    std::int64_t clockVersion() const { return clockVersion_; }
    int playingCount() const { return playingCount_; }
    const std::optional<Uuid> &selectedLayerId() const { return selectedLayerId_; }
    const std::optional<Uuid> &selectedColumnId() const { return selectedColumnId_; }
    const std::optional<Uuid> &currentColumnId() const { return currentColumnId_; }
    std::shared_ptr<CompositionSettings> model() const override { return model_; }
    bool enabled() const override { return active_; }
    Uuid tabId() const override;
    double master() const override;
    double audioMaster() const override;
    LayerLevels layer(const Uuid &layerId) const override;
    double frameMs() const;
    std::optional<LayerStatus> layerStatus(const Uuid &layerId) const;
    // The column of the layer's start waiting in a batch; none for an eject, nothing waiting or no such layer.
    std::optional<Uuid> pendingColumnId(const Uuid &layerId) const;
    const std::vector<std::shared_ptr<LayerPlayer>> &players() const { return players_; }
    std::size_t batchCount() const { return batches_.size(); }
    RuntimePool &pool() { return *pool_; }
    bool hasTick() const { return tick_.has_value(); }
    bool hasFadeTimer() const { return fadeTimer_ != nullptr; }
    // What the playing grid asks of the computer, as warnings joined by " · "; none when all is well.
    const std::optional<std::string> &loadWarning() const { return loadWarning_; }

    bool followerMode = false;
    // A cell's audio override was changed from the grid: the next commit marks the project changed.
    bool cellAudioMoved = false;

    Signal<> stateChanged;
    Signal<> clocksChanged;
    Signal<CompositionEventBody> eventRaised;
    Signal<bool> enabledChanged;
    Signal<Uuid> followerEndRan;

public:
    // Told on the main thread after the value changed.
    Signal<> isEnabledChanged;
    Signal<> playingCountChanged;
    Signal<> selectionChanged;
    Signal<> currentColumnIdChanged;
    Signal<> loadWarningChanged;

private:
    double now() const { return clock(); }
    // Firing is refused without a running grid, and for good after shutdown.
    bool gridOff() const { return !active_ || !model_ || shutDown_; }
    void turnOn(double now);
    void turnOff(double now, bool raise);
    void ensureTick();
    void publishFrame(double now);
    void clearPlayers(double now);
    void clearLive();
    void bumpState();
    // After the selection or the tab in view moved: marks, warm runtimes and cue follow, then the state.
    void selectionMoved();
    std::optional<std::string> selectNow(const std::optional<Uuid> &layerId, const std::optional<Uuid> &columnId,
                                         const std::optional<Uuid> &shown);
    std::shared_ptr<LayerPlayer> playerOf(const Uuid &layerId) const;
    std::shared_ptr<MediaItemViewModel> itemOf(const Uuid &id) const;
    bool usable(const Uuid &id) const;
    // Why a master's correction of the layer cannot be carried out: the grid is off or has no such layer.
    std::optional<std::string> refusalForRemote(const Uuid &layerId) const;
    CompositionLayer live(const CompositionLayer &layer) const;
    std::int64_t transitionOf(const CompositionLayer &layer) const;
    CompositionStart startOf(const CompositionLayer &layer, const CompositionCell &cell) const;
    std::string missingText(const std::optional<Uuid> &itemId) const;

    std::optional<std::string> execute(const std::vector<CompositionStart> &starts, GridAction action,
                                       SyncEventCause cause, const GridStartOptions &options = {});
    void setup(Clip &clip, const CompositionCell *cell, double positionMs);
    void cancelPending(LayerPlayer &player, double now);
    bool tryRelease(const std::shared_ptr<StartBatch> &batch, double now, bool force);
    void release(const std::shared_ptr<StartBatch> &batch, double now);
    void ensureFadeTimer();
    void startClip(LayerPlayer &player, BatchMember &member, double now, double lag);
    void restartInPlace(LayerPlayer &player, BatchMember &member, double now, double lag);
    void startClock(LayerPlayer &player, const Clip &clip, double startedAtMs);
    void refreshClip(LayerPlayer &player, const Clip &clip, const CompositionCell &cell, const CompositionLayer &layer);

    std::optional<LayerTick> observe(LayerPlayer &player, Clip &clip, double now);
    void runEnd(LayerPlayer &player, LayerTick tick, double now);
    double endOf(const Clip &clip) const;
    double positionOf(const LayerPlayer &player, const Clip &clip, double now) const;
    bool atEnd(const LayerPlayer &player, const Clip &clip) const;

    CompositionFrame buildFrame(double now);
    std::optional<InputGeometry> cellGeometry(const CompositionLayer &layer, const Clip &clip) const;
    void updateTally();
    void refreshWarm();
    void refreshCue();
    void refreshLoadWarning();
    void setLoadWarning(std::optional<std::string> warning);
    std::optional<std::vector<CompositionFrameLayer>> columnCue(const Uuid &column) const;
    void restartOnNewRuntimes(GridAction action, const std::optional<Uuid> &itemId, double now);
    bool anySolo() const;
    std::optional<std::string> setFlag(const Uuid &layerId, bool on, bool solo);
    // A start batch waits, or the program compositor has not yet composed the picture that shows the
    // clips released last (bounded by the batch limit).
    bool settling(double now) const;

    CompositionHost &host_;
    std::unique_ptr<RuntimePool> pool_;
    CompositionFollower matcher_;
    std::vector<std::shared_ptr<LayerPlayer>> players_;
    std::vector<std::shared_ptr<StartBatch>> batches_;
    std::optional<UiClock::Token> tick_;
    QTimer *fadeTimer_ = nullptr;
    QTimer *commitTimer_ = nullptr;
    std::int64_t ticks_ = 0;
    std::int64_t generation_ = 0;
    std::mt19937_64 rng_{std::random_device{}()};
    std::optional<std::string> tallyKey_;
    std::shared_ptr<CompositeRenderer> cue_;
    std::optional<InputGeometry> cueGeometry_;
    std::shared_ptr<const std::vector<CompositionFrameLayer>> wholeColumnCue_;
    bool active_ = false;
    bool shutDown_ = false;
    std::unordered_map<Uuid, double> liveOpacity_;
    std::unordered_map<Uuid, double> liveVolume_;
    std::unordered_map<Uuid, bool> liveBypass_;
    std::unordered_map<Uuid, bool> liveSolo_;
    std::unordered_map<Uuid, std::string> liveBlend_;
    std::unordered_map<Uuid, std::pair<std::string, std::int64_t>> liveTransition_;
    std::optional<double> liveMaster_;
    std::shared_ptr<CompositionSettings> model_;
    std::int64_t stateVersion_ = 0;
    std::int64_t clockVersion_ = 0;
    std::optional<Uuid> selectedLayerId_;
    std::optional<Uuid> selectedColumnId_;
    std::optional<Uuid> currentColumnId_;
    std::optional<Uuid> tabId_;
    int playingCount_ = 0;
    bool heavyDirty_ = true;
    int heavyCells_ = 0;
    std::optional<std::optional<std::string>> gpuNameRead_;
    // The program compositions to reach, and until when at most, after the last release of fired clips.
    std::int64_t settleComposed_ = 0;
    double settleUntilMs_ = 0;
    std::optional<std::string> loadWarning_;
};

} // namespace dorv
