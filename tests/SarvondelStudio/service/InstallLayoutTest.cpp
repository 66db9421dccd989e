// The install step: one relocatable folder that updates may replace, with what a Linux desktop reads.
#include "core/ProcessRun.h"
#include "core/TempDir.h"

#include "SarvondelStudio/service/UpdateService.h"

#include <QImage>
#include <gtest/gtest.h>

#include <filesystem>

using namespace dorv;
namespace fs = std::filesystem;

namespace {

TEST(InstallLayout, TheInstallStepMakesARelocatableFolderWithValidDesktopFiles) {
    if (!fs::exists(fs::path(DORV_BUILD_DIR) / "bin" / "SarvondelStudio"))
        GTEST_SKIP() << "this build has no program";
    for (const char *tool : {"desktop-file-validate", "appstreamcli", "xmllint", "ldd"})
        ASSERT_TRUE(test::haveProgram(tool)) << tool;
    test::TempDir dir;
    // A folder name with a blank and a quote, as a user may choose.
    fs::path root = dir.path() / "Meus \"apps\" $HOME" / "SarvondelStudio";
    auto installed = test::runProcess({DORV_CMAKE, "--install", DORV_BUILD_DIR, "--prefix", root.string()});
    ASSERT_EQ(installed.exitCode, 0) << installed.out << installed.err;

    EXPECT_TRUE(fs::is_regular_file(root / UpdateService::folderMarker));
    // The program finds its library in the folder, wherever the folder is.
    auto libraries = test::runProcess({"ldd", (root / "bin" / "SarvondelStudio").string()});
    EXPECT_NE(libraries.out.find((root / "bin" / ".." / "lib" / "libDorvCore.so").string()), std::string::npos)
        << libraries.out;

    const std::string id = "com.sarvondel.Studio";
    fs::path desktop = root / "share" / "applications" / (id + ".desktop");
    auto validDesktop = test::runProcess({"desktop-file-validate", desktop.string()});
    EXPECT_EQ(validDesktop.exitCode, 0) << validDesktop.out << validDesktop.err;
    std::string entry = test::readFile(desktop);
    EXPECT_NE(entry.find("\nExec=\"" + dir.path().string() +
                         "/Meus \\\\\"apps\\\\\" \\\\$HOME/SarvondelStudio/bin/SarvondelStudio\" %F\n"),
              std::string::npos)
        << entry;
    EXPECT_NE(entry.find("\nMimeType=application/x-sarvondel-project;\n"), std::string::npos);
    EXPECT_NE(entry.find("\nIcon=" + id + "\n"), std::string::npos);

    auto validMetadata = test::runProcess(
        {"appstreamcli", "validate", "--no-net", (root / "share" / "metainfo" / (id + ".metainfo.xml")).string()});
    EXPECT_EQ(validMetadata.exitCode, 0) << validMetadata.out << validMetadata.err;

    fs::path mime = root / "share" / "mime" / "packages" / (id + ".xml");
    auto validMime = test::runProcess({"xmllint", "--noout", mime.string()});
    EXPECT_EQ(validMime.exitCode, 0) << validMime.err;
    std::string types = test::readFile(mime);
    EXPECT_NE(types.find("<glob pattern=\"*.dorv\"/>"), std::string::npos);
    EXPECT_NE(types.find("<glob pattern=\"*.telas3d\"/>"), std::string::npos);

    for (int size : {48, 128, 256}) {
        std::string sized = std::to_string(size);
        QImage icon(QString::fromStdString(
            (root / "share" / "icons" / "hicolor" / (sized + "x" + sized) / "apps" / (id + ".png")).string()));
        EXPECT_EQ(icon.size(), QSize(size, size)) << size;
    }
    fs::path svg = root / "share" / "icons" / "hicolor" / "scalable" / "apps" / (id + ".svg");
    auto validSvg = test::runProcess({"xmllint", "--noout", svg.string()});
    EXPECT_EQ(validSvg.exitCode, 0) << validSvg.err;
    EXPECT_NE(test::readFile(svg).find("<svg "), std::string::npos);
}

} // namespace
