/*
 * Tests the application's path helpers: how the data folder is built from an XDG data value and a
 * home folder, that folders appear only when asked for, where recordings go by default, how the
 * version string falls back, and how a named resource is found first among embedded files and then
 * in a share folder beside the executable. The data-folder test expects dataDir() under the
 * TestDataHome root, so wiping and recreating it touches only that scratch root.
 */
#include "SarvondelStudio/foundation/AppPaths.h"
#include "TestDataHome.h"

#include <QCoreApplication>
#include <QFile>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace dorv;

// A trailing slash on either input is dropped; an unset, empty or relative XDG value falls back to
// home plus "/.local/share"; and a home of "/" gives "/.local/share/Dorv" with no doubled slash.
TEST(AppPaths, DataFolderFollowsTheXdgRule) {
    struct Case {
        const char *xdg;
        const char *home;
        std::string expected;
    };
    const Case cases[] = {
        {"/srv/data", "/home/ana", "/srv/data/Dorv"},
        {"/srv/data/", "/home/ana", "/srv/data/Dorv"},
        {nullptr, "/home/ana", "/home/ana/.local/share/Dorv"},
        {"", "/home/ana/", "/home/ana/.local/share/Dorv"},
        {"relative/data", "/home/ana", "/home/ana/.local/share/Dorv"},
        {nullptr, "/", "/.local/share/Dorv"},
    };
    // The message names the XDG value, or "(unset)" for nullptr, because streaming a null char
    // pointer is undefined.
    for (const auto &c : cases)
        EXPECT_EQ(AppPaths::dataDirFrom(c.xdg, c.home), c.expected) << (c.xdg ? c.xdg : "(unset)");
}

TEST(AppPaths, EnsureCreatedMakesTheDataFolderWithLogsAndThumbs) {
    EXPECT_EQ(AppPaths::dataDir(), test::DataHomeEnvironment::root() + "/Dorv");
    std::error_code ignored;
    // The folder is wiped first so the next check proves that dataDir() itself creates nothing;
    // the error_code overload keeps a failed removal from throwing.
    fs::remove_all(AppPaths::dataDir(), ignored);
    EXPECT_FALSE(fs::exists(AppPaths::dataDir())); // asking for the path creates nothing

    AppPaths::ensureCreated();
    AppPaths::ensureCreated(); // existing folders are fine

    EXPECT_TRUE(fs::is_directory(AppPaths::dataDir() + "/logs"));
    EXPECT_TRUE(fs::is_directory(AppPaths::dataDir() + "/thumbs"));
}

TEST(AppPaths, RecordingsGoToTheVideosFolderUnderTheProductName) {
    fs::path folder = AppPaths::defaultRecordFolder();
    EXPECT_EQ(folder.filename(), "Sarvondel Studio");
    EXPECT_TRUE(folder.is_absolute());
}

// The saved version is restored at the end so later tests see the application's own value.
TEST(AppPaths, VersionFallsBackWhenTheApplicationHasNone) {
    QString saved = QCoreApplication::applicationVersion();
    QCoreApplication::setApplicationVersion("2.4.1");
    EXPECT_EQ(AppPaths::appVersion(), "2.4.1");
    QCoreApplication::setApplicationVersion(QString());
    EXPECT_EQ(AppPaths::appVersion(), "0.0.0");
    QCoreApplication::setApplicationVersion(saved);
}

// "probe.txt" must be embedded with content that trims to "probe"; an unknown name and an empty
// name both give no value.
TEST(AppPaths, FindsEmbeddedAndInstalledResources) {
    auto embedded = AppPaths::resource("probe.txt");
    ASSERT_TRUE(embedded.has_value());
    QFile file(QString::fromStdString(*embedded));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll().trimmed(), "probe");

    EXPECT_FALSE(AppPaths::resource("missing.png").has_value());
    EXPECT_FALSE(AppPaths::resource("").has_value());

    // The installed lookup is tested by creating applicationDir/../share/SarvondelStudio with a
    // probe file; fs::equivalent compares the files themselves, so the ".." in either spelling
    // does not matter.
    fs::path share =
        fs::path(QCoreApplication::applicationDirPath().toStdString()) / ".." / "share" / "SarvondelStudio";
    fs::create_directories(share);
    std::ofstream(share / "installed-probe.txt") << "x";
    auto installed = AppPaths::resource("installed-probe.txt");
    ASSERT_TRUE(installed.has_value());
    EXPECT_TRUE(fs::equivalent(*installed, share / "installed-probe.txt"));
    std::error_code ignored;
    fs::remove(share / "installed-probe.txt", ignored);
    fs::remove(share, ignored);
    fs::remove(share.parent_path(), ignored); // only when nothing else lives there
}
