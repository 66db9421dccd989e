#pragma once
// Named layer placements saved by the composite input editor and kept with the project settings
// ("PlacePresets"). The system ships none; the list holds only what the operator saved.
#include "DorvCore/json/JsonFwd.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dorv {

struct PlacePreset {
    std::string name; // unique within its list, ignoring letter case
    // Position and size in the units of a composite layer's geometry.
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    // Throws JsonDecodeError only when `value` is no JSON object.
    static PlacePreset fromJson(const Json &value);
    void toJson(JsonWriter &out) const;
};

// Editing a preset list. Names are compared ignoring letter case (and how accented letters are encoded).
namespace PlacePresets {

// The list with the placement saved under `name` (trimmed of blanks and line breaks; a blank name takes
// nextName). A preset of the same name is updated in place, keeping its position and taking the new
// spelling; otherwise a new preset is appended.
std::vector<PlacePreset> save(std::optional<std::vector<PlacePreset>> list, std::optional<std::string_view> name,
                              double x, double y, double width, double height);

// "Posição 1", "Posição 2", ...: the first that no preset of the list is named.
std::string nextName(const std::vector<PlacePreset> &list);

// The list without the presets named `name` (not trimmed), in order; absent when nothing is left.
std::optional<std::vector<PlacePreset>> remove(const std::optional<std::vector<PlacePreset>> &list,
                                               std::string_view name);

} // namespace PlacePresets
} // namespace dorv
