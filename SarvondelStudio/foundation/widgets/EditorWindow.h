#pragma once
// The dress of the editors' own top-level windows: title, size and least size, the theme background, a
// place in the middle of the primary screen, and a margin-less column for the content. Main thread only.
#include <QSize>
#include <QString>

class QVBoxLayout;
class QWidget;

namespace dorv {

// Dresses `window` and returns the column layout its content goes into.
QVBoxLayout *dressEditorWindow(QWidget *window, const QString &title, QSize size, QSize minimum);

} // namespace dorv
