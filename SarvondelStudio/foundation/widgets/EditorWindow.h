#pragma once
// The dress of the editors' own top-level windows: title, size and least size, the theme background, a
// place in the middle of the primary screen, and a margin-less column for the content. Main thread only.
#include <QSize>
#include <QString>

class QVBoxLayout;
class QWidget;

namespace dorv {

// Dresses `window` and returns the column layout its content goes into. `size` and `minimum` are what the
// window asks; on a screen too small for them it gets less (see showEditorWindow).
QVBoxLayout *dressEditorWindow(QWidget *window, const QString &title, QSize size, QSize minimum);

// Shows a dressed window and brings it forward. The first time, with its content in, it is sized and placed
// so that its whole frame lies on the free area of the primary screen, in the middle: the size it asks,
// less where the screen has no room for it.
void showEditorWindow(QWidget *window);

} // namespace dorv
