// Bringing everything that depends on an input up to date after its clip, placement or layers were
// edited, and setting the trim from the PREVIEW deck.
#include "SarvondelStudio/main/MainViewModel.h"

#include "SarvondelStudio/grid/CompositionEngine.h"
#include "SarvondelStudio/medialist/LiveThumbnails.h"
#include "SarvondelStudio/medialist/MediaItemViewModel.h"
#include "SarvondelStudio/render/CompositeRenderer.h"
#include "SarvondelStudio/switcher/PlayerSlot.h"
#include "SarvondelStudio/switcher/SwitcherViewModel.h"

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

void MainViewModel::applyTrim(MediaItemViewModel &row) {
    // The decks hold the OUT point themselves (they read it from the input); the runtime keeps the IN
    // point it rewinds to.
    if (auto runtime = row.runtime())
        runtime->trimStartMs = trimMs(row.model->inPoint);
}

void MainViewModel::clearDeckEndFlags(const MediaItemViewModel &row) {
    if (!switcher)
        return;
    for (const auto &slot : {switcher->preview(), switcher->program()}) {
        if (slot && slot->item().get() == &row) {
            slot->nearEndRaised = false;
            slot->passedIn = false;
            slot->outReached = false;
        }
    }
}

void MainViewModel::applyClipEdit(const std::shared_ptr<MediaItemViewModel> &row) {
    row->refreshFromModel();
    refreshNextTexts();
    row->setLoop(row->model->loop);
    applyTrim(*row);
    if (row->deckUsers == 0 && row->runtime())
        row->runtime()->setLoop(row->model->loop);
    clearDeckEndFlags(*row);
    composition->itemTrimChanged(row->id());
    markDirty();
}

void MainViewModel::applyGeometryEdit(const std::shared_ptr<MediaItemViewModel> &row) {
    row->refreshFromModel();
    placeLayers(*row);
    composition->itemGeometryChanged(row->id());
    markDirty();
}

void MainViewModel::applyCompositeEdit(const std::shared_ptr<MediaItemViewModel> &target) {
    // A copy: the caller may pass an element of the list this changes.
    std::shared_ptr<MediaItemViewModel> row = target;
    row->refreshFromModel();
    refreshNextTexts();
    syncTimers();
    rebuildRuntime(row, row->isOverlay());
    refreshOverlays();
    if (switcher) {
        if (switcher->preview()->item() == row)
            switcher->loadPreview(row);
        // A composite on air shows the edited layers at once, from where it was.
        if (switcher->program()->item() == row && !switcher->isProgramIdle())
            switcher->reloadProgramSource(switcher->program()->positionMs(), switcher->program()->isPlaying());
    }
    composition->itemSourceChanged(row->id());
    if (thumbnails)
        thumbnails->update(items());
    markDirty();
}

void MainViewModel::setInPoint() {
    if (!switcher)
        return;
    PlayerSlot *slot = switcher->preview();
    auto row = slot->item();
    if (!row || row->model->isLive())
        return;
    MediaItem &item = *row->model;
    item.inPoint = double(slot->positionMs()) / 1000.0;
    if (item.outPoint > 0 && !(item.outPoint > item.inPoint))
        item.outPoint = 0;
    row->refreshFromModel();
    applyTrim(*row);
    composition->itemTrimChanged(row->id());
    statusText.set("Ponto de entrada de \"" + row->name() + "\": " + slot->positionText());
    markDirty();
}

void MainViewModel::setOutPoint() {
    if (!switcher)
        return;
    PlayerSlot *slot = switcher->preview();
    auto row = slot->item();
    if (!row || row->model->isLive() || !slot->canSeek())
        return;
    MediaItem &item = *row->model;
    double position = double(slot->positionMs()) / 1000.0;
    if (!(position > item.inPoint)) {
        statusText.set("OUT precisa ser depois do IN.");
        return;
    }
    item.outPoint = position;
    row->refreshFromModel();
    applyTrim(*row);
    composition->itemTrimChanged(row->id());
    statusText.set("Ponto de saída de \"" + row->name() + "\": " + slot->positionText());
    markDirty();
}

void MainViewModel::clearInPoint() {
    if (!switcher)
        return;
    PlayerSlot *slot = switcher->preview();
    auto row = slot->item();
    if (!row)
        return;
    row->model->inPoint = 0;
    row->model->outPoint = 0;
    row->refreshFromModel();
    applyTrim(*row);
    composition->itemTrimChanged(row->id());
    slot->seek(0);
    statusText.set("Trim removido (IN/OUT).");
    markDirty();
}

} // namespace dorv
