/*
 * Builds and drives the start-up card: SplashModel holds the status text and signals changes, and
 * the window's status label follows that signal. The window paints its own rounded card on a
 * translucent background, centres itself on the primary screen, and showSplash and report redraw
 * at once before pumping events.
 */
#include "SarvondelStudio/app/SplashWindow.h"

#include "SarvondelStudio/foundation/AppPaths.h"
#include "SarvondelStudio/foundation/widgets/PlainLabel.h"
#include "SarvondelStudio/foundation/widgets/Theme.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>

namespace dorv {

void SplashModel::setStatus(const QString &status) {
    // Equal text returns early, so repeated reports of one step emit nothing.
    if (status_ == status)
        return;
    status_ = status;
    Q_EMIT statusChanged();
}

namespace {
// A resource image scaled to `height`, or nothing when missing or unreadable.
QLabel *imageLabel(const std::string &name, int maxHeight, QWidget *parent) {
    auto path = AppPaths::resource(name);
    if (!path)
        return nullptr;
    QImage image(QString::fromStdString(*path));
    if (image.isNull())
        return nullptr;
    auto *label = new PlainLabel(parent);
    // 364 is the card's 420-pixel width less the 28-pixel margins on both sides, so a wide image
    // is limited to the room inside them.
    label->setPixmap(QPixmap::fromImage(image.scaled(364, maxHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    label->setAlignment(Qt::AlignHCenter);
    return label;
}
} // namespace

SplashWindow::SplashWindow() {
    setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    // With a translucent background the corners outside the rounded card painted below stay
    // see-through.
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowRole("splash");
    setFixedSize(420, 290);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(28, 28, 28, 28);
    stack->setSpacing(0);
    stack->addStretch(1);
    if (QLabel *logo = imageLabel("logo-symbol.png", 100, this)) {
        stack->addWidget(logo);
        hasLogo_ = true;
    }
    if (QLabel *mark = imageLabel("wordmark.png", 30, this)) {
        stack->addSpacing(14);
        stack->addWidget(mark);
        hasWordmark_ = true;
    }
    auto *version = new PlainLabel("Versão " + QString::fromStdString(AppPaths::appVersion()), this);
    version->setFont(Theme::systemFont(11));
    setForeground(version, QColor(108, 122, 166));
    version->setAlignment(Qt::AlignHCenter);
    stack->addSpacing(8);
    stack->addWidget(version);
    status_ = new PlainLabel(model_.status(), this);
    status_->setFont(Theme::systemFont(13));
    setForeground(status_, QColor(184, 194, 224));
    status_->setAlignment(Qt::AlignHCenter);
    stack->addSpacing(14);
    stack->addWidget(status_);
    stack->addSpacing(8);
    auto *bar = new QProgressBar(this);
    bar->setRange(0, 0); // busy
    bar->setTextVisible(false);
    bar->setFixedHeight(4);
    bar->setStyleSheet(QString("QProgressBar{background:%1;border:none;border-radius:2px;}"
                               "QProgressBar::chunk{background:%2;border-radius:2px;}")
                           .arg(Theme::panel2().name(), Theme::accent().name()));
    stack->addWidget(bar);
    connect(&model_, &SplashModel::statusChanged, this, [this] { status_->setText(model_.status()); });
    if (QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void SplashWindow::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    // Inset by half a pixel so the 1-pixel outline is drawn on pixel centres and stays inside the
    // widget.
    card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    painter.fillPath(card, QColor(11, 16, 32));
    painter.setPen(QPen(Theme::accent2(), 1));
    painter.drawPath(card);
}

void SplashWindow::pump() {
    QElapsedTimer clock;
    clock.start();
    // Runs what is due for 20 ms, drawing included.
    while (clock.elapsed() < 20)
        QCoreApplication::processEvents(QEventLoop::AllEvents, int(20 - clock.elapsed()));
}

void SplashWindow::showSplash() {
    show();
    raise();
    // repaint draws at once rather than queuing, so the card is drawn even before the pump runs.
    repaint();
    pump();
}

void SplashWindow::report(const QString &status) {
    model_.setStatus(status);
    repaint();
    pump();
}

} // namespace dorv

#include "moc_SplashWindow.cpp"
