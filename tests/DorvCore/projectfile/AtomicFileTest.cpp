/*
 * Checks AtomicFile::write, which replaces a file with new text so that an observer sees either
 * the old content or the new one in full. The tests check that an existing file's permission bits
 * are kept, that a new file takes the mode given, that a failed write leaves the old file as it
 * was with no stray entries, and that a process killed mid-write never leaves a partial file.
 */
#include "DorvCore/projectfile/AtomicFile.h"

#include "core/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

using namespace dorv;

namespace {

mode_t modeOf(const std::filesystem::path &path) {
    struct stat info;
    EXPECT_EQ(stat(path.c_str(), &info), 0);
    // Masks off the file type so only the permission bits are compared.
    return info.st_mode & 07777;
}

std::size_t entriesIn(const std::filesystem::path &folder) {
    return std::size_t(
        std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()));
}

TEST(AtomicFile, ReplacesTheFileKeepingItsPermissionsAndLeavesNoTemporary) {
    test::TempDir dir;
    auto path = dir.write("p.dorv", "old");
    chmod(path.c_str(), 0640);
    AtomicFile::write(path, "new text");
    EXPECT_EQ(test::readFile(path), "new text");
    EXPECT_EQ(modeOf(path), 0640u);
    AtomicFile::write(dir.file("secret.json"), "{}", 0600);
    EXPECT_EQ(modeOf(dir.file("secret.json")), 0600u);
    // Two entries, the replaced file and the new one, show that no temporary file was left in the
    // folder.
    EXPECT_EQ(entriesIn(dir.path()), 2u);
}

TEST(AtomicFile, AFailedWriteLeavesThePreviousFile) {
    test::TempDir dir;
    auto path = dir.write("p.dorv", "old");
    EXPECT_THROW(AtomicFile::write(dir.file("missing/p.dorv"), "x"), std::system_error);
    // A destination that cannot be replaced (a non-empty folder) keeps everything as it was.
    std::filesystem::create_directory(dir.file("folder"));
    dir.write("folder/inside", "x");
    // Renaming over a non-empty folder fails, and the error must come out as std::system_error.
    EXPECT_THROW(AtomicFile::write(dir.file("folder"), "new"), std::system_error);
    EXPECT_EQ(test::readFile(path), "old");
    // Only p.dorv and the folder remain, so neither failure left a temporary behind.
    EXPECT_EQ(entriesIn(dir.path()), 2u);
}

TEST(AtomicFile, AKilledWriterLeavesTheOldOrTheNewFileWhole) {
    test::TempDir dir;
    // Texts of 1 MiB make the write take long enough for a kill to land in the middle of it.
    const std::string oldText(1 << 20, 'a'), newText(1 << 20, 'b');
    auto path = dir.write("p.dorv", oldText);
    for (int attempt = 0; attempt < 20; ++attempt) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child writes until it is killed, with old or new text by attempt, so each kill
            // interrupts a different write.
            for (;;)
                AtomicFile::write(path, attempt % 2 ? oldText : newText);
        }
        // The delay grows with each attempt so the kills land at different points in the write.
        usleep(useconds_t(2000 + attempt * 500));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        std::string text = test::readFile(path);
        EXPECT_TRUE(text == oldText || text == newText) << "attempt " << attempt;
    }
}

} // namespace
