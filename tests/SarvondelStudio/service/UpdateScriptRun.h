#pragma once
// The update script run on its own, as the app starts it (in a session of its own, so that its process
// group is the whole run), stopped at a step and cut there as a power cut would end it.
#include "core/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char **environ;

namespace dorv::test {

// A process group's processes that are not zombies: all, or only those stopped.
inline std::vector<pid_t> groupMembers(pid_t group, bool stoppedOnly = false) {
    std::vector<pid_t> members;
    std::error_code error;
    for (std::filesystem::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
        std::string stat = readFile(it->path() / "stat");
        std::size_t close = stat.rfind(')');
        char state = 0;
        int parent = 0, pgrp = 0;
        if (close == std::string::npos ||
            std::sscanf(stat.c_str() + close + 1, " %c %d %d", &state, &parent, &pgrp) != 3 || pgrp != group ||
            state == 'Z' || state == 'X')
            continue;
        if (!stoppedOnly || state == 'T')
            members.push_back(pid_t(std::stol(it->path().filename().string())));
    }
    return members;
}

// Starts `argv` in a session of its own with `environment` ("NAME=value" entries) in place of this
// process's values of those names; -1 when it cannot. `lock`, when given, is handed over as descriptor 9,
// as the app hands the update lock to the script.
inline pid_t startAlone(const std::vector<std::string> &argv, const std::vector<std::string> &environment,
                        int lock = -1) {
    std::vector<std::string> entries;
    for (char **entry = environ; *entry; ++entry) {
        const std::string_view text(*entry);
        bool replaced = false;
        for (const auto &given : environment)
            replaced = replaced || text.substr(0, text.find('=') + 1) == given.substr(0, given.find('=') + 1);
        if (!replaced)
            entries.emplace_back(*entry);
    }
    entries.insert(entries.end(), environment.begin(), environment.end());
    std::vector<char *> args, envp;
    for (const auto &argument : argv)
        args.push_back(const_cast<char *>(argument.c_str()));
    args.push_back(nullptr);
    for (auto &entry : entries)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd = 0; fd <= 2; ++fd)
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    if (lock >= 0)
        posix_spawn_file_actions_adddup2(&actions, lock, 9);
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0], &actions, &attributes, args.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return pid;
}

// True once a process of the run started by startAlone stands stopped (the script at its test hook, or a
// tool that stopped itself), within a minute.
inline bool waitForStop(pid_t run) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (groupMembers(run, true).empty()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Kills a whole run at once, the script and every child, and waits until none is left.
inline void cut(pid_t run) {
    ::kill(-run, SIGKILL);
    ::waitpid(run, nullptr, 0);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!groupMembers(run).empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(groupMembers(run).empty());
}

// A `cp` for the script's PATH that copies the program's bin/ into the new folder, not its library nor
// the marker, and stops itself there: the copy cut halfway.
inline void writeHalfwayCopy(const std::filesystem::path &folder) {
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "cp") << "#!/bin/sh\nmkdir -p \"$3/bin\" && /bin/cp -a \"${2%/.}/bin/.\" \"$3/bin/\" && "
                                    "kill -STOP $$\nexit 1\n";
    std::filesystem::permissions(folder / "cp", std::filesystem::perms(0755));
}

// The processes whose program lies below `root` in a folder that was removed: what no update may leave.
inline std::vector<std::string> runningFromRemovedFolders(const std::filesystem::path &root) {
    std::vector<std::string> found;
    std::error_code error;
    for (std::filesystem::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
        std::error_code unreadable;
        const std::string program = std::filesystem::read_symlink(it->path() / "exe", unreadable).string();
        const std::string removed = " (deleted)";
        if (!unreadable && program.rfind(root.string() + "/", 0) == 0 && program.size() > removed.size() &&
            program.compare(program.size() - removed.size(), removed.size(), removed) == 0)
            found.push_back(it->path().filename().string() + ": " + program);
    }
    return found;
}

} // namespace dorv::test
