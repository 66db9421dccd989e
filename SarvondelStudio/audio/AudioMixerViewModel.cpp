/*
 * Provides the Qt-facing state for the mixer screen on the main thread, between a shared
 * AudioMixerSettings object and the AudioMixer engine. AudioMixerViewModel creates and starts the
 * engine, keeps four BusViewModels and one InputViewModel per engine input, and polls peaks on a
 * UiClock callback. User edits write straight into the shared settings, then ask the engine to
 * refresh routing or reapply a bus output, and raise the owner's changed signal. SendViewModel
 * edits pass through InputViewModel::editSend, which finds the strip's settings by id on every
 * call. Property signals fire only when the shown value actually changes.
 */
#include "SarvondelStudio/audio/AudioMixerViewModel.h"

#include "DorvCore/util/DotNetText.h"
#include "SarvondelStudio/audio/AudioMixer.h"
#include "SarvondelStudio/audio/MixerInput.h"

#include <algorithm>

namespace dorv {

namespace {
constexpr std::array<AudioBusId, 4> kBuses{AudioBusId::master, AudioBusId::a, AudioBusId::b, AudioBusId::c};

// An empty string counts as blank.
bool isBlank(const std::string &s) {
    return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}
} // namespace

// MARK: BusViewModel

BusViewModel::BusViewModel(AudioMixerViewModel *owner, AudioBusId id)
    : QObject(owner), owner_(owner), target_(std::make_shared<AudioMixerSettings>()), id_(id) {}

AudioBusSettings &BusViewModel::bus() {
    return target_->bus(id_);
}

// While loading_ is set the setters only update shown values and signals; nothing is written back
// to the settings or sent to the engine.
void BusViewModel::attach(std::shared_ptr<AudioMixerSettings> settings) {
    loading_ = true;
    target_ = std::move(settings);
    const AudioBusSettings copy = bus();
    setVolume(copy.volume);
    setMute(copy.mute);
    setOutputDevice(copy.outputDevice);
    loading_ = false;
}

void BusViewModel::setVolume(double volume) {
    // The settings and engine are updated even when the value is unchanged; only the property
    // signal depends on a difference.
    const bool differs = volume_ != volume;
    volume_ = volume;
    if (!loading_) {
        bus().volume = volume;
        owner_->engine()->refreshRouting();
        owner_->changed().emit();
    }
    if (differs)
        volumeChanged.emit();
}

void BusViewModel::setMute(bool mute) {
    const bool differs = mute_ != mute;
    mute_ = mute;
    if (!loading_) {
        bus().mute = mute;
        owner_->engine()->refreshRouting();
        owner_->changed().emit();
    }
    if (differs)
        muteChanged.emit();
}

void BusViewModel::setOutputDevice(std::optional<std::string> device) {
    const bool differs = outputDevice_ != device;
    outputDevice_ = device;
    if (!loading_) {
        // The view keeps the raw text, but blank text is stored as no device, which the engine
        // reads as the default for master and as closed for other buses.
        bus().outputDevice = device && !isBlank(*device) ? device : std::nullopt;
        owner_->engine()->applyBusOutput(id_);
        owner_->changed().emit();
    }
    if (differs)
        outputDeviceChanged.emit();
}

void BusViewModel::setPeak(float peak) {
    if (peak_ == peak)
        return;
    peak_ = peak;
    peakChanged.emit();
}

// MARK: SendViewModel

SendViewModel::SendViewModel(InputViewModel *input, AudioBusId bus, const AudioSend &send, int channels)
    : QObject(input), input_(input), bus_(bus) {
    // Highest selectable channel index, at least 0; example: a mono input gives one option and
    // forces left to 0, while 8 channels allow 0..7.
    const int highest = channels < 2 ? 0 : channels - 1;
    channels_ = highest + 1;
    enabled_ = send.enabled;
    volume_ = send.volume;
    left_ = static_cast<int>(std::clamp<std::int64_t>(send.leftChannel, 0, highest));
    // A negative right channel means mono (-1); larger ones are clamped to the highest channel.
    right_ = send.rightChannel < 0 ? -1 : static_cast<int>(std::min<std::int64_t>(send.rightChannel, highest));
    for (int i = 0; i < channels_; ++i)
        channelOptions_.push_back({i, "Canal " + std::to_string(i + 1)});
    // The mono entry comes first, followed by the same channel list as the left side.
    rightOptions_.push_back({-1, "= esquerdo (mono)"});
    rightOptions_.insert(rightOptions_.end(), channelOptions_.begin(), channelOptions_.end());
}

void SendViewModel::write(const std::function<void(AudioSend &)> &change) {
    input_->editSend(bus_, change);
}

void SendViewModel::setEnabled(bool enabled) {
    const bool differs = enabled_ != enabled;
    enabled_ = enabled;
    write([&](AudioSend &s) { s.enabled = enabled; });
    if (differs)
        enabledChanged.emit();
}

void SendViewModel::setVolume(double volume) {
    const bool differs = volume_ != volume;
    volume_ = volume;
    write([&](AudioSend &s) { s.volume = volume; });
    if (differs)
        volumeChanged.emit();
}

void SendViewModel::setLeft(int left) {
    const bool differs = left_ != left;
    left_ = left;
    // Values from the view are written without clamping; only the constructor limits them.
    write([&](AudioSend &s) { s.leftChannel = left; });
    if (differs)
        leftChanged.emit();
}

void SendViewModel::setRight(int right) {
    const bool differs = right_ != right;
    right_ = right;
    write([&](AudioSend &s) { s.rightChannel = right; });
    if (differs)
        rightChanged.emit();
}

std::string SendViewModel::patchText() const {
    // Shown one-based; example: left 0, right 1 gives "ch 1/2", right -1 gives "ch 1 (mono)".
    return "ch " + std::to_string(left_ + 1) + (right_ < 0 ? " (mono)" : "/" + std::to_string(right_ + 1));
}

// MARK: InputViewModel

InputViewModel::InputViewModel(AudioMixerViewModel *owner, std::shared_ptr<MixerInput> runtime)
    : QObject(owner), owner_(owner), runtime_(std::move(runtime)), id_(runtime_->settings().id) {
    AudioInputSettings *s = settings();
    // Used only when the strip's id is not in the owner's current settings.
    AudioInputSettings fallback = runtime_->settings();
    if (!s)
        s = &fallback;
    volume_ = s->volume;
    mute_ = s->mute;
    for (AudioBusId bus : kBuses)
        sends_.push_back(new SendViewModel(this, bus, s->sendFor(bus), runtime_->channels()));
}

// Looked up again on every call; the returned pointer points into the settings vector and is valid
// only until that vector changes.
AudioInputSettings *InputViewModel::settings() {
    for (AudioInputSettings &s : owner_->settings()->inputs)
        if (s.id == id_)
            return &s;
    return nullptr;
}

void InputViewModel::edited() {
    owner_->engine()->refreshRouting();
    owner_->changed().emit();
}

void InputViewModel::editSend(AudioBusId bus, const std::function<void(AudioSend &)> &change) {
    // If the strip is gone the change is dropped, but routing is still refreshed and changed still
    // fires.
    if (AudioInputSettings *s = settings())
        change(s->sendFor(bus));
    edited();
}

void InputViewModel::setVolume(double volume) {
    const bool differs = volume_ != volume;
    volume_ = volume;
    if (AudioInputSettings *s = settings())
        s->volume = volume;
    edited();
    if (differs)
        volumeChanged.emit();
}

void InputViewModel::setMute(bool mute) {
    const bool differs = mute_ != mute;
    mute_ = mute;
    if (AudioInputSettings *s = settings())
        s->mute = mute;
    edited();
    if (differs)
        muteChanged.emit();
}

void InputViewModel::setPeak(float peak) {
    if (peak_ == peak)
        return;
    peak_ = peak;
    peakChanged.emit();
}

std::string InputViewModel::name() {
    AudioInputSettings *s = settings();
    return s ? s->name : runtime_->settings().name;
}

std::string InputViewModel::detail() {
    if (runtime_->isProgram())
        return "Áudio dos clipes no ar (interno)";
    return std::string(runtime_->settings().loopback ? "Loopback · " : "") + std::to_string(runtime_->channels()) +
           " canais";
}

void InputViewModel::rename(const std::string &name) {
    // Trims only spaces and tabs; a name that is empty after trimming is ignored with no signal.
    size_t b = 0, e = name.size();
    while (b < e && (name[b] == ' ' || name[b] == '\t'))
        ++b;
    while (e > b && (name[e - 1] == ' ' || name[e - 1] == '\t'))
        --e;
    if (b == e)
        return;
    if (AudioInputSettings *s = settings())
        s->name = name.substr(b, e - b);
    // The revision is bumped even if the strip is gone, so the view re-reads the name.
    ++revision_;
    revisionChanged.emit();
    edited();
}

// MARK: AudioMixerViewModel

AudioMixerViewModel::AudioMixerViewModel(std::shared_ptr<AudioMixerSettings> settings,
                                         std::shared_ptr<MixerSource> program, std::shared_ptr<AudioBackend> backend,
                                         UiClock &clock, QObject *parent)
    : QObject(parent), clock_(clock), settings_(std::move(settings)), backend_(std::move(backend)) {
    // The engine starts with no inputs or device outputs; load provides them.
    engine_ = AudioMixer::create(settings_, std::move(program), backend_);
    for (AudioBusId id : kBuses)
        buses_.push_back(new BusViewModel(this, id));
    QPointer<AudioMixerViewModel> self(this);
    // The QPointer keeps the clock callback from using this object after it is destroyed.
    meters_ = clock_.add(1, [self] {
        if (self)
            self->updateMeters();
    });
    engine_->start();
}

AudioMixerViewModel::~AudioMixerViewModel() {
    dispose();
}

BusViewModel *AudioMixerViewModel::bus(AudioBusId id) const {
    for (BusViewModel *b : buses_)
        if (b->id() == id)
            return b;
    return nullptr;
}

void AudioMixerViewModel::rebuildInputs() {
    // Old strips are deleted later, since the view may still hold them while this runs.
    for (InputViewModel *old : inputs_)
        old->deleteLater();
    inputs_.clear();
    for (const std::shared_ptr<MixerInput> &runtime : engine_->inputs())
        inputs_.push_back(new InputViewModel(this, runtime));
    inputsChanged.emit();
}

void AudioMixerViewModel::load(std::shared_ptr<AudioMixerSettings> settings) {
    settings->normalize();
    // Pointer identity, not contents, decides whether settingsChanged fires.
    const bool differs = settings != settings_;
    settings_ = std::move(settings);
    // Bus models are re-pointed at the new settings before the engine rebuilds inputs and outputs
    // from it.
    for (BusViewModel *b : buses_)
        b->attach(settings_);
    engine_->reload(settings_);
    rebuildInputs();
    if (differs)
        settingsChanged.emit();
}

void AudioMixerViewModel::setMasterDevice(const std::optional<std::string> &name) {
    AudioBusSettings &master = settings_->bus(AudioBusId::master);
    const std::optional<std::string> &stored = master.outputDevice;
    // Names compare case-insensitively; an unchanged name is still reapplied while master reports
    // an error, so a failed device is retried.
    const bool change =
        stored.has_value() != name.has_value() || (stored && name && !DotNetText::equalsIgnoringCase(*stored, *name));
    if (!change && !engine_->outputError(AudioBusId::master))
        return;
    master.outputDevice = name && !isBlank(*name) ? name : std::nullopt;
    if (BusViewModel *b = bus(AudioBusId::master))
        b->attach(settings_);
    engine_->applyBusOutput(AudioBusId::master);
}

void AudioMixerViewModel::addInput(const AudioEndpointInfo &endpoint) {
    AudioInputSettings input;
    input.name = endpoint.name;
    input.deviceName = endpoint.name;
    input.loopback = !endpoint.isCapture;
    // New strips send only to master, starting at channel 0, with right -1 (mono) for
    // single-channel endpoints and channel 1 otherwise.
    input.sends = {AudioSend(AudioBusId::master, true, 0, endpoint.channels < 2 ? -1 : 1)};
    settings_->inputs.push_back(input);
    // A full reload: every engine input is recreated, not just the new one.
    engine_->reload(settings_);
    rebuildInputs();
    changed_.emit();
}

void AudioMixerViewModel::removeInput(InputViewModel *input) {
    // The program strip cannot be removed.
    if (!input || input->runtime()->isProgram())
        return;
    std::erase_if(settings_->inputs, [&](const AudioInputSettings &s) { return s.id == input->id(); });
    engine_->reload(settings_);
    rebuildInputs();
    changed_.emit();
}

// Pulls the latest engine peaks into the views; setPeak signals only on change.
void AudioMixerViewModel::updateMeters() {
    for (BusViewModel *b : buses_)
        b->setPeak(engine_->busPeak(b->id()));
    for (InputViewModel *i : inputs_)
        i->setPeak(i->runtime()->peak());
}

void AudioMixerViewModel::dispose() {
    // The clock callback is removed first so no meter poll reaches a disposed engine.
    if (meters_) {
        clock_.remove(*meters_);
        meters_.reset();
    }
    if (engine_)
        engine_->dispose();
}

} // namespace dorv
