#pragma once
// One update at a time, and what became of it. The update lock is held from the check of a package until
// its script ends (the script inherits it); the script writes each step it takes to the record in the data
// folder before it takes it, and the program's next start reads that record: it settles a run that was
// cut (removing the scratch folder the record names, whichever version it holds by then) and tells the
// operator whether the update was installed, and why not. Free of Qt; main thread.
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace dorv::InstallRecord {

// "update-install.txt" and "update.lock" in the data folder (never emptied with "updates").
std::string recordPath();
std::string lockPath();

// The update lock, taken without waiting; released when destroyed. Its descriptor closes on exec unless
// handed to a child on purpose.
class Lock {
public:
    // None when another process (or another open of this process) holds it, or it cannot be opened. A
    // holder that lets go within a tenth of a second (a starting program's look) is waited for.
    static std::optional<Lock> take();
    Lock(Lock &&other) noexcept;
    Lock &operator=(Lock &&) = delete;
    Lock(const Lock &) = delete;
    ~Lock();
    int fd() const { return fd_; }

private:
    explicit Lock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

inline constexpr const char *underWayText = "Uma atualização já está em andamento.";
// What a start that waits for an update shows meanwhile.
inline constexpr const char *installingText = "Uma atualização está sendo instalada…";

// The text for the operator about the last update run, once: none when there is no record or an update
// runs now. A run that was cut is settled first. The record is removed.
std::optional<std::string> settle();
// The same, for a caller that holds the lock.
std::optional<std::string> settleHeld();

// The windows of `appFolder`'s program but `except`: the processes of this user that run its program (the
// file bin/SarvondelStudio, by its identity) and hold the folder itself open, as every start does once it is
// past its wait for an update. A start that waits for an update is none.
std::vector<pid_t> instancesOf(const std::string &appFolder, pid_t except);

} // namespace dorv::InstallRecord
