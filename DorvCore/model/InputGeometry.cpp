#include "DorvCore/model/InputGeometry.h"

#include "DorvCore/model/CompositeCanvas.h"
#include "DorvCore/model/CompositeLayer.h"
#include "DorvCore/model/Rounding.h"

#include <algorithm>
#include <cmath>

namespace dorv {

InputGeometry::InputGeometry() : width(CompositeCanvas::width()), height(CompositeCanvas::height()) {}

InputGeometry::InputGeometry(double x, double y, double width, double height, double cropLeft, double cropTop,
                             double cropRight, double cropBottom)
    : x(x), y(y), width(width), height(height), cropLeft(cropLeft), cropTop(cropTop), cropRight(cropRight),
      cropBottom(cropBottom) {}

bool InputGeometry::hasCrop() const {
    return cropLeft > 0 || cropTop > 0 || cropRight > 0 || cropBottom > 0;
}

InputGeometry InputGeometry::fit(double sourceWidth, double sourceHeight) {
    double cw = CompositeCanvas::width();
    double ch = CompositeCanvas::height();
    // An infinite side would make the ratio NaN or zero and the placement meaningless: treat it like a
    // missing size.
    if (!(sourceWidth > 0) || !(sourceHeight > 0) || !std::isfinite(sourceWidth) || !std::isfinite(sourceHeight))
        return InputGeometry(0, 0, cw, ch);
    double ratio = sourceWidth / sourceHeight;
    double w = cw;
    double h = cw / ratio;
    if (h > ch) {
        h = ch;
        w = ratio * ch;
    }
    return InputGeometry(Rounding::halfEven((cw - w) * 0.5), Rounding::halfEven((ch - h) * 0.5), Rounding::halfEven(w),
                         Rounding::halfEven(h));
}

bool InputGeometry::isAutoFit(double sourceWidth, double sourceHeight) const {
    if (hasCrop())
        return false;
    InputGeometry fitted = fit(sourceWidth, sourceHeight);
    return std::abs(x - fitted.x) < 1 && std::abs(y - fitted.y) < 1 && std::abs(width - fitted.width) < 1 &&
           std::abs(height - fitted.height) < 1;
}

InputGeometry InputGeometry::from(const LayerData &layer) {
    return InputGeometry(layer.x, layer.y, layer.width, layer.height, layer.cropLeft, layer.cropTop, layer.cropRight,
                         layer.cropBottom);
}

void InputGeometry::apply(LayerData &layer) const {
    layer.x = x;
    layer.y = y;
    layer.width = width;
    layer.height = height;
    layer.cropLeft = cropLeft;
    layer.cropTop = cropTop;
    layer.cropRight = cropRight;
    layer.cropBottom = cropBottom;
    layer.clamp();
}

void InputGeometry::apply(CompositeLayer &layer) const {
    layer.update([this](LayerData &data) { apply(data); });
}

} // namespace dorv
