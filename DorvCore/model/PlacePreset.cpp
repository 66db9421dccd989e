/*
 * Saves, names and removes the placement presets of a project and converts each preset to and from
 * its JSON object. Every name match in this file goes through TextTrim::sameIgnoringCase, so
 * "posição 1" and "Posição 1" count as one name. save and remove take the whole optional list and
 * return a new one, so the caller stores the result back into the settings.
 */
#include "DorvCore/model/PlacePreset.h"

#include "DorvCore/json/DotNetJson.h"
#include "DorvCore/util/TextTrim.h"

#include <algorithm>

namespace dorv {
namespace {

namespace PlacePresetKey {
constexpr std::string_view name = "Name";
constexpr std::string_view x = "X";
constexpr std::string_view y = "Y";
constexpr std::string_view width = "Width";
constexpr std::string_view height = "Height";
} // namespace PlacePresetKey

// True when any preset in the list already carries `name` under the same case-insensitive
// comparison that save and remove use.
bool named(const std::vector<PlacePreset> &list, std::string_view name) {
    return std::any_of(list.begin(), list.end(),
                       [&](const PlacePreset &preset) { return TextTrim::sameIgnoringCase(preset.name, name); });
}

} // namespace

// Each missing coordinate or size key reads as 0.
PlacePreset PlacePreset::fromJson(const Json &value) {
    JsonReader in(value);
    PlacePreset preset;
    preset.name = in.readString(PlacePresetKey::name);
    preset.x = in.readDouble(PlacePresetKey::x, 0);
    preset.y = in.readDouble(PlacePresetKey::y, 0);
    preset.width = in.readDouble(PlacePresetKey::width, 0);
    preset.height = in.readDouble(PlacePresetKey::height, 0);
    return preset;
}

void PlacePreset::toJson(JsonWriter &out) const {
    out.encode(PlacePresetKey::name, name);
    out.encodeDouble(PlacePresetKey::x, x);
    out.encodeDouble(PlacePresetKey::y, y);
    out.encodeDouble(PlacePresetKey::width, width);
    out.encodeDouble(PlacePresetKey::height, height);
}

namespace PlacePresets {

std::vector<PlacePreset> save(std::optional<std::vector<PlacePreset>> list, std::optional<std::string_view> name,
                              double x, double y, double width, double height) {
    // An absent list starts empty; a present one is moved in, so the caller's optional is left
    // holding a moved-from vector.
    std::vector<PlacePreset> presets = list ? std::move(*list) : std::vector<PlacePreset>{};
    // Blanks are trimmed before the empty test, so a name of only spaces also takes the generated
    // name.
    std::string chosen(TextTrim::whitespace(name.value_or(std::string_view{})));
    if (chosen.empty())
        chosen = nextName(presets);
    // A case-insensitive match updates that preset where it stands instead of adding a second one.
    auto found = std::find_if(presets.begin(), presets.end(), [&](const PlacePreset &preset) {
        return TextTrim::sameIgnoringCase(preset.name, chosen);
    });
    if (found == presets.end())
        found = presets.insert(presets.end(), PlacePreset{});
    // The stored name takes the caller's spelling, so saving "posição 1" over "Posição 1" renames
    // it to lower case.
    found->name = std::move(chosen);
    found->x = x;
    found->y = y;
    found->width = width;
    found->height = height;
    return presets;
}

std::string nextName(const std::vector<PlacePreset> &list) {
    // This ends because the list is finite: with k presets, at least one of "Posição 1" to
    // "Posição k+1" is free.
    for (std::size_t n = 1;; ++n) {
        std::string candidate = "Posição " + std::to_string(n);
        if (!named(list, candidate))
            return candidate;
    }
}

std::optional<std::vector<PlacePreset>> remove(const std::optional<std::vector<PlacePreset>> &list,
                                               std::string_view name) {
    // An absent list stays absent.
    if (!list)
        return std::nullopt;
    std::vector<PlacePreset> kept;
    for (const PlacePreset &preset : *list)
        if (!TextTrim::sameIgnoringCase(preset.name, name))
            kept.push_back(preset);
    // An empty result becomes absent, so the settings never hold an empty preset list.
    if (kept.empty())
        return std::nullopt;
    return kept;
}

} // namespace PlacePresets
} // namespace dorv
