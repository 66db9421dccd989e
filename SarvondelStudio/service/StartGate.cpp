#include "SarvondelStudio/service/StartGate.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dorv::StartGate {

namespace {

using Clock = std::chrono::steady_clock;

void pauseBriefly() {
    timespec step{0, 20 * 1000 * 1000};
    ::nanosleep(&step, nullptr);
}

int lockWithoutWaiting(int fd, int how) {
    int locked;
    do
        locked = ::flock(fd, how | LOCK_NB);
    while (locked != 0 && errno == EINTR);
    return locked == 0 ? 0 : errno;
}

// True while another process holds the lock at `path` exclusively, as an update does for its whole run.
// The file is never made here; the shared lock taken to look is let go at once. Only a plain file is an
// update's lock: anything else there (a FIFO, a device, a folder) is opened without waiting and ignored.
bool updateRuns(const std::string &path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat info {};
    bool held = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && lockWithoutWaiting(fd, LOCK_SH) == EWOULDBLOCK;
    ::close(fd);
    return held;
}

std::string readLink(const std::string &path) {
    char buffer[PATH_MAX];
    ssize_t length = ::readlink(path.c_str(), buffer, sizeof buffer);
    return length > 0 && std::size_t(length) < sizeof buffer ? std::string(buffer, std::size_t(length)) : std::string();
}

bool endsWith(const std::string &text, const std::string &end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

const char *const deletedMark = " (deleted)";

// Starts the program again the way it was started; returns only when it may not or cannot.
void startAgain(char **argv, bool mayStartAgain, const Waiting &waiting) {
    if (!mayStartAgain || !argv || !argv[0])
        return;
    if (waiting.beforeStartAgain)
        waiting.beforeStartAgain();
    ::setenv(againVariable, "1", 1);
    ::execvp(argv[0], argv);
    ::unsetenv(againVariable);
}

} // namespace

bool isScratchName(const std::string &name) {
    const std::string mark = ".update-";
    constexpr std::size_t suffix = 8;
    if (name.size() < 2 + mark.size() + suffix || name[0] != '.')
        return false;
    return name.compare(name.size() - suffix - mark.size(), mark.size(), mark) == 0 &&
           name.find('/') == std::string::npos;
}

void enter(char **argv, const std::string &updateLockPath, std::chrono::milliseconds updateWait,
           const Waiting &waiting) {
    // A start made again here keeps that to itself: what it starts later (an update's script, and the
    // program that script starts) is free to be made again.
    const bool mayStartAgain = std::getenv(againVariable) == nullptr;
    ::unsetenv(againVariable);

    // An update under way: wait for it to end, saying so meanwhile, then start from the path again, which
    // holds whatever version the update left there. Nothing of the folder is held while waiting.
    if (updateRuns(updateLockPath)) {
        const auto deadline = Clock::now() + updateWait;
        bool ended = false;
        while (!(ended = !updateRuns(updateLockPath)) && Clock::now() < deadline) {
            if (waiting.step)
                waiting.step();
            pauseBriefly();
        }
        if (ended)
            startAgain(argv, mayStartAgain, waiting);
    }

    const std::string program = readLink("/proc/self/exe");
    if (program.empty())
        return;
    if (endsWith(program, deletedMark)) {
        startAgain(argv, mayStartAgain, waiting);
        return;
    }
    // <folder>/bin/<program>: the folder an update exchanges.
    std::size_t binSlash = program.rfind('/');
    std::size_t folderSlash =
        binSlash == std::string::npos || binSlash == 0 ? std::string::npos : program.rfind('/', binSlash - 1);
    if (folderSlash == std::string::npos)
        return;
    const std::string folder = folderSlash == 0 ? std::string("/") : program.substr(0, folderSlash);
    const std::string inFolder = program.substr(folderSlash + 1);
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    // An exchange holds the folder only around its rename.
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    int refused;
    while ((refused = lockWithoutWaiting(fd, LOCK_SH)) == EWOULDBLOCK && Clock::now() < deadline)
        pauseBriefly();
    if (refused != 0) {
        ::close(fd);
        return;
    }
    // Held now, the folder can no longer be exchanged; it still is the app folder unless an exchange came
    // first and gave it the scratch name (or its removal followed). Then the path holds another version.
    struct stat running {};
    struct stat there {};
    const std::string now = readLink("/proc/self/fd/" + std::to_string(fd));
    const std::string name = now.substr(now.rfind('/') + 1);
    bool stillTheAppFolder = !now.empty() && !endsWith(now, deletedMark) && !isScratchName(name) &&
                             ::stat("/proc/self/exe", &running) == 0 &&
                             ::fstatat(fd, inFolder.c_str(), &there, 0) == 0 && running.st_dev == there.st_dev &&
                             running.st_ino == there.st_ino;
    if (!stillTheAppFolder) {
        ::close(fd);
        startAgain(argv, mayStartAgain, waiting);
        return;
    }
    // The descriptor stays open (and the folder held) until the process ends.
}

} // namespace dorv::StartGate
