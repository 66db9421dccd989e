// Installing an update package: what reaches the app folder, what is refused whole, the swap script cut
// at each of its steps or failing on a real file system, and one update at a time.
#include "../main/ControllerTestSupport.h"
#include "UpdatePackages.h"
#include "UpdateScriptRun.h"

#include "SarvondelStudio/app/AppDelegate.h"
#include "SarvondelStudio/foundation/AppPaths.h"
#include "SarvondelStudio/foundation/AppSettings.h"
#include "SarvondelStudio/main/MainViewModel.h"
#include "SarvondelStudio/project/ProjectController.h"
#include "SarvondelStudio/service/InstallRecord.h"
#include "SarvondelStudio/service/StartGate.h"
#include "SarvondelStudio/service/SystemReason.h"
#include "SarvondelStudio/service/UpdateController.h"
#include "SarvondelStudio/service/UpdateService.h"

#include <QFile>
#include <QTest>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sys/mount.h>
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

// The helper this build made for the update script.
const std::string swapHelper = std::string(DORV_BUILD_DIR) + "/" + UpdateService::swapHelperPath;

// The install target of the app for a package offered as 99.0 while 1.0 runs.
UpdateService::InstallTarget targetOf(const fs::path &app, pid_t pid, const test::UpdateKey &key,
                                      std::function<void(const std::string &)> reveal = nullptr) {
    return {app.string(), pid, key.publicHex, std::move(reveal), "99.0", "1.0", swapHelper};
}

// The names in a folder.
std::set<std::string> namesIn(const fs::path &folder) {
    std::set<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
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
    // A user's copy beside the app folder, under the name an older script used for its own.
    const fs::path usersCopy = app.string() + ".old";
    fs::create_directories(usersCopy / "bin");
    std::ofstream(usersCopy / "bin" / "SarvondelStudio") << "a user's copy";
    const auto usersCopyBefore = snapshot(usersCopy);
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
    // Only what the update made is gone: the user's copy stays, no scratch folder is left.
    EXPECT_EQ(snapshot(usersCopy), usersCopyBefore);
    EXPECT_EQ(namesIn(app.parent_path()), (std::set<std::string>{"SarvondelStudio", "SarvondelStudio.old", "ran"}));
    EXPECT_FALSE(fs::exists(UpdateService::updatesFolder() + "/extract"));
    // The next start says so, once.
    EXPECT_EQ(InstallRecord::settle(), "O Sarvondel Studio foi atualizado para a versão 99.0.");
    EXPECT_EQ(InstallRecord::settle(), std::nullopt);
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
        {"a file its marker does not list", withEntry({{"name", "SarvondelStudio/extra.txt"}, {"data", "x"}}),
         signedBy(key), 2,
         "O pacote de atualização não contém o aplicativo: a pasta do aplicativo traz arquivos que o seu marcador "
         "não lista."},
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

// A folder the update cannot tell to be the program's own alone is left as it is, whatever it holds, and
// the new version is shown to be copied by hand; one whose marker is no regular file is refused for that,
// and nothing is offered in its place.
TEST(UpdateInstall, AFolderThatIsNotTheProgramsOwnAloneIsNotReplaced) {
    test::UpdateKey key;
    struct Case {
        const char *what;
        std::function<fs::path(const fs::path &root)> make; // the app folder
        bool strangeMarker = false;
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
         },
         true},
        {"a marker that links to a record listing everything",
         [](const fs::path &root) {
             fs::path app = makeApp(root, "old", false);
             fs::create_directories(app / "share");
             std::ofstream(app / "share" / "record")
                 << test::folderRecord("1.0", {"bin/SarvondelStudio", "share/record"});
             fs::create_symlink("share/record", app / UpdateService::folderMarker);
             return app;
         },
         true},
        {"a marker that is a FIFO",
         [](const fs::path &root) {
             fs::path app = makeApp(root, "old", false);
             EXPECT_EQ(::mkfifo((app / UpdateService::folderMarker).c_str(), 0644), 0);
             return app;
         },
         true},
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
        if (c.strangeMarker) {
            EXPECT_EQ(failed->message, "Não é possível substituir o app em " + app.parent_path().string() +
                                           ": o marcador da pasta do aplicativo não é um arquivo comum.");
            EXPECT_EQ(revealed, "");
            EXPECT_FALSE(fs::exists(UpdateService::updatesFolder() + "/extract"));
        } else {
            EXPECT_EQ(failed->message,
                      "Sem permissão para substituir o app em " + app.parent_path().string() +
                          ". A nova versão foi aberta no gerenciador de arquivos: copie-a para o lugar do app.");
            EXPECT_EQ(revealed, UpdateService::updatesFolder() + "/extract/SarvondelStudio");
            EXPECT_TRUE(fs::exists(revealed + "/bin/SarvondelStudio"));
        }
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

std::string updatedText() {
    return "O Sarvondel Studio foi atualizado para a versão 99.0.";
}

std::string interruptedText() {
    return "A atualização para a versão 99.0 foi interrompida antes de terminar e não foi instalada; esta é a "
           "versão anterior.";
}

// An app of version 1.0 whose process is gone, a user's copy and a user's hidden folder beside it, and
// the new folder of 99.0 unpacked elsewhere: what the script is given.
struct SwapFixture {
    SwapFixture() {
        // The app makes the data folder, where the record goes, before it starts the script.
        fs::create_directories(AppPaths::dataDir());
        app = makeApp(dir.path(), "old");
        for (const char *name : {"SarvondelStudio.old", ".SarvondelStudio.update-mine"}) {
            fs::create_directories(app.parent_path() / name / "bin");
            std::ofstream(app.parent_path() / name / "bin" / "SarvondelStudio") << "a user's copy";
        }
        oldApp = snapshot(app);
        users = snapshot(app.parent_path());
        extract = dir.path() / "extract";
        fresh = extract / "SarvondelStudio";
        for (const auto &entry : test::goodPackage("new")) {
            fs::path path = extract / entry["name"].get<std::string>();
            std::string kind = entry.value("type", "file");
            if (kind == "dir")
                fs::create_directories(path);
            else if (kind == "symlink")
                fs::create_symlink(entry["target"].get<std::string>(), path);
            else
                std::ofstream(path) << entry["data"].get<std::string>();
        }
        fs::permissions(fresh / "bin" / "SarvondelStudio", fs::perms(0755));
        newApp = snapshot(fresh);
        QFile resource(":/update/install.sh");
        EXPECT_TRUE(resource.open(QIODevice::ReadOnly));
        script = dir.write("install.sh", resource.readAll().toStdString());
        fs::permissions(script, fs::perms(0755));
        StandIn gone;
        gonePid = gone.pid;
    }
    std::vector<std::string> arguments() const {
        return {script.string(), std::to_string(gonePid),     "1",   app.string(), fresh.string(), extract.string(),
                swapHelper,      InstallRecord::recordPath(), "99.0"};
    }
    // The user's folders beside the app are as they were, and nothing else is there.
    void expectOnlyTheAppAndTheUsersFolders() const {
        auto now = snapshot(app.parent_path());
        for (auto it = now.begin(); it != now.end();)
            it = it->first == "SarvondelStudio" || it->first.rfind("SarvondelStudio/", 0) == 0 ? now.erase(it) : ++it;
        auto users_ = users;
        for (auto it = users_.begin(); it != users_.end();)
            it =
                it->first == "SarvondelStudio" || it->first.rfind("SarvondelStudio/", 0) == 0 ? users_.erase(it) : ++it;
        EXPECT_EQ(now, users_);
    }
    test::TempDir dir;
    fs::path app, extract, fresh, script;
    std::map<std::string, std::string> oldApp, newApp, users;
    pid_t gonePid = -1;
};

// The script is killed at each of its steps (stopped there by its test hook, or by a copy that stops
// halfway), as a power cut would end it: the app folder is the old or the new version whole, the next
// start settles the run (says what became of it, removes the scratch folder and nothing else) and the
// program starts.
TEST(UpdateInstall, AScriptCutAtAnyStepLeavesOneWholeVersionThatTheNextStartSettles) {
    struct Case {
        const char *step;
        bool installed; // the new version is in place once the run is cut
    };
    const Case cases[] = {{"waiting", false}, {"staging", false}, {"copying", false}, {"halfway", false},
                          {"ready", false},   {"swapped", true},  {"done", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.step);
        SwapFixture f;
        // "halfway": a copy that puts the program in place, but not its library nor the marker, and stops.
        const fs::path shims = f.dir.path() / "shims";
        test::writeHalfwayCopy(shims);
        const bool halfway = std::string(c.step) == "halfway";
        pid_t script = test::startAlone(f.arguments(),
                                        {std::string("DORV_INSTALL_STOP_AT=") + (halfway ? "" : c.step),
                                         "PATH=" + (halfway ? shims.string() + ":" : std::string()) + "/usr/bin:/bin"});
        ASSERT_GT(script, 0);
        ASSERT_TRUE(test::waitForStop(script));
        if (halfway) {
            auto stage = namesIn(f.app.parent_path());
            EXPECT_EQ(stage.size(), 4u); // the app, the user's two folders and the half copy
        }
        test::cut(script);
        EXPECT_EQ(snapshot(f.app), c.installed ? f.newApp : f.oldApp);

        EXPECT_EQ(InstallRecord::settle(), c.installed ? updatedText() : interruptedText());
        EXPECT_EQ(snapshot(f.app), c.installed ? f.newApp : f.oldApp);
        f.expectOnlyTheAppAndTheUsersFolders();
        auto ran = test::runProcess({(f.app / "bin" / "SarvondelStudio").string()});
        EXPECT_EQ(ran.exitCode, 0) << ran.err;
        EXPECT_EQ(test::readFile(f.app.parent_path() / "ran"), c.installed ? "new\n" : "old\n");
    }
}

// A helper for the script that exchanges the folders with the real one and then stops itself, so that a
// test can kill it right after the exchange.
fs::path writeHelperStoppingAfterTheExchange(const fs::path &folder) {
    fs::create_directories(folder);
    const fs::path helper = folder / "sarvondel-swap";
    std::ofstream(helper) << "#!/bin/sh\n'" << swapHelper << "' \"$@\" || exit 1\nkill -STOP $$\n";
    fs::permissions(helper, fs::perms(0755));
    return helper;
}

// The helper killed right after it exchanged the folders, alone (the run goes on and sees it fail) or with
// the whole run: the new version is in place and the next start says it was installed.
TEST(UpdateInstall, AHelperKilledRightAfterItsExchangeLeavesTheNewVersionAndTheNextStartSaysSo) {
    for (bool wholeRun : {false, true}) {
        SCOPED_TRACE(wholeRun ? "the whole run cut" : "the helper alone killed");
        SwapFixture f;
        auto arguments = f.arguments();
        arguments[6] = writeHelperStoppingAfterTheExchange(f.dir.path() / "shims").string();
        pid_t script = test::startAlone(arguments, {});
        ASSERT_GT(script, 0);
        ASSERT_TRUE(test::waitForStop(script));
        if (wholeRun) {
            test::cut(script);
        } else {
            const auto stopped = test::groupMembers(script, true);
            ASSERT_EQ(stopped.size(), 1u);
            ::kill(stopped.front(), SIGKILL);
            ASSERT_TRUE(waitUntil([&] { return waitpid(script, nullptr, WNOHANG) == script; }));
            // The run starts the program in the app folder: the new one.
            EXPECT_TRUE(waitUntil([&] { return test::readFile(f.app.parent_path() / "ran") == "new\n"; }));
            fs::remove(f.app.parent_path() / "ran");
        }
        EXPECT_EQ(snapshot(f.app), f.newApp);
        EXPECT_EQ(InstallRecord::settle(), updatedText());
        EXPECT_EQ(snapshot(f.app), f.newApp);
        f.expectOnlyTheAppAndTheUsersFolders();
    }
}

// The script alone, its copy or its helper failing (the copy after leaving half a folder behind, as an
// interrupted copy would): the old app stays whole, the scratch folder goes, the old program is started
// again and the next start says why.
TEST(UpdateInstall, TheScriptKeepsTheOldAppWhenCopyingOrSwappingFails) {
    struct Case {
        const char *tool;
        const char *shim;
        std::string why;
    };
    const Case cases[] = {
        {"cp", "#!/bin/sh\nmkdir -p \"$3/bin\"\necho half > \"$3/bin/half\"\necho 'cp: falhou' >&2\nexit 1\n",
         "a cópia da nova versão falhou (cp: falhou)"},
        {"sarvondel-swap", "#!/bin/sh\necho 'não foi possível trocar a pasta do aplicativo' >&2\nexit 1\n",
         "não foi possível trocar a pasta do aplicativo"},
        // A helper that ends without a word, before any exchange, still leaves a reason.
        {"sarvondel-swap", "#!/bin/sh\nexit 3\n", "o auxiliar que troca as pastas falhou sem dizer por quê (código 3)"},
        {"sarvondel-swap", "#!/bin/sh\nkill -KILL $$\n", "o auxiliar que troca as pastas foi interrompido (sinal 9)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.tool);
        SwapFixture f;
        const fs::path shims = f.dir.path() / "shims";
        fs::create_directories(shims);
        std::ofstream(shims / c.tool) << c.shim;
        fs::permissions(shims / c.tool, fs::perms(0755));
        std::vector<std::string> command{"/usr/bin/env", "PATH=" + shims.string() + ":/usr/bin:/bin"};
        for (const auto &argument : f.arguments())
            command.push_back(argument);
        if (std::string(c.tool) == "sarvondel-swap")
            command[2 + 6] = (shims / c.tool).string();
        auto ran = test::runProcess(command);
        EXPECT_EQ(ran.exitCode, 0) << ran.err;
        EXPECT_EQ(snapshot(f.app), f.oldApp);
        EXPECT_TRUE(waitUntil([&] { return test::readFile(f.app.parent_path() / "ran") == "old\n"; }));
        fs::remove(f.app.parent_path() / "ran");
        f.expectOnlyTheAppAndTheUsersFolders();
        EXPECT_FALSE(fs::exists(f.extract));
        EXPECT_EQ(InstallRecord::settle(), "A atualização para a versão 99.0 não foi instalada: " + c.why + ".");
    }
}

// The helper says why it could not exchange the folders in the operator's words, never the system's
// English text; an error it has no words for is named by its number.
TEST(UpdateInstall, TheSwapHelperSaysWhyInPortuguese) {
    struct Case {
        const char *what;
        std::function<void(const fs::path &parent)> spoil; // the folders' parent holds "app" and "new"
        std::string said;
        bool mounts = false;
    };
    const Case cases[] = {
        {"the new folder gone", [](const fs::path &parent) { fs::remove_all(parent / "new"); },
         "não foi possível trocar a pasta do aplicativo (a pasta não existe)"},
        {"the parent a file",
         [](const fs::path &parent) {
             fs::remove_all(parent);
             std::ofstream(parent) << "x";
         },
         "não foi possível abrir a pasta do aplicativo (um dos caminhos não é uma pasta)"},
        {"a read-only file system",
         [](const fs::path &parent) {
             ASSERT_EQ(::mount("tmpfs", parent.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=1m"), 0)
                 << std::strerror(errno);
         },
         "não foi possível trocar a pasta do aplicativo (sistema de arquivos somente para leitura)", true},
        {"the app folder a mount point",
         [](const fs::path &parent) {
             ASSERT_EQ(::mount("tmpfs", (parent / "app").c_str(), "tmpfs", 0, "size=1m"), 0) << std::strerror(errno);
         },
         "não foi possível trocar a pasta do aplicativo (a pasta está em uso pelo sistema)", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.mounts && ::geteuid() != 0) {
            std::cerr << "skipped without root: " << c.what << "\n";
            continue;
        }
        test::TempDir dir;
        const fs::path parent = dir.path() / "parent";
        fs::create_directories(parent);
        // What the case mounts goes before the folder does: the app folder's, then the parent's.
        struct Unmount {
            fs::path parent;
            ~Unmount() {
                if (!parent.empty()) {
                    ::umount2((parent / "app").c_str(), MNT_DETACH);
                    ::umount2(parent.c_str(), MNT_DETACH);
                }
            }
        } unmount;
        if (c.mounts) {
            ASSERT_EQ(::mount("tmpfs", parent.c_str(), "tmpfs", 0, "size=1m"), 0) << std::strerror(errno);
            unmount.parent = parent;
        }
        for (const char *name : {"app", "new"}) {
            fs::create_directories(parent / name);
            std::ofstream(parent / name / "file") << name;
        }
        c.spoil(parent);
        auto ran = test::runProcess({swapHelper, (parent / "new").string(), (parent / "app").string()});
        EXPECT_EQ(ran.exitCode, 1);
        EXPECT_EQ(ran.err, c.said + "\n");
    }
    EXPECT_EQ(systemReason(ETIMEDOUT), "erro do sistema número " + std::to_string(ETIMEDOUT));
}

// Without its record a cut could not be settled: a script that cannot write it touches nothing and starts
// the old program again.
TEST(UpdateInstall, AScriptThatCannotWriteItsRecordLeavesTheAppAsItWas) {
    SwapFixture f;
    auto arguments = f.arguments();
    arguments[7] = (f.dir.path() / "no such folder" / "update-install.txt").string();
    auto ran = test::runProcess(arguments);
    EXPECT_EQ(ran.exitCode, 0) << ran.err;
    EXPECT_EQ(snapshot(f.app), f.oldApp);
    EXPECT_TRUE(waitUntil([&] { return test::readFile(f.app.parent_path() / "ran") == "old\n"; }));
    fs::remove(f.app.parent_path() / "ran");
    f.expectOnlyTheAppAndTheUsersFolders();
}

// A record names the scratch folder to remove; one that names anything but a scratch folder of the app's
// (a user's copy, a way out of the app's parent) removes nothing.
TEST(UpdateInstall, TheNextStartRemovesOnlyAScratchFolderOfTheUpdate) {
    for (const std::string stage : {"SarvondelStudio.old", "../outside", ".SarvondelStudio.update-x/../../outside",
                                    "SarvondelStudio", ".SarvondelStudio.update-"}) {
        SCOPED_TRACE(stage);
        SwapFixture f;
        fs::create_directories(f.dir.path() / "outside");
        const auto before = snapshot(f.dir.path());
        std::ofstream(InstallRecord::recordPath())
            << "step=copying\nversion=99.0\nstage=" << stage << "\ninode=\nreason=\napp=" << f.app.string() << "\n";
        EXPECT_EQ(InstallRecord::settle(), interruptedText());
        EXPECT_EQ(snapshot(f.dir.path()), before);
        EXPECT_FALSE(fs::exists(InstallRecord::recordPath()));
    }
}

// A record that is no regular file of its own is unreadable, said once, and read nowhere else.
TEST(UpdateInstall, ARecordThatIsNoFileIsUnreadableAndThrowsNothing) {
    const std::string unreadable = "O registro da última atualização está ilegível: não se sabe se ela foi instalada.";
    for (const std::string kind : {"folder", "link"}) {
        SCOPED_TRACE(kind);
        SwapFixture f;
        const fs::path target = f.dir.path() / "elsewhere";
        std::ofstream(target) << "step=done\nversion=99.0\nstage=\ninode=\nreason=\napp=" << f.app.string() << "\n";
        if (kind == "folder")
            fs::create_directory(InstallRecord::recordPath());
        else
            fs::create_symlink(target, InstallRecord::recordPath());
        EXPECT_EQ(InstallRecord::settle(), unreadable);
        EXPECT_FALSE(fs::exists(fs::symlink_status(InstallRecord::recordPath())));
        EXPECT_TRUE(fs::exists(target));
    }
}

// Sets an environment value for a scope.
struct ScopedVariable {
    ScopedVariable(const char *name, const std::string &value) : name_(name) {
        if (const char *old = std::getenv(name))
            old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    const char *name_;
    std::optional<std::string> old_;
};

// The app folder on a small file system of its own, spoiled after the app's check passed: the run fails,
// the old version stays whole, and the next start tells the operator that the update was not installed
// and why.
TEST(UpdateInstall, ASwapThatFailsKeepsTheOldAppAndTheNextStartSaysWhy) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounts a file system of its own: needs root";
    struct Case {
        const char *what;
        std::function<void(const fs::path &mount)> spoil;
        std::string why;   // what the script says it was doing
        std::string cause; // the system's word for it
    };
    const Case cases[] = {
        {"the app's parent made read-only",
         [](const fs::path &mount) {
             ASSERT_EQ(::mount("tmpfs", mount.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=1m"), 0)
                 << std::strerror(errno);
         },
         "não foi possível criar a nova pasta (mkdir: cannot create directory", "Read-only file system"},
        // Two pages left: the copy writes part of the new folder, then the disk is full.
        {"the disk full halfway through the copy",
         [](const fs::path &mount) {
             std::ofstream(mount / "reserve") << std::string(8192, 'r');
             std::ofstream filler(mount / "filler");
             const std::string block(4096, 'f');
             while (filler.write(block.data(), std::streamsize(block.size())) && filler.flush())
                 ;
             fs::remove(mount / "reserve");
         },
         "a cópia da nova versão falhou (cp: ", "No space left on device"},
    };
    ScopedVariable messages("LC_ALL", "C");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        test::UpdateKey key;
        const fs::path mount = dir.path() / "app";
        fs::create_directories(mount);
        ASSERT_EQ(::mount("tmpfs", mount.c_str(), "tmpfs", 0, "size=1m"), 0) << std::strerror(errno);
        struct Unmount {
            fs::path at;
            ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
        } unmount{mount};
        fs::path app = makeApp(dir.path(), "old");
        const auto before = snapshot(app);
        std::string package = packagePath();
        test::writePackage(package, test::goodPackage("new"));
        key.sign(package);
        StandIn running;
        pid_t script = 0;
        auto failed = UpdateService::launchInstaller(package, targetOf(app, running.pid, key), &script);
        ASSERT_FALSE(failed) << failed->message;
        c.spoil(mount);
        running.end();
        int status = -1;
        ASSERT_TRUE(waitUntil([&] { return waitpid(script, &status, WNOHANG) == script; }));
        EXPECT_EQ(snapshot(app), before);
        // Nothing of the update is left; the old program, started again, may have written "ran".
        for (const auto &name : namesIn(mount))
            EXPECT_TRUE(name == "SarvondelStudio" || name == "filler" || name == "ran") << name;

        // The program that starts next says it, in its update status and in the status line.
        AppSettings settings;
        MainViewModel vm(settings);
        const std::string said = vm.updates().installOutcome;
        EXPECT_EQ(said.rfind("A atualização para a versão 99.0 não foi instalada: " + c.why, 0), 0u) << said;
        EXPECT_NE(said.find(c.cause), std::string::npos) << said;
        EXPECT_EQ(vm.updates().updateStatusText(), said);
        EXPECT_EQ(vm.statusText(), said);
        EXPECT_FALSE(fs::exists(InstallRecord::recordPath()));
    }
}

// One update at a time: while one runs (its script waits for its app), a second instance's update is
// refused with a word and leaves the first one's files alone, downloads too; the first then completes.
TEST(UpdateInstall, ASecondUpdateWhileOneRunsIsRefusedAndTheFirstCompletes) {
    test::TempDir dir;
    test::UpdateKey key;
    fs::path app = makeApp(dir.path(), "old");
    std::string package = packagePath();
    test::writePackage(package, test::goodPackage("new"));
    key.sign(package);
    StandIn first;
    pid_t script = 0;
    auto failed = UpdateService::launchInstaller(package, targetOf(app, first.pid, key), &script);
    ASSERT_FALSE(failed) << failed->message;
    const std::string unpacked = UpdateService::updatesFolder() + "/extract/SarvondelStudio";
    const auto unpackedBefore = snapshot(unpacked);

    StandIn second;
    auto again = UpdateService::launchInstaller(package, targetOf(app, second.pid, key));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->code, UpdateService::underWayCode);
    EXPECT_EQ(again->message, "Uma atualização já está em andamento.");
    UpdateInfo offer;
    offer.version = "99.1";
    offer.url = "https://127.0.0.1:9/SarvondelStudio-linux-99.1.tar.gz";
    std::optional<UpdateError> downloadFailure;
    bool answered = false;
    UpdateService::download(offer, nullptr, [&](std::optional<std::string>, std::optional<UpdateError> error) {
        downloadFailure = error;
        answered = true;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }, 60000));
    ASSERT_TRUE(downloadFailure);
    EXPECT_EQ(downloadFailure->message, "Uma atualização já está em andamento.");
    EXPECT_EQ(snapshot(unpacked), unpackedBefore);
    EXPECT_TRUE(fs::exists(package));
    EXPECT_EQ(waitpid(script, nullptr, WNOHANG), 0);

    first.end();
    int status = -1;
    ASSERT_TRUE(waitUntil([&] { return waitpid(script, &status, WNOHANG) == script; }));
    EXPECT_TRUE(waitUntil([&] { return test::readFile(dir.path() / "app" / "ran") == "new\n"; }));
    EXPECT_EQ(InstallRecord::settle(), updatedText());
    EXPECT_TRUE(InstallRecord::Lock::take());
}

// Another window of the program of an app folder, open until the end of the scope: the app's program there
// is the stand-in window, which passes the program's first start step (not waiting for an update) and runs
// until it is ended.
struct OtherWindow {
    static void install(const fs::path &app) {
        fs::copy_file(DORV_GATE_WINDOW, app / "bin" / "SarvondelStudio", fs::copy_options::overwrite_existing);
    }
    void open(const fs::path &app) {
        const std::string program = (app / "bin" / "SarvondelStudio").string(), lock = InstallRecord::lockPath(),
                          written = (app.parent_path().parent_path() / "open").string();
        pid = ::fork();
        if (pid == 0) {
            ::execl(program.c_str(), program.c_str(), lock.c_str(), "0", written.c_str(), nullptr);
            ::_exit(127);
        }
        ASSERT_TRUE(waitUntil([&] { return fs::exists(written); }));
        ASSERT_EQ(InstallRecord::instancesOf(app.string(), 0), std::vector<pid_t>{pid});
    }
    ~OtherWindow() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    pid_t pid = -1;
};

// What the next start says after the script left the update for another window.
std::string leftForText(pid_t other) {
    return "A atualização para a versão 99.0 não foi instalada: outra janela do aplicativo está aberta (processo " +
           std::to_string(other) + "); feche-a e instale de novo.";
}

// Another window running the program of the app folder: refused at the check, or, when it starts while
// the script waits, the script leaves the update for later and the next start says why.
TEST(UpdateInstall, AnotherWindowOfTheAppFolderLeavesTheUpdateForLaterAndSaysSo) {
    test::UpdateKey key;
    for (bool startsLater : {false, true}) {
        SCOPED_TRACE(startsLater ? "starts while the script waits" : "runs at the check");
        test::TempDir dir;
        fs::path app = makeApp(dir.path(), "old");
        OtherWindow::install(app);
        const auto before = snapshot(app);
        std::string package = packagePath();
        test::writePackage(package, test::goodPackage("new"));
        key.sign(package);
        StandIn running;
        OtherWindow other;
        if (!startsLater)
            other.open(app);
        pid_t script = 0;
        auto failed = UpdateService::launchInstaller(package, targetOf(app, running.pid, key), &script);
        if (!startsLater) {
            ASSERT_TRUE(failed);
            EXPECT_EQ(failed->code, UpdateService::underWayCode);
            EXPECT_EQ(failed->message, "Outra janela do Sarvondel Studio está aberta desta pasta (processo " +
                                           std::to_string(other.pid) + "): feche-a e instale de novo.");
            EXPECT_EQ(InstallRecord::settle(), std::nullopt);
        } else {
            ASSERT_FALSE(failed) << failed->message;
            other.open(app);
            running.end();
            ASSERT_TRUE(waitUntil([&] { return waitpid(script, nullptr, WNOHANG) == script; }));
            EXPECT_EQ(InstallRecord::settle(), leftForText(other.pid));
        }
        EXPECT_EQ(snapshot(app), before);
        EXPECT_EQ(namesIn(app.parent_path()), std::set<std::string>{"SarvondelStudio"});
        // The other window still runs.
        EXPECT_EQ(::waitpid(other.pid, nullptr, WNOHANG), 0);
    }
}

// A window of the old version opened while the new one is copied: the script looks again right before the
// exchange and leaves the update for later, so the window runs on from the app folder, not from a
// scratch folder that goes.
TEST(UpdateInstall, AWindowOpenedDuringTheCopyLeavesTheUpdateForLater) {
    SwapFixture f;
    OtherWindow::install(f.app);
    const auto before = snapshot(f.app);
    // A copy that stops once it is done, until the window is open.
    const fs::path shims = f.dir.path() / "shims";
    fs::create_directories(shims);
    std::ofstream(shims / "cp") << "#!/bin/sh\n/bin/cp \"$@\" || exit 1\nkill -STOP $$\n";
    fs::permissions(shims / "cp", fs::perms(0755));
    pid_t script = test::startAlone(f.arguments(), {"PATH=" + shims.string() + ":/usr/bin:/bin"});
    ASSERT_GT(script, 0);
    ASSERT_TRUE(test::waitForStop(script));
    OtherWindow other;
    other.open(f.app);
    const auto copy = test::groupMembers(script, true);
    ASSERT_EQ(copy.size(), 1u);
    ::kill(copy.front(), SIGCONT);
    ASSERT_TRUE(waitUntil([&] { return waitpid(script, nullptr, WNOHANG) == script; }));

    // (Compared whole, not printed: the program is a binary.)
    EXPECT_TRUE(snapshot(f.app) == before);
    f.expectOnlyTheAppAndTheUsersFolders();
    EXPECT_EQ(InstallRecord::settle(), leftForText(other.pid));
    EXPECT_EQ(::waitpid(other.pid, nullptr, WNOHANG), 0);
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(other.pid) + "/exe"), f.app / "bin" / "SarvondelStudio");
}

// A window of the app folder's program that passes the program's first start step (the stand-in built
// for these tests, put in the app folder), open until it ends or the scope does.
struct GateWindow {
    // Starts it, waiting up to `updateWait` for an update, and returns once it runs the app folder's
    // program; `open` is written once it is past its first step.
    void start(const fs::path &app, std::chrono::milliseconds updateWait, const fs::path &open) {
        const std::string program = (app / "bin" / "SarvondelStudio").string(), lock = InstallRecord::lockPath(),
                          wait = std::to_string(updateWait.count()), written = open.string();
        pid = ::fork();
        if (pid == 0) {
            ::execl(program.c_str(), program.c_str(), lock.c_str(), wait.c_str(), written.c_str(), nullptr);
            ::_exit(127);
        }
        ASSERT_TRUE(waitUntil([&] {
            std::error_code error;
            return fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error) == program;
        }));
    }
    ~GateWindow() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    pid_t pid = -1;
};

// A script run on the fixture with the update lock (as the app hands it over), its helper held where
// `heldAt` says, and a window of the old version started then; the helper is let go once the window
// has started (when it waits in vain: once it is past its first step).
struct HeldSwap {
    void run(SwapFixture &f, const std::string &heldAt, std::chrono::milliseconds windowWait) {
        fs::copy_file(DORV_GATE_WINDOW, f.app / "bin" / "SarvondelStudio", fs::copy_options::overwrite_existing);
        before = snapshot(f.app);
        auto lock = InstallRecord::Lock::take();
        ASSERT_TRUE(lock);
        script = test::startAlone(f.arguments(), {"DORV_SWAP_STOP_AT=" + heldAt}, lock->fd());
        lock.reset();
        ASSERT_GT(script, 0);
        ASSERT_TRUE(test::waitForStop(script));
        const fs::path open = f.dir.path() / "open";
        window.start(f.app, windowWait, open);
        if (windowWait.count() == 0) {
            ASSERT_TRUE(waitUntil([&] { return fs::exists(open); }));
        }
        const auto helper = test::groupMembers(script, true);
        ASSERT_EQ(helper.size(), 1u);
        ::kill(helper.front(), SIGCONT);
        ASSERT_TRUE(waitUntil([&] { return waitpid(script, nullptr, WNOHANG) == script; }));
    }
    std::map<std::string, std::string> before;
    pid_t script = -1;
    GateWindow window;
};

// A window of the old version started while the helper is held before its flush or its exchange never
// runs on from the old folder once it goes: it waits for the update and starts again from the app
// folder, as the new version; or, having waited in vain, it holds its folder, the helper finds it right
// before the exchange, and the update is left for later.
TEST(UpdateInstall, AWindowStartedWhileTheHelperRunsWaitsForTheUpdateOrLeavesItForLater) {
    test::TempDir runtime;
    ScopedVariable noOtherProgram("XDG_RUNTIME_DIR", runtime.path().string());
    struct Case {
        const char *heldAt;
        bool waits; // long enough for the update
    };
    const Case cases[] = {{"flush", true}, {"exchange", true}, {"flush", false}, {"exchange", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("held at ") + c.heldAt + (c.waits ? ", the window waits" : ", in vain"));
        SwapFixture f;
        HeldSwap run;
        run.run(f, c.heldAt, c.waits ? std::chrono::milliseconds(60000) : std::chrono::milliseconds(0));
        if (HasFatalFailure())
            return;
        if (c.waits) {
            // Started again from the app folder, the window is the new program, which ends at once.
            int status = -1;
            EXPECT_TRUE(waitUntil([&] { return waitpid(run.window.pid, &status, WNOHANG) == run.window.pid; }));
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            if (WIFEXITED(status))
                run.window.pid = -1;
            EXPECT_EQ(snapshot(f.app), f.newApp);
            EXPECT_EQ(InstallRecord::settle(), updatedText());
            for (const auto &name : namesIn(f.app.parent_path()))
                EXPECT_FALSE(StartGate::isScratchName(name)) << name;
        } else {
            EXPECT_TRUE(snapshot(f.app) == run.before);
            EXPECT_EQ(InstallRecord::settle(), leftForText(run.window.pid));
            EXPECT_EQ(::waitpid(run.window.pid, nullptr, WNOHANG), 0);
            EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(run.window.pid) + "/exe"),
                      f.app / "bin" / "SarvondelStudio");
            f.expectOnlyTheAppAndTheUsersFolders();
        }
        EXPECT_EQ(test::runningFromRemovedFolders(f.dir.path()), std::vector<std::string>{});
    }
}

// A start that waits for an update holds nothing of the app folder and is no other window for the check
// before an update; once the update ends it starts again, holds the folder, and is one.
TEST(UpdateInstall, AStartWaitingForAnUpdateIsNoOtherWindowUntilItRuns) {
    test::TempDir dir;
    fs::path app = makeApp(dir.path(), "old");
    OtherWindow::install(app);
    auto update = InstallRecord::Lock::take();
    ASSERT_TRUE(update);
    const fs::path open = dir.path() / "open";
    GateWindow waiting;
    waiting.start(app, std::chrono::milliseconds(60000), open);
    EXPECT_EQ(InstallRecord::instancesOf(app.string(), 0), std::vector<pid_t>{});
    EXPECT_FALSE(fs::exists(open));
    update.reset();
    ASSERT_TRUE(waitUntil([&] { return fs::exists(open); }));
    EXPECT_EQ(InstallRecord::instancesOf(app.string(), 0), std::vector<pid_t>{waiting.pid});
}

// The update left for later because a window was open: the run starts the program again, which hands
// over to the open window (here this process's, started whole), and that window says why at once, in
// its update status and its status line; the next start has nothing more to say.
TEST(UpdateInstall, TheOpenWindowSaysWhyTheUpdateWasLeftForLaterWhenTheRestartHandsOver) {
    test::TempDir runtime;
    ScopedVariable ownSocket("XDG_RUNTIME_DIR", runtime.path().string());
    ProjectController::deleteRecovery();
    AppDelegate delegate;
    delegate.start({});
    ASSERT_NE(delegate.vm(), nullptr);

    SwapFixture f;
    HeldSwap run;
    run.run(f, "exchange", std::chrono::milliseconds(0));
    if (HasFatalFailure())
        return;
    const std::string why = leftForText(run.window.pid);
    EXPECT_TRUE(QTest::qWaitFor([&] { return delegate.vm()->statusText() == why; }, 60000))
        << delegate.vm()->statusText();
    EXPECT_EQ(delegate.vm()->updates().updateStatusText(), why);
    EXPECT_EQ(InstallRecord::settle(), std::nullopt);
    EXPECT_TRUE(snapshot(f.app) == run.before);
}

} // namespace
