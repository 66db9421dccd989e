/*
 * Turns mouse drags into panel-layout changes. AxisDrag follows one press along one axis and hands
 * back the movement since its previous report; RowSplitter passes that to a callback, and
 * ColumnSplitter turns it into a new side-panel width in PanelLayout. PanelGrip holds three dock
 * buttons and an optional clip-time button, and while its bar is dragged it writes the would-be
 * side to PanelLayout's dock hint, docking there on release.
 */
#include "SarvondelStudio/app/Splitters.h"

#include "SarvondelStudio/app/PanelLayout.h"
#include "SarvondelStudio/foundation/widgets/DVButton.h"
#include "SarvondelStudio/foundation/widgets/PlainLabel.h"
#include "SarvondelStudio/foundation/widgets/Theme.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace dorv {

namespace {
// Drags start after this much movement, so a click stays a click.
bool pastThreshold(const QPointF &start, const QPointF &now, double threshold) {
    // Straight-line distance: a move of (3, 4) is 5 pixels.
    return std::hypot(now.x() - start.x(), now.y() - start.y()) >= threshold;
}
} // namespace

RowSplitter::RowSplitter(std::function<void(double)> onDrag, QWidget *parent)
    : QWidget(parent), onDrag_(std::move(onDrag)) {
    setFixedHeight(6);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::SizeVerCursor);
}

void AxisDrag::press(const QPointF &at) {
    start_ = at;
    dragging_ = false;
    last_ = 0;
}

std::optional<double> AxisDrag::move(const QPointF &at, bool vertical) {
    if (!start_)
        return std::nullopt;
    // Until the pointer has moved 1 pixel from the press nothing is reported; once passed, every
    // later move counts even if it comes back inside.
    if (!dragging_ && !pastThreshold(*start_, at, 1))
        return std::nullopt;
    dragging_ = true;
    double translation = vertical ? at.y() - start_->y() : at.x() - start_->x();
    // Translation is measured from the press, so the increment is the change since the last
    // report: from y = 100 to 103 then 105 gives 3, then 2.
    double delta = translation - last_;
    last_ = translation;
    return delta;
}

void AxisDrag::release() {
    start_.reset();
    dragging_ = false;
    last_ = 0;
}

void RowSplitter::mousePressEvent(QMouseEvent *event) {
    drag_.press(event->globalPosition());
}

void RowSplitter::mouseMoveEvent(QMouseEvent *event) {
    auto delta = drag_.move(event->globalPosition(), true);
    // Zero increments, such as moves along the other axis only, never reach the callback.
    if (delta && *delta != 0 && onDrag_)
        onDrag_(*delta);
}

void RowSplitter::mouseReleaseEvent(QMouseEvent *) {
    drag_.release();
}

ColumnSplitter::ColumnSplitter(PanelLayout *layout, bool left, QWidget *parent)
    : QWidget(parent), layout_(layout), left_(left) {
    setFixedWidth(6);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    setCursor(Qt::SizeHorCursor);
    setToolTip("Arraste para redimensionar o painel");
}

void ColumnSplitter::mousePressEvent(QMouseEvent *event) {
    drag_.press(event->globalPosition());
}

void ColumnSplitter::mouseMoveEvent(QMouseEvent *event) {
    auto delta = drag_.move(event->globalPosition(), false);
    if (!delta)
        return;
    // A left panel grows as the splitter moves right, a right panel as it moves left: 420 wide on
    // the left with a move of -200 gives 220, raised to the 240 floor.
    double width = left_ ? layout_->panelWidth() + *delta : layout_->panelWidth() - *delta;
    layout_->setPanelWidth(std::max(width, 240.0));
}

void ColumnSplitter::mouseReleaseEvent(QMouseEvent *) {
    drag_.release();
}

namespace {
DVButton *gripButton(const QString &title, const QString &tip, QWidget *parent) {
    auto *button = new DVButton(title, parent);
    DVButtonStyle style{Theme::panel2(),      Theme::border(), Theme::text(), QMargins(6, 1, 6, 1), 0,
                        Theme::systemFont(11)};
    button->setButtonStyle(style);
    button->setToolTip(tip);
    return button;
}
} // namespace

PanelGrip::PanelGrip(PanelLayout *layout, QWidget *parent) : QWidget(parent), layout_(layout) {
    grid_ = new QGridLayout(this);
    grid_->setContentsMargins(8, 2, 8, 2);
    grid_->setHorizontalSpacing(6);
    grid_->setVerticalSpacing(2);
    grid_->setColumnStretch(0, 1);
    label_ = new PlainLabel(this);
    label_->setFont(Theme::systemFont(11));
    setForeground(label_, Theme::muted());
    grid_->addWidget(label_, 0, 0);
    buttons_ = new QWidget(this);
    auto *row = new QHBoxLayout(buttons_);
    row->setContentsMargins(0, 0, 0, 0);
    // Created hidden with no title or tip; setClipClock fills in the tip and shows it.
    clip_ = gripButton({}, {}, buttons_);
    clip_->hide();
    leftButton_ = gripButton("⬅ Esquerda", "Encaixar o painel à esquerda", buttons_);
    bottomButton_ = gripButton("⬇ Embaixo", "Encaixar o painel embaixo", buttons_);
    rightButton_ = gripButton("➡ Direita", "Encaixar o painel à direita", buttons_);
    for (QWidget *w : {static_cast<QWidget *>(clip_), static_cast<QWidget *>(leftButton_),
                       static_cast<QWidget *>(bottomButton_), static_cast<QWidget *>(rightButton_)})
        row->addWidget(w);
    // Sizes of 0 make dockTo keep the current panel height and width.
    connect(leftButton_, &QPushButton::clicked, this, [this] { layout_->dockTo("Left", 0, 0); });
    connect(bottomButton_, &QPushButton::clicked, this, [this] { layout_->dockTo("Bottom", 0, 0); });
    connect(rightButton_, &QPushButton::clicked, this, [this] { layout_->dockTo("Right", 0, 0); });
    connect(clip_, &QPushButton::clicked, this, [this] {
        if (clipToggle_)
            clipToggle_();
        refresh();
    });
    // Any dock change on the layout re-lays the grip through refresh.
    connect(layout_, &PanelLayout::dockChanged, this, &PanelGrip::refresh);
    setToolTip("Arraste esta barra para a lateral ou para baixo para encaixar o painel ali");
    setCursor(Qt::OpenHandCursor);
    refresh();
}

void PanelGrip::setClipClock(std::function<bool()> isVisible, std::function<void()> toggle, const QString &tip) {
    clipVisible_ = std::move(isVisible);
    clipToggle_ = std::move(toggle);
    clip_->setToolTip(tip);
    clip_->show();
    refresh();
}

void PanelGrip::refresh() {
    bool bottom = layout_->dock() == "Bottom";
    label_->setText(bottom ? "⠿ PAINEL · arraste para a lateral para encaixar ali"
                           : "⠿ PAINEL · arraste para baixo para voltar");
    // Below the window the buttons share the text's line; beside it, where the panel is narrow, they take
    // a line of their own under the text.
    grid_->removeWidget(buttons_);
    // removeWidget then addWidget moves the buttons between row 0 column 1 and row 1 column 0;
    // column 0 stretches, so the text takes the spare width.
    grid_->addWidget(buttons_, bottom ? 0 : 1, bottom ? 1 : 0, Qt::AlignRight);
    clip_->setText(bottom ? "⏱ Tempo do clipe" : "⏱ Tempo");
    // Without setClipClock there is no visibility callback and the clip button stays in the plain
    // text colour.
    bool on = clipVisible_ && clipVisible_();
    DVButtonStyle style = clip_->buttonStyle();
    style.foreground = on ? Theme::accent() : Theme::text();
    clip_->setButtonStyle(style);
}

void PanelGrip::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.fillRect(rect(), Theme::panel());
}

void PanelGrip::mousePressEvent(QMouseEvent *event) {
    start_ = event->globalPosition();
    dragging_ = false;
}

void PanelGrip::mouseMoveEvent(QMouseEvent *event) {
    if (!start_)
        return;
    QPointF now = event->globalPosition();
    // The grip needs 4 pixels of movement, more than the splitters' 1, so a click on the bar stays
    // a click.
    if (!dragging_ && !pastThreshold(*start_, now, 4))
        return;
    dragging_ = true;
    dragTo(now);
}

void PanelGrip::dragTo(const QPointF &global) {
    // Without an active window the hint is worked out in screen coordinates against a 1500 × 900
    // area.
    double width = 1500, height = 900;
    QPointF at = global;
    if (QWidget *key = QApplication::activeWindow()) {
        width = key->width();
        height = key->height();
        at = key->mapFromGlobal(global);
    }
    // gripCandidate returns nothing for the side already docked, so pointing back at it clears the
    // hint.
    layout_->setDockHint(MainViewGeometry::gripCandidate(at.x(), at.y(), width, height, layout_->dock()));
}

void PanelGrip::mouseReleaseEvent(QMouseEvent *) {
    bool dragged = dragging_;
    start_.reset();
    dragging_ = false;
    // A press released without a drag leaves the layout and the hint untouched.
    if (!dragged)
        return;
    if (auto hint = layout_->dockHint()) {
        layout_->dockTo(*hint, 0, 0);
        // The hint is cleared after docking; a drag ending where no side is offered docks nowhere,
        // the hint being already empty.
        layout_->setDockHint(std::nullopt);
    }
}

} // namespace dorv
