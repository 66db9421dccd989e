/*
 * The media list widget shows one MediaListCell per input, as rows or as a grid of tiles, and
 * rebuilds every cell whenever the actions emit itemsChanged or modeChanged. Each cell reads the
 * list's dropTarget_ when it paints, so the list repaints all cells when the drop mark moves. A
 * reorder drag carries the dragged input's id as plain text and ends in dropId on the cell it
 * lands on. File drops carry URLs and go to the list, which sorts them and either opens one
 * project file or adds every path. On a selection change the list repaints every cell and scrolls
 * only when the selected id actually changed.
 */
#include "SarvondelStudio/medialist/views/MediaListView.h"

#include "DorvCore/model/Project.h"
#include "SarvondelStudio/foundation/ElidedText.h"
#include "SarvondelStudio/foundation/widgets/PlainLabel.h"
#include "SarvondelStudio/foundation/widgets/Theme.h"
#include "SarvondelStudio/medialist/MediaItemViewModel.h"
#include "SarvondelStudio/medialist/views/InputMenus.h"
#include "SarvondelStudio/medialist/views/InputRowTile.h"
#include "SarvondelStudio/medialist/views/MediaListActions.h"

#include <QApplication>
#include <QCollator>
#include <QContextMenuEvent>
#include <QDrag>
#include <QGridLayout>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace dorv {

namespace {
// layoutTiles uses the tile width and the gap to work out the column count, and uses the padding
// as the grid's margin on every side.
constexpr int tileWidth = 200;
constexpr int tileGap = 12;
constexpr int tilePadding = 6;

// The suffix test ignores case. A path shorter than the extension fails the size check before
// compare is reached, so the offset can never go below zero.
bool endsWithProjectExtension(const std::string &path) {
    std::string lower = QString::fromStdString(path).toLower().toStdString();
    std::string_view extension = Project::fileExtension;
    return lower.size() >= extension.size() &&
           lower.compare(lower.size() - extension.size(), extension.size(), extension) == 0;
}

// The local file paths of a drop; links to anything but local files are ignored.
std::vector<std::string> localPaths(const QMimeData *data) {
    std::vector<std::string> paths;
    if (!data || !data->hasUrls())
        return paths;
    // The URLs stay in drop order here, and dropPaths sorts them later. Non-local URLs, and local
    // URLs that give an empty path, are skipped.
    for (const QUrl &url : data->urls())
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            paths.push_back(url.toLocalFile().toStdString());
    return paths;
}
} // namespace

// MARK: cell

MediaListCell::MediaListCell(std::shared_ptr<MediaItemViewModel> item, MediaListView &list, bool tile)
    : QWidget(nullptr), item_(std::move(item)), list_(list) {
    // A cell accepts drops so that an input dragged onto it becomes a reorder to this cell's
    // place.
    setAcceptDrops(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (tile)
        view_ = new TileView(item_, list.actions(), this);
    else
        view_ = new RowView(item_, list.actions(), this);
    layout->addWidget(view_);
    refreshMarks();
}

void MediaListCell::refreshMarks() {
    // The test compares pointers, so only this exact view-model object counts as selected, not
    // another object with the same id.
    bool selected = list_.actions().selectedItem().get() == item_.get();
    view_->setBackdrop(selected ? Theme::selection() : Theme::panel());
    update();
}

void MediaListCell::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    if (list_.actions().selectedItem().get() == item_.get())
        painter.fillRect(rect(), Theme::selection());
    // The drop target gets a 2-pixel accent line across the top of the cell, over the selection
    // fill.
    if (list_.dropTarget() == item_->id())
        painter.fillRect(QRect(0, 0, width(), 2), Theme::accent());
}

void MediaListCell::click() {
    // A first click selects the input, and a click on the already selected input loads it on
    // PREVIEW.
    MediaListActions &actions = list_.actions();
    if (actions.selectedItem().get() == item_.get())
        actions.previewItem(item_);
    else
        actions.setSelectedItem(item_);
}

void MediaListCell::mousePressEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton)
        pressAt_ = event->position().toPoint();
    // The press is accepted even for other buttons, so it does not reach the list. Only a left
    // press records where a drag could start.
    event->accept();
}

void MediaListCell::mouseMoveEvent(QMouseEvent *event) {
    if (!pressAt_ || !(event->buttons() & Qt::LeftButton))
        return;
    // With a start distance of 10, a move of (4,5) sums to 9 and is ignored, while (6,5) sums to
    // 11 and starts the drag.
    if ((event->position().toPoint() - *pressAt_).manhattanLength() < QApplication::startDragDistance())
        return;
    // Clearing the press point means the release after a drag is not taken as a click.
    pressAt_.reset();
    auto *data = new QMimeData();
    data->setText(MediaListView::dragText(*item_));
    QFont font = Theme::systemFont(13, QFont::DemiBold);
    // The picture under the pointer shows the name on one line of a list row's width at most.
    QString name = elideRight(QFontMetrics(font), item_->name(), 600);
    // Adding 12 leaves the 6-pixel inset on each side that drawText uses below.
    QSize size = QFontMetrics(font).size(Qt::TextSingleLine, name) + QSize(12, 12);
    QPixmap image(size);
    image.fill(Theme::panel2());
    {
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(Theme::text());
        painter.drawText(image.rect().adjusted(6, 6, -6, -6), Qt::AlignCenter, name);
    }
    auto *drag = new QDrag(this);
    drag->setMimeData(data);
    drag->setPixmap(image);
    // exec runs its own event loop until the drop ends, and the list may be destroyed in that
    // time. The guard keeps the cleanup from touching a dead widget. Whatever the outcome, the
    // mark is cleared afterwards.
    QPointer<MediaListView> list(&list_);
    drag->exec(Qt::MoveAction);
    if (list)
        list->setDropTarget(std::nullopt);
}

void MediaListCell::mouseReleaseEvent(QMouseEvent *event) {
    // A click needs a left press recorded by this cell, and this must not be the release that ends
    // a double click. mouseDoubleClickEvent has already run the click for that release.
    bool clicked = pressAt_.has_value() && event->button() == Qt::LeftButton && !afterDoubleClick_;
    pressAt_.reset();
    afterDoubleClick_ = false;
    if (clicked)
        click();
}

void MediaListCell::mouseDoubleClickEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton)
        return;
    // The second click of a double click is a click too; it runs before the take, so the input reaches
    // PREVIEW first and then goes to air, never back to PREVIEW after the take.
    auto keep = item_;
    MediaListActions &actions = list_.actions();
    afterDoubleClick_ = true;
    pressAt_.reset();
    click();
    actions.directTake(keep);
}

void MediaListCell::contextMenuEvent(QContextMenuEvent *event) {
    ItemContextMenu menu(item_, list_.actions(), this);
    menu.exec(event->globalPos());
    event->accept();
}

void MediaListCell::dragEnterEvent(QDragEnterEvent *event) {
    // Only reorder drags qualify here: text with no URLs. File drags are ignored so they go on to
    // the list, whose handlers accept URLs.
    if (!event->mimeData()->hasText() || event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    list_.setDropTarget(item_->id());
    event->acceptProposedAction();
}

void MediaListCell::dragMoveEvent(QDragMoveEvent *event) {
    if (event->mimeData()->hasText() && !event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        event->ignore();
}

void MediaListCell::dragLeaveEvent(QDragLeaveEvent *) {
    // The mark is cleared only if it is still this cell, because entering a neighbour may already
    // have moved it there.
    if (list_.dropTarget() == item_->id())
        list_.setDropTarget(std::nullopt);
}

void MediaListCell::dropEvent(QDropEvent *event) {
    if (event->mimeData()->hasUrls()) {
        event->ignore(); // files go to the list
        return;
    }
    auto keep = item_;
    QPointer<MediaListView> list(&list_);
    // dropId clears the drop mark itself, so the mark is gone whether or not the move happens.
    bool moved = list_.dropId(event->mimeData()->text(), keep);
    if (moved)
        event->acceptProposedAction();
    else
        event->ignore();
}

// MARK: list

MediaListView::MediaListView(MediaListActions &actions, QWidget *parent)
    : QFrame(parent), actions_(actions), scroll_(new QScrollArea(this)), content_(new QWidget()),
      hint_(new PlainLabel(QString::fromUtf8(emptyHint), this)) {
    // The frame accepts file drops. Cells ignore file drags, so those reach the list.
    setAcceptDrops(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The panel's colour behind the inputs, whatever the application palette says.
    QPalette panel = scroll_->palette();
    panel.setColor(QPalette::Window, Theme::panel());
    panel.setColor(QPalette::Base, Theme::panel());
    panel.setColor(QPalette::WindowText, Theme::text());
    scroll_->setPalette(panel);
    scroll_->viewport()->setPalette(panel);
    // The viewport paints the panel colour and the content widget stays transparent over it.
    scroll_->viewport()->setAutoFillBackground(true);
    content_->setPalette(panel);
    content_->setAutoFillBackground(false);
    scroll_->setWidget(content_);
    layout->addWidget(scroll_);
    hint_->setFont(Theme::systemFont(16));
    setForeground(hint_, Theme::muted());
    hint_->setAlignment(Qt::AlignCenter);
    // The hint covers the whole frame but lets mouse events through, so context menus and drops
    // still reach the list under it.
    hint_->setAttribute(Qt::WA_TransparentForMouseEvents);

    // Each handler checks the guard before it touches the view.
    auto self = QPointer<MediaListView>(this);
    tokens_.push_back(actions_.itemsChanged.add([self] {
        if (self)
            self->rebuild();
    }));
    tokens_.push_back(actions_.modeChanged.add([self] {
        if (self)
            self->rebuild();
    }));
    tokens_.push_back(actions_.selectionChanged.add([self] {
        if (self)
            self->selectionMoved();
    }));
    // Seeding the shown selection stops the first selectionChanged for the same input from
    // scrolling.
    auto selected = actions_.selectedItem();
    if (selected)
        shownSelection_ = selected->id();
    rebuild();
}

MediaListView::~MediaListView() {
    // Cancelling the tokens stops the actions from calling into this view after it is gone.
    for (auto &token : tokens_)
        token.cancel();
}

std::vector<MediaListCell *> MediaListView::cells() const {
    return cells_;
}

MediaListCell *MediaListView::cellOf(const MediaItemViewModel &item) const {
    // The search is linear and compares object identity. It returns null when no cell shows the
    // input.
    for (auto *cell : cells_)
        if (cell->item().get() == &item)
            return cell;
    return nullptr;
}

QString MediaListView::dragText(const MediaItemViewModel &item) {
    // dropId parses this text back with Uuid::parse.
    return QString::fromStdString(item.id().toUpperString());
}

void MediaListView::paintEvent(QPaintEvent *) {
    paintFace(this, Theme::panel(), Theme::border());
}

void MediaListView::rebuild() {
    // deleteLater is used because a rebuild can run while a cell's handler is still on the stack.
    // This happens when a drop's moveItem leads the actions to emit itemsChanged.
    for (auto *cell : cells_)
        cell->deleteLater();
    cells_.clear();
    // A widget holds only one layout, so the old layout must be deleted before the new one is
    // installed on content_.
    delete content_->layout();
    tiles_ = actions_.gridView();
    auto items = actions_.items();
    for (const auto &item : items) {
        auto *cell = new MediaListCell(item, *this, tiles_);
        cell->setParent(content_);
        cells_.push_back(cell);
    }
    if (tiles_) {
        auto *grid = new QGridLayout(content_);
        grid->setContentsMargins(tilePadding, tilePadding, tilePadding, tilePadding);
        grid->setHorizontalSpacing(tileGap);
        grid->setVerticalSpacing(tileGap);
        // Zeroing columns_ makes layoutTiles lay out again even when the column count is
        // unchanged.
        columns_ = 0;
        layoutTiles();
    } else {
        auto *rows = new QVBoxLayout(content_);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(0);
        for (auto *cell : cells_)
            rows->addWidget(cell);
        // The stretch keeps the rows packed at the top.
        rows->addStretch(1);
        columns_ = 0;
    }
    // The cells were reparented after they were created, and Qt leaves reparented widgets hidden
    // until they are shown.
    for (auto *cell : cells_)
        cell->show();
    hint_->setVisible(items.empty());
    // The hint shows only when the list has no inputs. It covers the frame and sits above the
    // scroll area.
    hint_->setGeometry(rect());
    hint_->raise();
}

void MediaListView::layoutTiles() {
    // The cast gives null in rows mode, and then nothing is laid out.
    auto *grid = dynamic_cast<QGridLayout *>(content_->layout());
    if (!grid)
        return;
    int inner = scroll_->viewport()->width() - 2 * tilePadding;
    // For a 700-pixel viewport, inner is 688, so (688+12)/212 gives 3 columns: 3 tiles take 624
    // pixels and 4 would need 836. The count is at least 1 however narrow the view.
    int columns = std::max(1, (inner + tileGap) / (tileWidth + tileGap));
    // A resize that keeps the same column count, with every cell already in the grid, changes
    // nothing.
    if (columns == columns_ && grid->count() == int(cells_.size()))
        return;
    columns_ = columns;
    // takeAt hands over only the layout items. The cells stay children of content_ and are added
    // again below.
    while (grid->count() > 0)
        delete grid->takeAt(0);
    for (std::size_t i = 0; i < cells_.size(); ++i)
        grid->addWidget(cells_[i], int(i) / columns, int(i) % columns, Qt::AlignTop | Qt::AlignLeft);
    // A stretch column after the last one and a stretch row after the last row keep the tiles at
    // the top left. For 7 cells in 3 columns, the stretch row is (7+2)/3 = 3.
    grid->setColumnStretch(columns, 1);
    grid->setRowStretch(int(cells_.size() + columns - 1) / columns, 1);
}

void MediaListView::resizeEvent(QResizeEvent *event) {
    QFrame::resizeEvent(event);
    // The hint follows the frame's size, and tiles re-flow to the new width.
    hint_->setGeometry(rect());
    if (tiles_)
        layoutTiles();
}

void MediaListView::selectionMoved() {
    auto selected = actions_.selectedItem();
    std::optional<Uuid> id = selected ? std::optional(selected->id()) : std::nullopt;
    for (auto *cell : cells_)
        cell->refreshMarks();
    // Marks are refreshed on every signal, but the view scrolls only when the selected id differs
    // from the last one shown.
    bool moved = id != shownSelection_;
    shownSelection_ = id;
    if (!moved || !selected)
        return;
    MediaListCell *cell = cellOf(*selected);
    if (!cell)
        return;
    // The smallest move that shows the cell, eased out over 0.1 s.
    QScrollBar *bar = scroll_->verticalScrollBar();
    int top = cell->mapTo(content_, QPoint(0, 0)).y();
    int bottom = top + cell->height();
    int view = scroll_->viewport()->height();
    int target = bar->value();
    // With the bar at 100, a view of 300 and a cell from 350 to 430, the bottom passes 400, so the
    // target becomes 130.
    if (top < target)
        target = top;
    else if (bottom > target + view)
        target = bottom - view;
    if (target == bar->value())
        return;
    // The animation is parented to the list and deletes itself when it stops.
    auto *animation = new QPropertyAnimation(bar, "value", this);
    animation->setDuration(100);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation->setStartValue(bar->value());
    animation->setEndValue(target);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void MediaListView::contextMenuEvent(QContextMenuEvent *event) {
    // This menu serves right-clicks outside the cells, because cells accept their own context
    // events.
    ListContextMenu menu(actions_, this);
    menu.exec(event->globalPos());
    event->accept();
}

void MediaListView::setDropTarget(std::optional<Uuid> id) {
    // Setting the same target again skips repainting every cell.
    if (id == dropTarget_)
        return;
    dropTarget_ = id;
    for (auto *cell : cells_)
        cell->update();
}

void MediaListView::dragEnterEvent(QDragEnterEvent *event) {
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        event->ignore();
}

void MediaListView::dragMoveEvent(QDragMoveEvent *event) {
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        event->ignore();
}

void MediaListView::dropEvent(QDropEvent *event) {
    // The lock is checked here as well as in dropPaths, so a refused drop is also ignored rather
    // than accepted.
    if (!event->mimeData()->hasUrls() || actions_.isSlaveLocked()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    dropPaths(localPaths(event->mimeData()));
}

namespace {
// Runs of digits compare by value (then by length, so "01" follows "1"); other runs compare ignoring
// case through the collator. Some Qt builds' collators have no numeric mode, so digits are split here.
int naturalCompare(const QString &a, const QString &b, const QCollator &collator) {
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        bool digitA = a[i].isDigit(), digitB = b[j].isDigit();
        qsizetype endA = i, endB = j;
        // Each run extends while the characters keep the same digit-ness as the run's first
        // character.
        while (endA < a.size() && a[endA].isDigit() == digitA)
            ++endA;
        while (endB < b.size() && b[endB].isDigit() == digitB)
            ++endB;
        QStringView runA = QStringView(a).mid(i, endA - i), runB = QStringView(b).mid(j, endB - j);
        int order = 0;
        if (digitA && digitB) {
            QStringView valueA = runA, valueB = runB;
            // Leading zeros are stripped but one digit is kept, so "007" becomes "7" and "000"
            // becomes "0".
            while (valueA.size() > 1 && valueA[0] == u'0')
                valueA = valueA.mid(1);
            while (valueB.size() > 1 && valueB[0] == u'0')
                valueB = valueB.mid(1);
            // Once the zeros are gone, a longer run is a larger number: "10" follows "9". Runs of
            // equal length compare digit by digit, which is the same as comparing their values.
            if (valueA.size() != valueB.size())
                order = valueA.size() < valueB.size() ? -1 : 1;
            else if (int text = valueA.compare(valueB); text != 0)
                order = text;
            else if (runA.size() != runB.size())
                order = runA.size() < runB.size() ? -1 : 1;
        } else {
            // Non-digit runs, and a digit run set against a non-digit run, go to the collator.
            order = collator.compare(runA, runB);
        }
        if (order != 0)
            return order;
        i = endA;
        j = endB;
    }
    // When one string runs out, the one with fewer characters left comes first. For "clip" against
    // "clip2", "clip" comes first.
    return (a.size() - i) < (b.size() - j) ? -1 : ((a.size() - i) > (b.size() - j) ? 1 : 0);
}
} // namespace

void MediaListView::sortPaths(std::vector<std::string> &paths) {
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // The stable sort keeps paths that compare equal in their drop order. For "clip2" against
    // "clip10", the "clip" runs tie and then 2 comes before 10.
    std::stable_sort(paths.begin(), paths.end(), [&](const std::string &a, const std::string &b) {
        return naturalCompare(QString::fromStdString(a), QString::fromStdString(b), collator) < 0;
    });
}

void MediaListView::dropPaths(std::vector<std::string> paths) {
    if (actions_.isSlaveLocked() || paths.empty())
        return;
    sortPaths(paths);
    // After sorting, the first project file in natural order is the one used, and every other
    // dropped path is left out.
    auto project = std::find_if(paths.begin(), paths.end(), endsWithProjectExtension);
    if (project != paths.end()) {
        std::string path = *project;
        // Nothing is added in either case. The project opens only when confirmDiscard says to go
        // on.
        if (actions_.confirmDiscard())
            actions_.openProjectFile(path);
        return;
    }
    actions_.addPaths(paths);
}

bool MediaListView::dropId(const QString &text, const std::shared_ptr<MediaItemViewModel> &target) {
    // The mark is cleared first, so every return path removes it.
    setDropTarget(std::nullopt);
    if (text.isEmpty())
        return false;
    auto id = Uuid::parse(text.toStdString());
    if (!id)
        return false;
    auto items = actions_.items();
    auto dragged = std::find_if(items.begin(), items.end(), [&](const auto &item) { return item->id() == *id; });
    // The dragged id must belong to an input now in this list, so text from elsewhere, or a stale
    // id, is refused.
    if (dragged == items.end())
        return false;
    auto place = std::find_if(items.begin(), items.end(), [&](const auto &item) { return item.get() == target.get(); });
    if (place == items.end())
        return false;
    // The index is the target's position before the move. Dropping an input on itself passes its
    // own index.
    actions_.moveItem(*dragged, int(place - items.begin()));
    return true;
}

} // namespace dorv
