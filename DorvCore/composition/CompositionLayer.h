#pragma once
// A row of the clip grid and its filled cells, as stored in the project file and exchanged with a
// partner. Plain data with public fields that check nothing: values out of range stay until
// `CompositionRules::normalize` repairs them, and choice texts stay as read (readers pick them against
// `CompositionOptions`). Layers and cells are shared by reference (the grid engine, the grid view model
// and the command layer hold the same objects); an independent copy is made with `copy()`, which writes
// the record as JSON and reads it back. Not thread-safe: the owner of the grid changes it on one thread.
#include "DorvCore/json/JsonFwd.h"
#include "DorvCore/model/InputGeometry.h"
#include "DorvCore/util/Uuid.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace dorv {

// One filled cell: which input plays in which column, with optional overrides of its own.
struct CompositionCell {
    Uuid columnId;                              // all-zero in a new cell: names no column
    Uuid itemId;                                // the project input the cell plays
    std::optional<std::string> name;            // own title; absent or blank shows the input's name
    std::optional<std::string> color;           // "#RRGGBB" from CompositionOptions::colors
    std::optional<std::string> playMode;        // play-mode text; absent reads as "Loop"
    std::optional<std::string> trigger;         // trigger text; absent reads as "Normal"
    std::optional<std::string> autopilot;       // absent: the layer's
    std::optional<std::string> autopilotWhen;   // absent: the layer's
    std::optional<std::int64_t> autopilotAfter; // absent: the layer's
    std::optional<InputGeometry> geometry;      // the cell's own placement of its input
    std::optional<double> volume;               // 0 to 1.5; absent means 1
    std::optional<bool> mute;                   // absent means not muted

    CompositionCell() = default;
    CompositionCell(Uuid columnId, Uuid itemId) : columnId(columnId), itemId(itemId) {}

    // An independent copy with every field, made through the JSON form.
    std::shared_ptr<CompositionCell> copy() const;

    // Throws JsonDecodeError only when `value` is not an object; any bad key keeps its default.
    static CompositionCell fromJson(const Json &value);
    void toJson(JsonWriter &out) const;
};

// One row of the grid.
struct CompositionLayer {
    CompositionLayer() = default;
    // A layer that takes an id it is given: no random id is drawn for it (copies made many times a second).
    explicit CompositionLayer(const Uuid &given) : id(given) {}

    Uuid id = Uuid::random();
    std::string name;                                    // empty or blank: shown as "Camada n"
    double opacity = 1.0;                                // video level 0 to 1
    double volume = 1.0;                                 // audio level 0 to 1
    std::string blend = "Alpha";                         // blend text
    bool bypass = false;                                 // neither seen nor heard
    bool solo = false;                                   // while any layer is solo, only solo layers are seen and heard
    bool locked = false;                                 // firing by hand and every cell edit refused
    bool ignoreColumnTrigger = false;                    // column fires pass this layer by
    std::string transition = "Fade";                     // "Fade" or "Cut"
    std::int64_t transitionMs = 500;                     // 0 to 10000
    std::string autopilot = "Off";                       // autopilot text
    std::string autopilotWhen = "End";                   // autopilot moment text
    std::int64_t autopilotAfter = 1;                     // passes or seconds; at least 1
    std::vector<std::shared_ptr<CompositionCell>> cells; // in placing order; at most one per column

    // How many unreadable elements of "Cells" reading skipped (never stored; 0 for a made layer).
    int droppedOnRead = 0;

    // An independent copy with the same id and copies of all cells, made through the JSON form.
    std::shared_ptr<CompositionLayer> copy() const;

    static CompositionLayer fromJson(const Json &value);
    void toJson(JsonWriter &out) const;
};

// What one grid layer had on air when the live state was captured for saving (Session "CompositionOnAir").
struct CompositionOnAirLayer {
    Uuid layerId;
    Uuid columnId;
    double positionMs = 0; // a whole number of milliseconds into the clip

    static CompositionOnAirLayer fromJson(const Json &value);
    void toJson(JsonWriter &out) const;
};

} // namespace dorv
