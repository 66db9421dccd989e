#pragma once
// One rectangle as the rectangle stage shows it: where it lies in the stage's space, its label, whether
// its slice is drawn, whether its output rectangle is placed automatically, and the size at which it
// matches its counterpart pixel for pixel. A value; equal field by field.
#include "DorvCore/util/PixelRect.h"

#include <cstdint>
#include <optional>
#include <string>

namespace dorv {

struct StageRect {
    PixelRect rect;
    std::string label;
    bool enabled = true;
    bool fitted = false;
    std::optional<std::int64_t> naturalWidth;
    std::optional<std::int64_t> naturalHeight;

    bool operator==(const StageRect &) const = default;
};

} // namespace dorv
