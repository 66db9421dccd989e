#pragma once
// What the views that draw pictures on their own display clock share: the clock's interval, and the wake-up
// a presenter's announcement of another picture brings. Main thread only.
#include "SarvondelStudio/foundation/Signal.h"

#include <QSurfaceFormat>

#include <functional>

class QWidget;

namespace dorv {

class FramePresenter;

// The format of a picture view: OpenGL 3.3 core, swapped with the display's refresh.
QSurfaceFormat viewSurfaceFormat();

// The display clock's interval for `widget`, milliseconds: its screen's refresh, 60 Hz when unknown or odd.
int refreshInterval(const QWidget *widget);

// Runs `wake` on the main thread after each announcement of another picture by `presenter` (made on the
// compositor's thread), while `view` lives and is visible; one wake-up at a time is queued. The returned
// token ends the subscription.
SignalToken wakeOnPicture(FramePresenter &presenter, QWidget *view, std::function<void()> wake);

} // namespace dorv
