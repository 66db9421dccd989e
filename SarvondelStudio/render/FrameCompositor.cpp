/*
 * Composites an ordered list of layers on the GPU into a pooled BGRA buffer. Each compose call
 * goes through begin, one or more texture passes and finish. begin applies size changes, takes a
 * pool buffer and (re)creates the output texture. In the passes, draw places each layer, fills its
 * uniforms and picks a pipeline by frame kind (row) and blend (column). finish reads the output
 * back, drops cached colours of layers that were not drawn and flushes the texture cache every 120
 * compositions. The scratch textures are shared by dissolves and groups. Only the pending view
 * crosses threads, under viewLock_.
 */
#include "SarvondelStudio/render/FrameCompositor.h"

#include "DorvCore/model/CompositeCanvas.h"
#include "DorvCore/util/FadeMath.h"
#include "DorvCore/util/HexColor.h"
#include "SarvondelStudio/foundation/Log.h"
#include "SarvondelStudio/render/GPUTexture.h"
#include "SarvondelStudio/render/GpuWorkspace.h"

#include <QOpenGLFunctions_3_3_Core>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>

namespace dorv {

namespace {

// Counted by flushCounter_: finish flushes the workspace's texture cache once every 120
// compositions.
constexpr int flushEvery = 120;

// NaN and both infinities become 0, whereas level clamps +inf to 1.
double finiteOrZero(double v) {
    return std::isfinite(v) ? v : 0;
}

// Mix and black levels from an owner: a value that is not a number counts as 0, the rest is kept
// within 0 to 1.
double level(double v) {
    return std::isnan(v) ? 0 : std::clamp(v, 0.0, 1.0);
}

// Column of the layer pipeline tables. Alpha, luma key and any other mode share column 0; luma key
// is told apart by the lumaKey uniform instead.
int columnOf(BlendMode blend) {
    switch (blend) {
    case BlendMode::add:
        return 1;
    case BlendMode::screen:
        return 2;
    case BlendMode::multiply:
        return 3;
    default:
        return 0;
    }
}

// Canvas rectangle to clip space of the viewport, with y flipped. Example: viewport 0,0,1920,1080
// and rect x 960, y 0, w 960, h 540 give dst (0, 1, 1, 0), the top-right quarter.
void toClip(LayerUniforms &u, double x, double y, double w, double h, const QRectF &vp) {
    u.dst[0] = float(2 * (x - vp.x()) / vp.width() - 1);
    u.dst[1] = float(1 - 2 * (y - vp.y()) / vp.height());
    u.dst[2] = float(2 * (x + w - vp.x()) / vp.width() - 1);
    u.dst[3] = float(1 - 2 * (y + h - vp.y()) / vp.height());
}

// Process-wide, so a scratch-texture failure is logged once for all compositors, not once per
// compositor.
std::atomic<bool> scratchFailureLogged{false};

} // namespace

// ensureSize at the end runs the size rule against the current canvas version (canvasVersion_
// starts at -1), so the output size is set before the first composition.
FrameCompositor::FrameCompositor(SizeRule sizeForCanvas, GpuColor clearColor)
    : workspace_(std::make_unique<GpuWorkspace>()), pool_(PixelFormat::bgra), clearColor_(clearColor),
      sizeForCanvas_(std::move(sizeForCanvas)) {
    GpuContext::shared(); // made on the owner's thread, before any compositor thread needs it
    CompositeCanvas::Size canvas = CompositeCanvas::current();
    viewport_ = QRectF(0, 0, double(canvas.width), double(canvas.height));
    fitCanvas_ = QSizeF(double(canvas.width), double(canvas.height));
    ensureSize();
}

// Sizes below 2 become 2. sizeForCanvas_ stays empty, so for this compositor ensureSize only ever
// applies pending views and ignores canvas changes.
FrameCompositor::FrameCompositor(int width, int height, std::optional<QRectF> viewport, std::optional<QSizeF> fitCanvas,
                                 GpuColor clearColor)
    : width_(std::max(2, width)), height_(std::max(2, height)), workspace_(std::make_unique<GpuWorkspace>()),
      pool_(PixelFormat::bgra), clearColor_(clearColor) {
    GpuContext::shared();
    CompositeCanvas::Size canvas = CompositeCanvas::current();
    viewport_ = viewport.value_or(QRectF(0, 0, double(canvas.width), double(canvas.height)));
    fitCanvas_ = fitCanvas.value_or(QSizeF(double(canvas.width), double(canvas.height)));
}

FrameCompositor::~FrameCompositor() {
    releaseGpu();
}

// A workspace without GL never composed, so there is nothing to delete. Otherwise the context is
// made current, all three textures are handed back and the workspace is swapped for a fresh one.
// Zeroing outputW_/outputH_ makes the next begin create the output texture again.
void FrameCompositor::releaseGpu() {
    if (!workspace_->gl())
        return;
    GpuCurrentScope keep;
    workspace_->begin();
    std::vector<unsigned> names;
    for (unsigned texture : {output_, scratchA_, scratchB_})
        if (texture)
            names.push_back(texture);
    GpuContext::shared().releaseTextures(std::move(names));
    output_ = scratchA_ = scratchB_ = 0;
    outputW_ = outputH_ = 0;
    workspace_->release();
    workspace_ = std::make_unique<GpuWorkspace>();
}

std::uint64_t FrameCompositor::uploads() const {
    return workspace_->gl() ? workspace_->cache().uploads() : 0;
}

// Sizes are clamped to at least 2. The request is only stored; the next ensureSize (called by
// begin) takes it.
void FrameCompositor::setPendingView(int width, int height, QRectF viewport) {
    std::lock_guard guard(viewLock_);
    pendingView_ = PendingView{std::max(2, width), std::max(2, height), viewport};
}

// Scratch textures are made lazily at the current size by makeScratch, so dropping them on a size
// change makes the next dissolve or group create them at the new size.
void FrameCompositor::releaseScratch() {
    std::vector<unsigned> names;
    for (unsigned texture : {scratchA_, scratchB_})
        if (texture)
            names.push_back(texture);
    GpuContext::shared().releaseTextures(std::move(names));
    scratchA_ = scratchB_ = 0;
}

// A pending view is taken and cleared under the lock, so one set during a composition waits for
// the next begin. It wins over a canvas change. The canvas path runs only with a size rule and a
// new canvas version.
bool FrameCompositor::ensureSize() {
    std::optional<PendingView> pending;
    {
        std::lock_guard guard(viewLock_);
        pending = std::exchange(pendingView_, std::nullopt);
    }
    if (!pending) {
        if (!sizeForCanvas_)
            return false;
        CompositeCanvas::Size canvas = CompositeCanvas::current();
        if (canvas.version == canvasVersion_)
            return false;
        canvasVersion_ = canvas.version;
        auto [w, h] = sizeForCanvas_(int(canvas.width), int(canvas.height));
        width_ = std::max(2, w);
        height_ = std::max(2, h);
        viewport_ = QRectF(0, 0, double(canvas.width), double(canvas.height));
        fitCanvas_ = QSizeF(double(canvas.width), double(canvas.height));
        releaseScratch();
        return true;
    }
    // From the first applied view on, finish tags plain compositions with the viewport, for the
    // compositor's lifetime.
    tagsViewport_ = true;
    // A request identical to the current view changes nothing and returns false.
    if (pending->width == width_ && pending->height == height_ && pending->viewport == viewport_)
        return false;
    // A viewport-only change keeps the scratch textures; begin resizes the output texture by
    // comparing outputW_/outputH_.
    if (pending->width != width_ || pending->height != height_) {
        releaseScratch();
        width_ = pending->width;
        height_ = pending->height;
    }
    viewport_ = pending->viewport;
    return true;
}

// ---- Layer geometry --------------------------------------------------------------------------

std::optional<FrameCompositor::Placement> FrameCompositor::place(const LayerData &layer, bool autoFit, int fw, int fh,
                                                                 int outputWidth, int outputHeight, QRectF vp,
                                                                 QSizeF fit) {
    // Each side's crop is held to 0..0.95 and the visible fraction to at least 0.05. Crops of 0.9
    // left and 0.9 right give 1 - 1.8, raised to 0.05.
    if (fw < 1 || fh < 1 || vp.width() <= 0 || vp.height() <= 0)
        return std::nullopt;
    auto crop = [](double v) { return std::clamp(finiteOrZero(v), 0.0, 0.95); };
    Placement p{};
    p.cl = crop(layer.cropLeft);
    p.ct = crop(layer.cropTop);
    double cr = crop(layer.cropRight), cb = crop(layer.cropBottom);
    p.uw = std::max(1 - p.cl - cr, 0.05);
    p.uh = std::max(1 - p.ct - cb, 0.05);
    // Fits the visible part's aspect into fitCanvas, centred. A 1920x1080 frame in 1920x1080 has a
    // = 1.78; fitW/a = 1080 is not above 1080, so w 1920, h 1080. A 1080x1920 frame gives a =
    // 0.5625, so h 1080, w 607.5, x 656.25.
    if (autoFit) {
        double a = (p.uw * fw) / (p.uh * fh);
        double fitW = fit.width(), fitH = fit.height();
        if (fitW / a > fitH) {
            p.w = fitH * a;
            p.h = fitH;
        } else {
            p.w = fitW;
            p.h = fitW / a;
        }
        p.x = (fitW - p.w) / 2;
        p.y = (fitH - p.h) / 2;
    } else {
        p.x = layer.x;
        p.y = layer.y;
        p.w = layer.width;
        p.h = layer.height;
    }
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.w) || !std::isfinite(p.h))
        return std::nullopt;
    // sx and sy are output pixels per canvas pixel; a layer under one output pixel in either
    // direction is not drawn.
    double sx = outputWidth / vp.width(), sy = outputHeight / vp.height();
    if (p.w * sx < 1 || p.h * sy < 1)
        return std::nullopt;
    p.uniforms = LayerUniforms::fullQuad();
    toClip(p.uniforms, p.x, p.y, p.w, p.h, vp);
    p.uniforms.uv[0] = float(p.cl);
    p.uniforms.uv[1] = float(p.ct);
    p.uniforms.uv[2] = float(p.cl + p.uw);
    p.uniforms.uv[3] = float(p.ct + p.uh);
    // Nearest sampling when the drawn size is within half a pixel of the visible source pixels, so
    // a 1:1 layer is not blurred: uw 1, fw 1920, w 1920 at sx 1 differ by 0.
    p.nearest = std::abs(p.w * sx - p.uw * fw) < 0.5 && std::abs(p.h * sy - p.uh * fh) < 0.5;
    return p;
}

std::array<QRectF, 4> FrameCompositor::borderBars(const LayerData &layer, double sx, double sy) {
    double x = layer.x, y = layer.y, w = layer.width, h = layer.height;
    // Thickness is rounded to whole output pixels, at least one, then turned back into canvas
    // units and capped at half the layer. borderWidth 2.4 at sx 0.5 rounds 1.2 to 1, giving 2
    // canvas pixels.
    double tx = std::min(std::max(std::round(layer.borderWidth * sx), 1.0) / sx, std::max(1 / sx, w / 2));
    double ty = std::min(std::max(std::round(layer.borderWidth * sy), 1.0) / sy, std::max(1 / sy, h / 2));
    // Top and bottom bars span the full width; the side bars fit between them, so no corner is
    // covered twice.
    return {QRectF(x, y, w, ty), QRectF(x, y + h - ty, w, ty), QRectF(x, y + ty, tx, h - 2 * ty),
            QRectF(x + w - tx, y + ty, tx, h - 2 * ty)};
}

namespace {

HexColor::ARGB keyColour(const std::string &text) {
    // A colour text that does not parse keys on opaque green.
    return HexColor::parse(text).value_or(HexColor::ARGB{255, 0, 255, 0});
}

} // namespace

void FrameCompositor::configureKey(LayerUniforms &u, const LayerData &layer) {
    configureKey(u, layer, keyColour(layer.chromaColor));
}

void FrameCompositor::configureKey(LayerUniforms &u, const LayerData &layer, HexColor::ARGB key) {
    // Floors towards minus infinity; plain integer division would round negative sums towards
    // zero.
    auto floorDiv = [](int n) { return int(std::floor(n / 256.0)); };
    u.keyed = 1;
    // Key RGB to 8-bit Cb/Cr with integer coefficients over 256, offset 128. Pure green (0,255,0)
    // gives Cb 128 + floor(-73.7) = 54 and Cr 128 + floor(-93.6) = 34.
    u.keyCb = float(128 + floorDiv(112 * key.b - 38 * key.r - 74 * key.g));
    u.keyCr = float(128 + floorDiv(112 * key.r - 94 * key.g - 18 * key.b));
    double s = std::clamp(finiteOrZero(layer.chromaSimilarity), 0.0, 1.0);
    double m = std::clamp(finiteOrZero(layer.chromaSmoothness), 0.0, 1.0);
    // Thresholds on a 0..255 scale: similarity 0.4 and smoothness 0.1 give simSq 102² = 10404 and
    // hiSq 127.5² = 16256.25.
    u.simSq = float((255 * s) * (255 * s));
    u.hiSq = float((255 * (s + m)) * (255 * (s + m)));
    u.sim255 = float(255 * s);
    u.blend255 = float(255 * m);
    u.spill = layer.chromaSpill ? 1 : 0;
    // 1 when green is the largest channel (ties go to green), 2 when red beats blue, else 0.
    u.dominant = key.g >= key.r && key.g >= key.b ? 1 : key.r > key.b ? 2 : 0;
}

int FrameCompositor::matrix(const PixelBuffer &buffer, int height) {
    auto value = buffer.attachment(PixelBuffer::matrixKey);
    if (value && std::holds_alternative<std::string>(*value)) {
        const std::string &name = std::get<std::string>(*value);
        if (name == PixelBuffer::matrixBT601 || name == PixelBuffer::matrixSMPTE240M)
            return 0;
        if (name == PixelBuffer::matrixBT2020)
            return 2;
        return 1;
    }
    // Without an attachment, height decides: 720 lines give 1, 576 give 0.
    return height > 719 ? 1 : 0;
}

int FrameCompositor::drawCount(std::span<const LayerInput> inputs) {
    int count = 0;
    for (const LayerInput &input : inputs) {
        // The same skip tests as draw, with NaN opacity or gain rejected by the negated
        // comparisons. draw can still skip a counted layer (placement, texture), so the count is
        // an upper bound. drawGroup relies on it to choose a path.
        if (!input.layer.visible || !(input.layer.opacity > 0) || !(input.gain > 0) || !input.frame ||
            !input.frame->hasFrame())
            continue;
        count += input.layer.borderWidth > 0 && !input.autoFit ? 2 : 1;
    }
    return count;
}

std::optional<QRectF> FrameCompositor::viewport(const PixelBuffer &buffer) {
    auto value = buffer.attachment(viewportKey);
    if (!value || !std::holds_alternative<std::vector<double>>(*value))
        return std::nullopt;
    const auto &n = std::get<std::vector<double>>(*value);
    if (n.size() != 4)
        return std::nullopt;
    return QRectF(n[0], n[1], n[2], n[3]);
}

// ---- Drawing ---------------------------------------------------------------------------------

void FrameCompositor::draw(const LayerInput &input, Keep &keep, double gainScale, BlendMode blend) {
    // The gain is the group weight times the layer's own gain. NaN becomes 0, so the layer is not
    // drawn.
    double g = gainScale * input.gain;
    g = std::isnan(g) ? 0 : std::clamp(g, 0.0, 1.0);
    const LayerData &layer = input.layer;
    if (!layer.visible || !(layer.opacity > 0) || g <= 0 || !input.frame)
        return;
    std::optional<FrameSlot::Frame> frame = input.frame->read();
    if (!frame || frame->width < 1 || frame->height < 1)
        return;
    auto placed = place(layer, input.autoFit, frame->width, frame->height, width_, height_, viewport_, fitCanvas_);
    if (!placed)
        return;
    LayerUniforms u = placed->uniforms;
    // Layer opacity above 1 is capped before it scales the gain.
    u.opacity = float(g * std::min(layer.opacity, 1.0));
    u.hasAlpha = frame->hasAlpha ? 1 : 0;
    // Besides parsing, this stamps the layer as used in this composition, so finish keeps its
    // cache entry.
    const LayerColours &colours = coloursOf(layer);
    if (layer.chromaKey && layer.canChromaKey())
        configureKey(u, layer, colours.chroma);
    u.lumaKey = blend == BlendMode::lumaKey ? 1 : 0;

    const GpuContext &gpu = GpuContext::shared();
    unsigned sampler = placed->nearest ? gpu.nearestSampler : gpu.linearSampler;
    unsigned texture0 = 0, texture1 = 0;
    int row;
    GlFunctions *gl = workspace_->gl();
    // A GPU texture can be larger than its picture, so uv is scaled to the used part. A 1920-wide
    // picture in a 1936-wide texture gives su 0.9917. hapMax holds sampling half a texel inside
    // the picture's edge.
    if (frame->texture) {
        const GPUTexture &t = *frame->texture;
        double su = double(t.width) / t.textureWidth(), sv = double(t.height) / t.textureHeight();
        u.uv[0] = float(u.uv[0] * su);
        u.uv[2] = float(u.uv[2] * su);
        u.uv[1] = float(u.uv[1] * sv);
        u.uv[3] = float(u.uv[3] * sv);
        u.hapMax[0] = float((t.width - 0.5) / t.textureWidth());
        u.hapMax[1] = float((t.height - 0.5) / t.textureHeight());
        u.hapKind = std::int32_t(t.kind);
        // Waits on the GPU side for the upload fence before sampling; with timeout ignored it does
        // not block the CPU.
        if (t.uploadFence)
            gl->glWaitSync(static_cast<GLsync>(t.uploadFence), 0, GL_TIMEOUT_IGNORED);
        row = rowHAP;
        texture0 = t.color;
        // Without its own alpha texture the colour texture is bound to the second unit too, so
        // both units always hold a texture.
        texture1 = t.alpha ? t.alpha : t.color;
    } else if (frame->buffer) {
        const PixelBuffer &buffer = *frame->buffer;
        // CPU pictures are uploaded or found in the workspace cache; without textures the layer is
        // skipped.
        auto planes = workspace_->cache().textures(frame->buffer);
        if (!planes)
            return;
        texture0 = planes->texture[0];
        if (buffer.format() == PixelFormat::bgra) {
            row = rowBGRA;
        } else if (buffer.format() == PixelFormat::uyvy) {
            // UYVY is drawn as video range with no alpha; NV12 takes its range from the format.
            u.fullRange = 0;
            u.matrix = matrix(buffer, frame->height);
            u.hasAlpha = 0;
            row = rowUYVY;
        } else if (buffer.format() == PixelFormat::nv12Video || buffer.format() == PixelFormat::nv12Full) {
            u.fullRange = buffer.format() == PixelFormat::nv12Full ? 1 : 0;
            u.matrix = matrix(buffer, frame->height);
            u.hasAlpha = 0;
            texture1 = planes->texture[1];
            row = rowNV12;
        } else {
            return;
        }
    } else {
        return;
    }
    // The frame is held in keep until this composition's readback in finish, so its buffer or
    // texture outlives the draw.
    keep.push_back(*frame);
    workspace_->state().draw(gpu.layerPipelines[std::size_t(row)][std::size_t(columnOf(blend))], u, texture0, texture1,
                             sampler);
    if (layer.borderWidth > 0 && !input.autoFit)
        drawBorder(layer, colours.border, g, blend);
}

// One entry per layer id. Texts are parsed again only when they change, and lastUse lets finish
// drop entries of layers not drawn this time.
const FrameCompositor::LayerColours &FrameCompositor::coloursOf(const LayerData &layer) {
    auto [entry, added] = colours_.try_emplace(layer.id);
    LayerColours &colours = entry->second;
    if (added || colours.chromaText != layer.chromaColor) {
        colours.chromaText = layer.chromaColor;
        colours.chroma = keyColour(layer.chromaColor);
    }
    if (added || colours.borderText != layer.borderColor) {
        colours.borderText = layer.borderColor;
        colours.border = HexColor::parse(layer.borderColor);
    }
    colours.lastUse = flushCounter_;
    return colours;
}

void FrameCompositor::drawBorder(const LayerData &layer, std::optional<HexColor::ARGB> c, double gain,
                                 BlendMode blend) {
    // A border colour that does not parse, or has zero alpha, draws no border.
    if (!c || c->a == 0)
        return;
    // Strength is gain × opacity × colour alpha. Gain 1, opacity 0.5 and alpha 255 give 0.5, and a
    // red of 255 is then written as 0.5 (premultiplied).
    double strength = gain * std::clamp(finiteOrZero(layer.opacity), 0.0, 1.0) * c->a / 255.0;
    if (strength <= 0)
        return;
    double sx = width_ / viewport_.width(), sy = height_ / viewport_.height();
    if (!std::isfinite(layer.x) || !std::isfinite(layer.y) || !std::isfinite(layer.width) ||
        !std::isfinite(layer.height) || !std::isfinite(layer.borderWidth))
        return;
    const GpuPipeline &pipeline = GpuContext::shared().layerPipelines[rowSolid][std::size_t(columnOf(blend))];
    for (const QRectF &bar : borderBars(layer, sx, sy)) {
        LayerUniforms u = LayerUniforms::fullQuad();
        toClip(u, bar.x(), bar.y(), bar.width(), bar.height(), viewport_);
        u.color[0] = float(c->r / 255.0 * strength);
        u.color[1] = float(c->g / 255.0 * strength);
        u.color[2] = float(c->b / 255.0 * strength);
        u.color[3] = float(strength);
        workspace_->state().draw(pipeline, u);
    }
}

// A full-screen quad of zero colour with alpha `amount`, darkening everything already in the pass.
void FrameCompositor::drawBlack(double amount) {
    LayerUniforms u = LayerUniforms::fullQuad();
    u.color[3] = float(std::min(amount, 1.0));
    workspace_->state().draw(GpuContext::shared().solid, u);
}

// Textures already made are kept; true only when every requested texture exists at the current
// size.
bool FrameCompositor::makeScratch(bool both) {
    GlFunctions *gl = workspace_->gl();
    if (!scratchA_)
        scratchA_ = createColorTexture(gl, width_, height_);
    if (both && !scratchB_)
        scratchB_ = createColorTexture(gl, width_, height_);
    return scratchA_ && (!both || scratchB_);
}

void FrameCompositor::logScratchFailureOnce() {
    if (scratchFailureLogged.exchange(true))
        return;
    Log::write("app.log", "compositor: no GPU memory for the layer pictures (" + std::to_string(width_) + "x" +
                              std::to_string(height_) + "); layers drawn straight");
}

// ---- Compositions ----------------------------------------------------------------------------

bool FrameCompositor::begin(PixelBufferRef &buffer) {
    // Applied before taking a pool buffer, so buffer, output texture and scratch all use the new
    // size.
    ensureSize();
    buffer = pool_.get(width_, height_);
    if (!buffer || !workspace_->begin())
        return false;
    // When creation fails the stored size is zeroed, so the next begin tries again.
    if (!output_ || outputW_ != width_ || outputH_ != height_) {
        if (output_)
            GpuContext::shared().releaseTextures({output_});
        output_ = createColorTexture(workspace_->gl(), width_, height_);
        outputW_ = output_ ? width_ : 0;
        outputH_ = output_ ? height_ : 0;
        if (!output_)
            return false;
    }
    workspace_->cache().beginUse();
    return true;
}

// The pass is started only to bind the output for readback, without clearing it.
PixelBufferRef FrameCompositor::finish(PixelBufferRef buffer, bool tagViewport) {
    GpuRenderState &state = workspace_->state();
    state.beginTexturePass(output_, width_, height_, false);
    bool ok = state.readPixels(*buffer);
    // Layers this composition did not draw give up their parsed colours.
    std::erase_if(colours_, [&](const auto &entry) { return entry.second.lastUse != flushCounter_; });
    // The counter and the periodic cache flush advance even when readback fails.
    ++flushCounter_;
    if (flushCounter_ % flushEvery == 0)
        workspace_->cache().flush();
    if (!ok)
        return nullptr;
    // Only plain compositions are tagged, and only after a pending view was applied once.
    if (tagViewport && tagsViewport_)
        buffer->setAttachment(viewportKey,
                              std::vector<double>{viewport_.x(), viewport_.y(), viewport_.width(), viewport_.height()});
    return buffer;
}

PixelBufferRef FrameCompositor::compose(const std::vector<LayerInput> &layers, const std::vector<LayerInput> &incoming,
                                        double mix, double black) {
    mix = level(mix);
    black = level(black);
    GpuCurrentScope keepCurrent;
    PixelBufferRef buffer;
    if (!begin(buffer))
        return nullptr;
    GpuRenderState &state = workspace_->state();
    Keep keep;
    // Mix exactly 1 draws only `incoming`, and mix 0 only `layers`, so no scratch textures are
    // needed.
    if (mix <= 0 || mix >= 1) {
        state.beginTexturePass(output_, width_, height_, true, clearColor_);
        for (const LayerInput &input : mix >= 1 ? incoming : layers)
            draw(input, keep, 1, BlendMode::alpha);
    } else if (makeScratch(true)) {
        state.beginTexturePass(scratchA_, width_, height_, true, clearColor_);
        for (const LayerInput &input : layers)
            draw(input, keep, 1, BlendMode::alpha);
        state.beginTexturePass(scratchB_, width_, height_, true, clearColor_);
        for (const LayerInput &input : incoming)
            draw(input, keep, 1, BlendMode::alpha);
        state.beginTexturePass(output_, width_, height_, false);
        LayerUniforms u = LayerUniforms::fullQuad();
        u.mixValue = float(mix);
        // Nearest sampling is enough because the scratch pictures have the output's size.
        state.draw(GpuContext::shared().mix, u, scratchA_, scratchB_, GpuContext::shared().nearestSampler);
    } else {
        // Without the two dissolve pictures the incoming layers fade in over the outgoing ones.
        state.beginTexturePass(output_, width_, height_, true, clearColor_);
        for (const LayerInput &input : layers)
            draw(input, keep, 1, BlendMode::alpha);
        for (const LayerInput &input : incoming)
            draw(input, keep, mix, BlendMode::alpha);
    }
    if (black > 0)
        drawBlack(black);
    return finish(std::move(buffer), true);
}

PixelBufferRef FrameCompositor::compose(const std::vector<LayerInput> &layers, const std::vector<LayerGroup> &groups,
                                        double black) {
    black = level(black);
    GpuCurrentScope keepCurrent;
    PixelBufferRef buffer;
    if (!begin(buffer))
        return nullptr;
    Keep keep;
    workspace_->state().beginTexturePass(output_, width_, height_, true, clearColor_);
    // Groups are drawn in order, so a dim entry darkens only what earlier entries drew.
    for (const LayerGroup &group : groups) {
        if (group.kind == LayerGroupKind::dim) {
            double amount = std::clamp(finiteOrZero(group.opacity), 0.0, 1.0);
            if (amount > 0)
                drawBlack(amount);
        } else {
            drawGroup(group, layers, keep);
        }
    }
    if (black > 0)
        drawBlack(black);
    return finish(std::move(buffer), false);
}

void FrameCompositor::drawGroup(const LayerGroup &group, const std::vector<LayerInput> &layers, Keep &keep) {
    // Non-finite or non-positive group opacity draws nothing; above 1 it is capped.
    double o = finiteOrZero(group.opacity);
    if (o <= 0)
        return;
    o = std::min(o, 1.0);
    double q = FadeMath::quantize(finiteOrZero(group.mix));
    // Decided before clamping: mix 0 uses only outgoing layers, mix 1 only incoming.
    bool outgoingUsed = q<1, incomingUsed = q> 0;
    q = std::clamp(q, 0.0, 1.0);
    int n = int(layers.size());
    // Ranges are clamped to the layer list: with 5 layers, start 3 and count 4 give 3..5, and
    // start -2 gives 0.
    auto range = [n](int start, int count, bool used) {
        if (!used)
            return std::pair{0, 0};
        int a0 = std::min(n, std::max(start, 0));
        int a1 = std::min(n, a0 + std::max(count, 0));
        return std::pair{a0, a1};
    };
    auto [a0, a1] = range(group.start, group.count, outgoingUsed);
    auto [b0, b1] = range(group.inStart, group.inCount, incomingUsed);
    std::span<const LayerInput> outgoing(layers.data() + a0, std::size_t(a1 - a0));
    std::span<const LayerInput> incoming(layers.data() + b0, std::size_t(b1 - b0));
    int outDraws = drawCount(outgoing), inDraws = drawCount(incoming);
    if (outDraws == 0 && inDraws == 0)
        return;

    GpuRenderState &state = workspace_->state();
    bool single = outDraws == 0 || inDraws == 0;
    std::span<const LayerInput> side = outDraws > 0 ? outgoing : incoming;
    double w = outDraws > 0 ? 1 - q : q;
    // Drawing straight to the output is the same as isolating when one side makes one draw, or
    // when a fully weighted, opaque alpha group lies over the output. Otherwise overlapping layers
    // must first become one picture, so the group's opacity and blend act on it as a whole.
    if (single &&
        ((outDraws > 0 ? outDraws : inDraws) == 1 || (w >= 1 && o >= 0.999 && group.blend == BlendMode::alpha))) {
        for (const LayerInput &input : side)
            draw(input, keep, o * w, group.blend);
        return;
    }
    // Without scratch textures each layer is blended on its own with the group's weight.
    // Overlapping layers then show through one another.
    if (!makeScratch(!single)) {
        logScratchFailureOnce();
        for (const LayerInput &input : outgoing)
            draw(input, keep, o * (1 - q), group.blend);
        for (const LayerInput &input : incoming)
            draw(input, keep, o * q, group.blend);
        return;
    }
    // Cleared to transparent rather than clearColor_, so only the group's own content is blended
    // onto the output.
    state.beginTexturePass(scratchA_, width_, height_, true, {0, 0, 0, 0});
    for (const LayerInput &input : single ? side : outgoing)
        draw(input, keep, 1, BlendMode::alpha);
    if (!single) {
        state.beginTexturePass(scratchB_, width_, height_, true, {0, 0, 0, 0});
        for (const LayerInput &input : incoming)
            draw(input, keep, 1, BlendMode::alpha);
    }
    state.beginTexturePass(output_, width_, height_, false);
    LayerUniforms u = LayerUniforms::fullQuad();
    // With one side, mix 0 samples scratchA alone and opacity carries the side's weight. With both
    // sides the shader mixes by q and applies the group opacity.
    u.mixValue = float(single ? 0 : q);
    u.opacity = float(single ? o * w : o);
    u.lumaKey = group.blend == BlendMode::lumaKey ? 1 : 0;
    const GpuContext &gpu = GpuContext::shared();
    // With one side, scratchA is bound to both units.
    state.draw(gpu.groupBlendPipelines[std::size_t(columnOf(group.blend))], u, scratchA_,
               single ? scratchA_ : scratchB_, gpu.nearestSampler);
}

} // namespace dorv
