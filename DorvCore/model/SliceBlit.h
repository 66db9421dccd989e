#pragma once
// Drawing a screen plan on the processor: 32-bit pixels copied with nearest-neighbour sampling at pixel
// centres, so an exact draw is a one-to-one copy. Pixels are never interpreted, except the fill value
// 0xFF000000 (a native 32-bit word: opaque black in BGRA byte order).
#include "DorvCore/model/SliceMath.h"

#include <cstdint>
#include <span>
#include <vector>

namespace dorv::SliceBlit {

// Draws `plan` into `dst`, which holds at least plan.height rows of plan.width pixels at `dstStride` bytes.
// The source picture may be stored at another size than the canvas that the plan's source rectangles are
// expressed in; those rectangles must lie inside the canvas, as every plan of SliceMath::plan does.
// A plan without area leaves `dst` untouched; otherwise it is filled black before drawing.
// Allocates only the two index tables of each draw; any thread may call it.
void render(const ScreenPlan &plan, const std::uint8_t *src, std::int64_t srcWidth, std::int64_t srcHeight,
            std::int64_t srcStride, std::int64_t canvasWidth, std::int64_t canvasHeight, std::uint8_t *dst,
            std::int64_t dstStride);

// The plan drawn from a tightly packed picture of width x height pixels that is also the canvas; returns
// plan.width x plan.height pixels, tightly packed. A source too short for its size gives a black picture.
std::vector<std::uint8_t> render(const ScreenPlan &plan, std::span<const std::uint8_t> src, std::int64_t width,
                                 std::int64_t height);

} // namespace dorv::SliceBlit
