// Editing the drafts: numeric fields, rotation, names, stage drags, the 1:1 commands, the slice list
// and splitting the canvas on one screen or across screens.
#include "FakeOutputHost.h"

#include <gtest/gtest.h>

namespace dorv {
namespace {

using Field = AdvancedOutputModel::Field;
using test::auxModel;
using test::FakeOutputHost;
using test::ledModel;
using test::makeSlice;
using test::ScriptedAsker;

// Each test starts on a 1920 × 1080 canvas with two screens: ledModel with one slice whose input
// and explicit output are both 0,0,960,1080, and auxModel(2).
class AdvancedOutputEditsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // CompositeCanvas is set through a static call, so its size carries over between tests;
        // FirstSliceFixesTheScreenSize changes it and sets it back to this size when it ends.
        CompositeCanvas::set(1920, 1080);
        host->models = {ledModel({makeSlice(0, 0, 960, 1080, PixelRect{0, 0, 960, 1080})}), auxModel(2)};
    }
    void TearDown() override {
        // model stays null in a test that never calls open(), so dispose runs only on a model that
        // was created.
        if (model)
            model->dispose();
    }
    // The model reads the host as it is at this call, so tests change host->models before open();
    // questions are answered from the scripted answer queue.
    void open() { model = AdvancedOutputModel::create(host, questions.asker()); }
    // Both helpers dereference without a check, so they assume a slice or screen is selected.
    SliceDraft &slice() { return *model->selectedSlice(); }
    ScreenDraft &screen() { return *model->selectedScreen(); }

    std::shared_ptr<FakeOutputHost> host = std::make_shared<FakeOutputHost>();
    ScriptedAsker questions;
    std::shared_ptr<AdvancedOutputModel> model;
};

// All cases run in order on one open model, so stored is the value left by the earlier rows: a
// refused commit keeps the last accepted value, e.g. "abc" after " 1080 " leaves 1080.
TEST_F(AdvancedOutputEditsTest, FieldCommitsTakeArithmeticAndRefuseTheRest) {
    struct Case {
        Field field;
        const char *text;
        bool taken;
        std::optional<std::int64_t> stored;
    };
    // The rows show that text is evaluated as arithmetic ("960*2" gives 1920) with spaces trimmed.
    // Text that is not a finite number, or is out of range, is refused. inW refuses 1 and takes 2,
    // while outW takes 1. screenW takes 16384 and refuses 16385. Split columns refuse 0 and 17 but
    // take 16 (they start at 2), and split rows start at 1.
    const Case cases[] = {
        {Field::inW, "960*2", true, 1920},
        {Field::inW, " 1080 ", true, 1080},
        {Field::inW, "abc", false, 1080},
        {Field::inW, "inf", false, 1080},
        {Field::inW, "nan", false, 1080},
        {Field::inW, "9999999999", false, 1080},
        {Field::inW, "1", false, 1080},
        {Field::inW, "2", true, 2},
        {Field::inX, "", false, 0},
        {Field::inX, "-40", true, -40},
        {Field::outW, "0", false, 960},
        {Field::outW, "1", true, 1},
        {Field::screenW, "16385", false, {}},
        {Field::screenW, "1", false, {}},
        {Field::screenW, "16384", true, 16384},
        {Field::splitCols, "17", false, 2},
        {Field::splitCols, "0", false, 2},
        {Field::splitCols, "16", true, 16},
        {Field::splitRows, "", false, 1},
    };
    open();
    for (const auto &c : cases) {
        // The text is streamed so a failure names its row.
        EXPECT_EQ(model->commit(c.field, c.text), c.taken) << c.text;
        EXPECT_EQ(model->value(c.field), c.stored) << c.text;
    }
}

// The LED slice already has input width 960, so the commit is accepted but must not mark the model
// dirty.
TEST_F(AdvancedOutputEditsTest, TypingTheStoredValueChangesNothing) {
    open();
    EXPECT_TRUE(model->commit(Field::inW, "960"));
    EXPECT_FALSE(model->isDirty());
}

// This slice has no explicit output rectangle, so its output is fitted automatically.
TEST_F(AdvancedOutputEditsTest, OutputFieldsTurnAnAutomaticRectangleExplicitAndBack) {
    host->models[0].keys.slices = std::vector{makeSlice(0, 0, 960, 1080)};
    open();
    ASSERT_FALSE(slice().hasOut());
    // Setting one output field makes the whole rectangle explicit: the fitted 0,0,960,1080 with
    // only x replaced by 100.
    EXPECT_TRUE(model->commit(Field::outX, "100"));
    EXPECT_EQ(slice().outRect(), (PixelRect{100, 0, 960, 1080})) << "the fitted rectangle with x replaced";
    // Empty text on one output field clears all four output values, so the slice is automatic
    // again; clearing an automatic slice is still accepted.
    EXPECT_TRUE(model->commit(Field::outY, ""));
    EXPECT_FALSE(slice().outX().has_value());
    EXPECT_FALSE(slice().outH().has_value());
    EXPECT_TRUE(model->commit(Field::outY, "")) << "already automatic";
}

TEST_F(AdvancedOutputEditsTest, ScreenSidesAreStoredTogether) {
    open();
    model->selectScreen(model->screens()[1]);
    // Only the width is typed, yet the height is stored too, taken from the output height of 1080;
    // clearing either side with empty text clears both.
    EXPECT_TRUE(model->commit(Field::screenW, "1280"));
    EXPECT_EQ(screen().screenWidth(), 1280);
    EXPECT_EQ(screen().screenHeight(), 1080) << "the output height taken along";
    EXPECT_TRUE(model->commit(Field::screenH, ""));
    EXPECT_FALSE(screen().screenWidth().has_value());
    EXPECT_FALSE(screen().screenHeight().has_value());
}

TEST_F(AdvancedOutputEditsTest, QuarterTurnsSwapAnExplicitOutputSize) {
    // Slice 0 has an explicit 400 × 100 output; slice 1 has none and is fitted.
    host->models[0].keys.slices =
        std::vector{makeSlice(0, 0, 400, 100, PixelRect{0, 0, 400, 100}), makeSlice(0, 0, 400, 100)};
    open();
    // Turning to 90° swaps the explicit size to 100 × 400. Going on from 90° to 270° leaves it as
    // it is, so a swap comes only when the turn changes between quarter and half turns.
    model->setRotation(90);
    EXPECT_EQ(slice().outRect(), (PixelRect{0, 0, 100, 400}));
    model->setRotation(270);
    EXPECT_EQ(slice().outRect(), (PixelRect{0, 0, 100, 400}));
    model->selectSlice(std::int64_t(1));
    // The automatic slice stays automatic, but its fitted width follows the turned 100 × 400 input
    // scaled to the 1080 height: 100 * 1080 / 400 = 270.
    model->setRotation(90);
    EXPECT_FALSE(slice().hasOut());
    EXPECT_EQ(model->outputRects()[1].rect.w, 100 * 1080 / 400) << "the automatic fit follows the turn";
}

// Names are cut at 60 characters. "ç" takes two bytes in UTF-8, yet the result keeps it plus 59
// 'b's, so counting is by character. A name of spaces only is trimmed to nothing and stored as no
// name.
TEST_F(AdvancedOutputEditsTest, NamesAreTrimmedAndCut) {
    open();
    model->setSliceName(std::string(80, 'a'));
    EXPECT_EQ(slice().name()->size(), 60u);
    model->setSliceName("ç" + std::string(70, 'b'));
    EXPECT_EQ(*slice().name(), "ç" + std::string(59, 'b')) << "cut by characters, not bytes";
    model->setSliceName("   ");
    EXPECT_FALSE(slice().name().has_value());
}

// setSliceRect selects the slice it edits; the bool picks the output rectangle when true. Sizes
// below the minimum are raised: a 1 × 1 input becomes 2 × 2 and a 1 × 0 output becomes 1 × 1, the
// same minimums as the field commits. Index 2 is past the two slices and is ignored.
TEST_F(AdvancedOutputEditsTest, StageDragsSelectAndClamp) {
    host->models[0].keys.slices->push_back(makeSlice(960, 0, 960, 1080));
    open();
    model->setSliceRect(1, {10, 20, 1, 1}, false);
    EXPECT_EQ(model->selectedSliceIndex(), 1);
    EXPECT_EQ(slice().inRect(), (PixelRect{10, 20, 2, 2}));
    model->setSliceRect(1, {10, 20, 1, 0}, true);
    EXPECT_EQ(slice().outRect(), (PixelRect{10, 20, 1, 1}));
    model->setSliceRect(2, {0, 0, 5, 5}, true);
    EXPECT_EQ(model->selectedSliceIndex(), 1) << "an index past the end changes nothing";
}

TEST_F(AdvancedOutputEditsTest, OneToOneCommands) {
    // The input is 800 × 600 at 0,0, the explicit output is 300 × 200 at 50,60, and the slice is
    // turned 90°.
    OutputSlice turned = makeSlice(0, 0, 800, 600, PixelRect{50, 60, 300, 200});
    turned.rotation = 90;
    host->models[0].keys.slices = std::vector{turned};
    open();
    // outFromIn keeps the output position 50,60 and takes the input size turned by the rotation:
    // 800 × 600 becomes 600 × 800.
    model->outFromIn();
    EXPECT_EQ(slice().outRect(), (PixelRect{50, 60, 600, 800}));
    model->commit(Field::outW, "300");
    model->commit(Field::outH, "200");
    // inFromOut keeps the input position 0,0 and turns the 300 × 200 output back to a 200 × 300
    // input.
    model->inFromOut();
    EXPECT_EQ(slice().inRect(), (PixelRect{0, 0, 200, 300}));
}

// The monitor reports both its current 1920 × 1080 mode and a native 3840 × 2160; screenToMonitor
// stores the native size.
TEST_F(AdvancedOutputEditsTest, ScreenToMonitorPrefersTheNativeSize) {
    host->models[1].monitorWidth = 1920;
    host->models[1].monitorHeight = 1080;
    host->models[1].monitorNativeWidth = 3840;
    host->models[1].monitorNativeHeight = 2160;
    open();
    model->selectScreen(model->screens()[1]);
    model->screenToMonitor();
    EXPECT_EQ(screen().designSize(), (std::pair<std::int64_t, std::int64_t>{3840, 2160}));
}

TEST_F(AdvancedOutputEditsTest, ProgramSwitchAndNdi) {
    // auxModel(2, false) gives a screen that is not on the program; the status below calls it
    // Multiview.
    host->models[1] = auxModel(2, false);
    open();
    // The LED is selected, so switching does nothing: it leaves no dirty flag and no status.
    model->switchToProgram();
    EXPECT_FALSE(model->isDirty()) << "the LED always shows the program";
    EXPECT_EQ(model->status(), "");
    model->selectScreen(model->screens()[1]);
    // Adding a slice on a screen that is not on the program is refused with a status naming its
    // mode. After switchToProgram the same screen reports program().
    model->addSlice();
    EXPECT_EQ(model->status(), "Multiview: fatias não se aplicam: mude a saída para Programa primeiro.");
    model->switchToProgram();
    EXPECT_TRUE(screen().program());
    // A blank NDI name is stored as none; setNdi(true) shows up in the keys built by toKeys().
    model->setNdiName("  ");
    EXPECT_FALSE(screen().ndiName().has_value());
    model->setNdi(true);
    EXPECT_TRUE(screen().toKeys().ndi.value_or(false));
}

// addSlice on an empty screen sets its design size. A native monitor size comes first, then the
// monitor's current size. A screen with NDI or with no monitor takes the canvas size, even when a
// monitor is present (the NDI case). The input is the canvas limited to that size, so a 7680-wide
// canvas on a 1920 screen gives 1920 × 1080. The output is the input size at 0,0.
TEST_F(AdvancedOutputEditsTest, FirstSliceFixesTheScreenSize) {
    struct Case {
        const char *what;
        std::int64_t canvasW, canvasH, monitorW, monitorH, nativeW, nativeH;
        bool ndi;
        std::pair<std::int64_t, std::int64_t> screenSize;
        PixelRect in;
    };
    const Case cases[] = {
        {"native monitor", 1920, 1080, 1920, 1080, 3840, 2160, false, {3840, 2160}, {0, 0, 1920, 1080}},
        {"wide canvas", 7680, 1080, 1920, 1080, 0, 0, false, {1920, 1080}, {0, 0, 1920, 1080}},
        {"NDI", 2560, 1440, 1920, 1080, 0, 0, true, {2560, 1440}, {0, 0, 2560, 1440}},
        {"no monitor", 1280, 720, 0, 0, 0, 0, false, {1280, 720}, {0, 0, 1280, 720}},
    };
    // Each case rebuilds the host's screens, reopens, and disposes its own model before the next
    // open replaces it.
    for (const auto &c : cases) {
        CompositeCanvas::set(c.canvasW, c.canvasH);
        OutputScreenModel aux = auxModel(2);
        aux.monitorWidth = c.monitorW;
        aux.monitorHeight = c.monitorH;
        aux.monitorNativeWidth = c.nativeW;
        aux.monitorNativeHeight = c.nativeH;
        if (c.ndi)
            aux.keys.ndi = true;
        host->models = {ledModel(), aux};
        open();
        model->selectScreen(model->screens()[1]);
        model->addSlice();
        EXPECT_EQ(screen().designSize(), c.screenSize) << c.what;
        EXPECT_EQ(slice().inRect(), c.in) << c.what;
        EXPECT_EQ(slice().outRect(), (PixelRect{0, 0, c.in.w, c.in.h})) << c.what;
        model->dispose();
    }
    // Sets the shared canvas back to the size the other tests expect.
    CompositeCanvas::set(1920, 1080);
}

TEST_F(AdvancedOutputEditsTest, SliceListOperations) {
    open();
    // The new slice sits 20 px right of and below the last one (0,0), at the full 1920 × 1080
    // canvas size, for both input and output.
    model->addSlice();
    EXPECT_EQ(slice().inRect(), (PixelRect{20, 20, 1920, 1080})) << "20 px down and right of the last";
    EXPECT_EQ(slice().outRect(), (PixelRect{20, 20, 1920, 1080}));
    model->commit(Field::outX, "100");
    model->commit(Field::outY, "100");
    // The copy moves both rectangles by 20: output 100,100 becomes 120,120 and input 20,20 becomes
    // 40,40. The copy is selected at index 2.
    model->duplicateSlice();
    EXPECT_EQ(model->selectedSliceIndex(), 2);
    EXPECT_EQ(slice().outRect(), (PixelRect{120, 120, 1920, 1080}));
    EXPECT_EQ(slice().inRect(), (PixelRect{40, 40, 1920, 1080}));
    // Removing the selected last slice selects the one that is now last.
    model->removeSlice();
    EXPECT_EQ(model->selectedSliceIndex(), 1) << "the new last one";
    // Moving the last slice down is ignored. Moving it up puts it at index 0 and renumbers the
    // list: the slice at inX 20 now has number 1.
    model->moveSlice(1);
    EXPECT_EQ(model->selectedSliceIndex(), 1);
    model->moveSlice(-1);
    EXPECT_EQ(model->selectedSliceIndex(), 0);
    EXPECT_EQ(screen().slices()[0]->number(), 1);
    EXPECT_EQ(screen().slices()[0]->inX(), 20);
}

// The copy of an automatic slice gets no explicit output and no name, and it gets a new id.
TEST_F(AdvancedOutputEditsTest, DuplicatingAnAutomaticSliceKeepsItAutomatic) {
    host->models[0].keys.slices = std::vector{makeSlice(0, 0, 960, 1080)};
    open();
    model->duplicateSlice();
    EXPECT_FALSE(slice().hasOut());
    EXPECT_FALSE(slice().name().has_value());
    EXPECT_NE(slice().id(), screen().slices()[0]->id());
}

TEST_F(AdvancedOutputEditsTest, AtMost64SlicesPerScreen) {
    // 63 slices plus one addSlice reach the limit of 64. Any further add or duplicate is refused
    // and sets the status.
    std::vector<OutputSlice> many(63, makeSlice(0, 0, 10, 10));
    host->models[0].keys.slices = many;
    open();
    model->addSlice();
    EXPECT_EQ(screen().slices().size(), 64u);
    model->addSlice();
    model->duplicateSlice();
    EXPECT_EQ(screen().slices().size(), 64u);
    EXPECT_EQ(model->status(), "No máximo 64 fatias por tela.");
}

TEST_F(AdvancedOutputEditsTest, SplitHerePacksAtOneToOne) {
    // The LED's design is 1280 × 1080; the split settings are still at their starting 2 × 1.
    host->models[0].keys.screenWidth = 1280;
    host->models[0].keys.screenHeight = 1080;
    open();
    // The LED already has a slice, so splitHere asks before replacing it; the question is recorded
    // and the slice is kept.
    model->splitHere(); // asks: the screen has a slice; "Não"
    ASSERT_EQ(questions.asked->size(), 1u);
    EXPECT_EQ(questions.asked->back().text, "Trocar as 1 fatia(s) de Saída (LED) por 2 × 1?");
    EXPECT_EQ(screen().slices().size(), 1u);
    questions.answers->push_back(true);
    // Each piece is half the 1920 canvas, 960 × 1080, placed 1:1. Two of them do not fit side by
    // side in a 1280-wide design, so the second wraps to y 1080. Selection returns to the first
    // piece.
    model->splitHere();
    ASSERT_EQ(screen().slices().size(), 2u);
    EXPECT_EQ(screen().slices()[1]->outRect(), (PixelRect{0, 1080, 960, 1080})) << "wraps on a 1280-wide design";
    EXPECT_EQ(model->status(), "Saída (LED): 2 fatias de 960 × 1080 em 1:1.");
    EXPECT_EQ(model->selectedSliceIndex(), 0);
}

// The second screen has no slices and no design size, so nothing is asked. splitHere first sets
// the size from the monitor, 1920 × 1080. Three columns give 640-wide pieces, the third at x 1280.
TEST_F(AdvancedOutputEditsTest, SplitHereOnAnEmptyAutomaticScreenFixesItsSizeWithoutAsking) {
    host->models[1].monitorWidth = 1920;
    host->models[1].monitorHeight = 1080;
    open();
    model->selectScreen(model->screens()[1]);
    model->commit(Field::splitCols, "3");
    model->splitHere();
    EXPECT_TRUE(questions.asked->empty());
    EXPECT_EQ(screen().designSize(), (std::pair<std::int64_t, std::int64_t>{1920, 1080}));
    ASSERT_EQ(screen().slices().size(), 3u);
    EXPECT_EQ(screen().slices()[2]->outRect(), (PixelRect{1280, 0, 640, 1080}));
}

TEST_F(AdvancedOutputEditsTest, SplitAcrossGivesOnePiecePerScreen) {
    // Screen 2 is off the program and screen 3 holds one 5 × 5 slice; a 2 × 1 split makes two
    // pieces.
    host->models[1] = auxModel(2, false);
    host->models.push_back(auxModel(3));
    host->models[2].keys.slices = std::vector{makeSlice(0, 0, 5, 5)};
    open();
    questions.answers->push_back(true);
    // One question covers all screens; the count in it is 1. The LED and screen 2 take one piece
    // each, so screen 2 gets the right half at 960,0. Screen 3 gets no piece and keeps its slice.
    model->splitAcross();
    ASSERT_EQ(questions.asked->size(), 1u);
    EXPECT_EQ(questions.asked->back().text,
              "Trocar as fatias de 1 tela(s) por 2 fatia(s) de 960 × 1080, uma por tela?");
    EXPECT_EQ(model->status(), "2 fatia(s) distribuídas, uma por tela.");
    EXPECT_TRUE(model->screens()[1]->program()) << "a multiview screen is switched to the program";
    EXPECT_EQ(model->screens()[1]->slices()[0]->inRect(), (PixelRect{960, 0, 960, 1080}));
    EXPECT_EQ(model->screens()[2]->slices()[0]->inRect(), (PixelRect{0, 0, 5, 5})) << "the third keeps its slice";

    // After a 2 × 2 split setting, the host drops screen 3 and discard reloads the drafts. That
    // leaves four pieces for two screens: two are placed and the status reports two without a
    // screen.
    model->commit(Field::splitCols, "2");
    model->commit(Field::splitRows, "2");
    host->models.pop_back();
    model->discard();
    EXPECT_EQ(model->status(), "Alterações descartadas.");
    questions.answers->push_back(true);
    model->splitAcross();
    EXPECT_EQ(model->status(), "2 fatia(s) distribuídas; 2 ficaram sem tela (crie mais saídas na aba Saídas).");
}

TEST_F(AdvancedOutputEditsTest, ReadOnlyEditorChangesNoDraft) {
    // A slave host makes the editor read-only. Every edit command below leaves the slices, the
    // enabled flag and the dirty flag as they were, while selection still works.
    host->slave = true;
    open();
    const std::string before = screen().slices()[0]->summary();
    model->addSlice();
    model->duplicateSlice();
    model->removeSlice();
    model->setRotation(90);
    model->setSliceRect(0, {1, 1, 50, 50}, true);
    model->splitHere();
    model->splitAcross();
    model->setEnabled(screen().slices()[0], false);
    EXPECT_EQ(screen().slices().size(), 1u);
    EXPECT_EQ(screen().slices()[0]->summary(), before);
    EXPECT_TRUE(screen().slices()[0]->enabled());
    EXPECT_FALSE(model->isDirty());
    model->selectSlice(std::int64_t(0));
    EXPECT_EQ(model->selectedSliceIndex(), 0);
}

} // namespace
} // namespace dorv
