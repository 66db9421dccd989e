/*
 * Implements the rectangle-editing arithmetic. resize maps the dragged handle to signed width and
 * height changes and doubles them for a centred drag. It then applies the aspect-ratio or
 * minimum-size rule and moves the origin so that the edge or centre opposite the handle stays put.
 * nudge is the simpler arrow-key form, and snap and lines supply alignment candidates; rounding
 * goes through whole and half.
 */
#include "DorvCore/util/PixelRect.h"

#include <algorithm>
#include <cmath>

namespace dorv::RectEdit {

namespace {

// A real size made whole: halves go up, then clamped to the 32-bit range (not-a-number gives 0).
std::int64_t whole(double value) {
    // floor of value+0.5 turns 2.5 into 3 and -2.5 into -2; the double is clamped before the cast
    // so that the conversion is defined.
    const double r = std::floor(value + 0.5);
    if (std::isnan(r))
        return 0;
    return std::int64_t(std::clamp(r, -2147483648.0, 2147483647.0));
}

// An arithmetic shift right by one: half(-3) is -2.
std::int64_t half(std::int64_t v) {
    return v >> 1;
}

bool isLeft(RectHandle h) {
    return h == RectHandle::left || h == RectHandle::topLeft || h == RectHandle::bottomLeft;
}
bool isRight(RectHandle h) {
    return h == RectHandle::right || h == RectHandle::topRight || h == RectHandle::bottomRight;
}
bool isTop(RectHandle h) {
    return h == RectHandle::top || h == RectHandle::topLeft || h == RectHandle::topRight;
}
bool isBottom(RectHandle h) {
    return h == RectHandle::bottom || h == RectHandle::bottomLeft || h == RectHandle::bottomRight;
}

} // namespace

PixelRect resize(const PixelRect &start, RectHandle handle, std::int64_t dx, std::int64_t dy, bool keepRatio,
                 bool fromCenter, std::int64_t min) {
    if (handle == RectHandle::move)
        return {start.x + dx, start.y + dy, start.w, start.h};
    const std::int64_t m = min > 1 ? min : 1;

    // Moving a left or top edge towards negative coordinates grows the rectangle, hence the sign
    // flip: the left handle with dx=-10 gives ddx=+10.
    std::int64_t ddx = isLeft(handle) ? -dx : isRight(handle) ? dx : 0;
    std::int64_t ddy = isTop(handle) ? -dy : isBottom(handle) ? dy : 0;
    // Both opposite edges move, so the size changes by twice the pointer delta.
    if (fromCenter) {
        ddx *= 2;
        ddy *= 2;
    }
    std::int64_t nw = start.w + ddx;
    std::int64_t nh = start.h + ddy;

    const bool horizontal = isLeft(handle) || isRight(handle);
    const bool vertical = isTop(handle) || isBottom(handle);
    // The ratio branch needs positive start sides; a start with a zero or negative side falls
    // through to the plain minimum.
    if (keepRatio && start.w >= 1 && start.h >= 1) {
        const double ratio = double(start.w) / double(start.h);
        if (horizontal && vertical) {
            const double widthChange = std::fabs(double(nw) / double(start.w) - 1.0);
            const double heightChange = std::fabs(double(nh) / double(start.h) - 1.0);
            // For a corner, the axis that changed proportionally more leads: start 200x100 with nw
            // 300 (change 0.5) and nh 110 (change 0.1) gives nh = whole(300/2) = 150.
            if (heightChange <= widthChange)
                nh = whole(double(nw) / ratio);
            else
                nw = whole(double(nh) * ratio);
        } else if (horizontal) {
            nh = whole(double(nw) / ratio);
        } else {
            nw = whole(double(nh) * ratio);
        }
        // The minimum is scaled by the ratio so that the clamped size keeps the aspect: m=10 with
        // ratio 2 gives 20x10. Both sides are reset together so neither is clamped alone.
        const std::int64_t minW = std::max(m, whole(double(m) * ratio));
        const std::int64_t minH = std::max(m, whole(double(m) / ratio));
        if (nw < minW || nh < minH) {
            nw = minW;
            nh = minH;
        }
    } else {
        // Without the ratio, each side is clamped independently.
        nw = std::max(nw, m);
        nh = std::max(nh, m);
    }

    // dw and dh are how much the size shrank; shifting the origin by them keeps the opposite edge
    // fixed.
    const std::int64_t dw = start.w - nw;
    const std::int64_t dh = start.h - nh;
    std::int64_t x = start.x;
    std::int64_t y = start.y;
    // Half of the change goes to each side, so the centre stays within a pixel of where it was.
    if (fromCenter) {
        x += half(dw);
        y += half(dh);
    } else {
        // A left handle moves x by the full change, keeping the right edge. A top or bottom handle
        // has no horizontal part, so it re-centres by half the width change that keepRatio may
        // have made.
        if (isLeft(handle))
            x += dw;
        else if (!isRight(handle))
            x += half(dw);
        if (isTop(handle))
            y += dh;
        else if (!isBottom(handle))
            y += half(dh);
    }
    return {x, y, nw, nh};
}

PixelRect nudge(const PixelRect &rect, std::int64_t dx, std::int64_t dy, bool resize, std::int64_t min) {
    if (!resize)
        return {rect.x + dx, rect.y + dy, rect.w, rect.h};
    const std::int64_t m = min > 1 ? min : 1;
    return {rect.x, rect.y, std::max(rect.w + dx, m), std::max(rect.h + dy, m)};
}

std::optional<Snap> snap(std::span<const std::int64_t> values, std::span<const std::int64_t> targets,
                         double tolerance) {
    std::optional<Snap> best;
    for (std::int64_t value : values)
        for (std::int64_t target : targets) {
            const std::int64_t d = target - value;
            const double distance = std::fabs(double(d));
            // The strict < keeps the first of equally close pairs; the distance is a double, so
            // the tolerance may be fractional.
            if (distance <= tolerance && (!best || distance < std::fabs(double(best->delta))))
                best = Snap{d, target};
        }
    return best;
}

std::array<std::int64_t, 3> lines(std::int64_t start, std::int64_t length) {
    // The middle uses half, so an odd length rounds down: lines(0, 5) gives 0, 2, 5.
    return {start, start + half(length), start + length};
}

} // namespace dorv::RectEdit
