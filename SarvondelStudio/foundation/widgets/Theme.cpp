/*
 * Defines the theme's colours, gradient and fonts, and the small helpers that style widgets with
 * them. Every colour is a function-local static built by the macro on first call, so later calls
 * return the same object; the monospaced font is built once the same way. The helpers only set
 * fonts and palette roles, while paintFace and PanelCard draw the rounded card faces.
 */
#include "SarvondelStudio/foundation/widgets/Theme.h"

#include "DorvCore/util/HexColor.h"
#include "SarvondelStudio/foundation/widgets/PlainLabel.h"

#include <QFontDatabase>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace dorv {

// Expands to Theme::name(), which returns a static QColor built from the 0–255 components on first
// call; C++ makes that first construction thread-safe.
#define DORV_THEME_COLOUR(name, r, g, b)                                                                               \
    const QColor &Theme::name() {                                                                                      \
        static const QColor colour = QColor::fromRgb(r, g, b);                                                         \
        return colour;                                                                                                 \
    }

DORV_THEME_COLOUR(bg, 11, 15, 30)
DORV_THEME_COLOUR(panel, 20, 26, 46)
DORV_THEME_COLOUR(panel2, 27, 34, 56)
DORV_THEME_COLOUR(border, 42, 51, 80)
DORV_THEME_COLOUR(text, 232, 236, 245)
DORV_THEME_COLOUR(muted, 138, 147, 174)
DORV_THEME_COLOUR(accent, 18, 196, 248)
DORV_THEME_COLOUR(accent2, 47, 59, 232)
DORV_THEME_COLOUR(preview, 46, 204, 113)
DORV_THEME_COLOUR(program, 229, 57, 53)
DORV_THEME_COLOUR(warn, 255, 179, 0)
DORV_THEME_COLOUR(error, 255, 82, 82)
DORV_THEME_COLOUR(selection, 34, 48, 79)
DORV_THEME_COLOUR(tileBack, 10, 13, 24)
DORV_THEME_COLOUR(deckBack, 42, 45, 54)
DORV_THEME_COLOUR(streaming, 30, 94, 58)
DORV_THEME_COLOUR(streamingBorder, 46, 204, 113)
DORV_THEME_COLOUR(updateBanner, 20, 48, 90)

#undef DORV_THEME_COLOUR

QLinearGradient Theme::accentGradient(const QRectF &rect) {
    QLinearGradient gradient(rect.topLeft(), rect.bottomRight());
    gradient.setColorAt(0, accent2());
    gradient.setColorAt(1, accent());
    return gradient;
}

const QFont &Theme::mono() {
    // The system fixed font with the monospace hint, pinned to 13 px and normal weight.
    static const QFont font = [] {
        QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        f.setStyleHint(QFont::Monospace);
        f.setPixelSize(13);
        f.setWeight(QFont::Normal);
        return f;
    }();
    return font;
}

// Returns a fresh copy on every call, so callers may change it freely.
QFont Theme::systemFont(int pixelSize, QFont::Weight weight) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

// Parsing is left to HexColor::parseAny; its r, g, b and a components go straight into the QColor,
// alpha included.
std::optional<QColor> colorFromArgb(std::optional<std::string_view> text) {
    auto argb = HexColor::parseAny(text);
    if (!argb)
        return std::nullopt;
    return QColor::fromRgb(argb->r, argb->g, argb->b, argb->a);
}

// All three text roles are set because different widget kinds read different ones.
void setForeground(QWidget *widget, const QColor &colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    palette.setColor(QPalette::ButtonText, colour);
    widget->setPalette(palette);
}

void sectionTitle(QWidget *widget) {
    widget->setFont(Theme::systemFont(11, QFont::DemiBold));
    setForeground(widget, Theme::muted());
}

// Fixes the body at 330 px and parents the heading to it; the caller adds the rest of the section
// to the returned column.
QVBoxLayout *sectionColumn(QWidget *body, const QString &title) {
    body->setFixedWidth(330);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);
    auto *heading = new PlainLabel(title, body);
    sectionTitle(heading);
    column->addWidget(heading);
    return column;
}

void muted(QWidget *widget, int size) {
    widget->setFont(Theme::systemFont(size));
    setForeground(widget, Theme::muted());
}

PanelCard::PanelCard(QWidget *content, QWidget *parent) : QWidget(parent) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(0);
    if (content)
        layout->addWidget(content);
}

// The path is inset by half the pen width because a stroke straddles its path. For example, a 1 px
// pen on a 100×40 widget strokes a 99×39 rectangle starting at (0.5, 0.5), so the whole line lies
// inside the widget. The fill is drawn first, then the outline over its edge.
void paintFace(QWidget *widget, const QColor &fill, const QColor &outline, qreal penWidth, qreal radius) {
    QPainter painter(widget);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal inset = penWidth / 2;
    QPainterPath path;
    path.addRoundedRect(QRectF(widget->rect()).adjusted(inset, inset, -inset, -inset), radius, radius);
    painter.fillPath(path, fill);
    painter.setPen(QPen(outline, penWidth));
    painter.drawPath(path);
}

void PanelCard::paintEvent(QPaintEvent *) {
    paintFace(this, Theme::panel(), Theme::border(), 1, 6);
}

PanelCard *panelCard(QWidget *content) {
    return new PanelCard(content);
}

} // namespace dorv
