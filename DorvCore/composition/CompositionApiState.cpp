/*
 * Turns a CompositionApiSnapshot into what remote clients read: the "composition" XML element as
 * an ApiNode tree, the tally string, the active and preview inputs, and activator lines. It also
 * holds the key, percent and ms conversions used to fill a snapshot. Program means onProgram: the
 * layer is visible, its opacity is above 0 and the master is at least 1. Preview means a cell of
 * the selected layer, found through layerOf, that sits in the selected column. Nothing is kept
 * between calls.
 */
#include "DorvCore/composition/CompositionApiState.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace dorv::CompositionApiState {

namespace {

std::string decimal(std::int64_t n) {
    return std::to_string(n);
}
// Every boolean attribute and nothing else uses these capitalised words.
std::string boolean(bool b) {
    return b ? "True" : "False";
}

// A node with room for `attributes` attributes, filled without copying the values twice.
ApiNode element(const char *name, std::size_t attributes) {
    ApiNode node;
    node.name = name;
    node.attrs.reserve(attributes);
    return node;
}

ApiNode tabNode(const CompositionApiTab &tab) {
    ApiNode node = element("tab", 4);
    node.attr("number", decimal(tab.number));
    node.attr("key", tab.key);
    node.attr("name", tab.name);
    node.attr("onAir", boolean(tab.onAir));
    return node;
}

ApiNode columnNode(const CompositionApiColumn &column) {
    ApiNode node = element("column", 3);
    node.attr("number", decimal(column.number));
    node.attr("key", column.key);
    node.attr("name", column.name);
    return node;
}

ApiNode clipNode(const CompositionApiCell &cell) {
    // Room for eight attributes even though color is optional; reserve is only a capacity hint.
    // The cell's `selected` flag is never written.
    ApiNode node = element("clip", 8);
    node.attr("column", decimal(cell.column));
    node.attr("input", decimal(cell.input));
    node.attr("key", cell.key);
    node.attr("name", cell.name);
    node.attr("playMode", cell.playMode);
    node.attr("trigger", cell.trigger);
    if (cell.color && !cell.color->empty())
        node.attr("color", *cell.color);
    node.attr("connected", boolean(cell.connected));
    return node;
}

ApiNode layerNode(const CompositionApiLayer &layer) {
    // Twenty attributes. `visible` and `outgoingInput` are not written, and the time attributes
    // drop the Ms suffix except transitionMs.
    ApiNode node = element("layer", 20);
    node.attr("number", decimal(layer.number));
    node.attr("key", layer.key);
    node.attr("name", layer.name);
    node.attr("opacity", decimal(layer.opacity));
    node.attr("volume", decimal(layer.volume));
    node.attr("blend", layer.blend);
    node.attr("bypass", boolean(layer.bypass));
    node.attr("solo", boolean(layer.solo));
    node.attr("locked", boolean(layer.locked));
    node.attr("ignoreColumnTrigger", boolean(layer.ignoreColumnTrigger));
    node.attr("transition", layer.transition);
    node.attr("transitionMs", decimal(layer.transitionMs));
    node.attr("autopilot", layer.autopilot);
    node.attr("clip", decimal(layer.clip));
    node.attr("input", decimal(layer.input));
    node.attr("state", layer.state);
    node.attr("position", decimal(layer.positionMs));
    node.attr("duration", decimal(layer.durationMs));
    node.attr("remaining", decimal(layer.remainingMs));
    node.attr("warning", boolean(layer.warning));
    node.children.reserve(layer.cells.size());
    for (const auto &cell : layer.cells)
        node.add(clipNode(cell));
    return node;
}

// A master of 0 takes every layer off program, even a visible one at full opacity.
bool onProgram(const CompositionApiSnapshot &snapshot, const CompositionApiLayer &layer) {
    return layer.visible && layer.opacity > 0 && snapshot.master >= 1;
}

// The selected layer has a cell in the selected column that plays this input.
bool inSelectedCell(const CompositionApiSnapshot &snapshot, std::int64_t input);

// The word, a blank and each number after a blank, built at its final size.
std::string numbered(std::string_view word, std::int64_t n, std::optional<std::int64_t> second = std::nullopt) {
    char digits[48];
    // An int64 needs at most 20 characters ("-9223372036854775808"). The second number then fits
    // in the rest of the 48, so numbered("LayerClip", 3, 12) gives "LayerClip 3 12".
    char *end = std::to_chars(digits, digits + 20, n).ptr;
    if (second) {
        *end++ = ' ';
        end = std::to_chars(end, digits + sizeof digits, *second).ptr;
    }
    std::string text;
    text.reserve(word.size() + 1 + std::size_t(end - digits));
    text += word;
    text += ' ';
    text.append(digits, end);
    return text;
}

} // namespace

// 16 bytes give 32 hex digits. The text starts as 36 hyphens, and `at` steps over one hyphen
// before bytes 4, 6, 8 and 10. A byte 0xAB writes "ab".
std::string key(const Uuid &id) {
    // The 8-4-4-4-12 form written in place: one allocation per key, and a snapshot holds thousands.
    static constexpr char digits[] = "0123456789abcdef";
    std::string text(36, '-');
    std::size_t at = 0;
    for (std::size_t i = 0; i < id.bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            ++at;
        text[at++] = digits[id.bytes[i] >> 4];
        text[at++] = digits[id.bytes[i] & 15];
    }
    return text;
}

std::int64_t percent(double level) {
    // The negated comparison also catches NaN, which fails every comparison.
    if (!(level > 0))
        return 0;
    // nearbyint follows the current rounding mode, by default to nearest-even: 0.125 gives exactly
    // 12.5, which becomes 12. Levels above 1 clamp to 100.
    return std::int64_t(std::nearbyint(std::min(level, 1.0) * 100.0));
}

std::int64_t ms(double milliseconds) {
    if (!(milliseconds > 0))
        return 0;
    // The cap 9e15 lies below 2^53, so the floored value is exact and fits int64. Infinity gives
    // 9e15, and 1500.9 gives 1500.
    return std::int64_t(std::floor(std::min(milliseconds, 9e15)));
}

std::optional<ApiNode> xml(const CompositionApiSnapshot *snapshot) {
    if (!snapshot)
        return std::nullopt;
    ApiNode node = element("composition", 6);
    node.attr("enabled", boolean(snapshot->enabled));
    node.attr("master", decimal(snapshot->master));
    node.attr("column", decimal(snapshot->column));
    node.attr("selectedLayer", decimal(snapshot->selectedLayer));
    node.attr("selectedColumn", decimal(snapshot->selectedColumn));
    // The tab attribute and the tab children appear only for a snapshot that carries tabs.
    // Children come in the order tabs, columns, layers.
    if (snapshot->tabs) {
        node.attr("tab", decimal(snapshot->tab));
        for (const auto &tab : *snapshot->tabs)
            node.add(tabNode(tab));
    }
    // This reservation follows the tab children already added, so it counts them too.
    node.children.reserve(node.children.size() + snapshot->columns.size() + snapshot->layers.size());
    for (const auto &column : snapshot->columns)
        node.add(columnNode(column));
    for (const auto &layer : snapshot->layers)
        node.add(layerNode(layer));
    return node;
}

int tallyDigit(const CompositionApiSnapshot &snapshot, std::int64_t input) {
    // Input 0 means none, and a layer without a clip has input 0. Without this check such a layer
    // could mark the input as on program.
    if (input < 1)
        return 0;
    for (const auto &layer : snapshot.layers)
        if (onProgram(snapshot, layer) && (layer.input == input || layer.outgoingInput == input))
            return 1;
    // Program is checked first, so an input both on air and in the selected cell gives 1.
    return inSelectedCell(snapshot, input) ? 2 : 0;
}

std::string tally(const CompositionApiSnapshot &snapshot, std::int64_t count) {
    // The digits of tallyDigit for every input at once: the selected cell's inputs first, then the
    // inputs on program over them (program wins).
    std::string digits;
    if (count < 1)
        return digits;
    // Input n lives at index n-1, and mark drops inputs outside 1...count. With count 4, a
    // selected cell of input 2 and a program layer with input 2 and outgoing input 3, the result
    // is "0110".
    digits.assign(std::size_t(count), '0');
    auto mark = [&](std::int64_t input, char digit) {
        if (input >= 1 && input <= count)
            digits[std::size_t(input - 1)] = digit;
    };
    if (snapshot.selectedLayer >= 1)
        if (const auto *layer = layerOf(snapshot, snapshot.selectedLayer))
            for (const auto &cell : layer->cells)
                if (cell.column == snapshot.selectedColumn)
                    mark(cell.input, '2');
    for (const auto &layer : snapshot.layers)
        if (onProgram(snapshot, layer)) {
            mark(layer.input, '1');
            mark(layer.outgoingInput, '1');
        }
    return digits;
}

std::int64_t activeInput(const CompositionApiSnapshot &snapshot) {
    if (snapshot.master < 1)
        return 0;
    // Walks from the last layer in the list, so the last qualifying layer wins. Unlike onProgram
    // it needs input above 0, and it ignores outgoingInput.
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
    // The first cell of the selected layer in the selected column. The answer is 0 when nothing is
    // selected, the number matches no layer, or that layer has no filled cell there.
    for (const auto &cell : layer->cells)
        if (cell.column == snapshot.selectedColumn)
            return cell.input;
    return 0;
}

const CompositionApiLayer *layerOf(const CompositionApiSnapshot &snapshot, std::int64_t number) {
    if (number < 1)
        return nullptr;
    // Matches by `number`, not by position, and returns the first match.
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
    // The same rule that tally uses for its '2' digits.
    return std::any_of(layer->cells.begin(), layer->cells.end(),
                       [&](const auto &cell) { return cell.column == snapshot.selectedColumn && cell.input == input; });
}
} // namespace

std::vector<Activator> activators(const CompositionApiSnapshot &snapshot, std::int64_t count) {
    std::vector<Activator> lines;
    auto rest = layerActivators(snapshot);
    // A negative count reserves nothing, and the loop then adds no input lines.
    lines.reserve(3 * std::size_t(std::max<std::int64_t>(count, 0)) + rest.size());
    for (std::int64_t n = 1; n <= count; ++n) {
        bool program = false;
        bool playing = false;
        for (const auto &layer : snapshot.layers) {
            program = program || (onProgram(snapshot, layer) && (layer.input == n || layer.outgoingInput == n));
            // Playing needs only the clip's input and the "Running" state. A bypassed or
            // zero-opacity layer still counts as playing.
            playing = playing || (layer.input == n && layer.state == running);
        }
        lines.emplace_back(numbered("Input", n), program ? 1 : 0);
        lines.emplace_back(numbered("InputPreview", n), inSelectedCell(snapshot, n) ? 1 : 0);
        lines.emplace_back(numbered("InputPlaying", n), playing ? 1 : 0);
    }
    // Layer activators are built first, which sizes the reservation, and are then moved after the
    // input lines.
    lines.insert(lines.end(), std::make_move_iterator(rest.begin()), std::make_move_iterator(rest.end()));
    return lines;
}

std::vector<Activator> layerActivators(const CompositionApiSnapshot &snapshot) {
    std::vector<Activator> lines;
    std::size_t cells = 0;
    for (const auto &layer : snapshot.layers)
        cells += layer.cells.size();
    // The exact line count: one per cell, one per column, three per layer and two per tab.
    lines.reserve(cells + snapshot.columns.size() + 3 * snapshot.layers.size() +
                  2 * (snapshot.tabs ? snapshot.tabs->size() : 0));
    for (const auto &layer : snapshot.layers)
        for (const auto &cell : layer.cells)
            lines.emplace_back(numbered("LayerClip", layer.number, cell.column), cell.connected ? 1 : 0);
    for (const auto &column : snapshot.columns)
        lines.emplace_back(numbered("Column", column.number), column.number == snapshot.column ? 1 : 0);
    for (const auto &layer : snapshot.layers) {
        lines.emplace_back(numbered("LayerBypass", layer.number), layer.bypass ? 1 : 0);
        lines.emplace_back(numbered("LayerSolo", layer.number), layer.solo ? 1 : 0);
        lines.emplace_back(numbered("LayerEnding", layer.number), layer.warning ? 1 : 0);
    }
    if (snapshot.tabs)
        for (const auto &tab : *snapshot.tabs) {
            // Active only for the tab shown.
            lines.emplace_back(numbered("Tab", tab.number), tab.number == snapshot.tab ? 1 : 0);
            lines.emplace_back(numbered("TabOnAir", tab.number), tab.onAir ? 1 : 0);
        }
    return lines;
}

} // namespace dorv::CompositionApiState
