/*
 * Implements the rectangle stage: a FrameView picture under a StagePaintLayer overlay, both placed
 * by layoutStage, with all drawing done in drawOverlay. A mouse press hit-tests the view point,
 * reports a new selection through onSelect and records the drag start. Each move rebuilds the
 * rectangle from that start, using the distance from the press point in space pixels, then
 * RectEdit::resize, then snapping, and reports it as a non-final edit; the release reports the
 * last one as final. Keys go through handleKey, which also answers ShortcutOverride in a dry run.
 * The rectangles, the selection and the space size come only from the setters, so an edit shows
 * once the owner sends it back.
 */
#include "SarvondelStudio/advancedoutput/views/RectStage.h"

#include "SarvondelStudio/render/FrameView.h"

#include <QKeyEvent>
#include <QLineF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace dorv {

namespace {

// handleKey matches chords only against these four modifiers; any other modifier bits are masked
// out.
constexpr Qt::KeyboardModifiers fourModifiers =
    Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

const QColor selectedColour(18, 196, 248);
const QColor plainColour(232, 236, 245);
const QColor disabledColour(138, 147, 174);
const QColor spaceBorderColour(90, 100, 128);
const QColor labelBack(11, 15, 30, 176);
const QColor stageBack(5, 7, 14);

// True when h is one of the listed handles.
bool moves(RectHandle h, std::initializer_list<RectHandle> set) {
    return std::find(set.begin(), set.end(), h) != set.end();
}

// Snap targets along one axis: the space's start, middle and end, then the lines RectEdit::lines
// gives for each rectangle except skip, so the dragged one never snaps to itself. vertical selects
// x lines. A length of 1081 gives 0, 540 and 1081 before the rectangles.
std::vector<std::int64_t> snapLines(std::int64_t length, const std::vector<StageRect> &rects, int skip, bool vertical) {
    std::vector<std::int64_t> lines{0, length / 2, length};
    for (int i = 0; i < static_cast<int>(rects.size()); ++i) {
        if (i == skip)
            continue;
        const PixelRect &r = rects[i].rect;
        auto l = vertical ? RectEdit::lines(r.x, r.w) : RectEdit::lines(r.y, r.h);
        lines.insert(lines.end(), l.begin(), l.end());
    }
    return lines;
}

// Snaps one coordinate and returns the shift to add to it, or nullopt when no target lies within
// tolerance.
std::optional<std::int64_t> snapOne(std::int64_t value, const std::vector<std::int64_t> &targets, double tolerance) {
    std::array<std::int64_t, 1> values{value};
    if (auto found = RectEdit::snap(values, targets, tolerance))
        return found->delta;
    return std::nullopt;
}

// Strokes the outline of `r` clockwise from its top-left corner, drawing only the parts of its edges that
// lie within `clip`: at high zoom a dashed outline is thousands of points long and mostly off screen, and
// dashing all of it would cost many frames. The dash offset carries the distance skipped, so the pattern
// stays where a whole stroke would put it.
void strokeVisible(QPainter &painter, const QRectF &r, QPen pen, const QRectF &clip) {
    // Repeating the first corner lets edge i run from corners[i] to corners[i + 1].
    const QPointF corners[5] = {r.topLeft(), r.topRight(), r.bottomRight(), r.bottomLeft(), r.topLeft()};
    double along = 0;
    // A zero width is a cosmetic pen; 1 keeps the division for the dash offset finite.
    double width = pen.widthF() > 0 ? pen.widthF() : 1;
    bool dashed = pen.style() != Qt::SolidLine;
    for (int i = 0; i < 4; ++i) {
        QPointF a = corners[i], b = corners[i + 1];
        double length = QLineF(a, b).length();
        // The part of this axis-aligned edge inside the clip, as distances from a.
        double from = 0, to = length;
        // A horizontal edge whose y lies outside the clip draws nothing; otherwise its x span is
        // cut to the clip.
        if (a.y() == b.y()) {
            if (a.y() < clip.top() || a.y() > clip.bottom())
                from = to = 0;
            else {
                double lo = std::min(a.x(), b.x()), hi = std::max(a.x(), b.x());
                double cl = std::max(lo, clip.left()), ch = std::min(hi, clip.right());
                // Distances are measured from a in the edge's own direction. For a bottom edge
                // running from x 100 to x 0 with a clip from 0 to 60, the visible part runs from
                // 40 to 100 along the edge.
                if (cl >= ch)
                    from = to = 0;
                else if (b.x() >= a.x())
                    from = cl - a.x(), to = ch - a.x();
                else
                    from = a.x() - ch, to = a.x() - cl;
            }
        } else {
            if (a.x() < clip.left() || a.x() > clip.right())
                from = to = 0;
            else {
                double lo = std::min(a.y(), b.y()), hi = std::max(a.y(), b.y());
                double cl = std::max(lo, clip.top()), ch = std::min(hi, clip.bottom());
                if (cl >= ch)
                    from = to = 0;
                else if (b.y() >= a.y())
                    from = cl - a.y(), to = ch - a.y();
                else
                    from = a.y() - ch, to = a.y() - cl;
            }
        }
        if (to > from) {
            QPointF dir = length > 0 ? (b - a) / length : QPointF();
            if (dashed)
                pen.setDashOffset((along + from) / width);
            painter.setPen(pen);
            painter.drawLine(a + dir * from, a + dir * to);
        }
        // along grows by the whole edge, visible or not, so later edges keep their place in the
        // pattern.
        along += length;
    }
}

} // namespace

RectStage::RectStage(QWidget *parent) : ZoomableStage(parent) {
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, stageBack);
    setPalette(pal);
    picture_ = new FrameView(this);
    // The same colour as stageBack in floats, so the space outside the picture and the widget
    // background match.
    picture_->setClearColor({5 / 255.0f, 7 / 255.0f, 14 / 255.0f, 1});
    // The picture takes no mouse input and no focus, so all input reaches the stage.
    picture_->setAttribute(Qt::WA_TransparentForMouseEvents);
    picture_->setFocusPolicy(Qt::NoFocus);
    // The overlay paints through drawOverlay and is raised above the picture.
    overlay_ = new StagePaintLayer(this, [this](QPainter &painter) { drawOverlay(painter); });
    overlay_->raise();
    layoutStage();
}

RectStage::~RectStage() = default;

QWidget *RectStage::overlay() const {
    return overlay_;
}

QSizeF RectStage::spaceSize() const {
    // Each side is at least 1, so an empty or negative space still gives the fit a nonzero area.
    return {double(std::max(spaceWidth_, 1)), double(std::max(spaceHeight_, 1))};
}

void RectStage::setSpaceSize(int width, int height) {
    if (width == spaceWidth_ && height == spaceHeight_)
        return;
    spaceWidth_ = width;
    spaceHeight_ = height;
    layoutStage();
}

void RectStage::setRects(std::vector<StageRect> rects) {
    // An equal list causes no repaint.
    if (rects == rects_)
        return;
    rects_ = std::move(rects);
    overlay_->update();
}

void RectStage::setSelectedIndex(int index) {
    if (index == selectedIndex_)
        return;
    selectedIndex_ = index;
    overlay_->update();
}

void RectStage::setReadOnly(bool readOnly) {
    if (readOnly == readOnly_)
        return;
    readOnly_ = readOnly;
    overlay_->update();
}

void RectStage::setDimOutside(bool dim) {
    if (dim == dimOutside_)
        return;
    dimOutside_ = dim;
    overlay_->update();
}

void RectStage::setSelectionId(std::optional<Uuid> id) {
    // Only a change to a different, non-empty id pans the view; clearing the id or setting the
    // same one leaves it alone.
    bool reveal = id && id != selectionId_;
    selectionId_ = id;
    if (reveal)
        revealSelected();
}

void RectStage::layoutStage() {
    ZoomableStage::layoutStage();
    QRectF space = spaceRect();
    QRectF visible = space.intersected(QRectF(rect()));
    // The visible part of the space, rounded out to whole widget pixels and cut to the widget.
    QRect shown = visible.toAlignedRect().intersected(rect());
    // The picture is hidden when less than one view pixel of the space is visible.
    if (visible.isEmpty() || visible.width() < 1 || visible.height() < 1 || shown.isEmpty()) {
        picture_->hide();
    } else {
        picture_->setGeometry(shown);
        std::optional<FramePart> part;
        // With the whole space on screen no part is set. Otherwise the part gives the space size
        // and the offset of the shown area inside it: a space starting at x -200 that is shown
        // from x 0 gets an offset of 200.
        if (QRectF(shown) != space)
            part = FramePart{space.width(), space.height(), shown.x() - space.x(), shown.y() - space.y()};
        // The picture redraws only when the part it shows changed.
        if (part != shownPart_) {
            shownPart_ = part;
            picture_->setPart(part);
        }
        picture_->show();
    }
    // The overlay always covers the whole widget, because it also draws outside the space.
    overlay_->setGeometry(rect());
    overlay_->raise();
    overlay_->update();
}

QRectF RectStage::viewRect(const PixelRect &r) const {
    // A space pixel maps to the origin (ox, oy) plus k times its coordinate. Sizes clamp at zero,
    // so a negative size gives an empty view rectangle.
    return {ox() + k() * double(r.x), oy() + k() * double(r.y), std::max(k() * double(r.w), 0.0),
            std::max(k() * double(r.h), 0.0)};
}

std::array<std::pair<RectHandle, QPointF>, 8> RectStage::handles(const QRectF &r) {
    double midX = r.center().x(), midY = r.center().y();
    // Clockwise from the top-left. On a tiny rectangle several handles overlap, and hitTestRects
    // takes the first one within reach.
    return {{{RectHandle::topLeft, {r.left(), r.top()}},
             {RectHandle::top, {midX, r.top()}},
             {RectHandle::topRight, {r.right(), r.top()}},
             {RectHandle::right, {r.right(), midY}},
             {RectHandle::bottomRight, {r.right(), r.bottom()}},
             {RectHandle::bottom, {midX, r.bottom()}},
             {RectHandle::bottomLeft, {r.left(), r.bottom()}},
             {RectHandle::left, {r.left(), midY}}}};
}

// A point on the right or bottom edge still lies in the rectangle, as the stage's frames are closed.
static bool containsClosed(const QRectF &r, QPointF p) {
    return p.x() >= r.left() && p.x() <= r.right() && p.y() >= r.top() && p.y() <= r.bottom() && r.width() > 0 &&
           r.height() > 0;
}

std::pair<int, RectHandle> RectStage::hitTestRects(QPointF point) const {
    // In read-only mode the selection loses its priority and its handles are not hit.
    if (!readOnly_ && selectedValid()) {
        QRectF sel = viewRect(rects_[selectedIndex_].rect);
        // A handle reacts within 7 view pixels on each axis, a wider area than the 7-pixel square
        // drawn for it.
        for (const auto &[handle, at] : handles(sel))
            if (std::abs(point.x() - at.x()) <= 7 && std::abs(point.y() - at.y()) <= 7)
                return {selectedIndex_, handle};
        if (containsClosed(sel, point))
            return {selectedIndex_, RectHandle::move};
    }
    // The last rectangle is drawn on top, so the search runs backwards.
    for (int i = static_cast<int>(rects_.size()) - 1; i >= 0; --i)
        if (containsClosed(viewRect(rects_[i].rect), point))
            return {i, RectHandle::move};
    return {-1, RectHandle::move};
}

Qt::CursorShape RectStage::stageCursor(QPointF point) const {
    auto [index, handle] = hitTestRects(point);
    // Read-only stages and empty spots keep the arrow cursor.
    if (index < 0 || readOnly_)
        return Qt::ArrowCursor;
    switch (handle) {
    case RectHandle::move:
        return Qt::OpenHandCursor;
    case RectHandle::left:
    case RectHandle::right:
        return Qt::SizeHorCursor;
    case RectHandle::top:
    case RectHandle::bottom:
        return Qt::SizeVerCursor;
    default:
        return Qt::CrossCursor;
    }
}

void RectStage::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) {
        ZoomableStage::mousePressEvent(event);
        return;
    }
    // Taking the focus on a click lets the arrows and Delete reach handleKey.
    setFocus(Qt::MouseFocusReason);
    if (beginPanIfSpaceHeld(event))
        return;
    auto [index, handle] = hitTestRects(event->position());
    if (index < 0)
        return;
    // The stage does not select anything itself; the owner sends the new index back through
    // setSelectedIndex.
    if (index != selectedIndex_ && onSelect)
        onSelect(index);
    // The index is checked against rects_ as they stand after onSelect.
    if (readOnly_ || index >= static_cast<int>(rects_.size()))
        return;
    dragIndex_ = index;
    dragHandle_ = handle;
    dragFrom_ = event->position();
    // Every move measures from dragStart_ and dragFrom_, so rounding does not add up over a drag.
    dragStart_ = dragLast_ = rects_[index].rect;
    dragMoved_ = false;
}

void RectStage::mouseMoveEvent(QMouseEvent *event) {
    if (continuePanIfPanning(event))
        return;
    if (dragIndex_ < 0) {
        if (!(event->buttons() & Qt::MiddleButton))
            updateCursor();
        ZoomableStage::mouseMoveEvent(event);
        return;
    }
    // View distance over zoom, rounded: 50 view pixels at k 2.5 is 20 space pixels.
    auto dx = static_cast<std::int64_t>(std::round((event->position().x() - dragFrom_.x()) / k()));
    auto dy = static_cast<std::int64_t>(std::round((event->position().y() - dragFrom_.y()) / k()));
    bool shift = event->modifiers() & Qt::ShiftModifier;
    bool alt = event->modifiers() & Qt::AltModifier;
    // Shift and Alt go to RectEdit::resize, and either one also turns snapping off.
    PixelRect r = RectEdit::resize(dragStart_, dragHandle_, dx, dy, shift, alt, 2);
    r = snap(r, dragHandle_, shift || alt, dragIndex_);
    // An unchanged result sends nothing, so the owner sees each distinct step once.
    if (r == dragLast_)
        return;
    dragLast_ = r;
    dragMoved_ = true;
    if (onRectEdited)
        onRectEdited(dragIndex_, r, false);
}

void RectStage::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) {
        ZoomableStage::mouseReleaseEvent(event);
        return;
    }
    if (endPanIfPanning())
        return;
    if (dragIndex_ < 0)
        return;
    // The drag ends before the callback runs, whatever the callback does.
    int index = std::exchange(dragIndex_, -1);
    // A click without movement sends no final edit.
    if (dragMoved_ && onRectEdited)
        onRectEdited(index, dragLast_, true);
}

PixelRect RectStage::snap(PixelRect r, RectHandle handle, bool free, int index) const {
    if (free)
        return r;
    // The tolerance is 8 view pixels in space pixels: 16 at zoom 0.5.
    double t = 8 / k();
    auto xs = snapLines(std::max(spaceWidth_, 1), rects_, index, true);
    auto ys = snapLines(std::max(spaceHeight_, 1), rects_, index, false);
    // A move snaps the rectangle's own lines as a group and shifts only its position, so its size
    // stays.
    if (handle == RectHandle::move) {
        auto ownX = RectEdit::lines(r.x, r.w);
        if (auto s = RectEdit::snap(ownX, xs, t))
            r.x += s->delta;
        auto ownY = RectEdit::lines(r.y, r.h);
        if (auto s = RectEdit::snap(ownY, ys, t))
            r.y += s->delta;
        return r;
    }
    using H = RectHandle;
    bool leftMoves = moves(handle, {H::left, H::topLeft, H::bottomLeft});
    bool rightMoves = moves(handle, {H::right, H::topRight, H::bottomRight});
    bool topMoves = moves(handle, {H::top, H::topLeft, H::topRight});
    bool bottomMoves = moves(handle, {H::bottom, H::bottomLeft, H::bottomRight});
    // Each moving edge snaps alone, and only if the rectangle keeps at least 2 pixels on that
    // axis. Left and top snaps move the origin and shrink the size by the same amount, so the
    // opposite edge stays put.
    if (leftMoves)
        if (auto d = snapOne(r.x, xs, t); d && r.w - *d >= 2) {
            r.x += *d;
            r.w -= *d;
        }
    if (rightMoves)
        if (auto d = snapOne(r.x + r.w, xs, t); d && r.w + *d >= 2)
            r.w += *d;
    if (topMoves)
        if (auto d = snapOne(r.y, ys, t); d && r.h - *d >= 2) {
            r.y += *d;
            r.h -= *d;
        }
    if (bottomMoves)
        if (auto d = snapOne(r.y + r.h, ys, t); d && r.h + *d >= 2)
            r.h += *d;
    // After edge snapping, a size within t of the rectangle's natural size becomes exactly that
    // size. With width 1915, natural width 1920 and t 8, the width becomes 1920, and if the left
    // edge moves, x drops by 5 so the right edge keeps its place.
    if (index >= 0 && index < static_cast<int>(rects_.size())) {
        const StageRect &s = rects_[index];
        if ((leftMoves || rightMoves) && s.naturalWidth && *s.naturalWidth >= 2 &&
            std::abs(double(r.w - *s.naturalWidth)) <= t) {
            if (leftMoves)
                r.x = r.x + r.w - *s.naturalWidth;
            r.w = *s.naturalWidth;
        }
        if ((topMoves || bottomMoves) && s.naturalHeight && *s.naturalHeight >= 2 &&
            std::abs(double(r.h - *s.naturalHeight)) <= t) {
            if (topMoves)
                r.y = r.y + r.h - *s.naturalHeight;
            r.h = *s.naturalHeight;
        }
    }
    return r;
}

// With dryRun set it only tells whether the key would be taken, for ShortcutOverride; otherwise it
// also acts.
bool RectStage::handleKey(const QKeyEvent *event, bool dryRun) {
    if (readOnly_ || !selectedValid())
        return false;
    Qt::KeyboardModifiers mods = event->modifiers() & fourModifiers;
    // Any chord with Alt is left to the window.
    if (mods & Qt::AltModifier)
        return false;
    int key = event->key();
    if ((key == Qt::Key_Backspace || key == Qt::Key_Delete) && mods == Qt::NoModifier) {
        if (!dryRun && onDelete)
            onDelete();
        return true;
    }
    if (key == Qt::Key_D && mods == Qt::ControlModifier) {
        if (!dryRun && onDuplicate)
            onDuplicate();
        return true;
    }
    // Shift makes a step 10 pixels instead of 1.
    std::int64_t step = (mods & Qt::ShiftModifier) ? 10 : 1;
    std::int64_t dx = 0, dy = 0;
    switch (key) {
    case Qt::Key_Left:
        dx = -step;
        break;
    case Qt::Key_Right:
        dx = step;
        break;
    case Qt::Key_Down:
        dy = step;
        break;
    case Qt::Key_Up:
        dy = -step;
        break;
    default:
        return false;
    }
    // Ctrl with an arrow is left to the window.
    if (mods & Qt::ControlModifier)
        return false;
    if (dryRun)
        return true;
    PixelRect r = rects_[selectedIndex_].rect;
    // Meta resizes instead of moving: right and down grow the size, left and up shrink it down to
    // 2, and the position stays.
    if (mods & Qt::MetaModifier) {
        r.w = std::max<std::int64_t>(r.w + dx, 2);
        r.h = std::max<std::int64_t>(r.h + dy, 2);
    } else {
        r.x += dx;
        r.y += dy;
    }
    // A nudge is final at once, as it has no drag to end.
    if (onRectEdited)
        onRectEdited(selectedIndex_, r, true);
    return true;
}

void RectStage::keyPressEvent(QKeyEvent *event) {
    if (handleKey(event, false)) {
        event->accept();
        return;
    }
    ZoomableStage::keyPressEvent(event);
}

bool RectStage::event(QEvent *event) {
    // The stage's own keys win over window shortcuts bound to the same chords while it has the focus.
    if (event->type() == QEvent::ShortcutOverride && handleKey(static_cast<QKeyEvent *>(event), true)) {
        event->accept();
        return true;
    }
    return ZoomableStage::event(event);
}

void RectStage::revealSelected() {
    // Skipped while the widget is 1 pixel or smaller on either side.
    if (!selectedValid() || width() <= 1 || height() <= 1)
        return;
    QRectF r = viewRect(rects_[selectedIndex_].rect);
    QRectF bounds(rect());
    // Pans only when the rectangle lies wholly outside the widget, and then centres it. An empty
    // rectangle counts as shown when its corner is in bounds.
    if (r.intersects(bounds) || (r.isEmpty() && bounds.contains(r.topLeft())))
        return;
    panBy(bounds.center().x() - r.center().x(), bounds.center().y() - r.center().y());
}

// Adds " · 1:1" when the size equals the natural size. The selected rectangle also shows its
// position and size, as in "Left · 0,0 960×1080".
QString RectStage::labelText(const StageRect &r, bool selected) const {
    QString text = QString::fromStdString(r.label);
    if (r.naturalWidth && r.naturalHeight && r.rect.w == *r.naturalWidth && r.rect.h == *r.naturalHeight)
        text += QStringLiteral(" · 1:1");
    if (selected)
        text += QStringLiteral(" · %1,%2 %3×%4").arg(r.rect.x).arg(r.rect.y).arg(r.rect.w).arg(r.rect.h);
    return text;
}

void RectStage::drawRect(QPainter &painter, const StageRect &r, bool selected) const {
    QRectF v = viewRect(r.rect);
    QPen pen;
    pen.setCapStyle(Qt::FlatCap);
    // Selected: solid, 2 wide. Enabled: 1.5 wide, dotted when fitted. Disabled: dashed, 1 wide.
    if (selected) {
        pen.setColor(selectedColour);
        pen.setWidthF(2);
    } else if (r.enabled) {
        pen.setColor(plainColour);
        pen.setWidthF(1.5);
        // Qt measures dashes in pen widths; the pattern is 1.5 on, 2.5 off in points.
        if (r.fitted)
            pen.setDashPattern({1.5 / 1.5, 2.5 / 1.5});
    } else {
        pen.setColor(disabledColour);
        pen.setWidthF(1);
        pen.setDashPattern({4, 3});
    }
    painter.save();
    pen.setJoinStyle(Qt::MiterJoin);
    // A solid outline is drawn whole. A dashed one goes through strokeVisible, clipped to the
    // widget grown by 4 on each side so that line ends fall off screen.
    if (pen.style() == Qt::SolidLine) {
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(v);
    } else {
        strokeVisible(painter, v, pen, QRectF(rect()).adjusted(-4, -4, 4, 4));
    }
    painter.restore();

    QString text = labelText(r, selected);
    QFont font = painter.font();
    font.setPixelSize(11);
    QFontMetricsF metrics(font);
    // The label sits 3 pixels inside the top-left corner and never closer than 2 pixels to the
    // widget edge, so it stays readable when the rectangle starts off screen.
    QPointF origin(std::max(v.left() + 3, 2.0), std::max(v.top() + 3, 2.0));
    QSizeF size(metrics.horizontalAdvance(text), metrics.height());
    painter.save();
    painter.fillRect(QRectF(origin.x() - 2, origin.y() - 1, size.width() + 4, size.height() + 2), labelBack);
    painter.setFont(font);
    painter.setPen(selected ? selectedColour : plainColour);
    painter.drawText(QPointF(origin.x(), origin.y() + metrics.ascent()), text);
    painter.restore();
}

void RectStage::drawOverlay(QPainter &painter) const {
    painter.setRenderHint(QPainter::Antialiasing, true);
    QRectF space = spaceRect();
    if (dimOutside_) {
        // With odd-even filling, the space plus each enabled rectangle leaves the rectangles as
        // holes, so only the space outside them darkens. An area covered by the space and two
        // enabled rectangles counts three times and is darkened.
        QPainterPath path;
        path.setFillRule(Qt::OddEvenFill);
        path.addRect(space);
        for (const StageRect &r : rects_)
            if (r.enabled)
                path.addRect(viewRect(r.rect));
        painter.fillPath(path, QColor(0, 0, 0, 168));
    }
    // The grid is drawn without antialiasing so its lines stay one pixel sharp.
    painter.setRenderHint(QPainter::Antialiasing, false);
    drawPixelGrid(painter);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.save();
    painter.setPen(QPen(spaceBorderColour, 1));
    painter.setBrush(Qt::NoBrush);
    // The half-pixel inset puts the 1-pixel border on pixel centres, inside the space.
    painter.drawRect(space.adjusted(0.5, 0.5, -0.5, -0.5));
    painter.restore();
    // The selected rectangle is skipped here and drawn last, so it lies above the others.
    for (int i = 0; i < static_cast<int>(rects_.size()); ++i)
        if (i != selectedIndex_)
            drawRect(painter, rects_[i], false);
    if (selectedValid()) {
        drawRect(painter, rects_[selectedIndex_], true);
        // Handles are drawn only when they can be dragged.
        if (!readOnly_)
            for (const auto &[handle, at] : handles(viewRect(rects_[selectedIndex_].rect)))
                painter.fillRect(QRectF(at.x() - 3.5, at.y() - 3.5, 7, 7), selectedColour);
    }
}

} // namespace dorv
