#pragma once
// Draws a text layer, or a timer layer with its timer's text, into the layer's own slot; only when what
// it would draw changed.
#include "SarvondelStudio/foundation/Signal.h"
#include "SarvondelStudio/render/LayerSourceProviders.h"

#include <memory>
#include <string>

namespace dorv {

class CompositeLayer;
class FrameSlot;
struct LayerData;

namespace cards {

class TimerViewModel;

class TextLayerPainter final : public dorv::TextLayerPainter, public std::enable_shared_from_this<TextLayerPainter> {
public:
    // Made on the main thread; draws the first picture at once. `timer` is null for a text layer.
    static std::shared_ptr<TextLayerPainter> make(std::shared_ptr<CompositeLayer> def,
                                                  std::shared_ptr<TimerViewModel> timer);
    ~TextLayerPainter() override;

    std::shared_ptr<FrameSlot> frame() const override { return frame_; }
    void render() override;
    void dispose() override;
    // Asks for a render: at once on the main thread, else queued to it; nothing while one is queued.
    void invalidate();

    // The picture size of a layer: each side rounded, at least 8 and at most 16384 (8 when not finite).
    static int pictureSide(double side);
    // What a render draws, as one text; equal keys draw equal pictures.
    static std::string contentKey(const LayerData &data, int width, int height, const std::string &text,
                                  bool blinkPhase, bool isOver);

private:
    TextLayerPainter(std::shared_ptr<CompositeLayer> def, std::shared_ptr<TimerViewModel> timer);

    std::shared_ptr<FrameSlot> frame_;
    std::shared_ptr<CompositeLayer> def_;
    std::shared_ptr<TimerViewModel> timer_;
    SignalToken timerToken_;
    std::string lastKey_;
};

} // namespace cards
} // namespace dorv
