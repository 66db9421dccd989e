// The controller's sound: the mixer it creates and feeds, the 20 Hz meters, the on-air activity, the
// lists of monitors and audio devices, the test tone and the operator's solo (pre-listen) monitoring.
#include "SarvondelStudio/main/MainViewModel.h"
#include "SarvondelStudio/outputs/AuxOutputViewModel.h"

#include "DorvCore/model/OutputSettings.h"
#include "SarvondelStudio/audio/AudioDeviceCatalog.h"
#include "SarvondelStudio/audio/AudioMixer.h"
#include "SarvondelStudio/audio/AudioMixerViewModel.h"
#include "SarvondelStudio/audio/AudioSystem.h"
#include "SarvondelStudio/encoding/EncodingViewModel.h"
#include "SarvondelStudio/grid/CompositionEngine.h"
#include "SarvondelStudio/foundation/AppSettings.h"
#include "SarvondelStudio/foundation/SettingsService.h"
#include "SarvondelStudio/grid/CompositionViewModel.h"
#include "SarvondelStudio/grid/GridRecords.h"
#include "SarvondelStudio/main/OnAirActivity.h"
#include "SarvondelStudio/medialist/InputsController.h"
#include "SarvondelStudio/medialist/LiveThumbnails.h"
#include "SarvondelStudio/medialist/MediaItemViewModel.h"
#include "SarvondelStudio/render/CompositeRenderer.h"
#include "SarvondelStudio/switcher/DeckAudioSource.h"
#include "SarvondelStudio/switcher/SwitcherViewModel.h"

extern "C" {
#include <libavutil/avutil.h>
}

#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace dorv {

namespace {

constexpr int soloVolumeSaveMs = 500;

} // namespace

// ---- Construction ----------------------------------------------------------------------------------

void MainViewModel::createMixer() {
    mixer = std::make_shared<AudioMixerViewModel>(project()->settings->mixer, switcher->deckAudio(),
                                                  AudioSystem::backend(), UiClock::shared());
}

void MainViewModel::installAudioObservers() {
    soloSelected.observe([this](bool previous) {
        if (previous != soloSelected())
            refreshSolo();
    });
    soloOutputDevice.observe([this](const std::optional<std::string> &previous) {
        if (previous == soloOutputDevice())
            return;
        appSettings.soloOutputDevice = soloOutputDevice();
        SettingsService::save(appSettings);
        if (!mixer)
            return;
        mixer->engine()->setSoloOutput(soloOutputDevice());
        soloError.set(mixer->engine()->soloOutputError());
    });
    soloVolume.observe([this](double previous) {
        if (previous == soloVolume())
            return;
        if (mixer)
            mixer->engine()->setSoloVolume(soloVolume());
        // Stored as given; the mixer limits what it plays. A drag writes the file once, after its end.
        appSettings.soloVolume = soloVolume();
        if (!soloVolumeSave) {
            soloVolumeSave = std::make_unique<QTimer>();
            soloVolumeSave->setSingleShot(true);
            soloVolumeSave->setInterval(soloVolumeSaveMs);
            QPointer<MainViewModel> self(this);
            QObject::connect(soloVolumeSave.get(), &QTimer::timeout, [self] {
                if (self)
                    SettingsService::save(self->appSettings);
            });
        }
        soloVolumeSave->start();
    });
}

void MainViewModel::wireAudio() {
    QPointer<MainViewModel> self(this);
    mixerChanged_ = mixer->changed().add([self] {
        if (self)
            self->markDirty();
    });
    meters = UiClock::shared().add(1, [self] {
        if (self)
            self->updateMeters();
    });
    refreshMonitors();
    refreshAudioDevices();
    mixer->load(project()->settings->mixer);
    mixer->setMasterDevice(selectedAudioDevice());
}

// ---- Meters ----------------------------------------------------------------------------------------

float MainViewModel::smoothedLevel(float measured, float shown) {
    return std::max(std::min(measured, 1.0f), shown - 0.04f);
}

void MainViewModel::updateMeters() {
    auto smooth = [](Observable<float> &shown, float measured) {
        float next = smoothedLevel(measured, shown());
        if (next != shown())
            shown.set(next);
    };
    // Inputs: the loudest layer that is an audio source, times the input's gain.
    for (const auto &row : inputs().items()) {
        const auto &runtime = row->runtime();
        float next = smoothedLevel(runtime ? runtime->audioPeak() : 0.0f, row->peak());
        if (next != row->peak())
            row->setPeak(next);
    }
    if (mixer)
        smooth(programPeak, mixer->engine()->busPeak(AudioBusId::master));
    // In grid mode the selection is a cell: its clip's level while it is on air, scaled by the cell's gain.
    float selected = 0;
    if (composition && composition->isEnabled()) {
        if (const auto cell = compositionVM ? compositionVM->selectedCell() : nullptr)
            selected = composition->cellPeak(cell->layerId, cell->columnId);
    } else if (const auto &row = inputs().selectedItem()) {
        selected = row->peak();
    }
    smooth(selectedPeak, selected);
    refreshSolo();
    if (mixer) {
        smooth(soloPeak, mixer->engine()->soloPeak());
        std::optional<std::string> error =
            soloOutputDevice() ? mixer->engine()->soloOutputError() : std::optional<std::string>();
        if (error != soloError())
            soloError.set(error);
    }
    if (inputs().thumbnails)
        inputs().thumbnails->update(inputs().items());

    const bool onAir = showOnAir();
    OnAirActivity &activity = OnAirActivity::live();
    if (onAir && !activity.held())
        activity.begin(onAirReason);
    else if (!onAir && activity.held())
        activity.end();
    onAirFlag.store(onAir);
}

bool MainViewModel::showOnAir() const {
    if (isOutputActive())
        return true;
    for (const auto &output : auxOutputs())
        if (output->isActive())
            return true;
    return encoding && (encoding->isRecording() || encoding->isStreaming());
}

// ---- Monitors and audio devices --------------------------------------------------------------------

std::optional<MonitorInfo> MainViewModel::monitorFor(const std::vector<MonitorInfo> &list,
                                                     const std::optional<std::string> &deviceName) {
    if (deviceName)
        for (const MonitorInfo &monitor : list)
            if (monitor.deviceName == *deviceName)
                return monitor;
    for (const MonitorInfo &monitor : list)
        if (!monitor.isPrimary)
            return monitor;
    if (!list.empty())
        return list.front();
    return std::nullopt;
}

void MainViewModel::refreshMonitors() {
    std::optional<std::string> preferred = selectedMonitor() ? std::optional<std::string>(selectedMonitor()->deviceName)
                                                             : project()->settings->output->monitorDeviceName;
    monitors.set(MonitorService::getMonitors());
    const bool wasLoading = std::exchange(loading, true);
    selectedMonitor.set(monitorFor(monitors(), preferred));
    loading = wasLoading;
    for (const auto &output : auxOutputs())
        output->reselectMonitor(output->selectedMonitor() ? std::optional(output->selectedMonitor()->deviceName)
                                                          : std::nullopt);
}

std::string MainViewModel::engineText(const char *version) {
    if (!version || !*version)
        return "FFmpeg ?";
    std::string text = version;
    if (text.front() == 'n')
        text.erase(0, 1);
    return "FFmpeg " + text;
}

void MainViewModel::refreshAudioDevices() {
    std::optional<std::string> wanted =
        selectedAudioDevice() ? selectedAudioDevice() : project()->settings->audio->deviceName;
    std::vector<std::string> names;
    if (mixer && mixer->backend())
        for (const AudioEndpointInfo &device : AudioDeviceCatalog::list(*mixer->backend(), false))
            names.push_back(device.name);
    audioDevices.set(std::move(names));
    const bool wasLoading = std::exchange(loading, true);
    const std::vector<std::string> &devices = audioDevices();
    if (std::find(devices.begin(), devices.end(), wanted.value_or("")) == devices.end())
        wanted = defaultAudioDevice();
    selectedAudioDevice.set(wanted);
    loading = wasLoading;
    engineInfo.set(engineText(av_version_info()));
}

// ---- Test tone ---------------------------------------------------------------------------------------

bool MainViewModel::playTestTone() {
    if (!mixer)
        return false;
    mixer->engine()->ping(AudioBusId::master, 0.12, 880, 0.063f);
    statusText.set("Toque de teste enviado para a saída MASTER (não vai para gravação nem stream).");
    return true;
}

// ---- Solo monitoring ---------------------------------------------------------------------------------

void MainViewModel::refreshSolo() {
    std::vector<DeckAudioSource::SoloFeed> feeds;
    std::string name;
    if (soloSelected() && composition && composition->isEnabled()) {
        // The grid mode pre-listens to the selected cell's clip.
        if (const auto cell = compositionVM ? compositionVM->selectedCell() : nullptr; cell && cell->item()) {
            feeds = composition->soloFeeds(cell->layerId, cell->columnId);
            name = cell->displayName();
        }
    } else if (soloSelected()) {
        if (const auto &row = inputs().selectedItem()) {
            if (const auto &runtime = row->runtime())
                feeds = runtime->soloFeeds(float(row->volume()));
            name = row->name();
        }
    }
    if (switcher && switcher->deckAudio())
        switcher->deckAudio()->setSolo(std::move(feeds));
    if (name != soloSource())
        soloSource.set(name);
}

} // namespace dorv
