/*
 * Dresses a top-level window with title, sizes, the theme background and a margin-less column,
 * then shows it. Only the first show goes through fitToScreen, which is tracked by a dynamic
 * property on the window.
 */
#include "SarvondelStudio/foundation/widgets/EditorWindow.h"

#include "SarvondelStudio/foundation/widgets/Theme.h"
#include "SarvondelStudio/foundation/widgets/WindowPlacement.h"

#include <QVBoxLayout>
#include <QVariant>

namespace dorv {

namespace {
// Set on a window once it was sized and placed for its screen.
constexpr const char *placedProperty = "dorv-editor-window-placed";
} // namespace

QVBoxLayout *dressEditorWindow(QWidget *window, const QString &title, QSize size, QSize minimum) {
    window->setWindowTitle(title);
    window->setMinimumSize(minimum);
    window->resize(size);
    // With auto fill on, the palette's Window colour set below fills the window.
    window->setAutoFillBackground(true);
    QPalette pal = window->palette();
    pal.setColor(QPalette::Window, Theme::bg());
    window->setPalette(pal);
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    return layout;
}

void showEditorWindow(QWidget *window) {
    // The flag is set before fitting, so later shows keep whatever size and place the window has
    // by then.
    if (!window->property(placedProperty).toBool()) {
        window->setProperty(placedProperty, true);
        fitToScreen(window, window->size(), nullptr);
    }
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace dorv
