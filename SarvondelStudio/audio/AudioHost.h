#pragma once
// What the audio controller reaches of the application: the open project's audio section, the inputs and
// the grid for levels and solo, the decks' solo bus, the status line and change marking. The
// main controller implements it and outlives the audio controller. Main thread only.
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace dorv {

class ClipAudio;
struct AudioSettings;

class AudioHost {
public:
    // One clip's sound for the solo bus and the gain it is heard with.
    using SoloFeed = std::pair<std::shared_ptr<ClipAudio>, float>;
    // What solo pre-listens to: the feeds and the name shown for them; no feeds and no name for nothing.
    struct SoloChoice {
        std::vector<SoloFeed> feeds;
        std::string name;
    };

    virtual ~AudioHost() = default;
    // The open project's audio section (master device, volume, mute).
    virtual AudioSettings &projectAudio() const = 0;
    // The audio output to use when the project names none that exists.
    virtual std::optional<std::string> defaultAudioDevice() const = 0;
    // Records an operator change (the mixer's changes), and the same unless a project is being loaded.
    virtual void markDirty() = 0;
    virtual void markDirtyUnlessLoading() = 0;
    virtual void setStatus(const std::string &text) = 0;

    // One meter tick of the inputs: every input's shown level moves towards what its runtime measures.
    virtual void stepInputLevels() = 0;
    // The measured level of the selection: the selected grid cell's clip in grid mode, else the selected
    // input's shown level.
    virtual float selectedLevel() const = 0;
    // The selection's sound as solo would pre-listen to it: the selected cell's clip in grid mode, else the
    // selected input.
    virtual SoloChoice selectionSolo() const = 0;
    // Hands the solo list to the decks' sound.
    virtual void setSoloFeeds(std::vector<SoloFeed> feeds) = 0;
    // The rest of the 20 Hz tick, after the levels: what is not sound.
    virtual void metersTicked() = 0;
};

} // namespace dorv
