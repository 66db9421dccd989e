#pragma once
// The placement and crop of one input on the project canvas. Positions and sizes are canvas pixels
// (origin top left, y down); crops are fractions of the source picture cut away at each edge. The
// record limits nothing itself: limits apply where it is copied into a layer or used for a conversion.
// A layer's record (`LayerData`) is built on it: a layer's placement is this record.
#include "DorvCore/json/JsonFwd.h"

namespace dorv {

struct LayerData;
class CompositeLayer;

struct InputGeometry {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    double cropLeft = 0;
    double cropTop = 0;
    double cropRight = 0;
    double cropBottom = 0;

    // At the origin, as large as the canvas is at this moment, no crop.
    InputGeometry();
    InputGeometry(double x, double y, double width, double height, double cropLeft = 0, double cropTop = 0,
                  double cropRight = 0, double cropBottom = 0);

    // True when any crop is above 0.
    bool hasCrop() const;

    // The geometry that shows a source of this size whole, centred on the current canvas and keeping its
    // aspect, with no crop; a size that is not positive and finite gives the whole canvas.
    static InputGeometry fit(double sourceWidth, double sourceHeight);
    // True when this is (within a pixel on each of position and size) the automatic fit of such a source
    // and has no crop.
    bool isAutoFit(double sourceWidth, double sourceHeight) const;

    // The placement part of a layer, unchanged.
    static InputGeometry from(const LayerData &layer);
    // Copies the eight values into the layer and clamps it.
    void apply(LayerData &layer) const;
    // The same under the layer's lock, so other threads never see a half-written placement.
    void apply(CompositeLayer &layer) const;

    bool operator==(const InputGeometry &) const = default;

    // Missing or unreadable numbers take the defaults (the canvas size for width and height); nothing is
    // clamped. Throws JsonDecodeError only when `value` is not an object.
    static InputGeometry fromJson(const Json &value);
    // Writes the eight fields and the derived "HasCrop".
    void toJson(JsonWriter &out) const;

protected:
    // The eight fields alone, under the keys a geometry object and a layer object both use; a missing or
    // unreadable number takes its default (the canvas size for width and height).
    void readPlacement(JsonReader &in);
    void writePlacement(JsonWriter &out) const;
};

} // namespace dorv
