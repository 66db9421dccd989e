// Which inputs keep a running runtime, and the controller's subscriptions to each input's row.
#include "SarvondelStudio/main/MainViewModel.h"
#include "SarvondelStudio/outputs/AuxOutputViewModel.h"

#include "DorvCore/composition/CompositionRules.h"
#include "DorvCore/composition/CompositionSettings.h"
#include "SarvondelStudio/foundation/AppSettings.h"
#include "SarvondelStudio/grid/CompositionEngine.h"
#include "SarvondelStudio/medialist/MediaItemViewModel.h"
#include "SarvondelStudio/outputs/OutputsController.h"
#include "SarvondelStudio/render/CompositeRenderer.h"
#include "SarvondelStudio/switcher/SwitcherViewModel.h"

namespace dorv {

namespace {

// Collects the input id of every cell in every layer, skipping null layers and cells. A null grid
// gives an empty set.
std::unordered_set<Uuid> cellIds(const CompositionSettings *grid) {
    std::unordered_set<Uuid> ids;
    if (!grid)
        return ids;
    for (const auto &layer : grid->layers)
        if (layer)
            for (const auto &cell : layer->cells)
                if (cell)
                    ids.insert(cell->itemId);
    return ids;
}

} // namespace

std::unordered_set<Uuid> MainViewModel::policyCellIds() const {
    // Once policyGridSet is set, policyGrid is used in place of the project's grid, and a null
    // policyGrid gives no ids.
    if (policyGridSet)
        return cellIds(policyGrid.get());
    return cellIds(project()->settings->composition.get());
}

bool MainViewModel::wantsLazyRuntime(const MediaItemViewModel &row, const std::unordered_set<Uuid> *cells) const {
    // Only timeline media can be lazy, and only while the app setting is on.
    if (!appSettings.compositionLazyRuntimes || !CompositionRules::isTimelineMedia(*row.model))
        return false;
    // An overlay, an input with audio on, a playing input, or one used by at least one deck keeps
    // its runtime.
    if (row.isOverlay() || row.audioOn() || row.isInputPlaying() || row.deckUsers >= 1)
        return false;
    // An aux output that shows this input on its own keeps it running.
    for (const auto &aux : outputs().auxOutputs())
        if (aux->view() == AuxView::input && aux->selectedInput().get() == &row)
            return false;
    // A precomputed set spares collecting the grid's ids once per row. Otherwise the input is lazy
    // exactly when some cell uses it.
    if (cells)
        return cells->contains(row.model->id);
    return policyCellIds().contains(row.model->id);
}

void MainViewModel::applyRuntimePolicy(MediaItemViewModel &row, const std::unordered_set<Uuid> *cells) {
    bool lazy = wantsLazyRuntime(row, cells);
    row.lazyRuntime = lazy;
    // A non-lazy row without a runtime gets one.
    if (!lazy && !row.runtime())
        row.ensureRuntime(false);
    // A lazy input's runtime is handed to the grid engine's reaper once that engine joins the controller;
    // until then no grid plays it, and it keeps the runtime it has.
}

void MainViewModel::applyRuntimePolicyToAll() {
    // The cell ids are collected once for the whole list.
    auto cells = policyCellIds();
    for (const auto &row : items())
        applyRuntimePolicy(*row, &cells);
}

// Subscribes the controller to the row's signals and stores the tokens under the row's id,
// replacing any vector already stored there.
void MainViewModel::attachTokensOnly(const std::shared_ptr<MediaItemViewModel> &row) {
    QPointer<MainViewModel> self(this);
    std::vector<SignalToken> tokens;
    tokens.push_back(row->audioRoutingChanged.add([self](MediaItemViewModel *changed) {
        if (!self)
            return;
        self->applyRuntimePolicy(*changed);
        if (self->switcher)
            self->switcher->refreshDeckAudio();
    }));
    tokens.push_back(row->overlayChanged.add([self](MediaItemViewModel *changed) {
        if (!self)
            return;
        self->applyRuntimePolicy(*changed);
        // An overlay that has a runtime but no deck user and is not playing is started, so it
        // plays without a deck.
        if (changed->isOverlay() && changed->runtime() && !changed->isInputPlaying() && changed->deckUsers < 1) {
            changed->setIsInputPlaying(true);
            changed->runtime()->resume();
        }
        self->refreshOverlays();
    }));
    // The grid's own runtimes of the input follow its volume.
    tokens.push_back(row->gainChanged.add([self](MediaItemViewModel *changed) {
        if (self && self->composition)
            self->composition->itemGainChanged(changed->id());
    }));
    tokens.push_back(row->loopChanged.add([self](MediaItemViewModel *changed) {
        if (!self)
            return;
        if (self->switcher)
            if (auto row = self->rowOf(changed->id()); row && row.get() == changed)
                self->switcher->itemLoopChanged(row);
        self->markDirty();
    }));
    // Once the controller is gone, toggling on a deck returns false.
    row->toggleOnDeck = [self](MediaItemViewModel &target) { return self ? self->togglePlayOnDeck(target) : false; };
    itemTokens[row->id()] = std::move(tokens);
}

void MainViewModel::cancelTokens(const Uuid &id) {
    // Cancels the tokens but keeps the entry; detach erases it afterwards.
    auto found = itemTokens.find(id);
    if (found == itemTokens.end())
        return;
    for (auto &token : found->second)
        token.cancel();
}

void MainViewModel::rebuildRuntime(const std::shared_ptr<MediaItemViewModel> &row, bool play) {
    // The old tokens are cancelled before the runtime is reset, and new ones are attached to the
    // same row afterwards.
    cancelTokens(row->id());
    row->resetRuntime(true);
    attachTokensOnly(row);
    // Only with play set, and only when a new runtime exists, is the input marked playing and
    // resumed.
    if (play && row->runtime()) {
        row->setIsInputPlaying(true);
        row->runtime()->resume();
    }
}

void MainViewModel::detach(const std::shared_ptr<MediaItemViewModel> &target) {
    // A copy: the caller may pass an element of the list this changes.
    std::shared_ptr<MediaItemViewModel> row = target;
    cancelTokens(row->id());
    // The entry is erased, so a later attach for the same id starts with an empty map slot.
    itemTokens.erase(row->id());
    row->resetRuntime(false);
}

} // namespace dorv
