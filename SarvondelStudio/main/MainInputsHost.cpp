/*
 * Answers the inputs controller's questions and carries out its requests against the main
 * controller: project, status and sync flags, the switcher's PREVIEW and PROGRAM decks, the grid
 * engine with its view model, and the aux outputs. Each deck method first checks that a switcher
 * exists and otherwise does nothing or returns empty, so the inputs controller works without
 * decks. `placeOnGrid`, `gridInputRemoved`, `rebindGrid`, `gridPlaysRuntime` and `gridApplyAudio`
 * use the engine or view model without a check; `gridBound` reports whether both are present.
 * `panelAsker` turns the inputs controller's questions into confirmation windows whose answer
 * arrives later through a callback.
 */
#include "SarvondelStudio/main/MainInputsHost.h"

#include "DorvCore/util/Clock.h"
#include "SarvondelStudio/foundation/widgets/ConfirmStopWindow.h"
#include "SarvondelStudio/foundation/widgets/Theme.h"
#include "SarvondelStudio/grid/CompositionEngine.h"
#include "SarvondelStudio/grid/CompositionViewModel.h"
#include "SarvondelStudio/grid/RuntimePool.h"
#include "SarvondelStudio/main/MainViewModel.h"
#include "SarvondelStudio/medialist/InputsAsker.h"
#include "SarvondelStudio/medialist/MediaItemViewModel.h"
#include "SarvondelStudio/outputs/AuxOutputViewModel.h"
#include "SarvondelStudio/outputs/OutputsController.h"
#include "SarvondelStudio/project/ProjectController.h"
#include "SarvondelStudio/render/CompositeRenderer.h"
#include "SarvondelStudio/render/LayerSourceProviders.h"
#include "SarvondelStudio/switcher/PlayerSlot.h"
#include "SarvondelStudio/switcher/SwitcherViewModel.h"
#include "SarvondelStudio/sync/SyncViewModel.h"

namespace dorv {

std::shared_ptr<Project> MainInputsHost::project() const {
    return main_.project();
}

std::optional<std::string> MainInputsHost::projectPath() const {
    return main_.projectPath();
}

void MainInputsHost::markDirty() {
    main_.markDirty();
}

void MainInputsHost::setStatus(const std::string &text) {
    main_.statusText.set(text);
}

bool MainInputsHost::isSlaveLocked() const {
    return main_.isSlaveLocked();
}

bool MainInputsHost::applyingSync() const {
    return main_.applyingSync;
}

int MainInputsHost::fadeMs() const {
    return main_.document().show.fadeMs();
}

bool MainInputsHost::doubleClickTakes() const {
    return main_.document().show.doubleClickTakes();
}

bool MainInputsHost::hasDecks() const {
    return main_.switcher != nullptr;
}

std::optional<PreviewDeckState> MainInputsHost::previewDeck() const {
    if (!main_.switcher)
        return std::nullopt;
    PlayerSlot *slot = main_.switcher->preview();
    // A snapshot taken now, holding the item, position, seekability and position text. Later
    // changes to the deck do not update it.
    return PreviewDeckState{slot->item(), slot->positionMs(), slot->canSeek(), slot->positionText()};
}

std::optional<ProgramDeckState> MainInputsHost::programDeck() const {
    const auto &switcher = main_.switcher;
    // Gives nothing when there is no switcher, no program slot, or the program is idle. This way a
    // PROGRAM deck that still holds an item while idle does not count as on air.
    if (!switcher || !switcher->program() || switcher->isProgramIdle())
        return std::nullopt;
    PlayerSlot *program = switcher->program();
    // The position stays empty unless the deck can seek, so a later reload of a non-seekable
    // source gets no position to resume from.
    ProgramDeckState state{program->item(), std::nullopt, program->isPlaying()};
    if (program->canSeek())
        state.positionMs = program->composite() ? program->composite()->livePositionMs() : program->positionMs();
    return state;
}

void MainInputsHost::loadPreview(const std::shared_ptr<MediaItemViewModel> &row) {
    if (main_.switcher)
        main_.switcher->loadPreview(row);
}

void MainInputsHost::seekPreview(std::int64_t positionMs) {
    if (main_.switcher)
        main_.switcher->preview()->seek(positionMs);
}

void MainInputsHost::take() {
    if (const auto &switcher = main_.switcher)
        switcher->take(switcher->transition()->defaultKind, SyncEventCause::operator_);
}

void MainInputsHost::releaseFromDecks(const std::shared_ptr<MediaItemViewModel> &row) {
    const auto &switcher = main_.switcher;
    if (!switcher)
        return;
    // A transition that involves the input ends at once; an input on air then leaves PROGRAM at once
    // too, so no deck keeps playing an input that is no longer in the list.
    bool midTransition = switcher->isTransitioning() && (row->isProgram() || row->isPreview());
    if (midTransition)
        switcher->finishTransitionNow();
    if (row->isProgram()) {
        if (midTransition)
            switcher->stopProgramNow();
        else
            switcher->stop(SyncEventCause::operator_);
    }
    // This is checked separately from the program branch, so an input that sits on both decks
    // leaves both.
    if (row->isPreview())
        switcher->preview()->unload();
}

std::optional<bool> MainInputsHost::togglePlayOnDeck(const MediaItemViewModel &row) {
    const auto &switcher = main_.switcher;
    if (!switcher)
        return std::nullopt;
    PlayerSlot *slot = nullptr;
    // PROGRAM wins when the row is on both decks, but only while the program is not idle. An idle
    // program falls through to PREVIEW.
    if (switcher->program()->item().get() == &row && !switcher->isProgramIdle())
        slot = switcher->program();
    else if (switcher->preview()->item().get() == &row)
        slot = switcher->preview();
    // Gives empty for a row on neither deck or on a deck that cannot seek. Otherwise it gives the
    // deck's playing state after the toggle, e.g. true when a paused clip was just started.
    if (!slot || !slot->canSeek())
        return std::nullopt;
    switcher->togglePlayPause(slot, SyncEventCause::operator_);
    return slot->isPlaying();
}

void MainInputsHost::reloadDecks(const std::shared_ptr<MediaItemViewModel> &row,
                                 const std::optional<ProgramDeckState> &onAir) {
    const auto &switcher = main_.switcher;
    if (!switcher)
        return;
    // PROGRAM takes PREVIEW along when both show the input.
    if (onAir && onAir->item == row)
        switcher->reloadProgramSource(onAir->positionMs, onAir->playing);
    else if (switcher->preview()->item() == row)
        switcher->loadPreview(row);
}

void MainInputsHost::clearDeckEndFlags(const MediaItemViewModel &row) {
    const auto &switcher = main_.switcher;
    if (!switcher)
        return;
    // Both decks are checked, so a row on PREVIEW and PROGRAM has both slots reset. Clearing the
    // near-end, in and out flags lets those events be raised again against the input's new bounds.
    for (const auto &slot : {switcher->preview(), switcher->program()}) {
        if (slot && slot->item().get() == &row) {
            slot->nearEndRaised = false;
            slot->passedIn = false;
            slot->outReached = false;
        }
    }
}

void MainInputsHost::refreshDeckAudio() {
    if (main_.switcher)
        main_.switcher->refreshDeckAudio();
}

void MainInputsHost::itemLoopChanged(const std::shared_ptr<MediaItemViewModel> &row) {
    if (main_.switcher)
        main_.switcher->itemLoopChanged(row);
}

void MainInputsHost::overlaySwitched(const MediaItemViewModel &row) {
    main_.sync().overlayChanged(row);
}

void MainInputsHost::publishOverlays(std::vector<std::shared_ptr<OverlayState>> overlays) {
    if (!main_.switcher)
        return;
    // The new overlay list replaces the switcher's list and is published at once. Without a
    // switcher the overlays are dropped.
    main_.switcher->overlays = std::move(overlays);
    main_.switcher->publish();
}

bool MainInputsHost::gridBound() const {
    // All three must exist: the engine, a bound model and the grid view model, because
    // `placeOnGrid` uses the view model and the other grid calls use the engine.
    return main_.composition && main_.composition->model() && main_.compositionVM;
}

void MainInputsHost::placeOnGrid(const std::vector<std::shared_ptr<MediaItemViewModel>> &rows) {
    main_.compositionVM->placeNewItems(rows);
}

void MainInputsHost::gridInputRemoved(const Uuid &id) {
    main_.composition->itemRemoved(id);
}

void MainInputsHost::rebindGrid() {
    main_.composition->bind(main_.composition->model(), true);
}

void MainInputsHost::gridInputChanged(const Uuid &id, GridInputChange change) {
    auto &engine = main_.composition;
    // Unlike the other grid calls, this one is a no-op when there is no engine, so edits to an
    // input need no grid present.
    if (!engine)
        return;
    switch (change) {
    case GridInputChange::trim:
        engine->itemTrimChanged(id);
        break;
    case GridInputChange::geometry:
        engine->itemGeometryChanged(id);
        break;
    case GridInputChange::source:
        engine->itemSourceChanged(id);
        break;
    case GridInputChange::gain:
        engine->itemGainChanged(id);
        break;
    }
}

bool MainInputsHost::gridPlaysRuntime(const CompositeRenderer *runtime) const {
    return main_.composition->playsRuntime(runtime);
}

void MainInputsHost::gridApplyAudio() {
    // Audio is applied only while the grid is enabled, at the current clock time converted from
    // seconds to milliseconds.
    if (main_.composition->isEnabled())
        main_.composition->applyAudio(Clock::seconds() * 1000);
}

RuntimeReaper *MainInputsHost::gridReaper() {
    // Null when there is no engine, so callers must handle a missing reaper.
    return main_.composition ? main_.composition->pool().reaper().get() : nullptr;
}

bool MainInputsHost::auxShows(const MediaItemViewModel &row) const {
    // Same address comparison as the grid host: only an aux output in input view that shows this
    // exact row counts.
    for (const auto &aux : main_.outputs().auxOutputs())
        if (aux->view() == AuxView::input && aux->selectedInput().get() == &row)
            return true;
    return false;
}

InputsAsker MainInputsHost::panelAsker() {
    // Each question opens a confirmation window instead of returning a value; the operator's
    // answer reaches the inputs controller later through `done`.
    return InputsAsker([](const InputsQuestion &question, std::function<void(bool)> done) {
        auto qs = [](const std::string &text) { return QString::fromStdString(text); };
        // Dangerous questions use the program colour; all others use the warning colour.
        ConfirmStopWindow::ask(qs(question.title), qs(question.detail), qs(question.note), qs(question.yes),
                               qs(question.no), question.danger ? Theme::program() : Theme::warn(), std::move(done));
    });
}

} // namespace dorv
