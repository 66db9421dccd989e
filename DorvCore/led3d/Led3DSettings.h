#pragma once
// The LED screens of the project's stage (the "Led3D" section). Shared by reference between the project,
// the screens editor and the 3D views; absent and empty screen lists both mean no screens.
#include "DorvCore/json/JsonFwd.h"
#include "DorvCore/led3d/Led3DScreen.h"

#include <memory>
#include <optional>
#include <vector>

namespace dorv {

class Led3DSettings {
public:
    std::optional<std::vector<std::shared_ptr<Led3DScreen>>> screens;

    // How many unreadable screens reading skipped; never stored.
    int droppedOnRead = 0;

    Led3DSettings() = default;
    Led3DSettings(Led3DSettings &&) = default;
    Led3DSettings &operator=(Led3DSettings &&) = default;
    // A copy would share the screen objects: use clone() or orNil().
    Led3DSettings(const Led3DSettings &) = delete;
    Led3DSettings &operator=(const Led3DSettings &) = delete;

    bool hasScreens() const { return screens && !screens->empty(); }
    // Nothing when `settings` is nothing or has no screens; otherwise a new section sharing its screens.
    static std::shared_ptr<Led3DSettings> orNil(const std::shared_ptr<Led3DSettings> &settings);
    // An independent copy through the JSON form. Throws JsonDecodeError when the round trip fails, rather
    // than handing out an empty section in its place.
    std::shared_ptr<Led3DSettings> clone() const;

    // Throws JsonDecodeError only when `value` is not an object; a "Screens" value that is no list reads as
    // no screens, and unreadable elements are skipped (and counted) while the readable ones are kept.
    static Led3DSettings fromJson(const Json &value);
    void toJson(JsonWriter &out) const;
};

} // namespace dorv
