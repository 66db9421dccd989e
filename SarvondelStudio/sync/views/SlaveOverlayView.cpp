/*
 * Shows the slave overlay: a 70% black fill over the whole widget, and a card near its bottom that
 * refresh fills from the sync view model, its applier and the optional encoding model. The
 * constructor builds the card's header, state line, copy row, hints and buttons. It then watches
 * sync_.changed and, when present, the encoding model's changed signal, both of which lead to
 * refresh. Each refresh resets every text, colour and visibility, then calls place, because the
 * card's height follows its content. Clicks on the dimmed area are swallowed and only set the
 * status text.
 */
#include "SarvondelStudio/sync/views/SlaveOverlayView.h"
#include "DorvCore/composition/CompositionFollower.h"
#include "DorvCore/util/Clock.h"
#include "SarvondelStudio/encoding/EncodingViewModel.h"
#include "SarvondelStudio/foundation/Watch.h"
#include "SarvondelStudio/foundation/widgets/Theme.h"
#include "SarvondelStudio/main/MainViewModel.h"
#include "SarvondelStudio/sync/SyncApplier.h"
#include "SarvondelStudio/sync/SyncViewModel.h"
#include "SarvondelStudio/sync/SyncViewTexts.h"
#include "SarvondelStudio/sync/views/SyncViewParts.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QVBoxLayout>

namespace dorv {

using namespace SyncViewParts;

namespace {

// The card: panel fill in a rounded rectangle of radius 8, outlined 2 px in the accent colour.
class OverlayCard : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override { paintFace(this, Theme::panel(), Theme::accent(), 2, 8); }
};

// The card's width never exceeds this, in pixels.
constexpr int cardMaxWidth = 760;
// The gap kept between the card and the overlay's bottom edge, and also the least margin at each
// side.
constexpr int cardLift = 24;

} // namespace

SlaveOverlayView::SlaveOverlayView(MainViewModel &vm, Hooks hooks, QWidget *parent)
    : QWidget(parent), vm_(vm), sync_(vm.sync()), hooks_(std::move(hooks)) {
    card_ = new OverlayCard(this);
    setForeground(card_, Theme::text());
    auto *column = new QVBoxLayout(card_);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(6);

    auto *header = new QHBoxLayout();
    header->setSpacing(8);
    header->addWidget(label("SLAVE", 26, QFont::Black, Theme::accent()));
    auto *names = new QVBoxLayout();
    names->setSpacing(0);
    name_ = label("", 16, QFont::Bold);
    address_ = label("", 12);
    muted(address_, 12);
    names->addWidget(name_);
    names->addWidget(address_);
    header->addLayout(names);
    header->addStretch(1);
    column->addLayout(header);

    state_ = label("", 13, QFont::DemiBold, std::nullopt, true);
    column->addWidget(state_);

    copyRow_ = new QWidget(card_);
    auto *copy = new QHBoxLayout(copyRow_);
    copy->setContentsMargins(0, 0, 0, 0);
    copyBar_ = new QProgressBar(copyRow_);
    copyBar_->setFixedWidth(200);
    // A range of 0 to 1000 lets copyProgress's 0 to 1 share show in tenths of a percent, since
    // refresh multiplies by 1000.
    copyBar_->setRange(0, 1000);
    copyBar_->setTextVisible(false);
    copy->addWidget(copyBar_);
    copyText_ = label("", 12);
    copy->addWidget(copyText_, 1);
    column->addWidget(copyRow_);

    takeOverHint_ = label("\"Assumir como master\" fica liberado quando a cópia da mídia terminar. Se o master "
                          "cair, este computador assume sozinho.",
                          12, QFont::Normal, Theme::warn(), true);
    column->addWidget(takeOverHint_);
    missing_ = label("", 12, QFont::DemiBold, Theme::warn(), true);
    column->addWidget(missing_);
    record_ = label("", 12);
    column->addWidget(record_);
    message_ = label("", 12, QFont::Normal, Theme::warn(), true);
    column->addWidget(message_);

    column->addSpacing(4);
    auto *buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    takeOver_ =
        button("Assumir como master", Theme::warn(), Theme::warn(), Qt::black, 4, 10, 26, [this] { sync_.takeOver(); });
    takeOver_->setToolTip("Este computador vira o MASTER e o outro escurece (troque a entrada no switcher)");
    buttons->addWidget(takeOver_);
    takeStream_ = button("Assumir transmissão", Theme::panel2(), Theme::program(), Theme::text(), 4, 10, 26,
                         [this] { sync_.takeStream(); });
    buttons->addWidget(takeStream_);
    conflicts_ = secondary("Resolver conflitos…", 4, 10, [this] {
        // Hooks may be empty, and an unset one makes its button do nothing.
        if (hooks_.openConflicts)
            hooks_.openConflicts();
    });
    buttons->addWidget(conflicts_);
    auto *outputs = secondary("Saídas deste computador…", 4, 10, [this] {
        if (hooks_.showOutputs)
            hooks_.showOutputs();
    });
    outputs->setToolTip("A Saída avançada: o monitor de cada saída deste computador e Identificar saídas (as "
                        "fatias vêm do master)");
    buttons->addWidget(outputs);
    buttons->addWidget(secondary("Desconectar", 4, 10, [this] { sync_.disconnect(); }));
    buttons->addWidget(secondary("Log", 4, 10, [this] { sync_.openLog(); }));
    buttons->addStretch(1);
    column->addLayout(buttons);

    watch(this, sync_.changed, [this] { refresh(); });
    // The encoding model is optional; without it, only sync changes trigger a refresh.
    if (vm_.encoding)
        watch(this, vm_.encoding->changed, [this] { refresh(); });
    // The first refresh fills the labels and places the card before any signal arrives.
    refresh();
}

void SlaveOverlayView::refresh() {
    const SyncStatus &status = sync_.status();
    name_->setText(qs("espelhando o MASTER " + sync_.partnerName()));
    address_->setText(qs(sync_.partnerHost() + " · " + status.partnerPlatform + " " + status.partnerApp));

    const SyncApplier &applier = sync_.applier();
    // The current time is Clock::seconds scaled by 1000, so it matches the millisecond offSince
    // value that stateLine subtracts from it.
    SyncViewTexts::GridFollow grid{applier.following(), applier.follower().maxAbsErrorMs(),
                                   applier.compositionOffSince(), Clock::seconds() * 1000};
    state_->setText(qs(SyncViewTexts::stateLine(status, grid)));
    // A connected link shows in the preview colour, a lost one in the warning colour.
    setForeground(state_, status.connected ? Theme::preview() : Theme::warn());

    // The copy row shows only while at least one file is pending. Its texts are still updated
    // while it is hidden.
    copyRow_->setVisible(status.filesPending >= 1);
    // A share of 0.75 becomes bar value 750, and the int cast truncates.
    copyBar_->setValue(int(SyncViewTexts::copyProgress(status) * 1000));
    copyText_->setText(qs(SyncViewTexts::copyText(status)));

    // The hint and the takeover button read the same canTakeOver, so the hint shows exactly when
    // the button is disabled.
    takeOverHint_->setVisible(!sync_.canTakeOver());
    int blocking = status.blockingConflicts();
    missing_->setVisible(blocking >= 1);
    // The text is set even while hidden; with 2 blocking conflicts it reads "⚠ 2 entrada(s)…".
    missing_->setText(qs("⚠ " + std::to_string(blocking) +
                         " entrada(s) sem equivalente neste computador: aparecem como SEM INPUT DEFINIDO."));

    // Without an encoding model, the slave counts as not recording, with no error.
    bool recording = vm_.encoding && vm_.encoding->isRecording();
    std::optional<std::string> recordError = vm_.encoding ? vm_.encoding->recordError() : std::nullopt;
    record_->setText(qs(SyncViewTexts::recordLine(recording, recordError, sync_.settings()->recordWithMaster)));
    if (recording)
        setForeground(record_, Theme::preview());
    else
        muted(record_, 12);

    message_->setVisible(status.message.has_value());
    message_->setText(qs(status.message.value_or("")));

    takeOver_->setEnabled(sync_.canTakeOver());
    takeStream_->setVisible(sync_.canTakeStream());
    conflicts_->setEnabled(!status.conflicts.empty());
    // The card is placed again after every refresh, since wrapping texts and hidden rows change
    // its height.
    place();
}

void SlaveOverlayView::place() {
    // Width 600 gives min(760, 600 - 48) = 552 and x = 24. Width 1200 gives 760 and x = 220. A
    // widget narrower than 48 px gives width 0.
    int width = std::min(cardMaxWidth, std::max(0, this->width() - 2 * cardLift));
    card_->setFixedWidth(width);
    int height = card_->heightForWidth(width);
    // heightForWidth returns a negative value when the layout has no height-for-width, so the size
    // hint's height is used instead.
    if (height < 0)
        height = card_->sizeHint().height();
    // The card's bottom edge sits cardLift above the overlay's bottom.
    card_->setGeometry((this->width() - width) / 2, this->height() - cardLift - height, width, height);
}

void SlaveOverlayView::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    // 70% opacity gives alpha 178, after the int cast of 178.5.
    painter.fillRect(rect(), QColor(0, 0, 0, int(0.7 * 255)));
}

void SlaveOverlayView::mousePressEvent(QMouseEvent *event) {
    // The dimmed area takes every click: nothing beneath is reached, only the status line says why.
    vm_.statusText.set("SLAVE: os comandos ficam no master (" + sync_.partnerName() + ").");
    // Accepting keeps the press from going on to the parent widget.
    event->accept();
}

void SlaveOverlayView::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // The base handler runs first, then the card is placed again for the new size.
    place();
}

} // namespace dorv
