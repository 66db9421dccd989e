// Test cards drawn by the editor from its drafts and handed to the host, their delayed redraw, output
// identification and what closing the editor takes off.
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

// Before each test the canvas is set to 1920×1080 and the host offers three screen models: the LED
// and two aux outputs, numbered 2 and 3. Tests change host->models before calling open(), so the
// editor is created from the models they need.
class AdvancedOutputCardsTest : public ::testing::Test {
protected:
    void SetUp() override {
        CompositeCanvas::set(1920, 1080);
        host->models = {ledModel(), auxModel(2), auxModel(3)};
    }
    void TearDown() override {
        // Checked so that tests that never called open() still tear down. Disposing a second time
        // is itself tested further down and must have no effect.
        if (model)
            model->dispose();
    }
    void open() { model = AdvancedOutputModel::create(host, questions.asker()); }
    // Waits until the editor has no drawing under way.
    bool settled() {
        // waitFor polls cardsPending, and its result tells the caller whether drawing finished
        // before waitFor gave up.
        return test::waitFor([&] { return !model->cardsPending(); });
    }

    std::shared_ptr<FakeOutputHost> host = std::make_shared<FakeOutputHost>();
    ScriptedAsker questions;
    std::shared_ptr<AdvancedOutputModel> model;
};

// For a plain monitor screen the card is the output size, and the label reads "title · W × H ·
// monitor". The spec has no slice plan, no slice names and no number.
TEST_F(AdvancedOutputCardsTest, SpecOfAPlainMonitorScreen) {
    open();
    const TestCardSpec spec = model->cardSpec(*model->screens()[0]);
    EXPECT_EQ(spec.width, 1920);
    EXPECT_EQ(spec.height, 1080);
    EXPECT_EQ(spec.label, "Saída (LED) · 1920 × 1080 · Monitor 2");
    EXPECT_FALSE(spec.plan.has_value());
    EXPECT_TRUE(spec.sliceNames.empty());
    EXPECT_FALSE(spec.number.has_value());
}

TEST_F(AdvancedOutputCardsTest, SpecOfAnNdiScreenWithoutName) {
    host->models[2].keys.ndi = true;
    host->models[2].keys.ndiName = "  ";
    open();
    // A name made only of spaces counts as no name, so the label shows a default name built from
    // the screen's title.
    EXPECT_EQ(model->cardSpec(*model->screens()[2]).label, "Saída 3 · 1920 × 1080 · NDI 'Sarvondel Studio - Saída 3'");
}

// An 8192×8192 output gets a 5792×5792 card, keeping the square shape, while the label still shows
// the real 8192 × 8192.
TEST_F(AdvancedOutputCardsTest, HugeOutputsGetACappedCardButKeepTheirSizeInTheLabel) {
    host->models[0] = ledModel({}, 8192, 8192);
    open();
    const TestCardSpec spec = model->cardSpec(*model->screens()[0]);
    EXPECT_EQ(spec.width, 5792);
    EXPECT_EQ(spec.height, 5792);
    EXPECT_EQ(spec.label, "Saída (LED) · 8192 × 8192 · Monitor 2");
}

// Of the five slices, the disabled one and the one at x 5000 (beyond the 1920-wide canvas) are
// left out of the plan, leaving three draws with three names. Names keep the slice's position in
// the full list ("Fatia 5") and trim a custom name. The draw for the named slice starts at output
// y 540.
TEST_F(AdvancedOutputCardsTest, PlanKeepsDrawsAndNamesPaired) {
    OutputSlice off = makeSlice(0, 0, 100, 100);
    off.enabled = false;
    OutputSlice named = makeSlice(960, 0, 960, 540, PixelRect{0, 540, 960, 540});
    named.name = " Lateral ";
    host->models[0] =
        ledModel({makeSlice(0, 0, 960, 540, PixelRect{0, 0, 960, 540}), off,
                  makeSlice(5000, 0, 100, 100, PixelRect{0, 0, 100, 100}), named, makeSlice(0, 540, 960, 540)});
    open();
    const TestCardSpec spec = model->cardSpec(*model->screens()[0]);
    ASSERT_TRUE(spec.plan.has_value());
    ASSERT_EQ(spec.plan->draws.size(), 3u);
    ASSERT_EQ(spec.sliceNames.size(), 3u);
    EXPECT_EQ(spec.sliceNames[0], "Fatia 1 · E 0,0 960×540 → S 0,0");
    EXPECT_EQ(spec.sliceNames[1], "Lateral · E 960,0 960×540 → S 0,540");
    EXPECT_EQ(spec.sliceNames[2], "Fatia 5 · E 0,540 960×540 → S 0,0") << "an automatic slice: its fitted place";
    EXPECT_EQ(spec.plan->draws[1].y0, 540);
}

// Turning the card on reaches the host asynchronously and does not mark the project dirty, while
// turning it off removes the card at once. After the editor settles, turning it on again draws
// straight away without waiting for the pause.
TEST_F(AdvancedOutputCardsTest, CardGoesOnAndOffTheHost) {
    open();
    const ScreenDraftPtr led = model->screens()[0];
    model->setTestCard(led, true);
    ASSERT_TRUE(test::waitFor([&] { return host->cards.contains(led->id()); }));
    const auto &card = host->cards.at(led->id());
    EXPECT_EQ(card->width, 1920);
    EXPECT_EQ(card->height, 1080);
    EXPECT_TRUE(led->testCardOn());
    EXPECT_TRUE(model->testCardOnAir());
    EXPECT_FALSE(model->isDirty());
    model->setTestCard(led, false);
    EXPECT_FALSE(host->cards.contains(led->id()));
    EXPECT_FALSE(model->testCardOnAir());
    ASSERT_TRUE(settled());
    model->setTestCard(led, true);
    ASSERT_TRUE(test::waitFor([&] { return host->cards.contains(led->id()); })) << "on again: drawn at once";
}

TEST_F(AdvancedOutputCardsTest, ABurstOfEditsDrawsTheCardOnceAfterItEnds) {
    host->models[0] = ledModel({makeSlice(0, 0, 960, 1080, PixelRect{0, 0, 960, 1080})});
    open();
    const ScreenDraftPtr led = model->screens()[0];
    model->setTestCard(led, true);
    ASSERT_TRUE(test::waitFor([&] { return host->cards.contains(led->id()); }));
    ASSERT_TRUE(settled());
    const auto first = host->cards.at(led->id());
    int drawn = 0;
    // Counts every time the host announces new cards, so that redraws during the burst show up.
    auto token = host->cardsSignal.add([&] { ++drawn; });
    // Drag steps 50 ms apart, inside the 0.3 s pause: nothing is drawn while they go on.
    QElapsedTimer gap;
    qint64 longestGap = 0;
    // Each step restarts the 0.3 s pause; only after the last step does the card get redrawn.
    for (int step = 1; step <= 10; ++step) {
        gap.restart();
        model->setSliceRect(0, {step, 0, 960, 1080}, true);
        QTest::qWait(50);
        longestGap = std::max(longestGap, gap.elapsed());
    }
    // The redraw produces a new card object, so the test waits for the stored pointer to change.
    ASSERT_TRUE(test::waitFor([&] { return host->cards.at(led->id()) != first; }));
    // Runs pending main-thread work so that any second, late redraw is counted before drawn is
    // checked.
    ASSERT_TRUE(test::drainMain());
    EXPECT_EQ(model->selectedSlice()->outX(), 10);
    if (longestGap < 250) { // a machine that stalled longer than the pause may draw in between
        EXPECT_EQ(drawn, 1);
    }
    // Cancelled before drawn goes out of scope, because the handler captures it by reference.
    token.cancel();
}

TEST_F(AdvancedOutputCardsTest, ACardRemovedOutsideSwitchesItsToggleOff) {
    open();
    const ScreenDraftPtr aux = model->screens()[1];
    model->setTestCard(aux, true);
    ASSERT_TRUE(test::waitFor([&] { return host->cards.contains(aux->id()); }));
    host->cards.clear();
    // The host announces an empty card set, and the editor switches that screen's toggle off to
    // match.
    host->pushCards();
    EXPECT_FALSE(aux->testCardOn());
}

// After screen 1's title changes and the host signals its outputs, both toggles stay on. Only
// screen 1's card is redrawn, and the LED keeps the very same card object.
TEST_F(AdvancedOutputCardsTest, ReloadKeepsCardsAndRedrawsOnlyChangedScreens) {
    open();
    model->setTestCard(model->screens()[0], true);
    model->setTestCard(model->screens()[1], true);
    ASSERT_TRUE(test::waitFor([&] { return host->cards.size() == 2; }));
    ASSERT_TRUE(settled());
    const auto ledCard = host->cards.at(model->screens()[0]->id());
    const auto auxCard = host->cards.at(model->screens()[1]->id());
    host->models[1].title = "Telão";
    host->outputs.emit();
    EXPECT_TRUE(model->screens()[0]->testCardOn());
    EXPECT_TRUE(model->screens()[1]->testCardOn());
    ASSERT_TRUE(test::waitFor([&] { return host->cards.at(model->screens()[1]->id()) != auxCard; }));
    ASSERT_TRUE(settled());
    EXPECT_EQ(host->cards.at(model->screens()[0]->id()), ledCard);
}

TEST_F(AdvancedOutputCardsTest, ReadOnlyKeepsCardsOff) {
    // A slave host makes the editor read-only, so asking for a card changes nothing and no card
    // ever reaches the host.
    host->slave = true;
    open();
    model->setTestCard(model->screens()[0], true);
    EXPECT_FALSE(model->screens()[0]->testCardOn());
    ASSERT_TRUE(settled());
    EXPECT_TRUE(host->cards.empty());
}

// ScriptedAsker has no answer queued for the first call, so starting is declined. Once true is
// queued, identify asks again and starts. The third call stops identification without asking, so
// the question count stays at 2.
TEST_F(AdvancedOutputCardsTest, IdentifyAsksOnlyToStart) {
    open();
    model->identify(); // "Não"
    EXPECT_FALSE(host->identifyingNow);
    ASSERT_EQ(questions.asked->size(), 1u);
    EXPECT_EQ(questions.asked->back().title, "Identificar saídas");
    questions.answers->push_back(true);
    model->identify();
    EXPECT_TRUE(host->identifyingNow);
    EXPECT_TRUE(model->identifying());
    model->identify();
    EXPECT_FALSE(host->identifyingNow);
    EXPECT_EQ(questions.asked->size(), 2u);
}

// dispose removes every card, ends identification and reports it in the host's status. Disposing
// again and a later outputs signal push nothing more to the host.
TEST_F(AdvancedOutputCardsTest, ClosingTakesCardsOffAndEndsIdentificationOnce) {
    open();
    model->setTestCard(model->screens()[0], true);
    model->setTestCard(model->screens()[2], true);
    ASSERT_TRUE(test::waitFor([&] { return host->cards.size() == 2; }));
    host->setIdentify(true);
    model->dispose();
    EXPECT_TRUE(host->cards.empty());
    EXPECT_FALSE(host->identifyingNow);
    EXPECT_EQ(host->status, "Identificar saídas desligado.");
    const int pushes = host->pushes;
    model->dispose();
    host->outputs.emit();
    EXPECT_EQ(host->pushes, pushes);
}

// The 8192×8192 card is still being drawn when the editor is disposed; after the main queue
// drains, no card has reached the host.
TEST_F(AdvancedOutputCardsTest, ClosingWhileACardIsDrawnLeavesNothingBehind) {
    host->models[0] = ledModel({}, 8192, 8192);
    open();
    model->setTestCard(model->screens()[0], true);
    model->dispose();
    ASSERT_TRUE(test::drainMain());
    EXPECT_TRUE(host->cards.empty());
}

} // namespace
} // namespace dorv
