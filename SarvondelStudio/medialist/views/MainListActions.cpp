#include "SarvondelStudio/medialist/views/MainListActions.h"

#include "DorvCore/composition/CompositionLayer.h"
#include "DorvCore/composition/CompositionSettings.h"
#include "DorvCore/model/TransitionSettings.h"
#include "SarvondelStudio/grid/CompositionEngine.h"
#include "SarvondelStudio/main/MainViewModel.h"
#include "SarvondelStudio/medialist/InputsController.h"
#include "SarvondelStudio/medialist/MediaItemViewModel.h"
#include "SarvondelStudio/project/ProjectController.h"
#include "SarvondelStudio/switcher/PlayerSlot.h"
#include "SarvondelStudio/switcher/SwitcherViewModel.h"

namespace dorv {

namespace {
void call(const MainListActions::ItemHook &hook, const std::shared_ptr<MediaItemViewModel> &item) {
    if (hook)
        hook(item);
}
} // namespace

MainListActions::MainListActions(MainViewModel &vm) : vm_(vm) {
    tokens_.push_back(vm_.inputs().items.changed.add([this] { itemsChanged.emit(); }));
    tokens_.push_back(vm_.inputs().selectedItem.changed.add([this] { selectionChanged.emit(); }));
    tokens_.push_back(vm_.gridView.changed.add([this] { modeChanged.emit(); }));
    for (Signal<> *format :
         {&vm_.document().canvasWidth.changed, &vm_.document().canvasHeight.changed, &vm_.outputFrameRate.changed})
        tokens_.push_back(format->add([this] { formatChanged.emit(); }));
}

MainListActions::~MainListActions() {
    for (auto &token : tokens_)
        token.cancel();
}

std::vector<std::shared_ptr<MediaItemViewModel>> MainListActions::items() const {
    return vm_.inputs().items();
}
std::shared_ptr<MediaItemViewModel> MainListActions::selectedItem() const {
    return vm_.inputs().selectedItem();
}
void MainListActions::setSelectedItem(const std::shared_ptr<MediaItemViewModel> &item) {
    vm_.inputs().selectedItem.set(item);
}
bool MainListActions::gridView() const {
    return vm_.gridView();
}
bool MainListActions::isSlaveLocked() const {
    return vm_.isSlaveLocked();
}
VideoFormat MainListActions::programFormat() const {
    return vm_.document().programFormat();
}

void MainListActions::previewItem(const std::shared_ptr<MediaItemViewModel> &item) {
    vm_.inputs().previewItem(item);
}
void MainListActions::directTake(const std::shared_ptr<MediaItemViewModel> &item) {
    vm_.inputs().directTake(item);
}
void MainListActions::moveItem(const std::shared_ptr<MediaItemViewModel> &item, int index) {
    vm_.inputs().moveItem(item, index);
}
void MainListActions::moveSelected(int offset) {
    vm_.inputs().moveSelected(offset);
}
void MainListActions::removeSelected() {
    vm_.inputs().removeSelected();
}
void MainListActions::addPaths(const std::vector<std::string> &paths) {
    vm_.inputs().addPaths(paths);
}
bool MainListActions::confirmDiscard() {
    return vm_.document().confirmDiscard();
}
void MainListActions::openProjectFile(const std::string &path) {
    vm_.document().openProjectFile(path);
}
void MainListActions::createImage(const std::shared_ptr<MediaItemViewModel> &item) {
    vm_.inputs().createImage(item);
}
void MainListActions::cancelConversion(const std::shared_ptr<MediaItemViewModel> &item) {
    call(onCancelConversion, item);
}
void MainListActions::markDirty() {
    vm_.markDirty();
}

void MainListActions::loadPreview(const std::shared_ptr<MediaItemViewModel> &item) {
    if (vm_.switcher)
        vm_.switcher->loadPreview(item);
}

bool MainListActions::previewHolds(const MediaItemViewModel &item) const {
    return vm_.switcher && vm_.switcher->preview() && vm_.switcher->preview()->item().get() == &item;
}

void MainListActions::take() {
    if (!vm_.switcher)
        return;
    TransitionKind kind = vm_.switcher->transition() ? vm_.switcher->transition()->defaultKind : TransitionKind::cut;
    vm_.switcher->take(kind, SyncEventCause::operator_);
}

std::optional<std::int64_t> MainListActions::deckPositionMs(const MediaItemViewModel &item) const {
    if (!vm_.switcher)
        return std::nullopt;
    for (PlayerSlot *slot : {vm_.switcher->preview(), vm_.switcher->program()})
        if (slot && slot->item().get() == &item)
            return slot->positionMs();
    return std::nullopt;
}

std::optional<double> MainListActions::gridPositionMs(const MediaItemViewModel &item) const {
    const auto &engine = vm_.composition;
    if (!engine || !engine->isEnabled() || !engine->model())
        return std::nullopt;
    // The grid's rows top first, as the grid shows them: the first layer that has this input on air.
    const auto &layers = engine->model()->layers;
    for (auto layer = layers.rbegin(); layer != layers.rend(); ++layer) {
        const auto status = engine->layerStatus((*layer)->id);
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
    return onEditClipHint ? onEditClipHint() : std::string();
}

} // namespace dorv
