/*
 * Shows the newest presenter picture in a Qt OpenGL widget. A QTimer tick (`link_`) calls onFrame,
 * which compares the presenter's latest picture and the `needsRedraw_` flag with what was last
 * drawn; on no change it stops the timer, otherwise it keeps the picture in `lastDrawn_` and
 * schedules paintGL. paintGL clears the screen and draws exactly one of three things, in this
 * priority: the test card with its sweep bar, the picture cut into the screen layout's slices, or
 * the plain picture fitted into the view. Every setter marks a redraw and restarts a sleeping
 * tick. The GL objects (`state_`, `cache_`) live from initializeGL until releaseGl, which runs
 * when the context goes away or the view is destroyed.
 */
#include "SarvondelStudio/render/FrameView.h"

#include "DorvCore/util/Clock.h"
#include "SarvondelStudio/render/FrameCompositor.h"
#include "SarvondelStudio/render/GpuTextureCache.h"
#include "SarvondelStudio/render/ProgramCompositor.h"
#include "SarvondelStudio/render/ScreenRenderer.h"
#include "SarvondelStudio/render/ViewClock.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions_3_3_Core>
#include <QOpenGLVersionFunctionsFactory>
#include <QSurfaceFormat>

#include <algorithm>
#include <cmath>

namespace dorv {

FrameView::FrameView(QWidget *parent) : QOpenGLWidget(parent) {
    setFormat(viewSurfaceFormat());
    // Builds the process-wide GpuContext here, so its programs and samplers exist before the first
    // paintGL needs them.
    GpuContext::shared();
    // A precise timer keeps each tick close to the refresh interval instead of letting Qt coarsen
    // it.
    link_.setTimerType(Qt::PreciseTimer);
    connect(&link_, &QTimer::timeout, this, &FrameView::onFrame);
}

FrameView::~FrameView() {
    // Cancelled first so that a picture announcement can no longer call onFrame on a view that is
    // being torn down.
    pictureToken_.cancel();
    link_.stop();
    // The base class destroys the context after this object's members are gone: its last signal
    // must not reach releaseGl then.
    if (QOpenGLContext *gl = context())
        disconnect(gl, &QOpenGLContext::aboutToBeDestroyed, this, &FrameView::releaseGl);
    // Releases the GL objects while this object's members still exist.
    releaseGl();
}

void FrameView::releaseGl() {
    // May run twice, once from the context's signal and once from the destructor; the second call
    // finds nothing to release.
    if (!state_ && !cache_)
        return;
    // The objects are deleted in this widget's context, so that context must be current while they
    // go.
    makeCurrent();
    cache_.reset();
    state_.reset();
    doneCurrent();
}

void FrameView::initializeGL() {
    auto *gl = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_3_3_Core>(context());
    // Without 3.3 core functions, `state_` stays null and paintGL draws nothing.
    if (!gl || !gl->initializeOpenGLFunctions())
        return;
    state_ = std::make_unique<GpuRenderState>(gl);
    cache_ = std::make_unique<GpuTextureCache>(gl);
    // A context that goes away (the widget moves to another window) takes its objects with it.
    connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, &FrameView::releaseGl, Qt::UniqueConnection);
}

void FrameView::markForRedraw() {
    needsRedraw_ = true;
    wake();
}

void FrameView::wake() {
    // A hidden view never ticks; showEvent starts the clock again.
    if (isVisible() && !link_.isActive())
        link_.start(refreshInterval(this));
}

void FrameView::setPresenter(std::shared_ptr<FramePresenter> presenter) {
    // Drops the old presenter's subscription before the swap, so its pictures stop driving this
    // view.
    pictureToken_.cancel();
    presenter_ = std::move(presenter);
    // Clearing the last picture makes the next onFrame see a change even when the new presenter
    // shows the same buffer.
    lastDrawn_ = nullptr;
    if (presenter_)
        pictureToken_ = wakeOnPicture(*presenter_, this, [this] {
            // Checks the new picture at once, then restarts a tick that may have gone to sleep.
            onFrame();
            wake();
        });
    markForRedraw();
}

void FrameView::setBrightness(float brightness) {
    brightness_ = brightness;
    markForRedraw();
}

void FrameView::setScreenLayout(std::shared_ptr<const ScreenLayout> layout) {
    screenLayout_ = std::move(layout);
    // A cached plan without a layout is dropped; drawLayout rebuilds it anyway when the layout
    // pointer changes.
    if (!screenLayout_)
        plan_.reset();
    markForRedraw();
}

void FrameView::setPart(std::optional<FramePart> part) {
    part_ = part;
    markForRedraw();
}

void FrameView::setPlaceFrame(std::function<QRectF(const QRectF &)> placeFrame) {
    placeFrame_ = std::move(placeFrame);
    markForRedraw();
}

void FrameView::setTestCard(PixelBufferRef card, SweepRule sweep) {
    sweep_ = std::move(sweep);
    // The same card object keeps `cardSince_`, so its sweep bar goes on where it was; only the
    // rule is replaced.
    if (card == testCard_)
        return;
    testCard_ = std::move(card);
    cardSince_ = Clock::seconds();
    markForRedraw();
}

void FrameView::setClearColor(GpuColor color) {
    clearColor_ = color;
    QPalette p = palette();
    // Keeps the widget's window colour in step with the GL clear colour.
    p.setColor(QPalette::Window, QColor::fromRgbF(color.r, color.g, color.b, color.a));
    setPalette(p);
    markForRedraw();
}

void FrameView::resizeGL(int, int) {
    markForRedraw();
}

void FrameView::showEvent(QShowEvent *event) {
    QOpenGLWidget::showEvent(event);
    // Starts the clock unconditionally; the wake in markForRedraw then sees it running and does
    // nothing.
    link_.start(refreshInterval(this));
    markForRedraw();
}

void FrameView::hideEvent(QHideEvent *event) {
    link_.stop();
    QOpenGLWidget::hideEvent(event);
}

void FrameView::onFrame() {
    PixelBufferRef picture = presenter_ ? presenter_->latest().picture : nullptr;
    // A card keeps the clock running, because its sweep bar moves even when no picture changes.
    if (!testCard_ && !needsRedraw_ && picture == lastDrawn_) {
        // Nothing moves: no tick until another picture or a property change wakes the view.
        link_.stop();
        return;
    }
    needsRedraw_ = false;
    // paintGL draws this stored picture, so what is drawn is the same buffer that was compared
    // here.
    lastDrawn_ = std::move(picture);
    update();
}

FrameView::Placement FrameView::plainPlacement(QSizeF drawable, QSize picture, std::optional<FramePart> part,
                                               double scale, std::optional<QRectF> placedRect) {
    // Example: a part of 400x300 points at scale 2 gives an 800x600 box; a 1920x1080 picture gets
    // fit = min(800/1920, 600/1080) ≈ 0.4167, which gives 800x450.
    QSizeF box = part ? QSizeF(part->width * scale, part->height * scale) : drawable;
    QPointF offset = part ? QPointF(part->x * scale, part->y * scale) : QPointF(0, 0);
    double fit = std::min(box.width() / picture.width(), box.height() / picture.height());
    QSizeF size(picture.width() * fit, picture.height() * fit);
    // The picture is centred in the box (800x450 lands at y = 75), then shifted by the part's
    // offset so that the view shows the window starting at that offset.
    QRectF rect(QPointF((box.width() - size.width()) / 2, (box.height() - size.height()) / 2) - offset, size);
    if (placedRect) {
        // A placed rectangle in points replaces the centred one; the fit is taken from its width
        // alone.
        rect = QRectF(placedRect->x() * scale, placedRect->y() * scale, placedRect->width() * scale,
                      placedRect->height() * scale);
        fit = rect.width() / picture.width();
    }
    // Nearest sampling is used only for a part zoomed in at least 2x, so pixels stay sharp instead
    // of blurring.
    return {rect, fit, fit >= 2 && part.has_value()};
}

void FrameView::paintGL() {
    if (!state_ || width() <= 1 || height() <= 1)
        return;
    double scale = devicePixelRatioF();
    // The drawable size in pixels, at least 1: for example, 801 points at scale 1.25 round to 1001
    // pixels.
    int w = std::max(1, int(std::lround(width() * scale))), h = std::max(1, int(std::lround(height() * scale)));
    GlFunctions *gl = state_->gl();
    // Deletes GL objects that other threads queued because they had no sharing context current;
    // this context shares with the root.
    GpuContext::shared().collectGarbage(gl);
    bool black = screenLayout_ || testCard_;
    state_->beginScreenPass(defaultFramebufferObject(), w, h, true, black ? GpuColor{0, 0, 0, 1} : clearColor_);
    cache_->beginUse();
    const PixelBufferRef &picture = lastDrawn_;
    if (testCard_)
        drawCard(w, h);
    else if (screenLayout_ && picture)
        drawLayout(picture, w, h);
    else if (picture)
        drawPlain(picture, w, h);
    // Counts every paint that got this far, including ones that only cleared the screen.
    ++draws_;
}

void FrameView::drawCard(int w, int h) {
    const GpuContext &gpu = GpuContext::shared();
    if (auto planes = cache_->textures(testCard_)) {
        // A null layout gives a plan that simply fits the card into the drawable.
        ScreenPlan plan = SliceMath::plan(nullptr, testCard_->width(), testCard_->height(), w, h);
        ScreenRenderer::encodeDraws(*state_, plan, planes->texture[0], planes->width[0], planes->height[0],
                                    testCard_->width(), testCard_->height(), brightness_);
    }
    if (!sweep_ || w < 1 || h < 1)
        return;
    auto [x, barWidth] = sweep_(w, Clock::seconds() - cardSince_);
    if (barWidth <= 0)
        return;
    LayerUniforms u = LayerUniforms::fullQuad();
    u.color[0] = u.color[1] = u.color[2] = u.color[3] = 1;
    // Pixels map to clip space, with 0 going to -1 and w to 1: for w = 1000, x = 250 and a width
    // of 100, the bar spans -0.5 to -0.3; its right end is clamped at w.
    u.dst[0] = float(2.0 * x / w - 1);
    u.dst[2] = float(2.0 * std::min(x + barWidth, w) / w - 1);
    state_->draw(gpu.solid, u);
}

void FrameView::drawLayout(const PixelBufferRef &picture, int w, int h) {
    auto planes = cache_->textures(picture);
    if (!planes)
        return;
    double scale = devicePixelRatioF();
    int fw = planes->width[0], fh = planes->height[0];
    int vw = w, vh = h;
    if (part_) {
        // With a part, the slices are planned for the larger virtual view, in pixels, rather than
        // for the drawable.
        vw = std::max(1, int(std::round(scale * part_->width)));
        vh = std::max(1, int(std::round(scale * part_->height)));
    }
    // The plan is rebuilt only when the layout object, the texture size or the virtual view size
    // changes.
    if (!plan_ || plan_->layout != screenLayout_.get() || plan_->fw != fw || plan_->fh != fh || plan_->vw != vw ||
        plan_->vh != vh)
        plan_ = CachedPlan{screenLayout_.get(), fw, fh, vw, vh, SliceMath::plan(screenLayout_.get(), fw, fh, vw, vh)};
    std::optional<QRectF> window;
    if (part_)
        window = QRectF(scale * part_->x, scale * part_->y, w, h);
    ScreenRenderer::encodeDraws(*state_, plan_->plan, planes->texture[0], fw, fh, fw, fh, brightness_, window);
}

void FrameView::drawPlain(const PixelBufferRef &picture, int w, int h) {
    auto planes = cache_->textures(picture);
    // Only BGRA pictures are drawn plainly; other formats leave the cleared screen.
    if (!planes || picture->format() != PixelFormat::bgra)
        return;
    double scale = devicePixelRatioF();
    std::optional<QRectF> placed;
    // placeFrame is used only when the picture carries a viewport.
    if (placeFrame_)
        if (auto viewport = FrameCompositor::viewport(*picture))
            placed = placeFrame_(*viewport);
    Placement p = plainPlacement(QSizeF(w, h), QSize(picture->width(), picture->height()), part_, scale, placed);
    LayerUniforms u = LayerUniforms::fullQuad();
    u.dst[0] = float(2 * p.rect.left() / w - 1);
    // The top-left pixel origin becomes GL's bottom-up y: for h = 600, top 75 maps to 0.75.
    u.dst[1] = float(1 - 2 * p.rect.top() / h);
    u.dst[2] = float(2 * p.rect.right() / w - 1);
    u.dst[3] = float(1 - 2 * p.rect.bottom() / h);
    // Brightness is passed as opacity to the present shader.
    u.opacity = brightness_;
    const GpuContext &gpu = GpuContext::shared();
    state_->draw(gpu.present, u, planes->texture[0], 0, p.nearest ? gpu.nearestSampler : gpu.linearSampler);
}

} // namespace dorv
