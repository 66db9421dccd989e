#pragma once
// What the audio controller reads of the main controller and asks of it: the project's audio section, the
// device to fall back on, the inputs' and the grid's levels and solo feeds, the decks' solo bus, the status
// line, change marking, and the part of the 20 Hz tick that is not sound (live thumbnails, the on-air
// state). Main thread only; lives as long as the controller.
#include "SarvondelStudio/audio/AudioHost.h"

namespace dorv {

class MainViewModel;

class MainAudioHost final : public AudioHost {
public:
    // The reason the on-air activity gives the desktop.
    static constexpr const char *onAirReason = "Sarvondel Studio: saída, gravação ou streaming no ar";

    explicit MainAudioHost(MainViewModel &main) : main_(main) {}

    AudioSettings &projectAudio() const override;
    // The system's default output when the audio controller lists it, else the first listed device.
    std::optional<std::string> defaultAudioDevice() const override;
    void markDirty() override;
    void markDirtyUnlessLoading() override;
    void setStatus(const std::string &text) override;
    void stepInputLevels() override;
    float selectedLevel() const override;
    SoloChoice selectionSolo() const override;
    void setSoloFeeds(std::vector<SoloFeed> feeds) override;
    void metersTicked() override;

private:
    MainViewModel &main_;
};

} // namespace dorv
