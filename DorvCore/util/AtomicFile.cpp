#include "DorvCore/util/AtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>
#include <vector>

namespace dorv::AtomicFile {

namespace {

[[noreturn]] void fail(int error, const std::string &what) {
    throw std::system_error(error, std::generic_category(), what);
}

// The process's file mode mask, read without changing it (setting it to read it would race with other
// threads creating files).
mode_t currentUmask() {
    if (FILE *status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask = 022;
        while (std::fgets(line, sizeof line, status))
            if (std::sscanf(line, "Umask: %o", &mask) == 1)
                break;
        std::fclose(status);
        return mode_t(mask);
    }
    return 022;
}

// Closes and removes the temporary file unless it was renamed into place. `lock` is a second open file
// description of it holding an exclusive flock from creation until after the rename, so that a save
// running at the same time can tell a temporary in use from one left by a writer that died.
struct Temporary {
    std::string path;
    int fd = -1;
    int lock = -1;
    bool renamed = false;
    ~Temporary() {
        if (fd >= 0)
            close(fd);
        if (!renamed && !path.empty())
            unlink(path.c_str());
        if (lock >= 0)
            close(lock);
    }
};

bool sameFile(const struct stat &a, const struct stat &b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether `entry` is a temporary name of this writer for `name`: ".", the name, "." and the six letters
// or digits mkostemp puts in.
bool isTemporaryOf(std::string_view entry, std::string_view name) {
    if (entry.size() != name.size() + 8 || entry[0] != '.' || entry.substr(1, name.size()) != name ||
        entry[name.size() + 1] != '.')
        return false;
    for (char c : entry.substr(name.size() + 2))
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return false;
    return true;
}

// Removes the temporaries of `name` in `folder` that no writer holds any more: a save killed half way
// leaves its own behind. One still locked belongs to a save in progress and stays. Best effort.
void removeStaleTemporaries(const std::string &folder, const std::string &name) {
    DIR *listing = opendir(folder.c_str());
    if (!listing)
        return;
    while (const dirent *entry = readdir(listing)) {
        if (!isTemporaryOf(entry->d_name, name))
            continue;
        const std::string candidate = folder + "/" + entry->d_name;
        int fd = open(candidate.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0)
            continue;
        struct stat held, named;
        // Locked here, it is no one's; still under its name, it is not yet another save's new file.
        if (fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            lstat(candidate.c_str(), &named) == 0 && sameFile(held, named))
            unlink(candidate.c_str());
        close(fd);
    }
    closedir(listing);
}

// Creates the temporary file with its lock taken. Another save's sweep may remove the file between its
// creation and its locking (it looks stale then); it is made anew, under a new name.
void createTemporary(Temporary &temporary, const std::string &folder, const std::string &name) {
    const std::string pattern = folder + "/." + name + ".XXXXXX";
    const std::string failure = "não foi possível criar um arquivo em " + folder;
    for (int attempt = 0;; ++attempt) {
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        temporary.fd = mkostemp(buffer.data(), O_CLOEXEC);
        if (temporary.fd < 0)
            fail(errno, failure);
        temporary.path = buffer.data();
        temporary.lock = open(temporary.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (temporary.lock >= 0) {
            if (flock(temporary.lock, LOCK_EX) != 0)
                fail(errno, failure);
            struct stat written, named;
            if (fstat(temporary.fd, &written) != 0)
                fail(errno, failure);
            if (stat(temporary.path.c_str(), &named) == 0 && sameFile(written, named))
                return;
        } else if (errno != ENOENT) {
            fail(errno, failure);
        }
        // Swept away: the name is no longer ours to remove.
        close(temporary.fd);
        temporary.fd = -1;
        if (temporary.lock >= 0)
            close(temporary.lock);
        temporary.lock = -1;
        temporary.path.clear();
        if (attempt == 100)
            fail(EAGAIN, failure);
    }
}

} // namespace

void write(const std::string &path, std::string_view bytes, std::optional<mode_t> mode) {
    std::size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);

    mode_t permissions;
    struct stat existing;
    if (mode)
        permissions = *mode;
    else if (stat(path.c_str(), &existing) == 0)
        permissions = existing.st_mode & 07777;
    else
        permissions = 0666 & ~currentUmask();

    removeStaleTemporaries(folder, name);
    Temporary temporary;
    createTemporary(temporary, folder, name);

    const char *data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t written = ::write(temporary.fd, data, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            fail(errno, "não foi possível gravar " + path);
        }
        data += written;
        left -= std::size_t(written);
    }
    if (fchmod(temporary.fd, permissions) != 0)
        fail(errno, "não foi possível gravar " + path);
    if (fsync(temporary.fd) != 0)
        fail(errno, "não foi possível gravar " + path);
    int fd = temporary.fd;
    temporary.fd = -1;
    if (close(fd) != 0)
        fail(errno, "não foi possível gravar " + path);
    if (rename(temporary.path.c_str(), path.c_str()) != 0)
        fail(errno, "não foi possível gravar " + path);
    temporary.renamed = true;
    // Make the rename itself durable; a failure here no longer endangers either version.
    if (int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        fsync(dir);
        close(dir);
    }
}

std::optional<std::string> readRegular(const std::string &path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    std::string text;
    struct stat info {};
    bool whole = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    for (char buffer[8192]; whole;) {
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got > 0)
            text.append(buffer, std::size_t(got));
        else if (got == 0)
            break;
        else if (errno != EINTR)
            whole = false;
    }
    close(fd);
    if (!whole)
        return std::nullopt;
    return text;
}

} // namespace dorv::AtomicFile
