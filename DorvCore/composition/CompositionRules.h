#pragma once
// The rules of the clip grid: lookups, what firing a cell or a column does, column stepping and
// autopilot, layer and cell gains, and the repair of a whole grid. Pure functions over the grid records;
// whether an input can be played is always asked of the caller through a predicate. No locks: the caller
// must not change the records while a call runs.
#include "DorvCore/composition/AutopilotPlan.h"
#include "DorvCore/composition/CompositionSettings.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace dorv {

class MediaItem;

// Answers whether an input (by id) can be played now.
using ItemPredicate = std::function<bool(const Uuid &)>;

// What firing one cell does to its layer.
enum class CellFire : int { start = 0, restart, eject, locked, empty, missing };

// Where one layer goes when a column fires; an absent column ejects the layer.
struct LayerTarget {
    Uuid layerId;
    std::optional<Uuid> columnId;

    LayerTarget() = default;
    LayerTarget(Uuid layerId, std::optional<Uuid> columnId) : layerId(layerId), columnId(columnId) {}
    bool isEject() const { return !columnId; }
    bool operator==(const LayerTarget &) const = default;
};

namespace CompositionRules {

inline constexpr std::int64_t maxTransitionMs = 10000;
inline constexpr double maxCellVolume = 1.5;

// Lookups: the first record with the id wins; -1 or none when there is none.
int layerIndex(const CompositionSettings &grid, const Uuid &layerId);
std::shared_ptr<CompositionLayer> layer(const CompositionSettings &grid, const Uuid &layerId);
int columnIndex(const CompositionSettings &grid, const Uuid &columnId);
std::shared_ptr<CompositionCell> cell(const CompositionLayer &layer, const Uuid &columnId);
// True when no cell of any layer (locked or not) stands in the column.
bool isColumnEmpty(const CompositionSettings &grid, const Uuid &columnId);

// What firing `cell` (none: an empty cell) does to `layer`. `playingColumnId`: the column the layer
// plays now; `playing`: its clip has not ended; `single`: a fire of this cell alone, not a column's;
// `automatic`: the grid's own end-of-clip actions and autopilot, which pass a layer's lock.
CellFire decideFire(const CompositionLayer &layer, const CompositionCell *cell,
                    const std::optional<Uuid> &playingColumnId, bool playing, bool single, bool automatic,
                    const ItemPredicate &usable);
// The layers a fired column moves, in layer order; locked layers and layers that ignore column triggers
// are passed by, a cell whose input cannot play keeps its layer as it is, and a layer without a cell there
// is ejected under "Clear" and kept under "Keep". Empty when the column does not exist.
std::vector<LayerTarget> resolveColumn(const CompositionSettings &grid, const Uuid &columnId,
                                       const ItemPredicate &usable);

// The next or previous column, wrapping, that holds any cell at all; none when no column does.
std::optional<Uuid> nextColumn(const CompositionSettings &grid, const std::optional<Uuid> &from);
std::optional<Uuid> prevColumn(const CompositionSettings &grid, const std::optional<Uuid> &from);
// The layer's neighbouring cell with a playable input in the direction of `step` (wrapping); with step 0,
// `current` when it still is such a cell. An empty predicate accepts every input.
std::optional<Uuid> layerNeighbour(const CompositionSettings &grid, const CompositionLayer &layer,
                                   const std::optional<Uuid> &current, int step, const ItemPredicate &usable);
namespace detail {
// `autopilotTarget` with its random draw given as `draw(n)`: an index uniform in 0 to n - 1.
std::optional<Uuid> autopilotTarget(const CompositionSettings &grid, const CompositionLayer &layer,
                                    const std::optional<Uuid> &current, std::optional<std::string_view> mode,
                                    const std::function<std::size_t(std::size_t)> &draw, const ItemPredicate &usable);
} // namespace detail

// Where the layer's autopilot goes ("Next", "Random" drawn from `generator`, "First") among the columns
// of `grid` whose cell on the layer holds a playable input; none for "Off" or when none qualifies.
// "Random" never answers `current` while another playable cell exists.
template <typename Generator>
std::optional<Uuid> autopilotTarget(const CompositionSettings &grid, const CompositionLayer &layer,
                                    const std::optional<Uuid> &current, std::optional<std::string_view> mode,
                                    Generator &generator, const ItemPredicate &usable) {
    return detail::autopilotTarget(
        grid, layer, current, mode,
        [&generator](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(generator); },
        usable);
}
// The cell's autopilot mode, moment and count, each falling back to the layer's, normalised.
AutopilotPlan effectiveAutopilot(const CompositionLayer &layer, const CompositionCell *cell);
// 0 for "Cut", else the layer's transition time within 0 to 10000.
std::int64_t effectiveTransitionMs(const CompositionLayer &layer);

// Mixing. Bypass wins over solo; levels are clamped to 0...1.
bool anySolo(const CompositionSettings &grid);
bool visible(const CompositionLayer &layer, bool anySolo);
double videoGain(const CompositionLayer &layer, bool anySolo);
double audioGain(const CompositionLayer &layer, bool anySolo);
// 1 without a cell, 0 when muted, 1 without a (numeric) volume, else the volume within 0...1.5.
double cellAudioGain(const CompositionCell *cell);
// Stores a cell's audio override sparsely: a volume within 0.0005 of 1 and a mute of false as absent.
void setCellAudio(CompositionCell &cell, double volume, bool mute);
// The louder of a grid clip's gain and an overlay's fade for an input that sounds as both.
float sharedAudioGain(float gain, double overlayFade);

// Inputs that get an input of their own when placed in a cell (file, image, audio).
bool copiedWithOwnInput(const MediaItem &item);
// Inputs that play on a timeline: files, audio, and composites with a file or audio layer.
bool isTimelineMedia(const MediaItem &item);

// Repairs a grid in place against the project's inputs: master within 0...1, distinct column ids, the
// tabs (CompositionTabs::normalize), at most 16 distinct layers, each layer's levels, transition and
// autopilot count, and only cells of existing columns and inputs, one per column. True when it changed
// anything.
bool normalize(CompositionSettings &grid, const std::unordered_set<Uuid> &itemIds);
// Removes every cell that plays the input; the number removed.
int prune(CompositionSettings &grid, const Uuid &itemId);

} // namespace CompositionRules
} // namespace dorv
