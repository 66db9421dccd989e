/*
 * Builds the row under the clip grid: a deck showing the selected clip (or whole column), a master
 * panel of fire, eject and fade buttons with a master fader, and a monitor deck for the program
 * picture. Both decks derive from GridDeck, which builds a header, a picture stage and a bar; each
 * subclass adds its own widgets, then calls follow(), which hooks the grid's viewChanged and
 * document settings to its refresh(). Every refresh reads state from CompositionViewModel and
 * pushes it into the widgets, writing only what changed. Bars have two lines and move pieces to
 * the second when the width runs out, and the row places the three parts by hand in place().
 */
#include "SarvondelStudio/grid/views/CompositionDecksRow.h"
#include "SarvondelStudio/medialist/views/ElidedLabel.h"

#include "DorvCore/composition/CompositionOptions.h"
#include "DorvCore/composition/CompositionText.h"
#include "SarvondelStudio/foundation/QtText.h"
#include "SarvondelStudio/foundation/Watch.h"
#include "SarvondelStudio/foundation/widgets/DVButton.h"
#include "SarvondelStudio/foundation/widgets/PlainLabel.h"
#include "SarvondelStudio/foundation/widgets/Theme.h"
#include "SarvondelStudio/grid/CompositionEngine.h"
#include "SarvondelStudio/grid/CompositionViewModel.h"
#include "SarvondelStudio/led3dview/views/Led3DMonitor.h"
#include "SarvondelStudio/medialist/MediaItemViewModel.h"
#include "SarvondelStudio/outputs/OutputsController.h"
#include "SarvondelStudio/project/ProjectController.h"
#include "SarvondelStudio/switcher/PlayerSlot.h" // the switcher header points at slots without defining them
#include "SarvondelStudio/switcher/SwitcherViewModel.h"
#include "SarvondelStudio/switcher/views/DeckHeader.h"
#include "SarvondelStudio/switcher/views/DeckHooks.h"
#include "SarvondelStudio/switcher/views/Decks.h"
#include "SarvondelStudio/switcher/views/TransitionsPanel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>

namespace dorv {

namespace {

// The cause tag passed to the engine calls made from the master panel's buttons.
constexpr auto byOperator = SyncEventCause::operator_;
// Back colour of the fire-column button, drawn with the program colour as its border.
const QColor darkRed(58, 42, 42);

// For mono the generic family is backed by a Monospace style hint, so Qt picks a fixed-pitch font
// even when no family of that name exists.
QFont uiFont(double size, QFont::Weight weight = QFont::Normal, bool mono = false) {
    QFont f = mono ? QFont("monospace") : QFont();
    if (mono)
        f.setStyleHint(QFont::Monospace);
    f.setPointSizeF(size);
    f.setWeight(weight);
    return f;
}

// Refreshes run on every view change; writing only a real change keeps an unchanged label from
// being laid out and repainted again.
void setText(QLabel *label, const QString &text) {
    if (label->text() != text)
        label->setText(text);
}

// Moves `piece` to the end of `second` (below) or of `first`, where it is not already.
void moveBetweenLines(QWidget *piece, QHBoxLayout *first, QHBoxLayout *second, bool below, int stretch) {
    // The piece sits on the second line exactly when indexOf finds it there, so a match with
    // `below` means it is already placed; otherwise it leaves the line it is on and is appended to
    // the other with the given stretch.
    if ((second->indexOf(piece) >= 0) == below)
        return;
    (below ? first : second)->removeWidget(piece);
    (below ? second : first)->addWidget(piece, stretch);
}

// A bar of two lines in `row`: the second one empty while everything fits on the first.
std::pair<QHBoxLayout *, QHBoxLayout *> twoLines(QHBoxLayout *row, int spacing) {
    // Zero margins and spacing so an empty second line adds no height to the bar.
    auto *lines = new QVBoxLayout;
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(0);
    auto *first = new QHBoxLayout;
    first->setSpacing(spacing);
    auto *second = new QHBoxLayout;
    second->setSpacing(spacing);
    lines->addLayout(first);
    lines->addLayout(second);
    // Stretch 1 lets the two lines take all the room the row leaves.
    row->addLayout(lines, 1);
    return {first, second};
}

// Buttons grow sideways but keep a fixed height; callers that want a fixed width set the policy
// again afterwards.
DVButton *styled(const QString &text, const QColor &back, const QColor &border, const QMargins &padding, int minHeight,
                 const QFont &font, QWidget *parent) {
    auto *button = new DVButton(text, parent);
    dvButton(button, back, border, Theme::text(), padding, minHeight);
    button->setFont(font);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return button;
}

} // namespace

// Builds the bar text from duration, play mode, the trigger (only for toggle triggers), codec tag
// and any conversion text, joined with " · ". Empty for no selection or a cell without an item.
QString selectedClipInfo(const CompositionViewModel &grid) {
    const auto &cell = grid.selectedCell();
    if (!cell || !cell->item())
        return {};
    QStringList parts;
    parts << QString::fromStdString(cell->item()->durationText());
    parts << qs(CompositionOptions::playModeLabel(cell->playMode()));
    if (CompositionOptions::parseTrigger(cell->trigger()) == CompositionOptions::triggerToggle)
        parts << qs(CompositionOptions::triggerLabel(cell->trigger()));
    parts << QString::fromStdString(cell->codecTag());
    if (cell->item()->conversionText())
        parts << QString::fromStdString(*cell->item()->conversionText());
    // QString() equals any empty string, so empty parts go too and no doubled separator appears;
    // e.g. an empty codec tag leaves three parts and two separators.
    parts.removeAll(QString());
    return parts.join(" · ");
}

// ---- Master fader -----------------------------------------------------------------------------------------

MasterFader::MasterFader(CompositionViewModel &grid, QWidget *parent) : QWidget(parent), grid_(grid) {
    setMinimumHeight(20);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(3);
    // The label doubles as a reset control through the event filter below.
    label_ = new PlainLabel("MASTER", this);
    label_->setFont(uiFont(11, QFont::Bold));
    label_->setToolTip("Master da composição (só vídeo). Duplo-clique volta a 100.");
    label_->installEventFilter(this);
    row->addWidget(label_);
    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setRange(0, 100);
    slider_->setToolTip("Master da composição: escurece a composição inteira (só vídeo; o áudio fica no Vol)");
    slider_->setAccessibleName("Master da composição");
    row->addWidget(slider_, 1);
    value_ = new PlainLabel(this);
    value_->setFont(uiFont(11, QFont::Bold, true));
    // Fixed to the width of "100" so the label does not change width as the value goes from one to
    // three digits.
    value_->setFixedWidth(QFontMetrics(value_->font()).horizontalAdvance("100") + 2);
    value_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(value_);
    // Each drag step sends its value with false; the release sends the current master once more
    // with true, so one drag gives many false calls and a single true at its end.
    connect(slider_, &QSlider::sliderMoved, this, [this](int value) { grid_.setMaster(value, false); });
    connect(slider_, &QSlider::sliderReleased, this, [this] { grid_.setMaster(grid_.master(), true); });
    // Re-reads the master on every view change; the direct refresh shows the state at creation.
    watch(this, grid_.viewChanged, [this] { refresh(); });
    refresh();
}

void MasterFader::refresh() {
    // Below 100 the label, value and slider fill all switch to the program colour to show the
    // composition is dimmed.
    bool dimmed = grid_.master() < 100;
    QColor colour = dimmed ? Theme::program() : Theme::text();
    setForeground(label_, colour);
    setForeground(value_, colour);
    setText(value_, QString::number(int(grid_.master())));
    // The slider is left alone while the operator holds it, so the model's echo does not fight the
    // drag.
    if (!slider_->isSliderDown() && slider_->value() != int(grid_.master()))
        slider_->setValue(int(grid_.master()));
    QString sheet = QString("QSlider::sub-page:horizontal { background: %1; }")
                        .arg((dimmed ? Theme::program() : Theme::accent()).name());
    // The style sheet is set only when it differs, so refreshes with an unchanged master do not
    // re-style the slider.
    if (slider_->styleSheet() != sheet)
        slider_->setStyleSheet(sheet);
}

// A left press on the label is always consumed; headerClick("master") decides whether this press
// counts, and only then the master goes back to 100 as a final value.
bool MasterFader::eventFilter(QObject *watched, QEvent *event) {
    if (watched == label_ && event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        if (grid_.headerClick("master"))
            grid_.setMaster(100, true);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// ---- Master panel ------------------------------------------------------------------------------------------

namespace {

// Keeps a master button's label whole: where even its shrunk label is cut at the button's width, the button
// shows its glyph alone and its tool tip starts with the whole label. Installed before the button's own tip,
// whose filter fills the tip first.
template <typename Button> class GlyphWhenNarrow : public QObject {
public:
    // Parented to the button so it is destroyed with it; the text the button has now is kept as
    // the whole label for good.
    GlyphWhenNarrow(Button *button, QString glyph)
        : QObject(button), button_(button), label_(button->text()), glyph_(std::move(glyph)) {
        button->setAccessibleName(label_); // the word, whichever of the two it shows
        button->installEventFilter(this);
    }

protected:
    // Each resize first restores the whole label and asks fittedLabel whether it fits; without the
    // restore the check would measure the glyph, which fits, and the word would never return when
    // the button widens.
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched != button_)
            return false;
        if (event->type() == QEvent::Resize) {
            button_->setText(label_);
            if (!button_->fittedLabel().whole)
                button_->setText(glyph_);
        } else if (event->type() == QEvent::ToolTip && button_->text() == glyph_) {
            showWholeTextTip(button_, label_, event);
            return true;
        }
        return false;
    }

private:
    Button *button_;
    QString label_;
    QString glyph_;
};

} // namespace

CompositionMasterPanel::CompositionMasterPanel(const DeckParts &parts, CompositionViewModel &grid,
                                               std::shared_ptr<const DeckHooks> hooks, QWidget *parent)
    : QWidget(parent) {
    // Controls stack in `content` above the master volume block; the stretch at the end gathers
    // spare height below the controls.
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(8, 6, 8, 6);
    column->setSpacing(0);
    // The column asks for the height of all its controls, so none hides under the audio row.
    auto *content = new QWidget(this);
    content->setAutoFillBackground(false);
    auto *stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(3);
    QFont bold11 = uiFont(11, QFont::Bold), bold12 = uiFont(12, QFont::Bold);
    auto *line1 = new QHBoxLayout;
    line1->setSpacing(3);
    previous_ = styled("◀ COL", Theme::panel2(), Theme::border(), QMargins(2, 1, 2, 1), 22, bold11, content);
    next_ = styled("COL ▶", Theme::panel2(), Theme::border(), QMargins(2, 1, 2, 1), 22, bold11, content);
    line1->addWidget(previous_);
    line1->addWidget(next_);
    stack->addLayout(line1);
    fireCell_ = new GradientButton("▶ DISPARAR CÉLULA", 30, content);
    fireCell_->setFont(bold12);
    // The label may shrink first; only when even the shrunk label is cut does GlyphWhenNarrow
    // below swap in the glyph.
    fireCell_->setShrinkToFit(0.7);
    stack->addWidget(fireCell_);
    fireColumn_ = styled("▶▶ DISPARAR COLUNA", darkRed, Theme::program(), QMargins(4, 1, 4, 1), 28, bold12, content);
    fireColumn_->setShrinkToFit(0.7);
    stack->addWidget(fireColumn_);
    auto *line4 = new QHBoxLayout;
    line4->setSpacing(3);
    eject_ = styled("✕ EJETAR TUDO", Theme::panel2(), Theme::program(), QMargins(3, 1, 3, 1), 24, bold11, content);
    ftb_ = new DVToggleButton("FTB", Theme::accent2(), Theme::accent(), QMargins(3, 1, 3, 1), 24, content);
    eject_->setShrinkToFit(0.7);
    ftb_->setFont(bold11);
    // FTB keeps its own width so the eject button takes the rest of the line.
    ftb_->setFixedWidth(ftb_->sizeHint().width() + 4);
    line4->addWidget(eject_);
    line4->addWidget(ftb_);
    stack->addLayout(line4);
    fader_ = new MasterFader(grid, content);
    stack->addWidget(fader_);
    stack->addStretch(1);
    column->addWidget(content, 1);
    auto *volume = new MasterVolumeBlock(parts.audio, parts.statusText, hooks, true, this);
    column->addSpacing(4);
    column->addWidget(volume);

    // Must come after the labels are set, since each filter keeps the text it finds, and before
    // tipWithHint, as the class's own comment requires.
    new GlyphWhenNarrow<GradientButton>(fireCell_, "▶");
    new GlyphWhenNarrow<DVButton>(fireColumn_, "▶▶");
    new GlyphWhenNarrow<DVButton>(eject_, "✕");
    tipWithHint(previous_, "Dispara a coluna anterior que tem clipes", "CompositionPreviousColumn", hooks);
    tipWithHint(next_, "Dispara a próxima coluna que tem clipes", "CompositionNextColumn", hooks);
    tipWithHint(fireCell_, "Dispara a célula selecionada, direto no ar (a coluna, quando ela está inteira no preview)",
                "Take", hooks);
    tipWithHint(fireColumn_, "Dispara a coluna da célula selecionada: cada camada toca a sua célula dela", "Cut",
                hooks);
    tipWithHint(eject_, "Ejeta todas as camadas que não estão bloqueadas, cada uma com a sua transição", "Stop", hooks);
    tipWithHint(ftb_, "Fade to black (a composição, os overlays e o áudio)", "FadeToBlack", hooks);

    // engineAction wraps an engine call: clicks are ignored while the grid is locked, otherwise
    // the call's result goes to report.
    CompositionViewModel *g = &grid;
    auto engineAction = [g](auto call) {
        return [g, call] {
            if (g->locked())
                return;
            g->report(call(g->host().engine()));
        };
    };
    connect(previous_, &QPushButton::clicked, this,
            engineAction([](CompositionEngine &e) { return e.previousColumn(byOperator); }));
    connect(next_, &QPushButton::clicked, this,
            engineAction([](CompositionEngine &e) { return e.nextColumn(byOperator); }));
    connect(fireColumn_, &QPushButton::clicked, this,
            engineAction([](CompositionEngine &e) { return e.triggerSelectedColumn(byOperator); }));
    connect(eject_, &QPushButton::clicked, this,
            engineAction([](CompositionEngine &e) { return e.ejectAll(byOperator); }));
    // Firing a cell reports through reportFire rather than report.
    connect(fireCell_, &QPushButton::clicked, this, [g] {
        if (!g->locked())
            g->reportFire(g->host().engine().triggerSelected(byOperator));
    });
    // Without a switcher FTB gets no click handler and its on state is never set from a switcher.
    if (SwitcherViewModel *switcher = parts.switcher) {
        connect(ftb_, &QPushButton::clicked, this,
                [switcher] { switcher->toggleFadeToBlack(SyncEventCause::operator_); });
        // Run once now so the button matches the fade state at creation, then again on each
        // change.
        auto refreshFtb = [this, switcher] { ftb_->setOn(switcher->isFadedToBlack()); };
        watch(this, switcher->isFadedToBlackChanged, refreshFtb);
        refreshFtb();
    }
}

void CompositionMasterPanel::paintEvent(QPaintEvent *) {
    paintFace(this, Theme::panel(), Theme::border());
}

// ---- Decks --------------------------------------------------------------------------------------------------

GridDeck::GridDeck(DeckParts parts, CompositionViewModel &grid, const QString &title, bool program,
                   const QMargins &barMargins, int barSpacing, QWidget *parent)
    : QWidget(parent), parts_(std::move(parts)), grid_(grid), program_(program) {
    // Program decks get the program colour with white header text, preview decks the preview
    // colour with black text.
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(2, 2, 2, 2);
    column->setSpacing(0);
    header_ = program ? new DeckHeader(title, Theme::program(), Qt::white, parts_.document.show, std::nullopt, this)
                      : new DeckHeader(title, Theme::preview(), Qt::black, parts_.document.show, std::nullopt, this);
    column->addWidget(header_);
    std::shared_ptr<FramePresenter> frames;
    // Without a switcher the picture is given no frame presenter.
    if (parts_.switcher)
        frames = program ? parts_.switcher->programFrames() : parts_.switcher->previewFrames();
    stage_ = new QWidget(this);
    auto *stack = new QGridLayout(stage_);
    stack->setContentsMargins(0, 0, 0, 0);
    picture_ = new DeckPicture(frames, stage_);
    stack->addWidget(picture_, 0, 0);
    column->addWidget(stage_, 1);
    bar_ = new QWidget(this);
    barRow_ = new QHBoxLayout(bar_);
    barRow_->setContentsMargins(barMargins);
    barRow_->setSpacing(barSpacing);
    column->addWidget(bar_);
}

// Subclasses call this at the end of their constructors, once the widgets refresh reads exist; it
// hooks the grid, canvas size and deck-bar and record-warning settings.
void GridDeck::follow() {
    ShowSettings &show = parts_.document.show;
    for (Signal<> *signal :
         {&grid_.viewChanged, &parts_.document.canvasWidth.changed, &parts_.document.canvasHeight.changed,
          &show.showDeckBars.changed, &show.showRecordWarning.changed})
        watch(this, *signal, [this] { refresh(); });
    refresh();
}

void GridDeck::paintEvent(QPaintEvent *) {
    paintFace(this, Theme::panel(), program_ ? Theme::program() : Theme::preview(), 2);
}

// ---- Selected clip deck ------------------------------------------------------------------------------------

SelectedClipDeck::SelectedClipDeck(DeckParts parts, CompositionViewModel &grid, std::shared_ptr<const DeckHooks> hooks,
                                   QWidget *parent)
    : GridDeck(std::move(parts), grid, qs(CompositionText::selectedClip), false, QMargins(8, 4, 8, 4), 6, parent) {
    // A child of the picture, mouse-transparent so clicks still reach the picture beneath it.
    overlay_ = new PlainLabel(picture_);
    overlay_->setAlignment(Qt::AlignCenter);
    overlay_->setWordWrap(true);
    overlay_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Info and buttons share the first line; the buttons sit in one container so they move to the
    // second line together.
    std::tie(firstLine_, secondLine_) = twoLines(barRow_, 6);
    info_ = new ElidedLabel(Qt::ElideRight, bar_);
    info_->setFont(uiFont(11));
    setForeground(info_, Theme::muted());
    // Ignored width so long info never widens the bar; ElidedLabel cuts it instead.
    info_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    firstLine_->addWidget(info_, 1);
    buttons_ = new QWidget(bar_);
    auto *buttons = new QHBoxLayout(buttons_);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(6);
    buttons->addStretch(1);
    clip_ = styled("Clipe…", Theme::panel2(), Theme::border(), QMargins(8, 2, 8, 2), 26, font(), buttons_);
    adjust_ = styled("Ajustar…", Theme::panel2(), Theme::border(), QMargins(8, 2, 8, 2), 26, font(), buttons_);
    // Fixed size overrides the Expanding policy `styled` sets, so the buttons keep their natural
    // widths.
    for (auto *b : {clip_, adjust_})
        b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    buttons->addWidget(clip_);
    buttons->addWidget(adjust_);
    firstLine_->addWidget(buttons_);
    tipWithHint(clip_, "IN/OUT deste clipe (" + qs(CompositionText::trimNote) + ")", "EditClip", hooks);
    tipWithHint(adjust_, "Tamanho, posição e crop deste input na tela", "Adjust", hooks);
    // Both buttons act on the cell selected at click time.
    connect(clip_, &QPushButton::clicked, this, [this] { grid_.editClip(grid_.selectedCell()); });
    connect(adjust_, &QPushButton::clicked, this, [this] { grid_.adjust(grid_.selectedCell()); });
    follow();
}

void SelectedClipDeck::refresh() {
    bool whole = grid_.wholeColumn() != nullptr;
    // The header's title is fixed at creation; the band is rebuilt when the kind of selection changes.
    if (header_->property("whole").toBool() != whole || !header_->property("whole").isValid()) {
        auto *fresh = new DeckHeader(qs(whole ? CompositionText::wholeColumn : CompositionText::selectedClip),
                                     Theme::preview(), Qt::black, parts_.document.show, std::nullopt, this);
        fresh->setProperty("whole", whole);
        // replaceWidget keeps the header's place at the top of the column; the old one is deleted
        // only after it is out of the layout.
        static_cast<QVBoxLayout *>(layout())->replaceWidget(header_, fresh);
        delete header_;
        header_ = fresh;
    }
    header_->setName(grid_.previewTitle());
    picture_->setCanvas(parts_.document.canvasWidth(), parts_.document.canvasHeight());
    const auto &cell = grid_.selectedCell();
    QString text;
    QColor colour = Theme::muted();
    QFont f = font();
    // First match wins: a whole column shows no text, then no selection, empty cell, missing file,
    // and an error only once probing has ended; any other case leaves the text empty and the
    // overlay hidden.
    if (whole) {
        text.clear();
    } else if (!cell) {
        text = qs(CompositionText::noSelection);
    } else if (!cell->item()) {
        text = qs(CompositionText::emptySelection);
        f = uiFont(12);
    } else if (cell->item()->isMissing()) {
        text = "✕ " + qs(CompositionText::missingFile);
        colour = Theme::error();
        f = uiFont(15, QFont::Bold);
    } else if (cell->item()->error() && !cell->item()->isProbing()) {
        text = qs(*cell->item()->error());
        colour = Theme::error();
        f = uiFont(12, QFont::Bold);
    }
    // Subscribes to the shown item's changes so its state is refreshed without a grid view change.
    followItem(cell ? cell->item() : nullptr);
    setText(overlay_, text);
    overlay_->setFont(f);
    setForeground(overlay_, colour);
    overlay_->setVisible(!text.isEmpty());
    bar_->setVisible(parts_.document.show.showDeckBars());
    info_->setText(whole ? QString::fromStdString(CompositionText::columnPreview(grid_.wholeColumnClips()))
                         : selectedClipInfo(grid_));
    // Clip and Ajustar need a cell holding an item.
    bool usable = cell && cell->item();
    clip_->setEnabled(usable);
    adjust_->setEnabled(usable);
    // The info text may have changed width, so the buttons are placed again.
    placeButtons();
}

// Info counts for at most 100 px, so long info is cut rather than pushing the buttons down.
// Example: room 300, info 150 (counted 100), buttons 70 + 6 + 80 = 156: 100 + 6 + 156 = 262 fits,
// so they stay; at room 240 they move below with stretch 1, and below 156 they stack vertically.
void SelectedClipDeck::placeButtons() {
    constexpr int infoRoom = 100;
    const QMargins margins = barRow_->contentsMargins();
    const int room = bar_->width() - margins.left() - margins.right();
    const int info = std::min(infoRoom, info_->sizeHint().width());
    auto *buttons = static_cast<QBoxLayout *>(buttons_->layout());
    const int oneLine = clip_->sizeHint().width() + buttons->spacing() + adjust_->sizeHint().width();
    const bool below = room < info + firstLine_->spacing() + oneLine;
    moveBetweenLines(buttons_, firstLine_, secondLine_, below, below ? 1 : 0);
    // Too narrow for both side by side, one goes under the other.
    const auto direction = room < oneLine ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight;
    if (buttons->direction() != direction)
        buttons->setDirection(direction);
}

SelectedClipDeck::~SelectedClipDeck() {
    // Ends the item subscription so the item's later changes no longer reach this deck.
    followToken_.cancel();
}

void SelectedClipDeck::followItem(const std::shared_ptr<MediaItemViewModel> &item) {
    // Nothing to do when the same item is followed and the token is armed exactly when there is an
    // item; any other case re-subscribes.
    if (followed_.lock() == item && followToken_.armed() == (item != nullptr))
        return;
    followToken_.cancel();
    followed_ = item;
    if (item)
        followToken_ = item->changed.add([self = QPointer<SelectedClipDeck>(this)] {
            if (self)
                self->refresh();
        });
}

void SelectedClipDeck::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    placeButtons();
    QRect area = picture_->rect();
    // The overlay is at most 240 wide and inset 8 px; on a 400 px picture it is 240 wide at x 80,
    // on a 100 px picture 84 wide.
    int w = std::min(240, area.width() - 16);
    overlay_->setGeometry(QRect(area.center().x() - w / 2, area.y() + 8, w, area.height() - 16));
}

// ---- Monitor deck -------------------------------------------------------------------------------------------

CompositionMonitorDeck::CompositionMonitorDeck(DeckParts parts, CompositionViewModel &grid,
                                               std::shared_ptr<const DeckHooks> hooks, QWidget *parent)
    : GridDeck(std::move(parts), grid, qs(CompositionText::monitor), true, QMargins(8, 2, 8, 2), 8, parent),
      hooks_(std::move(hooks)) {
    // Covers the whole stage, mouse-transparent, and shown only while nothing is on air.
    empty_ = new PlainLabel(qs(CompositionText::emptyComposition), stage_);
    empty_->setFont(uiFont(20, QFont::Bold));
    setForeground(empty_, Theme::muted());
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setAttribute(Qt::WA_TransparentForMouseEvents);
    band_ = new NotRecordingBand(stage_);
    // Leaves room for the 30 pt headline clock.
    bar_->setMinimumHeight(40);
    std::tie(firstLine_, secondLine_) = twoLines(barRow_, 8);
    // Names of the operator's (a column's, a clip's) on one line each, cut with an ellipsis where long.
    onAir_ = new ElidedLabel(Qt::ElideRight, bar_);
    onAir_->setFont(uiFont(12));
    onAir_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    firstLine_->addWidget(onAir_, 1);
    firstLine_->addSpacing(6);
    headline_ = new QWidget(bar_);
    auto *headline = new QHBoxLayout(headline_);
    headline->setContentsMargins(0, 0, 0, 0);
    headline->setSpacing(8);
    headName_ = new ElidedLabel(Qt::ElideRight, headline_);
    headName_->setFont(uiFont(13, QFont::DemiBold));
    headName_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    headline->addWidget(headName_, 1);
    headTime_ = new PlainLabel(headline_);
    headTime_->setFont(uiFont(30, QFont::Bold, true));
    headline->addWidget(headTime_);
    firstLine_->addWidget(headline_, 1);
    for (QWidget *w : std::initializer_list<QWidget *>{headName_, headTime_})
        w->setToolTip("O clipe no ar cujo fim muda alguma coisa primeiro (ou o da camada de cima)");
    // The 3D switch is not part of the grid's view, so it gets its own watch.
    watch(this, parts_.outputs.program3D.changed, [this] { refresh(); });
    if (hooks_ && hooks_->watchRecording)
        recordingToken_ = hooks_->watchRecording([this] { refresh(); });
    follow();
}

CompositionMonitorDeck::~CompositionMonitorDeck() {
    recordingToken_.cancel();
}

void CompositionMonitorDeck::refresh() {
    header_->setName(grid_.monitorTitle());
    const std::optional<std::string> &warning = grid_.loadWarning();
    header_->setBadge(warning ? std::optional(QString::fromStdString(*warning)) : std::nullopt);
    // The header's 3D control flips program3D, whose watch refreshes the deck.
    header_->setThreeD(parts_.outputs.program3D(),
                       [this] { parts_.outputs.program3D.set(!parts_.outputs.program3D()); });
    // A factory is passed, so no Led3DMonitor is built unless showLed3DMonitor calls it.
    showLed3DMonitor(parts_.outputs.program3D(), led3D_, stage_, picture_, [this](QWidget *parent) {
        return new Led3DMonitor(
            parts_.switcher ? parts_.switcher->programFrames() : nullptr, parts_.led3D(),
            [hooks = hooks_] {
                if (hooks)
                    hooks->openLed3DEditor();
            },
            parent);
    });
    picture_->setCanvas(parts_.document.canvasWidth(), parts_.document.canvasHeight());
    empty_->setVisible(grid_.isEmptyOnAir());
    // The warning band shows when enabled and not recording; without hooks the deck counts as not
    // recording.
    band_->setVisible(!(hooks_ && hooks_->recording()) && parts_.document.show.showRecordWarning());
    bar_->setVisible(parts_.document.show.showDeckBars());
    setForeground(onAir_, Theme::text());
    onAir_->setText(QString::fromStdString(grid_.onAirLine()));
    setForeground(headName_, Theme::text());
    headName_->setText(QString::fromStdString(grid_.headlineName()));
    const std::string &remaining = grid_.headlineRemaining();
    setText(headTime_, remaining.empty() ? "--:--" : QString::fromStdString(remaining));
    // "--:--" in the muted colour without a remaining time, the warn colour when headlineWarn,
    // else the program colour.
    setForeground(headTime_, remaining.empty()      ? Theme::muted()
                             : grid_.headlineWarn() ? Theme::warn()
                                                    : Theme::program());
    placeHeadline();
}

// Beside adds the on-air label, the 6 px spacer, two 8 px gaps, a name up to 60 with its 8 px gap,
// and the clock. Example: on-air 200, name 90 (counted 60), clock 110 give 200 + 6 + 16 + 60 + 8 +
// 110 = 400; a 380 px bar sends the headline below.
void CompositionMonitorDeck::placeHeadline() {
    // The headline's clock whole and a head of its name (when it has one) beside the whole on-air line.
    constexpr int nameRoom = 60;
    const QMargins margins = barRow_->contentsMargins();
    const int room = bar_->width() - margins.left() - margins.right();
    const int name = std::min(nameRoom, headName_->sizeHint().width());
    const int beside = onAir_->sizeHint().width() + 6 + 2 * firstLine_->spacing() + name + (name > 0 ? 8 : 0) +
                       headTime_->sizeHint().width();
    moveBetweenLines(headline_, firstLine_, secondLine_, room < beside, 1);
}

void CompositionMonitorDeck::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    placeHeadline();
    QRect area = stage_->rect();
    // The empty label fills the stage; the band lies along its top, inset 4 px, at its own hinted
    // height.
    empty_->setGeometry(area);
    band_->setGeometry(QRect(area.x() + 4, area.y() + 4, area.width() - 8, band_->sizeHint().height()));
}

// ---- Row --------------------------------------------------------------------------------------------------------

CompositionDecksRow::CompositionDecksRow(const DeckParts &parts, CompositionViewModel &grid,
                                         std::shared_ptr<const DeckHooks> hooks, QWidget *parent)
    : QWidget(parent), grid_(grid) {
    // The three parts have no layout; place() sets their geometry on every resize and canvas
    // change.
    setObjectName("compositionDecksRow");
    selected_ = new SelectedClipDeck(parts, grid, hooks, this);
    master_ = new CompositionMasterPanel(parts, grid, hooks, this);
    monitor_ = new CompositionMonitorDeck(parts, grid, hooks, this);
    // The monitor's share follows the canvas's aspect.
    for (Signal<> *signal : {&parts.document.canvasWidth.changed, &parts.document.canvasHeight.changed})
        watch(this, *signal, [this] { place(); });
}

void CompositionDecksRow::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    place();
}

// The master column is as wide as its labels ask (at least 150, at most a quarter of the row); the
// selected clip takes one share of the rest and the monitor the others: two shares, or three for a very
// wide canvas.
void CompositionDecksRow::place() {
    // max(150, w / 4) keeps clamp's upper bound at least 150, as std::clamp needs, on rows under
    // 600 px. Example: width 1200, master hint 180 gives a 180 px column and available 1200 - 180
    // - 12 = 1008.
    int w = width(), h = height();
    int column = std::clamp(master_->sizeHint().width(), 150, std::max(150, w / 4));
    int available = std::max(w - column - 12, 0);
    double star = grid_.monitorStar();
    // With monitorStar 2 the unit is floor(1008 / 3) = 336: selected at 0 (336 wide), master at
    // 342, monitor at 528 with 672; the 12 px are the two 6 px gaps.
    int unit = int(std::floor(available / (star + 1)));
    selected_->setGeometry(0, 0, unit, h);
    master_->setGeometry(unit + 6, 0, column, h);
    monitor_->setGeometry(unit + column + 12, 0, std::max(available - unit, 0), h);
}

} // namespace dorv
