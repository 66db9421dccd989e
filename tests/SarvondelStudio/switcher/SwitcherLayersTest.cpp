/*
 * Tests SwitcherLayers, which turns a SwitcherFrameState snapshot into ordered LayerInput lists
 * for the program and preview pictures, plus layer groups in grid mode, and the fade helpers
 * fadeStep, fadeLength and blackAt. Renderers builds renderers of colour layers. Names turns a
 * produced list back into a short string by matching each input's frame against the wait screen's
 * frame and every renderer layer's compositor frame, so expectations read as "W P0 P1". Each test
 * fills a fresh state, calls one builder into empty vectors and compares the names, gains, blends,
 * mixes and group spans.
 */
#include "SarvondelStudio/switcher/SwitcherLayers.h"

#include "../render/LayerSourceFakes.h"
#include "../render/TestRenderers.h"
#include "DorvCore/model/MediaItem.h"
#include "SarvondelStudio/render/CompositeRenderer.h"
#include "SarvondelStudio/render/LayerRuntime.h"
#include "SarvondelStudio/render/LayerStatus.h"
#include "SarvondelStudio/render/LayerVideoSource.h"
#include "core/MediaMaker.h"
#include "core/TempDir.h"

#include <gtest/gtest.h>

namespace dorv {
namespace {

using test::makeLayer;

// Renderers made of colour layers (each draws its own static slot) that retire when the test ends.
struct Renderers : test::TestRenderers {
    // All layers get the same colour source; Names tells them apart by their frame slots, not by
    // colour.
    std::shared_ptr<CompositeRenderer> colours(int count) {
        std::vector<std::shared_ptr<CompositeLayer>> layers;
        for (int i = 0; i < count; ++i)
            layers.push_back(makeLayer(LayerSourceKind::color, "#FF0000FF"));
        return make(std::move(layers));
    }
};

// Names compares each produced input's frame pointer with this slot to learn which renderer layer
// it came from.
std::shared_ptr<FrameSlot> slotOf(const CompositeRenderer &renderer, std::size_t layer) {
    return renderer.layers()[layer]->compositorFrame();
}

// The drawn layers named by what they show: "W" the wait screen, "P0" layer 0 of the program renderer...
struct Names {
    std::shared_ptr<const LayerInput> wait;
    std::vector<std::pair<std::string, std::shared_ptr<CompositeRenderer>>> renderers;

    // Gives each input W, a renderer prefix plus layer index, or ? when no frame matches, joined
    // by spaces. If two renderers matched, the later one in `renderers` would win, since the loop
    // keeps overwriting the name.
    std::string of(const std::vector<LayerInput> &layers) const {
        std::string text;
        for (const auto &input : layers) {
            std::string name = "?";
            if (wait && input.frame == wait->frame)
                name = "W";
            for (const auto &[prefix, renderer] : renderers)
                for (std::size_t i = 0; i < renderer->layers().size(); ++i)
                    if (input.frame == slotOf(*renderer, i))
                        name = prefix + std::to_string(i);
            text += (text.empty() ? "" : " ") + name;
        }
        return text;
    }
};

// The wait screen is only a fresh frame slot: Names tells it apart by pointer, so nothing needs to
// be written into it.
std::shared_ptr<const LayerInput> waitScreen() {
    auto input = std::make_shared<LayerInput>();
    input->frame = std::make_shared<FrameSlot>();
    return input;
}

// The expected levels match 3t² − 2t³ of t = elapsed / ms clamped to 0..1. For 125 of 500, t =
// 0.25 gives 0.1875 − 0.03125 = 0.15625, so up rounds to 16 and down to 84. -20 and 900 clamp, a
// length of 0 counts as done, and fadeLength never returns under 16 ms.
TEST(SwitcherLayersTest, FadeStepsEaseAndRoundTheDeckVolumes) {
    struct Case {
        double elapsed;
        std::int64_t ms;
        double level;
        int up, down;
    };
    const Case cases[] = {
        {0, 500, 0, 0, 100},   {250, 500, 0.5, 50, 50}, {125, 500, 0.15625, 16, 84}, {500, 500, 1, 100, 0},
        {900, 500, 1, 100, 0}, {-20, 500, 0, 0, 100},   {10, 0, 1, 100, 0}, // no length: done
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.elapsed << " of " << c.ms);
        FadeStep step = fadeStep(c.elapsed, c.ms);
        EXPECT_NEAR(step.level, c.level, 1e-9);
        EXPECT_EQ(step.up, c.up);
        EXPECT_EQ(step.down, c.down);
    }
    EXPECT_EQ(fadeLength(0), 16);
    EXPECT_EQ(fadeLength(16), 16);
    EXPECT_EQ(fadeLength(17), 17);
}

// The third FadeCurve flag marks a dissolve, which leaves black unchanged. With it off, the fourth
// flag sets the direction: true goes from 0 before the start to 1 after start + length, false goes
// from 1 at the start to 0 at the end.
TEST(SwitcherLayersTest, BlackLevelFollowsTheCurveOfAFadeButNotOfADissolve) {
    SwitcherFrameState state;
    state.black = 0.3;
    EXPECT_DOUBLE_EQ(state.blackAt(1000), 0.3);
    state.curve = FadeCurve{1000, 500, true, false};
    EXPECT_DOUBLE_EQ(state.blackAt(1250), 0.3) << "a dissolve leaves the black level alone";
    state.curve = FadeCurve{1000, 500, false, true};
    EXPECT_DOUBLE_EQ(state.blackAt(900), 0.0);
    EXPECT_DOUBLE_EQ(state.blackAt(1250), 0.5);
    EXPECT_DOUBLE_EQ(state.blackAt(1600), 1.0);
    state.curve = FadeCurve{1000, 500, false, false};
    EXPECT_DOUBLE_EQ(state.blackAt(1000), 1.0);
    EXPECT_DOUBLE_EQ(state.blackAt(1500), 0.0);
}

// A program renderer of two layers and an outgoing one of one layer are seen at now = 10 000 ms in
// six states. programLayers returns 0 in every case, and every main input has gain 1 and alpha
// blend.
TEST(SwitcherLayersTest, ProgramPictureInEveryState) {
    test::FakeProviders providers;
    Renderers renderers;
    auto program = renderers.colours(2);
    auto outgoing = renderers.colours(1);
    auto wait = waitScreen();
    Names names{wait, {{"P", program}, {"O", outgoing}}};

    struct Case {
        const char *name;
        std::function<void(SwitcherFrameState &)> set;
        std::string main, incoming;
        double mix;
    };
    const double now = 10'000;
    const Case cases[] = {
        {"idle", [](SwitcherFrameState &s) { s.programIdle = true; }, "W", "", 0},
        {"idle without wait screen",
         [](SwitcherFrameState &s) {
             s.programIdle = true;
             s.waitScreen = nullptr;
         },
         "", "", 0},
        {"on air", [](SwitcherFrameState &) {}, "P0 P1", "", 0},
        {"dissolve between inputs",
         [&](SwitcherFrameState &s) {
             // Started 250 ms ago with a 500 ms length, so the expected mix is 0.5.
             s.dissolving = true;
             s.outgoing = outgoing;
             s.curve = FadeCurve{now - 250, 500, true, false};
         },
         "O0", "P0 P1", 0.5},
        {"dissolve from idle",
         [&](SwitcherFrameState &s) {
             s.dissolving = true;
             s.outgoingIdle = true;
             // Starting exactly now still gives a mix of 0.001, not 0.
             s.curve = FadeCurve{now, 500, true, false};
         },
         "W", "P0 P1", 0.001},
        {"dissolve to idle",
         [&](SwitcherFrameState &s) {
             // To idle, the current program stays in the main list and the wait screen comes in;
             // at 500 of 500 ms the mix is 1.
             s.dissolving = true;
             s.dissolveToIdle = true;
             s.outgoing = program;
             s.curve = FadeCurve{now - 500, 500, true, false};
         },
         "P0 P1", "W", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SwitcherFrameState state;
        state.program = program;
        state.waitScreen = wait;
        c.set(state);
        std::vector<LayerInput> main, incoming;
        EXPECT_DOUBLE_EQ(SwitcherLayers::programLayers(state, main, now), 0.0);
        double mix = SwitcherLayers::incomingLayers(state, incoming, now);
        EXPECT_EQ(names.of(main), c.main);
        EXPECT_EQ(names.of(incoming), c.incoming);
        EXPECT_NEAR(mix, c.mix, 1e-9);
        for (const auto &input : main) {
            EXPECT_EQ(input.gain, 1.0);
            EXPECT_EQ(input.blend, BlendMode::alpha);
        }
    }
}

// A renderer without a picture, whether an audio layer or a file whose media turns out to have no
// video, gives only the wait screen on program, while preview still lists its layer.
TEST(SwitcherLayersTest, AudioOnlyRendererLiesOverTheWaitScreenOnProgramOnly) {
    test::FakeProviders providers;
    test::TempDir dir;
    auto tone = test::MediaMaker::makeSine(dir.path(), "tone", 1000, 1);
    Renderers renderers;
    auto audio = renderers.make({makeLayer(LayerSourceKind::audio, tone.string(), true)});
    // A file layer whose media turns out to have no picture.
    auto silentFile = renderers.make({makeLayer(LayerSourceKind::file, tone.string(), true)});
    silentFile->start();
    // Whether the file has video is only known once its decoder has opened it, so the test waits
    // for that before building any lists.
    ASSERT_TRUE(test::waitFor(
        [&] {
            auto source = silentFile->layers()[0]->decoder();
            return source && !source->hasVideoStream();
        },
        10));
    auto wait = waitScreen();
    for (const auto &renderer : {audio, silentFile}) {
        Names names{wait, {{"P", renderer}}};
        SwitcherFrameState state;
        state.program = renderer;
        state.preview = renderer;
        state.waitScreen = wait;
        std::vector<LayerInput> program, preview;
        SwitcherLayers::programLayers(state, program, 0);
        SwitcherLayers::previewLayers(state, preview);
        EXPECT_EQ(names.of(program), "W");
        EXPECT_EQ(names.of(preview), "P0");
    }
}

// The overlay at opacity 0 is left out. The one at 0.5 adds its two layers after the program's,
// each with gain 0.5, and in a dissolve from idle both the outgoing and the incoming lists end
// with them.
TEST(SwitcherLayersTest, OverlaysDrawAtTheirOpacityOnTopOfBothDissolveLists) {
    test::FakeProviders providers;
    Renderers renderers;
    auto program = renderers.colours(1);
    auto shown = std::make_shared<OverlayState>();
    shown->renderer = renderers.colours(2);
    shown->opacityValue.setWrapped(0.5);
    auto hidden = std::make_shared<OverlayState>();
    hidden->renderer = renderers.colours(1);
    hidden->opacityValue.setWrapped(0);
    // Neither Names nor the state has a wait screen, so the outgoing list from idle holds only
    // overlay layers.
    Names names{nullptr, {{"P", program}, {"S", shown->renderer}, {"H", hidden->renderer}}};

    SwitcherFrameState state;
    state.program = program;
    state.overlays = std::make_shared<const OverlayList>(OverlayList{hidden, shown});
    std::vector<LayerInput> main;
    SwitcherLayers::programLayers(state, main, 0);
    EXPECT_EQ(names.of(main), "P0 S0 S1");
    EXPECT_EQ(main[1].gain, 0.5);
    EXPECT_EQ(main[2].gain, 0.5);

    state.dissolving = true;
    state.outgoingIdle = true;
    std::vector<LayerInput> outgoingList, incoming;
    SwitcherLayers::programLayers(state, outgoingList, 0);
    SwitcherLayers::incomingLayers(state, incoming, 0);
    EXPECT_EQ(names.of(outgoingList), "S0 S1");
    EXPECT_EQ(names.of(incoming), "P0 S0 S1");
}

// A grid frame at now = 50 000 holds B fading over A half way, C cut over A and a silent A, with
// master 0.25, a full overlay and black 0.2. Expected groups: the fade (A at 0, B at 1..2, mix
// 0.5, opacity 0.8 from gain, add blend also on the layers), the cut with only C0, a dim of 1 −
// 0.25 = 0.75, and the overlay's unnamed layer at 4.
TEST(SwitcherLayersTest, GridFramesBecomeGroups) {
    test::FakeProviders providers;
    Renderers renderers;
    auto a = renderers.colours(1), b = renderers.colours(2), c = renderers.colours(1);
    Names names{nullptr, {{"A", a}, {"B", b}, {"C", c}}};
    const double now = 50'000;

    CompositionFrameLayer fading; // B fades in over A, half way
    fading.current = b;
    fading.outgoing = a;
    fading.fadeStartMs = now - 250;
    fading.fadeMs = 500;
    fading.gain = 0.8;
    fading.blend = BlendMode::add;
    CompositionFrameLayer cut; // no fade: the outgoing clip is never drawn
    cut.current = c;
    cut.outgoing = a;
    cut.fadeMs = 0;
    CompositionFrameLayer silent; // gain 0: nothing
    silent.current = a;
    silent.gain = 0;

    auto frame = std::make_shared<CompositionFrame>();
    frame->master = 0.25;
    frame->layers = {fading, cut, silent};
    auto overlay = std::make_shared<OverlayState>();
    overlay->renderer = renderers.colours(1);
    overlay->opacityValue.setWrapped(1);

    SwitcherFrameState state;
    state.composition = frame;
    state.overlays = std::make_shared<const OverlayList>(OverlayList{overlay});
    state.black = 0.2;
    std::vector<LayerInput> layers;
    std::vector<LayerGroup> groups;
    auto black = SwitcherLayers::programGroups(state, layers, groups, now);
    ASSERT_TRUE(black);
    EXPECT_DOUBLE_EQ(*black, 0.2);
    EXPECT_EQ(names.of(layers), "A0 B0 B1 C0 ?");
    ASSERT_EQ(groups.size(), 4u);
    EXPECT_EQ(groups[0].kind, LayerGroupKind::layers);
    EXPECT_EQ(std::tuple(groups[0].start, groups[0].count, groups[0].inStart, groups[0].inCount),
              std::tuple(0, 1, 1, 2));
    EXPECT_NEAR(groups[0].mix, 0.5, 1e-9);
    EXPECT_DOUBLE_EQ(groups[0].opacity, 0.8);
    EXPECT_EQ(groups[0].blend, BlendMode::add);
    EXPECT_EQ(layers[1].blend, BlendMode::add);
    EXPECT_EQ(std::tuple(groups[1].start, groups[1].count, groups[1].inCount), std::tuple(3, 1, 0));
    EXPECT_EQ(groups[2].kind, LayerGroupKind::dim);
    EXPECT_DOUBLE_EQ(groups[2].opacity, 0.75);
    EXPECT_EQ(std::tuple(groups[3].start, groups[3].count), std::tuple(4, 1));

    // Master 1 adds no dim group. Master -0.5 adds one at opacity 1 rather than 1 − (−0.5) = 1.5,
    // so the dim opacity is held to 1.
    for (double master : {1.0, -0.5}) {
        frame->master = master;
        layers.clear();
        groups.clear();
        SwitcherLayers::programGroups(state, layers, groups, now);
        int dims = 0;
        for (const auto &group : groups)
            if (group.kind == LayerGroupKind::dim) {
                ++dims;
                EXPECT_DOUBLE_EQ(group.opacity, 1.0);
            }
        EXPECT_EQ(dims, master < 1 ? 1 : 0) << master;
    }

    state.composition = nullptr;
    // Without a composition, programGroups gives an empty result.
    EXPECT_FALSE(SwitcherLayers::programGroups(state, layers, groups, now));
}

// Outside grid mode previewGroups gives nothing and previewLayers shows the deck. In grid mode the
// preview shows only the cue, placed by cueGeometry without auto-fit, or nothing. With a whole
// column set, the zero-gain layer is dropped and the shown renderer's two layers become one group
// with its 0.6 gain as opacity.
TEST(SwitcherLayersTest, PreviewShowsTheCueOrTheWholeColumnInGridMode) {
    test::FakeProviders providers;
    Renderers renderers;
    auto cue = renderers.colours(1), deck = renderers.colours(1), column = renderers.colours(2);
    Names names{nullptr, {{"Q", cue}, {"D", deck}, {"K", column}}};

    SwitcherFrameState state;
    state.preview = deck;
    std::vector<LayerInput> layers;
    std::vector<LayerGroup> groups;
    EXPECT_FALSE(SwitcherLayers::previewGroups(state, layers, groups));
    SwitcherLayers::previewLayers(state, layers);
    EXPECT_EQ(names.of(layers), "D0");

    state.composition = std::make_shared<CompositionFrame>();
    layers.clear();
    SwitcherLayers::previewLayers(state, layers);
    EXPECT_EQ(names.of(layers), "") << "grid mode without a cue shows nothing";

    state.cue = cue;
    state.cueGeometry = InputGeometry(10, 20, 300, 200, 0.1, 0, 0, 0);
    layers.clear();
    SwitcherLayers::previewLayers(state, layers);
    ASSERT_EQ(names.of(layers), "Q0");
    EXPECT_EQ(layers[0].layer.x, 10);
    EXPECT_EQ(layers[0].layer.width, 300);
    EXPECT_DOUBLE_EQ(layers[0].layer.cropLeft, 0.1);
    EXPECT_FALSE(layers[0].autoFit);

    CompositionFrameLayer shown;
    shown.current = column;
    shown.gain = 0.6;
    CompositionFrameLayer hidden;
    hidden.current = cue;
    hidden.gain = 0;
    state.wholeColumn = std::make_shared<const WholeColumnLayers>(WholeColumnLayers{hidden, shown});
    layers.clear();
    auto result = SwitcherLayers::previewGroups(state, layers, groups);
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, 0.0);
    EXPECT_EQ(names.of(layers), "K0 K1");
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(std::tuple(groups[0].start, groups[0].count), std::tuple(0, 2));
    EXPECT_DOUBLE_EQ(groups[0].opacity, 0.6);
}

} // namespace
} // namespace dorv
