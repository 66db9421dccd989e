/*
 * Draws a `ScreenPlan` from a BGRA picture on the GPU and reads the result back into pooled
 * buffers. Each entry point holds a `GpuCurrentScope`, begins the workspace, looks up the source's
 * texture in the workspace cache and clears a target texture to opaque black. It then draws every
 * slice through `encodeDraws`, which gets per-slice uniforms and sampler choices from
 * `sliceSetup`. `renderBGRA` reads `target_` back at once, while `beginBGRA` draws into
 * `laterTarget_` and leaves the readback to `finishBGRA`, with `pending_` linking the two calls.
 * `renderUyvy` draws into the full-size `screen_`, then packs it into the half-width `target_`
 * with the `toUyvy` program; `counted` flushes the cache every `flushEvery` renders.
 */
#include "SarvondelStudio/render/ScreenRenderer.h"

#include "SarvondelStudio/render/GpuWorkspace.h"

#include <QOpenGLFunctions_3_3_Core>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace dorv {

namespace {

// Upper bound on taps per axis: a reduction of rx = 9 gets 6 taps, not 9.
constexpr int maxTaps = 6;
// Every 120th counted render flushes the workspace's texture cache.
constexpr int flushEvery = 120;

// Keeps `texture` at width x height, remaking it on a size change. False when GL refuses.
bool ensureTexture(GlFunctions *gl, unsigned &texture, int &w, int &h, int width, int height) {
    if (texture && w == width && h == height)
        return true;
    if (texture)
        gl->glDeleteTextures(1, &texture);
    texture = createColorTexture(gl, width, height);
    // A failed creation records size 0, so the next call cannot match the cached size and tries
    // again.
    w = texture ? width : 0;
    h = texture ? height : 0;
    return texture != 0;
}

// Only the horizontal edges move; the quad keeps its full height. With plan width 1920, x 960 and
// width 100, dst runs from 0 to 2*1060/1920-1 ≈ 0.104, and a bar past the right edge is cut at w.
void drawSweep(GpuRenderState &state, const ScreenPlan &plan, const ScreenRenderer::Sweep &sweep) {
    if (sweep.width <= 0 || plan.width < 1)
        return;
    double w = double(plan.width);
    LayerUniforms u = LayerUniforms::fullQuad();
    u.color[0] = u.color[1] = u.color[2] = u.color[3] = 1;
    u.dst[0] = float(2 * sweep.x / w - 1);
    u.dst[2] = float(2 * std::min(double(sweep.x) + sweep.width, w) / w - 1);
    state.draw(GpuContext::shared().solid, u);
}

} // namespace

ScreenRenderer::ScreenRenderer()
    : workspace_(std::make_unique<GpuWorkspace>()), bgraPool_(PixelFormat::bgra), uyvyPool_(PixelFormat::bgra) {
    if (GpuContext::shared().screen.program == 0)
        throw std::runtime_error("ScreenRenderer: GPU context without programs");
}

ScreenRenderer::~ScreenRenderer() {
    // On the rendering thread the textures go at once; elsewhere the group deletes them later.
    if (!workspace_->gl())
        return;
    GpuCurrentScope keep;
    workspace_->begin();
    // Only textures that were actually created (non-zero names) are handed to the shared context
    // for release.
    std::vector<unsigned> names;
    for (unsigned texture : {screen_, target_, laterTarget_})
        if (texture)
            names.push_back(texture);
    GpuContext::shared().releaseTextures(std::move(names));
    workspace_->release();
}

std::optional<ScreenRenderer::SliceSetup> ScreenRenderer::sliceSetup(const SliceDraw &d, QRectF dest, int cw, int ch,
                                                                     int tw, int th, float opacity, bool window) {
    if (!(d.x1 > d.x0 && d.y1 > d.y0 && d.srcW > 0 && d.srcH > 0))
        return std::nullopt;
    double dstW = double(d.x1 - d.x0), dstH = double(d.y1 - d.y0);
    double ox = dest.x(), oy = dest.y(), W = dest.width(), H = dest.height();
    SliceSetup setup;
    LayerUniforms &u = setup.uniforms;
    // Destination corners go to clip space with y flipped: in dest (0,0,1920,1080), x0 = 0 gives
    // -1 and y0 = 0 gives +1.
    u.dst[0] = float(2 * (double(d.x0) - ox) / W - 1);
    u.dst[1] = float(1 - 2 * (double(d.y0) - oy) / H);
    u.dst[2] = float(2 * (double(d.x1) - ox) / W - 1);
    u.dst[3] = float(1 - 2 * (double(d.y1) - oy) / H);
    // Texture coordinates are the source rectangle divided by the canvas size, not the texture
    // size.
    double u0 = double(d.srcX) / cw, v0 = double(d.srcY) / ch;
    double u1 = double(d.srcX + d.srcW) / cw, v1 = double(d.srcY + d.srcH) / ch;
    u.uv[0] = float(u0);
    u.uv[1] = float(v0);
    u.uv[2] = float(u1);
    u.uv[3] = float(v1);
    // Samples stay half a texel inside the slice so neighbouring slices never bleed into it.
    double uc = (u0 + u1) / 2, vc = (v0 + v1) / 2;
    // With u0 = 0, u1 = 0.5 and tw = 1000, the clamp runs from 0.0005 to 0.4995; a slice narrower
    // than one texel collapses to its centre.
    u.clampRect[0] = float(std::min(uc, u0 + 0.5 / tw));
    u.clampRect[1] = float(std::min(vc, v0 + 0.5 / th));
    u.clampRect[2] = float(std::max(uc, u1 - 0.5 / tw));
    u.clampRect[3] = float(std::max(vc, v1 - 0.5 / th));
    u.orient = std::int32_t(d.orient & 7);
    u.opacity = opacity;
    u.taps[0] = u.taps[1] = 1;
    u.tapStep[0] = u.tapStep[1] = 0;

    // An exact slice on a texture of canvas size maps texels one to one, so nearest sampling is
    // used.
    if (d.exact && cw == tw && ch == th) {
        setup.nearest = true;
        return setup;
    }
    // Orientation bit 0 swaps the axes, so the source width is compared with the destination
    // height.
    bool turned = (d.orient & 1) != 0;
    // rx and ry are source texels per destination pixel: a 1920-wide slice drawn 960 wide on a
    // 1920 texture gives rx = 2.
    double rx = (double(d.srcW) / cw * tw) / (turned ? dstH : dstW);
    double ry = (double(d.srcH) / ch * th) / (turned ? dstW : dstH);
    // In a window, a slice magnified at least twice on both axes is drawn nearest, keeping texels
    // sharp.
    if (window && rx <= 0.5 && ry <= 0.5) {
        setup.nearest = true;
        return setup;
    }
    // An exact halving on the texel grid: one linear tap on the corner where four texels meet
    // weighs them equally, the same average as four taps on their centres at a quarter of the
    // sampling (which a software rasteriser pays on the processor).
    if (!window && cw == tw && ch == th && rx == 2.0 && ry == 2.0) {
        setup.half = true;
        return setup;
    }
    // A reduction by more than 1.25 spreads ceil(r) taps over each destination pixel: rx = 3.2
    // gives 4 taps spaced 0.8 texel apart.
    if (rx > 1.25 || ry > 1.25) {
        int nx = rx > 1.25 ? std::min(int(std::ceil(rx)), maxTaps) : 1;
        int ny = ry > 1.25 ? std::min(int(std::ceil(ry)), maxTaps) : 1;
        u.taps[0] = float(nx);
        u.taps[1] = float(ny);
        u.tapStep[0] = float(rx / nx / tw);
        u.tapStep[1] = float(ry / ny / th);
    }
    return setup;
}

void ScreenRenderer::encodeDraws(GpuRenderState &state, const ScreenPlan &plan, unsigned texture, int tw, int th,
                                 int cw, int ch, float opacity, std::optional<QRectF> window) {
    // Without a window, the destination is the whole plan in screen pixels.
    QRectF dest = window.value_or(QRectF(0, 0, double(plan.width), double(plan.height)));
    if (plan.width < 1 || plan.height < 1 || dest.width() <= 0 || dest.height() <= 0 || cw <= 0 || ch <= 0 || tw <= 0 ||
        th <= 0 || !texture)
        return;
    const GpuContext &gpu = GpuContext::shared();
    for (const SliceDraw &draw : plan.draws) {
        auto setup = sliceSetup(draw, dest, cw, ch, tw, th, opacity, window.has_value());
        if (!setup)
            continue;
        state.draw(setup->half ? gpu.screenHalf : gpu.screen, setup->uniforms, texture, 0,
                   setup->nearest ? gpu.nearestSampler : gpu.linearSampler);
    }
}

bool ScreenRenderer::drawPlan(const ScreenPlan &plan, unsigned texture, int tw, int th, std::optional<int> canvasWidth,
                              std::optional<int> canvasHeight, std::optional<Sweep> sweep) {
    // The canvas defaults to the texture's own size, so the source rectangles are in texels.
    int cw = canvasWidth.value_or(tw), ch = canvasHeight.value_or(th);
    if (cw > 0 && ch > 0 && tw > 0 && th > 0)
        encodeDraws(workspace_->state(), plan, texture, tw, th, cw, ch, 1.0f);
    if (sweep)
        drawSweep(workspace_->state(), plan, *sweep);
    return true;
}

void ScreenRenderer::counted() {
    ++renders_;
    if (renders_ % flushEvery == 0)
        workspace_->cache().flush();
}

bool ScreenRenderer::drawBGRA(const ScreenPlan &plan, const PixelBufferRef &source, unsigned &texture, int &tw, int &th,
                              std::optional<int> canvasWidth, std::optional<int> canvasHeight,
                              std::optional<Sweep> sweep) {
    // Only BGRA sources and non-empty plans are drawn; other input returns false before any GL
    // work.
    if (!source || source->format() != PixelFormat::bgra || plan.width < 1 || plan.height < 1)
        return false;
    if (!workspace_->begin())
        return false;
    workspace_->cache().beginUse();
    auto planes = workspace_->cache().textures(source);
    if (!planes)
        return false;
    int w = int(plan.width), h = int(plan.height);
    if (!ensureTexture(workspace_->gl(), texture, tw, th, w, h))
        return false;
    GpuRenderState &state = workspace_->state();
    // Clears the target to opaque black, so screen areas no slice covers stay black.
    state.beginTexturePass(texture, w, h, true, {0, 0, 0, 1});
    drawPlan(plan, planes->texture[0], planes->width[0], planes->height[0], canvasWidth, canvasHeight, sweep);
    return true;
}

PixelBufferRef ScreenRenderer::renderBGRA(const ScreenPlan &plan, const PixelBufferRef &source,
                                          std::optional<int> canvasWidth, std::optional<int> canvasHeight,
                                          std::optional<Sweep> sweep) {
    GpuCurrentScope keep;
    if (!drawBGRA(plan, source, target_, targetW_, targetH_, canvasWidth, canvasHeight, sweep))
        return nullptr;
    PixelBufferRef out = bgraPool_.get(int(plan.width), int(plan.height));
    bool ok = out && workspace_->state().readPixels(*out);
    // The render is counted even when the readback fails.
    counted();
    return ok ? out : nullptr;
}

bool ScreenRenderer::beginBGRA(const ScreenPlan &plan, const PixelBufferRef &source) {
    GpuCurrentScope keep;
    // Cleared before drawing, so a failed begin also drops any earlier unfetched draw, and
    // `finishBGRA` then gives null.
    pending_ = false;
    if (!drawBGRA(plan, source, laterTarget_, laterW_, laterH_, std::nullopt, std::nullopt, std::nullopt))
        return false;
    // Hands the draw to the GPU (a software one starts rasterising on its own threads) without
    // waiting for it.
    workspace_->gl()->glFlush();
    pending_ = true;
    counted();
    return true;
}

PixelBufferRef ScreenRenderer::finishBGRA() {
    if (!pending_)
        return nullptr;
    pending_ = false;
    GpuCurrentScope keep;
    if (!workspace_->begin())
        return nullptr;
    // laterW_ and laterH_ are the size `ensureTexture` recorded in the last successful
    // `beginBGRA`.
    PixelBufferRef out = bgraPool_.get(laterW_, laterH_);
    if (!out)
        return nullptr;
    GpuRenderState &state = workspace_->state();
    // Selects `laterTarget_` again so that `readPixels` reads the picture `beginBGRA` drew.
    state.beginTexturePass(laterTarget_, laterW_, laterH_, false);
    return state.readPixels(*out) ? out : nullptr;
}

PixelBufferRef ScreenRenderer::renderUyvy(const ScreenPlan &plan, const PixelBufferRef &source,
                                          std::optional<int> canvasWidth, std::optional<int> canvasHeight,
                                          std::optional<Sweep> sweep) {
    if (plan.width < 1 || plan.height < 1 || !source || source->format() != PixelFormat::bgra)
        return nullptr;
    GpuCurrentScope keep;
    if (!workspace_->begin())
        return nullptr;
    // Each output texel holds two pixels, rounded up: a width of 1919 gives 960 pairs.
    int w = int(plan.width), h = int(plan.height), pairs = (w + 1) / 2;
    GlFunctions *gl = workspace_->gl();
    if (!ensureTexture(gl, screen_, screenW_, screenH_, w, h))
        return nullptr;
    PixelBufferRef out = uyvyPool_.get(pairs, h);
    if (!out || !ensureTexture(gl, target_, targetW_, targetH_, pairs, h))
        return nullptr;
    workspace_->cache().beginUse();
    auto planes = workspace_->cache().textures(source);
    if (!planes)
        return nullptr;

    GpuRenderState &state = workspace_->state();
    state.beginTexturePass(screen_, w, h, true, {0, 0, 0, 1});
    drawPlan(plan, planes->texture[0], planes->width[0], planes->height[0], canvasWidth, canvasHeight, sweep);

    // Second pass: packs the full-size picture into the half-width target.
    state.beginTexturePass(target_, pairs, h, false);
    LayerUniforms u = LayerUniforms::fullQuad();
    // Picks the conversion matrix by line count: 1080 lines give 1, 576 give 0.
    u.matrix = h >= 720 ? 1 : 0;
    // Nearest sampling reads the exact pixels of each pair without blending in their neighbours.
    state.draw(GpuContext::shared().toUyvy, u, screen_, 0, GpuContext::shared().nearestSampler);
    bool ok = state.readPixels(*out);
    counted();
    return ok ? out : nullptr;
}

} // namespace dorv
