#pragma once
// The switcher's transitions: what TAKE and a double click use, the fade length and three take
// behaviours. Values are stored as read.
#include "DorvCore/json/JsonFwd.h"
#include "DorvCore/model/ModelEnums.h"

#include <cstdint>

namespace dorv {

struct TransitionSettings {
    TransitionKind defaultKind = TransitionKind::fade;
    std::int64_t fadeMs = 500; // not limited here
    bool doubleClickTakes = true;
    bool previewAutoPlay = true;
    bool restartOnTake = true;

    bool operator==(const TransitionSettings &) const = default;

    // Throws JsonDecodeError only when `value` is not an object.
    static TransitionSettings fromJson(const Json &value);
    void toJson(JsonWriter &out) const;
};

} // namespace dorv
