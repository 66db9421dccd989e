#pragma once
// The effective autopilot of one playing clip: where its layer goes next and when. Built by the grid
// rules from a cell's overrides over its layer's settings; held by the layer clock that times the clip.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dorv {

struct AutopilotPlan {
    std::string mode = "Off"; // "Off", "Next", "Random" or "First"
    std::string when = "End"; // "End", "Loops" or "Seconds"
    std::int64_t after = 1;   // passes for "Loops", seconds for "Seconds"; at least 1

    // The plan that never moves ("Off", "End", 1).
    AutopilotPlan() = default;
    // Normalises what it is given: a mode outside the vocabulary is "Off", and an "Off" plan is exactly
    // ("Off", "End", 1); otherwise a moment outside the vocabulary is "End" and a count below 2 is 1.
    AutopilotPlan(std::optional<std::string_view> mode, std::optional<std::string_view> when, std::int64_t after);

    static AutopilotPlan off() { return {}; }
    bool isOff() const { return mode == "Off"; }

    bool operator==(const AutopilotPlan &) const = default;
};

} // namespace dorv
