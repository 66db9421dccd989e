/*
 * Implements the themed line edit and an integer field built on it. parseInteger accepts an
 * optional sign followed by decimal digits only. DVIntField uses it when the text changes, to
 * update its value and call its callback, and in setValue, to keep an operator's spelling that
 * already means the new number.
 */
#include "SarvondelStudio/foundation/widgets/DVTextField.h"

#include "DorvCore/util/TextTrim.h"
#include "SarvondelStudio/foundation/widgets/Theme.h"

#include <charconv>
#include <string>

namespace dorv {

DVTextField::DVTextField(const QString &placeholder, bool mono, Qt::Alignment alignment, QWidget *parent)
    : QLineEdit(parent) {
    setPlaceholderText(placeholder);
    setFont(mono ? Theme::mono() : Theme::systemFont(13));
    setAlignment(alignment | Qt::AlignVCenter);
    setMinimumHeight(26);
    setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: %2; border: 1px solid %3; border-radius: 3px;"
                                 " padding: 0px 6px; }")
                      .arg(Theme::bg().name(), Theme::text().name(), Theme::border().name()));
}

QSize DVTextField::sizeHint() const {
    // Keeps the natural width and raises the height to the same 26 px set as the minimum height.
    QSize hint = QLineEdit::sizeHint();
    return {hint.width(), std::max(hint.height(), 26)};
}

std::optional<std::int64_t> parseInteger(std::string_view text) {
    if (text.empty())
        return std::nullopt;
    bool negative = text.front() == '-';
    if (text.front() == '+' || text.front() == '-')
        text.remove_prefix(1);
    // A lone sign has no digits and is refused.
    if (text.empty())
        return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9')
            return std::nullopt;
    // Parse with the sign attached so that the most negative number fits.
    std::string digits = negative ? "-" + std::string(text) : std::string(text);
    std::int64_t value = 0;
    // A number outside the int64 range makes from_chars report an error, which returns no value.
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

namespace {

} // namespace

DVIntField::DVIntField(std::int64_t value, int width, QWidget *parent)
    : DVTextField(QString(), false, Qt::AlignHCenter, parent), value_(value) {
    setFixedWidth(width);
    setText(QString::number(value_));
    // textChanged also fires for setText; because setValue and showEvent set value_ first, edited
    // sees an equal number and does not call the callback.
    connect(this, &QLineEdit::textChanged, this, [this](const QString &text) { edited(text); });
}

void DVIntField::setValue(std::int64_t value) {
    if (!text().isEmpty()) {
        auto shown = parseInteger(text().toStdString());
        if (shown && *shown == value) {
            value_ = value;
            return; // the operator's spelling ("+5", "007") means this number already
        }
    }
    value_ = value;
    setText(QString::number(value));
}

void DVIntField::showEvent(QShowEvent *event) {
    // Rewrites the text from value_, replacing a spelling such as "007" or text that never parsed.
    setText(QString::number(value_));
    DVTextField::showEvent(event);
}

void DVIntField::edited(const QString &text) {
    // Text that does not parse leaves value_ unchanged and the callback uncalled.
    auto parsed = parseInteger(std::string(TextTrim::ascii((text).toStdString(), TextTrim::asciiBlanks)));
    if (!parsed || *parsed == value_)
        return;
    value_ = *parsed;
    if (onValueChanged_)
        onValueChanged_(value_);
}

} // namespace dorv
