#pragma once
// A private X server of one screen of a given size with a window manager (openbox) running on it, which
// frames and places the windows as an operator's desktop does; a test program runs a test of its own there
// as a child process. And what the X server tells of a window's frame, which is what the operator sees,
// whatever the program believes of it.
#include "studio/PrivateXServer.h"

#include <QRect>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace dorv::test {

class FramedScreen {
public:
    explicit FramedScreen(const QSize &size);
    ~FramedScreen();
    FramedScreen(const FramedScreen &) = delete;
    FramedScreen &operator=(const FramedScreen &) = delete;

    // Why the screen is not ready (no server, no window manager); empty when it is.
    const std::string &failure() const { return failure_; }

    struct Run {
        std::optional<int> status; // the exit status; nothing when the deadline passed (the child is killed)
        std::string output;        // what it wrote to its standard output and error
    };
    // Runs `argv` (its first entry a path) on this screen, with the environment of this process and `env`.
    Run run(const std::vector<std::string> &argv, const std::vector<std::string> &env, std::chrono::seconds timeout);

private:
    PrivateXServer server_;
    int manager_ = -1;
    std::string failure_;
};

// The rectangle the window manager's frame around the top-level X window `id` takes on the root window of
// DISPLAY (the window itself where nothing reparented it); nothing when the window is gone.
std::optional<QRect> outerFrame(unsigned long id);

} // namespace dorv::test
