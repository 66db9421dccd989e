#pragma once
#include "DorvCore/composition/CompositionOptions.h"
#include "DorvCore/util/HexColor.h"
#include "DorvCore/util/Uuid.h"
#include "SarvondelStudio/render/GpuContext.h"
#include "SarvondelStudio/render/LayerInput.h"
#include "SarvondelStudio/render/PixelBuffer.h"
#include "SarvondelStudio/render/PixelBufferPool.h"

#include <QRectF>
#include <QSizeF>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace dorv {

class GpuWorkspace;

enum class LayerGroupKind : int { layers = 0, dim = 1 };

// One entry of a grouped composition: a grid layer whose outgoing and incoming layers are mixed,
// faded and blended as one picture, or a `dim` entry that darkens everything drawn before it.
// Indexes out of range are clamped, never an error.
struct LayerGroup {
    LayerGroupKind kind = LayerGroupKind::layers;
    int start = 0; // outgoing layers: start ..< start + count of the layer list
    int count = 0;
    int inStart = 0; // incoming layers, likewise
    int inCount = 0;
    double mix = 0;     // 0 only outgoing, 1 only incoming
    double opacity = 1; // group opacity; for `dim` the darkening strength
    BlendMode blend = BlendMode::alpha;
};

// Turns an ordered list of layers into one picture of the canvas on the GPU: a pooled BGRA buffer,
// top-down, complete when returned. Plain compositions dissolve between two lists and fade to
// black; grouped compositions isolate each grid group before blending it. Used by one thread at a
// time (its GL context is made on the first thread that composes); only `setPendingView` may be
// called from other threads.
class FrameCompositor {
public:
    // Maps the canvas size to the output size.
    using SizeRule = std::function<std::pair<int, int>(int canvasWidth, int canvasHeight)>;

    // The attachment that tells which part of the canvas a picture shows (x, y, width, height).
    static constexpr const char *viewportKey = "DorvViewport";

    // Output size follows the canvas through `sizeForCanvas`.
    explicit FrameCompositor(SizeRule sizeForCanvas, GpuColor clearColor = {0, 0, 0, 1});
    // Fixed output size. Without a viewport the output shows the whole canvas of this moment;
    // `fitCanvas` defaults to the canvas size.
    FrameCompositor(int width, int height, std::optional<QRectF> viewport = std::nullopt,
                    std::optional<QSizeF> fitCanvas = std::nullopt, GpuColor clearColor = {0, 0, 0, 1});
    ~FrameCompositor();
    FrameCompositor(const FrameCompositor &) = delete;
    FrameCompositor &operator=(const FrameCompositor &) = delete;

    int width() const { return width_; }
    int height() const { return height_; }
    QRectF viewport() const { return viewport_; }
    QSizeF fitCanvas() const { return fitCanvas_; }

    // A size and viewport for the next composition; a later request replaces an earlier one. Any
    // thread.
    void setPendingView(int width, int height, QRectF viewport);
    // Applies a pending view or a canvas change; true when the output changed.
    bool ensureSize();

    // The switcher's picture: `layers`, or `incoming` from mix 1, or both cross-dissolved for mix
    // between 0 and 1; then a fade to black by `black`. Non-finite mix and black count as 0. Null
    // when no buffer or GPU context can be had.
    PixelBufferRef compose(const std::vector<LayerInput> &layers, const std::vector<LayerInput> &incoming, double mix,
                           double black);
    // The grid's picture: groups of `layers` in order, then a fade to black by `black`.
    PixelBufferRef compose(const std::vector<LayerInput> &layers, const std::vector<LayerGroup> &groups, double black);

    // The viewport a composed picture carries: an attachment of exactly four numbers, else empty.
    static std::optional<QRectF> viewport(const PixelBuffer &buffer);
    // The YCbCr matrix code of a picture: its attachment (BT.601 and SMPTE 240M 0, BT.2020 2, any
    // other text 1), else BT.709 (1) from 720 lines and BT.601 (0) below.
    static int matrix(const PixelBuffer &buffer, int height);
    // Draws a range of layers makes: 1 for each drawable layer, 2 with a border.
    static int drawCount(std::span<const LayerInput> inputs);

    // Where one layer lands and what of its picture shows.
    struct Placement {
        double x, y, w, h;      // rectangle on the canvas
        double cl, ct, uw, uh;  // visible part of the picture: left, top, width, height (fractions)
        LayerUniforms uniforms; // dst and uv set, everything else at the full-quad defaults
        bool nearest;           // drawn at its own pixel size
    };
    // Empty when the layer is under one output pixel or its geometry is not finite.
    static std::optional<Placement> place(const LayerData &layer, bool autoFit, int frameWidth, int frameHeight,
                                          int outputWidth, int outputHeight, QRectF viewport, QSizeF fitCanvas);
    // The four bars of a layer's border, in canvas pixels: a whole number of output pixels thick
    // (sx, sy output pixels per canvas pixel), at least one, at most half the layer.
    static std::array<QRectF, 4> borderBars(const LayerData &layer, double sx, double sy);
    // The chroma-key uniforms of a layer; `key` is its parsed key colour.
    static void configureKey(LayerUniforms &uniforms, const LayerData &layer, HexColor::ARGB key);
    // The same, parsing the layer's key colour (green when it does not parse).
    static void configureKey(LayerUniforms &uniforms, const LayerData &layer);

    // Whether the dissolve and group textures exist now, and how many compositions were done.
    bool hasScratchTextures() const { return scratchA_ != 0 || scratchB_ != 0; }
    std::int64_t compositions() const { return flushCounter_; }
    // Texture uploads of CPU pictures so far.
    std::uint64_t uploads() const;

    // Deletes the GL objects on the calling thread (the thread that composed); the compositor can
    // compose again afterwards. Compositor threads call it before they end.
    void releaseGpu();

private:
    using Keep = std::vector<FrameSlot::Frame>;

    bool begin(PixelBufferRef &buffer);
    PixelBufferRef finish(PixelBufferRef buffer, bool tagViewport);
    void draw(const LayerInput &input, Keep &keep, double gainScale, BlendMode blend);
    void drawBorder(const LayerData &layer, std::optional<HexColor::ARGB> colour, double gain, BlendMode blend);
    void drawBlack(double amount);
    void drawGroup(const LayerGroup &group, const std::vector<LayerInput> &layers, Keep &keep);
    bool makeScratch(bool both);
    void releaseScratch();
    void logScratchFailureOnce();

    int width_ = 2;
    int height_ = 2;
    std::unique_ptr<GpuWorkspace> workspace_;
    PixelBufferPool pool_;
    unsigned output_ = 0;
    int outputW_ = 0, outputH_ = 0;
    unsigned scratchA_ = 0;
    unsigned scratchB_ = 0;
    std::int64_t flushCounter_ = 0;
    QRectF viewport_;
    QSizeF fitCanvas_;
    GpuColor clearColor_;
    SizeRule sizeForCanvas_;
    std::int64_t canvasVersion_ = -1;
    std::mutex viewLock_;
    struct PendingView {
        int width, height;
        QRectF viewport;
    };
    std::optional<PendingView> pendingView_;
    bool tagsViewport_ = false;

    // A layer's colour texts as last parsed. Kept while the layer is drawn and parsed again only when a
    // text changed, so a steady layer is not parsed on every frame.
    struct LayerColours {
        std::string chromaText;
        HexColor::ARGB chroma{};
        std::string borderText;
        std::optional<HexColor::ARGB> border;
        std::int64_t lastUse = -1; // the composition that last drew the layer
    };
    const LayerColours &coloursOf(const LayerData &layer);
    std::unordered_map<Uuid, LayerColours> colours_;
};

} // namespace dorv
