#pragma once
// A text that re-reads itself: it asks its callback on every 20 Hz interface tick and repaints only when
// the text changed, so a deck's clock or an input's remaining time never redraws the view around it. The
// parent sets font and colour (the palette's window text). Main thread only.
#include "SarvondelStudio/foundation/UiClock.h"

#include <QString>
#include <QWidget>

#include <functional>

namespace dorv {

class LiveText : public QWidget {
public:
    explicit LiveText(std::function<QString()> text, QWidget *parent = nullptr);
    ~LiveText() override;
    const QString &shown() const { return shown_; }
    QSize sizeHint() const override;
    void setAlignment(Qt::Alignment alignment) { alignment_ = alignment; }
    // Paints since construction, for measurements.
    int paints() const { return paints_; }
    // Reads the text now instead of at the next tick.
    void poll();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::function<QString()> text_;
    QString shown_;
    Qt::Alignment alignment_ = Qt::AlignLeft | Qt::AlignVCenter;
    UiClock::Token tick_;
    int paints_ = 0;
};

} // namespace dorv
