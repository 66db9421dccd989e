#pragma once
// What was on air when the project was last saved: the decks with their positions, the selected input,
// which outputs were on and the clip grid's selection and on-air layers. Captured by the main controller
// on every save and restored after opening. Carries values only; nothing is validated.
#include "DorvCore/composition/CompositionLayer.h"
#include "DorvCore/json/JsonFwd.h"
#include "DorvCore/util/Uuid.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace dorv {

struct SessionState {
    std::optional<Uuid> previewId;
    std::int64_t previewPositionMs = 0;
    bool previewPlaying = false;
    std::optional<Uuid> programId;
    std::int64_t programPositionMs = 0;
    bool programPaused = false;
    std::optional<Uuid> selectedId;
    bool outputActive = false;
    bool auxActive = false;
    // The ids of the extra aux outputs that were on.
    std::optional<std::vector<Uuid>> extraAuxActive;
    std::optional<Uuid> compositionLayerId;
    std::optional<Uuid> compositionColumnId;
    std::optional<std::vector<CompositionOnAirLayer>> compositionOnAir;
    std::optional<Uuid> compositionTabId;

    // How many unreadable list elements reading skipped; never stored.
    int droppedOnRead = 0;

    // Throws JsonDecodeError only when `value` is not an object. An unreadable element of a list is
    // skipped (and counted) while the readable ones are kept.
    static SessionState fromJson(const Json &value);
    void toJson(JsonWriter &out) const;
};

} // namespace dorv
