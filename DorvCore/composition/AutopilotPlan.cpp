/*
 * Builds a normalised autopilot plan from an optional mode, moment and count, leaving the default
 * plan untouched when the parsed mode equals autopilotOff.
 */
#include "DorvCore/composition/AutopilotPlan.h"

#include "DorvCore/composition/CompositionOptions.h"

namespace dorv {

AutopilotPlan::AutopilotPlan(std::optional<std::string_view> mode, std::optional<std::string_view> when,
                             std::int64_t after) {
    std::string_view parsedMode = CompositionOptions::parseAutopilot(mode);
    if (parsedMode == CompositionOptions::autopilotOff)
        return; // the members already hold the "Off" plan
    this->mode = std::string(parsedMode);
    this->when = std::string(CompositionOptions::parseAutopilotWhen(when));
    // Any count below 2 becomes 1, so 0, 1 and -3 all give 1, while 5 stays 5.
    this->after = after < 2 ? 1 : after;
}

} // namespace dorv
