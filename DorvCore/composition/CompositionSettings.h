#pragma once
// The clip grid of a project as stored and exchanged: its options, its columns (of all tabs), its layers
// and its tabs. Plain data; every rule lives in the stateless namespaces that take it (CompositionEdits,
// CompositionTabs, CompositionRules, ...). One instance is shared by reference (std::shared_ptr) by the
// project, the grid engine, the grid view model and the command layer, and edited in place on the thread
// that owns it. The record cannot be copied by assignment: a shallow copy would share every column and
// layer; `deepCopy()` gives an independent one through the JSON form.
#include "DorvCore/composition/CompositionLayer.h"
#include "DorvCore/json/JsonFwd.h"
#include "DorvCore/util/Uuid.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace dorv {

struct CompositionColumn {
    Uuid id = Uuid::random();
    std::string name;          // empty or blank: shown as "Coluna n"
    std::optional<Uuid> tabId; // absent, or naming no tab: the first tab

    static CompositionColumn fromJson(const Json &value);
    void toJson(JsonWriter &out) const;
};

struct CompositionTab {
    Uuid id = Uuid::random();
    std::string name; // empty or blank: shown as "Aba n"

    static CompositionTab fromJson(const Json &value);
    void toJson(JsonWriter &out) const;
};

struct CompositionSettings {
    bool enabled = false;                                    // the project is in the clip-grid mode
    double master = 1.0;                                     // master level 0 to 1
    std::int64_t warnSeconds = 10;                           // seconds before a clip's end at which the grid warns
    std::optional<std::string> columnEmpty;                  // "Clear" or "Keep"; absent reads as "Clear"
    std::vector<std::shared_ptr<CompositionColumn>> columns; // every column of every tab
    std::vector<std::shared_ptr<CompositionLayer>> layers;   // bottom row first, top row last
    std::optional<std::vector<std::shared_ptr<CompositionTab>>> tabs; // absent: one implicit tab

    // How many unreadable list elements (columns, layers, tabs and the layers' cells) reading skipped;
    // the project reader reports them. Never stored.
    int droppedOnRead = 0;

    CompositionSettings() = default;
    CompositionSettings(CompositionSettings &&) = default;
    CompositionSettings &operator=(CompositionSettings &&) = default;
    CompositionSettings(const CompositionSettings &) = delete;
    CompositionSettings &operator=(const CompositionSettings &) = delete;

    // An independent grid with the same ids, made by writing it as JSON (nulls skipped) and reading it back.
    std::shared_ptr<CompositionSettings> deepCopy() const;

    // Throws JsonDecodeError only when `value` is not an object. One unreadable element of a list is
    // skipped (and counted in `droppedOnRead`) while the readable ones are kept.
    static CompositionSettings fromJson(const Json &value);
    void toJson(JsonWriter &out) const;
};

} // namespace dorv
