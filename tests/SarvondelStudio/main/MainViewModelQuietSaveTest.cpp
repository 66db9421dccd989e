// A quiet save killed at any moment leaves the previous file or the new one, never a damaged one.
#include "ControllerTestSupport.h"
#include "core/TempDir.h"

#include "DorvCore/model/MediaItem.h"
#include "DorvCore/projectfile/ProjectSerializer.h"
#include "SarvondelStudio/foundation/AppSettings.h"
#include "SarvondelStudio/project/ProjectController.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char **environ;

namespace fs = std::filesystem;
using namespace dorv;
using namespace dorv::test;

namespace {

constexpr const char *targetVariable = "DORV_QUIET_SAVE_TARGET";

// Two versions of the show that differ in size, so a mix of both cannot pass for either.
void makeVersion(MainViewModel &vm, int round) {
    bool big = round % 2 == 1;
    vm.project()->name = big ? "grande" : "pequeno";
    vm.project()->items.clear();
    for (int i = 0; i < (big ? 200 : 3); ++i)
        vm.project()->items.push_back(MediaItem::fromFile("/midia/clipe " + std::to_string(i) + ".mp4"));
}

} // namespace

// The writer: runs only as the child process of the test below, saving until it is killed.
TEST(QuietSave, WriterProcess) {
    const char *target = std::getenv(targetVariable);
    if (!target)
        GTEST_SKIP() << "started by QuietSave.KillDuringRepeatedSavesLeavesAReadableFile";
    AppSettings settings;
    MainViewModel vm(settings);
    for (int round = 0;; ++round) {
        makeVersion(vm, round);
        vm.document().save(target, true);
    }
}

TEST(QuietSave, KillDuringRepeatedSavesLeavesAReadableFile) {
    TempDir dir;
    fs::path target = dir.file("show.dorv");
    std::string program = fs::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=QuietSave.WriterProcess";
    std::string variable = std::string(targetVariable) + "=" + target.string();
    std::vector<char *> env;
    for (char **e = environ; *e; ++e)
        env.push_back(*e);
    env.push_back(variable.data());
    env.push_back(nullptr);

    for (int attempt = 0; attempt < 5; ++attempt) {
        SCOPED_TRACE(attempt);
        char *argv[] = {program.data(), filter.data(), nullptr};
        pid_t child = 0;
        ASSERT_EQ(::posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, env.data()), 0);
        // Let it replace the file a few times, then kill it at a moment of its own choosing.
        fs::file_time_type seen{};
        int replaced = 0;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (replaced < 3 + attempt && std::chrono::steady_clock::now() < deadline) {
            std::error_code error;
            auto stamp = fs::last_write_time(target, error);
            if (!error && stamp != seen) {
                seen = stamp;
                ++replaced;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_GE(replaced, 3 + attempt) << "the writer never got going";

        std::shared_ptr<Project> read;
        ASSERT_NO_THROW(read = ProjectSerializer::load(target.string()));
        ASSERT_TRUE(read->name == "grande" || read->name == "pequeno") << read->name;
        EXPECT_EQ(read->items.size(), read->name == "grande" ? 200u : 3u);
    }
}
