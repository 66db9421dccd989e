/*
 * Shows one `ConflictRow` for each conflict in the sync status. Each row shows a badge (coloured
 * by `blocking`), the master's device, and a picker of local choices; "Aplicar" sends the picked
 * binding to `resolveConflict`. `SyncConflictsView` keeps its rows in `rows_`, keyed by conflict
 * id, inside a scrolling list. On each `sync_.changed` it reuses the row of any unchanged
 * conflict, builds rows for new or altered ones, and deletes the rest. It then reorders the rows
 * to the status order and refreshes every picker.
 */
#include "SarvondelStudio/sync/views/SyncConflictsView.h"
#include "SarvondelStudio/foundation/Watch.h"
#include "SarvondelStudio/foundation/widgets/Theme.h"
#include "SarvondelStudio/sync/SyncViewModel.h"
#include "SarvondelStudio/sync/SyncViewTexts.h"
#include "SarvondelStudio/sync/views/SyncViewParts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

namespace dorv {

using namespace SyncViewParts;

// The conflict is stored in the row so that `refresh()` can later compare it with the current
// status.
ConflictRow::ConflictRow(SyncViewModel &sync, SyncConflict conflict, QWidget *parent)
    : QWidget(parent), sync_(sync), conflict_(std::move(conflict)) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(4);
    const ResourceRef &ref = conflict_.ref;

    auto *header = new QHBoxLayout();
    // Blocking conflicts get the warning fill; the others get a muted badge and the "aviso" note.
    auto *badge = new FilledWidget(conflict_.blocking ? Theme::warn() : Theme::muted());
    auto *badgeBox = new QHBoxLayout(badge);
    badgeBox->setContentsMargins(5, 1, 5, 1);
    badgeBox->addWidget(label(SyncViewTexts::conflictBadge(ref.kind), 10, QFont::Bold, Qt::black));
    header->addWidget(badge);
    // Falls back to `ref.label` when the item has no name.
    header->addWidget(label(ref.itemName.empty() ? ref.label : ref.itemName, 13, QFont::DemiBold));
    if (!conflict_.blocking) {
        auto *warning = label("(aviso: pode aparecer depois)", 11);
        muted(warning, 11);
        header->addWidget(warning);
    }
    header->addStretch(1);
    column->addLayout(header);

    auto *device = label("", 11);
    muted(device, 11);
    // Middle elision at 460 px keeps both ends of a long device name and fits inside the sheet's
    // 620 px width.
    device->setText(
        device->fontMetrics().elidedText(qs("No master: " + SyncViewTexts::masterDevice(ref)), Qt::ElideMiddle, 460));
    column->addWidget(device);

    auto *choice = new QHBoxLayout();
    choice->addWidget(label("Neste computador:", 12));
    picker_ = new QComboBox();
    picker_->setFixedWidth(240);
    choice->addWidget(picker_);
    applyToAll_ = new QCheckBox("Todos que usam esta fonte");
    applyToAll_->setChecked(true);
    choice->addWidget(applyToAll_);
    // `binding()` turns the chosen item's data string into the decision and local device. The
    // apply-to-all box decides whether the choice covers every user of the source.
    apply_ = secondary("Aplicar", 4, 10, [this] {
        auto [decision, local] = SyncViewTexts::binding(picker_->currentData().toString().toStdString());
        sync_.resolveConflict(conflict_.ref, decision, local, applyToAll_->isChecked());
    });
    choice->addWidget(apply_);
    choice->addStretch(1);
    column->addLayout(choice);
    // Apply is enabled only when the selected option carries a non-empty value.
    QObject::connect(picker_, &QComboBox::currentIndexChanged, this,
                     [this] { apply_->setEnabled(!picker_->currentData().toString().isEmpty()); });
    refreshChoices();
}

void ConflictRow::refreshChoices() {
    // The current value is read before `clear()` wipes it, so it can be selected again below.
    QString chosen = picker_->currentData().toString();
    // The blocker keeps `currentIndexChanged` from firing for each cleared or added item; Apply's
    // state is set once at the end instead.
    QSignalBlocker quiet(picker_);
    picker_->clear();
    for (const ResourceOption &option : SyncViewTexts::conflictChoices(conflict_.ref, sync_.localResources()))
        picker_->addItem(qs(option.label), qs(option.value));
    int index = picker_->findData(chosen);
    // A value that is no longer offered falls back to the first option. With no options at all,
    // the data is empty and Apply stays disabled.
    picker_->setCurrentIndex(index < 0 ? 0 : index);
    apply_->setEnabled(!picker_->currentData().toString().isEmpty());
}

// A plain `QWidget` paints no background of its own, so the row draws its rounded panel here.
void ConflictRow::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 6, 6);
    painter.fillPath(path, Theme::panel());
}

SyncConflictsView::SyncConflictsView(SyncViewModel &sync, std::function<void()> done, QWidget *parent)
    : QWidget(parent), sync_(sync), done_(std::move(done)) {
    // Auto-fill with the Window role set to `Theme::bg()` makes the sheet paint its own
    // background.
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Theme::bg());
    setPalette(palette);
    setForeground(this, Theme::text());
    setFixedWidth(620);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);
    column->addWidget(label("Conflitos de entrada", 18, QFont::Bold));
    auto *explain = label("Fontes do master que não existem neste computador. Escolha o equivalente daqui, ou fique "
                          "sem (o slave mostra SEM INPUT DEFINIDO quando o master puser no ar).",
                          12, QFont::Normal, std::nullopt, true);
    muted(explain, 12);
    column->addWidget(explain);
    none_ = label("Nenhum conflito. ✓", 13, QFont::DemiBold, Theme::preview());
    none_->setContentsMargins(0, 6, 0, 6);
    column->addWidget(none_);

    auto *scroll = new QScrollArea();
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setMinimumHeight(200);
    scroll->setMaximumHeight(460);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *holder = new QWidget();
    list_ = new QVBoxLayout(holder);
    list_->setContentsMargins(0, 0, 0, 0);
    list_->setSpacing(6);
    // The trailing stretch keeps the rows packed at the top. Rows are always inserted at positions
    // before it.
    list_->addStretch(1);
    scroll->setWidget(holder);
    column->addWidget(scroll);

    auto *bottom = new QHBoxLayout();
    bottom->addWidget(secondary("↻ Atualizar dispositivos", 4, 10, [this] { sync_.refreshLocalResources(); }));
    bottom->addStretch(1);
    // `done_` may be empty, so it is checked before the call.
    auto *close = button("Fechar", Theme::accent2(), Theme::accent(), Theme::text(), 4, 14, 26, [this] {
        if (done_)
            done_();
    });
    close->setDefault(true);
    bottom->addWidget(close);
    column->addLayout(bottom);

    watch(this, sync_.changed, [this] { refresh(); });
    refresh();
}

// The stretch item has no widget and is skipped, so the result is the rows in layout order.
std::vector<ConflictRow *> SyncConflictsView::rows() const {
    std::vector<ConflictRow *> out;
    for (int index = 0; index < list_->count(); ++index)
        if (auto *row = dynamic_cast<ConflictRow *>(list_->itemAt(index)->widget()))
            out.push_back(row);
    return out;
}

void SyncConflictsView::refresh() {
    const std::vector<SyncConflict> &conflicts = sync_.status().conflicts;
    none_->setVisible(conflicts.empty());
    // Reused rows are taken out of `rows_` into `kept`. Whatever is left in `rows_` afterwards is
    // stale.
    std::map<std::string, ConflictRow *> kept;
    for (const SyncConflict &conflict : conflicts) {
        auto found = rows_.find(conflict.id);
        // A row is reused only if its stored conflict equals the new one. For example, if the same
        // id comes back with `blocking` flipped, it gets a fresh row and loses the earlier picker
        // choice.
        if (found != rows_.end() && found->second->conflict() == conflict) {
            kept[conflict.id] = found->second;
            rows_.erase(found);
        } else if (!kept.count(conflict.id)) {
            kept[conflict.id] = new ConflictRow(sync_, conflict);
        }
    }
    // Stale rows are taken out of the layout and hidden now. `deleteLater()` destroys them later
    // from the event loop, not during this call.
    for (auto &[id, row] : rows_) {
        list_->removeWidget(row);
        row->hide();
        row->deleteLater();
    }
    rows_ = std::move(kept);
    // Re-insert in the list's order, before the closing stretch.
    int position = 0;
    for (const SyncConflict &conflict : conflicts) {
        // A new row has `indexOf` of -1 and no parent. `insertWidget()` places it at `position`
        // and reparents it to the list's holder; for example, a new first conflict is inserted at
        // 0.
        ConflictRow *row = rows_[conflict.id];
        if (list_->indexOf(row) != position) {
            list_->removeWidget(row);
            list_->insertWidget(position, row);
        }
        // Every listed row rereads the local devices on each change, keeping its selection when
        // that device is still offered.
        row->refreshChoices();
        row->show();
        ++position;
    }
}

// Return or Enter closes the sheet, the same as "Fechar". Other keys go to the default handling.
void SyncConflictsView::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (done_)
            done_();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace dorv
