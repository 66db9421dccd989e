#pragma once
// Sees a program on the X server ask for the operator's attention: the urgency hint on its window, or a
// request to the window manager (a _NET_WM_STATE message adding _NET_WM_STATE_DEMANDS_ATTENTION). A
// window that has the keyboard focus is already attended to and asks nothing, so the watch can take the
// focus away first. Xlib stays out of the header: its macros clash with Qt.
#include <chrono>
#include <memory>

namespace dorv::test {

class AttentionWatch {
public:
    // Listens on the display named by DISPLAY from now on; nothing is heard when it cannot be opened.
    AttentionWatch();
    ~AttentionWatch();
    AttentionWatch(const AttentionWatch &) = delete;
    AttentionWatch &operator=(const AttentionWatch &) = delete;

    bool listening() const;
    // Gives the focus to a small window of the watch's own.
    void takeFocus();
    // True once the window `window` asked for attention since the watch began; waits up to `timeout`.
    bool demanded(unsigned long window, std::chrono::milliseconds timeout);

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace dorv::test
