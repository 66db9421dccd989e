/*
 * Serves the grid engine's host calls from the main view model: input rows, the project's item
 * ids, the switcher, the audio volume, the grid settings and dirty marking. `wire` hooks the
 * engine into the rest of the application: turning the grid on or off reapplies the inputs'
 * runtime policy, and the switcher's composition audio callback collects the sound of every clip
 * on air.
 */
#include "SarvondelStudio/main/MainCompositionHost.h"

#include "SarvondelStudio/audio/AudioController.h"
#include "SarvondelStudio/foundation/AppSettings.h"
#include "SarvondelStudio/main/MainViewModel.h"
#include "SarvondelStudio/medialist/InputsController.h"
#include "SarvondelStudio/project/ProjectController.h"
#include "SarvondelStudio/render/CompositeRenderer.h"
#include "SarvondelStudio/render/LayerRuntime.h"
#include "SarvondelStudio/switcher/SwitcherViewModel.h"

#include <QPointer>

#include <algorithm>

namespace dorv {

std::vector<std::shared_ptr<MediaItemViewModel>> MainCompositionHost::items() const {
    return main_.inputs().items();
}

std::vector<Uuid> MainCompositionHost::projectItemIds() const {
    std::vector<Uuid> ids;
    // Without a project the list is empty.
    if (auto project = main_.project())
        for (const auto &item : project->items)
            ids.push_back(item->id);
    return ids;
}

SwitcherViewModel *MainCompositionHost::switcher() const {
    return main_.switcher.get();
}

int MainCompositionHost::volumePercent() const {
    return main_.audio().volume();
}

void MainCompositionHost::setVolumePercent(int percent) {
    main_.audio().volume.set(percent);
}

std::int64_t MainCompositionHost::warmClips() const {
    return main_.appSettings.compositionWarmClips;
}

bool MainCompositionHost::waitFirstFrame() const {
    return main_.appSettings.compositionWaitFirstFrame;
}

bool MainCompositionHost::previewAutoPlay() const {
    return main_.document().show.previewAutoPlay();
}

void MainCompositionHost::markDirty() {
    main_.markDirty();
}

// Needs `main.composition` and `main.switcher` to exist; both are dereferenced without checks.
void MainCompositionHost::wire(MainViewModel &main) {
    // The grid's sound: every clip on air (current, then outgoing) of every layer, each sound once.
    // Turning the grid on or off changes which inputs keep a runtime running.
    QPointer<MainViewModel> self(&main);
    // The guarded pointer turns the handler into a no-op once the main view model is destroyed.
    main.composition->enabledChanged.add([self](bool) {
        if (self)
            self->inputs().applyRuntimePolicyToAll();
    });
    // Weak, so the switcher's callback does not keep the engine alive; a gone or disabled engine
    // gives no sound.
    std::weak_ptr<CompositionEngine> weak = main.composition;
    main.switcher->compositionAudio = [weak] {
        std::vector<std::shared_ptr<ClipAudio>> heard;
        auto engine = weak.lock();
        if (!engine || !engine->isEnabled())
            return heard;
        for (const auto &player : engine->players())
            for (const auto &clip : {player->current, player->outgoing})
                if (clip)
                    for (const auto &layer : clip->runtime->layers())
                        if (auto audio = layer->audioObject();
                            audio && std::find(heard.begin(), heard.end(), audio) == heard.end())
                            heard.push_back(audio);
        return heard;
    };
}

} // namespace dorv
