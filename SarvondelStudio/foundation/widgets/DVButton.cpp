/*
 * Implements the shared buttons and the label fitting they use. fitLabel measures a label against
 * its area and, given a minimum scale, shrinks the font step by step before eliding.
 * drawFittedLabel draws the result, and each button's fittedLabel repeats the same call so the
 * tool tip knows whether the label was cut. DVButton paints from its DVButtonStyle and tracks
 * hover through enter and leave events. DVToggleButton rebuilds its style through dvButton on each
 * state change, and GradientButton paints the accent gradient with fixed 10 px side padding.
 */
#include "SarvondelStudio/foundation/widgets/DVButton.h"

#include "SarvondelStudio/foundation/widgets/PlainLabel.h"
#include "SarvondelStudio/foundation/widgets/Theme.h"

#include <QEnterEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace dorv {

namespace {

QPainterPath roundedBox(const QRectF &rect, double radius) {
    QPainterPath path;
    // Inset by half a pixel so the 1 px outline drawn on this path falls on whole pixels and is
    // not clipped at the edge.
    path.addRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    return path;
}

QSize labelSize(const QFont &font, const QString &text) {
    QFontMetrics metrics(font);
    return {metrics.horizontalAdvance(text), metrics.height()};
}

// A button's tool tip while its label is cut with an ellipsis: the whole label, then the button's own
// tip. Plain text either way.
bool showCutLabel(QPushButton *button, const FittedLabel &label, QEvent *event) {
    // Without a minimum scale, fitLabel marks a too-wide label not whole but leaves its text
    // uncut, so the text comparison keeps the ordinary tool tip in that case.
    if (label.whole || label.text == button->text())
        return false;
    showWholeTextTip(button, button->text(), event);
    return true;
}

} // namespace

FittedLabel fitLabel(const QRect &area, const QFont &font, const QString &text, std::optional<double> minimumScale) {
    FittedLabel fitted{font, text, true};
    const int wide = QFontMetrics(font).horizontalAdvance(text);
    if (wide <= area.width())
        return fitted;
    fitted.whole = false;
    // With no minimum scale, or no width to fit into, the text stays full size and uncut, and
    // whole stays false.
    if (!minimumScale || area.width() <= 0)
        return fitted;
    auto scaled = [&](double scale) {
        QFont smaller = font;
        // A point-sized font scales its point size; a pixel-sized font scales its pixel size, kept
        // at least 1.
        if (font.pointSizeF() > 0)
            smaller.setPointSizeF(font.pointSizeF() * scale);
        else
            smaller.setPixelSize(std::max(1, int(font.pixelSize() * scale)));
        return smaller;
    };
    // Glyphs do not narrow exactly with the size (hinting rounds them), and eliding may cut a label that
    // its advance says fits: from the share the widths ask for, step down until eliding leaves the label
    // whole or the floor is reached.
    double scale = std::max(*minimumScale, double(area.width()) / wide);
    for (;;) {
        fitted.font = scaled(scale);
        fitted.text = QFontMetrics(fitted.font).elidedText(text, Qt::ElideRight, area.width());
        // At the floor the elided text is kept even if it is still cut.
        if (fitted.text == text || scale <= *minimumScale)
            break;
        // The clamp makes the last step land exactly on the floor, which ends the loop on the next
        // pass.
        scale = std::max(*minimumScale, scale - 0.02);
    }
    fitted.whole = fitted.text == text;
    return fitted;
}

void drawFittedLabel(QPainter &painter, const QRect &area, const QFont &font, const QString &text,
                     std::optional<double> minimumScale) {
    const FittedLabel fitted = fitLabel(area, font, text, minimumScale);
    painter.setFont(fitted.font);
    painter.drawText(area, Qt::AlignCenter, fitted.text);
}

double DVButtonStyle::opacity(bool enabled, bool pressed) {
    if (!enabled)
        return 0.4;
    return pressed ? 0.8 : 1.0;
}

QColor DVButtonStyle::outline(bool hovered, bool enabled) const {
    return hovered && enabled ? Theme::accent() : border;
}

DVButton::DVButton(const QString &text, QWidget *parent)
    : DVButton(text,
               DVButtonStyle{Theme::panel2(), Theme::border(), Theme::text(), QMargins(10, 4, 10, 4), 0, std::nullopt},
               parent) {}

DVButton::DVButton(const QString &text, const DVButtonStyle &style, QWidget *parent)
    : QPushButton(text, parent), style_(style) {
    // WA_Hover makes Qt repaint the widget when the pointer enters or leaves it.
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::ArrowCursor);
    setButtonStyle(style);
}

void DVButton::setButtonStyle(const DVButtonStyle &style) {
    style_ = style;
    if (style_.font)
        setFont(*style_.font);
    updateGeometry();
    update();
}

QSize DVButton::sizeHint() const {
    QSize label = labelSize(font(), text());
    const QMargins &p = style_.padding;
    // Example: a label of 60x16 with padding 10,4,10,4 and minHeight 54 gives 80x54.
    return {label.width() + p.left() + p.right(), std::max(label.height() + p.top() + p.bottom(), style_.minHeight)};
}

// A push button's own size policy never goes below its natural width; a shrinking one may.
void DVButton::setShrinkToFit(double minimumScale) {
    shrink_ = minimumScale;
    setSizePolicy(QSizePolicy::Preferred, sizePolicy().verticalPolicy());
    updateGeometry();
}

FittedLabel DVButton::fittedLabel() const {
    // Uses the same area, font and scale as paintEvent, so the tool tip decision matches what is
    // drawn.
    return fitLabel(rect().marginsRemoved(style_.padding), font(), text(), shrink_);
}

bool DVButton::event(QEvent *event) {
    // A tool tip taken by showCutLabel returns true; every other event goes to QPushButton as
    // usual.
    return (event->type() == QEvent::ToolTip && showCutLabel(this, fittedLabel(), event)) || QPushButton::event(event);
}

QSize DVButton::minimumSizeHint() const {
    if (shrink_) {
        const QMargins &p = style_.padding;
        // When shrinking, the layout may narrow the button down to its padding alone, and the
        // label then shrinks or elides to fit.
        return {p.left() + p.right(), sizeHint().height()};
    }
    return sizeHint();
}

void DVButton::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(DVButtonStyle::opacity(isEnabled(), isDown()));
    QPainterPath box = roundedBox(rect(), 4);
    painter.fillPath(box, style_.background);
    QPen pen(style_.outline(hover_, isEnabled()), 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.drawPath(box);
    painter.setPen(style_.foreground);
    drawFittedLabel(painter, rect().marginsRemoved(style_.padding), font(), text(), shrink_);
}

void DVButton::enterEvent(QEnterEvent *event) {
    hover_ = true;
    update();
    QPushButton::enterEvent(event);
}

void DVButton::leaveEvent(QEvent *event) {
    hover_ = false;
    update();
    QPushButton::leaveEvent(event);
}

void dvButton(DVButton *button, const QColor &background, const QColor &border, const QColor &foreground,
              const QMargins &padding, int minHeight) {
    button->setButtonStyle(DVButtonStyle{background, border, foreground, padding, minHeight, std::nullopt});
}

void dvSmallButton(DVButton *button, int minHeight) {
    dvButton(button, Theme::panel2(), Theme::border(), Theme::text(), QMargins(6, 1, 6, 1), minHeight);
}

DVToggleButton::DVToggleButton(const QString &text, const QColor &onColor, const QColor &onBorder,
                               const QMargins &padding, int minHeight, QWidget *parent)
    : DVButton(text, parent), onColor_(onColor), onBorder_(onBorder), padding_(padding), minHeight_(minHeight) {
    restyle();
}

void DVToggleButton::setOn(bool on) {
    // An unchanged state skips restyling, because each restyle replaces the style and causes a
    // relayout and a repaint.
    if (on_ == on)
        return;
    on_ = on;
    restyle();
}

void DVToggleButton::restyle() {
    // dvButton sets no font, so the widget keeps its own font in both states.
    dvButton(this, on_ ? onColor_ : Theme::panel2(), on_ ? onBorder_ : Theme::border(), Theme::text(), padding_,
             minHeight_);
}

GradientButton::GradientButton(const QString &text, int minHeight, QWidget *parent)
    : QPushButton(text, parent), minHeight_(minHeight) {}

QSize GradientButton::sizeHint() const {
    QSize label = labelSize(font(), text());
    // The 20 matches the 10 px that labelArea trims from each side.
    return {label.width() + 20, std::max(label.height(), minHeight_)};
}

void GradientButton::setShrinkToFit(double minimumScale) {
    shrink_ = minimumScale;
    setSizePolicy(QSizePolicy::Preferred, sizePolicy().verticalPolicy());
    updateGeometry();
}

QRect GradientButton::labelArea() const {
    return rect().adjusted(10, 0, -10, 0);
}

FittedLabel GradientButton::fittedLabel() const {
    return fitLabel(labelArea(), font(), text(), shrink_);
}

bool GradientButton::event(QEvent *event) {
    return (event->type() == QEvent::ToolTip && showCutLabel(this, fittedLabel(), event)) || QPushButton::event(event);
}

QSize GradientButton::minimumSizeHint() const {
    // With shrinking, only the 20 px of side padding is required; the label fits whatever width is
    // left.
    if (shrink_)
        return {20, sizeHint().height()};
    return sizeHint();
}

void GradientButton::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(isDown() ? 0.8 : 1.0);
    QPainterPath box;
    box.addRoundedRect(QRectF(rect()), 4, 4);
    painter.fillPath(box, Theme::accentGradient(QRectF(rect())));
    painter.setPen(Qt::white);
    drawFittedLabel(painter, labelArea(), font(), text(), shrink_);
}

} // namespace dorv
