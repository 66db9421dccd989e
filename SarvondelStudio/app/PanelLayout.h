#pragma once
// The operator's arrangement of the main window: the side where the tool panel is docked, its size, how
// the centre column is shared between the decks row and the list, and the landing side shown while the
// panel's grip is dragged. One per main window; main thread only. Writing a value equal to the current
// one notifies nobody, so drags that write on every mouse move cost nothing while it stays put.
#include <QObject>
#include <QRectF>
#include <QString>

#include <optional>

namespace dorv {

class PanelLayout : public QObject {
    Q_OBJECT
public:
    explicit PanelLayout(QObject *parent = nullptr);

    const QString &dock() const { return dock_; }
    double panelHeight() const { return panelHeight_; }
    double panelWidth() const { return panelWidth_; }
    double decksStar() const { return decksStar_; }
    double listStar() const { return listStar_; }
    const std::optional<QString> &dockHint() const { return dockHint_; }

    // Direct writes store any value; sides are checked only by dockTo.
    void setDock(const QString &dock);
    void setPanelHeight(double value);
    void setPanelWidth(double value);
    void setDecksStar(double value);
    void setListStar(double value);
    void setDockHint(const std::optional<QString> &hint);

    // Docks at exactly "Left", "Right" or "Bottom" (any other text: "Bottom"); a size above 0 is taken
    // with its floor (32 high, 240 wide), 0, negative or NaN keeps the current one.
    void dockTo(const QString &dock, double height, double width);

signals:
    void dockChanged();
    void sizesChanged(); // panel sizes or star sizes
    void dockHintChanged();

private:
    QString dock_ = "Bottom";
    double panelHeight_ = 250;
    double panelWidth_ = 420;
    double decksStar_ = 2.2;
    double listStar_ = 3.0;
    std::optional<QString> dockHint_;
};

// The sizes of the main window's areas, worked out from the content size, the mode and the layout.
namespace MainViewGeometry {

inline constexpr double splitter = 6;
inline constexpr double listMinimum = 120;

// Smallest decks-row height: 200 in the clip-grid mode, 280 in the switcher mode.
double decksMinimum(bool gridMode);
// Width of a side panel in a content area `width` wide.
double sidePanelWidth(double width, double panelWidth);
// Height of the bottom panel in a content area `height` high.
double bottomPanelHeight(double height, double decksMin, double panelHeight);

struct Column {
    double available = 0; // a: the height shared by decks row and list
    double decks = 0;     // d
    double list = 0;
};
// The centre column `height` high, with or without the bottom panel `panel` high.
Column column(double height, bool withPanel, double panel, double decksMin, double decksStar, double listStar);

// The star sizes after the decks splitter moved `dy` (down positive) from decks height `decks`.
std::pair<double, double> decksDrag(double decks, double available, double decksMin, double dy);
// The bottom panel height after its splitter moved `dy` from height `panel`.
double panelDrag(double panel, double dy);

// The landing rectangle of a grip drag for `hint` in a content area `width` × `height`.
QRectF dockHintRect(const QString &hint, double width, double height, double panelHeight, double panelWidth);
// The side a grip drag at (x, y) would dock at, in a window `width` × `height`, or nothing; a side equal
// to `current` counts as nothing.
std::optional<QString> gripCandidate(double x, double y, double width, double height, const QString &current);

} // namespace MainViewGeometry

} // namespace dorv
