/*
 * Holds one stage's zoom, pan and fit scale, and tells watchers when they change. The view calls
 * `adopt` on each layout and `clampPan` after it; user actions go through `set` or `zoomBy`. Every
 * change is stored through `write`, so `observed` fires at most once per call. Only `set` also
 * runs `changed`.
 */
#include "SarvondelStudio/compositeeditor/StageViewport.h"

#include <algorithm>
#include <cmath>

namespace dorv {

int StageViewport::percent() const {
    // Example: fit scale 0.5 at zoom 2 gives round(100) = 100, so one view point per space unit.
    return static_cast<int>(std::round(fitScale_ * zoom_ * 100));
}

void StageViewport::write(double &field, double value, bool &any) {
    if (field == value)
        return;
    field = value;
    any = true;
}

void StageViewport::set(double zoom, double panX, double panY) {
    // Unchanged input returns here, so `changed` does not run either.
    if (zoom == zoom_ && panX == panX_ && panY == panY_)
        return;
    bool any = false;
    write(zoom_, zoom, any);
    write(panX_, panX, any);
    write(panY_, panY, any);
    if (any)
        observed.emit();
    if (changed)
        changed();
}

double StageViewport::limitedZoom(double zoom) const {
    // Example: a fit scale of 4 allows zoom up to 32 / 4 = 8. A fit scale of 64 would give 0.5,
    // which the max raises to 1.
    double maxZoom = fitScale_ >= 1e-9 ? std::max(maxPointsPerUnit / fitScale_, 1.0) : maxPointsPerUnit / 1e-9;
    if (zoom <= 0.5)
        zoom = 0.5;
    return std::min(zoom, maxZoom);
}

void StageViewport::zoomBy(double factor) {
    // The pans are scaled by the zoom ratio so the space point at the view's centre stays put.
    // Example: zoom 1, panX 10, factor 2 gives zoom 2, panX 20.
    double z = limitedZoom(zoom_ * factor);
    set(z, z * panX_ / zoom_, z * panY_ / zoom_);
}

void StageViewport::adopt(double spaceWidth, double spaceHeight, double fitScale) {
    bool any = false;
    write(fitScale_, fitScale, any);
    if (spaceWidth != spaceWidth_ || spaceHeight != spaceHeight_) {
        // A stored width of 0 marks that the view has never adopted a size.
        bool first = spaceWidth_ == 0;
        spaceWidth_ = spaceWidth;
        spaceHeight_ = spaceHeight;
        if (!first && !isFitted()) {
            write(zoom_, 1, any);
            write(panX_, 0, any);
            write(panY_, 0, any);
        }
    }
    if (any)
        observed.emit();
}

void StageViewport::clampPan(double maxX, double maxY) {
    bool any = false;
    write(panX_, std::min(std::max(panX_, -maxX), maxX), any);
    write(panY_, std::min(std::max(panY_, -maxY), maxY), any);
    if (any)
        observed.emit();
}

} // namespace dorv
