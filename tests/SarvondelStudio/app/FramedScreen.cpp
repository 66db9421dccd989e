/*
 * Runs a private X server of a given size with openbox on it, runs child programs against that
 * display with a deadline, and reads where the window manager placed a window's frame. The
 * constructor starts the server, forks openbox with DISPLAY set to the server, and polls the root
 * window until the manager announces itself or 60 s pass. Any failure leaves a reason in failure_
 * instead of throwing. run spawns a program with the server's DISPLAY, collects its combined
 * output through a temporary file and kills it when the timeout passes. outerFrame opens its own
 * connection to the DISPLAY of this process.
 */
#include "FramedScreen.h"

#include "core/ProcessRun.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace dorv::test {

namespace {
using Clock = std::chrono::steady_clock;

// Installed as the Xlib error handler so that errors, such as querying a window that has gone, do
// not end the test process the way Xlib's default handler does.
int ignoreErrors(Display *, XErrorEvent *) {
    return 0;
}

// True once a window manager announces itself on the root window (_NET_SUPPORTING_WM_CHECK).
bool managerRuns(Display *display) {
    // The property counts only when the read succeeds and returns data holding exactly one item.
    Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    const bool found = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, AnyPropertyType,
                                          &actual, &format, &count, &after, &data) == Success &&
                       data && count == 1;
    if (data)
        XFree(data);
    return found;
}

// Polls every 50 ms. It returns the exit code, or 128 plus the signal for a killed child (SIGKILL,
// 9, gives 137). It returns -1 when waitpid fails other than by EINTR, and nothing when the
// deadline passes with the child still running.
std::optional<int> reap(int pid, Clock::time_point deadline) {
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (done < 0 && errno != EINTR)
            return -1;
        if (Clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}
} // namespace

// The server geometry is width x height x depth; a size of 1280 by 720 gives "1280x720x24".
FramedScreen::FramedScreen(const QSize &size)
    : server_({std::to_string(size.width()) + "x" + std::to_string(size.height()) + "x24"}) {
    if (!server_.ready()) {
        failure_ = "the X server did not start";
        return;
    }
    XSetErrorHandler(ignoreErrors);
    Display *display = XOpenDisplay(server_.name().c_str());
    if (!display) {
        failure_ = "no connection to the X server " + server_.name();
        return;
    }
    const std::string name = server_.name();
    // Taken before the fork so that the child can tell whether its parent already died before
    // prctl took effect.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls from here to exec.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            ::_exit(127);
        int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) {
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        // execvp searches PATH for openbox; _exit(127) is reached only when exec fails.
        char *argv[] = {const_cast<char *>("openbox"), const_cast<char *>("--sm-disable"), nullptr};
        ::setenv("DISPLAY", name.c_str(), 1);
        ::execvp("openbox", argv);
        ::_exit(127);
    }
    manager_ = pid;
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    bool runs = false;
    // Stops once the manager announces itself, the deadline passes, or the child exits. In the
    // last case manager_ is reset so that the destructor does not act on a pid already reaped. The
    // pid > 0 test ends the loop at once when fork failed.
    while (!(runs = managerRuns(display)) && Clock::now() < deadline && pid > 0) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            manager_ = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    XCloseDisplay(display);
    if (!runs)
        failure_ = "the window manager (openbox) did not start on " + name;
}

FramedScreen::~FramedScreen() {
    endChild(manager_);
}

FramedScreen::Run FramedScreen::run(const std::vector<std::string> &args, const std::vector<std::string> &extra,
                                    std::chrono::seconds timeout) {
    Run out;
    std::vector<std::string> env = environmentWith({"DISPLAY="}, {"DISPLAY=" + server_.name()});
    env.insert(env.end(), extra.begin(), extra.end());
    std::vector<char *> envp = execVector(env);
    std::vector<std::string> copy = args;
    std::vector<char *> argv = execVector(copy);

    // mkstemp creates the file and fills in the Xs; the descriptor is closed at once because the
    // child reopens the file by name.
    char log[] = "/tmp/dorv-framed-XXXXXX";
    const int fd = ::mkstemp(log);
    if (fd < 0) {
        out.status = -1;
        return out;
    }
    ::close(fd);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard output is reopened on the log with truncation, and standard error is duplicated
    // from it, so both streams land in one file.
    posix_spawn_file_actions_addopen(&actions, 1, log, O_WRONLY | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    // argv[0] is used as a path; posix_spawn does not search PATH.
    const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (failed) {
        out.status = -1;
        out.output = "could not start " + args.front();
    } else {
        // After a timeout the child is killed and reaped for up to 30 s so it does not linger,
        // while status stays empty to report the timeout.
        out.status = reap(pid, Clock::now() + timeout);
        if (!out.status) {
            ::kill(pid, SIGKILL);
            reap(pid, Clock::now() + std::chrono::seconds(30));
        }
        std::ifstream in(log);
        std::stringstream text;
        text << in.rdbuf();
        out.output = text.str();
    }
    std::remove(log);
    return out;
}

std::optional<QRect> outerFrame(unsigned long id) {
    const char *name = std::getenv("DISPLAY");
    Display *display = XOpenDisplay(name);
    if (!display)
        return std::nullopt;
    XSetErrorHandler(ignoreErrors);
    std::optional<QRect> frame;
    // The top-level ancestor: the window manager's frame, where it reparented the window into one.
    Window at = id;
    // Walks up the parents until the next one is the root. That window is the frame openbox
    // reparented the window into, or the window itself. A failed query, e.g. for a window that has
    // gone, sets at to 0 so that nothing is returned.
    for (;;) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, at, &root, &parent, &children, &count)) {
            at = 0;
            break;
        }
        if (children)
            XFree(children);
        if (parent == root || parent == 0)
            break;
        at = parent;
    }
    XWindowAttributes attributes{};
    // Only a viewable window yields a frame; an unmapped one gives nothing.
    if (at && XGetWindowAttributes(display, at, &attributes) && attributes.map_state == IsViewable) {
        int x = 0, y = 0;
        Window child = 0;
        // Translates the frame's origin into root-window coordinates. With a border of 1 at x=10
        // and width 100, the rectangle starts at 9 and is 102 wide.
        XTranslateCoordinates(display, at, DefaultRootWindow(display), 0, 0, &x, &y, &child);
        // The frame's own border, where it has one, is outside its origin.
        frame = QRect(x - attributes.border_width, y - attributes.border_width,
                      attributes.width + 2 * attributes.border_width, attributes.height + 2 * attributes.border_width);
    }
    XCloseDisplay(display);
    return frame;
}

} // namespace dorv::test
