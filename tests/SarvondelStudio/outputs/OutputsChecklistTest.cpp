// The outputs' lines and scaled-monitor warnings in the pre-event checklist. The sending case runs
// against the stand-in NDI runtime (the LED NDI CTest entry sets it); the rest needs none.
#include "tests/SarvondelStudio/main/ControllerTestSupport.h"

#include "DorvCore/model/ChecklistOutput.h"
#include "DorvCore/model/OutputSlice.h"
#include "DorvCore/model/ScreenLayout.h"
#include "DorvCore/sync/SlaveStatus.h"
#include "SarvondelStudio/foundation/AppSettings.h"
#include "SarvondelStudio/main/MainViewModel.h"
#include "SarvondelStudio/outputs/AuxOutputViewModel.h"
#include "SarvondelStudio/outputs/NdiOutputScreen.h"
#include "SarvondelStudio/outputs/OutputsController.h"
#include "SarvondelStudio/sources/NdiRuntime.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace dorv;
using namespace dorv::test;

namespace {

// Each test builds a MainViewModel on a fresh data folder; TearDown switches the LED output off
// before destroying it, so no sender outlives the view model.
class OutputsChecklist : public ::testing::Test {
protected:
    void SetUp() override {
        // Runs before the view model is built, so the view model starts from this folder.
        freshDataFolder();
        vm = std::make_unique<MainViewModel>(settings);
    }
    void TearDown() override {
        vm->outputs().isOutputActive.set(false);
        vm.reset();
    }
    // Sends the LED output over NDI as the stored project says, without asking the runtime.
    void storeLedNdi(bool on) {
        // Writing the stored flag alone is not enough: bumping ledScreenRevision is the signal
        // that the LED settings changed.
        vm->project()->settings->output->ndi = on;
        vm->outputs().ledScreenRevision.set(vm->outputs().ledScreenRevision() + 1);
    }
    // width and height are the current mode, the native pair is optional; the warnings compare the
    // two.
    MonitorInfo monitor(int width, int height, std::optional<int> nativeWidth, std::optional<int> nativeHeight) {
        MonitorInfo info;
        info.deviceName = "HDMI-1";
        info.width = width;
        info.height = height;
        info.nativeWidth = nativeWidth;
        info.nativeHeight = nativeHeight;
        return info;
    }

    AppSettings settings;
    std::unique_ptr<MainViewModel> vm;
};

using OutputsChecklistSending = OutputsChecklist;

TEST_F(OutputsChecklist, TheLedOutputGivesALineOnlyWhenSentOverNdi) {
    vm->outputs().selectedMonitor.set(monitor(1920, 1080, 1920, 1080));
    // checklistOutputs returns an optional that is empty when no output needs a line.
    EXPECT_FALSE(vm->outputs().checklistOutputs()) << "on a monitor the LED's facts are not an output line";

    storeLedNdi(true);
    vm->project()->settings->output->screenWidth = 1280;
    vm->project()->settings->output->screenHeight = 720;
    vm->outputs().setLedNdiName("Palco");
    auto lines = vm->outputs().checklistOutputs();
    ASSERT_TRUE(lines);
    ASSERT_EQ(lines->size(), 1u);
    const ChecklistOutput &led = lines->front();
    EXPECT_EQ(led.key, "led");
    EXPECT_EQ(led.title, "Saída do LED");
    // The output is off, so no sender exists and the line is inactive.
    EXPECT_FALSE(led.active) << "off, and no sender";
    EXPECT_TRUE(led.ndi);
    EXPECT_EQ(led.ndiName, "Palco");
    EXPECT_FALSE(led.ndiError);
    // Without a sender the size comes from the project's output settings.
    EXPECT_EQ(std::make_pair(led.width, led.height), (std::pair<std::int64_t, std::int64_t>(1280, 720)))
        << "the size from the settings";
    EXPECT_EQ(led.connections, 0);
    EXPECT_FALSE(led.layout);
    EXPECT_EQ(led.monitorWidth, 0);
    EXPECT_EQ(led.monitorHeight, 0);
    EXPECT_EQ(led.monitorLabel, "");

    vm->outputs().ledNdiError = "Saída do LED por NDI: falhou.";
    EXPECT_EQ(vm->outputs().checklistOutputs()->front().ndiError, vm->outputs().ledNdiError);

    struct Rate {
        std::int64_t rate;
        bool ntsc;
        double fps;
    };
    // NTSC divides the rate by 1.001: 30 becomes 30000 / 1001, about 29.97.
    const Rate rates[] = {{30, false, 30}, {30, true, 30000.0 / 1001}, {60, true, 60000.0 / 1001}, {25, false, 25}};
    for (const auto &r : rates) {
        SCOPED_TRACE(testing::Message() << r.rate << (r.ntsc ? " NTSC" : ""));
        vm->document().show.outputFrameRate.set(FrameRateChoice(r.rate, r.ntsc));
        EXPECT_DOUBLE_EQ(vm->outputs().checklistOutputs()->front().fps, r.fps);
    }
}

TEST_F(OutputsChecklist, AScaledLedMonitorIsWarnedAbout) {
    const std::string warning = "Saída do LED · Monitor em modo escalado: a saída não fica pixel a pixel. Escolha a "
                                "resolução padrão em configurações do sistema › Monitores.";
    struct Case {
        const char *name;
        std::optional<MonitorInfo> monitor;
        bool ndi;
        bool warned;
    };
    // Only a known, non-zero native size that differs on either side warns, and never while the
    // LED goes out over NDI.
    const Case cases[] = {
        {"native mode", monitor(1920, 1080, 1920, 1080), false, false},
        {"scaled mode", monitor(1920, 1080, 3840, 2160), false, true},
        {"one side differs", monitor(1920, 1200, 1920, 1080), false, true},
        {"native size unknown", monitor(1920, 1080, std::nullopt, std::nullopt), false, false},
        {"native size zero", monitor(1920, 1080, 0, 0), false, false},
        {"no monitor", std::nullopt, false, false},
        {"sent over NDI", monitor(1920, 1080, 3840, 2160), true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Set on every case, so the NDI case does not leak into the others.
        storeLedNdi(c.ndi);
        vm->outputs().selectedMonitor.set(c.monitor);
        auto items = vm->outputs().scaledMonitorItems();
        if (!c.warned) {
            EXPECT_TRUE(items.empty());
            continue;
        }
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0].key, "scaled.led");
        EXPECT_EQ(items[0].state, ChecklistState::warning);
        EXPECT_EQ(items[0].text, warning);
    }
    // The LED warning does not depend on the output being on.
    storeLedNdi(false);
    vm->outputs().selectedMonitor.set(monitor(1920, 1080, 3840, 2160));
    // The output is off here, yet the warning below still appears.
    EXPECT_FALSE(vm->outputs().isOutputActive());
    EXPECT_EQ(vm->outputs().scaledMonitorItems().size(), 1u);
}

TEST_F(OutputsChecklist, AnAuxOutputOnAScaledMonitorIsWarnedAboutOnlyWhileOnAndOnItsMonitor) {
    ASSERT_TRUE(vm->outputs().aux);
    auto &aux = *vm->outputs().aux;
    auto keys = [&] {
        std::vector<std::string> out;
        for (const auto &item : vm->outputs().scaledMonitorItems())
            out.push_back(item.key);
        return out;
    };
    vm->outputs().selectedMonitor.set(monitor(1920, 1080, 1920, 1080));
    // The LED monitor is native, so any warning here can only be the aux output's.
    aux.selectedMonitor.set(monitor(1920, 1080, 3840, 2160));
    EXPECT_TRUE(keys().empty()) << "an aux output that is off is not warned about";

    aux.isActive.set(true);
    auto items = vm->outputs().scaledMonitorItems();
    ASSERT_EQ(items.size(), 1u);
    // The aux output's key carries its number, 2.
    EXPECT_EQ(items[0].key, "scaled.2");
    EXPECT_EQ(items[0].state, ChecklistState::warning);
    EXPECT_EQ(items[0].text, aux.title() + " · Monitor em modo escalado: a saída não fica pixel a pixel. Escolha a "
                                           "resolução padrão em configurações do sistema › Monitores.");

    // The LED warning comes first.
    vm->outputs().selectedMonitor.set(monitor(1920, 1080, 2560, 1440));
    EXPECT_EQ(keys(), (std::vector<std::string>{"scaled.led", "scaled.2"}));

    // screen.ndi is optional; resetting it to nullopt puts the aux output back on its monitor.
    aux.screen.ndi = true;
    EXPECT_EQ(keys(), (std::vector<std::string>{"scaled.led"})) << "sent over NDI: no monitor to warn about";
    aux.screen.ndi = std::nullopt;
    aux.selectedMonitor.set(monitor(1920, 1080, std::nullopt, std::nullopt));
    EXPECT_EQ(keys(), (std::vector<std::string>{"scaled.led"})) << "native size unknown";
    // Switched off again so TearDown starts from an inactive aux output.
    aux.isActive.set(false);
}

TEST_F(OutputsChecklist, AnAuxOutputGivesALineOnlyWhenSentOverNdiOrCutIntoSlices) {
    ASSERT_TRUE(vm->outputs().aux);
    auto &aux = *vm->outputs().aux;
    aux.selectedMonitor.set(monitor(1280, 720, 1280, 720));
    EXPECT_FALSE(vm->outputs().checklistOutputs()) << "a whole picture on a monitor says nothing the checklist needs";

    // Over NDI: the line names the sender; on without a sender it is not active.
    aux.screen.ndi = true;
    aux.ndiError = "Saída 2 por NDI: falhou.";
    // An NDI error is set and the output is on, but nothing starts a sender here.
    aux.isActive.set(true);
    auto lines = vm->outputs().checklistOutputs();
    ASSERT_TRUE(lines);
    ASSERT_EQ(lines->size(), 1u);
    ChecklistOutput line = lines->front();
    EXPECT_EQ(line.key, "2");
    EXPECT_EQ(line.title, aux.title());
    // Active requires a running sender, not just the output being on.
    EXPECT_FALSE(line.active) << "on, but no sender runs";
    EXPECT_TRUE(line.ndi);
    EXPECT_EQ(line.ndiName, "Sarvondel Studio - Saída 2");
    EXPECT_EQ(line.ndiError, aux.ndiError);
    EXPECT_EQ(std::make_pair(line.width, line.height), std::make_pair(aux.ndiSize().width, aux.ndiSize().height));
    EXPECT_FALSE(line.layout);
    // The selected monitor's size is reported even for an NDI line.
    EXPECT_EQ(std::make_pair(line.monitorWidth, line.monitorHeight),
              (std::pair<std::int64_t, std::int64_t>(1280, 720)));

    // Cut into slices on its monitor: the layout goes with the line, the NDI error does not.
    OutputSlice slice;
    slice.inW = 960;
    slice.inH = 1080;
    aux.screen.ndi = std::nullopt;
    // ScreenLayout::from returns an optional; one slice of 960 x 1080 is enough to count as cut
    // into slices.
    aux.layout = *ScreenLayout::from(std::vector<OutputSlice>{slice}, std::nullopt, std::nullopt);
    lines = vm->outputs().checklistOutputs();
    ASSERT_TRUE(lines && lines->size() == 1u);
    line = lines->front();
    // On a monitor the line is active as soon as the output is on.
    EXPECT_TRUE(line.active);
    EXPECT_FALSE(line.ndi);
    EXPECT_FALSE(line.ndiError);
    EXPECT_EQ(line.layout, aux.layout);

    // After the LED's own line.
    storeLedNdi(true);
    lines = vm->outputs().checklistOutputs();
    ASSERT_TRUE(lines && lines->size() == 2u);
    // The LED line always comes before the aux line.
    EXPECT_EQ((*lines)[0].key, "led");
    EXPECT_EQ((*lines)[1].key, "2");
    aux.isActive.set(false);
}

TEST_F(OutputsChecklistSending, TheLedLineFollowsItsSender) {
    // Needs the NDI runtime enabled by that environment variable; without it no sender can start.
    if (!std::getenv("DORV_OUTPUTS_FAKE_NDI"))
        GTEST_SKIP() << "runs with the stand-in NDI runtime";
    ASSERT_TRUE(sources::NdiRuntime::canSend());
    vm->outputs().setLedNdi(true);
    vm->outputs().isOutputActive.set(true);
    // The sender exists only while the LED goes over NDI and the output is on.
    ASSERT_TRUE(vm->outputs().ledNdiScreen);
    auto lines = vm->outputs().checklistOutputs();
    ASSERT_TRUE(lines && lines->size() == 1u);
    EXPECT_TRUE(lines->front().active);
    EXPECT_EQ(lines->front().ndiName, "Sarvondel Studio - LED");
    EXPECT_EQ(std::make_pair(lines->front().width, lines->front().height),
              (std::pair<std::int64_t, std::int64_t>(vm->outputs().ledNdiScreen->size())));
    EXPECT_EQ(lines->front().connections, vm->outputs().ledNdiScreen->connections());
    EXPECT_EQ(lines->front().ndiError, vm->outputs().ledNdiScreen->error());

    vm->outputs().isOutputActive.set(false);
    // Switching the output off drops the sender.
    ASSERT_FALSE(vm->outputs().ledNdiScreen);
    lines = vm->outputs().checklistOutputs();
    ASSERT_TRUE(lines);
    EXPECT_FALSE(lines->front().active) << "switched off: the line stays, inactive";
}

} // namespace
