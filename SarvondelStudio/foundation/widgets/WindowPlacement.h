#pragma once
// Where the program's top-level windows go: the frame the window manager puts round them, and a size and
// place that keep the whole frame (its title bar included) on the free area of the screen. Main thread only.
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace dorv {

// Before the window manager has framed any window of the program nothing tells how large its frame is:
// room for a title bar and borders larger than the usual ones.
inline constexpr QMargins estimatedFrame(8, 40, 8, 8);

// The free area of the screen `window` is on (the primary screen's where it has none); empty without a screen.
QRect availableArea(const QWidget *window);

// The frame the window manager puts around the top-level `window`: the one it gave the window once shown,
// else the one of another shown window of the program, else (nothing shown yet) `estimatedFrame`.
QMargins windowFrameMargins(const QWidget *window);

// `frame` grown to at least `estimatedFrame` on each side.
QMargins atLeastEstimated(const QMargins &frame);

// The origin (what move() takes) of a frame of `outer` size centred on `centre` and moved into `area` as
// far as it fits there: a frame larger than the area starts at its top left, so its title bar stays on it.
QPoint fittedOrigin(const QRect &area, const QPoint &centre, const QSize &outer);

// Where the frame of a top-level window of inner size `size` and frame `frame` starts (what move() takes)
// so that the frame is centred on `over` (any widget; its window) and lies in the free area of its screen,
// as far as it fits there; centred on the primary screen's free area where `over` is null or hidden.
QPoint frameOriginCentredOn(const QWidget *over, const QSize &size, const QMargins &frame);

// Sizes and places a top-level window before it is shown: `size` (its least size too) bounded to what fits
// the free area of the screen with the window's frame around it, the frame centred on `over` as
// frameOriginCentredOn does. Where what the window's layout holds cannot shrink that far, it is moved into a
// scroll area that takes its place (once; the scroll area is the window's child "window-scroll").
void fitToScreen(QWidget *window, QSize size, const QWidget *over);

} // namespace dorv
