/*
 * Connects the media list's views to the rest of the program. List requests go on to the inputs
 * controller, the project controller, the switcher and the grid engine, while clip editing,
 * adjustment, conversion, renaming and the monitor go to optional hooks. The constructor
 * subscribes to the inputs, the selection, the grid mode and the format values and re-emits them
 * as the list's own signals; the destructor cancels those subscriptions. The switcher and the grid
 * engine may be null, and then preview, take and position queries do nothing or return no value.
 */
#include "SarvondelStudio/medialist/views/MainListActions.h"

#include "DorvCore/composition/CompositionLayer.h"
#include "DorvCore/composition/CompositionSettings.h"
#include "DorvCore/model/MediaItem.h"
#include "DorvCore/model/TransitionSettings.h"
#include "SarvondelStudio/grid/CompositionEngine.h"
#include "SarvondelStudio/medialist/InputsController.h"
#include "SarvondelStudio/medialist/InputsHost.h"
#include "SarvondelStudio/medialist/MediaItemViewModel.h"
#include "SarvondelStudio/project/ProjectController.h"
#include "SarvondelStudio/switcher/PlayerSlot.h"
#include "SarvondelStudio/switcher/SwitcherViewModel.h"

namespace dorv {

namespace {
// A hook left unset turns its action into nothing.
void call(const MainListActions::ItemHook &hook, const std::shared_ptr<MediaItemViewModel> &item) {
    if (hook)
        hook(item);
}
} // namespace

MainListActions::MainListActions(InputsController &inputs, ProjectController &document,
                                 const std::shared_ptr<SwitcherViewModel> &switcher,
                                 const std::shared_ptr<CompositionEngine> &grid)
    : inputs_(inputs), document_(document), switcher_(switcher), grid_(grid) {
    // Each subscription captures `this`, and its token is kept so the destructor can cancel it.
    tokens_.push_back(inputs_.items.changed.add([this] { itemsChanged.emit(); }));
    tokens_.push_back(inputs_.selectedItem.changed.add([this] { selectionChanged.emit(); }));
    tokens_.push_back(document_.show.gridView.changed.add([this] { modeChanged.emit(); }));
    // Canvas width, canvas height and output frame rate all feed one formatChanged, and the views
    // rebuild on any of them.
    for (Signal<> *format :
         {&document_.canvasWidth.changed, &document_.canvasHeight.changed, &document_.show.outputFrameRate.changed})
        tokens_.push_back(format->add([this] { formatChanged.emit(); }));
}

// Stops the controllers' signals from calling into this object once it is gone.
MainListActions::~MainListActions() {
    for (auto &token : tokens_)
        token.cancel();
}

std::vector<std::shared_ptr<MediaItemViewModel>> MainListActions::items() const {
    return inputs_.items();
}
std::shared_ptr<MediaItemViewModel> MainListActions::selectedItem() const {
    return inputs_.selectedItem();
}
void MainListActions::setSelectedItem(const std::shared_ptr<MediaItemViewModel> &item) {
    inputs_.selectedItem.set(item);
}
bool MainListActions::gridView() const {
    return document_.show.gridView();
}
bool MainListActions::isSlaveLocked() const {
    return inputs_.host().isSlaveLocked();
}
VideoFormat MainListActions::programFormat() const {
    return document_.programFormat();
}

void MainListActions::previewItem(const std::shared_ptr<MediaItemViewModel> &item) {
    inputs_.previewItem(item);
}
void MainListActions::directTake(const std::shared_ptr<MediaItemViewModel> &item) {
    inputs_.directTake(item);
}
void MainListActions::moveItem(const std::shared_ptr<MediaItemViewModel> &item, int index) {
    inputs_.moveItem(item, index);
}
void MainListActions::moveSelected(int offset) {
    inputs_.moveSelected(offset);
}
void MainListActions::removeSelected() {
    inputs_.removeSelected();
}
void MainListActions::addPaths(const std::vector<std::string> &paths) {
    inputs_.addPaths(paths);
}
bool MainListActions::confirmDiscard() {
    return document_.confirmDiscard();
}
void MainListActions::openProjectFile(const std::string &path) {
    document_.openProjectFile(path);
}
void MainListActions::createImage(const std::shared_ptr<MediaItemViewModel> &item) {
    inputs_.createImage(item);
}
void MainListActions::cancelConversion(const std::shared_ptr<MediaItemViewModel> &item) {
    // Cancelling a conversion goes to a hook, not to the inputs controller.
    call(onCancelConversion, item);
}
void MainListActions::markDirty() {
    inputs_.host().markDirty();
}

void MainListActions::loadPreview(const std::shared_ptr<MediaItemViewModel> &item) {
    // Without a switcher, loading into preview does nothing.
    if (switcher_)
        switcher_->loadPreview(item);
}

bool MainListActions::previewHolds(const MediaItemViewModel &item) const {
    // Compares view-model addresses, so it is true only when preview holds this very view model,
    // not merely the same file.
    return switcher_ && switcher_->preview() && switcher_->preview()->item().get() == &item;
}

void MainListActions::take() {
    if (!switcher_)
        return;
    // Uses the default kind from the transition settings, or a cut when the switcher has none; the
    // take is recorded as the operator's.
    TransitionKind kind = switcher_->transition() ? switcher_->transition()->defaultKind : TransitionKind::cut;
    switcher_->take(kind, SyncEventCause::operator_);
}

std::optional<std::int64_t> MainListActions::deckPositionMs(const MediaItemViewModel &item) const {
    if (!switcher_)
        return std::nullopt;
    // Preview is checked before program, so an input loaded in both reports the preview deck's
    // position; empty slots are skipped.
    for (PlayerSlot *slot : {switcher_->preview(), switcher_->program()})
        if (slot && slot->item().get() == &item)
            return slot->positionMs();
    return std::nullopt;
}

std::optional<double> MainListActions::gridPositionMs(const MediaItemViewModel &item) const {
    const auto &engine = grid_;
    // There is no grid position when there is no engine, when the engine is switched off, or when
    // it has no model.
    if (!engine || !engine->isEnabled() || !engine->model())
        return std::nullopt;
    // The grid's rows top first, as the grid shows them: the first layer that has this input on air.
    const auto &layers = engine->model()->layers;
    for (auto layer = layers.rbegin(); layer != layers.rend(); ++layer) {
        const auto status = engine->layerStatus((*layer)->id);
        // Layers are matched by the media item's id, not by view model. Layers with no status or
        // in the empty phase are skipped.
        if (status && status->phase != LayerPhase::empty && status->itemId == item.model->id)
            return status->positionMs;
    }
    return std::nullopt;
}

void MainListActions::editClipFor(const std::shared_ptr<MediaItemViewModel> &item) {
    call(onEditClip, item);
}
void MainListActions::adjustInputFor(const std::shared_ptr<MediaItemViewModel> &item) {
    call(onAdjust, item);
}
void MainListActions::convert(const std::shared_ptr<MediaItemViewModel> &item) {
    call(onConvert, item);
}
void MainListActions::rename(const std::shared_ptr<MediaItemViewModel> &item) {
    call(onRename, item);
}
void MainListActions::showInputMonitor(const std::shared_ptr<MediaItemViewModel> &item) {
    call(onShowMonitor, item);
}
std::string MainListActions::editClipHint() const {
    // Returns an empty string when no hook is set; the row appends it to the trigger badge's tool
    // tip as it is.
    return onEditClipHint ? onEditClipHint() : std::string();
}

} // namespace dorv
