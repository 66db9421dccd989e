/*
 * Helpers for picture views: the OpenGL format they request, a redraw interval derived from the
 * screen's refresh rate, and a bridge that turns a presenter's picture announcements from another
 * thread into at most one queued wake-up on the main thread.
 */
#include "SarvondelStudio/render/ViewClock.h"

#include "SarvondelStudio/foundation/MainThread.h"
#include "SarvondelStudio/render/ProgramCompositor.h"

#include <QPointer>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>

namespace dorv {

QSurfaceFormat viewSurfaceFormat() {
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    format.setSwapInterval(1);
    return format;
}

int refreshInterval(const QWidget *widget) {
    const QScreen *screen = widget->screen();
    double hz = screen ? screen->refreshRate() : 60;
    // A NaN rate fails both comparisons and falls back too; e.g. 144 Hz gives lround(6.94) = 7 ms.
    if (!(hz >= 10 && hz <= 500))
        hz = 60;
    return std::max(1, int(std::lround(1000 / hz)));
}

SignalToken wakeOnPicture(FramePresenter &presenter, QWidget *view, std::function<void()> wake) {
    QPointer<QWidget> self(view);
    auto queued = std::make_shared<std::atomic<bool>>(false);
    auto shared = std::make_shared<std::function<void()>>(std::move(wake));
    return presenter.pictureChanged().add([self, queued, shared] {
        // True means a wake-up is already queued, so this announcement rides on it.
        if (queued->exchange(true))
            return;
        postToMain([self, queued, shared] {
            // Cleared before the wake runs, so an announcement during the wake queues another; the
            // QPointer reads null once the view is destroyed.
            queued->store(false);
            if (self && self->isVisible())
                (*shared)();
        });
    });
}

} // namespace dorv
