/*
 * Provides four small widgets for an input's state. FormatBadge is computed once per setFormats
 * call from two formats. TallyStripe, CodecText and StateBadges each hold a shared pointer to the
 * input's view model and watch its signals. On a change, the stripe repaints and reads the model
 * while painting, the codec text resets its text, colour and tip, and StateBadges deletes and
 * rebuilds its badges.
 */
#include "SarvondelStudio/medialist/views/InputBadges.h"

#include "SarvondelStudio/foundation/Watch.h"
#include "SarvondelStudio/foundation/widgets/Badge.h"
#include "SarvondelStudio/foundation/widgets/Theme.h"
#include "SarvondelStudio/medialist/MediaItemViewModel.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace dorv {

namespace {
QColor withAlpha(QColor colour, double alpha) {
    // The colour arrives by value, so the caller's copy keeps its alpha.
    colour.setAlphaF(float(alpha));
    return colour;
}
} // namespace

// MARK: FormatBadge

FormatBadge::FormatBadge(const VideoFormat &format, const VideoFormat &program, QWidget *parent) : QWidget(parent) {
    setFont(Theme::systemFont(10, QFont::DemiBold));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFormats(format, program);
}

void FormatBadge::setFormats(const VideoFormat &format, const VideoFormat &program) {
    // One comparison picks both the colour and the leading glyph.
    bool same = format.matches(program);
    colour_ = same ? Theme::preview() : Theme::warn();
    text_ = QString::fromUtf8(same ? "✓ " : "⇄ ") + QString::fromStdString(format.label());
    setToolTip(QString::fromStdString(VideoFormat::describe(format, program)));
    // The text and its width may change, so the layout is told to ask for a new size.
    updateGeometry();
    update();
}

QSize FormatBadge::sizeHint() const {
    QFontMetrics metrics(font());
    // The extra 8 and 2 pixels match the 4-pixel side and 1-pixel top and bottom insets used when
    // painting.
    return {metrics.horizontalAdvance(text_) + 8, metrics.height() + 2};
}

void FormatBadge::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    // The half-pixel inset puts the 1-pixel outline on pixel centres inside the widget.
    box.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    // The fill uses 14 % of the colour and the outline 60 %; the text below uses the full colour.
    painter.fillPath(box, withAlpha(colour_, 0.14));
    painter.setPen(QPen(withAlpha(colour_, 0.6), 1));
    painter.drawPath(box);
    painter.setPen(colour_);
    painter.drawText(rect().adjusted(4, 1, -4, -1), Qt::AlignCenter, text_);
}

// MARK: TallyStripe

TallyStripe::TallyStripe(std::shared_ptr<MediaItemViewModel> item, QWidget *parent)
    : QWidget(parent), item_(std::move(item)) {
    setFixedWidth(4);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    // Either flag repaints the stripe, and paintEvent reads the current colour.
    for (Signal<> *signal : {&item_->isPreviewChanged, &item_->isProgramChanged})
        watch(this, *signal, [this] { update(); });
}

QColor TallyStripe::colour() const {
    // Program takes precedence, so an input on both decks shows the program colour.
    if (item_->isProgram())
        return Theme::program();
    if (item_->isPreview())
        return Theme::preview();
    return Qt::transparent;
}

void TallyStripe::paintEvent(QPaintEvent *) {
    QColor fill = colour();
    // A transparent colour, meaning the input is on no deck, skips creating a painter at all.
    if (fill.alpha() == 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    box.addRoundedRect(QRectF(rect()), 2, 2);
    painter.fillPath(box, fill);
}

// MARK: CodecText

CodecText::CodecText(std::shared_ptr<MediaItemViewModel> item, QWidget *parent)
    : QLabel(parent), item_(std::move(item)) {
    setFont(Theme::systemFont(11));
    // Plain text keeps the codec text from being read as rich text.
    setTextFormat(Qt::PlainText);
    for (Signal<> *signal : {&item_->codecTextChanged, &item_->codecRatingChanged})
        watch(this, *signal, [this] { refresh(); });
    refresh();
}

QColor CodecText::colour(CodecRating rating) {
    switch (rating) {
    case CodecRating::ideal:
        return Theme::preview();
    case CodecRating::heavy:
        return Theme::warn();
    case CodecRating::ok:
    case CodecRating::none:
        break;
    }
    // Ratings ok and none both fall through to the muted colour.
    return Theme::muted();
}

QString CodecText::tip(CodecRating rating) {
    switch (rating) {
    case CodecRating::ideal:
        return QString::fromUtf8("HAP/DXV: leve para tocar e todo quadro é chave (seek e loop instantâneos). "
                                 "Ideal para várias camadas.");
    case CodecRating::ok:
        return QString::fromUtf8("H.264/HEVC: o hardware deste computador decodifica. Para várias camadas (e no "
                                 "Windows), prefira HAP.");
    case CodecRating::heavy:
        return QString::fromUtf8("Codec pesado para tocar ao vivo (decodificado na CPU). Botão direito → "
                                 "Converter para o formato do projeto.");
    case CodecRating::none:
        break;
    }
    // Rating none yields an empty string, and Qt shows no tooltip for an empty one.
    return {};
}

void CodecText::refresh() {
    setText(QString::fromStdString(item_->codecText()));
    setForeground(this, colour(item_->codecRating()));
    setToolTip(tip(item_->codecRating()));
}

// MARK: StateBadges

StateBadges::StateBadges(std::shared_ptr<MediaItemViewModel> item, QWidget *parent)
    : QWidget(parent), item_(std::move(item)), layout_(new QHBoxLayout(this)) {
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(4);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Each of the six signals rebuilds the whole badge row.
    for (Signal<> *signal : {&item_->isPreviewChanged, &item_->isProgramChanged, &item_->isOverlayChanged,
                             &item_->conversionTextChanged, &item_->syncBadgeChanged, &item_->syncBadgeStyleChanged})
        watch(this, *signal, [this] { refresh(); });
    refresh();
}

QStringList StateBadges::texts() const {
    QStringList list;
    // Only Badge widgets are listed, in layout order, which is the order refresh adds them in.
    for (int i = 0; i < layout_->count(); ++i)
        if (auto *badge = dynamic_cast<Badge *>(layout_->itemAt(i)->widget()))
            list << badge->text();
    return list;
}

void StateBadges::refresh() {
    // takeAt(0) returns null once the layout is empty; each entry's widget and layout item are
    // deleted.
    while (QLayoutItem *entry = layout_->takeAt(0)) {
        delete entry->widget();
        delete entry;
    }
    auto add = [&](const QString &text, const QColor &background, const QColor &foreground) {
        layout_->addWidget(new Badge(text, background, foreground, 10, this));
    };
    const MediaItemViewModel &m = *item_;
    // Badges are added in a fixed order: PVW, PGM, OVL, conversion, then sync. An input on both
    // decks with a warning sync text shows PVW, PGM, and then that text in the warning colour.
    if (m.isPreview())
        add("PVW", Theme::preview(), Qt::black);
    if (m.isProgram())
        add("PGM", Theme::program(), Qt::white);
    if (m.isOverlay())
        add("OVL", Theme::warn(), Qt::black);
    if (m.conversionText())
        add(QString::fromStdString(*m.conversionText()), Theme::accent2(), Qt::white);
    if (m.syncBadge()) {
        QString text = QString::fromStdString(*m.syncBadge());
        switch (m.syncBadgeStyle()) {
        case SyncBadgeStyle::info:
            add(text, Theme::accent2(), Qt::white);
            break;
        case SyncBadgeStyle::warning:
            add(text, Theme::warn(), Qt::black);
            break;
        case SyncBadgeStyle::error:
            add(text, Theme::error(), Qt::white);
            break;
        }
    }
    // Without a parent, showing would open a window: the parent's layout shows it later.
    if (parentWidget() || layout_->count() == 0)
        setHidden(layout_->count() == 0);
    // The badge count changed the size hint, so the layout is told to ask again.
    updateGeometry();
}

} // namespace dorv
