#pragma once
// The switcher's on-air state at one instant, as a master computer captures it every interface tick
// and the sync engine sends it to the slave (message "Live", and under "Live" in the project snapshot).
// Besides the JSON form it gives two derived texts: signature() changes only when something that
// matters on air changed, onAirKey() names what is on air for the master election.
//
// Reading is tolerant key by key (the partner may be the other edition); only a value that is not a
// JSON object fails. Plain values; copy them between threads.
#include "DorvCore/composition/LiveComposition.h"
#include "DorvCore/json/JsonFwd.h"
#include "DorvCore/util/Uuid.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dorv {

// One deck of the switcher. The empty deck has no item and every other field false or 0.
struct LiveDeck {
    struct K {
        static constexpr std::string_view itemId = "ItemId";
        static constexpr std::string_view idle = "Idle";
        static constexpr std::string_view playing = "Playing";
        static constexpr std::string_view positionMs = "PositionMs";
        static constexpr std::string_view sampledAt = "SampledAt";
        static constexpr std::string_view loop = "Loop";
    };

    std::optional<Uuid> itemId;
    bool idle = false;
    bool playing = false;
    double positionMs = 0; // playback position at sampledAt
    double sampledAt = 0;  // sync-engine clock (ms) when the position was read
    bool loop = false;

    static LiveDeck fromJson(const Json &value);
    void toJson(JsonWriter &out) const;
    bool operator==(const LiveDeck &) const = default;
};

// The live flags of one input (a media item).
struct LiveInput {
    struct K {
        static constexpr std::string_view itemId = "ItemId";
        static constexpr std::string_view overlay = "Overlay";
        static constexpr std::string_view audioOn = "AudioOn";
        static constexpr std::string_view volume = "Volume";
        static constexpr std::string_view muted = "Muted";
        static constexpr std::string_view playing = "Playing";
        static constexpr std::string_view positionMs = "PositionMs";
        static constexpr std::string_view sampledAt = "SampledAt";
    };

    Uuid itemId;
    bool overlay = false;
    bool audioOn = false;
    double volume = 1.0; // gain factor
    bool muted = false;
    bool playing = false;
    std::optional<double> positionMs;
    std::optional<double> sampledAt;

    explicit LiveInput(Uuid itemId) : itemId(itemId) {}

    // True when every live flag rests: no overlay, audio off, volume 1 (within 0.0001), not muted,
    // not playing. Position and id are not consulted.
    bool isDefault() const;

    // A missing or invalid "ItemId" gives a fresh random id.
    static LiveInput fromJson(const Json &value);
    void toJson(JsonWriter &out) const;
    bool operator==(const LiveInput &) const = default;
};

// The state of one timer layer.
struct LiveTimer {
    struct K {
        static constexpr std::string_view layerId = "LayerId";
        static constexpr std::string_view running = "Running";
        static constexpr std::string_view elapsedMs = "ElapsedMs";
        static constexpr std::string_view sampledAt = "SampledAt";
        static constexpr std::string_view visible = "Visible";
    };

    Uuid layerId;
    bool running = false;
    double elapsedMs = 0;
    double sampledAt = 0;
    bool visible = true;

    explicit LiveTimer(Uuid layerId) : layerId(layerId) {}

    // A missing or invalid "LayerId" gives a fresh random id; "Visible" other than a boolean gives true.
    static LiveTimer fromJson(const Json &value);
    void toJson(JsonWriter &out) const;
    bool operator==(const LiveTimer &) const = default;
};

struct LiveState {
    struct K {
        static constexpr std::string_view at = "At";
        static constexpr std::string_view program = "Program";
        static constexpr std::string_view preview = "Preview";
        static constexpr std::string_view selectedId = "SelectedId";
        static constexpr std::string_view fadedToBlack = "FadedToBlack";
        static constexpr std::string_view transitioning = "Transitioning";
        static constexpr std::string_view inputs = "Inputs";
        static constexpr std::string_view timers = "Timers";
        static constexpr std::string_view masterVolume = "MasterVolume";
        static constexpr std::string_view masterMute = "MasterMute";
        static constexpr std::string_view outputActive = "OutputActive";
        static constexpr std::string_view auxActive = "AuxActive";
        static constexpr std::string_view extraAuxActive = "ExtraAuxActive";
        static constexpr std::string_view recording = "Recording";
        static constexpr std::string_view liveStreams = "LiveStreams";
        static constexpr std::string_view streamOwner = "StreamOwner";
        static constexpr std::string_view eventSeq = "EventSeq";
        static constexpr std::string_view composition = "Composition";
        static constexpr std::string_view programTestCard = "ProgramTestCard";
    };

    double at = 0; // sync-engine clock (ms) of the capture
    LiveDeck program;
    LiveDeck preview;
    std::optional<Uuid> selectedId;
    bool fadedToBlack = false;
    bool transitioning = false;
    std::vector<LiveInput> inputs; // only inputs whose flags are not at rest
    std::vector<LiveTimer> timers;
    std::int64_t masterVolume = 100; // percent
    bool masterMute = false;
    bool outputActive = false;
    bool auxActive = false;
    std::optional<std::vector<Uuid>> extraAuxActive;
    bool recording = false;
    std::vector<std::int64_t> liveStreams; // indexes of stream destinations sending or reconnecting
    std::optional<Uuid> streamOwner;       // filled by the sync engine
    std::int64_t eventSeq = 0;             // last switcher event published before this state
    std::optional<LiveComposition> composition;
    std::optional<bool> programTestCard;

    // Reading "{}" gives the same state as LiveState(). Unreadable elements of "Inputs", "Timers" and
    // "LiveStreams" are dropped and the readable ones kept.
    static LiveState fromJson(const Json &value);
    void toJson(JsonWriter &out) const;

    // The compact JSON text of a copy without the values that run on by themselves (capture time,
    // positions and sample times, grid clocks; timers in whole seconds); empty when writing fails.
    std::string signature() const;
    // "program|preview|black|overlays" (item ids in lower case, "-" for none), then "|c:" and
    // "layer=item" per grid layer when the grid is live.
    std::string onAirKey() const;

    bool operator==(const LiveState &) const = default;
};

} // namespace dorv
