/*
 * Exercises the main window controller against a real MainViewModel. It covers window size storage
 * and screen fitting, layout capture and apply, the title, and key routing from the focused widget
 * into operator commands. It also covers the timer, edit and audio sheets, grid mode, the clip
 * clock, the quit flow and the menu's shortcuts. The fixture builds a view model from its
 * AppSettings, then a controller whose end callback counts terminations. TearDown destroys them in
 * reverse order, and the shortcut map is reloaded unchanged on both ends. Key tests call press on
 * a widget that has focus inside an active window.
 */
#include "SarvondelStudio/app/MainWindowController.h"
#include "DorvCore/model/CompositeLayer.h"
#include "DorvCore/model/MediaItem.h"
#include "DorvCore/model/ProjectMode.h"
#include "DorvCore/model/ShortcutCommands.h"
#include "SarvondelStudio/app/MainMenu.h"
#include "SarvondelStudio/app/MainView.h"
#include "SarvondelStudio/app/Splitters.h"
#include "SarvondelStudio/app/ToolPanelView.h"
#include "SarvondelStudio/app/ToolbarView.h"
#include "SarvondelStudio/audio/AudioController.h"
#include "SarvondelStudio/audio/AudioMixerViewModel.h"
#include "SarvondelStudio/audio/views/AudioSheets.h"
#include "SarvondelStudio/audio/views/AudioTab.h"
#include "SarvondelStudio/cards/CardSources.h"
#include "SarvondelStudio/cards/TimerViewModel.h"
#include "SarvondelStudio/foundation/AppSettings.h"
#include "SarvondelStudio/foundation/ShortcutKeys.h"
#include "SarvondelStudio/foundation/widgets/DVButton.h"
#include "SarvondelStudio/foundation/widgets/Theme.h"
#include "SarvondelStudio/main/MainViewModel.h"
#include "SarvondelStudio/main/OperatorCommands.h"
#include "SarvondelStudio/medialist/ClipTimeViewModel.h"
#include "SarvondelStudio/medialist/InputsController.h"
#include "SarvondelStudio/medialist/MediaItemViewModel.h"
#include "SarvondelStudio/medialist/views/ClipTimeView.h"
#include "SarvondelStudio/project/ProjectController.h"
#include "SarvondelStudio/switcher/PlayerSlot.h"
#include "SarvondelStudio/switcher/SwitcherViewModel.h"
#include "WaitFor.h"
#include "core/MediaMaker.h"
#include "core/TempDir.h"

#include "tests/SarvondelStudio/main/ControllerTestSupport.h"
#include "tests/SarvondelStudio/main/FakeSwitcher.h"
#include <fstream>

#include <QAction>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QScreen>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

using namespace dorv;

namespace {

// A key press as the X server delivers it (with its X11 key code), sent to the focus widget so it passes
// the application's event filters as a real one does, ShortcutOverride first.
bool press(QWidget *target, int key, Qt::KeyboardModifiers modifiers, quint32 code, const QString &text = {}) {
    // The override goes first, as Qt sends it for a real key. Whether anything accepted it is what
    // press returns, the test's sign that a command took the key.
    QKeyEvent override(QEvent::ShortcutOverride, key, modifiers, code, 0, 0, text);
    QApplication::sendEvent(target, &override);
    QKeyEvent event(QEvent::KeyPress, key, modifiers, code, 0, 0, text);
    // A newly built QEvent starts accepted, so the press is cleared before it is sent.
    event.setAccepted(false);
    QApplication::sendEvent(target, &event);
    return override.isAccepted();
}

class MainWindowControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Loaded before the view model and controller are built, so they start from the unchanged
        // map.
        Shortcuts::load(std::nullopt);
        vm = std::make_unique<MainViewModel>(settings);
        // The end callback only counts. Quit tests expect zero after a cancelled quit and exactly
        // one after a clean one.
        controller = std::make_unique<MainWindowController>(*vm, [this] { ++terminated; });
    }
    void TearDown() override {
        // The controller holds the view model it was built on, so it is destroyed first.
        controller.reset();
        vm.reset();
        Shortcuts::load(std::nullopt);
    }
    void showActive() {
        // Key tests need an active, shown window so focus and key delivery behave as they would
        // for a real press.
        controller->window()->show();
        controller->window()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(controller->window()));
    }
    void switchMode(std::string_view mode) {
        auto project = std::make_shared<Project>();
        ProjectMode::start(*project->settings, mode);
        // Loading a fresh project that was started in the given mode switches the UI to that mode;
        // processEvents lets the queued updates land.
        vm->document().loadProjectIntoUi(project, std::nullopt, ProjectController::LoadMode::local);
        QCoreApplication::processEvents();
    }

    AppSettings settings;
    std::unique_ptr<MainViewModel> vm;
    std::unique_ptr<MainWindowController> controller;
    // Incremented by the controller's end callback; read by the quit tests.
    int terminated = 0;
};

TEST_F(MainWindowControllerTest, StoredWindowSizesAreClampedToFiniteMinimums) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double width, height;
        QSize expected;
    } cases[] = {
        {nan, std::numeric_limits<double>::infinity(), {1100, 700}}, {500, 300, {1100, 700}}, {1300, 800, {1300, 800}}};
    for (const auto &c : cases) {
        AppSettings stored;
        stored.mainWindowWidth = c.width;
        stored.mainWindowHeight = c.height;
        // Each case builds its own view model and controller, so a size can only come from the
        // stored settings.
        MainViewModel model(stored);
        MainWindowController window(model, [] {});
        EXPECT_EQ(window.window()->size(), c.expected) << c.width << " x " << c.height;
    }
}

// The window is stored as it is restored: closed, saved and opened three times it keeps its size, in the
// settings and in the project alike. A stored size larger than the screen's free area is fitted to it.
TEST(MainWindowSize, SavedAndReopenedThreeTimesTheWindowKeepsItsSizeAndFitsTheScreen) {
    test::freshDataFolder();
    test::TempDir dir;
    std::string path = (dir.path() / "Janela.dorv").string();
    AppSettings settings;
    settings.mainWindowWidth = 1500;
    settings.mainWindowHeight = 900;
    settings.mainWindowMaximized = false;
    // Round one starts from the settings alone. Later rounds first reopen the file the previous
    // round saved, so the project's layout is applied before the size is checked.
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        MainViewModel vm(settings);
        int ended = 0;
        MainWindowController controller(vm, [&] { ++ended; });
        controller.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.window()));
        if (round > 1)
            vm.document().openProjectFile(path);
        EXPECT_EQ(controller.window()->size(), QSize(1500, 900));
        LayoutState layout = controller.captureLayout();
        EXPECT_EQ(QSize(int(layout.windowWidth), int(layout.windowHeight)), QSize(1500, 900));
        ASSERT_TRUE(vm.document().save(path, false));
        // Quitting writes the window back into the same AppSettings the view model was built on.
        // The wait for the end callback makes sure that has happened.
        controller.quit(false);
        ASSERT_TRUE(test::waitFor([&] { return ended == 1; }, 30000));
        // The settings object is shared across rounds, so what this quit wrote is what the next
        // round's window restores.
        EXPECT_EQ(QSize(int(settings.mainWindowWidth), int(settings.mainWindowHeight)), QSize(1500, 900));
    }

    QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // The stored size overshoots the free area by 2000 and 900 pixels, so it can only be shown if
    // it is fitted.
    settings.mainWindowWidth = area.width() + 2000;
    settings.mainWindowHeight = area.height() + 900;
    MainViewModel vm(settings);
    MainWindowController controller(vm, [] {});
    // Not shown yet, nothing tells how large the window manager's frame will be: room is left for one.
    auto fits = [&](QSize size) {
        // Inside the area but within 100 pixels of it. For an area of 1920 × 1040, any width from
        // 1821 to 1920 and height from 941 to 1040 passes.
        return size.width() <= area.width() && size.height() <= area.height() && size.width() > area.width() - 100 &&
               size.height() > area.height() - 100;
    };
    EXPECT_PRED1(fits, controller.window()->size()) << "the stored size, fitted to the screen";
    controller.window()->resize(1200, 800);
    // The window is first resized well inside the screen, so the fitted result below comes from
    // the layout and not from the earlier fit.
    LayoutState layout;
    layout.windowMaximized = false;
    // Three screens wide and one pixel too tall; both sides must be fitted.
    layout.windowWidth = area.width() * 3;
    layout.windowHeight = area.height() + 1;
    controller.applyLayout(layout);
    EXPECT_PRED1(fits, controller.window()->size()) << "a project's layout, fitted to the screen";
}

// Maximised, the window keeps a normal size that fits the screen: the first run's window opens maximised
// over the default size and comes back to it when un-maximised, never to the whole screen; a project saved
// maximised opens maximised over the last normal size, and one saved with a normal size opens at that size.
TEST(MainWindowSize, AMaximisedWindowKeepsANormalSizeThatFitsTheScreen) {
    test::freshDataFolder();
    test::TempDir dir;
    const std::string path = (dir.path() / "Maximizada.dorv").string();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    AppSettings settings; // the first run's: maximised
    // The default settings' normal size, which the maximised first window must keep behind it.
    const QSize normal(int(settings.mainWindowWidth), int(settings.mainWindowHeight));
    ASSERT_TRUE(settings.mainWindowMaximized);
    // The default size must be smaller than the free area, or un-maximising could not be told
    // apart from filling the screen.
    ASSERT_LT(normal.width(), area.width());
    ASSERT_LT(normal.height(), area.height());
    MainViewModel vm(settings);
    MainWindowController controller(vm, [] {});
    MainWindow *window = controller.window();
    controller.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_TRUE(window->isMaximized());
    // normalGeometry is the size the window returns to when un-maximised.
    EXPECT_EQ(window->normalGeometry().size(), normal) << "behind the maximised window";
    window->showNormal();
    ASSERT_TRUE(test::waitFor([&] { return !window->isMaximized(); }));
    EXPECT_EQ(window->size(), normal) << "un-maximised";
    // The frame geometry includes the window manager's frame, so the whole frame must lie inside
    // the free area.
    EXPECT_TRUE(area.contains(window->frameGeometry()));

    // Saved maximised, opened on the window un-maximised.
    window->showMaximized();
    // The capture must already see the maximised state, or the project would be saved as a normal
    // window.
    ASSERT_TRUE(test::waitFor([&] { return window->isMaximized(); }));
    ASSERT_TRUE(controller.captureLayout().windowMaximized);
    ASSERT_TRUE(vm.document().save(path, false));
    window->showNormal();
    ASSERT_TRUE(test::waitFor([&] { return !window->isMaximized(); }));
    // A normal size different from the one in effect at saving. After the maximised project opens,
    // this size, and not the earlier one, must stay behind it.
    window->resize(1300, 800);
    vm.document().openProjectFile(path);
    EXPECT_TRUE(test::waitFor([&] { return window->isMaximized(); })) << "the project's maximised layout";
    EXPECT_EQ(window->normalGeometry().size(), QSize(1300, 800)) << "the last normal size stays behind it";

    // A layout with a normal size un-maximises the window.
    LayoutState layout;
    // A layout that is not maximised and has a real size both un-maximises the window and applies
    // 1200 × 760.
    layout.windowMaximized = false;
    layout.windowWidth = 1200;
    layout.windowHeight = 760;
    controller.applyLayout(layout);
    EXPECT_TRUE(test::waitFor([&] { return !window->isMaximized(); }));
    EXPECT_EQ(window->size(), QSize(1200, 760));
}

TEST_F(MainWindowControllerTest, CaptureReplacesGarbageAndApplySkipsIt) {
    // Out-of-range values: a 20-pixel panel height, a 239-pixel width and a 0.05 star.
    controller->layout.setPanelHeight(20);
    controller->layout.setPanelWidth(239);
    controller->layout.setDecksStar(0.05);
    LayoutState captured = controller->captureLayout();
    // Capture stores fallbacks instead of these values: 250, 420 and 2.2, with the list star at
    // 3.0.
    EXPECT_EQ(captured.panelHeight, 250);
    EXPECT_EQ(captured.panelWidth, 420);
    EXPECT_EQ(captured.decksRowStar, 2.2);
    EXPECT_EQ(captured.listRowStar, 3.0);

    controller->layout.setDecksStar(2.5);
    // Star 2.5 is set first so that the zero star below can be seen to leave it untouched.
    LayoutState state;
    state.panelDock = "Right";
    state.panelHeight = 300;
    state.panelWidth = 500;
    // The zero star and the 0 × 0 window size must be skipped; the dock, width and deck-bar flag
    // must still be applied.
    state.decksRowStar = 0;
    state.windowWidth = 0;
    state.windowHeight = 0;
    state.windowMaximized = false;
    state.showDeckBars = false;
    QSize before = controller->window()->size();
    controller->applyLayout(state);
    EXPECT_EQ(controller->layout.decksStar(), 2.5) << "a star of 0 keeps the current stars";
    EXPECT_EQ(controller->layout.dock(), "Right");
    EXPECT_EQ(controller->layout.panelWidth(), 500);
    EXPECT_FALSE(vm->document().show.showDeckBars());
    EXPECT_EQ(controller->window()->size(), before) << "a 0 × 0 window size is left alone";

    // The controller's save path reaches the capture through its hook.
    ASSERT_TRUE(vm->document().captureLayout);
    // The document's hook returns the controller's capture, which now carries the applied "Right"
    // dock.
    EXPECT_EQ(vm->document().captureLayout()->panelDock, "Right");
}

namespace {
// Qt's message handler is a plain function with no captures, so the collecting vector is reached
// through this pointer; it is null outside the title test.
std::vector<std::string> *qtWarnings = nullptr;
void keepWarning(QtMsgType type, const QMessageLogContext &, const QString &message) {
    if (qtWarnings && type >= QtWarningMsg)
        qtWarnings->push_back(message.toStdString());
}
} // namespace

TEST_F(MainWindowControllerTest, TitleFollowsTheProjectAndItsChanges) {
    EXPECT_EQ(controller->window()->windowTitle(), "Sarvondel Studio 0.0.0 · Novo projeto");
    // The unsaved mark is the title's own: Qt has nothing to warn about on the shown window.
    showActive();
    // Qt output is collected only around the title change, and the previous handler is restored
    // afterwards.
    std::vector<std::string> warnings;
    qtWarnings = &warnings;
    QtMessageHandler before = qInstallMessageHandler(keepWarning);
    // The unsaved mark arrives in the title asynchronously, hence the wait for the " *" ending.
    vm->markDirty();
    EXPECT_TRUE(test::waitFor([&] {
        return controller->window()->windowTitle() == "Sarvondel Studio 0.0.0 · Novo projeto *";
    })) << controller->window()->windowTitle().toStdString();
    // Restored before the checks, so no later output lands in the vector.
    qInstallMessageHandler(before);
    qtWarnings = nullptr;
    // The window has a native handle, so a title without Qt's "[*]" placeholder would make
    // setWindowModified warn; none may appear.
    EXPECT_TRUE(controller->window()->windowHandle());
    EXPECT_EQ(
        std::count_if(warnings.begin(), warnings.end(),
                      [](const std::string &line) { return line.find("setWindowModified") != std::string::npos; }),
        0);
}

TEST_F(MainWindowControllerTest, KeysRunCommandsOnlyOutsideTextFieldsAndSheets) {
    showActive();
    QWidget *view = controller->view();
    view->setFocus();
    // F1 opens the shortcut editor.
    EXPECT_TRUE(press(view, Qt::Key_F1, Qt::NoModifier, 67));
    // F1 unmodified was taken, and it opened the shortcut sheet.
    ASSERT_TRUE(controller->router.sheet().has_value());
    EXPECT_EQ(controller->router.sheet()->kind, Sheet::Kind::shortcuts);
    // With a sheet open nothing runs: Ctrl+N would open the new-project sheet.
    EXPECT_FALSE(press(view, Qt::Key_N, Qt::ControlModifier, 57));
    // The Ctrl+N press was not taken, so the shortcut sheet is still the open one.
    EXPECT_EQ(controller->router.sheet()->kind, Sheet::Kind::shortcuts);
    // Closing the sheet and waiting for no modal widget comes before reactivating the window,
    // which the sheet had taken activation from.
    controller->router.close();
    ASSERT_TRUE(test::waitFor([] { return QApplication::activeModalWidget() == nullptr; }));
    showActive();

    // A focused text field keeps every key.
    auto *field = new QLineEdit(controller->view());
    // A line edit placed inside the view and given focus receives the keys itself, so F1 opens no
    // sheet.
    field->show();
    field->setFocus();
    ASSERT_TRUE(test::waitFor([&] { return field->hasFocus(); }));
    press(field, Qt::Key_F1, Qt::NoModifier, 67);
    EXPECT_FALSE(controller->router.sheet().has_value());
    // Removed so it does not keep focus for the later presses.
    delete field;

    // A key bound to nothing, and a grid command in the switcher mode, are passed on.
    view->setFocus();
    // Q is bound to nothing: press reports it as not taken.
    EXPECT_FALSE(press(view, Qt::Key_Q, Qt::NoModifier, 24, "q"));
    // run reports false because this grid command does nothing in the mode the fixture starts in.
    EXPECT_FALSE(controller->run("CompositionColumn3"));
    // Meta never makes a chord.
    EXPECT_FALSE(press(view, Qt::Key_F1, Qt::MetaModifier, 67));
    // Meta+F1 is not treated as F1, so no sheet opens.
    EXPECT_FALSE(controller->router.sheet().has_value());
}

TEST_F(MainWindowControllerTest, EveryBoundKeyReachesItsCommandInTheControllersTable) {
    // The switcher's commands reach a fake switcher; every other command a handler that notes it.
    test::FakeSwitcher fake;
    // Switcher commands now reach the fake instead of a real switcher.
    vm->commands->useSwitcher(&fake);
    // The six switcher commands and the single call each must make; Cut is a take with the cut
    // transition and the operator as cause.
    const std::map<std::string, test::SwitcherCall> switcher{
        {"Take", {"take"}}, {"Cut", {"take", SyncEventCause::operator_, TransitionKind::cut}},
        {"Stop", {"stop"}}, {"Pause", {"pause"}},
        {"Loop", {"loop"}}, {"FadeToBlack", {"fadeToBlack"}},
    };
    std::vector<std::string> reached;
    // Every command outside the switcher map gets a handler that records its id and checks that
    // the cause is the operator.
    for (const auto &command : ShortcutCommands::all())
        if (!switcher.contains(command.id))
            vm->commands->add(command.id, [&reached](const OperatorCommand &c) {
                EXPECT_EQ(c.cause, SyncEventCause::operator_);
                reached.push_back(c.id);
            });
    showActive();
    QWidget *view = controller->view();
    view->setFocus();
    int pressed = 0;
    for (const auto &command : ShortcutCommands::all()) {
        // Only the first chord of each command is pressed; commands with no chord are skipped and
        // not counted.
        const auto &chords = ShortcutKeys::shared().map().chords(command.id);
        if (chords.empty())
            continue;
        const KeyChord &chord = chords.front();
        // The Qt key of the chord's key name, as the menus bind it.
        const auto sequence = Shortcuts::menuKey(KeyChord(chord.key, true, false, false));
        ASSERT_TRUE(sequence.has_value()) << command.id;
        Qt::KeyboardModifiers modifiers;
        modifiers.setFlag(Qt::ControlModifier, chord.ctrl);
        modifiers.setFlag(Qt::ShiftModifier, chord.shift);
        modifiers.setFlag(Qt::AltModifier, chord.alt);
        fake.calls.clear();
        reached.clear();
        // Sent with key code 0, unlike the other presses.
        press(view, (*sequence)[0].key(), modifiers, 0);
        if (auto found = switcher.find(command.id); found != switcher.end()) {
            // Exactly one switcher call, the expected one, and no recording handler reached.
            EXPECT_EQ(fake.calls, std::vector<test::SwitcherCall>{found->second}) << command.id;
            EXPECT_TRUE(reached.empty()) << command.id;
        } else {
            EXPECT_EQ(reached, std::vector<std::string>{command.id}) << command.id;
            EXPECT_TRUE(fake.calls.empty()) << command.id;
        }
        ++pressed;
    }
    // At least 30 bound commands must have been pressed, so an empty or shrunken map cannot pass
    // unnoticed.
    EXPECT_GE(pressed, 30);
    // The fake is a local of this test and is gone before TearDown, so the commands are detached
    // from it here.
    vm->commands->useSwitcher(nullptr);
}

TEST_F(MainWindowControllerTest, TimerKeysDriveTheTimerOfTheTimerPage) {
    CardSources::install(*vm->services().layers);
    auto item = std::make_shared<MediaItem>();
    item->kind = MediaKind::composite;
    item->name = "Abertura";
    item->layers = {std::make_shared<CompositeLayer>([](LayerData &d) {
        d.kind = LayerSourceKind::timer;
        d.name = "Timer";
        // 300 seconds is what reads as "05:00" before the count starts and after the reset.
        d.timerSeconds = 300;
    })};
    vm->inputs().items.set({std::make_shared<MediaItemViewModel>(item)});
    // Syncing after the items change is what lets activeTimer find the timer layer.
    vm->inputs().syncTimers();
    auto timer = std::dynamic_pointer_cast<cards::TimerViewModel>(vm->inputs().activeTimer());
    ASSERT_NE(timer, nullptr);
    showActive();
    QWidget *view = controller->view();
    view->setFocus();

    // Shift+T starts and pauses, Shift+V hides and shows it on the LED, Shift+R goes back to the start.
    EXPECT_TRUE(press(view, Qt::Key_T, Qt::ShiftModifier, 28, "T"));
    EXPECT_TRUE(timer->isRunning());
    EXPECT_TRUE(press(view, Qt::Key_V, Qt::ShiftModifier, 55, "V"));
    EXPECT_FALSE(timer->visible());
    EXPECT_TRUE(press(view, Qt::Key_V, Qt::ShiftModifier, 55, "V"));
    EXPECT_TRUE(timer->visible());
    // Waits up to ten seconds for the display to leave "05:00", proving the count really runs
    // before the reset.
    ASSERT_TRUE(test::waitFor([&] { return timer->displayText() != "05:00"; }, 10000)) << "the count runs";
    // Shift+R stops the timer and puts it back to "05:00".
    EXPECT_TRUE(press(view, Qt::Key_R, Qt::ShiftModifier, 27, "R"));
    EXPECT_FALSE(timer->isRunning());
    EXPECT_EQ(timer->displayText(), "05:00");

    // Without a timer the keys are still taken, and nothing happens.
    vm->inputs().items.set({});
    // With the items emptied and synced, there is no active timer.
    vm->inputs().syncTimers();
    ASSERT_EQ(vm->inputs().activeTimer(), nullptr);
    // run still reports the key as taken, and the old timer, no longer active, stays stopped.
    EXPECT_TRUE(controller->run("TimerToggle"));
    EXPECT_FALSE(timer->isRunning());
}

TEST_F(MainWindowControllerTest, EditAndAdjustKeysOpenTheSheetOfTheInputsKind) {
    test::TempDir dir;
    // A generated video and a two-second 440 Hz sine are added. Their arrival is asynchronous,
    // hence the wait of up to 30 seconds.
    vm->inputs().addPaths({test::MediaMaker::makeVideo(dir.path(), "clip", {}).string(),
                           test::MediaMaker::makeSine(dir.path(), "tone", 440, 2).string()});
    ASSERT_TRUE(test::waitFor([&] { return vm->inputs().items().size() == 2; }, 30000));
    // The composite input is added directly and counts at once.
    vm->inputs().addLiveInput(MediaItem::fromComposite("Composto 1"), false);
    ASSERT_EQ(vm->inputs().items().size(), 3u);
    std::shared_ptr<MediaItemViewModel> video, audio, composite;
    // Inputs are told apart by kind; anything that is neither audio nor composite is taken as the
    // video.
    for (const auto &item : vm->inputs().items()) {
        if (item->model->kind == MediaKind::audio)
            audio = item;
        else if (item->model->kind == MediaKind::composite)
            composite = item;
        else
            video = item;
    }
    ASSERT_TRUE(video && audio && composite);
    // The sheets asked for, in order (a sheet whose view this build lacks closes again at once).
    std::vector<std::string> asked;
    // Records the id of each sheet as it opens; a change that leaves no sheet open is not
    // recorded.
    QObject::connect(&controller->router, &UIRouter::sheetChanged, [&] {
        if (controller->router.sheet())
            asked.push_back(controller->router.sheet()->id().toStdString());
    });
    showActive();
    QWidget *view = controller->view();
    auto id = [](const std::shared_ptr<MediaItemViewModel> &item) { return item->id().toString(); };
    struct Case {
        std::shared_ptr<MediaItemViewModel> item;
        Qt::Key key; // with Ctrl
        quint32 code;
        std::string sheet;  // empty: none
        std::string status; // the status line afterwards, when one is expected
    } cases[] = {
        {video, Qt::Key_E, 26, "clip-" + id(video), ""},
        {composite, Qt::Key_E, 26, "composite-" + id(composite) + "-false", ""},
        {video, Qt::Key_J, 44, "composite-" + id(video) + "-true", ""},
        {composite, Qt::Key_J, 44, "composite-" + id(composite) + "-false", ""},
        {audio, Qt::Key_J, 44, "", "Input só de áudio: nada para ajustar na tela."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sheet + c.status);
        // Each case starts with no sheet, an active window and focus on the view.
        controller->router.close();
        ASSERT_TRUE(test::waitFor([] { return QApplication::activeModalWidget() == nullptr; }));
        showActive();
        view->setFocus();
        // Selecting an input loads it on PREVIEW, which the commands mean first.
        vm->inputs().selectedItem.set(c.item);
        // Selecting loads the input on PREVIEW asynchronously, and the commands act on PREVIEW, so
        // the wait must come first.
        ASSERT_TRUE(test::waitFor([&] { return vm->switcher->preview()->item() == c.item; }, 30000));
        asked.clear();
        // The status line is cleared so only this press's message is compared.
        vm->statusText.set("");
        EXPECT_TRUE(press(view, c.key, Qt::ControlModifier, c.code));
        // Exactly the expected sheet is opened, or none. The audio input's adjust key opens
        // nothing and only sets the status line.
        EXPECT_EQ(asked, c.sheet.empty() ? std::vector<std::string>() : std::vector<std::string>{c.sheet});
        if (!c.status.empty()) {
            EXPECT_EQ(vm->statusText(), c.status);
        }
    }
    controller->router.close();
}

TEST_F(MainWindowControllerTest, TheAudioPageItsSheetsAndTheTestToneReachTheMixer) {
    showActive();
    const std::string sent = "Toque de teste enviado para a saída MASTER (não vai para gravação nem stream).";
    // run takes the command and sets the status line to the test-tone message.
    EXPECT_TRUE(controller->run("TestTone"));
    EXPECT_EQ(vm->statusText(), sent);

    ToolPanelView *panel = controller->view()->toolPanel();
    ASSERT_NE(panel, nullptr);
    // The audio page is tab 1; the cast confirms the page really is an AudioTab.
    panel->setTab(1);
    auto *tab = dynamic_cast<AudioTab *>(panel->page());
    ASSERT_NE(tab, nullptr);
    // One input strip for each mixer input.
    ASSERT_EQ(tab->inputStrips().size(), vm->audio().mixer()->inputs().size());

    // "Patch…" opens the input's patch sheet; "Fechar" closes it.
    tab->inputStrips().front()->patchButton()->click();
    ASSERT_TRUE(controller->router.sheet().has_value());
    EXPECT_EQ(controller->router.sheet()->kind, Sheet::Kind::audioPatch);
    // viewFor builds a view for the open sheet; the test deletes it once done.
    auto *patch = dynamic_cast<AudioPatchView *>(controller->router.viewFor(*controller->router.sheet(), *vm));
    ASSERT_NE(patch, nullptr);
    // The patch sheet shows four rows.
    EXPECT_EQ(patch->rows().size(), 4u);
    patch->closeButton()->click();
    EXPECT_FALSE(controller->router.sheet().has_value());
    delete patch;

    // "＋ Entrada" opens the add dialog; cancelling it closes the sheet and adds nothing.
    const std::size_t before = vm->audio().mixer()->inputs().size();
    // The input count taken just above is compared after cancelling, to show that nothing was
    // added.
    tab->addInputButton()->click();
    ASSERT_TRUE(controller->router.sheet().has_value());
    EXPECT_EQ(controller->router.sheet()->kind, Sheet::Kind::addAudioInput);
    auto *add = dynamic_cast<AddAudioInputView *>(controller->router.viewFor(*controller->router.sheet(), *vm));
    ASSERT_NE(add, nullptr);
    add->buttons()->cancelButton()->click();
    EXPECT_FALSE(controller->router.sheet().has_value());
    EXPECT_EQ(vm->audio().mixer()->inputs().size(), before);
    delete add;
}

TEST_F(MainWindowControllerTest, GridProjectRefusesPauseWithItsMessageAndShowsItsMode) {
    // Loading a project started in the Glimora mode puts the controller into grid mode.
    switchMode(ProjectMode::glimora);
    ASSERT_TRUE(controller->gridRunning());
    showActive();
    controller->view()->setFocus();
    // Shift+P is still taken, but it only answers with the grid mode's message.
    EXPECT_TRUE(press(controller->view(), Qt::Key_P, Qt::ShiftModifier, 33, "P"));
    EXPECT_EQ(vm->statusText(), "Modo Glimora: não há pausa geral. Use X para ejetar uma camada.");
    EXPECT_TRUE(
        test::waitFor([&] { return controller->view()->toolbar()->modeTag()->isVisibleTo(controller->view()); }));
    // Grid mode has six tabs, with "Clipe / Camada" at index 4.
    EXPECT_EQ(controller->view()->toolPanel()->tabTitles(),
              (QStringList{"Timer", "Áudio", "Saídas", "Sincronia", "Clipe / Camada", "Config"}));
    // The grid page is selected before switching back, to see where the selection goes once that
    // page is gone.
    controller->view()->toolPanel()->setTab(4);
    switchMode(ProjectMode::dorv);
    ASSERT_TRUE(test::waitFor([&] { return controller->view()->toolPanel()->tabTitles().size() == 5; }));
    EXPECT_EQ(controller->view()->toolPanel()->tab(), 5) << "the grid page gives way to Config";
    // The mode tag is hidden again outside grid mode.
    EXPECT_FALSE(controller->view()->toolbar()->modeTag()->isVisibleTo(controller->view()));
}

TEST_F(MainWindowControllerTest, ClipClockSitsBesideTheTabsAndTheGripShowsAndHidesIt) {
    showActive();
    ToolPanelView *panel = controller->view()->toolPanel();
    ASSERT_TRUE(vm->clipTime && vm->clipTime->isVisible());
    DVButton *toggle = panel->grip()->clipButton();
    ASSERT_TRUE(toggle->isVisibleTo(panel));
    EXPECT_EQ(toggle->toolTip(), "Mostrar / esconder o TEMPO DO CLIPE junto deste painel");
    auto at = [&panel](QWidget *w) { return w->mapTo(panel, QPoint(0, 0)); };
    auto shown = [&] { return panel->clipClock() && panel->clipClock()->isVisibleTo(panel); };
    // Docking builds the panel anew.
    auto dock = [&](const char *side) {
        // Docking builds the panel anew, so the panel and toggle pointers must be fetched again
        // after each dock.
        controller->layout.dockTo(side, 0, 0);
        panel = controller->view()->toolPanel();
        toggle = panel->grip()->clipButton();
    };

    // Docked at the bottom: a column 300 wide, left of the tabs and their page.
    dock("Bottom");
    // Docked at the bottom, the clock sits in a 300-wide column to the left of the page, and its
    // timer runs.
    ASSERT_TRUE(test::waitFor(shown));
    EXPECT_EQ(toggle->text(), "⏱ Tempo do clipe");
    EXPECT_EQ(toggle->buttonStyle().foreground, Theme::accent());
    EXPECT_EQ(panel->clipClock()->parentWidget()->width(), 300);
    // The clock's left edge plus its 300-pixel column must stay left of the page's left edge.
    EXPECT_TRUE(test::waitFor([&] { return at(panel->clipClock()).x() + 300 < at(panel->page()).x(); }))
        << at(panel->clipClock()).x() << " " << at(panel->page()).x();
    EXPECT_GT(vm->clipTime->timerInterval(), 0);

    // The grip hides it: no clock, no timer, the setting kept.
    QTest::mouseClick(toggle, Qt::LeftButton);
    // One click on the grip hides everything: the clock, its timer (interval 0) and the stored
    // setting. The toggle goes back to the plain text colour.
    EXPECT_FALSE(vm->clipTime->isVisible());
    EXPECT_FALSE(vm->appSettings.showClipTime);
    EXPECT_EQ(vm->clipTime->timerInterval(), 0);
    EXPECT_EQ(panel->clipClock(), nullptr);
    EXPECT_EQ(toggle->buttonStyle().foreground, Theme::text());

    // Docked at a side and shown again: above the tabs, across the panel.
    dock("Left");
    // Docked at a side while hidden: still no clock, and the toggle uses the shorter "⏱ Tempo"
    // label.
    EXPECT_EQ(panel->clipClock(), nullptr);
    EXPECT_EQ(toggle->text(), "⏱ Tempo");
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_TRUE(vm->clipTime->isVisible());
    ASSERT_TRUE(test::waitFor(shown));
    // At a side, the clock's bottom edge lies above the page's top edge.
    EXPECT_TRUE(test::waitFor([&] {
        return at(panel->clipClock()).y() + panel->clipClock()->height() < at(panel->page()).y();
    })) << at(panel->clipClock()).y()
        << " " << at(panel->page()).y();

    // The clock's own hide button takes it away as well.
    QTest::mouseClick(panel->clipClock()->closeButton(), Qt::LeftButton);
    // The clock's own close button hides it too, and the clock widget is removed from the panel.
    EXPECT_FALSE(vm->clipTime->isVisible());
    EXPECT_TRUE(test::waitFor([&] { return panel->clipClock() == nullptr; }));
    EXPECT_EQ(toggle->buttonStyle().foreground, Theme::text());
}

TEST_F(MainWindowControllerTest, NewProjectFlowStartsAGridProjectWithItsLayout) {
    // A window this low shares too little height for the stars: the decks row sits at its minimum.
    controller->window()->resize(1400, 700);
    // At 700 pixels high the decks row sits at its 280 minimum in switcher mode, and at 200 once
    // grid mode starts.
    showActive();
    ASSERT_TRUE(test::waitFor([&] { return controller->view()->decksRow()->height() == 280; }))
        << controller->view()->decksRow()->height() << " in the switcher mode";
    // The new-project flow takes the mode name, starts a grid project and reports it on the status
    // line.
    controller->router.newProject("Glimora");
    EXPECT_EQ(vm->statusText(), "Novo projeto no Modo Glimora.");
    ASSERT_TRUE(controller->gridRunning());
    EXPECT_TRUE(test::waitFor([&] { return controller->view()->decksRow()->height() == 200; }))
        << controller->view()->decksRow()->height() << " in the clip-grid mode";
}

TEST_F(MainWindowControllerTest, EnterTakesPreviewToProgramButNotFromATextField) {
    test::TempDir dir;
    auto video = test::MediaMaker::makeVideo(dir.path(), "clip", {});
    vm->inputs().addPaths({video.string()});
    ASSERT_TRUE(test::waitFor([&] { return vm->inputs().items().size() == 1; }, 30000));
    auto item = vm->inputs().items().front();
    vm->inputs().previewItem(item);
    ASSERT_TRUE(test::waitFor([&] { return vm->switcher->preview()->item() == item; }, 30000));
    showActive();

    auto *field = new QLineEdit(controller->view());
    field->show();
    field->setFocus();
    ASSERT_TRUE(test::waitFor([&] { return field->hasFocus(); }));
    // The Return press goes to the field, which has focus, so PROGRAM stays empty.
    press(field, Qt::Key_Return, Qt::NoModifier, 36, "\r");
    EXPECT_FALSE(vm->switcher->program()->item()) << "Enter belongs to the focused field";
    delete field;

    controller->view()->setFocus();
    // From the view, Return is taken and PREVIEW's item reaches PROGRAM.
    EXPECT_TRUE(press(controller->view(), Qt::Key_Return, Qt::NoModifier, 36, "\r"));
    EXPECT_TRUE(test::waitFor([&] { return vm->switcher->program()->item() == item; }, 30000));
}

TEST_F(MainWindowControllerTest, ACancelledSaveAsKeepsTheRecoveryCopy) {
    // A recovery file is written first, so its survival after the cancelled save can be checked.
    std::filesystem::create_directories(std::filesystem::path(ProjectController::recoveryPath()).parent_path());
    { std::ofstream(ProjectController::recoveryPath()) << "{}"; }
    vm->markDirty();
    {
        // The alert is answered with "Salvar" and the file chooser is rejected. Both answers last
        // only for this quit.
        test::AlertAnswer save("Salvar");
        test::ChooserAnswer cancel([](QFileDialog *dialog) { dialog->reject(); });
        controller->quit(false);
        EXPECT_TRUE(save.shown);
    }
    // A cancelled save stops the quit: the window does not close, the recovery copy stays and
    // nothing terminates.
    EXPECT_FALSE(controller->closing());
    EXPECT_TRUE(std::filesystem::exists(ProjectController::recoveryPath()));
    EXPECT_EQ(terminated, 0);
    // Removed so later tests do not find a recovery copy.
    std::filesystem::remove(ProjectController::recoveryPath());
}

TEST_F(MainWindowControllerTest, ASaveWritesTheWindowLayoutIntoTheProject) {
    test::TempDir dir;
    // Docked right at 360 wide, the values the saved text must then contain.
    controller->layout.dockTo("Right", 0, 360);
    std::string path = (dir.path() / "Show.dorv").string();
    ASSERT_TRUE(vm->document().save(path, false));
    // The saved file is searched as text for the layout block and its two values.
    std::string text = test::readFile(path);
    EXPECT_NE(text.find("\"Layout\""), std::string::npos);
    EXPECT_NE(text.find("\"PanelDock\": \"Right\""), std::string::npos) << text.substr(0, 400);
    EXPECT_NE(text.find("\"PanelWidth\": 360"), std::string::npos);
}

TEST_F(MainWindowControllerTest, DirtyQuitCancelledKeepsRunning) {
    vm->markDirty();
    {
        // "Cancelar" in the unsaved-changes alert must leave the window running with its key
        // monitor still installed.
        test::AlertAnswer cancel("Cancelar");
        controller->quit(false);
        EXPECT_TRUE(cancel.shown);
    }
    EXPECT_FALSE(controller->closing());
    EXPECT_TRUE(controller->keyMonitorInstalled());
    EXPECT_EQ(terminated, 0);
}

TEST_F(MainWindowControllerTest, CleanQuitWritesTheLayoutAndEnds) {
    // Docked left at 300 wide; a clean quit must copy this layout into the settings.
    controller->layout.dockTo("Left", 0, 300);
    controller->quit(false);
    // Closing starts at once, but termination arrives later, hence the wait.
    EXPECT_TRUE(controller->closing());
    ASSERT_TRUE(test::waitFor([&] { return terminated == 1; }, 30000));
    EXPECT_EQ(settings.panelDock, "Left");
    EXPECT_EQ(settings.panelWidth, 300);
    // The key monitor is removed once the window ends.
    EXPECT_FALSE(controller->keyMonitorInstalled());
    // A second quit after the end must not call the end callback again.
    controller->quit(false); // a second request changes nothing
    EXPECT_EQ(terminated, 1);
}

TEST(MainMenu, CommandItemsFollowTheShortcutMap) {
    Shortcuts::load(std::nullopt);
    // The menu bar is installed with a handler that does nothing and is owned by the test.
    std::unique_ptr<QMenuBar> bar(MainMenu::install([](const QString &, QAction *) {}));
    MainMenu::applyShortcuts(bar.get());
    QAction *save = MainMenu::find(bar.get(), "menuSave");
    QAction *take = MainMenu::find(bar.get(), "menuTake");
    QAction *fire = MainMenu::find(bar.get(), "menuCompFireCell");
    ASSERT_TRUE(save && take && fire);
    // A Ctrl chord becomes the action's real shortcut, with no hint in its text.
    EXPECT_EQ(save->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_S));
    EXPECT_EQ(save->text(), "Salvar");
    // A key without Ctrl appears only as a hint in the item's text, and the action gets no
    // shortcut.
    EXPECT_EQ(take->text(), "TAKE (Enter)");
    EXPECT_EQ(fire->text(), "Disparar célula (Enter)");
    EXPECT_TRUE(take->shortcut().isEmpty());

    // Rebinding Take to Space changes the hint. Ctrl+T instead drops the hint and becomes the
    // shortcut.
    Shortcuts::load(ShortcutMap::Changes{{"Take", "Space"}});
    MainMenu::applyShortcuts(bar.get());
    EXPECT_EQ(take->text(), "TAKE (Espaço)");
    Shortcuts::load(ShortcutMap::Changes{{"Take", "Ctrl+T"}});
    MainMenu::applyShortcuts(bar.get());
    EXPECT_EQ(take->text(), "TAKE");
    EXPECT_EQ(take->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_T));
    Shortcuts::load(ShortcutMap::Changes{{"Help", "F1 | Ctrl+/"}});
    MainMenu::applyShortcuts(bar.get());
    QAction *help = MainMenu::find(bar.get(), "menuShortcuts");
    // With two chords, the first gives the hint and the later Ctrl chord gives the shortcut.
    EXPECT_EQ(help->text(), "Atalhos de teclado (F1)") << "the first chord's hint, the later Ctrl chord's shortcut";
    EXPECT_EQ(help->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Slash));
    for (QAction *action : MainMenu::allActions(bar.get()))
        EXPECT_FALSE(action->text().startsWith("Ocultar") || action->text() == "Mostrar todos");
    // Reloaded unchanged so the rebindings do not leak into other tests.
    Shortcuts::load(std::nullopt);
}

// The keys of every item are named as this desktop names them, and none needs the desktop's own key:
// the Super (Meta) key belongs to the window manager, and the other platform's glyphs mean nothing here.
TEST(MainMenu, ShortcutsAreChordsOfThisDesktop) {
    // Checked on the unchanged map, after applying its shortcuts to a fresh menu bar.
    Shortcuts::load(std::nullopt);
    std::unique_ptr<QMenuBar> bar(MainMenu::install([](const QString &, QAction *) {}));
    MainMenu::applyShortcuts(bar.get());
    for (QAction *action : MainMenu::allActions(bar.get())) {
        const QString keys = action->shortcut().toString(QKeySequence::NativeText);
        // The first key of each shortcut carries no Meta modifier.
        EXPECT_FALSE(action->shortcut()[0].keyboardModifiers() & Qt::MetaModifier) << keys.toStdString();
        // The native shortcut text and the item's title must both be free of the ⌘, ⌥, ⇧ and ⌃
        // glyphs.
        for (const QString &text : {keys, action->text()})
            for (const char *glyph : {"⌘", "⌥", "⇧", "⌃"})
                EXPECT_FALSE(text.contains(QString::fromUtf8(glyph))) << text.toStdString();
    }
    QAction *fullScreen = MainMenu::find(bar.get(), "toggleFullScreen");
    ASSERT_NE(fullScreen, nullptr);
    // Full screen is bound to Ctrl+Shift+F as this desktop writes it.
    EXPECT_EQ(fullScreen->shortcut().toString(QKeySequence::NativeText), "Ctrl+Shift+F");
    // The window items speak the operator's language.
    QAction *maximise = MainMenu::find(bar.get(), "performZoom");
    ASSERT_NE(maximise, nullptr);
    // The item with the object name "performZoom" is titled "Maximizar".
    EXPECT_EQ(maximise->text(), "Maximizar");
}

} // namespace
