// Whole-project undo and redo, and the one path that brings the running application to a planned
// state (undo steps and a sync master's changes alike).
#include "SarvondelStudio/project/ProjectController.h"

#include "DorvCore/composition/CompositionSettings.h"
#include "DorvCore/model/Project.h"
#include "DorvCore/projectfile/ProjectHistoryText.h"
#include "DorvCore/projectfile/ProjectState.h"
#include "DorvCore/syncdoc/DocApplyPlanner.h"
#include "SarvondelStudio/foundation/Log.h"
#include "SarvondelStudio/medialist/MediaItemViewModel.h"
#include "SarvondelStudio/project/ProjectHost.h"
#include "SarvondelStudio/switcher/PlayerSlot.h"
#include "SarvondelStudio/switcher/SwitcherViewModel.h"

#include <QTimer>

#include <algorithm>
#include <vector>

namespace dorv {

namespace {

// A burst of edits less than 500 ms apart records one history step, captured after the last of
// them.
constexpr int historyDebounceMs = 500;

} // namespace

// May throw when the settings cannot be copied; every caller catches and logs or reports the
// failure.
std::shared_ptr<const ProjectState> ProjectController::captureState() const {
    return ProjectState::capture(project()->items, *project()->settings);
}

// The single-shot timer is created on the first call. Each later call restarts it, so recording
// waits for a quiet interval.
void ProjectController::noteHistoryChange() {
    if (!historyTimer) {
        historyTimer = std::make_unique<QTimer>();
        historyTimer->setSingleShot(true);
        historyTimer->setInterval(historyDebounceMs);
        QObject::connect(historyTimer.get(), &QTimer::timeout, [this] { flushHistory(); });
    }
    historyTimer->start();
}

// Stopping the timer first keeps a direct call from recording a second time when the timer would
// later fire. A pending reset makes this capture the new base instead of an undo step.
void ProjectController::flushHistory() {
    if (historyTimer)
        historyTimer->stop();
    std::shared_ptr<const ProjectState> state;
    try {
        state = captureState();
    } catch (const std::exception &error) {
        // Settings that cannot be copied leave the history as it was rather than recording a wrong state.
        Log::write("app.log", "undo: project state not captured: " + std::string(error.what()));
        return;
    }
    if (historyResetPending) {
        historyResetPending = false;
        history.reset(std::move(state));
    } else {
        history.record(std::move(state));
    }
}

// The reset waits out the same debounce, so changes that arrive before it fires end up in the new
// base rather than in steps.
void ProjectController::resetHistoryLater() {
    historyResetPending = true;
    noteHistoryChange();
}

// An immediate reset cancels both a pending flush and a pending deferred reset.
void ProjectController::resetHistory() {
    if (historyTimer)
        historyTimer->stop();
    historyResetPending = false;
    try {
        history.reset(captureState());
    } catch (const std::exception &error) {
        Log::write("app.log", "undo: project state not captured: " + std::string(error.what()));
    }
}

// Refused on a locked sync slave. Otherwise pending edits are recorded first, the target state is
// restored into a planned result and its differing settings sections are listed. Removals that
// take inputs off air need the operator's consent. The current state is then handed to history
// before the plan is applied. Every failure before history.undo or redo leaves both history and
// project untouched.
void ProjectController::stepHistory(bool undo) {
    if (host_.isSlaveLocked()) {
        statusText.set(host_.slaveRefusal());
        return;
    }
    // Pending live grid values are committed here once the grid engine joins the controller.
    flushHistory();
    auto target = undo ? history.undoTarget() : history.redoTarget();
    if (!target) {
        statusText.set(ProjectHistoryText::nothing(undo));
        return;
    }
    std::string label = undo ? history.undoLabel() : history.redoLabel();

    std::shared_ptr<ProjectionResult> next;
    std::shared_ptr<DocApplyPlan> plan;
    try {
        // Restoring and planning can throw; the status line then reports the failure and nothing
        // has changed yet.
        next = target->restore(project()->items, *project()->settings);
        auto sections = ProjectState::otherSections(*project()->settings, *next->settings);
        plan = DocApplyPlanner::plan(project()->items, project()->settings.get(), *next, project()->name, false, {},
                                     sections);
    } catch (const std::exception &error) {
        statusText.set(std::string(undo ? "Não foi possível desfazer: " : "Não foi possível refazer: ") + error.what());
        return;
    }

    // Removed inputs that are on program or shown as an overlay need the operator's consent.
    // Without an asker callback the step is cancelled.
    std::vector<std::string> onAir;
    for (const auto &id : plan->removed)
        if (auto row = host_.rowOf(id); row && (row->isProgram() || row->isOverlay()))
            onAir.push_back(row->name());
    if (!onAir.empty()) {
        if (!asker.takeOffAir || !asker.takeOffAir(ProjectHistoryText::takesOffAir(undo, label, onAir)))
            return;
    }

    // The state handed to history is captured just before applying, so the opposite step can
    // return to it.
    std::shared_ptr<const ProjectState> now;
    try {
        now = captureState();
    } catch (const std::exception &error) {
        statusText.set(std::string(undo ? "Não foi possível desfazer: " : "Não foi possível refazer: ") + error.what());
        return;
    }
    if (undo)
        history.undo(std::move(now));
    else
        history.redo(std::move(now));
    // The settings mapper returns the restored settings unchanged. Sections the plan does not name
    // are still kept local by applySharedSettings.
    applyDocPlan(*plan, std::nullopt, [](const std::shared_ptr<ProjectSettings> &settings) { return settings; });
    try {
        // History is settled with the state as it stands after applying. A failed capture is only
        // logged, because the step has already been applied.
        history.settle(captureState());
    } catch (const std::exception &error) {
        Log::write("app.log", "undo: project state not captured: " + std::string(error.what()));
    }
    host_.markDirty();
    statusText.set(ProjectHistoryText::done(undo, label));
}

// Detaches one input from everything that refers to it, in order: composition, then switcher,
// selection, row list, project items, and finally the row itself. An on-air program first has its
// transition finished and is stopped at once. A row that is only on preview is unloaded. An
// unknown id does nothing.
void ProjectController::removePlannedInput(const Uuid &id) {
    auto row = host_.rowOf(id);
    if (!row)
        return;
    host_.removeFromComposition(id);
    if (switcher) {
        if (switcher->program()->item() == row && !switcher->isProgramIdle()) {
            switcher->finishTransitionNow();
            switcher->stopProgramNow();
        }
        if (switcher->preview()->item() == row)
            switcher->preview()->unload();
    }
    if (host_.selectedItem() == row)
        host_.clearSelectionQuietly();
    auto rows = host_.rows();
    rows.erase(std::find(rows.begin(), rows.end(), row));
    host_.setRows(std::move(rows));
    // Items are removed from the model list by id; null entries are skipped rather than matched.
    std::erase_if(project()->items, [&](const std::shared_ptr<MediaItem> &item) { return item && item->id == id; });
    host_.detach(row);
}

// Steps run in a fixed order: removals first, then the new order and new rows, then item changes,
// settings, name, the items-changed notice, and the canvas last. Removing first keeps a removed
// row from being reused by the reorder. The canvas comes last so it sees the final settings and
// rows.
void ProjectController::applyDocPlan(const DocApplyPlan &plan, std::optional<std::int64_t> programPositionMs,
                                     const PlanSettings &settings) {
    for (const auto &id : plan.removed)
        removePlannedInput(id);

    // Rows are rebuilt in the plan's order. An existing row is reused by id, and only unknown ids
    // get a new row. While new rows are made, the host's policy grid is the plan's composition,
    // then it is cleared again.
    if (plan.orderChanged) {
        std::unordered_map<Uuid, std::shared_ptr<MediaItemViewModel>> current;
        for (const auto &row : host_.rows())
            current.try_emplace(row->id(), row);
        if (plan.settings)
            host_.setPolicyGrid(plan.settings->composition);
        std::vector<std::shared_ptr<MediaItemViewModel>> rows;
        rows.reserve(plan.items.size());
        for (const auto &item : plan.items) {
            if (!item)
                continue;
            if (auto found = current.find(item->id); found != current.end()) {
                rows.push_back(found->second);
                continue;
            }
            auto row = host_.makeRow(item);
            host_.applyRuntimePolicy(*row, nullptr);
            host_.attachTokensOnly(row);
            if (needsProbe(*item))
                host_.probeInput(row);
            rows.push_back(std::move(row));
        }
        host_.setPolicyGrid(std::nullopt);
        std::vector<std::shared_ptr<MediaItem>> models;
        models.reserve(rows.size());
        for (const auto &row : rows)
            models.push_back(row->model);
        host_.setRows(std::move(rows));
        // The model list is rebuilt from the rows, so items and rows end up in the same order.
        project()->items = std::move(models);
    }

    // A changed item without a row here is skipped.
    for (const auto &update : plan.changed)
        if (auto row = update.item ? host_.rowOf(update.item->id) : nullptr)
            syncUpdate(row, update, programPositionMs);

    std::optional<std::pair<int, int>> canvas;
    // The mapper may return null, which skips the settings and leaves the canvas alone.
    if (plan.settings)
        if (auto applied = settings(plan.settings))
            canvas = applySharedSettings(applied, plan.settingsSections);

    if (!plan.name.empty() && plan.name != project()->name)
        project()->name = plan.name;

    host_.itemsChanged();
    if (canvas)
        applyCanvas(canvas->first, canvas->second, false);
}

} // namespace dorv
