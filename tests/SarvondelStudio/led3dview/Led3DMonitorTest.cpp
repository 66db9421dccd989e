// The 3D monitor on a real controller: the decks' 3D switch, its buttons and when it builds its scene.
#include "SarvondelStudio/led3dview/views/Led3DMonitor.h"
#include "../grid/GridTestSupport.h"
#include "DorvCore/led3d/Led3DPanel.h"
#include "DorvCore/led3d/Led3DScene.h"
#include "DorvCore/led3d/Led3DSettings.h"
#include "DorvCore/led3d/Led3DViewTexts.h"
#include "DorvCore/sync/SyncStatus.h"
#include "SarvondelStudio/app/ViewParts.h"
#include "SarvondelStudio/foundation/UiClock.h"
#include "SarvondelStudio/foundation/widgets/DVButton.h"
#include "SarvondelStudio/grid/views/CompositionDecksRow.h"
#include "SarvondelStudio/led3dview/Led3DSceneBuilder.h"
#include "SarvondelStudio/led3dview/Led3DViewState.h"
#include "SarvondelStudio/led3dview/views/Led3DToggle.h"
#include "SarvondelStudio/led3dview/views/Led3DView.h"
#include "SarvondelStudio/led3dview/views/Led3DWindowController.h"
#include "SarvondelStudio/outputs/OutputsController.h"
#include "SarvondelStudio/switcher/PlayerSlot.h"
#include "SarvondelStudio/switcher/SwitcherViewModel.h"
#include "SarvondelStudio/switcher/views/DeckHeader.h"
#include "SarvondelStudio/switcher/views/DeckHooks.h"
#include "SarvondelStudio/switcher/views/Decks.h"
#include "SarvondelStudio/sync/SyncViewModel.h"
#include "tests/SarvondelStudio/app/MainWindowFixture.h"
#include "tests/SarvondelStudio/app/WaitFor.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace dorv {
namespace {

// A controller with a switcher on the project's settings.
struct Show {
    test::SmallCanvas canvas;
    AppSettings settings;
    std::unique_ptr<MainViewModel> vm;
    std::shared_ptr<DeckHooks> hooks = std::make_shared<DeckHooks>();
    int editorShown = 0;

    Show() {
        test::freshDataFolder();
        vm = std::make_unique<MainViewModel>(settings);
        if (!vm->switcher) {
            auto projectSettings = vm->project()->settings;
            vm->switcher = std::make_shared<SwitcherViewModel>(projectSettings->transition, projectSettings->audio);
        }
        hooks->showLed3DEditor = [this] { ++editorShown; };
    }
    ~Show() { vm->switcher->shutdown(); }
    void setScreens(std::vector<std::shared_ptr<Led3DScreen>> screens) {
        auto section = std::make_shared<Led3DSettings>();
        section->screens = std::move(screens);
        vm->outputs().setLed3D(section);
    }
};

std::shared_ptr<Led3DScreen> screenOf(std::int64_t columns, std::int64_t rows) {
    auto screen = std::make_shared<Led3DScreen>();
    screen->columns = columns;
    screen->rows = rows;
    return screen;
}

void click(QAbstractButton *button) {
    QTest::mouseClick(button, Qt::LeftButton);
}

// The cabinets of the scene a monitor shows, from its cabinet frames.
std::size_t cabinetsShown(const Led3DMonitor &monitor) {
    const auto &scene = monitor.view()->scene();
    const Led3DPart *frames = scene ? scene->part(Led3DMaterial::cabinet) : nullptr;
    return frames ? frames->vertexCount() / 24 : 0;
}

// Threads of this process whose kernel name starts like the scene builder's.
int builderThreads() {
    const std::string name = std::string(Led3DSceneBuilder::threadName).substr(0, 15);
    int count = 0;
    for (const auto &task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        if (std::getline(comm, line) && line == name)
            ++count;
    }
    return count;
}

constexpr int slow = 180000; // ms: a 400 x 200 stage on a loaded machine

} // namespace

TEST(Led3DMonitor, EachDeckHeaderSwitchesItsDeckTo3DWithAFreshCamera) {
    Show show;
    DecksRow row(deckParts(*show.vm), show.hooks);
    row.resize(1400, 400);
    row.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&row));
    for (DeckView *deck : {static_cast<DeckView *>(row.previewDeck()), static_cast<DeckView *>(row.programDeck())}) {
        Led3DToggle *toggle = deck->header()->threeDToggle();
        ASSERT_TRUE(toggle);
        EXPECT_EQ(toggle->text(), "3D");
        EXPECT_EQ(toggle->toolTip().toStdString(), Led3DPanels::toggleTip);
        EXPECT_FALSE(deck->monitor());
    }
    EXPECT_TRUE(row.previewDeck()->placeholder()->isVisible());

    click(row.previewDeck()->header()->threeDToggle());
    EXPECT_TRUE(show.vm->outputs().preview3D());
    EXPECT_FALSE(show.vm->outputs().program3D());
    EXPECT_EQ(show.settings.preview3D, true);
    Led3DMonitor *monitor = row.previewDeck()->monitor();
    ASSERT_TRUE(monitor);
    EXPECT_TRUE(monitor->isVisible());
    EXPECT_FALSE(row.previewDeck()->picture()->isVisible());
    EXPECT_FALSE(row.previewDeck()->placeholder()->isVisible());
    EXPECT_EQ(row.previewDeck()->header()->threeDToggle()->text(), "2D");
    EXPECT_EQ(monitor->view()->presenter(), show.vm->switcher->previewFrames());
    EXPECT_FALSE(row.programDeck()->monitor());

    // Turned off and on again: a new monitor with a camera of its own.
    monitor->state()->camera.drag(100, 0, 300);
    click(row.previewDeck()->header()->threeDToggle());
    EXPECT_FALSE(row.previewDeck()->monitor());
    EXPECT_TRUE(row.previewDeck()->picture()->isVisible());
    show.vm->outputs().preview3D.set(true);
    ASSERT_TRUE(row.previewDeck()->monitor());
    EXPECT_DOUBLE_EQ(row.previewDeck()->monitor()->state()->camera.yaw(), 0.5);

    click(row.programDeck()->header()->threeDToggle());
    ASSERT_TRUE(row.programDeck()->monitor());
    EXPECT_EQ(row.programDeck()->monitor()->view()->presenter(), show.vm->switcher->programFrames());
    EXPECT_NE(row.programDeck()->monitor()->state(), row.previewDeck()->monitor()->state());

    // "⚙ Telas…" reaches the editor through the application's hook.
    click(row.programDeck()->monitor()->editorButton());
    EXPECT_EQ(show.editorShown, 1);
}

TEST(Led3DMonitor, TheScreensEditorIsClosedToASyncSlave) {
    Show show;
    Led3DMonitor monitor(nullptr, deckParts(*show.vm).led3D(), nullptr);
    EXPECT_TRUE(monitor.editorButton()->isEnabled());
    auto linkAs = [&](SyncRole role) {
        SyncStatus status;
        status.role = role;
        status.connected = role != SyncRole::standalone;
        status.partnerName = "Palco";
        show.vm->sync().status.set(status);
        show.vm->syncLinkChanged();
    };
    linkAs(SyncRole::slave);
    EXPECT_FALSE(show.vm->outputs().canEditLed3D());
    EXPECT_FALSE(monitor.editorButton()->isEnabled());
    EXPECT_EQ(monitor.editorButton()->toolTip().toStdString(), Led3DPanels::slaveTip);
    linkAs(SyncRole::master);
    EXPECT_TRUE(monitor.editorButton()->isEnabled());
}

TEST(Led3DMonitor, TheGridMonitorDeckSwitchesTo3DUnderItsTexts) {
    test::GridProject g;
    auto hooks = std::make_shared<DeckHooks>();
    CompositionDecksRow row(deckParts(*g.vm), *g.model, hooks);
    row.resize(1400, 300);
    row.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&row));
    CompositionMonitorDeck *deck = row.monitorDeck();
    ASSERT_TRUE(deck->header()->threeDToggle());
    EXPECT_FALSE(row.selectedDeck()->header()->threeDToggle());
    click(deck->header()->threeDToggle());
    EXPECT_TRUE(g.vm->outputs().program3D());
    ASSERT_TRUE(deck->led3DMonitor());
    EXPECT_TRUE(deck->led3DMonitor()->isVisible());
    // The deck's texts stay above the 3D view.
    QWidget *stage = deck->led3DMonitor()->parentWidget();
    EXPECT_LT(stage->children().indexOf(deck->led3DMonitor()), stage->children().indexOf(deck->emptyText()));
    click(deck->header()->threeDToggle());
    EXPECT_FALSE(deck->led3DMonitor());
}

TEST(Led3DMonitor, RebuildsItsSceneOncePerChangeOfRevisionCanvasOrPerson) {
    Show show;
    Led3DMonitor monitor(nullptr, deckParts(*show.vm).led3D(), nullptr);
    monitor.resize(640, 360);
    monitor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&monitor));
    EXPECT_EQ(monitor.sceneBuilds(), 1);
    ASSERT_TRUE(monitor.view()->scene());
    EXPECT_TRUE(monitor.view()->scene()->person()); // the person switch starts on

    // The canvas's width and height, and the person switch with the revision it raises: one build each.
    const double wider = show.vm->document().canvasWidth() + 100;
    show.vm->document().canvasWidth.set(wider);
    show.vm->document().canvasHeight.set(show.vm->document().canvasHeight() + 100);
    QTRY_COMPARE(monitor.sceneBuilds(), 2);
    show.vm->document().canvasWidth.set(wider);
    click(monitor.personButton());
    EXPECT_FALSE(show.vm->outputs().led3DPerson());
    QTRY_COMPARE(monitor.sceneBuilds(), 3);
    EXPECT_FALSE(monitor.view()->scene()->person());
    EXPECT_FALSE(monitor.eyesButton()->isEnabled()); // no person to look through

    show.setScreens({screenOf(4, 2)});
    QTRY_COMPARE(monitor.sceneBuilds(), 4);
    EXPECT_EQ(monitor.view()->scene()->part(Led3DMaterial::picture)->vertexCount(), 4u * 4);
    QApplication::processEvents();
    EXPECT_EQ(monitor.sceneBuilds(), 4);
}

TEST(Led3DMonitor, ALargeStageBuildsOffTheUiThreadWhileThePreviousSceneStays) {
    Show show;
    // Not shown: no upload to the GPU after the build, so every gap below belongs to the build.
    Led3DMonitor monitor(nullptr, deckParts(*show.vm).led3D(), nullptr);
    const auto previous = monitor.view()->scene();
    ASSERT_TRUE(previous);

    // A timer of the UI thread notes the longest gap between its ticks until it sees the new scene.
    QElapsedTimer clock;
    qint64 last = 0, longestGap = 0, gapEnd = 0, built = -1;
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        if (built < 0 && now - last > longestGap) {
            longestGap = now - last;
            gapEnd = now;
        }
        if (built < 0 && monitor.view()->scene() != previous)
            built = now;
        last = now;
    });
    clock.start();
    ticker.start();
    show.setScreens({screenOf(400, 200)});
    QApplication::processEvents();
    EXPECT_TRUE(monitor.buildingScene());
    EXPECT_EQ(monitor.view()->scene(), previous);
    QTRY_VERIFY_WITH_TIMEOUT(built >= 0, slow);
    EXPECT_FALSE(monitor.buildingScene());
    EXPECT_EQ(cabinetsShown(monitor), 400u * 200);
    EXPECT_FALSE(monitor.tooLargeNote()->isVisible());
    // Built on the UI thread, the build would be one long gap.
    EXPECT_LT(longestGap, built / 2) << "longest gap " << longestGap << " ms, ending at " << gapEnd << " ms of "
                                     << built << " ms";
}

TEST(Led3DMonitor, ABurstOfEditsEndsWithTheLastEditsSceneFromFewBuilds) {
    Show show;
    Led3DMonitor monitor(nullptr, deckParts(*show.vm).led3D(), nullptr);
    int ticks = 0;
    const UiClock::Token counting = UiClock::shared().add(1, [&] { ++ticks; });
    const int before = monitor.sceneBuilds();
    const int edits = 60;
    for (int k = 0; k < edits; ++k) {
        show.setScreens({screenOf(400, 100 + k)});
        QApplication::processEvents(); // each edit in a turn of the event loop of its own
    }
    const int burstTicks = ticks;
    QTRY_VERIFY_WITH_TIMEOUT(!monitor.buildingScene(), slow);
    UiClock::shared().remove(counting);
    EXPECT_EQ(cabinetsShown(monitor), 400u * (100 + edits - 1));
    const int builds = monitor.sceneBuilds() - before;
    EXPECT_LE(builds, burstTicks + 1); // at most one build started per tick
    EXPECT_LE(builds, edits / 3) << burstTicks << " ticks";

    // A small stage after a large one is built at once, and the large build still running never replaces it.
    show.setScreens({screenOf(400, 150)});
    QTRY_VERIFY_WITH_TIMEOUT(monitor.sceneBuilds() > before + builds, slow); // the large build has started
    show.setScreens({screenOf(4, 2)});
    QApplication::processEvents();
    EXPECT_FALSE(monitor.buildingScene());
    EXPECT_EQ(cabinetsShown(monitor), 8u);
}

TEST(Led3DMonitor, ClosingDuringALargeBuildReturnsPromptlyAndLeavesNoThread) {
    Show show;
    show.setScreens({screenOf(400, 200)});
    // One whole build, the measure of what closing must not wait for.
    auto monitor = std::make_unique<Led3DMonitor>(nullptr, deckParts(*show.vm).led3D(), nullptr);
    QElapsedTimer clock;
    clock.start();
    QTRY_VERIFY_WITH_TIMEOUT(!monitor->buildingScene(), slow);
    const qint64 wholeBuild = clock.elapsed();
    ASSERT_EQ(cabinetsShown(*monitor), 400u * 200);
    monitor.reset();
    EXPECT_EQ(builderThreads(), 0);

    // Another monitor of the same stage, closed while its first build runs: nothing else to let go of.
    monitor = std::make_unique<Led3DMonitor>(nullptr, deckParts(*show.vm).led3D(), nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(monitor->sceneBuilds() > 0, slow);
    ASSERT_TRUE(monitor->buildingScene());
    QTRY_COMPARE_WITH_TIMEOUT(builderThreads(), 1, slow); // the thread names itself as it starts
    clock.restart();
    monitor.reset();
    const qint64 closing = clock.elapsed();
    EXPECT_LT(closing, wholeBuild / 4) << "closing " << closing << " ms, a build " << wholeBuild << " ms";
    EXPECT_EQ(builderThreads(), 0);
}

TEST(Led3DMonitor, TwoMonitorsKeepSeparateCameras) {
    Show show;
    Led3DMonitor one(nullptr, deckParts(*show.vm).led3D(), nullptr), two(nullptr, deckParts(*show.vm).led3D(), nullptr);
    for (Led3DMonitor *monitor : {&one, &two}) {
        monitor->resize(480, 270);
        monitor->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(monitor));
    }
    QTRY_VERIFY_WITH_TIMEOUT(!one.view()->ticking() && !two.view()->ticking(), 10000);
    click(one.lookButton());
    EXPECT_EQ(one.state()->camera.mode(), Led3DCameraMode::look);
    EXPECT_EQ(one.state()->mode(), Led3DCameraMode::look);
    EXPECT_EQ(two.state()->camera.mode(), Led3DCameraMode::orbit);
    EXPECT_TRUE(one.view()->ticking()); // only the views of that state draw again
    EXPECT_FALSE(two.view()->ticking());
    EXPECT_EQ(one.hintLabel()->text().toStdString(), Led3DPanels::lookHint);
    EXPECT_EQ(two.hintLabel()->text().toStdString(), Led3DPanels::hint);

    click(one.eyesButton());
    EXPECT_EQ(one.state()->camera.mode(), Led3DCameraMode::eyes);
    click(one.resetButton());
    EXPECT_EQ(one.state()->camera.mode(), Led3DCameraMode::orbit);
}

TEST(Led3DMonitor, NotesTheAutomaticScreenTheEditorAndAStageTooLargeToDraw) {
    Show show;
    Led3DMonitor monitor(nullptr, deckParts(*show.vm).led3D(), nullptr);
    monitor.resize(640, 360);
    monitor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&monitor));
    EXPECT_TRUE(monitor.autoNote()->isVisible());
    const auto cw = std::llround(show.vm->document().canvasWidth());
    const auto ch = std::llround(show.vm->document().canvasHeight());
    EXPECT_EQ(monitor.autoNote()->toolTip().toStdString(), Led3DPanels::autoSummary(cw, ch));
    EXPECT_TRUE(monitor.editorButton()->isEnabled());
    EXPECT_EQ(monitor.editorButton()->toolTip(), "O tamanho real, a curva e o lugar de cada tela de LED no palco");
    EXPECT_FALSE(monitor.tooLargeNote()->isVisible());
    click(monitor.editorButton()); // no way to the editor given: nothing happens

    show.setScreens({screenOf(4, 2)});
    EXPECT_FALSE(monitor.autoNote()->isVisible());

    // Two screens of the largest size are more than the view draws: no scene, and a note that says so.
    show.setScreens({screenOf(400, 200), screenOf(400, 200)});
    QTRY_VERIFY(!monitor.view()->scene());
    EXPECT_TRUE(monitor.tooLargeNote()->isVisible());
    EXPECT_EQ(monitor.tooLargeNote()->text().toStdString(),
              Led3DPanels::tooLarge(Led3DScene::estimateVertices(show.vm->project()->settings->led3D.get(), cw, ch)));
    show.setScreens({screenOf(4, 2)});
    QTRY_VERIFY(monitor.view()->scene());
    EXPECT_FALSE(monitor.tooLargeNote()->isVisible());
}

TEST(Led3DMonitor, TheMainWindowsDecksOpenTheEditorFromTheir3DMonitor) {
    test::MainWindowFixture f;
    // The widgets by their C++ type (they carry no meta-object of their own).
    auto all = [&]<typename T>(T *) {
        std::vector<T *> found;
        for (QWidget *widget : f.controller->window()->findChildren<QWidget *>())
            if (auto *typed = dynamic_cast<T *>(widget))
                found.push_back(typed);
        return found;
    };
    std::vector<Led3DToggle *> toggles = all(static_cast<Led3DToggle *>(nullptr));
    ASSERT_EQ(toggles.size(), 2u); // PREVIEW and PROGRAM
    click(toggles.front());
    std::vector<Led3DMonitor *> monitors = all(static_cast<Led3DMonitor *>(nullptr));
    ASSERT_EQ(monitors.size(), 1u);
    EXPECT_EQ(f.controller->led3DEditor(), nullptr);
    click(monitors.front()->editorButton());
    ASSERT_NE(f.controller->led3DEditor(), nullptr);
    EXPECT_TRUE(test::waitFor([&] { return f.controller->led3DEditor()->window()->isVisible(); }));
    f.controller->led3DEditor()->window()->close();
}

} // namespace dorv
