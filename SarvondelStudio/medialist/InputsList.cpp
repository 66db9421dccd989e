// Operations on the list of inputs as a whole: removing, moving, renaming, selecting, previewing and
// taking inputs, and the bookkeeping after every change of the list.
#include "SarvondelStudio/medialist/InputsController.h"

#include "DorvCore/composition/CompositionEdits.h"
#include "DorvCore/composition/CompositionRules.h"
#include "DorvCore/composition/CompositionText.h"
#include "DorvCore/model/MediaItem.h"
#include "DorvCore/model/Project.h"
#include "DorvCore/util/TextTrim.h"
#include "SarvondelStudio/medialist/InputsHost.h"
#include "SarvondelStudio/medialist/LiveThumbnails.h"
#include "SarvondelStudio/medialist/MediaItemViewModel.h"
#include "SarvondelStudio/render/LayerRegistry.h"

#include <algorithm>

namespace dorv {

// Loads the new selection on PREVIEW. Nothing is loaded when the selection was cleared or when the
// same row was set again.
void InputsController::onSelectionChanged(const std::shared_ptr<MediaItemViewModel> &previous) {
    if (quietSelection)
        return;
    auto now = selectedItem();
    if (now && now != previous)
        previewItem(now);
}

void InputsController::removeItem(const std::shared_ptr<MediaItemViewModel> &target) {
    // A copy: the caller may pass an element of the list this changes.
    std::shared_ptr<MediaItemViewModel> row = target;
    // `auto` makes a local copy of the list. It is edited here and published once with
    // `items.set`, after the input has left the grid and the decks.
    auto rows = items();
    auto found = std::find(rows.begin(), rows.end(), row);
    if (found == rows.end())
        return;
    std::size_t index = std::size_t(found - rows.begin());
    bool wasSelected = selectedItem() == row;
    removeFromComposition(row->id());
    host_.releaseFromDecks(row);
    rows.erase(rows.begin() + std::ptrdiff_t(index));
    auto &models = host_.project()->items;
    // The project's list holds the same model pointer, so the input is found by pointer. Every
    // entry of that model is dropped.
    models.erase(std::remove(models.begin(), models.end(), row->model), models.end());
    items.set(rows);
    detach(row);
    itemsChanged();
    // The row now at the removed index becomes the selection. At the end of the list, the new last
    // row does. Example: removing index 4 of 5 rows leaves 4, and min(4, 3) selects index 3.
    // Removing index 1 selects the row that followed it.
    if (wasSelected || !selectedItem()) {
        if (rows.empty())
            selectedItem.set(nullptr);
        else
            selectedItem.set(rows[std::min(index, rows.size() - 1)]);
    }
    host_.markDirty();
}

void InputsController::removeSelected() {
    auto row = selectedItem();
    if (!row)
        return;
    const auto &grid = host_.project()->settings->composition;
    // While a master's change is being applied, the operator is not asked. An input that grid
    // cells play is removed at once in that case.
    if (grid && !host_.applyingSync()) {
        auto count = CompositionEdits::cellsUsing(*grid, row->id()).size();
        if (count > 0) {
            InputsQuestion question;
            question.title = "REMOVER O INPUT?";
            question.detail = CompositionText::removeUsedInput(std::int64_t(count));
            question.yes = "Remover";
            question.no = "Cancelar";
            // The answer may come later. The controller is held weakly and the row strongly, so
            // the row captured now is removed even if the selection changed since. Nothing happens
            // after "no" or once the controller is gone.
            asker_.ask(question, [self = weak(), row](bool remove) {
                if (auto controller = self.lock(); controller && remove)
                    (*controller)->removeItem(row);
            });
            return;
        }
    }
    removeItem(row);
}

void InputsController::removeFromComposition(const Uuid &id) {
    // The engine lets the input's clips and runtimes go before its cells leave the grid, so no cell keeps
    // playing an input that left the project.
    host_.gridInputRemoved(id);
    auto &grid = host_.project()->settings->composition;
    // `prune` returns how many cells it removed. The grid is bound again only when at least one
    // cell went.
    if (grid && CompositionRules::prune(*grid, id) > 0)
        host_.rebindGrid();
}

// Does nothing on a locked slave or when there is no grid.
void InputsController::clearCompositionGrid() {
    if (host_.isSlaveLocked() || !host_.project()->settings->composition)
        return;
    asker_.ask({std::string(CompositionText::clearGridTitle), std::string(CompositionText::clearGridDetail),
                std::string(CompositionText::clearGridNote) + ".", "Apagar", "Cancelar", true},
               [self = weak()](bool clear) {
                   auto controller = self.lock();
                   if (!controller || !clear)
                       return;
                   InputsController &inputs = **controller;
                   inputs.host_.project()->settings->composition.reset();
                   // Which inputs may stay without a runtime depends on the grid's cells. With the
                   // grid gone, every input's runtime policy is applied again.
                   inputs.applyRuntimePolicyToAll();
                   inputs.host_.markDirty();
                   inputs.host_.setStatus("Grade do Modo Glimora apagada.");
               });
}

void InputsController::moveItem(const std::shared_ptr<MediaItemViewModel> &moved, int target) {
    // A copy: the caller may pass an element of the list this changes.
    std::shared_ptr<MediaItemViewModel> row = moved;
    auto rows = items();
    auto found = std::find(rows.begin(), rows.end(), row);
    if (found == rows.end())
        return;
    int from = int(found - rows.begin());
    // `rows` is not empty here, so the clamp range is valid. Example: with 5 rows, a target of 7
    // becomes 4 and a target of -1 becomes 0.
    int to = std::clamp(target, 0, int(rows.size()) - 1);
    if (to == from)
        return;
    rows.erase(found);
    // Inserting after the erase leaves the row at index `to`. Example: B moved from 1 to 3 in
    // [A,B,C,D,E] gives [A,C,D,E] and then [A,C,D,B,E].
    rows.insert(rows.begin() + to, row);
    auto &models = host_.project()->items;
    // Both lists hold the same inputs in the same order, so the model moves between the same indices.
    auto model = models[std::size_t(from)];
    models.erase(models.begin() + from);
    models.insert(models.begin() + to, model);
    items.set(std::move(rows));
    // Overlays are published in list order, so a move publishes them again.
    publishOverlays();
    host_.markDirty();
}

void InputsController::moveSelected(int offset) {
    auto row = selectedItem();
    if (!row)
        return;
    const auto &rows = items();
    auto found = std::find(rows.begin(), rows.end(), row);
    if (found == rows.end())
        return;
    // The offset is relative to the row's index: -1 moves it up and +1 moves it down. At either
    // end, moveItem's clamp leaves it where it is.
    moveItem(row, int(found - rows.begin()) + offset);
}

void InputsController::renameItem(const std::shared_ptr<MediaItemViewModel> &row, const std::string &name) {
    std::string trimmed = std::string(TextTrim::ascii(name, TextTrim::asciiBlanks));
    // Names are trimmed of ASCII blanks. A name that is blank or unchanged is ignored.
    if (trimmed.empty() || trimmed == row->name())
        return;
    row->model->name = trimmed;
    row->setName(trimmed);
    // Next-input texts show other rows' names, so they are rebuilt after a rename.
    refreshNextTexts();
    if (row->model->isComposite())
        syncTimers();
    host_.markDirty();
}

void InputsController::selectNext() {
    const auto &rows = items();
    if (rows.empty())
        return;
    auto found = std::find(rows.begin(), rows.end(), selectedItem());
    // With no selection, or one not in the list, the first row is selected. At the last row the
    // selection stays there. Example: 3 rows with index 2 selected gives min(3, 2) = 2.
    std::size_t next =
        found == rows.end() ? 0 : std::min<std::size_t>(std::size_t(found - rows.begin()) + 1, rows.size() - 1);
    selectedItem.set(rows[next]);
}

void InputsController::selectPrevious() {
    const auto &rows = items();
    if (rows.empty())
        return;
    auto found = std::find(rows.begin(), rows.end(), selectedItem());
    // With no selection, one not in the list, or the first row selected, index 0 is selected.
    std::size_t previous = found == rows.end() || found == rows.begin() ? 0 : std::size_t(found - rows.begin()) - 1;
    selectedItem.set(rows[previous]);
}

void InputsController::previewItem(const std::shared_ptr<MediaItemViewModel> &row) {
    auto preview = host_.previewDeck();
    if (!preview)
        return;
    // Without a PREVIEW deck nothing happens. A row already on PREVIEW is not loaded again.
    if (row->isPreview() && preview->item == row)
        return;
    // A missing file is reported on the status line with its path instead of being loaded.
    if (row->isMissing()) {
        host_.setStatus("Arquivo não encontrado: " + row->model->path);
        return;
    }
    host_.loadPreview(row);
}

void InputsController::directTake(const std::shared_ptr<MediaItemViewModel> &row) {
    auto preview = host_.previewDeck();
    if (row->isMissing() || !preview)
        return;
    // The row is loaded on PREVIEW only if it is not already there. The take follows only when the
    // double-click-takes option is on.
    if (preview->item != row)
        host_.loadPreview(row);
    if (host_.doubleClickTakes())
        host_.take();
}

bool InputsController::togglePlayOnDeck(MediaItemViewModel &row) {
    auto playing = host_.togglePlayOnDeck(row);
    // The host answers none when no seekable deck shows the input. The caller then handles the
    // button itself. Otherwise the row's playing flag follows the deck.
    if (!playing)
        return false;
    row.setIsInputPlaying(*playing);
    return true;
}

void InputsController::itemsChanged() {
    // Timers are synced first, then overlays, next texts, deck audio and thumbnails, each read
    // from the current list.
    syncTimers();
    refreshOverlays();
    refreshNextTexts();
    host_.refreshDeckAudio();
    if (thumbnails)
        thumbnails->update(items());
}

void InputsController::syncTimers() {
    // The timers are bound to the timer layers by the registered hub; the panel shows the first one
    // unless the one it shows is still registered.
    auto hubProvider = layers_->providers().timerHub;
    // Without a registered hub, or when the provider returns null, the timer list is empty and
    // `activeTimer` becomes null.
    auto hub = hubProvider ? hubProvider() : nullptr;
    if (hub) {
        std::vector<std::shared_ptr<MediaItem>> models;
        for (const auto &row : items())
            models.push_back(row->model);
        hub->sync(models);
    }
    std::vector<std::shared_ptr<TimerViewModel>> timers =
        hub ? hub->timers() : std::vector<std::shared_ptr<TimerViewModel>>();
    auto active = activeTimer();
    // The panel keeps its timer while the hub still lists it.
    if (active && std::find(timers.begin(), timers.end(), active) != timers.end())
        return;
    activeTimer.set(timers.empty() ? nullptr : timers.front());
}

} // namespace dorv
