// The screen and slice drafts: what they copy, the texts they show and the keys they write back.
#include "FakeOutputHost.h"

#include <gtest/gtest.h>

namespace dorv {
namespace {

using test::auxModel;
using test::ledModel;
using test::makeSlice;

// Rotation is snapped to the nearest quarter turn within 0–359. For example, 45 rounds up to 90
// while 44 drops to 0, -90 wraps to 270, 450 becomes 90 and 315 becomes 0.
TEST(SliceDraft, LoadedRotationIsSnappedToQuarterTurns) {
    const std::pair<std::int64_t, std::int64_t> cases[] = {{-90, 270}, {135, 180}, {315, 0},
                                                           {45, 90},   {44, 0},    {450, 90}};
    for (auto [stored, shown] : cases) {
        OutputSlice slice = makeSlice(0, 0, 10, 10);
        slice.rotation = stored;
        EXPECT_EQ(SliceDraft(slice).rotation(), shown) << stored;
    }
}

// A blank name is shown as "Fatia" plus the slice's 1-based position (the third slice shows "Fatia
// 3") and is written back as no name at all. A padded name is trimmed both for display and in the
// written slice.
TEST(SliceDraft, NamesAreTrimmedForDisplayAndWrittenBackTrimmedOrNotAtAll) {
    ScreenDraft screen(ledModel({makeSlice(0, 0, 10, 10), makeSlice(0, 0, 10, 10), makeSlice(0, 0, 10, 10)}));
    auto &third = *screen.slices()[2];
    third.setName("   ");
    EXPECT_EQ(third.displayName(), "Fatia 3");
    EXPECT_FALSE(third.toSlice().name.has_value());
    third.setName("  Palco esquerdo \n");
    EXPECT_EQ(third.displayName(), "Palco esquerdo");
    EXPECT_EQ(third.toSlice().name, "Palco esquerdo");
}

// With only outX and outY stored and no output size, the draft treats the output as automatic
// ("encaixada"). toSlice still returns the stored partial values and the same id, so a load
// followed by a write keeps them.
TEST(SliceDraft, PartialOutputIsAutomaticButWrittenBackAsStored) {
    OutputSlice stored = makeSlice(0, 0, 960, 1080);
    stored.outX = 5;
    stored.outY = 7;
    SliceDraft draft(stored);
    EXPECT_FALSE(draft.outRect().has_value());
    EXPECT_EQ(draft.summary(), "E 0,0 960×1080 → encaixada");
    OutputSlice back = draft.toSlice();
    EXPECT_EQ(back.outX, 5);
    EXPECT_EQ(back.outY, 7);
    EXPECT_FALSE(back.outW.has_value());
    EXPECT_EQ(back.id, stored.id);
}

// The summary lists the input rectangle, the output rectangle, the rotation and, for the vertical
// flip, "espelhada".
TEST(SliceDraft, SummaryOfAPlacedTurnedMirroredSlice) {
    OutputSlice stored = makeSlice(960, 0, 960, 1080, PixelRect{0, 0, 1080, 1920});
    stored.rotation = 90;
    stored.flipV = true;
    EXPECT_EQ(SliceDraft(stored).summary(), "E 960,0 960×1080 → S 0,0 1080×1920 · 90° · espelhada");
}

// Zero and negative sides are raised to 2, while x and y are kept as given, negatives included.
// Setting 1 × 1 afterwards also yields 2 × 2, the rectangle already held, so changed is not
// emitted again.
TEST(SliceDraft, SetInKeepsPositionAndRaisesSidesToTwo) {
    SliceDraft draft(makeSlice(1, 1, 100, 100));
    int notices = 0;
    auto token = draft.changed.add([&] { ++notices; });
    draft.setIn({-30, -4, 0, -5});
    EXPECT_EQ(draft.inRect(), (PixelRect{-30, -4, 2, 2}));
    const int afterFirst = notices;
    draft.setIn({-30, -4, 1, 1});
    EXPECT_EQ(notices, afterFirst) << "an unchanged rectangle tells nobody";
}

// A width without a height, or with a height of 0, counts as no design size, and neither key is
// written.
TEST(ScreenDraft, DesignSizeNeedsBothSides) {
    OutputScreenModel model = auxModel(2);
    model.keys.screenWidth = 1920;
    ScreenDraft screen(model);
    EXPECT_FALSE(screen.screenWidth().has_value());
    EXPECT_FALSE(screen.toKeys().screenWidth.has_value());
    EXPECT_FALSE(screen.toKeys().screenHeight.has_value());
    model.keys.screenHeight = 0;
    EXPECT_FALSE(ScreenDraft(model).screenWidth().has_value());
}

// NDI off, a blank NDI name and an absent slice list are all left out of the keys. After switching
// NDI on and naming it, the keys hold true and the trimmed name "Palco".
TEST(ScreenDraft, KeysLeaveOutWhatIsOffOrBlank) {
    OutputScreenModel model = auxModel(3);
    model.keys.ndiName = "   ";
    model.keys.ndi = false;
    ScreenDraft screen(model);
    OutputScreenKeys keys = screen.toKeys();
    EXPECT_FALSE(keys.ndi.has_value());
    EXPECT_FALSE(keys.ndiName.has_value());
    EXPECT_FALSE(keys.slices.has_value());
    screen.setNdi(true);
    screen.setNdiName(" Palco ");
    keys = screen.toKeys();
    EXPECT_EQ(keys.ndi, true);
    EXPECT_EQ(keys.ndiName, "Palco");
}

// An aux screen that does not show the program has no layout and gets a note built from its mode
// label. The LED counts as showing the program even when its model says false, so it keeps its
// layout.
TEST(ScreenDraft, NonProgramAuxHasNoLayoutButTheLedAlwaysHas) {
    OutputScreenModel single = auxModel(2, false);
    single.modeLabel = "Um input";
    single.keys.slices = std::vector{makeSlice(0, 0, 960, 1080)};
    ScreenDraft aux(single);
    EXPECT_EQ(aux.notProgramText(), "Um input: fatias não se aplicam");
    EXPECT_EQ(aux.layout(1920, 1080), nullptr);

    OutputScreenModel led = ledModel({makeSlice(0, 0, 960, 1080)});
    led.program = false;
    ScreenDraft ledDraft(led);
    EXPECT_TRUE(ledDraft.program());
    EXPECT_FALSE(ledDraft.notProgramText().has_value());
    EXPECT_NE(ledDraft.layout(1920, 1080), nullptr);
}

// insert clamps the index, so -3 puts the slice first and 99 puts it last. After a move and a
// remove, the numbers still run 1..n in list order.
TEST(ScreenDraft, InsertClampsAndRenumbers) {
    ScreenDraft screen(ledModel({makeSlice(0, 0, 10, 10), makeSlice(0, 0, 10, 10)}));
    auto first = std::make_shared<SliceDraft>(makeSlice(1, 1, 10, 10));
    auto last = std::make_shared<SliceDraft>(makeSlice(2, 2, 10, 10));
    screen.insert(first, -3);
    screen.insert(last, 99);
    ASSERT_EQ(screen.slices().size(), 4u);
    EXPECT_EQ(screen.slices().front(), first);
    EXPECT_EQ(screen.slices().back(), last);
    screen.move(3, 0);
    screen.remove(1);
    for (std::size_t i = 0; i < screen.slices().size(); ++i)
        EXPECT_EQ(screen.slices()[i]->number(), std::int64_t(i) + 1);
}

// As these cases show, the fit label is built from the title: "da" before the default "Saída 3",
// "de" before a custom title, and "do LED" for the LED.
TEST(ScreenDraft, MonitorLabelFollowsTheTitle) {
    ScreenDraft screen(auxModel(3));
    EXPECT_EQ(screen.monitorFitLabel(), "Monitor da Saída 3");
    screen.setTitle("Telão");
    EXPECT_EQ(screen.monitorFitLabel(), "Monitor de Telão");
    EXPECT_EQ(ScreenDraft(ledModel()).monitorFitLabel(), "Monitor do LED");
}

// The header joins the title, the design size, the monitor label or "sem monitor", and the slice
// count, with the singular "fatia" for one slice. With NDI on, only the title and "NDI" remain.
TEST(ScreenDraft, HeaderAndDetail) {
    OutputScreenModel model = auxModel(2);
    model.keys.screenWidth = 1920;
    model.keys.screenHeight = 1080;
    model.keys.slices =
        std::vector{makeSlice(0, 0, 1, 1), makeSlice(0, 0, 1, 1), makeSlice(0, 0, 1, 1), makeSlice(0, 0, 1, 1)};
    EXPECT_EQ(ScreenDraft(model).header(), "Saída 2 · 1920×1080 · sem monitor · 4 fatias");
    ScreenDraft led(ledModel({makeSlice(0, 0, 1, 1)}, 1280, 720));
    EXPECT_EQ(led.header(), "Saída (LED) · 1280×720 · Monitor 2 · 1 fatia");
    led.setNdi(true);
    EXPECT_EQ(led.header(), "Saída (LED) · NDI");
}

// The order traced here: the canvas 3840 × 1080 when neither size is set, then the design size
// 1281 × 720, then the monitor 1920 × 1200 over it. With NDI, the design size is used with its
// width made even, so 1281 becomes 1280.
TEST(ScreenDraft, OutputSizeByKind) {
    OutputScreenModel model = auxModel(2);
    // No monitor, no design size: the canvas.
    EXPECT_EQ(ScreenDraft(model).outputSize(3840, 1080), (std::pair<std::int64_t, std::int64_t>{3840, 1080}));
    model.keys.screenWidth = 1281;
    model.keys.screenHeight = 720;
    EXPECT_EQ(ScreenDraft(model).outputSize(3840, 1080), (std::pair<std::int64_t, std::int64_t>{1281, 720}));
    model.monitorWidth = 1920;
    model.monitorHeight = 1200;
    EXPECT_EQ(ScreenDraft(model).outputSize(3840, 1080), (std::pair<std::int64_t, std::int64_t>{1920, 1200}));
    model.keys.ndi = true; // NDI: the design size with an even width, whatever the monitor
    EXPECT_EQ(ScreenDraft(model).outputSize(3840, 1080), (std::pair<std::int64_t, std::int64_t>{1280, 720}));
}

} // namespace
} // namespace dorv
