/*
 * Finds and repairs fragmented MP4 recordings left cut off by an earlier run. completeLength walks
 * the file's top-level boxes and returns where the last complete moof+mdat pair ends, and trim
 * truncates the file there. markStarted and markFinished keep a list file of "pid path" lines in
 * the data folder for the recordings being written. repairUnfinished replays that list at launch,
 * trimming each file whose writer is gone. listLock serializes every read-modify-write of the list
 * within this process.
 */
#include "SarvondelStudio/encoding/RecordingRepair.h"

#include "SarvondelStudio/foundation/AppPaths.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace dorv::RecordingRepair {

namespace {

// Held by each public list operation so a read, edit and rewrite of the list is never interleaved
// with another in this process.
std::mutex listLock;

std::string listPath() {
    return AppPaths::dataDir() + "/recordings-unfinished.txt";
}

// A missing or unreadable list file reads as an empty list, and blank lines are skipped.
std::vector<std::string> readList() {
    std::ifstream in(listPath());
    std::vector<std::string> out;
    std::string line;
    while (std::getline(in, line))
        if (!line.empty())
            out.push_back(line);
    return out;
}

// The list is written to a ".tmp" file with mode 0600 and then renamed over the real one, so
// readers see the old list or the new one, never a half-written file.
void writeList(const std::vector<std::string> &paths) {
    AppPaths::ensureCreated();
    std::string tmp = listPath() + ".tmp";
    {
        std::ofstream out(tmp, std::ios::trunc);
        for (const auto &p : paths)
            out << p << '\n';
    }
    ::chmod(tmp.c_str(), 0600);
    std::rename(tmp.c_str(), listPath().c_str());
}

// pread may return fewer bytes than asked, so it loops until n bytes are in; 0 (end of file) or an
// error ends the read with false.
bool readExact(int fd, std::uint64_t at, std::uint8_t *buf, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
        ssize_t r = ::pread(fd, buf + got, n - got, off_t(at + got));
        if (r <= 0)
            return false;
        got += std::size_t(r);
    }
    return true;
}

} // namespace

std::optional<std::uint64_t> completeLength(const std::string &path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    auto size = std::uint64_t(st.st_size);
    std::uint64_t at = 0;
    // Boxes before the first moof (ftyp, moov and so on) move good forward; a moof opens a
    // fragment, and only the mdat that follows it closes the fragment and moves good. An mdat
    // outside a fragment never moves good.
    std::uint64_t good = 0; // end of the last complete fragment (or of the header boxes)
    bool sawFtyp = false;
    bool inFragment = false;
    while (at + 8 <= size) {
        std::uint8_t head[16];
        if (!readExact(fd, at, head, 8))
            break;
        // A box header is a 4-byte big-endian size and a 4-byte type. Size 1 means a 64-bit size
        // follows in the next 8 bytes; size 0 means the box runs to the end of the file.
        std::uint64_t boxSize = (std::uint64_t(head[0]) << 24) | (std::uint64_t(head[1]) << 16) |
                                (std::uint64_t(head[2]) << 8) | std::uint64_t(head[3]);
        std::string type(reinterpret_cast<char *>(head + 4), 4);
        if (boxSize == 1) {
            if (at + 16 > size || !readExact(fd, at + 8, head + 8, 8))
                break;
            boxSize = 0;
            for (int i = 8; i < 16; ++i)
                boxSize = (boxSize << 8) | head[i];
        } else if (boxSize == 0) {
            boxSize = size - at; // runs to the end of the file
        }
        // A box shorter than its own header, or one claiming more bytes than the file holds, is
        // where the cut happened. Example: ftyp 32, moov 1000, moof 200, mdat 5000, then a moof of
        // 200 and an mdat claiming 5000 in an 8000-byte file gives good = 6232.
        if (boxSize < 8 || at + boxSize > size)
            break;
        // Only the first box decides whether this is an MP4 file at all; anything but ftyp there
        // gives no length.
        if (at == 0) {
            if (type != "ftyp") {
                ::close(fd);
                return std::nullopt;
            }
            sawFtyp = true;
        }
        at += boxSize;
        if (type == "moof")
            inFragment = true;
        else if (type == "mdat" && inFragment) {
            inFragment = false;
            good = at;
        } else if (!inFragment && type != "mdat") {
            good = at;
        }
    }
    ::close(fd);
    if (!sawFtyp)
        return std::nullopt;
    return good;
}

// Returns false when the length is unknown, when stat fails, or when the file already ends at its
// last complete fragment (length >= size), so a sound file is never rewritten.
bool trim(const std::string &path) {
    auto length = completeLength(path);
    struct stat st {};
    if (!length || ::stat(path.c_str(), &st) != 0 || *length >= std::uint64_t(st.st_size))
        return false;
    return ::truncate(path.c_str(), off_t(*length)) == 0;
}

// A line is the pid of the instance writing the file, a blank and the path: another running instance's
// recordings are never touched.
void markStarted(const std::string &path) {
    std::lock_guard guard(listLock);
    auto list = readList();
    std::string line = std::to_string(::getpid()) + " " + path;
    if (std::find(list.begin(), list.end(), line) == list.end())
        list.push_back(line);
    writeList(list);
}

void markFinished(const std::string &path) {
    std::lock_guard guard(listLock);
    auto list = readList();
    std::erase(list, std::to_string(::getpid()) + " " + path);
    writeList(list);
}

// A line whose pid is a running process other than this one is kept: kill with signal 0 only
// probes, and EPERM still means the process exists. Lines of this pid, of dead pids, or with an
// unparsable pid (atoi gives 0) are trimmed and dropped. Lines without a blank are dropped without
// trimming.
std::vector<std::string> repairUnfinished() {
    std::lock_guard guard(listLock);
    std::vector<std::string> trimmed;
    std::vector<std::string> kept;
    for (const auto &line : readList()) {
        auto blank = line.find(' ');
        if (blank == std::string::npos)
            continue;
        int pid = std::atoi(line.substr(0, blank).c_str());
        std::string path = line.substr(blank + 1);
        if (pid > 0 && pid != ::getpid() && (::kill(pid, 0) == 0 || errno == EPERM)) {
            kept.push_back(line);
            continue;
        }
        if (trim(path))
            trimmed.push_back(path);
    }
    writeList(kept);
    return trimmed;
}

} // namespace dorv::RecordingRepair
