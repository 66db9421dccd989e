#pragma once
#include "SarvondelStudio/render/FrameCompositor.h"
#include "SarvondelStudio/switcher/SwitcherFrameState.h"

#include <optional>
#include <vector>

namespace dorv {

// The layer lists of the two compositors, built on their threads from one state copy. Each appends to
// the caller's lists and reads nothing but the state and, through their locks, the objects it names.
namespace SwitcherLayers {

// Program compositor, main list: returns the black level.
double programLayers(const SwitcherFrameState &state, std::vector<LayerInput> &layers, double nowMs);
// Program compositor, incoming list of a dissolve: returns the mix (0 when not dissolving, else at least
// 0.001 so the incoming list is drawn from the first tick).
double incomingLayers(const SwitcherFrameState &state, std::vector<LayerInput> &layers, double nowMs);
// Program compositor, grid mode: groups and the black level; none when the grid is not on air.
std::optional<double> programGroups(const SwitcherFrameState &state, std::vector<LayerInput> &layers,
                                    std::vector<LayerGroup> &groups, double nowMs);
// Preview compositor: the cued or previewed renderer; returns 0.
double previewLayers(const SwitcherFrameState &state, std::vector<LayerInput> &layers);
// Preview compositor, a whole grid column cued: groups; none otherwise.
std::optional<double> previewGroups(const SwitcherFrameState &state, std::vector<LayerInput> &layers,
                                    std::vector<LayerGroup> &groups);

// One deck renderer's layers that show a picture, with the wait screen under them when none does.
void addComposite(const SwitcherFrameState &state, const CompositeRenderer &renderer, std::vector<LayerInput> &layers);
// Every overlay whose opacity is above 0, each layer at that opacity.
void addOverlays(const SwitcherFrameState &state, std::vector<LayerInput> &layers);
// One grid renderer's layers that show a picture, with a blend and, when given, a placement.
void addRuntime(const CompositeRenderer &renderer, BlendMode blend, const std::optional<InputGeometry> &geometry,
                std::vector<LayerInput> &layers);

} // namespace SwitcherLayers

} // namespace dorv
