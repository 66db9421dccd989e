#pragma once
// An output screen as the outputs controller describes it to the advanced output editor, and a monitor
// the editor offers.
#include "DorvCore/model/OutputScreenKeys.h"
#include "SarvondelStudio/outputs/OutputScreenId.h"

#include <cstdint>
#include <optional>
#include <string>

namespace dorv {

// One output screen as the controller describes it to the editor. `keys` is an independent copy.
struct OutputScreenModel {
    OutputScreenId id;
    std::int64_t number = 1;
    std::string title;
    OutputScreenKeys keys;
    bool program = false;                 // shows the program canvas (slices apply only then)
    std::optional<std::string> modeLabel; // what a non-program output shows
    std::int64_t monitorWidth = 0;        // 0 without a monitor
    std::int64_t monitorHeight = 0;
    std::optional<std::string> monitorLabel;
    bool active = false;
    bool monitorScaled = false; // the monitor runs a mode other than its native one
    std::int64_t monitorNativeWidth = 0;
    std::int64_t monitorNativeHeight = 0;
};

struct OutputMonitorChoice {
    std::string id;
    std::string label;
    bool operator==(const OutputMonitorChoice &) const = default;
};

} // namespace dorv
