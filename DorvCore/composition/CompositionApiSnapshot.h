#pragma once
// The grid as remote clients see it at one moment, already in the clients' form: 1-based numbers (0 for
// none), whole percents, whole milliseconds, lower-case UUID text, the stored vocabulary words. The grid
// engine fills it per request; CompositionApiState turns it into the API's XML, tally and activators.
// Plain values; they can be read from JSON (tolerantly, key by key) but nothing writes them.
#include "DorvCore/json/JsonFwd.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dorv {

struct CompositionApiTab {
    std::int64_t number = 0; // 1-based position
    std::string key;         // the tab's UUID, lower case
    std::string name;        // its title
    bool onAir = false;      // a layer plays a clip of one of its columns

    bool operator==(const CompositionApiTab &) const = default;
    static CompositionApiTab fromJson(const Json &value);
};

struct CompositionApiColumn {
    std::int64_t number = 0; // 1-based position within the tab shown
    std::string key;
    std::string name;

    bool operator==(const CompositionApiColumn &) const = default;
    static CompositionApiColumn fromJson(const Json &value);
};

struct CompositionApiCell {
    std::int64_t column = 0; // column number
    std::int64_t input = 0;  // input number of the cell's item
    std::string key;         // the item's UUID
    std::string name;        // the cell's title
    std::string playMode = "Loop";
    std::string trigger = "Normal";
    std::optional<std::string> color;
    bool connected = false; // the cell's clip is on air
    bool selected = false;  // the cell is the selected one

    bool operator==(const CompositionApiCell &) const = default;
    static CompositionApiCell fromJson(const Json &value);
};

struct CompositionApiLayer {
    std::int64_t number = 0; // 1 is the bottom row
    std::string key;
    std::string name;
    std::int64_t opacity = 100; // live levels in percent
    std::int64_t volume = 100;
    std::string blend = "Alpha";
    bool bypass = false;
    bool solo = false;
    bool locked = false;
    bool ignoreColumnTrigger = false;
    std::string transition = "Fade";
    std::int64_t transitionMs = 0;
    std::string autopilot = "Off";
    bool visible = false;           // not bypassed, and no layer solo or this one solo
    std::int64_t clip = 0;          // column number of the clip it plays
    std::int64_t input = 0;         // input number of that clip's item
    std::int64_t outgoingInput = 0; // input number still fading out
    std::string state = "Empty";    // "Empty", "Running", "Paused" or "Completed"
    std::int64_t positionMs = 0;
    std::int64_t durationMs = 0;
    std::int64_t remainingMs = 0;
    bool warning = false;                  // the clip is about to end
    std::vector<CompositionApiCell> cells; // filled cells among the columns shown, in column order

    bool operator==(const CompositionApiLayer &) const = default;
    static CompositionApiLayer fromJson(const Json &value);
};

struct CompositionApiSnapshot {
    bool enabled = false;
    std::int64_t master = 100; // percent
    std::int64_t column = 0;   // the grid's current column in the tab shown
    std::int64_t selectedLayer = 0;
    std::int64_t selectedColumn = 0;
    std::vector<CompositionApiColumn> columns;          // of the tab shown
    std::vector<CompositionApiLayer> layers;            // in grid order
    std::int64_t tab = 1;                               // the tab shown
    std::optional<std::vector<CompositionApiTab>> tabs; // only for grids of two or more tabs

    bool operator==(const CompositionApiSnapshot &) const = default;
    // Throws JsonDecodeError only when `value` is not an object; a list element that cannot be read is
    // skipped.
    static CompositionApiSnapshot fromJson(const Json &value);
};

} // namespace dorv
