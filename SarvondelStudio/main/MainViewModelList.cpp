// Operations on the list of inputs as a whole: removing, moving, renaming, selecting, previewing and
// taking inputs, and the bookkeeping after every change of the list.
#include "SarvondelStudio/main/MainViewModel.h"

#include "DorvCore/composition/CompositionEdits.h"
#include "DorvCore/composition/CompositionRules.h"
#include "DorvCore/composition/CompositionText.h"
#include "DorvCore/util/TextTrim.h"
#include "SarvondelStudio/grid/CompositionEngine.h"
#include "SarvondelStudio/foundation/widgets/ConfirmStopWindow.h"
#include "SarvondelStudio/foundation/widgets/Theme.h"
#include "SarvondelStudio/medialist/LiveThumbnails.h"
#include "SarvondelStudio/medialist/MediaItemViewModel.h"
#include "SarvondelStudio/render/LayerSourceProviders.h"
#include "SarvondelStudio/switcher/PlayerSlot.h"
#include "SarvondelStudio/switcher/SwitcherViewModel.h"

#include <algorithm>

namespace dorv {

namespace {

QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

} // namespace

// Registers two observers: a change of selection goes to onSelectionChanged with the value it
// replaced, and each change of gridView is written straight into the project's settings.
void MainViewModel::installInputObservers() {
    selectedItem.observe([this](const std::shared_ptr<MediaItemViewModel> &previous) { onSelectionChanged(previous); });
    gridView.observe([this](bool) { project()->settings->gridView = gridView(); });
}

// Loads the new selection into the preview deck. Clearing the selection, or setting the same row
// again, loads nothing.
void MainViewModel::onSelectionChanged(const std::shared_ptr<MediaItemViewModel> &previous) {
    // While quietSelection is set, the selection can change without touching the preview deck.
    if (quietSelection)
        return;
    auto now = selectedItem();
    if (now && now != previous)
        previewItem(now);
}

void MainViewModel::removeItem(const std::shared_ptr<MediaItemViewModel> &target) {
    // A copy: the caller may pass an element of the list this changes.
    std::shared_ptr<MediaItemViewModel> row = target;
    // The list is copied by value and published with items.set only after the grid and the
    // switcher have let the row go.
    auto rows = items();
    auto found = std::find(rows.begin(), rows.end(), row);
    if (found == rows.end())
        return;
    // The index is kept so that, after the erase, the row now at the same place can take the
    // selection.
    std::size_t index = std::size_t(found - rows.begin());
    bool wasSelected = selectedItem() == row;
    // Grid cells that use the input are pruned before the row leaves the list.
    removeFromComposition(row->id());
    if (switcher) {
        // A transition that involves the input ends at once; an input on air then leaves PROGRAM at
        // once too, so no deck keeps playing an input that is no longer in the list.
        bool midTransition = switcher->isTransitioning() && (row->isProgram() || row->isPreview());
        if (midTransition)
            switcher->finishTransitionNow();
        if (row->isProgram()) {
            // When a transition was just cut short, program stops with stopProgramNow. Otherwise
            // it stops through the normal path with the operator as the cause.
            if (midTransition)
                switcher->stopProgramNow();
            else
                switcher->stop(SyncEventCause::operator_);
        }
        if (row->isPreview())
            switcher->preview()->unload();
    }
    rows.erase(rows.begin() + std::ptrdiff_t(index));
    auto &models = project()->items;
    // The project's model list drops the same model, which keeps it aligned index for index with
    // items; moveItem relies on that.
    models.erase(std::remove(models.begin(), models.end(), row->model), models.end());
    items.set(rows);
    // detach cancels the row's signal tokens and resets its runtime, once the row has left both
    // lists.
    detach(row);
    itemsChanged();
    // Example: with 4 rows, removing selected index 3 leaves 3 rows, so rows[min(3, 2)] = rows[2]
    // is selected. An empty list clears the selection.
    if (wasSelected || !selectedItem()) {
        if (rows.empty())
            selectedItem.set(nullptr);
        else
            selectedItem.set(rows[std::min(index, rows.size() - 1)]);
    }
    markDirty();
}

// Asks for confirmation only when grid cells use the input and no sync is being applied. Otherwise
// the input is removed at once.
void MainViewModel::removeSelected() {
    auto row = selectedItem();
    if (!row)
        return;
    const auto &grid = project()->settings->composition;
    if (grid && !applyingSync) {
        auto count = CompositionEdits::cellsUsing(*grid, row->id()).size();
        if (count > 0) {
            // The dialog answers later. The QPointer turns null if the controller is gone by then,
            // and the captured shared_ptr keeps the row alive until the answer.
            QPointer<MainViewModel> self(this);
            ConfirmStopWindow::ask("REMOVER O INPUT?", qs(CompositionText::removeUsedInput(std::int64_t(count))), {},
                                   "Remover", "Cancelar", Theme::warn(), [self, row](bool remove) {
                                       if (self && remove)
                                           self->removeItem(row);
                                   });
            return;
        }
    }
    removeItem(row);
}

void MainViewModel::removeFromComposition(const Uuid &id) {
    // The engine lets the input's clips and runtimes go before its cells leave the grid, so no cell keeps
    // playing an input that left the project.
    composition->itemRemoved(id);
    auto &grid = project()->settings->composition;
    // prune returns how many cells it removed. The engine is rebound to its model only when at
    // least one cell went.
    if (grid && CompositionRules::prune(*grid, id) > 0)
        composition->bind(composition->model(), true);
}

void MainViewModel::clearCompositionGrid() {
    // Refused under slave lock, and when there is no grid to clear.
    if (isSlaveLocked() || !project()->settings->composition)
        return;
    QPointer<MainViewModel> self(this);
    ConfirmStopWindow::ask(qs(CompositionText::clearGridTitle), qs(CompositionText::clearGridDetail),
                           qs(CompositionText::clearGridNote) + ".", "Apagar", "Cancelar", Theme::program(),
                           [self](bool clear) {
                               if (!self || !clear)
                                   return;
                               self->project()->settings->composition.reset();
                               // The grid is gone, so the lazy-runtime policy is evaluated again
                               // for every input, since it depends on which inputs the cells use.
                               self->applyRuntimePolicyToAll();
                               self->markDirty();
                               self->statusText.set("Grade do Modo Glimora apagada.");
                           });
}

void MainViewModel::moveItem(const std::shared_ptr<MediaItemViewModel> &moved, int target) {
    // A copy: the caller may pass an element of the list this changes.
    std::shared_ptr<MediaItemViewModel> row = moved;
    auto rows = items();
    auto found = std::find(rows.begin(), rows.end(), row);
    if (found == rows.end())
        return;
    int from = int(found - rows.begin());
    // Example with 5 rows: a target of 7 clamps to 4 and a target of -1 clamps to 0. So moving the
    // first row up, or the last row down, changes nothing.
    int to = std::clamp(target, 0, int(rows.size()) - 1);
    if (to == from)
        return;
    // Erase and then insert at the clamped index. For example, moving B from 1 to 3 in [A,B,C,D,E]
    // gives [A,C,D,E] and then [A,C,D,B,E].
    rows.erase(found);
    rows.insert(rows.begin() + to, row);
    auto &models = project()->items;
    // Both lists hold the same inputs in the same order, so the model moves between the same indices.
    auto model = models[std::size_t(from)];
    models.erase(models.begin() + from);
    models.insert(models.begin() + to, model);
    // Only the overlays are republished. The set of inputs is unchanged, so itemsChanged is not
    // run.
    items.set(std::move(rows));
    publishOverlays();
    markDirty();
}

void MainViewModel::moveSelected(int offset) {
    auto row = selectedItem();
    if (!row)
        return;
    const auto &rows = items();
    auto found = std::find(rows.begin(), rows.end(), row);
    if (found == rows.end())
        return;
    // The offset is taken from the row's current index, and moveItem clamps the sum.
    moveItem(row, int(found - rows.begin()) + offset);
}

void MainViewModel::renameItem(const std::shared_ptr<MediaItemViewModel> &row, const std::string &name) {
    // ASCII blanks are trimmed from both ends. A name that is empty after trimming, or equal to
    // the current one, is ignored.
    std::string trimmed = std::string(TextTrim::ascii(name, TextTrim::asciiBlanks));
    if (trimmed.empty() || trimmed == row->name())
        return;
    // The name is set on both the stored model and the row, so a save and the list show the same
    // text.
    row->model->name = trimmed;
    row->setName(trimmed);
    refreshNextTexts();
    // Composite inputs also resync the timers, which the timer hub rebuilds from the item models.
    if (row->model->isComposite())
        syncTimers();
    markDirty();
}

void MainViewModel::selectNext() {
    const auto &rows = items();
    if (rows.empty())
        return;
    auto found = std::find(rows.begin(), rows.end(), selectedItem());
    // No selection, or a selected row not in the list, starts at 0. The last row stays selected:
    // with 3 rows and index 2, min(3, 2) = 2.
    std::size_t next =
        found == rows.end() ? 0 : std::min<std::size_t>(std::size_t(found - rows.begin()) + 1, rows.size() - 1);
    selectedItem.set(rows[next]);
}

void MainViewModel::selectPrevious() {
    const auto &rows = items();
    if (rows.empty())
        return;
    auto found = std::find(rows.begin(), rows.end(), selectedItem());
    // No selection, an unknown row, or the first row all give index 0.
    std::size_t previous = found == rows.end() || found == rows.begin() ? 0 : std::size_t(found - rows.begin()) - 1;
    selectedItem.set(rows[previous]);
}

void MainViewModel::previewItem(const std::shared_ptr<MediaItemViewModel> &row) {
    if (!switcher)
        return;
    // Nothing is reloaded when this row is already on the preview deck.
    if (row->isPreview() && switcher->preview()->item() == row)
        return;
    if (row->isMissing()) {
        statusText.set("Arquivo não encontrado: " + row->model->path);
        return;
    }
    switcher->loadPreview(row);
}

void MainViewModel::directTake(const std::shared_ptr<MediaItemViewModel> &row) {
    if (row->isMissing() || !switcher)
        return;
    // The row is loaded into preview only when it is not there yet. The take follows only when
    // doubleClickTakes is on, using the default transition kind.
    if (switcher->preview()->item() != row)
        switcher->loadPreview(row);
    if (doubleClickTakes())
        switcher->take(switcher->transition()->defaultKind, SyncEventCause::operator_);
}

bool MainViewModel::togglePlayOnDeck(MediaItemViewModel &row) {
    if (!switcher)
        return false;
    PlayerSlot *slot = nullptr;
    // The program deck counts only while it is not idle; otherwise the preview deck holding the
    // row is used. If neither deck holds the row, or its deck cannot seek, nothing happens and
    // false is returned.
    if (switcher->program()->item().get() == &row && !switcher->isProgramIdle())
        slot = switcher->program();
    else if (switcher->preview()->item().get() == &row)
        slot = switcher->preview();
    if (!slot || !slot->canSeek())
        return false;
    switcher->togglePlayPause(slot, SyncEventCause::operator_);
    // The row's playing flag is copied from the deck after the toggle.
    row.setIsInputPlaying(slot->isPlaying());
    return true;
}

// Runs the bookkeeping after inputs were added or removed: timers, overlays, next texts, deck
// audio, and the thumbnails for the new list.
void MainViewModel::itemsChanged() {
    syncTimers();
    refreshOverlays();
    refreshNextTexts();
    if (switcher)
        switcher->refreshDeckAudio();
    if (thumbnails)
        thumbnails->update(items());
}

void MainViewModel::syncTimers() {
    // The timers are bound to the timer layers by the registered hub; the panel shows the first one
    // unless the one it shows is still registered.
    auto hubProvider = LayerSourceProviders::current().timerHub;
    // The provider can be unset or can return null. Then no sync happens, the timer list stays
    // empty and the active timer is cleared.
    auto hub = hubProvider ? hubProvider() : nullptr;
    if (hub) {
        std::vector<std::shared_ptr<MediaItem>> models;
        for (const auto &row : items())
            models.push_back(row->model);
        hub->sync(models);
    }
    std::vector<std::shared_ptr<TimerViewModel>> timers =
        hub ? hub->timers() : std::vector<std::shared_ptr<TimerViewModel>>();
    // The timer on show is kept while the hub still lists it. Otherwise the first one, or none,
    // replaces it.
    if (activeTimer() && std::find(timers.begin(), timers.end(), activeTimer()) != timers.end())
        return;
    activeTimer.set(timers.empty() ? nullptr : timers.front());
}

void MainViewModel::toggleGridView() {
    gridView.set(!gridView());
}

} // namespace dorv
