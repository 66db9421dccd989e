// Which inputs keep a running runtime, and the controller's subscriptions to each input's row.
#include "SarvondelStudio/medialist/InputsController.h"

#include "DorvCore/composition/CompositionRules.h"
#include "DorvCore/composition/CompositionSettings.h"
#include "DorvCore/model/MediaItem.h"
#include "DorvCore/model/Project.h"
#include "SarvondelStudio/foundation/AppSettings.h"
#include "SarvondelStudio/medialist/InputsHost.h"
#include "SarvondelStudio/medialist/MediaItemViewModel.h"
#include "SarvondelStudio/render/CompositeRenderer.h"

namespace dorv {

namespace {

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

std::unordered_set<Uuid> InputsController::policyCellIds() const {
    if (policyGridSet)
        return cellIds(policyGrid.get());
    return cellIds(host_.project()->settings->composition.get());
}

bool InputsController::wantsLazyRuntime(const MediaItemViewModel &row, const std::unordered_set<Uuid> *cells) const {
    if (!appSettings_.compositionLazyRuntimes || !CompositionRules::isTimelineMedia(*row.model))
        return false;
    if (row.isOverlay() || row.audioOn() || row.isInputPlaying() || row.deckUsers >= 1)
        return false;
    // An aux output that shows this input on its own keeps it running.
    if (host_.auxShows(row))
        return false;
    if (cells)
        return cells->contains(row.model->id);
    return policyCellIds().contains(row.model->id);
}

void InputsController::applyRuntimePolicy(MediaItemViewModel &row, const std::unordered_set<Uuid> *cells) {
    bool lazy = wantsLazyRuntime(row, cells);
    row.lazyRuntime = lazy;
    if (!lazy && !row.runtime()) {
        row.ensureRuntime(false);
    } else if (lazy && row.runtime()) {
        // The grid plays the input from runtimes of its own pool: the row's decoders close, off the main
        // thread. A deck that holds the runtime keeps it (the row lets go only when no deck uses it).
        if (RuntimeReaper *reaper = host_.gridReaper())
            row.releaseRuntime(*reaper);
    }
}

void InputsController::applyRuntimePolicyToAll() {
    auto cells = policyCellIds();
    for (const auto &row : items())
        applyRuntimePolicy(*row, &cells);
}

void InputsController::attachTokensOnly(const std::shared_ptr<MediaItemViewModel> &row) {
    std::weak_ptr<InputsController *> weakSelf = weak();
    // The controller, while it exists.
    auto alive = [weakSelf]() -> InputsController * {
        auto held = weakSelf.lock();
        return held ? *held : nullptr;
    };
    std::vector<SignalToken> tokens;
    tokens.push_back(row->audioRoutingChanged.add([alive](MediaItemViewModel *changed) {
        auto *self = alive();
        if (!self)
            return;
        self->applyRuntimePolicy(*changed);
        self->host_.refreshDeckAudio();
    }));
    tokens.push_back(row->overlayChanged.add([alive](MediaItemViewModel *changed) {
        auto *self = alive();
        if (!self)
            return;
        self->applyRuntimePolicy(*changed);
        if (changed->isOverlay() && changed->runtime() && !changed->isInputPlaying() && changed->deckUsers < 1) {
            changed->setIsInputPlaying(true);
            changed->runtime()->resume();
        }
        self->refreshOverlays();
        self->host_.overlaySwitched(*changed);
    }));
    // The grid's own runtimes of the input follow its volume.
    tokens.push_back(row->gainChanged.add([alive](MediaItemViewModel *changed) {
        if (auto *self = alive())
            self->host_.gridInputChanged(changed->id(), GridInputChange::gain);
    }));
    tokens.push_back(row->loopChanged.add([alive](MediaItemViewModel *changed) {
        auto *self = alive();
        if (!self)
            return;
        if (auto row = self->rowOf(changed->id()); row && row.get() == changed)
            self->host_.itemLoopChanged(row);
        self->host_.markDirty();
    }));
    row->toggleOnDeck = [alive](MediaItemViewModel &target) {
        auto *self = alive();
        return self ? self->togglePlayOnDeck(target) : false;
    };
    itemTokens[row->id()] = std::move(tokens);
}

void InputsController::cancelTokens(const Uuid &id) {
    auto found = itemTokens.find(id);
    if (found == itemTokens.end())
        return;
    for (auto &token : found->second)
        token.cancel();
}

void InputsController::rebuildRuntime(const std::shared_ptr<MediaItemViewModel> &row, bool play) {
    cancelTokens(row->id());
    row->resetRuntime(true);
    attachTokensOnly(row);
    if (play && row->runtime()) {
        row->setIsInputPlaying(true);
        row->runtime()->resume();
    }
}

void InputsController::detach(const std::shared_ptr<MediaItemViewModel> &target) {
    // A copy: the caller may pass an element of the list this changes.
    std::shared_ptr<MediaItemViewModel> row = target;
    cancelTokens(row->id());
    itemTokens.erase(row->id());
    row->resetRuntime(false);
}

} // namespace dorv
