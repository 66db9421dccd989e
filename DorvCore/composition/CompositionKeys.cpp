/*
 * Turns a shortcut command id into its grid meaning by exact comparison against three fixed
 * tables, tried in turn: the nine column-number commands, the named grid actions, and the commands
 * the grid refuses with a message for the operator. It also sorts actions into those that change
 * what is on air and those that do not. A refused command still counts as handled, so it is not
 * passed on to the rest of the application.
 */
#include "DorvCore/composition/CompositionKeys.h"

#include "DorvCore/composition/CompositionText.h"

#include <array>
#include <utility>

namespace dorv::CompositionKeys {

namespace {

// The position in the array gives the column number: index 0 is column 1.
constexpr std::array<std::string_view, 9> columns{"CompositionColumn1", "CompositionColumn2", "CompositionColumn3",
                                                  "CompositionColumn4", "CompositionColumn5", "CompositionColumn6",
                                                  "CompositionColumn7", "CompositionColumn8", "CompositionColumn9"};

using Action = CompositionKeyAction;

constexpr std::array<std::pair<std::string_view, Action>, 14> actions{{
    {"Take", Action::fireCell},
    {"Cut", Action::fireColumn},
    {"Stop", Action::ejectAll},
    {"SelectPrevious", Action::selectUp},
    {"SelectNext", Action::selectDown},
    {"CompositionSelectLeft", Action::selectLeft},
    {"CompositionSelectRight", Action::selectRight},
    {"CompositionNextColumn", Action::nextColumn},
    {"CompositionPreviousColumn", Action::previousColumn},
    {"CompositionEjectLayer", Action::ejectLayer},
    {"Remove", Action::clearCell},
    {"Rename", Action::renameCell},
    {"EditClip", Action::editClip},
    {"Adjust", Action::adjust},
}};

// Each command here is answered with a refusal carrying this text, rather than mapping to no
// action.
constexpr std::array<std::pair<std::string_view, std::string_view>, 3> refusals{{
    {"Pause", CompositionText::pauseRefused},
    {"Loop", CompositionText::loopRefused},
    {"GridView", CompositionText::gridViewRefused},
}};

} // namespace

CompositionKey map(std::optional<std::string_view> commandId) {
    if (!commandId)
        return CompositionKey::none();
    // Example: "CompositionColumn3" sits at index 2 and yields fireColumnNumber with column 3. No
    // id appears in more than one table, so the order of the three searches does not change any
    // result.
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (columns[i] == *commandId)
            return {Action::fireColumnNumber, int(i) + 1, std::nullopt};
    for (const auto &[id, action] : actions)
        if (id == *commandId)
            return {action, 0, std::nullopt};
    for (const auto &[id, text] : refusals)
        if (id == *commandId)
            return {Action::refused, 0, std::string(text)};
    return CompositionKey::none();
}

// Only firing, ejecting and moving between columns count; selection, cell edits, adjust, refused
// and none leave the air unchanged.
bool changesAir(CompositionKeyAction action) {
    switch (action) {
    case Action::fireCell:
    case Action::fireColumn:
    case Action::ejectAll:
    case Action::fireColumnNumber:
    case Action::nextColumn:
    case Action::previousColumn:
    case Action::ejectLayer:
        return true;
    default:
        return false;
    }
}

} // namespace dorv::CompositionKeys
