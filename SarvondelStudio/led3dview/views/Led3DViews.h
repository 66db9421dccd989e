#pragma once
// The 3D views that are alive, in the order they were registered, so that a camera change made from one
// monitor can repaint every view that shares its state. Holds no view alive: a closed view drops out of
// `all()` and is forgotten at the next registration. Main thread only.
#include <vector>

namespace dorv {

class Led3DView;

namespace Led3DViews {

// Drops the entries of views that are gone or are `view`, then appends `view`.
void add(Led3DView *view);
std::vector<Led3DView *> all();

} // namespace Led3DViews

} // namespace dorv
