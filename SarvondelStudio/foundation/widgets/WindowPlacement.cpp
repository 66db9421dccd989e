#include "SarvondelStudio/foundation/widgets/WindowPlacement.h"

#include <QApplication>
#include <QBoxLayout>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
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

namespace {

// What the content of `window` needs at the least, at a width of at most `width`.
QSize leastContent(QLayout *layout, int width) {
    QSize least = layout->totalMinimumSize();
    if (layout->hasHeightForWidth())
        least.setHeight(std::max(least.height(), layout->totalMinimumHeightForWidth(std::max(width, least.width()))));
    return least;
}

// Moves what `layout` holds into a scroll area that takes its place: the window may then be smaller than
// its content, which scrolls. The widgets keep their stretch; the scroll area never takes the focus.
QScrollArea *scrollContent(QWidget *window, QLayout *layout) {
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(layout->contentsMargins());
    column->setSpacing(layout->spacing());
    auto *box = qobject_cast<QBoxLayout *>(layout);
    while (layout->count() > 0) {
        const int stretch = box ? box->stretch(0) : 0;
        QLayoutItem *item = layout->takeAt(0);
        if (QWidget *widget = item->widget()) {
            delete item;
            column->addWidget(widget, stretch);
        } else if (QLayout *inner = item->layout()) {
            inner->setParent(nullptr);
            column->addLayout(inner, stretch);
        } else {
            column->addItem(item);
        }
    }
    layout->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(window);
    scroll->setObjectName("window-scroll");
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    scroll->setWidget(body);
    layout->addWidget(scroll);
    layout->activate();
    return scroll;
}

} // namespace

void fitToScreen(QWidget *window, QSize size, const QWidget *over) {
    const QMargins frame = windowFrameMargins(window);
    const QRect area = availableArea(over ? over->window() : window);
    if (area.isValid()) {
        // Sized with room for a frame at least as large as the estimate: the frame told before this window is
        // shown is another window's, which may lack borders this one gets.
        const QSize room = area.marginsRemoved(atLeastEstimated(frame)).size();
        if (QLayout *layout = window->layout()) {
            layout->activate();
            // Content that cannot shrink to the screen scrolls, so that none of it lies beyond the window.
            const QSize least = leastContent(layout, std::min(size.width(), room.width()));
            if ((least.width() > room.width() || least.height() > room.height()) &&
                !window->findChild<QScrollArea *>("window-scroll", Qt::FindDirectChildrenOnly)) {
                QScrollArea *scroll = scrollContent(window, layout);
                // Room for the bar that scrolls up and down beside the content, where the screen has it.
                if (least.height() > room.height())
                    size.rwidth() =
                        std::max(size.width(), least.width()) + scroll->verticalScrollBar()->sizeHint().width();
            }
        }
        const QSize least = window->minimumSize();
        if (least.boundedTo(room) != least)
            window->setMinimumSize(least.boundedTo(room));
        size = size.boundedTo(room);
    }
    window->resize(size.expandedTo(window->minimumSize()));
    window->move(frameOriginCentredOn(over, window->size(), frame));
}

} // namespace dorv
