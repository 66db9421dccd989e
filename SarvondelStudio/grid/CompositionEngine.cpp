/*
 * Runs a grid of layers and columns; each layer's LayerPlayer holds its current clip, an outgoing
 * clip while a transition fades it, at most one pending start and a clock. Every fire, from the
 * operator, a remote peer or autopilot, goes through execute(), which takes runtimes from the
 * RuntimePool into a StartBatch; release() swaps the clips, starts the clocks and may raise one
 * event once new clips show a picture or releaseWaitMs has passed. onTick drives clip ends and
 * autopilot, a 16 ms fade timer ends transitions and retries waiting batches, and changed()
 * refreshes frame, audio, tally, warm list and cue.
 */
#include "SarvondelStudio/grid/CompositionEngine.h"

#include "DorvCore/composition/CompositionApiFill.h"
#include "DorvCore/composition/CompositionApiState.h"
#include "DorvCore/composition/CompositionLayer.h"
#include "DorvCore/composition/CompositionLoad.h"
#include "DorvCore/composition/CompositionOptions.h"
#include "DorvCore/composition/CompositionRules.h"
#include "DorvCore/composition/CompositionSettings.h"
#include "DorvCore/composition/CompositionTabs.h"
#include "DorvCore/composition/CompositionText.h"
#include "DorvCore/model/CompositeCanvas.h"
#include "DorvCore/model/CompositeLayer.h"
#include "DorvCore/model/MediaItem.h"
#include "DorvCore/syncdoc/SyncSlate.h"
#include "DorvCore/util/Clock.h"
#include "DorvCore/util/FadeMath.h"
#include "SarvondelStudio/medialist/MediaItemViewModel.h"
#include "SarvondelStudio/render/CompositeRenderer.h"
#include "SarvondelStudio/render/GpuContext.h"
#include "SarvondelStudio/render/LayerRuntime.h"
#include "SarvondelStudio/render/ProgramCompositor.h"
#include "SarvondelStudio/switcher/PlayerSlot.h"
#include "SarvondelStudio/switcher/SwitcherViewModel.h"

#include <QOpenGLFunctions_3_3_Core>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <unordered_set>

namespace dorv {

namespace {

// How long a batch may wait for its new clips' first pictures before tryRelease lets it go anyway,
// and how long after a release the pool is told the program is still settling.
constexpr double releaseWaitMs = 500;

// In point in ms: composites and media without a timeline always start at 0, and a negative in
// point counts as 0. An in point of 2.5 s gives 2500.
double inPointOf(const MediaItem &item) {
    if (item.kind == MediaKind::composite || !CompositionRules::isTimelineMedia(item))
        return 0;
    return std::max(item.inPoint * 1000, 0.0);
}

// Where the clip of an item ends in the media, in ms; 0 without a timeline. `runtimeMs` is the length the
// runtime found, used when the item carries none.
double itemEndMs(const MediaItem &item, double runtimeMs) {
    if (!CompositionRules::isTimelineMedia(item))
        return 0;
    // The item's own duration wins over the length the runtime found, except for composites, which
    // always take the runtime's.
    double base = item.kind != MediaKind::composite && item.duration > 0 ? item.duration * 1000 : runtimeMs;
    if (item.kind != MediaKind::composite && item.outPoint > 0) {
        double out = item.outPoint * 1000;
        // An out point can shorten the clip but never lengthen it: with a 60 s duration an out
        // point of 45 s ends at 45000, one of 70 s leaves 60000, and with no length known the out
        // point alone is the end.
        return base <= 0 || out < base ? out : base;
    }
    return base;
}

// The cell's clip loops.
bool loops(const CompositionCell *cell) {
    // No cell, or a cell whose play mode is not loop, does not loop.
    return cell && CompositionOptions::parsePlayMode(cell->playMode) == CompositionOptions::playLoop;
}

// No master position is taken beyond a week into a clip whose end is not known.
constexpr double maxRemotePositionMs = 7 * 24 * 3600e3;

// A master's position as a place in the item's clip ending at `endMs` (0 when not known): not a number is
// the in point, nothing lies before the in point, and past the end a looping clip wraps into its loop
// while any other stands at its end.
double remotePosition(const MediaItem &item, double endMs, bool loop, double positionMs) {
    const double inMs = inPointOf(item);
    if (!std::isfinite(positionMs))
        return inMs;
    const double ms = std::max(positionMs, inMs);
    // With in 2000 and end 10000, a position of 23000 becomes 2000 + (21000 mod 8000) = 7000 for a
    // loop and 10000 otherwise, and 1000 becomes 2000. With the end unknown (0, or not past the in
    // point) nothing wraps and only the week cap applies.
    if (endMs > inMs && ms >= endMs)
        return loop ? inMs + std::fmod(ms - inMs, endMs - inMs) : endMs;
    return std::min(ms, maxRemotePositionMs);
}

// Turns a fixed message into the optional string the refusal results carry.
std::optional<std::string> text(std::string_view value) {
    return std::string(value);
}

// A level as every setter takes it: within 0 to 1, not a number as full level.
double level(double value) {
    // -0.2 gives 0, 1.4 gives 1, and NaN gives 1.
    return std::isnan(value) ? 1.0 : std::clamp(value, 0.0, 1.0);
}

// A fade runs on the layer.
bool fading(const LayerPlayer &player, double now) {
    // A fade under 1 ms counts as none; settleFades ends every fade by moving its start to minus
    // infinity, which makes this false.
    return player.fadeMs >= 1 && now - player.fadeStartMs < double(player.fadeMs);
}

// The input's media is still a placeholder of a file that sync is copying here: nothing opens it yet.
bool isCopying(const MediaItemViewModel &item) {
    if (SyncSlate::isSlate(item.model->path))
        return true;
    // A composite also counts as copying while any of its layers' sources is still a slate.
    if (item.model->kind == MediaKind::composite)
        for (const auto &layer : item.model->layers)
            if (SyncSlate::isSlate(layer->get(&LayerData::source)))
                return true;
    return false;
}

// The name the driver gives the GPU that composes the program, asked of a context in its share group.
std::optional<std::string> rendererName() {
    GpuCurrentScope restore;
    GpuThreadContext context;
    // A context of its own is made current only to read GL_RENDERER; nullopt when it cannot be
    // made current or the driver gives no name.
    if (!context.valid() || !context.makeCurrent())
        return std::nullopt;
    const auto *name = reinterpret_cast<const char *>(context.gl()->glGetString(GL_RENDERER));
    if (!name)
        return std::nullopt;
    return std::string(name);
}

} // namespace

// The engine's clock counts milliseconds from Clock::seconds; gpuName and draw are function
// members set here, and the pool reads time, frame length and capacity back from the engine
// through these lambdas.
CompositionEngine::CompositionEngine(CompositionHost &host, QObject *parent)
    : QObject(parent), clock([] { return Clock::seconds() * 1000; }), host_(host),
      pool_(std::make_unique<RuntimePool>()) {
    gpuName = [] { return rendererName(); };
    // Picks a uniform index from 0 to n-1 for random autopilot, from the engine's own generator
    // rng_.
    draw = [this](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); };
    pool_->clock = [this] { return now(); };
    pool_->frameMs = [this] { return frameMs(); };
    // The host's warm clip setting is held to 0 to 8: a setting of 12 gives the pool a capacity of
    // 8.
    pool_->capacity = [this] { return int(std::clamp<std::int64_t>(host_.warmClips(), 0, 8)); };
    if (auto *switcher = host_.switcher()) {
        // Through the QPointer the callback does nothing once the engine is gone; while on air, a
        // change of the switcher's black level reaches the audio at once.
        QPointer<CompositionEngine> self(this);
        switcher->blackChanged = [self] {
            if (self && self->active_)
                self->applyAudio(self->now());
        };
    }
}

CompositionEngine::~CompositionEngine() {
    // Takes the engine's entry out of the shared UiClock so it is no longer called.
    if (tick_)
        UiClock::shared().remove(*tick_);
}

double CompositionEngine::master() const {
    // An uncommitted master value wins over the model's; without a model the master is full.
    if (liveMaster_)
        return *liveMaster_;
    return model_ ? model_->master : 1.0;
}

double CompositionEngine::audioMaster() const {
    // 150 percent is held to 1.0, a negative percent to 0.
    return std::clamp(host_.volumePercent() / 100.0, 0.0, 1.0);
}

double CompositionEngine::frameMs() const {
    double fps = 0;
    if (auto *switcher = host_.switcher(); switcher && switcher->programCompositor())
        fps = switcher->programCompositor()->fps();
    // No compositor, or one reporting under 1 fps, gives a frame of 1000 ms; 50 fps gives 20 ms.
    return 1000.0 / std::max(fps, 1.0);
}

void CompositionEngine::selectionMoved() {
    // Tally, warm list and cue follow the selection only while the grid is on air; the state
    // version moves either way.
    if (active_) {
        updateTally();
        refreshWarm();
        refreshCue();
    }
    bumpState();
}

void CompositionEngine::bumpState() {
    // The counter lets readers tell that something changed since they last looked; stateChanged
    // fires with each step.
    ++stateVersion_;
    stateChanged.emit();
}

// A linear search over players_, which bind keeps in the model's layer order.
std::shared_ptr<LayerPlayer> CompositionEngine::playerOf(const Uuid &layerId) const {
    for (const auto &player : players_)
        if (player->layerId == layerId)
            return player;
    return nullptr;
}

std::shared_ptr<MediaItemViewModel> CompositionEngine::itemOf(const Uuid &id) const {
    for (const auto &item : host_.items())
        if (item->id() == id)
            return item;
    return nullptr;
}

bool CompositionEngine::usable(const Uuid &id) const {
    // An input counts as usable only when the host knows it and its media is not missing.
    auto item = itemOf(id);
    return item && !item->isMissing();
}

CompositionLayer CompositionEngine::live(const CompositionLayer &layer) const {
    // The copy carries only the level, blend, bypass, solo and transition fields, with uncommitted
    // live values laid over the saved ones; the methods below read levels through here, so a
    // slider moves the output before it is committed.
    CompositionLayer copy(layer.id);
    copy.opacity = layer.opacity;
    copy.volume = layer.volume;
    copy.blend = layer.blend;
    copy.bypass = layer.bypass;
    copy.solo = layer.solo;
    copy.transition = layer.transition;
    copy.transitionMs = layer.transitionMs;
    if (auto found = liveOpacity_.find(layer.id); found != liveOpacity_.end())
        copy.opacity = found->second;
    if (auto found = liveVolume_.find(layer.id); found != liveVolume_.end())
        copy.volume = found->second;
    if (auto found = liveBypass_.find(layer.id); found != liveBypass_.end())
        copy.bypass = found->second;
    if (auto found = liveSolo_.find(layer.id); found != liveSolo_.end())
        copy.solo = found->second;
    if (auto found = liveBlend_.find(layer.id); found != liveBlend_.end())
        copy.blend = found->second;
    if (auto found = liveTransition_.find(layer.id); found != liveTransition_.end()) {
        copy.transition = found->second.first;
        copy.transitionMs = found->second.second;
    }
    return copy;
}

bool CompositionEngine::anySolo() const {
    if (!model_)
        return false;
    for (const auto &layer : model_->layers)
        if (live(*layer).solo)
            return true;
    return false;
}

std::int64_t CompositionEngine::transitionOf(const CompositionLayer &layer) const {
    // Uses the live transition, so an uncommitted change already applies to the next fire.
    return CompositionRules::effectiveTransitionMs(live(layer));
}

// MARK: lifecycle

void CompositionEngine::reset() {
    double t = now();
    // Live values still waiting for their commit are written first, so the save question covers them.
    commitPending();
    // Pending starts and clips go back to the pool before the pool is cleared and the players are
    // dropped.
    clearPlayers(t);
    players_.clear();
    pool_->clear(t);
    model_ = nullptr;
    clearLive();
    if (selectedLayerId_ || selectedColumnId_) {
        selectedLayerId_.reset();
        selectedColumnId_.reset();
        selectionChanged.emit();
    }
    if (currentColumnId_) {
        currentColumnId_.reset();
        currentColumnIdChanged.emit();
    }
    // turnOff runs with `raise` false, so a reset does not emit enabledChanged(false).
    if (active_)
        turnOff(t, false);
    // Called once everything is off, so the tick stops unless the pool still has work.
    ensureTick();
    bumpState();
}

void CompositionEngine::turnOn(double t) {
    if (auto *switcher = host_.switcher()) {
        switcher->finishTransitionNow();
        switcher->finishTransitionNow();
        // Before the grid takes over, the switcher's transition is finished, its own program
        // stopped and its preview unloaded.
        switcher->stopProgramNow();
        if (switcher->preview())
            switcher->preview()->unload();
    }
    // Every input's marks and remaining-time text are cleared; changed() below sets the grid's
    // tally afresh.
    for (const auto &item : host_.items()) {
        item->setIsPreview(false);
        item->setIsProgram(false);
        item->setRemainingText("");
    }
    active_ = true;
    isEnabledChanged.emit();
    tallyKey_.reset();
    // The first frame goes out and the tick starts before changed() refreshes audio, tally, warm
    // list and cue; listeners hear enabledChanged(true) last.
    publishFrame(t);
    ensureTick();
    changed(t);
    enabledChanged.emit(true);
}

void CompositionEngine::turnOff(double t, bool raise) {
    clearPlayers(t);
    pool_->clear(t);
    active_ = false;
    isEnabledChanged.emit();
    // The fade timer is deleted outright; ensureFadeTimer makes a new one when the grid comes back
    // on air.
    delete fadeTimer_;
    fadeTimer_ = nullptr;
    cue_ = nullptr;
    cueGeometry_.reset();
    wholeColumnCue_ = nullptr;
    // An empty grid state replaces the grid's frame and cues at the switcher.
    if (auto *switcher = host_.switcher())
        switcher->showGrid({});
    for (const auto &item : host_.items()) {
        item->setIsPreview(false);
        item->setIsProgram(false);
    }
    tallyKey_.reset();
    setLoadWarning(std::nullopt);
    if (playingCount_ != 0) {
        playingCount_ = 0;
        playingCountChanged.emit();
    }
    if (auto *switcher = host_.switcher())
        switcher->refreshDeckAudio();
    ensureTick();
    bumpState();
    // `raise` decides whether listeners hear enabledChanged(false); reset passes false, bind and a
    // cleared model pass true.
    if (raise)
        enabledChanged.emit(false);
}

void CompositionEngine::ensureTick() {
    // The tick runs while the grid is on air or the pool still has work, and never after shutdown.
    bool needed = !shutDown_ && (active_ || pool_->hasWork());
    if (needed && !tick_) {
        QPointer<CompositionEngine> self(this);
        tick_ = UiClock::shared().add(1, [self] {
            if (self)
                self->onTick();
        });
    } else if (!needed && tick_) {
        // The shared clock entry may only be removed on the engine's own thread.
        Q_ASSERT(QThread::currentThread() == thread());
        UiClock::shared().remove(*tick_);
        tick_.reset();
    }
}

void CompositionEngine::changed(double t) {
    // Off air nothing is refreshed.
    if (!active_)
        return;
    publishFrame(t);
    if (auto *switcher = host_.switcher())
        switcher->refreshDeckAudio();
    applyAudio(t);
    updateTally();
    refreshWarm();
    refreshCue();
    refreshLoadWarning();
    // Counts layers holding a current clip, paused and ended ones included; listeners hear only a
    // change of the count.
    int playing = 0;
    for (const auto &player : players_)
        playing += player->current ? 1 : 0;
    if (playing != playingCount_) {
        playingCount_ = playing;
        playingCountChanged.emit();
    }
    bumpState();
    bool anyFade = std::any_of(players_.begin(), players_.end(), [t](const auto &p) { return fading(*p, t); });
    // The fade timer is needed while a batch waits for its pictures or any layer fades.
    if (!batches_.empty() || anyFade)
        ensureFadeTimer();
}

void CompositionEngine::publishFrame(double t) {
    if (!active_)
        return;
    auto *switcher = host_.switcher();
    if (!switcher)
        return;
    // The switcher gets the frame together with the single-cell cue, its geometry and the
    // whole-column cue.
    switcher->showGrid({std::make_shared<const CompositionFrame>(buildFrame(t)), cue_, cueGeometry_, wholeColumnCue_});
}

void CompositionEngine::clearPlayers(double t) {
    // The players stay in players_, emptied: pending start, outgoing and current clip go back to
    // the pool and the clock stops; every batch is forgotten afterwards.
    for (const auto &player : players_) {
        cancelPending(*player, t);
        if (player->outgoing)
            pool_->release(std::exchange(player->outgoing, nullptr), t);
        if (player->current)
            pool_->release(std::exchange(player->current, nullptr), t);
        player->fadeMs = 0;
        player->clock.stop();
        player->nextColumnId.reset();
    }
    batches_.clear();
}

void CompositionEngine::clearLive() {
    liveOpacity_.clear();
    liveVolume_.clear();
    liveBypass_.clear();
    liveSolo_.clear();
    liveBlend_.clear();
    liveTransition_.clear();
    liveMaster_.reset();
    cellAudioMoved = false;
}

void CompositionEngine::shutdown() {
    if (shutDown_)
        return;
    // Uncommitted values are written while the model is still bound.
    commitPending();
    // Set before the timers go, so ensureTick, ensureFadeTimer and commitLater cannot make them
    // again.
    shutDown_ = true;
    if (tick_) {
        UiClock::shared().remove(*tick_);
        tick_.reset();
    }
    delete fadeTimer_;
    fadeTimer_ = nullptr;
    delete commitTimer_;
    commitTimer_ = nullptr;
    clearPlayers(now());
    pool_->shutdown(3.0);
}

void CompositionEngine::bind(std::shared_ptr<CompositionSettings> settings, bool keepLive) {
    if (shutDown_)
        return;
    double t = now();
    model_ = settings;
    // Any rebinding makes the heavy cells be counted again for the next load warning.
    heavyDirty_ = true;
    // Without settings every player, live value, selection and tab goes; an active grid is turned
    // off and tells listeners.
    if (!settings) {
        clearPlayers(t);
        players_.clear();
        clearLive();
        selectedLayerId_.reset();
        selectedColumnId_.reset();
        currentColumnId_.reset();
        tabId_.reset();
        selectionChanged.emit();
        if (active_)
            turnOff(t, true);
        else
            bumpState();
        return;
    }
    auto projectIds = host_.projectItemIds();
    std::unordered_set<Uuid> ids(projectIds.begin(), projectIds.end());
    // The settings are normalised against the project's item ids before anything reads their
    // cells.
    CompositionRules::normalize(*settings, ids);
    // With keepLive, uncommitted values survive for layers still in the settings; otherwise every
    // one is dropped.
    if (keepLive) {
        std::unordered_set<Uuid> layerIds;
        for (const auto &layer : settings->layers)
            layerIds.insert(layer->id);
        auto gone = [&](const auto &entry) { return !layerIds.count(entry.first); };
        std::erase_if(liveOpacity_, gone);
        std::erase_if(liveVolume_, gone);
        std::erase_if(liveBypass_, gone);
        std::erase_if(liveSolo_, gone);
        std::erase_if(liveBlend_, gone);
        std::erase_if(liveTransition_, gone);
    } else {
        clearLive();
    }

    // Players are matched to layers by id: an existing player keeps its clips and clock, a new
    // layer gets a new player in the current follower mode, and players_ ends in the settings'
    // layer order.
    std::map<Uuid, std::shared_ptr<LayerPlayer>> old;
    for (const auto &player : players_)
        old[player->layerId] = player;
    std::vector<std::shared_ptr<LayerPlayer>> fresh;
    for (const auto &layer : settings->layers) {
        if (auto found = old.find(layer->id); found != old.end()) {
            fresh.push_back(found->second);
            old.erase(found);
        } else {
            auto player = std::make_shared<LayerPlayer>();
            player->layerId = layer->id;
            player->clock.follower = followerMode;
            fresh.push_back(player);
        }
    }
    // Players whose layer is gone give back their pending start and clips.
    for (auto &[id, player] : old) {
        cancelPending(*player, t);
        if (player->outgoing)
            pool_->release(std::exchange(player->outgoing, nullptr), t);
        if (player->current)
            pool_->release(std::exchange(player->current, nullptr), t);
        player->fadeMs = 0;
        player->clock.stop();
        player->nextColumnId.reset();
    }
    players_ = std::move(fresh);

    for (const auto &player : players_) {
        // Never null: every player was just matched to a layer of these settings.
        auto layer = CompositionRules::layer(*settings, player->layerId);
        if (player->pending && player->pending->columnId) {
            auto cell = CompositionRules::cell(*layer, *player->pending->columnId);
            std::optional<Uuid> expected = cell ? std::optional<Uuid>(cell->itemId) : std::nullopt;
            // A waiting start is cancelled when its cell now holds another input, or none.
            if (expected != player->pending->itemId)
                cancelPending(*player, t);
        }
        // An outgoing clip whose input's view model was replaced or removed is dropped, ending its
        // fade.
        if (player->outgoing && itemOf(player->outgoing->item->id()) != player->outgoing->item) {
            pool_->release(std::exchange(player->outgoing, nullptr), t);
            player->fadeMs = 0;
        }
        if (player->current) {
            auto &clip = *player->current;
            std::shared_ptr<CompositionCell> cell;
            if (clip.columnId && CompositionRules::columnIndex(*settings, *clip.columnId) >= 0)
                cell = CompositionRules::cell(*layer, *clip.columnId);
            // The current clip stays only when its column still exists, its cell still holds its
            // input and the input's view model is the same object; it then takes the new play
            // mode, transition and autopilot.
            bool stays = cell && cell->itemId == clip.item->id() && itemOf(clip.item->id()) == clip.item;
            if (stays) {
                refreshClip(*player, clip, *cell, *layer);
            } else {
                // Otherwise the layer is emptied: outgoing and current clip go back to the pool
                // and the clock stops.
                if (player->outgoing)
                    pool_->release(std::exchange(player->outgoing, nullptr), t);
                pool_->release(std::exchange(player->current, nullptr), t);
                player->fadeMs = 0;
                player->passedIn = player->outReached = false;
                player->clock.stop();
                player->nextColumnId.reset();
            }
        }
    }

    // Selections of a layer or column that no longer exists are cleared, with one selectionChanged
    // for both halves.
    bool selectionMoved = false;
    if (selectedLayerId_ && !playerOf(*selectedLayerId_)) {
        selectedLayerId_.reset();
        selectionMoved = true;
    }
    if (selectedColumnId_ && CompositionRules::columnIndex(*settings, *selectedColumnId_) < 0) {
        selectedColumnId_.reset();
        selectionMoved = true;
    }
    if (selectionMoved)
        selectionChanged.emit();
    if (currentColumnId_ && CompositionRules::columnIndex(*settings, *currentColumnId_) < 0) {
        currentColumnId_.reset();
        currentColumnIdChanged.emit();
    }

    // Enabled and on air refreshes; disabled and off air only bumps the state; enabled but off air
    // turns on; disabled but on air turns off and tells listeners.
    if (settings->enabled && active_)
        changed(t);
    else if (!settings->enabled && !active_)
        bumpState();
    else if (settings->enabled)
        turnOn(t);
    else
        turnOff(t, true);
}

void CompositionEngine::refreshClip(LayerPlayer &player, const Clip &clip, const CompositionCell &cell,
                                    const CompositionLayer &layer) {
    auto mode = CompositionOptions::parsePlayMode(cell.playMode);
    // A shared runtime belongs to its input, so only a clip's own runtime takes the loop setting.
    if (!clip.shared)
        clip.runtime->setLoop(mode == CompositionOptions::playLoop);
    player.clock.setPlayMode(mode);
    player.clock.setTransitionMs(transitionOf(layer));
    auto plan = CompositionRules::effectiveAutopilot(layer, &cell);
    // With autopilot off the layer has no next column.
    if (plan.isOff()) {
        player.clock.setPlan(plan);
        player.nextColumnId.reset();
        return;
    }
    auto isUsable = [this](const Uuid &id) { return usable(id); };
    bool random = plan.mode == CompositionOptions::autopilotRandom;
    std::optional<Uuid> target;
    bool choose = true;
    // A random plan keeps a next column already chosen while its cell is still usable, so the
    // target does not move on each refresh; in follower mode it chooses none of its own, leaving
    // nextColumnId to applyLiveValues.
    if (random) {
        if (player.nextColumnId)
            if (auto kept = CompositionRules::cell(layer, *player.nextColumnId); kept && usable(kept->itemId)) {
                target = player.nextColumnId;
                choose = false;
            }
        if (choose && followerMode)
            choose = false;
    }
    if (choose && model_) {
        // Targets are looked for in the tab of the clip's column, else in the tab on view.
        std::optional<Uuid> tab;
        if (clip.columnId)
            tab = CompositionTabs::ofColumn(*model_, *clip.columnId);
        if (!tab)
            tab = tabId();
        auto view = CompositionTabs::view(model_, tab);
        target = CompositionRules::detail::autopilotTarget(*view, layer, clip.columnId, plan.mode, draw, isUsable);
    }
    // Without a target the plan is switched off, except a random plan in follower mode, which
    // stays on with no target.
    if (!target && !(random && followerMode))
        plan = AutopilotPlan::off();
    player.clock.setPlan(plan);
    player.nextColumnId = target;
}

// MARK: grid edits and input changes

void CompositionEngine::remapCell(const Uuid &layerId, const Uuid &from, const Uuid &to) {
    // A cell moved from column `from` to `to` on one layer: every reference the player holds to
    // the old column, the pending clip's own included, and a selection of that cell follow it.
    auto player = playerOf(layerId);
    if (!player)
        return;
    if (player->current && player->current->columnId == from)
        player->current->columnId = to;
    if (player->outgoing && player->outgoing->columnId == from)
        player->outgoing->columnId = to;
    if (player->pending && player->pending->columnId == from) {
        player->pending->columnId = to;
        if (player->pending->clip)
            player->pending->clip->columnId = to;
    }
    if (player->nextColumnId == from)
        player->nextColumnId = to;
    if (selectedLayerId_ == layerId && selectedColumnId_ == from) {
        selectedColumnId_ = to;
        selectionChanged.emit();
    }
}

std::vector<std::shared_ptr<CompositeRenderer>> CompositionEngine::runtimesOf(const Uuid &id) const {
    std::vector<std::shared_ptr<CompositeRenderer>> list;
    // Only clips' own runtimes count, each once; shared runtimes belong to their input.
    auto add = [&list, &id](const std::shared_ptr<Clip> &clip) {
        if (clip && !clip->shared && clip->item->id() == id &&
            std::find(list.begin(), list.end(), clip->runtime) == list.end())
            list.push_back(clip->runtime);
    };
    for (const auto &player : players_) {
        add(player->current);
        add(player->outgoing);
        if (player->pending)
            add(player->pending->clip);
    }
    // Runtimes the pool holds for the item are added after the players', again without duplicates.
    for (const auto &runtime : pool_->runtimesOf(id))
        if (std::find(list.begin(), list.end(), runtime) == list.end())
            list.push_back(runtime);
    return list;
}

void CompositionEngine::itemTrimChanged(const Uuid &id) {
    auto vm = itemOf(id);
    if (!vm)
        return;
    double inMs = inPointOf(*vm->model);
    // The new in point reaches every runtime of the item, and the pool reparks its own.
    for (const auto &runtime : runtimesOf(id))
        runtime->trimStartMs = std::int64_t(inMs);
    pool_->repark(id);
    for (const auto &player : players_)
        if (player->current && !player->current->shared && player->current->item->id() == id) {
            // The clock learns the new end and in point; clearing outReached lets observe pause
            // again at the new out point.
            player->clock.setEnd(std::max(endOf(*player->current), 0.0), inMs);
            player->outReached = false;
        }
    bumpState();
}

void CompositionEngine::itemGeometryChanged(const Uuid &id) {
    auto vm = itemOf(id);
    if (!vm || vm->model->kind == MediaKind::composite)
        return;
    for (const auto &runtime : runtimesOf(id))
        for (const auto &layer : runtime->layers()) {
            // An input with its own geometry gets it with auto-fit off; one without gets the whole
            // current canvas with auto-fit on. Composites are left as they are.
            if (vm->model->geometry) {
                vm->model->geometry->apply(*layer->definition);
                layer->setAutoFitFlag(false);
            } else {
                auto canvas = CompositeCanvas::current();
                InputGeometry(0, 0, canvas.width, canvas.height).apply(*layer->definition);
                layer->setAutoFitFlag(true);
            }
        }
}

void CompositionEngine::itemGainChanged(const Uuid &id) {
    auto vm = itemOf(id);
    if (!vm)
        return;
    // The input's volume and mute reach each of its own runtimes at once.
    for (const auto &runtime : runtimesOf(id)) {
        runtime->inputGain = MediaItemViewModel::runtimeGain(vm->volume());
        runtime->muted = vm->muted();
        runtime->applyGain();
    }
}

void CompositionEngine::restartOnNewRuntimes(GridAction action, const std::optional<Uuid> &itemId, double t) {
    // Clips of the item (or every clip) come back at their position on fresh runtimes with a cut; paused
    // ones stay paused, and starts that were waiting are made again with the settings they had.
    std::vector<CompositionStart> playing, paused;
    struct Waiting {
        CompositionStart start;
        SyncEventCause cause;
        GridAction action;
        std::optional<Uuid> columnId;
        bool raiseEvent;
    };
    std::vector<Waiting> waiting;
    for (const auto &player : players_) {
        // With no itemId every clip matches.
        auto matches = [&](const std::optional<Uuid> &id) { return !itemId || id == itemId; };
        if (player->pending && matches(player->pending->itemId)) {
            auto &member = *player->pending;
            // Waiting ejects have no column and are only cancelled; waiting starts are noted with
            // their batch's cause, action, column and event flag before being cancelled.
            if (member.columnId) {
                CompositionStart start(player->layerId);
                start.columnId = member.columnId;
                start.itemId = member.itemId;
                start.startPositionMs = member.startPositionMs;
                start.transitionMs = member.transitionMs;
                waiting.push_back({start, member.batch->cause, member.batch->action, member.batch->columnId,
                                   member.batch->raiseEvent});
            }
            cancelPending(*player, t);
        }
        // A full rebuild also ends every fade, dropping the outgoing clip.
        if (!itemId) {
            if (player->outgoing)
                pool_->release(std::exchange(player->outgoing, nullptr), t);
            player->fadeMs = 0;
        }
        auto &clip = player->current;
        // Only clips with a column are rebuilt, each from where it plays now; an own runtime that
        // is not playing is rebuilt paused.
        if (clip && clip->columnId && matches(clip->item->id())) {
            CompositionStart start(player->layerId);
            start.columnId = clip->columnId;
            start.itemId = clip->item->id();
            start.startPositionMs = positionOf(*player, *clip, t);
            (!clip->runtime->isPlaying() && !clip->shared ? paused : playing).push_back(start);
        }
    }
    // Fresh runtimes for every clip, the layers' clocks running on; no event, as nothing changed on air.
    GridStartOptions rebuilt;
    rebuilt.raiseEvent = false;
    // forceNew keeps execute off the restart path, which would keep the old runtime.
    rebuilt.forceNew = true;
    rebuilt.keepClock = true;
    if (!playing.empty()) {
        GridStartOptions caughtUp = rebuilt;
        // Playing clips catch up, so the time spent waiting for their first picture is added to
        // their position.
        caughtUp.catchUp = true;
        execute(playing, action, SyncEventCause::auto_, caughtUp);
    }
    if (!paused.empty()) {
        GridStartOptions stillPaused = rebuilt;
        stillPaused.startPaused = true;
        execute(paused, action, SyncEventCause::auto_, stillPaused);
    }
    // Waiting starts run last, each as its own batch; on a layer that had both, the waiting start
    // replaces the rebuilt one if that has not yet been released.
    for (const auto &w : waiting)
        execute({w.start}, w.action, w.cause, {.columnId = w.columnId, .raiseEvent = w.raiseEvent});
}

void CompositionEngine::itemSourceChanged(const Uuid &id) {
    double t = now();
    heavyDirty_ = true;
    // The pool's runtimes for the input are dropped first, so a clip started afterwards opens the
    // new source.
    pool_->drop(id, t);
    // An item the host no longer knows is handled as removed.
    if (!itemOf(id)) {
        itemRemoved(id);
        return;
    }
    // Off air nothing plays, so nothing is rebuilt.
    if (!active_)
        return;
    restartOnNewRuntimes(GridAction::source, id, t);
    refreshCue();
}

void CompositionEngine::itemRemoved(const Uuid &id) {
    double t = now();
    for (const auto &player : players_) {
        // Every trace of the input leaves each layer: a waiting start, an outgoing clip (its fade
        // ends when nothing is current), and a current clip, which empties the layer and stops its
        // clock.
        if (player->pending && player->pending->itemId == id)
            cancelPending(*player, t);
        if (player->outgoing && player->outgoing->item->id() == id) {
            pool_->release(std::exchange(player->outgoing, nullptr), t);
            if (!player->current)
                player->fadeMs = 0;
        }
        if (player->current && player->current->item->id() == id) {
            if (player->outgoing)
                pool_->release(std::exchange(player->outgoing, nullptr), t);
            pool_->release(std::exchange(player->current, nullptr), t);
            player->fadeMs = 0;
            player->passedIn = player->outReached = false;
            player->clock.stop();
            player->nextColumnId.reset();
        }
    }
    pool_->drop(id, t);
    heavyDirty_ = true;
    if (active_)
        changed(t);
    ensureTick();
}

void CompositionEngine::rebuildRuntimes() {
    double t = now();
    // Every pooled runtime goes; off air that is all, and only the tick is reconsidered.
    pool_->clear(t);
    if (!active_) {
        ensureTick();
        return;
    }
    // A canvas change rebuilds like a source change: paused clips stay paused and waiting fires are kept.
    restartOnNewRuntimes(GridAction::canvas, std::nullopt, t);
    changed(t);
}

void CompositionEngine::refreshLoadWarning() {
    // Off air or without a model there is no warning.
    if (!active_ || !model_) {
        setLoadWarning(std::nullopt);
        return;
    }
    // The heavy cells are counted again only after something set heavyDirty_.
    if (heavyDirty_) {
        heavyCells_ = CompositionLoad::heavyCells(*model_, [this](const Uuid &id) -> std::shared_ptr<const MediaItem> {
            auto item = itemOf(id);
            return item ? item->model : nullptr;
        });
        heavyDirty_ = false;
    }
    std::vector<LoadEntry> playing;
    for (const auto &player : players_)
        if (player->current)
            playing.push_back({player->current->item->model, 0, 0, 0});
    // The GPU name is asked of gpuName only while it has not been read.
    if (!gpuNameRead_)
        gpuNameRead_ = gpuName ? gpuName() : std::nullopt;
    auto canvas = CompositeCanvas::current();
    auto estimate = CompositionLoad::estimate(playing, canvas.width, canvas.height,
                                              CompositionLoad::isIntegratedGpu(*gpuNameRead_), heavyCells_);
    std::optional<std::string> warning;
    for (const auto &text : estimate.warnings)
        warning = warning ? *warning + " \u00b7 " + text : text;
    setLoadWarning(std::move(warning));
}

void CompositionEngine::setLoadWarning(std::optional<std::string> warning) {
    // Listeners hear only a real change.
    if (warning == loadWarning_)
        return;
    loadWarning_ = std::move(warning);
    loadWarningChanged.emit();
}

// MARK: remote snapshot

CompositionApiSnapshot CompositionEngine::apiSnapshot() const {
    // Without a model the snapshot is empty.
    if (!model_)
        return {};
    auto items = host_.items();
    CompositionApiInputs inputs(items.size());
    for (const auto &item : items)
        inputs.add(item->id(), item->name());
    CompositionApiLive live;
    live.active = active_;
    live.master = liveMaster_;
    live.tabId = tabId_;
    live.currentColumnId = currentColumnId_;
    live.selectedLayerId = selectedLayerId_;
    live.selectedColumnId = selectedColumnId_;
    double t = now();
    for (const auto &player : players_) {
        auto layer = CompositionRules::layer(*model_, player->layerId);
        if (!layer)
            continue;
        auto values = this->live(*layer);
        CompositionApiLayerLive entry;
        entry.layerId = player->layerId;
        entry.opacity = values.opacity;
        entry.volume = values.volume;
        entry.bypass = values.bypass;
        entry.solo = values.solo;
        entry.blend = values.blend;
        entry.transition = values.transition;
        entry.transitionMs = values.transitionMs;
        if (player->current) {
            // layerStatus gives a value here, as the player exists.
            auto status = layerStatus(player->layerId);
            CompositionApiLayerLive::Clip clip;
            clip.columnId = player->current->columnId;
            clip.itemId = player->current->item->id();
            clip.ended = status->ended;
            clip.playing = player->current->runtime->isPlaying();
            clip.positionMs = status->positionMs;
            clip.durationMs = status->durationMs;
            clip.remainingMs = status->remainingMs;
            clip.warning = status->warning;
            entry.clip = clip;
        }
        // The outgoing input is named only while its fade runs.
        if (player->outgoing && fading(*player, t))
            entry.outgoingItemId = player->outgoing->item->id();
        live.layers.push_back(std::move(entry));
    }
    return CompositionApiState::fill(*model_, live, inputs);
}

// MARK: session restore and following

bool CompositionEngine::atEnd(const LayerPlayer &player, const Clip &clip) const {
    // An ended clock is the end; a looping clip or one without a timeline has no other end;
    // otherwise the decoder's end or the out-point hold counts.
    if (player.clock.ended())
        return true;
    if (player.clock.playMode() == CompositionOptions::playLoop || !clip.runtime->timing())
        return false;
    return clip.runtime->endedRaised || player.outReached;
}

std::optional<std::vector<CompositionOnAirLayer>> CompositionEngine::captureOnAir() const {
    if (!active_)
        return std::nullopt;
    double t = now();
    std::vector<CompositionOnAirLayer> list;
    for (const auto &player : players_)
        if (player->current && player->current->columnId) {
            CompositionOnAirLayer entry;
            entry.layerId = player->layerId;
            entry.columnId = *player->current->columnId;
            entry.positionMs = std::floor(positionOf(*player, *player->current, t));
            list.push_back(entry);
        }
    if (list.empty())
        return std::nullopt;
    return list;
}

std::optional<std::string> CompositionEngine::restoreOnAir(const std::vector<CompositionOnAirLayer> &list) {
    if (gridOff())
        return text(CompositionText::modeOff);
    std::vector<CompositionStart> starts;
    for (const auto &entry : list) {
        auto layer = CompositionRules::layer(*model_, entry.layerId);
        auto cell = layer ? CompositionRules::cell(*layer, entry.columnId) : nullptr;
        auto item = cell ? itemOf(cell->itemId) : nullptr;
        // Entries whose layer, cell or input is gone or missing are skipped.
        if (!item || item->isMissing())
            continue;
        CompositionStart start(layer->id);
        start.columnId = entry.columnId;
        start.itemId = cell->itemId;
        // A saved position that is not a number restarts at 0, and no start lies before the in
        // point.
        double saved = std::isfinite(entry.positionMs) ? entry.positionMs : 0;
        start.startPositionMs = std::max(inPointOf(*item->model), saved);
        starts.push_back(start);
    }
    if (starts.empty())
        return std::nullopt;
    // Every restored layer starts in one batch, as if the operator had fired it.
    return execute(starts, GridAction::clip, SyncEventCause::operator_);
}

std::optional<LiveComposition> CompositionEngine::captureLive(double syncNow) const {
    if (gridOff())
        return std::nullopt;
    // Engine times become the caller's sync time by their distance from now: with engineNow 10000,
    // a clock started at 7000 and syncNow 500000, startedAt is 497000.
    double engineNow = now();
    LiveComposition live;
    live.master = master();
    live.columnId = currentColumnId_;
    live.selectedLayerId = selectedLayerId_;
    live.selectedColumnId = selectedColumnId_;
    // The tab is recorded only when there is more than one.
    if (model_->tabs && model_->tabs->size() > 1)
        live.tabId = tabId();
    for (const auto &player : players_) {
        auto layer = CompositionRules::layer(*model_, player->layerId);
        if (!layer)
            continue;
        auto values = this->live(*layer);
        LiveLayer out(player->layerId);
        out.opacity = values.opacity;
        out.volume = values.volume;
        out.bypass = values.bypass;
        out.solo = values.solo;
        if (auto &clip = player->current) {
            out.columnId = clip->columnId;
            out.itemId = clip->item->id();
            out.ended = atEnd(*player, *clip);
            // An ended clip never counts as playing.
            out.playing = !out.ended && clip->runtime->isPlaying();
            out.positionMs = positionOf(*player, *clip, engineNow);
            out.sampledAt = syncNow;
            out.startedAt = syncNow - (engineNow - player->clock.startedAtMs());
            out.loops = player->clock.loops();
            out.nextColumnId = player->nextColumnId;
        }
        if (fading(*player, engineNow)) {
            if (player->outgoing)
                out.fromItemId = player->outgoing->item->id();
            out.transitionAt = syncNow - (engineNow - player->fadeStartMs);
            out.transitionMs = player->fadeMs;
        }
        live.layers.push_back(out);
    }
    return live;
}

std::vector<LocalLayerState> CompositionEngine::localLayers() const {
    double engineNow = now();
    std::vector<LocalLayerState> list;
    for (const auto &player : players_) {
        LocalLayerState local;
        local.layerId = player->layerId;
        local.transitioning = fading(*player, engineNow);
        if (auto &clip = player->current) {
            local.columnId = clip->columnId;
            local.itemId = clip->item->id();
            local.ended = atEnd(*player, *clip);
            local.playing = clip->runtime->isPlaying() && !local.ended;
            local.hasTiming = clip->runtime->timing() != nullptr;
            local.positionMs = positionOf(*player, *clip, engineNow);
            // A loop length is given only for a looping clip whose end is known.
            if (player->clock.playMode() == CompositionOptions::playLoop && player->clock.endMs() > 0)
                local.loopLengthMs = std::max(player->clock.endMs() - player->clock.inMs(), 0.0);
            // Ready means no start waits on the layer and the clip is shared or its runtime has
            // shown a picture since readyVersions; an empty layer is ready unless a start waits.
            local.ready =
                !player->pending && (clip->shared || RuntimePool::hasPicture(*clip->runtime, clip->readyVersions));
        } else {
            local.ready = !player->pending;
        }
        list.push_back(local);
    }
    return list;
}

std::optional<std::string> CompositionEngine::applyRemote(const CompositionEventBody &received, double lateMs) {
    if (gridOff())
        return text(CompositionText::modeOff);
    // The matcher judges positions at the program's current frame length.
    matcher_.frameMs = frameMs();
    // Lateness from a peer is clamped like any other: not a number counts as on time.
    double late = std::isnan(lateMs) ? 0 : std::clamp(lateMs, 0.0, 5000.0);
    // A start of a column this grid does not have is dropped, and every start position lies in its clip.
    CompositionEventBody body = received;
    std::optional<std::string> refusal;
    std::erase_if(body.starts, [&](const CompositionStart &start) {
        if (!start.columnId || CompositionRules::columnIndex(*model_, *start.columnId) >= 0)
            return false;
        refusal = text(CompositionText::noColumn);
        return true;
    });
    for (auto &start : body.starts) {
        auto layer = start.columnId ? CompositionRules::layer(*model_, start.layerId) : nullptr;
        auto cell = layer ? CompositionRules::cell(*layer, *start.columnId) : nullptr;
        // The input comes from the start itself, else from the local cell.
        auto itemId = start.itemId ? start.itemId : (cell ? std::optional<Uuid>(cell->itemId) : std::nullopt);
        // Positions go through remotePosition with the input's own length only (runtime length 0);
        // a start whose input is unknown gets 0 for a position that is not a number.
        if (auto item = itemId ? itemOf(*itemId) : nullptr)
            start.startPositionMs =
                remotePosition(*item->model, itemEndMs(*item->model, 0), loops(cell.get()), start.startPositionMs);
        else if (!std::isfinite(start.startPositionMs))
            start.startPositionMs = 0;
    }
    // The matcher chooses which starts to apply from the body, the local layers' state and the
    // lateness.
    auto starts = matcher_.startsToApply(body, localLayers(), late);
    // The current column follows the master's only when this grid has that column.
    if (body.columnId && CompositionRules::columnIndex(*model_, *body.columnId) >= 0 &&
        currentColumnId_ != body.columnId) {
        currentColumnId_ = body.columnId;
        currentColumnIdChanged.emit();
    }
    std::optional<std::string> result;
    // Applied without an event of its own and catching up; an unknown action name counts as
    // followed.
    if (!starts.empty())
        result = execute(starts, GridActions::fromWireName(body.action).value_or(GridAction::followed), body.cause,
                         {.columnId = body.columnId, .lateMs = late, .raiseEvent = false, .catchUp = true});
    bumpState();
    // A refusal from execute wins over the dropped-column refusal.
    return result ? result : refusal;
}

std::optional<std::string> CompositionEngine::refusalForRemote(const Uuid &layerId) const {
    if (gridOff())
        return text(CompositionText::modeOff);
    // Refused when the grid is off or the layer has no player or no model entry.
    if (!playerOf(layerId) || !CompositionRules::layer(*model_, layerId))
        return text(CompositionText::noLayer);
    return std::nullopt;
}

std::optional<std::string> CompositionEngine::startRemote(const Uuid &layerId, const std::optional<Uuid> &columnId,
                                                          double positionMs, bool playing) {
    // No column means an eject.
    if (!columnId)
        return ejectRemote(layerId);
    if (auto refusal = refusalForRemote(layerId))
        return refusal;
    auto layer = CompositionRules::layer(*model_, layerId);
    if (CompositionRules::columnIndex(*model_, *columnId) < 0)
        return text(CompositionText::noColumn);
    auto cell = CompositionRules::cell(*layer, *columnId);
    if (!cell)
        return text(CompositionText::emptyCell);
    if (!usable(cell->itemId))
        return missingText(cell->itemId);
    auto item = itemOf(cell->itemId);
    CompositionStart start(layerId);
    start.columnId = columnId;
    start.itemId = cell->itemId;
    // The master's position is mapped into the local clip: not before the in point, wrapped for a
    // loop, else held at the end.
    start.startPositionMs = remotePosition(*item->model, itemEndMs(*item->model, 0), loops(cell.get()), positionMs);
    // A correction cuts: the master's layer already shows this clip. A playing clip starts as far in as
    // its start waited for the first picture; a paused one stands where the master's stands.
    GridStartOptions options;
    options.raiseEvent = false;
    options.catchUp = playing;
    options.startPaused = !playing;
    return execute({start}, GridAction::followed, SyncEventCause::auto_, options);
}

std::optional<std::string> CompositionEngine::ejectRemote(const Uuid &layerId) {
    if (auto refusal = refusalForRemote(layerId))
        return refusal;
    auto player = playerOf(layerId);
    // A layer with nothing current and nothing waiting needs no eject.
    if (!player->current && !player->pending)
        return std::nullopt;
    GridStartOptions options;
    options.raiseEvent = false;
    return execute({CompositionStart(layerId)}, GridAction::followed, SyncEventCause::auto_, options);
}

std::optional<std::string> CompositionEngine::seekRemote(const Uuid &layerId, double positionMs) {
    if (auto refusal = refusalForRemote(layerId))
        return refusal;
    auto player = playerOf(layerId);
    auto clip = player->current;
    // The input's own runtime plays where its input plays; a clip without a timeline has no place.
    if (!clip || clip->shared || !clip->runtime->timing())
        return std::nullopt;
    const double target = remotePosition(*clip->item->model, endOf(*clip),
                                         player->clock.playMode() == CompositionOptions::playLoop, positionMs);
    // The runtime is sought directly: no batch and no event.
    RuntimePool::seekRuntime(*clip->runtime, target);
    if (player->outReached) {
        // Held at its out point: free again when sought back into the clip.
        player->outReached = false;
        // A clip held at its out point plays on only when sought to before its end.
        if (target < endOf(*clip))
            clip->runtime->resume();
    }
    // Cleared so the loop logic in observe starts afresh from the new place.
    player->passedIn = false;
    // A stopped clock is left stopped.
    if (player->clock.running())
        player->clock.seeked(target);
    bumpState();
    return std::nullopt;
}

std::optional<std::string> CompositionEngine::setPlayingRemote(const Uuid &layerId, bool playing) {
    if (auto refusal = refusalForRemote(layerId))
        return refusal;
    auto player = playerOf(layerId);
    auto clip = player->current;
    // Shared runtimes, empty layers and clips already in the wanted state are left alone.
    if (!clip || clip->shared || clip->runtime->isPlaying() == playing)
        return std::nullopt;
    if (playing)
        clip->runtime->resume();
    else
        clip->runtime->pause();
    bumpState();
    return std::nullopt;
}

void CompositionEngine::applyLiveValues(const LiveComposition &live) {
    if (!model_)
        return;
    bool valuesChanged = false, layoutChanged = false;
    for (const auto &remote : live.layers) {
        auto player = playerOf(remote.layerId);
        auto layer = CompositionRules::layer(*model_, remote.layerId);
        if (!player || !layer)
            continue;
        // The master's levels are clamped as the local setters clamp them.
        double opacity = level(remote.opacity), volume = level(remote.volume);
        auto values = this->live(*layer);
        // Bypass and solo change what is visible, so they need the full changed(); levels alone
        // need only frame, audio and tally.
        if (opacity != values.opacity || volume != values.volume || remote.bypass != values.bypass ||
            remote.solo != values.solo) {
            valuesChanged = true;
            if (remote.bypass != values.bypass || remote.solo != values.solo)
                layoutChanged = true;
        }
        // The master's values go straight into the model and the local uncommitted ones are
        // dropped, so commitPending will not write them back; blend and transition stay local.
        layer->opacity = opacity;
        layer->volume = volume;
        layer->bypass = remote.bypass;
        layer->solo = remote.solo;
        liveOpacity_.erase(layer->id);
        liveVolume_.erase(layer->id);
        liveBypass_.erase(layer->id);
        liveSolo_.erase(layer->id);
        std::optional<Uuid> column = player->current ? player->current->columnId : std::nullopt;
        std::optional<Uuid> item = player->current ? std::optional<Uuid>(player->current->item->id()) : std::nullopt;
        // The master's next column is taken only while this layer shows the same column and input.
        if (column == remote.columnId && item == remote.itemId)
            player->nextColumnId = remote.nextColumnId;
    }
    double m = level(live.master);
    if (m != master())
        valuesChanged = true;
    model_->master = m;
    liveMaster_.reset();
    // A master column this grid lacks is ignored; no column clears the current one.
    if (!live.columnId || CompositionRules::columnIndex(*model_, *live.columnId) >= 0) {
        if (live.columnId != currentColumnId_) {
            layoutChanged = true;
            currentColumnId_ = live.columnId;
            currentColumnIdChanged.emit();
        }
    }
    Uuid resolved = CompositionTabs::resolve(*model_, live.tabId);
    if (resolved != tabId()) {
        tabId_ = resolved;
        layoutChanged = true;
    }
    // Selections of layers or columns this grid lacks become none.
    std::optional<Uuid> selLayer =
        live.selectedLayerId && playerOf(*live.selectedLayerId) ? live.selectedLayerId : std::nullopt;
    std::optional<Uuid> selColumn =
        live.selectedColumnId && CompositionRules::columnIndex(*model_, *live.selectedColumnId) >= 0
            ? live.selectedColumnId
            : std::nullopt;
    if (selLayer != selectedLayerId_ || selColumn != selectedColumnId_) {
        selectedLayerId_ = selLayer;
        selectedColumnId_ = selColumn;
        selectionChanged.emit();
        layoutChanged = true;
    }
    double t = now();
    if (active_) {
        if (layoutChanged)
            changed(t);
        else if (valuesChanged) {
            publishFrame(t);
            applyAudio(t);
            updateTally();
        }
    }
}

void CompositionEngine::resumeAutomation() {
    // Leaving follower mode: every clock leads again.
    followerMode = false;
    for (const auto &player : players_)
        player->clock.follower = false;
    if (!active_)
        return;
    double t = now();
    for (const auto &player : players_) {
        auto clip = player->current;
        auto layer = model_ ? CompositionRules::layer(*model_, player->layerId) : nullptr;
        if (!clip || !layer)
            continue;
        // What the clock let pass while following, acted on below.
        auto missed = player->clock.takeMissed(t);
        // A layer with a plan but no next column gets one chosen now.
        if (!player->nextColumnId && !player->clock.plan().isOff() && clip->columnId)
            if (auto cell = CompositionRules::cell(*layer, *clip->columnId))
                refreshClip(*player, *clip, *cell, *layer);
        if (missed.acts())
            runEnd(*player, missed, t);
    }
    // A tick right away runs any end that came due.
    onTick();
}

void CompositionEngine::enterFollowerMode() {
    followerMode = true;
    for (const auto &player : players_)
        player->clock.follower = true;
}

void CompositionEngine::settleFades() {
    for (const auto &player : players_)
        if (player->fadeMs > 0)
            player->fadeStartMs = -std::numeric_limits<double>::infinity();
    const double t = now();
    // A copy is walked because release removes each batch from batches_.
    for (const auto &batch : std::vector<std::shared_ptr<StartBatch>>(batches_))
        if (!batch->released)
            release(batch, t);
    // The fade tick then gives back the outgoing clips and applies audio.
    onFadeTick();
}

void CompositionEngine::dropWaitingStarts() {
    const double t = now();
    bool dropped = false;
    for (const auto &player : players_)
        if (player->pending) {
            cancelPending(*player, t);
            dropped = true;
        }
    // The state moves only when a start was actually dropped.
    if (dropped)
        bumpState();
}

// MARK: firing

std::string CompositionEngine::missingText(const std::optional<Uuid> &itemId) const {
    // Names the missing file when the input is known, else reports an empty cell.
    if (itemId)
        if (auto item = itemOf(*itemId))
            return CompositionText::fileNotFound(item->model->path);
    return std::string(CompositionText::emptyCell);
}

CompositionStart CompositionEngine::startOf(const CompositionLayer &layer, const CompositionCell &cell) const {
    CompositionStart start(layer.id);
    start.columnId = cell.columnId;
    start.itemId = cell.itemId;
    auto item = itemOf(cell.itemId);
    // The start is the input's in point, or 0 when the input is gone.
    start.startPositionMs = item ? inPointOf(*item->model) : 0;
    start.transitionMs = transitionOf(layer);
    return start;
}

std::optional<std::string> CompositionEngine::triggerCell(const Uuid &layerId, const Uuid &columnId,
                                                          SyncEventCause cause) {
    if (gridOff())
        return text(CompositionText::modeOff);
    auto player = playerOf(layerId);
    auto layer = CompositionRules::layer(*model_, layerId);
    if (!player || !layer)
        return text(CompositionText::noLayer);
    if (CompositionRules::columnIndex(*model_, columnId) < 0)
        return text(CompositionText::noColumn);
    auto cell = CompositionRules::cell(*layer, columnId);
    std::optional<Uuid> playingColumn;
    bool playing = false;
    if (player->current) {
        playingColumn = player->current->columnId;
        // Playing means the current clip's clock has not ended.
        playing = !player->clock.ended();
    }
    auto decision =
        CompositionRules::decideFire(*layer, cell.get(), playingColumn, playing, true, cause == SyncEventCause::auto_,
                                     [this](const Uuid &id) { return usable(id); });
    switch (decision) {
    case CellFire::locked:
        return text(CompositionText::layerLocked);
    case CellFire::empty:
        return text(CompositionText::emptyCell);
    case CellFire::missing:
        return missingText(cell ? std::optional<Uuid>(cell->itemId) : std::nullopt);
    case CellFire::eject: {
        CompositionStart start(layerId);
        start.transitionMs = transitionOf(*layer);
        return execute({start}, GridAction::eject, cause);
    }
    case CellFire::start:
    case CellFire::restart:
        break;
    }
    if (!cell)
        return text(CompositionText::emptyCell);
    // A second fire of a cell whose start already waits changes nothing.
    if (decision == CellFire::start && player->pending && player->pending->kind == MemberKind::start &&
        player->pending->columnId == columnId)
        return std::nullopt;
    return execute({startOf(*layer, *cell)}, GridAction::clip, cause);
}

std::optional<std::string> CompositionEngine::triggerColumn(const Uuid &columnId, SyncEventCause cause) {
    if (gridOff())
        return text(CompositionText::modeOff);
    if (CompositionRules::columnIndex(*model_, columnId) < 0)
        return text(CompositionText::noColumn);
    // resolveColumn tells per layer what the column fires, judged by which inputs are usable.
    auto targets = CompositionRules::resolveColumn(*model_, columnId, [this](const Uuid &id) { return usable(id); });
    std::vector<CompositionStart> starts;
    for (const auto &target : targets) {
        auto player = playerOf(target.layerId);
        auto layer = CompositionRules::layer(*model_, target.layerId);
        if (!player || !layer)
            continue;
        if (target.isEject()) {
            // Eject targets count only for layers with something current or waiting.
            if (player->current || player->pending) {
                CompositionStart start(layer->id);
                start.transitionMs = transitionOf(*layer);
                starts.push_back(start);
            }
        } else if (auto cell = CompositionRules::cell(*layer, columnId)) {
            starts.push_back(startOf(*layer, *cell));
        }
    }
    // The current column moves even when no start results.
    if (currentColumnId_ != columnId) {
        currentColumnId_ = columnId;
        currentColumnIdChanged.emit();
    }
    // Every layer's start goes into one batch tagged with the column.
    auto result = execute(starts, GridAction::column, cause, {.columnId = columnId});
    bumpState();
    return result;
}

Uuid CompositionEngine::tabId() const {
    // Without a model the single tab stands.
    if (!model_)
        return CompositionTabs::single;
    return CompositionTabs::resolve(*model_, tabId_);
}

std::optional<std::string> CompositionEngine::nextColumn(SyncEventCause cause) {
    if (gridOff())
        return text(CompositionText::modeOff);
    auto view = CompositionTabs::view(model_, tabId());
    // The next column is looked for from the current one within the tab on view; none gives
    // noClips.
    auto found = CompositionRules::nextColumn(*view, currentColumnId_);
    if (!found)
        return text(CompositionText::noClips);
    return triggerColumn(*found, cause);
}

std::optional<std::string> CompositionEngine::previousColumn(SyncEventCause cause) {
    if (gridOff())
        return text(CompositionText::modeOff);
    auto view = CompositionTabs::view(model_, tabId());
    auto found = CompositionRules::prevColumn(*view, currentColumnId_);
    if (!found)
        return text(CompositionText::noClips);
    return triggerColumn(*found, cause);
}

std::optional<std::string> CompositionEngine::layerNextClip(const Uuid &layerId, SyncEventCause cause) {
    return layerStep(layerId, 1, cause);
}

std::optional<std::string> CompositionEngine::layerPreviousClip(const Uuid &layerId, SyncEventCause cause) {
    return layerStep(layerId, -1, cause);
}

std::optional<std::string> CompositionEngine::layerStep(const Uuid &layerId, int step, SyncEventCause cause) {
    if (gridOff())
        return text(CompositionText::modeOff);
    auto player = playerOf(layerId);
    auto layer = CompositionRules::layer(*model_, layerId);
    if (!player || !layer)
        return text(CompositionText::noLayer);
    // A locked layer refuses every cause but automation.
    if (layer->locked && cause != SyncEventCause::auto_)
        return text(CompositionText::layerLocked);
    // Steps from the column of a start still waiting, else from the playing one, so quick repeated
    // steps keep moving.
    std::optional<Uuid> from = player->pending ? player->pending->columnId : std::nullopt;
    if (!from && player->current)
        from = player->current->columnId;
    auto view = CompositionTabs::view(model_, tabId());
    // The neighbour is looked for in the tab on view, among cells with usable inputs.
    auto target =
        CompositionRules::layerNeighbour(*view, *layer, from, step, [this](const Uuid &id) { return usable(id); });
    auto cell = target ? CompositionRules::cell(*layer, *target) : nullptr;
    if (!cell)
        return text(CompositionText::emptyCell);
    return execute({startOf(*layer, *cell)}, GridAction::clip, cause);
}

std::optional<std::string> CompositionEngine::triggerSelected(SyncEventCause cause) {
    if (gridOff())
        return text(CompositionText::modeOff);
    // A column alone fires the whole column, a cell fires that cell, and a layer alone gives
    // nothing to fire.
    if (!selectedLayerId_ && selectedColumnId_)
        return triggerColumn(*selectedColumnId_, cause);
    if (selectedLayerId_ && selectedColumnId_)
        return triggerCell(*selectedLayerId_, *selectedColumnId_, cause);
    return text(CompositionText::selectCell);
}

std::optional<std::string> CompositionEngine::triggerSelectedColumn(SyncEventCause cause) {
    if (gridOff())
        return text(CompositionText::modeOff);
    if (selectedColumnId_)
        return triggerColumn(*selectedColumnId_, cause);
    return text(CompositionText::selectColumn);
}

std::optional<std::string> CompositionEngine::selectTab(const Uuid &tab) {
    if (!model_)
        return text(CompositionText::modeOff);
    if (CompositionTabs::index(*model_, tab) < 0)
        return text(CompositionText::noTab);
    if (tab == tabId())
        return std::nullopt;
    tabId_ = tab;
    // A selected column in another tab is dropped from the selection.
    if (selectedColumnId_ && CompositionTabs::ofColumn(*model_, *selectedColumnId_) != tab) {
        selectedColumnId_.reset();
        selectionChanged.emit();
    }
    selectionMoved();
    return std::nullopt;
}

std::optional<std::string> CompositionEngine::ejectLayer(const Uuid &layerId, SyncEventCause cause) {
    if (gridOff())
        return text(CompositionText::modeOff);
    auto player = playerOf(layerId);
    auto layer = CompositionRules::layer(*model_, layerId);
    if (!player || !layer)
        return text(CompositionText::noLayer);
    if (layer->locked && cause != SyncEventCause::auto_)
        return text(CompositionText::layerLocked);
    if (!player->current && !player->pending)
        return std::nullopt;
    CompositionStart start(layerId);
    start.transitionMs = transitionOf(*layer);
    return execute({start}, GridAction::eject, cause);
}

std::optional<std::string> CompositionEngine::ejectAll(SyncEventCause cause) {
    if (gridOff())
        return text(CompositionText::modeOff);
    std::vector<CompositionStart> starts;
    for (const auto &layer : model_->layers) {
        auto player = playerOf(layer->id);
        // Locked and empty layers are skipped; with nothing to eject there is no refusal.
        if (!player || layer->locked || (!player->current && !player->pending))
            continue;
        CompositionStart start(layer->id);
        start.transitionMs = transitionOf(*layer);
        starts.push_back(start);
    }
    if (starts.empty())
        return std::nullopt;
    return execute(starts, GridAction::ejectAll, cause);
}

std::optional<std::string> CompositionEngine::select(const std::optional<Uuid> &layerId,
                                                     const std::optional<Uuid> &columnId) {
    if (!model_)
        return text(CompositionText::modeOff);
    if (layerId && !playerOf(*layerId))
        return text(CompositionText::noLayer);
    if (columnId && CompositionRules::columnIndex(*model_, *columnId) < 0)
        return text(CompositionText::noColumn);
    // An id left out keeps that half of the selection; only a column given here brings its tab into view.
    return selectNow(layerId ? layerId : selectedLayerId_, columnId ? columnId : selectedColumnId_, columnId);
}

std::optional<std::string> CompositionEngine::selectWholeColumn(const Uuid &columnId) {
    if (!model_)
        return text(CompositionText::modeOff);
    if (CompositionRules::columnIndex(*model_, columnId) < 0)
        return text(CompositionText::noColumn);
    return selectNow(std::nullopt, columnId, columnId);
}

std::optional<std::string> CompositionEngine::selectNow(const std::optional<Uuid> &layer,
                                                        const std::optional<Uuid> &column,
                                                        const std::optional<Uuid> &shown) {
    bool tabMoved = false;
    // Only `shown` may switch the tab.
    if (model_ && shown)
        if (auto tab = CompositionTabs::ofColumn(*model_, *shown); tab && *tab != tabId()) {
            tabId_ = tab;
            tabMoved = true;
        }
    // With nothing changed no signal goes out.
    if (layer == selectedLayerId_ && column == selectedColumnId_ && !tabMoved)
        return std::nullopt;
    selectedLayerId_ = layer;
    selectedColumnId_ = column;
    selectionChanged.emit();
    selectionMoved();
    return std::nullopt;
}

std::optional<std::string> CompositionEngine::execute(const std::vector<CompositionStart> &starts, GridAction action,
                                                      SyncEventCause cause, const GridStartOptions &options) {
    if (gridOff())
        return text(CompositionText::modeOff);
    double t = now();
    auto batch = std::make_shared<StartBatch>();
    batch->createdMs = t;
    batch->cause = cause;
    batch->action = action;
    batch->columnId = options.columnId;
    // Lateness that is not a number or negative counts as 0; any lateness turns catching up on.
    batch->lateMs = std::isnan(options.lateMs) ? 0 : std::max(options.lateMs, 0.0);
    batch->catchUp = options.catchUp || batch->lateMs > 0;
    // Follower mode never raises events.
    batch->raiseEvent = options.raiseEvent && !followerMode;
    std::optional<std::string> refusal;
    // Only the first refusal is kept; later layers still fire.
    auto refuse = [&refusal](std::string why) {
        if (!refusal)
            refusal = std::move(why);
    };
    // The member and its player point at each other until release breaks the cycle; batches_ keeps
    // the batch alive, which the member names only by raw pointer.
    auto add = [&](const std::shared_ptr<LayerPlayer> &player, std::shared_ptr<BatchMember> member) {
        member->player = player;
        member->batch = batch.get();
        batch->members.push_back(member);
        player->pending = member;
    };
    for (const auto &start : starts) {
        auto player = playerOf(start.layerId);
        auto layer = CompositionRules::layer(*model_, start.layerId);
        if (!player || !layer)
            continue;
        // A start without a column ejects: any waiting start is cancelled, and an eject member is
        // made only when something is current.
        if (!start.columnId) {
            cancelPending(*player, t);
            if (player->current) {
                auto member = std::make_shared<BatchMember>();
                member->kind = MemberKind::eject;
                // The transition is held to 0 to maxTransitionMs.
                member->transitionMs =
                    int(std::clamp<std::int64_t>(start.transitionMs, 0, CompositionRules::maxTransitionMs));
                add(player, member);
            }
            continue;
        }
        auto cell = CompositionRules::cell(*layer, *start.columnId);
        auto itemId = start.itemId ? start.itemId : (cell ? std::optional<Uuid>(cell->itemId) : std::nullopt);
        auto item = itemId ? itemOf(*itemId) : nullptr;
        if (!item) {
            refuse(std::string(CompositionText::emptyCell));
            continue;
        }
        if (item->isMissing()) {
            refuse(CompositionText::fileNotFound(item->model->path));
            continue;
        }
        auto &current = player->current;
        // Same column, same view model and runtimes of the pool's current generation: the current
        // clip restarts in place, with no new runtime and no transition; forceNew rules this out.
        if (!options.forceNew && current && current->columnId == start.columnId && current->item == item &&
            current->generation == pool_->generationOf(item->id())) {
            cancelPending(*player, t);
            auto member = std::make_shared<BatchMember>();
            member->kind = MemberKind::restart;
            member->columnId = start.columnId;
            member->itemId = item->id();
            member->startPositionMs = start.startPositionMs;
            member->keepClock = options.keepClock;
            member->startPaused = options.startPaused;
            add(player, member);
            continue;
        }
        cancelPending(*player, t);
        // A runtime from the pool; failing that, the input's error or file-not-found is the
        // refusal.
        auto clip = pool_->take(item);
        if (!clip) {
            refuse(item->error() ? *item->error() : CompositionText::fileNotFound(item->model->path));
            continue;
        }
        clip->columnId = start.columnId;
        // The runtime is prepared at its start position before anything waits on its picture.
        setup(*clip, cell.get(), start.startPositionMs);
        auto member = std::make_shared<BatchMember>();
        member->kind = MemberKind::start;
        member->clip = clip;
        member->columnId = start.columnId;
        member->itemId = item->id();
        member->startPositionMs = start.startPositionMs;
        member->transitionMs = int(std::clamp<std::int64_t>(start.transitionMs, 0, CompositionRules::maxTransitionMs));
        member->keepClock = options.keepClock;
        member->startPaused = options.startPaused;
        add(player, member);
    }
    if (!batch->members.empty()) {
        batches_.push_back(batch);
        // Released at once when no picture needs waiting; otherwise the fade timer retries it
        // every 16 ms.
        if (!tryRelease(batch, t, false)) {
            ensureFadeTimer();
            bumpState();
        }
    }
    return refusal;
}

void CompositionEngine::setup(Clip &clip, const CompositionCell *cell, double positionMs) {
    // A shared runtime is left as its input set it.
    if (clip.shared)
        return;
    auto &runtime = *clip.runtime;
    runtime.setLoop(loops(cell));
    runtime.trimStartMs = std::int64_t(inPointOf(*clip.item->model));
    runtime.inputGain = MediaItemViewModel::runtimeGain(clip.item->volume());
    runtime.muted = clip.item->muted();
    runtime.applyGain();
    // A new runtime starts silent; applyAudio gives it its gain once release has made it current.
    runtime.fadeGain = 0;
    runtime.applyGain();
    // Seeks only when the start is over 1 ms from where the runtime is parked: parked at 0 and
    // started at 2500 it seeks; parked at 2500 it does not.
    if (runtime.timing() && std::abs(positionMs - clip.parkedAtMs) > 1) {
        clip.readyVersions = RuntimePool::versions(runtime); // before the seek, as when parking
        RuntimePool::seekRuntime(runtime, positionMs);
        clip.parkedAtMs = positionMs;
    }
}

void CompositionEngine::cancelPending(LayerPlayer &player, double t) {
    auto member = std::exchange(player.pending, nullptr);
    if (!member)
        return;
    auto *batch = member->batch;
    // The member's clip goes back to the pool, and the batch goes once its last member is gone.
    std::erase(batch->members, member);
    if (member->clip)
        pool_->release(member->clip, t);
    if (batch->members.empty())
        std::erase_if(batches_, [batch](const auto &b) { return b.get() == batch; });
}

bool CompositionEngine::tryRelease(const std::shared_ptr<StartBatch> &batch, double t, bool force) {
    if (batch->released)
        return true;
    // Waits only when the host wants first frames, the release is not forced and the batch is
    // younger than 500 ms: made at 1000, it still waits at 1400 and goes at 1500 whatever it
    // shows.
    if (!force && host_.waitFirstFrame() && t - batch->createdMs < releaseWaitMs) {
        for (const auto &member : batch->members) {
            // Only starts with their own runtimes are checked; restarts, ejects and shared inputs
            // never hold a batch back.
            if (member->kind != MemberKind::start || !member->clip || member->clip->shared)
                continue;
            if (!RuntimePool::hasPicture(*member->clip->runtime, member->clip->readyVersions))
                return false;
        }
    }
    release(batch, t);
    return true;
}

void CompositionEngine::release(const std::shared_ptr<StartBatch> &batch, double t) {
    // Marked first, so a later tryRelease on it returns at once.
    batch->released = true;
    if (std::any_of(batch->members.begin(), batch->members.end(),
                    [](const auto &member) { return member->kind != MemberKind::eject; })) {
        // The picture being composed now may still miss the new clips; the one after it shows them.
        auto *switcher = host_.switcher();
        // The settle window lasts until two more compositions are done or releaseWaitMs has
        // passed.
        settleComposed_ = switcher ? switcher->programCompositor()->compositions() + 2 : 0;
        settleUntilMs_ = t + releaseWaitMs;
    }
    std::erase(batches_, batch);
    // Catching up adds lateness and the time waited: late 120 and waited 80 give a lag of 200, so
    // a start at 5000 plays from 5200 and its fade counts as begun 200 ms ago.
    double lag = batch->catchUp ? batch->lateMs + std::max(t - batch->createdMs, 0.0) : 0;
    CompositionEventBody body;
    body.cause = batch->cause;
    body.action = std::string(GridActions::wireName(batch->action));
    body.columnId = batch->columnId;
    for (const auto &member : batch->members) {
        auto &player = *member->player;
        // The pending slot is freed only when it still holds this member.
        if (player.pending == member)
            player.pending = nullptr;
        CompositionStart start(player.layerId);
        switch (member->kind) {
        case MemberKind::start:
            startClip(player, *member, t, lag);
            break;
        case MemberKind::restart:
            restartInPlace(player, *member, t, lag);
            break;
        case MemberKind::eject: {
            // An eject drops any earlier outgoing clip; with a transition the current clip becomes
            // outgoing and fades, without one it goes straight back to the pool.
            if (player.outgoing)
                pool_->release(std::exchange(player.outgoing, nullptr), t);
            auto old = std::exchange(player.current, nullptr);
            if (member->transitionMs > 0 && old) {
                player.outgoing = old;
                player.fadeStartMs = t - lag;
                player.fadeMs = int(member->transitionMs);
            } else {
                player.fadeMs = 0;
                if (old)
                    pool_->release(old, t);
            }
            player.passedIn = player.outReached = false;
            player.clock.stop();
            player.nextColumnId.reset();
            break;
        }
        }
        if (member->kind != MemberKind::eject) {
            start.columnId = member->columnId;
            start.itemId = member->itemId;
            start.startPositionMs = member->startPositionMs;
            // Restarts are reported with transition 0, as they cut in place.
            start.transitionMs = member->kind == MemberKind::restart ? 0 : member->transitionMs;
        } else {
            start.transitionMs = member->transitionMs;
        }
        body.starts.push_back(start);
    }
    // The members no longer need their players; dropping them ends the player/member cycle.
    auto members = std::move(batch->members);
    batch->members.clear();
    // One changed() after every member, so all layers move in the same refresh.
    changed(t);
    if (batch->raiseEvent && !followerMode && !members.empty())
        eventRaised.emit(body);
}

void CompositionEngine::ensureFadeTimer() {
    if (fadeTimer_ || shutDown_)
        return;
    fadeTimer_ = new QTimer(this);
    // Precise 16 ms ticks keep fades and first-picture checks close to a frame.
    fadeTimer_->setTimerType(Qt::PreciseTimer);
    fadeTimer_->setInterval(16);
    connect(fadeTimer_, &QTimer::timeout, this, &CompositionEngine::onFadeTick);
    fadeTimer_->start();
}

void CompositionEngine::startClip(LayerPlayer &player, BatchMember &member, double t, double lag) {
    auto clip = member.clip;
    if (!clip)
        return;
    double target = member.startPositionMs + lag;
    // Catching up seeks only beyond 1.5 frames from where the runtime is parked: at 20 ms a frame,
    // a lag of 25 plays on from the park and a lag of 40 seeks.
    if (!clip->shared && clip->runtime->timing() && lag > 0 && std::abs(target - clip->parkedAtMs) > 1.5 * frameMs()) {
        RuntimePool::seekRuntime(*clip->runtime, target);
        clip->parkedAtMs = target;
    }
    if (!member.startPaused)
        clip->runtime->resume();
    if (player.outgoing)
        pool_->release(std::exchange(player.outgoing, nullptr), t);
    // Any earlier outgoing clip is dropped first; the old current clip becomes outgoing with a
    // transition of at least 1 ms, else goes back to the pool; a restart of the same clip keeps
    // it.
    auto old = std::exchange(player.current, clip);
    if (member.transitionMs >= 1 && old != clip) {
        player.outgoing = old;
        player.fadeStartMs = t - lag;
        player.fadeMs = int(member.transitionMs);
    } else {
        player.fadeMs = 0;
        if (old && old != clip)
            pool_->release(old, t);
    }
    player.passedIn = player.outReached = false;
    // With keepClock a running clock is only sought and the autopilot refreshed; otherwise a new
    // clock starts, backdated by the lag.
    if (member.keepClock && player.clock.running()) {
        player.clock.seeked(std::max(target, 0.0));
        if (model_ && clip->columnId)
            if (auto layer = CompositionRules::layer(*model_, player.layerId))
                if (auto cell = CompositionRules::cell(*layer, *clip->columnId))
                    refreshClip(player, *clip, *cell, *layer);
    } else {
        startClock(player, *clip, t - lag);
    }
}

void CompositionEngine::restartInPlace(LayerPlayer &player, BatchMember &member, double t, double lag) {
    auto clip = player.current;
    if (!clip)
        return;
    double position = member.startPositionMs + lag;
    // Only a timed runtime is sought, never before 0.
    if (clip->runtime->timing())
        RuntimePool::seekRuntime(*clip->runtime, std::max(position, 0.0));
    if (member.startPaused) {
        if (!clip->shared)
            clip->runtime->pause();
    } else {
        clip->runtime->resume();
    }
    player.passedIn = player.outReached = false;
    if (member.keepClock && player.clock.running())
        player.clock.seeked(std::max(position, 0.0));
    else
        startClock(player, *clip, t - lag);
}

void CompositionEngine::startClock(LayerPlayer &player, const Clip &clip, double startedAtMs) {
    if (!model_)
        return;
    auto layer = CompositionRules::layer(*model_, player.layerId);
    if (!layer)
        return;
    std::shared_ptr<CompositionCell> cell = clip.columnId ? CompositionRules::cell(*layer, *clip.columnId) : nullptr;
    auto plan = CompositionRules::effectiveAutopilot(*layer, cell.get());
    std::optional<Uuid> next;
    // A random plan in follower mode chooses no target here and stays on.
    if (!plan.isOff() && !(followerMode && plan.mode == CompositionOptions::autopilotRandom)) {
        std::optional<Uuid> tab;
        if (clip.columnId)
            tab = CompositionTabs::ofColumn(*model_, *clip.columnId);
        if (!tab)
            tab = CompositionTabs::resolve(*model_, tabId_);
        auto view = CompositionTabs::view(model_, tab);
        next = CompositionRules::detail::autopilotTarget(*view, *layer, clip.columnId, plan.mode, draw,
                                                         [this](const Uuid &id) { return usable(id); });
        if (!next)
            plan = AutopilotPlan::off();
    }
    player.clock.follower = followerMode;
    std::optional<std::string_view> mode;
    if (cell && cell->playMode)
        mode = *cell->playMode;
    // The cell's play mode is passed as given; none when the cell has none.
    player.clock.start(startedAtMs, inPointOf(*clip.item->model), endOf(clip), mode, plan, transitionOf(*layer));
    player.nextColumnId = next;
}

// MARK: clocks, fades and end of clip

double CompositionEngine::endOf(const Clip &clip) const {
    return itemEndMs(*clip.item->model, double(clip.runtime->durationMs()));
}

double CompositionEngine::positionOf(const LayerPlayer &player, const Clip &clip, double t) const {
    // A timed runtime reports its own position; otherwise the clock's elapsed time stands in.
    if (clip.runtime->timing())
        return double(clip.runtime->livePositionMs());
    const auto &c = player.clock;
    if (c.endMs() <= 0 || !c.running())
        return 0;
    double length = c.endMs() - c.inMs();
    // A clip of no length stands at its in point.
    if (length <= 0)
        return c.inMs();
    double elapsed = std::max(t - c.startedAtMs(), 0.0);
    // With in 1000, end 5000 and 9500 ms elapsed, a loop is at (9500 mod 4000) + 1000 = 2500 and a
    // single play holds at 5000.
    if (c.playMode() == CompositionOptions::playLoop)
        return std::fmod(elapsed, length) + c.inMs();
    return std::min(elapsed + c.inMs(), c.endMs());
}

std::optional<LayerTick> CompositionEngine::observe(LayerPlayer &player, Clip &clip, double t) {
    double end = endOf(clip);
    // An end the runtime learns late reaches the clock.
    if (player.clock.endMs() <= 0 && end > 0)
        player.clock.setEnd(end);
    bool isLoop = player.clock.playMode() == CompositionOptions::playLoop;
    double pos = positionOf(player, clip, t);
    const auto &item = *clip.item->model;
    bool hasOut = item.kind != MediaKind::composite && item.outPoint > 0;
    // The clock knows when the next column is the one already playing.
    player.clock.selfTarget = player.nextColumnId && player.nextColumnId == clip.columnId;
    auto &runtime = *clip.runtime;
    LayerTick tick;
    if (!isLoop) {
        bool decoderEnded = runtime.endedRaised;
        // A clip that is not looping and reaches its out point is paused once and treated as ended
        // by its decoder.
        if (runtime.timing() && hasOut && end > 0 && pos >= end) {
            decoderEnded = true;
            if (!player.outReached) {
                player.outReached = true;
                runtime.pause();
            }
        }
        tick = player.clock.observe(t, pos, decoderEnded);
    } else {
        tick = player.clock.observe(t, pos, runtime.endedRaised);
        if (runtime.timing() && !clip.shared) {
            double inMs = item.inPoint * 1000;
            bool timeline = item.kind != MediaKind::composite && CompositionRules::isTimelineMedia(item) && inMs >= 0;
            if (timeline) {
                // A looping clip wraps from its out point to its in point; passedIn marks that
                // play has passed the in point, and a fall more than 400 ms below it afterwards
                // seeks back to the in point.
                if (hasOut && end > 0 && pos >= end) {
                    RuntimePool::seekRuntime(runtime, inMs);
                    player.passedIn = false;
                } else if (inMs <= 0) {
                } else if (pos >= inMs) {
                    player.passedIn = true;
                } else if (player.passedIn && pos < inMs - 400) {
                    RuntimePool::seekRuntime(runtime, inMs);
                    player.passedIn = false;
                }
            } else if (hasOut && end > 0 && pos >= end) {
                // Media outside the timeline rule wraps from its out point to 0.
                RuntimePool::seekRuntime(runtime, 0);
                player.passedIn = false;
            }
        }
    }
    // Only ticks that call for an action are returned.
    if (tick.acts())
        return tick;
    return std::nullopt;
}

void CompositionEngine::runEnd(LayerPlayer &player, LayerTick tick, double t) {
    if (!player.current || !model_)
        return;
    auto layer = CompositionRules::layer(*model_, player.layerId);
    if (!layer)
        return;
    auto clip = player.current;
    auto ejectStart = [&](std::int64_t ms) {
        CompositionStart start(player.layerId);
        start.transitionMs = ms;
        return start;
    };
    if (tick.fireAutopilot) {
        // Autopilot fires only toward a cell whose input is known and not missing.
        if (!player.nextColumnId)
            return;
        auto cell = CompositionRules::cell(*layer, *player.nextColumnId);
        if (!cell)
            return;
        auto item = itemOf(cell->itemId);
        if (!item || item->isMissing())
            return;
        player.clock.selfTarget = player.nextColumnId == clip->columnId;
        if (player.clock.restartsInPlace()) {
            // A restart in place backdates the clock so its elapsed time equals the position past
            // the in point: now 50000, position 7000, in 2000 start it at 45000; the runtime plays
            // on.
            startClock(player, *clip, t - std::max(positionOf(player, *clip, t) - player.clock.inMs(), 0.0));
            bumpState();
            return;
        }
        // In follower mode listeners hear of the end before it runs.
        if (followerMode)
            followerEndRan.emit(player.layerId);
        execute({startOf(*layer, *cell)}, GridAction::autopilot, SyncEventCause::auto_);
        return;
    }
    if (tick.beginEndFade) {
        if (followerMode)
            followerEndRan.emit(player.layerId);
        // A fading end ejects with the layer's transition.
        execute({ejectStart(transitionOf(*layer))}, GridAction::end, SyncEventCause::auto_);
        return;
    }
    if (tick.ended) {
        // Play-once-clear ejects with a cut; other modes pause the clip where it ended.
        if (player.clock.playMode() == CompositionOptions::playOnceClear) {
            if (followerMode)
                followerEndRan.emit(player.layerId);
            execute({ejectStart(0)}, GridAction::end, SyncEventCause::auto_);
        } else {
            if (!clip->shared)
                clip->runtime->pause();
            bumpState();
        }
    }
}

void CompositionEngine::onTick() {
    double t = now();
    if (active_) {
        // Every layer is observed at the same t before any end runs.
        std::vector<std::pair<std::shared_ptr<LayerPlayer>, LayerTick>> acts;
        for (const auto &player : players_)
            if (player->current)
                if (auto tick = observe(*player, *player->current, t))
                    acts.emplace_back(player, *tick);
        for (auto &[player, tick] : acts)
            runEnd(*player, tick, t);
        refreshWarm();
    }
    // The pool hears whether the program is still settling only while on air.
    pool_->tick(t, active_ && settling(t));
    if (active_) {
        refreshCue();
        auto old = ticks_++;
        // clocksChanged fires on every second tick while something plays.
        if (old % 2 == 1 && playingCount_ > 0) {
            ++clockVersion_;
            clocksChanged.emit();
        }
        if (!batches_.empty())
            ensureFadeTimer();
    }
    // The tick may stop here once nothing needs it.
    ensureTick();
}

bool CompositionEngine::settling(double t) const {
    // Settling while any batch waits, or within the window until the compositor has passed
    // settleComposed_.
    if (!batches_.empty())
        return true;
    if (t >= settleUntilMs_)
        return false;
    auto *switcher = host_.switcher();
    return switcher && switcher->programCompositor()->compositions() < settleComposed_;
}

void CompositionEngine::onFadeTick() {
    double t = now();
    bool finished = false;
    for (const auto &player : players_) {
        // A finished fade gives its outgoing clip back to the pool.
        if (player->fadeMs > 0 && t - player->fadeStartMs >= double(player->fadeMs)) {
            player->fadeMs = 0;
            if (player->outgoing)
                pool_->release(std::exchange(player->outgoing, nullptr), t);
            finished = true;
        }
    }
    // Audio follows the fade curve on every fade tick.
    if (active_)
        applyAudio(t);
    // A copy is walked because tryRelease may remove batches.
    auto waiting = batches_;
    for (const auto &batch : waiting)
        if (!batch->released)
            tryRelease(batch, t, false);
    if (finished)
        changed(t);
    bool anyFade = std::any_of(players_.begin(), players_.end(), [t](const auto &p) { return fading(*p, t); });
    // deleteLater, as this runs inside the timer's own timeout.
    if (!(active_ && (!batches_.empty() || anyFade)) && fadeTimer_) {
        fadeTimer_->stop();
        fadeTimer_->deleteLater();
        fadeTimer_ = nullptr;
    }
}

std::optional<LayerStatus> CompositionEngine::layerStatus(const Uuid &layerId) const {
    auto player = playerOf(layerId);
    if (!player)
        return std::nullopt;
    double t = now();
    LayerStatus s;
    s.layerId = layerId;
    s.transitioning = fading(*player, t);
    if (model_)
        if (auto layer = CompositionRules::layer(*model_, layerId))
            s.visible = CompositionRules::visible(live(*layer), anySolo());
    if (!player->current) {
        // An empty layer is loading while a start waits; `pending` then marks a waiting input
        // still being copied.
        s.phase = player->pending ? LayerPhase::loading : LayerPhase::empty;
        s.pending = player->pending && player->pending->clip && isCopying(*player->pending->clip->item);
        return s;
    }
    const auto &clip = *player->current;
    const auto &c = player->clock;
    s.phase = player->pending ? LayerPhase::loading : c.ended() ? LayerPhase::completed : LayerPhase::running;
    s.columnId = clip.columnId;
    s.itemId = clip.item->id();
    s.playing = clip.runtime->isPlaying() && !c.ended();
    s.ended = c.ended();
    s.pending = isCopying(*clip.item);
    // Position counts from the in point, held to the clip's length: with in 2000, end 10000 and
    // clock at 12000 it is 8000.
    if (c.endMs() > 0) {
        double length = c.endMs() - c.inMs();
        double offset = std::max(c.positionMs() - c.inMs(), 0.0);
        s.positionMs = length > 0 ? std::min(length, offset) : offset;
        s.durationMs = std::max(length, 0.0);
    }
    s.remainingMs = c.remainingMs();
    s.loops = int(c.loops());
    s.endChanges = c.endChanges();
    s.autopilotDueMs = c.autopilotDueMs();
    // Warning seconds default to 10 without a model and below 1 turn the warning off: with 10, a
    // change due in 8000 ms warns.
    std::int64_t warnSeconds = model_ ? model_->warnSeconds : 10;
    if (auto change = c.changeInMs(); warnSeconds >= 1 && change)
        s.warning = *change <= double(warnSeconds) * 1000;
    return s;
}

std::optional<Uuid> CompositionEngine::pendingColumnId(const Uuid &layerId) const {
    auto player = playerOf(layerId);
    if (!player || !player->pending)
        return std::nullopt;
    return player->pending->columnId;
}

// MARK: frame, tally, warm list, audio

std::optional<InputGeometry> CompositionEngine::cellGeometry(const CompositionLayer &layer, const Clip &clip) const {
    // Geometry applies only to a non-composite clip whose cell still holds its input.
    if (clip.item->model->kind == MediaKind::composite || !clip.columnId)
        return std::nullopt;
    auto cell = CompositionRules::cell(layer, *clip.columnId);
    if (!cell || cell->itemId != clip.item->id())
        return std::nullopt;
    return cell->geometry;
}

CompositionFrame CompositionEngine::buildFrame(double t) {
    CompositionFrame frame;
    if (model_) {
        // Solo is looked up once for every layer of the frame.
        bool solo = anySolo();
        for (const auto &player : players_) {
            auto layer = CompositionRules::layer(*model_, player->layerId);
            if (!layer)
                continue;
            auto values = live(*layer);
            CompositionFrameLayer out;
            out.layerId = layer->id;
            out.blend = CompositionOptions::blendModeOf(values.blend);
            out.gain = CompositionRules::videoGain(values, solo);
            if (player->current) {
                out.current = player->current->runtime;
                out.currentGeometry = cellGeometry(*layer, *player->current);
            }
            if (fading(*player, t)) {
                out.fadeStartMs = player->fadeStartMs;
                out.fadeMs = int(player->fadeMs);
                if (player->outgoing) {
                    out.outgoing = player->outgoing->runtime;
                    out.outgoingGeometry = cellGeometry(*layer, *player->outgoing);
                }
            }
            frame.layers.push_back(std::move(out));
        }
    }
    // Each frame gets a higher generation than the one before.
    frame.generation = ++generation_;
    frame.master = master();
    return frame;
}

void CompositionEngine::updateTally() {
    if (!active_ || !model_)
        return;
    double t = now();
    bool solo = anySolo();
    // A master under 1% puts nothing on program.
    bool masterOn = CompositionApiState::percent(master()) >= 1;
    std::unordered_set<Uuid> program;
    for (const auto &player : players_) {
        auto layer = CompositionRules::layer(*model_, player->layerId);
        if (!layer || !masterOn)
            continue;
        auto values = live(*layer);
        // Hidden layers and those under 1% opacity are not on program.
        if (!CompositionRules::visible(values, solo) || CompositionApiState::percent(values.opacity) < 1)
            continue;
        if (player->current)
            program.insert(player->current->item->id());
        if (player->outgoing && fading(*player, t))
            program.insert(player->outgoing->item->id());
    }
    // The preview mark names the selected cell's input as it is now, so a cell given another input moves
    // the mark at once.
    std::optional<Uuid> preview;
    if (selectedLayerId_ && selectedColumnId_)
        if (auto layer = CompositionRules::layer(*model_, *selectedLayerId_))
            if (auto cell = CompositionRules::cell(*layer, *selectedColumnId_))
                preview = cell->itemId;
    std::unordered_set<Uuid> numbered;
    for (const auto &item : host_.items()) {
        Uuid id = item->id();
        // An id listed twice is marked only at its first entry, and program wins over preview.
        bool first = numbered.insert(id).second;
        bool isProgram = first && program.count(id);
        bool isPreview = first && !isProgram && preview == id;
        item->setIsProgram(isProgram);
        item->setIsPreview(isPreview);
    }
}

void CompositionEngine::refreshWarm() {
    if (!active_ || !model_) {
        // Off air the pool wants nothing.
        pool_->setWanted({}, {});
        return;
    }
    // In priority order (the pool warms along the list as far as its capacity goes): each layer's next
    // clip, the selected cell, the rest of the selected column, the column after the current one. The
    // clips of a whole selected column are kept whatever the capacity.
    std::vector<std::shared_ptr<MediaItemViewModel>> wanted;
    std::unordered_set<Uuid> keep;
    // Returns whether the cell's input was added.
    auto addWanted = [&](const LayerPlayer &player, const CompositionLayer &layer, const Uuid &columnId) -> bool {
        if (player.current && player.current->columnId == columnId)
            return false; // already on air on this layer
        auto cell = CompositionRules::cell(layer, columnId);
        auto item = cell ? itemOf(cell->itemId) : nullptr;
        if (!item || item->isMissing())
            return false;
        wanted.push_back(item);
        return true;
    };
    // Locked layers and those ignoring column triggers are left out of the column lists.
    auto followsColumns = [](const CompositionLayer &layer) { return !layer.locked && !layer.ignoreColumnTrigger; };
    for (const auto &player : players_) {
        // Each playing layer's next column, unless it is the one playing.
        if (!player->current || !player->nextColumnId || player->nextColumnId == player->current->columnId)
            continue;
        if (auto layer = CompositionRules::layer(*model_, player->layerId))
            addWanted(*player, *layer, *player->nextColumnId);
    }
    if (selectedLayerId_ && selectedColumnId_)
        if (auto player = playerOf(*selectedLayerId_))
            if (auto layer = CompositionRules::layer(*model_, *selectedLayerId_))
                addWanted(*player, *layer, *selectedColumnId_);
    if (selectedColumnId_)
        for (const auto &player : players_) {
            auto layer = CompositionRules::layer(*model_, player->layerId);
            if (!layer || !followsColumns(*layer))
                continue;
            // Only a whole selected column (no layer) marks its inputs to keep.
            if (addWanted(*player, *layer, *selectedColumnId_) && !selectedLayerId_)
                keep.insert(wanted.back()->id());
        }
    auto view = CompositionTabs::view(model_, tabId());
    // The column after the current one, within the tab on view.
    if (auto next = CompositionRules::nextColumn(*view, currentColumnId_))
        for (const auto &player : players_) {
            auto layer = CompositionRules::layer(*model_, player->layerId);
            if (layer && followsColumns(*layer))
                addWanted(*player, *layer, *next);
        }
    pool_->setWanted(wanted, keep);
}

std::optional<std::vector<CompositionFrameLayer>> CompositionEngine::columnCue(const Uuid &column) const {
    // Without a model or for an unknown column there is no cue.
    if (!model_ || CompositionRules::columnIndex(*model_, column) < 0)
        return std::nullopt;
    std::map<Uuid, std::optional<Uuid>> targets;
    for (const auto &target :
         CompositionRules::resolveColumn(*model_, column, [this](const Uuid &id) { return usable(id); }))
        targets.emplace(target.layerId, target.columnId);
    bool solo = anySolo();
    std::vector<CompositionFrameLayer> list;
    for (const auto &player : players_) {
        auto layer = CompositionRules::layer(*model_, player->layerId);
        if (!layer)
            continue;
        std::shared_ptr<CompositeRenderer> runtime;
        std::optional<InputGeometry> geometry;
        auto found = targets.find(layer->id);
        if (found != targets.end()) {
            // A layer the column ejects is left out of the cue.
            if (!found->second)
                continue;
            auto cell = CompositionRules::cell(*layer, *found->second);
            auto item = cell ? itemOf(cell->itemId) : nullptr;
            if (!item || isCopying(*item))
                continue;
            auto &current = player->current;
            // The runtime already playing this cell is reused; timeline media comes only from the
            // warm pool; other media uses its input's runtime.
            if (current && current->columnId == found->second && current->item == item)
                runtime = current->runtime;
            else if (CompositionRules::isTimelineMedia(*item->model)) {
                if (auto warm = pool_->warm().find(item->id()); warm != pool_->warm().end())
                    runtime = warm->second->runtime;
            } else
                runtime = item->runtime();
            if (!runtime)
                continue;
            if (item->model->kind != MediaKind::composite)
                geometry = cell->geometry;
        } else {
            // Layers the column does not touch show their current clip, unless its input is still
            // copying.
            if (!player->current || isCopying(*player->current->item))
                continue;
            runtime = player->current->runtime;
            geometry = cellGeometry(*layer, *player->current);
        }
        auto values = live(*layer);
        CompositionFrameLayer out;
        out.layerId = layer->id;
        out.blend = CompositionOptions::blendModeOf(values.blend);
        out.gain = CompositionRules::videoGain(values, solo);
        out.current = runtime;
        out.currentGeometry = geometry;
        list.push_back(std::move(out));
    }
    return list;
}

void CompositionEngine::refreshCue() {
    double t = now();
    if (active_ && !selectedLayerId_ && selectedColumnId_)
        if (auto list = columnCue(*selectedColumnId_)) {
            // A whole-column cue uses no preview runtime of the pool.
            pool_->setPreview(nullptr, t);
            auto same = [&] {
                if (!wholeColumnCue_ || wholeColumnCue_->size() != list->size())
                    return false;
                for (std::size_t i = 0; i < list->size(); ++i) {
                    const auto &a = (*list)[i], &b = (*wholeColumnCue_)[i];
                    if (a.layerId != b.layerId || a.blend != b.blend || a.gain != b.gain || a.current != b.current ||
                        a.currentGeometry != b.currentGeometry)
                        return false;
                }
                return true;
            };
            // Published only when the list differs field by field, or a single-cell cue was
            // showing.
            if (!cue_ && same())
                return;
            cue_ = nullptr;
            cueGeometry_.reset();
            wholeColumnCue_ = std::make_shared<const std::vector<CompositionFrameLayer>>(std::move(*list));
            publishFrame(t);
            return;
        }
    // Leaving a whole-column cue publishes once without it.
    if (wholeColumnCue_) {
        wholeColumnCue_ = nullptr;
        publishFrame(t);
    }
    std::shared_ptr<CompositeRenderer> runtime;
    std::optional<InputGeometry> geometry;
    bool chosen = false;
    if (active_ && selectedLayerId_ && selectedColumnId_ && playerOf(*selectedLayerId_) && model_) {
        auto player = playerOf(*selectedLayerId_);
        auto layer = CompositionRules::layer(*model_, *selectedLayerId_);
        auto cell = layer ? CompositionRules::cell(*layer, *selectedColumnId_) : nullptr;
        auto item = cell ? itemOf(cell->itemId) : nullptr;
        if (item && !item->isMissing()) {
            chosen = true;
            if (item->model->kind != MediaKind::composite)
                geometry = cell->geometry;
            // The selected cell's runtime: the layer's own when it plays this cell, else a pool
            // preview for timeline media (made only with auto-play and a finished copy) or its
            // warm runtime, else the input's runtime.
            if (player->current && player->current->columnId == selectedColumnId_ && player->current->item == item) {
                runtime = player->current->runtime;
                pool_->setPreview(nullptr, t);
            } else if (CompositionRules::isTimelineMedia(*item->model)) {
                pool_->setPreview(host_.previewAutoPlay() && !isCopying(*item) ? item : nullptr, t);
                runtime = pool_->previewOf(item->id());
                if (!runtime)
                    if (auto warm = pool_->warm().find(item->id()); warm != pool_->warm().end())
                        runtime = warm->second->runtime;
            } else {
                runtime = item->runtime();
                pool_->setPreview(nullptr, t);
            }
        }
    }
    // With no cell chosen the pool keeps no preview.
    if (!chosen)
        pool_->setPreview(nullptr, t);
    // Published only when the cue runtime or its geometry changed.
    if (runtime != cue_ || geometry != cueGeometry_) {
        cue_ = runtime;
        cueGeometry_ = runtime ? geometry : std::nullopt;
        publishFrame(t);
    }
}

void CompositionEngine::applyAudio(double t) {
    if (!active_ || !model_)
        return;
    bool solo = anySolo();
    double black = 0;
    if (auto *switcher = host_.switcher())
        black = switcher->blackOpacity();
    // A black level of 0.3 leaves 0.7 of every gain.
    float overall = float(std::clamp(1 - black, 0.0, 1.0));
    std::vector<std::pair<CompositeRenderer *, float>> gains;
    // A runtime shown on two layers sounds at the louder of its gains.
    auto note = [&gains](CompositeRenderer *runtime, float gain) {
        for (auto &entry : gains)
            if (entry.first == runtime) {
                entry.second = std::max(entry.second, gain);
                return;
            }
        gains.emplace_back(runtime, gain);
    };
    for (const auto &player : players_) {
        auto layer = CompositionRules::layer(*model_, player->layerId);
        if (!layer)
            continue;
        float base = overall * float(CompositionRules::audioGain(live(*layer), solo));
        // The incoming clip rises with the eased fade while the outgoing one takes the rest.
        float fade = player->fadeMs >= 1 ? float(FadeMath::eased(t - player->fadeStartMs, player->fadeMs)) : 1.0f;
        auto cellGain = [&](const Clip &clip) {
            std::shared_ptr<CompositionCell> cell;
            if (clip.columnId)
                cell = CompositionRules::cell(*layer, *clip.columnId);
            return float(CompositionRules::cellAudioGain(cell.get()));
        };
        if (player->current)
            note(player->current->runtime.get(), base * fade * cellGain(*player->current));
        if (player->outgoing && fading(*player, t))
            note(player->outgoing->runtime.get(), base * (1 - fade) * cellGain(*player->outgoing));
    }
    // An input shown as an overlay sounds at the louder of its grid gain and the overlay's fade; once the
    // grid lets a shared runtime go it returns to the overlay's level.
    if (auto *switcher = host_.switcher())
        for (const auto &overlay : switcher->overlays) {
            if (!overlay || !overlay->renderer)
                continue;
            pool_->setSharedGain(overlay->renderer.get(),
                                 CompositionRules::sharedAudioGain(0, overlay->opacityValue.wrapped()));
            for (auto &entry : gains)
                if (entry.first == overlay->renderer.get())
                    entry.second = CompositionRules::sharedAudioGain(entry.second, overlay->opacityValue.wrapped());
        }
    for (auto &[runtime, gain] : gains) {
        // Changes of 0.0001 or less are skipped; gains are held to 0 to 1.5, and NaN is silence.
        if (std::abs(runtime->fadeGain - gain) <= 0.0001f)
            continue;
        runtime->fadeGain = std::isnan(gain) ? 0.0f : std::clamp(gain, 0.0f, 1.5f);
        runtime->applyGain();
    }
}

std::vector<std::pair<std::shared_ptr<ClipAudio>, float>> CompositionEngine::soloFeeds(const Uuid &layerId,
                                                                                       const Uuid &columnId) const {
    if (!model_)
        return {};
    auto layer = CompositionRules::layer(*model_, layerId);
    auto cell = layer ? CompositionRules::cell(*layer, columnId) : nullptr;
    auto item = cell ? itemOf(cell->itemId) : nullptr;
    if (!item)
        return {};
    // The pre-listen follows the cell's and the input's volume, never the cell's mute.
    double cellVolume = cell->volume ? std::clamp(*cell->volume, 0.0, 1.5) : 1.0;
    // std::clamp passes NaN through, hence this check.
    if (std::isnan(cellVolume))
        cellVolume = 1.0;
    // A cell at 1.2 and an input at 0.5 give 0.6.
    float gain = float(cellVolume * item->volume());
    // The layer's own runtime when it plays this cell, else the pool's preview, else a
    // non-timeline input's runtime.
    if (auto player = playerOf(layerId); player && player->current && player->current->columnId == columnId)
        return player->current->runtime->soloFeeds(gain);
    auto runtime = pool_->previewOf(item->id());
    if (!runtime && !CompositionRules::isTimelineMedia(*item->model))
        runtime = item->runtime();
    return runtime ? runtime->soloFeeds(gain) : std::vector<std::pair<std::shared_ptr<ClipAudio>, float>>{};
}

bool CompositionEngine::playsRuntime(const CompositeRenderer *runtime) const {
    // Off air no runtime is counted as playing.
    if (!active_ || !runtime)
        return false;
    for (const auto &player : players_)
        if ((player->current && player->current->runtime.get() == runtime) ||
            (player->outgoing && player->outgoing->runtime.get() == runtime))
            return true;
    return false;
}

float CompositionEngine::cellPeak(const Uuid &layerId, const Uuid &columnId) const {
    if (!model_)
        return 0;
    auto layer = CompositionRules::layer(*model_, layerId);
    auto player = playerOf(layerId);
    // A peak is given only for the cell the layer is playing.
    if (!layer || !player || !player->current || player->current->columnId != columnId)
        return 0;
    auto cell = CompositionRules::cell(*layer, columnId);
    return player->current->runtime->audioPeak() * float(CompositionRules::cellAudioGain(cell.get()));
}

// MARK: live values

CompositionControl::LayerLevels CompositionEngine::layer(const Uuid &layerId) const {
    LayerLevels levels;
    if (!model_)
        return levels;
    if (auto found = CompositionRules::layer(*model_, layerId)) {
        auto values = live(*found);
        levels = {values.opacity, values.volume, values.bypass, values.solo};
    }
    return levels;
}

std::optional<std::string> CompositionEngine::setOpacity(const Uuid &layerId, double value, bool commit) {
    if (!model_)
        return text(CompositionText::modeOff);
    auto found = CompositionRules::layer(*model_, layerId);
    if (!found)
        return text(CompositionText::noLayer);
    // Only an actual change of the live value refreshes frame and tally.
    double v = level(value);
    if (v != live(*found).opacity) {
        liveOpacity_[layerId] = v;
        if (active_) {
            publishFrame(now());
            updateTally();
        }
    }
    // Kept live until committed now or, without `commit`, after the commit timer.
    commitLater(commit);
    return std::nullopt;
}

std::optional<std::string> CompositionEngine::setVolume(const Uuid &layerId, double value, bool commit) {
    if (!model_)
        return text(CompositionText::modeOff);
    auto found = CompositionRules::layer(*model_, layerId);
    if (!found)
        return text(CompositionText::noLayer);
    double v = level(value);
    if (v != live(*found).volume) {
        // Volume changes touch only the audio.
        liveVolume_[layerId] = v;
        if (active_)
            applyAudio(now());
    }
    commitLater(commit);
    return std::nullopt;
}

std::optional<std::string> CompositionEngine::setMaster(double value, bool commit) {
    if (!model_)
        return text(CompositionText::modeOff);
    double v = level(value);
    if (v != master()) {
        liveMaster_ = v;
        if (active_) {
            publishFrame(now());
            updateTally();
        }
    }
    commitLater(commit);
    return std::nullopt;
}

std::optional<std::string> CompositionEngine::setAudioMaster(double value, bool) {
    int percent = 100;
    // NaN gives 100, zero or less 0, 0.456 gives 46 and anything above 1 gives 100; the commit
    // flag plays no part.
    if (!std::isnan(value))
        percent = value <= 0 ? 0 : int(std::lround(std::min(value, 1.0) * 100));
    if (percent != host_.volumePercent())
        host_.setVolumePercent(percent);
    return std::nullopt;
}

std::optional<std::string> CompositionEngine::setFlag(const Uuid &layerId, bool on, bool solo) {
    if (!model_)
        return text(CompositionText::modeOff);
    auto found = CompositionRules::layer(*model_, layerId);
    if (!found)
        return text(CompositionText::noLayer);
    auto values = live(*found);
    if ((solo ? values.solo : values.bypass) != on) {
        (solo ? liveSolo_ : liveBypass_)[layerId] = on;
        if (active_)
            changed(now());
        else
            bumpState();
    }
    // Flags are written into the model at once.
    commitPending();
    return std::nullopt;
}

std::optional<std::string> CompositionEngine::setBypass(const Uuid &layerId, bool on) {
    return setFlag(layerId, on, false);
}

std::optional<std::string> CompositionEngine::setSolo(const Uuid &layerId, bool on) {
    return setFlag(layerId, on, true);
}

std::optional<std::string> CompositionEngine::setTransition(const Uuid &layerId, std::int64_t ms,
                                                            const std::optional<std::string> &type) {
    if (!model_)
        return text(CompositionText::modeOff);
    auto found = CompositionRules::layer(*model_, layerId);
    if (!found)
        return text(CompositionText::noLayer);
    auto values = live(*found);
    // Held to 0 to maxTransitionMs; without a type the live transition kind stays.
    std::int64_t v = std::clamp<std::int64_t>(ms, 0, CompositionRules::maxTransitionMs);
    std::string kind = type ? std::string(CompositionOptions::parseTransition(*type)) : values.transition;
    if (v != values.transitionMs || kind != values.transition) {
        liveTransition_[layerId] = {kind, v};
        // A running clip's clock learns the new transition at once.
        if (auto player = playerOf(layerId); player && player->current)
            player->clock.setTransitionMs(transitionOf(*found));
        bumpState();
    }
    commitPending();
    return std::nullopt;
}

std::optional<std::string> CompositionEngine::setBlend(const Uuid &layerId, const std::string &blend) {
    if (!model_)
        return text(CompositionText::modeOff);
    auto found = CompositionRules::layer(*model_, layerId);
    if (!found)
        return text(CompositionText::noLayer);
    // The name is parsed before comparing, so spellings of one mode compare equal.
    std::string name(CompositionOptions::parseBlend(blend));
    if (name != live(*found).blend) {
        liveBlend_[layerId] = name;
        if (active_)
            publishFrame(now());
        bumpState();
    }
    commitPending();
    return std::nullopt;
}

void CompositionEngine::commitLater(bool commit) {
    if (commit) {
        commitPending();
        return;
    }
    if (shutDown_)
        return;
    // One single-shot timer of 300 ms, restarted by every call, so a slider drag commits 300 ms
    // after its last move; no timer is made after shutdown.
    if (!commitTimer_) {
        commitTimer_ = new QTimer(this);
        commitTimer_->setSingleShot(true);
        commitTimer_->setInterval(300);
        connect(commitTimer_, &QTimer::timeout, this, &CompositionEngine::commitPending);
    }
    commitTimer_->start();
}

void CompositionEngine::commitPending() {
    if (commitTimer_)
        commitTimer_->stop();
    if (!model_) {
        clearLive();
        return;
    }
    bool dirty = false;
    // Writes only values that differ, noting whether any did.
    auto write = [&dirty](auto &field, const auto &value) {
        if (field != value) {
            field = value;
            dirty = true;
        }
    };
    for (const auto &layer : model_->layers) {
        if (auto f = liveOpacity_.find(layer->id); f != liveOpacity_.end())
            write(layer->opacity, f->second);
        if (auto f = liveVolume_.find(layer->id); f != liveVolume_.end())
            write(layer->volume, f->second);
        if (auto f = liveBypass_.find(layer->id); f != liveBypass_.end())
            write(layer->bypass, f->second);
        if (auto f = liveSolo_.find(layer->id); f != liveSolo_.end())
            write(layer->solo, f->second);
        if (auto f = liveBlend_.find(layer->id); f != liveBlend_.end())
            write(layer->blend, f->second);
        if (auto f = liveTransition_.find(layer->id); f != liveTransition_.end()) {
            write(layer->transition, f->second.first);
            write(layer->transitionMs, f->second.second);
        }
    }
    if (liveMaster_)
        write(model_->master, *liveMaster_);
    bool moved = cellAudioMoved;
    // The live maps empty whether or not anything changed; the project is marked dirty only for a
    // real change or a moved cell audio.
    clearLive();
    if (dirty || moved)
        host_.markDirty();
}

} // namespace dorv
