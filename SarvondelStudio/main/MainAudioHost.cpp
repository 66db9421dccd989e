/*
 * Implements the audio controller's host over the main view model. It reads the project's audio
 * settings, picks a fallback output device, smooths the input rows' meter peaks, and reports the
 * selection's level and solo feeds from the grid when it is enabled, else from the input list. The
 * solo feeds chosen go to the switcher's deck audio. `metersTicked` refreshes live thumbnails and
 * keeps the desktop on-air activity and the shared on-air flag in step with the show.
 */
#include "SarvondelStudio/main/MainAudioHost.h"

#include "DorvCore/model/AudioSettings.h"
#include "SarvondelStudio/audio/AudioController.h"
#include "SarvondelStudio/audio/AudioDeviceCatalog.h"
#include "SarvondelStudio/audio/AudioMixerViewModel.h"
#include "SarvondelStudio/grid/CompositionEngine.h"
#include "SarvondelStudio/grid/CompositionViewModel.h"
#include "SarvondelStudio/grid/GridRecords.h"
#include "SarvondelStudio/main/MainViewModel.h"
#include "SarvondelStudio/main/OnAirActivity.h"
#include "SarvondelStudio/medialist/InputsController.h"
#include "SarvondelStudio/medialist/LiveThumbnails.h"
#include "SarvondelStudio/medialist/MediaItemViewModel.h"
#include "SarvondelStudio/render/CompositeRenderer.h"
#include "SarvondelStudio/switcher/DeckAudioSource.h"
#include "SarvondelStudio/switcher/SwitcherViewModel.h"

#include <algorithm>

namespace dorv {

AudioSettings &MainAudioHost::projectAudio() const {
    // Dereferences the project and its settings without checks, so a project must be loaded.
    return *main_.project()->settings->audio;
}

std::optional<std::string> MainAudioHost::defaultAudioDevice() const {
    const std::vector<std::string> &devices = main_.audio().audioDevices();
    // No listed devices means no default at all, whatever the system reports.
    if (devices.empty())
        return std::nullopt;
    AudioMixerViewModel *mixer = main_.audio().mixer();
    // The system default wins only when the backend reports one and a catalog entry with that uid
    // has a name the controller lists; a default whose name is missing from the list falls back to
    // the first device.
    if (mixer && mixer->backend()) {
        AudioBackend &backend = *mixer->backend();
        const std::string uid = backend.defaultOutputUid();
        if (!uid.empty())
            for (const AudioEndpointInfo &device : AudioDeviceCatalog::list(backend, false))
                if (device.uid == uid && std::find(devices.begin(), devices.end(), device.name) != devices.end())
                    return device.name;
    }
    return devices.front();
}

void MainAudioHost::markDirty() {
    main_.markDirty();
}

void MainAudioHost::markDirtyUnlessLoading() {
    main_.markDirtyUnlessLoading();
}

void MainAudioHost::setStatus(const std::string &text) {
    main_.statusText.set(text);
}

void MainAudioHost::stepInputLevels() {
    for (const auto &row : main_.inputs().items()) {
        const auto &runtime = row->runtime();
        // A row without a runtime is smoothed toward 0; the peak is written only when the smoothed
        // value differs, so `setPeak` runs only on a change.
        float next = AudioController::smoothedLevel(runtime ? runtime->audioPeak() : 0.0f, row->peak());
        if (next != row->peak())
            row->setPeak(next);
    }
}

float MainAudioHost::selectedLevel() const {
    // In grid mode the selection is a cell: its clip's level while it is on air, scaled by the cell's gain.
    const auto &composition = main_.composition;
    if (composition && composition->isEnabled()) {
        // With the grid enabled but no selected cell, the level is 0; the input list's selection
        // is not used.
        if (const auto cell = main_.compositionVM ? main_.compositionVM->selectedCell() : nullptr)
            return composition->cellPeak(cell->layerId, cell->columnId);
        return 0;
    }
    if (const auto &row = main_.inputs().selectedItem())
        return row->peak();
    return 0;
}

AudioHost::SoloChoice MainAudioHost::selectionSolo() const {
    SoloChoice choice;
    const auto &composition = main_.composition;
    if (composition && composition->isEnabled()) {
        // The grid mode pre-listens to the selected cell's clip.
        if (const auto cell = main_.compositionVM ? main_.compositionVM->selectedCell() : nullptr;
            cell && cell->item()) {
            choice.feeds = composition->soloFeeds(cell->layerId, cell->columnId);
            choice.name = cell->displayName();
        }
    } else if (const auto &row = main_.inputs().selectedItem()) {
        // An input without a runtime still gives its name but no feeds; the row's volume is passed
        // to scale its feeds.
        if (const auto &runtime = row->runtime())
            choice.feeds = runtime->soloFeeds(float(row->volume()));
        choice.name = row->name();
    }
    return choice;
}

void MainAudioHost::setSoloFeeds(std::vector<SoloFeed> feeds) {
    // Without a switcher or a deck audio bus the feeds are dropped.
    if (main_.switcher && main_.switcher->deckAudio())
        main_.switcher->deckAudio()->setSolo(std::move(feeds));
}

void MainAudioHost::metersTicked() {
    if (main_.inputs().thumbnails)
        main_.inputs().thumbnails->update(main_.inputs().items());
    const bool onAir = main_.showOnAir();
    OnAirActivity &activity = OnAirActivity::live();
    // `begin` and `end` are called only when the on-air state changes, so the activity is held at
    // most once at a time.
    if (onAir && !activity.held())
        activity.begin(MainAudioHost::onAirReason);
    else if (!onAir && activity.held())
        activity.end();
    // The flag is stored on every tick, after the activity update.
    main_.onAirFlag->store(onAir);
}

} // namespace dorv
