/*
 * Computes where each output slice of the canvas lands on a screen and how it is turned, plus
 * helpers that build slice layouts. plan clamps the sizes to maxCoordinate, then either fits the
 * whole canvas centred on the screen or scales the layout's design area to fit the screen. In the
 * second case planSpec maps each slice: it clips the source rectangle to the canvas, takes the
 * destination box as given or fitted, and turns the visible fraction into screen pixels through
 * rotation and mirroring. The description and hash functions fold every draw of a plan in order.
 * SliceLayouts builds starting layouts on top of split.
 */
#include "DorvCore/model/SliceMath.h"

#include "DorvCore/model/Rounding.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace dorv {
namespace {

constexpr double roundLimit = 16777216.0;

// floor(v + 0.5), kept inside +-16777216 so that a far-off destination stays a small integer.
std::int64_t roundHalfUp(double v) {
    // !(r >= -limit) also catches NaN, which ends at the negative bound.
    double r = std::floor(v + 0.5);
    if (!(r >= -roundLimit))
        return -std::int64_t(roundLimit);
    if (r > roundLimit)
        return std::int64_t(roundLimit);
    return std::int64_t(r);
}

// A fitted side: N(v), 1 when it is 1 or less, else at most `limit`. Sides here are at most the
// largest coordinate, so the conversion cannot overflow.
std::int64_t fittedSide(double v, std::int64_t limit) {
    // NaN or any value of 1 or less gives 1, so a fitted side never collapses to zero.
    double n = Rounding::halfEven(v);
    if (!(n > 1))
        return 1;
    return std::min(std::int64_t(n), limit);
}

std::string number(std::int64_t value) {
    return std::to_string(value);
}

std::string number(double value) {
    char buffer[32];
    // to_chars writes the shortest text that reads back to the same double, which fits in the
    // buffer.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// Each value is folded in together with shifted copies of the seed, so the order of the mixed
// values changes the hash.
std::size_t mix(std::size_t seed, std::size_t value) {
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

// Quarter turns (0 .. 3) of the nearest multiple of 90 degrees.
std::int64_t quarterTurns(std::int64_t degrees) {
    // floor(degrees / 90 + 0.5) without overflow: degrees = 90k + m with 0 <= m < 90.
    std::int64_t k = degrees / 90;
    // For -100: k is -1 and m is -10, which becomes m 80 and k -2; then up is 1 and ((-2&3)+1)&3
    // is 3, a turn of 270 degrees, the same as -90.
    std::int64_t m = degrees % 90;
    if (m < 0) {
        m += 90;
        --k;
    }
    // A remainder of exactly 45 rounds up: 45 gives 1 and 135 gives 2.
    std::int64_t up = m >= 45 ? 1 : 0;
    return ((k & 3) + up) & 3;
}

SliceDraw planSpec(const SliceSpec &spec, std::int64_t cw, std::int64_t ch, std::int64_t dw, std::int64_t dh,
                   double scale, double offX, double offY, bool &drawn) {
    drawn = false;
    // Visible part of the source rectangle inside the canvas, in slice-local coordinates.
    std::int64_t f = std::max<std::int64_t>(0, -spec.inX);
    // f..g and h..i are the slice's visible columns and rows. With inX -10, inW 100 and cw 50: f
    // is 10 and g is min(60, 100) = 60.
    std::int64_t g = std::min(cw - spec.inX, spec.inW);
    std::int64_t h = std::max<std::int64_t>(0, -spec.inY);
    std::int64_t i = std::min(ch - spec.inY, spec.inH);
    if (f >= g || h >= i)
        return {};

    std::int64_t q = spec.orient & 3;
    bool mirrored = (spec.orient & 4) != 0;
    bool odd = (q & 1) != 0;

    std::int64_t ox = 0, oy = 0, ow = 0, oh = 0;
    if (spec.hasOut()) {
        ox = *spec.outX;
        oy = *spec.outY;
        ow = *spec.outW;
        oh = *spec.outH;
    } else {
        // A quarter or three-quarter turn swaps the slice's sides before it is fitted.
        std::int64_t k = odd ? spec.inH : spec.inW;
        std::int64_t m = odd ? spec.inW : spec.inH;
        if (k >= 1 && m >= 1 && dw >= 1 && dh >= 1) {
            // For a 1920x1080 slice in a 1000x1000 design area: l is 0.5208, ow is 1000, oh is
            // 562, and the offsets are 0 and 219. Bad sizes leave the box at zero, and the rounded
            // rectangle is then empty.
            double l = std::min(double(dh) / double(m), double(dw) / double(k));
            ow = fittedSide(l * double(k), dw);
            oh = fittedSide(l * double(m), dh);
            ox = (dw - ow) / 2;
            oy = (dh - oh) / 2;
        }
    }

    // Fractions of the destination covered by the visible part: a..b of D along x, c..d of E along y.
    std::int64_t a, b, d1, c, d, e;
    // a..b over d1 is the covered fraction along destination x, and c..d over e is the fraction
    // along y. A turn chooses which source axis feeds each one and whether it runs reversed.
    switch (q) {
    case 0:
        a = f, b = g, d1 = spec.inW, c = h, d = i, e = spec.inH;
        break;
    case 1:
        a = spec.inH - i, b = spec.inH - h, d1 = spec.inH, c = f, d = g, e = spec.inW;
        break;
    case 2:
        a = spec.inW - g, b = spec.inW - f, d1 = spec.inW, c = spec.inH - i, d = spec.inH - h, e = spec.inH;
        break;
    default:
        a = h, b = i, d1 = spec.inH, c = spec.inW - g, d = spec.inW - f, e = spec.inW;
        break;
    }
    // A mirror reflects the x range within d1.
    if (mirrored) {
        std::int64_t na = d1 - b;
        std::int64_t nb = d1 - a;
        a = na;
        b = nb;
    }

    SliceDraw draw;
    // The design offset ox is scaled together with the rest, then the centring offset offX is
    // added.
    draw.x0 = roundHalfUp(offX + scale * (double(ow) * double(a) / double(d1) + double(ox)));
    draw.x1 = roundHalfUp(offX + scale * (double(ow) * double(b) / double(d1) + double(ox)));
    draw.y0 = roundHalfUp(offY + scale * (double(oh) * double(c) / double(e) + double(oy)));
    draw.y1 = roundHalfUp(offY + scale * (double(oh) * double(d) / double(e) + double(oy)));
    // Rounding can collapse a tiny slice, which is then not drawn.
    if (draw.x0 >= draw.x1 || draw.y0 >= draw.y1)
        return {};

    // After a turn, the visible source size is compared with its sides swapped.
    std::int64_t visibleAcross = odd ? i - h : g - f;
    std::int64_t visibleDown = odd ? g - f : i - h;
    draw.exact = scale == 1.0 && draw.x1 - draw.x0 == visibleAcross && draw.y1 - draw.y0 == visibleDown;
    // The visible part in canvas coordinates; it always lies inside the canvas.
    draw.srcX = spec.inX + f;
    draw.srcY = spec.inY + h;
    draw.srcW = g - f;
    draw.srcH = i - h;
    draw.orient = spec.orient;
    drawn = true;
    return draw;
}

} // namespace

std::string SliceDraw::description() const {
    std::string text = "src " + number(srcX) + "," + number(srcY) + " " + number(srcW) + "×" + number(srcH) + " → " +
                       number(x0) + "," + number(y0) + "–" + number(x1) + "," + number(y1) + " o" + number(orient);
    if (exact)
        text += " 1:1";
    return text;
}

std::string ScreenPlan::description() const {
    std::string text =
        number(width) + "×" + number(height) + " k=" + number(scale) + " scaled=" + (scaled ? "true" : "false") + " [";
    for (std::size_t index = 0; index < draws.size(); ++index) {
        if (index > 0)
            text += ", ";
        text += draws[index].description();
    }
    return text + "]";
}

namespace SliceMath {

ScreenPlan plan(const ScreenLayout *layout, std::int64_t canvasWidth, std::int64_t canvasHeight,
                std::int64_t screenWidth, std::int64_t screenHeight) {
    // The canvas is only capped, while a negative screen side clamps to 0 and returns the empty
    // plan below.
    std::int64_t cw = std::min(canvasWidth, maxCoordinate);
    std::int64_t ch = std::min(canvasHeight, maxCoordinate);
    ScreenPlan result;
    result.width = std::clamp<std::int64_t>(screenWidth, 0, maxCoordinate);
    result.height = std::clamp<std::int64_t>(screenHeight, 0, maxCoordinate);
    std::int64_t sw = result.width;
    std::int64_t sh = result.height;
    if (cw < 1 || ch < 1 || sw < 1 || sh < 1)
        return result;

    if (!layout) {
        // A 1920x1080 canvas on a 1280x1024 screen gives scale 0.667, a 1280x720 draw at 0,152,
        // and scaled set to true.
        double scale = std::min(double(sh) / double(ch), double(sw) / double(cw));
        std::int64_t w = fittedSide(scale * double(cw), sw);
        std::int64_t h = fittedSide(scale * double(ch), sh);
        SliceDraw draw;
        draw.srcW = cw;
        draw.srcH = ch;
        draw.x0 = (sw - w) / 2;
        draw.y0 = (sh - h) / 2;
        draw.x1 = draw.x0 + w;
        draw.y1 = draw.y0 + h;
        // Exact only when the fitted size equals the canvas size.
        draw.exact = w == cw && h == ch;
        result.scale = scale;
        result.scaled = cw != sw || ch != sh;
        result.draws.push_back(draw);
        return result;
    }

    // A design side that is not given falls back to the screen side.
    std::int64_t dw = layout->designWidth().value_or(sw);
    std::int64_t dh = layout->designHeight().value_or(sh);
    double scale = std::min(double(sh) / double(dh), double(sw) / double(dw));
    // Centres the scaled design area, leaving equal bars on both sides of the axis that has room
    // to spare.
    double offX = (double(sw) - scale * double(dw)) * 0.5;
    double offY = (double(sh) - scale * double(dh)) * 0.5;
    result.draws.reserve(layout->slices().size());
    for (const SliceSpec &spec : layout->slices()) {
        bool drawn = false;
        SliceDraw draw = planSpec(spec, cw, ch, dw, dh, scale, offX, offY, drawn);
        // Slices that are not drawn are left out, so the index of a draw need not match the index
        // of its slice.
        if (drawn)
            result.draws.push_back(draw);
    }
    result.scale = scale;
    // Compares the design size, not the canvas size, with the screen.
    result.scaled = dw != sw || dh != sh;
    return result;
}

ScreenPlan plan(const std::optional<std::vector<OutputSlice>> &slices, std::int64_t canvasWidth,
                std::int64_t canvasHeight, std::optional<std::int64_t> designWidth,
                std::optional<std::int64_t> designHeight, std::int64_t screenWidth, std::int64_t screenHeight) {
    auto layout = ScreenLayout::from(slices, designWidth, designHeight);
    // A null layout takes the whole-canvas path.
    return plan(layout.get(), canvasWidth, canvasHeight, screenWidth, screenHeight);
}

// 100 gives 90, 135 gives 180, and -45 gives 0.
std::int64_t snapRotation(std::int64_t degrees) {
    return 90 * quarterTurns(degrees);
}

std::int64_t orientOf(std::int64_t degrees, bool flipH, bool flipV) {
    // A vertical flip is a half turn plus a horizontal mirror, so flipping both ways is a plain
    // half turn; 0 degrees with flipV gives 6.
    std::int64_t q = (quarterTurns(degrees) + (flipV ? 2 : 0)) & 3;
    return flipH != flipV ? q + 4 : q;
}

Rect fit(std::int64_t sw, std::int64_t sh, std::int64_t bw, std::int64_t bh) {
    // Any size that is not positive gives the default Rect.
    if (sw <= 0 || sh <= 0 || bw <= 0 || bh <= 0)
        return {};
    double f = std::min(double(bh) / double(sh), double(bw) / double(sw));
    Rect rect;
    rect.w = fittedSide(f * double(sw), bw);
    rect.h = fittedSide(f * double(sh), bh);
    rect.x = (bw - rect.w) / 2;
    rect.y = (bh - rect.h) / 2;
    return rect;
}

std::vector<OutputSlice> split(std::int64_t width, std::int64_t height, std::int64_t cols, std::int64_t rows) {
    constexpr std::int64_t largest = std::numeric_limits<std::int32_t>::max();
    width = std::min(width, largest);
    height = std::min(height, largest);
    if (width < 1 || height < 1)
        return {};
    // Zero or negative counts become 1.
    cols = std::clamp<std::int64_t>(cols, 1, maxSlices);
    rows = std::clamp<std::int64_t>(rows, 1, maxSlices);
    std::vector<OutputSlice> parts;
    parts.reserve(std::size_t(cols * rows));
    for (std::int64_t r = 0; r < rows; ++r) {
        // The edges are shared, so the parts leave no gap and the remainder spreads out: width 10
        // in 3 columns gives edges 0, 3, 6 and 10, which are widths 3, 3 and 4.
        std::int64_t top = r * height / rows;
        std::int64_t bottom = (r + 1) * height / rows;
        for (std::int64_t c = 0; c < cols; ++c) {
            std::int64_t left = c * width / cols;
            std::int64_t right = (c + 1) * width / cols;
            OutputSlice slice;
            slice.inX = left;
            slice.inY = top;
            slice.inW = right - left;
            slice.inH = bottom - top;
            // Every part sits at 0,0 at its own size, so the parts overlap until moved, as flow
            // does.
            slice.outX = 0;
            slice.outY = 0;
            slice.outW = right - left;
            slice.outH = bottom - top;
            parts.push_back(std::move(slice));
        }
    }
    return parts;
}

} // namespace SliceMath

namespace SliceLayouts {

OutputSlice first(std::int64_t canvasWidth, std::int64_t canvasHeight, std::int64_t screenWidth,
                  std::int64_t screenHeight) {
    // Each side is at least 2 and otherwise the smaller of the screen and the canvas.
    std::int64_t w = std::max<std::int64_t>(2, std::min(screenWidth, canvasWidth));
    std::int64_t h = std::max<std::int64_t>(2, std::min(screenHeight, canvasHeight));
    OutputSlice slice;
    slice.inW = w;
    slice.inH = h;
    slice.outX = 0;
    slice.outY = 0;
    slice.outW = w;
    slice.outH = h;
    return slice;
}

std::vector<OutputSlice> flow(std::int64_t width, std::int64_t height, std::int64_t cols, std::int64_t rows,
                              std::int64_t designW) {
    std::vector<OutputSlice> parts = SliceMath::split(width, height, cols, rows);
    std::int64_t penX = 0;
    std::int64_t penY = 0;
    std::int64_t rowHeight = 0;
    for (OutputSlice &slice : parts) {
        // Wraps only when the pen is past the line start, so a part wider than designW still takes
        // a line of its own. For example, with designW 1920 and parts 1000 wide, the second part
        // starts a new line.
        if (penX > 0 && penX + slice.inW > designW) {
            penX = 0;
            penY += rowHeight;
            rowHeight = 0;
        }
        slice.outX = penX;
        slice.outY = penY;
        slice.outW = slice.inW;
        slice.outH = slice.inH;
        // The next line starts below the tallest part of this one.
        rowHeight = std::max(rowHeight, slice.inH);
        penX += slice.inW;
    }
    return parts;
}

std::pair<std::int64_t, std::int64_t> oneToOne(const OutputSlice &slice) {
    std::int64_t snapped = SliceMath::snapRotation(slice.rotation);
    // A turn of 90 or 270 degrees swaps the sides that the slice takes up on screen at 1:1.
    if (snapped == 90 || snapped == 270)
        return {slice.inH, slice.inW};
    return {slice.inW, slice.inH};
}

} // namespace SliceLayouts

} // namespace dorv

std::size_t std::hash<dorv::SliceDraw>::operator()(const dorv::SliceDraw &draw) const noexcept {
    using dorv::mix;
    std::hash<std::int64_t> h;
    std::size_t seed = h(draw.srcX);
    // The fields are folded in a fixed order, so equal draws hash alike.
    for (std::int64_t value : {draw.srcY, draw.srcW, draw.srcH, draw.x0, draw.y0, draw.x1, draw.y1, draw.orient})
        seed = mix(seed, h(value));
    return mix(seed, draw.exact ? 1 : 0);
}

std::size_t std::hash<dorv::ScreenPlan>::operator()(const dorv::ScreenPlan &plan) const noexcept {
    using dorv::mix;
    std::hash<std::int64_t> h;
    std::size_t seed = mix(h(plan.width), h(plan.height));
    seed = mix(seed, std::hash<double>{}(plan.scale));
    seed = mix(seed, plan.scaled ? 1 : 0);
    // The draws are folded in order, so plans with the same draws in another order usually hash
    // differently.
    for (const auto &draw : plan.draws)
        seed = mix(seed, std::hash<dorv::SliceDraw>{}(draw));
    return seed;
}
