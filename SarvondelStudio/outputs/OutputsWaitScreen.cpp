// The wait screen: what the outputs show while the program deck has nothing (black, the logo centred
// on the canvas, or the operator's still image fitted to it).
#include "DorvCore/model/CompositeCanvas.h"
#include "SarvondelStudio/cards/StaticFrames.h"
#include "SarvondelStudio/outputs/OutputsController.h"
#include "SarvondelStudio/render/FrameSlot.h"
#include "SarvondelStudio/render/LayerInput.h"
#include "SarvondelStudio/switcher/SwitcherViewModel.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace dorv {

// The logo fits a square box of 520 px on a 1920 × 1080 canvas, scaled by the smaller of the two
// canvas ratios, and is centred. For example, a 400 × 200 logo on 1920 × 1080 becomes 520 × 260 at
// (700, 410).
QRectF OutputsController::waitLogoGeometry(double canvasWidth, double canvasHeight, double logoWidth,
                                           double logoHeight) {
    // std::nearbyint under the default rounding mode sends halves to the even neighbour.
    const double box = std::min(canvasHeight / 1080.0, canvasWidth / 1920.0) * 520.0;
    const double aspect = logoWidth / logoHeight;
    double width, height;
    // The branch is taken when the aspect is below 1, meaning a logo taller than wide: its height
    // fills the box. Otherwise its width does.
    if (box < box / aspect) {
        width = std::nearbyint(aspect * box);
        height = std::nearbyint(box);
    } else {
        width = std::nearbyint(box);
        height = std::nearbyint(box / aspect);
    }
    return QRectF(std::nearbyint((canvasWidth - width) * 0.5), std::nearbyint((canvasHeight - height) * 0.5), width,
                  height);
}

void OutputsController::updateWaitScreen() {
    if (!switcher())
        return;
    std::shared_ptr<LayerInput> layer;
    if (waitScreenMode() == WaitScreenMode::logo) {
        // A missing logo or one with no size leaves the layer null, which shows black.
        if (auto logo = StaticFrames::logo(); logo && logo->width > 0 && logo->height > 0) {
            CompositeCanvas::Size canvas = CompositeCanvas::current();
            QRectF place = waitLogoGeometry(double(canvas.width), double(canvas.height), logo->width, logo->height);
            layer = std::make_shared<LayerInput>();
            layer->layer.kind = LayerSourceKind::image;
            layer->layer.name = "Logo";
            layer->layer.x = place.x();
            layer->layer.y = place.y();
            layer->layer.width = place.width();
            layer->layer.height = place.height();
            layer->frame = logo->slot;
            // The logo is placed by explicit geometry rather than fitted, so it keeps its box size
            // on any canvas.
            layer->autoFit = false;
        }
    } else if (waitScreenMode() == WaitScreenMode::image) {
        std::error_code error;
        const auto &path = waitScreenImagePath();
        // A missing or non-regular file, or one that fails to load, leaves the layer null and the
        // outputs show black.
        if (path && std::filesystem::is_regular_file(*path, error)) {
            if (auto slot = StaticFrames::fromFile(*path, std::make_shared<FrameSlot>())) {
                layer = std::make_shared<LayerInput>();
                layer->layer.kind = LayerSourceKind::image;
                layer->layer.name = "Espera";
                layer->frame = std::move(slot);
                // The chosen image is fitted to the canvas by the compositor rather than placed
                // here.
                layer->autoFit = true;
            }
        }
    }
    switcher()->waitScreenLayer = std::move(layer);
    // The layer reaches the outputs only when the switcher publishes.
    switcher()->publish();
}

void OutputsController::browseWaitScreenImage() {
    auto file = asker.chooseWaitScreenImage ? asker.chooseWaitScreenImage() : std::nullopt;
    // A cancelled choice leaves both the path and the mode unchanged.
    if (!file)
        return;
    waitScreenImagePath.set(*file);
    waitScreenMode.set(WaitScreenMode::image);
}

} // namespace dorv
