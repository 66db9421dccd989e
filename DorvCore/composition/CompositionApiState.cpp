#include "DorvCore/composition/CompositionApiState.h"

#include <algorithm>
#include <cmath>

namespace dorv::CompositionApiState {

namespace {

std::string decimal(std::int64_t n) {
    return std::to_string(n);
}
std::string boolean(bool b) {
    return b ? "True" : "False";
}

ApiNode tabNode(const CompositionApiTab &tab) {
    return ApiNode(
        "tab", {{"number", decimal(tab.number)}, {"key", tab.key}, {"name", tab.name}, {"onAir", boolean(tab.onAir)}});
}

ApiNode columnNode(const CompositionApiColumn &column) {
    return ApiNode("column", {{"number", decimal(column.number)}, {"key", column.key}, {"name", column.name}});
}

ApiNode clipNode(const CompositionApiCell &cell) {
    ApiNode node("clip", {{"column", decimal(cell.column)},
                          {"input", decimal(cell.input)},
                          {"key", cell.key},
                          {"name", cell.name},
                          {"playMode", cell.playMode},
                          {"trigger", cell.trigger}});
    if (cell.color && !cell.color->empty())
        node.attr("color", *cell.color);
    node.attr("connected", boolean(cell.connected));
    return node;
}

ApiNode layerNode(const CompositionApiLayer &layer) {
    ApiNode node("layer", {{"number", decimal(layer.number)},
                           {"key", layer.key},
                           {"name", layer.name},
                           {"opacity", decimal(layer.opacity)},
                           {"volume", decimal(layer.volume)},
                           {"blend", layer.blend},
                           {"bypass", boolean(layer.bypass)},
                           {"solo", boolean(layer.solo)},
                           {"locked", boolean(layer.locked)},
                           {"ignoreColumnTrigger", boolean(layer.ignoreColumnTrigger)},
                           {"transition", layer.transition},
                           {"transitionMs", decimal(layer.transitionMs)},
                           {"autopilot", layer.autopilot},
                           {"clip", decimal(layer.clip)},
                           {"input", decimal(layer.input)},
                           {"state", layer.state},
                           {"position", decimal(layer.positionMs)},
                           {"duration", decimal(layer.durationMs)},
                           {"remaining", decimal(layer.remainingMs)},
                           {"warning", boolean(layer.warning)}});
    node.children.reserve(layer.cells.size());
    for (const auto &cell : layer.cells)
        node.add(clipNode(cell));
    return node;
}

bool onProgram(const CompositionApiSnapshot &snapshot, const CompositionApiLayer &layer) {
    return layer.visible && layer.opacity > 0 && snapshot.master >= 1;
}

// The selected layer has a cell in the selected column that plays this input.
bool inSelectedCell(const CompositionApiSnapshot &snapshot, std::int64_t input);

std::string numbered(std::string_view word, std::int64_t n) {
    std::string text(word);
    text += ' ';
    text += decimal(n);
    return text;
}

} // namespace

std::string key(const Uuid &id) {
    return id.toString();
}

std::int64_t percent(double level) {
    if (!(level > 0))
        return 0;
    return std::int64_t(std::nearbyint(std::min(level, 1.0) * 100.0));
}

std::int64_t ms(double milliseconds) {
    if (!(milliseconds > 0))
        return 0;
    return std::int64_t(std::floor(std::min(milliseconds, 9e15)));
}

std::optional<ApiNode> xml(const CompositionApiSnapshot *snapshot) {
    if (!snapshot)
        return std::nullopt;
    ApiNode node("composition", {{"enabled", boolean(snapshot->enabled)},
                                 {"master", decimal(snapshot->master)},
                                 {"column", decimal(snapshot->column)},
                                 {"selectedLayer", decimal(snapshot->selectedLayer)},
                                 {"selectedColumn", decimal(snapshot->selectedColumn)}});
    if (snapshot->tabs) {
        node.attr("tab", decimal(snapshot->tab));
        for (const auto &tab : *snapshot->tabs)
            node.add(tabNode(tab));
    }
    node.children.reserve(node.children.size() + snapshot->columns.size() + snapshot->layers.size());
    for (const auto &column : snapshot->columns)
        node.add(columnNode(column));
    for (const auto &layer : snapshot->layers)
        node.add(layerNode(layer));
    return node;
}

int tallyDigit(const CompositionApiSnapshot &snapshot, std::int64_t input) {
    if (input < 1)
        return 0;
    for (const auto &layer : snapshot.layers)
        if (onProgram(snapshot, layer) && (layer.input == input || layer.outgoingInput == input))
            return 1;
    return inSelectedCell(snapshot, input) ? 2 : 0;
}

std::string tally(const CompositionApiSnapshot &snapshot, std::int64_t count) {
    std::string digits;
    if (count < 1)
        return digits;
    digits.reserve(std::size_t(count));
    for (std::int64_t n = 1; n <= count; ++n)
        digits += char('0' + tallyDigit(snapshot, n));
    return digits;
}

std::int64_t activeInput(const CompositionApiSnapshot &snapshot) {
    if (snapshot.master < 1)
        return 0;
    for (auto layer = snapshot.layers.rbegin(); layer != snapshot.layers.rend(); ++layer)
        if (layer->input > 0 && layer->visible && layer->opacity > 0)
            return layer->input;
    return 0;
}

std::int64_t previewInput(const CompositionApiSnapshot &snapshot) {
    if (snapshot.selectedLayer <= 0)
        return 0;
    const auto *layer = layerOf(snapshot, snapshot.selectedLayer);
    if (!layer)
        return 0;
    for (const auto &cell : layer->cells)
        if (cell.column == snapshot.selectedColumn)
            return cell.input;
    return 0;
}

const CompositionApiLayer *layerOf(const CompositionApiSnapshot &snapshot, std::int64_t number) {
    if (number < 1)
        return nullptr;
    for (const auto &layer : snapshot.layers)
        if (layer.number == number)
            return &layer;
    return nullptr;
}

namespace {
bool inSelectedCell(const CompositionApiSnapshot &snapshot, std::int64_t input) {
    if (snapshot.selectedLayer < 1)
        return false;
    const auto *layer = layerOf(snapshot, snapshot.selectedLayer);
    if (!layer)
        return false;
    return std::any_of(layer->cells.begin(), layer->cells.end(),
                       [&](const auto &cell) { return cell.column == snapshot.selectedColumn && cell.input == input; });
}
} // namespace

std::vector<Activator> activators(const CompositionApiSnapshot &snapshot, std::int64_t count) {
    std::vector<Activator> lines;
    for (std::int64_t n = 1; n <= count; ++n) {
        bool playing = std::any_of(snapshot.layers.begin(), snapshot.layers.end(),
                                   [&](const auto &layer) { return layer.input == n && layer.state == running; });
        lines.emplace_back(numbered("Input", n), tallyDigit(snapshot, n) == 1 ? 1 : 0);
        lines.emplace_back(numbered("InputPreview", n), inSelectedCell(snapshot, n) ? 1 : 0);
        lines.emplace_back(numbered("InputPlaying", n), playing ? 1 : 0);
    }
    auto rest = layerActivators(snapshot);
    lines.insert(lines.end(), std::make_move_iterator(rest.begin()), std::make_move_iterator(rest.end()));
    return lines;
}

std::vector<Activator> layerActivators(const CompositionApiSnapshot &snapshot) {
    std::vector<Activator> lines;
    for (const auto &layer : snapshot.layers)
        for (const auto &cell : layer.cells)
            lines.emplace_back("LayerClip " + decimal(layer.number) + " " + decimal(cell.column),
                               cell.connected ? 1 : 0);
    for (const auto &column : snapshot.columns)
        lines.emplace_back(numbered("Column", column.number), column.number == snapshot.column ? 1 : 0);
    for (const auto &layer : snapshot.layers) {
        lines.emplace_back(numbered("LayerBypass", layer.number), layer.bypass ? 1 : 0);
        lines.emplace_back(numbered("LayerSolo", layer.number), layer.solo ? 1 : 0);
        lines.emplace_back(numbered("LayerEnding", layer.number), layer.warning ? 1 : 0);
    }
    if (snapshot.tabs)
        for (const auto &tab : *snapshot.tabs) {
            lines.emplace_back(numbered("Tab", tab.number), tab.number == snapshot.tab ? 1 : 0);
            lines.emplace_back(numbered("TabOnAir", tab.number), tab.onAir ? 1 : 0);
        }
    return lines;
}

} // namespace dorv::CompositionApiState
