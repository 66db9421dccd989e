#pragma once
// Finding what a window shows, for the window tests, and telling what they found cut.
#include "SarvondelStudio/foundation/widgets/DVButton.h"

#include <QComboBox>
#include <QDialog>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTest>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

namespace dorv::test {

// The sheet shown over `window` (the router names its dialogs "sheet-…"), or null.
inline QDialog *shownSheet(QWidget *window) {
    for (QDialog *dialog : window->findChildren<QDialog *>())
        if (dialog->isVisible() && dialog->objectName().startsWith("sheet-"))
            return dialog;
    return nullptr;
}

// The first visible widget of type T below `root`; dynamic_cast, as some views have no meta-object of their own.
template <typename T> T *findShown(QWidget *root) {
    for (QWidget *widget : root->findChildren<QWidget *>())
        if (auto *found = dynamic_cast<T *>(widget); found && widget->isVisible())
            return found;
    return nullptr;
}

// Where a choice list draws the choice made.
inline QRect choiceField(const QComboBox *combo) {
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.editable = combo->isEditable();
    option.frame = combo->hasFrame();
    option.currentText = combo->currentText();
    return combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
}

// The label one of the program's own buttons draws (inside its padding, on a second line or shrunk as it is
// told); none for any other widget.
inline std::optional<FittedLabel> drawnLabel(const QWidget *widget) {
    if (auto *button = dynamic_cast<const DVButton *>(widget))
        return button->fittedLabel();
    if (auto *button = dynamic_cast<const GradientButton *>(widget))
        return button->fittedLabel();
    return std::nullopt;
}

// A few rounds of the event loop: what a resize or a shown page sets off has been laid out and drawn.
inline void settle() {
    for (int round = 0; round < 5; ++round)
        QTest::qWait(20);
}

// The faults found, a line each, for a failure message.
inline std::string joined(const std::vector<std::string> &lines) {
    std::string out;
    for (const std::string &line : lines)
        out += "\n  " + line;
    return out;
}

} // namespace dorv::test
