#pragma once
// The shared text fields: DVTextField, a plain dark field, and DVIntField, which edits an integer
// through its text and keeps the operator's own spelling while it means the same number.
#include <QLineEdit>

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace dorv {

// A plain line edit on a Theme::bg rounded rectangle (radius 3) outlined 1 px in Theme::border, 6 px
// padding left and right, at least 26 px high; the monospaced theme font when `mono`, else the system
// font at 13 px.
class DVTextField : public QLineEdit {
public:
    explicit DVTextField(const QString &placeholder = {}, bool mono = false, Qt::Alignment alignment = Qt::AlignLeading,
                         QWidget *parent = nullptr);
    QSize sizeHint() const override;
};

// Decimal integer text: one optional leading "+" or "-", then at least one digit 0-9 and nothing else.
// Nothing for any other text or a number outside the 64-bit range.
std::optional<std::int64_t> parseInteger(std::string_view text);

// An integer field of fixed width, centred. Every edit that leaves a valid integer (after trimming
// blanks and tabs) sets the value at once and reports it through onValueChanged; an edit that leaves
// no integer (empty, a stray letter) keeps the last value. A value set from outside replaces the text
// with its decimal form unless the text already means that number.
class DVIntField : public DVTextField {
public:
    explicit DVIntField(std::int64_t value = 0, int width = 60, QWidget *parent = nullptr);

    std::int64_t value() const { return value_; }
    // A change from outside the field.
    void setValue(std::int64_t value);
    // Called with the new value after each edit that changed it.
    void onValueChanged(std::function<void(std::int64_t)> handler) { onValueChanged_ = std::move(handler); }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void edited(const QString &text);
    std::int64_t value_;
    std::function<void(std::int64_t)> onValueChanged_;
};

} // namespace dorv
