#pragma once
// The note of a 3D view that draws no stage because its screens are more than it draws.
#include <cstdint>
#include <string>

namespace dorv::Led3DPanels {

// Why the 3D view shows no stage: its screens would need `vertices` vertices, more than it draws.
std::string tooLarge(std::int64_t vertices);

} // namespace dorv::Led3DPanels
