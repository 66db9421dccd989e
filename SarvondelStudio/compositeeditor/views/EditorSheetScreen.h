#pragma once
// The composite editor sheet's size on this desktop: EditorSheetSize over the available geometry of the
// screen of `window` (the main window), else of the primary screen. Main thread only.
#include <QSize>

class QWidget;

namespace dorv {

QSize editorSheetSize(const QWidget *window);

} // namespace dorv
