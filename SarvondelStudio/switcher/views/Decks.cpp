/*
 * Builds the PREVIEW and PROGRAM monitor decks and the row that holds them on either side of the
 * transitions panel. DeckView makes each deck's header, a stage where the picture lies under a
 * mouse-transparent text overlay, and a bar with the position text, the seek bar and a group of
 * buttons that wraps below when the row is too narrow. PreviewDeck and ProgramDeck add their
 * overlay texts and button group, then end with bindSlot. bindSlot follows the switcher's preview
 * or program slot, and refresh redraws everything from the slot, the 3D switch and the show
 * settings whenever any of them signals.
 */
#include "SarvondelStudio/switcher/views/Decks.h"

#include "DorvCore/model/ShortcutCommands.h"
#include "SarvondelStudio/foundation/Watch.h"
#include "SarvondelStudio/foundation/widgets/DVButton.h"
#include "SarvondelStudio/foundation/widgets/PlainLabel.h"
#include "SarvondelStudio/foundation/widgets/Theme.h"
#include "SarvondelStudio/foundation/widgets/WrapLayout.h"
#include "SarvondelStudio/led3dview/views/Led3DMonitor.h"
#include "SarvondelStudio/medialist/MediaItemViewModel.h"
#include "SarvondelStudio/medialist/views/InputLiveViews.h"
#include "SarvondelStudio/outputs/OutputsController.h"
#include "SarvondelStudio/project/ProjectController.h"
#include "SarvondelStudio/switcher/PlayerSlot.h"
#include "SarvondelStudio/switcher/SwitcherViewModel.h"
#include "SarvondelStudio/switcher/views/DeckHeader.h"
#include "SarvondelStudio/switcher/views/SeekBar.h"
#include "SarvondelStudio/switcher/views/TransitionsPanel.h"

#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

namespace dorv {

namespace {

// Seconds between 1970-01-01 and 2001-01-01 UTC.
constexpr double epoch2001 = 978307200.0;

// The space between the pieces of a deck bar's group.
constexpr int groupSpacing = 6;

// The width a piece of the bar keeps: what it asks, and never less than its minimum.
int keptWidth(const QWidget *piece) {
    return std::max(piece->sizeHint().width(), piece->minimumWidth());
}

// `bold` only changes the font weight; IN and OUT use it.
DVButton *barButton(const QString &text, QWidget *parent, bool bold = false) {
    auto *button = new DVButton(text, parent);
    dvButton(button, Theme::panel2(), Theme::border(), Theme::text(), QMargins(8, 2, 8, 2), 26);
    if (bold) {
        QFont font = button->font();
        font.setBold(true);
        button->setFont(font);
    }
    return button;
}

} // namespace

// MARK: NotRecordingBand

NotRecordingBand::NotRecordingBand(QWidget *parent)
    : QWidget(parent), clock([] { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - epoch2001; }) {
    // Clicks go through the band to whatever lies under it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Repaints every 500 ms, the length of one opacityAt phase, so each phase of the blink is
    // drawn.
    timer_.setInterval(500);
    connect(&timer_, &QTimer::timeout, this, [this] { update(); });
    timer_.start();
}

// Half-second phases alternate between full and 0.35 opacity. For example, 3.2 s gives phase 6 and
// 1.0, while 3.7 s gives phase 7 and 0.35. A negative odd phase gives -1 % 2 == -1, so it also
// takes 0.35.
double NotRecordingBand::opacityAt(double seconds) {
    auto phase = static_cast<long long>(std::floor(seconds * 2));
    return phase % 2 == 0 ? 1.0 : 0.35;
}

// Measured in the same font and text that paintEvent draws, plus 8 px each way, so the band never
// clips its words.
QSize NotRecordingBand::sizeHint() const {
    QFontMetrics metrics(Theme::systemFont(15, QFont::Black));
    return {metrics.horizontalAdvance("NÃO ESTÁ GRAVANDO") + 8, metrics.height() + 8};
}

void NotRecordingBand::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    QColor back = Theme::program();
    // Only the background blinks; the white text stays opaque.
    back.setAlphaF(float(opacity()));
    painter.fillRect(rect(), back);
    painter.setPen(Qt::white);
    painter.setFont(Theme::systemFont(15, QFont::Black));
    painter.drawText(rect(), Qt::AlignCenter, "NÃO ESTÁ GRAVANDO");
}

// MARK: DeckView

DeckView::DeckView(DeckParts parts, std::shared_ptr<const DeckHooks> hooks, bool program, QWidget *parent)
    : QWidget(parent), parts_(std::move(parts)), hooks_(std::move(hooks)), program_(program) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(2, 2, 2, 2);
    column->setSpacing(0);

    header_ =
        program ? new DeckHeader("PROGRAM · LED", Theme::program(), Qt::white, parts_.document.show, std::nullopt, this)
                : new DeckHeader("PREVIEW", Theme::preview(), Qt::black, parts_.document.show, std::nullopt, this);
    column->addWidget(header_);

    stage_ = new QWidget(this);
    // The picture and the overlay share grid cell (0,0). The overlay is added later, so it sits on
    // top, and it lets mouse events through to the picture.
    auto *stack = new QGridLayout(stage_);
    stack->setContentsMargins(0, 0, 0, 0);
    auto *switcher = parts_.switcher;
    picture_ = new DeckPicture(program ? switcher->programFrames() : switcher->previewFrames(), stage_);
    stack->addWidget(picture_, 0, 0);
    overlay_ = new QWidget(stage_);
    overlay_->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *texts = new QVBoxLayout(overlay_);
    texts->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(overlay_, 0, 0);
    // The error label goes into no layout here; each subclass adds it through errorLabel() where
    // its text column needs it, and placeError moves it later.
    error_ = new PlainLabel(overlay_);
    error_->setAlignment(Qt::AlignCenter);
    error_->setWordWrap(true);
    error_->setContentsMargins(8, 8, 8, 8);
    setForeground(error_, Theme::error());
    column->addWidget(stage_, 1);

    bar_ = new QWidget(this);
    // The bar has two lines. barRow_ holds the position, the seek bar and the group. barBelow_
    // begins with a stretch and takes the group, pushed right, when barRow_ is too narrow.
    auto *lines = new QVBoxLayout(bar_);
    lines->setContentsMargins(8, 4, 8, 4);
    lines->setSpacing(4);
    barRow_ = new QHBoxLayout;
    barRow_->setContentsMargins(0, 0, 0, 0);
    barRow_->setSpacing(6);
    lines->addLayout(barRow_);
    barBelow_ = new QHBoxLayout;
    barBelow_->setContentsMargins(0, 0, 0, 0);
    barBelow_->addStretch(1);
    lines->addLayout(barBelow_);
    position_ =
        new LiveText([this] { return slot_ ? QString::fromStdString(slot_->positionText()) : QString(); }, bar_);
    position_->setFont(Theme::mono());
    // At least 44 px, and always wide enough for "00:00" in the mono font.
    position_->setMinimumWidth(std::max(44, position_->fontMetrics().horizontalAdvance("00:00")));
    position_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setForeground(position_, Theme::text());
    barRow_->addWidget(position_);
    seekBar_ = new SeekBar(*switcher, program ? Theme::program() : Theme::accent(), bar_);
    barRow_->addWidget(seekBar_, 1);
    column->addWidget(bar_);

    // A new slot needs a new binding; the other changes only need a redraw.
    watch(this, program ? switcher->programChanged : switcher->previewChanged, [this] { bindSlot(); });
    watch(this, switcher->isProgramIdleChanged, [this] { refresh(); });
    tokens_.push_back(parts_.document.show.showDeckBars.changed.add([this] { refresh(); }));
    tokens_.push_back(parts_.document.canvasWidth.changed.add([this] { refresh(); }));
    tokens_.push_back(parts_.document.canvasHeight.changed.add([this] { refresh(); }));
    // Each deck watches only its own 3D switch.
    Observable<bool> &threeD = program ? parts_.outputs.program3D : parts_.outputs.preview3D;
    tokens_.push_back(threeD.changed.add([this] { refresh(); }));
}

bool DeckView::threeD() const {
    return program_ ? parts_.outputs.program3D() : parts_.outputs.preview3D();
}

// The observables outlive the deck, so every subscription is cancelled to stop them calling into a
// destroyed deck.
DeckView::~DeckView() {
    for (auto &token : tokens_)
        token.cancel();
    for (auto &token : slotTokens_)
        token.cancel();
}

// Subscriptions to the previous slot are cancelled first so its signals stop refreshing this deck.
// A null slot is passed on to the seek bar, and refresh then shows no name.
void DeckView::bindSlot() {
    for (auto &token : slotTokens_)
        token.cancel();
    slotTokens_.clear();
    auto *switcher = parts_.switcher;
    slot_ = program_ ? switcher->program() : switcher->preview();
    seekBar_->setSlot(slot_);
    if (slot_) {
        auto again = [this] { refresh(); };
        for (Signal<> *signal : {&slot_->itemChanged, &slot_->errorChanged, &slot_->isPlayingChanged,
                                 &slot_->canSeekChanged, &slot_->positionTextChanged, &slot_->remainingTextChanged})
            slotTokens_.push_back(signal->add(again));
    }
    refresh();
}

// Safe to run again at any time; every widget is set from current state rather than from the
// change that triggered it.
void DeckView::refresh() {
    header_->setName(slot_ && slot_->item() ? std::optional<std::string>(slot_->item()->name()) : std::nullopt);
    const bool on = threeD();
    // The toggle flips the deck's own 3D observable, and its change subscription in the
    // constructor then brings the deck back to refresh.
    header_->setThreeD(on, [this] {
        Observable<bool> &threeD = program_ ? parts_.outputs.program3D : parts_.outputs.preview3D;
        threeD.set(!threeD());
    });
    showLed3DMonitor(on, monitor_, stage_, picture_, [this](QWidget *parent) {
        auto *switcher = parts_.switcher;
        return new Led3DMonitor(
            program_ ? switcher->programFrames() : switcher->previewFrames(), parts_.led3D(),
            [hooks = hooks_] {
                if (hooks)
                    hooks->openLed3DEditor();
            },
            parent);
    });
    picture_->setCanvas(parts_.document.canvasWidth(), parts_.document.canvasHeight());
    // The error label is shown only while the slot reports an error; a missing slot counts as no
    // error.
    bool hasError = slot_ && slot_->error();
    error_->setText(hasError ? QString::fromStdString(*slot_->error()) : QString());
    error_->setVisible(hasError);
    placeError(on);
    bar_->setVisible(parts_.document.show.showDeckBars());
    position_->poll();
    // Runs last because the name, the texts and the bar's visibility may have changed the widths
    // it measures.
    placeBarGroup();
}

// Called once by each subclass constructor. Until then barGroup_ is null and placeBarGroup does
// nothing. The pieces become children of the group, and the first arrangement puts them all on one
// line.
void DeckView::wrapBarGroup(const std::vector<QWidget *> &pieces) {
    barGroup_ = new QWidget(bar_);
    auto *lines = new QVBoxLayout(barGroup_);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(4);
    groupPieces_ = pieces;
    for (QWidget *piece : pieces)
        piece->setParent(barGroup_);
    barRow_->addWidget(barGroup_);
    arrangeBarGroup(std::nullopt);
    placeBarGroup();
}

void DeckView::arrangeBarGroup(std::optional<int> width) {
    std::vector<QSizeF> sizes;
    for (QWidget *piece : groupPieces_)
        sizes.emplace_back(keptWidth(piece), piece->sizeHint().height());
    std::vector<int> breaks;
    for (const auto &line : WrapLayout::lines(sizes, width.value_or(1 << 20), groupSpacing))
        if (!line.empty())
            breaks.push_back(line.front().first);
    // Unchanged breaks skip the rebuild, so resizes that keep the same wrapping do not churn the
    // layouts.
    if (breaks == groupBreaks_)
        return;
    groupBreaks_ = breaks;
    // The lines are made anew; the pieces stay the group's children.
    auto *lines = static_cast<QVBoxLayout *>(barGroup_->layout());
    // Deleting layout items frees only the items; the widgets they held are not deleted.
    while (QLayoutItem *item = lines->takeAt(0)) {
        if (QLayout *line = item->layout())
            while (QLayoutItem *inner = line->takeAt(0))
                delete inner;
        delete item;
    }
    for (std::size_t at = 0; at < breaks.size(); ++at) {
        auto *line = new QHBoxLayout;
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(groupSpacing);
        // The leading stretch pushes each line's pieces to the right.
        line->addStretch(1);
        const int end = at + 1 < breaks.size() ? breaks[at + 1] : int(groupPieces_.size());
        for (int piece = breaks[at]; piece < end; ++piece)
            line->addWidget(groupPieces_[piece]);
        lines->addLayout(line);
    }
}

// The group keeps the bar's line while the position, a usable seek bar, whatever else the line holds and the
// group fit there side by side; below, it takes as many lines as it needs in the bar's width.
void DeckView::placeBarGroup() {
    if (!barGroup_)
        return;
    // The seek bar is counted as at least 80 px, or its own minimum if that is larger, so the
    // group moves below before the seek bar gets too short to use.
    constexpr int seekRoom = 80;
    const QMargins margins = bar_->layout()->contentsMargins();
    const int room = bar_->width() - margins.left() - margins.right();
    int oneLine = 0;
    // oneLine is the group laid out in a single row, with the 6 px group spacing between pieces.
    for (QWidget *piece : groupPieces_)
        oneLine += keptWidth(piece) + (oneLine > 0 ? groupSpacing : 0);
    int beside = oneLine;
    // The group is left out of the count; spacers count their width; hidden widgets count nothing;
    // every other widget adds the row spacing and its kept width. For example, six 50 px pieces
    // give oneLine 330, then the 44 px position and the 80 px seek room give 466. A 400 px bar
    // leaves room 384, so the group goes below and wraps in 384 px.
    for (int at = 0; at < barRow_->count(); ++at) {
        QLayoutItem *item = barRow_->itemAt(at);
        QWidget *widget = item->widget();
        if (widget == barGroup_)
            continue;
        if (item->spacerItem()) {
            beside += item->sizeHint().width();
            continue;
        }
        if (!widget || widget->isHidden())
            continue;
        beside += barRow_->spacing() +
                  (widget == seekBar_ ? std::max(seekRoom, seekBar_->minimumSizeHint().width()) : keptWidth(widget));
    }
    const bool below = room < beside;
    // The group is re-wrapped on every call, even when it stays on the same line.
    arrangeBarGroup(below ? std::optional<int>(room) : std::nullopt);
    if ((barBelow_->indexOf(barGroup_) >= 0) == below)
        return;
    if (below) {
        barRow_->removeWidget(barGroup_);
        barBelow_->addWidget(barGroup_);
    } else {
        barBelow_->removeWidget(barGroup_);
        barRow_->addWidget(barGroup_);
    }
}

// The room depends on the bar's width, so every resize can move or re-wrap the group.
void DeckView::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    placeBarGroup();
}

void DeckView::placeError(bool threeD) {
    // Over the flat picture the error sits at the bottom; the 3D monitor keeps its controls there, so the
    // error moves to the top of the texts, under the deck's own notices.
    auto *texts = static_cast<QVBoxLayout *>(overlay_->layout());
    int stretch = 0;
    // The first spacer divides the text column into a top part and a bottom part.
    while (stretch < texts->count() && !texts->itemAt(stretch)->spacerItem())
        ++stretch;
    const int at = texts->indexOf(error_);
    // The error is not moved if no subclass has added it yet, or if it already sits on the correct
    // side of the spacer. In ProgramDeck (band, PAUSADO, stretch, error), 3D inserts the error at
    // index 2. In PreviewDeck (stretch, error), 3D inserts it at index 0.
    if (at < 0 || (at < stretch) == threeD)
        return;
    texts->removeWidget(error_);
    if (threeD)
        texts->insertWidget(stretch, error_);
    else
        texts->addWidget(error_);
}

void DeckView::paintEvent(QPaintEvent *) {
    paintFace(this, Theme::panel(), program_ ? Theme::program() : Theme::preview(), 2);
}

// MARK: PreviewDeck

PreviewDeck::PreviewDeck(DeckParts parts, std::shared_ptr<const DeckHooks> hooks, QWidget *parent)
    : DeckView(std::move(parts), std::move(hooks), false, parent) {
    auto *texts = static_cast<QVBoxLayout *>(overlay_->layout());
    placeholder_ = new PlainLabel("Selecione um vídeo na lista", stage_);
    placeholder_->setAlignment(Qt::AlignCenter);
    placeholder_->setAttribute(Qt::WA_TransparentForMouseEvents);
    setForeground(placeholder_, Theme::muted());
    // The placeholder goes in the stage's own cell, centred, above the picture, rather than in the
    // overlay's text column.
    static_cast<QGridLayout *>(stage_->layout())->addWidget(placeholder_, 0, 0, Qt::AlignCenter);
    // The stretch comes first, so the error sits at the bottom of the flat picture.
    texts->addStretch(1);
    texts->addWidget(errorLabel());

    play_ = barButton("▶/❚❚", bar());
    play_->setToolTip("Tocar/pausar o preview (só na tela do operador)");
    connect(play_, &QPushButton::clicked, this, [this] {
        if (auto *switcher = parts_.switcher)
            switcher->togglePlayPause(switcher->preview(), SyncEventCause::operator_);
    });
    // Turns a pointer to one hook into a click handler that calls the hook only when the hooks and
    // that member are set; otherwise the button does nothing.
    auto hooked = [this](std::function<void()> DeckHooks::*member) {
        return [this, member] {
            if (hooks_ && hooks_.get()->*member)
                (hooks_.get()->*member)();
        };
    };
    auto *in = barButton("IN", bar(), true);
    in->setToolTip("Marcar a posição atual como ponto de entrada");
    connect(in, &QPushButton::clicked, this, hooked(&DeckHooks::setInPoint));
    auto *out = barButton("OUT", bar(), true);
    out->setToolTip("Marcar a posição atual como ponto de saída");
    connect(out, &QPushButton::clicked, this, hooked(&DeckHooks::setOutPoint));
    auto *reset = barButton("Reset", bar());
    reset->setToolTip("Reset do trim: remove IN/OUT e o clipe volta a tocar do início ao fim");
    connect(reset, &QPushButton::clicked, this, hooked(&DeckHooks::clearInPoint));
    auto *clip = barButton("Clipe…", bar());
    tipWithHint(clip, "Nome, trim, fades e loop deste clipe", ShortcutCommands::editClip, hooks_);
    connect(clip, &QPushButton::clicked, this, hooked(&DeckHooks::editClip));
    auto *adjust = barButton("Ajustar…", bar());
    tipWithHint(adjust, "Tamanho, posição e crop deste input na tela", ShortcutCommands::adjust, hooks_);
    connect(adjust, &QPushButton::clicked, this, hooked(&DeckHooks::adjustInput));
    // The group is made only after every button exists, because its widths are measured from their
    // size hints.
    wrapBarGroup({play_, in, out, reset, clip, adjust});

    // Binding comes last, once the placeholder and the buttons exist for refresh to update.
    bindSlot();
}

void PreviewDeck::refresh() {
    DeckView::refresh();
    // The placeholder shows only over the flat picture, and only while the slot is missing or
    // holds no item.
    placeholder_->setVisible(!threeD() && (!slot_ || !slot_->item()));
}

// MARK: ProgramDeck

ProgramDeck::ProgramDeck(DeckParts parts, std::shared_ptr<const DeckHooks> hooks, QWidget *parent)
    : DeckView(std::move(parts), std::move(hooks), true, parent) {
    auto *texts = static_cast<QVBoxLayout *>(overlay_->layout());
    // Top of the text column: the band first, then PAUSADO, then the stretch, and the error at the
    // bottom.
    band_ = new NotRecordingBand(overlay_);
    texts->addWidget(band_);
    paused_ = new PlainLabel("PAUSADO", overlay_);
    paused_->setFont(Theme::systemFont(22, QFont::Bold));
    paused_->setAlignment(Qt::AlignCenter);
    paused_->setContentsMargins(8, 8, 8, 8);
    setForeground(paused_, Theme::warn());
    texts->addWidget(paused_);
    texts->addStretch(1);
    texts->addWidget(errorLabel());

    seekBar()->setToolTip("Arraste ou clique para mudar a posição do vídeo no ar");
    pause_ = new DVButton("❚❚", bar());
    pause_->setMinimumWidth(44);
    connect(pause_, &QPushButton::clicked, this, [this] {
        if (auto *switcher = parts_.switcher)
            switcher->togglePause(SyncEventCause::operator_);
    });
    tipWithHint(pause_, "Pausar / retomar o programa", ShortcutCommands::pause, hooks_);
    remaining_ =
        new LiveText([this] { return slot_ ? QString::fromStdString(slot_->remainingText()) : QString(); }, bar());
    QFont big = Theme::mono();
    big.setPixelSize(30);
    big.setBold(true);
    remaining_->setFont(big);
    setForeground(remaining_, Theme::program());
    remaining_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    // As wide as the longest time a clip counts down shows, whatever it shows now: the deck's other controls
    // give way to it, never a digit.
    remaining_->setMinimumWidth(remaining_->fontMetrics().horizontalAdvance("-00:00:00"));
    // This spacer is counted by placeBarGroup when it decides whether the group still fits beside
    // the seek bar.
    barRow_->addSpacing(6);
    wrapBarGroup({pause_, remaining_});

    tokens_.push_back(parts_.document.show.showRecordWarning.changed.add([this] { refresh(); }));
    // Without a watchRecording hook the band is re-evaluated only on the deck's other refreshes.
    if (hooks_ && hooks_->watchRecording)
        recordingToken_ = hooks_->watchRecording([this] { refresh(); });
    bindSlot();
}

ProgramDeck::~ProgramDeck() {
    recordingToken_.cancel();
}

// A program counts as paused only when a slot exists, it is not playing, the switcher exists and
// is not idle, and the slot can seek.
bool ProgramDeck::isPaused() const {
    auto *switcher = parts_.switcher;
    return slot_ && !slot_->isPlaying() && switcher && !switcher->isProgramIdle() && slot_->canSeek();
}

void ProgramDeck::refresh() {
    DeckView::refresh();
    // The band shows while the show's warning setting is on and no recording runs; with no hooks,
    // recording counts as false.
    band_->setVisible(!(hooks_ && hooks_->recording()) && parts_.document.show.showRecordWarning());
    paused_->setVisible(isPaused());
    bool playing = slot_ && slot_->isPlaying();
    pause_->setText(playing ? "❚❚" : "▶");
    // The outline turns to the warning colour while stopped, to draw the eye to the play face.
    pause_->setButtonStyle(DVButtonStyle{Theme::panel2(), playing ? Theme::border() : Theme::warn(), Theme::text(),
                                         QMargins(10, 2, 10, 2), 34, Theme::systemFont(16)});
    auto *switcher = parts_.switcher;
    // The button is disabled when there is no switcher or while the program is idle.
    pause_->setEnabled(switcher && !switcher->isProgramIdle());
    remaining_->poll();
    placeBarGroup(); // the pause button's face may have changed its width
}

// MARK: DecksRow

DecksRow::DecksRow(const DeckParts &parts, std::shared_ptr<const DeckHooks> hooks, QWidget *parent) : QWidget(parent) {
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    preview_ = new PreviewDeck(parts, hooks, this);
    transitions_ = new TransitionsPanel(parts, hooks, this);
    transitions_->setFixedWidth(150);
    program_ = new ProgramDeck(parts, hooks, this);
    // An Ignored horizontal policy with equal stretch makes the two decks split the leftover width
    // evenly, whatever their size hints ask for.
    for (auto *deck : {static_cast<QWidget *>(preview_), static_cast<QWidget *>(program_)}) {
        QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Expanding);
        policy.setHorizontalStretch(1);
        deck->setSizePolicy(policy);
    }
    row->addWidget(preview_, 1);
    row->addSpacing(6);
    row->addWidget(transitions_, 0);
    row->addSpacing(6);
    row->addWidget(program_, 1);
}

} // namespace dorv
