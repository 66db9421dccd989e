/*
 * Holds a layer's placement on the composite canvas (position, size and four crop amounts) and
 * converts it to and from layers and JSON. fit() computes the aspect-keeping placement centred on
 * the canvas, and isAutoFit() compares a placement with it. The apply overloads write the
 * placement into the InputGeometry part of a layer and then clamp it. readPlacement and
 * writePlacement share one key set, and toJson adds a HasCrop flag that reading ignores.
 */
#include "DorvCore/model/InputGeometry.h"

#include "DorvCore/json/DotNetJson.h"
#include "DorvCore/model/CompositeCanvas.h"
#include "DorvCore/model/CompositeLayer.h"
#include "DorvCore/model/Rounding.h"

#include <algorithm>
#include <cmath>
#include <string_view>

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
    // Example on a 1920 x 1080 canvas: a 1440 x 1080 source gives a ratio of 1.333 and h = 1440.
    // That is too tall, so h = 1080 and w = 1440, giving x = 240 and y = 0.
    if (h > ch) {
        h = ch;
        w = ratio * ch;
    }
    return InputGeometry(Rounding::halfEven((cw - w) * 0.5), Rounding::halfEven((ch - h) * 0.5), Rounding::halfEven(w),
                         Rounding::halfEven(h));
}

bool InputGeometry::isAutoFit(double sourceWidth, double sourceHeight) const {
    // Any crop means the placement was set by hand, whatever its rectangle.
    if (hasCrop())
        return false;
    InputGeometry fitted = fit(sourceWidth, sourceHeight);
    // Each value may differ from the fitted one by less than 1 and still count as fitted.
    return std::abs(x - fitted.x) < 1 && std::abs(y - fitted.y) < 1 && std::abs(width - fitted.width) < 1 &&
           std::abs(height - fitted.height) < 1;
}

InputGeometry InputGeometry::from(const LayerData &layer) {
    // Copies only the InputGeometry base part of the layer.
    return layer;
}

void InputGeometry::apply(LayerData &layer) const {
    // Overwrites only the base part of the layer; clamp() may then change the values, so the layer
    // can end up differing from *this.
    static_cast<InputGeometry &>(layer) = *this;
    layer.clamp();
}

void InputGeometry::apply(CompositeLayer &layer) const {
    // Goes through the layer's update() instead of writing its data directly.
    layer.update([this](LayerData &data) { apply(data); });
}

namespace {
namespace K {
constexpr std::string_view x = "X";
constexpr std::string_view y = "Y";
constexpr std::string_view width = "Width";
constexpr std::string_view height = "Height";
constexpr std::string_view cropLeft = "CropLeft";
constexpr std::string_view cropTop = "CropTop";
constexpr std::string_view cropRight = "CropRight";
constexpr std::string_view cropBottom = "CropBottom";
constexpr std::string_view hasCrop = "HasCrop";
} // namespace K
} // namespace

InputGeometry InputGeometry::fromJson(const Json &value) {
    JsonReader in(value);
    // Width and height start at 0, but readPlacement's defaults give the canvas size when those
    // keys are missing.
    InputGeometry g(0, 0, 0, 0);
    g.readPlacement(in);
    return g;
}

void InputGeometry::toJson(JsonWriter &out) const {
    writePlacement(out);
    // HasCrop is derived from the crop values and is not read back by readPlacement.
    out.encode(K::hasCrop, hasCrop());
}

void InputGeometry::readPlacement(JsonReader &in) {
    x = in.readDouble(K::x, 0);
    y = in.readDouble(K::y, 0);
    width = in.readDouble(K::width, CompositeCanvas::width());
    height = in.readDouble(K::height, CompositeCanvas::height());
    cropLeft = in.readDouble(K::cropLeft, 0);
    cropTop = in.readDouble(K::cropTop, 0);
    cropRight = in.readDouble(K::cropRight, 0);
    cropBottom = in.readDouble(K::cropBottom, 0);
}

void InputGeometry::writePlacement(JsonWriter &out) const {
    out.encodeDouble(K::x, x);
    out.encodeDouble(K::y, y);
    out.encodeDouble(K::width, width);
    out.encodeDouble(K::height, height);
    out.encodeDouble(K::cropLeft, cropLeft);
    out.encodeDouble(K::cropTop, cropTop);
    out.encodeDouble(K::cropRight, cropRight);
    out.encodeDouble(K::cropBottom, cropBottom);
}

} // namespace dorv
