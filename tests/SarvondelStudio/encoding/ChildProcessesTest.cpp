/*
 * Exercises the registry of this program's child processes: the JSON store file's encoding and
 * decoding, registration and removal alongside entries written by other instances, the in-process
 * pid slots, cleanup of orphans left by an earlier run, and signal handling in a separate host
 * program. Most tests share the real store under the app data directory, so each ends by
 * unregistering its children or writing an empty list. The host test points XDG_DATA_HOME at a
 * temporary directory instead, so its store is separate.
 */
#include "SarvondelStudio/encoding/ChildProcesses.h"
#include "SarvondelStudio/encoding/ChildProcess.h"
#include "SarvondelStudio/encoding/StreamLog.h"
#include "SarvondelStudio/foundation/AppPaths.h"
#include "SarvondelStudio/foundation/Log.h"
#include "tests/SarvondelStudio/encoding/EncodingTestSupport.h"
#include "tests/SarvondelStudio/foundation/TestDataHome.h"

#include "core/TempDir.h"
#include "core/TestPrograms.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace dorv {
namespace {

namespace fs = std::filesystem;
using test::gone;
using test::waitFor;

// A missing or unreadable file gives an empty string, because the stream iterator starts at its
// end.
std::string readAll(const std::string &path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces the registry file the way another instance of the program would: under its file lock, so that
// the registry's own updates (a child of this process ending) never read it half written.
void writeStoreLocked(const std::string &text) {
    // The data directory must exist before the open with O_CREAT. The lock is released when the
    // descriptor is closed.
    AppPaths::ensureCreated();
    int fd = ::open(ChildProcesses::storePath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    ASSERT_EQ(::ftruncate(fd, 0), 0);
    ASSERT_EQ(::write(fd, text.data(), text.size()), ssize_t(text.size()));
    ::close(fd);
}

// Sixty seconds outlives every test. The tests end these children themselves.
std::shared_ptr<ChildProcess> sleeper(const std::string &program = "/bin/sleep") {
    ChildProcess::Options o;
    o.program = program;
    o.args = {"60"};
    return ChildProcess::launch(o);
}

// Lines a child prints on its standard output, read until `count` have come or the time is up.
std::vector<std::string> readLines(int fd, std::size_t count, double seconds) {
    std::vector<std::string> lines;
    std::string partial;
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    ::fcntl(fd, F_SETFL, O_NONBLOCK);
    // The descriptor is non-blocking, so a read with nothing ready returns at once and the
    // deadline is checked again. End of file also just sleeps until the time is up.
    while (lines.size() < count && std::chrono::steady_clock::now() < end) {
        char buf[256];
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            partial.append(buf, std::size_t(n));
            std::size_t nl;
            // Only complete lines count. With "12 34\n5" buffered, "12 34" is returned and "5"
            // waits for its newline, or is dropped at the deadline.
            while ((nl = partial.find('\n')) != std::string::npos) {
                lines.push_back(partial.substr(0, nl));
                partial.erase(0, nl + 1);
            }
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    return lines;
}

TEST(ChildProcessesTest, StoreFormatAndDefects) {
    // Entry fields go in the order pid, owner, started, fifos, as the expected text below shows.
    std::vector<ChildProcesses::Entry> entries{{12, 7, 1700000000.25, {"/tmp/dorv-a/video.bgra"}}, {3, 7, 0, {}}};
    std::string text = ChildProcesses::encodeStore(entries);
    // Keys are sorted, slashes are escaped as \/, and start times are printed with six decimals.
    EXPECT_EQ(text, "{\"children\":[{\"fifos\":[\"\\/tmp\\/dorv-a\\/video.bgra\"],\"owner\":7,\"pid\":12,\"started\":"
                    "1700000000.250000},{\"fifos\":[],\"owner\":7,\"pid\":3,\"started\":0.000000}]}");
    EXPECT_EQ(ChildProcesses::decodeStore(text), entries);
    // Unknown keys are ignored, both inside an entry and at the top level.
    EXPECT_EQ(ChildProcesses::decodeStore("{\"children\":[{\"fifos\":[\"/a\"],\"owner\":1,\"pid\":2,\"started\":3.5,"
                                          "\"extra\":true}],\"more\":1}")
                  ->front()
                  .fifos,
              std::vector<std::string>{"/a"});
    // Each of these is rejected: empty or truncated text, a top level that is not an object,
    // "children" that is not an array, a missing fifos list, an owner given as a string, a pid of
    // 2^32 that does not fit 32 bits, and a fifo that is not a string.
    for (const char *bad :
         {"", "{", "[]", "{\"children\":{}}", "{\"children\":[{\"owner\":1,\"pid\":2,\"started\":3}]}",
          "{\"children\":[{\"fifos\":[],\"owner\":\"1\",\"pid\":2,\"started\":3}]}",
          "{\"children\":[{\"fifos\":[],\"owner\":1,\"pid\":4294967296,\"started\":3}]}",
          "{\"children\":[{\"fifos\":[1],\"owner\":1,\"pid\":2,\"started\":3}]}"})
        EXPECT_FALSE(ChildProcesses::decodeStore(bad)) << bad;
}

TEST(ChildProcessesTest, RegistrationKeepsOtherInstancesAndRewritesDamage) {
    AppPaths::ensureCreated();
    std::string path = ChildProcesses::storePath();
    // Start without a file, so the first registration creates it.
    fs::remove(path);
    auto a = sleeper();
    auto b = sleeper();
    ChildProcesses::registerChild(b, {"/x/b"});
    // The created file is readable and writable by its owner only.
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    { std::ofstream(path, std::ios::trunc) << "not json"; }
    // The damaged file is replaced by this process's entries. b still has one entry although it
    // was registered twice.
    ChildProcesses::registerChild(b, {"/x/b"});
    auto stored = ChildProcesses::decodeStore(readAll(path));
    ASSERT_TRUE(stored); // the damaged file was replaced
    EXPECT_EQ(stored->size(), 1u);

    // Another instance's entries stay first, in their order; ours follow by pid.
    std::vector<ChildProcesses::Entry> others{{900002, 1, 0, {}}, {900001, 1, 0, {}}};
    { std::ofstream(path) << ChildProcesses::encodeStore(others); }
    ChildProcesses::registerChild(a, {});
    stored = ChildProcesses::decodeStore(readAll(path));
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->size(), 4u);
    EXPECT_EQ((*stored)[0].pid, 900002);
    EXPECT_EQ((*stored)[1].pid, 900001);
    EXPECT_EQ((*stored)[2].pid, std::min(a->pid(), b->pid()));
    EXPECT_EQ((*stored)[3].pid, std::max(a->pid(), b->pid()));
    EXPECT_EQ((*stored)[2].owner, ::getpid());
    // The start time is a real clock reading in epoch seconds, not 0.
    EXPECT_GT((*stored)[2].started, 1.6e9);
    auto pidSlots = ChildProcesses::slotPids();
    EXPECT_NE(std::find(pidSlots.begin(), pidSlots.end(), a->pid()), pidSlots.end());

    EXPECT_TRUE(ChildProcesses::unregisterChild(a));
    // A second removal finds nothing and reports false.
    EXPECT_FALSE(ChildProcesses::unregisterChild(a));
    stored = ChildProcesses::decodeStore(readAll(path));
    EXPECT_EQ(stored->size(), 3u);
    pidSlots = ChildProcesses::slotPids();
    EXPECT_EQ(std::find(pidSlots.begin(), pidSlots.end(), a->pid()), pidSlots.end());

    // a was unregistered above, so only b gets the signal.
    ChildProcesses::killAll(); // only registered children
    EXPECT_TRUE(b->waitFor(5));
    EXPECT_TRUE(a->isRunning());
    a->sendSignal(SIGKILL);
    // An exit code of 128 + SIGTERM shows that killAll sent SIGTERM.
    EXPECT_EQ(b->exitCode(), 128 + SIGTERM);
    ChildProcesses::unregisterChild(b);
    { std::ofstream(path) << ChildProcesses::encodeStore({}); }
}

// The slots hold at most 64 pids, but the count and the file keep all 65.
TEST(ChildProcessesTest, MoreThanSixtyFourChildrenStayInTheMapAndFile) {
    std::vector<std::shared_ptr<ChildProcess>> children;
    for (int i = 0; i < 65; ++i) {
        children.push_back(sleeper());
        ChildProcesses::registerChild(children.back(), {});
    }
    EXPECT_EQ(ChildProcesses::slotPids().size(), 64u);
    EXPECT_EQ(ChildProcesses::registeredCount(), 65u);
    EXPECT_EQ(ChildProcesses::decodeStore(readAll(ChildProcesses::storePath()))->size(), 65u);
    for (auto &c : children) {
        c->sendSignal(SIGKILL);
        c->waitFor(5);
        ChildProcesses::unregisterChild(c);
    }
    EXPECT_EQ(ChildProcesses::slotPids().size(), 0u);
}

TEST(ChildProcessesTest, CleanupKillsOrphansOnly) {
    test::TempDir dir;
    // A copy of sleep named ffmpeg, because cleanup goes by the name of the process's executable.
    fs::copy_file("/bin/sleep", dir.file("ffmpeg"));
    std::string fake = dir.file("ffmpeg").string();
    // The orphan's fifo sits in a directory of its own, which cleanup must remove (checked below).
    fs::create_directory(dir.file("dorv-orphan"));
    std::string fifo = dir.file("dorv-orphan/video.bgra").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    // An orphan: its starter (the shell) is gone.
    ChildProcess::Options o;
    o.program = "/bin/sh";
    // The shell starts the fake in the background, prints its pid and the shell's own pid, then
    // exits, so the recorded owner is gone.
    o.args = {"-c", "'" + fake + "' 60 >/dev/null 2>&1 & echo $! $$"};
    o.stdoutPipe = true;
    auto shell = ChildProcess::launch(o);
    int out = shell->takeStdout();
    auto words = readLines(out, 1, 10);
    ::close(out);
    ASSERT_EQ(words.size(), 1u);
    int orphan = std::stoi(words[0]);
    int deadOwner = std::stoi(words[0].substr(words[0].find(' ') + 1));
    ASSERT_TRUE(shell->waitFor(5));

    // An ffmpeg whose owner still runs it, another program with a gone owner, and a gone ffmpeg whose
    // owner lives.
    o.args = {"-c", "'" + fake + "' 60 & echo $! $$; wait"};
    auto keeper = ChildProcess::launch(o);
    out = keeper->takeStdout();
    words = readLines(out, 1, 10);
    ::close(out);
    ASSERT_EQ(words.size(), 1u);
    int kept = std::stoi(words[0]);
    int keeperPid = keeper->pid();
    // "$!" is known as soon as the shell forks; on a loaded machine the child may still be the shell for a
    // while before it becomes the program.
    auto runsTheFake = [&](int pid) {
        return waitFor(
            [&] {
                // The executable path of a running pid, or nothing for a gone one.
                auto exe = ChildProcesses::executableOf(pid);
                return exe && fs::path(*exe).filename() == "ffmpeg";
            },
            10);
    };
    ASSERT_TRUE(runsTheFake(orphan));
    ASSERT_TRUE(runsTheFake(kept));
    auto other = sleeper();

    // Only the first entry is an ffmpeg with a gone owner and a matching start time. The third
    // entry (another program, gone owner) and the last (start time off by 0.02 s) are dropped from
    // the file but not killed. The second and fourth have living owners and stay.
    std::vector<ChildProcesses::Entry> entries{
        {orphan, deadOwner, ChildProcesses::startTimeOf(orphan).value_or(0), {fifo}},
        {kept, keeperPid, ChildProcesses::startTimeOf(kept).value_or(0), {}},
        {other->pid(), 0, 0, {}},
        {999999, ::getppid(), 0, {}},
        // The same pid recorded with another start time belongs to some other process.
        {kept, deadOwner, ChildProcesses::startTimeOf(kept).value_or(0) + 0.02, {}},
    };
    // Written under the lock, as another instance would write it.
    writeStoreLocked(ChildProcesses::encodeStore(entries));
    auto killed = ChildProcesses::cleanupOrphans();
    EXPECT_EQ(killed, std::vector<std::int32_t>{orphan});
    EXPECT_TRUE(waitFor([&] { return gone(orphan); }, 5));
    EXPECT_FALSE(fs::exists(dir.file("dorv-orphan")));
    EXPECT_FALSE(gone(kept));
    EXPECT_FALSE(gone(other->pid()));
    // Entries kept keep their order in the file.
    auto stored = ChildProcesses::decodeStore(readAll(ChildProcesses::storePath()));
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->size(), 2u);
    EXPECT_EQ((*stored)[0].pid, kept);
    EXPECT_EQ((*stored)[1].pid, 999999);

    // The log is flushed so the file holds the line about the orphan.
    Log::flush();
    std::string log = readAll(AppPaths::dataDir() + "/logs/" + StreamLog::fileName());
    EXPECT_NE(log.find("ffmpeg órfão de uma execução anterior encerrado (pid " + std::to_string(orphan) + ")"),
              std::string::npos);

    keeper->sendSignal(SIGKILL);
    ::kill(kept, SIGKILL);
    other->sendSignal(SIGKILL);
    // Leave an empty store for the tests after this one.
    writeStoreLocked(ChildProcesses::encodeStore({}));
}

// A running helper program and the pids it printed, one per line.
struct Host {
    std::shared_ptr<ChildProcess> process;
    std::vector<int> pids;
};

// The helper runs through env so that XDG_DATA_HOME points at the given directory. Its registry
// file is then separate from the test's own. Up to `lines` pids are read, waiting at most 30 s.
Host startHost(const std::vector<std::string> &args, std::size_t lines, const std::string &dataHome) {
    ChildProcess::Options o;
    o.program = "/usr/bin/env";
    o.args = {"XDG_DATA_HOME=" + dataHome, test::besideTestProgram("encoding_child_host")};
    o.args.insert(o.args.end(), args.begin(), args.end());
    o.stdoutPipe = true;
    Host host;
    host.process = ChildProcess::launch(o);
    int out = host.process->takeStdout();
    for (const auto &line : readLines(out, lines, 30))
        host.pids.push_back(std::stoi(line));
    ::close(out);
    return host;
}

TEST(ChildProcessesTest, SignalsToTheApplicationEndItsChildren) {
    test::TempDir home;
    // SIGTERM: the handler ends every child, then the application with the default action.
    Host host = startHost({"children", "/bin/sleep", "2"}, 2, home.path().string());
    ASSERT_EQ(host.pids.size(), 2u);
    host.process->sendSignal(SIGTERM);
    ASSERT_TRUE(host.process->waitFor(10));
    EXPECT_EQ(host.process->exitCode(), 128 + SIGTERM);
    for (int pid : host.pids)
        EXPECT_TRUE(waitFor([&] { return gone(pid); }, 5)) << pid;
    // The handler ended the children but left them in the store file.
    std::string file = readAll(home.path().string() + "/Dorv/children.json");
    EXPECT_NE(file.find("\"pid\":" + std::to_string(host.pids[0])), std::string::npos);

    // SIGKILL cannot be handled: the children die with the thread that made them.
    host = startHost({"children", "/bin/sleep", "1"}, 1, home.path().string());
    ASSERT_EQ(host.pids.size(), 1u);
    host.process->sendSignal(SIGKILL);
    ASSERT_TRUE(host.process->waitFor(10));
    // Only a short wait: the children die with the host, not by a timeout of their own.
    EXPECT_TRUE(waitFor([&] { return gone(host.pids[0]); }, 1.0));
}

} // namespace
} // namespace dorv
