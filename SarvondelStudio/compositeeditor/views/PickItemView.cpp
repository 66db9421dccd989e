/*
 * Builds the input picker dialog. Rows is the QListView's model and RowPainter draws its rows.
 * Both read the picker's items_ and selected_ by reference, so they see changes without being told
 * and must not outlive the picker. The highlight is the picker's own selected_ identifier, since
 * the list's selection is switched off: choose() sets the highlight and repaints the viewport.
 * ok() and cancel() report through onResult_.
 */
#include "SarvondelStudio/compositeeditor/views/PickItemView.h"

#include "SarvondelStudio/foundation/ElidedText.h"
#include "SarvondelStudio/foundation/QtText.h"
#include "SarvondelStudio/foundation/widgets/PlainLabel.h"
#include "SarvondelStudio/foundation/widgets/Theme.h"
#include "SarvondelStudio/medialist/MediaItemViewModel.h"
#include "SarvondelStudio/render/FailureReason.h"

#include <QAbstractListModel>
#include <QListView>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace dorv {

namespace {

// Padding inside each row, the fixed width of the kind column, and the gap between name and
// resolution, all in pixels.
constexpr int padX = 6, padY = 4, kindWidth = 70, nameGap = 10;

} // namespace

std::optional<QString> PickItemView::brokenText(const MediaItemViewModel &item) {
    // A missing input gets the not-found text even when it also carries an error.
    if (item.isMissing())
        return qs(FailureReason::brief(FailureReason::Kind::notFound));
    if (item.error())
        return qs(FailureReason::briefOf(*item.error()));
    return std::nullopt;
}

namespace {

// Paints one input row; the picker's own highlight (by identifier) decides the background.
class RowPainter : public QStyledItemDelegate {
public:
    // Keeps references to the picker's item list and highlight, so each paint uses their current
    // values.
    RowPainter(const PickItemView::Items &items, const std::optional<Uuid> &selected, QObject *parent)
        : QStyledItemDelegate(parent), items_(items), selected_(selected) {}

    static QSize rowSize() {
        // The row height is the taller of the two fonts' heights, plus the padding and the 1 px
        // bottom line. A width of 0 leaves the width to the view, and uniform item sizes let the
        // view apply this one size to every row.
        int text = std::max(
            {QFontMetrics(Theme::systemFont(14)).height(), QFontMetrics(Theme::systemFont(11, QFont::Bold)).height()});
        return {0, text + 2 * padY + 1};
    }

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override { return rowSize(); }

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
        const auto &item = items_.at(std::size_t(index.row()));
        QRect r = option.rect;
        p->save();
        // Compared by identifier, so every row whose input has the highlighted id is filled.
        if (selected_ && *selected_ == item->id())
            p->fillRect(r, Theme::selection());
        // r.bottom() is the rect's last pixel row, so the line stays inside this row.
        p->fillRect(QRect(r.left(), r.bottom(), r.width(), 1), Theme::border());
        QRect inner = r.adjusted(padX, padY, -padX, -padY - 1);

        QFont kindFont = Theme::systemFont(11, QFont::Bold);
        p->setFont(kindFont);
        p->setPen(Theme::accent());
        QRect kind(inner.left(), inner.top(), kindWidth, inner.height());
        // The kind text is cut with an ellipsis to fit the 70 px column.
        p->drawText(kind, Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(kindFont).elidedText(qs(item->kindText()), Qt::ElideRight, kindWidth));

        // The name keeps one line; when the row is short of room, the name gives way before the resolution.
        // A broken input is marked "✕" and says why in short where the resolution goes.
        const std::optional<QString> broken = PickItemView::brokenText(*item);
        QFont nameFont = Theme::systemFont(14);
        QFont resFont = Theme::systemFont(11);
        int left = kind.right() + 1;
        // A reason without a short form of its own may be long: it takes at most half the row.
        QString res = elideRight(QFontMetrics(resFont), broken ? *broken : qs(item->resolutionText()),
                                 std::max(0, inner.right() + 1 - left) / 2);
        int resWidth = res.isEmpty() ? 0 : QFontMetrics(resFont).horizontalAdvance(res);
        // Continuing the example, an 80 px resolution leaves 300 − 80 − 10 = 210 px for the name.
        // The "✕ " mark's width then comes off that too.
        int room = std::max(0, inner.right() + 1 - left - (resWidth ? resWidth + nameGap : 0));
        const QFontMetrics nameMetrics(nameFont);
        const QString mark = broken ? QStringLiteral("✕ ") : QString();
        const int markWidth = nameMetrics.horizontalAdvance(mark);
        QString name = mark + elideRight(nameMetrics, std::string_view(item->name()), std::max(0, room - markWidth));
        int nameWidth = nameMetrics.horizontalAdvance(name);
        p->setFont(nameFont);
        p->setPen(broken ? Theme::error() : Theme::text());
        // The rect is exactly the name's width, so the resolution starts nameGap past the end of
        // the name.
        p->drawText(QRect(left, inner.top(), nameWidth, inner.height()), Qt::AlignLeft | Qt::AlignVCenter, name);
        if (resWidth) {
            p->setFont(resFont);
            p->setPen(broken ? Theme::error() : Theme::muted());
            p->drawText(QRect(left + nameWidth + nameGap, inner.top(), resWidth, inner.height()),
                        Qt::AlignLeft | Qt::AlignVCenter, res);
        }
        p->restore();
    }

private:
    const PickItemView::Items &items_;
    const std::optional<Uuid> &selected_;
};

} // namespace

// The list's rows: one per offered input, in the caller's order. Texts are shown only through RowPainter.
class PickItemView::Rows : public QAbstractListModel {
public:
    explicit Rows(const Items &items) : items_(items) {}
    // A flat list: only the invalid root has rows.
    int rowCount(const QModelIndex &parent) const override { return parent.isValid() ? 0 : int(items_.size()); }
    QVariant data(const QModelIndex &index, int role) const override {
        if (!index.isValid())
            return {};
        const auto &item = items_.at(std::size_t(index.row()));
        if (role == Qt::AccessibleTextRole)
            return qs(item->name());
        // The whole reason of a broken input, as written.
        if (role == Qt::ToolTipRole && PickItemView::brokenText(*item))
            return plainToolTip(item->error() ? qs(*item->error()) : *PickItemView::brokenText(*item));
        return {};
    }

private:
    const Items &items_;
};

PickItemView::PickItemView(Items items, const QString &title, const QString &okTitle, Result onResult, QWidget *parent)
    : DialogFrame(460, 420, std::nullopt, nullptr, parent), items_(std::move(items)), onResult_(std::move(onResult)) {
    auto *content = new QWidget(this);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto *heading = new PlainLabel(title, content);
    heading->setFont(Theme::systemFont(15, QFont::DemiBold));
    column->addWidget(heading);

    // Built after items_ has been moved in, so the model refers to the member and not to the
    // moved-from argument.
    rows_ = std::make_unique<Rows>(items_);
    list_ = new QListView(content);
    list_->setModel(rows_.get());
    // The delegate is parented to list_, so Qt deletes it along with the list.
    list_->setItemDelegate(new RowPainter(items_, selected_, list_));
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setUniformItemSizes(true);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setFocusPolicy(Qt::NoFocus); // the list has no keyboard navigation of its own
    list_->setFrameShape(QFrame::NoFrame);
    list_->setStyleSheet(QStringLiteral("QListView{background:%1;border:1px solid %2;}")
                             .arg(Theme::panel().name(), Theme::border().name()));
    column->addWidget(list_, 1);
    // A single click only highlights; a double click highlights the row and then acts as OK.
    connect(list_, &QListView::clicked, this, [this](const QModelIndex &index) { choose(index.row()); });
    connect(list_, &QListView::doubleClicked, this, [this](const QModelIndex &index) {
        choose(index.row());
        ok();
    });

    column->addSpacing(2);
    buttons_ = new DialogButtons(
        QString(), QStringLiteral("Cancelar"), okTitle, 110, [this] { cancel(); }, [this] { ok(); }, content);
    column->addWidget(buttons_);
    setFillingContent(content);

    // An empty list leaves nothing highlighted, so OK does nothing.
    if (!items_.empty())
        selected_ = items_.front()->id();
}

PickItemView::~PickItemView() {
    // The list goes with the widget tree after this body; it must not keep a model that is gone.
    list_->setModel(nullptr);
}

void PickItemView::choose(int row) {
    // Clicks that map to no row (row -1) or past the end are ignored.
    if (row < 0 || std::size_t(row) >= items_.size())
        return;
    selected_ = items_[std::size_t(row)]->id();
    // The list has no selection of its own to trigger a repaint, so the viewport is redrawn by
    // hand to show the new highlight.
    list_->viewport()->update();
}

void PickItemView::ok() {
    // The loop stops at the first matching input; if no input matches the highlighted id, nothing
    // is reported.
    if (!selected_)
        return;
    for (const auto &item : items_)
        if (item->id() == *selected_) {
            if (onResult_)
                onResult_(item);
            return;
        }
}

void PickItemView::cancel() {
    // A null item tells the caller that nothing was chosen.
    if (onResult_)
        onResult_(nullptr);
}

} // namespace dorv
