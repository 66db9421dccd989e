/*
 * Turns the grid's free-text choices into vocabulary entries, blend modes and operator labels.
 * Every parse goes through pick, so an absent or unknown text becomes the list's first entry. Each
 * label lookup then maps the parsed entry by its position to a parallel Portuguese label array.
 */
#include "DorvCore/composition/CompositionOptions.h"

#include <cstddef>

namespace dorv::CompositionOptions {

namespace {

// The label of `entry`, found by its position in `list`; `list` and `labels` run in parallel.
template <std::size_t N>
std::string_view labelOf(std::string_view entry, const std::array<std::string_view, N> &list,
                         const std::array<std::string_view, N> &labels) {
    for (std::size_t i = 0; i < N; ++i)
        if (list[i] == entry)
            return labels[i];
    // Reached only when entry is not in list; callers pass an entry already parsed from the same
    // list.
    return labels[0];
}

// Each label array must keep the order of its vocabulary, since labelOf matches by index:
// blendLabels[3] belongs to blends[3], Multiply.
constexpr std::array<std::string_view, 5> blendLabels{"Normal", "Somar", "Tela", "Multiplicar", "Luma key"};
constexpr std::array<std::string_view, 3> playModeLabels{"Loop", "Uma vez e limpar", "Uma vez e congelar"};
constexpr std::array<std::string_view, 2> triggerLabels{"Normal", "Liga/desliga"};
constexpr std::array<std::string_view, 2> transitionLabels{"Fade", "Corte"};
constexpr std::array<std::string_view, 4> autopilotLabels{"Desligado", "Próximo", "Aleatório", "Primeiro"};
constexpr std::array<std::string_view, 3> autopilotWhenLabels{"No fim do clipe", "Depois de N voltas",
                                                              "Depois de N segundos"};
constexpr std::array<std::string_view, 2> columnEmptyLabels{"Limpa a camada", "Mantém"};

} // namespace

std::string_view pick(std::optional<std::string_view> text, std::span<const std::string_view> list) {
    if (text)
        for (std::string_view entry : list)
            if (entry == *text) // byte equality of UTF-8 is scalar-by-scalar equality
                return entry;
    // front() on an empty span is undefined, hence the rule that list must not be empty.
    return list.front();
}

std::string_view parseBlend(std::optional<std::string_view> text) {
    return pick(text, blends);
}
std::string_view parsePlayMode(std::optional<std::string_view> text) {
    return pick(text, playModes);
}
std::string_view parseTrigger(std::optional<std::string_view> text) {
    return pick(text, triggers);
}
std::string_view parseTransition(std::optional<std::string_view> text) {
    return pick(text, transitions);
}
std::string_view parseAutopilot(std::optional<std::string_view> text) {
    return pick(text, autopilots);
}
std::string_view parseAutopilotWhen(std::optional<std::string_view> text) {
    return pick(text, autopilotWhens);
}
std::string_view parseColumnEmpty(std::optional<std::string_view> text) {
    return pick(text, columnEmptyModes);
}

BlendMode blendModeOf(std::optional<std::string_view> text) {
    // blends and allBlendModes share their order, so an unknown text parses to index 0 and gives
    // alpha; the final return runs only if the search finds nothing.
    std::string_view entry = parseBlend(text);
    for (std::size_t i = 0; i < blends.size(); ++i)
        if (blends[i] == entry)
            return allBlendModes[i];
    return BlendMode::alpha;
}

std::string_view blendName(BlendMode mode) {
    auto raw = static_cast<int>(mode);
    // The raw value indexes blends directly; for example, multiply (3) gives "Multiply". A value
    // cast from outside 0 to 4 gives Alpha.
    return raw >= 0 && raw < int(blends.size()) ? blends[std::size_t(raw)] : blendAlpha;
}

std::optional<BlendMode> blendModeFromRaw(int raw) {
    if (raw < 0 || raw >= int(allBlendModes.size()))
        return std::nullopt;
    return allBlendModes[std::size_t(raw)];
}

std::string_view blendLabel(std::optional<std::string_view> text) {
    // Example: "Screen" parses to index 2 and gives "Tela"; "screen" in lower case parses to Alpha
    // and gives "Normal".
    return labelOf(parseBlend(text), blends, blendLabels);
}
std::string_view playModeLabel(std::optional<std::string_view> text) {
    return labelOf(parsePlayMode(text), playModes, playModeLabels);
}
std::string_view triggerLabel(std::optional<std::string_view> text) {
    return labelOf(parseTrigger(text), triggers, triggerLabels);
}
std::string_view transitionLabel(std::optional<std::string_view> text) {
    return labelOf(parseTransition(text), transitions, transitionLabels);
}
std::string_view autopilotLabel(std::optional<std::string_view> text) {
    return labelOf(parseAutopilot(text), autopilots, autopilotLabels);
}
std::string_view autopilotWhenLabel(std::optional<std::string_view> text) {
    return labelOf(parseAutopilotWhen(text), autopilotWhens, autopilotWhenLabels);
}
std::string_view columnEmptyLabel(std::optional<std::string_view> text) {
    return labelOf(parseColumnEmpty(text), columnEmptyModes, columnEmptyLabels);
}

} // namespace dorv::CompositionOptions
