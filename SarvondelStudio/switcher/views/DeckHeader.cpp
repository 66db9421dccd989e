/*
 * Draws the header bar and the picture area of a switcher deck. DeckHeader lays out a title, a
 * name elided to its width, an optional warning badge, an optional 3D toggle and a button that
 * flips the deck time bars in ShowSettings. Whenever the pieces or the width change, fitTitle
 * decides whether that button shows only its arrow and how far the title must be elided.
 * DeckPicture keeps a FrameView at the canvas aspect ratio, centred in a padded area, with a
 * PictureOutline widget drawn on top of it.
 */
#include "SarvondelStudio/switcher/views/DeckHeader.h"

#include "SarvondelStudio/foundation/ElidedText.h"
#include "SarvondelStudio/foundation/QtText.h"
#include "SarvondelStudio/foundation/widgets/DVButton.h"
#include "SarvondelStudio/foundation/widgets/PlainLabel.h"
#include "SarvondelStudio/foundation/widgets/TextFit.h"
#include "SarvondelStudio/foundation/widgets/Theme.h"
#include "SarvondelStudio/led3dview/views/Led3DToggle.h"
#include "SarvondelStudio/project/ShowSettings.h"
#include "SarvondelStudio/render/FrameView.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>

#include <algorithm>

namespace dorv {

// MARK: DeckHeader

DeckHeader::DeckHeader(QString title, QColor color, QColor foreground, ShowSettings &show, std::optional<QString> badge,
                       QWidget *parent)
    : QWidget(parent), show_(show), color_(std::move(color)), title_(std::move(title)), foreground_(foreground) {
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 2, 8, 2);
    row->setSpacing(12);

    titleLabel_ = new PlainLabel(title_, this);
    titleLabel_->setFont(Theme::systemFont(13, QFont::Bold));
    setForeground(titleLabel_, foreground);
    titleLabel_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    row->addWidget(titleLabel_);

    nameLabel_ = new PlainLabel(this);
    nameLabel_->setFont(Theme::systemFont(13));
    setForeground(nameLabel_, foreground);
    // An Ignored horizontal policy lets the name take only the room left over, so a long name
    // never widens the header; elideName then cuts the text to fit.
    nameLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    nameLabel_->setMinimumWidth(0);
    // The name's room changes with the pieces beside it as well as with the header's width.
    nameLabel_->installEventFilter(this);
    row->addWidget(nameLabel_, 1);

    badge_ = new PlainLabel(this);
    badge_->setFont(Theme::systemFont(11, QFont::DemiBold));
    badge_->setStyleSheet(QString("QLabel { color: %1; background: rgba(0,0,0,140); border-radius: 3px;"
                                  " padding: 1px 6px; }")
                              .arg(Theme::warn().name()));
    row->addWidget(badge_);
    setBadge(badge);

    bars_ = new DVButton(QString(), this);
    QColor shade(0, 0, 0);
    shade.setAlphaF(0.33f);
    bars_->setButtonStyle(
        DVButtonStyle{shade, Qt::transparent, foreground, QMargins(6, 0, 6, 0), 16, Theme::systemFont(11)});
    bars_->setToolTip("Mostrar/ocultar a barra de tempo dos dois decks");
    connect(bars_, &QPushButton::clicked, this, [this] { show_.toggleDeckBars(); });
    row->addWidget(bars_);
    // The token is cancelled in the destructor, so the show's signal cannot call refreshBars on a
    // destroyed header.
    barsToken_ = show_.showDeckBars.changed.add([this] { refreshBars(); });
    refreshBars();
}

void DeckHeader::setBadge(const std::optional<QString> &badge) {
    badge_->setVisible(badge.has_value());
    // A badge changes the room left for the title, so the title is fitted again.
    badge_->setText(badge ? "⚠ " + *badge : QString());
    badge_->setToolTip(badge ? plainToolTip(*badge) : QString());
    fitTitle();
}

void DeckHeader::setThreeD(bool on, std::function<void()> toggle) {
    // The first call creates the toggle just before the bars button; later calls only update its
    // state.
    if (!threeD_) {
        threeD_ = new Led3DToggle(on, foreground_, std::move(toggle), this);
        auto *row = static_cast<QHBoxLayout *>(layout());
        row->insertWidget(row->indexOf(bars_), threeD_);
        fitTitle();
        return;
    }
    threeD_->setOn(on);
}

DeckHeader::~DeckHeader() {
    barsToken_.cancel();
}

void DeckHeader::refreshBars() {
    const QString arrow = show_.showDeckBars() ? "▾" : "▴";
    const QString text = barsArrowOnly_ ? arrow : arrow + " barra";
    // The text is set only on a real change, which avoids needless relayouts.
    if (bars_->text() != text)
        bars_->setText(text);
}

void DeckHeader::fitTitle() {
    auto *row = static_cast<QHBoxLayout *>(layout());
    if (!row || !bars_)
        return;
    const QMargins margins = row->contentsMargins();
    // Everything but the title and the name, each with the spacing before it, and the spacing after the title.
    int others = row->spacing();
    for (int at = 0; at < row->count(); ++at) {
        QWidget *piece = row->itemAt(at)->widget();
        if (piece && piece != titleLabel_ && piece != nameLabel_ && piece != bars_ && !piece->isHidden())
            others += piece->sizeHint().width() + row->spacing();
    }
    const QFontMetrics metrics(bars_->buttonStyle().font.value_or(bars_->font()));
    // The extra width the " barra" word adds to a button that shows only the arrow.
    const int word = metrics.horizontalAdvance(QString("▾ barra")) - metrics.horizontalAdvance(QString("▾"));
    const int room = width() - margins.left() - margins.right() - others - row->spacing();
    const int natural = QFontMetrics(titleLabel_->font()).horizontalAdvance(title_);
    // The width of the button with its full text. While it shows only the arrow, its size hint
    // lacks the word, so the word is added back: a hint of 30 plus a word of 40 gives 70.
    const int barsWhole = std::max(bars_->sizeHint().width() + (barsArrowOnly_ ? word : 0), bars_->minimumWidth());
    // The button drops to the arrow only when the whole title cannot fit beside the full button.
    const bool arrowOnly = natural > room - barsWhole;
    if (arrowOnly != barsArrowOnly_) {
        barsArrowOnly_ = arrowOnly;
        refreshBars();
    }
    // In arrow-only mode the button takes barsWhole minus the word. With room 200, barsWhole 70
    // and word 40, the title gets 170.
    const int titleRoom = room - (arrowOnly ? barsWhole - word : barsWhole);
    // The whole title fits, so the full text comes back and any elision tool tip is cleared.
    if (natural <= titleRoom) {
        if (titleLabel_->text() != title_) {
            titleLabel_->setText(title_);
            titleLabel_->setToolTip(QString());
        }
        return;
    }
    setElidedText(titleLabel_, title_, titleRoom);
}

void DeckHeader::setName(const std::optional<std::string> &name) {
    // A missing name is shown as an empty one.
    const std::string &text = name ? *name : std::string();
    if (text == fullName_)
        return;
    fullName_ = text;
    elideName();
}

QString DeckHeader::name() const {
    return qs(fullName_);
}

void DeckHeader::elideName() {
    // The width is clamped at zero for a label that has not been laid out yet.
    const QString shown = elideRight(QFontMetrics(nameLabel_->font()), fullName_, std::max(0, nameLabel_->width()));
    if (nameLabel_->text() != shown)
        nameLabel_->setText(shown);
    // Cut, the name is whole in the tool tip.
    const QString whole = boundedName(fullName_);
    // The tool tip appears only when the label shows less than the bounded whole name.
    nameLabel_->setToolTip(shown == whole ? QString() : plainToolTip(whole));
}

void DeckHeader::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    fitTitle();
    elideName();
}

bool DeckHeader::eventFilter(QObject *watched, QEvent *event) {
    // The layout resizes the name label when pieces beside it appear or change width, not only
    // when the header itself is resized.
    if (watched == nameLabel_ && event->type() == QEvent::Resize)
        elideName();
    return QWidget::eventFilter(watched, event);
}

void DeckHeader::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.fillRect(rect(), color_);
}

// MARK: DeckPicture

namespace {

// The light frame drawn over the picture; takes no mouse events.
class PictureOutline : public QWidget {
public:
    explicit PictureOutline(QWidget *parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }
    QRectF picture;

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The stroke grows by 4 px per 1920 px of picture width, with a minimum of 1: a 960 px
        // picture gets a 2 px stroke.
        double width = DeckPicture::outlineWidth(picture.width());
        QPen pen(QColor(154, 160, 176), width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        pen.setMiterLimit(10);
        painter.setPen(pen);
        // The picture rect is in the parent's coordinates, so it is moved into the outline
        // widget's own coordinates before drawing.
        painter.drawRect(picture.translated(-pos()));
    }
};

constexpr int picturePadding = 4;

} // namespace

DeckPicture::DeckPicture(std::shared_ptr<FramePresenter> presenter, QWidget *parent) : QWidget(parent) {
    view_ = new FrameView(this);
    view_->setPresenter(std::move(presenter));
    outline_ = new PictureOutline(this);
    setMinimumSize(1, 1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void DeckPicture::setCanvas(double width, double height) {
    if (width == canvasWidth_ && height == canvasHeight_)
        return;
    canvasWidth_ = width;
    canvasHeight_ = height;
    place();
}

QRectF DeckPicture::pictureRect(QSizeF area, double canvasWidth, double canvasHeight) {
    // The height is clamped to at least 1 so a zero height cannot divide by zero.
    double aspect = canvasWidth / std::max(canvasHeight, 1.0);
    // Six pixels are held back for the outline around the picture.
    double available = area.width() - 6;
    double candidate = aspect * (area.height() - 6);
    // The picture is limited by whichever side runs out first. In a 406 x 206 area at 16:9, the
    // candidate is 355.6 (below 400), so the picture is 355.6 x 200.
    double width = candidate < available ? candidate : available;
    double height = width / aspect;
    width = std::max(width, 1.0);
    height = std::max(height, 1.0);
    // The picture is centred in the area.
    return {(area.width() - width) / 2, (area.height() - height) / 2, width, height};
}

double DeckPicture::outlineWidth(double pictureWidth) {
    return std::max(pictureWidth * 4 / 1920, 1.0);
}

void DeckPicture::place() {
    // The padding is removed on both sides before fitting the picture.
    QSizeF area(std::max(0, width() - 2 * picturePadding), std::max(0, height() - 2 * picturePadding));
    QRectF picture = pictureRect(area, canvasWidth_, canvasHeight_).translated(picturePadding, picturePadding);
    view_->setGeometry(
        QRect(qRound(picture.x()), qRound(picture.y()), qRound(picture.width()), qRound(picture.height())));
    auto *outline = static_cast<PictureOutline *>(outline_);
    double margin = outlineWidth(picture.width());
    // The outline widget extends one stroke width beyond the picture on every side so the stroke
    // is not clipped.
    outline->setGeometry(picture.adjusted(-margin, -margin, margin, margin).toAlignedRect());
    outline->picture = picture;
    // Raising the outline keeps it above the FrameView, which is a sibling created earlier.
    outline->raise();
    outline->update();
}

void DeckPicture::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    place();
}

void DeckPicture::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    // Only the padded area is filled; the part not covered by the picture shows the deck
    // background colour.
    painter.fillRect(rect().adjusted(picturePadding, picturePadding, -picturePadding, -picturePadding),
                     Theme::deckBack());
}

} // namespace dorv
