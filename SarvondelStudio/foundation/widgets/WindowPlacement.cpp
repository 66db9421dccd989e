#include "SarvondelStudio/foundation/widgets/WindowPlacement.h"

#include <QApplication>
#include <QLayout>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <optional>

namespace dorv {

QRect availableArea(const QWidget *window) {
    QScreen *screen = window && window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

QMargins windowFrameMargins(const QWidget *window) {
    // A shown window's frame is what the window manager told (nothing where no window manager frames it).
    auto told = [](const QWidget *w, bool maximised) -> std::optional<QMargins> {
        if (!w || !w->isVisible() || !w->windowHandle() || !w->windowHandle()->isExposed() ||
            bool(w->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) != maximised)
            return std::nullopt;
        return w->windowHandle()->frameMargins();
    };
    if (auto frame = told(window ? window->window() : nullptr, false))
        return *frame;
    // A maximised window's frame may lack the borders a normal one has: the last resort before the estimate.
    for (bool maximised : {false, true})
        for (const QWidget *other : QApplication::topLevelWidgets())
            if (auto frame = told(other, maximised); frame && !frame->isNull())
                return *frame;
    return estimatedFrame;
}

QMargins atLeastEstimated(const QMargins &frame) {
    return QMargins(std::max(frame.left(), estimatedFrame.left()), std::max(frame.top(), estimatedFrame.top()),
                    std::max(frame.right(), estimatedFrame.right()), std::max(frame.bottom(), estimatedFrame.bottom()));
}

QPoint fittedOrigin(const QRect &area, const QPoint &centre, const QSize &outer) {
    QPoint origin = centre - QPoint(outer.width() / 2, outer.height() / 2);
    if (!area.isValid())
        return origin;
    origin.setX(std::max(std::min(origin.x(), area.right() + 1 - outer.width()), area.left()));
    origin.setY(std::max(std::min(origin.y(), area.bottom() + 1 - outer.height()), area.top()));
    return origin;
}

QPoint frameOriginCentredOn(const QWidget *over, const QSize &size, const QMargins &frame) {
    const QWidget *window = over ? over->window() : nullptr;
    const QRect area = availableArea(window);
    const QRect target = window && window->isVisible() ? window->frameGeometry() : area;
    return fittedOrigin(area, target.center(), size.grownBy(frame));
}

void fitToScreen(QWidget *window, QSize size, const QWidget *over) {
    const QMargins frame = windowFrameMargins(window);
    const QRect area = availableArea(over ? over->window() : window);
    if (area.isValid()) {
        // Sized with room for a frame at least as large as the estimate: the frame told before this window is
        // shown is another window's, which may lack borders this one gets.
        const QSize room = area.marginsRemoved(atLeastEstimated(frame)).size();
        if (QLayout *layout = window->layout())
            layout->activate();
        const QSize least = window->minimumSize();
        if (least.boundedTo(room) != least)
            window->setMinimumSize(least.boundedTo(room));
        size = size.boundedTo(room);
    }
    window->resize(size.expandedTo(window->minimumSize()));
    window->move(frameOriginCentredOn(over, window->size(), frame));
}

} // namespace dorv
