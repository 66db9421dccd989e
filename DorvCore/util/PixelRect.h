#pragma once
// An integer rectangle on a pixel grid (y grows downwards), the drag handles of a rectangle on screen,
// and the arithmetic that turns a drag, an arrow-key nudge or a snap search into a new rectangle. Values
// and pure functions.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

namespace dorv {

struct PixelRect {
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::int64_t w = 0; // not clamped: negative sizes are representable
    std::int64_t h = 0;

    std::int64_t right() const { return x + w; }
    std::int64_t bottom() const { return y + h; }

    bool operator==(const PixelRect &) const = default;
};

// The handle a drag holds; the ordinal is the declaration order.
enum class RectHandle { move, left, top, right, bottom, topLeft, topRight, bottomLeft, bottomRight };

inline constexpr std::array<RectHandle, 9> allRectHandles{
    RectHandle::move,    RectHandle::left,     RectHandle::top,        RectHandle::right,      RectHandle::bottom,
    RectHandle::topLeft, RectHandle::topRight, RectHandle::bottomLeft, RectHandle::bottomRight};

namespace RectEdit {

struct Snap {
    std::int64_t delta = 0; // the shift that puts the value on the target
    std::int64_t target = 0;
    bool operator==(const Snap &) const = default;
};

// The rectangle after dragging `handle` by (dx, dy) from `start`, the rectangle at the start of the drag.
// `keepRatio` keeps start's aspect ratio, `fromCenter` moves the opposite edge the other way, and no side
// becomes smaller than `min` (at least 1). Moving ignores ratio and minimum.
PixelRect resize(const PixelRect &start, RectHandle handle, std::int64_t dx, std::int64_t dy, bool keepRatio,
                 bool fromCenter, std::int64_t min);

// The arrow-key step: moves by (dx, dy), or with `resize` grows the size by (dx, dy) down to `min`.
PixelRect nudge(const PixelRect &rect, std::int64_t dx, std::int64_t dy, bool resize, std::int64_t min);

// The closest pairing of a value and a target within `tolerance`; on equal distances the first found
// (earliest value, then earliest target). None when nothing is within the tolerance.
std::optional<Snap> snap(std::span<const std::int64_t> values, std::span<const std::int64_t> targets, double tolerance);

// The snap lines of a span: its start, its middle and its end.
std::array<std::int64_t, 3> lines(std::int64_t start, std::int64_t length);

} // namespace RectEdit
} // namespace dorv

template <> struct std::hash<dorv::PixelRect> {
    std::size_t operator()(const dorv::PixelRect &r) const noexcept {
        std::size_t h = std::hash<std::int64_t>()(r.x);
        h = h * 31 + std::hash<std::int64_t>()(r.y);
        h = h * 31 + std::hash<std::int64_t>()(r.w);
        return h * 31 + std::hash<std::int64_t>()(r.h);
    }
};
