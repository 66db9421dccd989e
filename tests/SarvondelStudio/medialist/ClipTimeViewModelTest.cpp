/*
 * Checks the clip clock view model. Given a ClipTimeSources fake and AppSettings, it picks a
 * source (the selection, PROGRAM or a grid layer) and derives from it a heading, a clock text, a
 * badge, a warning flag, progress and a timer interval. Each table row builds fresh sources and
 * items, lets a setup lambda arrange decks, layers and cells, then constructs the clock and reads
 * its outputs without calling refresh. The later tests cover the source choices offered in each
 * mode, the save callback that writes settings through SettingsService, and the timer. That timer
 * runs only while the clock is visible, and the clock emits changed only when a text moves.
 */
#include "SarvondelStudio/medialist/ClipTimeViewModel.h"

#include "../foundation/TestDataHome.h"
#include "ClipTimeFakes.h"
#include "DorvCore/model/MediaItem.h"
#include "SarvondelStudio/foundation/AppSettings.h"
#include "SarvondelStudio/foundation/SettingsService.h"
#include "SarvondelStudio/medialist/MediaItemViewModel.h"
#include "core/TempDir.h"
#include "studio/SignalCount.h"

#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace dorv {
namespace {

using test::FakeSources;

// Four items, remade for every row because setups change them (loop, error, duration). They are a
// 90.5 s untrimmed file, a 60 s file trimmed to 10–40 s so that 30 s play, a capture input and a
// solid colour.
struct Inputs {
    std::shared_ptr<MediaItemViewModel> clip, trimmed, camera, colour;
    Inputs() {
        auto a = MediaItem::fromFile("/show/abertura.mp4");
        a->duration = 90.5;
        clip = std::make_shared<MediaItemViewModel>(a);
        auto b = MediaItem::fromFile("/show/vinheta.mp4");
        b->duration = 60;
        b->inPoint = 10;
        b->outPoint = 40;
        trimmed = std::make_shared<MediaItemViewModel>(b);
        camera = std::make_shared<MediaItemViewModel>(MediaItem::fromCapture("fmt://v4l2?device=/dev/video0", "Cam 1"));
        colour = std::make_shared<MediaItemViewModel>(MediaItem::fromSolidColor("#000000", "Preto"));
    }
};

// Builds a deck holding item, with runtime and seeking on. inMs and endMs bound the clip in
// milliseconds, and livePositionMs always returns position. So the time left is endMs − position,
// and the elapsed time is position − inMs.
ClipTimeSources::Deck deckOf(MediaItemViewModel *item, std::int64_t inMs, std::int64_t endMs, std::int64_t position,
                             bool playing = true) {
    ClipTimeSources::Deck deck;
    deck.item = item;
    deck.hasRuntime = deck.canSeek = true;
    deck.isPlaying = playing;
    deck.inMs = inMs;
    deck.endMs = endMs;
    deck.livePositionMs = [position] { return position; };
    return deck;
}

TEST(ClipTimeViewModelTest, TextsOfTheDecksAndTheGrid) {
    const Uuid layerId = Uuid::random(), columnId = Uuid::random(), otherColumn = Uuid::random();
    // Layer 2 has no name and plays columnId; layer 1 is named and plays nothing.
    ClipTimeSources::Layer layer2{layerId, 2, "", columnId, false, false};
    ClipTimeSources::Layer layer1{Uuid::random(), 1, "Fundo", std::nullopt, false, false};
    // The defaults describe the selection counting down, with no badge, no warning, the slow 0.1 s
    // timer and the chosen source in effect. Each row overrides only the tail it needs.
    struct Case {
        const char *label;
        std::function<void(FakeSources &, Inputs &)> setup;
        std::string source = "Selected";
        bool countUp = false;
        std::string heading, clock;
        std::optional<std::string> badge = std::nullopt;
        bool warning = false;
        double interval = 0.1;
        std::string effective = "Selected";
    };
    // The interval while a timed clip is playing on air, against 0.1 s otherwise.
    const double fast = 1.0 / 30.0;
    const Case cases[] = {
        {"nothing selected", [](FakeSources &, Inputs &) {}, "Selected", false, "Clipe selecionado · nenhum",
         "--:--:--.--"},
        {"selected trimmed file on no deck", [](FakeSources &s, Inputs &in) { s.selected = in.trimmed.get(); },
         "Selected", false, "Clipe selecionado · vinheta", "-00:00:30.00"},
        {"same, counting up", [](FakeSources &s, Inputs &in) { s.selected = in.trimmed.get(); }, "Selected", true,
         "Clipe selecionado · vinheta", "00:00:00.00"},
        {"on PROGRAM from its start",
         [](FakeSources &s, Inputs &in) {
             s.selected = in.clip.get();
             s.programDeck = deckOf(in.clip.get(), 0, 90500, 0);
         },
         "Selected", false, "Clipe selecionado · abertura", "-00:01:30.50", "NO AR", false, fast},
        {"counting up after 1234.5 ms",
         [](FakeSources &s, Inputs &in) {
             s.selected = in.clip.get();
             // Counting up measures from inMs: 2234 − 1000 = 1234 ms, shown in hundredths as
             // 00:00:01.23.
             s.programDeck = deckOf(in.clip.get(), 1000, 90500, 2234);
             s.programDeck.livePositionMs = [] { return std::int64_t(2234); };
         },
         "Selected", true, "Clipe selecionado · abertura", "00:00:01.23", "NO AR", false, fast},
        {"10.0 s left on PROGRAM warns",
         [](FakeSources &s, Inputs &in) {
             s.selected = in.clip.get();
             // 90500 − 80500 = 10000 ms left. Exactly 10 s still warns, while the next row's 10010
             // ms does not.
             s.programDeck = deckOf(in.clip.get(), 0, 90500, 80500);
         },
         "Selected", false, "Clipe selecionado · abertura", "-00:00:10.00", "NO AR", true, fast},
        {"10.01 s left does not",
         [](FakeSources &s, Inputs &in) {
             s.selected = in.clip.get();
             s.programDeck = deckOf(in.clip.get(), 0, 90500, 80490);
         },
         "Selected", false, "Clipe selecionado · abertura", "-00:00:10.01", "NO AR", false, fast},
        {"a looping input never warns",
         [](FakeSources &s, Inputs &in) {
             // The loop flag silences the warning even with only 5.5 s left.
             in.clip->setLoop(true);
             s.selected = in.clip.get();
             s.programDeck = deckOf(in.clip.get(), 0, 90500, 85000);
         },
         "Selected", false, "Clipe selecionado · abertura", "-00:00:05.50", "NO AR", false, fast},
        {"only on PREVIEW: no warning",
         [](FakeSources &s, Inputs &in) {
             s.selected = in.clip.get();
             // A paused clip that is only on PREVIEW gets the PREVIEW badge, no warning and the
             // slow timer.
             s.previewDeck = deckOf(in.clip.get(), 0, 90500, 85000, false);
         },
         "Selected", false, "Clipe selecionado · abertura", "-00:00:05.50", "PREVIEW"},
        {"on both decks PROGRAM wins",
         [](FakeSources &s, Inputs &in) {
             s.selected = in.clip.get();
             s.previewDeck = deckOf(in.clip.get(), 0, 90500, 1000);
             // With the item on both decks, the time comes from PROGRAM: 90500 − 500 = 90000 ms,
             // not PREVIEW's 89500.
             s.programDeck = deckOf(in.clip.get(), 0, 90500, 500);
         },
         "Selected", false, "Clipe selecionado · abertura", "-00:01:30.00", "NO AR", false, fast},
        {"ended on PROGRAM",
         [](FakeSources &s, Inputs &in) {
             s.selected = in.clip.get();
             s.programDeck = deckOf(in.clip.get(), 0, 90500, 12, false);
             // An ended deck counts as zero left whatever its position. It still warns, but keeps
             // the slow timer since it is not playing.
             s.programDeck.isEnded = true;
         },
         "Selected", false, "Clipe selecionado · abertura", "-00:00:00.00", "NO AR", true},
        {"Program source while idle",
         [](FakeSources &s, Inputs &in) {
             // An idle PROGRAM shows nothing on air and no badge, even though a deck is set.
             s.programIdle = true;
             s.programDeck = deckOf(in.clip.get(), 0, 90500, 0);
         },
         "Program", false, "Programa · nada no ar", "--:--:--.--", std::nullopt, false, 0.1, "Program"},
        {"live input on PROGRAM",
         [](FakeSources &s, Inputs &in) {
             s.programDeck = deckOf(in.camera.get(), 0, 0, 0);
             // A capture that cannot seek reads as live, while a colour in the same state gets no
             // clock at all.
             s.programDeck.canSeek = false;
         },
         "Program", false, "Programa · Cam 1", "AO VIVO", "NO AR", false, 0.1, "Program"},
        {"colour on PROGRAM has no time",
         [](FakeSources &s, Inputs &in) {
             s.programDeck = deckOf(in.colour.get(), 0, 0, 0);
             s.programDeck.canSeek = false;
         },
         "Program", false, "Programa · Preto", "--:--:--.--", "NO AR", false, 0.1, "Program"},
        {"grid: layer source, nothing on air",
         [&](FakeSources &s, Inputs &) {
             s.grid = true;
             s.layerRows = {layer2, layer1};
             // Grid sources are named "Layer:" plus the layer's number. Without a playing column,
             // the layer has nothing on air.
             s.layerRows[0].playingColumnId.reset();
         },
         "Layer:2", false, "Camada 2 · nada no ar", "--:--:--.--", std::nullopt, false, 0.1, "Layer:2"},
        {"grid: layer clip on air",
         [&](FakeSources &s, Inputs &in) {
             s.grid = true;
             s.layerRows = {layer2, layer1};
             // On a layer, the warning comes from the layer's isWarning flag rather than the 10 s
             // rule: 90500 − 30000 = 60500 ms left still warns. The heading uses the cell's name,
             // not the item's.
             s.layerRows[0].isWarning = true;
             s.playingCell = ClipTimeSources::Cell{columnId, in.clip.get(), true, "Abertura longa"};
             s.live = ClipTimeSources::LiveTime{columnId, 30000, 90500};
         },
         "Layer:2", false, "Camada 2 · Abertura longa", "-00:01:00.50", "NO AR", true, fast, "Layer:2"},
        {"grid: ended clip",
         [&](FakeSources &s, Inputs &in) {
             s.grid = true;
             s.layerRows = {layer2, layer1};
             // An ended layer shows "FIM" and warns, with the slow timer.
             s.layerRows[0].isEnded = true;
             s.playingCell = ClipTimeSources::Cell{columnId, in.clip.get(), true, "Abertura"};
             s.live = ClipTimeSources::LiveTime{columnId, 90500, 90500};
         },
         "Layer:2", false, "Camada 2 · Abertura", "FIM", "NO AR", true, 0.1, "Layer:2"},
        {"grid: live time of another column",
         [&](FakeSources &s, Inputs &in) {
             s.grid = true;
             s.layerRows = {layer2, layer1};
             s.playingCell = ClipTimeSources::Cell{columnId, in.clip.get(), true, "Abertura"};
             // A live time reported for a column other than the playing one is ignored, so no time
             // is shown.
             s.live = ClipTimeSources::LiveTime{otherColumn, 1000, 90500};
         },
         "Layer:2", false, "Camada 2 · Abertura", "--:--:--.--", "NO AR", false, 0.1, "Layer:2"},
        {"grid: colour without length on air has no time, as on PROGRAM",
         [&](FakeSources &s, Inputs &in) {
             s.grid = true;
             s.layerRows = {layer2, layer1};
             s.playingCell = ClipTimeSources::Cell{columnId, in.colour.get(), true, "Preto"};
             // A colour with zero length on air shows no time; its 0 of 0 live time is not taken
             // as an end.
             s.live = ClipTimeSources::LiveTime{columnId, 0, 0};
         },
         "Layer:2", false, "Camada 2 · Preto", "--:--:--.--", "NO AR", false, 0.1, "Layer:2"},
        {"grid: a file that could not be opened is not live",
         [&](FakeSources &s, Inputs &in) {
             s.grid = true;
             s.layerRows = {layer2, layer1};
             // A file with no duration and an error is not mistaken for a live input, unlike the
             // camera in the next row.
             in.clip->model->duration = 0;
             in.clip->setError("FFmpeg não conseguiu abrir o arquivo.");
             s.playingCell = ClipTimeSources::Cell{columnId, in.clip.get(), true, "Abertura"};
             s.live = ClipTimeSources::LiveTime{columnId, 0, 0};
         },
         "Layer:2", false, "Camada 2 · Abertura", "--:--:--.--", "NO AR", false, 0.1, "Layer:2"},
        {"grid: a camera on air is live",
         [&](FakeSources &s, Inputs &in) {
             s.grid = true;
             s.layerRows = {layer2, layer1};
             s.playingCell = ClipTimeSources::Cell{columnId, in.camera.get(), true, "Cam 1"};
             s.live = ClipTimeSources::LiveTime{columnId, 0, 0};
         },
         "Layer:2", false, "Camada 2 · Cam 1", "AO VIVO", "NO AR", false, 0.1, "Layer:2"},
        {"grid: selected cell not on air",
         [&](FakeSources &s, Inputs &in) {
             s.grid = true;
             s.layerRows = {layer2, layer1};
             // A selected grid cell that is not on air puts its layer in the heading and measures
             // the cell's item: the trimmed file has 30 s left.
             s.selLayer = layer2;
             s.selCell = ClipTimeSources::Cell{columnId, in.trimmed.get(), false, "Vinheta"};
         },
         "Selected", false, "Clipe selecionado · Camada 2 · Vinheta", "-00:00:30.00"},
        {"grid: selected empty cell",
         [&](FakeSources &s, Inputs &) {
             s.grid = true;
             s.layerRows = {layer2, layer1};
             s.selLayer = layer2;
             // An empty cell with a null item is named in the heading and shows no time.
             s.selCell = ClipTimeSources::Cell{columnId, nullptr, false, ""};
         },
         "Selected", false, "Clipe selecionado · Camada 2 · célula vazia", "--:--:--.--"},
        {"grid: a layer past the count measures the selection (Layer:3 of 2)",
         [&](FakeSources &s, Inputs &) {
             s.grid = true;
             // "Layer:3" names no existing layer, so the clock falls back to the selection and
             // effectiveSource reports "Selected". The same fallback applies to Program in grid
             // mode.
             s.layerRows = {layer2, layer1};
         },
         "Layer:3", false, "Clipe selecionado · nenhum", "--:--:--.--"},
        {"grid: Program measures the selection", [&](FakeSources &s, Inputs &) { s.grid = true; }, "Program", false,
         "Clipe selecionado · nenhum", "--:--:--.--"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        FakeSources sources;
        Inputs inputs;
        c.setup(sources, inputs);
        AppSettings settings;
        settings.clipTimeElapsed = c.countUp;
        settings.clipTimeSource = c.source;
        ClipTimeViewModel clock(sources, settings, nullptr);
        EXPECT_EQ(clock.heading(), c.heading);
        EXPECT_EQ(clock.clockText(), c.clock);
        EXPECT_EQ(clock.badge(), c.badge);
        // isOnAir holds exactly when the badge is "NO AR"; PREVIEW does not count.
        EXPECT_EQ(clock.isOnAir(), c.badge == std::optional<std::string>("NO AR"));
        EXPECT_EQ(clock.isWarning(), c.warning);
        EXPECT_DOUBLE_EQ(clock.timerInterval(), c.interval);
        EXPECT_EQ(clock.effectiveSource(), c.effective);
        // The end and live texts carry no progress.
        if (c.clock == "FIM" || c.clock == "AO VIVO") {
            EXPECT_EQ(clock.progress(), 0);
        }
    }
}

// Outside the grid, the choices are the selection and PROGRAM. In the grid, PROGRAM is gone and
// each layer adds "Layer:" plus its number, in the order layers() lists them, so 3 comes before 1.
TEST(ClipTimeViewModelTest, SourceChoicesFollowTheMode) {
    FakeSources sources;
    AppSettings settings;
    ClipTimeViewModel clock(sources, settings, nullptr);
    EXPECT_EQ(clock.sourceChoices(), (std::vector<std::string>{"Selected", "Program"}));
    sources.grid = true;
    sources.layerRows = {{Uuid::random(), 3, "", {}, false, false}, {Uuid::random(), 1, "Fundo", {}, false, false}};
    EXPECT_EQ(clock.sourceChoices(), (std::vector<std::string>{"Selected", "Layer:3", "Layer:1"}));
}

TEST(ClipTimeViewModelTest, ChoicesAreSavedAndSelectedIsStoredAsAbsent) {
    FakeSources sources;
    // Settings come from SettingsService, and the callback writes each change straight back, so
    // the file can be read after every setter.
    AppSettings settings = SettingsService::load();
    ClipTimeViewModel clock(sources, settings, [](const AppSettings &s) { SettingsService::save(s); });
    // A fresh settings file: visible, counting down, the selection.
    EXPECT_TRUE(clock.isVisible());
    EXPECT_FALSE(clock.countUp());
    EXPECT_EQ(clock.source(), "Selected");

    auto fileText = [] { return test::readFile(SettingsService::path()); };
    clock.setSource("Program");
    EXPECT_NE(fileText().find("\"ClipTimeSource\": \"Program\""), std::string::npos) << fileText();
    clock.setSource("Layer:3");
    EXPECT_EQ(SettingsService::load().clipTimeSource, "Layer:3");
    clock.setSource("Selected");
    // The selection is the key's absence in the file, not a null.
    EXPECT_EQ(fileText().find("ClipTimeSource"), std::string::npos) << fileText();
    EXPECT_EQ(SettingsService::load().clipTimeSource, std::nullopt);
    clock.setCountUp(true);
    EXPECT_TRUE(SettingsService::load().clipTimeElapsed);
    clock.setVisible(false);
    EXPECT_FALSE(SettingsService::load().showClipTime);
}

TEST(ClipTimeViewModelTest, NoTimerWhileHiddenAndTheRateFollowsTheClip) {
    FakeSources sources;
    Inputs inputs;
    sources.selected = inputs.clip.get();
    sources.programDeck = deckOf(inputs.clip.get(), 0, 90500, 0, false);
    AppSettings settings;
    // A hidden clock has no timer (interval 0) and reads nothing from the sources, so even refresh
    // leaves the dashes.
    settings.showClipTime = false;
    ClipTimeViewModel clock(sources, settings, nullptr);
    EXPECT_EQ(clock.timerInterval(), 0);
    EXPECT_EQ(clock.clockText(), "--:--:--.--"); // nothing read while hidden
    clock.refresh();
    EXPECT_EQ(clock.clockText(), "--:--:--.--");

    // Showing the clock reads at once. A paused deck gives 90500 − 0 ms left and the 0.1 s timer,
    // and once it plays, refresh moves the timer to 1/30 s.
    clock.setVisible(true);
    EXPECT_EQ(clock.clockText(), "-00:01:30.50");
    EXPECT_DOUBLE_EQ(clock.timerInterval(), 0.1);
    sources.programDeck.isPlaying = true;
    clock.refresh();
    EXPECT_DOUBLE_EQ(clock.timerInterval(), 1.0 / 30.0);
    // The timer itself keeps the clock moving.
    std::int64_t position = 0;
    sources.programDeck.livePositionMs = [&position] { return position; };
    // 90500 − 30500 = 60000 ms, so the timer's next tick must emit changed and show -00:01:00.00
    // without any refresh call.
    position = 30500;
    test::SignalCount changes(clock.changed);
    // qWaitFor spins the event loop so the timer can fire, and gives up after 5 s.
    ASSERT_TRUE(QTest::qWaitFor([&] { return changes.count() > 0; }, 5000));
    EXPECT_EQ(clock.clockText(), "-00:01:00.00");
    // A still clock announces nothing.
    int before = changes.count();
    clock.refresh();
    EXPECT_EQ(changes.count(), before);
    // Toggling the direction while hidden keeps the last texts and starts no timer.
    clock.setVisible(false);
    EXPECT_EQ(clock.timerInterval(), 0);
    clock.setCountUp(true);
    EXPECT_EQ(clock.timerInterval(), 0);
    EXPECT_EQ(clock.clockText(), "-00:01:00.00");
    clock.setVisible(true);
    // The count-up set while hidden takes effect on show: 30500 − 0 ms elapsed, shown as
    // 00:00:30.50.
    EXPECT_EQ(clock.clockText(), "00:00:30.50");
}

} // namespace
} // namespace dorv
