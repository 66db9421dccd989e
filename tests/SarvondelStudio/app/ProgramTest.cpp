// The program as a child process on a private X server: start-up, what it shows first, keys typed
// through the X server, and how it ends.
#include "DorvCore/model/Project.h"
#include "DorvCore/projectfile/ProjectSerializer.h"
#include "ProgramHarness.h"
#include "core/MediaMaker.h"
#include "core/TempDir.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <thread>

using namespace dorv;
using namespace std::chrono_literals;
using test::ProgramHarness;
using test::TopWindow;

namespace {

const std::string titlePrefix = std::string("Sarvondel Studio ") + DORV_APP_VERSION + " · ";

auto mainWindowOf(const std::string &project) {
    return [project](const TopWindow &w) { return w.name == titlePrefix + project; };
}
auto sheet(const std::string &id) {
    return [id](const TopWindow &w) { return w.role == "sheet-" + id; };
}
auto anyMainWindow = [](const TopWindow &w) { return w.name.rfind(titlePrefix, 0) == 0; };
// An alert: neither the main window, nor the splash card, nor a sheet.
auto alertWindow = [](const TopWindow &w) {
    return w.name.rfind(titlePrefix, 0) != 0 && w.role != "splash" && w.role.rfind("sheet-", 0) != 0;
};

// X11 key codes of a US keyboard.
constexpr unsigned keyEscape = 9, keyF1 = 67, keySuperL = 133, keyReturn = 36;

std::string savedProject(const std::filesystem::path &folder, const std::string &name) {
    Project project;
    project.name = name;
    std::string path = (folder / (name + ".dorv")).string();
    ProjectSerializer::save(project, path);
    return path;
}

std::string readText(const std::filesystem::path &path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(ProgramHarness::programPath()))
            GTEST_SKIP() << "the program is not built";
        ASSERT_TRUE(harness.displayReady()) << "no private X server";
    }
    ProgramHarness harness;
};

TEST_F(ProgramTest, StudioRunOpensTheMainWindowStaysUpAndEndsOnSigterm) {
    std::filesystem::path root = ProgramHarness::repositoryRoot();
    ASSERT_TRUE(std::filesystem::exists(root / "studio"));
    ASSERT_TRUE(harness.start({(root / "studio").string(), "run"}, root));
    auto window = harness.waitWindow(anyMainWindow, 300s); // the script may have to build first
    ASSERT_TRUE(window.has_value()) << readText(harness.dataHome() / "program.log");
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
        ASSERT_TRUE(harness.running()) << "ended by itself: " << readText(harness.dataHome() / "program.log");
        std::this_thread::sleep_for(200ms);
    }
    auto status = harness.stop(SIGTERM, 60s);
    ASSERT_TRUE(status.has_value()) << "still running 60 s after SIGTERM";
    EXPECT_EQ(*status, 0);
}

TEST_F(ProgramTest, FirstLaunchShowsTheStartScreenAndEscStartsASwitcherProject) {
    ASSERT_TRUE(harness.start({ProgramHarness::programPath().string()}));
    ASSERT_TRUE(harness.waitWindow(mainWindowOf("Novo projeto"), 60s));
    auto start = harness.waitWindow(sheet("startup"), 60s);
    ASSERT_TRUE(start.has_value());
    harness.focus(*start);
    ASSERT_TRUE(harness.key(keyEscape));
    EXPECT_TRUE(harness.waitNoWindow(sheet("startup"), 30s)) << "Esc chooses the switcher mode and closes it";
    // F1 opens the shortcut editor through the key monitor; with the Super key held it is no shortcut.
    auto main = harness.waitWindow(anyMainWindow, 10s);
    ASSERT_TRUE(main.has_value());
    harness.focus(*main);
    ASSERT_TRUE(harness.key(keyF1, {keySuperL}));
    harness.key(keyReturn); // a key that reaches the main window afterwards: the monitor is still there
    EXPECT_FALSE(harness.waitWindow(sheet("shortcuts"), 2s).has_value()) << "Super+F1 made a chord";
    ASSERT_TRUE(harness.key(keyF1));
    auto editor = harness.waitWindow(sheet("shortcuts"), 30s);
    ASSERT_TRUE(editor.has_value());
    harness.focus(*editor);
    harness.key(keyEscape);
    EXPECT_TRUE(harness.waitNoWindow(sheet("shortcuts"), 30s));
    EXPECT_EQ(harness.stop(SIGTERM, 60s), std::optional<int>(0));
}

TEST_F(ProgramTest, ASavedProjectOpensWithoutTheStartScreenOrTheChangedMark) {
    test::TempDir dir;
    std::string path = savedProject(dir.path(), "Show");
    ASSERT_TRUE(harness.start({ProgramHarness::programPath().string(), path}));
    ASSERT_TRUE(harness.waitWindow(mainWindowOf("Show"), 60s).has_value())
        << readText(harness.dataHome() / "program.log");
    EXPECT_FALSE(harness.waitWindow(sheet("startup"), 3s).has_value());
    // A clean project ends on SIGTERM without a question; its on-air state goes into its file.
    auto before = std::filesystem::last_write_time(path);
    EXPECT_EQ(harness.stop(SIGTERM, 60s), std::optional<int>(0));
    EXPECT_GE(std::filesystem::last_write_time(path), before);
    std::string settings = readText(harness.dataDir() / "settings.json");
    for (const char *key : {"\"PanelDock\"", "\"PanelHeight\"", "\"PanelWidth\"", "\"MainWindowWidth\""})
        EXPECT_NE(settings.find(key), std::string::npos) << key;
}

TEST_F(ProgramTest, AVideoAloneGivesTheStartScreenAndAddsNothing) {
    test::TempDir dir;
    auto video = test::MediaMaker::makeVideo(dir.path(), "clip", {});
    ASSERT_TRUE(harness.start({ProgramHarness::programPath().string(), video.string()}));
    ASSERT_TRUE(harness.waitWindow(mainWindowOf("Novo projeto"), 60s));
    EXPECT_TRUE(harness.waitWindow(sheet("startup"), 60s).has_value());
    EXPECT_TRUE(harness.waitWindow(mainWindowOf("Novo projeto"), 1s).has_value()) << "nothing was added";
}

TEST_F(ProgramTest, ARecoveryCopyIsOfferedAndDiscardedOnEsc) {
    std::filesystem::create_directories(harness.dataDir() / "autosave");
    Project lost;
    lost.name = "Perdido";
    auto copy = harness.dataDir() / "autosave" / "Projeto não salvo.dorv";
    ProjectSerializer::save(lost, copy.string());
    ASSERT_TRUE(harness.start({ProgramHarness::programPath().string()}));
    ASSERT_TRUE(harness.waitWindow(anyMainWindow, 60s));
    // The alert with "Abrir" and "Descartar" is up: one window besides the main one.
    auto alert = harness.waitWindow(alertWindow, 60s);
    ASSERT_TRUE(alert.has_value());
    EXPECT_TRUE(std::filesystem::exists(copy));
    harness.focus(*alert);
    harness.key(keyEscape); // Esc answers "Descartar"
    EXPECT_TRUE(harness.waitWindow(sheet("startup"), 60s).has_value());
    EXPECT_FALSE(std::filesystem::exists(copy));
}

TEST_F(ProgramTest, ARecoveryCopyOpensOnReturn) {
    std::filesystem::create_directories(harness.dataDir() / "autosave");
    Project lost;
    lost.name = "Perdido";
    ProjectSerializer::save(lost, (harness.dataDir() / "autosave" / "Projeto não salvo.dorv").string());
    ASSERT_TRUE(harness.start({ProgramHarness::programPath().string()}));
    auto alert = harness.waitWindow(alertWindow, 60s);
    ASSERT_TRUE(alert.has_value());
    harness.focus(*alert);
    harness.key(keyReturn); // Return answers "Abrir"
    EXPECT_TRUE(
        harness.waitWindow([](const TopWindow &w) { return w.name.rfind(titlePrefix + "Perdido", 0) == 0; }, 60s)
            .has_value());
    EXPECT_FALSE(harness.waitWindow(sheet("startup"), 2s).has_value());
}

// Starts of one user at the same moment, as a double click in a file manager makes two: one main window,
// whichever start makes it; the others hand their files to it and end. A project handed to any of them is
// open in that window.
TEST_F(ProgramTest, StartsAtTheSameMomentOpenOneMainWindowThatGetsTheirFiles) {
    test::TempDir dir;
    const std::string project = savedProject(dir.path(), "Culto");
    constexpr int starts = 4;
    struct Case {
        const char *what;
        int withProject; // the start that is given the project, -1 for none
    };
    const Case cases[] = {{"no files", -1}, {"the last start is given a project", starts - 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ProgramHarness programs;
        ASSERT_TRUE(programs.displayReady());
        std::vector<int> pids;
        for (int i = 0; i < starts; ++i) {
            std::vector<std::string> argv{ProgramHarness::programPath().string()};
            if (i == c.withProject)
                argv.push_back(project);
            pids.push_back(programs.spawn(argv));
            ASSERT_GT(pids.back(), 0);
        }
        const std::string shown = c.withProject < 0 ? "Novo projeto" : "Culto";
        // A main window itself, not a sheet over it (a sheet carries its window's title).
        auto mainWindow = [](const TopWindow &w) { return anyMainWindow(w) && w.role.rfind("sheet-", 0) != 0; };
        auto deadline = std::chrono::steady_clock::now() + 90s;
        std::vector<int> ended;
        // Every start but the one with the window ends, having handed over.
        while (std::chrono::steady_clock::now() < deadline && ended.size() < starts - 1) {
            for (int pid : pids) {
                int status = 0;
                if (std::find(ended.begin(), ended.end(), pid) == ended.end() &&
                    ::waitpid(pid, &status, WNOHANG) == pid) {
                    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
                    ended.push_back(pid);
                }
            }
            std::this_thread::sleep_for(50ms);
        }
        EXPECT_EQ(ended.size(), std::size_t(starts - 1)) << readText(programs.dataHome() / "program.log");
        // The one left shows the main window with what it was given.
        while (std::chrono::steady_clock::now() < deadline) {
            auto all = programs.allWindows();
            if (std::count_if(all.begin(), all.end(), mainWindow) == 1 &&
                std::count_if(all.begin(), all.end(), mainWindowOf(shown)) >= 1)
                break;
            std::this_thread::sleep_for(50ms);
        }
        std::vector<std::string> mainWindows;
        for (const auto &w : programs.allWindows())
            if (mainWindow(w))
                mainWindows.push_back(w.name + " (" + std::to_string(w.pid) + ")");
        EXPECT_EQ(mainWindows.size(), 1u) << testing::PrintToString(mainWindows);
        for (const auto &w : programs.allWindows())
            if (mainWindow(w)) {
                EXPECT_EQ(w.name, titlePrefix + shown);
                EXPECT_EQ(std::find(ended.begin(), ended.end(), int(w.pid)), ended.end());
            }
    }
}

// An update lock in the data folder that is no plain file (here a FIFO, which no one ever writes to) is no
// update: the program starts as without one.
TEST_F(ProgramTest, AnUpdateLockThatIsAFifoDoesNotHoldTheStart) {
    std::filesystem::create_directories(harness.dataDir());
    ASSERT_EQ(::mkfifo((harness.dataDir() / "update.lock").c_str(), 0600), 0);
    ASSERT_TRUE(harness.start({ProgramHarness::programPath().string()}));
    EXPECT_TRUE(harness.waitWindow(mainWindowOf("Novo projeto"), 60s).has_value())
        << readText(harness.dataHome() / "program.log");
}

// Starts of one user, each with a project of its own, at the same moment and one a moment after another:
// the one window opens every project as it opens one handed to it, in the order they arrived, so the last
// one asked for is the one left open. None is lost.
TEST_F(ProgramTest, StartsEachWithItsOwnProjectOpenEveryProjectInTheOneWindow) {
    struct Case {
        const char *what;
        int starts;
        std::vector<std::chrono::milliseconds> gaps; // before each start after the first, in turn
    };
    const Case cases[] = {
        {"4 starts at once", 4, {0ms}},
        {"4 starts, each 0.1 to 0.5 s after the one before", 4, {100ms, 500ms, 250ms}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        ProgramHarness programs;
        ASSERT_TRUE(programs.displayReady());
        std::vector<std::string> projects;
        for (int i = 0; i < c.starts; ++i)
            projects.push_back(savedProject(dir.path(), "Show " + std::to_string(i + 1)));
        for (int i = 0; i < c.starts; ++i) {
            if (i > 0)
                std::this_thread::sleep_for(c.gaps[std::size_t(i - 1) % c.gaps.size()]);
            ASSERT_GT(programs.spawn({ProgramHarness::programPath().string(), projects[std::size_t(i)]}), 0);
        }
        // Every project reaches the recent list as it is opened, the latest first; the window shows the latest.
        auto recents = [&] {
            QFile file(QString::fromStdString((programs.dataDir() / "settings.json").string()));
            std::vector<std::string> out;
            if (file.open(QIODevice::ReadOnly))
                for (const auto &entry : QJsonDocument::fromJson(file.readAll()).object()["RecentProjects"].toArray())
                    out.push_back(entry.toString().toStdString());
            return out;
        };
        auto nameOf = [](const std::string &path) { return std::filesystem::path(path).stem().string(); };
        auto mainWindow = [](const TopWindow &w) { return anyMainWindow(w) && w.role.rfind("sheet-", 0) != 0; };
        auto settled = [&] {
            auto opened = recents();
            if (opened.empty())
                return false;
            for (const auto &project : projects)
                if (std::find(opened.begin(), opened.end(), project) == opened.end())
                    return false;
            auto all = programs.allWindows();
            return std::count_if(all.begin(), all.end(), mainWindow) == 1 &&
                   std::count_if(all.begin(), all.end(), mainWindowOf(nameOf(opened.front()))) == 1;
        };
        auto deadline = std::chrono::steady_clock::now() + 120s;
        while (!settled() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(100ms);
        auto opened = recents();
        for (const auto &project : projects)
            EXPECT_NE(std::find(opened.begin(), opened.end(), project), opened.end())
                << nameOf(project) << " never opened; opened: " << testing::PrintToString(opened) << "\n"
                << readText(programs.dataHome() / "program.log");
        std::vector<std::string> mainWindows;
        for (const auto &w : programs.allWindows())
            if (mainWindow(w))
                mainWindows.push_back(w.name);
        ASSERT_EQ(mainWindows.size(), 1u) << testing::PrintToString(mainWindows);
        ASSERT_FALSE(opened.empty());
        EXPECT_EQ(mainWindows.front(), titlePrefix + nameOf(opened.front())) << "the last project opened is open";
        EXPECT_FALSE(programs.waitWindow(sheet("startup"), 1s).has_value()) << "no start screen over it";
    }
}

} // namespace

namespace {

// The open program hangs (it is stopped) while a start hands it a project, once after its window is up
// and once right after it took the claim: the start shows the splash while it waits, then an alert that
// the open program does not answer, naming the project, and ends with a status not 0. When the program goes
// on, what that start handed over is not opened; a start after it is.
TEST_F(ProgramTest, AStartTheOpenProgramDoesNotAnswerSaysSoAndItsProjectIsNotOpenedLater) {
    test::TempDir dir;
    const std::string lost = savedProject(dir.path(), "Perdido"), next = savedProject(dir.path(), "Seguinte");
    struct Case {
        const char *what;
        bool windowUp; // stopped once its window is up, else right after it took the claim
    };
    for (const Case &c : {Case{"after its window is up", true}, Case{"right after it took the claim", false}}) {
        SCOPED_TRACE(c.what);
        ProgramHarness program;
        ASSERT_TRUE(program.displayReady());
        ASSERT_TRUE(program.start({ProgramHarness::programPath().string()}));
        if (c.windowUp) {
            ASSERT_TRUE(program.waitWindow(mainWindowOf("Novo projeto"), 60s).has_value());
        } else {
            const std::string claim = (program.dataHome() / "run" / "sarvondel-studio.lock").string();
            auto held = [&] {
                int fd = ::open(claim.c_str(), O_RDONLY | O_CLOEXEC);
                if (fd < 0)
                    return false;
                bool other = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
                ::close(fd);
                return other;
            };
            const auto deadline = std::chrono::steady_clock::now() + 60s;
            while (!held() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(1ms);
            ASSERT_TRUE(held());
        }
        ASSERT_EQ(::kill(program.pid(), SIGSTOP), 0);
        const auto began = std::chrono::steady_clock::now();
        const int start = program.spawn({ProgramHarness::programPath().string(), lost});
        ASSERT_GT(start, 0);
        auto ofStart = [&](const std::function<bool(const TopWindow &)> &match) {
            auto all = program.allWindows();
            return std::any_of(all.begin(), all.end(), [&](const TopWindow &w) { return w.pid == start && match(w); });
        };
        bool splash = false, alert = false;
        int status = -1;
        while (!alert && std::chrono::steady_clock::now() < began + 60s) {
            splash = splash || ofStart([](const TopWindow &w) { return w.role == "splash"; });
            alert = ofStart(alertWindow);
            ASSERT_EQ(::waitpid(start, &status, WNOHANG), 0) << "the start ended without a word, status " << status;
            std::this_thread::sleep_for(50ms);
        }
        const auto said =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
        ASSERT_TRUE(alert) << "no alert in 60 s";
        std::cout << c.what << ": the alert after " << said.count() << " ms\n";
        EXPECT_TRUE(splash) << "the start showed nothing while it waited";
        const std::string log = readText(program.dataHome() / "program.log");
        EXPECT_NE(log.find("já está aberto, mas não responde. Este arquivo não foi aberto:\n" + lost),
                  std::string::npos)
            << log;
        // The alert is answered until it is gone and the start has ended; one that will not end is ended here.
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        bool ended = false;
        while (!(ended = ::waitpid(start, &status, WNOHANG) == start) && std::chrono::steady_clock::now() < deadline) {
            for (const auto &w : program.allWindows())
                if (w.pid == start && alertWindow(w)) {
                    program.focus(w);
                    program.key(keyReturn);
                }
            std::this_thread::sleep_for(50ms);
        }
        if (!ended) {
            ::kill(start, SIGKILL);
            ::waitpid(start, &status, 0);
        }
        ASSERT_TRUE(ended) << "the start did not end once its alert was answered";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << status;

        ASSERT_EQ(::kill(program.pid(), SIGCONT), 0);
        const int after = program.spawn({ProgramHarness::programPath().string(), next});
        ASSERT_GT(after, 0);
        ASSERT_TRUE(program.waitWindow(mainWindowOf("Seguinte"), 60s).has_value())
            << readText(program.dataHome() / "program.log");
        while (::waitpid(after, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < deadline + 60s)
            std::this_thread::sleep_for(50ms);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        // Each project opened is written among the recent ones.
        const std::string settings = readText(program.dataDir() / "settings.json");
        EXPECT_NE(settings.find("Seguinte.dorv"), std::string::npos) << settings;
        EXPECT_EQ(settings.find("Perdido.dorv"), std::string::npos) << settings;
    }
}

} // namespace
