// Binding a project to the running application, and the on-air record that a project keeps between
// runs.
#include "SarvondelStudio/project/ProjectController.h"

#include "DorvCore/composition/CompositionSettings.h"
#include "DorvCore/model/CompositeCanvas.h"
#include "DorvCore/model/LayoutState.h"
#include "DorvCore/model/Project.h"
#include "DorvCore/model/ProjectMode.h"
#include "DorvCore/model/SessionState.h"
#include "DorvCore/syncdoc/SyncSlate.h"
#include "SarvondelStudio/audio/AudioMixerViewModel.h"
#include "SarvondelStudio/encoding/EncodingViewModel.h"
#include "SarvondelStudio/foundation/AppSettings.h"
#include "SarvondelStudio/foundation/SettingsService.h"
#include "SarvondelStudio/grid/CompositionEngine.h"
#include "SarvondelStudio/medialist/MediaItemViewModel.h"
#include "SarvondelStudio/project/ProjectHost.h"
#include "SarvondelStudio/switcher/PlayerSlot.h"
#include "SarvondelStudio/switcher/SwitcherViewModel.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <unordered_set>

namespace dorv {

void ProjectController::loadProjectIntoUi(std::shared_ptr<Project> next, const std::optional<std::string> &path,
                                          LoadMode mode, const ProjectSerializer::ReadReport &skipped) {
    // The show settings observers write without marking the project while values are copied in.
    loading = true;

    // The decks stop. A slave clears its program at once; the operator's own load stops with the usual
    // transition but completes it now, so nothing of the old show plays on and the saved PROGRAM of the new
    // one can go to air (a take is ignored while a transition runs).
    if (mode == LoadMode::sync) {
        switcher->finishTransitionNow();
        switcher->stopProgramNow();
    } else {
        switcher->finishTransitionNow();
        switcher->stop(SyncEventCause::operator_);
        switcher->finishTransitionNow();
    }
    // PREVIEW is emptied.
    switcher->preview()->unload();
    // The grid forgets its players, batches and runtimes.
    composition->reset();

    // The old inputs leave; the selection is cleared quietly.
    host_.clearInputs();

    // The new project.
    project.set(std::move(next));
    projectPath.set(path);
    fileHasSkippedParts_ = skipped.skippedAnything();
    noteFileState(path);
    ProjectSettings &s = *project()->settings;

    // The process-wide canvas.
    OutputSettings::Size canvas = s.output->canvasSize();
    CompositeCanvas::set(canvas.width, canvas.height);

    // The mode and the grid agree.
    if (mode == LoadMode::local)
        ProjectMode::fix(s);
    // The grid engine takes the project's grid, or none.
    composition->bind(s.composition, false);

    // One row per input, in project order.
    std::vector<std::shared_ptr<MediaItemViewModel>> rows;
    rows.reserve(project()->items.size());
    for (const std::shared_ptr<MediaItem> &item : project()->items)
        rows.push_back(host_.makeRow(item));
    host_.setRows(rows);
    // The grid's cells are read once for the whole list.
    std::unordered_set<Uuid> cells = host_.policyCellIds();
    for (const std::shared_ptr<MediaItemViewModel> &row : rows) {
        host_.applyRuntimePolicy(*row, &cells);
        host_.attachTokensOnly(row);
        const MediaItem &item = *row->model;
        if (!item.isFileBacked() || SyncSlate::isSlate(item.path))
            continue;
        std::error_code ignored;
        bool probed = item.thumbnailPath && std::filesystem::exists(*item.thumbnailPath, ignored) && item.duration != 0;
        if (!probed)
            host_.probeInput(row);
    }
    // Thumbnails, timers, overlays, next texts, deck audio and sync follow the new list.
    host_.itemsChanged();

    // A new document identity; streams kept in the application settings move into the first project
    // opened without its own. The settings keep them until that project reaches its file: a project
    // replaced unsaved takes no stream key with it.
    bool movedStreams = false;
    streamsAwaitSave_ = false;
    if (mode == LoadMode::local) {
        syncDocId = Uuid::random();
        if (!s.encoding->hasConfiguredStream() && appSettings.encoding && appSettings.encoding->hasConfiguredStream()) {
            if (std::optional<EncodingSettings> copy = appSettings.encoding->clone()) {
                s.encoding = std::make_shared<EncodingSettings>(std::move(*copy));
                movedStreams = streamsAwaitSave_ = true;
            }
        }
    }

    // The observable controls take the project's values through their observers.
    host_.loadShowSettings(s, mode == LoadMode::local);

    // The switcher reads the project's transition and audio sections.
    switcher->setTransition(s.transition);
    switcher->setAudio(s.audio);
    switcher->applyAudio();
    // The mixer takes the project's mixer section; its master bus plays on the chosen device.
    if (mixer) {
        mixer->load(s.mixer);
        mixer->setMasterDevice(host_.selectedAudioDevice());
    }

    // The project frame rate (the NTSC flag only counts on 30 and 60).
    show.outputFrameRate.set(FrameRateChoice(s.output->frameRate, s.output->frameRateNtsc));

    // Bound: clean, and the first auto-save no earlier than one interval from now.
    loading = false;
    isDirty.set(false);
    host_.outputs().outputSettingsChanged();
    refreshCanvasState();
    host_.outputs().outputsFollowProject();
    lastSaveDate = Clock::now();
    autoSavePending = false;

    if (mode == LoadMode::sync) {
        resetHistory();
        statusText.set("Projeto do master carregado: " + project()->name);
    } else {
        if (s.layout && applyLayout)
            applyLayout(*s.layout);
        restoreSession(s.session);
        isDirty.set(false);
        lastSaveDate = Clock::now();
        autoSavePending = false;
        resetHistory();
        // A notice of recordings repaired at start-up stays beside what the first project says.
        const std::string repaired = encoding ? encoding->takeRepairNotice() : std::string();
        statusText.set((path ? "Projeto aberto: " + *path : std::string("Novo projeto.")) + skippedPartsNote(skipped) +
                       (repaired.empty() ? "" : " · " + repaired));
        host_.outputs().autoOpenOutputs();
    }
    // Streams moved in from the application settings belong to this project now: it must be saved.
    if (movedStreams) {
        isDirty.set(true);
        autoSavePending = true;
    }
}

bool ProjectController::confirmLinkFeatures(const ProjectSettings &settings) {
    std::optional<std::string> question = host_.openProjectQuestion(settings);
    if (!question)
        return true;
    return asker.linkFeatures && asker.linkFeatures(*question);
}

// ---- On-air state capture and restore ----------------------------------------------------------------

std::shared_ptr<SessionState> ProjectController::captureSession() const {
    auto session = std::make_shared<SessionState>();
    PlayerSlot *preview = switcher->preview();
    if (preview->item())
        session->previewId = preview->item()->id();
    session->previewPositionMs = preview->positionMs();
    session->previewPlaying = preview->isPlaying();
    PlayerSlot *program = switcher->program();
    if (!switcher->isProgramIdle() && program->item())
        session->programId = program->item()->id();
    session->programPositionMs = program->positionMs();
    session->programPaused = !program->isPlaying();
    if (auto selected = host_.selectedItem())
        session->selectedId = selected->id();
    host_.outputs().captureOutputs(*session);
    // The grid: its selection and tab while it runs, and what it has on air.
    if (composition->isEnabled()) {
        session->compositionLayerId = composition->selectedLayerId();
        session->compositionColumnId = composition->selectedColumnId();
        if (auto grid = composition->model(); grid && grid->tabs && grid->tabs->size() > 1)
            session->compositionTabId = composition->tabId();
    }
    session->compositionOnAir = composition->captureOnAir();
    return session;
}

void ProjectController::restoreSession(const std::shared_ptr<SessionState> &session) {
    if (!session)
        return;
    // The outputs that were on come back on; an output that is on stays on.
    host_.outputs().restoreOutputs(*session);
    // In the grid mode only the grid's selection, tab and clips on air come back.
    if (composition->isEnabled()) {
        if (session->compositionTabId)
            composition->selectTab(*session->compositionTabId);
        composition->select(session->compositionLayerId, session->compositionColumnId);
        if (appSettings.compositionRestoreOnAir && session->compositionOnAir)
            composition->restoreOnAir(*session->compositionOnAir);
        return;
    }
    auto present = [this](const std::optional<Uuid> &id) -> std::shared_ptr<MediaItemViewModel> {
        if (!id)
            return nullptr;
        std::shared_ptr<MediaItemViewModel> row = host_.rowOf(*id);
        return row && !row->isMissing() ? row : nullptr;
    };
    // PROGRAM goes to air through PREVIEW with a cut, then takes its play state and position.
    if (std::shared_ptr<MediaItemViewModel> row = present(session->programId)) {
        switcher->loadPreview(row);
        switcher->take(TransitionKind::cut, SyncEventCause::operator_);
        PlayerSlot *program = switcher->program();
        // The pause is announced, so a linked slave pauses too.
        if (session->programPaused && !switcher->composition() && program->isPlaying())
            switcher->togglePause(SyncEventCause::operator_);
        if (session->programPositionMs >= 1 && program->canSeek())
            switcher->seek(program, session->programPositionMs, SyncEventCause::operator_);
    }
    if (std::shared_ptr<MediaItemViewModel> row = present(session->previewId)) {
        switcher->loadPreview(row);
        PlayerSlot *preview = switcher->preview();
        if (!session->previewPlaying)
            preview->pause();
        if (session->previewPositionMs > 0 && preview->canSeek())
            preview->seek(session->previewPositionMs);
        if (session->previewPlaying)
            preview->play();
    }
    // The selection comes back last, through the selection's own rules.
    if (session->selectedId)
        if (std::shared_ptr<MediaItemViewModel> row = host_.rowOf(*session->selectedId))
            host_.select(row);
}

void ProjectController::saveSessionQuietly() {
    if (!projectPath() || !ProjectSerializer::existsOnDisk(*projectPath()))
        return;
    // A file that lost unreadable parts or that another program changed keeps its content.
    if (!fileWritableQuietly())
        return;
    commitGridValues();
    ProjectSettings &s = *project()->settings;
    s.session = captureSession();
    if (captureLayout)
        s.layout = captureLayout();
    try {
        ProjectSerializer::save(*project(), *projectPath());
        noteFileState(projectPath());
    } catch (const std::exception &) {
        // Quit goes on; the file keeps its previous on-air record.
        return;
    }
    if (releaseMovedStreams())
        SettingsService::save(appSettings);
}

} // namespace dorv
