#pragma once
// The clip grid in the main window: the tab strip, the header band (corner options and column headers),
// and one scroll area whose viewport paints the column of layer headers and the visible cells only. The
// layer headers scroll with the rows vertically and stay put horizontally; the column headers follow the
// horizontal scroll bar. Cells take clicks (select, fire, mark), open their context menu, start cell
// drags ("dorv-cell:" payload) and take drops of cells and files. Main thread only.
#include "DorvCore/composition/CompositionNavigation.h"
#include "SarvondelStudio/foundation/Signal.h"
#include "SarvondelStudio/grid/GridRecords.h"

#include <QAbstractScrollArea>
#include <QPointer>
#include <QWidget>

#include <QImage>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

class QLabel;
class QMenu;
class QToolButton;
class QMimeData;
class QPropertyAnimation;

namespace dorv {

class CompositionViewModel;
class CompositionCellViewModel;
class CompositionColumnViewModel;
class CompositionLayerViewModel;
class CompositionTabViewModel;
class MediaItemViewModel;

// The text a dragged cell carries, and its reading.
namespace CellDrag {
inline constexpr std::string_view prefix = "dorv-cell:";
std::string payload(const CellRef &cell);
// None unless the text is the prefix and exactly two UUIDs (either case) split by ":".
std::optional<CellRef> parse(std::string_view text);
// Dropped file paths in the order an operator expects: case-insensitive, numbers by value.
QStringList sortedPaths(QStringList paths);
} // namespace CellDrag

// What the grid views ask of the window around them.
struct GridViewHooks {
    // " (Ctrl+1)" for a command with a key, else "".
    std::function<QString(std::string_view command)> hint;
    std::function<bool()> confirmDiscard;
    std::function<void(const std::string &path)> openProject;
    std::function<void(const std::string &text)> setStatus;
    // Asks for a text: title, prompt, initial text, done.
    std::function<void(const QString &, const QString &, const QString &, std::function<void(const QString &)>)>
        askText;
};

// The menus of the grid, built anew at every opening.
namespace GridMenus {
QMenu *cell(CompositionViewModel &grid, const std::shared_ptr<CompositionCellViewModel> &cell, QWidget *parent);
QMenu *layer(CompositionViewModel &grid, const std::shared_ptr<CompositionLayerViewModel> &layer,
             const GridViewHooks &hooks, QWidget *parent);
QMenu *column(CompositionViewModel &grid, const std::shared_ptr<CompositionColumnViewModel> &column, QWidget *parent);
QMenu *tab(CompositionViewModel &grid, const std::shared_ptr<CompositionTabViewModel> &tab, QWidget *parent);
} // namespace GridMenus

class GridBody;
struct FittedLabel;
class GridTabStrip;
class GridColumnStrip;
class GridCorner;

class CompositionGridView : public QWidget {
public:
    CompositionGridView(CompositionViewModel &grid, GridViewHooks hooks, QWidget *parent = nullptr);
    ~CompositionGridView() override;

    GridBody *body() const { return body_; }
    GridTabStrip *tabStrip() const { return tabs_; }
    GridColumnStrip *columnStrip() const { return columnsStrip_; }
    GridCorner *corner() const { return corner_; }
    CompositionViewModel &grid() const { return grid_; }
    const GridViewHooks &hooks() const { return hooks_; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    CompositionViewModel &grid_;
    GridViewHooks hooks_;
    GridTabStrip *tabs_;
    GridCorner *corner_;
    GridColumnStrip *columnsStrip_;
    GridBody *body_;
};

// The scroll area of layer headers and cells.
class GridBody : public QAbstractScrollArea {
public:
    static constexpr int headerWidth = 228;
    // The room after the last column: the "＋ Coluna" button with 4 px either side, at least 80.
    static int trailingSpace();
    // The words a missing file's plate shows on a cell picture `pictureWidth` wide: in the largest bold size
    // that shows them whole there, else cut with an ellipsis at the smallest.
    static FittedLabel missingFileLabel(int pictureWidth);

    GridBody(CompositionViewModel &grid, CompositionGridView &owner, QWidget *parent = nullptr);
    ~GridBody() override;

    // In viewport coordinates; empty when the cell or layer is not in the grid.
    QRect cellRect(const CompositionCellViewModel &cell) const;
    QRect headerRect(const CompositionLayerViewModel &layer) const;
    std::shared_ptr<CompositionCellViewModel> cellAt(const QPoint &point) const;
    std::shared_ptr<CompositionLayerViewModel> layerAt(const QPoint &point) const;
    // The column header strip reads the horizontal offset from here.
    int scrollX() const;
    // Paints every visible row into `painter` (the benchmark's full repaint).
    void paintAll(QPainter &painter, const QRect &area);

    // The cells's drag: the data a drag of this cell carries (null for an empty cell).
    QMimeData *dragData(const CompositionCellViewModel &cell) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    void updateRanges();
    // Follows the inputs the cells show: a cell draws its input's probe state, pictures and error, which
    // change without the grid changing.
    void watchInputs();
    void repaintInput(const MediaItemViewModel *item);
    void scrollTo(const std::optional<GridScrollRequest> &request);
    void paintHeader(QPainter &p, const CompositionLayerViewModel &layer, const QRect &r);
    void paintCell(QPainter &p, const CompositionCellViewModel &cell, const QRect &r);
    const QImage &fittedThumbnail(const QImage &image, const QSize &area);
    bool headerPress(const std::shared_ptr<CompositionLayerViewModel> &layer, const QPoint &local, QMouseEvent *event);
    // Drops.
    bool dropAllowed(const CompositionCellViewModel &cell) const;
    std::optional<std::string> refusal(const CellRef &source, const CellRef &target, bool copy);
    void leaveTarget();

    CompositionViewModel &grid_;
    CompositionGridView &owner_;
    // The press that may become a click or a drag.
    std::shared_ptr<CompositionCellViewModel> pressed_;
    QPoint pressPos_;
    bool pressOnStrip_ = false;
    bool dragged_ = false;
    bool skipRelease_ = false;
    // A slider being dragged in a layer header: the layer and 0 for opacity, 1 for volume.
    std::shared_ptr<CompositionLayerViewModel> sliding_;
    int slider_ = 0;
    QRect sliderTrack_;
    // The drop target under the pointer.
    std::shared_ptr<CompositionCellViewModel> target_;
    std::optional<std::string> refusedCell_;
    QPropertyAnimation *hAnim_ = nullptr;
    QPropertyAnimation *vAnim_ = nullptr;
    int lastSerial_ = 0;
    std::map<std::tuple<qint64, int, int>, QImage> thumbnails_;
    struct WatchedInput {
        std::weak_ptr<MediaItemViewModel> item;
        std::vector<SignalToken> tokens;
    };
    std::map<const MediaItemViewModel *, WatchedInput> inputs_;
    // The inputs of the cells, in cell order, when `inputs_` was last made.
    std::vector<const MediaItemViewModel *> shownInputs_;
};

class GridTabStrip : public QWidget {
public:
    GridTabStrip(CompositionViewModel &grid, QWidget *parent = nullptr);
    // The tab button rectangles and the add button, in strip coordinates.
    QRect tabRect(int index) const;
    QRect addRect() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    bool event(QEvent *event) override;

private:
    int tabAt(const QPoint &point) const;
    CompositionViewModel &grid_;
};

class GridColumnStrip : public QWidget {
public:
    GridColumnStrip(CompositionViewModel &grid, CompositionGridView &owner, QWidget *parent = nullptr);
    QRect headerRect(int index) const;
    QRect fireRect(int index) const;
    QRect addRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    bool event(QEvent *event) override;

private:
    int columnAt(const QPoint &point) const;
    CompositionViewModel &grid_;
    CompositionGridView &owner_;
};

class GridCorner : public QWidget {
public:
    GridCorner(CompositionViewModel &grid, QWidget *parent = nullptr);
    QWidget *addLayerButton() const { return add_; }
    QToolButton *optionsButton() const { return options_; }
    // The options menu as it opens now.
    QMenu *optionsMenu(QWidget *parent);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();
    CompositionViewModel &grid_;
    QWidget *add_;
    QLabel *size_;
    QToolButton *options_;
};

} // namespace dorv
