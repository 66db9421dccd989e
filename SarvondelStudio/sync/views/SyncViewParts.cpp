/*
 * Builds the small widgets of the sync views. Labels take converted text and the theme's system
 * font. Buttons are styled through dvButton, and a click runs an optional action. Check boxes get
 * their text wrapped to a given width, and one widget is painted in a single colour.
 */
#include "SarvondelStudio/sync/views/SyncViewParts.h"
#include "SarvondelStudio/foundation/widgets/TextFit.h"
#include "SarvondelStudio/foundation/widgets/Theme.h"

#include <QCheckBox>
#include <QPainter>

namespace dorv::SyncViewParts {

PlainLabel *label(const std::string &text, int size, QFont::Weight weight, std::optional<QColor> colour, bool wrap,
                  QWidget *parent) {
    auto *out = new PlainLabel(qs(text), parent);
    out->setFont(Theme::systemFont(size, weight));
    if (colour)
        setForeground(out, *colour);
    out->setWordWrap(wrap);
    return out;
}

DVButton *button(const QString &text, const QColor &background, const QColor &border, const QColor &foreground,
                 int vertical, int horizontal, int minHeight, std::function<void()> action, QWidget *parent) {
    auto *out = new DVButton(text, parent);
    dvButton(out, background, border, foreground, QMargins(horizontal, vertical, horizontal, vertical), minHeight);
    // The action is moved into a lambda whose context is the button, so the action goes away with
    // the button. An empty function makes the click do nothing.
    QObject::connect(out, &QPushButton::clicked, out, [action = std::move(action)] {
        if (action)
            action();
    });
    return out;
}

QCheckBox *checkBox(const QString &text, int size, int width) {
    auto *box = new QCheckBox();
    box->setFont(Theme::systemFont(size));
    setWrappedText(box, text, width);
    return box;
}

// Same as button, with the secondary colours and a fixed minimum height of 26.
DVButton *secondary(const QString &text, int vertical, int horizontal, std::function<void()> action, QWidget *parent) {
    return button(text, Theme::panel2(), Theme::border(), Theme::text(), vertical, horizontal, 26, std::move(action),
                  parent);
}

FilledWidget::FilledWidget(const QColor &fill, QWidget *parent) : QWidget(parent), fill_(fill) {}

// update schedules a repaint, so the new colour appears on the next paint.
void FilledWidget::setFill(const QColor &fill) {
    fill_ = fill;
    update();
}

// Each paint fills the whole widget rectangle with the current fill.
void FilledWidget::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.fillRect(rect(), fill_);
}

} // namespace dorv::SyncViewParts
