/*
 * Builds a fixed row of private Chip buttons, one per colour text and in the given order. Each
 * chip paints its parsed colour and hands its text to pick when clicked. chips_ keeps them in that
 * order for count() and chip().
 */
#include "SarvondelStudio/compositeeditor/views/Swatches.h"

#include "SarvondelStudio/foundation/widgets/PlainLabel.h"
#include "SarvondelStudio/foundation/widgets/Theme.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>

namespace dorv {

namespace {

class Chip : public QAbstractButton {
public:
    Chip(const std::string &text, QWidget *parent) : QAbstractButton(parent) {
        // A text that colorFromArgb cannot parse gives mid-grey (128, 128, 128), so every chip
        // still has a fill.
        fill_ = colorFromArgb(text).value_or(QColor(128, 128, 128));
        setFixedSize(20, 20);
        setCursor(Qt::PointingHandCursor);
        setToolTip(plainToolTip(QString::fromStdString(text)));
        setAccessibleName(QString::fromStdString(text));
    }

    QSize sizeHint() const override { return {20, 20}; }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Theme::border(), 1));
        p.setBrush(fill_);
        // The half-pixel inset keeps the 1 px border crisp and inside the 20 × 20 square.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
    }

private:
    QColor fill_;
};

} // namespace

Swatches::Swatches(std::vector<std::string> colors, std::function<void(const std::string &)> pick, QWidget *parent)
    : QWidget(parent) {
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(3);
    for (const std::string &text : colors) {
        auto *chip = new Chip(text, this);
        // pick and text are captured by value, so each chip keeps its own text after the loop
        // ends. An empty pick makes clicks do nothing.
        connect(chip, &QAbstractButton::clicked, this, [pick, text] {
            if (pick)
                pick(text);
        });
        row->addWidget(chip, 0, Qt::AlignVCenter);
        // The order in chips_ matches the order in colors, which is the index chip(int) uses.
        chips_.push_back(chip);
    }
}

} // namespace dorv
