#pragma once
// The grid's choice vocabularies, size limits and cell palette. Records keep their choices as free
// texts; every reader goes through `pick` (or a parse function), so a text outside a vocabulary acts as
// the vocabulary's first entry wherever it is used. Constant data and pure functions, any thread.
#include <array>
#include <optional>
#include <span>
#include <string_view>

namespace dorv {

// The blend of a composition frame layer as the compositor takes it. Raw values are fixed (0 to 4).
enum class BlendMode : int { alpha = 0, add = 1, screen = 2, multiply = 3, lumaKey = 4 };

namespace CompositionOptions {

inline constexpr int maxLayers = 16;   // layers of one grid
inline constexpr int maxColumns = 100; // columns of one tab (a grid of several tabs may hold more)
inline constexpr int maxTabs = 20;     // tabs of one grid

inline constexpr std::string_view blendAlpha = "Alpha";
inline constexpr std::string_view blendAdd = "Add";
inline constexpr std::string_view blendScreen = "Screen";
inline constexpr std::string_view blendMultiply = "Multiply";
inline constexpr std::string_view blendLumaKey = "LumaKey";

inline constexpr std::string_view playLoop = "Loop";
inline constexpr std::string_view playOnceClear = "OnceClear";
inline constexpr std::string_view playOnceHold = "OnceHold";

inline constexpr std::string_view triggerNormal = "Normal";
inline constexpr std::string_view triggerToggle = "Toggle";

inline constexpr std::string_view transitionFade = "Fade";
inline constexpr std::string_view transitionCut = "Cut";

inline constexpr std::string_view autopilotOff = "Off";
inline constexpr std::string_view autopilotNext = "Next";
inline constexpr std::string_view autopilotRandom = "Random";
inline constexpr std::string_view autopilotFirst = "First";

inline constexpr std::string_view whenEnd = "End";
inline constexpr std::string_view whenLoops = "Loops";
inline constexpr std::string_view whenSeconds = "Seconds";

inline constexpr std::string_view columnEmptyClear = "Clear";
inline constexpr std::string_view columnEmptyKeep = "Keep";

// Each list starts with its default.
inline constexpr std::array<std::string_view, 5> blends{blendAlpha, blendAdd, blendScreen, blendMultiply, blendLumaKey};
inline constexpr std::array<std::string_view, 3> playModes{playLoop, playOnceClear, playOnceHold};
inline constexpr std::array<std::string_view, 2> triggers{triggerNormal, triggerToggle};
inline constexpr std::array<std::string_view, 2> transitions{transitionFade, transitionCut};
inline constexpr std::array<std::string_view, 4> autopilots{autopilotOff, autopilotNext, autopilotRandom,
                                                            autopilotFirst};
inline constexpr std::array<std::string_view, 3> autopilotWhens{whenEnd, whenLoops, whenSeconds};
inline constexpr std::array<std::string_view, 2> columnEmptyModes{columnEmptyClear, columnEmptyKeep};

// The palette offered for a cell's colour, stored as written.
inline constexpr std::array<std::string_view, 8> colors{"#E53935", "#FB8C00", "#FDD835", "#43A047",
                                                        "#00ACC1", "#1E88E5", "#8E24AA", "#D81B60"};

// The entry of `list` equal to `text` (exact: case, blanks and normalisation all count), else the list's
// first entry; an absent text gives the first entry. The answer always points into the list's own
// static storage, never at the caller's text. `list` must not be empty.
std::string_view pick(std::optional<std::string_view> text, std::span<const std::string_view> list);

std::string_view parseBlend(std::optional<std::string_view> text);
std::string_view parsePlayMode(std::optional<std::string_view> text);
std::string_view parseTrigger(std::optional<std::string_view> text);
std::string_view parseTransition(std::optional<std::string_view> text);
std::string_view parseAutopilot(std::optional<std::string_view> text);
std::string_view parseAutopilotWhen(std::optional<std::string_view> text);
std::string_view parseColumnEmpty(std::optional<std::string_view> text);

BlendMode blendModeOf(std::optional<std::string_view> text);
std::string_view blendName(BlendMode mode);
// The case with that raw value; none outside 0 to 4.
std::optional<BlendMode> blendModeFromRaw(int raw);
inline constexpr std::array<BlendMode, 5> allBlendModes{BlendMode::alpha, BlendMode::add, BlendMode::screen,
                                                        BlendMode::multiply, BlendMode::lumaKey};

// The operator's labels (Brazilian Portuguese) of the parsed entry.
std::string_view blendLabel(std::optional<std::string_view> text);
std::string_view playModeLabel(std::optional<std::string_view> text);
std::string_view triggerLabel(std::optional<std::string_view> text);
std::string_view transitionLabel(std::optional<std::string_view> text);
std::string_view autopilotLabel(std::optional<std::string_view> text);
std::string_view autopilotWhenLabel(std::optional<std::string_view> text);
std::string_view columnEmptyLabel(std::optional<std::string_view> text);

} // namespace CompositionOptions
} // namespace dorv
