/*
 * Checks PathUtil's string helpers on slash-separated paths: the relative path from a folder to a
 * target, file names with and without extension, joining, parent folders, and absolute paths built
 * from the home folder or the working directory. Most cases are table-driven, and each failure
 * prints the inputs that caused it.
 */
#include "DorvCore/model/PathUtil.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <optional>
#include <string>

using namespace dorv;

// relative gives nullopt when the target is not absolute, whether a bare relative path or a
// drive-letter path. It normalises both sides first: a trailing slash on the folder, and "." and
// ".." segments. Example: from a folder three levels deep to /Volumes/Media/a.mov, the result
// climbs three levels, so three "../" come before the target.
TEST(PathUtil, RelativeWalksUpAndDownFromTheFolder) {
    struct Case {
        const char *folder, *path;
        std::optional<std::string> expected;
    } cases[] = {
        {"/Users/ana/Shows", "/Users/ana/Shows/media/a.mov", "media/a.mov"},
        {"/Users/ana/Shows", "/Users/ana/Clips/b.mov", "../Clips/b.mov"},
        {"/Users/ana/Shows", "/Users/ana/Shows", "."},
        {"/Users/ana/Shows/", "/Users/ana", ".."},
        {"/Users/ana/Shows", "/Volumes/Media/a.mov", "../../../Volumes/Media/a.mov"},
        {"/Users/ana/Shows", "/Users/ana/Shows/./x/../a.mov", "a.mov"},
        {"/Users/ana/Shows", "C:\\Shows\\a.mov", std::nullopt},
        {"/Users/ana/Shows", "media/a.mov", std::nullopt},
        {"/", "/a/b", "a/b"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PathUtil::relative(c.folder, c.path), c.expected) << c.folder << " -> " << c.path;
}

TEST(PathUtil, RelativeExpandsTheHomeFolder) {
    // The home folder is standardised the same way as the other paths, so "~/" in the target is
    // compared against the same prefix.
    std::string home = PathUtil::standardize(PathUtil::homeFolder());
    EXPECT_EQ(PathUtil::relative(home, "~/Shows/a.mov"), "Shows/a.mov");
}

TEST(PathUtil, NamesTakeBackslashesAsSeparators) {
    struct Case {
        const char *path, *name, *bare;
    } cases[] = {
        {"C:\\Shows\\abertura.mov", "abertura.mov", "abertura"},
        {"/a/b/clip.final.mov", "clip.final.mov", "clip.final"},
        {"/a/b/pasta/", "pasta", "pasta"},
        {"semextensao", "semextensao", "semextensao"},
        {"/", "/", "/"},
    };
    // Backslashes count as separators here too. A trailing slash is ignored, only the last dot
    // starts the extension, and the root "/" is its own name.
    for (const auto &c : cases) {
        EXPECT_EQ(PathUtil::fileName(c.path), c.name) << c.path;
        EXPECT_EQ(PathUtil::fileNameWithoutExtension(c.path), c.bare) << c.path;
    }
}

TEST(PathUtil, CombineDirectoryAndFullPathStandardise) {
    EXPECT_EQ(PathUtil::combine("/Users/ana/Shows", "media\\a.mov"), "/Users/ana/Shows/media/a.mov");
    EXPECT_EQ(PathUtil::combine("/Users/ana/Shows", "/Volumes/x/a.mov"), "/Volumes/x/a.mov");
    EXPECT_EQ(PathUtil::combine("/Users/ana/Shows/", "../Clips/./b.mov"), "/Users/ana/Clips/b.mov");
    EXPECT_EQ(PathUtil::directory("/Users/ana/Shows/a.mov"), "/Users/ana/Shows");
    EXPECT_EQ(PathUtil::directory("/a.mov"), "/");
    // Going above the root with ".." stays at the root instead of failing.
    EXPECT_EQ(PathUtil::standardize("/../../x"), "/x");
    std::string home = PathUtil::standardize(PathUtil::homeFolder());
    // When home is the root itself, joining "/" and "/Clips" would double the slash, so the prefix
    // becomes empty.
    EXPECT_EQ(PathUtil::fullPath("~/Shows/../Clips"), (home == "/" ? "" : home) + "/Clips");
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // A relative argument resolves against the process's current working directory; if getcwd
    // returns null the test stops here.
    EXPECT_EQ(PathUtil::fullPath("sub/./a.mov"), PathUtil::standardize(std::string(cwd) + "/sub/a.mov"));
}
