#include "SarvondelStudio/app/StartupServices.h"
#include "SarvondelStudio/foundation/AppPaths.h"
#include "SarvondelStudio/foundation/Log.h"
#include "WaitFor.h"
#include "core/ProcessRun.h"
#include "core/TempDir.h"
#include "tests/SarvondelStudio/foundation/TestDataHome.h"

#include <QCoreApplication>
#include <QFile>
#include <QTest>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

using namespace dorv;

namespace {

TEST(StartupServices, ForwardedMessagesKeepOnlyAbsolutePaths) {
    const char text[] = "/home/op/show.dorv\nrelative.mp4\n\n/tmp/a b.mov\n-rf\n/x\0y\n";
    QByteArray message(text, sizeof text - 1);
    EXPECT_EQ(OpenForwarding::parse(message), (QStringList{"/home/op/show.dorv", "/tmp/a b.mov"}));
}

TEST(StartupServices, ASecondStartHandsItsFilesToTheRunningOne) {
    QStringList received;
    int calls = 0;
    OpenForwarding server([&](const QStringList &paths) {
        received = paths;
        ++calls;
    });
    ASSERT_TRUE(server.listen());
    EXPECT_FALSE(OpenForwarding(nullptr).listen()) << "only one program holds the socket";
    // The second start runs in its own thread of control here: a child process of this test program.
    bool forwarded = false;
    std::thread sender([&] { forwarded = OpenForwarding::forward({"/tmp/one.dorv", "/tmp/two.mp4"}, 5000); });
    ASSERT_TRUE(test::waitFor([&] { return calls == 1; }));
    sender.join();
    EXPECT_TRUE(forwarded);
    EXPECT_EQ(received, (QStringList{"/tmp/one.dorv", "/tmp/two.mp4"}));
    QFile socket(OpenForwarding::socketPath());
    EXPECT_EQ(socket.permissions() & (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup | QFile::WriteGroup),
              QFile::Permissions())
        << "the socket is the user's own";
}

// A start that does not hold the claim neither listens nor removes the socket file at the path, which the
// program that holds it may have made a moment ago; once the claim is free, a socket file left there is
// replaced.
TEST(StartupServices, OnlyTheHolderOfTheClaimListensOrReplacesTheSocket) {
    test::TempDir dir;
    struct RuntimeFolder {
        explicit RuntimeFolder(const std::string &path) { ::setenv("XDG_RUNTIME_DIR", path.c_str(), 1); }
        ~RuntimeFolder() { ::unsetenv("XDG_RUNTIME_DIR"); }
    } runtime(dir.path().string());
    const std::string claim = OpenForwarding::claimPath().toStdString(),
                      socket = OpenForwarding::socketPath().toStdString();
    int other = ::open(claim.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX), 0);
    // The holder's socket, bound and not listening yet.
    int made = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket.c_str());
    ASSERT_EQ(::bind(made, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    struct stat before {};
    ASSERT_EQ(::stat(socket.c_str(), &before), 0);
    {
        OpenForwarding late(nullptr);
        EXPECT_FALSE(late.listen());
        EXPECT_EQ(late.error().toStdString(), "outro processo do programa está aberto");
        struct stat after {};
        EXPECT_EQ(::stat(socket.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
    }
    // The holder ended without removing its socket file.
    ::close(made);
    ::close(other);
    OpenForwarding next(nullptr);
    EXPECT_TRUE(next.listen()) << next.error().toStdString();
    struct stat now {};
    EXPECT_EQ(::stat(socket.c_str(), &now), 0);
    EXPECT_NE(now.st_ino, before.st_ino);
}

// Run in child copies of this program: one start, with a path of its own, claims the program or hands
// its path over; the one that runs listens until it has every other start's path and writes them down.
TEST(StartupServices, ChildStarts) {
    const char *folder = std::getenv("DORV_START_CHILD");
    if (!folder)
        GTEST_SKIP() << "runs only as a child of StartsAtTheSameMomentMakeOneProgramThatGetsEveryPath";
    // The runtime folder the starts share (this program gave itself a data folder of its own).
    ::setenv("XDG_RUNTIME_DIR", (std::string(folder) + "/run").c_str(), 1);
    const QString own = QString(folder) + "/" + QString::number(::getpid()) + ".mp4";
    auto write = [&](const QString &name, const QStringList &lines) {
        QFile file(QString(folder) + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(lines.join('\n').toUtf8());
    };
    switch (OpenForwarding::claimOrHandOver({own}, 60000)) {
    case OpenForwarding::Start::handedOver:
        write(QString::number(::getpid()) + ".handed", {own});
        return;
    case OpenForwarding::Start::unanswered:
        write(QString::number(::getpid()) + ".unanswered", {own});
        return;
    case OpenForwarding::Start::run:
        break;
    }
    const int others = std::atoi(std::getenv("DORV_START_OTHERS"));
    QStringList received;
    OpenForwarding server([&](const QStringList &paths) { received += paths; });
    ASSERT_TRUE(server.listen()) << server.error().toStdString();
    EXPECT_TRUE(test::waitFor([&] { return received.size() >= others; }, 60000));
    write(QString::number(::getpid()) + ".ran", received);
}

// Starts of one user at the same moment: exactly one runs, and every other start's path reaches it.
TEST(StartupServices, StartsAtTheSameMomentMakeOneProgramThatGetsEveryPath) {
    constexpr int starts = 6;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        test::TempDir dir;
        std::filesystem::create_directories(dir.path() / "run");
        std::vector<std::string> environment = test::environmentWith(
            {"DORV_START_CHILD=", "DORV_START_OTHERS="},
            {"DORV_START_CHILD=" + dir.path().string(), "DORV_START_OTHERS=" + std::to_string(starts - 1)});
        std::vector<char *> envp = test::execVector(environment);
        std::vector<std::string> args{QCoreApplication::applicationFilePath().toStdString(),
                                      "--gtest_filter=StartupServices.ChildStarts", "-platform", "offscreen"};
        std::vector<char *> argv = test::execVector(args);
        posix_spawn_file_actions_t quiet;
        posix_spawn_file_actions_init(&quiet);
        for (int fd : {1, 2})
            posix_spawn_file_actions_addopen(&quiet, fd, "/dev/null", O_WRONLY, 0);
        std::vector<pid_t> children;
        for (int i = 0; i < starts; ++i) {
            pid_t pid = -1;
            EXPECT_EQ(::posix_spawn(&pid, argv[0], &quiet, nullptr, argv.data(), envp.data()), 0);
            if (pid > 0)
                children.push_back(pid);
        }
        posix_spawn_file_actions_destroy(&quiet);
        // Each start gives up on its own within its waits; one that hangs past them is ended here.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
        for (pid_t pid : children) {
            int status = -1;
            while (::waitpid(pid, &status, WNOHANG) == 0) {
                if (std::chrono::steady_clock::now() > deadline) {
                    ADD_FAILURE() << "start " << pid << " hangs";
                    ::kill(pid, SIGKILL);
                    ::waitpid(pid, &status, 0);
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        }
        std::set<std::string> ran, handed, expected;
        std::string receivedText;
        for (const auto &entry : std::filesystem::directory_iterator(dir.path())) {
            const std::string name = entry.path().filename().string(), pid = name.substr(0, name.find('.'));
            if (entry.path().extension() == ".ran") {
                ran.insert(pid);
                receivedText = test::readFile(entry.path());
            } else if (entry.path().extension() == ".handed") {
                handed.insert(pid);
                expected.insert((dir.path() / (pid + ".mp4")).string());
            } else if (entry.path().extension() == ".unanswered") {
                ADD_FAILURE() << "start " << pid << " was not answered";
            }
        }
        EXPECT_EQ(ran.size(), 1u);
        EXPECT_EQ(handed.size(), std::size_t(starts - 1));
        std::set<std::string> received;
        for (const QString &line : QString::fromStdString(receivedText).split('\n', Qt::SkipEmptyParts))
            received.insert(line.toStdString());
        EXPECT_EQ(received, expected);
    }
}

TEST(StartupServices, TerminationSignalsReachTheMainLoop) {
    std::vector<int> got;
    {
        TerminationSignals handler([&](int number) { got.push_back(number); });
        ::raise(SIGTERM);
        ASSERT_TRUE(test::waitFor([&] { return got.size() == 1; }));
    }
    EXPECT_EQ(got, std::vector<int>{SIGTERM});
}

// Run in a child copy of this program: throws out of main's reach.
TEST(CrashLog, ChildThrows) {
    const char *home = std::getenv("DORV_CRASH_CHILD");
    if (!home)
        GTEST_SKIP() << "runs only as the child of UncaughtExceptionLeavesOneEntry";
    ::setenv("XDG_DATA_HOME", home, 1); // the parent's data folder, where it looks for the log
    CrashLog::install();
    throw std::runtime_error("the reason");
}

TEST(CrashLog, UncaughtExceptionLeavesOneEntry) {
    std::string log = AppPaths::dataDir() + "/logs/" + CrashLog::file;
    std::remove(log.c_str());
    AppPaths::ensureCreated();
    ::setenv("DORV_CRASH_CHILD", test::DataHomeEnvironment::root().c_str(), 1);
    auto result =
        test::runProcess({QCoreApplication::applicationFilePath().toStdString(), "--gtest_filter=CrashLog.ChildThrows",
                          "--gtest_catch_exceptions=0", "-platform", "offscreen"});
    ::unsetenv("DORV_CRASH_CHILD");
    EXPECT_NE(result.exitCode, 0);
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    std::string content = text.str();
    auto at = content.find("std::runtime_error: the reason\\n");
    ASSERT_NE(at, std::string::npos) << content;
    EXPECT_GT(content.size(), at + 40) << "the call stack follows: " << content;
    EXPECT_EQ(std::count(content.begin(), content.end(), '\n'), 1) << "one entry is one line";
}

} // namespace
