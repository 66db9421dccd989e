// The advanced output model against a recording host: loading, selection, dirtiness, outside changes,
// applying with its conflict question and refusals, screens and monitors, the stage and the warnings.
#include "../app/WaitFor.h"
#include "FakeOutputHost.h"

#include <gtest/gtest.h>

namespace dorv {
namespace {

using test::auxModel;
using test::FakeOutputHost;
using test::ledModel;
using test::makeSlice;
using test::ScriptedAsker;

// Each test starts on a 1920 × 1080 canvas with an LED screen holding two automatic slices, the
// left and right halves of the canvas, plus auxModel(2). TearDown sets the canvas back because
// several tests change it.
class AdvancedOutputModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        CompositeCanvas::set(1920, 1080);
        host->models = {ledModel({makeSlice(0, 0, 960, 1080), makeSlice(960, 0, 960, 1080)}), auxModel(2)};
    }
    void TearDown() override {
        if (model)
            model->dispose();
        CompositeCanvas::set(1920, 1080);
    }
    // Each call replaces the member, so a test that reopens in a loop disposes the previous model
    // itself.
    std::shared_ptr<AdvancedOutputModel> open() {
        model = AdvancedOutputModel::create(host, questions.asker());
        return model;
    }
    std::shared_ptr<FakeOutputHost> host = std::make_shared<FakeOutputHost>();
    ScriptedAsker questions;
    std::shared_ptr<AdvancedOutputModel> model;
};

// Opening selects the LED and its first slice, with nothing dirty. The second slice has no
// explicit output, so it is reported as fitted, at 480,0,960,1080.
TEST_F(AdvancedOutputModelTest, OpensOnTheLedWithItsFirstSliceAndClean) {
    open();
    ASSERT_EQ(model->screens().size(), 2u);
    EXPECT_EQ(model->selectedScreen(), model->screens()[0]);
    EXPECT_EQ(model->selectedSlice(), model->screens()[0]->slices()[0]);
    EXPECT_EQ(model->selectedSliceIndex(), 0);
    EXPECT_FALSE(model->isDirty());
    EXPECT_EQ(model->inputRects().size(), 2u);
    EXPECT_EQ(model->outputRects()[1].rect, (PixelRect{480, 0, 960, 1080})) << "fitted into the monitor";
    EXPECT_TRUE(model->outputRects()[1].fitted);
}

// A reload on a clean model finds the selected slice again by id, so both the slice and index 1
// survive.
TEST_F(AdvancedOutputModelTest, ReloadKeepsTheSelectionByIdAndFallsBackWhenItIsGone) {
    open();
    model->selectSlice(std::int64_t(1));
    const Uuid sliceId = model->selectedSlice()->id();
    host->outputs.emit(); // clean: reloads
    EXPECT_EQ(model->selectedSlice()->id(), sliceId);
    EXPECT_EQ(model->selectedSliceIndex(), 1);

    host->models.push_back(auxModel(3));
    host->outputs.emit();
    model->selectScreen(model->screens()[2]);
    model->setTestCard(model->screens()[2], true);
    // The test card reaches the host asynchronously, hence the wait.
    ASSERT_TRUE(test::waitFor([&] { return host->cards.size() == 1; }));
    host->models.pop_back();
    // Screen 3 is gone, so selection falls back to the LED's first slice, and the card shown on
    // the vanished screen is taken off the host.
    host->outputs.emit();
    EXPECT_EQ(model->selectedScreen(), model->screens()[0]);
    EXPECT_EQ(model->selectedSlice(), model->screens()[0]->slices()[0]);
    EXPECT_TRUE(host->cards.empty()) << "the vanished screen's card is taken off";
}

TEST_F(AdvancedOutputModelTest, FirstEditMarksDirtyAndClearsTheStatusOnce) {
    open();
    host->models[0].keys.slices->front().inX = 1; // nothing dirty yet: apply does nothing
    // The host changed but the model is clean, so apply sends nothing. The host is then restored
    // and reloaded so the drafts match it again.
    model->apply();
    EXPECT_TRUE(host->applied.empty());
    host->models = {ledModel({makeSlice(0, 0, 960, 1080), makeSlice(960, 0, 960, 1080)}), auxModel(2)};
    host->outputs.emit();

    ASSERT_TRUE(model->commit(AdvancedOutputModel::Field::inX, "10"));
    // A successful apply sets both the model's and the host's status and clears the dirty flag.
    model->apply();
    EXPECT_EQ(model->status(), "Saídas aplicadas.");
    EXPECT_EQ(host->status, "Saída avançada: saídas aplicadas.");
    EXPECT_FALSE(model->isDirty());
    ASSERT_TRUE(model->commit(AdvancedOutputModel::Field::inX, "20"));
    // The first edit after a clean state clears the status.
    EXPECT_TRUE(model->isDirty());
    EXPECT_EQ(model->status(), "");
    model->selectScreen(model->screens()[1]);
    model->switchToProgram(); // a status of its own, on an edit that is not the first
    const std::string said = model->status();
    EXPECT_EQ(said, "Saída 2 vai mostrar o Programa ao aplicar.");
    // A later edit leaves the status alone, so the message set by switchToProgram is still shown.
    ASSERT_TRUE(model->commit(AdvancedOutputModel::Field::screenW, "1280"));
    EXPECT_EQ(model->status(), said);
}

TEST_F(AdvancedOutputModelTest, EditingAnotherScreenMarksDirtyWithoutRefreshingTheStage) {
    open();
    // fieldsRevision rises when a slice of the selected screen is edited. An edit to another
    // screen's slice still marks the model dirty but leaves the revision, and so the stage, as it
    // was.
    const auto revision = model->fieldsRevision();
    model->setEnabled(model->screens()[0]->slices()[0], false);
    EXPECT_TRUE(model->isDirty());
    EXPECT_GT(model->fieldsRevision(), revision);
    model->selectScreen(model->screens()[1]);
    const auto after = model->fieldsRevision();
    model->setEnabled(model->screens()[0]->slices()[1], false);
    EXPECT_EQ(model->fieldsRevision(), after);
}

TEST_F(AdvancedOutputModelTest, OutsideChangesWhileEditingKeepTheDraftsAndWarn) {
    open();
    ASSERT_TRUE(model->commit(AdvancedOutputModel::Field::inX, "100"));
    // A monitor change alone is taken over and is no conflict.
    host->models[0].monitorWidth = 1280;
    host->models[0].monitorHeight = 720;
    // The model is dirty, yet the reload keeps the draft inX 100 while taking over the new monitor
    // size. It sets no status, and the later apply asks nothing.
    host->outputs.emit();
    EXPECT_EQ(model->status(), "");
    EXPECT_EQ(model->screens()[0]->model().monitorWidth, 1280);
    EXPECT_EQ(model->selectedSlice()->inX(), 100);
    model->apply();
    EXPECT_TRUE(questions.asked->empty());
    ASSERT_EQ(host->applied.size(), 1u);

    // A slice added from outside is.
    ASSERT_TRUE(model->commit(AdvancedOutputModel::Field::inX, "200"));
    host->models[0].keys.slices->push_back(makeSlice(0, 0, 100, 100));
    // A slice added on the host while editing sets the warning status. The draft keeps its own two
    // slices, and the next apply must ask before replacing.
    host->outputs.emit();
    EXPECT_EQ(model->status(), "As saídas mudaram fora do editor: ao aplicar, o editor pergunta antes de substituir.");
    EXPECT_EQ(model->screens()[0]->slices().size(), 2u);
    model->apply(); // "Não"
    ASSERT_EQ(questions.asked->size(), 1u);
    EXPECT_EQ(questions.asked->back().text, "As saídas mudaram enquanto você editava. Substituir?");
    // Declining keeps the drafts dirty and sends nothing more to the host.
    EXPECT_TRUE(model->isDirty());
    EXPECT_EQ(host->applied.size(), 1u);
    questions.answers->push_back(true);
    model->apply();
    ASSERT_EQ(host->applied.size(), 2u);
    EXPECT_EQ(host->models[0].keys.slices->size(), 2u) << "the editor's drafts replaced the outside change";
    EXPECT_EQ(host->models[0].keys.slices->front().inX, 200);
}

TEST_F(AdvancedOutputModelTest, RefusedApplyKeepsTheDraftsDirtyAndSaysWhy) {
    const std::string refusals[] = {
        "SLAVE: as saídas acompanham o master (Régie).",
        "Saída 2 por NDI: Instale o NDI Runtime (https://ndi.video/tools/) para usar fontes NDI."};
    // Each refusal text from the host becomes both statuses. The drafts stay dirty with inW 500,
    // while the host keeps 960. Each round opens a fresh model and disposes it at the end.
    for (const auto &refusal : refusals) {
        open();
        host->applyRefusal = refusal;
        ASSERT_TRUE(model->commit(AdvancedOutputModel::Field::inW, "500"));
        model->apply();
        EXPECT_EQ(model->status(), refusal);
        EXPECT_EQ(host->status, refusal);
        EXPECT_TRUE(model->isDirty());
        EXPECT_EQ(model->selectedSlice()->inW(), 500);
        EXPECT_EQ(host->models[0].keys.slices->front().inW, 960);
        model->dispose();
    }
}

TEST_F(AdvancedOutputModelTest, OwnHostCallsDoNotReloadTheDrafts) {
    open();
    // Host calls the model makes itself do not trigger a reload: after a mode change, a monitor
    // choice and a new screen, the LED draft still has inX 77.
    ASSERT_TRUE(model->commit(AdvancedOutputModel::Field::inX, "77"));
    model->setUseAdvancedOutput(true);
    EXPECT_TRUE(host->mode);
    model->selectScreen(model->screens()[1]);
    model->setMonitor("m1");
    EXPECT_EQ(host->setMonitorCalls, 1);
    model->setMonitor("m1");
    EXPECT_EQ(host->setMonitorCalls, 1) << "the monitor already chosen calls nothing";
    // After choosing m1 the screen's model reports the monitor width 1280.
    EXPECT_EQ(model->screens()[1]->model().monitorWidth, 1280);
    // addScreen selects the new screen, names it Saída 3 and marks the model dirty.
    model->addScreen();
    EXPECT_EQ(model->status(), "Tela nova: escolha o monitor dela abaixo (ou NDI) e desenhe as fatias.");
    EXPECT_EQ(model->selectedScreen()->title(), "Saída 3");
    EXPECT_TRUE(model->isDirty());
    EXPECT_EQ(model->screens()[0]->slices()[0]->inX(), 77);
    EXPECT_EQ(model->status(), "Tela nova: escolha o monitor dela abaixo (ou NDI) e desenhe as fatias.");
    // Added screens are part of the base: applying asks nothing.
    model->apply();
    EXPECT_TRUE(questions.asked->empty());
    EXPECT_EQ(host->applied.size(), 1u);
}

TEST_F(AdvancedOutputModelTest, RemovingAScreenAsksAndSelectsItsNeighbour) {
    host->models.push_back(auxModel(3));
    host->models.push_back(auxModel(4));
    open();
    // Screen index 2 is Saída 3, between Saída 2 and Saída 4.
    model->selectScreen(model->screens()[2]);
    EXPECT_TRUE(model->canRemoveScreen());
    // With no answer queued the question is declined, and the host still has all four screens.
    model->removeScreen(); // "Não"
    EXPECT_EQ(host->models.size(), 4u);
    ASSERT_EQ(questions.asked->size(), 1u);
    EXPECT_EQ(questions.asked->back().text, "Remover a Saída 3? A saída e as fatias dela saem do projeto.");
    questions.answers->push_back(true);
    model->removeScreen();
    // Removing goes straight to the host: it goes from four models to three.
    EXPECT_EQ(host->models.size(), 3u);
    EXPECT_EQ(model->status(), "Saída 3 removida.");
    EXPECT_EQ(model->selectedScreen()->title(), "Saída 4") << "the screen that moved into its place";
    questions.answers->push_back(true);
    model->removeScreen();
    EXPECT_EQ(model->selectedScreen()->title(), "Saída 2") << "the last one removed: the one before";
    // With only the LED and Saída 2 left, no more screens can be removed.
    EXPECT_FALSE(model->canRemoveScreen());
}

TEST_F(AdvancedOutputModelTest, ScreenAndRowSelection) {
    open();
    // A null slice clears the slice selection, reported as index -1.
    model->selectRow(model->screens()[0], nullptr);
    EXPECT_EQ(model->selectedSlice(), nullptr);
    EXPECT_EQ(model->selectedSliceIndex(), -1);
    // Selecting a screen selects its first slice, or none when it has no slices.
    model->selectScreen(model->screens()[1]);
    EXPECT_EQ(model->selectedSlice(), nullptr);
    model->selectScreen(model->screens()[0]);
    EXPECT_EQ(model->selectedSlice(), model->screens()[0]->slices()[0]);
    model->selectRow(model->screens()[1], model->screens()[0]->slices()[1]);
    EXPECT_EQ(model->selectedSlice(), nullptr) << "a slice of another screen is dropped";
    // None of these selections marks the model dirty.
    EXPECT_FALSE(model->isDirty());
}

TEST_F(AdvancedOutputModelTest, SharedMonitorNoteNamesTheOtherOutputsOnIt) {
    host->models.push_back(auxModel(3));
    host->models.push_back(auxModel(4));
    host->models[3].keys.ndi = true;
    // All four screens are put on monitor m2; Saída 4 sends by NDI.
    for (const auto &screen : host->models)
        host->monitors[screen.id] = "m2";
    open();
    // The note on the LED names only the other screens on the same monitor that do not use NDI.
    EXPECT_EQ(model->sharedMonitorText(),
              "Mesmo monitor de Saída 2, Saída 3: escolha um monitor para cada saída que vai ficar ligada.");
    model->selectScreen(model->screens()[3]);
    EXPECT_FALSE(model->sharedMonitorText().has_value()) << "an NDI screen never gets the note";
}

TEST_F(AdvancedOutputModelTest, OutputSpaceAndNaturalSizes) {
    // The explicit output is 1080 × 1920, turned 90° back onto a 1920 × 1080 input.
    OutputSlice turned = makeSlice(0, 0, 1920, 1080, PixelRect{0, 0, 1080, 1920});
    turned.rotation = 90;
    // The trailing zeros give the LED no monitor size, so its output space is the canvas width.
    host->models = {ledModel({turned, makeSlice(0, 0, 960, 1080)}, 0, 0), auxModel(2)};
    open();
    EXPECT_EQ(model->outputSpaceWidth(), 1920) << "no monitor, no design size: the canvas";
    // A natural size is reported for the explicit slice: 1920 × 1080 for its input and 1080 wide
    // for its output. The automatic slice has none and is only fitted.
    EXPECT_EQ(model->inputRects()[0].naturalWidth, 1920);
    EXPECT_EQ(model->inputRects()[0].naturalHeight, 1080);
    EXPECT_FALSE(model->inputRects()[1].naturalWidth.has_value());
    EXPECT_EQ(model->outputRects()[0].naturalWidth, 1080);
    EXPECT_TRUE(model->outputRects()[1].fitted);
    // With no screen selected there are no input rectangles, and the output space is still the
    // canvas width.
    model->selectRow(nullptr, nullptr);
    EXPECT_TRUE(model->inputRects().empty());
    EXPECT_EQ(model->outputSpaceWidth(), 1920);
}

TEST_F(AdvancedOutputModelTest, CanvasChangeRefreshes) {
    open();
    CompositeCanvas::set(3840, 1080);
    // The canvas change reaches the model asynchronously, hence the wait. The LED keeps its
    // monitor's 1920, while the second screen's output space follows the new 3840 canvas.
    ASSERT_TRUE(test::waitFor([&] { return model->canvasWidth() == 3840; }));
    EXPECT_EQ(model->outputSpaceWidth(), 1920) << "the LED's monitor";
    model->selectScreen(model->screens()[1]);
    EXPECT_EQ(model->outputSpaceWidth(), 3840);
}

TEST_F(AdvancedOutputModelTest, DiscardQuestionAndReadOnly) {
    open();
    // A clean model confirms without asking. A dirty one asks and returns the answer: false with
    // no answer queued, true with one.
    EXPECT_TRUE(model->confirmDiscard());
    model->commit(AdvancedOutputModel::Field::inX, "5");
    EXPECT_FALSE(model->confirmDiscard());
    EXPECT_EQ(questions.asked->back().text, "Descartar as alterações da Saída avançada que não foram aplicadas?");
    questions.answers->push_back(true);
    EXPECT_TRUE(model->confirmDiscard());
    EXPECT_EQ(questions.asked->size(), 2u);

    host->slave = true;
    // Turning slave reloads and drops the draft inX 5. Read-only refuses geometry commits but
    // accepts split settings. The mode change is not passed to the host, while the monitor choice
    // still is.
    host->slaveChanged().emit();
    EXPECT_TRUE(model->isReadOnly());
    EXPECT_FALSE(model->isDirty()) << "becoming a slave reloads";
    EXPECT_EQ(model->selectedSlice()->inX(), 0);
    EXPECT_FALSE(model->commit(AdvancedOutputModel::Field::inX, "5"));
    EXPECT_TRUE(model->commit(AdvancedOutputModel::Field::splitCols, "4"));
    model->setUseAdvancedOutput(true);
    EXPECT_FALSE(host->mode);
    model->selectScreen(model->screens()[1]);
    model->setMonitor("m1"); // monitors stay this computer's choice
    EXPECT_EQ(host->setMonitorCalls, 1);
    // A read-only model confirms without asking, so the question count stays at 2.
    EXPECT_TRUE(model->confirmDiscard());
    EXPECT_EQ(questions.asked->size(), 2u);
}

TEST_F(AdvancedOutputModelTest, HostGoneLeavesNeutralAnswers) {
    open();
    model->commit(AdvancedOutputModel::Field::inX, "5");
    // Once the host is released the model gives neutral answers: no discard confirmation, no new
    // screens, no monitor, no advanced mode. It asks nothing.
    host.reset();
    EXPECT_FALSE(model->confirmDiscard());
    EXPECT_FALSE(model->canAddScreen());
    EXPECT_FALSE(model->selectedMonitorId().has_value());
    EXPECT_FALSE(model->useAdvancedOutput());
    CompositeCanvas::set(2560, 1440);
    // Pending main-thread work is run first, so the unchanged 1920 shows that the canvas change
    // was ignored.
    ASSERT_TRUE(test::drainMain());
    EXPECT_EQ(model->canvasWidth(), 1920);
    EXPECT_TRUE(questions.asked->empty());
}

// Each case sets a screen shown as the second output, an optional slice that replaces its slices,
// and the exact warnings expected, in order.
struct WarningCase {
    const char *what;
    OutputScreenModel screen;
    std::optional<OutputSlice> slice;
    std::vector<std::string> expected;
};

TEST_F(AdvancedOutputModelTest, WarningsInOrder) {
    const std::string oneToOne = "Fatia fora de 1:1: a imagem é reescalada (não fica pixel a pixel).";
    OutputScreenModel single = auxModel(2, false);
    single.modeLabel = "Um input";
    OutputScreenModel scaled = auxModel(3, false);
    scaled.modeLabel.reset();
    scaled.monitorScaled = true;
    OutputScreenModel small = auxModel(2);
    small.monitorWidth = 1280;
    small.monitorHeight = 720;
    OutputScreenModel ndi = auxModel(2);
    ndi.keys.ndi = true;
    ndi.keys.screenWidth = 3840;
    ndi.keys.screenHeight = 2160;
    OutputSlice off = makeSlice(0, 0, 960, 1080);
    off.enabled = false;
    // The rows show the order of the warnings: mode, scaled monitor, input past the canvas
    // (partly, then wholly), output past the screen, not 1:1, then disabled. An input at x 1920 on
    // a 1920 canvas is wholly outside, so it gets both input warnings. A 1920 × 1080 automatic
    // slice on a 1280 × 720 monitor must be rescaled.
    const WarningCase cases[] = {
        {"not program", single, makeSlice(0, 0, 960, 1080), {"Um input: fatias não se aplicam (só no Programa)."}},
        {"scaled multiview",
         scaled,
         std::nullopt,
         {"Multiview: fatias não se aplicam (só no Programa).",
          "Monitor em modo escalado: a saída não fica pixel a pixel. Escolha a resolução padrão em configurações do "
          "sistema › Monitores."}},
        {"input right of the canvas",
         auxModel(2),
         makeSlice(1920, 0, 100, 100),
         {"A entrada passa do projeto: a parte de fora fica preta.",
          "A entrada fica toda fora do projeto: a fatia não mostra nada."}},
        {"output past the screen",
         auxModel(2),
         makeSlice(0, 0, 240, 100, PixelRect{1800, 0, 240, 100}),
         {"A saída passa da tela: a parte de fora não aparece."}},
        {"scaled automatic slice", small, makeSlice(0, 0, 1920, 1080), {oneToOne}},
        {"automatic 1:1 slice", auxModel(2), makeSlice(0, 0, 960, 1080), {}},
        {"disabled slice", auxModel(2), off, {"Fatia desligada: não é desenhada."}},
        {"NDI at 30 fps", ndi, std::nullopt, {}},
    };
    for (const auto &c : cases) {
        OutputScreenModel screen = c.screen;
        if (c.slice)
            screen.keys.slices = std::vector{*c.slice};
        host->models = {ledModel(), screen};
        open();
        model->selectScreen(model->screens()[1]);
        EXPECT_EQ(model->warnings(), c.expected) << c.what;
        model->dispose();
    }
    // The host still holds the last case, the NDI screen at 3840 × 2160. At 60 fps drop-frame
    // (59,94) that screen gets exactly the NDI load warning, which it did not get at the starting
    // rate.
    host->rate = FrameRateChoice(60, true);
    open();
    model->selectScreen(model->screens()[1]);
    ASSERT_EQ(model->warnings().size(), 1u);
    EXPECT_EQ(model->warnings()[0],
              "NDI em 3840 × 2160 a 59,94 fps: acima de 3840 × 2160 ou de 30 fps a compressão do NDI pesa na CPU.");
}

TEST_F(AdvancedOutputModelTest, DesignSizeOtherThanTheMonitorIsDescribed) {
    // The 3840 × 2160 design differs from the 1920 × 1080 monitor, and with an enabled slice the
    // last warning describes the monitor.
    OutputScreenModel wide = auxModel(2);
    wide.monitorWidth = 1920;
    wide.monitorHeight = 1080;
    wide.keys.screenWidth = 3840;
    wide.keys.screenHeight = 2160;
    wide.keys.slices = std::vector{makeSlice(0, 0, 1920, 1080, PixelRect{0, 0, 1920, 1080})};
    host->models = {ledModel(), wide};
    open();
    model->selectScreen(model->screens()[1]);
    ASSERT_FALSE(model->warnings().empty());
    EXPECT_NE(model->warnings().back().find("Monitor da Saída 2"), std::string::npos) << model->warnings().back();
    // Once the only slice is disabled there is no layout, so that description disappears.
    model->setEnabled(model->screens()[1]->slices()[0], false);
    for (const auto &warning : model->warnings())
        EXPECT_EQ(warning.find("Monitor da Saída 2"), std::string::npos) << "no layout, no description";
}

} // namespace
} // namespace dorv
