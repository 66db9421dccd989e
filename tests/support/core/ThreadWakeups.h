#pragma once
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace dorv::test {

// Voluntary context switches so far of this process's threads whose name starts with `prefix`: a
// thread that sleeps in a polling loop switches at every sleep, one blocked on a condition does not.
inline long long wakeups(const std::string &prefix) {
    long long total = 0;
    std::error_code error;
    for (std::filesystem::directory_iterator it("/proc/self/task", error), end; !error && it != end;
         it.increment(error)) {
        std::ifstream status(it->path() / "status");
        bool named = false;
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("Name:", 0) == 0)
                named = line.find(prefix) == line.find_first_not_of(" \t", 5);
            else if (named && line.rfind("voluntary_ctxt_switches:", 0) == 0)
                total += std::atoll(line.c_str() + 24);
        }
    }
    return total;
}

} // namespace dorv::test
