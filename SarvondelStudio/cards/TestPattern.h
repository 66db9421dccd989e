#pragma once
#include "SarvondelStudio/render/PixelBuffer.h"

namespace dorv::TestPattern {

// The still test pattern (bars, grey steps, grid, border, circle, cross, product name and size) at
// `width` x `height`; null when no picture could be made.
PixelBufferRef render(int width, int height);

} // namespace dorv::TestPattern
