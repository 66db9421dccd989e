/*
 * Runs one remote CompositionCommand against a CompositionControl. run refuses when the mode is
 * off or there is no grid, then builds the view of the tab shown. perform then dispatches on the
 * kind and resolves addresses and values before it calls a single control operation. Layers and
 * columns are looked up in the view; tabs are looked up in the whole grid. A failed check throws a
 * Refusal whose text run returns, so a refused command reaches no control operation.
 */
#include "DorvCore/composition/CompositionAddress.h"
#include "DorvCore/composition/CompositionApiText.h"
#include "DorvCore/composition/CompositionCommand.h"
#include "DorvCore/composition/CompositionOptions.h"
#include "DorvCore/composition/CompositionTabs.h"
#include "DorvCore/wire/ApiParse.h"

#include <cmath>
#include <vector>

namespace dorv::CompositionCommandRunner {

namespace {

// Raised by the steps of a command; `run` returns its text.
struct Refusal {
    std::string text;
};

using Kind = CompositionCommandKind;

// Absent or whitespace-only counts as missing, so " " draws missingArg rather than a not-found
// refusal.
bool blank(const std::optional<std::string> &text) {
    return !text || ApiParse::trim(*text).empty();
}

// Built once and kept in the form ApiParse::option takes.
const std::vector<std::string> &transitionWords() {
    static const std::vector<std::string> words(CompositionOptions::transitions.begin(),
                                                CompositionOptions::transitions.end());
    return words;
}

const std::vector<std::string> &blendWords() {
    static const std::vector<std::string> words(CompositionOptions::blends.begin(), CompositionOptions::blends.end());
    return words;
}

// The layer addressed in the grid shown.
const CompositionLayer &layerOf(const CompositionSettings &view, const CompositionCommand &command) {
    if (blank(command.layer))
        throw Refusal{CompositionApiText::missingArg("Layer")};
    int index = CompositionAddress::layerIndex(view, *command.layer);
    // A negative index means no match. The refusal quotes the address trimmed.
    if (index < 0)
        throw Refusal{CompositionApiText::layerMissing(ApiParse::trim(*command.layer))};
    return *view.layers[std::size_t(index)];
}

Uuid columnOf(const CompositionSettings &view, const CompositionCommand &command) {
    if (blank(command.column))
        throw Refusal{CompositionApiText::missingArg("Column")};
    int index = CompositionAddress::columnIndex(view, *command.column);
    if (index < 0)
        throw Refusal{CompositionApiText::columnMissing(ApiParse::trim(*command.column))};
    return view.columns[std::size_t(index)]->id;
}

Uuid tabOf(const CompositionSettings &grid, const CompositionCommand &command) {
    if (blank(command.tab))
        throw Refusal{CompositionApiText::missingArg("Tab")};
    // Resolved in the whole grid, so a tab other than the one shown can be chosen.
    auto tab = CompositionAddress::tab(grid, *command.tab);
    if (!tab)
        throw Refusal{CompositionApiText::tabMissing(ApiParse::trim(*command.tab))};
    return *tab;
}

// The value rule: absolute, or relative to the current value.
double apply(const CompositionCommand &command, double current) {
    if (!command.value)
        throw Refusal{CompositionApiText::missingArg("Value")};
    double value = *command.value;
    double result = value;
    // Only '+', '-' and '*' are relative; any other mark or none is absolute. With current 0.8,
    // '+' and 0.3 the result is 1.1, which level clamps to 1.0.
    if (command.relative == '+')
        result = current + value;
    else if (command.relative == '-')
        result = current - value;
    else if (command.relative == '*')
        result = current * value;
    // NaN can arise from the value itself or from the arithmetic, for example 0 times infinity.
    // Infinities pass through to the clamps.
    if (std::isnan(result))
        throw Refusal{CompositionApiText::badValue("Value", "NaN")};
    return result;
}

double level(double result) {
    // Values at or below 0 become 0, and values above 1 become 1.
    return result > 0 ? std::min(result, 1.0) : 0.0;
}

std::int64_t transitionMs(double result) {
    if (result <= 0)
        return 0;
    // Rounds half up within the 0 to 10000 range setTransition expects: 1234.5 gives 1235, and
    // infinity gives 10000.
    return std::int64_t(std::floor(std::min(result, 10000.0) + 0.5));
}

void refuseWhenLocked(const CompositionLayer &layer) {
    if (layer.locked)
        throw Refusal{std::string(CompositionApiText::layerLocked)};
}

std::optional<std::string> perform(CompositionControl &control, const CompositionSettings &grid,
                                   const CompositionSettings &view, const CompositionCommand &command,
                                   SyncEventCause cause, bool commit) {
    // Only triggerClip, layerNextClip, layerPreviousClip and ejectLayer refuse a locked layer.
    switch (command.kind) {
    case Kind::triggerClip: {
        const auto &layer = layerOf(view, command);
        // The column is resolved before the lock check, so a missing column is reported even on a
        // locked layer.
        Uuid column = columnOf(view, command);
        refuseWhenLocked(layer);
        return control.triggerCell(layer.id, column, cause);
    }
    case Kind::triggerColumn:
        return control.triggerColumn(columnOf(view, command), cause);
    case Kind::nextColumn:
        return control.nextColumn(cause);
    case Kind::previousColumn:
        return control.previousColumn(cause);
    case Kind::selectClip: {
        const auto &layer = layerOf(view, command);
        return control.select(layer.id, columnOf(view, command));
    }
    case Kind::selectColumn:
        return control.select(std::nullopt, columnOf(view, command));
    case Kind::selectLayer:
        return control.select(layerOf(view, command).id, std::nullopt);
    case Kind::layerNextClip: {
        const auto &layer = layerOf(view, command);
        refuseWhenLocked(layer);
        return control.layerNextClip(layer.id, cause);
    }
    case Kind::layerPreviousClip: {
        const auto &layer = layerOf(view, command);
        refuseWhenLocked(layer);
        return control.layerPreviousClip(layer.id, cause);
    }
    case Kind::ejectLayer: {
        const auto &layer = layerOf(view, command);
        refuseWhenLocked(layer);
        return control.ejectLayer(layer.id, cause);
    }
    case Kind::ejectAll:
        return control.ejectAll(cause);
    case Kind::setOpacity: {
        Uuid id = layerOf(view, command).id;
        // Relative steps act on the live level read from the control.
        return control.setOpacity(id, level(apply(command, control.layer(id).opacity)), commit);
    }
    case Kind::setVolume: {
        Uuid id = layerOf(view, command).id;
        return control.setVolume(id, level(apply(command, control.layer(id).volume)), commit);
    }
    case Kind::setMaster:
        return control.setMaster(level(apply(command, control.master())), commit);
    case Kind::setAudioMaster:
        return control.setAudioMaster(level(apply(command, control.audioMaster())), commit);
    case Kind::setBypass: {
        Uuid id = layerOf(view, command).id;
        // An absent `on` toggles the live state.
        bool on = command.on ? *command.on : !control.layer(id).bypass;
        return control.setBypass(id, on);
    }
    case Kind::setSolo: {
        Uuid id = layerOf(view, command).id;
        bool on = command.on ? *command.on : !control.layer(id).solo;
        return control.setSolo(id, on);
    }
    case Kind::setTransition: {
        const auto &layer = layerOf(view, command);
        // Relative steps act on the transition time stored in the view's layer, not on a live
        // value.
        std::int64_t ms = transitionMs(apply(command, double(layer.transitionMs)));
        std::optional<std::string> type;
        // Without text the current type stays. Text that names no transition is refused.
        if (command.text) {
            type = ApiParse::option(*command.text, transitionWords());
            if (!type)
                throw Refusal{CompositionApiText::badValue("Type", *command.text)};
        }
        return control.setTransition(layer.id, ms, type);
    }
    case Kind::setBlend: {
        const auto &layer = layerOf(view, command);
        // A missing blend is reported as a missing "Value".
        if (!command.text)
            throw Refusal{CompositionApiText::missingArg("Value")};
        auto blend = ApiParse::option(*command.text, blendWords());
        if (!blend)
            throw Refusal{CompositionApiText::badValue("Value", *command.text)};
        return control.setBlend(layer.id, *blend);
    }
    case Kind::selectTab:
        return control.selectTab(tabOf(grid, command));
    case Kind::nextTab:
        return control.selectTab(CompositionTabs::step(grid, control.tabId(), +1));
    case Kind::previousTab:
        return control.selectTab(CompositionTabs::step(grid, control.tabId(), -1));
    }
    // Reached only by a kind outside the listed enumerators.
    return std::nullopt;
}

} // namespace

std::optional<std::string> run(CompositionControl &control, const CompositionCommand &command, SyncEventCause cause,
                               bool commit) {
    auto grid = control.model();
    if (!control.enabled() || !grid)
        return std::string(CompositionApiText::modeOff);
    // The view is rebuilt for the tab shown on every call.
    auto view = CompositionTabs::view(grid, control.tabId());
    try {
        return perform(control, *grid, *view, command, cause, commit);
    } catch (const Refusal &refusal) {
        return refusal.text;
    }
}

} // namespace dorv::CompositionCommandRunner
