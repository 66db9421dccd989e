/*
 * Implements the editor's stateless arithmetic: number texts, crop runs, quick placements, stage
 * drags with snapping and resizing, and the picture a stage asks its compositor for. Crop, pan,
 * crop-drag and source-extent code all recover the full source size the same way: the shown size
 * divided by the share left after both crops on that axis, with that share floored at 0.05.
 * Snapping has two steps: snapTargets builds labelled positions, and nearest picks one within a
 * tolerance. snapMove or snapResize then apply the pick and join the de-duplicated labels into one
 * note. Pixel results are rounded to whole numbers with halves to even.
 */
#include "SarvondelStudio/compositeeditor/CompositeEditorMath.h"

#include "DorvCore/model/CompositeCanvas.h"
#include "DorvCore/model/CompositeLayer.h"
#include "DorvCore/model/Rounding.h"
#include "DorvCore/util/TextTrim.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace dorv::EditorMath {

namespace {

// The smallest size a crop limit, a resize or a snapped size may leave; cropDragged refuses any
// result below it.
constexpr double minVisible = 8;    // pixels a crop or resize always leaves
// Caps the sum of the two crops on one axis, so at least 5% of the source stays visible on each
// axis.
constexpr double maxCropSum = 0.95; // of the source, per axis
// Floor of the shown share used as a divisor; at the 0.95 crop cap the share is exactly this
// value.
constexpr double minShownShare = 0.05;

// to_chars with no format writes the shortest text that reads back to the same double, such as
// "inf" or "1e+300". It writes no terminator, so the string ends at result.ptr.
std::string shortest(double value) {
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// An optional sign, digits with an optional point, an optional exponent: the whole text.
bool decimalGrammar(std::string_view s) {
    // The digit count spans both sides of the point, so ".5" and "5." pass but "." does not. An
    // exponent needs a digit, so "1e" fails. Anything left over, blanks included, fails the final
    // end check.
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        ++i;
    std::size_t digits = 0;
    while (i < s.size() && isDigit(s[i]))
        ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && isDigit(s[i]))
            ++i, ++digits;
    }
    if (digits == 0)
        return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            ++i;
        std::size_t exponent = 0;
        while (i < s.size() && isDigit(s[i]))
            ++i, ++exponent;
        if (exponent == 0)
            return false;
    }
    return i == s.size();
}

std::string displayName(const std::string &name) {
    // An empty or whitespace-only layer name gets a fixed label, so snap notes never show a blank
    // name.
    return name.find_first_not_of(" \t\r\n") == std::string::npos ? "camada" : name;
}

} // namespace

double roundEven(double value) {
    double r = Rounding::halfEven(value);
    // -0 compares equal to 0, so this turns a negative zero into 0.
    return r == 0 ? 0.0 : r;
}

double roundAway(double value) {
    double r = Rounding::halfAway(value);
    return r == 0 ? 0.0 : r;
}

// Worked: 12.345 → 123.45 → 123 → 12.3, not whole, so "12.3". 1920.04 → 19200 → 1920, whole, so
// "1920". Non-finite input goes straight to shortest.
std::string n(double value) {
    if (!std::isfinite(value))
        return shortest(value);
    double v = roundEven(value * 10) / 10;
    // A huge finite value can overflow when multiplied by 10; the original value is then formatted
    // instead.
    if (!std::isfinite(v))
        return shortest(value);
    // Whole values under 2^63 fit the int64 cast; larger whole values take the shortest form,
    // which may use an exponent.
    constexpr double limit = 9223372036854775808.0; // 2^63
    if (v == std::floor(v)) {
        if (std::fabs(v) < limit)
            return std::to_string(static_cast<std::int64_t>(v));
        return shortest(v);
    }
    return shortest(v);
}

std::string_view trimBlanks(std::string_view text) {
    return TextTrim::ascii(text, TextTrim::asciiBlanks);
}

std::optional<double> parseNumber(std::string_view text) {
    // The text is copied so commas can be replaced: "1,5" becomes "1.5". The grammar check refuses
    // "inf" and "nan", which from_chars would otherwise read.
    std::string s(trimBlanks(text));
    std::replace(s.begin(), s.end(), ',', '.');
    if (!decimalGrammar(s))
        return std::nullopt;
    std::string_view digits = s;
    // The grammar allows a leading '+', but from_chars does not accept one, so it is dropped here.
    if (!digits.empty() && digits.front() == '+')
        digits.remove_prefix(1);
    double value = 0;
    auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // An out-of-range text such as "1e999" sets an error code and is refused.
    if (result.ec != std::errc() || result.ptr != digits.data() + digits.size() || !std::isfinite(value))
        return std::nullopt;
    return value == 0 ? 0.0 : value;
}

std::optional<std::int64_t> parseWhole(std::string_view text) {
    std::string_view s = trimBlanks(text);
    // After one '+' is dropped, a following '-' is refused, so "+-5" is not read as -5.
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
        if (!s.empty() && s.front() == '-')
            return std::nullopt;
    }
    std::size_t start = (!s.empty() && s.front() == '-') ? 1 : 0;
    // Only digits may follow the sign, so "", "-", "1.0" and "1 2" are refused. from_chars then
    // refuses anything beyond 64 bits.
    if (s.size() == start || !std::all_of(s.begin() + start, s.end(), isDigit))
        return std::nullopt;
    std::int64_t value = 0;
    auto result = std::from_chars(s.data(), s.data() + s.size(), value);
    if (result.ec != std::errc() || result.ptr != s.data() + s.size())
        return std::nullopt;
    return value;
}

std::int64_t timerSeconds(std::string_view minutes, std::string_view seconds) {
    // Worked: "2" and "75" give m=2, s=59, so 179. "-3" and "abc" give 0.
    std::int64_t m = std::max<std::int64_t>(parseWhole(minutes).value_or(0), 0);
    std::int64_t s = parseWhole(seconds).value_or(0);
    s = s < 1 ? 0 : std::min<std::int64_t>(s, 59);
    constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
    // Checks m·60 + s against the limit without overflowing; a larger m returns the limit.
    if (m > (most - s) / 60)
        return most;
    return m * 60 + s;
}

double roundThousandths(double value) {
    // Worked: 0.12345 → 123.45 → 123 → 0.123.
    return roundAway(value * 1000) / 1000;
}

CropSide sideOf(std::string_view code) {
    if (code == "CL")
        return CropSide::left;
    if (code == "CT")
        return CropSide::top;
    if (code == "CR")
        return CropSide::right;
    return CropSide::bottom;
}

bool horizontal(CropSide side) {
    return side == CropSide::left || side == CropSide::right;
}

CropFrame frameOf(const LayerData &d) {
    return {d.x, d.y, d.width, d.height, d.cropLeft, d.cropTop, d.cropRight, d.cropBottom};
}

CropFrame cropped(const CropFrame &base, const CropFrame &current, std::optional<CropSide> side, double value) {
    // fw and fh are the full source size taken from the run's base frame, so each edit measures
    // against the same source.
    double fw = base.w / std::max(1 - base.l - base.r, minShownShare);
    double fh = base.h / std::max(1 - base.t - base.b, minShownShare);
    double l = current.l, t = current.t, r = current.r, b = current.b;
    // The cut may not exceed the share that leaves 8 source pixels, nor 0.95 minus the opposite
    // crop. The limit is floored at 0, and negative values become 0. Worked: fw=1000, opposite=0.2
    // gives limit min(0.792, 0.75) = 0.75, so 0.9 becomes 0.75.
    auto limited = [&](double opposite, double full) {
        double limit = std::max(0.0, std::min(1 - opposite - minVisible / full, maxCropSum - opposite));
        return std::min(std::max(value, 0.0), limit);
    };
    // Clearing all four crops moves each edge back by its base crop, so the frame grows to the
    // full source extent.
    if (!side) {
        l = t = r = b = 0;
    } else {
        switch (*side) {
        case CropSide::left:
            l = limited(r, fw);
            break;
        case CropSide::right:
            r = limited(l, fw);
            break;
        case CropSide::top:
            t = limited(b, fh);
            break;
        case CropSide::bottom:
            b = limited(t, fh);
            break;
        }
    }
    // An edge whose crop matches the base keeps the base position exactly, so unchanged sides
    // never drift through rounding. Worked: base x=100, w=800, no crops; a left crop of 0.1 puts
    // the left edge at 180, leaving a width of 720.
    double left = l == base.l ? base.x : roundEven(base.x + fw * (l - base.l));
    double right = r == base.r ? base.x + base.w : roundEven(base.x + base.w - fw * (r - base.r));
    double top = t == base.t ? base.y : roundEven(base.y + fh * (t - base.t));
    double bottom = b == base.b ? base.y + base.h : roundEven(base.y + base.h - fh * (b - base.b));
    return {left, top, right - left, bottom - top, l, t, r, b};
}

double steppedCrop(std::string_view text, int delta, double size) {
    // Unreadable text counts as 0. Worked: "12.6" rounds to 13, and a delta of -1 gives 12. With
    // size 100, 95 plus 1 is capped at round(95) = 95.
    double current = roundEven(parseNumber(text).value_or(0));
    double f = current + delta;
    if (f <= 0)
        f = 0;
    return std::min(f, roundEven(size * maxCropSum));
}

double referenceScale(double canvasW, double canvasH) {
    // The smaller ratio wins. Worked: 3840 × 1080 gives min(1, 2) = 1.
    return std::min(canvasH / 1080, canvasW / 1920);
}

Rect pip(double W, double H, std::string_view corner) {
    // The width is 30% of the canvas width or the 16:9 width of 30% of its height, whichever is
    // smaller. The margin is 40 reference pixels, scaled.
    double s = std::min(0.3 * W, 0.3 * H * 16 / 9);
    Rect r;
    r.w = roundEven(s);
    r.h = roundEven(s * 9 / 16);
    double m = roundEven(referenceScale(W, H) * 40);
    // A last letter 'L' puts the frame on the left and a first letter 'T' at the top; any other
    // text lands bottom right. Worked: 1920×1080 "BR" gives 576×324 at (1304, 716).
    r.x = (!corner.empty() && corner.back() == 'L') ? m : W - r.w - m;
    r.y = (!corner.empty() && corner.front() == 'T') ? m : H - r.h - m;
    return r;
}

Rect fitAspect(double W, double H, double w, double h) {
    double a = w / h;
    Rect r;
    r.w = W;
    r.h = roundEven(W / a);
    // A source too tall for the canvas width is fitted to the height instead. Worked: 1920×1080
    // with 4×3 gives 1440×1080 at (240, 0).
    if (r.h > H) {
        r.h = H;
        r.w = roundEven(a * H);
    }
    r.x = roundEven((W - r.w) / 2);
    r.y = roundEven((H - r.h) / 2);
    return r;
}

Rect sourceExtent(const CropFrame &f) {
    double fw = f.w / std::max(1 - f.l - f.r, minShownShare);
    double fh = f.h / std::max(1 - f.t - f.b, minShownShare);
    // Steps back by the left and top crops in source pixels. Worked: x=180, w=720, l=0.1 gives
    // fw=800 and x=100.
    return {f.x - f.l * fw, f.y - f.t * fh, fw, fh};
}

std::pair<double, double> shownPosition(const Rect &f, double W, double H, bool centerOrigin) {
    if (!centerOrigin)
        return {f.x, f.y};
    // Y is flipped so that up is positive. Worked: on 1920×1080, a frame at y=0 with h=540 shows Y
    // = 540 − 270 = 270.
    return {f.x + f.w / 2 - W / 2, H / 2 - (f.y + f.h / 2)};
}

std::pair<std::int64_t, std::int64_t> stageSize(std::int64_t canvasW, std::int64_t canvasH) {
    // 1.2 times each side, rounded down, in whole numbers.
    std::int64_t w = std::max<std::int64_t>(canvasW * 12 / 10, 1);
    // A zero-sized canvas still gives sides of at least 1.
    std::int64_t h = std::max<std::int64_t>(canvasH * 12 / 10, 1);
    return CompositeCanvas::fitInto(1152, 648, w, h);
}

// Corner handles count on two sides; body and none count on no side.
bool hasLeft(Handle handle) {
    return handle == Handle::nw || handle == Handle::w || handle == Handle::sw;
}
bool hasTop(Handle handle) {
    return handle == Handle::nw || handle == Handle::n || handle == Handle::ne;
}
bool hasRight(Handle handle) {
    return handle == Handle::ne || handle == Handle::e || handle == Handle::se;
}
bool hasBottom(Handle handle) {
    return handle == Handle::sw || handle == Handle::s || handle == Handle::se;
}

std::array<std::pair<double, double>, 8> handleCenters(const Rect &f) {
    // The order must match the order array in hitHandle, which maps an index to a handle.
    return {{{f.x, f.y},
             {f.x + f.w / 2, f.y},
             {f.x + f.w, f.y},
             {f.x + f.w, f.y + f.h / 2},
             {f.x + f.w, f.y + f.h},
             {f.x + f.w / 2, f.y + f.h},
             {f.x, f.y + f.h},
             {f.x, f.y + f.h / 2}}};
}

Handle hitHandle(const Rect &frame, double px, double py, double tolerance) {
    static constexpr std::array<Handle, 8> order{Handle::nw, Handle::n, Handle::ne, Handle::e,
                                                 Handle::se, Handle::s, Handle::sw, Handle::w};
    auto centres = handleCenters(frame);
    // When handles overlap on a small frame, the earlier one in nw, n, ne… order wins.
    for (std::size_t i = 0; i < centres.size(); ++i)
        if (std::fabs(px - centres[i].first) <= tolerance && std::fabs(py - centres[i].second) <= tolerance)
            return order[i];
    return Handle::none;
}

SnapTargets snapTargets(double W, double H, const std::vector<SnapLayer> &others) {
    SnapTargets t;
    // Canvas targets come first and layer targets after. nearest lets later ties win, so a layer's
    // target beats an equally close canvas target.
    t.x = {{0, "borda esquerda"}, {W / 2, "centro"}, {W, "borda direita"}};
    t.y = {{0, "topo"}, {H / 2, "centro"}, {H, "base"}};
    for (const auto &o : others) {
        std::string name = displayName(o.name);
        const Rect &f = o.frame;
        t.x.push_back({f.x, name});
        t.x.push_back({f.x + f.w / 2, name + " (centro)"});
        t.x.push_back({f.x + f.w, name});
        t.y.push_back({f.y, name});
        t.y.push_back({f.y + f.h / 2, name + " (centro)"});
        t.y.push_back({f.y + f.h, name});
    }
    return t;
}

std::optional<std::pair<double, SnapTarget>> nearest(const std::vector<double> &values,
                                                     const std::vector<SnapTarget> &targets, double tolerance) {
    std::optional<std::pair<double, SnapTarget>> best;
    // The bound shrinks to each accepted distance and the test is <=, so a later equal distance
    // replaces the earlier one. Worked: values {100, 150, 200}, a target at 205 and tolerance 8
    // give (5, target).
    double bound = tolerance;
    for (double value : values)
        for (const auto &target : targets) {
            double diff = target.pos - value;
            if (std::fabs(diff) <= bound) {
                bound = std::fabs(diff);
                best = std::make_pair(diff, target);
            }
        }
    return best;
}

namespace {
void note(std::vector<std::string> &notes, const std::string &label) {
    // The first occurrence of a label is kept; repeats across axes are dropped.
    if (std::find(notes.begin(), notes.end(), label) == notes.end())
        notes.push_back(label);
}

std::optional<std::string> joined(const std::vector<std::string> &notes) {
    // With no notes there is no note at all, not an empty one.
    if (notes.empty())
        return std::nullopt;
    std::string out;
    for (const auto &label : notes) {
        if (!out.empty())
            out += " + ";
        out += label;
    }
    return out;
}
} // namespace

SnapResult snapMove(Rect &d, const SnapTargets &targets, double tolerance) {
    SnapResult result;
    std::vector<std::string> notes;
    // Tries the left, centre and right positions, then shifts the whole frame by the winning
    // difference; the size is unchanged.
    if (auto hit = nearest({d.x, d.x + d.w / 2, d.x + d.w}, targets.x, tolerance)) {
        d.x = roundEven(d.x + hit->first);
        result.guideX = hit->second.pos;
        note(notes, hit->second.label);
    }
    if (auto hit = nearest({d.y, d.y + d.h / 2, d.y + d.h}, targets.y, tolerance)) {
        d.y = roundEven(d.y + hit->first);
        result.guideY = hit->second.pos;
        note(notes, hit->second.label);
    }
    result.note = joined(notes);
    return result;
}

Rect resized(const CropFrame &s, Handle handle, double dx, double dy, bool keepRatio, bool fromCentre) {
    // Only the handle's own edges move. The fromCentre branch then moves the opposite edges by the
    // mirrored amount.
    double left = hasLeft(handle) ? s.x + dx : s.x;
    double right = hasRight(handle) ? s.x + s.w + dx : s.x + s.w;
    double top = hasTop(handle) ? s.y + dy : s.y;
    double bottom = hasBottom(handle) ? s.y + s.h + dy : s.y + s.h;
    if (fromCentre) {
        if (hasRight(handle))
            left = s.x - dx;
        if (hasLeft(handle))
            right = s.x + s.w - dx;
        if (hasBottom(handle))
            top = s.y - dy;
        if (hasTop(handle))
            bottom = s.y + s.h - dy;
    }
    double width = std::max(right - left, minVisible);
    double height = std::max(bottom - top, minVisible);
    bool corner = (hasLeft(handle) || hasRight(handle)) && (hasTop(handle) || hasBottom(handle));
    if (keepRatio && corner && s.w > 0 && s.h > 0) {
        double r = s.w / s.h;
        // The axis that moved more, relative to the ratio, drives the other. Worked: start 160×90,
        // se handle, dx=40, dy=5: 5·1.78 ≤ 40, so width 200 and height 112.5, rounded to 112.
        if (std::fabs(dy) * r <= std::fabs(dx))
            height = std::max(width / r, minVisible);
        else
            width = std::max(r * height, minVisible);
    }
    Rect out;
    out.w = width;
    out.h = height;
    if (fromCentre) {
        out.x = s.x + s.w / 2 - width / 2;
        out.y = s.y + s.h / 2 - height / 2;
    } else {
        // Left and top handles keep the start's right and bottom edges fixed.
        out.x = hasLeft(handle) ? s.x + s.w - width : s.x;
        out.y = hasTop(handle) ? s.y + s.h - height : s.y;
    }
    return {roundEven(out.x), roundEven(out.y), roundEven(out.w), roundEven(out.h)};
}

namespace {
struct AxisSnap {
    // snapped means the size changed. A guide is set only for an edge hit, never for a matched
    // size.
    bool snapped = false;
    std::optional<double> guide;
};

// One axis of a resize snap: the moving edge (the low one, left or top, when `lowEdge`, the far edge
// `far` of the start frame then staying put) meets a target, else the size matches another layer's.
AxisSnap snapAxis(double &pos, double &size, bool lowEdge, double far, const std::vector<SnapTarget> &targets,
                  const std::vector<SnapLayer> &others, bool widths, double tolerance,
                  std::vector<std::string> &notes) {
    // For the low edge, the size is recomputed against the fixed far edge. Worked: far=500, target
    // at 100 gives size 400 at position 100.
    if (auto hit = nearest({lowEdge ? pos : pos + size}, targets, tolerance)) {
        double at = hit->second.pos;
        if (lowEdge) {
            size = std::max(far - at, minVisible);
            pos = far - size;
        } else {
            size = std::max(at - pos, minVisible);
        }
        note(notes, hit->second.label);
        return {true, at};
    }
    // The first layer within tolerance wins, not the closest one.
    for (const auto &o : others) {
        double other = widths ? o.frame.w : o.frame.h;
        if (std::fabs(other - size) <= tolerance) {
            size = other;
            if (lowEdge)
                pos = far - size;
            note(notes, (widths ? "largura = " : "altura = ") + displayName(o.name));
            return {true, std::nullopt};
        }
    }
    return {};
}
} // namespace

SnapResult snapResize(Rect &d, const CropFrame &s, Handle handle, bool keepRatio, const SnapTargets &targets,
                      const std::vector<SnapLayer> &others, double tolerance) {
    SnapResult result;
    std::vector<std::string> notes;
    // R and B are the start frame's right and bottom edges, which left and top handles keep fixed.
    // The ratio falls back to 1 when the start height is 0.
    double R = s.x + s.w, B = s.y + s.h;
    double r = s.h > 0 ? s.w / s.h : 1;
    bool corner = (hasLeft(handle) || hasRight(handle)) && (hasTop(handle) || hasBottom(handle));
    bool skipVertical = false;
    if (hasLeft(handle) || hasRight(handle)) {
        AxisSnap snap = snapAxis(d.x, d.w, hasLeft(handle), R, targets.x, others, true, tolerance, notes);
        result.guideX = snap.guide;
        // On a ratio-keeping corner, a horizontal snap sets the height from the width and skips
        // the vertical snap, which would break the ratio.
        if (snap.snapped && corner && keepRatio) {
            d.h = std::max(roundEven(d.w / r), minVisible);
            if (hasTop(handle))
                d.y = B - d.h;
            skipVertical = true;
        }
    }
    if ((hasTop(handle) || hasBottom(handle)) && !skipVertical) {
        AxisSnap snap = snapAxis(d.y, d.h, hasTop(handle), B, targets.y, others, false, tolerance, notes);
        result.guideY = snap.guide;
        if (snap.snapped && corner && keepRatio) {
            d.w = std::max(roundEven(r * d.h), minVisible);
            if (hasLeft(handle))
                d.x = R - d.w;
        }
    }
    d = {roundEven(d.x), roundEven(d.y), roundEven(d.w), roundEven(d.h)};
    result.note = joined(notes);
    return result;
}

namespace {
// One axis of a crop drag: the low side (left or top) or the high side cuts by `d` canvas pixels of a
// source `full` pixels long; the rest of the picture keeps its place.
void cropAxis(double &pos, double &size, double &low, double &high, bool lowSide, bool highSide, double d,
              double full) {
    if (lowSide) {
        // d/full turns canvas pixels into a source fraction. The position moves by the same amount
        // the size loses, so the picture stays put. Worked: full=1000, d=50 gives a cut of 0.05,
        // and the frame loses 50 on its left.
        double cut = std::min(std::max(low + d / full, 0.0), maxCropSum - high);
        double change = full * (cut - low);
        size -= change;
        pos += change;
        low = cut;
    } else if (highSide) {
        // Dragging the high edge outward (d > 0) lowers its crop and widens the frame.
        double cut = std::min(std::max(high - d / full, 0.0), maxCropSum - low);
        size += full * (high - cut);
        high = cut;
    }
}
} // namespace

std::optional<CropFrame> cropDragged(const CropFrame &s, Handle handle, double dx, double dy) {
    double fullW = s.w / std::max(1 - s.l - s.r, minShownShare);
    double fullH = s.h / std::max(1 - s.t - s.b, minShownShare);
    CropFrame out = s;
    cropAxis(out.x, out.w, out.l, out.r, hasLeft(handle), hasRight(handle), dx, fullW);
    cropAxis(out.y, out.h, out.t, out.b, hasTop(handle), hasBottom(handle), dy, fullH);
    // The negated test also refuses NaN sizes.
    if (!(out.w >= minVisible) || !(out.h >= minVisible))
        return std::nullopt;
    out.x = roundEven(out.x);
    out.y = roundEven(out.y);
    out.w = roundEven(out.w);
    out.h = roundEven(out.h);
    return out;
}

CropFrame panned(const CropFrame &s, double dx, double dy) {
    double fullW = s.w / std::max(1 - s.l - s.r, minShownShare);
    double fullH = s.h / std::max(1 - s.t - s.b, minShownShare);
    CropFrame out = s;
    // Both crops shift by the same fraction, so their sum and the frame stay the same. The clamp
    // keeps each crop at zero or above. Worked: l=r=0.1, full 1000, dx=50 gives l=0.05 and r=0.15.
    double sx = std::clamp(-dx / fullW, -s.l, s.r);
    out.l = s.l + sx;
    out.r = s.r - sx;
    double sy = std::clamp(-dy / fullH, -s.t, s.b);
    out.t = s.t + sy;
    out.b = s.b - sy;
    return out;
}

std::optional<PictureRequest> pictureRequest(double viewW, double viewH, bool fitted, double k, double ox, double oy,
                                             double W, double H, double backingScale,
                                             std::pair<std::int64_t, std::int64_t> stage) {
    // The negated test also refuses a NaN scale.
    if (!(viewW > 1 && viewH > 1) || !(k > 0))
        return std::nullopt;
    // The space is the canvas plus a 10% margin on each side.
    Rect space{-0.1 * W, -0.1 * H, 1.2 * W, 1.2 * H};
    if (fitted)
        return PictureRequest{int(std::max<std::int64_t>(stage.first, 2)), int(std::max<std::int64_t>(stage.second, 2)),
                              space};
    // Maps the view's top-left corner through k and the offset into canvas coordinates; that point
    // is then clipped to the space.
    double vx = (0 - ox) / k - 0.1 * W;
    double vy = (0 - oy) / k - 0.1 * H;
    double left = std::max(vx, space.x), top = std::max(vy, space.y);
    double right = std::min(vx + viewW / k, space.x + space.w);
    double bottom = std::min(vy + viewH / k, space.y + space.h);
    if (!(right > left) || !(bottom > top))
        return std::nullopt;
    Rect region{left, top, right - left, bottom - top};
    double u = backingScale * region.w * k;
    double v = backingScale * region.h * k;
    // Scales down so the longer side is at most 4096. Worked: a 1000×500 region at k=3 with
    // backing 2 gives 6000×3000, so f≈0.683 and the request is 4096×2048.
    double f = std::min(4096 / std::max(u, v), 1.0);
    int width = int(std::max(roundAway(u * f), 2.0));
    int height = int(std::max(roundAway(v * f), 2.0));
    return PictureRequest{width, height, region};
}

} // namespace dorv::EditorMath
