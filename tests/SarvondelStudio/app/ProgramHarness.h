#pragma once
// Runs the program as a child process on a private X server of its own (Xvfb), so its windows, focus and
// keys meet no other test's. Finds the program's top-level windows by name and role, types keys through
// the X server's XTest extension, and ends the program with a signal.
#include "studio/PrivateXServer.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct _XDisplay; // Xlib stays out of the tests that use this (its macros clash with Qt)

namespace dorv::test {

struct TopWindow {
    unsigned long id = 0;
    long pid = -1;    // _NET_WM_PID
    std::string name; // _NET_WM_NAME
    std::string role; // WM_WINDOW_ROLE
    bool mapped = false;
};

class ProgramHarness {
public:
    ProgramHarness();
    ~ProgramHarness();
    ProgramHarness(const ProgramHarness &) = delete;
    ProgramHarness &operator=(const ProgramHarness &) = delete;

    bool displayReady() const { return display_ != nullptr; }
    const std::string &displayName() const { return displayName_; }
    // The data and runtime folders the program uses.
    const std::filesystem::path &dataHome() const { return dataHome_; }
    std::filesystem::path dataDir() const { return dataHome_ / "Dorv"; }

    // Starts argv[0] (a path) with the private display and folders; false when it could not start.
    bool start(const std::vector<std::string> &argv, const std::filesystem::path &workingDirectory = {});
    int pid() const { return pid_; }
    // Starts one more process like start() does, as another start of the program by the same user would be
    // made; its id, -1 when it could not start. It is killed with the harness unless it ended.
    int spawn(const std::vector<std::string> &argv);
    // The environment start() and spawn() give: this process's with the private display and folders.
    std::vector<std::string> environment() const;
    // The program's mapped top-level windows.
    std::vector<TopWindow> windows();
    // Every mapped top-level window on the private display, of whichever process.
    std::vector<TopWindow> allWindows();
    // Waits until a mapped window of the program satisfies `match`.
    std::optional<TopWindow> waitWindow(const std::function<bool(const TopWindow &)> &match,
                                        std::chrono::milliseconds timeout);
    // Waits until no mapped window satisfies `match`.
    bool waitNoWindow(const std::function<bool(const TopWindow &)> &match, std::chrono::milliseconds timeout);
    // Presses and releases the X key code `code` with the modifier key codes held around it.
    bool key(unsigned code, const std::vector<unsigned> &modifiers = {});
    // Gives the window the keyboard focus (there is no window manager to do it).
    void focus(const TopWindow &window);
    // True while the program runs.
    bool running();
    // Sends the signal and waits for the end; the exit status, or nothing on time-out.
    std::optional<int> stop(int signal, std::chrono::milliseconds timeout);
    std::optional<int> waitExit(std::chrono::milliseconds timeout);

    static std::filesystem::path programPath();
    static std::filesystem::path repositoryRoot();

private:
    PrivateXServer server_;
    std::vector<TopWindow> listWindows(bool anyProcess);
    int launch(const std::vector<std::string> &argv, const std::filesystem::path &workingDirectory);

    int pid_ = -1;
    std::optional<int> exit_;
    std::vector<int> spawned_;
    _XDisplay *display_ = nullptr;
    std::string displayName_;
    std::filesystem::path dataHome_;
    std::filesystem::path runtime_;
};

} // namespace dorv::test
