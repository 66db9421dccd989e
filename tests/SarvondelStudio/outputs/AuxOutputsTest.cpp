// The aux outputs on the controller: the list and its numbering, the records in the project, the free
// monitor rule, the settings' effects and texts, NDI refusals and names, slices and screens, and which
// compositor makes the picture.
#include "OutputsTestSupport.h"

#include "../app/WaitFor.h"
#include "tests/SarvondelStudio/main/ControllerTestSupport.h"

#include "DorvCore/model/Project.h"
#include "DorvCore/model/ProjectSettings.h"
#include "SarvondelStudio/foundation/AppSettings.h"
#include "SarvondelStudio/main/MainViewModel.h"
#include "SarvondelStudio/outputs/AuxOutputViewModel.h"
#include "SarvondelStudio/outputs/MultiviewSource.h"
#include "SarvondelStudio/outputs/OutputsController.h"
#include "SarvondelStudio/project/ProjectController.h"
#include "SarvondelStudio/render/ProgramCompositor.h"
#include "SarvondelStudio/sources/NdiRuntime.h"
#include "SarvondelStudio/switcher/SwitcherViewModel.h"
#include "core/ProcessRun.h"
#include "core/TempDir.h"

#include <gtest/gtest.h>

using namespace dorv;
using namespace dorv::test;

namespace {

// Every monitor these tests build is 1920 x 1080 unless a size is given.
MonitorInfo monitor(const std::string &device, int index, int width = 1920, int height = 1080) {
    return fakePlacedMonitor(device, index, width, height, 900);
}

// A slice with a fresh id and a 960 x 540 input; callers vary only whether it is enabled.
OutputSlice slice(bool enabled) {
    OutputSlice s;
    s.id = Uuid::random();
    s.enabled = enabled;
    s.inW = 960;
    s.inH = 540;
    return s;
}

class AuxOutputs : public ::testing::Test {
protected:
    void SetUp() override {
        freshDataFolder();
        vm = std::make_unique<MainViewModel>(settings);
        // Counts auxOutputsChanged so tests can check that each real list change signals once and
        // a refused one not at all.
        listChanges = vm->outputs().auxOutputsChanged.add([this] { ++listSignals; });
    }
    void TearDown() override {
        listChanges.cancel();
        vm->outputs().shutdownAuxOutputs();
        vm.reset();
    }
    // Output numbers in list order; the fixed output is always first, numbered 2.
    std::vector<std::int64_t> numbers() const {
        std::vector<std::int64_t> result;
        for (const auto &aux : vm->outputs().auxOutputs())
            result.push_back(aux->number());
        return result;
    }

    AppSettings settings;
    std::unique_ptr<MainViewModel> vm;
    SignalToken listChanges;
    int listSignals = 0;
};

} // namespace

TEST_F(AuxOutputs, TheFixedOutputComesFirstAndExtrasAreAddedUpToFive) {
    // A new view model starts with the fixed output alone, and it is not an extra.
    ASSERT_EQ(vm->outputs().auxOutputs().size(), 1u);
    EXPECT_EQ(vm->outputs().auxOutputs()[0], vm->outputs().aux);
    EXPECT_FALSE(vm->outputs().aux->isExtra());
    EXPECT_EQ(vm->outputs().aux->statusText(), "Saída 2: desligada");

    // Each add signals the list once, marks the project unsaved and names the new number in the
    // status.
    vm->outputs().addAuxOutput();
    EXPECT_EQ(vm->statusText(), "Saída 3 criada: escolha o monitor e o que ela mostra, e ligue.");
    EXPECT_TRUE(vm->isDirty());
    vm->outputs().addAuxOutput();
    vm->outputs().addAuxOutput();
    // Three adds give numbers 2 to 5 and exactly three list signals.
    EXPECT_EQ(numbers(), (std::vector<std::int64_t>{2, 3, 4, 5}));
    EXPECT_EQ(listSignals, 3);
    for (const auto &aux : vm->outputs().auxOutputs())
        EXPECT_FALSE(aux->isActive()) << "a new output is not switched on";
    const std::string status = vm->statusText();
    // The limit is four outputs, numbers 2 to 5; a refused add leaves both the status and the
    // signal count unchanged.
    vm->outputs().addAuxOutput(); // a fifth: nothing, not even a message
    EXPECT_EQ(vm->outputs().auxOutputs().size(), 4u);
    EXPECT_EQ(vm->statusText(), status);
    EXPECT_EQ(listSignals, 3);
}

TEST_F(AuxOutputs, RemovingRenumbersTheRestAndTheSavedFileKeepsTheExtras) {
    vm->outputs().addAuxOutput();
    vm->outputs().addAuxOutput();
    vm->outputs().addAuxOutput();
    // Index 1 holds number 3 and index 2 number 4.
    auto third = vm->outputs().auxOutputs()[1];
    auto fourth = vm->outputs().auxOutputs()[2];
    fourth->name.set("Palco");
    // Switched on so the removal below has to switch it off and release its compositor.
    third->isActive.set(true);

    // The fixed output is refused, and the list stays at four.
    vm->outputs().removeAuxOutput(vm->outputs().aux); // the fixed output cannot be removed
    EXPECT_EQ(vm->outputs().auxOutputs().size(), 4u);
    vm->outputs().removeAuxOutput(third);
    EXPECT_FALSE(third->isActive()) << "a removed output is switched off first";
    EXPECT_EQ(third->ownCompositor(), nullptr) << "and shut down";
    EXPECT_EQ(vm->statusText(), "Saída 3 removida.");
    // Removal closes the gap: numbers 4 and 5 become 3 and 4. A named output keeps its title,
    // while an unnamed one's title follows its new number.
    EXPECT_EQ(numbers(), (std::vector<std::int64_t>{2, 3, 4}));
    EXPECT_EQ(fourth->number(), 3);
    EXPECT_EQ(fourth->title(), "Palco");
    EXPECT_EQ(vm->outputs().auxOutputs()[2]->title(), "Saída 4");
    // An output no longer listed is ignored.
    vm->outputs().removeAuxOutput(third); // no longer in the list
    EXPECT_EQ(vm->outputs().auxOutputs().size(), 3u);

    TempDir dir;
    const std::string path = (dir.path() / "show.dorv").string();
    ASSERT_TRUE(vm->document().save(path, true));
    // Reads the saved JSON with python3 and prints, in order: how many extra records there are,
    // the first one's name, whether the second has a Name, whether every extra has an Id, and
    // whether the fixed output's record has a Name.
    auto read =
        runProcess({"python3", "-c",
                    "import json,sys\n"
                    "s=json.load(open(sys.argv[1]))['Settings']\n"
                    "x=s['ExtraAux']\n"
                    "print(len(x), x[0]['Name'], 'Name' in x[1], all('Id' in r for r in x), 'Name' in s['Aux'])",
                    path});
    ASSERT_EQ(read.exitCode, 0) << read.err;
    // Two extras remain; unnamed outputs store no Name key at all, and every extra keeps its Id.
    EXPECT_EQ(read.out, "2 Palco False True False\n");
}

TEST_F(AuxOutputs, LoadingExtraRecordsCutsRepairsAndKeepsTheSameOutputs) {
    auto record = [](std::optional<Uuid> id, const std::string &name) {
        auto r = std::make_shared<AuxOutputSettings>();
        r->id = id;
        r->name = name;
        return r;
    };
    const Uuid a = Uuid::random(), b = Uuid::random(), c = Uuid::random();
    // Five records: a repeated id, then two more distinct ids, then a fifth beyond the limit.
    std::vector<std::shared_ptr<AuxOutputSettings>> list{record(a, "A"), record(a, "A again"), record(b, "B"),
                                                         record(c, "C"), record(Uuid::random(), "E")};
    // Traced: the second record with id a is dropped, and A, B, C fill the three extra places, so
    // E is cut. They become numbers 3 to 5 with a single list signal.
    vm->outputs().loadExtraAuxOutputs(list);
    ASSERT_EQ(vm->outputs().auxOutputs().size(), 4u);
    EXPECT_EQ(vm->outputs().auxOutputs()[1]->title(), "A");
    EXPECT_EQ(vm->outputs().auxOutputs()[2]->title(), "B");
    EXPECT_EQ(vm->outputs().auxOutputs()[3]->title(), "C");
    EXPECT_EQ(numbers(), (std::vector<std::int64_t>{2, 3, 4, 5}));
    EXPECT_EQ(listSignals, 1);
    const auto before = vm->outputs().auxOutputs();
    // Matching ids reuse the existing objects, so nothing changes and nothing is signalled.
    vm->outputs().loadExtraAuxOutputs(list); // the same list: the same objects, no signal
    EXPECT_EQ(vm->outputs().auxOutputs(), before);
    EXPECT_EQ(listSignals, 1);

    // A record without an id gets one written into it, which the next collect stores.
    auto bare = record(std::nullopt, "Sem id");
    // A one-record list removes the extras it no longer names; the bare record gets an id written
    // into it.
    vm->outputs().loadExtraAuxOutputs(std::vector{bare});
    ASSERT_TRUE(bare->id.has_value());
    ASSERT_EQ(vm->outputs().auxOutputs().size(), 2u);
    EXPECT_EQ(vm->outputs().auxOutputs()[1]->id, bare->id);
    EXPECT_EQ(listSignals, 2);
    ProjectSettings out;
    // collect writes the extras back into extraAux, carrying the id created on load.
    vm->outputs().collectAuxOutputs(out);
    ASSERT_TRUE(out.extraAux);
    ASSERT_EQ(out.extraAux->size(), 1u);
    EXPECT_EQ((*out.extraAux)[0]->id, bare->id);
}

TEST_F(AuxOutputs, AFreeMonitorAvoidsTheLedAndTheOtherOutputs) {
    struct Case {
        const char *what;
        std::vector<MonitorInfo> monitors;
        std::optional<std::string> led;
        std::optional<std::string> otherAux;
        bool otherOverNdi;
        std::optional<std::string> expected;
    };
    // Traced from the cases: a monitor used by neither the LED nor another output wins (B);
    // failing that, one shared with an aux is taken before the LED's; an NDI output reserves
    // nothing; a lone monitor is used even at index 0; an empty list gives nullopt.
    const Case cases[] = {
        {"the second free one", {monitor("P", 0), monitor("A", 1), monitor("B", 2)}, "A", std::nullopt, false, "B"},
        {"shared with an aux rather than the LED's",
         {monitor("P", 0), monitor("A", 1), monitor("B", 2)},
         "A",
         "B",
         false,
         "B"},
        {"an NDI output reserves nothing", {monitor("P", 0), monitor("A", 1)}, std::nullopt, "A", true, "A"},
        {"only the LED's left", {monitor("P", 0), monitor("A", 1)}, "A", std::nullopt, false, "A"},
        {"a single monitor", {monitor("P", 0)}, std::nullopt, std::nullopt, false, "P"},
        {"no monitor", {}, std::nullopt, std::nullopt, false, std::nullopt},
    };
    // Two extras: one as the competing output, and one whose free monitor is asked for.
    vm->outputs().addAuxOutput();
    vm->outputs().addAuxOutput();
    auto other = vm->outputs().auxOutputs()[1];
    auto asked = vm->outputs().auxOutputs()[2];
    for (const Case &c : cases) {
        vm->outputs().monitors.set(c.monitors);
        std::optional<MonitorInfo> led, aux;
        // Looks up the monitors the case names; a name that is not in the list leaves the optional
        // empty.
        for (const auto &m : c.monitors) {
            if (c.led == m.deviceName)
                led = m;
            if (c.otherAux == m.deviceName)
                aux = m;
        }
        // The LED's monitor is the controller's own selectedMonitor.
        vm->outputs().selectedMonitor.set(led);
        other->selectedMonitor.set(aux);
        // The monitor stays selected while NDI is on, so this checks that an NDI output's
        // selection is ignored.
        other->screen.ndi = c.otherOverNdi ? std::optional<bool>(true) : std::nullopt;
        // Compared by device name only.
        auto chosen = vm->outputs().freeMonitor(*asked);
        EXPECT_EQ(chosen ? std::optional(chosen->deviceName) : std::nullopt, c.expected) << c.what;
    }
}

TEST_F(AuxOutputs, SettingsRoundTripThroughTheRecord) {
    auto &aux = *vm->outputs().aux;
    struct Case {
        std::optional<bool> program;
        AuxOutputMode mode;
        std::int64_t columns;
        AuxView view;
        int loadedColumns;
    };
    // Traced: program true wins over mode input and gives the program view, while false acts like
    // absent. Columns 3 and 6 are kept, and 1 and 7 load as 4.
    const Case cases[] = {
        {std::nullopt, AuxOutputMode::input, 3, AuxView::input, 3},
        {false, AuxOutputMode::multiview, 6, AuxView::multiview, 6},
        {true, AuxOutputMode::input, 1, AuxView::program, 4},
        {std::nullopt, AuxOutputMode::multiview, 7, AuxView::multiview, 4},
    };
    for (const Case &c : cases) {
        AuxOutputSettings record;
        record.program = c.program;
        record.mode = c.mode;
        record.columns = c.columns;
        record.name = "  Retorno\t";
        // An id that matches no input loads as no selection and is collected as absent.
        record.inputId = Uuid::random(); // no such input
        aux.load(record);
        EXPECT_EQ(aux.view(), c.view);
        EXPECT_EQ(aux.columns(), c.loadedColumns);
        EXPECT_EQ(aux.selectedInput(), nullptr);
        AuxOutputSettings back;
        aux.collect(back);
        // program is written, as true, only for the program view, while the mode comes back
        // unchanged even when program overrode it (mode input with view program).
        EXPECT_EQ(back.program, c.view == AuxView::program ? std::optional<bool>(true) : std::nullopt);
        EXPECT_EQ(back.mode, c.mode);
        // The name is trimmed of spaces and tabs on load.
        EXPECT_EQ(back.name, "Retorno");
        EXPECT_FALSE(back.inputId.has_value());
    }
    // A blank name falls back to the numbered title and is collected as no name.
    aux.name.set("   ");
    EXPECT_EQ(aux.title(), "Saída 2");
    EXPECT_EQ(aux.sectionTitle(), "SAÍDA 2");
    AuxOutputSettings blank;
    aux.collect(blank);
    EXPECT_FALSE(blank.name.has_value());
    aux.name.set("Palco à esquerda");
    // The section title upper-cases the name, accented letters included.
    EXPECT_EQ(aux.sectionTitle(), "SAÍDA 2 · PALCO À ESQUERDA");
    // Every change is written into the project at once and marks it unsaved.
    vm->isDirty.set(false);
    // A property change is written into the project settings at once.
    aux.columns.set(5);
    EXPECT_EQ(vm->project()->settings->aux->columns, 5);
    EXPECT_TRUE(vm->isDirty());
}

TEST_F(AuxOutputs, SwitchingAndMonitorEffects) {
    auto &aux = *vm->outputs().aux;
    std::vector<bool> shown;
    int settingsSignals = 0;
    auto a = aux.activationChanged.add([&](bool on) { shown.push_back(on); });
    auto s = aux.settingsChanged.add([&] { ++settingsSignals; });
    // Two monitors, the second 1280 x 720.
    vm->outputs().monitors.set({monitor("P", 0), monitor("HDMI-1", 1, 1280, 720)});

    // A new number raises screenRevision by exactly one and shows in the status; the number is set
    // back to 2 afterwards.
    const int revision = aux.screenRevision();
    aux.number.set(3);
    EXPECT_EQ(aux.statusText(), "Saída 3: desligada");
    EXPECT_EQ(aux.screenRevision(), revision + 1);
    aux.number.set(2);

    aux.selectedMonitor.set(vm->outputs().monitors()[1]);
    vm->isDirty.set(false);
    settingsSignals = 0;
    aux.selectedMonitor.set(vm->outputs().monitors()[1]); // the same again still writes and tells the panel
    EXPECT_TRUE(vm->isDirty());
    EXPECT_EQ(settingsSignals, 1);
    EXPECT_EQ(vm->project()->settings->aux->monitorDeviceName, "HDMI-1");
    vm->isDirty.set(false);
    // Reselecting by device name restores the selection without a settings signal or an unsaved
    // mark.
    aux.reselectMonitor(std::string("HDMI-1"));
    EXPECT_EQ(settingsSignals, 1);
    EXPECT_FALSE(vm->isDirty());

    // toggle switches on and emits activationChanged(true) once; the status names the monitor's
    // display name.
    aux.toggle();
    EXPECT_EQ(shown, std::vector<bool>{true});
    EXPECT_EQ(aux.statusText(), "SAÍDA 2 LIGADA · " + vm->outputs().monitors()[1].displayName());
    EXPECT_EQ(vm->statusText(), "Saída 2 ligada (Esc na janela desliga).");
    aux.isActive.set(true); // the same value: nothing
    EXPECT_EQ(shown.size(), 1u);
    aux.toggle();
    EXPECT_EQ(shown, (std::vector<bool>{true, false}));
    EXPECT_EQ(vm->statusText(), "Saída 2 desligada.");
    EXPECT_EQ(aux.statusText(), "Saída 2: desligada");
    a.cancel();
    s.cancel();
}

TEST_F(AuxOutputs, NdiNamesRefusalsAndTheLoadWarning) {
    auto &aux = *vm->outputs().aux;
    // Names are cut to 60 characters: 80 'n' are stored as 60.
    aux.setNdiName(std::string(80, 'n'));
    EXPECT_EQ(aux.screen.ndiName, std::string(60, 'n'));
    const int revision = aux.screenRevision();
    // Trimmed, this is the same 60-character name, so the revision stays.
    aux.setNdiName("  " + std::string(60, 'n') + "\n");
    EXPECT_EQ(aux.screenRevision(), revision);
    // A blank name clears the NDI name, in the project record too.
    aux.setNdiName("   ");
    EXPECT_FALSE(aux.screen.ndiName.has_value());
    EXPECT_EQ(vm->project()->settings->aux->ndiName, std::nullopt);

    aux.setNdi(false); // already off: nothing at all
    // The one step comes from clearing the name; setNdi(false) on an output already off added
    // nothing.
    EXPECT_EQ(aux.screenRevision(), revision + 1);

    // A linked partner that cannot follow NDI outputs.
    vm->outputs().syncLink = OutputsController::SyncLink{
        OutputsController::SyncLink::Role::master, true, "10.0.0.9:7000", "Palco", std::vector<std::string>{}, "2.0"};
    // With this link set, NDI is refused: ndi stays unset, the revision still moves by one, and
    // the status names the partner.
    aux.setNdi(true);
    EXPECT_FALSE(aux.screen.ndi.has_value());
    EXPECT_EQ(aux.screenRevision(), revision + 2);
    EXPECT_NE(vm->statusText().find("Palco"), std::string::npos) << vm->statusText();
    // The link is cleared, so the steps below run standalone.
    vm->outputs().syncLink.reset();

    // Only without the NDI runtime: an active output refuses NDI and shows the install message.
    if (!sources::NdiRuntime::functions()) {
        aux.isActive.set(true);
        aux.setNdi(true);
        EXPECT_FALSE(aux.screen.ndi.has_value());
        EXPECT_EQ(vm->statusText(),
                  "Saída 2 por NDI: Instale o NDI Runtime (https://ndi.video/tools) para usar fontes NDI.");
        aux.isActive.set(false);
    }
    aux.setNdi(true); // while off it is only a setting
    ASSERT_TRUE(aux.screen.isNdi());
    // The project record gets ndi true, and the status shows the default NDI name.
    EXPECT_EQ(vm->project()->settings->aux->ndi, true);
    EXPECT_EQ(aux.statusText(), "Saída 2: desligada (NDI 'Sarvondel Studio - Saída 2')");

    struct Case {
        std::int64_t width, height;
        FrameRateChoice rate;
        bool warns;
    };
    // 3840 x 2160 at 30 fits; one more row, or 1920 x 1080 at 50, warns.
    const Case cases[] = {{3840, 2160, FrameRateChoice(30, false), false},
                          {3840, 2161, FrameRateChoice(30, false), true},
                          {1920, 1080, FrameRateChoice(50, false), true}};
    for (const Case &c : cases) {
        aux.screen.screenWidth = c.width;
        aux.screen.screenHeight = c.height;
        vm->document().show.outputFrameRate.set(c.rate);
        // The screen keys were changed directly, so the warning is recomputed here.
        aux.updateStatus();
        EXPECT_EQ(aux.fitWarning(), c.warns) << c.width << "x" << c.height;
        // fitText is present exactly when fitWarning is set.
        EXPECT_EQ(aux.fitText().has_value(), c.warns);
    }
    // Without a size: 1920 x 1080 for the multiview, the canvas for the program.
    aux.screen.screenWidth.reset();
    aux.screen.screenHeight.reset();
    // The view here is not program, so no size gives 1920 x 1080.
    EXPECT_EQ(aux.ndiSize(), (OutputScreenKeys::Size{1920, 1080}));
    aux.setNdi(false);
    EXPECT_FALSE(aux.screen.ndi.has_value());
}

TEST_F(AuxOutputs, SlicesAndEditedScreens) {
    auto &aux = *vm->outputs().aux;
    const int revision = aux.screenRevision();
    // With no slices there is nothing to toggle, and the revision stays.
    aux.toggleSlices(); // no slices: nothing
    EXPECT_EQ(aux.screenRevision(), revision);
    aux.screen.slices = std::vector{slice(true), slice(false)};
    // With any slice enabled the toggle turns every slice off; with all of them off it turns every
    // slice on.
    aux.toggleSlices();
    EXPECT_FALSE(aux.screen.anySliceEnabled());
    EXPECT_EQ(vm->statusText(), "Saída 2: fatias desligadas (a imagem inteira, encaixada).");
    aux.toggleSlices();
    EXPECT_TRUE((*aux.screen.slices)[0].enabled && (*aux.screen.slices)[1].enabled);
    EXPECT_EQ(vm->statusText(), "Saída 2: fatias ligadas.");
    EXPECT_FALSE(aux.layout) << "a layout only in the program view";

    aux.view.set(AuxView::input);
    OutputScreenKeys keys = aux.screen.clone();
    // true moves the output into the program view with a layout, and false goes back to the input
    // view without one.
    aux.applyScreen(keys, true);
    EXPECT_EQ(aux.view(), AuxView::program);
    EXPECT_TRUE(aux.layout.has_value());
    aux.applyScreen(keys, false);
    EXPECT_EQ(aux.view(), AuxView::input);
    EXPECT_FALSE(aux.layout.has_value());
}

TEST_F(AuxOutputs, ThePictureComesFromTheOwnCompositorOrTheProgram) {
    auto &aux = *vm->outputs().aux;
    int pictures = 0;
    auto token = aux.pictureChanged.add([&] { ++pictures; });

    // Hovering an output that is off runs its picture, but sends nothing.
    aux.setHovering(true);
    ASSERT_TRUE(aux.ownCompositor());
    // Hovering alone starts the own compositor, the refresh and the deck subscriptions, and
    // enables the source.
    EXPECT_EQ(aux.pictureCompositor(), aux.ownCompositor());
    EXPECT_TRUE(aux.refreshRunning());
    EXPECT_TRUE(aux.decksSubscribed());
    EXPECT_EQ(pictures, 1);
    EXPECT_TRUE(aux.source()->state.wrapped().enabled);
    // A weak pointer, so the wait does not keep the compositor alive once the hover ends.
    std::weak_ptr<ProgramCompositor> own = aux.ownCompositor();
    EXPECT_TRUE(waitFor([&] { return own.lock() && own.lock()->frameIndex() > 0; }, 20000));
    // Ending the hover releases all it started and is the second picture change.
    aux.setHovering(false);
    EXPECT_FALSE(aux.pictureCompositor());
    EXPECT_FALSE(aux.ownCompositor());
    EXPECT_FALSE(aux.refreshRunning());
    EXPECT_FALSE(aux.decksSubscribed());
    EXPECT_FALSE(aux.source()->state.wrapped().enabled);
    EXPECT_EQ(pictures, 2);

    // On in the multiview, then the program: one picture change, the own compositor goes.
    aux.isActive.set(true);
    // Switching on is one picture change, with a new own compositor for the multiview.
    EXPECT_EQ(pictures, 3);
    ASSERT_TRUE(aux.ownCompositor());
    own = aux.ownCompositor();
    // The program view shares the switcher's compositor and frames; the old own compositor is
    // still reachable but must stop within waitUntilStopped(10).
    aux.view.set(AuxView::program);
    EXPECT_EQ(pictures, 4);
    EXPECT_EQ(aux.pictureCompositor(), vm->switcher->programCompositor());
    EXPECT_EQ(aux.frames(), vm->switcher->programFrames());
    EXPECT_FALSE(aux.ownCompositor());
    EXPECT_FALSE(aux.refreshRunning());
    EXPECT_FALSE(aux.decksSubscribed());
    ASSERT_TRUE(own.lock());
    EXPECT_TRUE(own.lock()->waitUntilStopped(10)) << "its thread ends";
    // Decks off in the multiview: no deck subscriptions.
    aux.showDecks.set(false);
    aux.view.set(AuxView::multiview);
    EXPECT_FALSE(aux.decksSubscribed());
    // Without decks the refresh still runs in the multiview.
    EXPECT_TRUE(aux.refreshRunning());
    aux.isActive.set(false);
    token.cancel();
}

TEST_F(AuxOutputs, OnlyExtraOutputsWithTheirSessionComeBackOn) {
    vm->outputs().addAuxOutput();
    auto extra = vm->outputs().auxOutputs()[1];
    // autoOpen is set on the extra.
    extra->autoOpen.set(true);
    vm->isDirty.set(false);
    auto session = vm->document().captureSession();
    // With every output off, the session records no active aux.
    EXPECT_FALSE(session->auxActive);
    extra->isActive.set(true);
    session = vm->document().captureSession();
    ASSERT_TRUE(session->extraAuxActive);
    // Active extras are recorded by id.
    EXPECT_EQ(*session->extraAuxActive, std::vector<Uuid>{*extra->id});
    extra->isActive.set(false);
    // Restoring switches the listed extra back on, leaves the fixed output off, and puts the show
    // on air.
    vm->document().restoreSession(session);
    EXPECT_TRUE(extra->isActive());
    EXPECT_FALSE(vm->outputs().aux->isActive());
    EXPECT_TRUE(vm->showOnAir());
    extra->isActive.set(false);
}
