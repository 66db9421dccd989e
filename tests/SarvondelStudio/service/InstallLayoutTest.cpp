// The install step: the program's own folder below a prefix that other programs may share, what a Linux
// desktop reads beside it, an update that replaces that folder alone, and the update key of the build.
#include "../app/ProgramHarness.h"
#include "../foundation/TestDataHome.h"
#include "UpdatePackages.h"
#include "UpdateScriptRun.h"

#include "core/ProcessRun.h"
#include "core/TempDir.h"

#include "DorvCore/model/Project.h"
#include "DorvCore/projectfile/ProjectSerializer.h"
#include "SarvondelStudio/foundation/AppPaths.h"
#include "SarvondelStudio/service/InstallRecord.h"
#include "SarvondelStudio/service/UpdateService.h"

#include <QFile>
#include <QImage>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace dorv;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

const std::string id = "com.sarvondel.Studio";

bool haveProgram() {
    return fs::exists(fs::path(DORV_BUILD_DIR) / "bin" / "SarvondelStudio");
}

test::ProcessResult install(const fs::path &prefix) {
    return test::runProcess({DORV_CMAKE, "--install", DORV_BUILD_DIR, "--prefix", prefix.string()});
}

// Marks the program's own folder `own` as version 99.0, newer than any build.
void markNewer(const fs::path &own) {
    std::string marker = test::readFile(own / UpdateService::folderMarker);
    auto version = marker.find("version=");
    ASSERT_NE(version, std::string::npos);
    marker.replace(version, marker.find('\n', version) - version, "version=99.0");
    std::ofstream(own / UpdateService::folderMarker) << marker;
}

// The program installed twice below `dir`: into "prefix", the installed program, and into "stage", whose
// own folder is marked as the newer version an update brings.
struct InstalledPair {
    fs::path prefix, stage, own, fresh;
};
void installPair(const fs::path &dir, InstalledPair &pair) {
    pair.prefix = dir / "prefix";
    pair.stage = dir / "stage";
    for (const auto &root : {pair.prefix, pair.stage}) {
        auto installed = install(root);
        ASSERT_EQ(installed.exitCode, 0) << installed.out << installed.err;
    }
    pair.own = pair.prefix / UpdateService::ownFolder;
    pair.fresh = pair.stage / UpdateService::ownFolder;
    markNewer(pair.fresh);
}

TEST(InstallLayout, TheInstallStepMakesTheProgramsOwnFolderAndValidDesktopFiles) {
    if (!haveProgram())
        GTEST_SKIP() << "this build has no program";
    for (const char *tool : {"desktop-file-validate", "appstreamcli", "xmllint"})
        ASSERT_TRUE(test::haveProgram(tool)) << tool;
    test::TempDir dir;
    // A folder name with a blank and a quote, as a user may choose.
    fs::path root = dir.path() / "Meus \"apps\" $HOME" / "SarvondelStudio";
    auto installed = install(root);
    ASSERT_EQ(installed.exitCode, 0) << installed.out << installed.err;

    // The prefix's bin/ links to the program in its own folder, which holds the marker listing its files.
    fs::path own = root / UpdateService::ownFolder;
    EXPECT_EQ(fs::read_symlink(root / "bin" / "SarvondelStudio"), "../lib/sarvondel-studio/bin/SarvondelStudio");
    auto record = UpdateService::FolderRecord::parse(test::readFile(own / UpdateService::folderMarker));
    ASSERT_TRUE(record);
    EXPECT_EQ(UpdateService::parseVersion(record->version), UpdateService::parseVersion(DORV_APP_VERSION));
    EXPECT_TRUE(record->files.count("bin/SarvondelStudio"));
    EXPECT_TRUE(record->files.count("lib/libDorvCore.so"));
    EXPECT_TRUE(record->files.count(UpdateService::swapHelperPath));
    for (const auto &file : record->files)
        EXPECT_TRUE(fs::exists(fs::symlink_status(own / file))) << file;
    EXPECT_FALSE(fs::exists(root / UpdateService::folderMarker));
    // The program finds its library in its folder, wherever the folder is, also started through the link.
    auto libraries =
        test::runProcess({"/usr/bin/env", "LD_TRACE_LOADED_OBJECTS=1", (root / "bin" / "SarvondelStudio").string()});
    EXPECT_NE(libraries.out.find((own / "bin" / ".." / "lib" / "libDorvCore.so").string()), std::string::npos)
        << libraries.out;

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

// Every file and link below `root`, with its content or target.
std::map<std::string, std::string> contents(const fs::path &root) {
    std::map<std::string, std::string> out;
    for (const auto &entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_symlink())
            out[entry.path().lexically_relative(root).string()] = "->" + fs::read_symlink(entry.path()).string();
        else if (entry.is_regular_file())
            out[entry.path().lexically_relative(root).string()] = test::readFile(entry.path());
    }
    return out;
}

bool waitUntil(const std::function<bool()> &condition) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
}

// The program's path on the Exec line of a desktop entry (quoted, without escapes to undo here).
std::string execProgram(const std::string &entry) {
    auto at = entry.find("\nExec=\"");
    if (at == std::string::npos)
        return {};
    at += 7;
    return entry.substr(at, entry.find('"', at) - at);
}

// Installed into a prefix that holds other programs' files and the data folder (as ~/.local holds
// share/), updated from a package made by the install step elsewhere: only the program's own folder
// changes, and the desktop entry starts the new version.
TEST(InstallLayout, AnUpdateReplacesOnlyTheProgramsOwnFolderInASharedPrefix) {
    if (!haveProgram())
        GTEST_SKIP() << "this build has no program";
    // The test's own data home stands for ~/.local: the data folder lies inside the prefix.
    const fs::path prefix = test::DataHomeEnvironment::root();
    ASSERT_EQ(fs::path(AppPaths::dataDir()).parent_path(), prefix);
    const std::map<std::string, std::string> others = {
        {"bin/other-tool", "#!/bin/sh\n"}, {"share/other-app/notes.txt", "notas"}, {"lib/other/libother.so", "x"}};
    for (const auto &[path, text] : others) {
        fs::create_directories((prefix / path).parent_path());
        std::ofstream(prefix / path) << text;
    }
    auto installed = install(prefix);
    ASSERT_EQ(installed.exitCode, 0) << installed.out << installed.err;
    const fs::path own = prefix / UpdateService::ownFolder;
    const auto shared = contents(prefix / "share");
    const std::string entry = test::readFile(prefix / "share" / "applications" / (id + ".desktop"));
    ASSERT_EQ(execProgram(entry), (prefix / "bin" / "SarvondelStudio").string()) << entry;

    // The package: the own folder of an install elsewhere, as version 99.0 with a program that says so.
    test::TempDir dir;
    test::UpdateKey key;
    const fs::path stage = dir.path() / "stage";
    auto staged = install(stage);
    ASSERT_EQ(staged.exitCode, 0) << staged.out << staged.err;
    const fs::path stagedOwn = stage / UpdateService::ownFolder;
    ASSERT_NO_FATAL_FAILURE(markNewer(stagedOwn));
    const fs::path said = dir.path() / "said";
    std::ofstream(stagedOwn / "bin" / "SarvondelStudio", std::ios::trunc)
        << "#!/bin/sh\necho \"99.0 $0\" >> \"" + said.string() + "\"\n";
    fs::remove_all(UpdateService::updatesFolder());
    fs::create_directories(UpdateService::updatesFolder());
    const std::string package = UpdateService::updatesFolder() + "/SarvondelStudio-linux-99.0.tar.gz";
    auto packed = test::runProcess({"tar", "-czf", package, "-C", (stage / "lib").string(), "sarvondel-studio"});
    ASSERT_EQ(packed.exitCode, 0) << packed.err;
    key.sign(package);

    pid_t running = ::fork();
    if (running == 0) {
        ::execl("/bin/sleep", "sleep", "600", nullptr);
        ::_exit(127);
    }
    // The installed folder's own helper swaps it.
    UpdateService::InstallTarget target{own.string(), running, key.publicHex, nullptr, "99.0", "1.0", {}};
    pid_t script = 0;
    auto failed = UpdateService::launchInstaller(package, target, &script);
    if (failed) {
        ::kill(running, SIGKILL);
        ::waitpid(running, nullptr, 0);
    }
    ASSERT_FALSE(failed) << failed->message;
    ::kill(running, SIGKILL);
    ::waitpid(running, nullptr, 0);
    int status = -1;
    ASSERT_TRUE(waitUntil([&] { return ::waitpid(script, &status, WNOHANG) == script; }));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // The script started the new version.
    EXPECT_TRUE(waitUntil([&] {
        return test::readFile(said) == "99.0 " + (own / "bin" / "SarvondelStudio").string() + "\n";
    })) << test::readFile(said);

    for (const auto &[path, text] : others)
        EXPECT_EQ(test::readFile(prefix / path), text) << path;
    EXPECT_EQ(contents(prefix / "share"), shared);
    EXPECT_EQ(UpdateService::FolderRecord::parse(test::readFile(own / UpdateService::folderMarker))->version, "99.0");
    EXPECT_FALSE(fs::exists(own.string() + ".old"));
    EXPECT_EQ(test::runProcess({"ls", "-A", (prefix / "lib").string()}).out, "other\nsarvondel-studio\n");
    EXPECT_EQ(InstallRecord::settle(), "O Sarvondel Studio foi atualizado para a versão 99.0.");
    // Started from the desktop entry, as a user would: the new version.
    std::string program = execProgram(test::readFile(prefix / "share" / "applications" / (id + ".desktop")));
    EXPECT_EQ(program, (prefix / "bin" / "SarvondelStudio").string());
    fs::remove(said);
    EXPECT_EQ(test::runProcess({program}).exitCode, 0);
    EXPECT_EQ(test::readFile(said), "99.0 " + program + "\n");

    for (const char *made : {"bin", "lib", "share"})
        fs::remove_all(prefix / made);
}

// An installed program whose update is cut halfway through the copy (the script's copy puts the new
// program in place but not its library, then everything is killed at once): the prefix's program still
// finds its library in its own folder, which is the installed version whole, and the next start says
// that the update was not installed.
TEST(InstallLayout, AnUpdateCutHalfwayThroughTheCopyLeavesTheInstalledProgramWholeAndStarting) {
    if (!haveProgram())
        GTEST_SKIP() << "this build has no program";
    test::TempDir dir;
    InstalledPair pair;
    ASSERT_NO_FATAL_FAILURE(installPair(dir.path(), pair));
    const fs::path &prefix = pair.prefix, &own = pair.own, &fresh = pair.fresh;
    const auto before = contents(own);

    QFile resource(":/update/install.sh");
    ASSERT_TRUE(resource.open(QIODevice::ReadOnly));
    const fs::path script = dir.write("install.sh", resource.readAll().toStdString());
    fs::permissions(script, fs::perms(0755));
    test::writeHalfwayCopy(dir.path() / "shims");
    // The app makes the data folder, where the record goes, before it starts the script.
    fs::create_directories(AppPaths::dataDir());
    pid_t gone = ::fork();
    if (gone == 0)
        ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    pid_t run = test::startAlone({script.string(), std::to_string(gone), "1", own.string(), fresh.string(),
                                  (dir.path() / "extract").string(), (own / UpdateService::swapHelperPath).string(),
                                  InstallRecord::recordPath(), "99.0"},
                                 {"PATH=" + (dir.path() / "shims").string() + ":/usr/bin:/bin"});
    ASSERT_GT(run, 0);
    ASSERT_TRUE(test::waitForStop(run));
    test::cut(run);

    // Compared path by path: a program's bytes are too many to print.
    const auto after = contents(own);
    std::vector<std::string> changed;
    for (const auto &[path, content] : before)
        if (!after.count(path) || after.at(path) != content)
            changed.push_back(path);
    for (const auto &[path, content] : after)
        if (!before.count(path))
            changed.push_back(path);
    EXPECT_TRUE(changed.empty()) << testing::PrintToString(changed);
    auto libraries =
        test::runProcess({"/usr/bin/env", "LD_TRACE_LOADED_OBJECTS=1", (prefix / "bin" / "SarvondelStudio").string()});
    EXPECT_EQ(libraries.exitCode, 0) << libraries.err;
    EXPECT_NE(libraries.out.find((own / "bin" / ".." / "lib" / "libDorvCore.so").string()), std::string::npos)
        << libraries.out;
    EXPECT_EQ(libraries.out.find("not found"), std::string::npos) << libraries.out;
    EXPECT_EQ(InstallRecord::settle(), "A atualização para a versão 99.0 foi interrompida antes de terminar e não foi "
                                       "instalada; esta é a versão anterior.");
    EXPECT_EQ(test::runProcess({"ls", "-A", (prefix / "lib").string()}).out, "sarvondel-studio\n");
}

// The processes that run `program` (the very file).
std::vector<pid_t> running(const fs::path &program) {
    std::vector<pid_t> found;
    std::error_code error;
    for (fs::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
        std::error_code unreadable;
        const std::string name = it->path().filename().string();
        if (name.find_first_not_of("0123456789") == std::string::npos &&
            fs::equivalent(it->path() / "exe", program, unreadable) && !unreadable)
            found.push_back(pid_t(std::stol(name)));
    }
    return found;
}

// The installed program started three times, once with a project to open, while an update of its folder is
// being copied: at once each start says on its splash that an update is being installed, the update does
// not take them for other windows and goes through, and once it ends the starts and the update's own
// restart, all released together, make one main window of the new version, with the project open. No
// process is left running from the old folder.
TEST(InstallLayout, StartsDuringAnUpdateSaySoAndOpenTheNewVersionAsOneWindow) {
    if (!haveProgram())
        GTEST_SKIP() << "this build has no program";
    test::ProgramHarness screen;
    ASSERT_TRUE(screen.displayReady()) << "no private X server";
    test::TempDir dir;
    InstalledPair pair;
    ASSERT_NO_FATAL_FAILURE(installPair(dir.path(), pair));
    const fs::path &prefix = pair.prefix, &own = pair.own, &fresh = pair.fresh;
    Project show;
    show.name = "Culto";
    const std::string project = (dir.path() / "Culto.dorv").string();
    ProjectSerializer::save(show, project);

    // The update as the program starts it, in the program's data folder, its copy stopped once done.
    QFile resource(":/update/install.sh");
    ASSERT_TRUE(resource.open(QIODevice::ReadOnly));
    const fs::path script = dir.write("install.sh", resource.readAll().toStdString());
    fs::permissions(script, fs::perms(0755));
    const fs::path shims = dir.path() / "shims";
    fs::create_directories(shims);
    std::ofstream(shims / "cp") << "#!/bin/sh\n/bin/cp \"$@\" || exit 1\nkill -STOP $$\n";
    fs::permissions(shims / "cp", fs::perms(0755));
    fs::create_directories(screen.dataDir());
    const fs::path record = screen.dataDir() / "update-install.txt";
    int lock = ::open((screen.dataDir() / "update.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    pid_t gone = ::fork();
    if (gone == 0)
        ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    std::vector<std::string> environment = screen.environment();
    environment.push_back("PATH=" + shims.string() + ":/usr/bin:/bin");
    pid_t run = test::startAlone({script.string(), std::to_string(gone), "1", own.string(), fresh.string(),
                                  (dir.path() / "extract").string(), (own / UpdateService::swapHelperPath).string(),
                                  record.string(), "99.0"},
                                 environment, lock);
    ::close(lock);
    ASSERT_GT(run, 0);
    // Whatever is left of the run (the program it started again is of its group) goes with the test.
    struct Cut {
        pid_t run;
        ~Cut() {
            ::kill(-run, SIGKILL);
            ::waitpid(run, nullptr, WNOHANG);
        }
    } cut{run};
    ASSERT_TRUE(test::waitForStop(run));

    // Started through the prefix's link, as the desktop entry does: one start with the project, and two
    // more without files (an operator who clicks again because nothing seemed to happen).
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(screen.start({(prefix / "bin" / "SarvondelStudio").string(), project}));
    auto splash = screen.waitWindow([](const test::TopWindow &w) { return w.role == "splash"; }, 30s);
    const auto shownAfter = std::chrono::steady_clock::now() - started;
    EXPECT_TRUE(splash.has_value()) << "nothing on screen while the update is held at its copy";
    if (splash)
        std::cerr << "the splash was on screen after "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(shownAfter).count() << " ms\n";
    for (int again = 0; again < 2; ++again)
        ASSERT_GT(screen.spawn({(prefix / "bin" / "SarvondelStudio").string()}), 0);
    EXPECT_TRUE(waitUntil([&] {
        auto all = screen.allWindows();
        return std::count_if(all.begin(), all.end(), [](const test::TopWindow &w) { return w.role == "splash"; }) == 3;
    })) << "every start says that an update is being installed";
    // A main window itself, not a sheet over it (a sheet carries its window's title).
    auto isMain = [](const test::TopWindow &w) {
        return w.name.rfind("Sarvondel Studio ", 0) == 0 && w.role.rfind("sheet-", 0) != 0;
    };
    for (const auto &w : screen.allWindows())
        EXPECT_FALSE(isMain(w)) << w.name;

    const auto copy = test::groupMembers(run, true);
    ASSERT_EQ(copy.size(), 1u);
    ::kill(copy.front(), SIGCONT);
    int status = -1;
    ASSERT_TRUE(waitUntil([&] { return ::waitpid(run, &status, WNOHANG) == run; }));

    // One main window with the project, and no other process of the program once the hand-over is done.
    const fs::path program = own / "bin" / "SarvondelStudio";
    std::optional<test::TopWindow> window;
    EXPECT_TRUE(waitUntil([&] {
        std::vector<test::TopWindow> mains;
        for (const auto &w : screen.allWindows())
            if (isMain(w))
                mains.push_back(w);
        window = mains.size() == 1 ? std::optional(mains.front()) : std::nullopt;
        return window && window->name.find(" · Culto") != std::string::npos &&
               running(program) == std::vector<pid_t>{pid_t(window->pid)};
    })) << test::readFile(screen.dataHome() / "program.log");
    std::vector<std::string> shown;
    for (const auto &w : screen.allWindows())
        if (isMain(w) || w.role == "splash")
            shown.push_back(w.name + " [" + w.role + "] " + std::to_string(w.pid));
    EXPECT_EQ(shown.size(), 1u) << testing::PrintToString(shown);
    // The update went through: the new version is in place, whole, and the window read its record.
    EXPECT_EQ(UpdateService::FolderRecord::parse(test::readFile(own / UpdateService::folderMarker))->version, "99.0");
    EXPECT_EQ(test::runProcess({"ls", "-A", (prefix / "lib").string()}).out, "sarvondel-studio\n");
    EXPECT_TRUE(waitUntil([&] { return !fs::exists(record); }));
    EXPECT_EQ(test::runningFromRemovedFolders(dir.path()), std::vector<std::string>{});
}

// A real key of 64 hex digits reaches the build; anything else is refused by the check the configure runs.
TEST(InstallLayout, TheUpdateKeyIsTakenOnlyAsSixtyFourHexDigits) {
    test::UpdateKey key;
    ASSERT_EQ(key.publicHex.size(), 64u);
    std::string upper = key.publicHex;
    for (char &c : upper)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    const std::string check = std::string(DORV_SOURCE_DIR) + "/cmake/DorvUpdateKey.cmake";
    const std::pair<std::string, bool> keys[] = {
        {key.publicHex, true},
        {upper, true},
        {"", true},
        {key.publicHex.substr(1), false},
        {key.publicHex + "0", false},
        {key.publicHex.substr(1) + "g", false},
        {std::string(64, ' '), false},
        {"{64}", false},
    };
    for (const auto &[candidate, taken] : keys) {
        auto checked = test::runProcess({DORV_CMAKE, "-DDORV_UPDATE_PUBLIC_KEY=" + candidate, "-P", check});
        EXPECT_EQ(checked.exitCode == 0, taken) << "\"" << candidate << "\" " << checked.err;
        if (!taken) {
            EXPECT_NE(checked.err.find("DORV_UPDATE_PUBLIC_KEY must be empty or 64 hex digits"), std::string::npos)
                << checked.err;
        }
    }

    // A whole configure with the real key hands it to the update service's source.
    test::TempDir dir;
    auto made = test::runProcess({DORV_CMAKE, "-S", DORV_SOURCE_DIR, "-B", dir.path().string(), "-G", "Ninja",
                                  "-DDORV_UPDATE_PUBLIC_KEY=" + upper, "-DDORV_BENCH=OFF", "-DDORV_CORE_TESTS=OFF",
                                  "-DDORV_STUDIO_TEST_FOLDERS=service"});
    ASSERT_EQ(made.exitCode, 0) << made.out << made.err;
    std::string commands = test::readFile(dir.path() / "compile_commands.json");
    auto at = commands.find("DORV_UPDATE_PUBLIC_KEY=");
    ASSERT_NE(at, std::string::npos);
    EXPECT_NE(commands.find(upper, at), std::string::npos);
}

} // namespace
