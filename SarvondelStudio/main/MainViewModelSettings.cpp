// The operator's show settings: each property writes the open project's section (or the application
// settings), forwards the value to the engine that uses it and marks the project changed.
#include "SarvondelStudio/main/MainViewModel.h"
#include "SarvondelStudio/outputs/AuxOutputViewModel.h"

#include "DorvCore/model/CompositeCanvas.h"
#include "DorvCore/model/OutputFit.h"
#include "DorvCore/util/Branding.h"
#include "SarvondelStudio/audio/AudioMixerViewModel.h"
#include "SarvondelStudio/foundation/AppPaths.h"
#include "SarvondelStudio/foundation/AppSettings.h"
#include "SarvondelStudio/foundation/SettingsService.h"
#include "SarvondelStudio/outputs/OutputsController.h"
#include "SarvondelStudio/project/ProjectController.h"
#include "SarvondelStudio/render/CompositeRenderer.h"
#include "SarvondelStudio/render/ProgramCompositor.h"
#include "SarvondelStudio/switcher/PlayerSlot.h"
#include "SarvondelStudio/switcher/SwitcherViewModel.h"

#include <algorithm>

namespace dorv {

// Each observer ignores the value it is passed, reads the current one from `show` and writes it
// into the open project's settings. `show` is captured by reference, so `document_` must outlive
// these observers.
void MainViewModel::installSettingsObservers() {
    // This is looked up again on every call, so an observer writes into whichever project is open
    // when the value changes, not the one open when the observers were installed.
    auto settings = [this] { return project.get()->settings; };
    ShowSettings &show = document_->show;

    show.fadeMs.observe([settings, &show, this](int) {
        // The stored value is kept between 0 and 10000 ms. For example, 25000 is stored as 10000
        // and -5 as 0, while `show.fadeMs` itself keeps the value it was given.
        settings()->transition->fadeMs = std::clamp(show.fadeMs(), 0, 10000);
        markDirtyUnlessLoading();
    });
    show.defaultTransition.observe([settings, &show, this](TransitionKind) {
        settings()->transition->defaultKind = show.defaultTransition();
        markDirtyUnlessLoading();
    });
    show.doubleClickTakes.observe([settings, &show, this](bool) {
        settings()->transition->doubleClickTakes = show.doubleClickTakes();
        markDirtyUnlessLoading();
    });
    show.restartOnTake.observe([settings, &show, this](bool) {
        settings()->transition->restartOnTake = show.restartOnTake();
        markDirtyUnlessLoading();
    });
    show.previewAutoPlay.observe([settings, &show, this](bool) {
        settings()->transition->previewAutoPlay = show.previewAutoPlay();
        PlayerSlot *deck = switcher ? switcher->preview() : nullptr;
        // Only a seekable deck that holds an item is driven. Turning auto-play on makes that deck
        // loop and play; turning it off pauses it.
        if (deck && deck->item() && deck->canSeek()) {
            if (show.previewAutoPlay()) {
                deck->loopFlag = true;
                if (deck->composite())
                    deck->composite()->setLoop(true);
                deck->play();
            } else {
                deck->pause();
            }
        }
        markDirtyUnlessLoading();
    });
    show.outputFrameRate.observe([settings, &show, this](const FrameRateChoice &) {
        settings()->output->setFrameRateChoice(show.outputFrameRate());
        // Only the program compositor follows the project rate; it keeps it within 10 to 60.
        if (switcher)
            switcher->programCompositor()->setFps(show.outputFrameRate().fps());
        // While a project is loading, the canvas state is not refreshed from here.
        if (!loading)
            document_->refreshCanvasState();
        // Every aux output refreshes its NDI sending and its status for the new rate.
        for (const auto &output : outputs().auxOutputs()) {
            output->updateNdi();
            output->updateStatus();
        }
        markDirtyUnlessLoading();
    });
    // Per-computer preferences: the file is written with the next save of the application settings.
    show.showDeckBars.observe([&show, this](bool) { appSettings.showDeckBars = show.showDeckBars(); });
    show.showRecordWarning.observe([&show, this](bool previous) {
        // When the value passed in equals the current one, nothing is written, so a notification
        // without a change causes no settings save.
        if (previous == show.showRecordWarning())
            return;
        appSettings.showRecordWarning = show.showRecordWarning();
        SettingsService::save(appSettings);
    });
}

std::string MainViewModel::windowTitle() const {
    // The title is the product name, the version, " · " and the project's name, with " *" added
    // while there are unsaved changes.
    std::string title = std::string(Branding::productName) + " " + AppPaths::appVersion() + " · " + project()->name;
    if (isDirty())
        title += " *";
    return title;
}

} // namespace dorv
