/*
 * Fits a rectangular space into the widget, then zooms and pans it through a shared StageViewport
 * that holds the zoom and pan and calls back on every change. Each change runs refresh, which
 * recomputes the scale and origin in updateFit and then tells the subclass. Input reaches the
 * viewport through zoomBy, panBy and the pan drag. The space bar is caught by an application-wide
 * event filter and turns a left-button drag into a hand pan, while the middle button pans without
 * it.
 */
#include "SarvondelStudio/compositeeditor/views/ZoomableStage.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace dorv {

StagePaintLayer::StagePaintLayer(QWidget *stage, std::function<void(QPainter &)> draw)
    : QWidget(stage), draw_(std::move(draw)) {
    // The layer only draws: the stage under it receives every click and move.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
}

void StagePaintLayer::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    if (draw_)
        draw_(painter);
}

namespace {
// Lower bound on the scale, so a tiny widget or a zero zoom never yields a zero or negative scale
// that later divisions would use.
constexpr double minScale = 0.000001;
// View points of the space that a pan must leave on screen, so the space can never be dragged
// wholly out of sight.
constexpr double keptVisible = 48;
// A space pressed with any of these held is left to shortcuts and never starts the hand tool.
constexpr Qt::KeyboardModifiers chordModifiers =
    Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

// Widgets that type a space themselves, so the bar must not be taken from them while they have the
// focus.
bool isTextWidget(const QWidget *widget) {
    return qobject_cast<const QLineEdit *>(widget) || qobject_cast<const QTextEdit *>(widget) ||
           qobject_cast<const QPlainTextEdit *>(widget) || qobject_cast<const QAbstractSpinBox *>(widget);
}
} // namespace

ZoomableStage::ZoomableStage(QWidget *parent) : QWidget(parent), viewport_(std::make_shared<StageViewport>()) {
    // No layout yet: the subclass's space is not there while the base is being built.
    QPointer<ZoomableStage> self(this);
    // The QPointer stops a viewport that outlives this stage from calling into a destroyed widget.
    viewport_->changed = [self] {
        if (self)
            self->refresh();
    };
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_AcceptTouchEvents, false);
    // The space bar is watched application-wide: it must hold the hand tool whichever child has the
    // key focus, and its auto-repeat must not reach other widgets while it is held.
    qApp->installEventFilter(this);
}

ZoomableStage::~ZoomableStage() {
    qApp->removeEventFilter(this);
    // Cleared because the viewport is shared and may be kept alive elsewhere after the stage is
    // gone.
    if (viewport_)
        viewport_->changed = nullptr;
}

void ZoomableStage::setViewport(std::shared_ptr<StageViewport> viewport) {
    if (!viewport || viewport == viewport_)
        return;
    viewport_ = std::move(viewport);
    // The previous viewport keeps its callback only as long as it refers to a live stage.
    QPointer<ZoomableStage> self(this);
    viewport_->changed = [self] {
        if (self)
            self->refresh();
    };
    refresh();
}

void ZoomableStage::refresh() {
    // The layout runs first so viewDidZoomOrPan already sees the new k, ox and oy.
    layoutStage();
    viewDidZoomOrPan();
}

QRectF ZoomableStage::spaceRect() const {
    QSizeF s = spaceSize();
    return {ox_, oy_, std::max(s.width(), 1.0) * k_, std::max(s.height(), 1.0) * k_};
}

void ZoomableStage::layoutStage() {
    updateFit();
}

void ZoomableStage::updateFit() {
    double W = width(), H = height(), m = fitMargin();
    QSizeF s = spaceSize();
    double w = std::max(s.width(), 1.0), h = std::max(s.height(), 1.0);
    // Example: an 800 × 600 widget with no margin and a 1920 × 1080 space gives min(800/1920,
    // 600/1080) = 0.4167, so the width decides.
    double fit = std::max(std::min(std::max(W - 2 * m, 1.0) / w, std::max(H - 2 * m, 1.0) / h), minScale);
    viewport_->adopt(w, h, fit);
    k_ = std::max(viewport_->fitScale() * viewport_->zoom(), minScale);
    // Half the span of space plus widget, less the part kept visible. With k·w = 800 and W = 800,
    // maxX = 800 − 48 = 752, which puts the left edge at 752 with 48 points still on screen. A
    // space narrower than 48 points stays whole.
    double maxX = std::max((w * k_ + W) / 2 - std::min(w * k_, keptVisible), 0.0);
    double maxY = std::max((h * k_ + H) / 2 - std::min(h * k_, keptVisible), 0.0);
    viewport_->clampPan(maxX, maxY);
    // The origin centres the space, then shifts it by the clamped pan.
    ox_ = (W - w * k_) / 2 + viewport_->panX();
    oy_ = (H - h * k_) / 2 + viewport_->panY();
}

void ZoomableStage::zoomBy(double factor, QPointF p) {
    double z = viewport_->limitedZoom(viewport_->zoom() * factor);
    if (z == viewport_->zoom())
        return;
    double k2 = z * viewport_->fitScale();
    // The space point under p, (p − ox)/k, is mapped back with the new scale. Example: k = 1, ox =
    // 0, p = 100 and k2 = 2 give ox2 = −100, and space point 100 stays at view point 100.
    double ox2 = p.x() - (p.x() - ox_) / k_ * k2;
    double oy2 = p.y() - (p.y() - oy_) / k_ * k2;
    QSizeF s = spaceSize();
    double w = std::max(s.width(), 1.0), h = std::max(s.height(), 1.0);
    // The new origin is turned back into a pan by taking away the centring offset. The viewport's
    // change callback then refits and clamps it.
    viewport_->set(z, ox2 - (width() - k2 * w) / 2, oy2 - (height() - k2 * h) / 2);
}

void ZoomableStage::panBy(double dx, double dy) {
    viewport_->set(viewport_->zoom(), viewport_->panX() + dx, viewport_->panY() + dy);
}

void ZoomableStage::beginPan(QPointF point) {
    panFrom_ = point;
    panStart_ = {viewport_->panX(), viewport_->panY()};
    setCursor(Qt::ClosedHandCursor);
}

void ZoomableStage::continuePan(QPointF point) {
    if (!panFrom_)
        return;
    // The pan is the one at the start of the drag plus how far the pointer has moved since then.
    viewport_->set(viewport_->zoom(), point.x() + panStart_.x() - panFrom_->x(),
                   point.y() + panStart_.y() - panFrom_->y());
}

bool ZoomableStage::beginPanIfSpaceHeld(const QMouseEvent *event) {
    if (!spaceHeld_)
        return false;
    beginPan(event->position());
    return true;
}

bool ZoomableStage::continuePanIfPanning(const QMouseEvent *event) {
    if (!panFrom_)
        return false;
    continuePan(event->position());
    return true;
}

bool ZoomableStage::endPanIfPanning() {
    if (!panFrom_)
        return false;
    panFrom_.reset();
    updateCursor();
    return true;
}

bool ZoomableStage::mouseOver() const {
    return rect().contains(mapFromGlobal(QCursor::pos()));
}

void ZoomableStage::setSpaceHeld(bool held) {
    if (held == spaceHeld_)
        return;
    spaceHeld_ = held;
    // The cursor is only refreshed when it shows over the stage or a pan is under way.
    if (mouseOver() || panFrom_)
        updateCursor();
}

Qt::CursorShape ZoomableStage::stageCursor(QPointF) const {
    return Qt::ArrowCursor;
}

void ZoomableStage::updateCursor() {
    // Order of precedence: a running pan, then the held bar, then the subclass's cursor for what
    // lies under the pointer.
    if (panFrom_)
        setCursor(Qt::ClosedHandCursor);
    else if (spaceHeld_)
        setCursor(Qt::OpenHandCursor);
    else
        setCursor(stageCursor(mapFromGlobal(QCursor::pos()).toPointF()));
}

void ZoomableStage::drawPixelGrid(QPainter &painter) const {
    if (k_ < 8)
        return;
    QRectF r = spaceRect().intersected(QRectF(rect()));
    if (r.isEmpty())
        return;
    // The grid is kept as a picture and only redrawn when the scale, origin or size changed: stroking
    // hundreds of translucent lines costs the raster engine several frames at high zoom, while drawing
    // one picture and setting the line pixels directly takes well under a millisecond.
    QRect area = r.toAlignedRect().intersected(rect());
    std::array<double, 7> key{
        k_, ox_, oy_, double(area.x()), double(area.y()), double(area.width()), double(area.height())};
    // The cached image is kept as long as the scale, origin and visible area all match the last
    // ones.
    if (key != gridKey_ || gridImage_.isNull()) {
        gridKey_ = key;
        gridImage_ = QImage(area.size(), QImage::Format_ARGB32_Premultiplied);
        gridImage_.fill(Qt::transparent);
        // White at 14 % opacity, premultiplied.
        const quint32 lineColour = qPremultiply(qRgba(255, 255, 255, 36));
        const int w = area.width(), h = area.height();
        // The pixels are set directly, not blended, so where two lines cross the colour stays the
        // same and does not build up.
        auto *bits = reinterpret_cast<quint32 *>(gridImage_.bits());
        const qsizetype stride = gridImage_.bytesPerLine() / 4;
        // One vertical line for each space-unit boundary i whose view point, ox + k·i, lies within
        // the visible part.
        for (double i = std::ceil((r.left() - ox_) / k_); i <= std::floor((r.right() - ox_) / k_); ++i) {
            int x = static_cast<int>(std::floor(std::round(ox_ + k_ * i) + 0.5)) - area.x();
            if (x < 0 || x >= w)
                continue;
            for (int y = 0; y < h; ++y)
                bits[y * stride + x] = lineColour;
        }
        for (double j = std::ceil((r.top() - oy_) / k_); j <= std::floor((r.bottom() - oy_) / k_); ++j) {
            int y = static_cast<int>(std::floor(std::round(oy_ + k_ * j) + 0.5)) - area.y();
            if (y < 0 || y >= h)
                continue;
            std::fill(bits + y * stride, bits + y * stride + w, lineColour);
        }
    }
    painter.drawImage(area.topLeft(), gridImage_);
}

void ZoomableStage::resizeEvent(QResizeEvent *event) {
    // The fitted scale depends on the widget's size, so every resize refits.
    QWidget::resizeEvent(event);
    layoutStage();
}

void ZoomableStage::wheelEvent(QWheelEvent *event) {
    event->accept();
    bool precise = !event->pixelDelta().isNull();
    bool command = event->modifiers() & Qt::ControlModifier;
    // Touchpad scrolling pans by its pixel delta, and only pans when Control is up.
    if (precise && !command) {
        panBy(event->pixelDelta().x(), event->pixelDelta().y());
        return;
    }
    // Steps: one wheel notch (120) or 40 touchpad pixels make one step, so a notch zooms by 1.2.
    double d = precise ? event->pixelDelta().y() / 40.0 : event->angleDelta().y() / 120.0;
    if (d == 0)
        return;
    if (event->inverted())
        d = -d;
    // At most five steps per event, a factor of about 2.49.
    d = std::clamp(d, -5.0, 5.0);
    zoomBy(std::pow(1.2, d), event->position());
}

bool ZoomableStage::event(QEvent *event) {
    if (event->type() == QEvent::NativeGesture) {
        auto *gesture = static_cast<QNativeGestureEvent *>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            // The gesture's value is a fractional change, so 0.1 zooms by 1.1.
            zoomBy(1 + gesture->value(), gesture->position());
            return true;
        }
    }
    // A hidden or moved stage may never see the bar's release, so the hand tool is let go here.
    if (event->type() == QEvent::Hide || event->type() == QEvent::ParentChange)
        setSpaceHeld(false);
    return QWidget::event(event);
}

void ZoomableStage::mousePressEvent(QMouseEvent *event) {
    if (event->button() == Qt::MiddleButton) {
        beginPan(event->position());
        return;
    }
    QWidget::mousePressEvent(event);
}

void ZoomableStage::mouseMoveEvent(QMouseEvent *event) {
    // Only the middle-button pan is continued here. Left-button pans go through the subclass's
    // continuePanIfPanning.
    if (panFrom_ && (event->buttons() & Qt::MiddleButton)) {
        continuePan(event->position());
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void ZoomableStage::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() == Qt::MiddleButton && endPanIfPanning())
        return;
    QWidget::mouseReleaseEvent(event);
}

bool ZoomableStage::eventFilter(QObject *watched, QEvent *event) {
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        // Returning true swallows the key for every widget in the application.
        if (spaceKey(watched, static_cast<QKeyEvent *>(event)))
            return true;
        break;
    case QEvent::WindowDeactivate:
        // The release would go to another window, so the bar is treated as let go.
        if (watched == window())
            setSpaceHeld(false);
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

bool ZoomableStage::spaceKey(QObject *receiver, QKeyEvent *event) {
    auto *widget = qobject_cast<QWidget *>(receiver);
    // Keys aimed at other windows are none of this stage's business.
    if (!widget || widget->window() != window())
        return false;
    if (event->key() != Qt::Key_Space || !isVisible())
        return false;
    if (event->type() == QEvent::KeyRelease) {
        if (!spaceHeld_)
            return false;
        // Auto-repeat arrives as release and press pairs: both are swallowed while the bar is held.
        if (!event->isAutoRepeat())
            setSpaceHeld(false);
        return true;
    }
    // Repeated presses while the bar is held are swallowed, so they reach no other widget.
    if (spaceHeld_)
        return true;
    if (event->modifiers() & chordModifiers)
        return false;
    QWidget *focus = window()->focusWidget();
    if (focus && isTextWidget(focus))
        return false;
    // When another widget has the focus, the bar is taken only while the pointer is over the
    // stage.
    if (focus != this && !mouseOver())
        return false;
    setSpaceHeld(true);
    return true;
}

} // namespace dorv
