#include "SarvondelStudio/app/StartupServices.h"
#include "SarvondelStudio/foundation/AppPaths.h"
#include "SarvondelStudio/foundation/Log.h"
#include "WaitFor.h"
#include "core/ProcessRun.h"
#include "tests/SarvondelStudio/foundation/TestDataHome.h"

#include <QCoreApplication>
#include <QFile>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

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
