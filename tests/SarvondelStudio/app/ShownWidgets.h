#pragma once
// Finding what a window shows, for the window tests.
#include <QDialog>
#include <QWidget>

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

} // namespace dorv::test
