#pragma once
// The grid's share of the HTTP/TCP remote API: the 25 grid functions, turned into grid commands and run
// through the command runner, and the 29 switcher functions refused while the grid runs. Every other
// function is the switcher API's. Called by the API host on the main thread.
#include "DorvCore/composition/CompositionCommand.h"

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace dorv {

// Request parameters by name, as the client wrote the names.
using ApiParams = std::map<std::string, std::string, std::less<>>;

namespace CompositionApi {

inline constexpr std::array<std::string_view, 25> functionNames{"triggerclip",        "selectclip",
                                                                "triggercolumn",      "selectcolumn",
                                                                "nextcolumn",         "previouscolumn",
                                                                "selectlayer",        "layernextclip",
                                                                "layerpreviousclip",  "ejectlayer",
                                                                "ejectall",           "setlayeropacity",
                                                                "setlayervolume",     "setcompositionmaster",
                                                                "layerbypass",        "layerbypasson",
                                                                "layerbypassoff",     "layersolo",
                                                                "layersoloon",        "layersolooff",
                                                                "setlayertransition", "setlayerblend",
                                                                "selecttab",          "nexttab",
                                                                "previoustab"};

// The grid functions as a set, and the switcher functions refused while the grid runs (built once).
const std::unordered_set<std::string_view> &functions();
const std::unordered_set<std::string_view> &deckFunctions();

// Whether the (lower-case) name is a grid function.
bool isCompositionFunction(std::string_view name);
// The command of a grid function, or absent with `error` set to why. `error` is cleared first.
std::optional<CompositionCommand> fromFunction(std::string_view name, const ApiParams &params,
                                               std::optional<std::string> &error);
// True when the call belongs to the grid and was handled: `result` then holds the refusal or error text,
// or nothing when the call was carried out. False leaves the call to the switcher API. `result` is
// cleared first. The host passes the lower-cased function name.
bool tryRun(CompositionControl &control, std::string_view name, const ApiParams &params, SyncEventCause cause,
            std::optional<std::string> &result);

} // namespace CompositionApi
} // namespace dorv
