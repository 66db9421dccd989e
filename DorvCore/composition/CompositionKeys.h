#pragma once
// What a shortcut command means in the clip-grid mode. The grid view model asks first when a shortcut
// arrives in the grid mode and leaves the command to the rest of the application when it is not handled.
#include <optional>
#include <string>
#include <string_view>

namespace dorv {

enum class CompositionKeyAction : int {
    none = 0,
    fireCell,
    fireColumn,
    ejectAll,
    selectUp,
    selectDown,
    selectLeft,
    selectRight,
    fireColumnNumber,
    nextColumn,
    previousColumn,
    ejectLayer,
    clearCell,
    renameCell,
    editClip,
    adjust,
    refused,
};

struct CompositionKey {
    CompositionKeyAction action = CompositionKeyAction::none;
    int column = 0;                     // for fireColumnNumber: 1 to 9 in the tab shown
    std::optional<std::string> refusal; // for refused: why, for the operator

    static CompositionKey none() { return {}; }
    bool handled() const { return action != CompositionKeyAction::none; }
    bool operator==(const CompositionKey &) const = default;
};

namespace CompositionKeys {
// The grid meaning of a shortcut command id (exact, case-sensitive); none for any other or absent id.
CompositionKey map(std::optional<std::string_view> commandId);
// Whether the action changes what is on air.
bool changesAir(CompositionKeyAction action);
} // namespace CompositionKeys

} // namespace dorv
