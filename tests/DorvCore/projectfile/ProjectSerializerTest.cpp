#include "DorvCore/projectfile/ProjectSerializer.h"

#include "DorvCore/model/PathUtil.h"

#include <gtest/gtest.h>

#include <set>

using namespace dorv;

namespace {

// An existence check that knows only the given paths.
ProjectSerializer::FileExists existing(std::set<std::string> paths) {
    return [paths = std::move(paths)](const std::string &path) { return paths.count(path) > 0; };
}

TEST(ProjectSerializerPaths, WindowsAbsolutePathsAreDriveLettersAndShares) {
    struct Case {
        const char *path;
        bool windows;
    };
    const Case cases[] = {
        {"C:\\Eventos\\a.mp4", true},
        {"d:/x.mov", true},
        {"\xC3\xA9:\\x", true}, // any letter, not only A to Z
        {"\\\\server\\share\\x", true},
        {"C:", true},
        {"1:\\x", false},
        {"/Users/a/x.mov", false},
        {"Media\\x.mov", false},
        {"C", false},
        {"", false},
        {"\\x", false},
        {"ab:\\x", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ProjectSerializer::isWindowsAbsolute(c.path), c.windows) << c.path;
}

TEST(ProjectSerializerPaths, ProjectFolderIsTheStandardisedParent) {
    EXPECT_EQ(ProjectSerializer::projectFolder(std::nullopt), std::nullopt);
    EXPECT_EQ(ProjectSerializer::projectFolder("/Users/a/Shows/P/../P/show.dorv"), "/Users/a/Shows/P");
    EXPECT_EQ(ProjectSerializer::projectFolder("~/show.dorv"), PathUtil::standardize(PathUtil::homeFolder()));
}

TEST(ProjectSerializerPaths, ResolvePathTriesRelativeThenAbsoluteThenTheFileNameBesideTheProject) {
    const std::string folder = "/Volumes/D/P";
    struct Case {
        const char *what;
        std::optional<std::string> folder;
        std::string absolute;
        std::optional<std::string> relative;
        std::set<std::string> files;
        std::string expected;
    };
    const Case cases[] = {
        {"moved project",
         folder,
         "/Users/a/Shows/P/Media/x.mov",
         "Media/x.mov",
         {"/Volumes/D/P/Media/x.mov"},
         "/Volumes/D/P/Media/x.mov"},
        {"relative wins over absolute",
         folder,
         "/old/x.mov",
         "Media/x.mov",
         {"/old/x.mov", "/Volumes/D/P/Media/x.mov"},
         "/Volumes/D/P/Media/x.mov"},
        {"climbing relative",
         folder,
         "/a/Clips/x.mov",
         "../Clips/x.mov",
         {"/Volumes/D/Clips/x.mov"},
         "/Volumes/D/Clips/x.mov"},
        {"backslashes in relative",
         folder,
         "C:\\P\\Media\\x.mov",
         "Media\\x.mov",
         {"/Volumes/D/P/Media/x.mov"},
         "/Volumes/D/P/Media/x.mov"},
        {"absolute relative text", folder, "/gone/x.mov", "/elsewhere/x.mov", {"/elsewhere/x.mov"}, "/elsewhere/x.mov"},
        {"windows relative ignored", folder, "/gone/x.mov", "D:\\x.mov", {"/Volumes/D/P/D:/x.mov"}, "/gone/x.mov"},
        {"absolute exists", folder, "/Users/a/x.mov", std::nullopt, {"/Users/a/x.mov"}, "/Users/a/x.mov"},
        {"windows path beside the project",
         folder,
         "C:\\Eventos\\abertura.mp4",
         std::nullopt,
         {"/Volumes/D/P/abertura.mp4"},
         "/Volumes/D/P/abertura.mp4"},
        {"windows path nowhere", folder, "C:\\Eventos\\abertura.mp4", std::nullopt, {}, "C:\\Eventos\\abertura.mp4"},
        {"nothing exists", folder, "/Users/a/x.mov", "x.mov", {}, "/Users/a/x.mov"},
        {"no folder: relative ignored", std::nullopt, "/Users/a/x.mov", "x.mov", {"x.mov"}, "/Users/a/x.mov"},
        // A path without a file name must not resolve to the project folder itself.
        {"empty path", folder, "", std::nullopt, {"/Volumes/D/P"}, ""},
        {"root path", folder, "/", std::nullopt, {"/Volumes/D/P", "/"}, "/"},
        {"drive root", folder, "C:\\", std::nullopt, {"/Volumes/D/P"}, "C:\\"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ProjectSerializer::resolvePath(c.folder, c.absolute, c.relative, existing(c.files)), c.expected)
            << c.what;
}

} // namespace
