// A window of the program as an update sees it, put in a fake app folder as its bin/SarvondelStudio: it
// passes the same first step as the program's start, says so in a file and stays open until it is
// killed. Arguments: the update lock, how long to wait for an update (ms), the file to write. Started
// without them (as an update's script starts the program again) it hands over to the running program,
// as a second start of the program does: an empty message on the forwarding socket, the program's answer
// read and confirmed, then it ends.
#include "SarvondelStudio/service/StartGate.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

void handOver() {
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime)
        return;
    const std::string path = std::string(runtime) + "/sarvondel-studio.sock";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 && ::write(fd, "\n", 1) == 1) {
        // The running program answers that it took the message, and acts on it once told the answer came.
        char answer[3];
        std::size_t got = 0;
        for (ssize_t count; got < sizeof answer && (count = ::read(fd, answer + got, sizeof answer - got)) > 0;)
            got += std::size_t(count);
        if (got == sizeof answer && std::memcmp(answer, "ok\n", sizeof answer) == 0) {
            [[maybe_unused]] ssize_t confirmed = ::write(fd, "ok\n", 3);
        }
    }
    ::close(fd);
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 4) {
        handOver();
        return 0;
    }
    dorv::StartGate::enter(argv, argv[1], std::chrono::milliseconds(std::atol(argv[2])));
    std::ofstream(argv[3]) << "open\n";
    for (;;)
        ::pause();
}
