#pragma once
// The main controller's sound: the mixer it creates and owns, the master output device, volume and mute,
// the 20 Hz level meters of the program, the selection and the solo bus, the operator's solo (pre-listen)
// monitoring, the test tone and the engine text. It reaches the project, the inputs and the grid through
// its host. Main thread only.
#include "SarvondelStudio/foundation/Observable.h"
#include "SarvondelStudio/foundation/Signal.h"
#include "SarvondelStudio/foundation/UiClock.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QTimer;

namespace dorv {

class AppSettings;
class AudioHost;
class AudioMixerViewModel;
class MixerSource;
struct AudioMixerSettings;

class AudioController {
public:
    // `host` and `appSettings` outlive the controller. Installs the observers of its properties.
    AudioController(AudioHost &host, AppSettings &appSettings);
    ~AudioController();
    AudioController(const AudioController &) = delete;
    AudioController &operator=(const AudioController &) = delete;

    // The mixer, or null until `createMixer`.
    AudioMixerViewModel *mixer() const { return mixer_.get(); }
    // The same, for those that read it when used and may be made before it.
    const std::shared_ptr<AudioMixerViewModel> &sharedMixer() const { return mixer_; }
    // Makes the mixer over the desktop's sound system with `program` as its program source; its thread
    // starts here, silent until `startMixer`.
    void createMixer(std::shared_ptr<AudioMixerSettings> settings, std::shared_ptr<MixerSource> program);
    // Marks the project changed on every change of the mixer, starts the meter tick, lists the output
    // devices and loads the mixer's first project with the chosen master device.
    void startMixer(std::shared_ptr<AudioMixerSettings> settings);
    // Every property's change also runs `notice` (the owner's one change registrar).
    void onNotice(const std::function<void()> &notice);
    // The solo output and volume from the application settings, handed to the mixer.
    void restoreSolo();
    // Starts the 20 Hz meter tick; `stopMeters` ends it (also done by the destructor).
    void startMeters();
    void stopMeters();

    // The 20 Hz tick: input, program, selected and solo levels, then the solo feeds, then the host's rest.
    void updateMeters();
    // The output devices known now and the master device chosen among them; the engine text.
    void refreshAudioDevices();
    // Hands the selection's audio to the solo bus (or nothing while solo is off).
    void refreshSolo();
    // Arms the short quiet tone on the master output and says so; false without a mixer.
    bool playTestTone();
    // A displayed level after one tick: a higher level shows at once, a lower one falls by 0.04 at most.
    static float smoothedLevel(float measured, float shown);
    // "FFmpeg " + the library's version text without one leading "n", or "?" without one.
    static std::string engineText(const char *version);

    std::optional<UiClock::Token> meters;
    // Writes the application settings once after a solo volume drag ends.
    std::unique_ptr<QTimer> soloVolumeSave;

    Observable<std::vector<std::string>> audioDevices;
    Observable<std::optional<std::string>> selectedAudioDevice;
    Observable<int> volume{100};
    Observable<bool> mute{false};
    Observable<std::string> engineInfo;
    Observable<float> programPeak{0};
    Observable<float> selectedPeak{0};
    Observable<float> soloPeak{0};
    Observable<bool> soloSelected{false};
    Observable<std::optional<std::string>> soloOutputDevice;
    Observable<double> soloVolume{1.0};
    Observable<std::optional<std::string>> soloError;
    Observable<std::string> soloSource;

private:
    void installObservers();

    AudioHost &host_;
    AppSettings &appSettings_;
    std::shared_ptr<AudioMixerViewModel> mixer_;
    SignalToken mixerChanged_;
    // Set while the device list corrects the selection: that is no operator change.
    bool correctingDevice_ = false;
};

} // namespace dorv
