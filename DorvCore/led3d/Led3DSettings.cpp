/*
 * Holds the project's list of screens and reads and writes it as JSON, counting unreadable list
 * entries instead of failing. A copy either shares the screen objects (orNil) or is rebuilt
 * through a JSON round trip (clone).
 */
#include "DorvCore/led3d/Led3DSettings.h"

#include "DorvCore/json/DotNetJson.h"

#include <string_view>

namespace dorv {

namespace {
namespace Led3DSettingsKey {
constexpr std::string_view screens = "Screens";
} // namespace Led3DSettingsKey
} // namespace

std::shared_ptr<Led3DSettings> Led3DSettings::orNil(const std::shared_ptr<Led3DSettings> &settings) {
    if (!settings || !settings->hasScreens())
        return nullptr;
    auto shared = std::make_shared<Led3DSettings>();
    // The same screen objects are shared, so an edit to one screen shows in both sections, but
    // adding or removing a screen in one list leaves the other list alone.
    shared->screens = settings->screens;
    return shared;
}

std::shared_ptr<Led3DSettings> Led3DSettings::clone() const {
    std::string text = DotNetJson::encodeRecord(*this, false, true);
    return std::make_shared<Led3DSettings>(DotNetJson::decodeRecord<Led3DSettings>(text));
}

Led3DSettings Led3DSettings::fromJson(const Json &value) {
    JsonReader in(value);
    Led3DSettings settings;
    const Json *node = in.find(Led3DSettingsKey::screens);
    if (node && node->is_array()) {
        std::vector<std::shared_ptr<Led3DScreen>> list;
        list.reserve(node->size());
        for (const auto &element : *node) {
            if (!element.is_object()) {
                // Entries that are not objects are skipped and counted; the others keep their
                // order.
                ++settings.droppedOnRead;
                continue;
            }
            list.push_back(std::make_shared<Led3DScreen>(Led3DScreen::fromJson(element)));
        }
        settings.screens = std::move(list);
    }
    return settings;
}

void Led3DSettings::toJson(JsonWriter &out) const {
    // A present but empty list is still written as an empty array.
    if (screens) {
        Json &slot = out.slot(Led3DSettingsKey::screens);
        slot = Json::array();
        for (const auto &screen : *screens) {
            Json element = Json::object();
            JsonWriter writer(element, out.skipNulls());
            screen->toJson(writer);
            slot.push_back(std::move(element));
        }
    } else if (!out.skipNulls()) {
        out.encodeNull(Led3DSettingsKey::screens);
    }
}

} // namespace dorv
