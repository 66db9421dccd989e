// The LED output: its switch, status texts, monitor choice and fit question on the controller, and the
// panel that puts the program on the chosen screen.
#include "OutputsTestSupport.h"

#include "../app/WaitFor.h"
#include "../switcher/SwitcherTestSupport.h"
#include "tests/SarvondelStudio/main/ControllerTestSupport.h"

#include "DorvCore/model/MediaItem.h"
#include "DorvCore/model/Project.h"
#include "DorvCore/model/SessionState.h"
#include "SarvondelStudio/app/MainWindowController.h"
#include "SarvondelStudio/foundation/AppSettings.h"
#include "SarvondelStudio/foundation/ShortcutKeys.h"
#include "SarvondelStudio/main/MainViewModel.h"
#include "SarvondelStudio/medialist/InputsController.h"
#include "SarvondelStudio/medialist/MediaItemViewModel.h"
#include "SarvondelStudio/outputs/OutputsController.h"
#include "SarvondelStudio/outputs/views/OutputWindows.h"
#include "SarvondelStudio/project/ProjectController.h"
#include "SarvondelStudio/render/FrameView.h"
#include "SarvondelStudio/switcher/SwitcherViewModel.h"
#include "core/TempDir.h"

#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QWindow>
#include <gtest/gtest.h>

using namespace dorv;
using namespace dorv::test;

namespace {

MonitorInfo ledMonitor(const std::string &device, int index, int width, int height) {
    return fakePlacedMonitor(device, index, width, height, 700);
}

QString confirmTexts(ConfirmStopView *view) {
    QStringList texts;
    for (QLabel *label : view->findChildren<QLabel *>())
        texts << label->text();
    return texts.join('\n');
}

class LedOutput : public ::testing::Test {
protected:
    void SetUp() override {
        freshDataFolder();
        vm = std::make_unique<MainViewModel>(settings);
        vm->outputs().monitors.set({ledMonitor("eDP-1", 0, 1920, 1080), ledMonitor("HDMI-1", 1, 1280, 720)});
        activations = vm->outputs().outputActivationChanged.add([this](bool shown) { shownSignals.push_back(shown); });
        host.resize(800, 600);
        host.show();
        host.activateWindow();
    }
    void TearDown() override {
        activations.cancel();
        vm.reset();
    }
    // Runs the switch and answers the fit question with `ok`; false when no question came up.
    bool toggleAnswering(bool ok) {
        vm->outputs().toggleOutput();
        if (!waitFor([] { return visibleConfirmView() != nullptr; }, 3000))
            return false;
        ConfirmStopView *view = visibleConfirmView();
        lastQuestion = confirmTexts(view);
        QTest::mouseClick(ok ? view->stopButton() : view->keepButton(), Qt::LeftButton);
        return waitFor([] { return visibleConfirmView() == nullptr; });
    }

    AppSettings settings;
    std::unique_ptr<MainViewModel> vm;
    SignalToken activations;
    std::vector<bool> shownSignals;
    QWidget host;
    QString lastQuestion;
};

} // namespace

TEST_F(LedOutput, SwitchingShowsTheWindowOnceAndSaysSo) {
    vm->outputs().selectMonitor(ledMonitor("HDMI-1", 1, 1280, 720));
    vm->outputs().isOutputActive.set(true);
    EXPECT_EQ(shownSignals, std::vector<bool>{true});
    EXPECT_EQ(vm->statusText(), "Saída no LED ligada (Shift+F, ou Esc na saída, desliga).");
    EXPECT_EQ(vm->outputs().outputStatusText(), "SAÍDA LIGADA · Monitor 2 · 1280x720 · projeto 1920 × 1080 encaixado");

    // The same value again: nothing emitted, no new status text.
    vm->statusText.set("marca");
    vm->outputs().isOutputActive.set(true);
    EXPECT_EQ(shownSignals.size(), 1u);
    EXPECT_EQ(vm->statusText(), "marca");

    vm->outputs().isOutputActive.set(false);
    EXPECT_EQ(shownSignals, (std::vector<bool>{true, false}));
    EXPECT_EQ(vm->statusText(), "Saída no LED desligada.");
    EXPECT_EQ(vm->outputs().outputStatusText(), "Saída: desligada");

    // The line names the output's key as the shortcuts have it now.
    Shortcuts::load(ShortcutMap::Changes{{"ToggleOutput", "Ctrl+Alt+O"}});
    vm->outputs().isOutputActive.set(true);
    EXPECT_EQ(vm->statusText(), "Saída no LED ligada (Ctrl+Alt+O, ou Esc na saída, desliga).");
    Shortcuts::load(std::nullopt);
    vm->outputs().isOutputActive.set(false);

    // A monitor of the project's size: no fitting suffix.
    vm->outputs().selectMonitor(ledMonitor("eDP-1", 0, 1920, 1080));
    vm->outputs().isOutputActive.set(true);
    EXPECT_EQ(vm->outputs().outputStatusText(), "SAÍDA LIGADA · Monitor 1 (principal) · 1920x1080");
}

TEST_F(LedOutput, OverNdiTheWindowStaysClosedAndAMissingRuntimeKeepsTheOutputOff) {
    vm->project()->settings->output->ndi = true;
    vm->project()->settings->output->ndiName = "Palco";
    vm->outputs().toggleOutput();
    // This machine has no NDI runtime.
    const std::string missing = "Instale o NDI Runtime (https://ndi.video/tools) para usar fontes NDI.";
    EXPECT_FALSE(vm->outputs().isOutputActive());
    EXPECT_EQ(vm->statusText(), "Saída do LED por NDI: " + missing);
    EXPECT_EQ(vm->outputs().outputStatusText(), "Saída por NDI indisponível · " + missing);
    EXPECT_EQ(visibleConfirmView(), nullptr);

    // Switched on directly (start-up, remote control): never the window; the sender cannot be made, so
    // the output goes off again and says why.
    vm->outputs().isOutputActive.set(true);
    EXPECT_TRUE(shownSignals.empty());
    EXPECT_EQ(vm->statusText(), "Saída do LED ligada por NDI ('Palco').");
    EXPECT_EQ(vm->outputs().outputStatusText().rfind("Saída por NDI indisponível · ", 0), 0u)
        << vm->outputs().outputStatusText();
    EXPECT_TRUE(waitFor([&] { return !vm->outputs().isOutputActive(); }));
    EXPECT_EQ(vm->statusText().rfind("Saída do LED por NDI: ", 0), 0u) << vm->statusText();
    EXPECT_FALSE(vm->outputs().ledNdiScreen);
    EXPECT_TRUE(shownSignals.empty());
}

TEST_F(LedOutput, APictureThatDoesNotFitIsAskedAboutOncePerSizeAndMonitor) {
    vm->outputs().selectMonitor(ledMonitor("HDMI-1", 1, 1280, 720));
    ASSERT_TRUE(toggleAnswering(false));
    EXPECT_TRUE(lastQuestion.contains("SAÍDA DO LED"));
    EXPECT_TRUE(
        lastQuestion.contains("A resolução do projeto (1920 × 1080) é diferente da do monitor de saída (1280 × 720)."));
    EXPECT_TRUE(lastQuestion.contains("A imagem será encaixada mantendo a proporção (com faixas pretas)."));
    EXPECT_FALSE(vm->outputs().isOutputActive());

    // Cancelled: asked again; OK switches on.
    ASSERT_TRUE(toggleAnswering(true));
    EXPECT_TRUE(waitFor([&] { return vm->outputs().isOutputActive(); }));
    vm->outputs().toggleOutput();
    EXPECT_FALSE(vm->outputs().isOutputActive());
    // Accepted for this run: switching on again asks nothing.
    vm->outputs().toggleOutput();
    EXPECT_EQ(visibleConfirmView(), nullptr);
    EXPECT_TRUE(vm->outputs().isOutputActive());

    // Another monitor while on: asked again, and Cancel switches the output off.
    vm->outputs().monitors.set({ledMonitor("eDP-1", 0, 1920, 1080), ledMonitor("DP-2", 1, 1366, 768)});
    vm->outputs().selectMonitor(ledMonitor("DP-2", 1, 1366, 768));
    ASSERT_TRUE(waitFor([] { return visibleConfirmView() != nullptr; }, 3000));
    QTest::mouseClick(visibleConfirmView()->keepButton(), Qt::LeftButton);
    EXPECT_TRUE(waitFor([&] { return !vm->outputs().isOutputActive(); }));
}

TEST_F(LedOutput, AProjectThatOpensItsOutputSwitchesItOnAfterTheFitQuestion) {
    // Loading reads the real monitor list: the canvas is chosen to fit its first monitor or not.
    vm->document().loadProjectIntoUi(std::make_shared<Project>(), std::nullopt, ProjectController::LoadMode::local);
    ASSERT_TRUE(vm->outputs().selectedMonitor().has_value());
    const int w = vm->outputs().selectedMonitor()->width, h = vm->outputs().selectedMonitor()->height;
    struct Case {
        int canvasW, canvasH;
        bool autoOpen, sessionOn, asked;
    };
    const Case cases[] = {
        {w, h, true, false, false},         // fits: on without a question
        {w * 2, h * 2, true, false, true},  // scaled: asked first
        {w * 2, h * 2, false, true, false}, // on when the show was saved; accepted above
    };
    for (const auto &c : cases) {
        vm->outputs().isOutputActive.set(false);
        auto project = std::make_shared<Project>();
        project->settings->output->setCanvasSize({c.canvasW, c.canvasH});
        project->settings->output->autoOpen = c.autoOpen;
        if (c.sessionOn) {
            project->settings->session = std::make_shared<SessionState>();
            project->settings->session->outputActive = true;
        }
        vm->document().loadProjectIntoUi(project, std::nullopt, ProjectController::LoadMode::local);
        if (c.asked) {
            ASSERT_TRUE(waitFor([] { return visibleConfirmView() != nullptr; }, 3000)) << c.canvasW;
            QTest::mouseClick(visibleConfirmView()->stopButton(), Qt::LeftButton);
        } else {
            EXPECT_EQ(visibleConfirmView(), nullptr) << c.canvasW;
        }
        EXPECT_TRUE(waitFor([&] { return vm->outputs().isOutputActive(); })) << c.canvasW;
    }
    // Without either, a loaded project leaves the output off.
    vm->outputs().isOutputActive.set(false);
    vm->document().loadProjectIntoUi(std::make_shared<Project>(), std::nullopt, ProjectController::LoadMode::local);
    QTest::qWait(50);
    EXPECT_FALSE(vm->outputs().isOutputActive());
}

TEST_F(LedOutput, ChoosingAMonitorStoresItsNameAndTellsTheWindow) {
    int settingsSignals = 0;
    int outputsSignals = 0;
    auto t1 = vm->outputs().outputSettingsChanged.add([&] { ++settingsSignals; });
    auto t2 = vm->outputs().outputsChanged.add([&] { ++outputsSignals; });
    vm->isDirty.set(false);

    // A record that is not in the list by its other fields: the list's entry is taken by name.
    MonitorInfo stale = ledMonitor("HDMI-1", 5, 800, 600);
    vm->outputs().selectMonitor(stale);
    ASSERT_TRUE(vm->outputs().selectedMonitor().has_value());
    EXPECT_EQ(vm->outputs().selectedMonitor()->width, 1280);
    EXPECT_EQ(vm->project()->settings->output->monitorDeviceName, std::optional<std::string>("HDMI-1"));
    EXPECT_EQ(settingsSignals, 1);
    EXPECT_EQ(outputsSignals, 1);
    EXPECT_TRUE(vm->isDirty());

    // The same monitor again changes nothing; while loading, no change is marked.
    vm->outputs().selectMonitor(stale);
    EXPECT_EQ(settingsSignals, 1);
    vm->isDirty.set(false);
    vm->loading = true;
    vm->outputs().selectMonitor(ledMonitor("eDP-1", 0, 1920, 1080));
    vm->loading = false;
    EXPECT_EQ(vm->project()->settings->output->monitorDeviceName, std::optional<std::string>("eDP-1"));
    EXPECT_EQ(settingsSignals, 2);
    EXPECT_FALSE(vm->isDirty());

    // A monitor not in the list is taken as given.
    vm->outputs().selectMonitor(ledMonitor("VGA-7", 3, 1024, 768));
    EXPECT_EQ(vm->outputs().selectedMonitor()->deviceName, "VGA-7");

    auto choices = vm->outputs().monitorChoices();
    ASSERT_EQ(choices.size(), 2u);
    EXPECT_EQ(choices[1].id, "HDMI-1");
    EXPECT_EQ(choices[1].label, "Monitor 2 · 1280x720");

    vm->outputs().outputTopmost.set(false);
    EXPECT_FALSE(vm->project()->settings->output->topmost);
    EXPECT_EQ(settingsSignals, 4);
    t1.cancel();
    t2.cancel();
}

TEST_F(LedOutput, ScaledMonitorRule) {
    struct Case {
        std::optional<int> nativeWidth, nativeHeight;
        bool scaled;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, false},
        {3840, 2160, true},
        {1280, 720, false},
        {1280, 1024, true},
        {0, 720, false},
    };
    for (const auto &c : cases) {
        MonitorInfo info = ledMonitor("HDMI-1", 1, 1280, 720);
        info.nativeWidth = c.nativeWidth;
        info.nativeHeight = c.nativeHeight;
        vm->outputs().monitors.set({info});
        vm->outputs().selectMonitor(info);
        EXPECT_EQ(vm->outputs().ledMonitorScaled(), c.scaled) << c.nativeWidth.value_or(-1);
    }
    vm->project()->settings->output->ndi = true;
    EXPECT_FALSE(vm->outputs().ledMonitorScaled());
}

// ---- The panel on the second screen of the two-screen server ----------------------------------------

namespace {

bool reddish(const std::optional<std::array<int, 3>> &p) {
    return p && (*p)[0] > 200 && (*p)[1] < 60 && (*p)[2] < 60;
}

void pressOn(QWidget *target, int key) {
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

} // namespace

TEST(LedOutputPanel, ShowsTheProgramFullScreenOnTheChosenMonitorAndEscSwitchesItOff) {
    if (QGuiApplication::screens().size() < 2) {
        ASSERT_FALSE(twoScreensRequired()) << "the two-screen server has one screen";
        GTEST_SKIP() << "needs the two-screen server";
    }
    freshDataFolder();
    Shortcuts::load(std::nullopt);
    TempDir dir;
    AppSettings settings;
    MainViewModel vm(settings);
    MainWindowController controller(vm, [] {});
    controller.window()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.window()));

    // Long enough to stay on air however slowly a loaded machine runs the test: an ended clip leaves
    // the program black.
    vm.inputs().addPaths({colourClip(dir.path(), "red", 300).string()});
    ASSERT_TRUE(waitFor([&] { return vm.inputs().items().size() == 1; }));
    vm.inputs().directTake(vm.inputs().items().front());
    ASSERT_TRUE(waitFor([&] { return isRed(centre(*vm.switcher->programFrames())); }, 20000));

    vm.outputs().refreshMonitors();
    ASSERT_EQ(vm.outputs().monitors().size(), 2u);
    const MonitorInfo second = vm.outputs().monitors()[1];
    EXPECT_EQ(second.width, 1280);
    EXPECT_EQ(second.height, 720);
    vm.outputs().selectMonitor(second);

    ASSERT_TRUE(controller.run("ToggleOutput"));
    ASSERT_TRUE(waitFor([] { return visibleConfirmView() != nullptr; }, 5000));
    EXPECT_TRUE(confirmTexts(visibleConfirmView()).contains("SAÍDA DO LED"));
    QTest::mouseClick(visibleConfirmView()->stopButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return vm.outputs().isOutputActive(); }));

    OutputPanel &panel = controller.ledOutput()->panel();
    ASSERT_TRUE(waitFor([&] { return panel.isVisible(); }));
    EXPECT_EQ(panel.windowHandle()->screen(), QGuiApplication::screens()[1]);
    EXPECT_EQ(panel.geometry(), QGuiApplication::screens()[1]->geometry());
    EXPECT_EQ(panel.cursor().shape(), Qt::BlankCursor);
    EXPECT_EQ(panel.windowTitle(), "Sarvondel Studio · Saída (LED)");
    EXPECT_TRUE(waitFor([] { return reddish(screenPixel(1, 1280, 720, 640, 360)); }, 20000));
    // Letterboxed: 1920 × 1080 fills 1280 × 720 exactly, so the corners are red too.
    EXPECT_TRUE(reddish(screenPixel(1, 1280, 720, 4, 4)));

    // Any other key is passed on; Esc switches the output off.
    pressOn(&panel, Qt::Key_Launch0);
    EXPECT_TRUE(vm.outputs().isOutputActive());
    pressOn(&panel, Qt::Key_Escape);
    EXPECT_FALSE(vm.outputs().isOutputActive());
    EXPECT_EQ(vm.statusText(), "Saída no LED desligada.");
    EXPECT_TRUE(waitFor([&] { return !panel.isVisible(); }));

    // Accepted once: switching on again asks nothing.
    ASSERT_TRUE(controller.run("ToggleOutput"));
    EXPECT_EQ(visibleConfirmView(), nullptr);
    EXPECT_TRUE(vm.outputs().isOutputActive());
    EXPECT_TRUE(waitFor([&] { return panel.isVisible(); }));

    // The program test card replaces the red program on the panel.
    vm.outputs().setProgramTestCard(true);
    EXPECT_TRUE(waitFor([] { return !reddish(screenPixel(1, 1280, 720, 640, 360)); }, 20000));
    vm.outputs().setProgramTestCard(false);
    EXPECT_TRUE(waitFor([] { return reddish(screenPixel(1, 1280, 720, 640, 360)); }, 20000));

    // The topmost setting reaches the panel on the next placement.
    EXPECT_TRUE(panel.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    vm.outputs().outputTopmost.set(false);
    EXPECT_FALSE(panel.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(waitFor([&] { return panel.isVisible(); }));
    vm.outputs().isOutputActive.set(false);
}

// One monitor: the output covers the operator's window, so it takes the keyboard and Esc typed on it (a
// key delivered to the window that has the keyboard, as the X server delivers it) ends it and gives the
// keyboard back.
TEST(LedOutputPanel, OverTheOperatorsScreenTheOutputTakesTheKeyboardAndEscEndsIt) {
    freshDataFolder();
    Shortcuts::load(std::nullopt);
    AppSettings settings;
    MainViewModel vm(settings);
    MainWindowController controller(vm, [] {});
    controller.window()->show();
    controller.window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(controller.window()));

    vm.outputs().refreshMonitors();
    ASSERT_FALSE(vm.outputs().monitors().empty());
    QScreen *own = controller.window()->screen();
    for (const MonitorInfo &monitor : vm.outputs().monitors())
        if (MonitorService::screen(monitor) == own)
            vm.outputs().selectMonitor(monitor);
    vm.outputs().isOutputActive.set(true);
    OutputPanel &panel = controller.ledOutput()->panel();
    ASSERT_TRUE(waitFor([&] { return panel.isVisible(); }));
    ASSERT_EQ(panel.windowHandle()->screen(), own);
    ASSERT_TRUE(waitFor([&] { return QGuiApplication::focusWindow() == panel.windowHandle(); }))
        << "the keyboard stays with " << (QGuiApplication::focusWindow() ? "another window" : "no window");

    QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_Escape);
    EXPECT_TRUE(waitFor([&] { return !vm.outputs().isOutputActive(); }));
    EXPECT_TRUE(waitFor([&] { return !panel.isVisible(); }));
    // The operator's window has the keyboard again.
    EXPECT_TRUE(waitFor([&] { return QGuiApplication::focusWindow() == controller.window()->windowHandle(); }));
}

TEST(IdentifyCards, OneCardCentredOnEachScreenForThreeSeconds) {
    if (QGuiApplication::screens().size() < 2) {
        ASSERT_FALSE(twoScreensRequired()) << "the two-screen server has one screen";
        GTEST_SKIP() << "needs the two-screen server";
    }
    freshDataFolder();
    AppSettings settings;
    MainViewModel vm(settings);
    MainWindowController controller(vm, [] {});
    vm.outputs().refreshMonitors();
    ASSERT_EQ(vm.outputs().monitors().size(), 2u);
    QElapsedTimer clock;
    clock.start();
    vm.outputs().identify();
    const auto &open = IdentifyWindow::open();
    ASSERT_EQ(open.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        QScreen *screen = QGuiApplication::screens()[i];
        EXPECT_EQ(open[std::size_t(i)]->windowHandle()->screen(), screen);
        EXPECT_EQ(open[std::size_t(i)]->size(), QSize(400, 300));
        EXPECT_EQ(open[std::size_t(i)]->geometry().center(), screen->geometry().center());
    }
    EXPECT_TRUE(waitFor([] { return IdentifyWindow::open().empty(); }, 10000));
    EXPECT_GE(clock.elapsed(), 2850); // a coarse Qt timer may fire up to 5 % early
}
