/*
 * Starts the program under test with posix_spawn against a private X server, with its display,
 * data and runtime folders pointed into a fresh temporary directory and its output sent to
 * program.log there. The constructor makes those folders and opens the harness's own Xlib
 * connection. listWindows reads the root window's children through that connection and keeps those
 * whose _NET_WM_PID matches pid_, and the wait helpers poll it every 50 ms. key sends fake key
 * events through XTest, loaded at run time. running stores the exit status of the start() process
 * in exit_ once waitpid reaps it, and waitExit, stop and the destructor all rely on that shared
 * state.
 */
#include "ProgramHarness.h"

#include "core/ProcessRun.h"

#include <QCoreApplication>
#include <QDir>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace dorv::test {

namespace {
using Clock = std::chrono::steady_clock;

// XTest from the system library, declared here (no development headers needed).
using FakeKey = int (*)(Display *, unsigned int, int, unsigned long);
// Looked up once, in a function-local static; it stays nullptr when libXtst.so.6 or its symbol
// cannot be loaded, and key() then returns false.
FakeKey fakeKey() {
    static FakeKey function = [] {
        void *library = ::dlopen("libXtst.so.6", RTLD_NOW);
        return library ? reinterpret_cast<FakeKey>(::dlsym(library, "XTestFakeKeyEvent")) : nullptr;
    }();
    return function;
}

// Returns the property's raw bytes, count items long, which suits 8-bit string properties such as
// the UTF8_STRING name and the STRING role; it is empty when the read fails or gives no data.
std::string property(Display *display, Window window, const char *name, Atom type) {
    Atom atom = XInternAtom(display, name, False);
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(display, window, atom, 0, 4096, False, type, &actual, &format, &count, &after, &data) !=
            Success ||
        !data)
        return {};
    std::string out(reinterpret_cast<char *>(data), count);
    XFree(data);
    return out;
}

// Xlib hands back format-32 properties as arrays of long, hence the long read; a window without
// _NET_WM_PID yields -1.
long windowPid(Display *display, Window window) {
    Atom atom = XInternAtom(display, "_NET_WM_PID", False);
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    long pid = -1;
    if (XGetWindowProperty(display, window, atom, 0, 1, False, XA_CARDINAL, &actual, &format, &count, &after, &data) ==
            Success &&
        data && count == 1)
        pid = *reinterpret_cast<long *>(data);
    if (data)
        XFree(data);
    return pid;
}

// Installed for the whole process, so an X error, such as a window destroyed between XQueryTree
// and the attribute read, is dropped rather than ending the test through Xlib's default handler.
int ignoreErrors(Display *, XErrorEvent *) {
    return 0;
}
} // namespace

std::filesystem::path ProgramHarness::programPath() {
    // Test programs live in <build>/tests, the program in <build>/bin.
    return std::filesystem::path(QCoreApplication::applicationDirPath().toStdString()).parent_path() / "bin" /
           "SarvondelStudio";
}

// Whatever the test process's current directory is; nothing here checks it.
std::filesystem::path ProgramHarness::repositoryRoot() {
    return std::filesystem::current_path();
}

ProgramHarness::ProgramHarness() {
    // mkdtemp fills in the XXXXXX in place and creates the folder; on failure dataHome_ stays
    // empty and runtime_ becomes the relative path "run".
    char pattern[] = "/tmp/dorv-program-XXXXXX";
    if (char *made = ::mkdtemp(pattern))
        dataHome_ = made;
    runtime_ = dataHome_ / "run";
    std::filesystem::create_directories(runtime_);
    // XDG_RUNTIME_DIR must be owned by the user with mode 0700 under the XDG base directory rules.
    std::filesystem::permissions(runtime_, std::filesystem::perms::owner_all);

    // Without a ready server display_ stays null, so displayReady() is false and launch starts
    // nothing.
    if (!server_.ready())
        return;
    displayName_ = server_.name();
    // Set before XOpenDisplay so that errors on the new connection are already ignored.
    XSetErrorHandler(ignoreErrors);
    display_ = XOpenDisplay(displayName_.c_str());
}

ProgramHarness::~ProgramHarness() {
    // Only a start() process that is not yet reaped is killed; waitExit reaps it through
    // running().
    if (pid_ > 0 && !exit_) {
        ::kill(pid_, SIGKILL);
        waitExit(std::chrono::seconds(10));
    }
    // WNOHANG returns 0 only for a child still running; one that has ended or was already reaped
    // is left alone.
    for (int pid : spawned_)
        if (::waitpid(pid, nullptr, WNOHANG) == 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    if (display_)
        XCloseDisplay(display_);
    std::error_code ignored;
    std::filesystem::remove_all(dataHome_, ignored);
}

std::vector<std::string> ProgramHarness::environment() const {
    // LIBGL_ALWAYS_SOFTWARE and QT_QPA_PLATFORM=xcb steer Mesa to software rendering and Qt to the
    // X display named by DISPLAY.
    return environmentWith({"DISPLAY=", "XDG_DATA_HOME=", "XDG_RUNTIME_DIR=", "WAYLAND_DISPLAY="},
                           {"DISPLAY=" + displayName_, "XDG_DATA_HOME=" + dataHome_.string(),
                            "XDG_RUNTIME_DIR=" + runtime_.string(), "LIBGL_ALWAYS_SOFTWARE=1", "QT_QPA_PLATFORM=xcb"});
}

int ProgramHarness::launch(const std::vector<std::string> &args, const std::filesystem::path &workingDirectory) {
    if (!display_)
        return -1;
    std::vector<std::string> env = environment();
    std::vector<char *> envp = execVector(env);
    // The char pointers from execVector point into env and copy, so both must live until
    // posix_spawn returns.
    std::vector<std::string> copy = args;
    std::vector<char *> argv = execVector(copy);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!workingDirectory.empty())
        posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());
    std::string log = (dataHome_ / "program.log").string();
    // Descriptors 1 and 2 open the same file in append mode, so output from the program and from
    // every spawned process interleaves in one program.log.
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    pid_t pid = -1;
    // argv[0] is used as a path with no PATH search; posix_spawn returns an error number, which is
    // mapped to -1.
    int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return failed ? -1 : pid;
}

bool ProgramHarness::start(const std::vector<std::string> &args, const std::filesystem::path &workingDirectory) {
    int pid = launch(args, workingDirectory);
    if (pid < 0)
        return false;
    pid_ = pid;
    return true;
}

// Spawned ids go to spawned_, not pid_, so running(), stop() and windows() do not track them.
int ProgramHarness::spawn(const std::vector<std::string> &args) {
    int pid = launch(args, {});
    if (pid > 0)
        spawned_.push_back(pid);
    return pid;
}

std::vector<TopWindow> ProgramHarness::windows() {
    return listWindows(false);
}

std::vector<TopWindow> ProgramHarness::allWindows() {
    return listWindows(true);
}

// With no window manager nothing reparents, so the root's direct children are the top-level
// windows; XSync first pushes this connection's own raise, focus and key requests.
std::vector<TopWindow> ProgramHarness::listWindows(bool anyProcess) {
    std::vector<TopWindow> out;
    if (!display_)
        return out;
    XSync(display_, False);
    Window root = DefaultRootWindow(display_), parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display_, root, &root, &parent, &children, &count))
        return out;
    Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
    for (unsigned i = 0; i < count; ++i) {
        const long pid = windowPid(display_, children[i]);
        if (!anyProcess && pid != pid_)
            continue;
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(display_, children[i], &attributes))
            continue;
        TopWindow w;
        w.id = children[i];
        w.pid = pid;
        w.name = property(display_, children[i], "_NET_WM_NAME", utf8);
        w.role = property(display_, children[i], "WM_WINDOW_ROLE", XA_STRING);
        w.mapped = attributes.map_state == IsViewable;
        if (w.mapped)
            out.push_back(w);
    }
    if (children)
        XFree(children);
    return out;
}

std::optional<TopWindow> ProgramHarness::waitWindow(const std::function<bool(const TopWindow &)> &match,
                                                    std::chrono::milliseconds timeout) {
    // The do-while checks at least once even with a zero timeout; a 2 s timeout gives about 40
    // polls.
    auto deadline = Clock::now() + timeout;
    do {
        for (const auto &w : windows())
            if (match(w))
                return w;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (Clock::now() < deadline);
    return std::nullopt;
}

// Looks only at windows() of pid_; windows of spawned processes never count.
bool ProgramHarness::waitNoWindow(const std::function<bool(const TopWindow &)> &match,
                                  std::chrono::milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    do {
        bool any = false;
        for (const auto &w : windows())
            any = any || match(w);
        if (!any)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (Clock::now() < deadline);
    return false;
}

void ProgramHarness::focus(const TopWindow &window) {
    if (!display_)
        return;
    XRaiseWindow(display_, window.id);
    XSetInputFocus(display_, window.id, RevertToParent, CurrentTime);
    XSync(display_, False);
}

// Modifiers go down in order and come up in reverse, so {133} with code 67 sends press 133, press
// 67, release 67, release 133.
bool ProgramHarness::key(unsigned code, const std::vector<unsigned> &modifiers) {
    FakeKey fake = fakeKey();
    if (!fake || !display_)
        return false;
    for (unsigned m : modifiers)
        fake(display_, m, True, CurrentTime);
    fake(display_, code, True, CurrentTime);
    fake(display_, code, False, CurrentTime);
    for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it)
        fake(display_, *it, False, CurrentTime);
    XSync(display_, False);
    return true;
}

bool ProgramHarness::running() {
    if (pid_ <= 0 || exit_)
        return false;
    int status = 0;
    pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
        // A signal death is recorded as 128 plus the signal number, so SIGTERM (15) gives 143.
        exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return false;
    }
    return true;
}

// Returns exit_ at once when the program has already ended, and also when nothing was started, in
// which case exit_ is empty.
std::optional<int> ProgramHarness::waitExit(std::chrono::milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    while (running()) {
        if (Clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return exit_;
}

std::optional<int> ProgramHarness::stop(int signal, std::chrono::milliseconds timeout) {
    // The signal is sent only while the program runs, so stopping an ended program just returns
    // its stored status.
    if (running())
        ::kill(pid_, signal);
    return waitExit(timeout);
}

} // namespace dorv::test
