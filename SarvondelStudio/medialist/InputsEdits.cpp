// Bringing everything that depends on an input up to date after its clip, placement or layers were
// edited, and setting the trim from the PREVIEW deck.
#include "SarvondelStudio/medialist/InputsController.h"

#include "DorvCore/model/MediaItem.h"
#include "SarvondelStudio/medialist/InputsHost.h"
#include "SarvondelStudio/medialist/LiveThumbnails.h"
#include "SarvondelStudio/medialist/MediaItemViewModel.h"
#include "SarvondelStudio/render/CompositeRenderer.h"

#include <cmath>

namespace dorv {

namespace {

// Seconds as whole milliseconds, truncated toward zero and never below 0; not a finite number gives 0.
std::int64_t trimMs(double seconds) {
    double ms = std::trunc(seconds * 1000.0);
    if (!std::isfinite(ms) || ms <= 0)
        return 0;
    return ms >= 9.2e18 ? std::int64_t(9.2e18) : std::int64_t(ms);
}

} // namespace

void InputsController::applyTrim(MediaItemViewModel &row) {
    // The decks hold the OUT point themselves (they read it from the input); the runtime keeps the IN
    // point it rewinds to.
    if (auto runtime = row.runtime())
        runtime->trimStartMs = trimMs(row.model->inPoint);
}

void InputsController::clearDeckEndFlags(const MediaItemViewModel &row) {
    host_.clearDeckEndFlags(row);
}

void InputsController::placeLayers(MediaItemViewModel &row) {
    if (auto runtime = row.runtime())
        InputRuntimes::applyGeometry(*runtime, *row.model);
}

void InputsController::applyClipEdit(const std::shared_ptr<MediaItemViewModel> &row) {
    row->refreshFromModel();
    refreshNextTexts();
    row->setLoop(row->model->loop);
    applyTrim(*row);
    if (row->deckUsers == 0 && row->runtime())
        row->runtime()->setLoop(row->model->loop);
    clearDeckEndFlags(*row);
    host_.gridInputChanged(row->id(), GridInputChange::trim);
    host_.markDirty();
}

void InputsController::applyGeometryEdit(const std::shared_ptr<MediaItemViewModel> &row) {
    row->refreshFromModel();
    placeLayers(*row);
    host_.gridInputChanged(row->id(), GridInputChange::geometry);
    host_.markDirty();
}

void InputsController::applyCompositeEdit(const std::shared_ptr<MediaItemViewModel> &target) {
    // A copy: the caller may pass an element of the list this changes.
    std::shared_ptr<MediaItemViewModel> row = target;
    // A composite on air shows the edited layers at once, from where it was and playing as it was: PROGRAM
    // is read before the rebuilt runtime replaces the one it plays.
    std::optional<ProgramDeckState> onAir = host_.programDeck();
    if (onAir && onAir->item != row)
        onAir.reset();
    row->refreshFromModel();
    refreshNextTexts();
    syncTimers();
    rebuildRuntime(row, row->isOverlay());
    refreshOverlays();
    host_.reloadDecks(row, onAir);
    host_.gridInputChanged(row->id(), GridInputChange::source);
    if (thumbnails)
        thumbnails->update(items());
    host_.markDirty();
}

void InputsController::setInPoint() {
    auto slot = host_.previewDeck();
    if (!slot)
        return;
    auto row = slot->item;
    if (!row || row->model->isLive())
        return;
    MediaItem &item = *row->model;
    item.inPoint = double(slot->positionMs) / 1000.0;
    if (item.outPoint > 0 && !(item.outPoint > item.inPoint))
        item.outPoint = 0;
    row->refreshFromModel();
    applyTrim(*row);
    host_.gridInputChanged(row->id(), GridInputChange::trim);
    host_.setStatus("Ponto de entrada de \"" + row->name() + "\": " + slot->positionText);
    host_.markDirty();
}

void InputsController::setOutPoint() {
    auto slot = host_.previewDeck();
    if (!slot)
        return;
    auto row = slot->item;
    if (!row || row->model->isLive() || !slot->canSeek)
        return;
    MediaItem &item = *row->model;
    double position = double(slot->positionMs) / 1000.0;
    if (!(position > item.inPoint)) {
        host_.setStatus("OUT precisa ser depois do IN.");
        return;
    }
    item.outPoint = position;
    row->refreshFromModel();
    applyTrim(*row);
    host_.gridInputChanged(row->id(), GridInputChange::trim);
    host_.setStatus("Ponto de saída de \"" + row->name() + "\": " + slot->positionText);
    host_.markDirty();
}

void InputsController::clearInPoint() {
    auto slot = host_.previewDeck();
    if (!slot)
        return;
    auto row = slot->item;
    if (!row)
        return;
    row->model->inPoint = 0;
    row->model->outPoint = 0;
    row->refreshFromModel();
    applyTrim(*row);
    host_.gridInputChanged(row->id(), GridInputChange::trim);
    host_.seekPreview(0);
    host_.setStatus("Trim removido (IN/OUT).");
    host_.markDirty();
}

} // namespace dorv
