/*
 * Builds the widgets that show one input of the media list, as a row or as a tile, and keeps them
 * current. InputView handles the shared parts. It listens to the input's `changed` and to the
 * list's format signal, and folds them into one deferred rebuild. That rebuild throws the old
 * content widget away, has the subclass build a new one, and passes the backdrop colour to the
 * live texts. RowView builds either a 28-pixel minimised line or a 68-pixel full row, and on each
 * resize hides the duration and format columns as the width requires. TileView builds a fixed
 * 200-pixel card and paints its own rounded panel and tally outline.
 */
#include "SarvondelStudio/medialist/views/InputRowTile.h"

#include "DorvCore/model/MediaItem.h"
#include "SarvondelStudio/foundation/QtText.h"
#include "SarvondelStudio/foundation/Watch.h"
#include "SarvondelStudio/foundation/widgets/Badge.h"
#include "SarvondelStudio/foundation/widgets/DVButton.h"
#include "SarvondelStudio/foundation/widgets/PlainLabel.h"
#include "SarvondelStudio/foundation/widgets/TextFit.h"
#include "SarvondelStudio/foundation/widgets/Theme.h"
#include "SarvondelStudio/medialist/MediaItemViewModel.h"
#include "SarvondelStudio/medialist/views/ElidedLabel.h"
#include "SarvondelStudio/medialist/views/InputBadges.h"
#include "SarvondelStudio/medialist/views/InputLiveViews.h"
#include "SarvondelStudio/medialist/views/InputMenus.h"
#include "SarvondelStudio/medialist/views/MediaListActions.h"
#include "SarvondelStudio/render/FailureReason.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace dorv {

namespace {

// Static label in the given font and foreground colour, owned by `parent`.
QLabel *label(const QString &text, const QFont &font, const QColor &colour, QWidget *parent) {
    auto *made = new PlainLabel(text, parent);
    made->setFont(font);
    setForeground(made, colour);
    return made;
}

// Like `label`, but the label cuts its text with an ellipsis on the side `mode` names. The name
// and path texts use it so they can shrink with the row.
ElidedLabel *elided(const QString &text, Qt::TextElideMode mode, const QFont &font, const QColor &colour,
                    QWidget *parent) {
    auto *made = new ElidedLabel(mode, parent);
    made->setFont(font);
    setForeground(made, colour);
    made->setText(text);
    return made;
}

// A broken input's reason in short ("dados inválidos"); the whole sentence is the tool tip.
QLabel *errorBrief(const std::string &error, const QFont &font, const QColor &colour, QWidget *parent) {
    // `briefOf` gives the short form that is shown; the full error stays available by hovering.
    auto *made = label(qs(FailureReason::briefOf(error)), font, colour, parent);
    made->setToolTip(plainToolTip(qs(error)));
    return made;
}

// Remaining-time text that LiveText reads through its callback, so it follows the playing input
// without a rebuild. It is bold monospace at `size` pixels, so the digits keep their widths as
// they change.
LiveText *remainingText(const std::shared_ptr<MediaItemViewModel> &item, int size, QWidget *parent) {
    MediaItemViewModel *raw = item.get();
    // The callback keeps a bare pointer, not a copy of the shared pointer; the view's `item_` is
    // what holds the input.
    auto *text = new LiveText([raw] { return qs(raw->remainingText()); }, parent);
    QFont font = Theme::mono();
    font.setPixelSize(size);
    font.setBold(true);
    text->setFont(font);
    setForeground(text, Theme::program());
    return text;
}

// Loop check box, checked from the input at build time; a toggle writes straight to the input. The
// connection has the box as its context, so it ends when a rebuild deletes the box.
QCheckBox *loopBox(const std::shared_ptr<MediaItemViewModel> &item, QWidget *parent) {
    auto *box = new QCheckBox("Loop", parent);
    box->setFont(Theme::systemFont(11));
    box->setChecked(item->loop());
    MediaItemViewModel *raw = item.get();
    QObject::connect(box, &QCheckBox::toggled, box, [raw](bool on) { raw->setLoop(on); });
    return box;
}

// Small fixed-size button that flips the input between its full and minimised forms. The rebuild
// that follows takes the other build path and creates the button again with the other arrow.
DVButton *collapseButton(const std::shared_ptr<MediaItemViewModel> &item, const char *text, int minHeight,
                         const QString &tip, QWidget *parent) {
    auto *button = new DVButton(QString::fromUtf8(text), parent);
    dvSmallButton(button, minHeight);
    button->setToolTip(tip);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    MediaItemViewModel *raw = item.get();
    QObject::connect(button, &QPushButton::clicked, button, [raw] { raw->toggleCollapse(); });
    return button;
}

// Accent badge with white text naming what goes on air after this input.
Badge *nextBadge(const std::string &text, int size, QWidget *parent) {
    return new Badge(qs(text), Theme::accent(), Qt::white, size, parent);
}

// Empty fixed-width widget used as a column, so the full row's widths add up exactly to
// `besideNames`.
QWidget *fixedColumn(int width, QWidget *parent) {
    auto *column = new QWidget(parent);
    column->setFixedWidth(width);
    return column;
}

// The full row's columns and spaces besides the name column, its margins included, and the two columns it
// may leave out.
constexpr int rowMargin = 6;
// The sum in build order is two row margins, tally 6, spacing 4, thumbnail 96, spacing 6,
// remaining time 130, spacing 10, duration 110, format 170 and controls 210, which makes 754
// pixels. It has to change with any width set in `buildFull`.
constexpr int besideNames = 2 * rowMargin + 6 + 4 + 96 + 6 + 130 + 10 + 110 + 170 + 210;
constexpr int durationWidth = 110;
constexpr int formatWidth = 170;

// The room the name column keeps by leaving columns out, and the least it has in a row as narrow as it goes
// (which then still fits the list beside the tool panel at its widest): a useful head of a name.
constexpr int namesRoom = 140;
constexpr int namesMinimum = 110;

// Shown for a missing file; `fitColumns` shortens it to the width of the name column.
const char *const missingText = "ARQUIVO NÃO ENCONTRADO";

} // namespace

// MARK: InputView

InputView::InputView(std::shared_ptr<MediaItemViewModel> item, MediaListActions &actions, QWidget *parent)
    : QWidget(parent), item_(std::move(item)), actions_(actions) {
    // Zero margins and spacing: the single content widget fills the view, so the row's width is
    // the content's width.
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // Live values (remaining time, peak, live picture) are not in `changed`: their own views follow them.
    watch(this, item_->changed, [this] { scheduleRebuild(); });
    // The format badge is built against the program format read at build time, so a format change
    // needs a rebuild. The QPointer guard turns a call that reaches a destroyed view into nothing.
    tokens_.push_back(actions_.formatChanged.add([self = QPointer<InputView>(this)] {
        if (self)
            self->scheduleRebuild();
    }));
}

// Cancels the list subscription so the signal no longer holds a callback into this view.
InputView::~InputView() {
    for (auto &token : tokens_)
        token.cancel();
}

// While a rebuild is queued, further changes add nothing, so a burst of changes in one pass of the
// event loop gives a single rebuild.
void InputView::scheduleRebuild() {
    if (pending_)
        return;
    pending_ = true;
    // The timer takes `this` as its context, so the queued call is dropped if the view goes first.
    // It checks `pending_` again because a `rebuildNow` in between has already built the content.
    QTimer::singleShot(0, this, [this] {
        if (pending_)
            rebuildNow();
    });
}

// Clearing `pending_` first turns a queued call that runs later into a no-op. Deleting the old
// content deletes every widget inside it, which sets RowView's QPointer fields to null until the
// new build sets them again.
void InputView::rebuildNow() {
    pending_ = false;
    delete content_;
    content_ = new QWidget(this);
    build(content_);
    layout()->addWidget(content_);
    // The new live texts need the backdrop colour too, since the old ones went away with the old
    // content.
    applyBackdrop();
}

void InputView::setBackdrop(const QColor &colour) {
    backdrop_ = colour;
    applyBackdrop();
}

void InputView::applyBackdrop() {
    // Nothing to do until a colour is set, or when the subclass says its live texts do not sit on
    // the backdrop (TileView keeps the default false).
    if (!backdrop_ || !textsOnBackdrop())
        return;
    // findChildren searches the whole tree under the content, so it also reaches live texts nested
    // inside column widgets.
    for (QWidget *child : content_->findChildren<QWidget *>())
        if (auto *text = dynamic_cast<LiveText *>(child))
            text->setBackdrop(backdrop_);
}

// MARK: RowView

RowView::RowView(std::shared_ptr<MediaItemViewModel> item, MediaListActions &actions, QWidget *parent)
    : InputView(std::move(item), actions, parent) {
    // Built at once so the row has content and a size before it is first shown; later changes go
    // through the deferred path.
    rebuildNow();
}

void RowView::build(QWidget *content) {
    // `isCollapsed` picks the form, and every change to it comes back here through a rebuild.
    if (item_->isCollapsed())
        buildCollapsed(content);
    else
        buildFull(content);
}

void RowView::buildCollapsed(QWidget *content) {
    const MediaItemViewModel &m = *item_;
    auto *line = new QHBoxLayout(content);
    line->setContentsMargins(6, 1, 6, 1);
    line->setSpacing(6);
    // A fixed 28-pixel line, against the full row's 68, so a minimised input takes less than half
    // the height.
    content->setFixedHeight(28);
    auto *stripe = new TallyStripe(item_, content);
    line->addWidget(stripe);
    line->setAlignment(stripe, Qt::AlignVCenter);
    stripe->setFixedHeight(18);
    line->addWidget(new StateBadges(item_, content));
    line->addWidget(label(qs(m.kindText()), Theme::systemFont(10), Theme::muted(), content));
    // With stretch 1 the name takes the line's spare width and is the part that gives way when the
    // line is narrow.
    line->addWidget(
        elided(qs(m.name()), Qt::ElideRight, Theme::systemFont(13, QFont::DemiBold), Theme::text(), content), 1);
    line->addSpacing(4);
    // The trigger badge appears only when the input has something set to follow it.
    if (m.nextText()) {
        auto *badge = nextBadge(*m.nextText(), 10, content);
        badge->setToolTip(QString::fromUtf8("Trigger: o que entra no ar quando este terminar"));
        line->addWidget(badge);
    }
    line->addWidget(remainingText(item_, 13, content));
    line->addSpacing(10);
    line->addWidget(collapseButton(item_, "▾", 20, "Expandir", content));
}

void RowView::buildFull(QWidget *content) {
    const MediaItemViewModel &m = *item_;
    content->setFixedHeight(68);
    auto *line = new QHBoxLayout(content);
    line->setContentsMargins(6, 2, 6, 2);
    line->setSpacing(0);

    // Tally column.
    auto *tally = fixedColumn(6, content);
    auto *tallyLayout = new QVBoxLayout(tally);
    // The vertical margins keep the stripe 8 pixels short of each end of the row.
    tallyLayout->setContentsMargins(1, 8, 1, 8);
    tallyLayout->addWidget(new TallyStripe(item_, tally), 0, Qt::AlignHCenter);
    line->addWidget(tally);
    line->addSpacing(4);
    // A 96x54 (16:9) thumbnail, whose width is counted in `besideNames`.
    line->addWidget(new ThumbnailBox(item_, 96, 54, content));
    line->addSpacing(6);

    // Name column.
    auto *names = new QWidget(content);
    auto *nameLayout = new QVBoxLayout(names);
    nameLayout->setContentsMargins(0, 0, 0, 0);
    nameLayout->setSpacing(1);
    // Stretches above and below centre the two name lines vertically in the 68-pixel row.
    nameLayout->addStretch(1);
    auto *first = new QHBoxLayout();
    first->setSpacing(4);
    first->addWidget(new StateBadges(item_, names));
    first->addWidget(elided(qs(m.name()), Qt::ElideRight, Theme::systemFont(14, QFont::DemiBold), Theme::text(), names),
                     1);
    if (m.loop()) {
        auto *mark = label(QString::fromUtf8("  ⟲"), Theme::systemFont(14), Theme::accent(), names);
        mark->setToolTip("Loop");
        first->addWidget(mark);
    }
    // The trim and fade text shares the spare width with the name, since both have stretch 1.
    if (m.hasTrimOrFades()) {
        first->addSpacing(10);
        first->addWidget(elided(qs(m.trimText()), Qt::ElideRight, Theme::systemFont(11), Theme::warn(), names), 1);
    }
    nameLayout->addLayout(first);
    auto *second = new QHBoxLayout();
    second->setSpacing(8);
    if (m.nextText()) {
        auto *badge = nextBadge(*m.nextText(), 11, names);
        badge->setToolTip(QString::fromUtf8("Trigger: o que entra no ar quando este terminar. Para mudar: Editar "
                                            "clipe") +
                          qs(actions_.editClipHint()));
        second->addWidget(badge);
    }
    second->addWidget(elided(qs(m.model->path), Qt::ElideMiddle, Theme::systemFont(11), Theme::muted(), names), 1);
    nameLayout->addLayout(second);
    // A missing file is said once: its reason, where it is that the file is not found, goes with it.
    if (m.error() &&
        !(m.isMissing() && FailureReason::briefOf(*m.error()) == FailureReason::brief(FailureReason::Kind::notFound)))
        nameLayout->addWidget(errorBrief(*m.error(), Theme::systemFont(11), Theme::error(), names));
    if (m.isMissing()) {
        // With an Ignored horizontal policy the label never asks for its text's width, so the row
        // does not grow. `fitColumns` shortens the text instead, which is why the label is kept in
        // `missing_`.
        missing_ = label(QString::fromUtf8(missingText), Theme::systemFont(11, QFont::Bold), Theme::error(), names);
        missing_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        nameLayout->addWidget(missing_);
    }
    nameLayout->addStretch(1);
    // The name column gets its width only from the stretch, so long names cannot widen the row.
    // 110 pixels is the least it keeps, as `minimumSizeHint` counts.
    names->setMinimumWidth(namesMinimum);
    names->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    line->addWidget(names, 1);

    // Remaining time.
    auto *remaining = remainingText(item_, 20, content);
    remaining->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Right-aligned in a fixed 130 pixels, so changing digits never shift the columns beside it.
    remaining->setFixedWidth(130);
    line->addWidget(remaining);
    line->addSpacing(10);

    // Duration column.
    auto *duration = fixedColumn(durationWidth, content);
    // Kept so `fitColumns` can hide it; the QPointer becomes null when a rebuild deletes it.
    duration_ = duration;
    auto *durationLayout = new QVBoxLayout(duration);
    durationLayout->setContentsMargins(0, 0, 0, 0);
    durationLayout->setSpacing(1);
    durationLayout->addStretch(1);
    QFont mono = Theme::mono();
    mono.setPixelSize(15);
    durationLayout->addWidget(label(qs(m.durationText()), mono, Theme::text(), duration));
    durationLayout->addWidget(label(qs(m.sizeText()), Theme::systemFont(11), Theme::muted(), duration));
    durationLayout->addStretch(1);
    line->addWidget(duration);

    // Format column.
    auto *format = fixedColumn(formatWidth, content);
    format_ = format;
    auto *formatLayout = new QVBoxLayout(format);
    formatLayout->setContentsMargins(0, 0, 0, 0);
    formatLayout->setSpacing(1);
    formatLayout->addStretch(1);
    auto *formatLine = new QHBoxLayout();
    formatLine->setSpacing(6);
    formatLine->addWidget(label(qs(m.resolutionText()), Theme::systemFont(13), Theme::text(), format));
    // The format badge appears only when the input knows its own format, set against the program
    // format read now.
    if (auto own = m.inputFormat())
        formatLine->addWidget(new FormatBadge(*own, actions_.programFormat(), format));
    formatLine->addStretch(1);
    formatLayout->addLayout(formatLine);
    formatLayout->addWidget(new CodecText(item_, format));
    formatLayout->addStretch(1);
    line->addWidget(format);

    // Controls column.
    auto *controls = fixedColumn(210, content);
    auto *controlsLayout = new QVBoxLayout(controls);
    controlsLayout->setContentsMargins(0, 0, 0, 0);
    controlsLayout->setSpacing(4);
    controlsLayout->addStretch(1);
    auto *controlLine = new QHBoxLayout();
    controlLine->setSpacing(3);
    controlLine->addWidget(new ItemControls(item_, actions_, controls));
    controlLine->addSpacing(6);
    controlLine->addWidget(loopBox(item_, controls));
    controlLine->addSpacing(6);
    controlLine->addWidget(collapseButton(item_, "▴", 22, "Minimizar (mostra só o nome)", controls));
    controlLine->addStretch(1);
    controlsLayout->addLayout(controlLine);
    // The level meter appears only where `showsAudioMeter` allows, and reads the peak through its
    // callback, like the remaining time.
    if (showsAudioMeter(m)) {
        MediaItemViewModel *raw = item_.get();
        auto *meter = new LiveVuMeter([raw] { return raw->peak(); }, false, controls);
        meter->setFixedHeight(6);
        controlsLayout->addWidget(meter);
    }
    controlsLayout->addStretch(1);
    line->addWidget(controls);
    // Applies the current width to the new columns, which start out visible.
    fitColumns();
}

QSize RowView::minimumSizeHint() const {
    // A minimised row keeps the base hint. A full row can shrink until both optional columns are
    // gone and the name column is at its least: 754 - 110 - 170 + 110 = 584 pixels.
    QSize least = InputView::minimumSizeHint();
    if (!item_->isCollapsed())
        least.setWidth(besideNames - durationWidth - formatWidth + namesMinimum);
    return least;
}

void RowView::resizeEvent(QResizeEvent *event) {
    InputView::resizeEvent(event);
    // Each width change decides again which columns show.
    fitColumns();
}

void RowView::fitColumns() {
    // A row not given a width yet (by the list) keeps every column and text whole.
    if (!duration_ || !format_ || !testAttribute(Qt::WA_Resized))
        return;
    // The thresholds leave namesRoom (140) for the names. Format shows from 754 - 110 + 140 = 784
    // pixels and duration from 754 + 140 = 894, so duration is hidden first. At 850 pixels, for
    // example, only duration is hidden.
    const bool withFormat = width() >= besideNames - durationWidth + namesRoom;
    const bool withDuration = width() >= besideNames + namesRoom;
    // setVisible is called only when the state differs, so a resize that changes nothing leaves
    // the layout alone.
    if (format_->isHidden() != !withFormat)
        format_->setVisible(withFormat);
    if (duration_->isHidden() != !withDuration)
        duration_->setVisible(withDuration);
    // The missing file's words, cut with an ellipsis only where the name column is narrower than they are.
    if (missing_) {
        // The name column's width is what the row has left, plus any hidden columns. At 850 pixels
        // with duration hidden it is 850 - 754 + 110 = 206. At the 584-pixel minimum it is 584 -
        // 754 + 280 = 110.
        const int names = width() - besideNames + (withDuration ? 0 : durationWidth) + (withFormat ? 0 : formatWidth);
        setElidedText(missing_, QString::fromUtf8(missingText), names);
    }
}

// MARK: TileView

TileView::TileView(std::shared_ptr<MediaItemViewModel> item, MediaListActions &actions, QWidget *parent)
    : InputView(std::move(item), actions, parent) {
    // Every tile is 200 pixels wide, the width that the picture and the centring of the error
    // below rely on.
    setFixedWidth(200);
    rebuildNow();
}

QColor TileView::tallyColour() const {
    // Overlay is checked first, then program, then preview, so an input in more than one state
    // gets the first matching colour.
    if (item_->isOverlay())
        return Theme::warn();
    if (item_->isProgram())
        return Theme::program();
    if (item_->isPreview())
        return Theme::preview();
    return Qt::transparent;
}

void TileView::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    // The rect is inset by one pixel so the 2-pixel outline drawn on the path stays inside the
    // widget.
    box.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
    painter.fillPath(box, Theme::panel2());
    QColor outline = tallyColour();
    // An input in none of the three states gets a transparent colour and no outline at all.
    if (outline.alpha() > 0) {
        painter.setPen(QPen(outline, 2));
        painter.drawPath(box);
    }
}

void TileView::build(QWidget *content) {
    const MediaItemViewModel &m = *item_;
    auto *stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    MediaItemViewModel *raw = item_.get();

    // A minimised tile has no picture; only the info part below is built.
    if (!m.isCollapsed()) {
        auto *picture = new QWidget(content);
        picture->setFixedSize(200, 112);
        // The thumbnail is placed by hand at (2, 1), 196x110 inside the 200x112 picture. The
        // layout on the same widget lays the badges and times over it.
        auto *box = new ThumbnailBox(item_, 196, 110, picture);
        box->move(2, 1);
        auto *over = new QVBoxLayout(picture);
        over->setContentsMargins(4, 4, 4, 4);
        auto *top = new QHBoxLayout();
        if (m.nextText()) {
            auto *next = new Badge(qs(*m.nextText()), Theme::accent(), Qt::white, 10, picture);
            next->setMaximumWidth(160);
            top->addWidget(next, 0, Qt::AlignTop | Qt::AlignLeft);
        }
        top->addStretch(1);
        auto *loopSwitch = new DVToggleButton(QString::fromUtf8("⟲"), Theme::accent2(), Theme::accent(),
                                              QMargins(5, 0, 5, 0), 0, picture);
        loopSwitch->setFont(Theme::systemFont(14, QFont::Bold));
        loopSwitch->setOn(m.loop());
        loopSwitch->setToolTip("Loop deste item");
        // Flips the input's own loop value rather than reading the button's state, so the result
        // follows the input.
        connect(loopSwitch, &QPushButton::clicked, loopSwitch, [raw] { raw->setLoop(!raw->loop()); });
        top->addWidget(loopSwitch, 0, Qt::AlignTop);
        over->addLayout(top);
        over->addStretch(1);
        auto *bottom = new QHBoxLayout();
        auto *remaining = remainingText(item_, 12, picture);
        remaining->setAutoFillBackground(true);
        QPalette shade = remaining->palette();
        // A half-transparent black fill behind the times keeps them readable over any picture.
        shade.setColor(QPalette::Window, QColor(0, 0, 0, 168));
        remaining->setPalette(shade);
        remaining->setContentsMargins(4, 0, 4, 0);
        bottom->addWidget(remaining);
        bottom->addStretch(1);
        QFont mono = Theme::mono();
        mono.setPixelSize(12);
        auto *duration = label(qs(m.durationText()), mono, Theme::text(), picture);
        duration->setAutoFillBackground(true);
        QPalette durationShade = duration->palette();
        durationShade.setColor(QPalette::Window, QColor(0, 0, 0, 168));
        duration->setPalette(durationShade);
        duration->setContentsMargins(4, 0, 4, 0);
        bottom->addWidget(duration);
        over->addLayout(bottom);
        if (m.error()) {
            auto *error = errorBrief(*m.error(), Theme::systemFont(10), QColor(255, 138, 128), picture);
            error->setWordWrap(true);
            error->setAutoFillBackground(true);
            QPalette errorShade = error->palette();
            errorShade.setColor(QPalette::Window, QColor(0, 0, 0, 179));
            error->setPalette(errorShade);
            error->setContentsMargins(4, 4, 4, 4);
            error->setMaximumWidth(200 - 8);
            // At most three lines of text plus the 4-pixel top and bottom margins; the height
            // limit cuts off longer reasons.
            error->setMaximumHeight(error->fontMetrics().lineSpacing() * 3 + 8);
            error->setAlignment(Qt::AlignCenter);
            error->adjustSize();
            // Centred by hand in the 200x112 picture: a 150x40 label, for example, goes to (25,
            // 36). It is raised so it lies above the thumbnail and the overlay lines.
            error->move((200 - error->width()) / 2, (112 - error->height()) / 2);
            error->raise();
        }
        stack->addWidget(picture);
    }

    auto *info = new QWidget(content);
    auto *infoLayout = new QVBoxLayout(info);
    infoLayout->setContentsMargins(8, 6, 8, 6);
    infoLayout->setSpacing(4);
    auto *nameLine = new QHBoxLayout();
    nameLine->addWidget(
        elided(qs(m.name()), Qt::ElideRight, Theme::systemFont(13, QFont::DemiBold), Theme::text(), info), 1);
    // The arrow follows the form: down to expand a minimised tile, up to minimise a full one.
    nameLine->addWidget(collapseButton(item_, m.isCollapsed() ? "▾" : "▴", 18, "Minimizar / expandir", info));
    infoLayout->addLayout(nameLine);
    // Status badges appear only when there is a sync badge or a conversion to show, so a plain
    // tile has no empty line.
    if (m.syncBadge() || m.conversionText())
        infoLayout->addWidget(new StateBadges(item_, info));
    if (m.isCollapsed()) {
        if (m.nextText())
            infoLayout->addWidget(nextBadge(*m.nextText(), 10, info), 0, Qt::AlignLeft);
    } else {
        auto *kindLine = new QHBoxLayout();
        kindLine->setSpacing(6);
        if (!m.kindText().empty()) {
            auto *kind = new Badge(qs(m.kindText()), QColor(42, 45, 54), Theme::accent(), 9, info);
            kindLine->addWidget(kind);
        }
        // The format badge appears when the input knows its format; otherwise the muted resolution
        // text takes its place.
        if (auto own = m.inputFormat())
            kindLine->addWidget(new FormatBadge(*own, actions_.programFormat(), info));
        else
            kindLine->addWidget(label(qs(m.resolutionText()), Theme::systemFont(11), Theme::muted(), info));
        kindLine->addStretch(1);
        infoLayout->addLayout(kindLine);
        // The loop switch beside the controls: the kind line keeps its room for the kind and the format
        // ("COMPOSTO", "1 camada(s)").
        auto *controlLine = new QHBoxLayout();
        controlLine->setSpacing(6);
        controlLine->addWidget(new ItemControls(item_, actions_, info));
        controlLine->addWidget(loopBox(item_, info));
        // The meter takes the line's spare width; without a meter, a stretch keeps the controls on
        // the left.
        if (showsAudioMeter(m)) {
            auto *meter = new LiveVuMeter([raw] { return raw->peak(); }, false, info);
            meter->setFixedHeight(8);
            controlLine->addWidget(meter, 1);
        } else {
            controlLine->addStretch(1);
        }
        infoLayout->addLayout(controlLine);
    }
    stack->addWidget(info);
    // Repaints the panel, since the tally outline drawn in paintEvent may have changed along with
    // the input.
    update();
}

} // namespace dorv
