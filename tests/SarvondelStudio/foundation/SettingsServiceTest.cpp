/*
 * Tests SettingsService, which loads AppSettings from a JSON file and saves it back. load reads
 * each known key on its own, keeps defaults for missing or unusable values and reports through an
 * optional notice when a damaged file was moved aside to ".bad". save writes every key in one
 * fixed order with CRLF line ends and owner-only permissions, and returns an error text only on
 * failure. The default path lies in the data folder, and addRecent keeps the recent-projects list
 * together with the last project path.
 */
#include "SarvondelStudio/foundation/SettingsService.h"
#include "SarvondelStudio/foundation/AppPaths.h"
#include "TestDataHome.h"
#include "core/RequiredTool.h"
#include "core/TempDir.h"

#include "DorvCore/json/DotNetJson.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cmath>
#include <filesystem>

namespace fs = std::filesystem;
using namespace dorv;

namespace {

// The order save writes keys in, whatever order the loaded file had.
const std::vector<std::string> keyOrder{"LastProjectPath",
                                        "RecentProjects",
                                        "Defaults",
                                        "MainWindowWidth",
                                        "MainWindowHeight",
                                        "MainWindowMaximized",
                                        "ShowDeckBars",
                                        "VerboseLogging",
                                        "CheckForUpdates",
                                        "ShowRecordWarning",
                                        "AutoSave",
                                        "AutoSaveMinutes",
                                        "Shortcuts",
                                        "PanelDock",
                                        "PanelHeight",
                                        "PanelWidth",
                                        "ApiEnabled",
                                        "ApiHttpPort",
                                        "ApiTcpPort",
                                        "ApiListenOnNetwork",
                                        "ApiPassword",
                                        "Encoding",
                                        "Sync",
                                        "OscEnabled",
                                        "OscPort",
                                        "OscFeedbackHost",
                                        "OscFeedbackPort",
                                        "CompositionClickFires",
                                        "CompositionCellSize",
                                        "CompositionWarmClips",
                                        "CompositionWaitFirstFrame",
                                        "CompositionLazyRuntimes",
                                        "CompositionRestoreOnAir",
                                        "SyncFineCorrection",
                                        "NdiFailover",
                                        "GpuEncoderScale",
                                        "EditorCenterOrigin",
                                        "ShowClipTime",
                                        "ClipTimeElapsed",
                                        "ClipTimeSource",
                                        "SoloOutputDevice",
                                        "SoloVolume",
                                        "Preview3D",
                                        "Program3D",
                                        "Led3DPerson",
                                        "ServiceHost",
                                        "ServiceFallbackHost"};

// Comparing with keyOrder relies on items() giving the keys in the file's own order.
std::vector<std::string> keysOf(const std::string &text) {
    std::vector<std::string> keys;
    Json root = DotNetJson::parse(text);
    for (const auto &[key, value] : root.items())
        keys.push_back(key);
    return keys;
}

// Removes every copy of the key from a copy of the list.
std::vector<std::string> without(std::vector<std::string> keys, const std::string &key) {
    std::erase(keys, key);
    return keys;
}

// Writes the text as settings.json in the temporary folder, then loads it.
AppSettings loadText(const test::TempDir &dir, const std::string &text) {
    return SettingsService::load(dir.write("settings.json", text).string());
}

} // namespace

TEST(SettingsService, EmptyObjectLoadsDefaultsAndSavesEveryKey) {
    test::TempDir dir;
    std::string notice;
    // An empty object is a valid file: every value takes its default and no notice is given.
    AppSettings s = SettingsService::load(dir.write("settings.json", "{}").string(), &notice);
    EXPECT_TRUE(notice.empty());
    EXPECT_EQ(s.mainWindowWidth, 1500);
    EXPECT_TRUE(s.mainWindowMaximized);
    EXPECT_EQ(s.panelDock, "Bottom");
    EXPECT_EQ(s.apiHttpPort, 8088);
    EXPECT_EQ(s.compositionCellSize, "M");
    EXPECT_FALSE(s.shortcuts.has_value());
    EXPECT_FALSE(s.lastProjectPath.has_value());
    // The Defaults and Encoding sections exist even when the file has none.
    ASSERT_TRUE(s.defaults && s.encoding);

    std::string file = dir.file("saved.json").string();
    ASSERT_FALSE(SettingsService::save(s, file).has_value());
    std::string text = test::readFile(file);
    // The clip clock's default source is the key's absence; the other optional texts are written as null.
    EXPECT_EQ(keysOf(text), without(without(keyOrder, "Shortcuts"), "ClipTimeSource"));
    Json root = DotNetJson::parse(text);
    for (const char *key : {"LastProjectPath", "ApiPassword", "OscFeedbackHost", "SoloOutputDevice"})
        EXPECT_TRUE(root[key].is_null()) << key;
    EXPECT_NE(text.find("\r\n  \"MainWindowWidth\": 1500,\r\n"), std::string::npos); // CRLF, two blanks, no fraction
    EXPECT_TRUE(root["Sync"].is_object());

    // Only the permission bits are compared: read and write for the owner, nothing for anyone
    // else.
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u); // may hold stream keys
}

TEST(SettingsService, ReadsEachKeyTolerantly) {
    test::TempDir dir;
    // Numbers written as text are taken, while text "true" and the number 0 are not taken as
    // booleans and leave the defaults.
    AppSettings s = loadText(dir, R"({
        "MainWindowWidth": "1280", "ShowDeckBars": 0, "ApiHttpPort": 9000.7, "ApiTcpPort": "9100",
        "RecentProjects": ["a", 3], "PanelDock": 5, "LastProjectPath": 7, "VerboseLogging": "true",
        "Shortcuts": {"play": "Space", "stop": "Ctrl+."}, "SoloVolume": "NaN", "mainwindowheight": 10,
        "OscFeedbackHost": "10.0.0.9", "CompositionCellSize": null, "Unknown": [1, 2], "AutoSaveMinutes": -3
    })");
    EXPECT_EQ(s.mainWindowWidth, 1280);
    EXPECT_TRUE(s.showDeckBars);
    // 9000.7 is cut to 9000, not rounded up.
    EXPECT_EQ(s.apiHttpPort, 9000);
    EXPECT_EQ(s.apiTcpPort, 9100);
    // One non-text entry rejects the whole list, leaving it empty.
    EXPECT_TRUE(s.recentProjects.empty());
    EXPECT_EQ(s.panelDock, "Bottom");
    EXPECT_FALSE(s.lastProjectPath.has_value());
    EXPECT_FALSE(s.verboseLogging);
    EXPECT_EQ(s.shortcuts, (std::map<std::string, std::string>{{"play", "Space"}, {"stop", "Ctrl+."}}));
    // The text "NaN" is read as a not-a-number value for a double.
    EXPECT_TRUE(std::isnan(s.soloVolume));
    EXPECT_EQ(s.mainWindowHeight, 900); // keys match with their letter case only
    EXPECT_EQ(s.oscFeedbackHost, "10.0.0.9");
    // A null value leaves the default.
    EXPECT_EQ(s.compositionCellSize, "M");
    EXPECT_EQ(s.autoSaveMinutes, -3); // taken as written: users clamp
    // One non-text value inside Shortcuts rejects the whole map.
    EXPECT_EQ(loadText(dir, R"({"Shortcuts": {"play": 1}})").shortcuts, std::nullopt);
    EXPECT_EQ(loadText(dir, R"({"RecentProjects": ["b", "a"]})").recentProjects, (std::vector<std::string>{"b", "a"}));
}

TEST(SettingsService, AnUnreadableSectionFallsBackAlone) {
    test::TempDir dir;
    // Sections of the wrong type fall back to their defaults without stopping the other keys being
    // read.
    AppSettings s = loadText(dir, R"({"Sync": 5, "Defaults": "x", "Encoding": [], "OscPort": 7100,
                                      "ShowClipTime": false})");
    // Sync is held as JSON text, empty object by default.
    EXPECT_EQ(s.sync, "{}");
    ASSERT_TRUE(s.defaults);
    EXPECT_FALSE(s.defaults->gridView);
    ASSERT_TRUE(s.encoding);
    EXPECT_EQ(s.encoding->fps, 30);
    EXPECT_EQ(s.oscPort, 7100);
    EXPECT_FALSE(s.showClipTime);

    // The sync section is carried through a load and a save as it was.
    AppSettings withSync = loadText(dir, R"({"Sync": {"Role": "Master", "Port": 5960}})");
    std::string file = dir.file("out.json").string();
    ASSERT_FALSE(SettingsService::save(withSync, file).has_value());
    Json saved = DotNetJson::parse(test::readFile(file));
    EXPECT_EQ(saved["Sync"]["Role"], "Master");
    EXPECT_EQ(saved["Sync"]["Port"], 5960);
}

TEST(SettingsService, SavedSettingsReadBackTheSame) {
    test::TempDir dir;
    AppSettings s;
    s.lastProjectPath = "/shows/culto.dorv";
    s.recentProjects = {"/shows/culto.dorv", "/shows/ensaio.dorv"};
    s.defaults->gridView = true;
    // A fractional width must survive the round trip.
    s.mainWindowWidth = 1280.5;
    s.mainWindowMaximized = false;
    s.shortcuts = std::map<std::string, std::string>{{"cut", "Ctrl+K"}};
    s.panelDock = "Left";
    s.encoding->fps = 60;
    s.encoding->recordFolder = "/gravações";
    s.oscFeedbackHost = "192.168.0.10";
    s.compositionWarmClips = 12;
    s.soloVolume = 0.25;
    s.led3DPerson = false;
    s.clipTimeSource = "Program";

    // Number texts never follow the process locale.
    const char *saved = std::setlocale(LC_NUMERIC, nullptr);
    std::string previous = saved ? saved : "C";
    // A Brazilian locale uses a comma as the decimal mark, which would turn 1280.5 into 1280,5 if
    // formatting followed the locale.
    bool brazilian = std::setlocale(LC_NUMERIC, "pt_BR.UTF-8") != nullptr;
    std::string file = dir.file("settings.json").string();
    auto error = SettingsService::save(s, file);
    // The locale is restored before any assertion, so a failure leaves the process as it was.
    std::setlocale(LC_NUMERIC, previous.c_str());
    ASSERT_FALSE(error.has_value()) << *error;
    std::string text = test::readFile(file);
    // Where that locale is not installed, the text check is skipped and reported as such.
    if (test::toolAvailable(brazilian, "the pt_BR.UTF-8 locale")) {
        EXPECT_NE(text.find("\"MainWindowWidth\": 1280.5"), std::string::npos);
    }
    // With Shortcuts and ClipTimeSource set, every key is written.
    EXPECT_EQ(keysOf(text), keyOrder);

    AppSettings back = SettingsService::load(file);
    EXPECT_EQ(back.lastProjectPath, s.lastProjectPath);
    EXPECT_EQ(back.recentProjects, s.recentProjects);
    EXPECT_TRUE(back.defaults->gridView);
    EXPECT_EQ(back.mainWindowWidth, 1280.5);
    EXPECT_FALSE(back.mainWindowMaximized);
    EXPECT_EQ(back.shortcuts, s.shortcuts);
    EXPECT_EQ(back.panelDock, "Left");
    EXPECT_EQ(back.encoding->fps, 60);
    EXPECT_EQ(back.encoding->recordFolder, "/gravações");
    EXPECT_EQ(back.oscFeedbackHost, s.oscFeedbackHost);
    EXPECT_EQ(back.compositionWarmClips, 12);
    EXPECT_EQ(back.soloVolume, 0.25);
    EXPECT_FALSE(back.led3DPerson);
    EXPECT_EQ(back.clipTimeSource, "Program");
}

TEST(SettingsService, KeysAreWrittenInTheirOwnOrderWhateverTheFileHad) {
    test::TempDir dir;
    AppSettings s = loadText(
        dir, R"({"Led3DPerson": false, "Shortcuts": {}, "ClipTimeSource": "Layer:2", "LastProjectPath": "/x.dorv"})");
    std::string file = dir.file("settings.json").string();
    ASSERT_FALSE(SettingsService::save(s, file).has_value());
    EXPECT_EQ(keysOf(test::readFile(file)), keyOrder);
}

TEST(SettingsService, DamagedFilesAreKeptAsideBeforeDefaultsAreUsed) {
    struct Case {
        const char *what;
        std::string content;
    };
    // Each file fails to give an object: cut off, an array, empty or null.
    const Case cases[] = {
        {"truncated", R"({"MainWindowWidth": 1280, "RecentProj)"},
        {"not an object", "[1, 2, 3]"},
        {"empty", ""},
        {"null", "null"},
    };
    for (const auto &c : cases) {
        test::TempDir dir;
        std::string file = dir.write("settings.json", c.content).string();
        std::string notice;
        AppSettings s = SettingsService::load(file, &notice);
        EXPECT_EQ(s.mainWindowWidth, 1500) << c.what;
        EXPECT_NE(notice.find("settings.json.bad"), std::string::npos) << c.what;
        // The notice names the ".bad" file, which holds the original bytes.
        EXPECT_EQ(test::readFile(file + ".bad"), c.content) << c.what;

        // Saving over the damaged file writes a complete one and leaves the ".bad" copy alone.
        ASSERT_FALSE(SettingsService::save(s, file).has_value()) << c.what;
        EXPECT_EQ(keysOf(test::readFile(file)), without(without(keyOrder, "Shortcuts"), "ClipTimeSource"))
            << c.what;                                                 // whole again
        EXPECT_EQ(test::readFile(file + ".bad"), c.content) << c.what; // still kept
    }

    test::TempDir empty;
    std::string notice;
    // A missing file is not damage: defaults, no notice and no ".bad" file.
    AppSettings missing = SettingsService::load(empty.file("settings.json").string(), &notice);
    EXPECT_TRUE(notice.empty());
    EXPECT_EQ(missing.apiTcpPort, 8099);
    EXPECT_FALSE(fs::exists(empty.file("settings.json.bad")));
}

TEST(SettingsService, AFailedSaveIsReportedAndLeavesTheOldFile) {
    test::TempDir dir;
    AppSettings s;
    // A folder that cannot hold files: its path runs through a regular file.
    std::string blocked = dir.write("not-a-folder", "x").string() + "/settings.json";
    auto error = SettingsService::save(s, blocked);
    ASSERT_TRUE(error.has_value());
    // The error text begins with a fixed Portuguese message.
    EXPECT_EQ(error->rfind("Não foi possível salvar as configurações", 0), 0u);

    // A read-only folder (only meaningful for an ordinary user: root writes anyway).
    if (::geteuid() != 0) {
        fs::create_directory(dir.file("locked"));
        std::string file = dir.write("locked/settings.json", "{\"OscPort\": 1}").string();
        // Owner read and execute only, so the folder takes no new entries; the save fails and the
        // old file keeps its content.
        fs::permissions(dir.file("locked"), fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_TRUE(SettingsService::save(s, file).has_value());
        // Write access comes back so the temporary folder can be removed.
        fs::permissions(dir.file("locked"), fs::perms::owner_all);
        EXPECT_EQ(test::readFile(file), "{\"OscPort\": 1}");
    }
}

TEST(SettingsService, UsesTheDataFolderByDefault) {
    EXPECT_EQ(SettingsService::path(), AppPaths::dataDir() + "/settings.json");
    std::error_code ignored;
    // Removing the data folder makes save create it.
    fs::remove_all(AppPaths::dataDir(), ignored);
    AppSettings s;
    s.oscPort = 7200;
    ASSERT_FALSE(SettingsService::save(s).has_value()); // makes the folder first
    EXPECT_EQ(SettingsService::load().oscPort, 7200);
}

TEST(SettingsService, AddRecentKeepsTenNewestFirstIgnoringLetterCase) {
    AppSettings s;
    // Each added path goes to the front, so the tenth added is first.
    for (int i = 1; i <= 10; ++i)
        SettingsService::addRecent(s, "/shows/show" + std::to_string(i) + ".dorv");
    EXPECT_EQ(s.recentProjects.front(), "/shows/show10.dorv");
    EXPECT_EQ(s.recentProjects.size(), 10u);

    SettingsService::addRecent(s, "/Shows/SHOW3.dorv"); // same file but for letter case: moves up, new spelling
    EXPECT_EQ(s.recentProjects.size(), 10u);
    EXPECT_EQ(s.recentProjects.front(), "/Shows/SHOW3.dorv");
    // The old spelling is removed rather than kept next to the new one.
    EXPECT_EQ(std::count(s.recentProjects.begin(), s.recentProjects.end(), "/shows/show3.dorv"), 0);
    // addRecent also sets the last project path.
    EXPECT_EQ(s.lastProjectPath, "/Shows/SHOW3.dorv");

    SettingsService::addRecent(s, "/shows/novo.dorv"); // an eleventh: the oldest goes
    EXPECT_EQ(s.recentProjects.size(), 10u);
    EXPECT_EQ(s.recentProjects.front(), "/shows/novo.dorv");
    EXPECT_EQ(std::count(s.recentProjects.begin(), s.recentProjects.end(), "/shows/show1.dorv"), 0);
    // show1 was the oldest and is dropped, which leaves show2 last.
    EXPECT_EQ(s.recentProjects.back(), "/shows/show2.dorv");
}
