// The LED output as an NDI source: switching, naming, and the sender's life. The sending cases run
// against the stand-in NDI runtime (a CTest entry of their own sets it); the refusals need none.
#include "FakeNdiQueries.h"

#include "../app/WaitFor.h"
#include "tests/SarvondelStudio/main/ControllerTestSupport.h"

#include "SarvondelStudio/foundation/AppSettings.h"
#include "SarvondelStudio/main/MainViewModel.h"
#include "SarvondelStudio/outputs/NdiOutputScreen.h"
#include "SarvondelStudio/outputs/OutputsController.h"
#include "SarvondelStudio/sources/NdiRuntime.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>

using namespace dorv;
using namespace dorv::test;

namespace {

// Each test gets a fresh data folder and a new MainViewModel, and every value
// `outputActivationChanged` emits is recorded in shownSignals, so a test can show that no output
// window was ever asked for.
class LedNdi : public ::testing::Test {
protected:
    void SetUp() override {
        freshDataFolder();
        vm = std::make_unique<MainViewModel>(settings);
        activations = vm->outputs().outputActivationChanged.add([this](bool shown) { shownSignals.push_back(shown); });
    }
    void TearDown() override {
        // The subscription is cancelled before the output is switched off, so the shutdown adds
        // nothing to shownSignals; the output goes off before the view model is destroyed.
        activations.cancel();
        vm->outputs().isOutputActive.set(false);
        vm.reset();
    }
    AppSettings settings;
    std::unique_ptr<MainViewModel> vm;
    SignalToken activations;
    std::vector<bool> shownSignals;
};

using LedNdiSending = LedNdi;

} // namespace

TEST_F(LedNdi, NamesAreTrimmedAndCutAndARefusedSwitchLeavesTheProjectAlone) {
    // A blank name leaves `ndiName` unset, and the default name is used.
    vm->outputs().setLedNdiName("   ");
    EXPECT_FALSE(vm->project()->settings->output->ndiName.has_value());
    EXPECT_EQ(vm->outputs().ledNdiName(), "Sarvondel Studio - LED");
    // A 70-character name is cut to 60.
    vm->outputs().setLedNdiName(std::string(70, 'a'));
    EXPECT_EQ(vm->outputs().ledNdiNameText(), std::string(60, 'a'));
    const int revision = vm->outputs().ledScreenRevision();
    // After trimming, this name matches the stored 60 characters, so the screen revision must not
    // change.
    vm->outputs().setLedNdiName("  " + std::string(60, 'a') + "\n"); // the same name: nothing
    EXPECT_EQ(vm->outputs().ledScreenRevision(), revision);

    // The refusal below needs no NDI runtime at all, so the test is skipped when one is loaded.
    if (sources::NdiRuntime::functions())
        GTEST_SKIP() << "an NDI runtime is loaded";
    // Switching to NDI while the output is on needs a runtime that sends.
    vm->outputs().isOutputActive.set(true);
    // With the output on, the switch is refused: neither the switch nor the project changes, yet
    // the revision still rises by exactly one.
    vm->outputs().setLedNdi(true);
    EXPECT_FALSE(vm->outputs().ledNdi());
    EXPECT_FALSE(vm->project()->settings->output->ndi.has_value());
    EXPECT_EQ(vm->outputs().ledScreenRevision(), revision + 1);
    EXPECT_EQ(vm->statusText(),
              "Saída do LED por NDI: Instale o NDI Runtime (https://ndi.video/tools) para usar fontes NDI.");
    // While off it is only a setting.
    vm->outputs().isOutputActive.set(false);
    // With the output off, the switch is only stored, and the status names the stored 60-character
    // name.
    vm->outputs().setLedNdi(true);
    EXPECT_TRUE(vm->outputs().ledNdi());
    EXPECT_EQ(vm->statusText(), "Saída do LED por NDI ('" + std::string(60, 'a') + "').");
    vm->outputs().setLedNdi(false);
    EXPECT_FALSE(vm->project()->settings->output->ndi.has_value());
    EXPECT_EQ(vm->statusText(), "Saída do LED no monitor.");
}

TEST_F(LedNdiSending, TheSenderFollowsTheSwitchAndTheName) {
    // `DORV_OUTPUTS_FAKE_NDI` is set only for the CTest entry that loads the runtime `fakeNdiSent`
    // queries.
    if (!std::getenv("DORV_OUTPUTS_FAKE_NDI"))
        GTEST_SKIP() << "runs with the stand-in NDI runtime";
    ASSERT_TRUE(sources::NdiRuntime::canSend());
    // NDI is chosen before the output is switched on, so no window is ever shown and shownSignals
    // stays empty.
    vm->outputs().setLedNdi(true);
    vm->outputs().isOutputActive.set(true);
    EXPECT_TRUE(shownSignals.empty()); // never a window
    ASSERT_TRUE(vm->outputs().ledNdiScreen);
    EXPECT_EQ(vm->outputs().ledNdiScreen->name(), "Sarvondel Studio - LED");
    EXPECT_EQ(vm->outputs().ledNdiScreen->size(), std::make_pair(1920, 1080));
    // Waits until the sender under the default name has sent at least one frame.
    EXPECT_TRUE(waitFor([] { return fakeNdiSent("Sarvondel Studio - LED") > 0; }, 20000));
    EXPECT_EQ(vm->outputs().outputStatusText(), "SAÍDA · NDI 'Sarvondel Studio - LED' · 0 conexões");
    EXPECT_EQ(vm->statusText(), "Saída do LED ligada por NDI ('Sarvondel Studio - LED').");

    // A new name replaces the sender.
    auto first = vm->outputs().ledNdiScreen;
    // A rename replaces the screen object, and the old sender disappears: `fakeNdiSent` reports -1
    // for it.
    vm->outputs().setLedNdiName("Palco");
    ASSERT_TRUE(vm->outputs().ledNdiScreen);
    EXPECT_NE(vm->outputs().ledNdiScreen, first);
    EXPECT_EQ(vm->outputs().ledNdiScreen->name(), "Palco");
    EXPECT_TRUE(waitFor([] { return fakeNdiSent("Palco") > 0; }, 20000));
    EXPECT_TRUE(waitFor([] { return fakeNdiSent("Sarvondel Studio - LED") == -1; }));

    // A design size resizes it.
    vm->project()->settings->output->screenWidth = 1281;
    vm->project()->settings->output->screenHeight = 720;
    auto same = vm->outputs().ledNdiScreen;
    // A size change keeps the same screen object but resizes it; the 1281-pixel width becomes
    // 1280.
    vm->outputs().updateLedNdi();
    EXPECT_EQ(vm->outputs().ledNdiScreen, same);
    EXPECT_EQ(vm->outputs().ledNdiScreen->size(), std::make_pair(1280, 720)); // the width made even

    // Switching off drops both the screen and the outputs timer, and the sender named "Palco"
    // disappears.
    vm->outputs().isOutputActive.set(false);
    EXPECT_FALSE(vm->outputs().ledNdiScreen);
    EXPECT_FALSE(vm->outputs().outputsTimer);
    EXPECT_TRUE(waitFor([] { return fakeNdiSent("Palco") == -1; }));
    EXPECT_EQ(vm->statusText(), "Saída do LED (NDI) desligada.");
}
