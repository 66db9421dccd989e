#pragma once
// One aux output: a further output in a window on its own monitor or sent as an NDI source, showing a
// multiview, one input or the program. The first ("Saída 2") has no id; each extra one carries an id that
// the session uses to remember which were on. Nothing is validated here.
#include "DorvCore/json/JsonFwd.h"
#include "DorvCore/model/ModelEnums.h"
#include "DorvCore/model/OutputSlice.h"
#include "DorvCore/util/Uuid.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dorv {

struct AuxOutputSettings {
    std::optional<Uuid> id;
    std::optional<std::string> monitorDeviceName;
    bool topmost = true;
    bool autoOpen = false;
    AuxOutputMode mode = AuxOutputMode::multiview;
    std::optional<Uuid> inputId; // the input shown in `input` mode
    std::int64_t columns = 4;    // of the multiview; not limited here
    bool showDecks = true;
    bool showLabels = true;
    std::optional<bool> program; // true: shows the program whatever `mode` says
    std::optional<std::string> name;
    std::optional<std::vector<OutputSlice>> slices;
    std::optional<std::int64_t> screenWidth;
    std::optional<std::int64_t> screenHeight;
    std::optional<bool> ndi;
    std::optional<std::string> ndiName;

    // How many unreadable slices reading skipped; never stored.
    int droppedOnRead = 0;

    // The name without blanks and tabs at its ends, or "Saída n" when that leaves nothing.
    static std::string title(const std::optional<std::string> &name, std::int64_t number);
    // The title cut to at most `max` user-perceived characters, ending in "…" when cut.
    static std::string shortTitle(const std::optional<std::string> &name, std::int64_t number, std::int64_t max);

    // Throws JsonDecodeError only when `value` is not an object.
    static AuxOutputSettings fromJson(const Json &value);
    void toJson(JsonWriter &out) const;
};

} // namespace dorv
