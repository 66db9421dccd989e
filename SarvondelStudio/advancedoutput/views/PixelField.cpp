/*
 * Two line edits that hand their text to an owner callback when Return is pressed and when they
 * lose the key focus. PixelField takes its shown number from a value callback. A refused commit
 * sets a flag, and paintEvent draws that flag as a red rounded outline until the next refresh.
 * CommitTextField only forwards its text, and it ignores pushed values while it has the focus.
 */
#include "SarvondelStudio/advancedoutput/views/PixelField.h"

#include "SarvondelStudio/foundation/widgets/Theme.h"

#include <QFocusEvent>
#include <QPainter>

namespace dorv {

PixelField::PixelField(Value value, Commit commit, int width, QWidget *parent)
    : QLineEdit(parent), value_(std::move(value)), commit_(std::move(commit)) {
    setFont(Theme::systemFont(12));
    setFixedWidth(width);
    connect(this, &QLineEdit::returnPressed, this, &PixelField::commit);
    refresh();
}

void PixelField::refresh() {
    // A missing value callback and an empty optional both show an empty text.
    std::optional<std::int64_t> v = value_ ? value_() : std::nullopt;
    setText(v ? QString::number(*v) : QString());
    // Repaints only when the outline was showing, so a plain refresh costs no repaint.
    if (invalid_) {
        invalid_ = false;
        update();
    }
}

void PixelField::refreshFromOwner() {
    if (!hasFocus())
        refresh();
}

void PixelField::commit() {
    // After an accepted commit the text is reloaded through the value callback, so the field shows
    // the value as stored and not as typed. A field without a commit callback treats every text as
    // refused.
    if (commit_ && commit_(text())) {
        refresh();
        return;
    }
    invalid_ = true;
    update();
}

// The text goes to the owner on every focus loss, even when it was not edited.
void PixelField::focusOutEvent(QFocusEvent *event) {
    QLineEdit::focusOutEvent(event);
    commit();
}

void PixelField::paintEvent(QPaintEvent *event) {
    QLineEdit::paintEvent(event);
    if (!invalid_)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Theme::error(), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 5, 5);
}

CommitTextField::CommitTextField(const QString &placeholder, std::function<void(const QString &)> commit,
                                 QWidget *parent)
    : QLineEdit(parent), commit_(std::move(commit)) {
    setFont(Theme::systemFont(12));
    setPlaceholderText(placeholder);
    connect(this, &QLineEdit::returnPressed, this, [this] {
        if (commit_)
            commit_(text());
    });
}

void CommitTextField::showValue(const QString &value) {
    // While focused, the field keeps what the operator is typing.
    if (!hasFocus())
        setText(value);
}

void CommitTextField::focusOutEvent(QFocusEvent *event) {
    QLineEdit::focusOutEvent(event);
    if (commit_)
        commit_(text());
}

} // namespace dorv
