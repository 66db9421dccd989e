#pragma once
// The media list: the project's inputs in project order as rows or as 200-wide tiles in a scrolled panel.
// Clicking selects, clicking the selected input loads it on PREVIEW, a double click sends it on the road
// of TAKE; inputs are reordered by dragging one onto another, and media is added by dropping files and
// folders (a project file among them is opened instead). Everything it does goes through
// MediaListActions. Main thread only.
#include "DorvCore/util/Uuid.h"
#include "SarvondelStudio/foundation/Signal.h"

#include <QFrame>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QGridLayout;
class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace dorv {

class InputView;
class MediaItemViewModel;
class MediaListActions;
class MediaListView;

// One input's place in the list: its row or tile on the selection background, with the reorder mark.
class MediaListCell : public QWidget {
public:
    MediaListCell(std::shared_ptr<MediaItemViewModel> item, MediaListView &list, bool tile);
    const std::shared_ptr<MediaItemViewModel> &item() const { return item_; }
    InputView *view() const { return view_; }
    // Repaints after a change of the selection or the drop target.
    void refreshMarks();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void click();
    std::shared_ptr<MediaItemViewModel> item_;
    MediaListView &list_;
    InputView *view_;
    std::optional<QPoint> pressAt_;
    bool afterDoubleClick_ = false;
};

class MediaListView : public QFrame {
public:
    explicit MediaListView(MediaListActions &actions, QWidget *parent = nullptr);
    ~MediaListView() override;

    MediaListActions &actions() const { return actions_; }
    // The cells in list order.
    std::vector<MediaListCell *> cells() const;
    MediaListCell *cellOf(const MediaItemViewModel &item) const;
    const std::optional<Uuid> &dropTarget() const { return dropTarget_; }
    QScrollArea *scrollArea() const { return scroll_; }
    // The number of tile columns shown now (0 in rows mode).
    int tileColumns() const { return columns_; }

    // Dropped file paths: sorted as the file manager sorts names; the first project file alone is opened
    // after the save question, else every path is added. Refused on a computer locked to its master.
    void dropPaths(std::vector<std::string> paths);
    // An input's id text dropped on `target`: moves that input to the target's place. False when refused.
    bool dropId(const QString &text, const std::shared_ptr<MediaItemViewModel> &target);
    void setDropTarget(std::optional<Uuid> id);

    // Sorts names as the file manager does: ignoring case, digit runs by their value.
    static void sortPaths(std::vector<std::string> &paths);
    // The drag payload of an input: its id in upper-case canonical form.
    static QString dragText(const MediaItemViewModel &item);
    static constexpr const char *emptyHint = "Arraste vídeos aqui ou clique em “＋ Adicionar”";

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void rebuild();
    void layoutTiles();
    void selectionMoved();

    MediaListActions &actions_;
    QScrollArea *scroll_;
    QWidget *content_;
    QLabel *hint_;
    std::vector<MediaListCell *> cells_;
    bool tiles_ = false;
    int columns_ = 0;
    std::optional<Uuid> dropTarget_;
    std::optional<Uuid> shownSelection_;
    std::vector<SignalToken> tokens_;
};

} // namespace dorv
