/*
 * Checks InputPaths. naturalLess orders names the way a file browser does, and expand turns
 * dropped paths into a flat list of media files chosen by a filter. The folder test shows that
 * links to folders, loops, special files, non-media files and missing paths all drop out.
 */
#include "SarvondelStudio/medialist/InputPaths.h"

#include "core/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>

using namespace dorv;
namespace fs = std::filesystem;

namespace {

bool media(const std::string &path) {
    auto ext = fs::path(path).extension().string();
    // Each byte goes to tolower as an unsigned char, so bytes above 127 never arrive as negatives.
    // Lower-casing the extension is what lets CLIP.MP4 pass.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext == ".mp4" || ext == ".mov" || ext == ".png";
}

std::vector<std::string> names(const std::vector<std::string> &paths) {
    std::vector<std::string> out;
    for (const auto &path : paths)
        out.push_back(fs::path(path).filename().string());
    return out;
}

TEST(InputPaths, NaturalOrder) {
    struct Case {
        const char *a, *b;
        bool less;
    };
    // Digit runs compare by value (2 before 10, 007 before 8), and abc before ABD shows that case
    // is ignored. A prefix sorts first. Runs too long for a 64-bit integer still compare
    // correctly.
    const Case cases[] = {
        {"clip2.mp4", "clip10.mp4", true},
        {"clip10.mp4", "clip2.mp4", false},
        {"Clip1", "clip2", true},
        {"abc", "ABD", true},
        {"b", "A", false},
        {"x007", "x8", true},
        {"x10", "x007", false},
        {"img9", "img10a", true},
        {"a", "a1", true},
        {"Ábaco2", "ábaco10", true},
        {"99999999999999999999", "100000000000000000000", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(InputPaths::naturalLess(c.a, c.b), c.less) << c.a << " < " << c.b;
    std::vector<std::string> list{"b10.mp4", "B2.mp4", "a.mp4", "b1.mp4"};
    std::sort(list.begin(), list.end(), InputPaths::naturalLess);
    EXPECT_EQ(list, (std::vector<std::string>{"a.mp4", "b1.mp4", "B2.mp4", "b10.mp4"}));
}

TEST(InputPaths, FoldersAreWalkedInBrowserOrderWithoutLinkedFoldersOrLoops) {
    test::TempDir dir;
    fs::path show = dir.path() / "show";
    fs::create_directories(show / "more");
    fs::create_directories(show / "extra.mov");
    for (auto name : {"b10.mp4", "b2.mp4", "notes.txt", "CLIP.MP4", "more/inside.mp4", "extra.mov/deep.png"})
        dir.write("show/" + std::string(name), "x");
    fs::create_directory_symlink(show, show / "x.mov");          // a loop back to the folder
    fs::create_directory_symlink(show / "more", show / "y.mov"); // a linked folder
    fs::create_symlink(show / "b2.mp4", show / "z.mp4");         // a linked file is a file
    // A special file with a media name, which must not appear in the result.
    ASSERT_EQ(::mkfifo((show / "pipe.mp4").c_str(), 0600), 0);   // never opened

    auto found = InputPaths::expand({show.string(), (dir.path() / "missing.mp4").string(),
                                     (show / "notes.txt").string(), (show / "b2.mp4").string()},
                                    media);
    // The folder's entries come first, in natural order, with deep.png taken from the folder named
    // extra.mov. Nothing comes from more or from the two folder links. missing.mp4 and notes.txt
    // drop out, and b2.mp4, given by itself, appears again after the walk.
    EXPECT_EQ(names(found), (std::vector<std::string>{"b2.mp4", "b10.mp4", "CLIP.MP4", "deep.png", "z.mp4", "b2.mp4"}));
    EXPECT_EQ(found.front(), (show / "b2.mp4").string());

    // The same folder handed over twice, once through a link, is walked once.
    fs::create_directory_symlink(show, dir.path() / "alias");
    auto twice = InputPaths::expand({(dir.path() / "alias").string(), show.string()}, media);
    // Five entries: b2, b10, CLIP, deep and z, which is one walk's worth.
    EXPECT_EQ(twice.size(), 5u);
}

} // namespace
