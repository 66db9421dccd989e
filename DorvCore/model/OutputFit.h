#pragma once
// The operator's one-line description of how the program picture lands on a monitor.
#include "DorvCore/model/ScreenLayout.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace dorv::OutputFit {

// The monitor label of the main (LED) output.
inline constexpr std::string_view ledMonitor = "Monitor do LED";

struct Description {
    bool mismatch = false; // the picture is scaled to the monitor
    bool exact = false;    // every draw copies pixels one to one
    std::string text;      // empty when the screen has no area
};

// Plans the program canvas (with the screen's layout, or letterboxed without one) onto a screen of
// screenWidth x screenHeight and describes the result.
Description describe(std::int64_t canvasWidth, std::int64_t canvasHeight, const ScreenLayout *layout,
                     std::int64_t screenWidth, std::int64_t screenHeight, std::string_view monitorLabel);

// A scale factor as a percentage with at most one decimal and a decimal comma ("66,7%").
std::string percent(double scale);

} // namespace dorv::OutputFit
