#pragma once
// The identity of one output screen: the LED output, or the aux output with that id (the fixed
// "Saída 2" has none).
#include "DorvCore/util/Uuid.h"

#include <compare>
#include <optional>

namespace dorv {

struct OutputScreenId {
    bool isLed = false;
    std::optional<Uuid> auxId;

    bool operator==(const OutputScreenId &) const = default;
    bool operator<(const OutputScreenId &other) const {
        if (isLed != other.isLed)
            return isLed > other.isLed;
        if (auxId.has_value() != other.auxId.has_value())
            return !auxId.has_value();
        return auxId && other.auxId && *auxId < *other.auxId;
    }
};

} // namespace dorv
