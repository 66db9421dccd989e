/*
 * Adapter that fulfils the media list's action interface by forwarding each call to the main view
 * model, its switcher or the UI router. The constructor relays the view model's item, selection,
 * grid-mode and format changes as this object's own signals, so the list listens to one object.
 * Switcher calls are skipped, or answer nullopt or false, while the view model has no switcher.
 * Several actions have empty bodies and gridPositionMs always answers nullopt.
 */
#include "SarvondelStudio/app/MainListActions.h"

#include "DorvCore/model/TransitionSettings.h"
#include "SarvondelStudio/app/ShortcutKeys.h"
#include "SarvondelStudio/app/UIRouter.h"
#include "SarvondelStudio/app/Watch.h"
#include "SarvondelStudio/main/MainViewModel.h"
#include "SarvondelStudio/medialist/MediaItemViewModel.h"
#include "SarvondelStudio/switcher/PlayerSlot.h"
#include "SarvondelStudio/switcher/SwitcherViewModel.h"

namespace dorv {

MainListActions::MainListActions(MainViewModel &vm, UIRouter &router, QObject *parent)
    : QObject(parent), vm_(vm), router_(router) {
    // Each relay is tied to this object through watch, so the list gets itemsChanged,
    // selectionChanged and modeChanged without knowing the view model.
    watch(this, vm_.items.changed, [this] { itemsChanged.emit(); });
    watch(this, vm_.selectedItem.changed, [this] { selectionChanged.emit(); });
    watch(this, vm_.gridView.changed, [this] { modeChanged.emit(); });
    // Width, height and frame rate together make up the program format, so a change to any of the
    // three is reported as one formatChanged.
    for (Signal<> *signal : {&vm_.canvasWidth.changed, &vm_.canvasHeight.changed, &vm_.outputFrameRate.changed})
        watch(this, *signal, [this] { formatChanged.emit(); });
}

std::vector<std::shared_ptr<MediaItemViewModel>> MainListActions::items() const {
    return vm_.items();
}
std::shared_ptr<MediaItemViewModel> MainListActions::selectedItem() const {
    return vm_.selectedItem();
}
void MainListActions::setSelectedItem(const std::shared_ptr<MediaItemViewModel> &item) {
    vm_.selectedItem.set(item);
}
bool MainListActions::gridView() const {
    return vm_.gridView();
}
bool MainListActions::isSlaveLocked() const {
    return vm_.isSlaveLocked();
}
VideoFormat MainListActions::programFormat() const {
    return vm_.programFormat();
}

void MainListActions::previewItem(const std::shared_ptr<MediaItemViewModel> &item) {
    vm_.previewItem(item);
}
void MainListActions::directTake(const std::shared_ptr<MediaItemViewModel> &item) {
    vm_.directTake(item);
}
void MainListActions::moveItem(const std::shared_ptr<MediaItemViewModel> &item, int index) {
    vm_.moveItem(item, index);
}
void MainListActions::moveSelected(int offset) {
    vm_.moveSelected(offset);
}
void MainListActions::removeSelected() {
    vm_.removeSelected();
}
void MainListActions::addPaths(const std::vector<std::string> &paths) {
    vm_.addPaths(paths);
}
bool MainListActions::confirmDiscard() {
    return vm_.confirmDiscard();
}
void MainListActions::openProjectFile(const std::string &path) {
    vm_.openProjectFile(path);
}
void MainListActions::createImage(const std::shared_ptr<MediaItemViewModel> &item) {
    vm_.createImage(item);
}
// Conversions come with the recording and conversion engine; nothing runs that could be cancelled.
void MainListActions::cancelConversion(const std::shared_ptr<MediaItemViewModel> &) {}
void MainListActions::markDirty() {
    vm_.markDirty();
}

void MainListActions::loadPreview(const std::shared_ptr<MediaItemViewModel> &item) {
    // With no switcher, loading a preview does nothing.
    if (vm_.switcher)
        vm_.switcher->loadPreview(item);
}

bool MainListActions::previewHolds(const MediaItemViewModel &item) const {
    // Identity is by address: a different view model for the same media does not count as held.
    return vm_.switcher && vm_.switcher->preview() && vm_.switcher->preview()->item().get() == &item;
}

void MainListActions::take() {
    // The take uses the transition's default kind and the switcher's current cue cause; without a
    // switcher nothing happens.
    if (auto &switcher = vm_.switcher)
        switcher->take(switcher->transition()->defaultKind, switcher->cueCause);
}

std::optional<std::int64_t> MainListActions::deckPositionMs(const MediaItemViewModel &item) const {
    if (!vm_.switcher)
        return std::nullopt;
    // Preview is checked before program, so an item loaded on both decks reports the preview's
    // position.
    for (PlayerSlot *slot : {vm_.switcher->preview(), vm_.switcher->program()})
        if (slot && slot->item().get() == &item)
            return slot->positionMs();
    // Nullopt also means the item is on neither deck, not only that there is no switcher.
    return std::nullopt;
}

// No grid engine plays inputs in this build.
std::optional<double> MainListActions::gridPositionMs(const MediaItemViewModel &) const {
    return std::nullopt;
}

void MainListActions::editClipFor(const std::shared_ptr<MediaItemViewModel> &item) {
    // A null item opens no sheet.
    if (!item)
        return;
    // The clip sheet carries the item, and the router shows it by being handed the sheet.
    Sheet sheet = Sheet::of(Sheet::Kind::clip);
    sheet.item = item;
    router_.setSheet(sheet);
}

// The composite editor, the converter and the input monitor come with their own subsystems.
void MainListActions::adjustInputFor(const std::shared_ptr<MediaItemViewModel> &) {}
void MainListActions::convert(const std::shared_ptr<MediaItemViewModel> &) {}
void MainListActions::showInputMonitor(const std::shared_ptr<MediaItemViewModel> &) {}

void MainListActions::rename(const std::shared_ptr<MediaItemViewModel> &item) {
    router_.rename(item);
}

std::string MainListActions::editClipHint() const {
    // The hint is the display text for the EditClip command as Shortcuts::hint produces it.
    return Shortcuts::hint("EditClip").toStdString();
}

} // namespace dorv
