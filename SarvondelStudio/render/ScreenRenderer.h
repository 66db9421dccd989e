#pragma once
#include "DorvCore/model/SliceMath.h"
#include "SarvondelStudio/render/GpuContext.h"
#include "SarvondelStudio/render/PixelBuffer.h"
#include "SarvondelStudio/render/PixelBufferPool.h"

#include <QRectF>

#include <cstdint>
#include <memory>
#include <optional>

namespace dorv {

class GpuWorkspace;

// Turns a picture into the picture of one screen: the slices of a `ScreenPlan`, each a rectangle of
// the source placed, turned and mirrored into a rectangle of the screen, drawn on the GPU. Fills
// BGRA buffers (encoders scaling the program picture) or packed 4:2:2 buffers (NDI outputs), and
// draws plans into a pass its caller owns (views). One renderer per owner; used by one thread at a
// time (its GL context is made on the first thread that renders).
class ScreenRenderer {
public:
    // The test-card sweep bar, in screen pixels.
    struct Sweep {
        int x = 0;
        int width = 0;
    };

    // How one slice is drawn: its uniforms, whether it is sampled nearest, and whether it is an
    // exact halving drawn with one linear tap per pixel.
    struct SliceSetup {
        LayerUniforms uniforms;
        bool nearest = false;
        bool half = false;
    };

    // Throws std::runtime_error when the shared GPU context is missing its programs (never in a
    // running application: that ends the process at start).
    ScreenRenderer();
    ~ScreenRenderer();
    ScreenRenderer(const ScreenRenderer &) = delete;
    ScreenRenderer &operator=(const ScreenRenderer &) = delete;

    // A new pooled BGRA buffer of plan.width x plan.height with the plan drawn from `source` (a
    // BGRA picture) over opaque black; null on any failure. The canvas size, the coordinate space
    // of the draws' source rectangles, defaults to the source's own size. Returns when the GPU is
    // done.
    PixelBufferRef renderBGRA(const ScreenPlan &plan, const PixelBufferRef &source,
                              std::optional<int> canvasWidth = std::nullopt,
                              std::optional<int> canvasHeight = std::nullopt,
                              std::optional<Sweep> sweep = std::nullopt);

    // `renderBGRA` in two halves, so the caller need not wait for the GPU: `beginBGRA` draws the
    // plan from `source` (a BGRA picture, the canvas its own size) into a target of its own and
    // returns once the GPU has the work; `finishBGRA` reads that picture back into a new pooled
    // buffer, waiting only when the GPU is still drawing it. A later `beginBGRA` replaces a draw
    // that was not fetched. False or null on any failure; `finishBGRA` without a draw gives null.
    bool beginBGRA(const ScreenPlan &plan, const PixelBufferRef &source);
    PixelBufferRef finishBGRA();

    // A new pooled buffer of ((plan.width + 1) / 2) x plan.height BGRA texels holding the plan's
    // picture as 4:2:2 (U, Y0, V, Y1 in memory; BT.709 from 720 lines, BT.601 below; video range);
    // null on any failure. Returns when the GPU is done.
    PixelBufferRef renderUyvy(const ScreenPlan &plan, const PixelBufferRef &source,
                              std::optional<int> canvasWidth = std::nullopt,
                              std::optional<int> canvasHeight = std::nullopt,
                              std::optional<Sweep> sweep = std::nullopt);

    // Draws the plan's slices into the caller's current pass of `state` from `sourceTexture`
    // (textureWidth x textureHeight texels), with `window` (x, y, width, height in screen pixels)
    // as the part of the plan's screen that the pass shows (the whole plan without one). Draws
    // nothing for an empty plan, window, canvas or texture.
    static void encodeDraws(GpuRenderState &state, const ScreenPlan &plan, unsigned sourceTexture, int textureWidth,
                            int textureHeight, int canvasWidth, int canvasHeight, float opacity,
                            std::optional<QRectF> window = std::nullopt);

    // The uniforms and sampler of one slice in the destination space `dest` (x, y, width, height);
    // empty when the draw is degenerate. `window` tells whether `dest` is a caller's window (where
    // strongly magnified slices are sampled nearest).
    static std::optional<SliceSetup> sliceSetup(const SliceDraw &draw, QRectF dest, int canvasWidth, int canvasHeight,
                                                int textureWidth, int textureHeight, float opacity, bool window);

    // Renders of both kinds that reached the GPU.
    std::int64_t renders() const { return renders_; }

private:
    bool drawPlan(const ScreenPlan &plan, unsigned texture, int tw, int th, std::optional<int> canvasWidth,
                  std::optional<int> canvasHeight, std::optional<Sweep> sweep);
    void counted();
    bool drawBGRA(const ScreenPlan &plan, const PixelBufferRef &source, unsigned &texture, int &tw, int &th,
                  std::optional<int> canvasWidth, std::optional<int> canvasHeight, std::optional<Sweep> sweep);

    std::unique_ptr<GpuWorkspace> workspace_;
    PixelBufferPool bgraPool_;
    PixelBufferPool uyvyPool_;
    unsigned screen_ = 0; // full-size picture of the 4:2:2 path
    int screenW_ = 0, screenH_ = 0;
    unsigned target_ = 0; // the texture each render draws into before it is read back
    int targetW_ = 0, targetH_ = 0;
    unsigned laterTarget_ = 0; // the picture drawn by beginBGRA, until finishBGRA reads it
    int laterW_ = 0, laterH_ = 0;
    bool pending_ = false;
    std::int64_t renders_ = 0;
};

} // namespace dorv
