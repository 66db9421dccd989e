/*
 * Shows a window-modal STOP/KEEP question over a host window and delivers the answer once through
 * a callback. ask picks a host with hostWindow and builds a ConfirmPanel holding a
 * ConfirmStopView. It then routes every way out (a button click, a cancel request, the panel's
 * destruction) into one shared finish closure. A shared flag lets finish act only the first time
 * it is called. The file-level showing flag refuses a second question while one is open.
 */
#include "SarvondelStudio/foundation/widgets/ConfirmStopWindow.h"

#include "SarvondelStudio/foundation/widgets/DVButton.h"
#include "SarvondelStudio/foundation/widgets/PlainLabel.h"
#include "SarvondelStudio/foundation/widgets/Theme.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <memory>

namespace dorv {

namespace {

// Set by ask before the panel exists and cleared by finish just before the answer goes out; one
// flag serves every question in the process.
bool showing = false;

// Only visible top-level widgets whose type is exactly Qt::Window qualify; dialogs, tool windows
// and popups have other window types and are refused.
bool ordinaryWindow(QWidget *widget) {
    if (!widget || !widget->isWindow() || !widget->isVisible())
        return false;
    Qt::WindowType type = widget->windowType();
    return type == Qt::Window;
}

// Tries the active window, then a visible QMainWindow, then any other ordinary window, in the
// order topLevelWidgets lists them; null means ask answers no.
QWidget *hostWindow() {
    if (QWidget *active = QApplication::activeWindow(); ordinaryWindow(active))
        return active;
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget *widget : windows)
        if (qobject_cast<QMainWindow *>(widget) && ordinaryWindow(widget))
            return widget;
    for (QWidget *widget : windows)
        if (ordinaryWindow(widget))
            return widget;
    return nullptr;
}

QLabel *centredLabel(const QString &text, const QFont &font, const QColor &colour) {
    auto *label = new PlainLabel(text);
    label->setFont(font);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setWordWrap(true);
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    setForeground(label, colour);
    return label;
}

} // namespace

ConfirmPanel::ConfirmPanel(QWidget *host) : QDialog(host, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setWindowModality(Qt::WindowModal);
    // Closing does not delete the panel; finish hides it and deletes it with deleteLater.
    setAttribute(Qt::WA_DeleteOnClose, false);
}

// Does not call QDialog::reject, so Esc never hides the panel itself; with no onCancel set, Esc
// does nothing.
void ConfirmPanel::reject() {
    if (onCancel)
        onCancel();
}

ConfirmStopView::ConfirmStopView(const QString &title, const QString &detail, const QString &note, const QString &stop,
                                 const QString &keep, const QColor &accent, std::function<void(bool)> done,
                                 QWidget *parent)
    : QWidget(parent), accent_(accent) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(40, 30, 40, 30);
    column->setSpacing(0);
    column->addWidget(centredLabel(title, Theme::systemFont(36, QFont::Bold), accent));
    column->addSpacing(16);
    column->addWidget(centredLabel(detail, Theme::systemFont(18), Theme::text()));
    column->addSpacing(8);
    column->addWidget(centredLabel(note, Theme::systemFont(14), Theme::muted())); // kept also when empty
    column->addSpacing(28);

    auto *row = new QHBoxLayout();
    row->setSpacing(20);
    QMargins padding(10, 4, 10, 4);
    auto *keepButton = new DVButton(
        keep, DVButtonStyle{Theme::panel2(), Theme::border(), Theme::text(), padding, 54, Theme::systemFont(18)});
    keepButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    keepButton->setAutoDefault(true);
    keepButton->setDefault(true); // Return answers keep
    auto *stopButton =
        new DVButton(stop, DVButtonStyle{accent, accent, Qt::white, padding, 54, Theme::systemFont(18, QFont::Bold)});
    stopButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    stopButton->setAutoDefault(false);
    stopButton->setFocusPolicy(Qt::NoFocus); // no key ever presses STOP: only a click
    row->addWidget(keepButton, 1);
    row->addWidget(stopButton, 1);
    column->addLayout(row);
    keep_ = keepButton;
    stop_ = stopButton;

    // Both buttons call the same done; ask passes finish, so a click after the first answer is
    // ignored.
    connect(keepButton, &QPushButton::clicked, this, [done] { done(false); });
    connect(stopButton, &QPushButton::clicked, this, [done] { done(true); });
    setFixedWidth(640);
}

void ConfirmStopView::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.fillRect(rect(), Theme::bg());
    QPen pen(accent_, 3, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    // Inset by half the 3 px pen width so the whole stroke stays inside the widget and is not
    // clipped.
    painter.drawRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5));
}

bool ConfirmStopWindow::isShowing() {
    return showing;
}

void ConfirmStopWindow::ask(const QString &title, const QString &detail, const QString &note, const QString &stop,
                            const QString &keep, const QColor &accent, std::function<void(bool)> answer) {
    if (showing) {
        answer(false);
        return;
    }
    QWidget *host = hostWindow();
    if (!host) {
        answer(false);
        return;
    }
    showing = true;

    auto *panel = new ConfirmPanel(host);
    panel->resize(640, 300);
    // Shared on the heap so every copy of finish (both buttons, onCancel, the destroyed handler)
    // sees the same flag.
    auto answered = std::make_shared<bool>(false);
    QPointer<ConfirmPanel> guard(panel);
    auto finish = [answered, guard, answer](bool yes) {
        if (*answered)
            return;
        *answered = true;
        if (guard) {
            guard->hide();
            // deleteLater rather than delete, because finish can run inside the click handler of a
            // button the panel owns.
            guard->deleteLater();
        }
        // Cleared before answer runs, so the callback may start a new question.
        showing = false;
        answer(yes);
    };
    panel->onCancel = [finish] { finish(false); };

    auto *view = new ConfirmStopView(title, detail, note, stop, keep, accent, finish, panel);
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    layout->setSizeConstraint(QLayout::SetFixedSize); // the panel takes the view's fitting size
    QPalette palette = panel->palette();
    palette.setColor(QPalette::Window, Theme::bg());
    palette.setColor(QPalette::WindowText, Theme::text());
    panel->setPalette(palette);

    // A panel destroyed without an answer (its host went away) still answers, with no.
    QObject::connect(panel, &QObject::destroyed, [finish] { finish(false); });
    panel->show();
    panel->raise();
    // raise and activateWindow bring the panel forward with keyboard focus, so Return reaches the
    // default KEEP button.
    panel->activateWindow();
}

} // namespace dorv
