// The operator's show settings: each property writes the open project's section (or the application
// settings), forwards the value to the engine that uses it and marks the project changed.
#include "SarvondelStudio/main/MainViewModel.h"
#include "SarvondelStudio/outputs/AuxOutputViewModel.h"

#include "DorvCore/led3d/Led3DSettings.h"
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

void MainViewModel::installSettingsObservers() {
    auto settings = [this] { return project.get()->settings; };

    fadeMs.observe([settings, this](int) {
        settings()->transition->fadeMs = std::clamp(fadeMs(), 0, 10000);
        markDirtyUnlessLoading();
    });
    defaultTransition.observe([settings, this](TransitionKind) {
        settings()->transition->defaultKind = defaultTransition();
        markDirtyUnlessLoading();
    });
    doubleClickTakes.observe([settings, this](bool) {
        settings()->transition->doubleClickTakes = doubleClickTakes();
        markDirtyUnlessLoading();
    });
    restartOnTake.observe([settings, this](bool) {
        settings()->transition->restartOnTake = restartOnTake();
        markDirtyUnlessLoading();
    });
    previewAutoPlay.observe([settings, this](bool) {
        settings()->transition->previewAutoPlay = previewAutoPlay();
        PlayerSlot *deck = switcher ? switcher->preview() : nullptr;
        if (deck && deck->item() && deck->canSeek()) {
            if (previewAutoPlay()) {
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
    outputFrameRate.observe([settings, this](const FrameRateChoice &) {
        settings()->output->setFrameRateChoice(outputFrameRate());
        // Only the program compositor follows the project rate; it keeps it within 10 to 60.
        if (switcher)
            switcher->programCompositor()->setFps(outputFrameRate().fps());
        if (!loading)
            document_->refreshCanvasState();
        for (const auto &output : outputs().auxOutputs()) {
            output->updateNdi();
            output->updateStatus();
        }
        markDirtyUnlessLoading();
    });
    // Per-computer preferences: the file is written with the next save of the application settings.
    showDeckBars.observe([this](bool) { appSettings.showDeckBars = showDeckBars(); });
    showRecordWarning.observe([this](bool previous) {
        if (previous == showRecordWarning())
            return;
        appSettings.showRecordWarning = showRecordWarning();
        SettingsService::save(appSettings);
    });
}

const std::array<FrameRateChoice, 6> &MainViewModel::frameRates() const {
    return frameRateChoices;
}

void MainViewModel::toggleDeckBars() {
    showDeckBars.set(!showDeckBars());
}

void MainViewModel::setLed3D(const std::shared_ptr<Led3DSettings> &value) {
    project.get()->settings->led3D = Led3DSettings::orNil(value);
    markDirty();
    outputs().led3DRevision.set(outputs().led3DRevision() + 1);
}

bool MainViewModel::canEditLed3D() const {
    return !isSlaveLocked();
}

std::string MainViewModel::windowTitle() const {
    std::string title = std::string(Branding::productName) + " " + AppPaths::appVersion() + " · " + project()->name;
    if (isDirty())
        title += " *";
    return title;
}

} // namespace dorv
