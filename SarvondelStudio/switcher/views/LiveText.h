#pragma once
// A text that re-reads itself: it asks its callback on every 20 Hz interface tick and repaints only when
// the text changed, so a deck's clock or an input's remaining time never redraws the view around it. The
// parent sets font and colour (the palette's window text). Main thread only.
#include "SarvondelStudio/foundation/UiClock.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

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
    // A solid colour to paint behind the text: the text then repaints alone, without what lies beneath.
    void setBackdrop(std::optional<QColor> colour);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::function<QString()> text_;
    QString shown_;
    Qt::Alignment alignment_ = Qt::AlignLeft | Qt::AlignVCenter;
    std::optional<QColor> backdrop_;
    UiClock::Token tick_;
    int paints_ = 0;
};

} // namespace dorv
