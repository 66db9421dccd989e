#pragma once
// Rewrites every geometry stored in a project from one canvas size to another, before the new size is
// applied: content is scaled uniformly by the smaller factor and centred, and anything that covered the
// whole old canvas covers the whole new one. Runs on the thread that owns the project; composite layers
// are rewritten under their own locks because renderers read them meanwhile.
namespace dorv {

class Project;

namespace CanvasRescale {

// Nothing changes when a size is not positive or finite, or when the sizes are equal.
void apply(Project &project, double fromWidth, double fromHeight, double toWidth, double toHeight);

} // namespace CanvasRescale

} // namespace dorv
