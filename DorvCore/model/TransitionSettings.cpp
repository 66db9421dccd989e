#include "DorvCore/model/TransitionSettings.h"

#include "DorvCore/json/DotNetJson.h"

#include <string_view>

namespace dorv {

namespace {
namespace K {
constexpr std::string_view defaultKind = "Default";
constexpr std::string_view fadeMs = "FadeMs";
constexpr std::string_view doubleClickTakes = "DoubleClickTakes";
constexpr std::string_view previewAutoPlay = "PreviewAutoPlay";
constexpr std::string_view restartOnTake = "RestartOnTake";
} // namespace K
} // namespace

TransitionSettings TransitionSettings::fromJson(const Json &value) {
    JsonReader in(value);
    TransitionSettings t;
    t.defaultKind = in.value(K::defaultKind, TransitionKind::fade);
    t.fadeMs = in.readInt(K::fadeMs, 500);
    t.doubleClickTakes = in.readBool(K::doubleClickTakes, true);
    t.previewAutoPlay = in.readBool(K::previewAutoPlay, true);
    t.restartOnTake = in.readBool(K::restartOnTake, true);
    return t;
}

void TransitionSettings::toJson(JsonWriter &out) const {
    out.encodeValue(K::defaultKind, defaultKind);
    out.encode(K::fadeMs, fadeMs);
    out.encode(K::doubleClickTakes, doubleClickTakes);
    out.encode(K::previewAutoPlay, previewAutoPlay);
    out.encode(K::restartOnTake, restartOnTake);
}

} // namespace dorv
