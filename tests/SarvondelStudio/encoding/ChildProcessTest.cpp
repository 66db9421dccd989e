#include "SarvondelStudio/encoding/ChildProcess.h"

#include "core/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <pthread.h>
#include <set>
#include <sstream>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace dorv {
namespace {

std::atomic<int> forksOfThisProgram{0};

std::string childStatusField(int pid, const std::string &name) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(name + ":", 0) == 0)
            return line.substr(name.size() + 1);
    return {};
}

int childNiceness(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(in)), {});
    // Field 19, counted after the parenthesised program name.
    std::istringstream rest(all.substr(all.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 19; ++i)
        rest >> field;
    return std::stoi(field);
}

TEST(ChildProcessTest, StartsWithoutCopyingTheProgramAndHandsOverOnlyItsOwnDescriptors) {
    // A fork of the whole program runs the fork handlers; a start that shares the memory until exec does not.
    static const bool registered = [] {
        return ::pthread_atfork([] { ++forksOfThisProgram; }, nullptr, nullptr) == 0;
    }();
    ASSERT_TRUE(registered);
    forksOfThisProgram = 0;
    // What the application has open or ignores must not reach the child.
    int inherited = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(inherited, 3);
    struct sigaction ignore {
    }, before{};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGUSR1, &ignore, &before);

    ChildProcess::Options o;
    o.program = "/bin/sleep";
    o.args = {"60"};
    o.stdoutPipe = true;
    o.nice = 5;
    auto child = ChildProcess::launch(o);
    ::sigaction(SIGUSR1, &before, nullptr);
    ::close(inherited);
    int out = child->takeStdout();
    ASSERT_GE(out, 0);

    EXPECT_EQ(forksOfThisProgram.load(), 0);
    // Right after the exec the child's loader may still hold a library open for a moment; a descriptor
    // handed over stays.
    auto descriptors = [&] {
        std::set<std::string> names;
        for (const auto &entry :
             std::filesystem::directory_iterator("/proc/" + std::to_string(child->pid()) + "/fd"))
            names.insert(entry.path().filename().string());
        return names;
    };
    std::set<std::string> fds = descriptors();
    for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         fds.size() > 3 && std::chrono::steady_clock::now() < deadline; fds = descriptors())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(fds, (std::set<std::string>{"0", "1", "2"}));
    EXPECT_EQ(childStatusField(child->pid(), "SigIgn"), "\t0000000000000000");
    EXPECT_EQ(childStatusField(child->pid(), "SigBlk"), "\t0000000000000000");
    EXPECT_GE(childNiceness(child->pid()), 5);
    // The pipe reaches the child's standard output: its end closes when the child goes.
    EXPECT_TRUE(child->sendSignal(SIGKILL));
    EXPECT_TRUE(child->waitFor(10));
    EXPECT_EQ(child->exitCode(), 128 + SIGKILL);
    char byte;
    EXPECT_EQ(::read(out, &byte, 1), 0);
    ::close(out);

    // A program that cannot run is the launch's error, with the reason the child met.
    test::TempDir dir;
    std::ofstream(dir.file("plain")) << "not a program\n";
    struct Case {
        std::string program;
        int error;
    };
    for (const Case &c : {Case{dir.file("missing").string(), ENOENT}, Case{dir.file("plain").string(), EACCES}}) {
        o.program = c.program;
        try {
            ChildProcess::launch(o);
            ADD_FAILURE() << c.program;
        } catch (const std::system_error &e) {
            EXPECT_EQ(e.code().value(), c.error) << c.program;
        }
    }
    EXPECT_EQ(forksOfThisProgram.load(), 0);
}

} // namespace
} // namespace dorv
