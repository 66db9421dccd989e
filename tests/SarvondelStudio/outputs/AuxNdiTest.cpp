// An aux output sent as an NDI source, against the stand-in NDI runtime (a CTest entry of its own sets
// it): its sender, a new name, and failover to the linked partner's same-named source.
#include "FakeNdiQueries.h"

#include "../app/WaitFor.h"
#include "tests/SarvondelStudio/main/ControllerTestSupport.h"

#include "SarvondelStudio/foundation/AppPaths.h"
#include "SarvondelStudio/foundation/AppSettings.h"
#include "SarvondelStudio/foundation/Log.h"
#include "SarvondelStudio/main/MainViewModel.h"
#include "SarvondelStudio/outputs/AuxOutputViewModel.h"
#include "SarvondelStudio/outputs/NdiOutputScreen.h"
#include "SarvondelStudio/outputs/OutputsController.h"
#include "SarvondelStudio/render/ProgramCompositor.h"
#include "SarvondelStudio/sources/NdiRuntime.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

using namespace dorv;
using namespace dorv::test;

namespace {

// The failover the stand-in's sender of that name was given: "name|address", "" for none.
std::optional<std::string> failoverOf(const std::string &sender) {
    // Only the library handed back by fakeNdiRuntime can answer, so without it the result is
    // nullopt, and the callers' waits then read it as not yet true.
    void *library = fakeNdiRuntime();
    if (!library)
        return std::nullopt;
    using Fn = const char *(*)(const char *);
    // The query is found by its exported name; a missing symbol leaves a null pointer and so also
    // ends in nullopt.
    auto failover = reinterpret_cast<Fn>(dlsym(library, "fakendi_failover"));
    dlclose(library);
    // A null text means no such sender and gives nullopt, while an empty text is kept, so it
    // compares equal to std::string() as the standalone check below expects.
    const char *text = failover ? failover(sender.c_str()) : nullptr;
    return text ? std::optional<std::string>(text) : std::nullopt;
}

// Collects the ndi.log lines that record a failover change for the fixed output's default sender
// name, so a test can count new entries against an earlier count.
std::vector<std::string> failoverLines() {
    // Flushes first so that entries logged just before this call are in the file when it is read.
    Log::flush();
    // A file that does not exist opens as a failed stream, getline then reads nothing, and the
    // list is empty.
    std::ifstream file(AppPaths::dataDir() + "/logs/ndi.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);)
        if (line.find("failover of Sarvondel Studio - Saída 2") != std::string::npos)
            lines.push_back(line);
    return lines;
}

class AuxNdiSending : public ::testing::Test {
protected:
    void SetUp() override {
        // The whole fixture is skipped unless DORV_OUTPUTS_FAKE_NDI is set, since sending and the
        // sent-frame queries need the fake NDI runtime.
        if (!std::getenv("DORV_OUTPUTS_FAKE_NDI"))
            GTEST_SKIP() << "runs with the stand-in NDI runtime";
        freshDataFolder();
        vm = std::make_unique<MainViewModel>(settings);
    }
    void TearDown() override {
        // A skipped SetUp leaves vm null, so there is nothing to shut down.
        if (!vm)
            return;
        vm->outputs().shutdownAuxOutputs();
        vm.reset();
    }
    AppSettings settings;
    std::unique_ptr<MainViewModel> vm;
};

} // namespace

TEST_F(AuxNdiSending, OneSenderAtTheOutputRateThatANewNameReplaces) {
    ASSERT_TRUE(sources::NdiRuntime::canSend());
    auto &aux = *vm->outputs().aux;
    std::vector<bool> shown;
    // Records every activation signal: an NDI output opens no panel, so it must emit none.
    auto token = aux.activationChanged.add([&](bool on) { shown.push_back(on); });
    // The rate is set before switching on, so the own compositor is created at 25 fps.
    vm->document().show.outputFrameRate.set(FrameRateChoice(25, false));
    aux.setNdi(true);
    aux.isActive.set(true);
    EXPECT_TRUE(shown.empty()) << "never a panel";
    ASSERT_TRUE(aux.ndiScreen());
    EXPECT_EQ(aux.ndiScreen()->name(), "Sarvondel Studio - Saída 2");
    EXPECT_EQ(aux.ndiScreen()->size(), std::make_pair(1920, 1080));
    ASSERT_TRUE(aux.ownCompositor());
    EXPECT_DOUBLE_EQ(aux.ownCompositor()->fps(), 25);
    int width = 0;
    // Waits up to 20000 for frames under the default name; width receives the frame width the
    // runtime saw, 1920 here.
    EXPECT_TRUE(waitFor([&] { return fakeNdiSent("Sarvondel Studio - Saída 2", &width) > 0; }, 20000));
    EXPECT_EQ(width, 1920);
    EXPECT_EQ(vm->statusText(), "Saída 2 ligada por NDI (Sarvondel Studio - Saída 2).");
    EXPECT_EQ(aux.statusText(), "SAÍDA 2 · NDI 'Sarvondel Studio - Saída 2' · 0 conexões");
    EXPECT_TRUE(vm->outputs().outputsTimer);

    auto first = aux.ndiScreen();
    aux.setNdiName("Retorno");
    ASSERT_TRUE(aux.ndiScreen());
    // A new name gives a new sender object rather than a renamed one, and the old name's sent
    // count turns to -1 once its sender is gone.
    EXPECT_NE(aux.ndiScreen(), first);
    EXPECT_EQ(aux.ndiScreen()->name(), "Retorno");
    EXPECT_TRUE(waitFor([] { return fakeNdiSent("Retorno") > 0; }, 20000));
    EXPECT_TRUE(waitFor([] { return fakeNdiSent("Sarvondel Studio - Saída 2") == -1; }));

    // The program view re-points the same sender at the program compositor.
    auto same = aux.ndiScreen();
    aux.view.set(AuxView::program);
    EXPECT_EQ(aux.ndiScreen(), same);
    // In the program view the picture comes from the program compositor, so the output's own one
    // is released.
    EXPECT_FALSE(aux.ownCompositor());

    aux.isActive.set(false);
    EXPECT_FALSE(aux.ndiScreen());
    // Switching off the only active output also clears the outputs timer and ends the sender.
    EXPECT_FALSE(vm->outputs().outputsTimer);
    EXPECT_TRUE(waitFor([] { return fakeNdiSent("Retorno") == -1; }));
    token.cancel();
}

TEST_F(AuxNdiSending, FailoverNamesThePartnersSameOutputAndClearsItWhenTheLinkGoes) {
    auto &aux = *vm->outputs().aux;
    aux.setNdi(true);
    aux.isActive.set(true);
    ASSERT_TRUE(aux.ndiScreen());
    // Counts the failover lines already logged, so the checks below look only at entries added by
    // this test.
    const std::size_t before = failoverLines().size();

    // The stand-in lists this computer's own sender as "HOST (…)" at 127.0.0.1: as a partner on that host.
    vm->outputs().syncLink = OutputsController::SyncLink{
        OutputsController::SyncLink::Role::slave, true, "127.0.0.1:7000", "Palco", std::nullopt, "2.0"};
    // The failover is looked up among the NDI sources after this notice and arrives later, hence
    // the wait of up to 30000.
    vm->outputs().syncLinkChanged();
    ASSERT_TRUE(waitFor(
        [] {
            auto failover = failoverOf("Sarvondel Studio - Saída 2");
            // rfind at 0 is a prefix test: the text must start with the partner's source name, a
            // bar and the loopback host, whatever port follows.
            return failover && failover->rfind("HOST (Sarvondel Studio - Saída 2)|127.0.0.1:", 0) == 0;
        },
        30000));
    EXPECT_TRUE(waitFor([&] { return failoverLines().size() == before + 1; }));
    EXPECT_NE(failoverLines().back().find("HOST (Sarvondel Studio - Saída 2) (127.0.0.1:"), std::string::npos);

    // Standalone again: the failover is cleared once.
    vm->outputs().syncLink.reset();
    vm->outputs().syncLinkChanged();
    // Clearing is checked with no wait: the empty failover is already set when syncLinkChanged
    // returns.
    EXPECT_EQ(failoverOf("Sarvondel Studio - Saída 2"), std::string());
    EXPECT_TRUE(waitFor([&] { return failoverLines().size() == before + 2; }));
    EXPECT_NE(failoverLines().back().find(": none"), std::string::npos);
    aux.isActive.set(false);
}

// The partner-source rule on a scripted list: the name's end in any letter case, the host exactly, and
// never a bracketed address.
TEST(AuxNdiFailover, PicksOnlyThePartnersSameNamedSource) {
    // Each case pairs a list of source names with optional addresses and the address that should
    // be taken, or nullopt when none fits.
    struct Case {
        const char *what;
        std::vector<std::pair<std::string, std::optional<std::string>>> sources;
        std::optional<std::string> chosen; // the address taken
    };
    const Case cases[] = {
        {"the partner's source", {{"PALCO (Sarvondel Studio - Saída 2)", "10.0.0.9:5961"}}, "10.0.0.9:5961"},
        {"other letter case", {{"palco (sarvondel studio - saída 2)", "10.0.0.9:5961"}}, "10.0.0.9:5961"},
        {"text after the name", {{"PALCO (Sarvondel Studio - Saída 2) x", "10.0.0.9:5961"}}, std::nullopt},
        {"another host", {{"X (Sarvondel Studio - Saída 2)", "10.0.0.8:5961"}}, std::nullopt},
        {"bracketed address", {{"X (Sarvondel Studio - Saída 2)", "[10.0.0.9]:5961"}}, std::nullopt},
        {"no address",
         {{"X (Sarvondel Studio - Saída 2)", std::nullopt}, {"Y (Sarvondel Studio - Saída 2)", " "}},
         std::nullopt},
        {"the first that fits",
         {{"A (Sarvondel Studio - Saída 2)", ":5961"}, {"B (Sarvondel Studio - Saída 2)", " 10.0.0.9 "}},
         " 10.0.0.9 "},
    };
    for (const Case &c : cases) {
        const auto index = OutputsController::failoverChoice(c.sources, "Sarvondel Studio - Saída 2", "10.0.0.9");
        // The index is mapped back to its address, so a failure shows the chosen address and no
        // index compares as nullopt.
        EXPECT_EQ(index ? c.sources[*index].second : std::nullopt, c.chosen) << c.what;
    }
}
