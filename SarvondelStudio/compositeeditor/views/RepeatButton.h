#pragma once
// The small stepper button of the crop rows: it acts once as soon as the mouse button goes down on it
// and, while it is held, again on every tick of a 60 ms timer from 0.4 s after the press on, until the
// button is released (wherever the pointer then is) or hidden. Main thread only.
#include <QElapsedTimer>
#include <QString>
#include <QWidget>

#include <functional>

class QTimer;

namespace dorv {

class RepeatButton : public QWidget {
public:
    // The first repetition comes at the first tick at least `repeatDelayMs` after the press.
    static constexpr int tickMs = 60;
    static constexpr int repeatDelayMs = 400;

    RepeatButton(const QString &title, std::function<void()> action, QWidget *parent = nullptr);

    const QString &title() const { return title_; }
    bool pressed() const { return pressed_; }
    // True while a press has its repetition timer.
    bool repeating() const { return timer_ != nullptr; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void press();
    void release();
    void tick();

    QString title_;
    std::function<void()> action_;
    QTimer *timer_ = nullptr; // the current press's repetition timer; none between presses
    QElapsedTimer since_;
    bool pressed_ = false;
};

} // namespace dorv
