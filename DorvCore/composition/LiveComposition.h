#pragma once
// The grid's live state and grid events as they travel from a master computer to a slave: plain values,
// copied between threads, compared field by field to notice change. Their JSON form is the contract with
// the partner (possibly the other edition): reading is tolerant key by key and never fails on a bad
// value; writing leaves absent optionals out, whatever the writer's null option says.
#include "DorvCore/json/JsonFwd.h"
#include "DorvCore/util/Uuid.h"
#include "DorvCore/wire/SyncEventCause.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dorv {

// One master layer. Times are milliseconds of the sender's sync clock.
struct LiveLayer {
    Uuid layerId;
    std::optional<Uuid> columnId; // the column of the clip on air; absent when nothing plays
    std::optional<Uuid> itemId;   // that clip's input
    bool playing = false;         // playing and not ended
    bool ended = false;           // reached its end
    double positionMs = 0;        // position in the clip when sampled
    double sampledAt = 0;         // when `positionMs` was taken; 0 or less: no sample time
    double startedAt = 0;         // when the clip's clock started
    std::int64_t loops = 0;       // loops completed since the start
    double opacity = 1.0;         // live levels 0 to 1
    double volume = 1.0;
    bool bypass = false;
    bool solo = false;
    std::optional<Uuid> fromItemId;           // while a transition runs: the outgoing input
    std::optional<double> transitionAt;       // while a transition runs: when it began
    std::optional<std::int64_t> transitionMs; // while a transition runs: its length
    std::optional<Uuid> nextColumnId;         // the column this layer plays next, when queued

    LiveLayer() = default;
    explicit LiveLayer(Uuid layerId) : layerId(layerId) {}
    bool operator==(const LiveLayer &) const = default;

    // Throws JsonDecodeError only when `value` is not an object.
    static LiveLayer fromJson(const Json &value);
    void toJson(JsonWriter &out) const;
};

// The master grid's on-air state at one instant (the "Composition" member of the live state).
struct LiveComposition {
    std::int64_t seq = 0;                // the last grid event sent; stamped by the sync engine
    double master = 1.0;                 // grid master 0 to 1
    std::optional<Uuid> columnId;        // the column fired last
    std::optional<Uuid> selectedLayerId; // the operator's selection
    std::optional<Uuid> selectedColumnId;
    std::vector<LiveLayer> layers; // one per engine layer that is in the grid, in engine order
    std::optional<Uuid> tabId;     // the tab shown; only for grids of two or more tabs

    bool operator==(const LiveComposition &) const = default;

    static LiveComposition fromJson(const Json &value);
    void toJson(JsonWriter &out) const;
};

// One layer's start, restart (transition 0) or eject (no column) within a grid event.
struct CompositionStart {
    Uuid layerId;
    std::optional<Uuid> columnId;
    std::optional<Uuid> itemId;
    double startPositionMs = 0;
    std::int64_t transitionMs = 0;

    CompositionStart() = default;
    explicit CompositionStart(Uuid layerId) : layerId(layerId) {}
    bool operator==(const CompositionStart &) const = default;

    static CompositionStart fromJson(const Json &value);
    void toJson(JsonWriter &out) const;
};

// One grid action of the master: the body of the sync message "CompositionEvent".
struct CompositionEventBody {
    std::int64_t seq = 0; // the sync engine's grid-event counter (first event 1)
    double at = 0;        // when it happened; stamped at publishing when not above 0
    SyncEventCause cause = SyncEventCause::operator_;
    std::string action; // "Clip", "Column", "Eject", "EjectAll", "Autopilot", "End", ...
    std::optional<Uuid> columnId;
    std::vector<CompositionStart> starts; // in batch order

    bool operator==(const CompositionEventBody &) const = default;

    static CompositionEventBody fromJson(const Json &value);
    void toJson(JsonWriter &out) const;
};

} // namespace dorv
