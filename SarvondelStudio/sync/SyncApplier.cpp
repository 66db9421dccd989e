// The slave's applier: the master's project (baseline, changes, whole replacement and the local copy),
// its switcher events, its live state (inputs, outputs, decks with drift control), its grid, its
// recording and its operator preferences.
#include "SarvondelStudio/sync/SyncApplier.h"

#include "DorvCore/composition/CompositionLayer.h"
#include "DorvCore/composition/CompositionSettings.h"
#include "DorvCore/model/CompositeLayer.h"
#include "DorvCore/model/MediaItem.h"
#include "DorvCore/model/Project.h"
#include "DorvCore/model/ProjectSettings.h"
#include "DorvCore/model/TransitionSettings.h"
#include "DorvCore/sync/SyncEngine.h"
#include "DorvCore/sync/SyncJson.h"
#include "DorvCore/sync/SyncStatus.h"
#include "DorvCore/syncdoc/DocApplyPlanner.h"
#include "DorvCore/syncdoc/SyncFieldPolicy.h"
#include "DorvCore/syncdoc/SyncItem.h"
#include "DorvCore/syncdoc/SyncSlate.h"
#include "DorvCore/util/Clock.h"
#include "DorvCore/wire/TextBounds.h"
#include "SarvondelStudio/audio/AudioController.h"
#include "SarvondelStudio/cards/TimerHub.h"
#include "SarvondelStudio/encoding/EncodingViewModel.h"
#include "SarvondelStudio/foundation/AppSettings.h"
#include "SarvondelStudio/foundation/SettingsService.h"
#include "SarvondelStudio/grid/CompositionEngine.h"
#include "SarvondelStudio/grid/CompositionViewModel.h"
#include "SarvondelStudio/medialist/InputsController.h"
#include "SarvondelStudio/medialist/MediaItemViewModel.h"
#include "SarvondelStudio/outputs/AuxOutputViewModel.h"
#include "SarvondelStudio/outputs/OutputsController.h"
#include "SarvondelStudio/render/CompositeRenderer.h"
#include "SarvondelStudio/switcher/PlayerSlot.h"
#include "SarvondelStudio/switcher/SwitcherViewModel.h"
#include "SarvondelStudio/sync/SyncAppHost.h"
#include "SarvondelStudio/sync/SyncViewModel.h"

#include <QTimer>

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

namespace dorv {

namespace {

// reconcileDecks leaves the decks alone until more than 0.3 s have passed since the last switcher
// event applied here (now - lastEventAt_ <= 0.3 returns early), so a live state sampled before
// that event is not used to undo it.
constexpr double eventQuietSeconds = 0.3;
// In applyLive, an input's overlay follows the live state only once more than 0.3 s have passed
// since an overlay event for that input; with no event recorded the time is measured from 0, so
// the check passes.
constexpr double overlayQuietSeconds = 0.3;
// A paused deck, input runtime or preview is seeked only when its position is more than 100 ms
// away from the master's target.
constexpr double pausedToleranceMs = 100;
// Handed to DriftController::settle whenever an event, a program reload, a new preview item or a
// new per-input controller starts a fresh measurement.
constexpr double settleMs = 1000;
// Upper bound for lateness in clampLate: 7200 becomes 5000, -30 becomes 0.
constexpr double maxLateMs = 5000;
// followRecording tries to start a recording along with the master at most once every 10 s,
// counted from the last attempt.
constexpr double recordRetrySeconds = 10;
// Delay before the project copy is written; every scheduleSave starts a new timer, so a burst of
// projections leads to one save 2000 ms after the last of them.
constexpr int saveDelayMs = 2000;
// Upper clamp for a grid layer's loop count before LayerClock::adopt in followComposition.
constexpr std::int64_t maxLoops = 1'000'000'000;

// ---- Texts from the master ---------------------------------------------------------------------------
// A master's names and texts are held to what this computer takes from any peer (TextBounds). The records
// arrive shared with the sync engine: one with a longer text is replaced by a copy with the text cut.

bool nameFits(const std::string &name) {
    // A name fits when TextBounds::fits accepts it within nameChars.
    return TextBounds::fits(name, TextBounds::nameChars);
}

// An absent name always fits.
bool nameFits(const std::optional<std::string> &name) {
    return !name || nameFits(*name);
}

// The name is always checked, but the source is bounded by bytes only for text layers; the source
// of any other layer is not looked at.
bool layerFits(const LayerData &layer) {
    return nameFits(layer.name) && (!layer.isText() || layer.source.size() <= TextBounds::textBytes);
}

// An item with no layers fits when its name does; each layer is checked through its snapshot.
bool itemFits(const MediaItem &item) {
    return nameFits(item.name) && std::all_of(item.layers.begin(), item.layers.end(),
                                              [](const auto &layer) { return layerFits(layer->snapshot()); });
}

// Returns the same pointer when everything fits, so nothing is copied in the common case;
// otherwise it builds a separate item so the record shared with the sync engine is left untouched.
std::shared_ptr<MediaItem> boundedItem(const std::shared_ptr<MediaItem> &item) {
    if (itemFits(*item))
        return item;
    // A round trip through SyncItem yields an independent MediaItem whose layers can be cut
    // without touching the original's.
    auto copy = SyncItem::from(*item).toMediaItem();
    // The thumbnail path is set on the copy from the original after the round trip.
    copy->thumbnailPath = item->thumbnailPath;
    copy->name = TextBounds::cut(copy->name, TextBounds::nameChars);
    // Every layer's name is cut to nameChars; a text layer's source is cut by bytes to textBytes.
    for (const auto &layer : copy->layers)
        layer->update([](LayerData &data) {
            data.name = TextBounds::cut(data.name, TextBounds::nameChars);
            if (data.isText())
                data.source = TextBounds::cutBytes(data.source, TextBounds::textBytes);
        });
    return copy;
}

// Checks column names, layer names, every cell name of every layer (an absent cell name fits) and,
// when tabs exist, tab names.
bool gridFits(const CompositionSettings &grid) {
    const auto cellsFit = [](const auto &layer) {
        return std::all_of(layer->cells.begin(), layer->cells.end(),
                           [](const auto &cell) { return nameFits(cell->name); });
    };
    return std::all_of(grid.columns.begin(), grid.columns.end(), [](const auto &c) { return nameFits(c->name); }) &&
           std::all_of(grid.layers.begin(), grid.layers.end(),
                       [&](const auto &l) { return nameFits(l->name) && cellsFit(l); }) &&
           (!grid.tabs ||
            std::all_of(grid.tabs->begin(), grid.tabs->end(), [](const auto &t) { return nameFits(t->name); }));
}

// Cuts in place; bounded calls it only on a cloned settings object, never on the received one.
void cutGridNames(CompositionSettings &grid) {
    const auto cut = [](std::string &name) { name = TextBounds::cut(name, TextBounds::nameChars); };
    for (const auto &column : grid.columns)
        cut(column->name);
    for (const auto &layer : grid.layers) {
        cut(layer->name);
        for (const auto &cell : layer->cells)
            if (cell->name)
                cut(*cell->name);
    }
    if (grid.tabs)
        for (const auto &tab : *grid.tabs)
            cut(tab->name);
}

// The update with every text within its bound; none when it is so already.
std::optional<ProjectionUpdate> bounded(const ProjectionUpdate &update) {
    // The grid is null when the update carries no settings or its settings carry no composition,
    // and then it is not checked.
    const auto &grid = update.projection.settings ? update.projection.settings->composition : nullptr;
    const bool itemsFit = std::all_of(update.projection.items.begin(), update.projection.items.end(),
                                      [](const auto &item) { return itemFits(*item); });
    // With nothing to cut the caller uses the received update as it is.
    if (nameFits(update.name) && itemsFit && (!grid || gridFits(*grid)))
        return std::nullopt;
    // The copy first shares every item and the settings with the received update; only what does
    // not fit is replaced below.
    ProjectionUpdate copy = update;
    copy.name = TextBounds::cut(copy.name, TextBounds::nameChars);
    // boundedItem returns the same pointer for items that fit, so only the items that are too long
    // are replaced.
    for (auto &item : copy.projection.items)
        item = boundedItem(item);
    // The settings are cloned only when the grid has a name that is too long; otherwise the copy
    // keeps sharing them with the received update.
    if (grid && !gridFits(*grid)) {
        copy.projection.settings = update.projection.settings->clone();
        cutGridNames(*copy.projection.settings->composition);
    }
    return copy;
}

// Lateness is a number of milliseconds kept within [0, maxLateMs]; NaN or infinity becomes 0.
double clampLate(double lateMs) {
    if (!std::isfinite(lateMs))
        return 0;
    return std::clamp(lateMs, 0.0, maxLateMs);
}

// The master's position of a sample now: the position plus the time since it was sampled while
// playing, never below 0.
double targetOf(double positionMs, double sampledAt, bool playing, double masterNow) {
    // Example: position 4000 sampled at master time 10000, now 10250, playing gives 4250; paused,
    // or with now before the sample time, it stays 4000.
    double target = positionMs;
    if (playing && masterNow - sampledAt >= 0)
        target += masterNow - sampledAt;
    return std::max(0.0, target);
}

// Where the master's grid layer stands in its clip now: a number, whatever the master sent.
double expectedOf(const LiveLayer &layer, double masterNow) {
    double expected = layer.positionMs;
    // Time is added only for a layer that is playing, not ended and carries a sample time; a
    // negative elapsed time adds nothing.
    if (layer.playing && !layer.ended && layer.sampledAt > 0)
        expected += std::max(0.0, masterNow - layer.sampledAt);
    // A non-finite position from the master becomes 0.
    return std::isfinite(expected) ? expected : 0;
}

std::int64_t wholeMsOf(double ms) {
    // Negative values become 0 and fractions are dropped: 1234.9 gives 1234.
    return std::int64_t(std::max(0.0, ms));
}

// The log line of a drift correction: "<what> <error> ms fora do master: corrigindo (seek de ~<n> ms)".
std::string driftLine(const std::string &what, double errorMs, double seekLatencyMs) {
    // The error is cut to whole milliseconds towards zero, while the seek latency is rounded to
    // the nearest millisecond.
    return what + " " + std::to_string(std::int64_t(errorMs)) + " ms fora do master: corrigindo (seek de ~" +
           std::to_string(std::llround(seekLatencyMs)) + " ms)";
}

// Seeks every layer of an input's own runtime, as the decks do, without limiting to its duration.
void seekRuntime(CompositeRenderer &runtime, double ms) {
    // The ended flag is cleared before the seek moves the layers away from wherever they stopped.
    runtime.endedRaised = false;
    // The position is cut to whole milliseconds first and then given to the layers in seconds.
    runtime.seekLayers(double(wholeMsOf(ms)) / 1000.0);
}

} // namespace

SyncApplier::SyncApplier(SyncAppHost &main, SyncViewModel &sync)
    : nowSeconds([] { return Clock::seconds(); }), main_(main), sync_(sync) {
    // The program and preview drift controllers, and every per-input one from newDrift, use the
    // same seekLatency_, whose ms() also appears in the drift log lines.
    drift_.latency = seekLatency_;
    previewDrift_.latency = seekLatency_;
}

SyncApplier::~SyncApplier() {
    *alive_ = false;
}

void SyncApplier::log(const std::string &text) {
    sync_.log(text);
}

double SyncApplier::masterNow() const {
    // Without an engine the master clock reads 0.
    return sync_.engine() ? sync_.engine()->masterNow() : 0;
}

double SyncApplier::frameMs() const {
    // Example: 30 fps with ntsc gives 29.97 fps and about 33.37 ms per frame; a rate of 0 is
    // raised to 1 fps, giving 1000 ms.
    const FrameRateChoice rate = main_.outputFrameRate();
    double fps = double(rate.frameRate);
    if (rate.ntsc)
        fps *= 1000.0 / 1001.0;
    return 1000.0 / std::max(fps, 1.0);
}

std::shared_ptr<MediaItemViewModel> SyncApplier::row(const Uuid &id) const {
    // A linear walk over the input list; null when no input has this id.
    for (const auto &candidate : main_.inputs().items())
        if (candidate->model->id == id)
            return candidate;
    return nullptr;
}

std::shared_ptr<DriftController> SyncApplier::newDrift(double nowMs) const {
    // Each new controller is settled from nowMs, so it starts with a settling period of settleMs.
    auto controller = std::make_shared<DriftController>();
    controller->latency = seekLatency_;
    controller->settle(nowMs, settleMs);
    return controller;
}

// ---- Baseline, local copy, reset and stop -------------------------------------------------------------

std::vector<std::shared_ptr<MediaItem>> SyncApplier::copies(const std::vector<std::shared_ptr<MediaItem>> &items) {
    // Deep copies made through SyncItem and SyncJson::clone; the baseline kept for planning then
    // shares nothing with the open project or with the sync engine's records.
    std::vector<std::shared_ptr<MediaItem>> result;
    result.reserve(items.size());
    for (const auto &item : items)
        result.push_back(SyncJson::clone(SyncItem::from(*item)).toMediaItem());
    return result;
}

void SyncApplier::reset() {
    // Without a baseline, the next applyProjection either replaces the project or takes the open
    // one as its baseline.
    appliedItems_.reset();
    appliedSettings_.reset();
    lastEventSeq_.reset();
    adoptedEventSeq_.reset();
    adoptedGridSeq_.reset();
    adoptNextLive_ = false;
    lastLive_.reset();
    overlayEventAt_.clear();
    // The program drift controller starts a settling period from now.
    drift_.settle(nowSeconds() * 1000, settleMs);
    follower_.reset();
    // Starts the earlier master fired that still wait for their pictures would come out after this
    // master's state: they are dropped, and its whole project brings the grid to what it shows.
    main_.composition().dropWaitingStarts();
    // Clearing following_ and compositionOffSince_ forgets the grid's follow state until
    // followComposition runs again.
    compositionOffSince_.reset();
    following_ = false;
}

void SyncApplier::stop() {
    // A save still waiting is written now rather than dropped.
    if (saveTimer_) {
        saveTimer_->stop();
        saveNow();
    }
    saveTimer_.reset();
    recordingAlong_ = false;
}

void SyncApplier::scheduleSave() {
    // Replacing the unique_ptr destroys the previous QTimer, which discards its pending timeout;
    // this is how each call restarts the delay.
    saveTimer_ = std::make_unique<QTimer>();
    saveTimer_->setSingleShot(true);
    // The lambda checks the weak_ptr before calling saveNow, so a timeout that comes after the
    // applier is gone does nothing.
    std::weak_ptr<bool> alive = alive_;
    QObject::connect(saveTimer_.get(), &QTimer::timeout, [this, alive] {
        if (alive.lock())
            saveNow();
    });
    saveTimer_->start(saveDelayMs);
}

bool SyncApplier::savePending() const {
    // True only while the single-shot timer is still counting down.
    return saveTimer_ && saveTimer_->isActive();
}

void SyncApplier::saveNow() {
    // The timer may be the caller: it goes once this call returns.
    if (saveTimer_) {
        saveTimer_->stop();
        // The timer is handed to deleteLater instead of being destroyed, because this call may run
        // inside that timer's own timeout signal.
        saveTimer_.release()->deleteLater();
    }
    // projectName_ is empty until a projection arrives, and then no copy is written.
    if (projectName_.empty())
        return;
    main_.syncSaveQuietly(sync_.projectCopyPath(projectName_));
}

// ---- The master's project -------------------------------------------------------------------------------

void SyncApplier::applyProjection(const ProjectionUpdate &received) {
    // Every part of the update that follows is the bounded one when some text had to be cut.
    const std::optional<ProjectionUpdate> cut = bounded(received);
    const ProjectionUpdate &update = cut ? *cut : received;
    // The copies become the new baseline later; the bounded update's items are what the project
    // itself receives.
    std::vector<std::shared_ptr<MediaItem>> copied = copies(update.projection.items);
    projectName_ = update.name;
    // A whole project begins the master's account afresh: switcher and grid events lost before it (a
    // fall of the link, a stall) will never come, so nothing waits for them, and those numbered before
    // its live state are behind what it shows. Its live state counts as it stands, or, when it carries
    // none, the next one does.
    const bool adopting = update.live && update.live->at > 0;
    if (adopting) {
        adoptWhole(*update.live);
    } else if (update.live) {
        lastEventSeq_.reset();
        adoptNextLive_ = true;
    }
    // A replacement happens when the master asks for it, or when there is no baseline and the open
    // document is not the master's. For the same document with no baseline, the open project
    // becomes the baseline, so only its differences are applied.
    bool replace = update.replaceAll;
    if (!replace && !appliedItems_) {
        if (main_.syncDocId() != update.docId) {
            replace = true;
        } else {
            appliedItems_ = copies(main_.project()->items);
            appliedSettings_ = SyncFieldPolicy::shared(*main_.project()->settings, nullptr);
        }
    }
    if (replace) {
        replaceProject(update, copied);
    } else {
        std::unordered_set<Uuid> changedIds(update.remoteChangedIds.begin(), update.remoteChangedIds.end());
        // The plan compares the previous baseline with the new projection, taking the master's
        // changed ids and settings sections into account.
        std::shared_ptr<DocApplyPlan> plan =
            DocApplyPlanner::plan(*appliedItems_, appliedSettings_.get(), update.projection, update.name, false,
                                  changedIds, update.settingsSections);
        // The baseline moves to this projection only after the plan is made from the old one.
        appliedItems_ = std::move(copied);
        appliedSettings_ = update.projection.settings->clone();
        // A plan with no changes still goes through when the names differ, so a rename alone is
        // applied.
        if (!(plan->isEmpty() && plan->name == main_.project()->name)) {
            main_.syncApply(*plan, masterProgramPositionMs());
            // Only item changes are logged, with counts of added, removed and changed items; the
            // settings sections follow, joined by "/", for example "a/b".
            if (!plan->removed.empty() || !plan->added.empty() || !plan->changed.empty()) {
                std::string line = "alteração do master aplicada: " + std::to_string(plan->added.size()) + " novos, " +
                                   std::to_string(plan->removed.size()) + " removidos, " +
                                   std::to_string(plan->changed.size()) + " alterados";
                if (!plan->settingsSections.empty()) {
                    line += ", ";
                    for (std::size_t i = 0; i < plan->settingsSections.size(); ++i)
                        line += (i ? "/" : "") + plan->settingsSections[i];
                }
                log(line);
            }
            // After the plan is applied, the grid is given the last live values received from the
            // master again.
            reapplyLiveValues();
        }
        // The grid catch-up is done here only on the planning path; on the replacement path,
        // replaceProject applies the whole live state.
        if (adopting && update.live->composition)
            catchUpGrid(*update.live->composition);
    }
    // Every projection refreshes the badges and restarts the 2 s save delay.
    sync_.refreshBadges();
    scheduleSave();
}

void SyncApplier::adoptWhole(const LiveState &live) {
    adoptNextLive_ = false;
    // Both counters take the live event number: applyEvent ignores events at or below
    // adoptedEventSeq_, and reconcileDecks counts later ones as pending.
    lastEventSeq_ = live.eventSeq;
    adoptedEventSeq_ = live.eventSeq;
    // With no grid in the live state no grid sequence is adopted, so applyCompositionEvent filters
    // no grid event.
    adoptedGridSeq_.reset();
    if (live.composition) {
        adoptedGridSeq_ = live.composition->seq;
        follower_.adopt(live.composition->seq);
    }
    // What events applied before it changed is behind this state: the decks need not wait for them.
    lastEventAt_ = 0;
}

void SyncApplier::catchUpGrid(const LiveComposition &grid) {
    // A disabled grid is not caught up. Layers the master does not list are left as they are.
    CompositionEngine &engine = main_.composition();
    if (!engine.isEnabled())
        return;
    const double master = masterNow();
    std::vector<FollowAction> plan;
    for (const LocalLayerState &local : engine.localLayers()) {
        auto found = std::find_if(grid.layers.begin(), grid.layers.end(),
                                  [&](const LiveLayer &layer) { return layer.layerId == local.layerId; });
        if (found == grid.layers.end())
            continue;
        const LiveLayer &layer = *found;
        // What the layer is about to show: a start still waiting for its first picture, else the clip on
        // air.
        if (const std::optional<Uuid> waiting = engine.pendingColumnId(local.layerId)) {
            if (waiting == layer.columnId)
                continue;
        } else if (local.columnId == layer.columnId && (!layer.columnId || local.itemId == layer.itemId)) {
            continue;
        }
        // A master layer with no column means the local layer must be emptied.
        if (!layer.columnId) {
            plan.emplace_back(FollowKind::eject, layer.layerId, std::nullopt, 0);
            continue;
        }
        // An item this computer lacks, marks missing or is still copying is left for a later live
        // state.
        if (!layer.itemId || !itemUsable(*layer.itemId))
            continue;
        const double expected = expectedOf(layer, master);
        plan.emplace_back(FollowKind::start, layer.layerId, layer.columnId, expected);
        // A pause right after the start for the same layer makes carryOut start the clip paused
        // instead of playing it.
        if (!layer.playing || layer.ended)
            plan.emplace_back(FollowKind::pause, layer.layerId, layer.columnId, expected);
    }
    if (plan.empty())
        return;
    // The flag is raised around carryOut so the grid changes are not taken as the operator's.
    main_.setApplyingSync(true);
    carryOut(plan, grid, engine);
    main_.setApplyingSync(false);
}

void SyncApplier::replaceProject(const ProjectionUpdate &update,
                                 const std::vector<std::shared_ptr<MediaItem>> &copied) {
    log("aplicando o projeto inteiro do master: \"" + update.name + "\" (" +
        std::to_string(update.projection.items.size()) + " inputs)");
    // The master's settings are merged into the open project's through SyncFieldPolicy before the
    // new Project is built.
    auto settings = SyncFieldPolicy::merge(*main_.project()->settings, *update.projection.settings, false);
    auto project = std::make_shared<Project>(settings);
    project->name = update.name;
    // The project receives the bounded update's items, while the baseline below gets the separate
    // copies.
    project->items = update.projection.items;
    // The project is loaded under the master's document id and saved at the project copy path
    // named after the master's project.
    main_.syncLoadProject(project, update.docId, sync_.projectCopyPath(update.name));
    appliedItems_ = copied;
    appliedSettings_ = update.projection.settings->clone();
    // Its live state was adopted as the project came in.
    if (update.live && update.live->at > 0)
        applyLive(*update.live);
}

std::optional<std::int64_t> SyncApplier::masterProgramPositionMs() const {
    // Known only after a live state with a program deck that is neither idle nor empty.
    if (!lastLive_)
        return std::nullopt;
    const LiveDeck &program = lastLive_->program;
    if (program.idle || !program.itemId)
        return std::nullopt;
    // Example: 12000 ms sampled at master time 5000, now 5400, playing gives 12400; a negative
    // elapsed time adds nothing.
    double position = program.positionMs;
    if (program.playing) {
        const double elapsed = masterNow() - program.sampledAt;
        if (elapsed >= 0)
            position += elapsed;
    }
    return wholeMsOf(position);
}

void SyncApplier::reapplyLiveValues() {
    CompositionEngine &engine = main_.composition();
    // Needs a live state with a grid and an enabled grid; otherwise nothing is changed.
    if (!lastLive_ || !lastLive_->composition || !engine.isEnabled())
        return;
    main_.setApplyingSync(true);
    engine.applyLiveValues(*lastLive_->composition);
    main_.setApplyingSync(false);
}

bool SyncApplier::isStillCopying(const MediaItem &item) {
    // An item is still copying when its own path is, or, for a composite, when any non-null
    // layer's source is, according to SyncSlate.
    if (SyncSlate::isCopying(item.path))
        return true;
    if (!item.isComposite())
        return false;
    return std::any_of(item.layers.begin(), item.layers.end(),
                       [](const auto &layer) { return layer && SyncSlate::isCopying(layer->get(&LayerData::source)); });
}

bool SyncApplier::itemUsable(const Uuid &id) const {
    // Usable means present in the input list, not missing and not still copying.
    auto found = row(id);
    return found && !found->isMissing() && !isStillCopying(*found->model);
}

// ---- Switcher events -----------------------------------------------------------------------------------

void SyncApplier::applyEvent(const SyncEvent &event, double lateMs) {
    // Events numbered at or below the adopted whole project are already part of what it shows.
    if (adoptedEventSeq_ && event.eventSeq <= *adoptedEventSeq_) {
        log("evento " + event.summary() + " anterior ao projeto inteiro do master já aplicado: ignorado");
        return;
    }
    // The maximum keeps lastEventSeq_ from falling back when an older event arrives after a newer
    // one.
    lastEventSeq_ = std::max(lastEventSeq_.value_or(0), event.eventSeq);
    // The event time starts the quiet period of reconcileDecks, and the program drift controller
    // starts settling from it.
    lastEventAt_ = nowSeconds();
    drift_.settle(lastEventAt_ * 1000, settleMs);
    const double late = clampLate(lateMs);
    SwitcherViewModel &switcher = main_.switcher();
    switch (event.kind) {
    case SyncEventKind::take: {
        // A take of an input this computer lacks is only logged; reconcileDecks later reloads the
        // program from the live state.
        auto item = event.itemId ? row(*event.itemId) : nullptr;
        if (!item) {
            log("take de um input que este computador ainda não tem: o estado ao vivo corrige");
            return;
        }
        // The preview is loaded only when it holds another input; the take then defaults to a cut
        // and to the input's own loop setting.
        if (switcher.preview()->item() != item)
            switcher.loadPreview(item);
        switcher.applyTake(event.effect.value_or(TakeEffect::cut), event.durationMs, event.startPositionMs,
                           event.loop.value_or(item->loop()), late);
        return;
    }
    case SyncEventKind::stop:
        switcher.finishTransitionNow();
        // A dissolve to idle needs a dissolve effect, at least 1 ms of duration, no fade to black
        // and a program that is not idle; any other case stops the program at once.
        if (event.effect == TakeEffect::dissolve && event.durationMs >= 1 && !switcher.isFadedToBlack() &&
            !switcher.isProgramIdle())
            switcher.dissolveToIdle(event.durationMs, late);
        else
            switcher.stopProgramNow();
        return;
    case SyncEventKind::fadeToBlack:
        // Without an explicit value the fade toggles the current state.
        switcher.applyFadeToBlack(event.toBlack.value_or(!switcher.isFadedToBlack()), event.durationMs, late);
        return;
    case SyncEventKind::loopCycle:
        switcher.applyLoopCycle(event.durationMs, event.fadeInMs, late);
        return;
    case SyncEventKind::programEnded:
        // Any running transition is finished before the program is ended.
        switcher.finishTransitionNow();
        switcher.endProgram();
        return;
    case SyncEventKind::overlay: {
        auto item = event.itemId ? row(*event.itemId) : nullptr;
        if (!item)
            return;
        // The time is kept so that for overlayQuietSeconds applyLive does not undo this overlay
        // from an older live state.
        overlayEventAt_[*event.itemId] = nowSeconds();
        // Without an explicit value the overlay toggles.
        main_.applyOverlay(item, event.on.value_or(!item->isOverlay()), late);
        return;
    }
    case SyncEventKind::playPause:
        applyPlayPause(event, late);
        return;
    case SyncEventKind::seek:
        applySeek(event, late);
        return;
    case SyncEventKind::loop:
        // Without an explicit value the loop toggles.
        switcher.applyLoop(event.loop.value_or(!switcher.loop()));
        return;
    }
}

PlayerSlot *SyncApplier::slotOf(const SyncEvent &event) const {
    SwitcherViewModel &switcher = main_.switcher();
    // Any deck other than preview means the program slot.
    return event.deck == SyncDeck::preview ? switcher.preview() : switcher.program();
}

void SyncApplier::applyPlayPause(const SyncEvent &event, double late) {
    PlayerSlot *slot = slotOf(event);
    // An explicit state is applied as it is; without one, the play state is toggled from the
    // composite runtime's state, and with no runtime nothing changes.
    if (event.playing) {
        if (*event.playing)
            slot->play();
        else
            slot->pause();
    } else if (const auto &runtime = slot->composite()) {
        if (runtime->isPlaying())
            slot->pause();
        else
            slot->play();
    }
    if (!event.positionMs || !slot->canSeek())
        return;
    // Lateness is added only when the slot is playing after the change. Example: position 5000,
    // late 120, playing gives 5120; a current position of 5090 is 30 ms off, within 80 ms, so
    // there is no seek.
    const std::int64_t target = wholeMsOf(slot->isPlaying() ? *event.positionMs + late : *event.positionMs);
    const double current = slot->composite() ? double(slot->composite()->livePositionMs()) : double(slot->positionMs());
    if (std::abs(current - double(target)) > 80)
        slot->seek(target);
}

void SyncApplier::applySeek(const SyncEvent &event, double late) {
    PlayerSlot *slot = slotOf(event);
    // A seek needs a position and a slot that can seek; lateness counts only while the slot is
    // playing.
    if (!event.positionMs || !slot->canSeek())
        return;
    slot->seek(wholeMsOf(slot->isPlaying() ? *event.positionMs + late : *event.positionMs));
}

// ---- The live state ------------------------------------------------------------------------------------

void SyncApplier::applyLive(const LiveState &live) {
    // Stored first, because masterProgramPositionMs and reapplyLiveValues read lastLive_.
    lastLive_ = live;
    if (adoptNextLive_) {
        adoptWhole(live);
        if (live.composition)
            catchUpGrid(*live.composition);
    }
    // The first live state sets the event count, so reconcileDecks does not wait for events
    // numbered before it.
    if (!lastEventSeq_)
        lastEventSeq_ = live.eventSeq;
    main_.setApplyingSync(true);
    const double now = nowSeconds();

    // The master lists only inputs away from rest; each is looked up once, not by a walk per input.
    std::unordered_map<Uuid, const LiveInput *> listed;
    listed.reserve(live.inputs.size());
    for (const LiveInput &input : live.inputs)
        listed.emplace(input.itemId, &input);
    // The loop walks a copy of the input list, so changes the calls below make to the list do not
    // disturb the walk.
    for (const auto &vm : std::vector(main_.inputs().items())) {
        auto found = listed.find(vm->model->id);
        // An input the master does not list gets a LiveInput made from its id alone.
        const LiveInput input = found != listed.end() ? *found->second : LiveInput(vm->model->id);
        if (vm->audioOn() != input.audioOn)
            vm->setAudioOn(input.audioOn);
        // Volumes closer than 0.0001 count as equal, so float noise does not cause a set on every
        // live state.
        if (std::abs(vm->volume() - input.volume) > 0.0001)
            vm->setVolume(input.volume);
        if (vm->muted() != input.muted)
            vm->setMuted(input.muted);
        // An input used by a deck is not followed here; the deck code drives it.
        if (vm->deckUsers == 0)
            followInput(*vm, input, now);
        auto overlayAt = overlayEventAt_.find(vm->model->id);
        // Example: an overlay event for the input at 100.0 and now at 100.2 gives 0.2, below 0.3,
        // so the live value waits.
        const double since = now - (overlayAt != overlayEventAt_.end() ? overlayAt->second : 0);
        if (vm->isOverlay() != input.overlay && since > overlayQuietSeconds)
            main_.applyOverlay(vm, input.overlay, 0);
    }

    AudioController &audio = main_.audio();
    // The master volume is compared and set as an int.
    if (audio.volume() != int(live.masterVolume))
        audio.volume.set(int(live.masterVolume));
    if (audio.mute() != live.masterMute)
        audio.mute.set(live.masterMute);

    const double master = masterNow();
    for (const LiveTimer &timer : live.timers) {
        for (const auto &vm : cards::TimerHub::shared()->all()) {
            // Each live timer drives the first timer card whose definition has the same layer id;
            // timers with no match are skipped.
            if (!vm->definition() || vm->definition()->get(&LayerData::id) != timer.layerId)
                continue;
            // A running timer gains the time since it was sampled; a stopped one, or one sampled
            // after now, does not.
            const double elapsed = timer.running && master - timer.sampledAt >= 0 ? master - timer.sampledAt : 0;
            vm->follow(timer.running, timer.elapsedMs + elapsed, timer.visible);
            break;
        }
    }

    OutputsController &outputs = main_.outputs();
    if (outputs.isOutputActive() != live.outputActive)
        outputs.isOutputActive.set(live.outputActive);
    if (outputs.aux && outputs.aux->isActive() != live.auxActive)
        outputs.aux->isActive.set(live.auxActive);
    for (const auto &aux : outputs.auxOutputs()) {
        // Auxiliary outputs without an id, and the main aux output, are skipped here; the main one
        // follows auxActive above.
        if (!aux->id || aux == outputs.aux)
            continue;
        // An extra aux output is active only when its id is listed; with no list they all go off.
        const bool on = live.extraAuxActive && std::find(live.extraAuxActive->begin(), live.extraAuxActive->end(),
                                                         *aux->id) != live.extraAuxActive->end();
        if (aux->isActive() != on)
            aux->isActive.set(on);
    }
    outputs.setProgramTestCard(live.programTestCard.value_or(false));

    if (live.selectedId) {
        InputsController &inputs = main_.inputs();
        const auto &selected = inputs.selectedItem();
        if (!selected || selected->model->id != *live.selectedId)
            if (auto target = row(*live.selectedId)) {
                // quietSelection is raised only for the time of this selection change.
                inputs.quietSelection = true;
                inputs.selectedItem.set(target);
                inputs.quietSelection = false;
            }
    }

    // Recording, then the decks, then the grid; all three run while applyingSync is raised.
    followRecording(live.recording, now);
    reconcileDecks(live, now);
    followComposition(live, now * 1000);
    main_.setApplyingSync(false);
}

void SyncApplier::followInput(MediaItemViewModel &vm, const LiveInput &input, double now) {
    const double nowMs = now * 1000;
    const std::shared_ptr<CompositeRenderer> runtime = vm.runtime();
    const Uuid id = vm.model->id;
    // Without a runtime, timing, position or sample time, only the play state follows.
    if (!runtime || !runtime->timing() || !input.positionMs || !input.sampledAt) {
        if (vm.isInputPlaying() != input.playing)
            vm.togglePlay();
        return;
    }
    const double target = targetOf(*input.positionMs, *input.sampledAt, input.playing, masterNow());
    // A change of play state seeks to the target first and then toggles; a controller is made new
    // when playing starts and dropped when it stops.
    if (input.playing != vm.isInputPlaying()) {
        seekRuntime(*runtime, target);
        vm.togglePlay();
        if (input.playing)
            inputDrift_[id] = newDrift(nowMs);
        else
            inputDrift_.erase(id);
        return;
    }
    // A paused input needs no drift controller and is seeked only beyond 100 ms of error.
    if (!input.playing) {
        inputDrift_.erase(id);
        if (std::abs(double(runtime->livePositionMs()) - target) > pausedToleranceMs)
            seekRuntime(*runtime, target);
        return;
    }
    auto &controller = inputDrift_[id];
    if (!controller)
        controller = newDrift(nowMs);
    controller->frameMs = frameMs();
    const double start = vm.model->inPoint * 1000;
    // In and out points are in seconds; an out point of 0 means the runtime's duration. Example:
    // in 2 s, out 0, duration 10000 ms, looping gives a loop length of 8000 ms.
    const double end = vm.model->outPoint > 0 ? vm.model->outPoint * 1000 : double(runtime->durationMs());
    const double loopLength = vm.model->loop && end - start >= 0 ? end - start : 0;
    DriftSample sample{double(runtime->livePositionMs()), target, true, true, loopLength};
    // The controller decides when the error calls for a seek and where to; the correction is
    // logged with its error and the seek latency.
    if (auto seekTo = controller->update(nowMs, sample)) {
        log(driftLine("posição de " + vm.name(), controller->lastErrorMs(), seekLatency_->ms()));
        seekRuntime(*runtime, *seekTo);
    }
}

void SyncApplier::reconcileDecks(const LiveState &live, double now) {
    // While the grid is enabled the decks are not reconciled.
    if (main_.composition().isEnabled())
        return;
    SwitcherViewModel &switcher = main_.switcher();
    // A live state numbered beyond the last applied event means an event is still on its way.
    // Example: last event 7 and live 8 means wait; with no event yet, any number from 1 waits.
    const bool eventPending = lastEventSeq_ ? live.eventSeq > *lastEventSeq_ : live.eventSeq >= 1;
    if (switcher.isTransitioning() || live.transitioning || eventPending || now - lastEventAt_ <= eventQuietSeconds)
        return;
    const double nowMs = now * 1000;
    const LiveDeck &p = live.program;
    PlayerSlot *program = switcher.program();
    std::optional<double> target;
    // An idle or empty master program brings the local program to a stop when it is not idle.
    if (p.idle || !p.itemId) {
        if (!switcher.isProgramIdle()) {
            log("programa diferente do master (deveria estar na espera): corrigindo");
            switcher.finishTransitionNow();
            switcher.stopProgramNow();
        }
    } else {
        target = targetOf(p.positionMs, p.sampledAt, p.playing, masterNow());
        // A program that is idle or holds another input is reloaded at the target position and
        // play state, and the drift controller settles again.
        if (switcher.isProgramIdle() || !program->item() || program->item()->model->id != *p.itemId) {
            if (auto item = row(*p.itemId)) {
                log("programa diferente do master (" + item->name() + "): corrigindo");
                switcher.reloadProgram(item, wholeMsOf(*target), p.playing);
                drift_.settle(nowMs, settleMs);
            }
        }
    }
    if (live.fadedToBlack != switcher.isFadedToBlack())
        switcher.forceBlack(live.fadedToBlack);
    // The loop follows only while the master's program is not idle.
    if (!p.idle && p.loop != switcher.loop())
        switcher.applyLoop(p.loop);

    const LiveDeck &v = live.preview;
    PlayerSlot *preview = switcher.preview();
    // With no preview on the master, the local preview is unloaded unless its input is on program;
    // a missing input is never loaded.
    if (!v.itemId) {
        if (preview->item() && !preview->item()->isProgram())
            preview->unload();
    } else if (!preview->item() || preview->item()->model->id != *v.itemId) {
        if (auto item = row(*v.itemId); item && !item->isMissing())
            switcher.loadPreview(item);
    }
    followPreview(live, now);

    const std::optional<Uuid> slotItem =
        program->item() ? std::optional<Uuid>(program->item()->model->id) : std::nullopt;
    const auto &runtime = program->composite();
    // Play state and drift are followed only when the program holds the master's input and has a
    // runtime.
    if (switcher.isProgramIdle() || slotItem != p.itemId || !runtime)
        return;
    if (program->isPlaying() != p.playing) {
        if (p.playing)
            program->play();
        else
            program->pause();
    }
    if (!runtime->timing() || !target)
        return;
    if (p.playing) {
        // The loop length comes from the slot's in and out points when the switcher loops, and is
        // 0 otherwise.
        const double loopLength =
            switcher.loop() ? double(std::max<std::int64_t>(0, program->endMs() - program->inMs())) : 0;
        drift_.frameMs = frameMs();
        DriftSample sample{double(runtime->livePositionMs()), *target, true, true, loopLength};
        if (auto seekTo = drift_.update(nowMs, sample)) {
            log(driftLine("posição do programa", drift_.lastErrorMs(), seekLatency_->ms()));
            program->seek(wholeMsOf(*seekTo));
        }
    } else if (std::abs(double(runtime->livePositionMs()) - *target) > pausedToleranceMs) {
        program->seek(wholeMsOf(*target));
    }
}

void SyncApplier::followPreview(const LiveState &live, double now) {
    const LiveDeck &v = live.preview;
    SwitcherViewModel &switcher = main_.switcher();
    PlayerSlot *slot = switcher.preview();
    if (!v.itemId || !slot->item() || slot->item()->model->id != *v.itemId)
        return;
    // When the preview's input is also on program, the program's following covers it.
    if (switcher.program()->item() == slot->item() && !switcher.isProgramIdle())
        return;
    const auto &runtime = slot->composite();
    if (!runtime || !runtime->timing() || v.sampledAt <= 0)
        return;
    const double nowMs = now * 1000;
    const double target = targetOf(v.positionMs, v.sampledAt, v.playing, masterNow());
    // On a new preview item the slot seeks once if more than 100 ms away, and the preview drift
    // controller starts settling.
    if (previewDriftItem_ != v.itemId) {
        previewDriftItem_ = v.itemId;
        if (std::abs(double(runtime->livePositionMs()) - target) > pausedToleranceMs)
            slot->seek(wholeMsOf(target));
        previewDrift_.settle(nowMs, settleMs);
    }
    if (slot->isPlaying() != v.playing) {
        if (v.playing)
            slot->play();
        else
            slot->pause();
    }
    const double position = double(runtime->livePositionMs());
    if (!v.playing) {
        if (std::abs(position - target) > pausedToleranceMs)
            slot->seek(wholeMsOf(target));
        return;
    }
    // The preview loops when preview auto play is on or when its input loops.
    const bool loops = switcher.transition()->previewAutoPlay || slot->item()->loop();
    const double loopLength = loops ? double(std::max<std::int64_t>(0, slot->endMs() - slot->inMs())) : 0;
    previewDrift_.frameMs = frameMs();
    if (auto seekTo = previewDrift_.update(nowMs, DriftSample{position, target, true, true, loopLength})) {
        log(driftLine("posição do preview", previewDrift_.lastErrorMs(), seekLatency_->ms()));
        slot->seek(wholeMsOf(*seekTo));
    }
}

// ---- The grid, recording along and preferences ----------------------------------------------------------

void SyncApplier::followComposition(const LiveState &live, double nowMs) {
    CompositionEngine &engine = main_.composition();
    // A disabled grid or a live state with no grid ends following and clears the error timer.
    if (!live.composition || !engine.isEnabled()) {
        following_ = false;
        compositionOffSince_.reset();
        return;
    }
    const LiveComposition &grid = *live.composition;
    engine.applyLiveValues(grid);
    const double master = masterNow();
    const std::vector<LocalLayerState> locals = engine.localLayers();
    for (const LiveLayer &layer : grid.layers) {
        if (!layer.columnId)
            continue;
        auto local = std::find_if(locals.begin(), locals.end(),
                                  [&](const LocalLayerState &state) { return state.layerId == layer.layerId; });
        // The clock is adopted only for a layer showing the same column and item as the master,
        // with a player whose clip is current and whose clock runs.
        if (local == locals.end() || local->columnId != layer.columnId || local->itemId != layer.itemId)
            continue;
        const auto &players = engine.players();
        auto player = std::find_if(players.begin(), players.end(),
                                   [&](const auto &candidate) { return candidate->layerId == layer.layerId; });
        if (player == players.end() || !(*player)->current || !(*player)->clock.running())
            continue;
        LayerClock &clock = (*player)->clock;
        const double t = Clock::seconds() * 1000;
        // The local time at which the master sampled: now minus the master's age of the sample.
        // Example: t 50000 and an age of 30 gives 49970.
        const double sampled = master - layer.sampledAt >= 0 ? t - (master - layer.sampledAt) : t;
        // A loop count no clip reaches is a forged one: kept where counting on cannot overflow.
        if (sampled >= clock.startedAtMs() + 100 && !clock.nearLoopPoint())
            clock.adopt(t, std::max(0.0, master - layer.startedAt), std::clamp<std::int64_t>(layer.loops, 0, maxLoops));
    }
    follower_.frameMs = frameMs();
    const bool fine = main_.appSettings().syncFineCorrection;
    // Fine correction makes the follower act from 1 frame or 20 ms, otherwise from 2 frames or 40
    // ms.
    follower_.thresholdFrames = fine ? 1 : 2;
    follower_.minThresholdMs = fine ? 20 : 40;
    const std::vector<FollowAction> plan =
        follower_.plan(grid, locals, master, nowMs, [this](const Uuid &id) { return itemUsable(id); });
    following_ = true;
    carryOut(plan, grid, engine);
    // compositionOffSince_ keeps the time at which the largest layer error first went over 3
    // frames, for example over 120 ms at 40 ms per frame, and is cleared once errors fall back.
    if (follower_.maxAbsErrorMs() > 3 * follower_.frameMs) {
        if (!compositionOffSince_)
            compositionOffSince_ = nowMs;
    } else {
        compositionOffSince_.reset();
    }
}

void SyncApplier::carryOut(const std::vector<FollowAction> &plan, const LiveComposition &grid,
                           CompositionControl &control) {
    // A layer is named by its 1-based place in the master's list, or 0 when the master does not
    // list it.
    auto layerText = [&grid](const Uuid &layerId) {
        auto found = std::find_if(grid.layers.begin(), grid.layers.end(),
                                  [&](const LiveLayer &layer) { return layer.layerId == layerId; });
        return "camada " + std::to_string(found == grid.layers.end() ? 0 : found - grid.layers.begin() + 1);
    };
    for (std::size_t i = 0; i < plan.size(); ++i) {
        const FollowAction &action = plan[i];
        switch (action.kind) {
        case FollowKind::start: {
            // A pause of the same layer right after the start means the clip stands paused.
            const bool paused =
                i + 1 < plan.size() && plan[i + 1].kind == FollowKind::pause && plan[i + 1].layerId == action.layerId;
            if (paused)
                ++i;
            log(layerText(action.layerId) + " diferente do master: corrigindo");
            // startRemote returns an error text when the start fails, and it is logged.
            if (auto error = control.startRemote(action.layerId, action.columnId, action.positionMs, !paused))
                log(layerText(action.layerId) + ": " + *error);
            break;
        }
        case FollowKind::eject:
            log(layerText(action.layerId) + " deveria estar vazia: corrigindo");
            control.ejectRemote(action.layerId);
            break;
        case FollowKind::seek: {
            auto error = follower_.errors().find(action.layerId);
            // Whole milliseconds towards zero; a master's absurd position must not overflow the text.
            const double ms = error == follower_.errors().end() ? 0 : std::clamp(error->second, -9e15, 9e15);
            log(layerText(action.layerId) + " " + std::to_string(std::int64_t(ms)) + " ms fora do master: corrigindo");
            control.seekRemote(action.layerId, action.positionMs);
            break;
        }
        case FollowKind::play:
        case FollowKind::pause:
            // Play and pause both map to setPlayingRemote.
            control.setPlayingRemote(action.layerId, action.kind == FollowKind::play);
            break;
        }
    }
}

void SyncApplier::applyCompositionEvent(const CompositionEventBody &body, double lateMs) {
    // Grid events at or below the adopted sequence are part of the whole project already applied.
    if (adoptedGridSeq_ && body.seq <= *adoptedGridSeq_) {
        log("composição " + body.action + " do master (seq " + std::to_string(body.seq) +
            ") anterior ao projeto inteiro já aplicado: ignorada");
        return;
    }
    double late = lateMs;
    // When a master clock is known, lateness is measured from the event's own time rather than
    // taken from the caller; both are clamped to [0, 5000].
    if (sync_.engine() && sync_.engine()->hasMasterClock())
        late = sync_.engine()->masterNow() - body.at;
    // The follower is told of the event before it is applied.
    follower_.noteEvent(body, nowSeconds() * 1000);
    main_.setApplyingSync(true);
    if (auto error = main_.composition().applyRemote(body, clampLate(late)))
        log("composição " + body.action + " do master (seq " + std::to_string(body.seq) + "): " + *error);
    main_.setApplyingSync(false);
}

void SyncApplier::followRecording(bool recording, double now) {
    const SyncSettings &settings = *sync_.settings();
    EncodingViewModel &encoding = main_.encoding();
    // Following the recording needs the setting to be on and the encoder not busy.
    if (!settings.recordWithMaster || encoding.recordBusy())
        return;
    if (recording) {
        // Example: an attempt at 100 s waits until 110 s before another, whether it succeeded or
        // not.
        if (encoding.isRecording() || now < recordRetryAt_)
            return;
        recordRetryAt_ = now + recordRetrySeconds;
        // The flag marks a recording begun by this follow, so only such a recording is stopped
        // when the master stops; one the operator started is left running.
        recordingAlong_ = true;
        std::optional<std::string> folder;
        if (!settings.recordFolder.empty())
            folder = settings.recordFolder;
        std::weak_ptr<bool> alive = alive_;
        // The completion may come after the applier is gone; the weak_ptr check makes it return
        // then.
        auto done = [this, alive](bool started) {
            if (!alive.lock())
                return;
            if (started)
                log("gravando junto com o master");
            else
                log("não foi possível gravar junto com o master: " + main_.encoding().recordError().value_or("?"));
        };
        // A refusal text means no start was attempted, and it is logged at once.
        if (auto refusal = encoding.startRecord(false, folder, "_SLAVE", done))
            log("não foi possível gravar junto com o master: " + *refusal);
    } else if (encoding.isRecording() && recordingAlong_) {
        recordingAlong_ = false;
        encoding.stopRecord();
    }
}

void SyncApplier::applyOperatorPrefs(const OperatorPrefsBody &prefs) {
    AppSettings &settings = main_.appSettings();
    std::vector<std::string> labels;
    // Each preference is applied only when present and different from the current value, and each
    // change adds a label to the log line.
    if (prefs.showRecordWarning && *prefs.showRecordWarning != main_.showRecordWarning()) {
        main_.setShowRecordWarning(*prefs.showRecordWarning);
        labels.push_back("aviso de gravação");
    }
    if (prefs.checkForUpdates && *prefs.checkForUpdates != settings.checkForUpdates) {
        settings.checkForUpdates = *prefs.checkForUpdates;
        // Update checks and shortcuts are persisted through SettingsService; the record warning
        // goes through the main controller.
        SettingsService::save(settings);
        labels.push_back("aviso de versão nova");
    }
    // Grid preferences apply only while a grid view model exists; an empty cell size is ignored.
    if (CompositionViewModel *grid = main_.compositionViewModel()) {
        if (prefs.compositionClickFires && *prefs.compositionClickFires != grid->clickFires()) {
            grid->setClickFires(*prefs.compositionClickFires);
            labels.push_back("clique simples");
        }
        if (prefs.compositionCellSize && !prefs.compositionCellSize->empty() &&
            *prefs.compositionCellSize != grid->cellSize()) {
            grid->setCellSize(*prefs.compositionCellSize);
            labels.push_back("tamanho das células");
        }
    }
    if (prefs.shortcuts) {
        const auto current = settings.shortcuts.value_or(std::map<std::string, std::string>());
        if (*prefs.shortcuts != current) {
            // An empty shortcut map is stored as none, and shortcuts are reloaded when a reload
            // function is set.
            settings.shortcuts = prefs.shortcuts->empty() ? std::nullopt : prefs.shortcuts;
            SettingsService::save(settings);
            if (sync_.reloadShortcuts)
                sync_.reloadShortcuts();
            labels.push_back("atalhos");
        }
    }
    // With nothing changed nothing is logged.
    if (labels.empty())
        return;
    std::string line = "preferências do master: ";
    for (std::size_t i = 0; i < labels.size(); ++i)
        line += (i ? ", " : "") + labels[i];
    log(line);
}

} // namespace dorv
