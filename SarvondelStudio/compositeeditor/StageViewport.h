#pragma once
// The zoom and pan state of one stage, shared by the stage view and its zoom bar so both always show the
// same state. Main thread only.
#include "SarvondelStudio/foundation/Signal.h"

#include <functional>

namespace dorv {

class StageViewport {
public:
    // Above this the fitted scale is the most a stage shows; view points per space unit.
    static constexpr double maxPointsPerUnit = 32;

    double zoom() const { return zoom_; }         // multiplier over the fit scale; 1 = fitted
    double panX() const { return panX_; }         // view points of the space's centre right of the view's centre
    double panY() const { return panY_; }         // view points, downward positive
    double fitScale() const { return fitScale_; } // view points per space unit at zoom 1, set by the view

    // The shown scale in percent, halves away from zero: 100 = one view point per space unit.
    int percent() const;
    bool isFitted() const { return zoom_ == 1 && panX_ == 0 && panY_ == 0; }

    // Writes the three values (watchers hear only of real changes), then runs `changed`; nothing at all
    // when all three are already stored.
    void set(double zoom, double panX, double panY);
    // Zooms by `factor` about the view's centre, within the zoom limits.
    void zoomBy(double factor);
    // Called by the view on every layout: stores the fit scale; a new space size brings an edited view
    // back to fitted, except on the very first adoption. Does not run `changed`.
    void adopt(double spaceWidth, double spaceHeight, double fitScale);
    // Keeps each pan within ±max. Does not run `changed`.
    void clampPan(double maxX, double maxY);
    // `zoom` raised to 0.5 and lowered to the most the fit scale allows.
    double limitedZoom(double zoom) const;

    // Run at the end of a `set` that changed something; the stage view installs its refresh here.
    std::function<void()> changed;
    // Emitted when zoom, pan or fit scale changed (for zoom bars and other watchers).
    Signal<> observed;

private:
    void write(double &field, double value, bool &any);

    double zoom_ = 1.0;
    double panX_ = 0;
    double panY_ = 0;
    double fitScale_ = 1.0;
    double spaceWidth_ = 0;
    double spaceHeight_ = 0;
};

} // namespace dorv
