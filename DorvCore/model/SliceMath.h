#pragma once
// Planning an output screen: a screen's layout, the program canvas and the real screen size become the
// ordered blits that every renderer draws. Also the slice helpers of the advanced output editor.
#include "DorvCore/model/OutputSlice.h"
#include "DorvCore/model/ScreenLayout.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace dorv {

// One blit: a source rectangle of the canvas (never negative in a plan) to the destination
// [x0, x1) x [y0, y1) in screen pixels, which may reach outside the screen.
struct SliceDraw {
    std::int64_t srcX = 0;
    std::int64_t srcY = 0;
    std::int64_t srcW = 0;
    std::int64_t srcH = 0;
    std::int64_t x0 = 0;
    std::int64_t y0 = 0;
    std::int64_t x1 = 0;
    std::int64_t y1 = 0;
    std::int64_t orient = 0; // bits 0-1 clockwise quarter turns, bit 2 mirrors left-right
    bool exact = false;      // pixels are copied one to one on both axes

    std::int64_t width() const { return x1 - x0; }
    std::int64_t height() const { return y1 - y0; }
    // "src 0,0 1920×1080 → 0,0–1920,1080 o0 1:1", for logs.
    std::string description() const;
    bool operator==(const SliceDraw &) const = default;
};

struct ScreenPlan {
    std::int64_t width = 0; // the screen the plan was made for, 0 .. SliceMath::maxCoordinate
    std::int64_t height = 0;
    double scale = 1;             // design-area pixels to screen pixels
    bool scaled = false;          // the design area (or, without a layout, the canvas) differs from the screen
    std::vector<SliceDraw> draws; // in layout order; later draws cover earlier ones
    // For logs only; nothing reads it back.
    std::string description() const;
    bool operator==(const ScreenPlan &) const = default;
};

namespace SliceMath {

// A rectangle in whole pixels.
struct Rect {
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::int64_t w = 0;
    std::int64_t h = 0;
    bool operator==(const Rect &) const = default;
};

// The plan of a screen. Without a layout (null) the whole canvas is letterboxed onto the screen.
ScreenPlan plan(const ScreenLayout *layout, std::int64_t canvasWidth, std::int64_t canvasHeight,
                std::int64_t screenWidth, std::int64_t screenHeight);
// The same from a stored slice list and design size.
ScreenPlan plan(const std::optional<std::vector<OutputSlice>> &slices, std::int64_t canvasWidth,
                std::int64_t canvasHeight, std::optional<std::int64_t> designWidth,
                std::optional<std::int64_t> designHeight, std::int64_t screenWidth, std::int64_t screenHeight);

// Degrees to the nearest of 0, 90, 180, 270 (halves go up: 45 gives 90, -45 gives 0).
std::int64_t snapRotation(std::int64_t degrees);
// The orientation code of a rotation and the two mirror flags (0 .. 7).
std::int64_t orientOf(std::int64_t degrees, bool flipH, bool flipV);
// A source of sw x sh fitted into a bw x bh box keeping its aspect, centred; all zero when any side is < 1.
Rect fit(std::int64_t sw, std::int64_t sh, std::int64_t bw, std::int64_t bh);
// The area cut into cols x rows new slices (each 1 .. 64), row by row; every part's destination is at the
// design origin with the part's own size. Empty when a side is below 1.
std::vector<OutputSlice> split(std::int64_t width, std::int64_t height, std::int64_t cols, std::int64_t rows);

} // namespace SliceMath

// The starting layouts of the advanced output editor.
namespace SliceLayouts {
// One slice showing the top-left part of the canvas that fits the screen, one to one.
OutputSlice first(std::int64_t canvasWidth, std::int64_t canvasHeight, std::int64_t screenWidth,
                  std::int64_t screenHeight);
// The split parts placed like words of a paragraph on a design area `designW` wide.
std::vector<OutputSlice> flow(std::int64_t width, std::int64_t height, std::int64_t cols, std::int64_t rows,
                              std::int64_t designW);
// The destination size (width, height) that shows a slice one to one.
std::pair<std::int64_t, std::int64_t> oneToOne(const OutputSlice &slice);
} // namespace SliceLayouts

} // namespace dorv

template <> struct std::hash<dorv::SliceDraw> { std::size_t operator()(const dorv::SliceDraw &draw) const noexcept; };
template <> struct std::hash<dorv::ScreenPlan> { std::size_t operator()(const dorv::ScreenPlan &plan) const noexcept; };
