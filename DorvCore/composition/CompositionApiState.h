#pragma once
// The grid's part of the remote API's state: the conversions the engine fills a snapshot with, and, from
// a snapshot, the "composition" element of the XML state, the tally digits, the inputs shown as active
// and preview, and the grid's activator lines. Pure functions.
#include "DorvCore/composition/CompositionApiSnapshot.h"
#include "DorvCore/util/Uuid.h"
#include "DorvCore/wire/ApiNode.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dorv::CompositionApiState {

inline constexpr std::string_view empty = "Empty";
inline constexpr std::string_view running = "Running";
inline constexpr std::string_view paused = "Paused";
inline constexpr std::string_view completed = "Completed";

// The UUID as lower-case text.
std::string key(const Uuid &id);
// A level 0...1 as a whole percent: 0 for 0 or less and NaN, halves to the even neighbour.
std::int64_t percent(double level);
// Whole milliseconds rounded down: 0 for 0 or less and NaN, at most 9e15.
std::int64_t ms(double milliseconds);

// The "composition" element; absent without a snapshot.
std::optional<ApiNode> xml(const CompositionApiSnapshot *snapshot);
// 1 on air (program), 2 in the selected cell (preview), else 0.
int tallyDigit(const CompositionApiSnapshot &snapshot, std::int64_t input);
// One digit per input 1...count.
std::string tally(const CompositionApiSnapshot &snapshot, std::int64_t count);
std::int64_t activeInput(const CompositionApiSnapshot &snapshot);
std::int64_t previewInput(const CompositionApiSnapshot &snapshot);
const CompositionApiLayer *layerOf(const CompositionApiSnapshot &snapshot, std::int64_t number);

using Activator = std::pair<std::string, int>;
// For each input its "Input", "InputPreview" and "InputPlaying" keys, then the layer activators.
std::vector<Activator> activators(const CompositionApiSnapshot &snapshot, std::int64_t count);
// "LayerClip l c", "Column n", "LayerBypass n", "LayerSolo n", "LayerEnding n", "Tab n", "TabOnAir n".
std::vector<Activator> layerActivators(const CompositionApiSnapshot &snapshot);

} // namespace dorv::CompositionApiState
