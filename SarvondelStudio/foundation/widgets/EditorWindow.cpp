#include "SarvondelStudio/foundation/widgets/EditorWindow.h"

#include "SarvondelStudio/foundation/widgets/Theme.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

namespace dorv {

QVBoxLayout *dressEditorWindow(QWidget *window, const QString &title, QSize size, QSize minimum) {
    window->setWindowTitle(title);
    window->setMinimumSize(minimum);
    window->resize(size);
    window->setAutoFillBackground(true);
    QPalette pal = window->palette();
    pal.setColor(QPalette::Window, Theme::bg());
    window->setPalette(pal);
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect area = screen->availableGeometry();
        window->move(area.center() - QPoint(window->width() / 2, window->height() / 2));
    }
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    return layout;
}

} // namespace dorv
