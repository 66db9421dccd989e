// The controller's side of the advanced output: the mode switch, all screens on and off together, the
// layouts rebuilt from the project with their comparison and fingerprint, the LED slice summary and
// switch, and the editor driving the real controller through to the saved project file.
#include "FakeOutputHost.h"

#include "../main/ControllerTestSupport.h"
#include "../outputs/OutputsTestSupport.h"

#include "DorvCore/model/Project.h"
#include "SarvondelStudio/foundation/AppSettings.h"
#include "SarvondelStudio/main/MainViewModel.h"
#include "SarvondelStudio/outputs/AuxOutputViewModel.h"
#include "SarvondelStudio/outputs/OutputsController.h"
#include "SarvondelStudio/project/ProjectController.h"
#include "core/ProcessRun.h"
#include "core/TempDir.h"

#include <gtest/gtest.h>

namespace dorv {
namespace {

using test::makeSlice;
using test::runProcess;
using test::TempDir;

// Builds a placed monitor for the fake monitor list; every monitor here passes the same fixed 900
// as the final argument.
MonitorInfo monitor(const std::string &device, int index, int width, int height) {
    return test::fakePlacedMonitor(device, index, width, height, 900);
}

// 32-bit FNV-1a over the little-endian bytes of each value, written here from its definition.
std::uint32_t fnv1a(std::initializer_list<std::int64_t> values) {
    // Starts from the FNV-1a 32-bit start value that the first check in the layout-hash test
    // confirms for empty input.
    std::uint32_t hash = 0x811C9DC5u;
    for (std::int64_t value : values)
        for (int byte = 0; byte < 8; ++byte) {
            // Takes the bytes of the 64-bit two's-complement value from lowest to highest, so -20
            // contributes its eight sign-extended bytes.
            hash ^= std::uint32_t((std::uint64_t(value) >> (8 * byte)) & 0xFFu);
            // Multiplication wraps modulo 2^32 because hash is a uint32_t.
            hash *= 0x01000193u;
        }
    return hash;
}

// Each test starts from a fresh data folder and a 1920×1080 canvas. The main view model sees two
// monitors, with the LED placed on HDMI-1 (index 1, labelled "Monitor 2"). output() reaches the
// project's output settings, which the controller reads.
class AdvancedOutputController : public ::testing::Test {
protected:
    void SetUp() override {
        test::freshDataFolder();
        CompositeCanvas::set(1920, 1080);
        vm = std::make_unique<MainViewModel>(settings);
        vm->outputs().monitors.set({monitor("eDP-1", 0, 1920, 1080), monitor("HDMI-1", 1, 1920, 1080)});
        vm->outputs().selectMonitor(monitor("HDMI-1", 1, 1920, 1080));
    }
    void TearDown() override { vm.reset(); }
    OutputSettings &output() { return *vm->project()->settings->output; }

    AppSettings settings;
    std::unique_ptr<MainViewModel> vm;
};

// The expected hash feeds in the design width and height, then for each slice inX, inY, inW, inH,
// outX, outY, outW, outH and the orientation. A missing design size, or a slice without an output
// rectangle, hashes INT32_MIN for each missing value, and an unturned slice has orientation 0.
TEST(LayoutHash, IsFnv1aOverTheDesignSizeAndEverySlice) {
    // The helper itself against the published FNV-1a vector of no input.
    ASSERT_EQ(fnv1a({}), 0x811C9DC5u);
    // INT32_MIN is the value hashed wherever a size or output rectangle is absent.
    const std::int64_t absent = INT32_MIN;
    struct Case {
        std::vector<OutputSlice> slices;
        std::optional<std::int64_t> width, height;
        std::uint32_t expected;
    };
    OutputSlice turned = makeSlice(10, -20, 300, 400, PixelRect{5, 6, 400, 300});
    turned.rotation = 90;
    turned.flipH = true;
    const Case cases[] = {
        {{makeSlice(0, 0, 960, 1080, PixelRect{0, 0, 960, 1080})},
         1920,
         1080,
         fnv1a({1920, 1080, 0, 0, 960, 1080, 0, 0, 960, 1080, 0})},
        {{makeSlice(0, 0, 960, 1080)},
         std::nullopt,
         std::nullopt,
         fnv1a({absent, absent, 0, 0, 960, 1080, absent, absent, absent, absent, 0})},
        {{turned, makeSlice(960, 0, 960, 1080)},
         3840,
         1080,
         fnv1a({3840, 1080, 10,  -20,  300,    400,    5,      6,      400, 300, SliceMath::orientOf(90, true, false),
                960,  0,    960, 1080, absent, absent, absent, absent, 0})},
    };
    for (const auto &c : cases) {
        // ScreenLayout::from is expected to give a layout for every case, so the hash is always
        // taken from a real layout.
        auto layout = ScreenLayout::from(c.slices, c.width, c.height);
        ASSERT_TRUE(layout);
        EXPECT_EQ(OutputsController::layoutHash(*layout), c.expected);
    }
}

// sameLayout also compares the design size, so the same slices with and without 1920×1080 differ
// in both comparison and hash. Two absent layouts count as the same, and a layout against no
// layout does not.
TEST(SameLayout, ADesignSizeMakesADifferentLayout) {
    std::vector<OutputSlice> slices{makeSlice(0, 0, 960, 1080)};
    auto with = ScreenLayout::from(slices, 1920, 1080);
    auto without = ScreenLayout::from(slices, std::nullopt, std::nullopt);
    EXPECT_FALSE(OutputsController::sameLayout(*with, *without));
    EXPECT_NE(OutputsController::layoutHash(*with), OutputsController::layoutHash(*without));
    EXPECT_TRUE(OutputsController::sameLayout(*with, *ScreenLayout::from(slices, 1920, 1080)));
    EXPECT_TRUE(OutputsController::sameLayout(std::nullopt, std::nullopt));
    EXPECT_FALSE(OutputsController::sameLayout(*with, std::nullopt));
}

// The text gives the slice count, adds "(N ligadas)" when some slices are off or "(todas
// desligadas)" when all are off, and shows the design size only when both width and height are
// given and nonzero, so 3840×0 is omitted. ledHasSlices is true whenever any slice is stored, even
// a disabled one.
TEST_F(AdvancedOutputController, LedScreenText) {
    struct Case {
        std::vector<bool> enabled;
        std::optional<std::int64_t> width, height;
        std::string text;
    };
    const Case cases[] = {
        {{}, std::nullopt, std::nullopt, ""},
        {{true}, std::nullopt, std::nullopt, "1 fatia"},
        {{true}, 1920, 1080, "1 fatia · desenhada para 1920 × 1080"},
        {{true, false, true}, 3840, 1080, "3 fatias (2 ligadas) · desenhadas para 3840 × 1080"},
        {{true, false}, 3840, 0, "2 fatias (1 ligada)"},
        {{false, false}, std::nullopt, std::nullopt, "2 fatias (todas desligadas)"},
    };
    for (const auto &c : cases) {
        std::vector<OutputSlice> slices;
        for (bool on : c.enabled) {
            slices.push_back(makeSlice(0, 0, 100, 100));
            slices.back().enabled = on;
        }
        // An empty case stores no slice list at all rather than an empty vector.
        output().slices = slices.empty() ? std::nullopt : std::optional(slices);
        output().screenWidth = c.width;
        output().screenHeight = c.height;
        EXPECT_EQ(vm->outputs().ledScreenText(), c.text);
        EXPECT_EQ(vm->outputs().ledHasSlices(), !c.enabled.empty());
    }
}

// Every rebuild announces outputsChanged and raises both revisions. outputSettingsChanged fires
// only when the LED layout changed: no slices to no slices gives 0, and adding one slice gives 1.
// toggleLedSlices switches every slice off, so there is no layout while the slices stay stored,
// and it marks the project dirty; toggling again brings the layout back.
TEST_F(AdvancedOutputController, RebuildTellsTheLedWindowOnlyWhenItsLayoutChanged) {
    int settingsChanged = 0, outputsChanged = 0;
    auto a = vm->outputs().outputSettingsChanged.add([&] { ++settingsChanged; });
    auto b = vm->outputs().outputsChanged.add([&] { ++outputsChanged; });
    const int revision = vm->outputs().ledScreenRevision(), revision3D = vm->outputs().led3DRevision();
    vm->outputs().rebuildOutputLayouts();
    EXPECT_EQ(settingsChanged, 0);
    EXPECT_EQ(outputsChanged, 1);
    EXPECT_EQ(vm->outputs().ledScreenRevision(), revision + 1);
    EXPECT_EQ(vm->outputs().led3DRevision(), revision3D + 1);

    output().slices = std::vector{makeSlice(0, 0, 960, 1080)};
    vm->outputs().rebuildOutputLayouts();
    EXPECT_EQ(settingsChanged, 1);
    ASSERT_TRUE(vm->outputs().ledLayout.has_value());
    EXPECT_EQ(vm->outputs().ledLayout->slices().size(), 1u);

    vm->outputs().toggleLedSlices();
    EXPECT_EQ(vm->statusText(), "Saída do LED: fatias desligadas (a imagem inteira, encaixada).");
    EXPECT_FALSE(vm->outputs().ledLayout.has_value()) << "every slice off: the whole picture, fitted";
    EXPECT_TRUE(vm->outputs().ledHasSlices());
    EXPECT_TRUE(vm->isDirty());
    vm->outputs().toggleLedSlices();
    EXPECT_EQ(vm->statusText(), "Saída do LED: fatias ligadas.");
    EXPECT_TRUE(vm->outputs().ledLayout.has_value());
    // Both subscriptions are cancelled before the counters they increment go out of scope.
    a.cancel();
    b.cancel();
}

TEST_F(AdvancedOutputController, ModeSwitchIsStoredAndAnnounced) {
    int outputsChanged = 0;
    auto token = vm->outputs().outputsChanged.add([&] { ++outputsChanged; });
    // Turning the mode on is stored as true in the project and announced once with a status
    // explaining the single bar button.
    vm->outputs().advancedOutputMode.set(true);
    EXPECT_EQ(output().advancedOutput, true);
    EXPECT_EQ(outputsChanged, 1);
    EXPECT_TRUE(vm->isDirty());
    EXPECT_EQ(vm->statusText(), "Saída avançada: um botão na barra liga e desliga todas as telas juntas.");
    vm->outputs().advancedOutputMode.set(false);
    // Turning it off stores no value rather than false, and setting false again announces nothing,
    // so the count stays at 2.
    EXPECT_FALSE(output().advancedOutput.has_value());
    EXPECT_EQ(vm->statusText(), "Saídas: um botão para cada saída na barra.");
    vm->outputs().advancedOutputMode.set(false);
    EXPECT_EQ(outputsChanged, 2);
    token.cancel();
}

TEST_F(AdvancedOutputController, ToggleSwitchesTheScreensTogether) {
    vm->outputs().toggleAdvancedOutput();
    // Switching on completes asynchronously, so the test waits for isOutputActive.
    ASSERT_TRUE(test::waitFor([&] { return vm->outputs().isOutputActive(); }));
    EXPECT_EQ(vm->statusText(), "Saída avançada ligada: a Saída (LED).");
    vm->outputs().advancedOutputMode.set(true);
    vm->outputs().toggleOutput(); // in advanced mode the output command switches every screen
    EXPECT_FALSE(vm->outputs().isOutputActive());
    EXPECT_EQ(vm->statusText(), "Saída avançada desligada.");

    // Over NDI without a runtime on this machine: nothing is switched on.
    output().ndi = true;
    vm->outputs().toggleAdvancedOutput();
    EXPECT_FALSE(vm->outputs().isOutputActive());
    // rfind at position 0 checks that the status starts with the message, because its end varies.
    EXPECT_EQ(vm->statusText().rfind("Saída do LED por NDI: Instale o NDI Runtime (", 0), 0u) << vm->statusText();
}

// The first screen model is the LED. It carries the monitor label, the scaled flag and the native
// 3840 width, plus the stored slices. setMonitor with a name that is not in the list leaves the
// monitor on HDMI-1, while a listed name moves it.
TEST_F(AdvancedOutputController, HostDescribesTheLedScreen) {
    MonitorInfo scaled = monitor("HDMI-1", 1, 1920, 1080);
    scaled.nativeWidth = 3840;
    scaled.nativeHeight = 2160;
    vm->outputs().monitors.set({monitor("eDP-1", 0, 1920, 1080), scaled});
    vm->outputs().selectMonitor(scaled);
    output().slices = std::vector{makeSlice(0, 0, 960, 1080)};
    const auto models = vm->outputs().screenModels();
    ASSERT_FALSE(models.empty());
    const OutputScreenModel &led = models.front();
    EXPECT_TRUE(led.id.isLed);
    EXPECT_EQ(led.title, "Saída (LED)");
    EXPECT_TRUE(led.program);
    EXPECT_EQ(led.monitorLabel, "Monitor 2");
    EXPECT_TRUE(led.monitorScaled);
    EXPECT_EQ(led.monitorNativeWidth, 3840);
    ASSERT_TRUE(led.keys.slices);
    EXPECT_EQ(led.keys.slices->size(), 1u);
    EXPECT_EQ(vm->outputs().monitorOf(led.id), "HDMI-1");
    vm->outputs().setMonitor(led.id, "no-such-monitor");
    EXPECT_EQ(vm->outputs().monitorOf(led.id), "HDMI-1");
    vm->outputs().setMonitor(led.id, "eDP-1");
    EXPECT_EQ(vm->outputs().monitorOf(led.id), "eDP-1");
}

// The editor over the real controller: split the canvas, apply, save, read the file back.
TEST_F(AdvancedOutputController, SplitAppliedReachesTheSavedProject) {
    test::ScriptedAsker questions;
    auto model = AdvancedOutputModel::create(vm->outputs().advancedOutputHost(), questions.asker());
    model->splitHere();
    ASSERT_EQ(model->screens()[0]->slices().size(), 2u);
    model->apply();
    EXPECT_EQ(model->status(), "Saídas aplicadas.");
    EXPECT_EQ(vm->statusText(), "Saída avançada: saídas aplicadas.");
    EXPECT_FALSE(model->isDirty());
    ASSERT_TRUE(vm->outputs().ledLayout.has_value());
    EXPECT_EQ(vm->outputs().ledLayout->slices().size(), 2u);

    TempDir dir;
    const std::string path = (dir.path() / "split.dorv").string();
    ASSERT_TRUE(vm->document().save(path, true));
    auto check = runProcess({"python3", "-c",
                             "import json,sys\n"
                             "o=json.load(open(sys.argv[1],encoding='utf-8-sig'))['Settings']['Output']\n"
                             "s=[(x['InX'],x['InY'],x['InW'],x['InH'],x['OutX'],x['OutY'],x['OutW'],x['OutH']) "
                             "for x in o['Slices']]\n"
                             "print(s, o['ScreenWidth'], o['ScreenHeight'])\n",
                             path});
    ASSERT_EQ(check.exitCode, 0) << check.err;
    EXPECT_EQ(check.out, "[(0, 0, 960, 1080, 0, 0, 960, 1080), (960, 0, 960, 1080, 960, 0, 960, 1080)] 1920 1080\n");

    // Opened again, the editor shows the same drafts.
    model->dispose();
    vm->document().openProjectFile(path);
    auto again = AdvancedOutputModel::create(vm->outputs().advancedOutputHost(), questions.asker());
    ASSERT_EQ(again->screens()[0]->slices().size(), 2u);
    EXPECT_EQ(again->screens()[0]->slices()[1]->summary(), "E 960,0 960×1080 → S 960,0 960×1080");
    EXPECT_TRUE(questions.asked->empty());
    again->dispose();
}

// With the output on, apply refuses the NDI change for lack of a runtime. The same status goes to
// the main view, the editor stays dirty, and the project's slice list is left empty.
TEST_F(AdvancedOutputController, AnNdiScreenThatCannotSendIsRefusedAndNothingChanges) {
    test::ScriptedAsker questions;
    auto model = AdvancedOutputModel::create(vm->outputs().advancedOutputHost(), questions.asker());
    model->addSlice();
    ASSERT_TRUE(model->isDirty());
    // Turning the LED's NDI on while the output is on needs a runtime that can send; this machine has none.
    vm->outputs().isOutputActive.set(true);
    model->setNdi(true);
    model->apply();
    EXPECT_EQ(model->status().rfind("Saída (LED) por NDI: Instale o NDI Runtime (", 0), 0u) << model->status();
    EXPECT_EQ(vm->statusText(), model->status());
    EXPECT_TRUE(model->isDirty());
    EXPECT_FALSE(output().slices.has_value()) << "nothing was applied";
    model->dispose();
}

// The LED and Saída 2 can never be removed. addScreen returns nothing on success and a message on
// refusal, and it creates program outputs up to Saída 5, three more here. An extra output can be
// removed once; after that it is no longer listed and removing it gets the same refusal.
TEST_F(AdvancedOutputController, ScreenListAddsAndRemovesOnlyExtraOutputs) {
    ASSERT_EQ(vm->outputs().auxOutputs().size(), 1u);
    const OutputScreenId led{true, std::nullopt}, second{false, std::nullopt};
    EXPECT_FALSE(vm->outputs().canRemoveScreen(led));
    EXPECT_FALSE(vm->outputs().canRemoveScreen(second));
    const std::string refusal = "A Saída (LED) e a Saída 2 ficam sempre: só saem as saídas criadas a mais.";
    EXPECT_EQ(vm->outputs().removeScreen(led), refusal);
    EXPECT_EQ(vm->outputs().removeScreen(second), refusal);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(vm->outputs().addScreen().has_value());
    ASSERT_EQ(vm->outputs().auxOutputs().size(), 4u);
    EXPECT_EQ(vm->outputs().auxOutputs().back()->view(), AuxView::program);
    EXPECT_FALSE(vm->outputs().canAddScreen());
    EXPECT_EQ(vm->outputs().addScreen(), "Até a Saída 5: não há mais saídas para criar.");
    EXPECT_EQ(vm->outputs().auxOutputs().size(), 4u);
    const OutputScreenId extra{false, vm->outputs().auxOutputs()[2]->id};
    EXPECT_TRUE(vm->outputs().canRemoveScreen(extra));
    EXPECT_FALSE(vm->outputs().removeScreen(extra).has_value());
    EXPECT_EQ(vm->outputs().auxOutputs().size(), 3u);
    EXPECT_FALSE(vm->outputs().canRemoveScreen(extra));
    EXPECT_EQ(vm->outputs().removeScreen(extra), refusal) << "no longer listed";
}

// The toggle switches on the LED and the program aux outputs (Saída 3 and 4) but never the
// multiview output at index 0.
TEST_F(AdvancedOutputController, ToggleSwitchesTheProgramAuxOutputsButNeverTheMultiview) {
    vm->outputs().addScreen();
    vm->outputs().addScreen();
    const auto outputs = vm->outputs().auxOutputs();
    ASSERT_EQ(outputs.size(), 3u);
    ASSERT_EQ(outputs[0]->view(), AuxView::multiview);
    vm->outputs().toggleAdvancedOutput();
    ASSERT_TRUE(test::waitFor([&] { return vm->outputs().isOutputActive(); }));
    EXPECT_EQ(vm->statusText(), "Saída avançada ligada: a Saída (LED) e Saída 3, Saída 4.");
    EXPECT_FALSE(outputs[0]->isActive());
    EXPECT_TRUE(outputs[1]->isActive());
    EXPECT_TRUE(outputs[2]->isActive());
    // One program output on and the LED off still counts as on: everything goes off.
    vm->outputs().isOutputActive.set(false);
    outputs[1]->isActive.set(false);
    outputs[0]->isActive.set(true);
    // With the LED off but one program output on, the toggle counts the whole set as on and
    // switches every program output off, leaving the multiview as it was.
    vm->outputs().toggleAdvancedOutput();
    EXPECT_EQ(vm->statusText(), "Saída avançada desligada.");
    EXPECT_FALSE(outputs[2]->isActive());
    EXPECT_TRUE(outputs[0]->isActive()) << "the multiview output is left alone";
    // The multiview is switched off by hand, because the toggle never touches it.
    outputs[0]->isActive.set(false);
}

// There are two screens, the LED and Saída 2. The LED already has a slice, so splitAcross asks
// first, and the queued true answer lets it proceed. The saved file must give the LED the left
// half with a 960×1080 design size, and give Saída 2 the right half placed at 0,0 with Program set
// to true; reopening must show the same drafts.
TEST_F(AdvancedOutputController, SplitAcrossTheLedAndSaida2ReachesTheSavedProject) {
    test::ScriptedAsker questions;
    questions.answers->push_back(true);
    auto model = AdvancedOutputModel::create(vm->outputs().advancedOutputHost(), questions.asker());
    ASSERT_EQ(model->screens().size(), 2u);
    model->addSlice(); // the LED has a slice: distributing asks first
    model->splitAcross();
    ASSERT_EQ(questions.asked->size(), 1u);
    EXPECT_EQ(questions.asked->back().title, "Distribuir pelas telas");
    EXPECT_EQ(model->status(), "2 fatia(s) distribuídas, uma por tela.");
    model->apply();
    EXPECT_EQ(model->status(), "Saídas aplicadas.");
    EXPECT_EQ(vm->statusText(), "Saída avançada: saídas aplicadas.");
    ASSERT_TRUE(vm->outputs().aux->layout.has_value());

    TempDir dir;
    const std::string path = (dir.path() / "across.dorv").string();
    ASSERT_TRUE(vm->document().save(path, true));
    auto check = runProcess({"python3", "-c",
                             "import json,sys\n"
                             "s=json.load(open(sys.argv[1],encoding='utf-8-sig'))['Settings']\n"
                             "r=lambda o:[(x['InX'],x['InY'],x['InW'],x['InH'],x['OutX'],x['OutY'],x['OutW'],x['OutH'])"
                             " for x in o['Slices']]\n"
                             "o,a=s['Output'],s['Aux']\n"
                             "print(r(o),o['ScreenWidth'],o['ScreenHeight'],a['Program'],r(a))\n",
                             path});
    ASSERT_EQ(check.exitCode, 0) << check.err;
    EXPECT_EQ(check.out, "[(0, 0, 960, 1080, 0, 0, 960, 1080)] 960 1080 True [(960, 0, 960, 1080, 0, 0, 960, 1080)]\n");

    model->dispose();
    vm->document().openProjectFile(path);
    auto again = AdvancedOutputModel::create(vm->outputs().advancedOutputHost(), questions.asker());
    ASSERT_EQ(again->screens().size(), 2u);
    EXPECT_EQ(again->screens()[0]->slices()[0]->summary(), "E 0,0 960×1080 → S 0,0 960×1080");
    EXPECT_TRUE(again->screens()[1]->program());
    EXPECT_EQ(again->screens()[1]->slices()[0]->summary(), "E 960,0 960×1080 → S 0,0 960×1080");
    again->dispose();
}

TEST_F(AdvancedOutputController, ASlaveAppliesNothing) {
    test::ScriptedAsker questions;
    auto model = AdvancedOutputModel::create(vm->outputs().advancedOutputHost(), questions.asker());
    model->addSlice();
    // A slave sync link that names its partner makes the controller refuse applyScreens with a
    // message naming that partner.
    OutputsController::SyncLink link;
    link.role = OutputsController::SyncLink::Role::slave;
    link.partnerName = "Régie";
    vm->outputs().syncLink = link;
    EXPECT_EQ(vm->outputs().applyScreens(vm->outputs().screenModels()),
              "SLAVE: as saídas acompanham o master (Régie).");
    model->apply(); // read-only is only entered on the host's signal; the host still refuses
    EXPECT_EQ(model->status(), "SLAVE: as saídas acompanham o master (Régie).");
    // The refused apply leaves the editor dirty and stores no slices in the project.
    EXPECT_TRUE(model->isDirty());
    EXPECT_FALSE(output().slices.has_value());
    model->dispose();
}

} // namespace
} // namespace dorv
