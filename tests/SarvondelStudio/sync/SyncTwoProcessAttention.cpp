/*
 * Watches the X server for a given window asking for attention, by two routes gathered into one
 * set. The first is _NET_WM_STATE client messages on the root that add
 * _NET_WM_STATE_DEMANDS_ATTENTION; the second is the urgency flag in the window's WM hints. The
 * constructor opens the display and selects on the root, so only requests sent afterwards are
 * heard. takeFocus moves the focus onto the watch's own mapped window, and demanded drains queued
 * events and rereads the hints until its deadline. Every call does nothing when the display could
 * not be opened.
 */
#include "SyncTwoProcessAttention.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <set>
#include <thread>

namespace dorv::test {

struct AttentionWatch::State {
    Display *display = nullptr;
    Window focusHolder = 0;
    Atom state = 0;
    Atom demandsAttention = 0;
    // Every window seen asking stays here, so a request heard while waiting on another window
    // still answers a later call.
    std::set<unsigned long> asked;
};

AttentionWatch::AttentionWatch() : state_(std::make_unique<State>()) {
    state_->display = XOpenDisplay(nullptr);
    if (!state_->display)
        return;
    state_->state = XInternAtom(state_->display, "_NET_WM_STATE", False);
    state_->demandsAttention = XInternAtom(state_->display, "_NET_WM_STATE_DEMANDS_ATTENTION", False);
    // Such requests go to the root window for whoever selected its structure events.
    XSelectInput(state_->display, DefaultRootWindow(state_->display), StructureNotifyMask);
    // Flushes the selection to the server before returning, so a request sent right after
    // construction is not missed.
    XSync(state_->display, False);
}

AttentionWatch::~AttentionWatch() {
    if (state_->display)
        XCloseDisplay(state_->display);
}

bool AttentionWatch::listening() const {
    return state_->display != nullptr;
}

void AttentionWatch::takeFocus() {
    Display *display = state_->display;
    if (!display)
        return;
    if (!state_->focusHolder) {
        // Created once and reused by later calls. The 500 tries of 10 ms below bound the wait for
        // it to become viewable to about five seconds.
        state_->focusHolder = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 16, 16, 0, 0, 0);
        XMapRaised(display, state_->focusHolder);
        XSync(display, False);
    }
    // Mapping is not immediate: the focus can only go to a viewable window.
    for (int attempt = 0; attempt < 500; ++attempt) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display, state_->focusHolder, &attributes) && attributes.map_state == IsViewable)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    XSetInputFocus(display, state_->focusHolder, RevertToPointerRoot, CurrentTime);
    XSync(display, False);
}

bool AttentionWatch::demanded(unsigned long window, std::chrono::milliseconds timeout) {
    Display *display = state_->display;
    if (!display)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            // Other events are consumed and dropped; only 32-bit messages of type _NET_WM_STATE
            // are read.
            if (event.type != ClientMessage || event.xclient.message_type != state_->state ||
                event.xclient.format != 32)
                continue;
            const long *data = event.xclient.data.l;
            // data[0]: 1 adds the states named in data[1] and data[2].
            if (data[0] == 1 &&
                (Atom(data[1]) == state_->demandsAttention || Atom(data[2]) == state_->demandsAttention))
                state_->asked.insert(event.xclient.window);
        }
        // Without a window manager that names the state, the urgency hint is set on the window itself.
        if (XWMHints *hints = XGetWMHints(display, window)) {
            if (hints->flags & XUrgencyHint)
                state_->asked.insert(window);
            XFree(hints);
        }
        if (state_->asked.count(window))
            return true;
        // The deadline is checked after a last scan, so a request that arrives just before it is
        // still found.
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

} // namespace dorv::test
