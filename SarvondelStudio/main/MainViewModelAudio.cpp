// The controller's sound wiring, the on-air state and the monitors: the mixer it creates and feeds, the
// audio controller's first device list and meter tick, and the LED output's monitor.
#include "SarvondelStudio/main/MainViewModel.h"
#include "SarvondelStudio/outputs/AuxOutputViewModel.h"

#include "DorvCore/model/OutputSettings.h"
#include "SarvondelStudio/audio/AudioController.h"
#include "SarvondelStudio/audio/AudioMixerViewModel.h"
#include "SarvondelStudio/audio/AudioSystem.h"
#include "SarvondelStudio/encoding/EncodingViewModel.h"
#include "SarvondelStudio/outputs/OutputsController.h"
#include "SarvondelStudio/medialist/InputsController.h"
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
    outputs().refreshMonitors();
    audio_->refreshAudioDevices();
    mixer->load(project()->settings->mixer);
    mixer->setMasterDevice(audio_->selectedAudioDevice());
}

// ---- On-air state ------------------------------------------------------------------------------------

bool MainViewModel::showOnAir() const {
    if (outputs().isOutputActive())
        return true;
    for (const auto &output : outputs().auxOutputs())
        if (output->isActive())
            return true;
    return encoding && (encoding->isRecording() || encoding->isStreaming());
}

} // namespace dorv
