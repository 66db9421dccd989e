/*
 * Tests CompositeRenderer, which turns a composite MediaItem's layers into LayerRuntime objects.
 * It is built with CompositeRenderer::make, optionally with a LayerRegistry such as fakes.layers,
 * or with InputRuntimes::create for real files. The tests cover how the timing layer is chosen,
 * time ticks driven by UiClock, ends handled on the main loop, loop and gain settings reaching the
 * layers, edits to the layer stack, and how each source kind is built. Every renderer is finished
 * with retire()(): retire() empties the stack at once and returns a disposer, and calling that
 * disposer stops the decoder threads and disposes the sources. Mixer pulls sound on its own
 * thread, and RealMedia writes its media files once per suite.
 */
#include "SarvondelStudio/render/CompositeRenderer.h"

#include "DorvCore/model/CompositeCanvas.h"
#include "DorvCore/model/MediaItem.h"
#include "LayerSourceFakes.h"
#include "RenderTestSupport.h"
#include "SarvondelStudio/cards/CardSources.h"
#include "SarvondelStudio/render/ClipAudioDecoder.h"
#include "SarvondelStudio/render/LayerRegistry.h"
#include "SarvondelStudio/render/LayerRuntime.h"
#include "SarvondelStudio/render/LayerVideoDecoder.h"
#include "SarvondelStudio/render/LiveSources.h"
#include "core/MediaMaker.h"
#include "core/TempDir.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fstream>

namespace dorv {
namespace {

using test::makeLayer;

// Wraps the layers in a composite item. The default name "Show" is the owner name that the slate
// and registry tests expect.
std::shared_ptr<MediaItem> composite(std::vector<std::shared_ptr<CompositeLayer>> layers, std::string name = "Show") {
    auto item = MediaItem::fromComposite(name);
    item->layers = std::move(layers);
    return item;
}

// Names of this process's threads that play layers ("Layer …" pictures, "Audio …" sounds).
int playerThreads() {
    // Returns -1 when /proc/self/task cannot be opened. Otherwise it counts the threads whose comm
    // name starts with "Layer " or "Audio ".
    int count = 0;
    DIR *dir = opendir("/proc/self/task");
    if (!dir)
        return -1;
    while (dirent *entry = readdir(dir)) {
        // Skips the "." and ".." entries.
        if (entry->d_name[0] == '.')
            continue;
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string name;
        std::getline(comm, name);
        if (name.starts_with("Layer ") || name.starts_with("Audio "))
            ++count;
    }
    closedir(dir);
    return count;
}

// Counts the emissions of a signal. The destructor cancels the token, so the lambda that captures
// this cannot run once the Counter is gone.
struct Counter {
    int count = 0;
    SignalToken token;
    explicit Counter(Signal<> &signal) : token(signal.add([this] { ++count; })) {}
    ~Counter() { token.cancel(); }
};

// MARK: timing layer

TEST(CompositeRendererTest, PicksTheTimingLayerByRule) {
    using K = LayerSourceKind;
    struct Shape {
        K kind;
        bool audioOn;
    };
    struct Case {
        std::string name;
        std::vector<Shape> layers;
        int expected; // index, -1 for none
    };
    // The cases pin the order of preference. A file or audio layer with audio on comes first, the
    // first such layer winning; next a file layer driven by its picture; then an audio layer with
    // audio off. Color, text, image and capture layers alone give no timing layer.
    const Case cases[] = {
        {"stills only", {{K::color, false}, {K::text, false}, {K::image, false}}, -1},
        {"file with audio on first", {{K::file, true}, {K::file, true}}, 0},
        {"audio on beats a file with audio off", {{K::file, false}, {K::audio, true}}, 1},
        {"file with audio off drives by its picture", {{K::color, false}, {K::file, false}}, 1},
        {"picture rule before the audio-only rule", {{K::audio, false}, {K::file, false}}, 1},
        {"audio layer with audio off as last resort", {{K::capture, false}, {K::audio, false}}, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::shared_ptr<CompositeLayer>> layers;
        for (const auto &s : c.layers)
            layers.push_back(makeLayer(s.kind, s.kind == K::color ? "#FF00FF00" : "/nao/existe.mov", s.audioOn));
        auto renderer = CompositeRenderer::make(composite(layers));
        if (c.expected < 0)
            EXPECT_EQ(renderer->timing(), nullptr);
        else
            EXPECT_EQ(renderer->timing(), renderer->layers()[std::size_t(c.expected)]);
        // retire() returns the disposer, which is called at once.
        renderer->retire()();
    }
}

TEST(CompositeRendererTest, WithoutTimingLayerTimesStayZero) {
    auto renderer = CompositeRenderer::make(composite({makeLayer(LayerSourceKind::color, "red")}));
    Counter ticks(renderer->timesChanged);
    // updateTimes emits timesChanged even with no timing layer, and both times stay at zero.
    renderer->updateTimes();
    EXPECT_EQ(ticks.count, 1);
    EXPECT_EQ(renderer->positionMs(), 0);
    EXPECT_EQ(renderer->durationMs(), 0);
    renderer->retire()();
}

TEST(CompositeRendererTest, TicksAtHalfTheUiClockFromStartUntilRetired) {
    auto renderer = CompositeRenderer::make(composite({makeLayer(LayerSourceKind::color, "red")}));
    Counter ticks(renderer->timesChanged);
    UiClock::shared().tick();
    UiClock::shared().tick();
    // Ticks before start are ignored. Calling start twice must not subscribe twice, and four ticks
    // must give two emissions, one for every second tick.
    EXPECT_EQ(ticks.count, 0); // not started
    renderer->start();
    renderer->start();
    for (int i = 0; i < 4; ++i)
        UiClock::shared().tick();
    EXPECT_EQ(ticks.count, 2);
    renderer->retire()();
    // After retire, UiClock ticks no longer reach the renderer.
    UiClock::shared().tick();
    UiClock::shared().tick();
    EXPECT_EQ(ticks.count, 2);
}

TEST(CompositeRendererTest, TimesTickCopiesTheSoundsErrorToASilentLayer) {
    auto renderer = CompositeRenderer::make(composite({makeLayer(LayerSourceKind::audio, "/nao/existe.wav", true)}));
    auto layer = renderer->timing();
    ASSERT_NE(layer, nullptr);
    renderer->start();
    // The missing file's error arrives asynchronously, so the test polls for up to 5 s.
    ASSERT_TRUE(test::waitFor([&] { return layer->audio()->error().has_value(); }, 5));
    renderer->pause(); // the sound's own clock stops, so the tick and a live read agree exactly
    Counter ticks(renderer->timesChanged);
    renderer->updateTimes();
    EXPECT_EQ(ticks.count, 1);
    // The tick copies the sound's error onto the layer.
    EXPECT_EQ(layer->error(), layer->audio()->error());
    EXPECT_EQ(renderer->positionMs(), renderer->livePositionMs());
    renderer->retire()();
}

// MARK: end of the input

TEST(CompositeRendererTest, VideoEndWaitsForTheSoundWhenThereIsSound) {
    auto renderer = CompositeRenderer::make(composite({makeLayer(LayerSourceKind::file, "/nao/existe.mov", true)}));
    Counter ended(renderer->ended);
    auto layer = renderer->timing();
    ASSERT_NE(layer, nullptr);
    ASSERT_TRUE(layer->audio()->hasAudio()); // not yet proven otherwise

    // The video's end alone does not end the input, because the layer has sound.
    layer->decoder()->ended().emit();
    EXPECT_EQ(ended.count, 0);

    layer->audio()->ended().emit(); // as from the decoder's background thread
    EXPECT_EQ(ended.count, 0);      // handled on the main loop
    test::drainMain();
    EXPECT_EQ(ended.count, 1);
    EXPECT_TRUE(renderer->endedRaised);
    EXPECT_FALSE(renderer->isPlaying());

    // Once endedRaised is set, further ends from either source change nothing.
    layer->audio()->ended().emit();
    layer->decoder()->ended().emit();
    test::drainMain();
    EXPECT_EQ(ended.count, 1);
    renderer->retire()();
}

TEST(CompositeRendererTest, EndsOfOtherLayersAreIgnored) {
    auto renderer = CompositeRenderer::make(composite(
        {makeLayer(LayerSourceKind::file, "/a.mov", true), makeLayer(LayerSourceKind::file, "/b.mov", true)}));
    Counter ended(renderer->ended);
    auto other = renderer->layers()[1];
    // Ends from a layer that is not the timing layer never end the input.
    other->audio()->ended().emit();
    other->decoder()->ended().emit();
    test::drainMain();
    EXPECT_EQ(ended.count, 0);
    renderer->retire()();
}

// Pulls a renderer's sound in 10 ms blocks as the audio mixer does, so the clip audio clock runs on
// what is consumed.
class Mixer {
public:
    // The lambda holds its own shared_ptr, so the renderer outlives the thread. The jthread asks
    // the loop to stop and joins it when the Mixer is destroyed.
    explicit Mixer(std::shared_ptr<CompositeRenderer> renderer)
        : thread_([renderer](std::stop_token stop) {
              std::vector<float> block(480 * 2);
              while (!stop.stop_requested()) {
                  // Reads every solo feed at solo gain 1.0 with no solo buffer. A 480-frame block
                  // is 10 ms at 48 kHz, matching the sleep.
                  for (auto &[sound, gain] : renderer->soloFeeds(1.0f))
                      sound->read(block.data(), 480, nullptr, 0);
                  std::this_thread::sleep_for(std::chrono::milliseconds(10));
              }
          }) {}

private:
    std::jthread thread_;
};

class RealMedia : public ::testing::Test {
protected:
    // Writes a 1.0 s clip with sound and a 0.6 s silent clip. dir_ is a raw static pointer, so it
    // has to be deleted in TearDownTestSuite.
    static void SetUpTestSuite() {
        dir_ = new test::TempDir;
        test::MediaMaker::VideoSpec clip;
        clip.seconds = 1.0;
        clip.withAudio = true;
        withSound_ = test::MediaMaker::makeVideo(dir_->path(), "sound", clip).string();
        clip.withAudio = false;
        clip.seconds = 0.6;
        silent_ = test::MediaMaker::makeVideo(dir_->path(), "silent", clip).string();
    }
    static void TearDownTestSuite() { delete dir_; }
    static test::TempDir *dir_;
    static std::string withSound_, silent_;
};
test::TempDir *RealMedia::dir_ = nullptr;
std::string RealMedia::withSound_, RealMedia::silent_;

TEST_F(RealMedia, ClipWithSoundEndsOnceAndResumeRewindsToTheInPoint) {
    auto item = MediaItem::fromFile(withSound_);
    // An in point of 0.5 on the 1 s clip leaves 0.5 s to play.
    item->inPoint = 0.5;
    auto renderer = InputRuntimes::create(item);
    Counter ended(renderer->ended);
    Counter playing(renderer->playingChanged);
    Mixer mixer(renderer);
    renderer->resume();
    ASSERT_TRUE(test::waitFor([&] { return ended.count > 0; }, 6));
    EXPECT_FALSE(renderer->isPlaying());
    // playingChanged fires twice: once on resume and once at the end.
    EXPECT_EQ(playing.count, 2); // on, then off at the end
    // A predicate that is always false turns waitFor into a 0.3 s wait, during which no second end
    // may fire.
    test::waitFor([] { return false; }, 0.3);
    EXPECT_EQ(ended.count, 1);

    renderer->resume();
    EXPECT_FALSE(renderer->endedRaised);
    EXPECT_TRUE(renderer->isPlaying());
    // Resuming after the end clears endedRaised and rewinds to the in point, 500 ms, within 120
    // ms.
    EXPECT_NEAR(renderer->livePositionMs(), 500, 120);
    ASSERT_TRUE(test::waitFor([&] { return ended.count > 1; }, 6));
    EXPECT_EQ(ended.count, 2);
    renderer->retire()();
}

TEST_F(RealMedia, SilentClipEndsByItsPicture) {
    auto renderer = InputRuntimes::create(MediaItem::fromFile(silent_));
    Counter ended(renderer->ended);
    renderer->resume();
    ASSERT_TRUE(test::waitFor([&] { return ended.count > 0; }, 6));
    EXPECT_FALSE(renderer->timing()->audio()->hasAudio());
    renderer->updateTimes();
    // The clip has no sound, so the duration comes from its picture, about 600 ms.
    EXPECT_NEAR(renderer->durationMs(), 600, 50);
    renderer->retire()();
}

TEST_F(RealMedia, CreateLeavesTheInputPausedAtItsInPoint) {
    auto item = MediaItem::fromFile(withSound_);
    item->inPoint = 0.4;
    auto renderer = InputRuntimes::create(item);
    // create leaves the renderer started but paused, with trimStartMs taken from the in point: 0.4
    // s gives 400 ms.
    EXPECT_TRUE(renderer->started());
    EXPECT_FALSE(renderer->isPlaying());
    EXPECT_FALSE(renderer->endedRaised);
    EXPECT_EQ(renderer->trimStartMs, 400);
    auto layer = renderer->layers().at(0);
    EXPECT_TRUE(layer->autoFitFlag());
    auto video = layer->decoder();
    // The paused picture settles on the in point.
    ASSERT_TRUE(
        test::waitFor([&] { return video->frame()->hasFrame() && std::abs(video->positionSeconds() - 0.4) < 0.05; }, 5))
        << video->positionSeconds();
    test::waitFor([] { return false; }, 0.3); // paused: the clock must not move
    // While paused, the live position must stay within 1 ms of the in point.
    EXPECT_NEAR(renderer->livePositionMs(), 400, 1);
    EXPECT_NEAR(video->positionSeconds(), 0.4, 0.05);
    renderer->updateTimes();
    EXPECT_NEAR(renderer->durationMs(), 1000, 50);
    EXPECT_NEAR(renderer->positionMs(), 400, 1);
    EXPECT_EQ(layer->sourceWidth(), 320);
    EXPECT_EQ(layer->sourceHeight(), 240);
    renderer->retire()();
}

TEST_F(RealMedia, DisposalStopsEveryDecoderThread) {
    int before = playerThreads();
    auto renderer = InputRuntimes::create(
        composite({makeLayer(LayerSourceKind::file, withSound_, true),
                   makeLayer(LayerSourceKind::audio, withSound_, true), makeLayer(LayerSourceKind::capture, silent_)}));
    renderer->resume();
    // Waits for at least four more player threads to appear across the three layers.
    ASSERT_TRUE(test::waitFor([&] { return playerThreads() >= before + 4; }, 5));
    auto last = renderer->layers()[0];
    auto dispose = renderer->retire();
    // retire empties the stack and the snapshot and clears started at once. A layer kept by the
    // test still holds its frame until the disposer runs.
    EXPECT_TRUE(renderer->layers().empty());
    EXPECT_TRUE(renderer->snapshot().empty());
    EXPECT_FALSE(renderer->started());
    ASSERT_NE(last->compositorFrame(), nullptr); // still drawn until released
    dispose();
    // After dispose, the thread count must fall back to its earlier value within 2 s.
    EXPECT_TRUE(test::waitFor([&] { return playerThreads() <= before; }, 2)) << playerThreads() << " vs " << before;
}

// MARK: loop, gains

TEST(CompositeRendererTest, InputLoopNeverTurnsOffALayersOwnLoop) {
    auto renderer = CompositeRenderer::make(composite({makeLayer(LayerSourceKind::file, "/a.mov", true, "", true),
                                                       makeLayer(LayerSourceKind::file, "/b.mov", true, "", false),
                                                       makeLayer(LayerSourceKind::audio, "/c.wav", true, "", false)}));
    // Collects each layer's audio loop flag and checks that its video decoder, if it has one,
    // agrees.
    auto loops = [&] {
        std::vector<bool> result;
        for (auto &layer : renderer->layers()) {
            bool audioLoop = layer->audio()->loop();
            if (auto video = layer->decoder()) {
                EXPECT_EQ(video->loop(), audioLoop);
            }
            result.push_back(audioLoop);
        }
        return result;
    };
    // The first layer loops on its own. The input loop switches the other two on and off but never
    // turns the first one off.
    EXPECT_EQ(loops(), (std::vector<bool>{true, false, false}));
    renderer->setLoop(true);
    EXPECT_EQ(loops(), (std::vector<bool>{true, true, true}));
    renderer->setLoop(false);
    EXPECT_EQ(loops(), (std::vector<bool>{true, false, false}));
    renderer->retire()();
}

TEST(CompositeRendererTest, GainsSoloAndPeakFollowTheAudioSetting) {
    test::FakeProviders fakes;
    fakes.feedPeak = 0.5f;
    auto renderer = CompositeRenderer::make(
        composite({makeLayer(LayerSourceKind::file, "/a.mov", true), makeLayer(LayerSourceKind::file, "/b.mov", false),
                   makeLayer(LayerSourceKind::ndi, "Mesa (Cam 1)", true),
                   makeLayer(LayerSourceKind::ndi, "Mesa (Cam 2)", false),
                   makeLayer(LayerSourceKind::color, "blue", true)}),
        fakes.layers);
    auto &layers = renderer->layers();
    // Gain at creation: 1 for a layer with audio on, 0 for one with audio off.
    EXPECT_EQ(layers[0]->audio()->gain(), 1.0f); // creation gain
    EXPECT_EQ(layers[1]->audio()->gain(), 0.0f);
    renderer->inputGain = 0.5f;
    renderer->fadeGain = 0.4f;
    renderer->start();
    auto feedOn = fakes.receivers[0]->feed;
    auto feedOff = fakes.receivers[1]->feed;
    ASSERT_TRUE(feedOn && feedOff);
    // At start the feed's gain is the input gain times the fade gain: 0.5 × 0.4 = 0.2.
    EXPECT_FLOAT_EQ(feedOn->gain(), 0.2f); // input × fade at start
    EXPECT_EQ(feedOff->gain(), 0.0f);

    struct Case {
        float input, fade;
        bool muted, audioOn;
        float expected;
    };
    // With audioOnFlag off the gain is input × fade (0.2). With it on it is the input gain alone
    // (0.5). Muting gives 0 even with gains above 1. Layers with audio off stay at 0 throughout.
    for (const Case &c : {Case{0.5f, 0.4f, false, false, 0.2f}, Case{0.5f, 0.4f, false, true, 0.5f},
                          Case{2.0f, 1.5f, true, true, 0.0f}}) {
        renderer->inputGain = c.input;
        renderer->fadeGain = c.fade;
        renderer->muted = c.muted;
        renderer->audioOnFlag = c.audioOn;
        renderer->applyGain();
        EXPECT_FLOAT_EQ(layers[0]->audio()->gain(), c.expected);
        EXPECT_FLOAT_EQ(feedOn->gain(), c.expected);
        EXPECT_EQ(layers[1]->audio()->gain(), 0.0f);
        EXPECT_EQ(feedOff->gain(), 0.0f);
    }

    // A zero solo gain yields no feeds. A gain of 0.7 yields the two layers with audio on that
    // carry sound, in stack order, each paired with the solo gain; the color layer is not
    // included.
    EXPECT_TRUE(renderer->soloFeeds(0).empty());
    auto solo = renderer->soloFeeds(0.7f);
    ASSERT_EQ(solo.size(), 2u);
    EXPECT_EQ(solo[0].first, layers[0]->audio());
    EXPECT_EQ(solo[1].first, feedOn);
    EXPECT_EQ(solo[1].second, 0.7f);

    // The peak: loudest layer with audio on, times the input gain only.
    renderer->inputGain = 0.5f;
    renderer->muted = true;
    feedOff->level = 0.9f;
    // The feed's peak of 0.5 times the input gain of 0.5 gives 0.25. Muting does not lower it, and
    // the 0.9 level of the feed with audio off is not counted.
    EXPECT_FLOAT_EQ(renderer->audioPeak(), 0.25f);
    renderer->retire()();
}

// MARK: layer stack

TEST(CompositeRendererTest, AddingToAPausedRendererStartsOnlyTheNewLayer) {
    test::FakeProviders fakes;
    auto renderer = CompositeRenderer::make(composite({makeLayer(LayerSourceKind::capture, "fmt://gdigrab?title=a")}),
                                            fakes.layers);
    Counter stack(renderer->layersChanged);
    renderer->start();
    renderer->pause();
    // take() clears the log, so only the calls made by addLayer are compared.
    fakes.log->take();
    auto added = renderer->addLayer(makeLayer(LayerSourceKind::capture, "fmt://gdigrab?title=b"));
    // On a paused renderer, adding a layer starts only that layer and emits layersChanged once.
    EXPECT_EQ(fakes.log->take(), (std::vector<std::string>{"screen fmt://gdigrab?title=b.start"}));
    EXPECT_EQ(renderer->layers().back(), added);
    EXPECT_EQ(renderer->snapshot().size(), 2u);
    EXPECT_EQ(stack.count, 1);
    renderer->retire()();
}

TEST(CompositeRendererTest, MoveLayerClampsTheIndex) {
    auto renderer = CompositeRenderer::make(
        composite({makeLayer(LayerSourceKind::color, "red"), makeLayer(LayerSourceKind::color, "lime"),
                   makeLayer(LayerSourceKind::color, "blue")}));
    auto a = renderer->layers()[0], b = renderer->layers()[1], c = renderer->layers()[2];
    using List = std::vector<std::shared_ptr<LayerRuntime>>;
    // An index past the end moves the layer to the back, a negative index moves it to the front,
    // and a runtime that is not in the stack leaves the order unchanged.
    renderer->moveLayer(a, 99);
    EXPECT_EQ(renderer->layers(), (List{b, c, a}));
    renderer->moveLayer(a, -5);
    EXPECT_EQ(renderer->layers(), (List{a, b, c}));
    renderer->moveLayer(c, 1);
    EXPECT_EQ(renderer->layers(), (List{a, c, b}));
    EXPECT_EQ(renderer->snapshot(), renderer->layers());
    auto stranger = std::make_shared<LayerRuntime>(makeLayer(LayerSourceKind::color, "red"));
    renderer->moveLayer(stranger, 0);
    EXPECT_EQ(renderer->layers(), (List{a, c, b}));
    renderer->retire()();
}

TEST(CompositeRendererTest, RemovingTheOnlyTimedLayerLeavesNoTiming) {
    auto renderer = CompositeRenderer::make(
        composite({makeLayer(LayerSourceKind::color, "red"), makeLayer(LayerSourceKind::file, "/a.mov", true)}));
    Counter timing(renderer->timingChanged);
    auto file = renderer->layers()[1];
    ASSERT_EQ(renderer->timing(), file);
    renderer->removeLayer(file);
    // Removing the timing layer retires it, so its audio becomes null, and emits timingChanged
    // once.
    EXPECT_EQ(renderer->timing(), nullptr);
    EXPECT_EQ(timing.count, 1);
    EXPECT_EQ(file->audio(), nullptr); // retired
    EXPECT_EQ(renderer->layers().size(), 1u);

    auto added = renderer->addLayer(makeLayer(LayerSourceKind::audio, "/b.wav", false));
    // An audio layer becomes the timing layer even with its audio off.
    EXPECT_EQ(renderer->timing(), added);
    EXPECT_EQ(timing.count, 2);
    // replaceLayer builds a new runtime in the same slot, and that runtime stays the timing layer.
    auto replaced = renderer->replaceLayer(added);
    EXPECT_NE(replaced, added);
    EXPECT_EQ(renderer->layers()[1], replaced);
    EXPECT_EQ(renderer->timing(), replaced);
    renderer->retire()();
}

// MARK: construction of each kind

TEST(CompositeRendererTest, SlateReplacesEveryKindAndIsNamedAfterTheInput) {
    test::FakeProviders fakes;
    using K = LayerSourceKind;
    struct Case {
        K kind;
        std::string layerName;
        std::string expectedName;
    };
    // The slate is named after the input alone when the layer name is empty or equal to the input
    // name, and "Show · name" otherwise.
    const Case cases[] = {
        {K::file, "", "Show"},
        {K::capture, "Show", "Show"},
        {K::ndi, "Cam 2", "Show · Cam 2"},
        {K::image, "Logo", "Show · Logo"},
        {K::audio, "", "Show"},
        {K::color, "", "Show"},
    };
    auto canvas = CompositeCanvas::current();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expectedName);
        fakes.slates.clear();
        auto renderer = CompositeRenderer::make(
            composite({makeLayer(c.kind, "slate://copying/abc", true, c.layerName)}), fakes.layers);
        auto layer = renderer->layers()[0];
        // A slate layer gets no decoder, audio or ndi source. Its static frame is drawn at the
        // canvas size and it has no error.
        EXPECT_EQ(layer->decoder(), nullptr);
        EXPECT_EQ(layer->audio(), nullptr);
        EXPECT_EQ(layer->ndi(), nullptr);
        ASSERT_EQ(fakes.slates.size(), 1u);
        EXPECT_EQ(fakes.slates[0], std::make_pair(std::string("slate://copying/abc"), c.expectedName));
        EXPECT_EQ(layer->compositorFrame(), layer->staticFrame());
        EXPECT_TRUE(layer->compositorFrame()->hasFrame());
        EXPECT_EQ(layer->sourceWidth(), canvas.width);
        EXPECT_EQ(layer->sourceHeight(), canvas.height);
        EXPECT_FALSE(layer->error());
        renderer->retire()();
    }
}

TEST(CompositeRendererTest, ColourLayersParseTheirTextAndRedrawOnInvalidate) {
    struct Case {
        std::string text;
        test::Bgra pixel; // premultiplied
        bool hasAlpha;
    };
    // Pixels are BGRA and premultiplied. For example, "#80FF0000" has alpha 128 and red 255 × 128
    // / 255 = 128, which gives {0, 0, 128, 128}. Text that does not parse, and empty text, give
    // opaque black.
    const Case cases[] = {
        {"#FF0000", {0, 0, 255, 255}, false},   {"#80FF0000", {0, 0, 128, 128}, true},
        {"#FF00FF00", {0, 255, 0, 255}, false}, {"white", {255, 255, 255, 255}, false},
        {"não é cor", {0, 0, 0, 255}, false},   {"", {0, 0, 0, 255}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        auto layer = makeLayer(LayerSourceKind::color, c.text);
        auto renderer = CompositeRenderer::make(composite({layer}));
        auto runtime = renderer->layers()[0];
        auto frame = runtime->compositorFrame()->read();
        ASSERT_TRUE(frame && frame->buffer);
        EXPECT_EQ(frame->hasAlpha, c.hasAlpha);
        EXPECT_TRUE(test::near(test::pixelAt(*frame->buffer, 1, 1), c.pixel, 1));
        // Color layers report no source size.
        EXPECT_EQ(runtime->sourceWidth(), 0);

        layer->set(&LayerData::source, std::string("#400000FF"));
        // invalidate repaints the frame from the new text. Alpha 0x40 = 64 and blue 255
        // premultiplied to 64 give {64, 0, 0, 64}.
        renderer->invalidate(runtime);
        frame = runtime->compositorFrame()->read();
        EXPECT_TRUE(frame->hasAlpha);
        EXPECT_TRUE(test::near(test::pixelAt(*frame->buffer, 0, 0), {64, 0, 0, 64}, 1));
        renderer->retire()();
    }
}

TEST(CompositeRendererTest, ImageLayersShowTheFileOrSayWhyNot) {
    test::TempDir dir;
    test::MediaMaker::VideoSpec still;
    still.codec = "png";
    still.width = 48;
    still.height = 30;
    auto png = test::MediaMaker::makeVideo(dir.path(), "logo", still).string();
    auto missing = (dir.path() / "nada.png").string();
    auto layers = std::make_shared<LayerRegistry>();
    // Registers the image factory in this registry only.
    CardSources::addImageLayers(*layers);
    auto renderer = CompositeRenderer::make(
        composite({makeLayer(LayerSourceKind::image, png), makeLayer(LayerSourceKind::image, missing)}), layers);
    auto shown = renderer->layers()[0];
    EXPECT_FALSE(shown->error());
    EXPECT_EQ(shown->sourceWidth(), 48);
    EXPECT_EQ(shown->sourceHeight(), 30);
    ASSERT_NE(shown->compositorFrame(), nullptr);
    EXPECT_EQ(shown->compositorFrame()->width(), 48);
    auto broken = renderer->layers()[1];
    // A file that cannot be opened leaves the layer with an error and no frame, and image layers
    // never become the timing layer.
    EXPECT_EQ(broken->error(), "Não foi possível abrir a imagem: " + missing);
    EXPECT_EQ(broken->compositorFrame(), nullptr);
    EXPECT_EQ(renderer->timing(), nullptr);
    renderer->retire()();
}

TEST(CompositeRendererTest, NdiLayersNeedTheRuntime) {
    // The default registry has no ndi support, so the layer gets the runtime error and no
    // receiver.
    auto plain = CompositeRenderer::make(composite({makeLayer(LayerSourceKind::ndi, "Mesa (Cam 1)", true)}));
    EXPECT_EQ(plain->layers()[0]->error(), "Instale o NDI Runtime (https://ndi.video/tools) para usar fontes NDI.");
    EXPECT_EQ(plain->layers()[0]->ndi(), nullptr);
    plain->retire()();

    test::FakeProviders fakes;
    fakes.ndiAvailable = false;
    // With ndiAvailable false the same error appears and no receiver is built. When the receiver's
    // construction throws, its message becomes the layer error.
    auto missing =
        CompositeRenderer::make(composite({makeLayer(LayerSourceKind::ndi, "Mesa (Cam 1)", true)}), fakes.layers);
    EXPECT_EQ(missing->layers()[0]->error(), "Instale o NDI Runtime (https://ndi.video/tools) para usar fontes NDI.");
    EXPECT_TRUE(fakes.receivers.empty());
    missing->retire()();

    fakes.ndiAvailable = true;
    fakes.ndiThrows = "Não foi possível criar o receptor NDI.";
    auto failing =
        CompositeRenderer::make(composite({makeLayer(LayerSourceKind::ndi, "Mesa (Cam 1)", true)}), fakes.layers);
    EXPECT_EQ(failing->layers()[0]->error(), "Não foi possível criar o receptor NDI.");
    failing->retire()();
}

TEST(CompositeRendererTest, NdiLayersFollowTheirReceiver) {
    test::FakeProviders fakes;
    auto renderer =
        CompositeRenderer::make(composite({makeLayer(LayerSourceKind::ndi, "Mesa (Cam 1)", true)}), fakes.layers);
    auto layer = renderer->layers()[0];
    ASSERT_EQ(fakes.receivers.size(), 1u);
    auto receiver = fakes.receivers[0];
    // The receiver is asked for audio because the layer's audio is on. Its status starts as a
    // searching message, and make does not start it.
    EXPECT_TRUE(receiver->receiveAudio);
    EXPECT_EQ(layer->ndi(), receiver);
    EXPECT_EQ(layer->error(), "Procurando “Mesa (Cam 1)” na rede…");
    EXPECT_EQ(layer->compositorFrame(), receiver->slot);
    EXPECT_TRUE(fakes.log->take().empty()); // not started while building

    receiver->rate = 59.94;
    // The size signal, together with the receiver's rate, sets the layer's size and fps. A status
    // of nullopt clears the error, and a string sets it.
    receiver->sizeSignal.emit(1280, 720);
    EXPECT_EQ(layer->sourceWidth(), 1280);
    EXPECT_EQ(layer->sourceHeight(), 720);
    EXPECT_EQ(layer->sourceFps(), 59.94);
    receiver->statusSignal.emit(std::nullopt);
    EXPECT_FALSE(layer->error());
    receiver->statusSignal.emit(std::string("Fonte NDI perdida"));
    EXPECT_EQ(layer->error(), "Fonte NDI perdida");

    auto dispose = renderer->retire();
    // After retire, the receiver's status no longer reaches the layer. The disposer disposes the
    // receiver once.
    receiver->statusSignal.emit(std::string("depois"));
    EXPECT_EQ(layer->error(), "Fonte NDI perdida");
    dispose();
    EXPECT_EQ(fakes.log->take(), (std::vector<std::string>{"Mesa (Cam 1).dispose"}));
}

TEST(CompositeRendererTest, CaptureLayersByAddress) {
    test::FakeProviders fakes;
    auto renderer =
        CompositeRenderer::make(composite({
                                    makeLayer(LayerSourceKind::capture, "fmt://gdigrab?title=desktop&framerate=30"),
                                    makeLayer(LayerSourceKind::capture, "fmt://v4l2?device=/dev/video0"),
                                    makeLayer(LayerSourceKind::capture, "FMT://V4L2?DEVICE=/dev/video0"),
                                    makeLayer(LayerSourceKind::capture, "rtsp://127.0.0.1:1/ao-vivo"),
                                }),
                                fakes.layers);
    auto &layers = renderer->layers();
    // Screen: its own source, no sound.
    ASSERT_EQ(fakes.screens.size(), 1u);
    EXPECT_EQ(layers[0]->decoder(), fakes.screens[0]);
    EXPECT_EQ(layers[0]->audio(), nullptr);
    // Live device: one shared source for both spellings.
    ASSERT_EQ(fakes.captures.size(), 1u);
    EXPECT_EQ(layers[1]->decoder(), fakes.captures[0]);
    EXPECT_EQ(layers[2]->decoder(), fakes.captures[0]);
    EXPECT_TRUE(layers[1]->sharedDecoder && layers[2]->sharedDecoder);
    // A network address: a file decoder without sound.
    EXPECT_NE(dynamic_cast<LayerVideoDecoder *>(layers[3]->decoder().get()), nullptr);
    EXPECT_EQ(layers[3]->audio(), nullptr);
    EXPECT_FALSE(layers[3]->sharedDecoder);

    // Sizes, rates and failures reach the layers.
    fakes.screens[0]->rate = 30;
    fakes.screens[0]->sizeSignal.emit(1920, 1080);
    EXPECT_EQ(layers[0]->sourceFps(), 30);
    fakes.captures[0]->rate = 25;
    fakes.captures[0]->sizeSignal.emit(720, 576);
    EXPECT_EQ(layers[2]->sourceWidth(), 720);
    EXPECT_EQ(layers[2]->sourceFps(), 25);
    fakes.captures[0]->failedSignal.emit("Dispositivo desconectado");
    EXPECT_EQ(layers[1]->error(), "Dispositivo desconectado");
    // An empty failure message clears the error.
    fakes.captures[0]->failedSignal.emit("");
    EXPECT_FALSE(layers[1]->error());

    // A layer joining a running device takes the size of its picture at once.
    fakes.captures[0]->slot->writeBgra(std::vector<std::uint8_t>(4 * 2 * 4, 0).data(), 4, 2, 16, false);
    auto joined = renderer->addLayer(makeLayer(LayerSourceKind::capture, "fmt://v4l2?device=/dev/VIDEO0"));
    EXPECT_EQ(joined->decoder(), fakes.captures[0]);
    EXPECT_EQ(joined->sourceWidth(), 4);
    EXPECT_EQ(joined->sourceHeight(), 2);

    // A screen never ends the input.
    Counter ended(renderer->ended);
    fakes.screens[0]->endedSignal.emit();
    EXPECT_EQ(ended.count, 0);

    fakes.log->take();
    renderer->retire()();
    auto calls = fakes.log->take();
    auto disposals = std::count_if(calls.begin(), calls.end(), [](auto &c) { return c.ends_with(".dispose"); });
    EXPECT_EQ(disposals, 2); // the screen, and the shared device once for both layers
}

TEST(CompositeRendererTest, EditingASharedDevicesAddressKeepsItForTheOtherLayer) {
    test::FakeProviders fakes;
    auto edited = makeLayer(LayerSourceKind::capture, "fmt://v4l2?device=/dev/video0");
    auto renderer = CompositeRenderer::make(
        composite({edited, makeLayer(LayerSourceKind::capture, "fmt://v4l2?device=/dev/video0")}), fakes.layers);
    ASSERT_EQ(fakes.captures.size(), 1u);
    fakes.log->take();
    // Editing one layer's address and replacing that layer builds a second device. The first is
    // not disposed, because the other layer still uses it.
    edited->set(&LayerData::source, std::string("fmt://v4l2?device=/dev/video1"));
    auto rebuilt = renderer->replaceLayer(renderer->layers()[0]);
    ASSERT_EQ(fakes.captures.size(), 2u);
    EXPECT_EQ(rebuilt->decoder(), fakes.captures[1]);
    EXPECT_TRUE(fakes.log->take().empty()); // the other layer still shows the first device
    renderer->retire()();
    auto calls = fakes.log->take();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "capture fmt://v4l2?device=/dev/video0.dispose"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "capture fmt://v4l2?device=/dev/video1.dispose"), 1);
    // Acquiring the first address again must return a new object, which shows retire dropped its
    // entry. The release balances this acquire.
    auto again = LiveSources::acquire("fmt://v4l2?device=/dev/video0", fakes.layers->providers().captureDevice);
    EXPECT_NE(again, fakes.captures[0]); // no stale entry left behind
    LiveSources::release("fmt://v4l2?device=/dev/video0", again);
}

TEST(CompositeRendererTest, PatternsTextsAndTimersUseTheirPainters) {
    test::FakeProviders fakes;
    auto timerLayer = makeLayer(LayerSourceKind::timer, "");
    auto renderer = CompositeRenderer::make(composite({
                                                makeLayer(LayerSourceKind::pattern, "card"),
                                                makeLayer(LayerSourceKind::pattern, "bars"),
                                                makeLayer(LayerSourceKind::text, "Olá"),
                                                timerLayer,
                                            }),
                                            fakes.layers);
    auto &layers = renderer->layers();
    auto canvas = CompositeCanvas::current();
    // The "card" pattern gets a test card as wide as the canvas, the "bars" pattern gets a static
    // frame at canvas width, and the text and timer layers each get a painter. Only the timer's
    // painter is linked to the hub's timer.
    ASSERT_EQ(fakes.cards.size(), 1u);
    EXPECT_EQ(fakes.cards[0]->w, canvas.width);
    EXPECT_EQ(layers[0]->testCard(), fakes.cards[0]);
    EXPECT_EQ(layers[0]->compositorFrame(), fakes.cards[0]->slot());
    EXPECT_TRUE(layers[1]->staticFrame()->hasFrame());
    EXPECT_EQ(layers[1]->sourceWidth(), canvas.width);
    ASSERT_EQ(fakes.painters.size(), 2u);
    EXPECT_EQ(layers[2]->compositorFrame(), fakes.painters[0]->slot);
    EXPECT_EQ(fakes.painters[0]->timer, nullptr);
    ASSERT_EQ(fakes.hub->list.size(), 1u);
    EXPECT_EQ(layers[3]->timer(), fakes.hub->list[0]);
    EXPECT_EQ(fakes.painters[1]->timer, fakes.hub->list[0]);

    // A hub sync that brings another timer for the layer's root rebuilds that layer only.
    fakes.hub->syncedSignal.emit();
    EXPECT_EQ(renderer->layers()[3], layers[3]);
    fakes.hub->list = {std::make_shared<test::FakeTimer>(timerLayer)};
    auto before = renderer->layers()[3];
    fakes.hub->syncedSignal.emit();
    EXPECT_NE(renderer->layers()[3], before);
    EXPECT_EQ(renderer->layers()[3]->timer(), fakes.hub->list[0]);

    // With relinkTimers off, a sync no longer rebuilds the layer. After retire, a sync must not
    // touch the renderer.
    renderer->relinkTimers = false;
    fakes.hub->list = {std::make_shared<test::FakeTimer>(timerLayer)};
    before = renderer->layers()[3];
    fakes.hub->syncedSignal.emit();
    EXPECT_EQ(renderer->layers()[3], before);
    renderer->retire()();
    fakes.hub->syncedSignal.emit(); // unhooked: nothing to rebuild
}

TEST(CompositeRendererTest, MissingFactoriesLeaveLayersWithoutSources) {
    // The default registry has no factory for these kinds, a slate address included, so each layer
    // ends up with no frame, no error and no decoder.
    auto renderer = CompositeRenderer::make(composite({
        makeLayer(LayerSourceKind::pattern, "card"),
        makeLayer(LayerSourceKind::text, "Olá"),
        makeLayer(LayerSourceKind::timer, ""),
        makeLayer(LayerSourceKind::capture, "fmt://v4l2?device=/dev/video0"),
        makeLayer(LayerSourceKind::file, "slate://no-input/abc"),
    }));
    for (const auto &layer : renderer->layers()) {
        EXPECT_EQ(layer->compositorFrame(), nullptr);
        EXPECT_FALSE(layer->error());
        EXPECT_EQ(layer->decoder(), nullptr);
    }
    renderer->retire()();
}

TEST(CompositeRendererTest, ARegisteredFactoryBuildsItsKindInPlaceOfTheBuiltInOne) {
    auto layers = std::make_shared<LayerRegistry>();
    auto slot = std::make_shared<FrameSlot>();
    std::string owner;
    // This factory replaces the built-in text factory only in this registry, and it receives the
    // input's name as ownerName.
    layers->add(LayerSourceKind::text, [&](LayerBuild &build) {
        owner = build.ownerName;
        build.runtime->setStaticFrame(slot);
    });
    auto renderer = CompositeRenderer::make(
        composite({makeLayer(LayerSourceKind::text, "Olá"), makeLayer(LayerSourceKind::color, "#FF0000FF")}), layers);
    EXPECT_EQ(renderer->layers()[0]->staticFrame(), slot);
    EXPECT_EQ(owner, "Show");
    EXPECT_NE(renderer->layers()[1]->staticFrame(), nullptr) << "other kinds keep their factories";
    EXPECT_NE(renderer->layers()[1]->staticFrame(), slot);
    renderer->retire()();

    // Another registry, as another program part or test holds it, keeps the built-in factory.
    owner.clear();
    auto other = CompositeRenderer::make(composite({makeLayer(LayerSourceKind::text, "Olá")}),
                                         std::make_shared<LayerRegistry>());
    EXPECT_NE(other->layers()[0]->staticFrame(), slot);
    EXPECT_EQ(owner, "");
    other->retire()();
}

TEST(CompositeRendererTest, TextRendersOnceForABurstOfInvalidatesFromAnotherThread) {
    test::FakeProviders fakes;
    auto renderer = CompositeRenderer::make(composite({makeLayer(LayerSourceKind::text, "Olá")}), fakes.layers);
    auto runtime = renderer->layers()[0];
    auto painter = fakes.painters.at(0);
    // Ten invalidates from another thread are merged into a single render queued for the main
    // thread. An invalidate on the main thread renders at once.
    std::thread editor([&] {
        for (int i = 0; i < 10; ++i)
            renderer->invalidate(runtime);
    });
    editor.join();
    EXPECT_EQ(painter->renders, 0); // queued for the main thread
    test::drainMain();
    EXPECT_EQ(painter->renders, 1);
    renderer->invalidate(runtime); // on the main thread: at once
    EXPECT_EQ(painter->renders, 2);
    renderer->retire()();
}

} // namespace
} // namespace dorv
