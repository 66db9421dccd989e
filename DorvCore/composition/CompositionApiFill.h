#pragma once
// Filling a CompositionApiSnapshot from the grid and from what the grid engine plays at that moment.
// The grid engine calls it per remote request and per feedback tick (a full grid: 16 layers x 100 columns
// in view out of up to 20 tabs), so it reads each layer's cells once against a flat table of the columns
// in view. Everything the engine knows and the grid does not (live levels, players, selection, the
// inputs) comes in as arguments. Main thread: the grid must not change during the call.
#include "DorvCore/composition/CompositionApiSnapshot.h"
#include "DorvCore/composition/CompositionSettings.h"
#include "DorvCore/composition/GridIds.h"
#include "DorvCore/util/Uuid.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dorv {

// The project's inputs as the API numbers them: by position in the project's list from 1, a repeated id
// keeping its first position. Built by the caller from the input list (per call, or kept while the list
// is unchanged); the names are copied.
class CompositionApiInputs {
public:
    explicit CompositionApiInputs(std::size_t expected = 0) : byId_(expected) {}

    // The next input of the list.
    void add(const Uuid &id, std::string_view name);

    struct Found {
        std::int64_t number = 0; // 0 when the id is not in the list
        std::string_view name;   // empty when the id is not in the list; valid while the index lives
    };
    Found find(const Uuid &id) const;

private:
    struct Entry {
        std::int64_t number = 0;
        std::string name;
    };
    GridIds::FlatMap<Entry> byId_;
    std::int64_t count_ = 0;
};

// What the engine adds to one layer of the grid: the live mix values not yet written to the layer record
// (absent: the record's own) and what its player plays.
struct CompositionApiLayerLive {
    Uuid layerId;

    std::optional<double> opacity; // 0...1
    std::optional<double> volume;  // 0...1
    std::optional<bool> bypass;
    std::optional<bool> solo;
    std::optional<std::string> blend;
    std::optional<std::string> transition;
    std::optional<std::int64_t> transitionMs;

    // The player's current clip, with the layer's status taken at the moment of the snapshot.
    struct Clip {
        std::optional<Uuid> columnId; // absent when the clip did not come from a column
        Uuid itemId;                  // the input it plays
        bool ended = false;           // the layer clock reached the clip's end
        bool playing = false;         // the clip's runtime plays
        double positionMs = 0;
        double durationMs = 0;
        double remainingMs = 0;
        bool warning = false; // the clip is about to end
    };
    std::optional<Clip> clip;           // absent: the layer plays nothing
    std::optional<Uuid> outgoingItemId; // the input of the outgoing clip, only while its cross-fade runs
};

// The engine's side of a snapshot.
struct CompositionApiLive {
    bool active = false;                 // the clip-grid mode runs
    std::optional<double> master;        // the live master not yet written to the grid
    std::optional<Uuid> tabId;           // the stored choice of the tab in view (may name no tab any more)
    std::optional<Uuid> currentColumnId; // the last fired column
    std::optional<Uuid> selectedLayerId;
    std::optional<Uuid> selectedColumnId;
    // One entry per layer the engine holds live values or a player for; a layer not listed shows its
    // record's values and plays nothing. The first entry of a repeated layer id counts.
    std::vector<CompositionApiLayerLive> layers;
};

namespace CompositionApiState {

// The grid as remote clients see it: the columns of the tab in view (numbered within it), every layer
// with its live mix, what it plays and its cells in the columns in view (in column order), and the tab
// list when the grid has two or more tabs.
CompositionApiSnapshot fill(const CompositionSettings &grid, const CompositionApiLive &live,
                            const CompositionApiInputs &inputs);

} // namespace CompositionApiState

} // namespace dorv
