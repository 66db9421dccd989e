/*
 * Shows the composite's picture under an overlay that the operator edits with the mouse and
 * keyboard, for the model's selected layer. Canvas points map to view points through `k()`, `ox()`
 * and `oy()` from `ZoomableStage`, inside a space 1.2 times the canvas with a 0.1 margin on each
 * side. `FrameView` draws the compositor's picture, and `StagePaintLayer` draws the dimmed margin,
 * the frame, the handles, the snap guides and the label on top. A press picks a handle or a layer
 * and stores the layer's starting frame in `start_`. Each move then rebuilds the layer from that
 * start and the total offset, and writes it back into the layer definition. A release ends the
 * drag.
 */
#include "SarvondelStudio/compositeeditor/views/CompositeStage.h"

#include "DorvCore/model/CompositeCanvas.h"
#include "DorvCore/model/CompositeLayer.h"
#include "SarvondelStudio/compositeeditor/CompositeEditorModel.h"
#include "SarvondelStudio/render/CompositeRenderer.h"
#include "SarvondelStudio/render/FrameView.h"
#include "SarvondelStudio/render/LayerRuntime.h"
#include "SarvondelStudio/render/ProgramCompositor.h"

#include <QFontDatabase>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace dorv {

using namespace EditorMath;

namespace {

// These colours are used only by the overlay; the stage background and the picture's clear colour
// use the same grey (58, 60, 68) as `marginDim`, without its alpha.
const QColor marginDim(58, 60, 68, 210);
const QColor canvasLine(200, 204, 216);
const QColor frameColor(0, 191, 255);
const QColor cropColor(255, 165, 0);
const QColor guideColor(255, 60, 180);
const QColor labelBox(16, 24, 40, 208);
// `handleSize` is in view points, so handles keep the same size on screen at any zoom;
// `snapPoints` is divided by `k()` to give the snap reach in canvas points.
constexpr double handleSize = 14;
constexpr double snapPoints = 10;

std::pair<double, double> canvasSize() {
    auto size = CompositeCanvas::current();
    return {double(size.width), double(size.height)};
}

Rect rectOf(const LayerData &d) {
    return {d.x, d.y, d.width, d.height};
}

// Hidden layers and audio layers have no frame on the stage, so they are skipped by hit tests and
// snap targets.
bool pictureLayer(const LayerData &d) {
    return d.visible && d.kind != LayerSourceKind::audio;
}

// A dashed pen: lengths in view points, converted to Qt's pen-width units.
QPen dashed(const QColor &colour, double width, double on, double off) {
    QPen pen(colour, width);
    // Qt measures dash lengths in pen widths, so they are divided by the width: with width 1.5, a
    // 9-point dash becomes 6 units.
    pen.setDashPattern({on / width, off / width});
    pen.setCapStyle(Qt::FlatCap);
    return pen;
}

QString whole(double value) {
    // `roundAway` is applied before the integer cast, so a value such as 2.5 is not simply
    // truncated to 2.
    return QString::number(static_cast<qlonglong>(roundAway(value)));
}

} // namespace

CompositeStage::CompositeStage(std::shared_ptr<CompositeEditorModel> model, QWidget *parent)
    : ZoomableStage(parent), model_(std::move(model)) {
    // The picture shows through the margin, so the stage is not opaque; the palette fill paints
    // under it before the picture is ready.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(58, 60, 68));
    setPalette(pal);
    setFocusPolicy(Qt::StrongFocus);

    picture_ = new FrameView(this);
    // The picture takes no mouse events or focus, so presses, drags and keys reach the stage.
    picture_->setAttribute(Qt::WA_TransparentForMouseEvents);
    picture_->setFocusPolicy(Qt::NoFocus);
    picture_->setClearColor({58 / 255.0f, 60 / 255.0f, 68 / 255.0f, 1});
    picture_->setPresenter(model_->presenter());
    QPointer<CompositeStage> weak(this);
    // Maps a canvas region to view points the same way `toView` does. If the stage is gone, the
    // region is returned unchanged.
    picture_->setPlaceFrame([weak](const QRectF &region) {
        if (!weak)
            return region;
        QPointF origin = weak->toView(region.x(), region.y());
        return QRectF(origin.x(), origin.y(), region.width() * weak->k(), region.height() * weak->k());
    });
    // The overlay is raised above the picture here and again on each layout, so the frame and
    // handles always draw on top.
    overlay_ = new StagePaintLayer(this, [this](QPainter &painter) { drawOverlay(painter); });
    overlay_->raise();

    // The model calls this when its layers change, so the overlay redraws without waiting for the
    // timer. The `QPointer` guard keeps a late call from reaching a deleted stage.
    model_->onInvalidate = [weak] {
        if (weak)
            weak->redrawOverlay();
    };
    // Every 250 ms the overlay repaints, so layer changes that do not come through `onInvalidate`
    // still show up.
    refresh_.setInterval(250);
    connect(&refresh_, &QTimer::timeout, this, &CompositeStage::redrawOverlay);
    refresh_.start();
    layoutStage();
}

CompositeStage::~CompositeStage() {
    refresh_.stop();
    // Cleared so that the model holds no callback tied to this stage once it is gone.
    model_->onInvalidate = nullptr;
}

QWidget *CompositeStage::overlay() const {
    return overlay_;
}

QSizeF CompositeStage::spaceSize() const {
    auto [W, H] = canvasSize();
    return {1.2 * W, 1.2 * H};
}

QPointF CompositeStage::toView(double x, double y) const {
    auto [W, H] = canvasSize();
    // Example: with a 1920×1080 canvas, k = 0.5, ox = 10 and oy = 20, the canvas corner (0, 0)
    // lands at view (10 + 0.5·192, 20 + 0.5·108) = (106, 74).
    return {ox() + k() * (x + 0.1 * W), oy() + k() * (y + 0.1 * H)};
}

QPointF CompositeStage::toCanvas(QPointF point) const {
    auto [W, H] = canvasSize();
    // This is the exact inverse of `toView`. Points in the margin give negative canvas values or
    // values past W and H.
    return {(point.x() - ox()) / k() - 0.1 * W, (point.y() - oy()) / k() - 0.1 * H};
}

void CompositeStage::layoutStage() {
    ZoomableStage::layoutStage();
    picture_->setGeometry(rect());
    overlay_->setGeometry(rect());
    overlay_->raise();
    // Any change of size alters the picture's pixel size and region, so a new picture is requested
    // before repainting.
    requestPicture();
    picture_->update();
    overlay_->update();
}

void CompositeStage::viewDidZoomOrPan() {
    requestPicture();
    picture_->update();
    overlay_->update();
}

void CompositeStage::requestPicture() {
    auto [W, H] = canvasSize();
    double scale = window() ? window()->devicePixelRatioF() : 2.0;
    bool fitted = !viewport() || viewport()->isFitted();
    // When there is no viewport, the picture is treated as fitted. If `pictureRequest` gives
    // nothing, the compositor keeps its last pending view.
    auto request =
        pictureRequest(width(), height(), fitted, k(), ox(), oy(), W, H, scale, CompositeEditorModel::stageSize());
    if (!request)
        return;
    lastRequest_ = request;
    const Rect &r = request->region;
    // The compositor is told both the pixel size to render and the canvas region that fills it.
    model_->compositor()->setPendingView(request->width, request->height, QRectF(r.x, r.y, r.w, r.h));
}

void CompositeStage::redrawOverlay() {
    overlay_->update();
}

Handle CompositeStage::hitHandle(QPointF p) const {
    auto selected = model_->selected();
    if (!selected)
        return Handle::none;
    const auto &layers = model_->renderer()->layers();
    // A selected layer that the renderer no longer lists has no handles.
    if (std::find(layers.begin(), layers.end(), selected) == layers.end())
        return Handle::none;
    // Example: at k = 0.5, the reach is 4 + 14 = 18 canvas points, which is 2 view points plus
    // half a handle.
    double tolerance = 2 / k() + (handleSize / k()) / 2;
    return EditorMath::hitHandle(rectOf(selected->definition->snapshot()), p.x(), p.y(), tolerance);
}

std::shared_ptr<LayerRuntime> CompositeStage::hitLayer(QPointF p) const {
    const auto &layers = model_->renderer()->layers();
    std::shared_ptr<LayerRuntime> only;
    // In grid mode, only the layer at `firstSelection()` can be hit. An index outside the list
    // makes no layer hittable.
    if (model_->gridMode()) {
        if (model_->firstSelection() < 0 || model_->firstSelection() >= int(layers.size()))
            return nullptr;
        only = layers[std::size_t(model_->firstSelection())];
    }
    // The walk runs from the end of the list, so where frames overlap, the layer listed last is
    // found first.
    for (auto it = layers.rbegin(); it != layers.rend(); ++it) {
        LayerData d = (*it)->definition->snapshot();
        if (!pictureLayer(d) || (only && *it != only))
            continue;
        if (d.x <= p.x() && p.x() <= d.x + d.width && d.y <= p.y() && p.y() <= d.y + d.height)
            return *it;
    }
    return nullptr;
}

Qt::CursorShape CompositeStage::stageCursor(QPointF point) const {
    QPointF p = toCanvas(point);
    switch (hitHandle(p)) {
    case Handle::nw:
    case Handle::se:
        return Qt::SizeFDiagCursor;
    case Handle::ne:
    case Handle::sw:
        return Qt::SizeBDiagCursor;
    case Handle::n:
    case Handle::s:
        return Qt::SizeVerCursor;
    case Handle::e:
    case Handle::w:
        return Qt::SizeHorCursor;
    case Handle::none:
    case Handle::body:
        break;
    }
    // Over the body or over nothing, the cursor depends only on whether some layer lies under the
    // point.
    return hitLayer(p) ? Qt::OpenHandCursor : Qt::ArrowCursor;
}

std::vector<SnapLayer> CompositeStage::otherLayers() const {
    std::vector<SnapLayer> others;
    for (const auto &layer : model_->renderer()->layers()) {
        // The layer being dragged is left out, so it never snaps to its own edges.
        if (layer == dragLayer_)
            continue;
        LayerData d = layer->definition->snapshot();
        if (pictureLayer(d))
            others.push_back({rectOf(d), d.name});
    }
    return others;
}

void CompositeStage::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) {
        ZoomableStage::mousePressEvent(event);
        return;
    }
    press(event, false);
}

void CompositeStage::mouseDoubleClickEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) {
        ZoomableStage::mouseDoubleClickEvent(event);
        return;
    }
    press(event, true);
}

void CompositeStage::press(QMouseEvent *event, bool doubleClick) {
    setFocus(Qt::MouseFocusReason);
    // While space is held, the press starts a view pan instead of an edit.
    if (beginPanIfSpaceHeld(event))
        return;
    QPointF p = toCanvas(event->position());
    Handle handle = hitHandle(p);
    std::shared_ptr<LayerRuntime> layer;
    // A handle hit keeps the current selection. Otherwise, a press on a layer selects it and drags
    // its body, and a press on empty space does nothing.
    if (handle != Handle::none) {
        layer = model_->selected();
    } else {
        layer = hitLayer(p);
        if (!layer)
            return;
        if (layer != model_->selected())
            model_->select(layer);
        handle = Handle::body;
    }
    // A double click on a layer body toggles crop mode and starts no drag.
    if (doubleClick && handle == Handle::body) {
        model_->cropMode.set(!model_->cropMode());
        return;
    }
    start_ = frameOf(layer->definition->snapshot());
    dragLayer_ = layer;
    dragHandle_ = handle;
    dragStart_ = p;
    // In crop mode, dragging the body pans the crop and leaves the frame in place. Dragging a
    // handle crops when crop mode is on or Ctrl is held, and resizes otherwise.
    if (handle == Handle::body) {
        dragCrop_ = false;
        dragPan_ = model_->cropMode();
    } else {
        dragCrop_ = model_->cropMode() || (event->modifiers() & Qt::ControlModifier);
        dragPan_ = false;
    }
    showLabel_ = true;
    redrawOverlay();
}

void CompositeStage::mouseMoveEvent(QMouseEvent *event) {
    if (continuePanIfPanning(event))
        return;
    if (!dragLayer_) {
        ZoomableStage::mouseMoveEvent(event);
        return;
    }
    dragTo(toCanvas(event->position()), event->modifiers());
}

void CompositeStage::dragTo(QPointF p, Qt::KeyboardModifiers modifiers) {
    // The offset is measured from the press point and applied to `start_`, so each move recomputes
    // from the original frame instead of adding small steps.
    double dx = p.x() - dragStart_.x(), dy = p.y() - dragStart_.y();
    guideX_.reset();
    guideY_.reset();
    snapNote_.reset();
    // Ctrl turns snapping off for this move, even when snapping is enabled in the model.
    bool snapping = !(modifiers & Qt::ControlModifier) && model_->snapEnabled();
    bool keepRatio = modifiers & Qt::ShiftModifier;
    // Window managers take Alt+drag; Meta does the same here.
    bool fromCentre = modifiers & (Qt::AltModifier | Qt::MetaModifier);
    auto [W, H] = canvasSize();
    double tolerance = snapPoints / k();
    LayerData d = dragLayer_->definition->snapshot();
    auto write = [&](const CropFrame &f) {
        d.x = f.x;
        d.y = f.y;
        d.width = f.w;
        d.height = f.h;
        d.cropLeft = f.l;
        d.cropTop = f.t;
        d.cropRight = f.r;
        d.cropBottom = f.b;
    };
    auto keep = [&](const SnapResult &snap) {
        guideX_ = snap.guideX;
        guideY_ = snap.guideY;
        snapNote_ = snap.note;
    };
    if (dragPan_) {
        CropFrame f = panned(start_, dx, dy);
        d.cropLeft = f.l;
        d.cropTop = f.t;
        d.cropRight = f.r;
        d.cropBottom = f.b;
    } else if (dragHandle_ == Handle::body) {
        // The moved position is rounded with `roundEven` before snapping. Width and height stay as
        // they were.
        Rect r{roundEven(start_.x + dx), roundEven(start_.y + dy), d.width, d.height};
        if (snapping)
            keep(snapMove(r, snapTargets(W, H, otherLayers()), tolerance));
        d.x = r.x;
        d.y = r.y;
    } else if (dragCrop_) {
        if (auto f = cropDragged(start_, dragHandle_, dx, dy))
            write(*f);
    } else {
        Rect r = resized(start_, dragHandle_, dx, dy, keepRatio, fromCentre);
        // A resize from the centre never snaps, so no guides or snap note show for it.
        if (snapping && !fromCentre) {
            auto others = otherLayers();
            keep(snapResize(r, start_, dragHandle_, keepRatio, snapTargets(W, H, others), others, tolerance));
        }
        d.x = r.x;
        d.y = r.y;
        d.width = r.w;
        d.height = r.h;
    }
    // The clamped copy replaces the whole layer data in one update.
    d.clamp();
    dragLayer_->definition->update([&](LayerData &data) { data = d; });
    // Text-like layers are re-rendered by the renderer after a change of geometry.
    if (d.isTextLike())
        model_->renderer()->invalidate(dragLayer_);
    model_->adjustTouched = true;
    model_->loadProps(dragLayer_);
    redrawOverlay();
}

void CompositeStage::mouseReleaseEvent(QMouseEvent *event) {
    if (endPanIfPanning())
        return;
    if (!dragLayer_) {
        ZoomableStage::mouseReleaseEvent(event);
        return;
    }
    // Clearing `dragLayer_` ends the drag, so later moves fall through to `ZoomableStage`. The
    // guides, the snap note and the label go with it.
    auto layer = std::exchange(dragLayer_, nullptr);
    guideX_.reset();
    guideY_.reset();
    snapNote_.reset();
    showLabel_ = false;
    model_->loadProps(layer);
    redrawOverlay();
}

void CompositeStage::keyPressEvent(QKeyEvent *event) {
    auto layer = model_->selected();
    int key = event->key();
    bool arrow = key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down;
    if (!layer || !arrow) {
        ZoomableStage::keyPressEvent(event);
        return;
    }
    // Each arrow press moves the selected layer by 1 canvas point, or by 10 with Shift. Up lowers
    // `y`, and there is no snapping.
    double step = (event->modifiers() & Qt::ShiftModifier) ? 10 : 1;
    layer->definition->update([&](LayerData &d) {
        if (key == Qt::Key_Left)
            d.x -= step;
        else if (key == Qt::Key_Right)
            d.x += step;
        else if (key == Qt::Key_Down)
            d.y += step;
        else
            d.y -= step;
    });
    model_->adjustTouched = true;
    model_->loadProps(layer);
    redrawOverlay();
}

QString CompositeStage::labelText() const {
    auto layer = model_->selected();
    if (!layer)
        return {};
    LayerData d = layer->definition->snapshot();
    auto [W, H] = canvasSize();
    // The position shown follows `centerOrigin()` through `shownPosition`, so it may not be the
    // stored top-left corner.
    auto [X, Y] = shownPosition(rectOf(d), W, H, model_->centerOrigin());
    QString text = whole(X) + ", " + whole(Y) + "  ·  " + whole(d.width) + " × " + whole(d.height);
    // The crop part appears while cropping or panning, in crop mode, or whenever any crop value is
    // non-zero.
    if (dragCrop_ || dragPan_ || model_->cropMode() || d.cropLeft + d.cropRight + d.cropTop + d.cropBottom > 0) {
        auto [sw, sh] = model_->sourceSize(layer);
        // Crop values are multiplied by the source size. For example, a source 1920 wide with
        // `cropLeft` 0.25 shows 480 px.
        text += "  ·  crop " + whole(sw * d.cropLeft) + " " + whole(sh * d.cropTop) + " " + whole(sw * d.cropRight) +
                " " + whole(sh * d.cropBottom) + " px";
    }
    if (snapNote_)
        text += "  ·  ⋒ " + QString::fromStdString(*snapNote_);
    return text;
}

void CompositeStage::drawOverlay(QPainter &painter) const {
    painter.setRenderHint(QPainter::Antialiasing);
    auto [W, H] = canvasSize();
    QPointF c0 = toView(0, 0);
    QRectF canvas(c0, QSizeF(W * k(), H * k()));
    QPointF s0 = toView(-0.1 * W, -0.1 * H);
    QRectF space(s0, QSizeF(1.2 * W * k(), 1.2 * H * k()));

    painter.save();
    QPainterPath ring;
    // With odd-even fill, the inner canvas rectangle cancels the outer space rectangle, so only
    // the margin around the canvas is dimmed.
    ring.setFillRule(Qt::OddEvenFill);
    ring.addRect(space);
    ring.addRect(canvas);
    painter.fillPath(ring, marginDim);
    painter.restore();

    drawPixelGrid(painter);

    painter.setBrush(Qt::NoBrush);
    painter.setPen(dashed(canvasLine, 1.5, 9, 6));
    painter.drawRect(canvas);

    QFont caption = font();
    caption.setPixelSize(12);
    painter.setFont(caption);
    painter.setPen(canvasLine);
    QString title = QString("CANVAS %1 × %2 · fora do tracejado não sai no PGM")
                        .arg(static_cast<qlonglong>(W))
                        .arg(static_cast<qlonglong>(H));
    // The caption sits in an 18-point band just above the canvas. The 2000-point width only keeps
    // it on one line.
    painter.drawText(QRectF(canvas.left(), canvas.top() - 18, 2000, 18), Qt::AlignLeft | Qt::AlignTop, title);

    auto layer = model_->selected();
    const auto &layers = model_->renderer()->layers();
    // Only the canvas, its outline and its caption are drawn when nothing is selected, when the
    // selection is no longer listed, or when the selected layer is audio.
    if (!layer || std::find(layers.begin(), layers.end(), layer) == layers.end())
        return;
    LayerData d = layer->definition->snapshot();
    if (d.kind == LayerSourceKind::audio)
        return;
    QColor colour = model_->cropMode() ? cropColor : frameColor;
    auto viewRect = [&](const Rect &r) {
        QPointF origin = toView(r.x, r.y);
        return QRectF(origin, QSizeF(r.w * k(), r.h * k()));
    };
    if (model_->cropMode()) {
        painter.setPen(dashed(cropColor, 1.5, 6, 4.5));
        // In crop mode, a dashed outline marks the full extent of the source around the cropped
        // frame.
        painter.drawRect(viewRect(sourceExtent(frameOf(d))));
    }
    QRectF frame = viewRect(rectOf(d));
    painter.setPen(QPen(colour, 2));
    painter.drawRect(frame);
    painter.setPen(QPen(colour, 1.5));
    painter.setBrush(Qt::white);
    for (const auto &centre : handleCenters(rectOf(d))) {
        QPointF v = toView(centre.first, centre.second);
        // Handles are 14 view points square at every zoom, centred on `handleCenters` mapped to
        // view points.
        painter.drawRect(QRectF(v.x() - handleSize / 2, v.y() - handleSize / 2, handleSize, handleSize));
    }
    painter.setBrush(Qt::NoBrush);
    if (guideX_ || guideY_) {
        painter.setPen(dashed(guideColor, 1.5, 9, 6));
        QPainterPath guides;
        if (guideX_) {
            // Guides span the whole canvas width or height, not just the dragged layer.
            guides.moveTo(toView(*guideX_, 0));
            guides.lineTo(toView(*guideX_, H));
        }
        if (guideY_) {
            guides.moveTo(toView(0, *guideY_));
            guides.lineTo(toView(W, *guideY_));
        }
        painter.drawPath(guides);
    }
    // The label shows only between a press and its release.
    if (!showLabel_)
        return;
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(13);
    painter.setFont(mono);
    QString text = labelText();
    QSizeF size = QFontMetricsF(mono).size(Qt::TextSingleLine, text);
    // The label box is drawn 8 points below the frame, with 8 points of padding on each side and 3
    // points above and below.
    QRectF box(frame.left(), frame.bottom() + 8, size.width() + 16, size.height() + 6);
    QPainterPath rounded;
    rounded.addRoundedRect(box, 4, 4);
    painter.fillPath(rounded, labelBox);
    painter.setPen(Qt::white);
    painter.drawText(QRectF(box.left() + 8, box.top() + 3, size.width() + 1, size.height()), Qt::AlignLeft, text);
}

} // namespace dorv
