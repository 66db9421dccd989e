// Installing an update package: what reaches the app folder, what is refused whole, and the swap script
// on its own when its tools fail.
#include "../main/ControllerTestSupport.h"
#include "UpdatePackages.h"

#include "SarvondelStudio/foundation/AppPaths.h"
#include "SarvondelStudio/service/UpdateService.h"

#include <QFile>
#include <QTest>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace dorv;
namespace fs = std::filesystem;

namespace {

// Every file, folder and link below `root` with its type, permissions and content.
std::map<std::string, std::string> snapshot(const fs::path &root) {
    std::map<std::string, std::string> out;
    std::error_code error;
    for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        struct stat info {};
        ::lstat(it->path().c_str(), &info);
        std::string what = std::to_string(info.st_mode);
        if (S_ISREG(info.st_mode))
            what += ":" + test::readFile(it->path());
        else if (S_ISLNK(info.st_mode))
            what += "->" + fs::read_symlink(it->path()).string();
        out[fs::relative(it->path(), root).string()] = what;
    }
    return out;
}

// A fake installed app of version 1.0: <root>/app/SarvondelStudio with a program that writes `word` to
// <root>/app/ran, and the marker the install step writes.
fs::path makeApp(const fs::path &root, const std::string &word, bool marker = true) {
    fs::path app = root / "app" / "SarvondelStudio";
    fs::create_directories(app / "bin");
    std::ofstream(app / "bin" / "SarvondelStudio") << test::fakeProgram(word);
    fs::permissions(app / "bin" / "SarvondelStudio", fs::perms(0755));
    if (marker)
        std::ofstream(app / UpdateService::folderMarker) << test::folderRecord("1.0", {"bin/SarvondelStudio"});
    return app;
}

// The install target of the app for a package offered as 99.0 while 1.0 runs.
UpdateService::InstallTarget targetOf(const fs::path &app, pid_t pid, const test::UpdateKey &key,
                                      std::function<void(const std::string &)> reveal = nullptr) {
    return {app.string(), pid, key.publicHex, std::move(reveal), "99.0", "1.0"};
}

// A child that stands for the running app until it is killed and reaped.
struct StandIn {
    StandIn() {
        pid = ::fork();
        if (pid == 0) {
            ::execl("/bin/sleep", "sleep", "600", nullptr);
            ::_exit(127);
        }
    }
    void end() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            pid = -1;
        }
    }
    ~StandIn() { end(); }
    pid_t pid = -1;
};

bool waitUntil(const std::function<bool()> &condition, std::chrono::seconds limit = std::chrono::seconds(60)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
}

// Where a downloaded package lies, in an emptied "updates" folder.
std::string packagePath(const std::string &name = "SarvondelStudio-linux-9.0.tar.gz") {
    fs::remove_all(UpdateService::updatesFolder());
    fs::create_directories(UpdateService::updatesFolder());
    return UpdateService::updatesFolder() + "/" + name;
}

TEST(UpdateInstall, AGoodPackageReplacesTheAppAfterItQuitsAndStartsTheNewProgram) {
    test::TempDir dir;
    test::UpdateKey key;
    fs::path app = makeApp(dir.path(), "old");
    std::string package = packagePath();
    test::writePackage(package, test::goodPackage("new"));
    key.sign(package);

    StandIn running;
    UpdateService::InstallTarget target = targetOf(app, running.pid, key);
    pid_t script = 0;
    auto failed = UpdateService::launchInstaller(package, target, &script);
    ASSERT_FALSE(failed) << failed->message;
    ASSERT_GT(script, 0);
    std::string scriptPath = UpdateService::updatesFolder() + "/install.sh";
    EXPECT_EQ(fs::status(scriptPath).permissions(), fs::perms(0755));
    // While the app runs nothing is touched.
    EXPECT_EQ(waitpid(script, nullptr, WNOHANG), 0);
    EXPECT_EQ(test::readFile(app / "bin" / "SarvondelStudio"), test::fakeProgram("old"));

    running.end();
    int status = -1;
    ASSERT_TRUE(waitUntil([&] { return waitpid(script, &status, WNOHANG) == script; }));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ASSERT_TRUE(waitUntil([&] { return fs::exists(dir.path() / "app" / "ran"); }));
    EXPECT_TRUE(waitUntil([&] { return test::readFile(dir.path() / "app" / "ran") == "new\n"; }));
    EXPECT_EQ(test::readFile(app / "bin" / "SarvondelStudio"), test::fakeProgram("new"));
    // Set-user and group/other write bits were dropped.
    EXPECT_EQ(fs::status(app / "bin" / "SarvondelStudio").permissions(), fs::perms(0755));
    EXPECT_EQ(fs::read_symlink(app / "lib" / "libDorvCore.so"), "libDorvCore.so.1");
    EXPECT_FALSE(fs::exists(app.string() + ".old"));
    EXPECT_FALSE(fs::exists(UpdateService::updatesFolder() + "/extract"));
}

TEST(UpdateInstall, AnUntrustedOrHostilePackageIsRefusedWholeAndTheAppStaysAsItWas) {
    test::UpdateKey key, stranger;
    auto withEntry = [](nlohmann::json entry) {
        auto entries = test::goodPackage("new");
        entries.push_back(std::move(entry));
        return entries;
    };
    struct Case {
        const char *what;
        nlohmann::json entries;
        std::function<void(const std::string &package)> seal; // signs (and spoils) the package
        int code;
        std::string text = {}; // when not the code's own text
    };
    auto link = [](const std::string &name, const std::string &target) {
        return nlohmann::json{{"name", "SarvondelStudio/" + name}, {"type", "symlink"}, {"target", target}};
    };
    auto withEntries = [](std::vector<nlohmann::json> more) {
        auto entries = test::goodPackage("new");
        for (auto &entry : more)
            entries.push_back(std::move(entry));
        return entries;
    };
    auto signedBy = [](const test::UpdateKey &k) { return [&k](const std::string &p) { k.sign(p); }; };
    // The good package with `marker` in place of its marker file.
    auto markedBy = [](std::vector<nlohmann::json> marker) {
        auto entries = test::goodPackage("new");
        entries.erase(entries.size() - 1);
        for (auto &entry : marker)
            entries.push_back(std::move(entry));
        return entries;
    };
    const std::string markerName = std::string("SarvondelStudio/") + UpdateService::folderMarker;
    const std::string record = test::folderRecord(
        "99.0", {"bin/SarvondelStudio", "lib/libDorvCore.so.1", "lib/libDorvCore.so", "share/record"});
    const std::string strangeMarker = "O pacote de atualização não contém o aplicativo: o marcador da pasta do "
                                      "aplicativo não é um arquivo comum.";
    const Case cases[] = {
        {"signed by another key", test::goodPackage("new"), signedBy(stranger), 4},
        {"a byte flipped after signing", test::goodPackage("new"),
         [&](const std::string &p) {
             key.sign(p);
             std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
             f.seekp(40);
             f.put('\x5a');
         },
         4},
        {"no signature", test::goodPackage("new"), [](const std::string &) {}, 4},
        {"a path with ..", withEntry({{"name", "SarvondelStudio/../../x"}, {"data", "x"}}), signedBy(key), 5},
        {"an absolute path", withEntry({{"name", "/opt/x"}, {"data", "x"}}), signedBy(key), 5},
        {"a link to /etc", withEntry({{"name", "SarvondelStudio/etc"}, {"type", "symlink"}, {"target", "/etc"}}),
         signedBy(key), 5},
        {"a link leaving the folder",
         withEntry({{"name", "SarvondelStudio/up"}, {"type", "symlink"}, {"target", "../../.."}}), signedBy(key), 5},
        {"a FIFO", withEntry({{"name", "SarvondelStudio/pipe"}, {"type", "fifo"}}), signedBy(key), 5},
        // Each link alone stays inside; followed one after the other they lead out.
        {"a chain of links leading out", withEntries({link("up", ".."), link("out", "up/..")}), signedBy(key), 5},
        {"a chain through a later link", withEntries({link("a", "b/.."), link("b", "lib/..")}), signedBy(key), 5},
        {"a link to the folder above its own", withEntries({link("up", "..")}), signedBy(key), 5},
        {"links in a loop", withEntries({link("a", "b"), link("b", "a")}), signedBy(key), 5},
        {"a file written through a link",
         withEntries({link("d", "lib"), {{"name", "SarvondelStudio/d/x"}, {"data", "x"}}}), signedBy(key), 5},
        {"a hard link to a file of another folder",
         withEntries({{{"name", "Outro/f"}, {"data", "x"}},
                      {{"name", "SarvondelStudio/f"}, {"type", "hardlink"}, {"target", "Outro/f"}}}),
         signedBy(key), 5},
        {"a version older than offered", test::goodPackage("new", "98.0"), signedBy(key), 6,
         "O pacote de atualização não é da versão oferecida (99.0)."},
        {"no version", test::goodPackage("new", "nova"), signedBy(key), 6,
         "O pacote de atualização não é da versão oferecida (99.0)."},
        {"no program", nlohmann::json::array({{{"name", "Outro/leia.txt"}, {"data", "x"}}}), signedBy(key), 2},
        // A marker that is no regular file: read as one it threw; as a link to a copy the folder would hold a
        // file its marker does not list, and refuse every later update.
        {"a marker that is a folder", markedBy({{{"name", markerName}, {"type", "dir"}}}), signedBy(key), 2,
         strangeMarker},
        {"a marker that links to a copy inside",
         markedBy({{{"name", "SarvondelStudio/share"}, {"type", "dir"}},
                   {{"name", "SarvondelStudio/share/record"}, {"data", record}},
                   {{"name", markerName}, {"type", "symlink"}, {"target", "share/record"}}}),
         signedBy(key), 2, strangeMarker},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        fs::path app = makeApp(dir.path(), "old");
        auto before = snapshot(dir.path());
        std::string package = packagePath();
        test::writePackage(package, c.entries);
        c.seal(package);
        StandIn running;
        auto failed = UpdateService::launchInstaller(package, targetOf(app, running.pid, key));
        ASSERT_TRUE(failed);
        EXPECT_EQ(failed->code, c.code);
        std::string text = !c.text.empty() ? c.text
                           : c.code == 4   ? "A assinatura do pacote de atualização não confere."
                           : c.code == 5   ? "O pacote de atualização tem um arquivo fora da pasta do aplicativo."
                                           : "O pacote de atualização não contém o aplicativo.";
        EXPECT_EQ(failed->message, text);
        EXPECT_EQ(snapshot(dir.path()), before);
        EXPECT_FALSE(fs::exists(UpdateService::updatesFolder() + "/install.sh"));
        EXPECT_FALSE(fs::exists("/opt/x"));
        EXPECT_FALSE(fs::exists(UpdateService::updatesFolder() + "/extract/SarvondelStudio"));
        // A package that fails its signature is not kept for another try.
        EXPECT_EQ(fs::exists(package), c.code != 4);
    }
}

// A folder the update cannot tell to be the program's own alone is left as it is, whatever it holds.
TEST(UpdateInstall, AFolderThatIsNotTheProgramsOwnAloneIsNotReplacedAndTheNewVersionIsShown) {
    test::UpdateKey key;
    struct Case {
        const char *what;
        std::function<fs::path(const fs::path &root)> make; // the app folder
    };
    const Case cases[] = {
        {"no marker", [](const fs::path &root) { return makeApp(root, "old", false); }},
        // An older install step marked the top of a prefix it shared with other programs.
        {"a marker without a record, at the top of a shared prefix",
         [](const fs::path &root) {
             fs::path app = makeApp(root, "old", false);
             std::ofstream(app / UpdateService::folderMarker) << "This folder was made by the install step.\n";
             fs::create_directories(app / "share" / "other-app");
             std::ofstream(app / "share" / "other-app" / "notes.txt") << "other";
             return app;
         }},
        {"a file the marker does not list",
         [](const fs::path &root) {
             fs::path app = makeApp(root, "old");
             std::ofstream(app / "bin" / "other-tool") << "other";
             return app;
         }},
        {"an empty folder the marker does not list",
         [](const fs::path &root) {
             fs::path app = makeApp(root, "old");
             fs::create_directories(app / "share");
             return app;
         }},
        // The install step writes its marker as a regular file; nothing else under that name is read.
        {"a marker that is a folder",
         [](const fs::path &root) {
             fs::path app = makeApp(root, "old", false);
             fs::create_directories(app / UpdateService::folderMarker);
             return app;
         }},
        {"a marker that links to a record listing everything",
         [](const fs::path &root) {
             fs::path app = makeApp(root, "old", false);
             fs::create_directories(app / "share");
             std::ofstream(app / "share" / "record")
                 << test::folderRecord("1.0", {"bin/SarvondelStudio", "share/record"});
             fs::create_symlink("share/record", app / UpdateService::folderMarker);
             return app;
         }},
        {"a marker that is a FIFO",
         [](const fs::path &root) {
             fs::path app = makeApp(root, "old", false);
             EXPECT_EQ(::mkfifo((app / UpdateService::folderMarker).c_str(), 0644), 0);
             return app;
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        std::string package = packagePath();
        test::writePackage(package, test::goodPackage("new"));
        key.sign(package);
        fs::path app = c.make(dir.path());
        auto before = snapshot(app);
        StandIn running;
        std::string revealed;
        auto failed = UpdateService::launchInstaller(
            package, targetOf(app, running.pid, key, [&](const std::string &folder) { revealed = folder; }));
        ASSERT_TRUE(failed);
        EXPECT_EQ(failed->code, 3);
        EXPECT_EQ(failed->message,
                  "Sem permissão para substituir o app em " + app.parent_path().string() +
                      ". A nova versão foi aberta no gerenciador de arquivos: copie-a para o lugar do app.");
        EXPECT_EQ(revealed, UpdateService::updatesFolder() + "/extract/SarvondelStudio");
        EXPECT_TRUE(fs::exists(revealed + "/bin/SarvondelStudio"));
        EXPECT_EQ(snapshot(app), before);
        EXPECT_FALSE(fs::exists(UpdateService::updatesFolder() + "/install.sh"));
    }
}

TEST(UpdateInstall, APackageNoNewerThanTheRunningVersionIsRefused) {
    test::TempDir dir;
    test::UpdateKey key;
    fs::path app = makeApp(dir.path(), "old");
    auto before = snapshot(dir.path());
    std::string package = packagePath();
    // Offered and packaged alike, but not newer than what runs: an old signed package sent again.
    test::writePackage(package, test::goodPackage("old", "1.0"));
    key.sign(package);
    StandIn running;
    UpdateService::InstallTarget target = targetOf(app, running.pid, key);
    target.offeredVersion = "1.0";
    auto failed = UpdateService::launchInstaller(package, target);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->code, 6);
    EXPECT_EQ(failed->message, "O pacote de atualização traz a versão 1.0, que não é mais nova que esta (1.0).");
    EXPECT_EQ(snapshot(dir.path()), before);
    EXPECT_FALSE(fs::exists(UpdateService::updatesFolder() + "/extract"));
}

// The script alone, its `mv` or `cp` replaced by one that fails, for an app whose process is gone.
TEST(UpdateInstall, TheScriptKeepsTheOldAppWhenMovingOrCopyingFails) {
    QFile resource(":/update/install.sh");
    ASSERT_TRUE(resource.open(QIODevice::ReadOnly));
    const std::string scriptText = resource.readAll().toStdString();
    struct Case {
        const char *tool;
        const char *shim;
    };
    // The failing copy leaves half a folder behind, as an interrupted copy would.
    const Case cases[] = {{"mv", "#!/bin/sh\nexit 1\n"},
                          {"cp", "#!/bin/sh\nmkdir -p \"$3\"\necho half > \"$3/half\"\nexit 1\n"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.tool);
        test::TempDir dir;
        fs::path app = makeApp(dir.path(), "old");
        auto before = snapshot(app);
        fs::path fresh = dir.path() / "extract" / "SarvondelStudio";
        fs::create_directories(fresh / "bin");
        std::ofstream(fresh / "bin" / "SarvondelStudio") << test::fakeProgram("new");
        fs::create_directories(dir.path() / "shims");
        std::ofstream(dir.path() / "shims" / c.tool) << c.shim;
        fs::permissions(dir.path() / "shims" / c.tool, fs::perms(0755));
        fs::path script = dir.write("install.sh", scriptText);
        fs::permissions(script, fs::perms(0755));
        StandIn gone;
        pid_t pid = gone.pid;
        gone.end();
        auto ran = test::runProcess({"/usr/bin/env", "PATH=" + (dir.path() / "shims").string() + ":/usr/bin:/bin",
                                     script.string(), std::to_string(pid), "1", app.string(), fresh.string(),
                                     (dir.path() / "extract").string()});
        EXPECT_EQ(ran.exitCode, 0) << ran.err;
        EXPECT_EQ(snapshot(app), before);
        EXPECT_FALSE(fs::exists(app.string() + ".old"));
        EXPECT_FALSE(fs::exists(dir.path() / "extract"));
        // The old version is started again.
        EXPECT_TRUE(waitUntil([&] { return test::readFile(dir.path() / "app" / "ran") == "old\n"; }));
    }
}

} // namespace
