/*
 * Gives the sync feature the main controller's parts and state, and carries out a slave's taking
 * over of a master's project. Loading a whole project and applying a change plan both raise the
 * controller's `applyingSync` flag around the work, so `markDirty` ignores the resulting edits,
 * and then ask for the undo history to be reset. Overlay events set a row's overlay state and,
 * when they arrive late, move its opacity on by the share of the fade already elapsed. The quiet
 * save writes the master's project copy and records it as the current, unchanged, recent project.
 */
#include "SarvondelStudio/main/MainSyncHost.h"

#include "DorvCore/model/OutputSettings.h"
#include "DorvCore/model/Project.h"
#include "DorvCore/projectfile/ProjectSerializer.h"
#include "DorvCore/syncdoc/DocApplyPlanner.h"
#include "DorvCore/syncdoc/SyncFieldPolicy.h"
#include "SarvondelStudio/audio/AudioController.h"
#include "SarvondelStudio/foundation/AppSettings.h"
#include "SarvondelStudio/foundation/SettingsService.h"
#include "SarvondelStudio/grid/CompositionEngine.h"
#include "SarvondelStudio/main/MainViewModel.h"
#include "SarvondelStudio/medialist/InputsController.h"
#include "SarvondelStudio/medialist/MediaItemViewModel.h"
#include "SarvondelStudio/outputs/OutputsController.h"
#include "SarvondelStudio/project/ProjectController.h"
#include "SarvondelStudio/render/LayerStatus.h"
#include "SarvondelStudio/switcher/SwitcherViewModel.h"
#include "SarvondelStudio/sync/SyncViewModel.h"

#include <QApplication>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace dorv {

AppSettings &MainSyncHost::appSettings() {
    return main_.appSettings;
}

std::shared_ptr<Project> MainSyncHost::project() const {
    return main_.project();
}

SwitcherViewModel &MainSyncHost::switcher() {
    return *main_.switcher;
}

CompositionEngine &MainSyncHost::composition() {
    return *main_.composition;
}

CompositionViewModel *MainSyncHost::compositionViewModel() {
    return main_.compositionVM.get();
}

EncodingViewModel &MainSyncHost::encoding() {
    return *main_.encoding;
}

InputsController &MainSyncHost::inputs() {
    return main_.inputs();
}

OutputsController &MainSyncHost::outputs() {
    return main_.outputs();
}

AudioController &MainSyncHost::audio() {
    return main_.audio();
}

Uuid MainSyncHost::syncDocId() const {
    return main_.document().syncDocId;
}

bool MainSyncHost::applyingSync() const {
    return main_.applyingSync;
}

void MainSyncHost::setApplyingSync(bool on) {
    main_.applyingSync = on;
}

std::string MainSyncHost::statusText() const {
    return main_.statusText();
}

void MainSyncHost::setStatusText(const std::string &text) {
    main_.statusText.set(text);
}

int MainSyncHost::fadeMs() const {
    return main_.document().show.fadeMs();
}

double MainSyncHost::canvasWidth() const {
    return main_.document().canvasWidth();
}

double MainSyncHost::canvasHeight() const {
    return main_.document().canvasHeight();
}

bool MainSyncHost::confirmDiscard() {
    return main_.document().confirmDiscard();
}

FrameRateChoice MainSyncHost::outputFrameRate() const {
    return main_.document().show.outputFrameRate();
}

bool MainSyncHost::showRecordWarning() const {
    return main_.document().show.showRecordWarning();
}

void MainSyncHost::setShowRecordWarning(bool on) {
    main_.document().show.showRecordWarning.set(on);
}

std::function<bool()> MainSyncHost::onAirProvider() {
    // The engine's thread may outlive the controller by a moment at quit: it reads the shared flag only.
    std::weak_ptr<std::atomic<bool>> flag = main_.onAirFlag;
    // The returned function holds the flag only weakly and answers false once the flag has been
    // freed.
    return [flag] {
        auto held = flag.lock();
        return held && held->load();
    };
}

void MainSyncHost::syncLinkChanged() {
    main_.syncLinkChanged();
}

void MainSyncHost::requestAttention() {
    // The active window is preferred; otherwise the first visible plain top-level window; with
    // neither, nothing happens. A duration of 0 makes Qt keep alerting until the window is
    // activated.
    QWidget *window = QApplication::activeWindow();
    if (!window)
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (widget->isVisible() && widget->windowType() == Qt::Window) {
                window = widget;
                break;
            }
    if (window)
        QApplication::alert(window, 0);
}

// ---- Taking over the master's project ------------------------------------------------------------------

void MainSyncHost::syncLoadProject(std::shared_ptr<Project> project, const Uuid &docId,
                                   const std::optional<std::string> &path) {
    ProjectController &document = main_.document();
    main_.applyingSync = true;
    // The canvas size is read before `project` is moved into the loader, which leaves it empty.
    const auto size = project->settings->output->canvasSize();
    const int width = int(size.width), height = int(size.height);
    document.loadProjectIntoUi(std::move(project), path, ProjectController::LoadMode::sync);
    document.syncDocId = docId;
    // Compared as whole numbers: a project canvas of 1920.0 × 1080.0 against a document at 1920 ×
    // 1080 applies nothing.
    if (width != int(document.canvasWidth()) || height != int(document.canvasHeight()))
        document.applyCanvas(width, height, false);
    // The flag is lowered before the history reset is requested.
    main_.applyingSync = false;
    document.resetHistoryLater();
}

void MainSyncHost::syncApply(const DocApplyPlan &plan, std::optional<std::int64_t> programPositionMs) {
    // The partner's legacy state is read once; the merge below combines local and remote settings
    // under the field policy for that state.
    const bool legacy = main_.sync().status().partnerLegacy;
    main_.applyingSync = true;
    main_.document().applyDocPlan(plan, programPositionMs,
                                  [this, legacy](const std::shared_ptr<ProjectSettings> &remote) {
                                      return SyncFieldPolicy::merge(*main_.project()->settings, *remote, legacy);
                                  });
    main_.applyingSync = false;
    main_.document().resetHistoryLater();
}

void MainSyncHost::applyOverlay(const std::shared_ptr<MediaItemViewModel> &row, bool on, double lateMs) {
    if (row->isOverlay() != on)
        row->setIsOverlay(on);
    // A late time of zero, below zero or NaN only sets the overlay flag.
    if (!(lateMs > 0))
        return;
    const auto &states = main_.inputs().overlayStates;
    auto state = std::find_if(states.begin(), states.end(), [&](const auto &s) { return s->item == row; });
    // A row without an overlay state keeps only its flag.
    if (state == states.end())
        return;
    // A fade under 16 ms counts as 16. For example, 250 ms late on a 1000 ms fade gives a step of
    // 0.25, taking opacity 0.5 to 0.75 when turning on; the result is held within 0 to 1.
    const double step = lateMs / std::max(16.0, double(main_.document().show.fadeMs()));
    double opacity = (*state)->opacityValue.wrapped();
    opacity = on ? std::min(1.0, opacity + step) : std::max(0.0, opacity - step);
    (*state)->opacityValue.setWrapped(opacity);
}

void MainSyncHost::syncSaveQuietly(const std::string &path) {
    // A project with no items is not saved.
    if (main_.project()->items.empty())
        return;
    // A failure creating folders, collecting settings or writing shows the save-failed text with
    // the error and returns before the path or the dirty flag change.
    try {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        // Settings are collected from the controllers before writing so the file holds what the
        // operator's screens hold.
        main_.document().collectSettings();
        ProjectSerializer::save(*main_.project(), path);
    } catch (const std::exception &error) {
        main_.statusText.set(saveFailedText + std::string(error.what()));
        return;
    }
    AppSettings &settings = main_.appSettings;
    // The recent list and settings are written only when the path is new to the controller or to
    // the last-project setting; a failed settings write is shown but does not stop the path from
    // being taken.
    if (main_.projectPath() != path || settings.lastProjectPath != path) {
        SettingsService::addRecent(settings, path);
        if (auto failure = SettingsService::save(settings))
            main_.statusText.set(*failure);
    }
    main_.projectPath.set(path);
    main_.isDirty.set(false);
}

} // namespace dorv
