/*
 * Builds the clip clock panel and keeps it in step with a ClipTimeViewModel. The constructor lays
 * out four parts: a title row (direction label, gear menu, close button), a heading row (elided
 * heading and two badges), the large clock, and a progress line. Each model change runs refresh,
 * which pushes the heading, badge, clock text and clock colour into the widgets and asks the bar
 * to repaint. The bar reads the progress and the bar colour itself while painting. The gear menu
 * is emptied and rebuilt from the model each time it is about to open.
 */
#include "SarvondelStudio/medialist/views/ClipTimeView.h"

#include "DorvCore/util/ClipTime.h"
#include "SarvondelStudio/foundation/QtText.h"
#include "SarvondelStudio/foundation/Watch.h"
#include "SarvondelStudio/foundation/widgets/Badge.h"
#include "SarvondelStudio/foundation/widgets/PlainLabel.h"
#include "SarvondelStudio/foundation/widgets/Theme.h"
#include "SarvondelStudio/medialist/ClipTimeViewModel.h"
#include "SarvondelStudio/medialist/views/ElidedLabel.h"

#include <QActionGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace dorv {

namespace {

// The pixel size the clock is drawn at whenever its text fits; fittedPixelSize shrinks from this
// value.
constexpr int clockPixels = 36;

QFont clockFont(double pixels) {
    QFont font = Theme::mono();
    // The size is truncated to whole pixels and kept at 1 or more, since a font's pixel size must
    // be positive.
    font.setPixelSize(std::max(1, int(pixels)));
    font.setBold(true);
    return font;
}

// The thin progress line: a border-coloured track and the bar over it from the left.
class ProgressLine : public QWidget {
public:
    explicit ProgressLine(ClipTimeView &owner, ClipTimeViewModel &model)
        : QWidget(&owner), owner_(owner), model_(model) {
        // Only the height is fixed, so the layout stretches the line across the panel's width.
        setFixedHeight(3);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.fillRect(rect(), Theme::border());
        // Clamping keeps the fill inside the track. For example, progress 0.25 on a 200-pixel line
        // fills 50 pixels, and progress 1.3 fills all 200.
        double fill = std::clamp(model_.progress(), 0.0, 1.0);
        // The colour is asked of the owner at each paint, so a repaint alone picks up a new
        // warning or on-air state. Both members are references: the owner is also the parent, and
        // the model must outlive the panel.
        painter.fillRect(QRectF(0, 0, width() * fill, height()), owner_.barColour());
    }

private:
    ClipTimeView &owner_;
    ClipTimeViewModel &model_;
};
} // namespace

// MARK: clock text

ClipClockText::ClipClockText(QWidget *parent) : QWidget(parent) {
    setCursor(Qt::PointingHandCursor);
    // The clock expands to take the row's width, and fittedPixelSize fits the text to that width.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ClipClockText::setText(const QString &text) {
    // refresh sets the text on every model change; returning early on the same text avoids a
    // repaint and a new accessible name.
    if (text == text_)
        return;
    text_ = text;
    setAccessibleName(QString::fromUtf8("Tempo do clipe ") + text);
    update();
}

void ClipClockText::setColour(const QColor &colour) {
    if (colour == colour_)
        return;
    colour_ = colour;
    update();
}

double ClipClockText::fittedPixelSize() const {
    // This is the text's width at full size. A fit, or an empty text with zero width, keeps the
    // full 36 pixels.
    double natural = QFontMetricsF(clockFont(clockPixels)).horizontalAdvance(text_);
    if (natural <= width() || natural <= 0)
        return clockPixels;
    // The size scales with the width that is short, with a floor of 40 %. For example, a natural
    // width of 200 in 150 pixels gives 36 × 150 / 200 = 27. In 50 pixels it gives 9, which is
    // raised to 14.4.
    return std::max(clockPixels * 0.4, clockPixels * double(width()) / natural);
}

QSize ClipClockText::sizeHint() const {
    QFontMetrics metrics(clockFont(clockPixels));
    // The hint is measured at full size, so layouts offer the unshrunk width when they have room.
    return {metrics.horizontalAdvance(text_), metrics.height()};
}

QSize ClipClockText::minimumSizeHint() const {
    // A zero minimum width lets the layout squeeze the clock. The height stays that of the
    // full-size font, so shrinking never changes the row's height.
    return {0, QFontMetrics(clockFont(clockPixels)).height()};
}

void ClipClockText::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setFont(clockFont(fittedPixelSize()));
    painter.setPen(colour_);
    painter.drawText(rect(), Qt::AlignCenter, text_);
}

void ClipClockText::mouseReleaseEvent(QMouseEvent *event) {
    // A click fires only on a left-button release inside the widget, so pressing and then dragging
    // off cancels it.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT clicked();
}

// MARK: panel

ClipTimeView::ClipTimeView(ClipTimeViewModel &model, QWidget *parent) : QWidget(parent), model_(model) {
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(10, 6, 10, 6);
    stack->setSpacing(4);

    auto *titleRow = new QHBoxLayout();
    titleRow->setSpacing(6);
    auto *title = new PlainLabel(qs(ClipTime::title), this);
    title->setFont(Theme::systemFont(11, QFont::DemiBold));
    setForeground(title, Theme::muted());
    titleRow->addWidget(title);
    direction_ = new PlainLabel(this);
    direction_->setFont(Theme::systemFont(10));
    setForeground(direction_, Theme::muted());
    titleRow->addWidget(direction_);
    titleRow->addStretch(1);
    auto *gear = new QToolButton(this);
    gear->setText(QString::fromUtf8("⚙"));
    gear->setFont(Theme::systemFont(13));
    gear->setAutoRaise(true);
    gear->setPopupMode(QToolButton::InstantPopup);
    gear->setStyleSheet("QToolButton::menu-indicator { image: none; }");
    gear->setToolTip(QString::fromUtf8(
        "Qual clipe mostrar (o selecionado, o do programa ou o de uma camada) e o sentido da contagem"));
    // The menu is parented to the gear button and stays empty until fillMenu fills it.
    menu_ = new QMenu(gear);
    gear->setMenu(menu_);
    connect(menu_, &QMenu::aboutToShow, this, &ClipTimeView::fillMenu);
    titleRow->addWidget(gear);
    close_ = new QToolButton(this);
    close_->setText(QString::fromUtf8("✕"));
    close_->setFont(Theme::systemFont(11));
    close_->setAutoRaise(true);
    setForeground(close_, Theme::muted());
    close_->setToolTip(qs(ClipTime::hide));
    // The close button hides through the model rather than hiding the widget itself.
    connect(close_, &QToolButton::clicked, this, [this] { model_.setVisible(false); });
    titleRow->addWidget(close_);
    stack->addLayout(titleRow);

    auto *headingRow = new QHBoxLayout();
    headingRow->setSpacing(6);
    heading_ = new ElidedLabel(Qt::ElideRight, this);
    heading_->setFont(Theme::systemFont(12, QFont::DemiBold));
    setForeground(heading_, Theme::text());
    // Stretch 1 gives the heading all leftover width to elide into, while the badges keep their
    // natural size.
    headingRow->addWidget(heading_, 1);
    onAirBadge_ = new Badge(qs(ClipTime::onAirBadge), Theme::program(), Qt::white, 10, this);
    previewBadge_ = new Badge(qs(ClipTime::previewBadge), Theme::preview(), Qt::white, 10, this);
    headingRow->addWidget(onAirBadge_);
    headingRow->addWidget(previewBadge_);
    stack->addLayout(headingRow);

    clock_ = new ClipClockText(this);
    clock_->setToolTip(qs(ClipTime::clickTip));
    // This only changes the model; the labels follow when refresh runs on the model's changed
    // signal.
    connect(clock_, &ClipClockText::clicked, this, [this] { model_.setCountUp(!model_.countUp()); });
    stack->addWidget(clock_);
    bar_ = new ProgressLine(*this, model_);
    stack->addWidget(bar_);

    // refresh runs on every model change. The direct call below fills the widgets before the first
    // change arrives.
    watch(this, model_.changed, [this] { refresh(); });
    refresh();
}

QColor ClipTimeView::clockColour() const {
    // The warning colour takes precedence over the on-air state.
    if (model_.isWarning())
        return Theme::warn();
    return model_.isOnAir() ? Theme::text() : Theme::muted();
}

QColor ClipTimeView::barColour() const {
    if (model_.isWarning())
        return Theme::warn();
    return model_.isOnAir() ? Theme::program() : Theme::muted();
}

Badge *ClipTimeView::shownBadge() const {
    // isHidden reflects only setHidden, so the answer is right even before the panel itself is
    // shown.
    if (!onAirBadge_->isHidden())
        return onAirBadge_;
    if (!previewBadge_->isHidden())
        return previewBadge_;
    return nullptr;
}

void ClipTimeView::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    // The panel background is painted here; child widgets draw over it.
    painter.fillRect(rect(), Theme::panel());
}

void ClipTimeView::refresh() {
    direction_->setText(qs(ClipTime::modeLabel(model_.countUp())));
    QString heading = QString::fromStdString(model_.heading());
    heading_->setText(heading);
    heading_->setToolTip(plainToolTip(heading));
    const auto &badge = model_.badge();
    // A badge text equal to the on-air text shows the on-air badge. Any other text shows the
    // preview badge carrying that text, and no badge hides both.
    bool onAir = badge && *badge == ClipTime::onAirBadge;
    onAirBadge_->setHidden(!onAir);
    previewBadge_->setHidden(!badge || onAir);
    if (badge && !onAir)
        previewBadge_->setText(QString::fromStdString(*badge));
    clock_->setText(QString::fromStdString(model_.clockText()));
    clock_->setColour(clockColour());
    // The bar reads progress and colour at paint time, so a repaint request is all it needs.
    bar_->update();
}

void ClipTimeView::fillMenu() {
    // The menu is rebuilt on each opening, so the check marks match the model at that moment.
    menu_->clear();
    menu_->addSection(QString::fromUtf8("Mostrar o tempo de"));
    // An action group makes its checkable actions exclusive: one source, and one direction, is
    // checked at a time.
    auto *sources = new QActionGroup(menu_);
    for (const auto &id : model_.sourceChoices()) {
        QAction *action = menu_->addAction(QString::fromStdString(model_.sourceTitle(id)));
        action->setCheckable(true);
        // The check follows the effective source, which is the one the model reports it actually
        // uses.
        action->setChecked(id == model_.effectiveSource());
        sources->addAction(action);
        connect(action, &QAction::triggered, this, [this, id] { model_.setSource(id); });
    }
    menu_->addSection(QString::fromUtf8("Contagem"));
    auto *counting = new QActionGroup(menu_);
    // There are two fixed entries, countdown first, each checked when it matches the model.
    for (bool up : {false, true}) {
        QAction *action = menu_->addAction(qs(up ? ClipTime::countUp : ClipTime::countdown));
        action->setCheckable(true);
        action->setChecked(model_.countUp() == up);
        counting->addAction(action);
        connect(action, &QAction::triggered, this, [this, up] { model_.setCountUp(up); });
    }
    menu_->addSeparator();
    menu_->addAction(qs(ClipTime::hide), this, [this] { model_.setVisible(false); });
}

} // namespace dorv
