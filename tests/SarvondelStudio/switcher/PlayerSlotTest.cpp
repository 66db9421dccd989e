/*
 * Tests PlayerSlot, one deck of the switcher: the texts and seek ability it reports for each kind
 * of input, its volume as the renderer's fade gain, where load and seek put the clip, out point
 * and near-end behaviour on program and preview decks, and how it hands back a shared renderer.
 * Counter counts a deck signal's emissions and Inputs owns the view models it builds, resetting
 * their runtimes at the end. Both are declared so that the slot, or the Counter watching it, is
 * destroyed first.
 */
#include "SarvondelStudio/switcher/PlayerSlot.h"

#include "../render/LayerSourceFakes.h"
#include "SarvondelStudio/cards/CardSources.h"
#include "SarvondelStudio/render/CompositeRenderer.h"
#include "SarvondelStudio/render/LayerRuntime.h"
#include "SwitcherTestSupport.h"
#include "core/MediaMaker.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace dorv {
namespace {

using test::eventually;

// Counts emissions of one deck signal; the destructor cancels the token so the lambda, which
// captures this, cannot run after the Counter is gone.
struct Counter {
    int count = 0;
    SignalToken token;
    explicit Counter(Signal<PlayerSlot *> &signal) : token(signal.add([this](PlayerSlot *const &) { ++count; })) {}
    ~Counter() { token.cancel(); }
};

// Inputs that give their runtimes back when the test ends.
struct Inputs {
    std::vector<std::shared_ptr<MediaItemViewModel>> made;
    std::shared_ptr<const LayerRegistry> layers; // what their runtimes play with

    // Runs after the slots declared later in a test are destroyed, so every deck has let go of the
    // inputs first.
    ~Inputs() {
        for (auto &input : made)
            input->resetRuntime(false);
    }
    // Every input gets the shared layers, which stay null when a test never sets them.
    std::shared_ptr<MediaItemViewModel> add(std::shared_ptr<MediaItem> item) {
        made.push_back(std::make_shared<MediaItemViewModel>(std::move(item), layers));
        return made.back();
    }
    std::shared_ptr<MediaItemViewModel> file(const std::filesystem::path &path) {
        return add(MediaItem::fromFile(path.string()));
    }
};

// The cases pin the conversion: 1.2345 s gives 1234 and -0.0019 s gives -1, so fractions are cut
// toward zero; NaN, both infinities and 1e17 s (1e20 ms, past the int64 limit of about 9.22e18)
// give 0, while 9.2e15 s, 9.2e18 ms, still fits.
TEST(PlayerSlotTest, WholeMillisecondsOfBrokenTimesAreZero) {
    struct Case {
        double seconds;
        std::int64_t ms;
    };
    const Case cases[] = {{1.2345, 1234},
                          {-0.0019, -1},
                          {std::nan(""), 0},
                          {INFINITY, 0},
                          {-INFINITY, 0},
                          {1e17, 0}, // does not fit in 64 bits as ms
                          {9.2e15, 9'200'000'000'000'000'000}};
    for (const auto &c : cases)
        EXPECT_EQ(wholeMs(c.seconds), c.ms) << c.seconds;
}

// One slot loads the four inputs in turn, each replacing the last. Only the file clip can seek, so
// only it reports a deck playing state, false because load was asked not to play; the others
// report none.
TEST(PlayerSlotTest, TextsOnLoadFollowTheKindOfInput) {
    test::FakeProviders providers;
    CardSources::addImageLayers(*providers.layers);
    test::TempDir dir;
    Inputs inputs;
    inputs.layers = providers.layers;
    test::MediaMaker::VideoSpec png;
    png.codec = "png";
    auto still = test::MediaMaker::makeVideo(dir.path(), "still", png);
    struct Case {
        const char *name;
        std::shared_ptr<MediaItemViewModel> input;
        std::string position, remaining;
        bool canSeek;
    };
    const Case cases[] = {
        {"still image", inputs.file(still), "—", "IMAGEM", false},
        {"NDI source", inputs.add(MediaItem::fromNdi("Camera (PC)")), "—", "AO VIVO", false},
        {"composite", inputs.add(MediaItem::fromSolidColor("#FF112233")), "—", "COMPOSTO", false},
        {"file clip", inputs.file(test::colourClip(dir.path(), "red", 2)), "00:00", "-00:00:00", true},
    };
    PlayerSlot slot("PVW");
    EXPECT_EQ(slot.positionText(), "00:00");
    EXPECT_EQ(slot.remainingText(), "-00:00:00");
    EXPECT_FALSE(slot.isPlaying());
    EXPECT_FALSE(slot.canSeek());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        slot.load(c.input, false);
        ASSERT_TRUE(slot.composite());
        EXPECT_EQ(slot.positionText(), c.position);
        EXPECT_EQ(slot.remainingText(), c.remaining);
        EXPECT_EQ(slot.canSeek(), c.canSeek);
        EXPECT_EQ(c.input->deckUsers, 1);
        EXPECT_EQ(c.input->deckPlaying(), c.canSeek ? std::optional<bool>(false) : std::nullopt);
    }
    // After unload the file clip counts no deck user and reports no deck playing state at all,
    // since EXPECT_FALSE on the optional checks that it is empty.
    slot.unload();
    EXPECT_EQ(cases[3].input->deckUsers, 0);
    EXPECT_FALSE(cases[3].input->deckPlaying());
}

// A file that does not exist gets no renderer: the slot still holds the item, shows a fallback
// error and counts no deck use. Once the item carries its own error, the next load shows that text
// instead.
TEST(PlayerSlotTest, AnInputWithoutRendererShowsWhy) {
    Inputs inputs;
    auto missing = inputs.file("/nao/existe/clip.mp4");
    PlayerSlot slot("PVW");
    Counter changes(slot.sourceChanged);
    slot.load(missing, true);
    EXPECT_EQ(changes.count, 2) << "once from the unload, once at the end";
    EXPECT_EQ(slot.item(), missing);
    EXPECT_EQ(slot.error(), "Entrada indisponível.");
    EXPECT_FALSE(slot.canSeek());
    EXPECT_EQ(missing->deckUsers, 0);

    missing->setError("FFmpeg não conseguiu abrir o arquivo.");
    slot.load(missing, true);
    EXPECT_EQ(slot.error(), "FFmpeg não conseguiu abrir o arquivo.");
    slot.unload();
    EXPECT_FALSE(slot.error()) << "an empty deck shows no error";
}

// A clip cut short cannot be opened, while its renderer's clock runs on over nothing: the deck shows no
// running time for it, neither while it is loaded nor when it is loaded again.
TEST(PlayerSlotTest, ASourceThatFailedToOpenShowsNoRunningTime) {
    test::TempDir dir;
    Inputs inputs;
    const auto whole = test::colourClip(dir.path(), "red", 8);
    const auto cut = dir.path() / "cortado.mp4";
    std::filesystem::copy_file(whole, cut);
    // Keeps the first 2/5 of the bytes, so the file exists but its media cannot be opened.
    std::filesystem::resize_file(cut, std::filesystem::file_size(whole) * 2 / 5);
    auto input = inputs.file(cut);
    PlayerSlot slot("PVW");
    slot.load(input, true);
    auto renderer = slot.composite();
    ASSERT_TRUE(renderer);
    ASSERT_TRUE(eventually([&] { return slot.error().has_value(); }, 20));
    std::int64_t shownMost = 0;
    // Refreshes the renderer's times by hand until its own clock passes 1.5 s, keeping the most
    // the slot ever showed, which must stay 0 throughout.
    ASSERT_TRUE(eventually(
        [&] {
            renderer->updateTimes();
            shownMost = std::max(shownMost, slot.positionMs());
            return renderer->positionMs() > 1500;
        },
        20))
        << "the renderer's clock runs";
    EXPECT_EQ(shownMost, 0);
    EXPECT_EQ(slot.positionText(), "00:00");
    EXPECT_EQ(slot.remainingText(), "-00:00:00");
    slot.unload();
    slot.load(input, true);
    EXPECT_EQ(slot.positionMs(), 0);
    EXPECT_EQ(slot.positionText(), "00:00");
    slot.unload();
}

// The expected gain is the volume over 100 clamped to 0..1.5: 200 gives 1.5, -5 gives 0 and 50
// gives 0.5, while volume() keeps the number asked for.
TEST(PlayerSlotTest, VolumeBecomesTheRenderersFadeGainWithinLimits) {
    Inputs inputs;
    auto input = inputs.add(MediaItem::fromSolidColor("#FF112233"));
    PlayerSlot slot("PGM");
    slot.load(input, false);
    struct Case {
        int volume;
        float gain;
    };
    for (auto c : {Case{200, 1.5f}, Case{-5, 0.0f}, Case{50, 0.5f}}) {
        slot.setVolume(c.volume, true);
        EXPECT_FLOAT_EQ(slot.composite()->fadeGain, c.gain) << c.volume;
        EXPECT_EQ(slot.volume(), c.volume);
    }
    slot.unload();
}

// With IN at 1 s, a fresh load puts the renderer within 100 ms of 1000 ms. After a seek to 3 s, a
// reload leaves it at 3 s because it is already past IN.
TEST(PlayerSlotTest, LoadStartsAtTheInPointOnlyWhenTheRendererIsBeforeIt) {
    test::TempDir dir;
    Inputs inputs;
    auto input = inputs.file(test::colourClip(dir.path(), "red", 5));
    input->model->inPoint = 1.0;
    PlayerSlot slot("PVW");
    slot.load(input, false);
    EXPECT_FALSE(slot.isPlaying());
    auto renderer = slot.composite();
    ASSERT_TRUE(eventually([&] { return std::llabs(renderer->livePositionMs() - 1000) < 100; }, 10));

    slot.seek(3000);
    renderer->updateTimes();
    EXPECT_EQ(slot.positionMs(), 3000);
    slot.unload();
    slot.load(input, false);
    EXPECT_NEAR(double(renderer->livePositionMs()), 3000, 100) << "past IN: kept";

    // A second deck takes the renderer as it is: no seek, no loop change.
    renderer->setLoop(true);
    PlayerSlot other("PGM");
    other.load(input, false, false);
    EXPECT_EQ(input->deckUsers, 2);
    EXPECT_TRUE(renderer->loop());
    other.unload();
    slot.unload();
}

// A seek below 0 lands on 0 and one far past the end lands on durationMs; 1500 stays 1500 and
// reads as 00:01, whole seconds only.
TEST(PlayerSlotTest, SeeksAreClampedToTheClip) {
    test::TempDir dir;
    Inputs inputs;
    auto input = inputs.file(test::colourClip(dir.path(), "red", 4));
    PlayerSlot slot("PVW");
    slot.load(input, false);
    slot.composite()->updateTimes();
    // Waits until the length is known past 3 s, because the clamp case below copies durationMs
    // when its list is built.
    ASSERT_TRUE(eventually([&] {
        slot.composite()->updateTimes();
        return slot.durationMs() > 3000;
    }));
    struct Case {
        std::int64_t asked, expected;
    };
    for (auto c : {Case{-500, 0}, Case{20'000, slot.durationMs()}, Case{1500, 1500}}) {
        slot.seek(c.asked);
        EXPECT_EQ(slot.positionMs(), c.expected) << c.asked;
    }
    EXPECT_EQ(slot.positionText(), "00:01");
    slot.unload();
}

// Both inputs share one 6 s file with OUT at 1 s. On the program deck, reaching OUT ends the clip
// once and stops deck and renderer. On the preview deck the position is seen at 900 ms or later
// and afterwards under 600 ms, so it goes back and keeps playing without an ended signal.
TEST(PlayerSlotTest, OutPointEndsTheProgramDeckAndRewindsThePreviewDeck) {
    test::TempDir dir;
    Inputs inputs;
    auto path = test::colourClip(dir.path(), "red", 6);
    auto onProgram = inputs.file(path);
    auto onPreview = inputs.file(path);
    for (auto *input : {&onProgram, &onPreview})
        (*input)->model->outPoint = 1.0;

    PlayerSlot program("PGM");
    program.isProgramDeck = true;
    Counter ended(program.ended);
    program.load(onProgram, true, false);
    ASSERT_TRUE(eventually([&] { return program.isEnded(); }));
    EXPECT_EQ(ended.count, 1);
    EXPECT_TRUE(program.outReached);
    EXPECT_FALSE(program.isPlaying());
    EXPECT_FALSE(program.composite()->isPlaying());

    // Playing again starts from IN.
    program.play();
    EXPECT_FALSE(program.isEnded());
    EXPECT_TRUE(program.isPlaying());
    program.unload();

    PlayerSlot preview("PVW");
    Counter previewEnded(preview.ended);
    preview.load(onPreview, true, false);
    bool reachedOut = false;
    ASSERT_TRUE(eventually([&] {
        if (preview.positionMs() >= 900)
            reachedOut = true;
        return reachedOut && preview.positionMs() < 600;
    }));
    EXPECT_EQ(previewEnded.count, 0);
    EXPECT_TRUE(preview.isPlaying());
    preview.unload();
}

// Each pass plays a 2 s clip with a 500 ms fade-out to its end; nearEnd must fire once on the
// program deck and never on the preview deck.
TEST(PlayerSlotTest, NearEndFiresOnceOnTheProgramDeckOnly) {
    test::TempDir dir;
    Inputs inputs;
    auto path = test::colourClip(dir.path(), "red", 2);
    for (bool isProgram : {true, false}) {
        SCOPED_TRACE(isProgram ? "program" : "preview");
        auto input = inputs.file(path);
        input->model->fadeOutMs = 500;
        PlayerSlot slot(isProgram ? "PGM" : "PVW");
        slot.isProgramDeck = isProgram;
        Counter nearEnd(slot.nearEnd);
        slot.load(input, true, false);
        ASSERT_TRUE(eventually([&] { return slot.isEnded(); }));
        EXPECT_EQ(nearEnd.count, isProgram ? 1 : 0);
        slot.unload();
    }
}

// Unloading the last deck of an input pauses its renderer and clears the deck state and remaining
// text. If the input has since been given a new runtime, the slot instead retires the old
// renderer, emptying its layers, and the new one keeps its own.
TEST(PlayerSlotTest, TheLastDeckPausesTheRendererOrRetiresAReplacedOne) {
    test::TempDir dir;
    Inputs inputs;
    auto input = inputs.file(test::colourClip(dir.path(), "red", 4));
    PlayerSlot slot("PGM");
    slot.load(input, true);
    EXPECT_EQ(input->deckPlaying(), true);
    auto first = slot.composite();
    slot.unload();
    EXPECT_FALSE(first->isPlaying());
    EXPECT_FALSE(input->deckPlaying());
    EXPECT_EQ(input->remainingText(), "");

    // The input gets a new renderer while the deck holds the old one: the deck retires it on leaving.
    slot.load(input, true);
    input->resetRuntime(true);
    ASSERT_NE(input->runtime(), first);
    EXPECT_FALSE(first->layers().empty()) << "still on air";
    slot.unload();
    EXPECT_TRUE(first->layers().empty()) << "retired";
    EXPECT_FALSE(input->runtime()->layers().empty());
}

} // namespace
} // namespace dorv
