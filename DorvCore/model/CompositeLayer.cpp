#include "DorvCore/model/CompositeLayer.h"

#include "DorvCore/model/CompositeCanvas.h"

#include <cmath>

namespace dorv {

namespace {

// Keeps `value` within [low, high]; a value that is not a number becomes `fallback`.
double limit(double value, double low, double high, double fallback) {
    if (std::isnan(value))
        return fallback;
    if (value <= low)
        return low;
    if (value > high)
        return high;
    return value;
}

} // namespace

LayerData::LayerData() : id(Uuid::random()), width(CompositeCanvas::width()), height(CompositeCanvas::height()) {}

void LayerData::clamp() {
    // Files and peers can carry "NaN" and "Infinity": such a size becomes the minimum and such a position
    // the origin rather than reaching the renderers.
    width = std::isfinite(width) ? std::max(width, 8.0) : 8.0;
    height = std::isfinite(height) ? std::max(height, 8.0) : 8.0;
    if (!std::isfinite(x))
        x = 0;
    if (!std::isfinite(y))
        y = 0;

    cropLeft = limit(cropLeft, 0, 0.95, 0);
    cropTop = limit(cropTop, 0, 0.95, 0);
    cropRight = limit(cropRight, 0, 0.95, 0);
    cropBottom = limit(cropBottom, 0, 0.95, 0);
    // The left and top crops win: at least 5 % of the picture stays visible in each direction.
    if (cropLeft + cropRight > 0.95)
        cropRight = 0.95 - cropLeft;
    if (cropTop + cropBottom > 0.95)
        cropBottom = 0.95 - cropTop;

    opacity = limit(opacity, 0, 1, 1);
    borderWidth = limit(borderWidth, 0, 200, 0);
    chromaSimilarity = limit(chromaSimilarity, 0, 1, 0.25);
    chromaSmoothness = limit(chromaSmoothness, 0, 1, 0.08);
}

} // namespace dorv
