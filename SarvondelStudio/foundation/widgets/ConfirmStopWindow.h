#pragma once
// The one confirmation of the application for destructive or on-air actions (stopping a recording or a
// stream, removing an input, quitting, ...). The answer is yes only when the operator clicks the STOP
// button; KEEP, Return, Esc, a confirmation already on screen and a missing host window all answer no,
// so the safe choice is also the default. Main thread only.
#include <QColor>
#include <QDialog>
#include <QString>

#include <functional>

namespace dorv {

// The window-modal panel that carries the question. Esc (or any other cancel request) calls onCancel
// and never closes the panel by itself.
class ConfirmPanel : public QDialog {
    Q_OBJECT // so that tests and callers can find the panel by its type

public:
    explicit ConfirmPanel(QWidget *host);
    std::function<void()> onCancel;
    void reject() override;
};

// The content of the panel: title, detail, note and the KEEP / STOP row, on the theme background with a
// 3 px outline in the accent colour, 640 px wide and as tall as the texts need.
class ConfirmStopView : public QWidget {
    Q_OBJECT // findChild<ConfirmStopView *> would otherwise match any widget

public:
    ConfirmStopView(const QString &title, const QString &detail, const QString &note, const QString &stop,
                    const QString &keep, const QColor &accent, std::function<void(bool)> done,
                    QWidget *parent = nullptr);

    QPushButton *keepButton() const { return keep_; }
    QPushButton *stopButton() const { return stop_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor accent_;
    QPushButton *keep_;
    QPushButton *stop_;
};

namespace ConfirmStopWindow {

// Shows the question on the host window and returns at once; `answer` is called exactly once on the main
// thread: true only for a click on STOP. When a confirmation is already on screen, or there is no window
// to show it on, `answer(false)` is called before ask returns and nothing is shown. The host is the
// active application window, else the first visible main window, else the first visible ordinary window
// (dialogs, tool windows and popups are never hosts).
void ask(const QString &title, const QString &detail, const QString &note, const QString &stop, const QString &keep,
         const QColor &accent, std::function<void(bool)> answer);

// True from the moment a question is being set up until its answer has been delivered.
bool isShowing();

} // namespace ConfirmStopWindow

} // namespace dorv
