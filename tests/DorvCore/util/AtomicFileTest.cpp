/*
 * Tests AtomicFile::write, which replaces a file's whole content so that a reader finds either the
 * previous text or the new one, never a mix of the two. The tests check several things: the old
 * permissions carry over, or a new file takes the mode argument; failures throw std::system_error
 * and leave the folder as it was; and a writer killed mid-save still leaves a whole file. They
 * also check that a later save sweeps the temporaries named after its own file, unless another
 * process holds them locked. Folder entry counts stand for "no temporary was left behind".
 */
#include "DorvCore/util/AtomicFile.h"

#include "core/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <system_error>
#include <thread>
#include <vector>

using namespace dorv;

namespace {

mode_t modeOf(const std::filesystem::path &path) {
    struct stat info;
    EXPECT_EQ(stat(path.c_str(), &info), 0);
    // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
    // file-type bits, so a regular file chmod-ed to 0640 compares equal to 0640.
    return info.st_mode & 07777;
}

std::size_t entriesIn(const std::filesystem::path &folder) {
    // directory_iterator lists neither "." nor "..", so the count is exactly the entries the test
    // made or the saves left.
    return std::size_t(
        std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()));
}

TEST(AtomicFile, ReplacesTheFileKeepingItsPermissionsAndLeavesNoTemporary) {
    test::TempDir dir;
    auto path = dir.write("p.dorv", "old");
    chmod(path.c_str(), 0640);
    // No mode is passed, yet the new content must keep the 0640 set on the file it replaces.
    AtomicFile::write(path, "new text");
    EXPECT_EQ(test::readFile(path), "new text");
    EXPECT_EQ(modeOf(path), 0640u);
    // A file that did not exist yet takes the mode given as the third argument.
    AtomicFile::write(dir.file("secret.json"), "{}", 0600);
    EXPECT_EQ(modeOf(dir.file("secret.json")), 0600u);
    // Two entries, p.dorv and secret.json, mean neither save left a temporary.
    EXPECT_EQ(entriesIn(dir.path()), 2u);
}

TEST(AtomicFile, AFailedWriteLeavesThePreviousFile) {
    test::TempDir dir;
    auto path = dir.write("p.dorv", "old");
    // The parent folder does not exist, so the save throws without touching anything in dir.
    EXPECT_THROW(AtomicFile::write(dir.file("missing/p.dorv"), "x"), std::system_error);
    // A destination that cannot be replaced (a non-empty folder) keeps everything as it was.
    std::filesystem::create_directory(dir.file("folder"));
    dir.write("folder/inside", "x");
    EXPECT_THROW(AtomicFile::write(dir.file("folder"), "new"), std::system_error);
    EXPECT_EQ(test::readFile(path), "old");
    // Only p.dorv and folder remain, so neither failed save left a temporary.
    EXPECT_EQ(entriesIn(dir.path()), 2u);
}

TEST(AtomicFile, AKilledWriterLeavesTheOldOrTheNewFileWhole) {
    test::TempDir dir;
    // Texts of 1 MiB make each save long enough for the kill to land inside one.
    const std::string oldText(1 << 20, 'a'), newText(1 << 20, 'b');
    auto path = dir.write("p.dorv", oldText);
    for (int attempt = 0; attempt < 20; ++attempt) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child only ever saves, always the same text, until it is killed, so it never
            // returns into the test framework; successive attempts alternate which text is
            // written.
            for (;;)
                AtomicFile::write(path, attempt % 2 ? oldText : newText);
        }
        // The wait is 2000 µs on the first attempt and grows by 500 µs each time, up to 11500 µs
        // on the twentieth, so the kills fall at different points of a save.
        usleep(useconds_t(2000 + attempt * 500));
        kill(child, SIGKILL);
        int status = 0;
        // Reaping the child before reading means it can no longer be writing.
        waitpid(child, &status, 0);
        std::string text = test::readFile(path);
        EXPECT_TRUE(text == oldText || text == newText) << "attempt " << attempt;
    }
    // The temporaries the killed writers left behind go with the next save of that file.
    AtomicFile::write(path, "saved");
    EXPECT_EQ(test::readFile(path), "saved");
    // Only p.dorv is left after the one clean save.
    EXPECT_EQ(entriesIn(dir.path()), 1u);
}

TEST(AtomicFile, ASaveSweepsOnlyItsOwnStaleTemporaries) {
    test::TempDir dir;
    auto path = dir.write("show.dorv", "old");
    // Names of the form "." + file name + "." + six letters or digits count as this file's
    // temporaries.
    const char *stale[] = {".show.dorv.Ab3xY9", ".show.dorv.000000"};
    // Each of these differs in one way: another file's name, five characters, an extra suffix, an
    // underscore, or no leading dot.
    const char *others[] = {".other.dorv.Ab3xY9", ".show.dorv.Ab3xY", ".show.dorv.Ab3xY9.bak", ".show.dorv.Ab_xY9",
                            "show.dorv.Ab3xY9"};
    for (const char *name : stale)
        dir.write(name, "half a save");
    for (const char *name : others)
        dir.write(name, "someone else's");
    // One that a save running elsewhere still holds.
    auto held = dir.write(".show.dorv.Hld123", "in progress");
    int lock = open(held.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(lock, 0);
    // An exclusive flock on the temporary stands for a save still in progress, which the sweep
    // must leave alone.
    ASSERT_EQ(flock(lock, LOCK_EX), 0);

    AtomicFile::write(path, "new");
    EXPECT_EQ(test::readFile(path), "new");
    for (const char *name : stale)
        EXPECT_FALSE(std::filesystem::exists(dir.file(name))) << name;
    for (const char *name : others)
        EXPECT_EQ(test::readFile(dir.file(name)), "someone else's") << name;
    EXPECT_EQ(test::readFile(held), "in progress");
    // Closing the descriptor releases the lock.
    close(lock);
}

TEST(AtomicFile, SavesOfOneFileAtTheSameTimeAllSucceed) {
    // Each save sweeps the temporaries of the file while the others write theirs: none may take
    // another's temporary for a stale one.
    test::TempDir dir;
    const auto path = dir.file("p.dorv");
    constexpr int writers = 4, saves = 60;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w)
        threads.emplace_back([&, w] {
            // Each writer has its own length and letter, so a file mixing two saves would show
            // more than one letter.
            const std::string text(4096 + w, char('a' + w));
            for (int i = 0; i < saves; ++i) {
                try {
                    AtomicFile::write(path, text);
                } catch (const std::system_error &) {
                    ++failures;
                }
            }
        });
    for (auto &thread : threads)
        thread.join();
    EXPECT_EQ(failures, 0);
    // No failures and a single entry mean every save completed and none left a temporary behind.
    EXPECT_EQ(entriesIn(dir.path()), 1u);
    const std::string text = test::readFile(path);
    ASSERT_GE(text.size(), 4096u);
    // The result must be one writer's text whole, with every byte equal to the first.
    EXPECT_EQ(text, std::string(text.size(), text[0]));
}

} // namespace
