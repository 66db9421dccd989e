/*
 * Draws a Led3DScene in an OpenGL 3.3 core widget, using the camera of a shared Led3DViewState and
 * putting the latest picture of a FramePresenter on the screens. A precise timer (link_) ticks at
 * the display's refresh interval and calls onFrame. onFrame asks for a repaint only when a redraw
 * was marked, a new picture arrived or the LED blink flipped, and otherwise stops the timer; a
 * single-shot timer (blink_) then wakes it at the next blink boundary. paintGL shrinks the picture
 * into a mipmapped texture, draws the scene into a 4-sample offscreen framebuffer and copies the
 * result to the widget. Mouse, wheel and pinch input move the camera, notify the state and mark a
 * redraw.
 */
#include "SarvondelStudio/led3dview/views/Led3DView.h"

#include "DorvCore/led3d/Led3DLook.h"
#include "DorvCore/led3d/Led3DScene.h"
#include "DorvCore/model/SliceMath.h"
#include "DorvCore/util/Clock.h"
#include "SarvondelStudio/led3dview/Led3DPipelines.h"
#include "SarvondelStudio/led3dview/Led3DViewState.h"
#include "SarvondelStudio/render/GpuContext.h"
#include "SarvondelStudio/render/GpuTextureCache.h"
#include "SarvondelStudio/render/ProgramCompositor.h"
#include "SarvondelStudio/render/ScreenRenderer.h"
#include "SarvondelStudio/render/ViewClock.h"

#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QOpenGLContext>
#include <QOpenGLFunctions_3_3_Core>
#include <QOpenGLVersionFunctionsFactory>
#include <QSurfaceFormat>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace dorv {

namespace {

GlFunctions *functionsOf(QOpenGLContext *context) {
    return context ? QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_3_3_Core>(context) : nullptr;
}

void setColor(Led3DUniforms &u, const Led3DColor &color) {
    u.color[0] = float(color.r);
    u.color[1] = float(color.g);
    u.color[2] = float(color.b);
    u.color[3] = 1;
}

} // namespace

Led3DView::Led3DView(QWidget *parent) : QOpenGLWidget(parent) {
    setFormat(viewSurfaceFormat());
    GpuContext::shared();
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor::fromRgbF(float(Led3DLook::background.r), float(Led3DLook::background.g),
                                                  float(Led3DLook::background.b)));
    setPalette(p);
    // Without tracking, move events arrive only while a button is held, which is when
    // mouseMoveEvent has a lastPoint_ to work from.
    setMouseTracking(false);
    link_.setTimerType(Qt::PreciseTimer);
    connect(&link_, &QTimer::timeout, this, &Led3DView::onFrame);
    blink_.setSingleShot(true);
    blink_.setTimerType(Qt::PreciseTimer);
    // The blink timer fires once; onFrame decides whether the phase really changed, and wake
    // restarts the tick.
    connect(&blink_, &QTimer::timeout, this, [this] {
        onFrame();
        wake();
    });
}

Led3DView::~Led3DView() {
    pictureToken_.cancel();
    link_.stop();
    blink_.stop();
    // Disconnects first so a later teardown of the context can't call releaseGl on this widget
    // while it is being destroyed; the direct call below frees the objects now.
    if (QOpenGLContext *gl = context())
        disconnect(gl, &QOpenGLContext::aboutToBeDestroyed, this, &Led3DView::releaseGl);
    releaseGl();
}

void Led3DView::releaseGl() {
    // Nothing to free if initializeGL failed or the objects are already gone, so a second call
    // does nothing.
    if (!glReady_)
        return;
    // The GL objects belong to this widget's context, so it must be current while the buffers,
    // cache, render state and named objects are deleted.
    makeCurrent();
    GlFunctions *gl = functionsOf(context());
    buffers_.reset();
    cache_.reset();
    renderState_.reset();
    if (gl) {
        gl->glDeleteFramebuffers(1, &msaaFbo_);
        gl->glDeleteRenderbuffers(1, &msaaColor_);
        gl->glDeleteRenderbuffers(1, &msaaDepth_);
        gl->glDeleteTextures(1, &picture_);
        gl->glDeleteBuffers(1, &ubo_);
    }
    msaaFbo_ = msaaColor_ = msaaDepth_ = picture_ = ubo_ = 0;
    // Zeroed names and sizes make ensureTargets and reducePicture allocate afresh after a new
    // initializeGL.
    targetW_ = targetH_ = pictureW_ = pictureH_ = 0;
    glReady_ = false;
    doneCurrent();
}

void Led3DView::initializeGL() {
    GlFunctions *gl = functionsOf(context());
    // Without 3.3 core functions, glReady_ stays false and paintGL returns at once.
    if (!gl || !gl->initializeOpenGLFunctions())
        return;
    renderState_ = std::make_unique<GpuRenderState>(gl);
    cache_ = std::make_unique<GpuTextureCache>(gl);
    gl->glGenBuffers(1, &ubo_);
    glReady_ = true;
    Led3DPipelines::shared(gl);
    // A context that goes away (the widget moves to another window) takes its objects with it.
    connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, &Led3DView::releaseGl, Qt::UniqueConnection);
}

// MARK: inputs

void Led3DView::setPresenter(std::shared_ptr<FramePresenter> presenter) {
    pictureToken_.cancel();
    presenter_ = std::move(presenter);
    // Clearing lastDrawn_ makes the next onFrame treat the new presenter's picture as new.
    lastDrawn_ = nullptr;
    if (presenter_)
        pictureToken_ = wakeOnPicture(*presenter_, this, [this] {
            onFrame();
            wake();
        });
    markForRedraw();
}

void Led3DView::setState(std::shared_ptr<Led3DViewState> state) {
    state_ = std::move(state);
    markForRedraw();
}

void Led3DView::setScene(std::shared_ptr<const Led3DScene> scene) {
    // The same scene keeps its GPU buffers and its camera.
    if (scene == scene_)
        return;
    scene_ = std::move(scene);
    // The buffers were built for the old scene; they are freed with the context current and built
    // again lazily in paintGL.
    if (buffers_) {
        makeCurrent();
        buffers_.reset();
        doneCurrent();
    }
    if (scene_ && state_) {
        // The camera is fitted to the new scene; first_ is true only for the first scene this view
        // shows.
        state_->camera.show(*scene_, first_);
        first_ = false;
        state_->cameraChanged();
    }
    markForRedraw();
}

void Led3DView::markForRedraw() {
    needsRedraw_ = true;
    wake();
}

void Led3DView::wake() {
    // A hidden view doesn't tick; showEvent starts the timer again.
    if (isVisible() && !link_.isActive())
        link_.start(refreshInterval(this));
}

void Led3DView::resizeGL(int, int) {
    markForRedraw();
}

void Led3DView::showEvent(QShowEvent *event) {
    QOpenGLWidget::showEvent(event);
    link_.start(refreshInterval(this));
    markForRedraw();
}

void Led3DView::hideEvent(QHideEvent *event) {
    link_.stop();
    blink_.stop();
    QOpenGLWidget::hideEvent(event);
}

bool Led3DView::hasLitLeds() const {
    return scene_ && scene_->part(Led3DMaterial::ledOn);
}

void Led3DView::onFrame() {
    PixelBufferRef picture = presenter_ ? presenter_->latest().picture : nullptr;
    // A blink counts only when the scene has lit LEDs and the lit phase for the current time
    // differs from the one paintGL drew last.
    const bool blinked = hasLitLeds() && Led3DLook::ledLit(Clock::seconds()) != ledLit_;
    if (!needsRedraw_ && !blinked && picture == lastDrawn_) {
        // Nothing moves: no tick until a picture, the blink or a change wakes the view. A blink timer that
        // fired a moment early tries again.
        link_.stop();
        if (!blink_.isActive())
            scheduleBlink();
        return;
    }
    needsRedraw_ = false;
    lastDrawn_ = std::move(picture);
    // The drawing itself happens in paintGL once Qt handles the update.
    update();
}

void Led3DView::scheduleBlink() {
    // A scene without lit LEDs, or a hidden view, needs no blink wake-up.
    if (!hasLitLeds() || !isVisible())
        return;
    const double now = Clock::seconds();
    // Next multiple of half a second: at now = 10.3, floor(20.6) + 1 = 21, so next = 10.5 and the
    // timer waits ceil(200) + 1 = 201 ms; the extra millisecond and the floor of 1 ms lean toward
    // firing just after the boundary.
    const double next = (std::floor(2 * now) + 1) / 2;
    blink_.start(std::max(1, int(std::ceil((next - now) * 1000)) + 1));
}

// MARK: mouse

void Led3DView::cameraMoved() {
    // Every camera change goes through here, so listeners of the state learn of it and the next
    // tick repaints.
    state_->cameraChanged();
    markForRedraw();
}

void Led3DView::mousePressEvent(QMouseEvent *event) {
    if (!state_)
        return;
    lastPoint_ = event->position();
    // Any button other than the left one, or the left one with shift, makes this drag pan instead
    // of orbit.
    panning_ = event->button() != Qt::LeftButton || (event->modifiers() & Qt::ShiftModifier);
}

void Led3DView::mouseDoubleClickEvent(QMouseEvent *event) {
    if (!state_)
        return;
    // A double click of another button just starts a drag, as a press would.
    if (event->button() != Qt::LeftButton) {
        mousePressEvent(event);
        return;
    }
    // The left double click resets the camera and ends the drag, so moves do nothing until the
    // next press.
    lastPoint_.reset();
    state_->camera.reset();
    cameraMoved();
}

void Led3DView::mouseMoveEvent(QMouseEvent *event) {
    if (!state_ || !lastPoint_)
        return;
    const QPointF point = event->position();
    const QPointF delta = point - *lastPoint_;
    lastPoint_ = point;
    if (delta.isNull())
        return;
    // Shift pressed during a drag also pans; pan and drag are given the widget's height in logical
    // pixels.
    if (panning_ || (event->modifiers() & Qt::ShiftModifier))
        state_->camera.pan(delta.x(), delta.y(), height());
    else
        state_->camera.drag(delta.x(), delta.y(), height());
    cameraMoved();
}

void Led3DView::mouseReleaseEvent(QMouseEvent *) {
    lastPoint_.reset();
}

void Led3DView::wheelEvent(QWheelEvent *event) {
    if (!state_)
        return;
    // A precise pixel delta pans. Only a wheel without one zooms: one notch of +120 gives a factor
    // of exp(-0.15), about 0.86, and -120 gives about 1.16.
    const QPoint pixels = event->pixelDelta();
    if (!pixels.isNull())
        state_->camera.pan(pixels.x(), pixels.y(), height()); // a trackpad's precise scroll
    else
        state_->camera.zoom(std::exp(-0.15 * event->angleDelta().y() / 120.0));
    cameraMoved();
    event->accept();
}

bool Led3DView::event(QEvent *event) {
    if (event->type() == QEvent::NativeGesture && state_) {
        auto *gesture = static_cast<QNativeGestureEvent *>(event);
        // Only the pinch gesture is handled here, zooming by exp(-value); every other event goes
        // to the base class.
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            state_->camera.zoom(std::exp(-gesture->value()));
            cameraMoved();
            return true;
        }
    }
    return QOpenGLWidget::event(event);
}

// MARK: drawing

QSize Led3DView::reducedSize(int width, int height) {
    // Scales the longer side down to at most 2048 and keeps both sides at least 1: 3840×1080 gives
    // s = 2048/3840, about 0.533, and so 2048×576, while 1280×720 stays as it is.
    const double s = std::min(2048.0 / std::max({width, height, 1}), 1.0);
    return {std::max(int(std::round(s * width)), 1), std::max(int(std::round(s * height)), 1)};
}

bool Led3DView::ensureTargets(int w, int h) {
    // The targets are kept while the size matches; any other size rebuilds all three objects.
    if (msaaFbo_ && targetW_ == w && targetH_ == h)
        return true;
    GlFunctions *gl = functionsOf(context());
    gl->glDeleteFramebuffers(1, &msaaFbo_);
    gl->glDeleteRenderbuffers(1, &msaaColor_);
    gl->glDeleteRenderbuffers(1, &msaaDepth_);
    msaaFbo_ = msaaColor_ = msaaDepth_ = 0;
    // The sizes stay zero until the framebuffer is complete, so a failed build is tried again on
    // the next paint.
    targetW_ = targetH_ = 0;
    gl->glGenFramebuffers(1, &msaaFbo_);
    gl->glGenRenderbuffers(1, &msaaColor_);
    gl->glGenRenderbuffers(1, &msaaDepth_);
    gl->glBindFramebuffer(GL_FRAMEBUFFER, msaaFbo_);
    // Drains earlier errors so that the check below sees only errors from the storage and
    // attachment calls.
    while (gl->glGetError() != GL_NO_ERROR) {
    }
    gl->glBindRenderbuffer(GL_RENDERBUFFER, msaaColor_);
    gl->glRenderbufferStorageMultisample(GL_RENDERBUFFER, 4, GL_RGBA8, w, h);
    gl->glBindRenderbuffer(GL_RENDERBUFFER, msaaDepth_);
    gl->glRenderbufferStorageMultisample(GL_RENDERBUFFER, 4, GL_DEPTH_COMPONENT32F, w, h);
    gl->glBindRenderbuffer(GL_RENDERBUFFER, 0);
    gl->glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, msaaColor_);
    gl->glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, msaaDepth_);
    const bool complete =
        gl->glGetError() == GL_NO_ERROR && gl->glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    // The widget's own framebuffer is bound again whether or not the build succeeded.
    gl->glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebufferObject());
    if (!complete)
        return false;
    targetW_ = w;
    targetH_ = h;
    return true;
}

void Led3DView::reducePicture(const PixelBufferRef &frame) {
    GlFunctions *gl = functionsOf(context());
    cache_->beginUse();
    // Only BGRA frames reach the screens; any other format, or no textures from the cache, leaves
    // the size at zero, and drawScene then samples the black texture.
    auto planes = frame->format() == PixelFormat::bgra ? cache_->textures(frame) : std::nullopt;
    if (!planes) {
        pictureW_ = pictureH_ = 0;
        return;
    }
    const QSize size = reducedSize(frame->width(), frame->height());
    // Levels of the full mip chain: for 2048×576 this is 1 + floor(log2 2048) = 12.
    const int levels = 1 + int(std::floor(std::log2(std::max(size.width(), size.height()))));
    // The texture is allocated again only when the reduced size changes; frames of the same size
    // reuse it.
    if (!picture_ || size.width() != pictureW_ || size.height() != pictureH_) {
        gl->glDeleteTextures(1, &picture_);
        picture_ = 0;
        pictureW_ = pictureH_ = 0;
        gl->glGenTextures(1, &picture_);
        gl->glBindTexture(GL_TEXTURE_2D, picture_);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, levels - 1);
        while (gl->glGetError() != GL_NO_ERROR) {
        }
        gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, size.width(), size.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                         nullptr);
        if (levels > 1)
            gl->glGenerateMipmap(GL_TEXTURE_2D); // makes room for every level
        gl->glBindTexture(GL_TEXTURE_2D, 0);
        // On failure the texture is deleted and pictureW_ stays zero, so this frame shows black
        // and the next paint tries again.
        if (gl->glGetError() != GL_NO_ERROR) {
            gl->glDeleteTextures(1, &picture_);
            picture_ = 0;
            return;
        }
    }
    // Drawn top-down: the picture's top row is row 0, where v = 0 samples.
    renderState_->beginTexturePass(picture_, size.width(), size.height(), true, GpuColor{0, 0, 0, 1});
    // Plans the full frame onto the reduced size, then draws it from the frame's first plane
    // texture.
    const ScreenPlan plan = SliceMath::plan(nullptr, frame->width(), frame->height(), size.width(), size.height());
    ScreenRenderer::encodeDraws(*renderState_, plan, planes->texture[0], planes->width[0], planes->height[0],
                                frame->width(), frame->height(), 1.0f);
    // With level 0 now drawn, the smaller levels are computed from it for screens seen from far
    // away.
    if (levels > 1) {
        gl->glBindTexture(GL_TEXTURE_2D, picture_);
        gl->glGenerateMipmap(GL_TEXTURE_2D);
        gl->glBindTexture(GL_TEXTURE_2D, 0);
    }
    // The size is set last, so it is nonzero only after a successful draw.
    pictureW_ = size.width();
    pictureH_ = size.height();
}

void Led3DView::paintGL() {
    // A widget 1 pixel or less in either direction is not drawn at all.
    if (!glReady_ || width() <= 1 || height() <= 1)
        return;
    GlFunctions *gl = functionsOf(context());
    const double scale = devicePixelRatioF();
    // Target sizes are in device pixels: 800×600 at a ratio of 2 gives 1600×1200.
    const int w = std::max(1, int(std::lround(width() * scale))), h = std::max(1, int(std::lround(height() * scale)));
    GpuContext::shared().collectGarbage(gl);
    const Led3DPipelines *pipelines = Led3DPipelines::shared(gl);
    // The lit phase is read once per paint; drawScene uses it and the next onFrame compares
    // against it.
    ledLit_ = Led3DLook::ledLit(Clock::seconds());
    auto clearOnly = [&] {
        gl->glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebufferObject());
        gl->glViewport(0, 0, w, h);
        gl->glClearColor(float(Led3DLook::background.r), float(Led3DLook::background.g), float(Led3DLook::background.b),
                         1);
        gl->glClear(GL_COLOR_BUFFER_BIT);
    };
    // Without a scene, camera state, pipelines or an offscreen target, the widget is only cleared
    // to the background colour.
    if (!scene_ || !state_ || !pipelines || !ensureTargets(w, h)) {
        clearOnly();
        return;
    }
    if (!buffers_)
        buffers_ = std::make_unique<Led3DBuffers>(gl, *scene_);
    // A redraw for the camera or the blink keeps the picture reduced from the same frame.
    if (!lastDrawn_)
        pictureW_ = pictureH_ = 0;
    else if (lastDrawn_ != reduced_ || pictureW_ == 0)
        reducePicture(lastDrawn_);
    reduced_ = lastDrawn_;
    drawScene(w, h);
    // The 4-sample target is resolved into the widget's framebuffer; both have the same size, so
    // nearest filtering copies pixels one to one.
    gl->glBindFramebuffer(GL_READ_FRAMEBUFFER, msaaFbo_);
    gl->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, defaultFramebufferObject());
    gl->glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    gl->glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebufferObject());
    ++draws_;
    // Each paint arms the blink timer for the next boundary while lit LEDs are shown.
    scheduleBlink();
}

void Led3DView::drawScene(int w, int h) {
    GlFunctions *gl = functionsOf(context());
    const Led3DPipelines &pipelines = *Led3DPipelines::shared(gl);
    const Led3DCamera &camera = state_->camera;
    gl->glBindFramebuffer(GL_FRAMEBUFFER, msaaFbo_);
    gl->glViewport(0, 0, w, h);
    gl->glDisable(GL_SCISSOR_TEST);
    gl->glDisable(GL_CULL_FACE);
    gl->glDepthMask(GL_TRUE);
    gl->glClearColor(float(Led3DLook::background.r), float(Led3DLook::background.g), float(Led3DLook::background.b), 1);
    gl->glClearDepth(1);
    gl->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    Led3DUniforms u{};
    // The aspect ratio is width over height in device pixels, with the height kept at least 1.
    const auto mvp = Led3DPipelines::matrix(camera, double(w) / std::max(h, 1));
    std::copy(mvp.begin(), mvp.end(), u.mvp);
    const Led3DVec key = Led3DLook::keyLight(), back = Led3DLook::backLight();
    const float keys[4] = {float(key.x), float(key.y), float(key.z), 0};
    const float backs[4] = {float(back.x), float(back.y), float(back.z), 0};
    std::copy(keys, keys + 4, u.key);
    std::copy(backs, backs + 4, u.back);
    // The uniform block sits on binding point 1; setUniforms uploads it again before each draw
    // because the colour differs per part.
    gl->glBindBuffer(GL_UNIFORM_BUFFER, ubo_);
    gl->glBindBufferBase(GL_UNIFORM_BUFFER, 1, ubo_);
    auto setUniforms = [&](const Led3DColor &color) {
        setColor(u, color);
        gl->glBufferData(GL_UNIFORM_BUFFER, sizeof u, &u, GL_STREAM_DRAW);
    };
    auto drawPart = [&](const Led3DBuffers::Part &part, unsigned program, const Led3DColor &color) {
        setUniforms(color);
        pipelines.use(gl, program);
        gl->glBindVertexArray(part.vao);
        gl->glDrawElements(GL_TRIANGLES, part.indexCount, GL_UNSIGNED_INT, nullptr);
    };
    auto colorOf = [](Led3DMaterial material) { return Led3DLook::display(Led3DLook::linear(material)); };

    // The floor and the grid go first, in the flat depth mode, before the depth-tested parts.
    Led3DPipelines::useDepth(gl, Led3DPipelines::Depth::flat);
    if (const auto *floor = buffers_->part(Led3DMaterial::floor))
        drawPart(*floor, pipelines.lit, colorOf(Led3DMaterial::floor));
    if (buffers_->grid()) {
        setUniforms(Led3DLook::display(Led3DLook::grid));
        pipelines.use(gl, pipelines.lit);
        gl->glBindVertexArray(buffers_->gridVao());
        gl->glDrawArrays(GL_LINES, 0, buffers_->gridCount());
    }

    Led3DPipelines::useDepth(gl, Led3DPipelines::Depth::depth);
    const bool hidePerson = camera.hidesPerson();
    // Until a picture has been reduced, the picture parts show the pipelines' black texture.
    const unsigned pictureTexture = pictureW_ > 0 ? picture_ : pipelines.black;
    for (const Led3DBuffers::Part &part : buffers_->parts()) {
        const Led3DMaterial m = part.material;
        // The floor is already drawn and the glow comes last; person parts are skipped while the
        // camera hides the person, and lit LEDs are skipped during the off phase.
        if (m == Led3DMaterial::ledGlow || m == Led3DMaterial::floor || (hidePerson && Led3DMaterials::isPerson(m)) ||
            (m == Led3DMaterial::ledOn && !ledLit_))
            continue;
        if (m == Led3DMaterial::picture) {
            gl->glActiveTexture(GL_TEXTURE0);
            gl->glBindTexture(GL_TEXTURE_2D, pictureTexture);
            gl->glBindSampler(0, pipelines.sampler);
            drawPart(part, pipelines.picture, colorOf(m));
        } else if (m == Led3DMaterial::ledOn) {
            drawPart(part, pipelines.selfLit, colorOf(m));
        } else {
            drawPart(part, pipelines.lit, colorOf(m));
        }
    }
    // The glow is drawn last, in its own depth mode, and only during the lit phase.
    if (ledLit_)
        if (const auto *glow = buffers_->part(Led3DMaterial::ledGlow)) {
            Led3DPipelines::useDepth(gl, Led3DPipelines::Depth::glowDepth);
            drawPart(*glow, pipelines.glow, colorOf(Led3DMaterial::ledGlow));
        }

    // Leaves the context with no VAO, sampler, texture, program, blending or depth test bound, and
    // with depth writes on.
    gl->glBindVertexArray(0);
    gl->glBindSampler(0, 0);
    gl->glBindTexture(GL_TEXTURE_2D, 0);
    gl->glDisable(GL_BLEND);
    gl->glDepthMask(GL_TRUE);
    gl->glDisable(GL_DEPTH_TEST);
    gl->glUseProgram(0);
}

} // namespace dorv
