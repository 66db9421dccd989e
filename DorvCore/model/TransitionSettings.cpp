/*
 * Reads and writes the switcher's transition settings as one JSON object under five fixed keys.
 * fromJson starts from a default-constructed value and overwrites each field from the reader, and
 * toJson writes the same five keys in the same order, so each field uses one key in both
 * directions.
 */
#include "DorvCore/model/TransitionSettings.h"

#include "DorvCore/json/DotNetJson.h"

#include <string_view>

namespace dorv {

namespace {
namespace TransitionSettingsKey {
constexpr std::string_view defaultKind = "Default";
constexpr std::string_view fadeMs = "FadeMs";
constexpr std::string_view doubleClickTakes = "DoubleClickTakes";
constexpr std::string_view previewAutoPlay = "PreviewAutoPlay";
constexpr std::string_view restartOnTake = "RestartOnTake";
} // namespace TransitionSettingsKey
} // namespace

TransitionSettings TransitionSettings::fromJson(const Json &value) {
    JsonReader in(value);
    TransitionSettings t;
    t.defaultKind = in.value(TransitionSettingsKey::defaultKind, TransitionKind::fade);
    // Each fallback passed here equals the member's initial value in the header, so a missing key
    // and a default-constructed value agree.
    t.fadeMs = in.readInt(TransitionSettingsKey::fadeMs, 500);
    t.doubleClickTakes = in.readBool(TransitionSettingsKey::doubleClickTakes, true);
    t.previewAutoPlay = in.readBool(TransitionSettingsKey::previewAutoPlay, true);
    t.restartOnTake = in.readBool(TransitionSettingsKey::restartOnTake, true);
    return t;
}

void TransitionSettings::toJson(JsonWriter &out) const {
    out.encodeValue(TransitionSettingsKey::defaultKind, defaultKind);
    out.encode(TransitionSettingsKey::fadeMs, fadeMs);
    out.encode(TransitionSettingsKey::doubleClickTakes, doubleClickTakes);
    out.encode(TransitionSettingsKey::previewAutoPlay, previewAutoPlay);
    out.encode(TransitionSettingsKey::restartOnTake, restartOnTake);
}

} // namespace dorv
