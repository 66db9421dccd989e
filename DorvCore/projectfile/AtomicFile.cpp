/*
 * Replaces a file's contents without leaving a half-written file under its name. The bytes go to a
 * hidden temporary file in the same folder, which gets its permissions, is flushed to disk and
 * closed, and is then renamed over the target. Temporary owns that file until the rename, so an
 * exception thrown by fail along the way closes and deletes it and leaves the previous file as it
 * was.
 */
#include "DorvCore/projectfile/AtomicFile.h"

#include <fcntl.h>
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
        // Kept when no "Umask:" line is found; 022 is also returned when the status file cannot be
        // opened.
        unsigned mask = 022;
        while (std::fgets(line, sizeof line, status))
            if (std::sscanf(line, "Umask: %o", &mask) == 1)
                break;
        std::fclose(status);
        return mode_t(mask);
    }
    return 022;
}

// Closes and removes the temporary file unless it was renamed into place.
struct Temporary {
    std::string path;
    int fd = -1;
    bool renamed = false;
    ~Temporary() {
        if (fd >= 0)
            close(fd);
        if (!renamed && !path.empty())
            unlink(path.c_str());
    }
};

} // namespace

void write(const std::string &path, std::string_view bytes, std::optional<mode_t> mode) {
    std::size_t slash = path.rfind('/');
    // "p.dorv" gives folder "."; "/p.dorv" gives "/"; "/home/u/p.dorv" gives folder "/home/u" and
    // name "p.dorv".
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

    Temporary temporary;
    // The temporary file is made in the same folder so that the rename stays on one file system,
    // where it replaces the target in one step.
    std::string pattern = folder + "/." + name + ".XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    temporary.fd = mkostemp(buffer.data(), O_CLOEXEC);
    if (temporary.fd < 0)
        fail(errno, "não foi possível criar um arquivo em " + folder);
    // Set only after creation succeeded, so the destructor never unlinks the pattern text.
    temporary.path = buffer.data();

    const char *data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t written = ::write(temporary.fd, data, left);
        if (written < 0) {
            // A write interrupted by a signal is retried, and a short write advances the pointer
            // and loops for the rest.
            if (errno == EINTR)
                continue;
            fail(errno, "não foi possível gravar " + path);
        }
        data += written;
        left -= std::size_t(written);
    }
    // mkostemp creates the file readable and writable by the owner only, so the chosen mode is
    // applied explicitly.
    if (fchmod(temporary.fd, permissions) != 0)
        fail(errno, "não foi possível gravar " + path);
    if (fsync(temporary.fd) != 0)
        fail(errno, "não foi possível gravar " + path);
    // The descriptor is given up before close, so a failing close is not followed by a second
    // close in the destructor.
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

} // namespace dorv::AtomicFile
