#pragma once
// Canvas positions between the stored top-left form (pixels, y down) and the centre-origin form in which
// the rectangle's centre is measured from the canvas centre with y up (0, 0 is centred). Results are not
// rounded, clamped or validated.
namespace dorv::CenteredPosition {

struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point &) const = default;
};

inline Point fromTopLeft(double x, double y, double width, double height, double canvasW, double canvasH) {
    return {x + width * 0.5 - canvasW * 0.5, canvasH * 0.5 - (y + height * 0.5)};
}

inline Point toTopLeft(double cx, double cy, double width, double height, double canvasW, double canvasH) {
    return {cx + canvasW * 0.5 - width * 0.5, canvasH * 0.5 - cy - height * 0.5};
}

// The top-left x of the rectangle mirrored about the canvas's vertical centre line.
inline double mirroredX(double x, double width, double canvasW) {
    return canvasW - x - width;
}

} // namespace dorv::CenteredPosition
