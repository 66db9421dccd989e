// The controller's sound wiring, the on-air state and the monitors: the mixer it creates and feeds, the
// audio controller's first device list and meter tick, and the LED output's monitor.
#include "SarvondelStudio/main/MainViewModel.h"
#include "SarvondelStudio/outputs/AuxOutputViewModel.h"

#include "DorvCore/model/OutputSettings.h"
#include "SarvondelStudio/audio/AudioController.h"
#include "SarvondelStudio/audio/AudioMixerViewModel.h"
#include "SarvondelStudio/audio/AudioSystem.h"
#include "SarvondelStudio/encoding/EncodingViewModel.h"
#include "SarvondelStudio/switcher/DeckAudioSource.h"
#include "SarvondelStudio/switcher/SwitcherViewModel.h"

#include <QPointer>

#include <utility>

namespace dorv {

// ---- Construction ----------------------------------------------------------------------------------

void MainViewModel::createMixer() {
    mixer = std::make_shared<AudioMixerViewModel>(project()->settings->mixer, switcher->deckAudio(),
                                                  AudioSystem::backend(), UiClock::shared());
}

void MainViewModel::wireAudio() {
    QPointer<MainViewModel> self(this);
    mixerChanged_ = mixer->changed().add([self] {
        if (self)
            self->markDirty();
    });
    audio_->startMeters();
    refreshMonitors();
    audio_->refreshAudioDevices();
    mixer->load(project()->settings->mixer);
    mixer->setMasterDevice(audio_->selectedAudioDevice());
}

// ---- On-air state ------------------------------------------------------------------------------------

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

} // namespace dorv
