#pragma once
// The slave half of sync: what the master sends (its project, live state, switcher and grid events and
// operator preferences) becomes changes of the running application, so that this computer mirrors the
// master's project and what the master has on air. The sync controller owns the one applier and feeds
// it only while this computer is a slave. Main thread only.
#include "DorvCore/composition/CompositionFollower.h"
#include "DorvCore/live/LiveState.h"
#include "DorvCore/live/SyncEvent.h"
#include "DorvCore/model/MediaItem.h"
#include "DorvCore/sync/DocMessages.h"
#include "DorvCore/util/DriftController.h"
#include "DorvCore/util/Uuid.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QTimer;

namespace dorv {

class CompositionControl;
class MediaItemViewModel;
class PlayerSlot;
class ProjectSettings;
class ProjectionUpdate;
class SyncAppHost;
class SyncViewModel;

class SyncApplier {
public:
    SyncApplier(SyncAppHost &main, SyncViewModel &sync);
    ~SyncApplier();
    SyncApplier(const SyncApplier &) = delete;
    SyncApplier &operator=(const SyncApplier &) = delete;

    // This computer becomes slave: everything applied from an earlier master is forgotten.
    void reset();
    // This computer becomes master, leaves the link or quits: a pending copy is saved now, recording
    // along ends.
    void stop();
    // Saves the local copy of the master's project 2 s after the last call.
    void scheduleSave();
    bool savePending() const;
    void saveNow();

    void applyProjection(const ProjectionUpdate &update);
    void applyLive(const LiveState &live);
    void applyEvent(const SyncEvent &event, double lateMs);
    void applyCompositionEvent(const CompositionEventBody &body, double lateMs);
    void applyOperatorPrefs(const OperatorPrefsBody &prefs);

    // The master's program position now, when known.
    std::optional<std::int64_t> masterProgramPositionMs() const;
    // The grid values of the last live state again, after a project change.
    void reapplyLiveValues();
    static std::vector<std::shared_ptr<MediaItem>> copies(const std::vector<std::shared_ptr<MediaItem>> &items);
    static bool isStillCopying(const MediaItem &item);
    bool itemUsable(const Uuid &id) const;

    // Read by the slave report and the overlay.
    const std::optional<LiveState> &lastLive() const { return lastLive_; }
    bool following() const { return following_; }
    const std::optional<double> &compositionOffSince() const { return compositionOffSince_; }
    CompositionFollower &follower() { return follower_; }
    const CompositionFollower &follower() const { return follower_; }
    bool recordingAlong() const { return recordingAlong_; }
    const std::optional<std::int64_t> &lastEventSeq() const { return lastEventSeq_; }
    const std::string &projectName() const { return projectName_; }
    DriftController &programDrift() { return drift_; }
    // Replaceable by tests: this computer's monotonic clock in seconds.
    std::function<double()> nowSeconds;

private:
    double masterNow() const;
    double frameMs() const;
    std::shared_ptr<MediaItemViewModel> row(const Uuid &id) const;
    void log(const std::string &text);
    void replaceProject(const ProjectionUpdate &update, const std::vector<std::shared_ptr<MediaItem>> &copied);
    // The master's account begins afresh with this live state: events numbered up to it are behind it.
    void adoptWhole(const LiveState &live);
    // Every grid layer whose clip on air or waiting to start is not the master's is brought to the
    // master's at once, so that no start from before the adopted state comes out after it.
    void catchUpGrid(const LiveComposition &grid);
    // The live-state pass.
    void followInput(MediaItemViewModel &vm, const LiveInput &input, double now);
    void reconcileDecks(const LiveState &live, double now);
    void followPreview(const LiveState &live, double now);
    void followComposition(const LiveState &live, double nowMs);
    // The follower's plan, in its order, through the grid's entries for a master's corrections.
    void carryOut(const std::vector<FollowAction> &plan, const LiveComposition &grid, CompositionControl &control);
    void followRecording(bool recording, double now);
    void applyPlayPause(const SyncEvent &event, double late);
    void applySeek(const SyncEvent &event, double late);
    PlayerSlot *slotOf(const SyncEvent &event) const;
    std::shared_ptr<DriftController> newDrift(double nowMs) const;

    SyncAppHost &main_;
    SyncViewModel &sync_;
    std::optional<std::vector<std::shared_ptr<MediaItem>>> appliedItems_;
    std::shared_ptr<ProjectSettings> appliedSettings_;
    std::optional<std::int64_t> lastEventSeq_;
    // The switcher and grid event numbers of the master's live state adopted with its whole project:
    // events numbered up to them are older than what this computer shows and are not applied.
    std::optional<std::int64_t> adoptedEventSeq_;
    std::optional<std::int64_t> adoptedGridSeq_;
    // A whole project came without a live state: the next live state is the one adopted.
    bool adoptNextLive_ = false;
    double lastEventAt_ = 0;
    std::map<Uuid, double> overlayEventAt_;
    std::shared_ptr<SeekLatencyEstimate> seekLatency_ = std::make_shared<SeekLatencyEstimate>();
    DriftController drift_;
    DriftController previewDrift_;
    std::optional<Uuid> previewDriftItem_;
    std::map<Uuid, std::shared_ptr<DriftController>> inputDrift_;
    std::unique_ptr<QTimer> saveTimer_;
    std::string projectName_;
    bool recordingAlong_ = false;
    double recordRetryAt_ = 0;
    CompositionFollower follower_;
    std::optional<double> compositionOffSince_;
    bool following_ = false;
    std::optional<LiveState> lastLive_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace dorv
