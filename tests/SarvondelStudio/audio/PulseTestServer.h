#pragma once
// A private sound server for tests: a pulseaudio daemon started as a child process with its own runtime
// folder, a native-protocol socket of its own and a configuration with null sinks and sine sources. The
// environment's PULSE_SERVER points at it while it lives; it is killed on destruction, failures included.
#include "core/TempDir.h"

#include <string>
#include <sys/types.h>
#include <vector>

namespace dorv::test {

class PulseTestServer {
public:
    PulseTestServer();
    ~PulseTestServer();
    PulseTestServer(const PulseTestServer &) = delete;
    PulseTestServer &operator=(const PulseTestServer &) = delete;

    // Empty when the daemon runs and accepts connections; otherwise why not.
    const std::string &failure() const { return failure_; }
    std::string address() const { return "unix:" + socket_; }
    // Runs pactl against this server; true on success.
    bool pactl(const std::vector<std::string> &args, std::string *out = nullptr) const;
    // Kills the daemon now (SIGKILL) and waits for it.
    void kill();

private:
    TempDir dir_;
    std::string socket_;
    pid_t pid_ = -1;
    std::string failure_;
    std::string previousServer_;
    bool hadPreviousServer_ = false;
};

} // namespace dorv::test
