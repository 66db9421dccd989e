/*
 * Fills a LayerRegistry with the card-side factories: a build callback for image layers, and a
 * providers callback that points the registry's slate, pattern, test-card, text-painter and
 * timer-hub hooks at StaticFrames, TestCardFrames, TextLayerPainter and TimerHub. None of the
 * lambdas capture anything, so the work happens only when the registry later calls them.
 */
#include "SarvondelStudio/cards/CardSources.h"

#include "SarvondelStudio/cards/StaticFrames.h"
#include "SarvondelStudio/cards/TestCardFrames.h"
#include "SarvondelStudio/cards/TextLayerPainter.h"
#include "SarvondelStudio/cards/TimerHub.h"
#include "SarvondelStudio/render/FrameSlot.h"
#include "SarvondelStudio/render/LayerRegistry.h"
#include "SarvondelStudio/render/LayerRuntime.h"

namespace dorv::CardSources {

void addImageLayers(LayerRegistry &layers) {
    layers.add(LayerSourceKind::image, [](LayerBuild &build) {
        LayerRuntime &runtime = *build.runtime;
        // Each image layer gets its own new FrameSlot; fromFile returns null when the file does
        // not decode, which sends the build to the error branch and leaves the runtime without a
        // static frame or source size.
        if (auto slot = StaticFrames::fromFile(build.data.source, std::make_shared<FrameSlot>())) {
            runtime.setStaticFrame(slot);
            runtime.setSourceWidth(slot->width());
            runtime.setSourceHeight(slot->height());
        } else {
            runtime.setError("Não foi possível abrir a imagem: " + build.data.source);
        }
    });
}

void install(LayerRegistry &layers) {
    addImageLayers(layers);
    layers.provide([](LayerSourceProviders &providers) {
        providers.slate = [](const std::string &source, const std::string &name, std::shared_ptr<FrameSlot> slot) {
            return StaticFrames::slate(source, name, std::move(slot));
        };
        providers.patternFrame = [](std::shared_ptr<FrameSlot> slot) {
            return StaticFrames::patternFrame(std::move(slot));
        };
        providers.testCard = [](int width, int height) -> std::shared_ptr<dorv::TestCardFrames> {
            return cards::TestCardFrames::make(width, height);
        };
        providers.textPainter =
            [](std::shared_ptr<CompositeLayer> layer,
               std::shared_ptr<dorv::TimerViewModel> timer) -> std::shared_ptr<dorv::TextLayerPainter> {
            // The timer is narrowed to cards::TimerViewModel; a timer of any other type reaches
            // the painter as null.
            return cards::TextLayerPainter::make(std::move(layer),
                                                 std::dynamic_pointer_cast<cards::TimerViewModel>(timer));
        };
        providers.timerHub = []() -> std::shared_ptr<dorv::TimerHub> { return cards::TimerHub::shared(); };
    });
}

} // namespace dorv::CardSources
