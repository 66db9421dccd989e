/*
 * Rewrites every stored geometry of a project from one canvas size to another. Mapping holds both
 * sizes, the uniform scale (the smaller of the two ratios) and the offsets that centre the scaled
 * old canvas. Floating rectangles are scaled and rounded to hundredths, slice rectangles to whole
 * pixels and clipped, and anything within a pixel of the old full canvas becomes exactly the new
 * full canvas. apply() walks layers, item geometry, composition cells, output slices and place
 * presets in turn.
 */
#include "DorvCore/model/CanvasRescale.h"

#include "DorvCore/model/Project.h"
#include "DorvCore/model/Rounding.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace dorv {

namespace {

// Hundredths of a pixel, halves to even.
double r100(double value) {
    // Half to even at hundredths: 0.125 becomes 12.5, rounds to 12 and returns 0.12.
    return Rounding::halfEven(value * 100) / 100;
}

class Mapping {
public:
    // From 1920 x 1080 to 1280 x 1024: s = min(0.667, 0.948) = 0.667, ox = 0 and oy = (1024 - 720)
    // / 2 = 152, so content is letterboxed.
    Mapping(double w0, double h0, double w1, double h1)
        : w0_(w0), h0_(h0), w1_(w1), h1_(h1), s_(std::min(w1 / w0, h1 / h0)), ox_((w1 - w0 * s_) * 0.5),
          oy_((h1 - h0 * s_) * 0.5) {}

    // Full means within one pixel of the old canvas's origin and size on every value.
    bool isFull(double x, double y, double w, double h) const {
        return std::abs(x) < 1 && std::abs(y) < 1 && std::abs(w - w0_) < 1 && std::abs(h - h0_) < 1;
    }

    // A floating-point rectangle in place; a full one stays full.
    void rect(double &x, double &y, double &w, double &h) const {
        if (isFull(x, y, w, h)) {
            // A full rectangle takes the exact new size rather than the scaled one, so it still
            // fills a canvas of another aspect ratio.
            x = 0, y = 0, w = w1_, h = h1_;
            return;
        }
        x = r100(ox_ + x * s_);
        y = r100(oy_ + y * s_);
        w = r100(w * s_);
        h = r100(h * s_);
    }

    // Only called for widths above 0; the 1-pixel floor keeps a border from vanishing when scaled
    // down.
    double border(double width) const { return std::max(r100(width * s_), 1.0); }

    // A whole-pixel slice rectangle in place: rounded, clipped to the new canvas when it overlaps it, and
    // kept at least 2 pixels wide and high.
    void pixels(std::int64_t &x, std::int64_t &y, std::int64_t &w, std::int64_t &h) const {
        // The new canvas size rounded half up to whole pixels, the bounds for clipping.
        auto wn = std::int64_t(std::floor(w1_ + 0.5));
        auto hn = std::int64_t(std::floor(h1_ + 0.5));
        if (isFull(double(x), double(y), double(w), double(h))) {
            x = 0, y = 0, w = wn, h = hn;
            return;
        }
        // Edges are mapped separately and widths taken from them, so two slices sharing an edge
        // still share it after rounding.
        std::int64_t left = edge(double(x) * s_ + ox_);
        std::int64_t right = edge((double(x) + double(w)) * s_ + ox_);
        std::int64_t top = edge(double(y) * s_ + oy_);
        std::int64_t bottom = edge((double(y) + double(h)) * s_ + oy_);
        // Only a slice that overlaps the new canvas is clipped; one wholly outside keeps its
        // mapped place.
        bool overlaps = right > 0 && bottom > 0 && left < wn && top < hn;
        if (overlaps) {
            left = std::max<std::int64_t>(left, 0);
            right = std::min(right, wn);
            top = std::max<std::int64_t>(top, 0);
            bottom = std::min(bottom, hn);
        }
        widen(left, right, wn, overlaps);
        widen(top, bottom, hn, overlaps);
        x = left, y = top, w = right - left, h = bottom - top;
    }

private:
    // An edge rounded and limited to ±2^30, so that no slice value can overflow whatever it held.
    static std::int64_t edge(double value) {
        constexpr double limit = 1073741824.0;
        double rounded = std::floor(value + 0.5);
        // The negated test also sends NaN to the lower limit.
        if (!(rounded > -limit))
            return -std::int64_t(limit);
        if (rounded > limit)
            return std::int64_t(limit);
        return std::int64_t(rounded);
    }

    static void widen(std::int64_t &low, std::int64_t &high, std::int64_t size, bool overlaps) {
        // A span of 2 or more pixels is left alone.
        if (high - low > 1)
            return;
        // With left = right = 1279 on a 1280-wide canvas, high becomes 1281, so the span is moved
        // back to 1278 .. 1280; size - 2 is floored at 0 for canvases under 2 pixels.
        high = low + 2;
        if (overlaps && high > size) {
            low = std::max<std::int64_t>(size - 2, 0);
            high = size;
        }
    }

    double w0_, h0_, w1_, h1_, s_, ox_, oy_;
};

void mapGeometry(std::optional<InputGeometry> &geometry, const Mapping &mapping) {
    if (geometry)
        mapping.rect(geometry->x, geometry->y, geometry->width, geometry->height);
}

void mapSlices(std::optional<std::vector<OutputSlice>> &slices, const Mapping &mapping) {
    if (!slices)
        return;
    for (auto &slice : *slices)
        mapping.pixels(slice.inX, slice.inY, slice.inW, slice.inH);
}

bool usable(double size) {
    return size > 0 && std::isfinite(size);
}

} // namespace

void CanvasRescale::apply(Project &project, double fromWidth, double fromHeight, double toWidth, double toHeight) {
    // Zero, negative, infinite or NaN sizes leave the project untouched.
    if (!usable(fromWidth) || !usable(fromHeight) || !usable(toWidth) || !usable(toHeight))
        return;
    if (fromWidth == toWidth && fromHeight == toHeight)
        return;
    Mapping mapping(fromWidth, fromHeight, toWidth, toHeight);

    for (const auto &item : project.items) {
        for (const auto &layer : item->layers) {
            // Each layer's rectangle and border change inside one update call.
            layer->update([&](LayerData &d) {
                mapping.rect(d.x, d.y, d.width, d.height);
                // A border width of 0 stays 0.
                if (d.borderWidth > 0)
                    d.borderWidth = mapping.border(d.borderWidth);
            });
        }
        mapGeometry(item->geometry, mapping);
    }

    // Composition, extra aux outputs and place presets are optional and skipped when absent.
    ProjectSettings &settings = *project.settings;
    if (settings.composition)
        for (const auto &gridLayer : settings.composition->layers)
            for (const auto &cell : gridLayer->cells)
                mapGeometry(cell->geometry, mapping);

    mapSlices(settings.output->slices, mapping);
    mapSlices(settings.aux->slices, mapping);
    if (settings.extraAux)
        for (const auto &extra : *settings.extraAux)
            mapSlices(extra->slices, mapping);

    if (settings.placePresets)
        for (auto &preset : *settings.placePresets)
            mapping.rect(preset.x, preset.y, preset.width, preset.height);
}

} // namespace dorv
