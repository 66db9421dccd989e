#pragma once
// One output as the pre-event checklist sees it: whether it is on, how it is sent (NDI name, error,
// picture size, rate and receivers) and the monitor it goes to. Filled by the application's controller
// and its aux outputs; read by the checklist, which turns it into lines keyed by `key`.
#include "DorvCore/model/ScreenLayout.h"

#include <cstdint>
#include <optional>
#include <string>

namespace dorv {

struct ChecklistOutput {
    std::string key;   // suffix of the checklist items about this output ("led", "2"...)
    std::string title; // its name in the lines
    bool active = false;
    bool ndi = false; // sent as an NDI source rather than to a monitor
    std::string ndiName;
    std::optional<std::string> ndiError;
    std::int64_t width = 0; // the NDI picture size
    std::int64_t height = 0;
    double fps = 0;
    std::int64_t connections = 0; // NDI receivers connected
    std::optional<ScreenLayout> layout;
    std::int64_t monitorWidth = 0; // 0 without a monitor
    std::int64_t monitorHeight = 0;
    std::string monitorLabel; // empty: the default label, "Monitor da <title>"

    bool operator==(const ChecklistOutput &) const = default;
};

} // namespace dorv
