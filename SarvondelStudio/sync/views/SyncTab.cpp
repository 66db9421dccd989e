/*
 * Builds the five cards of the sync tab and draws the link and checklist cards from the sync
 * controller. Each of those two sections builds its fixed header once in its constructor,
 * subscribes refresh to the controller's changed signal, and calls refresh once so the card starts
 * filled. Refresh empties a rows layout with clearSyncLayout and rebuilds every row from the
 * current state, so rows are never edited in place. The checklist card also asks for a new
 * checklist each time it is shown. SyncTab only places the sections as cards in a wrapping flow.
 */
#include "SarvondelStudio/sync/views/SyncTab.h"
#include "DorvCore/sync/SyncChecklist.h"
#include "SarvondelStudio/foundation/Watch.h"
#include "SarvondelStudio/foundation/widgets/Theme.h"
#include "SarvondelStudio/foundation/widgets/WrapLayout.h"
#include "SarvondelStudio/main/MainViewModel.h"
#include "SarvondelStudio/sync/SyncViewModel.h"
#include "SarvondelStudio/sync/SyncViewTexts.h"
#include "SarvondelStudio/sync/views/SyncMediaSection.h"
#include "SarvondelStudio/sync/views/SyncPeersSection.h"
#include "SarvondelStudio/sync/views/SyncViewParts.h"

#include <QHBoxLayout>
#include <QProgressBar>
#include <QVBoxLayout>

namespace dorv {

using namespace SyncViewParts;

// Takes items from the front until the layout is empty. Each widget is hidden at once, so it
// leaves the redraw, but deleted only later, so a button whose click led to this refresh is not
// destroyed inside its own signal. A nested layout is emptied recursively before its item is
// deleted. Spacers and stretches are just deleted.
void clearSyncLayout(QLayout *layout) {
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        } else if (QLayout *inner = item->layout()) {
            clearSyncLayout(inner);
        }
        delete item;
    }
}

namespace {

// Picks the colour of a checklist mark. The info state, and any value the switch does not list,
// falls through to the muted colour.
QColor stateColour(ChecklistState state) {
    switch (state) {
    case ChecklistState::ok:
        return Theme::preview();
    case ChecklistState::warning:
        return Theme::warn();
    case ChecklistState::error:
        return Theme::error();
    case ChecklistState::info:
        break;
    }
    return Theme::muted();
}

// Builds one row of a file copy: a progress bar, the file name elided in the middle, and the
// transfer's error in the error colour when it has one.
QWidget *transferRow(const TransferInfo &transfer) {
    auto *row = new QWidget();
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    auto *bar = new QProgressBar(row);
    bar->setFixedWidth(90);
    // A range of 1000 steps lets the bar move in tenths of a percent.
    bar->setRange(0, 1000);
    bar->setTextVisible(false);
    std::int64_t size = transfer.size;
    // A size of 0 or less leaves the bar empty instead of dividing by zero, and a received count
    // beyond the size is clamped to full. Example: 250 of 1000 bytes gives 0.25, which sets the
    // value to 250.
    bar->setValue(size >= 1 ? int(std::clamp(double(transfer.received) / double(size), 0.0, 1.0) * 1000) : 0);
    line->addWidget(bar);
    auto *name = label(transfer.name, 11);
    name->setTextFormat(Qt::PlainText);
    name->setMinimumWidth(40);
    // The Ignored horizontal policy lets the label shrink below its text width. The text set next
    // is elided to at most 180 px.
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    name->setText(name->fontMetrics().elidedText(qs(transfer.name), Qt::ElideMiddle, 180));
    line->addWidget(name, 1);
    if (transfer.error)
        line->addWidget(label(*transfer.error, 11, QFont::Normal, Theme::error()));
    return row;
}

} // namespace

// The role line and the fixed switcher hint are built once. Everything between them lives in rows_
// and is rebuilt by refresh.
SyncLinkSection::SyncLinkSection(SyncViewModel &sync, std::function<void()> openConflicts, QWidget *parent)
    : QWidget(parent), sync_(sync), openConflicts_(std::move(openConflicts)) {
    auto *out = sectionColumn(this, "LIGAÇÃO MASTER / SLAVE");
    role_ = label("", 14, QFont::Bold);
    out->addWidget(role_);
    rows_ = new QVBoxLayout();
    rows_->setSpacing(5);
    out->addLayout(rows_);
    out->addWidget(label("Ligue a saída dos dois computadores no switcher de vídeo. Se o master cair, o slave assume "
                         "sozinho em cerca de 1,5 s e o técnico troca a entrada no switcher. A transmissão nunca "
                         "liga sozinha no slave.",
                         11, QFont::Normal, Theme::muted(), true));
    watch(this, sync_.changed, [this] { refresh(); });
    refresh();
}

// Redraws the card from one status read. The role line is in the plain text colour when
// standalone, the preview colour when connected, and the warning colour when a role is set but the
// link is down.
void SyncLinkSection::refresh() {
    const SyncStatus &status = sync_.status();
    role_->setText(qs(SyncViewTexts::roleLine(status, sync_.partnerName())));
    setForeground(role_, status.role == SyncRole::standalone ? Theme::text()
                         : status.connected                  ? Theme::preview()
                                                             : Theme::warn());
    // Old rows are removed before new ones are added, so rows_ holds only what this call adds.
    clearSyncLayout(rows_);
    if (status.connected) {
        auto *partner =
            label(SyncViewTexts::partnerLine(status, sync_.partnerHost()), 12, QFont::Normal, std::nullopt, true);
        muted(partner, 12);
        rows_->addWidget(partner);
    }
    if (SyncViewTexts::slowLink(status))
        rows_->addWidget(label("⚠ Latência alta: ligue os dois computadores por cabo de rede direto.", 12,
                               QFont::Normal, Theme::warn(), true));
    if (status.message)
        rows_->addWidget(label(*status.message, 12, QFont::Normal, Theme::warn(), true));
    if (status.role == SyncRole::master && status.slave)
        rows_->addWidget(
            label("Slave: " + SyncViewTexts::slaveLine(*status.slave), 12, QFont::Normal, std::nullopt, true));
    if (auto media = SyncViewTexts::mediaText(status))
        rows_->addWidget(label(*media, 12, QFont::Normal, std::nullopt, true));
    // Transfer rows appear only on a slave.
    if (status.role == SyncRole::slave)
        for (const TransferInfo &transfer : SyncViewTexts::transferRows(status))
            rows_->addWidget(transferRow(transfer));
    // The conflict count is in the warning colour when at least one conflict blocks, and muted
    // otherwise. The button runs openConflicts_ only if one was given.
    if (!status.conflicts.empty()) {
        auto *line = new QHBoxLayout();
        int blocking = status.blockingConflicts();
        line->addWidget(label(SyncViewTexts::conflictsText(status), 12, QFont::DemiBold,
                              blocking >= 1 ? Theme::warn() : Theme::muted()));
        line->addWidget(
            button("Resolver conflitos…", Theme::panel2(), Theme::border(), Theme::text(), 2, 8, 26, [this] {
                if (openConflicts_)
                    openConflicts_();
            }));
        line->addStretch(1);
        rows_->addLayout(line);
    }

    // The action buttons sit in a wrapping flow inside a single widget, so the next
    // clearSyncLayout removes the whole group as one item.
    rows_->addSpacing(4);
    auto *buttons = new QWidget();
    auto *flow = new WrapLayout(6, 4, false, buttons);
    flow->setContentsMargins(0, 0, 0, 0);
    // On a slave the take-over button is always shown, but it is enabled only when canTakeOver
    // allows it.
    if (status.role == SyncRole::slave) {
        auto *take = button("Assumir como master", Theme::panel2(), Theme::warn(), Theme::text(), 4, 10, 26,
                            [this] { sync_.takeOver(); });
        take->setEnabled(sync_.canTakeOver());
        flow->addWidget(take);
    }
    if (sync_.canTakeStream())
        flow->addWidget(button("Assumir transmissão", Theme::panel2(), Theme::program(), Theme::text(), 4, 10, 26,
                               [this] { sync_.takeStream(); }));
    if (status.phase == SyncPhase::dualMaster)
        flow->addWidget(button("Manter ESTE como master", Theme::panel2(), Theme::program(), Theme::text(), 4, 10, 26,
                               [this] { sync_.keepThisAsMaster(); }));
    // Disconnect is offered in any linked role, and also while standalone when an automatic rejoin
    // is pending.
    if (status.role != SyncRole::standalone || status.autoRejoinPending)
        flow->addWidget(secondary("Desconectar", 4, 10, [this] { sync_.disconnect(); }));
    flow->addWidget(secondary("Abrir log", 4, 10, [this] { sync_.openLog(); }));
    rows_->addWidget(buttons);
    // This hint is added whenever canTakeOver is false, whatever the role.
    if (!sync_.canTakeOver())
        rows_->addWidget(label("\"Assumir como master\" fica liberado quando a cópia da mídia terminar. Se o master "
                               "cair, este computador assume sozinho.",
                               12, QFont::Normal, Theme::warn(), true));
}

// The verdict line and the rows are filled by refresh. "Verificar de novo" refreshes the local
// resources first and then the checklist, in that order.
SyncChecklistSection::SyncChecklistSection(SyncViewModel &sync, QWidget *parent) : QWidget(parent), sync_(sync) {
    auto *out = sectionColumn(this, "CHECKLIST PRÉ-EVENTO");
    out->setSpacing(4);
    verdict_ = label("", 14, QFont::Bold);
    out->addWidget(verdict_);
    rows_ = new QVBoxLayout();
    rows_->setSpacing(4);
    out->addLayout(rows_);
    out->addSpacing(4);
    auto *again = button("Verificar de novo", Theme::panel2(), Theme::border(), Theme::text(), 2, 10, 26, [this] {
        sync_.refreshLocalResources();
        sync_.refreshChecklist();
    });
    auto *line = new QHBoxLayout();
    line->addWidget(again);
    line->addStretch(1);
    out->addLayout(line);
    watch(this, sync_.changed, [this] { refresh(); });
    refresh();
}

// Asks the controller for a new checklist every time the card becomes visible, after Qt's own show
// handling.
void SyncChecklistSection::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    sync_.refreshChecklist();
}

// The verdict text summarises the link and local items together, but its colour comes from
// checklistReady, not from that summary.
void SyncChecklistSection::refresh() {
    const std::vector<ChecklistItem> &link = sync_.linkChecklist();
    const std::vector<ChecklistItem> &local = sync_.localChecklist();
    std::vector<ChecklistItem> all = link;
    all.insert(all.end(), local.begin(), local.end());
    verdict_->setText(qs(SyncChecklist::summary(all)));
    setForeground(verdict_, sync_.checklistReady() ? Theme::preview() : Theme::warn());
    clearSyncLayout(rows_);
    // An empty group is skipped entirely. Otherwise its heading follows `above` px of space, then
    // one row per item: a mark of fixed 14 px width coloured by state, top-aligned with wrapping
    // text that takes the remaining width.
    auto addItems = [this](const std::vector<ChecklistItem> &items, const char *heading, int above) {
        if (items.empty())
            return;
        rows_->addSpacing(above);
        auto *head = new PlainLabel(heading);
        muted(head, 11);
        rows_->addWidget(head);
        for (const ChecklistItem &item : items) {
            auto *line = new QHBoxLayout();
            line->setSpacing(6);
            line->setAlignment(Qt::AlignTop);
            auto *mark = label(SyncChecklist::mark(item.state), 12, QFont::Bold, stateColour(item.state));
            mark->setFixedWidth(14);
            mark->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
            line->addWidget(mark, 0, Qt::AlignTop);
            line->addWidget(label(item.text, 12, QFont::Normal, std::nullopt, true), 1);
            rows_->addLayout(line);
        }
    };
    // Link items come first with 2 px above them, then this computer's items with 4 px.
    addItems(link, "Ligação", 2);
    addItems(local, "Este computador", 4);
}

SyncTab::SyncTab(MainViewModel &vm, std::function<void()> openConflicts, QWidget *parent) : QWidget(parent) {
    SyncViewModel &sync = vm.sync();
    auto *flow = new WrapLayout(12, 12, false, this);
    flow->setContentsMargins(0, 0, 0, 0);
    link_ = new SyncLinkSection(sync, std::move(openConflicts));
    checklist_ = new SyncChecklistSection(sync);
    // The peers and media sections take the whole main view model. The other three sections take
    // only the sync controller.
    peers_ = new SyncPeersSection(vm);
    thisComputer_ = new SyncThisComputerSection(sync);
    media_ = new SyncMediaSection(vm);
    // The order of this list is the order of the cards in the flow.
    for (QWidget *section : std::initializer_list<QWidget *>{link_, checklist_, peers_, thisComputer_, media_})
        flow->addWidget(panelCard(section));
}

} // namespace dorv
