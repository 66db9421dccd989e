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

#include <atomic>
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

// The socket and the claim in a folder of the test's own.
struct RuntimeFolder {
    explicit RuntimeFolder(const std::string &path) { ::setenv("XDG_RUNTIME_DIR", path.c_str(), 1); }
    ~RuntimeFolder() { ::unsetenv("XDG_RUNTIME_DIR"); }
};

// A socket connected to the one at `path`, as a start makes it, or -1.
int connectedTo(const std::string &path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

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
    RuntimeFolder runtime(dir.path().string());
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

// A program that holds the claim and has its socket but does not answer (a stopped process still has its
// connections accepted): a start's paths are not taken, and the start says so once its wait is over.
TEST(StartupServices, AProgramThatDoesNotAnswerTakesNothing) {
    test::TempDir dir;
    RuntimeFolder runtime(dir.path().string());
    int claim = ::open(OpenForwarding::claimPath().toStdString().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(claim, 0);
    ASSERT_EQ(::flock(claim, LOCK_EX), 0);
    int stopped = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", OpenForwarding::socketPath().toStdString().c_str());
    ASSERT_EQ(::bind(stopped, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(stopped, 8), 0);
    EXPECT_FALSE(OpenForwarding::forward({"/tmp/show.dorv"}, 1000));
    int waited = 0;
    EXPECT_EQ(OpenForwarding::claimOrHandOver({"/tmp/show.dorv"}, 1500, [&](int ms) { waited = ms; }),
              OpenForwarding::Start::unanswered);
    EXPECT_GE(waited, 1000) << "the start is told how long it waits, to show it";
    ::close(stopped);
    ::close(claim);
}

// The program acts on a start's paths only once the start got its answer and said so: a start that gave up
// (it said the program does not answer) before the program read its message, or after the answer came, is
// never acted on when the program goes on. A start without files still reaches it, to bring it to the front.
TEST(StartupServices, AStartThatGaveUpIsNotActedOn) {
    test::TempDir dir;
    RuntimeFolder runtime(dir.path().string());
    std::vector<QStringList> received;
    OpenForwarding program([&](const QStringList &paths) { received.push_back(paths); });
    ASSERT_TRUE(program.listen()) << program.error().toStdString();
    const std::string socket = OpenForwarding::socketPath().toStdString();
    int beforeTheAnswer = connectedTo(socket);
    ASSERT_GE(beforeTheAnswer, 0);
    const std::string first = "/tmp/gave-up-before.dorv\n\n";
    ASSERT_EQ(::write(beforeTheAnswer, first.data(), first.size()), ssize_t(first.size()));
    ::close(beforeTheAnswer);
    int afterTheAnswer = connectedTo(socket);
    ASSERT_GE(afterTheAnswer, 0);
    const std::string second = "/tmp/gave-up-after.dorv\n\n";
    ASSERT_EQ(::write(afterTheAnswer, second.data(), second.size()), ssize_t(second.size()));
    std::string answer;
    std::atomic<bool> done{false};
    std::thread reader([&] {
        char chunk[8];
        for (ssize_t got; answer.size() < 3 && (got = ::read(afterTheAnswer, chunk, sizeof chunk)) > 0;)
            answer.append(chunk, std::size_t(got));
        done = true;
    });
    const bool answered = test::waitFor([&] { return done.load(); });
    ::shutdown(afterTheAnswer, SHUT_RDWR);
    reader.join();
    ::close(afterTheAnswer);
    ASSERT_TRUE(answered) << "the program answers from its own thread";
    EXPECT_EQ(answer, "ok\n");
    bool forwarded = false;
    std::thread sender([&] { forwarded = OpenForwarding::forward({}, 10000); });
    // The program's main thread runs meanwhile: what it is handed reaches it there.
    test::waitFor([&] { return !received.empty(); });
    sender.join();
    EXPECT_TRUE(forwarded);
    ASSERT_TRUE(test::waitFor([&] { return !received.empty(); }));
    EXPECT_EQ(received, std::vector<QStringList>{QStringList{}});
}

// A claim or a socket that cannot be made because a folder is in its place is said in words, as the other
// reasons are: no error number, no library's own text.
TEST(StartupServices, AFolderAtTheClaimOrTheSocketIsSaidInWords) {
    struct Case {
        const char *what;
        const char *folder;
        const char *said;
    };
    for (const Case &c :
         {Case{"claim", "sarvondel-studio.lock", "a trava "}, Case{"socket", "sarvondel-studio.sock", "o canal "}}) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        RuntimeFolder runtime(dir.path().string());
        std::filesystem::create_directory(dir.path() / c.folder);
        OpenForwarding program(nullptr);
        EXPECT_FALSE(program.listen());
        std::string error = program.error().toStdString();
        EXPECT_EQ(error.rfind(c.said, 0), 0u) << error;
        EXPECT_NE(error.find("(o caminho é uma pasta)"), std::string::npos) << error;
        // The path itself may hold digits.
        const std::string path = (dir.path() / c.folder).string();
        if (auto at = error.find(path); at != std::string::npos)
            error.erase(at, path.size());
        EXPECT_EQ(error.find_first_of("0123456789"), std::string::npos) << error;
        EXPECT_EQ(error.find("QLocalServer"), std::string::npos) << error;
        std::set<std::string> left;
        for (const auto &entry : std::filesystem::directory_iterator(dir.path()))
            left.insert(entry.path().filename().string());
        EXPECT_LE(left.size(), 2u) << "the socket's making leaves nothing behind: " << testing::PrintToString(left);
    }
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
