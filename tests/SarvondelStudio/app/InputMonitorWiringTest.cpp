/*
 * Drives the input monitor through the main window controller. A list action opens a monitor
 * window, and a second request retitles that same window instead of opening another. Esc closes
 * the window and the controller drops it. A later request then builds a new one. The shortcut map
 * is loaded with no changes at the start and the end, so the test neither inherits nor leaves
 * behind other bindings.
 */
#include "SarvondelStudio/app/MainWindowController.h"

#include "DorvCore/model/MediaItem.h"
#include "SarvondelStudio/foundation/AppSettings.h"
#include "SarvondelStudio/foundation/ShortcutKeys.h"
#include "SarvondelStudio/main/MainViewModel.h"
#include "SarvondelStudio/medialist/MediaItemViewModel.h"
#include "SarvondelStudio/medialist/views/MediaListActions.h"
#include "SarvondelStudio/outputs/views/InputMonitor.h"
#include "WaitFor.h"

#include "tests/SarvondelStudio/main/ControllerTestSupport.h"

#include <QTest>
#include <gtest/gtest.h>

using namespace dorv;

namespace {

// The input list's "monitor" action opens one monitor window; Esc closes it and drops it, and the next
// request builds a fresh one.
TEST(InputMonitorWiring, TheListActionOpensOneMonitorAndEscDropsIt) {
    // Loads the shortcut map with no changes, so Esc and the other keys act on their unchanged
    // bindings.
    Shortcuts::load(std::nullopt);
    AppSettings settings;
    auto vm = std::make_unique<MainViewModel>(settings);
    auto controller = std::make_unique<MainWindowController>(*vm, [] {});
    // Every request below goes through the router's list actions, so the test stops here if they
    // were not built.
    ASSERT_TRUE(controller->router.listActions);

    auto item = std::make_shared<MediaItemViewModel>(MediaItem::fromSolidColor("#FF00FF00", "Verde"));
    item->refreshFromModel();
    auto other = std::make_shared<MediaItemViewModel>(MediaItem::fromSolidColor("#FFFF0000", "Vermelho"));
    other->refreshFromModel();

    controller->router.listActions->showInputMonitor(item);
    // A QPointer clears itself when its object is deleted, which is how the later wait sees the
    // closed monitor go away.
    QPointer<InputMonitorController> first = controller->inputMonitor();
    ASSERT_TRUE(first);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(first->window(), 20000));
    EXPECT_EQ(first->window()->windowTitle().toStdString(), "Monitor · Verde");

    // Another input goes to the same window.
    controller->router.listActions->showInputMonitor(other);
    // Pointer equality shows the second input reused the open monitor rather than building
    // another.
    EXPECT_EQ(controller->inputMonitor(), first.data());
    EXPECT_EQ(first->window()->windowTitle().toStdString(), "Monitor · Vermelho");

    QTest::keyClick(first->window(), Qt::Key_Escape);
    // The controller forgets the monitor as soon as Esc is handled; its deletion is awaited
    // separately just below.
    EXPECT_EQ(controller->inputMonitor(), nullptr);
    EXPECT_TRUE(test::waitFor([&] { return first.isNull(); }, 20000)) << "the closed monitor is deleted";

    controller->router.listActions->showInputMonitor(item);
    ASSERT_TRUE(controller->inputMonitor());
    EXPECT_TRUE(controller->inputMonitor()->window()->isVisible());
    EXPECT_EQ(controller->inputMonitor()->model().title(), "Verde");

    // The controller goes first because it was built on the view model; then the map is reloaded
    // unchanged for the next test.
    controller.reset();
    vm.reset();
    Shortcuts::load(std::nullopt);
}

} // namespace
