// The menu bar of the started program (the whole start-up sequence in this process): which items the
// project's mode enables, and what the recording, streaming and grid items do.
#include "../foundation/TestDataHome.h"

#include "DorvCore/model/ProjectMode.h"
#include "SarvondelStudio/app/AppDelegate.h"
#include "SarvondelStudio/app/MainMenu.h"
#include "SarvondelStudio/app/MainWindowController.h"
#include "SarvondelStudio/app/UIRouter.h"
#include "SarvondelStudio/encoding/EncodingViewModel.h"
#include "SarvondelStudio/grid/CompositionViewModel.h"
#include "SarvondelStudio/main/MainViewModel.h"
#include "SarvondelStudio/main/OperatorCommands.h"
#include "SarvondelStudio/project/ProjectController.h"
#include "WaitFor.h"
#include "core/TempDir.h"

#include "tests/SarvondelStudio/main/ControllerTestSupport.h"
#include "tests/SarvondelStudio/main/FakeSwitcher.h"

#include <QAction>
#include <QMainWindow>
#include <QMenuBar>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

using namespace dorv;

namespace {

// The program's own private runtime folder, so its forwarding socket meets no other program's.
class RuntimeFolder {
public:
    // Remembers any existing XDG_RUNTIME_DIR before pointing it at the temporary folder, so that
    // the destructor can put the old value back; an empty optional tells "was unset" apart from
    // "was set to an empty string".
    RuntimeFolder() {
        if (const char *value = std::getenv("XDG_RUNTIME_DIR"))
            saved_ = value;
        ::setenv("XDG_RUNTIME_DIR", dir_.path().c_str(), 1);
    }
    // Restores the environment exactly: the saved value if there was one, otherwise the variable
    // is removed. The body runs before dir_ is destroyed, so the variable stops naming the folder
    // before the folder goes.
    ~RuntimeFolder() {
        if (saved_)
            ::setenv("XDG_RUNTIME_DIR", saved_->c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
    }

private:
    test::TempDir dir_;
    std::optional<std::string> saved_;
};

// Starts the whole program for each test. runtime is declared before delegate, so it is
// constructed first and destroyed last: the program starts and ends with the private runtime
// folder in place.
class AppDelegateMenuTest : public ::testing::Test {
protected:
    // Starting with no files always shows the start-up sheet; the test checks for it and closes it
    // so that the menu actions below are not performed under it.
    void SetUp() override {
        // A recovery copy another test left would stop the start-up with its question.
        ProjectController::deleteRecovery();
        delegate = std::make_unique<AppDelegate>();
        delegate->start({});
        ASSERT_NE(delegate->main(), nullptr);
        ASSERT_TRUE(delegate->main()->router.sheet().has_value());
        EXPECT_EQ(delegate->main()->router.sheet()->kind, Sheet::Kind::startup);
        delegate->main()->router.close();
    }
    void TearDown() override { delegate.reset(); }

    // Null when the menu bar has no item with that selector.
    QAction *item(const char *selector) { return MainMenu::find(delegate->menuBar(), selector); }
    // The enabled state of each item after the menu's own validation.
    std::map<std::string, bool> enabled(std::initializer_list<const char *> selectors) {
        // Validation runs first so that isEnabled reflects the current project mode rather than
        // the state at the last validation.
        delegate->validateMenu();
        std::map<std::string, bool> out;
        // A missing item counts as disabled instead of failing the lookup.
        for (const char *selector : selectors)
            out[selector] = item(selector) && item(selector)->isEnabled();
        return out;
    }
    void perform(const char *selector) { delegate->perform(selector, item(selector)); }
    // Builds a fresh project, starts its settings in the given mode and loads it as a local
    // project; the grid's running state follows this load, which is why callers wait on
    // gridRunning afterwards.
    void switchMode(std::string_view mode) {
        auto project = std::make_shared<Project>();
        ProjectMode::start(*project->settings, mode);
        delegate->vm()->document().loadProjectIntoUi(project, std::nullopt, ProjectController::LoadMode::local);
    }

    RuntimeFolder runtime;
    std::unique_ptr<AppDelegate> delegate;
};

TEST_F(AppDelegateMenuTest, ItemsFollowTheProjectMode) {
    const auto all = {"menuTake",         "menuStop",          "menuRecord",       "menuStream",
                      "menuEncoding",     "menuGrid",          "menuCompFireCell", "menuCompEjectAll",
                      "menuCompAddLayer", "menuCompAddColumn", "menuAddComposite"};
    // A switcher project: the grid's items wait for a grid; an input made of layers can be added anywhere.
    std::map<std::string, bool> switcher{
        {"menuTake", true},           {"menuStop", true},          {"menuRecord", true},
        {"menuStream", true},         {"menuEncoding", true},      {"menuGrid", true},
        {"menuCompFireCell", false},  {"menuCompEjectAll", false}, {"menuCompAddLayer", false},
        {"menuCompAddColumn", false}, {"menuAddComposite", true}};
    // The project left after SetUp closed the start-up sheet is a switcher project, so this first
    // check needs no switch.
    EXPECT_EQ(enabled(all), switcher);

    // A grid project: the other way round for the grid and the list/grid switch; TAKE and STOP stay, as
    // they fire the cell and eject everything there.
    switchMode(ProjectMode::glimora);
    // The grid starts asynchronously after the load, so the items are checked only once it runs.
    ASSERT_TRUE(test::waitFor([&] { return delegate->main()->gridRunning(); }));
    // The grid expectation is derived from the switcher one: menuGrid turns off, the four menuComp
    // items turn on, and the rest keep their values, e.g. menuTake and menuAddComposite stay true.
    std::map<std::string, bool> grid = switcher;
    grid["menuGrid"] = false;
    for (const char *name : {"menuCompFireCell", "menuCompEjectAll", "menuCompAddLayer", "menuCompAddColumn"})
        grid[name] = true;
    EXPECT_EQ(enabled(all), grid);
}

TEST_F(AppDelegateMenuTest, CommandItemsRunThroughTheControllersTable) {
    MainViewModel &vm = *delegate->vm();
    test::FakeSwitcher fake;
    // The fake receives the transport calls. The fake is local to the test while the delegate
    // lives until TearDown, so the switcher is detached again at the end.
    vm.commands->useSwitcher(&fake);
    std::vector<std::string> reached;
    // Each id gets a handler that only records its id, so a menu item that goes through the
    // command table shows up in reached.
    for (const char *id : {"NewProject", "OpenProject", "Save", "SaveAs", "Help", "GridView", "EditClip", "Adjust",
                           "Rename", "TestTone", "ToggleOutput", "Record", "Stream"})
        vm.commands->add(id, [&reached](const OperatorCommand &command) { reached.push_back(command.id); });
    // Each entry sets exactly one of command and call; the other stays empty, and it is expected
    // to see no traffic.
    struct Case {
        const char *selector;
        std::optional<std::string> command;     // a command the table notes
        std::optional<test::SwitcherCall> call; // or what the switcher is asked
    };
    const std::vector<Case> cases = {
        {"menuNew", "NewProject", std::nullopt},
        {"menuOpen", "OpenProject", std::nullopt},
        {"menuSave", "Save", std::nullopt},
        {"menuSaveAs", "SaveAs", std::nullopt},
        {"menuShortcuts", "Help", std::nullopt},
        {"menuGrid", "GridView", std::nullopt},
        {"menuEditClip", "EditClip", std::nullopt},
        {"menuAdjust", "Adjust", std::nullopt},
        {"menuRename", "Rename", std::nullopt},
        {"menuTestTone", "TestTone", std::nullopt},
        {"menuOutput", "ToggleOutput", std::nullopt},
        {"menuRecord", "Record", std::nullopt},
        {"menuStream", "Stream", std::nullopt},
        {"menuTake", std::nullopt, test::SwitcherCall{"take"}},
        {"menuCut", std::nullopt, test::SwitcherCall{"take", SyncEventCause::operator_, TransitionKind::cut}},
        {"menuStop", std::nullopt, test::SwitcherCall{"stop"}},
        {"menuPause", std::nullopt, test::SwitcherCall{"pause"}},
        {"menuLoop", std::nullopt, test::SwitcherCall{"loop"}},
        {"menuFtb", std::nullopt, test::SwitcherCall{"fadeToBlack"}},
    };
    // Both records are cleared each round so that every case is judged alone. For example, menuCut
    // must produce one "take" call with an operator cause and a cut transition, and no command.
    for (const auto &c : cases) {
        reached.clear();
        fake.calls.clear();
        ASSERT_NE(item(c.selector), nullptr) << c.selector;
        delegate->validateMenu();
        ASSERT_TRUE(item(c.selector)->isEnabled()) << c.selector;
        perform(c.selector);
        // When the case has no command, the expected vector is empty, so an item that reached both
        // the table and the switcher would fail.
        EXPECT_EQ(reached, c.command ? std::vector<std::string>{*c.command} : std::vector<std::string>{}) << c.selector;
        EXPECT_EQ(fake.calls, c.call ? std::vector<test::SwitcherCall>{*c.call} : std::vector<test::SwitcherCall>{})
            << c.selector;
    }
    // Detached before the fake goes out of scope.
    vm.commands->useSwitcher(nullptr);
}

TEST_F(AppDelegateMenuTest, GridItemsAddLayersAndColumns) {
    switchMode(ProjectMode::glimora);
    ASSERT_TRUE(test::waitFor([&] { return delegate->main()->gridRunning(); }));
    CompositionViewModel &grid = *delegate->vm()->compositionVM;
    // Both lists must be non-empty before the counts are taken, since they serve as baselines for
    // the additions.
    ASSERT_TRUE(test::waitFor([&] { return !grid.layers().empty() && !grid.columns().empty(); }));
    const std::size_t layers = grid.layers().size(), columns = grid.columns().size();
    perform("menuCompAddLayer");
    // Additions are applied asynchronously; the wait succeeds only once there is exactly one layer
    // more.
    EXPECT_TRUE(test::waitFor([&] { return grid.layers().size() == layers + 1; }));
    perform("menuCompAddColumn");
    EXPECT_TRUE(test::waitFor([&] { return grid.columns().size() == columns + 1; }));
    // Adding a column must leave the layer count as it was after the layer was added.
    EXPECT_EQ(grid.layers().size(), layers + 1);

    // Back in a switcher project the same items do nothing.
    switchMode(ProjectMode::dorv);
    // The switch is complete only when the grid has stopped and its layers have been cleared;
    // checking earlier could see the old layers.
    ASSERT_TRUE(test::waitFor([&] { return !delegate->main()->gridRunning() && grid.layers().empty(); }));
    perform("menuCompAddLayer");
    // One pass of the event loop lets any queued addition run, so that an item that still acted
    // would show up as a non-empty list.
    QCoreApplication::processEvents();
    EXPECT_TRUE(grid.layers().empty());
}

TEST_F(AppDelegateMenuTest, StreamingWithoutDestinationsAsksForThemAndRecordingStarts) {
    MainViewModel &vm = *delegate->vm();
    UIRouter &router = delegate->main()->router;

    perform("menuEncoding");
    ASSERT_TRUE(router.sheet().has_value());
    EXPECT_EQ(router.sheet()->kind, Sheet::Kind::encoding);
    router.close();

    // No destination has a server and a key: the operator is told so and the settings open.
    {
        // The alert is answered with OK; the answer lives only inside this block, so the later
        // sheet is not answered by it.
        test::AlertAnswer answer("OK");
        perform("menuStream");
        ASSERT_TRUE(test::waitFor([&] { return answer.shown; }, 10000));
        // A result of 0 from find means the informative text starts with this message, not merely
        // contains it.
        EXPECT_EQ(answer.informative.find("Configure pelo menos um stream"), 0u) << answer.informative;
    }
    // The settings sheet opens only after the alert is answered.
    ASSERT_TRUE(test::waitFor([&] { return router.sheet().has_value(); }));
    EXPECT_EQ(router.sheet()->kind, Sheet::Kind::encoding);
    EXPECT_FALSE(vm.encoding->isStreaming());
    router.close();

    test::TempDir folder;
    // Writes through the pointer the project's settings hold, so the record started next uses the
    // temporary folder, x264 and 640x360.
    auto encoding = vm.project()->settings->encoding;
    encoding->recordFolder = folder.path().string();
    encoding->encoder = VideoEncoder::x264;
    encoding->width = 640;
    encoding->height = 360;
    perform("menuRecord");
    // The wait ends early when the start fails and the encoder stops being busy; the assertion
    // then prints the status text to explain why.
    ASSERT_TRUE(test::waitFor([&] { return vm.encoding->isRecording() || !vm.encoding->recordBusy(); }, 60000));
    ASSERT_TRUE(vm.encoding->isRecording()) << vm.encoding->statusText();
    // Stopped without the question the menu would ask.
    vm.encoding->toggleRecordNow();
    EXPECT_TRUE(test::waitFor([&] { return !vm.encoding->isRecording() && !vm.encoding->recordBusy(); }, 30000));
}

TEST_F(AppDelegateMenuTest, TheMainWindowItemBringsTheWindowBackInTheStateItHad) {
    QMainWindow *window = delegate->main()->window();
    struct Case {
        const char *name;
        Qt::WindowStates before;
        Qt::WindowStates after;
    };
    // A window minimised from maximised comes back maximised, while a plain minimised one comes
    // back to no state.
    const Case cases[] = {
        {"normal", Qt::WindowNoState, Qt::WindowNoState},
        {"maximised", Qt::WindowMaximized, Qt::WindowMaximized},
        {"minimised from maximised", Qt::WindowMaximized | Qt::WindowMinimized, Qt::WindowMaximized},
        {"minimised", Qt::WindowMinimized, Qt::WindowNoState},
    };
    for (const Case &c : cases) {
        window->setWindowState(c.before);
        window->show();
        perform("menuShowMain");
        // WindowActive is masked out because activation depends on the window manager's focus, not
        // on the item.
        EXPECT_EQ(window->windowState() & ~Qt::WindowActive, c.after) << c.name;
        EXPECT_TRUE(window->isVisible()) << c.name;
    }
}

} // namespace
