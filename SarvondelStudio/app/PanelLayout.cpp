/*
 * Keeps the panel's dock side, its height and width, the deck and list star weights and the drag
 * hint, and computes from the view's size where the decks, list and panel go. Each setter stores a
 * value and emits its change signal only when the value differs, so re-applying an equal layout
 * emits nothing. The MainViewGeometry functions are pure: they take sizes and return splits,
 * clamped sizes, star weights after a drag, hint rectangles and a candidate dock side.
 */
#include "SarvondelStudio/app/PanelLayout.h"

#include <algorithm>
#include <cmath>

namespace dorv {

PanelLayout::PanelLayout(QObject *parent) : QObject(parent) {}

namespace {
// Returns whether the field changed, so callers emit only on a real change.
template <typename T> bool store(T &field, const T &value) {
    if (field == value)
        return false;
    field = value;
    return true;
}
bool storeNumber(double &field, double value) {
    // NaN never equals itself; a stored NaN replaced by NaN changes nothing visible.
    if (field == value || (std::isnan(field) && std::isnan(value)))
        return false;
    field = value;
    return true;
}
} // namespace

void PanelLayout::setDock(const QString &dock) {
    if (store(dock_, dock))
        Q_EMIT dockChanged();
}
void PanelLayout::setPanelHeight(double value) {
    if (storeNumber(panelHeight_, value))
        Q_EMIT sizesChanged();
}
void PanelLayout::setPanelWidth(double value) {
    if (storeNumber(panelWidth_, value))
        Q_EMIT sizesChanged();
}
void PanelLayout::setDecksStar(double value) {
    if (storeNumber(decksStar_, value))
        Q_EMIT sizesChanged();
}
void PanelLayout::setListStar(double value) {
    if (storeNumber(listStar_, value))
        Q_EMIT sizesChanged();
}
void PanelLayout::setDockHint(const std::optional<QString> &hint) {
    if (store(dockHint_, hint))
        Q_EMIT dockHintChanged();
}

void PanelLayout::dockTo(const QString &dock, double height, double width) {
    // A side outside Left, Right and Bottom docks at the bottom; a height or width of zero or less
    // keeps the current size.
    QString side = (dock == "Left" || dock == "Right" || dock == "Bottom") ? dock : QString("Bottom");
    if (height > 0)
        setPanelHeight(std::max(height, 32.0));
    if (width > 0)
        setPanelWidth(std::max(width, 240.0));
    setDock(side);
}

namespace MainViewGeometry {

double decksMinimum(bool gridMode) {
    return gridMode ? 200 : 280;
}

double sidePanelWidth(double width, double panelWidth) {
    // The panel leaves the rest at least 600 wide, but never shrinks below 240; width 1000 with
    // panelWidth 500 gives min(400, 500) = 400.
    return std::min(std::max(width - 600, 240.0), std::max(panelWidth, 240.0));
}

double bottomPanelHeight(double height, double decksMin, double panelHeight) {
    return std::min(std::max(height - decksMin - listMinimum - 12, 32.0), std::max(panelHeight, 32.0));
}

Column column(double height, bool withPanel, double panel, double decksMin, double decksStar, double listStar) {
    Column out;
    out.available = withPanel ? height - panel - 12 : height - splitter;
    double a = out.available;
    // The decks take their star share of the space, e.g. 588 available with stars 2 and 1 gives
    // 392; the 0.1 floor avoids dividing by zero when both stars are zero.
    double share = a * decksStar / std::max(decksStar + listStar, 0.1);
    // Clamped between decksMin and the space left after the list's minimum; when those conflict,
    // decksMin wins.
    out.decks = std::min(std::max(a - listMinimum, decksMin), std::max(share, decksMin));
    out.list = std::max(a - out.decks, 0.0);
    return out;
}

std::pair<double, double> decksDrag(double decks, double available, double decksMin, double dy) {
    double h = std::min(std::max(available - listMinimum, decksMin), std::max(decks + dy, decksMin));
    // The dragged split comes back as star weights (pixels over 100), with the list's weight kept
    // at least 1.2.
    return {h / 100, std::max((available - h) / 100, 1.2)};
}

double panelDrag(double panel, double dy) {
    return std::max(panel - dy, 32.0);
}

QRectF dockHintRect(const QString &hint, double width, double height, double panelHeight, double panelWidth) {
    if (hint == "Bottom") {
        double h = std::max(panelHeight, 120.0);
        return QRectF(0, height - h, width, h);
    }
    double w = std::max(panelWidth, 240.0);
    if (hint == "Right")
        return QRectF(width - w, 0, w, height);
    return QRectF(0, 0, w, height);
}

std::optional<QString> gripCandidate(double x, double y, double width, double height, const QString &current) {
    std::optional<QString> side;
    // The outer fifths pick a side and the lower 30 % picks Bottom; e.g. x 150 in width 1000 gives
    // Left.
    if (x < 0.2 * width)
        side = "Left";
    else if (x > 0.8 * width)
        side = "Right";
    else if (y > 0.7 * height)
        side = "Bottom";
    // The current side is no candidate, so hovering over it shows no hint.
    if (side && *side == current)
        return std::nullopt;
    return side;
}

} // namespace MainViewGeometry
} // namespace dorv

#include "moc_PanelLayout.cpp"
