#pragma once
#include <string>
#include <vector>

namespace dorv::test {

struct ProcessResult {
    int exitCode = -1; // -1 when the program could not be started or was killed by a signal
    std::string out;
    std::string err;
};

// Runs a program from an argument vector (searched on PATH, no shell), feeding `input` to its
// standard input, and waits for it, at most `limitSeconds`: a program still running then is killed, and
// the result says so (exit code -1, a line in `err`), so a test that waits on a hung tool fails instead
// of waiting for ever.
ProcessResult runProcess(const std::vector<std::string> &argv, const std::string &input = {}, int limitSeconds = 300);

// This process's environment without the entries that begin with one of `drop` ("DISPLAY=" ...), then `add`.
std::vector<std::string> environmentWith(const std::vector<std::string> &drop, const std::vector<std::string> &add);

// Pointers to the texts of `strings` followed by a null pointer, as exec and posix_spawn take an argument
// vector or an environment; valid while `strings` lives unchanged.
std::vector<char *> execVector(std::vector<std::string> &strings);

// Ends a child of this process: SIGTERM, then waits until it is gone.
void endChild(int pid);

// True when `program` is found on PATH.
bool haveProgram(const std::string &program);

} // namespace dorv::test
