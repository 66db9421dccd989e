/*
 * Looks up the screen of `window`, falling back to the primary screen, and passes its available
 * width and height to EditorSheetSize::forVisibleFrame. When neither screen exists,
 * forVisibleFrame gets an empty optional.
 */
#include "SarvondelStudio/compositeeditor/views/EditorSheetScreen.h"

#include "SarvondelStudio/compositeeditor/EditorSheetSize.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace dorv {

QSize editorSheetSize(const QWidget *window) {
    QScreen *screen = window ? window->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    std::optional<EditorSheetSize::Size> visible;
    if (screen) {
        QRect area = screen->availableGeometry();
        visible = EditorSheetSize::Size{area.width(), area.height()};
    }
    EditorSheetSize::Size size = EditorSheetSize::forVisibleFrame(visible);
    return {size.width, size.height};
}

} // namespace dorv
