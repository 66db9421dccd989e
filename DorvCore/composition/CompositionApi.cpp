/*
 * Turns remote API calls into grid commands and decides which calls the grid claims. A static
 * table describes, for each of the 25 lower-case function names, the command kind, which of Layer,
 * Column, Tab or Value it requires, and how Value is read. fromFunction reads parameters through a
 * lookup that falls back to case-insensitive names, then checks them in a fixed order so that the
 * first missing one names the error. tryRun hands grid functions to CompositionCommandRunner::run,
 * refuses switcher functions while the grid is enabled, maps "stop" to ejectAll and leaves
 * everything else to the switcher. The CompositionApiText helpers build the reply texts, echoing
 * client values without line breaks or NULs.
 */
#include "DorvCore/composition/CompositionApi.h"

#include "DorvCore/composition/CompositionApiText.h"
#include "DorvCore/wire/ApiParse.h"

namespace dorv {

namespace CompositionApiText {

// Drops CR, LF and NUL from client text before it goes into a reply, so each message stays on one
// line. For example, "a\r\nb" is echoed as "ab".
std::string echo(std::string_view sent) {
    std::string kept;
    kept.reserve(sent.size());
    for (char c : sent)
        if (c != '\r' && c != '\n' && c != '\0')
            kept += c;
    return kept;
}

std::string missingArg(std::string_view name) {
    return "Falta o parâmetro " + std::string(name) + ".";
}
std::string badValue(std::string_view name, std::string_view value) {
    return "Parâmetro " + std::string(name) + " inválido: " + echo(value) + ".";
}
std::string layerMissing(std::string_view address) {
    return "Camada " + echo(address) + " não existe.";
}
std::string columnMissing(std::string_view address) {
    return "Coluna " + echo(address) + " não existe.";
}
std::string tabMissing(std::string_view address) {
    return "Aba " + echo(address) + " não existe.";
}
std::string functionNotSupported(std::string_view name) {
    return "Function not supported: " + echo(name);
}

} // namespace CompositionApiText

namespace CompositionApi {

namespace {

using Kind = CompositionCommandKind;

// A parameter by its exact name, else by the first name equal to it without regard to ASCII case. A
// value that is blank counts as missing; the value itself is returned untrimmed.
std::optional<std::string> find(const ApiParams &params, std::string_view key) {
    // The exact lookup uses the map's transparent comparator, so a string_view key needs no
    // temporary string.
    auto exact = params.find(key);
    const std::string *value = nullptr;
    if (exact != params.end())
        value = &exact->second;
    else
        for (const auto &[name, text] : params)
            if (ApiParse::sameName(name, key)) {
                value = &text;
                break;
            }
    // An exact match that is blank counts as missing without trying the fallback. So Layer=""
    // beside layer="2" reports Layer as missing. A value that is not blank is returned untrimmed,
    // so " 3 " is passed on as " 3 ".
    if (!value || ApiParse::trim(*value).empty())
        return std::nullopt;
    return *value;
}

// The second name is consulted only when the first is absent or blank.
std::optional<std::string> findEither(const ApiParams &params, std::string_view first, std::string_view second) {
    auto value = find(params, first);
    return value ? value : find(params, second);
}

// What one function needs and fills.
struct Shape {
    Kind kind = Kind::triggerClip;
    bool layer = false;        // `layer` from Layer (required)
    bool layerOrValue = false; // `layer` from Layer or Value (required, named Layer)
    bool column = false;       // `column` from Column (required)
    // `column` from Column or Value (required, named Column).
    bool columnOrValue = false;
    // `tab` from Tab or Value (required, named Tab).
    bool tabOrValue = false;
    bool percent = false;      // `value` from Value as a percent
    bool milliseconds = false; // `value` from Value, unscaled; `text` from Type (optional)
    bool blend = false;        // `text` from Value (required)
    // A fixed on/off state for the ...on and ...off variants. It stays absent for plain
    // layerbypass and layersolo.
    std::optional<bool> on = std::nullopt;
};

std::optional<Shape> shapeOf(std::string_view name) {
    // This table is built once, and its keys match functionNames one for one (25 names). So every
    // name isCompositionFunction accepts finds a shape here. The lookup is exact, so names must
    // already be lower-case.
    static const std::map<std::string_view, Shape, std::less<>> shapes{
        {"triggerclip", {.kind = Kind::triggerClip, .layer = true, .column = true}},
        {"selectclip", {.kind = Kind::selectClip, .layer = true, .column = true}},
        {"triggercolumn", {.kind = Kind::triggerColumn, .columnOrValue = true}},
        {"selectcolumn", {.kind = Kind::selectColumn, .columnOrValue = true}},
        {"nextcolumn", {.kind = Kind::nextColumn}},
        {"previouscolumn", {.kind = Kind::previousColumn}},
        {"selectlayer", {.kind = Kind::selectLayer, .layerOrValue = true}},
        {"layernextclip", {.kind = Kind::layerNextClip, .layer = true}},
        {"layerpreviousclip", {.kind = Kind::layerPreviousClip, .layer = true}},
        {"ejectlayer", {.kind = Kind::ejectLayer, .layerOrValue = true}},
        {"ejectall", {.kind = Kind::ejectAll}},
        {"setlayeropacity", {.kind = Kind::setOpacity, .layer = true, .percent = true}},
        {"setlayervolume", {.kind = Kind::setVolume, .layer = true, .percent = true}},
        {"setcompositionmaster", {.kind = Kind::setMaster, .percent = true}},
        {"layerbypass", {.kind = Kind::setBypass, .layer = true}},
        {"layerbypasson", {.kind = Kind::setBypass, .layer = true, .on = true}},
        {"layerbypassoff", {.kind = Kind::setBypass, .layer = true, .on = false}},
        {"layersolo", {.kind = Kind::setSolo, .layer = true}},
        {"layersoloon", {.kind = Kind::setSolo, .layer = true, .on = true}},
        {"layersolooff", {.kind = Kind::setSolo, .layer = true, .on = false}},
        {"setlayertransition", {.kind = Kind::setTransition, .layer = true, .milliseconds = true}},
        {"setlayerblend", {.kind = Kind::setBlend, .layer = true, .blend = true}},
        {"selecttab", {.kind = Kind::selectTab, .tabOrValue = true}},
        {"nexttab", {.kind = Kind::nextTab}},
        {"previoustab", {.kind = Kind::previousTab}},
    };
    auto found = shapes.find(name);
    if (found == shapes.end())
        return std::nullopt;
    return found->second;
}

} // namespace

const std::unordered_set<std::string_view> &functions() {
    // This set is built on the first call from functionNames; function-local static initialisation
    // is thread-safe in C++.
    static const std::unordered_set<std::string_view> names(functionNames.begin(), functionNames.end());
    return names;
}

const std::unordered_set<std::string_view> &deckFunctions() {
    // These 29 switcher names are answered with a refusal while the grid is enabled, instead of
    // being passed to the switcher API.
    static const std::unordered_set<std::string_view> names{"cut",
                                                            "cutdirect",
                                                            "merge",
                                                            "stinger1",
                                                            "stinger2",
                                                            "stinger3",
                                                            "stinger4",
                                                            "fade",
                                                            "transition1",
                                                            "transition2",
                                                            "transition3",
                                                            "transition4",
                                                            "previewinput",
                                                            "previewinputnext",
                                                            "previewinputprevious",
                                                            "activeinput",
                                                            "quickplay",
                                                            "play",
                                                            "pause",
                                                            "playpause",
                                                            "restart",
                                                            "setposition",
                                                            "loop",
                                                            "loopon",
                                                            "loopoff",
                                                            "settransitionduration1",
                                                            "settransitionduration2",
                                                            "settransitionduration3",
                                                            "settransitionduration4"};
    return names;
}

bool isCompositionFunction(std::string_view name) {
    return functions().count(name) > 0;
}

std::optional<CompositionCommand> fromFunction(std::string_view name, const ApiParams &params,
                                               std::optional<std::string> &error) {
    // Clearing `error` first keeps a message from an earlier call from surviving a successful
    // parse.
    error.reset();
    auto shape = shapeOf(name);
    if (!shape) {
        error = CompositionApiText::functionNotSupported(name);
        return std::nullopt;
    }
    CompositionCommand command;
    command.kind = shape->kind;
    command.on = shape->on;
    // 1. The addresses, Layer before Column.
    if (shape->layer)
        command.layer = find(params, "Layer");
    if (shape->layerOrValue)
        command.layer = findEither(params, "Layer", "Value");
    if ((shape->layer || shape->layerOrValue) && !command.layer) {
        error = CompositionApiText::missingArg("Layer");
        return std::nullopt;
    }
    if (shape->column)
        command.column = find(params, "Column");
    if (shape->columnOrValue)
        command.column = findEither(params, "Column", "Value");
    if ((shape->column || shape->columnOrValue) && !command.column) {
        error = CompositionApiText::missingArg("Column");
        return std::nullopt;
    }
    if (shape->tabOrValue) {
        command.tab = findEither(params, "Tab", "Value");
        if (!command.tab) {
            error = CompositionApiText::missingArg("Tab");
            return std::nullopt;
        }
    }
    // 2. and 3. The Value, then whether it is a number.
    if (shape->percent || shape->milliseconds || shape->blend) {
        auto value = find(params, "Value");
        if (!value) {
            error = CompositionApiText::missingArg("Value");
            return std::nullopt;
        }
        if (shape->blend) {
            // The blend name is passed on raw and untrimmed. Checking it is left to whoever runs
            // the command.
            command.text = *value;
        } else {
            auto number = ApiParse::number(*value);
            if (!number) {
                error = CompositionApiText::badValue("Value", *value);
                return std::nullopt;
            }
            // Percent values are scaled, so Value "50" becomes 0.5. Milliseconds stay as sent, so
            // "250" stays 250.
            command.value = shape->percent ? *number / 100.0 : *number;
            if (shape->milliseconds)
                command.text = find(params, "Type");
        }
    }
    return command;
}

bool tryRun(CompositionControl &control, std::string_view name, const ApiParams &params, SyncEventCause cause,
            std::optional<std::string> &result) {
    result.reset();
    // Grid functions are claimed whatever control.enabled() says. `result` takes the runner's
    // answer or the parse error, so it is empty only when the runner returns nothing.
    if (isCompositionFunction(name)) {
        std::optional<std::string> error;
        auto command = fromFunction(name, params, error);
        result = command ? CompositionCommandRunner::run(control, *command, cause, true) : error;
        return true;
    }
    // While the grid is disabled, every other name, including switcher functions and "stop", goes
    // to the switcher API.
    if (!control.enabled())
        return false;
    if (deckFunctions().count(name)) {
        result = std::string(CompositionApiText::deckRefused);
        return true;
    }
    if (name == "stop") {
        // While the grid is enabled, "stop" ejects every layer, running as an ejectAll command
        // with no addresses.
        CompositionCommand command;
        command.kind = CompositionCommandKind::ejectAll;
        result = CompositionCommandRunner::run(control, command, cause, true);
        return true;
    }
    // Unknown names fall through to the switcher API, which produces its own reply.
    return false;
}

} // namespace CompositionApi
} // namespace dorv
