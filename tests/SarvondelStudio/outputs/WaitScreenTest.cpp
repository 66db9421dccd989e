// The wait screen the program shows while no input is on air: where the logo sits, and the operator's
// still image.
#include "../switcher/SwitcherTestSupport.h"
#include "tests/SarvondelStudio/main/ControllerTestSupport.h"

#include "SarvondelStudio/foundation/AppSettings.h"
#include "SarvondelStudio/main/MainViewModel.h"
#include "SarvondelStudio/outputs/OutputsController.h"
#include "SarvondelStudio/render/LayerInput.h"
#include "SarvondelStudio/switcher/SwitcherViewModel.h"
#include "core/ProcessRun.h"
#include "core/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace dorv;
using namespace dorv::test;

TEST(WaitScreen, TheLogoIsCentredInABoxScaledWithTheCanvas) {
    struct Case {
        double canvasW, canvasH, logoW, logoH;
        QRectF expected;
    };
    const Case cases[] = {
        {1920, 1080, 800, 400, QRectF(700, 410, 520, 260)},
        {1920, 1080, 300, 600, QRectF(830, 280, 260, 520)},
        {3840, 2160, 500, 500, QRectF(1400, 560, 1040, 1040)},
        {1080, 1920, 500, 500, QRectF(394, 814, 292, 292)}, // a box of 292.5 rounds to the even 292
    };
    for (const auto &c : cases)
        EXPECT_EQ(OutputsController::waitLogoGeometry(c.canvasW, c.canvasH, c.logoW, c.logoH), c.expected)
            << c.canvasW << "x" << c.canvasH << " logo " << c.logoW << "x" << c.logoH;
}

TEST(WaitScreen, AnImageIsShownUntilItsFileGoesAndBlackShowsNothing) {
    freshDataFolder();
    TempDir dir;
    const auto image = (dir.path() / "espera.png").string();
    ASSERT_EQ(runProcess({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "color=c=blue:size=64x36", "-frames:v",
                          "1", image})
                  .exitCode,
              0);
    AppSettings settings;
    MainViewModel vm(settings);
    // Logo mode by default: a layer with the logo's slot.
    ASSERT_TRUE(vm.switcher->waitScreenLayer);
    EXPECT_EQ(vm.switcher->waitScreenLayer->layer.name, "Logo");

    vm.isDirty.set(false);
    vm.outputs().waitScreenImagePath.set(image);
    vm.outputs().waitScreenMode.set(WaitScreenMode::image);
    EXPECT_TRUE(vm.isDirty());
    EXPECT_EQ(vm.project()->settings->output->waitScreen, WaitScreenMode::image);
    ASSERT_TRUE(vm.switcher->waitScreenLayer);
    EXPECT_EQ(vm.switcher->waitScreenLayer->layer.name, "Espera");
    EXPECT_TRUE(vm.switcher->waitScreenLayer->autoFit);
    EXPECT_TRUE(eventually([&] { return isBlue(centre(*vm.switcher->programFrames())); }));

    // The file is gone: black, and the path is kept for when it comes back.
    std::filesystem::remove(image);
    vm.outputs().updateWaitScreen();
    EXPECT_FALSE(vm.switcher->waitScreenLayer);
    EXPECT_TRUE(eventually([&] { return isBlack(centre(*vm.switcher->programFrames())); }));
    EXPECT_EQ(vm.outputs().waitScreenImagePath(), std::optional<std::string>(image));

    vm.outputs().waitScreenMode.set(WaitScreenMode::black);
    EXPECT_FALSE(vm.switcher->waitScreenLayer);
}
