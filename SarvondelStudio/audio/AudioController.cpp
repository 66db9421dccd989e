/*
 * Keeps the controller's observable properties and the mixer in step. Installed observers write
 * each change of device, volume, mute and solo settings into the project or the application
 * settings, and pass it on to the mixer when one exists. `createMixer` makes the mixer, but only
 * `startMixer` subscribes to its change signal and starts the meter tick. Each tick runs
 * `updateMeters`, which smooths the peaks, refreshes the solo feeds and ends with the host's
 * `metersTicked`. The destructor drops the subscription and the tick before the members go.
 */
#include "SarvondelStudio/audio/AudioController.h"

#include "DorvCore/model/AudioSettings.h"
#include "SarvondelStudio/audio/AudioDeviceCatalog.h"
#include "SarvondelStudio/audio/AudioHost.h"
#include "SarvondelStudio/audio/AudioMixer.h"
#include "SarvondelStudio/audio/AudioMixerViewModel.h"
#include "SarvondelStudio/audio/AudioSystem.h"
#include "SarvondelStudio/audio/MixerSource.h"
#include "SarvondelStudio/foundation/AppSettings.h"
#include "SarvondelStudio/foundation/SettingsService.h"

extern "C" {
#include <libavutil/avutil.h>
}

#include <QTimer>

#include <algorithm>
#include <cmath>
#include <utility>

namespace dorv {

namespace {

// Quiet time after the last solo volume change before the settings file is written.
constexpr int soloVolumeSaveMs = 500;

} // namespace

AudioController::AudioController(AudioHost &host, AppSettings &appSettings) : host_(host), appSettings_(appSettings) {
    installObservers();
}

AudioController::~AudioController() {
    // Both the subscription and the meter tick capture `this`, so they must end before the rest of
    // the controller is destroyed.
    mixerChanged_.cancel();
    stopMeters();
}

void AudioController::createMixer(std::shared_ptr<AudioMixerSettings> settings, std::shared_ptr<MixerSource> program) {
    mixer_ = std::make_shared<AudioMixerViewModel>(std::move(settings), std::move(program), AudioSystem::backend(),
                                                   UiClock::shared());
}

void AudioController::startMixer(std::shared_ptr<AudioMixerSettings> settings) {
    mixerChanged_ = mixer_->changed().add([this] { host_.markDirty(); });
    startMeters();
    // The devices are listed before the load, so the master device handed to the mixer below
    // either exists or is the host's default.
    refreshAudioDevices();
    mixer_->load(std::move(settings));
    mixer_->setMasterDevice(selectedAudioDevice());
}

void AudioController::onNotice(const std::function<void()> &notice) {
    // A fold over the comma operator registers `notice` on each listed property; a property that
    // is added to the class reports nothing until it is named here too.
    auto hook = [&](auto &...properties) { (properties.onNotice(notice), ...); };
    hook(audioDevices, selectedAudioDevice, volume, mute, engineInfo, programPeak, selectedPeak, soloPeak, soloSelected,
         soloOutputDevice, soloVolume, soloError, soloSource);
}

void AudioController::installObservers() {
    selectedAudioDevice.observe([this](const std::optional<std::string> &previous) {
        // Observers receive the previous value, so a set that changes nothing does no work.
        if (previous == selectedAudioDevice())
            return;
        host_.projectAudio().deviceName = selectedAudioDevice();
        if (AudioMixerViewModel *mixer = mixer_.get())
            mixer->setMasterDevice(selectedAudioDevice());
        // While `refreshAudioDevices` corrects the choice, the project is not marked changed.
        if (!correctingDevice_)
            host_.markDirtyUnlessLoading();
    });
    // Volume and mute reach the project as changed through the mixer's change signal.
    volume.observe([this](int) {
        host_.projectAudio().volume = volume();
        if (BusViewModel *master = mixer_ ? mixer_->bus(AudioBusId::master) : nullptr)
            master->setVolume(double(volume()) / 100.0);
    });
    mute.observe([this](bool) {
        host_.projectAudio().mute = mute();
        if (BusViewModel *master = mixer_ ? mixer_->bus(AudioBusId::master) : nullptr)
            master->setMute(mute());
    });
    soloSelected.observe([this](bool previous) {
        if (previous != soloSelected())
            refreshSolo();
    });
    soloOutputDevice.observe([this](const std::optional<std::string> &previous) {
        if (previous == soloOutputDevice())
            return;
        appSettings_.soloOutputDevice = soloOutputDevice();
        // The device choice is saved at once; the volume below waits for its timer.
        SettingsService::save(appSettings_);
        AudioMixerViewModel *mixer = mixer_.get();
        if (!mixer)
            return;
        mixer->engine()->setSoloOutput(soloOutputDevice());
        // The error is read right after the switch, so a failed open shows without waiting for the
        // next tick.
        soloError.set(mixer->engine()->soloOutputError());
    });
    soloVolume.observe([this](double previous) {
        if (previous == soloVolume())
            return;
        if (AudioMixerViewModel *mixer = mixer_.get())
            mixer->engine()->setSoloVolume(soloVolume());
        // Stored as given; the mixer limits what it plays. A drag writes the file once, after its end.
        appSettings_.soloVolume = soloVolume();
        if (!soloVolumeSave) {
            soloVolumeSave = std::make_unique<QTimer>();
            soloVolumeSave->setSingleShot(true);
            soloVolumeSave->setInterval(soloVolumeSaveMs);
            // The timer is this controller's: its timeout never outlives it.
            QObject::connect(soloVolumeSave.get(), &QTimer::timeout, [this] { SettingsService::save(appSettings_); });
        }
        // Calling `start` on a running single-shot timer restarts it, so a drag that lasts two
        // seconds writes the file once, 500 ms after its last step.
        soloVolumeSave->start();
    });
}

void AudioController::restoreSolo() {
    soloOutputDevice.set(appSettings_.soloOutputDevice);
    // A stored NaN or infinity falls back to 1.0, and a finite value is clamped (2.0 becomes 1.5).
    // The sets run the observers, which only act on a change; the calls below also reach the mixer
    // when the values are unchanged.
    soloVolume.set(std::isfinite(appSettings_.soloVolume) ? std::clamp(appSettings_.soloVolume, 0.0, 1.5) : 1.0);
    if (AudioMixerViewModel *mixer = mixer_.get()) {
        mixer->engine()->setSoloOutput(soloOutputDevice());
        mixer->engine()->setSoloVolume(soloVolume());
    }
}

void AudioController::startMeters() {
    // The guard keeps a second start from adding a second tick.
    if (!meters)
        meters = UiClock::shared().add(1, [this] { updateMeters(); });
}

void AudioController::stopMeters() {
    if (!meters)
        return;
    UiClock::shared().remove(*meters);
    meters.reset();
}

// ---- Meters ----------------------------------------------------------------------------------------

float AudioController::smoothedLevel(float measured, float shown) {
    // A value of 0.5 shown with 0.2 measured gives max(0.2, 0.46) = 0.46; with 0.9 measured it
    // shows 0.9 at once; a measured value above 1 shows as 1.
    return std::max(std::min(measured, 1.0f), shown - 0.04f);
}

void AudioController::updateMeters() {
    auto smooth = [](Observable<float> &shown, float measured) {
        float next = smoothedLevel(measured, shown());
        // The value is set only when it changes, so a steady level sends no notices on each tick.
        if (next != shown())
            shown.set(next);
    };
    // Inputs: the loudest layer that is an audio source, times the input's gain.
    host_.stepInputLevels();
    AudioMixerViewModel *mixer = mixer_.get();
    if (mixer)
        smooth(programPeak, mixer->engine()->busPeak(AudioBusId::master));
    smooth(selectedPeak, host_.selectedLevel());
    // Solo follows the selection on every tick, so a new selection reaches the solo bus within one
    // tick.
    refreshSolo();
    if (mixer) {
        smooth(soloPeak, mixer->engine()->soloPeak());
        std::optional<std::string> error =
            soloOutputDevice() ? mixer->engine()->soloOutputError() : std::optional<std::string>();
        if (error != soloError())
            soloError.set(error);
    }
    host_.metersTicked();
}

// ---- Audio devices -----------------------------------------------------------------------------------

std::string AudioController::engineText(const char *version) {
    if (!version || !*version)
        return "FFmpeg ?";
    std::string text = version;
    if (text.front() == 'n')
        text.erase(0, 1);
    return "FFmpeg " + text;
}

void AudioController::refreshAudioDevices() {
    // The current choice comes before the project's stored name, so a refresh keeps what the
    // operator picked.
    std::optional<std::string> wanted = selectedAudioDevice() ? selectedAudioDevice() : host_.projectAudio().deviceName;
    std::vector<std::string> names;
    // Without a mixer or a backend, the list stays empty and the selection falls back to the
    // host's default.
    if (AudioMixerViewModel *mixer = mixer_.get(); mixer && mixer->backend())
        for (const AudioEndpointInfo &device : AudioDeviceCatalog::list(*mixer->backend(), false))
            names.push_back(device.name);
    audioDevices.set(std::move(names));
    // The previous flag is kept and restored rather than cleared, so a refresh that runs inside
    // another one does not end the outer correction early.
    const bool wasCorrecting = std::exchange(correctingDevice_, true);
    const std::vector<std::string> &devices = audioDevices();
    // An absent name is searched as the empty string. No listed device has an empty name, because
    // the catalog gives each unnamed device its non-empty uid, so the default is taken.
    if (std::find(devices.begin(), devices.end(), wanted.value_or("")) == devices.end())
        wanted = host_.defaultAudioDevice();
    selectedAudioDevice.set(wanted);
    correctingDevice_ = wasCorrecting;
    engineInfo.set(engineText(av_version_info()));
}

// ---- Test tone ---------------------------------------------------------------------------------------

bool AudioController::playTestTone() {
    AudioMixerViewModel *mixer = mixer_.get();
    if (!mixer)
        return false;
    mixer->engine()->ping(AudioBusId::master, 0.12, 880, 0.063f);
    host_.setStatus("Toque de teste enviado para a saída MASTER (não vai para gravação nem stream).");
    return true;
}

// ---- Solo monitoring ---------------------------------------------------------------------------------

void AudioController::refreshSolo() {
    AudioHost::SoloChoice choice;
    // While solo is off, the empty default choice clears the feeds and the shown source name.
    if (soloSelected())
        choice = host_.selectionSolo();
    host_.setSoloFeeds(std::move(choice.feeds));
    if (choice.name != soloSource())
        soloSource.set(choice.name);
}

} // namespace dorv
