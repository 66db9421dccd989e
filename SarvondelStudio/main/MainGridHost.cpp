/*
 * Implements the grid view model's host by forwarding each request to a part of the main
 * controller. The inputs controller handles rows, runtime policy and adding or removing inputs;
 * the project controller handles canvas size, discard confirmation and opening files; the outputs
 * controller supplies aux outputs; the controller itself holds status, settings and change
 * marking. The host keeps no state beyond the controller reference, so every call reads the
 * controller as it is at that moment. `create` fills the holder with the host and then builds the
 * controller's grid view model over it.
 */
#include "SarvondelStudio/main/MainGridHost.h"

#include "SarvondelStudio/foundation/AppSettings.h"
#include "SarvondelStudio/foundation/SettingsService.h"
#include "SarvondelStudio/grid/CompositionEngine.h"
#include "SarvondelStudio/grid/CompositionViewModel.h"
#include "SarvondelStudio/main/MainViewModel.h"
#include "SarvondelStudio/medialist/InputsController.h"
#include "SarvondelStudio/medialist/MediaItemViewModel.h"
#include "SarvondelStudio/outputs/AuxOutputViewModel.h"
#include "SarvondelStudio/outputs/OutputsController.h"
#include "SarvondelStudio/project/ProjectController.h"

namespace dorv {

// Dereferences the controller's engine pointer without a check, so the engine must exist before
// any caller asks for it.
CompositionEngine &MainGridHost::engine() const {
    return *main_.composition;
}

std::vector<std::shared_ptr<MediaItemViewModel>> MainGridHost::items() const {
    return main_.inputs().items();
}

void MainGridHost::setStatus(const std::string &text) {
    main_.statusText.set(text);
}

void MainGridHost::markDirty() {
    main_.markDirty();
}

void MainGridHost::applyRuntimePolicyToAll() {
    main_.inputs().applyRuntimePolicyToAll();
}

void MainGridHost::itemsChanged() {
    main_.inputs().itemsChanged();
}

bool MainGridHost::isSlaveLocked() const {
    return main_.isSlaveLocked();
}

AppSettings &MainGridHost::appSettings() const {
    return main_.appSettings;
}

// Saves the controller's whole application settings object, the same one `appSettings()` hands out
// for editing, so grid edits made through that reference are persisted here.
void MainGridHost::saveSettings() {
    SettingsService::save(main_.appSettings);
}

double MainGridHost::canvasWidth() const {
    return main_.document().canvasWidth();
}

double MainGridHost::canvasHeight() const {
    return main_.document().canvasHeight();
}

void MainGridHost::addPaths(const std::vector<std::string> &paths,
                            std::vector<std::shared_ptr<MediaItemViewModel>> &added) {
    main_.inputs().addPaths(paths, true, added);
    // Marks the project changed only when at least one path actually became an input; a drop where
    // nothing was added leaves the document clean.
    if (!added.empty())
        main_.markDirty();
}

std::shared_ptr<MediaItemViewModel> MainGridHost::addLiveInput(std::shared_ptr<MediaItem> item) {
    return main_.inputs().addLiveInput(std::move(item), false);
}

std::shared_ptr<MediaItemViewModel> MainGridHost::copyInputForGrid(const Uuid &id) {
    return main_.inputs().copyInputForGrid(id);
}

void MainGridHost::removeItem(const std::shared_ptr<MediaItemViewModel> &row) {
    main_.inputs().removeItem(row);
}

bool MainGridHost::confirmDiscard() {
    return main_.document().confirmDiscard();
}

void MainGridHost::openProjectFile(const std::string &path) {
    main_.document().openProjectFile(path);
}

bool MainGridHost::auxShows(const MediaItemViewModel &row) const {
    // Rows are compared by address, so only an aux output in input view that shows this very row
    // counts. A different view model of the same media does not.
    for (const auto &aux : main_.outputs().auxOutputs())
        if (aux->view() == AuxView::input && aux->selectedInput().get() == &row)
            return true;
    return false;
}

void MainGridHost::create(MainViewModel &main, std::unique_ptr<CompositionGridHost> &holder) {
    // The holder is filled first because the view model is built over the host it owns. The holder
    // therefore has to stay alive as long as `main.compositionVM`.
    holder = std::make_unique<MainGridHost>(main);
    main.compositionVM = std::make_shared<CompositionViewModel>(*holder);
}

} // namespace dorv
