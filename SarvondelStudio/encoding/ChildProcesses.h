#pragma once
// Makes sure no ffmpeg child outlives the application. Every child an encode starts is registered here:
// in memory (SIGTERM at quit and at normal exit), in a fixed 64-slot pid table the signal handler reads
// without locks (SIGTERM when the application is killed or crashes), and in "children.json" in the data
// folder, shared by every running instance, so that the next launch kills ffmpeg children a run left
// behind and removes their named pipes.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace dorv {

class ChildProcess;

namespace ChildProcesses {

struct Entry {
    std::int32_t pid = 0;
    std::int32_t owner = 0;
    double started = 0; // seconds since 1970 UTC; 0 when unknown
    std::vector<std::string> fifos;
    bool operator==(const Entry &) const = default;
};

// Once per process: killAll at normal exit, and the signal handler for SIGTERM, SIGINT, SIGHUP (when
// at their default action) and the crash signals (unless ignored). Also gives the calling thread an
// alternate signal stack.
void installExitHandlers();
void registerChild(const std::shared_ptr<ChildProcess> &process, const std::vector<std::string> &fifos);
// Only acts when this very object is the one registered for its pid; true when something was removed.
bool unregisterChild(const std::shared_ptr<ChildProcess> &process);
// SIGTERM to every registered child that still runs; does not wait.
void killAll();
// At launch: kills ffmpeg children of instances that are gone, removes their pipes, cleans the file.
// Returns the killed pids (also written to the day's stream log).
std::vector<std::int32_t> cleanupOrphans();

// The file's path, and its text form (compact, keys sorted, slashes escaped); parse gives none for any
// defect.
std::string storePath();
std::string encodeStore(const std::vector<Entry> &entries);
std::optional<std::vector<Entry>> decodeStore(const std::string &text);

// The kernel's start time of a process in seconds since 1970 (clock-tick resolution), its parent pid and
// its executable path; none when unreadable.
std::optional<double> startTimeOf(std::int32_t pid);
std::optional<std::int32_t> parentOf(std::int32_t pid);
std::optional<std::string> executableOf(std::int32_t pid);

// Test hooks: the pids now in the slot table, and this instance's entries.
std::vector<std::int32_t> slotPids();
std::size_t registeredCount();

} // namespace ChildProcesses

} // namespace dorv
