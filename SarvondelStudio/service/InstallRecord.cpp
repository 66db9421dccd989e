#include "SarvondelStudio/service/InstallRecord.h"

#include "DorvCore/util/AtomicFile.h"
#include "DorvCore/util/Branding.h"
#include "SarvondelStudio/foundation/AppPaths.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dorv::InstallRecord {

namespace fs = std::filesystem;

std::string recordPath() {
    return AppPaths::dataDir() + "/update-install.txt";
}

std::string lockPath() {
    return AppPaths::dataDir() + "/update.lock";
}

std::optional<Lock> Lock::take() {
    std::error_code ignored;
    fs::create_directories(AppPaths::dataDir(), ignored);
    int fd = ::open(lockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return std::nullopt;
    // A starting program looks whether an update runs by taking the lock shared for an instant: that
    // one is waited out; an update holds it for its whole run.
    int locked;
    for (int attempt = 0;; ++attempt) {
        do
            locked = ::flock(fd, LOCK_EX | LOCK_NB);
        while (locked != 0 && errno == EINTR);
        if (locked == 0 || errno != EWOULDBLOCK || attempt == 10)
            break;
        ::usleep(10 * 1000);
    }
    if (locked != 0) {
        ::close(fd);
        return std::nullopt;
    }
    return Lock(fd);
}

Lock::Lock(Lock &&other) noexcept : fd_(other.fd_) {
    other.fd_ = -1;
}

Lock::~Lock() {
    if (fd_ >= 0)
        ::close(fd_);
}

namespace {

// What the script wrote: its keys in a fixed order, the app folder last (up to the end of the file).
struct Record {
    std::string step, version, stage, inode, reason, app;
};

std::optional<Record> readRecord(const std::string &path) {
    auto read = AtomicFile::readRegular(path);
    if (!read)
        return std::nullopt;
    const std::string &text = *read;
    Record record;
    std::size_t at = 0;
    auto line = [&](const char *key, std::string &value) {
        std::string prefix = std::string(key) + "=";
        if (text.compare(at, prefix.size(), prefix) != 0)
            return false;
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            return false;
        value = text.substr(at + prefix.size(), end - at - prefix.size());
        at = end + 1;
        return true;
    };
    if (!line("step", record.step) || !line("version", record.version) || !line("stage", record.stage) ||
        !line("inode", record.inode) || !line("reason", record.reason) || text.compare(at, 4, "app=") != 0 ||
        text.size() < at + 5 || text.back() != '\n')
        return std::nullopt;
    record.app = text.substr(at + 4, text.size() - at - 5);
    return record;
}

// The scratch folder the record names, when it is one that an update run makes beside the app folder:
// ".<app folder's name>.update-" and a random suffix, no path. Nothing else is ever removed.
std::optional<fs::path> scratchFolder(const Record &record) {
    fs::path app(record.app);
    std::string mark = "." + app.filename().string() + ".update-";
    if (!app.is_absolute() || record.stage.size() <= mark.size() || record.stage.rfind(mark, 0) != 0 ||
        record.stage.find('/') != std::string::npos)
        return std::nullopt;
    return app.parent_path() / record.stage;
}

bool sameInode(const fs::path &path, const std::string &inode) {
    struct stat info {};
    return !inode.empty() && ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
           std::to_string(info.st_ino) == inode;
}

// The process of the /proc folder `process` has a descriptor open on `folder`.
bool holdsOpen(const fs::path &process, const struct stat &folder) {
    std::error_code error;
    for (fs::directory_iterator it(process / "fd", error), end; !error && it != end; it.increment(error)) {
        struct stat open {};
        if (::stat(it->path().c_str(), &open) == 0 && open.st_dev == folder.st_dev && open.st_ino == folder.st_ino)
            return true;
    }
    return false;
}

} // namespace

std::optional<std::string> settleHeld() {
    const std::string path = recordPath();
    std::error_code error;
    if (!fs::exists(fs::symlink_status(path, error)))
        return std::nullopt;
    auto record = readRecord(path);
    fs::remove(path, error);
    if (!record)
        return std::string("O registro da última atualização está ilegível: não se sabe se ela foi instalada.");
    // The app folder with the new copy's identity holds the new version, whatever step the run recorded
    // last (its helper may have been cut after the exchange, and the run taken that for a failure).
    bool exchanged = record->step == "swapped" || record->step == "done" ||
                     (fs::path(record->app).is_absolute() && sameInode(record->app, record->inode));
    // The scratch folder holds the new copy before the exchange, the old version after it: either way it
    // is this run's own and goes.
    if (auto scratch = scratchFolder(*record)) {
        struct stat info {};
        if (::lstat(scratch->c_str(), &info) == 0 && S_ISDIR(info.st_mode))
            fs::remove_all(*scratch, error);
    }
    const std::string product(Branding::productName);
    if (exchanged)
        return "O " + product + " foi atualizado para a versão " + record->version + ".";
    if (record->step == "failed")
        return "A atualização para a versão " + record->version + " não foi instalada: " +
               (record->reason.empty() ? std::string("o instalador não registrou o motivo") : record->reason) + ".";
    return "A atualização para a versão " + record->version +
           " foi interrompida antes de terminar e não foi instalada; esta é a versão anterior.";
}

std::optional<std::string> settle() {
    // Most starts find no record: nothing is made in the data folder then.
    std::error_code error;
    if (!fs::exists(fs::symlink_status(recordPath(), error)))
        return std::nullopt;
    auto lock = Lock::take();
    if (!lock)
        return std::nullopt;
    return settleHeld();
}

std::vector<pid_t> instancesOf(const std::string &appFolder, pid_t except) {
    std::vector<pid_t> found;
    struct stat program {};
    struct stat folder {};
    if (::stat((appFolder + "/bin/SarvondelStudio").c_str(), &program) != 0 || ::stat(appFolder.c_str(), &folder) != 0)
        return found;
    std::error_code error;
    for (fs::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // The very program file, whatever path the process started it by.
        struct stat running {};
        pid_t pid = pid_t(std::stol(name));
        if (pid != except && ::stat((it->path() / "exe").c_str(), &running) == 0 && running.st_dev == program.st_dev &&
            running.st_ino == program.st_ino && holdsOpen(it->path(), folder))
            found.push_back(pid);
    }
    return found;
}

} // namespace dorv::InstallRecord
