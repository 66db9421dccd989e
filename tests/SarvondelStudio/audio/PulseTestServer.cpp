/*
 * Starts a private pulseaudio daemon as a child process and tears it down again. The constructor
 * lays out a temporary folder, writes a startup script of null sinks, sine generators and remap
 * sources, spawns the daemon with an environment pointed at that folder, then polls with pactl
 * until the server answers. While the object lives, PULSE_SERVER names its socket. The destructor
 * asks the daemon to stop with SIGTERM, falls back to kill(), and restores or removes
 * PULSE_SERVER. Start-up problems are recorded in failure_ rather than thrown, so a test checks
 * failure() before using the server.
 */
#include "PulseTestServer.h"

#include "core/ProcessRun.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char **environ;

namespace dorv::test {

namespace {
// Polls the child with a non-blocking waitpid every 5 ms until it has been reaped or `limit` has
// passed; the exit status is discarded.
bool waitForExit(pid_t pid, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}
} // namespace

// Everything the daemon writes lives under the temporary folder: its runtime and state subfolders
// and the socket file named "native" at the folder's root.
PulseTestServer::PulseTestServer() {
    const auto root = dir_.path();
    std::filesystem::create_directories(root / "runtime");
    std::filesystem::create_directories(root / "state");
    socket_ = (root / "native").string();
    // Null sinks at 48 kHz float with the descriptions the tests look for, one sink at 44.1 kHz, and two
    // mono capture devices carrying a 440 Hz tone at the mixer rate and a 1 kHz one at 44.1 kHz. The
    // server's own sine source posts two seconds at a time whatever latency its readers ask for, which no
    // live input behaves like; here each tone plays into a generator sink that renders at the latency its
    // readers ask, and a plain (non-monitor) source carries that sink's monitor.
    const std::string script =
        "load-module module-native-protocol-unix auth-anonymous=1 socket=" + socket_ +
        "\n"
        "load-module module-null-sink sink_name=master_out rate=48000 format=float32le "
        "channels=2 sink_properties=device.description=\"PA\\ Master\"\n"
        "load-module module-null-sink sink_name=bus_a rate=48000 format=float32le channels=2 "
        "sink_properties=device.description=\"PA\\ Bus\\ A\"\n"
        "load-module module-null-sink sink_name=src rate=48000 format=float32le channels=2 "
        "sink_properties=device.description=Src\n"
        "load-module module-null-sink sink_name=src44 rate=44100 format=float32le channels=2 "
        "sink_properties=device.description=\"Src\\ 44k\"\n"
        "load-module module-null-sink sink_name=sine_gen rate=48000 format=float32le channels=1 "
        "sink_properties=device.description=\"Sine\\ gen\"\n"
        "load-module module-null-sink sink_name=sine44_gen rate=44100 format=float32le channels=1 "
        "sink_properties=device.description=\"Sine\\ gen\\ 44k\"\n"
        "load-module module-sine sink=sine_gen rate=48000 frequency=440\n"
        "load-module module-sine sink=sine44_gen rate=44100 frequency=1000\n"
        "load-module module-remap-source source_name=sine master=sine_gen.monitor rate=48000 channels=1 "
        "source_properties=device.description=\"Sine\\ 440\"\n"
        "load-module module-remap-source source_name=sine44 master=sine44_gen.monitor rate=44100 channels=1 "
        "source_properties=device.description=\"Sine\\ 44k\"\n"
        "set-default-sink master_out\n";
    // Written out as test.pa and handed to the daemon with -F, so these modules are the only ones
    // it loads.
    const auto scriptPath = dir_.write("test.pa", script);
    const std::string runtime = (root / "runtime").string();
    const std::string state = (root / "state").string();
    std::vector<std::string> env;
    // Copies the inherited environment, minus the folder, home, display and session-bus variables;
    // the goto leaves the inner loop and skips the push_back for a dropped entry.
    for (char **e = environ; *e; ++e) {
        const std::string entry = *e;
        for (const char *drop : {"XDG_RUNTIME_DIR=", "PULSE_RUNTIME_PATH=", "PULSE_STATE_PATH=", "HOME=", "DISPLAY=",
                                 "DBUS_SESSION_BUS_ADDRESS="})
            if (entry.rfind(drop, 0) == 0)
                goto skip;
        env.push_back(entry);
    skip:;
    }
    // Runtime, state and home now point into the temporary folder, so the daemon neither finds nor
    // touches a user's own sound server files.
    env.push_back("XDG_RUNTIME_DIR=" + runtime);
    env.push_back("PULSE_RUNTIME_PATH=" + runtime);
    env.push_back("PULSE_STATE_PATH=" + state);
    env.push_back("HOME=" + root.string());
    // As root the daemon warns and runs on in user mode: no system-wide instance, no session bus.
    std::vector<std::string> argv{"pulseaudio",
                                  "-n",
                                  "--daemonize=no",
                                  "--exit-idle-time=-1",
                                  "--disallow-exit",
                                  "--use-pid-file=no",
                                  "--system=false",
                                  "--disable-shm=yes",
                                  "--log-target=stderr",
                                  "--log-level=error",
                                  "-F",
                                  scriptPath.string()};
    // Raw pointers into argv and env, which must stay alive until posix_spawnp returns; both
    // arrays end in nullptr as exec requires.
    std::vector<char *> args, envp;
    for (auto &a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    for (auto &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    // posix_spawnp searches PATH for the program; a nonzero result means no child exists, so pid_
    // is reset and the destructor sends no signal.
    if (posix_spawnp(&pid_, "pulseaudio", nullptr, nullptr, args.data(), envp.data()) != 0) {
        pid_ = -1;
        failure_ = "pulseaudio could not be started";
        return;
    }
    // The earlier value is kept so the destructor can put it back.
    if (const char *prev = std::getenv("PULSE_SERVER")) {
        hadPreviousServer_ = true;
        previousServer_ = prev;
    }
    // Set only in this process after the spawn, so clients created here, the audio backend
    // included, connect to this daemon.
    setenv("PULSE_SERVER", address().c_str(), 1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Start-up counts as done once the socket file exists and pactl's short source list mentions
    // "sine44"; failure_ then stays empty.
    while (std::chrono::steady_clock::now() < deadline) {
        std::string out;
        if (std::filesystem::exists(socket_) && pactl({"list", "short", "sources"}, &out) &&
            out.find("sine44") != std::string::npos)
            return;
        int status = 0;
        // A child that has already exited is reaped here; pid_ becomes -1 so no later call signals
        // a reused pid.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            failure_ = "pulseaudio exited at start";
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // After the timeout pid_ is left set, so the destructor still terminates the daemon.
    failure_ = "pulseaudio did not answer within 30 s";
}

// Gives the daemon 10 s to exit on SIGTERM before forcing it with kill().
PulseTestServer::~PulseTestServer() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        if (!waitForExit(pid_, std::chrono::seconds(10)))
            kill();
    }
    if (hadPreviousServer_)
        setenv("PULSE_SERVER", previousServer_.c_str(), 1);
    else
        unsetenv("PULSE_SERVER");
}

void PulseTestServer::kill() {
    // A no-op after a failed start or an earlier kill(), so a test that kills the server leaves
    // nothing for the destructor to signal.
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    // A blocking wait reaps the child, so no zombie is left behind.
    waitpid(pid_, &status, 0);
    pid_ = -1;
}

bool PulseTestServer::pactl(const std::vector<std::string> &args, std::string *out) const {
    // "-s" aims pactl at this daemon's socket whatever PULSE_SERVER holds at the time.
    std::vector<std::string> argv{"pactl", "-s", address()};
    argv.insert(argv.end(), args.begin(), args.end());
    ProcessResult r = runProcess(argv);
    // Output is copied even when pactl fails, so callers can print it in an assertion message.
    if (out)
        *out = r.out;
    return r.exitCode == 0;
}

} // namespace dorv::test
