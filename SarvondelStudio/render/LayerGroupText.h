#pragma once
#include <string>

namespace dorv {

struct LayerGroup;

// The text form of a layer group, for logs and change signatures: "dim 0.5", or
// "layers 0+2 → 2+1 mix 0.5 op 1.0 Alpha" (mix quantised to 1/256 and limited to 0…1, the blend mode's
// stored name last). Numbers are locale-free; a whole Double keeps one decimal.
std::string description(const LayerGroup &group);

} // namespace dorv
