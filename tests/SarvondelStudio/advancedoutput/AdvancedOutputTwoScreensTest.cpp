// The editor's test card on the real LED output on the second screen of the two-screen server, read
// back through the X server: the card replaces the program while it is on, and closing the editor
// brings the program back.
#include "FakeOutputHost.h"

#include "../main/ControllerTestSupport.h"
#include "../outputs/OutputsTestSupport.h"
#include "../switcher/SwitcherTestSupport.h"

#include "SarvondelStudio/app/MainWindowController.h"
#include "SarvondelStudio/foundation/AppSettings.h"
#include "SarvondelStudio/foundation/ShortcutKeys.h"
#include "SarvondelStudio/foundation/widgets/ConfirmStopWindow.h"
#include "SarvondelStudio/main/MainViewModel.h"
#include "SarvondelStudio/medialist/InputsController.h"
#include "SarvondelStudio/outputs/OutputsController.h"
#include "SarvondelStudio/outputs/views/OutputWindows.h"
#include "SarvondelStudio/switcher/SwitcherViewModel.h"
#include "core/TempDir.h"

#include <gtest/gtest.h>

namespace dorv {
namespace {

bool near(const std::optional<std::array<int, 3>> &pixel, int r, int g, int b) {
    return pixel && std::abs((*pixel)[0] - r) < 40 && std::abs((*pixel)[1] - g) < 40 && std::abs((*pixel)[2] - b) < 40;
}

TEST(AdvancedOutputTwoScreens, TestCardOnTheLedOutputAndTheProgramBackWhenTheEditorCloses) {
    // Each step waits for what it needs as long as a loaded machine may take (a decoder, a GL context and
    // a second window starting next to other test programs): a step that never happens still fails.
    constexpr int patience = 60'000;
    if (QGuiApplication::screens().size() < 2) {
        ASSERT_FALSE(test::twoScreensRequired()) << "the two-screen server has one screen";
        GTEST_SKIP() << "needs the two-screen server";
    }
    test::freshDataFolder();
    Shortcuts::load(std::nullopt);
    test::TempDir dir;
    AppSettings settings;
    MainViewModel vm(settings);
    MainWindowController controller(vm, [] {});
    controller.window()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.window()));

    // Long enough to stay on air however slowly a loaded machine runs the test: an ended clip leaves
    // the program black.
    vm.inputs().addPaths({test::colourClip(dir.path(), "red", 300).string()});
    ASSERT_TRUE(test::waitFor([&] { return vm.inputs().items().size() == 1; }, patience));
    vm.inputs().directTake(vm.inputs().items().front());
    ASSERT_TRUE(test::waitFor([&] { return test::isRed(test::centre(*vm.switcher->programFrames())); }, patience));
    vm.outputs().refreshMonitors();
    ASSERT_EQ(vm.outputs().monitors().size(), 2u);
    vm.outputs().selectMonitor(vm.outputs().monitors()[1]);
    ASSERT_TRUE(controller.run("ToggleOutput"));
    ASSERT_TRUE(test::waitFor([] { return test::visibleConfirmView() != nullptr; }, patience));
    QTest::mouseClick(test::visibleConfirmView()->stopButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitFor([&] { return vm.outputs().isOutputActive(); }, patience));
    auto programShown = [] { return near(test::screenPixel(1, 1280, 720, 640, 360), 255, 0, 0); };
    ASSERT_TRUE(test::waitFor(programShown, patience));

    test::ScriptedAsker questions;
    auto model = AdvancedOutputModel::create(vm.outputs().advancedOutputHost(), questions.asker());
    const ScreenDraftPtr led = model->screens().front();
    EXPECT_EQ(model->cardSpec(*led).label, "Saída (LED) · 1280 × 720 · Monitor 2");
    model->setTestCard(led, true);
    // The black field between the grid lines and the cyan bar below the middle.
    EXPECT_TRUE(test::waitFor(
        [] {
            return near(test::screenPixel(1, 1280, 720, 150, 150), 0, 0, 0) &&
                   near(test::screenPixel(1, 1280, 720, 530, 490), 0, 255, 255);
        },
        patience));
    ASSERT_TRUE(vm.outputs().testCards.contains(led->id()));
    EXPECT_EQ(vm.outputs().testCards.at(led->id())->width, 1280);
    EXPECT_TRUE(vm.outputs().testCardOnAir());

    model->dispose();
    EXPECT_TRUE(vm.outputs().testCards.empty());
    EXPECT_TRUE(test::waitFor(programShown, patience));
    vm.outputs().isOutputActive.set(false);
}

} // namespace
} // namespace dorv
