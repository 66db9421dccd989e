#pragma once
// The PREVIEW/PROGRAM switcher as operator intents reach it: keys, menu items, buttons and the control
// API name an operation and hand over who asked (`cause`, carried by the sync event the operation
// raises) and, for a take, its kind and length. `SwitcherViewModel` is the implementation; tests drive
// the command paths with a fake. Main thread only. Operations the switcher's guards refuse (a running
// transition, the grid on air, nothing on PREVIEW) change nothing and raise no event.
#include "DorvCore/wire/SyncEventCause.h"
#include "DorvCore/model/ModelEnums.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace dorv {

class MediaItemViewModel;

class SwitcherControl {
public:
    virtual ~SwitcherControl() = default;

    // TAKE from PREVIEW. An absent kind is the project's default transition; `fadeMs` (1 or more) is the
    // length of this dissolve only, the project's fade length stays as it is.
    virtual void take(std::optional<TransitionKind> kind, SyncEventCause cause,
                      std::optional<std::int64_t> fadeMs = std::nullopt) = 0;
    // Takes the program off air: a cut, or a dissolve into the wait screen.
    virtual void stop(SyncEventCause cause) = 0;
    virtual void toggleFadeToBlack(SyncEventCause cause) = 0;
    // The loop flag of the input on air, or of the one on PREVIEW when nothing is on air.
    virtual void toggleLoop(SyncEventCause cause) = 0;
    // Pauses or resumes the input on air.
    virtual void togglePause(SyncEventCause cause) = 0;
    // Loads an input on PREVIEW; a null input changes nothing.
    virtual void loadPreview(const std::shared_ptr<MediaItemViewModel> &input) = 0;
    // The input on PREVIEW; null when PREVIEW is empty.
    virtual std::shared_ptr<MediaItemViewModel> previewInput() const = 0;
};

} // namespace dorv
