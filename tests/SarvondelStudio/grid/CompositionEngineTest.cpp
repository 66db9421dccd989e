/*
 * Drives the composition engine end to end over a real switcher and checks what reaches the
 * program and preview pictures, the tally, the sound and the remote API. A Rig builds the
 * switcher, an engine whose Host answers its questions, a grid of layers and columns, and
 * solid-colour clips written to a temporary folder; it records every event the engine raises. Each
 * test adds cells, binds the grid, fires columns or cells, then polls sampled pixels or engine
 * state with eventually until the expected result shows. Commands on an unbound engine are
 * refused, so binding comes first; edits to the shared grid take effect when it is bound again.
 */
#include "SarvondelStudio/grid/CompositionEngine.h"

#include "../switcher/SwitcherTestSupport.h"
#include "DorvCore/composition/CompositionApi.h"
#include "DorvCore/composition/CompositionApiState.h"
#include "DorvCore/composition/CompositionLayer.h"
#include "DorvCore/composition/CompositionSettings.h"
#include "DorvCore/composition/CompositionText.h"
#include "DorvCore/json/DotNetJson.h"
#include "DorvCore/live/ResolumeOscMap.h"
#include "DorvCore/model/AudioSettings.h"
#include "DorvCore/model/TransitionSettings.h"
#include "DorvCore/syncdoc/SyncSlate.h"
#include "DorvCore/util/Clock.h"
#include "DorvCore/wire/ApiNode.h"
#include "DorvCore/wire/XmlOut.h"
#include "SarvondelStudio/render/ClipAudioDecoder.h"
#include "SarvondelStudio/render/CompositeRenderer.h"
#include "SarvondelStudio/render/LayerRuntime.h"
#include "SarvondelStudio/render/LayerStatus.h"
#include "SarvondelStudio/render/LayerVideoSource.h"
#include "SarvondelStudio/render/ProgramCompositor.h"
#include "SarvondelStudio/switcher/SwitcherViewModel.h"
#include "core/CoreWait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <thread>

namespace dorv {
namespace {

using test::eventually;

// The controller side of the engine: inputs, the switcher and the few settings the engine reads.
struct Host final : CompositionHost {
    // Inputs in the order they were added; the API snapshots number them from 1 in this order, so
    // the first clip is input 1.
    std::vector<std::shared_ptr<MediaItemViewModel>> list;
    SwitcherViewModel *sw = nullptr;
    // Written by setAudioMaster; 0.555 comes back as 56.
    int volume = 100;
    // The capacity the engine reads through warmClips; tests set 0 to keep nothing warm beyond
    // what a whole-column selection keeps.
    std::int64_t warm = 8;
    bool wait = true;
    // Counts markDirty calls, the commits the engine writes into the model; followers and pending
    // remote levels must leave it unchanged.
    int dirty = 0;
    std::vector<std::shared_ptr<MediaItemViewModel>> items() const override { return list; }
    // Ids of the inputs in list order.
    std::vector<Uuid> projectItemIds() const override {
        std::vector<Uuid> ids;
        for (const auto &item : list)
            ids.push_back(item->id());
        return ids;
    }
    SwitcherViewModel *switcher() const override { return sw; }
    int volumePercent() const override { return volume; }
    void setVolumePercent(int percent) override { volume = percent; }
    std::int64_t warmClips() const override { return warm; }
    bool waitFirstFrame() const override { return wait; }
    bool previewAutoPlay() const override { return true; }
    void markDirty() override { ++dirty; }
};

// A switcher, an engine over it and a grid of `layers` layers and `columns` columns.
struct Rig {
    test::SmallCanvas canvas;
    test::TempDir dir;
    Host host;
    std::unique_ptr<SwitcherViewModel> switcher;
    std::unique_ptr<CompositionEngine> engine;
    // Shared with the engine after bind; tests edit it in place and call bind(grid, true) so the
    // engine picks up the change.
    std::shared_ptr<CompositionSettings> grid = std::make_shared<CompositionSettings>();
    std::vector<CompositionEventBody> events;

    // The switcher is made first because the engine reaches it through host.sw. Every layer gets a
    // 0 ms Cut so a fire reaches the program in one picture unless a test sets a fade. The grid is
    // enabled but left unbound; each test binds it.
    Rig(int layers, int columns) {
        switcher = std::make_unique<SwitcherViewModel>(std::make_shared<TransitionSettings>(),
                                                       std::make_shared<AudioSettings>());
        host.sw = switcher.get();
        engine = std::make_unique<CompositionEngine>(host);
        engine->eventRaised.add([this](const CompositionEventBody &body) { events.push_back(body); });
        for (int i = 0; i < columns; ++i)
            grid->columns.push_back(std::make_shared<CompositionColumn>());
        for (int i = 0; i < layers; ++i) {
            auto layer = std::make_shared<CompositionLayer>();
            layer->transitionMs = 0;
            layer->transition = "Cut";
            grid->layers.push_back(layer);
        }
        grid->enabled = true;
    }
    // The engine is shut down before the switcher it draws into, and each input's runtime is reset
    // afterwards.
    ~Rig() {
        engine->shutdown();
        switcher->shutdown();
        for (const auto &input : host.list)
            input->resetRuntime(false);
    }
    // Renders a solid-colour clip of the given length (with a sound track if asked) and adds it as
    // the next input.
    std::shared_ptr<MediaItemViewModel> clip(const std::string &colour, double seconds, bool audio = false) {
        host.list.push_back(test::inputOf(test::colourClip(dir.path(), colour, seconds, audio)));
        return host.list.back();
    }
    Uuid layer(int i) const { return grid->layers[std::size_t(i)]->id; }
    Uuid column(int i) const { return grid->columns[std::size_t(i)]->id; }
    // Appends a cell that points at the column's id and the input's id; it does not check for a
    // cell already there.
    std::shared_ptr<CompositionCell> put(int layer, int column, const std::shared_ptr<MediaItemViewModel> &item) {
        auto cell = std::make_shared<CompositionCell>(this->column(column), item->id());
        grid->layers[std::size_t(layer)]->cells.push_back(cell);
        return cell;
    }
    // Samples the newest program frame at a fraction of its width and height; nullopt until any
    // picture has been published.
    std::optional<test::Bgra> at(double fx, double fy) const {
        auto latest = switcher->programFrames()->latest();
        if (!latest.picture)
            return std::nullopt;
        return test::pixelAt(*latest.picture, int(latest.picture->width() * fx), int(latest.picture->height() * fy));
    }
};

// Thresholds for the "lime" clip: a strong green channel with weak red and blue.
bool isGreen(std::optional<test::Bgra> p) {
    return p && p->g > 100 && p->r < 60 && p->b < 60;
}

TEST(CompositionEngineTest, FiredColumnsChangeBothLayersInOneProgramPictureAndFade) {
    Rig rig(2, 2);
    auto red = rig.clip("red", 8);
    auto green = rig.clip("lime", 8);
    auto blue = rig.clip("blue", 8);
    rig.put(0, 0, red);
    auto greenCell = rig.put(1, 0, green);
    // Puts the green cell over the right part of the picture, so a sample at 0.25 reads layer 0
    // and one at 0.75 reads layer 1.
    greenCell->geometry = InputGeometry(160, 0, 160, 180);
    rig.put(0, 1, blue);

    bool enabled = false;
    rig.engine->enabledChanged.add([&](bool on) { enabled = on; });
    rig.engine->bind(rig.grid, false);
    ASSERT_TRUE(rig.engine->isEnabled());
    EXPECT_TRUE(enabled);

    // Success is nullopt; a refusal comes back as the text shown to the operator.
    EXPECT_EQ(rig.engine->triggerColumn(rig.column(0), SyncEventCause::operator_), std::nullopt);
    // Both layers wait for their first frames and then change together: never one half without the other.
    bool halfOnly = false;
    // Every poll compares both halves; halfOnly records any picture where exactly one of them had
    // changed.
    ASSERT_TRUE(eventually([&] {
        auto left = rig.at(0.25, 0.5), right = rig.at(0.75, 0.5);
        if (test::isRed(left) != isGreen(right) && (test::isRed(left) || isGreen(right)))
            halfOnly = true;
        return test::isRed(left) && isGreen(right);
    }));
    EXPECT_FALSE(halfOnly) << "both layers of the batch reach the program in the same picture";
    EXPECT_EQ(rig.engine->playingCount(), 2);
    EXPECT_TRUE(red->isProgram());
    EXPECT_TRUE(green->isProgram());
    EXPECT_FALSE(blue->isProgram());
    // The remote API sees the same: both layers running, the same inputs on PGM, and well-formed XML.
    auto snapshot = rig.engine->apiSnapshot();
    ASSERT_EQ(snapshot.layers.size(), 2u);
    for (const auto &layer : snapshot.layers)
        EXPECT_EQ(layer.state, "Running");
    // Tally digits as the snapshot reports them: 1 for an input on program, 2 for preview, 0 for
    // neither.
    EXPECT_EQ(CompositionApiState::tallyDigit(snapshot, 1), 1);
    EXPECT_EQ(CompositionApiState::tallyDigit(snapshot, 2), 1);
    EXPECT_EQ(CompositionApiState::tallyDigit(snapshot, 3), 0);
    auto node = CompositionApiState::xml(&snapshot);
    ASSERT_TRUE(node);
    XmlOut out;
    node->write(out);
    auto xmlPath = rig.dir.path() / "state.xml";
    std::ofstream(xmlPath) << out.text();
    // The snapshot XML is written to disk and checked by xmllint, which must be installed for this
    // step.
    auto lint = test::runProcess({"xmllint", "--noout", xmlPath.string()});
    EXPECT_EQ(lint.exitCode, 0) << lint.err;

    // The fire raised exactly one Column event carrying a start for each of the two layers.
    ASSERT_EQ(rig.events.size(), 1u);
    EXPECT_EQ(rig.events[0].action, "Column");
    EXPECT_EQ(rig.events[0].columnId, rig.column(0));
    EXPECT_EQ(rig.events[0].starts.size(), 2u);

    // Selecting a cell marks its input PREVIEW; an input on air stays PROGRAM.
    EXPECT_EQ(rig.engine->select(rig.layer(0), rig.column(1)), std::nullopt);
    EXPECT_TRUE(blue->isPreview());
    EXPECT_EQ(CompositionApiState::tallyDigit(rig.engine->apiSnapshot(), 3), 2);
    EXPECT_TRUE(eventually([&] { return test::isBlue(test::centre(*rig.switcher->previewFrames())); }))
        << "the selected cell plays on PREVIEW";
    // Another input in the selected cell moves the mark at once.
    rig.grid->layers[0]->cells.back()->itemId = green->id();
    rig.engine->bind(rig.grid, true);
    EXPECT_FALSE(blue->isPreview());
    EXPECT_FALSE(green->isPreview()) << "program wins over preview";
    rig.grid->layers[0]->cells.back()->itemId = blue->id();
    rig.engine->bind(rig.grid, true);
    EXPECT_TRUE(blue->isPreview());

    // The program compositor runs the fade on the real clock: a fade of 4 s leaves a loaded machine two
    // of them to draw a picture in which both clips show.
    rig.grid->layers[0]->transition = "Fade";
    rig.grid->layers[0]->transitionMs = 4000;
    EXPECT_EQ(rig.engine->triggerColumn(rig.column(1), SyncEventCause::operator_), std::nullopt);
    ASSERT_TRUE(eventually([&] {
        auto layer = rig.engine->apiSnapshot().layers[0];
        return layer.input == 3 && layer.outgoingInput == 1;
    })) << "the remote state names the input fading out";
    EXPECT_TRUE(eventually([&] {
        auto p = rig.at(0.25, 0.5);
        return p && p->r > 60 && p->b > 60;
    })) << "red and blue mix during the fade";
    ASSERT_TRUE(eventually([&] { return test::isBlue(rig.at(0.25, 0.5)) && test::isBlue(rig.at(0.75, 0.5)); }));
    // An outgoing input of 0 means the fade has finished.
    ASSERT_TRUE(eventually([&] { return rig.engine->apiSnapshot().layers[0].outgoingInput == 0; }));
    auto status = rig.engine->layerStatus(rig.layer(1));
    ASSERT_TRUE(status);
    // Column 1 has no cell on layer 1, so firing it empties that layer.
    EXPECT_EQ(status->phase, LayerPhase::empty) << "the column without a cell there clears the layer";
    EXPECT_TRUE(blue->isProgram());
    EXPECT_FALSE(blue->isPreview());
    ASSERT_TRUE(eventually([&] { return !red->isProgram(); })) << "the faded-out clip leaves the tally";
    EXPECT_FALSE(green->isProgram());
}

// Two layers; the blue input is marked missing, and it fills both layer 1 cells, so only the
// missing-file case can answer for them.
TEST(CompositionEngineTest, RefusalsAreAnsweredAndDoNotStopTheRestOfTheBatch) {
    Rig rig(2, 2);
    auto red = rig.clip("red", 4);
    auto lost = rig.clip("blue", 4);
    rig.put(0, 0, red);
    rig.put(1, 0, lost);
    rig.put(1, 1, lost);
    lost->setIsMissing(true);

    // Refused because the grid is not bound yet.
    EXPECT_EQ(rig.engine->triggerColumn(rig.column(0), SyncEventCause::operator_), "Modo Glimora desligado.");
    rig.engine->bind(rig.grid, false);

    struct Case {
        int layer, column;
        std::string answer;
    };
    // Column 1 of layer 0 has no cell; the missing input's cell answers with its file path
    // appended.
    const Case cases[] = {{0, 1, "Célula vazia."}, {1, 1, "Arquivo não encontrado: " + lost->model->path}};
    for (const auto &c : cases)
        EXPECT_EQ(rig.engine->triggerCell(rig.layer(c.layer), rig.column(c.column), SyncEventCause::operator_),
                  c.answer);
    EXPECT_EQ(rig.engine->triggerCell(Uuid::random(), rig.column(0), SyncEventCause::operator_),
              "Essa camada não existe mais.");
    EXPECT_EQ(rig.engine->triggerCell(rig.layer(0), Uuid::random(), SyncEventCause::operator_),
              "Essa coluna não existe mais.");
    // A locked layer refuses a direct fire; the lock is cleared again before the column fire
    // below.
    rig.grid->layers[0]->locked = true;
    EXPECT_EQ(rig.engine->triggerCell(rig.layer(0), rig.column(0), SyncEventCause::operator_), "Camada bloqueada.");
    rig.grid->layers[0]->locked = false;

    // The missing input's layer counts as empty; the other layer still starts.
    EXPECT_EQ(rig.engine->triggerColumn(rig.column(0), SyncEventCause::operator_), std::nullopt);
    ASSERT_TRUE(eventually([&] { return test::isRed(rig.at(0.5, 0.5)); }));
    EXPECT_EQ(rig.engine->playingCount(), 1);
    // Ejects are accepted whether or not the layer holds a clip.
    EXPECT_EQ(rig.engine->ejectLayer(rig.layer(1), SyncEventCause::operator_), std::nullopt);
    EXPECT_EQ(rig.engine->ejectAll(SyncEventCause::operator_), std::nullopt);
    ASSERT_TRUE(eventually([&] { return test::isBlack(rig.at(0.5, 0.5)); }));
    EXPECT_EQ(rig.engine->playingCount(), 0);
}

// Layer 0: a 2.5 s clip set to eject by fade is expected to begin its 1000 ms fade-out at 2500 -
// 1000 = 1500 ms. Layer 1: a 1.5 s clip holds its last frame and completes. Layer 2: a clip with
// autopilot Next fires column 2 when it ends.
TEST(CompositionEngineTest, EndOfClipRulesAndAutopilot) {
    Rig rig(3, 3);
    auto red = rig.clip("red", 2.5);
    auto blue = rig.clip("blue", 1.5);
    auto green = rig.clip("lime", 6);
    // Layer 0: "OnceClear" with a 1000 ms fade ejects 1000 ms before the end.
    auto clear = rig.put(0, 0, red);
    clear->playMode = "OnceClear";
    rig.grid->layers[0]->transition = "Fade";
    rig.grid->layers[0]->transitionMs = 1000;
    // Layer 1: "OnceHold" holds its last frame and completes.
    auto hold = rig.put(1, 0, blue);
    hold->playMode = "OnceHold";
    // Layer 2: "Next" autopilot at the end fires column 1.
    auto first = rig.put(2, 1, blue);
    first->playMode = "OnceHold";
    first->autopilot = "Next";
    rig.put(2, 2, green);
    rig.engine->bind(rig.grid, false);

    ASSERT_EQ(rig.engine->triggerCell(rig.layer(0), rig.column(0), SyncEventCause::operator_), std::nullopt);
    ASSERT_EQ(rig.engine->triggerCell(rig.layer(1), rig.column(0), SyncEventCause::operator_), std::nullopt);
    ASSERT_EQ(rig.engine->triggerCell(rig.layer(2), rig.column(1), SyncEventCause::operator_), std::nullopt);

    // The eject falls between the last look that still saw the clip and the first that did not.
    double lastPlaying = -1, ejectedAt = -1;
    // The red clip's runtime on layer 0, or null before the fire reaches the player.
    auto redRuntime = [&]() -> std::shared_ptr<CompositeRenderer> {
        auto &p = rig.engine->players()[0];
        return p->current ? p->current->runtime : nullptr;
    };
    ASSERT_TRUE(eventually([&] { return redRuntime() != nullptr; }));
    auto runtime = redRuntime();
    // The upper bound below is widened by coreWait's longest measured wait, the time this process
    // could not run.
    const test::CoreWait coreWait;
    // Each poll reads layer 0's phase with the clip's position: the last position still playing
    // and the first one seen empty bracket the eject.
    ASSERT_TRUE(eventually([&] {
        auto s = rig.engine->layerStatus(rig.layer(0));
        const double position = double(runtime->livePositionMs());
        if (s->phase != LayerPhase::empty)
            lastPlaying = position;
        else if (ejectedAt < 0)
            ejectedAt = position;
        auto hs = rig.engine->layerStatus(rig.layer(1));
        auto as = rig.engine->layerStatus(rig.layer(2));
        return ejectedAt >= 0 && hs->phase == LayerPhase::completed && as->columnId == rig.column(2);
    }));
    // The fade-out began one transition before the end: never earlier, and later only by what a busy
    // machine kept this process from running.
    EXPECT_GE(ejectedAt, 1250);
    EXPECT_LE(lastPlaying, 1750 + 1000 * coreWait.longestSeconds());
    auto hs = rig.engine->layerStatus(rig.layer(1));
    EXPECT_FALSE(hs->playing);
    EXPECT_TRUE(hs->ended);
    // The autopilot fire is reported as its own event, caused automatically rather than by the
    // operator.
    bool autopilotEvent = false;
    for (const auto &e : rig.events)
        autopilotEvent |= e.action == "Autopilot" && e.cause == SyncEventCause::auto_;
    EXPECT_TRUE(autopilotEvent);
}

TEST(CompositionEngineTest, RandomAutopilotDrawsFromTheInjectedGenerator) {
    Rig rig(1, 4);
    auto red = rig.clip("red", 4);
    for (int c = 0; c < 4; ++c) {
        auto cell = rig.put(0, c, red);
        cell->autopilot = "Random";
    }
    std::vector<std::size_t> asked;
    // The injected draw records how many columns it was offered and always picks the last of them.
    rig.engine->draw = [&](std::size_t n) {
        asked.push_back(n);
        return n - 1;
    };
    rig.engine->bind(rig.grid, false);
    ASSERT_EQ(rig.engine->triggerCell(rig.layer(0), rig.column(0), SyncEventCause::operator_), std::nullopt);
    ASSERT_TRUE(eventually([&] { return rig.engine->playingCount() == 1; }));
    ASSERT_FALSE(asked.empty());
    // Of four columns the current one is left out, so n = 3; picking n - 1 = 2 among columns 1, 2
    // and 3 gives column 3 as the next.
    EXPECT_EQ(asked.back(), 3u) << "the current column is left out of the draw";
    EXPECT_EQ(rig.engine->players()[0]->nextColumnId, rig.column(3));
}

TEST(CompositionEngineTest, RemoteLevelsDimAtOnceAndCommitOnceAfterTheLastChange) {
    Rig rig(1, 1);
    auto red = rig.clip("red", 8);
    rig.put(0, 0, red);
    rig.engine->bind(rig.grid, false);
    ASSERT_EQ(rig.engine->triggerColumn(rig.column(0), SyncEventCause::operator_), std::nullopt);
    ASSERT_TRUE(eventually([&] { return test::isRed(rig.at(0.5, 0.5)); }));

    // A stream of OSC levels: not final, so the model waits for 0.3 s of quiet.
    for (float level : {0.8f, 0.6f, 0.5f}) {
        auto input = ResolumeOscMap::map(OscMessage{"/composition/layers/1/video/opacity", {OscValue::Float(level)}});
        ASSERT_EQ(input.kind, OscInput::Kind::command);
        EXPECT_EQ(CompositionCommandRunner::run(*rig.engine, *input.command, SyncEventCause::api, false), std::nullopt);
    }
    // Full red dimmed to 0.5 lands between 100 and 160 in the red channel.
    ASSERT_TRUE(eventually([&] {
        auto p = rig.at(0.5, 0.5);
        return p && p->r > 100 && p->r < 160;
    })) << "the picture dims to half";
    EXPECT_EQ(rig.grid->layers[0]->opacity, 1.0) << "the model waits for the commit";
    // One commit, after the stream goes quiet, carrying the last level 0.5.
    ASSERT_TRUE(eventually([&] { return rig.host.dirty == 1; }));
    EXPECT_EQ(rig.grid->layers[0]->opacity, 0.5);

    // An API call is final: written at once.
    std::optional<std::string> result;
    // The API's layer number is 1-based and its value a percentage: 25 becomes 0.25, written and
    // marked dirty at once.
    ASSERT_TRUE(CompositionApi::tryRun(*rig.engine, "setlayeropacity", {{"Layer", "1"}, {"Value", "25"}},
                                       SyncEventCause::api, result));
    EXPECT_EQ(result, std::nullopt);
    EXPECT_EQ(rig.grid->layers[0]->opacity, 0.25);
    EXPECT_EQ(rig.host.dirty, 2);
    // NaN is stored as 1.0; an unknown layer id is refused.
    EXPECT_EQ(rig.engine->setOpacity(rig.layer(0), std::nan(""), true), std::nullopt);
    EXPECT_EQ(rig.grid->layers[0]->opacity, 1.0) << "not a number counts as full level";
    EXPECT_EQ(rig.engine->setOpacity(Uuid::random(), 1, true), "Essa camada não existe mais.");
}

TEST(CompositionEngineTest, BypassSoloAndMasterActOnPictureTallyAndClipSound) {
    Rig rig(2, 1);
    auto red = rig.clip("red", 8, true);
    auto blue = rig.clip("blue", 8, true);
    rig.put(0, 0, red);
    auto top = rig.put(1, 0, blue);
    top->geometry = InputGeometry(160, 0, 160, 180);
    rig.engine->bind(rig.grid, false);
    ASSERT_EQ(rig.engine->triggerColumn(rig.column(0), SyncEventCause::operator_), std::nullopt);
    ASSERT_TRUE(eventually([&] { return test::isRed(rig.at(0.25, 0.5)) && test::isBlue(rig.at(0.75, 0.5)); }));
    // Loudest gain among the audio decoders of the layer's runtime; 0 if it has none.
    auto soundOf = [&](int layer) {
        float loudest = 0;
        for (const auto &l : rig.engine->players()[std::size_t(layer)]->current->runtime->layers())
            if (auto audio = l->audio())
                loudest = std::max(loudest, audio->gain());
        return loudest;
    };
    EXPECT_FLOAT_EQ(soundOf(0), 1.0f);
    EXPECT_FLOAT_EQ(soundOf(1), 1.0f);

    struct Case {
        const char *what;
        std::function<void()> act;
        bool redSeen, blueSeen;
        float redSound, blueSound;
    };
    // Each case acts on top of the previous ones. Bypass hides and silences a layer; solo of a
    // bypassed layer shows nothing, as bypass wins; unbypassing leaves blue alone; dropping solo
    // and halving layer 0's volume shows both with red at gain 0.5.
    const Case cases[] = {
        {"bypass the top layer", [&] { rig.engine->setBypass(rig.layer(1), true); }, true, false, 1, 0},
        {"solo the top layer (bypass wins)", [&] { rig.engine->setSolo(rig.layer(1), true); }, false, false, 0, 0},
        {"top layer back, still solo", [&] { rig.engine->setBypass(rig.layer(1), false); }, false, true, 0, 1},
        {"no solo; layer volume half",
         [&] {
             rig.engine->setSolo(rig.layer(1), false);
             rig.engine->setVolume(rig.layer(0), 0.5, true);
         },
         true, true, 0.5, 1},
    };
    for (const auto &c : cases) {
        c.act();
        ASSERT_TRUE(eventually([&] {
            return test::isRed(rig.at(0.25, 0.5)) == c.redSeen && test::isBlue(rig.at(0.75, 0.5)) == c.blueSeen;
        })) << c.what;
        EXPECT_EQ(red->isProgram(), c.redSeen) << c.what;
        EXPECT_EQ(blue->isProgram(), c.blueSeen) << c.what;
        EXPECT_FLOAT_EQ(soundOf(0), c.redSound) << c.what;
        EXPECT_FLOAT_EQ(soundOf(1), c.blueSound) << c.what;
    }
    EXPECT_TRUE(rig.grid->layers[1]->bypass == false && rig.grid->layers[0]->volume == 0.5)
        << "flags and final levels are committed at once";

    // A master of 0 blacks out the grid and clears its tally; the audio master 0.555 is written to
    // the host as a percentage, rounded to 56.
    EXPECT_EQ(rig.engine->setMaster(0, false), std::nullopt);
    ASSERT_TRUE(eventually([&] { return test::isBlack(rig.at(0.25, 0.5)) && test::isBlack(rig.at(0.75, 0.5)); }));
    EXPECT_FALSE(red->isProgram()) << "a closed master takes the grid off the tally";
    EXPECT_EQ(rig.engine->setAudioMaster(0.555, false), std::nullopt);
    EXPECT_EQ(rig.host.volume, 56);
}

TEST(CompositionEngineTest, WholeColumnSelectionCuesTheColumnAndPutsNothingOnAir) {
    Rig rig(2, 2);
    auto red = rig.clip("red", 8);
    auto blue = rig.clip("blue", 8);
    auto green = rig.clip("lime", 8);
    rig.put(0, 0, red);
    rig.put(1, 0, blue)->geometry = InputGeometry(160, 0, 160, 180);
    rig.put(0, 1, green);
    // Refused while no grid is bound.
    EXPECT_EQ(rig.engine->selectWholeColumn(rig.column(1)), "Modo Glimora desligado.");
    rig.engine->bind(rig.grid, false);
    ASSERT_EQ(rig.engine->triggerColumn(rig.column(0), SyncEventCause::operator_), std::nullopt);
    ASSERT_TRUE(eventually([&] { return test::isRed(rig.at(0.25, 0.5)) && test::isBlue(rig.at(0.75, 0.5)); }));
    auto eventsBefore = rig.events.size();

    ASSERT_EQ(rig.engine->select(rig.layer(0), rig.column(1)), std::nullopt);
    EXPECT_TRUE(green->isPreview()) << "a single selected cell marks its input";
    int changes = 0;
    rig.engine->stateChanged.add([&] { ++changes; });
    // An unknown column is refused and leaves the selection and the stateChanged count as they
    // were.
    EXPECT_EQ(rig.engine->selectWholeColumn(Uuid::random()), "Essa coluna não existe mais.");
    EXPECT_EQ(rig.engine->selectedLayerId(), rig.layer(0)) << "a refusal changes nothing";
    EXPECT_EQ(changes, 0);

    // Selecting a whole column clears the selected layer and raises stateChanged once; selecting
    // it again raises nothing.
    ASSERT_EQ(rig.engine->selectWholeColumn(rig.column(1)), std::nullopt);
    EXPECT_EQ(rig.engine->selectedLayerId(), std::nullopt);
    EXPECT_EQ(rig.engine->selectedColumnId(), rig.column(1));
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(green->isPreview()) << "a whole column marks no input as preview";
    ASSERT_EQ(rig.engine->selectWholeColumn(rig.column(1)), std::nullopt);
    EXPECT_EQ(changes, 1) << "the same selection again signals nothing";

    // The preview shows the program as firing the column would leave it: green replaces red, and the
    // layer without a cell there is cleared.
    auto previewAt = [&](double fx) -> std::optional<test::Bgra> {
        auto latest = rig.switcher->previewFrames()->latest();
        if (!latest.picture)
            return std::nullopt;
        return test::pixelAt(*latest.picture, int(latest.picture->width() * fx), latest.picture->height() / 2);
    };
    // Green has no geometry, so it fills the frame; layer 1 has no cell in column 1 and is cleared
    // on the preview, leaving green at both samples while the program keeps red and blue.
    ASSERT_TRUE(eventually([&] { return isGreen(previewAt(0.25)) && isGreen(previewAt(0.75)); }));
    EXPECT_EQ(rig.engine->playingCount(), 2);
    EXPECT_TRUE(test::isRed(rig.at(0.25, 0.5)) && test::isBlue(rig.at(0.75, 0.5))) << "nothing went on air";
    EXPECT_EQ(rig.events.size(), eventsBefore);
}

TEST(CompositionEngineTest, CellSoloFeedsAndMeterFollowTheCellOnAirOrItsPreview) {
    Rig rig(1, 2);
    auto red = rig.clip("red", 8, true);
    auto blue = rig.clip("blue", 8, true);
    auto onAir = rig.put(0, 0, red);
    rig.put(0, 1, blue);
    // Before binding there is no feed to pre-listen to and no level.
    EXPECT_TRUE(rig.engine->soloFeeds(rig.layer(0), rig.column(0)).empty()) << "no grid bound";
    EXPECT_EQ(rig.engine->cellPeak(rig.layer(0), rig.column(0)), 0.0f);
    rig.engine->bind(rig.grid, false);
    // Cell volume 0.5 and cell mute, with input volume 0.8: the solo feed gain is 0.5 * 0.8 = 0.4
    // and ignores the mute.
    onAir->volume = 0.5;
    onAir->mute = true;
    red->setVolume(0.8);
    ASSERT_EQ(rig.engine->triggerColumn(rig.column(0), SyncEventCause::operator_), std::nullopt);
    ASSERT_TRUE(eventually([&] { return rig.engine->playingCount() == 1 && rig.engine->batchCount() == 0; }));
    auto runtime = rig.engine->players()[0]->current->runtime;
    std::shared_ptr<ClipAudioDecoder> sound;
    for (const auto &layer : runtime->layers())
        if (layer->audio())
            sound = layer->audio();
    ASSERT_TRUE(sound);

    auto feeds = rig.engine->soloFeeds(rig.layer(0), rig.column(0));
    ASSERT_EQ(feeds.size(), 1u);
    EXPECT_EQ(feeds[0].first, sound) << "the pre-listen plays the clip on air";
    EXPECT_FLOAT_EQ(feeds[0].second, 0.4f) << "cell volume times input volume; the cell's mute is not applied";

    // The meter: the on-air clip's peak times the cell's gain (0 while the cell is muted).
    std::vector<float> block(2 * 480);
    ASSERT_TRUE(eventually([&] {
        sound->read(block.data(), 480, nullptr, 0);
        return sound->peak() > 0.01f;
    }));
    // The meter applies the cell's mute, so it reads 0; after unmuting it reads the runtime's peak
    // times the cell volume 0.5.
    EXPECT_EQ(rig.engine->cellPeak(rig.layer(0), rig.column(0)), 0.0f);
    onAir->mute.reset();
    EXPECT_FLOAT_EQ(rig.engine->cellPeak(rig.layer(0), rig.column(0)), runtime->audioPeak() * 0.5f);
    EXPECT_GT(runtime->audioPeak(), 0.0f);
    EXPECT_EQ(rig.engine->cellPeak(rig.layer(0), rig.column(1)), 0.0f) << "a cell not on air shows no level";

    // A cell not on air pre-listens through the looping preview of its clip once that exists.
    ASSERT_EQ(rig.engine->select(rig.layer(0), rig.column(1)), std::nullopt);
    ASSERT_TRUE(eventually([&] { return rig.engine->pool().previewOf(blue->id()) != nullptr; }));
    auto preview = rig.engine->soloFeeds(rig.layer(0), rig.column(1));
    ASSERT_EQ(preview.size(), 1u);
    EXPECT_NE(preview[0].first, sound);
    EXPECT_FLOAT_EQ(preview[0].second, 1.0f);
    EXPECT_TRUE(rig.engine->soloFeeds(Uuid::random(), rig.column(1)).empty());
    EXPECT_TRUE(rig.engine->soloFeeds(rig.layer(0), Uuid::random()).empty()) << "an empty cell";
}

TEST(CompositionEngineTest, ApiSnapshotNumbersTheTabInViewAndStillReportsClipsOfOtherTabs) {
    Rig rig(2, 3);
    auto red = rig.clip("red", 8);
    auto blue = rig.clip("blue", 8);
    // Three tabs, one per column, so red in column 1 sits in the second tab.
    rig.grid->tabs.emplace();
    for (int i = 0; i < 3; ++i) {
        rig.grid->tabs->push_back(std::make_shared<CompositionTab>());
        rig.grid->columns[std::size_t(i)]->tabId = (*rig.grid->tabs)[std::size_t(i)]->id;
    }
    rig.put(0, 1, red); // in the second tab
    rig.put(1, 0, blue);
    rig.engine->bind(rig.grid, false);
    ASSERT_EQ(rig.engine->triggerCell(rig.layer(0), rig.column(1), SyncEventCause::operator_), std::nullopt);
    // The clip's duration is known from the runtime's first times tick on.
    ASSERT_TRUE(eventually([&] {
        return rig.engine->playingCount() == 1 && rig.engine->batchCount() == 0 &&
               rig.engine->apiSnapshot().layers[0].durationMs > 0;
    }));

    auto snapshot = rig.engine->apiSnapshot();
    EXPECT_TRUE(snapshot.enabled);
    // Tab numbers are 1-based; the first tab is in view while the second holds the clip on air.
    EXPECT_EQ(snapshot.tab, 1);
    ASSERT_TRUE(snapshot.tabs && snapshot.tabs->size() == 3u);
    EXPECT_FALSE((*snapshot.tabs)[0].onAir);
    EXPECT_TRUE((*snapshot.tabs)[1].onAir);
    EXPECT_FALSE((*snapshot.tabs)[2].onAir);
    ASSERT_EQ(snapshot.columns.size(), 1u) << "only the columns of the tab in view";
    ASSERT_EQ(snapshot.layers.size(), 2u);
    // Layer 0 plays from a column of another tab: clip 0, no cells listed, yet its input and state
    // are reported.
    EXPECT_EQ(snapshot.layers[0].clip, 0) << "its column is in another tab";
    EXPECT_EQ(snapshot.layers[0].input, 1);
    EXPECT_EQ(snapshot.layers[0].state, "Running");
    EXPECT_TRUE(snapshot.layers[0].cells.empty());
    EXPECT_EQ(snapshot.layers[1].state, "Empty");
    // An empty layer reports zero position, duration and remaining time; its cell in view is
    // listed with input 2, not connected.
    EXPECT_EQ(snapshot.layers[1].positionMs + snapshot.layers[1].durationMs + snapshot.layers[1].remainingMs, 0);
    ASSERT_EQ(snapshot.layers[1].cells.size(), 1u);
    EXPECT_EQ(snapshot.layers[1].cells[0].input, 2);
    EXPECT_FALSE(snapshot.layers[1].cells[0].connected);

    // A whole column selected: no layer and no cell selected.
    ASSERT_EQ(rig.engine->selectWholeColumn(rig.column(0)), std::nullopt);
    snapshot = rig.engine->apiSnapshot();
    EXPECT_EQ(snapshot.selectedLayer, 0);
    EXPECT_EQ(snapshot.selectedColumn, 1);
    EXPECT_FALSE(snapshot.layers[1].cells[0].selected);

    // Selecting the playing cell brings its tab into view; paused, soloed and bypassed layers read back.
    ASSERT_EQ(rig.engine->select(rig.layer(0), rig.column(1)), std::nullopt);
    rig.engine->players()[0]->current->runtime->pause();
    rig.engine->setSolo(rig.layer(1), true);
    snapshot = rig.engine->apiSnapshot();
    EXPECT_EQ(snapshot.tab, 2);
    EXPECT_EQ(snapshot.selectedLayer, 1);
    EXPECT_EQ(snapshot.selectedColumn, 1);
    EXPECT_EQ(snapshot.layers[0].clip, 1);
    EXPECT_EQ(snapshot.layers[0].state, "Paused");
    ASSERT_EQ(snapshot.layers[0].cells.size(), 1u);
    EXPECT_TRUE(snapshot.layers[0].cells[0].connected);
    EXPECT_TRUE(snapshot.layers[0].cells[0].selected);
    EXPECT_FALSE(snapshot.layers[0].visible) << "another layer is soloed";
    EXPECT_TRUE(snapshot.layers[1].visible);
    rig.engine->setBypass(rig.layer(1), true);
    EXPECT_FALSE(rig.engine->apiSnapshot().layers[1].visible) << "bypass wins over solo";

    // A disabled grid bound again still answers the snapshot with its layers.
    rig.grid->enabled = false;
    rig.engine->bind(rig.grid, true);
    EXPECT_FALSE(rig.engine->apiSnapshot().enabled) << "a bound grid that does not run still answers";
    EXPECT_EQ(rig.engine->apiSnapshot().layers.size(), 2u);
}

TEST(CompositionEngineTest, LoadWarningFollowsWhatPlaysAndReadsTheGpuNameOnce) {
    Rig rig(5, 1);
    int asked = 0;
    // The injected name counts its calls; the test expects it to be read once across binding and
    // playing.
    rig.engine->gpuName = [&] {
        ++asked;
        return std::optional<std::string>("Mesa Intel(R) UHD Graphics 620");
    };
    // Five 320x180 clips marked mpeg4, one per layer in column 0, which the engine counts as
    // heavy.
    for (const char *colour : {"red", "blue", "lime", "white", "yellow"}) {
        auto input = rig.clip(colour, 8);
        input->model->codec = "mpeg4"; // neither Hap nor H.264/HEVC: heavy to decode
        input->model->width = 320;
        input->model->height = 180;
        rig.put(int(rig.host.list.size()) - 1, 0, input);
    }
    int changes = 0;
    SignalToken changesWatch = rig.engine->loadWarningChanged.add([&] { ++changes; });
    rig.engine->bind(rig.grid, false);
    EXPECT_EQ(rig.engine->loadWarning(), CompositionText::loadHeavyCells(5))
        << "heavy cells warn before anything plays";
    ASSERT_EQ(rig.engine->triggerColumn(rig.column(0), SyncEventCause::operator_), std::nullopt);
    ASSERT_TRUE(eventually([&] { return rig.engine->playingCount() == 5; }));
    EXPECT_EQ(rig.engine->loadWarning(),
              CompositionText::loadHeavy(5) + " \u00b7 " + CompositionText::loadHeavyCells(5));
    // Two changes: the heavy-cells warning at bind, then the heavy-playback part when all five
    // play.
    EXPECT_EQ(changes, 2) << "observers hear real changes only";
    EXPECT_EQ(asked, 1);

    // Disabling the grid clears the warning, a third change.
    rig.grid->enabled = false;
    rig.engine->bind(rig.grid, true);
    EXPECT_EQ(rig.engine->loadWarning(), std::nullopt) << "a grid turned off warns of nothing";
    EXPECT_EQ(changes, 3);

    // Without an injected name the engine asks the GPU that composes the program.
    CompositionEngine plain(rig.host);
    auto name = plain.gpuName();
    ASSERT_TRUE(name);
    EXPECT_FALSE(name->empty());
}

TEST(CompositionEngineTest, AnInputBothOnTheGridAndOverlaidSoundsAtTheLouderOfBoth) {
    Rig rig(1, 2);
    auto red = rig.clip("red", 8, true);
    auto stillPath = rig.dir.path() / "still.png";
    // ffmpeg writes a single white frame as a still image; the step needs ffmpeg installed.
    ASSERT_EQ(test::runProcess({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "color=c=white:size=320x180",
                                "-frames:v", "1", stillPath.string()})
                  .exitCode,
              0);
    rig.host.list.push_back(test::inputOf(stillPath));
    auto still = rig.host.list.back();
    rig.put(0, 0, red);
    rig.put(0, 1, still);
    // Layer volume 0.3 is the runtime's fade gain while red plays on the grid.
    rig.grid->layers[0]->volume = 0.3;
    rig.engine->bind(rig.grid, false);
    ASSERT_EQ(rig.engine->triggerColumn(rig.column(0), SyncEventCause::operator_), std::nullopt);
    ASSERT_TRUE(eventually([&] { return rig.engine->playingCount() == 1 && rig.engine->batchCount() == 0; }));
    auto runtime = rig.engine->players()[0]->current->runtime;
    EXPECT_FLOAT_EQ(runtime->fadeGain, 0.3f);
    EXPECT_TRUE(rig.engine->playsRuntime(runtime.get()));
    EXPECT_FALSE(rig.engine->playsRuntime(nullptr));

    // The same input and runtime also shown as an overlay: the gain becomes the louder of the
    // layer's 0.3 and the overlay's opacity. 0.8 gives 0.8, 0.1 gives 0.3, NaN adds nothing and
    // gives 0.3, 1.4 is capped at 1.0.
    auto overlay = std::make_shared<OverlayState>();
    overlay->item = red;
    overlay->renderer = runtime;
    rig.switcher->overlays = {overlay};
    const std::pair<double, float> levels[] = {{0.8, 0.8f}, {0.1, 0.3f}, {std::nan(""), 0.3f}, {1.4, 1.0f}};
    for (auto [opacity, gain] : levels) {
        overlay->opacityValue.setWrapped(opacity);
        rig.engine->applyAudio(rig.engine->clock());
        EXPECT_FLOAT_EQ(runtime->fadeGain, gain) << "overlay at " << opacity;
    }

    // A still shares the input's own runtime: when the grid lets it go it returns to the overlay's level.
    ASSERT_EQ(rig.engine->triggerColumn(rig.column(1), SyncEventCause::operator_), std::nullopt);
    // A still plays on the input's own runtime, marked shared, rather than a runtime of the pool.
    ASSERT_TRUE(eventually([&] {
        auto &current = rig.engine->players()[0]->current;
        return current && current->shared && rig.engine->batchCount() == 0;
    }));
    overlay->item = still;
    overlay->renderer = still->runtime();
    overlay->opacityValue.setWrapped(0.2);
    rig.engine->applyAudio(rig.engine->clock());
    // The still on the grid sounds at the layer's 0.3 over the overlay's 0.2; once ejected it
    // falls back to the overlay's 0.2 and the engine no longer claims its runtime.
    EXPECT_FLOAT_EQ(still->runtime()->fadeGain, 0.3f);
    ASSERT_EQ(rig.engine->ejectLayer(rig.layer(0), SyncEventCause::operator_), std::nullopt);
    ASSERT_TRUE(eventually([&] { return rig.engine->playingCount() == 0 && rig.engine->batchCount() == 0; }));
    EXPECT_FLOAT_EQ(still->runtime()->fadeGain, 0.2f);
    EXPECT_FALSE(rig.engine->playsRuntime(still->runtime().get()));
}

TEST(CompositionEngineTest, RemoteCommandsStepColumnsAndClipsAndSetTransitionAndBlend) {
    Rig rig(1, 4);
    rig.put(0, 0, rig.clip("red", 8));
    rig.put(0, 1, rig.clip("blue", 8));
    rig.put(0, 2, rig.clip("lime", 8));
    // The engine is driven through the CompositionControl interface the remote runners use; before
    // bind these calls are refused.
    CompositionControl &control = *rig.engine; // as the remote-control runners see the engine
    EXPECT_EQ(control.nextColumn(SyncEventCause::api), "Modo Glimora desligado.");
    EXPECT_EQ(control.selectTab(Uuid::random()), "Modo Glimora desligado.");
    rig.engine->bind(rig.grid, false);

    // Column steps go from the column fired last and wrap over the columns that hold clips; a layer's
    // steps go from its own clip.
    struct Step {
        const char *what;
        std::function<std::optional<std::string>()> act;
        int column;
    };
    // Clips sit in columns 0 to 2 and column 3 is empty. Next from nothing fires column 0, then 1;
    // previous goes to 0, then wraps past empty column 3 to 2. The layer's previous clip from 2 is
    // 1, its next is 2.
    const Step steps[] = {
        {"first next column", [&] { return control.nextColumn(SyncEventCause::api); }, 0},
        {"next column", [&] { return control.nextColumn(SyncEventCause::api); }, 1},
        {"previous column", [&] { return control.previousColumn(SyncEventCause::api); }, 0},
        {"previous column wraps past the empty one", [&] { return control.previousColumn(SyncEventCause::api); }, 2},
        {"layer's previous clip", [&] { return control.layerPreviousClip(rig.layer(0), SyncEventCause::api); }, 1},
        {"layer's next clip", [&] { return control.layerNextClip(rig.layer(0), SyncEventCause::api); }, 2},
    };
    for (const auto &step : steps) {
        EXPECT_EQ(step.act(), std::nullopt) << step.what;
        ASSERT_TRUE(eventually([&] {
            auto status = rig.engine->layerStatus(rig.layer(0));
            return rig.engine->batchCount() == 0 && status && status->columnId == rig.column(step.column);
        })) << step.what;
    }
    EXPECT_EQ(control.layerNextClip(Uuid::random(), SyncEventCause::api), "Essa camada não existe mais.");

    // Transition and blend are written into the model at once; unknown words fall back to the defaults.
    ASSERT_EQ(control.setTransition(rig.layer(0), 25000, std::string("cut")), std::nullopt);
    EXPECT_EQ(rig.grid->layers[0]->transitionMs, 10000);
    EXPECT_EQ(rig.grid->layers[0]->transition, "Fade") << "the words are case-sensitive";
    EXPECT_EQ(rig.engine->players()[0]->clock.transitionMs(), 10000) << "the clip on air fades out by the new time";
    // A missing type keeps Cut, and a cut leaves the player clock no end fade.
    ASSERT_EQ(control.setTransition(rig.layer(0), 200, std::string("Cut")), std::nullopt);
    ASSERT_EQ(control.setTransition(rig.layer(0), 300, std::nullopt), std::nullopt);
    EXPECT_EQ(rig.grid->layers[0]->transition, "Cut") << "no type keeps the current one";
    EXPECT_EQ(rig.grid->layers[0]->transitionMs, 300);
    EXPECT_EQ(rig.engine->players()[0]->clock.transitionMs(), 0) << "a cut has no end fade";
    ASSERT_EQ(control.setBlend(rig.layer(0), "Add"), std::nullopt);
    EXPECT_EQ(rig.grid->layers[0]->blend, "Add");
    // An unknown blend word is stored as Alpha.
    ASSERT_EQ(control.setBlend(rig.layer(0), "Glow"), std::nullopt);
    EXPECT_EQ(rig.grid->layers[0]->blend, "Alpha");
    EXPECT_EQ(control.setBlend(Uuid::random(), "Add"), "Essa camada não existe mais.");

    EXPECT_EQ(control.selectTab(Uuid::random()), "Essa aba não existe mais.");
    // An unknown layer reads back as full opacity and volume, not bypassed and not soloed.
    auto unknown = control.layer(Uuid::random());
    EXPECT_TRUE(unknown.opacity == 1.0 && unknown.volume == 1.0 && !unknown.bypass && !unknown.solo);
    EXPECT_TRUE(control.enabled());
    EXPECT_EQ(control.model(), rig.grid);
}

TEST(CompositionEngineTest, WarmListFollowsSelectionAndColumnsInPriorityOrder) {
    Rig rig(3, 3);
    auto red = rig.clip("red", 8);
    auto a = rig.clip("blue", 8), b = rig.clip("lime", 8), c = rig.clip("white", 8);
    rig.put(0, 0, red);
    rig.put(0, 1, a);
    rig.put(1, 1, b);
    rig.put(2, 1, c);
    // Layer 2 is locked: column steps and whole-column warming pass it by, but a cell selected on
    // it still counts.
    rig.grid->layers[2]->locked = true; // column steps pass it by; its selected cell still counts
    rig.host.warm = 0;
    rig.engine->bind(rig.grid, false);
    auto wanted = [&] {
        std::vector<Uuid> ids;
        for (const auto &item : rig.engine->pool().wanted())
            ids.push_back(item->id());
        return ids;
    };

    // A whole column is kept whatever the capacity: with none, its two unlocked layers still warm.
    ASSERT_EQ(rig.engine->selectWholeColumn(rig.column(1)), std::nullopt);
    EXPECT_EQ(wanted(), (std::vector<Uuid>{a->id(), b->id()}));
    ASSERT_TRUE(eventually(
        [&] { return rig.engine->pool().warm().count(a->id()) && rig.engine->pool().warm().count(b->id()); }));

    // A selected cell comes first, then the rest of its column, then the column after the current one.
    rig.host.warm = 8;
    struct Case {
        const char *what;
        std::function<void()> act;
        std::vector<Uuid> expected;
    };
    // With capacity 8 the selected cell c comes first, then a and b from its column, then red.
    // Once b is missing a tick drops it. With column 0 on air and its own cell selected, red is
    // not listed and column 1 follows with a and b.
    const Case cases[] = {
        {"cell on the locked layer",
         [&] { rig.engine->select(rig.layer(2), rig.column(1)); },
         {c->id(), a->id(), b->id(), red->id()}},
        {"a missing input adds nothing",
         [&] { b->setIsMissing(true), rig.engine->onTick(); },
         {c->id(), a->id(), red->id()}},
        {"the cell on air is not listed",
         [&] {
             b->setIsMissing(false);
             rig.engine->triggerColumn(rig.column(0), SyncEventCause::operator_);
             ASSERT_TRUE(eventually([&] { return rig.engine->playingCount() == 1; }));
             rig.engine->select(rig.layer(0), rig.column(0));
         },
         {a->id(), b->id()}},
    };
    for (const auto &item : cases) {
        item.act();
        EXPECT_EQ(wanted(), item.expected) << item.what;
    }
}

TEST(CompositionEngineTest, AClipOffAirThatIsWantedOrFiredAgainKeepsItsRuntime) {
    Rig rig(1, 2);
    auto red = rig.clip("red", 8);
    auto blue = rig.clip("blue", 8);
    rig.put(0, 0, red);
    rig.put(0, 1, blue);
    rig.engine->bind(rig.grid, false);
    auto onAir = [&]() -> std::shared_ptr<CompositeRenderer> {
        const auto &player = rig.engine->players()[0];
        return player->current ? player->current->runtime : nullptr;
    };
    // The runtime kept warm for an input, or null if the pool holds none.
    auto warmRuntime = [&](const Uuid &id) -> std::shared_ptr<CompositeRenderer> {
        auto found = rig.engine->pool().warm().find(id);
        return found == rig.engine->pool().warm().end() ? nullptr : found->second->runtime;
    };
    auto fire = [&](int column, auto shows) {
        ASSERT_EQ(rig.engine->triggerColumn(rig.column(column), SyncEventCause::operator_), std::nullopt);
        ASSERT_TRUE(eventually([&] { return shows(rig.at(0.5, 0.5)); }));
    };
    fire(0, test::isRed);
    auto redRuntime = onAir();
    ASSERT_TRUE(redRuntime);
    ASSERT_EQ(rig.engine->selectWholeColumn(rig.column(1)), std::nullopt);
    // Waits for blue to be warm with no park pending and a picture ready, so the later fire of
    // blue goes on air at once.
    ASSERT_TRUE(eventually([&] {
        auto found = rig.engine->pool().warm().find(blue->id());
        return found != rig.engine->pool().warm().end() && !found->second->parkDueMs &&
               RuntimePool::hasPicture(*found->second->runtime, found->second->readyVersions);
    }));

    // The clock stands still, so clips taken off air stay within their retire delay while the engine ticks.
    const auto realClock = rig.engine->clock;
    const double heldAt = realClock();
    // A frozen clock keeps every retire delay from expiring while the engine keeps ticking.
    rig.engine->clock = [heldAt] { return heldAt; };
    // Firing blue takes red off air before red's column, the next one, becomes the wish: red is not
    // opened again, its runtime goes back to the warm list.
    fire(1, test::isBlue);
    ASSERT_TRUE(eventually([&] { return warmRuntime(red->id()) != nullptr; }));
    EXPECT_EQ(warmRuntime(red->id()).get(), redRuntime.get());
    // Fired back before its park came due: the same runtime is parked at its in point and goes on air.
    fire(0, test::isRed);
    EXPECT_EQ(onAir().get(), redRuntime.get());

    // Nothing kept warm (a single cell selected, no capacity): blue, fired back while it waits to be
    // retired, keeps its runtime as well.
    rig.host.warm = 0;
    ASSERT_EQ(rig.engine->select(rig.layer(0), rig.column(0)), std::nullopt);
    fire(1, test::isBlue);
    auto blueRuntime = onAir();
    fire(0, test::isRed);
    ASSERT_TRUE(eventually([&] { return rig.engine->pool().retiringCount() >= 1u; }));
    EXPECT_FALSE(warmRuntime(blue->id()));
    fire(1, test::isBlue);
    EXPECT_EQ(onAir().get(), blueRuntime.get());
    EXPECT_EQ(rig.engine->pool().reaper()->completed(), 0u) << "nothing was disposed of";
    rig.engine->clock = realClock;
}

// A decoder that has already published the picture of a seek when the seek call returns, as a paused
// decoder on a busy machine can: the real decoder does the work, the seek waits for its picture.
class SeekPublishedOnReturn final : public LayerVideoSource {
public:
    explicit SeekPublishedOnReturn(std::shared_ptr<LayerVideoSource> real) : real_(std::move(real)) {}
    std::shared_ptr<FrameSlot> frame() const override { return real_->frame(); }
    bool hasVideoStream() const override { return real_->hasVideoStream(); }
    double durationSeconds() const override { return real_->durationSeconds(); }
    double positionSeconds() const override { return real_->positionSeconds(); }
    bool loop() const override { return real_->loop(); }
    void setLoop(bool loop) override { real_->setLoop(loop); }
    void setExternalClock(std::function<double()> clock) override { real_->setExternalClock(std::move(clock)); }
    Signal<> &ended() override { return real_->ended(); }
    Signal<std::string> &failed() override { return real_->failed(); }
    Signal<int, int> &sourceSize() override { return real_->sourceSize(); }
    void start() override { real_->start(); }
    void pause() override { real_->pause(); }
    void resume() override { real_->resume(); }
    // The seek waits until the real decoder publishes a picture with a new version, checking every
    // 2 ms for up to 20 s, so the picture exists before the caller sees the seek return.
    void seek(double seconds) override {
        auto before = real_->frame()->version();
        real_->seek(seconds);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (real_->frame()->version() == before && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    void dispose() override { real_->dispose(); }

private:
    std::shared_ptr<LayerVideoSource> real_;
};

TEST(CompositionEngineTest, AClipTakenBackCountsThePictureItsParkSeekPublishedAtOnce) {
    test::SmallCanvas canvas;
    test::TempDir dir;
    auto red = test::inputOf(test::colourClip(dir.path(), "red", 8));
    RuntimePool pool;
    // A pool used directly, without an engine: take opens a runtime for red and hasPicture waits
    // on its ready versions.
    auto clip = pool.take(red);
    ASSERT_TRUE(clip);
    ASSERT_TRUE(eventually([&] { return RuntimePool::hasPicture(*clip->runtime, clip->readyVersions); }));
    clip->runtime->resume();
    // Released while playing and not wanted: the pool pauses it to wait for retirement. Each
    // layer's decoder is then wrapped so later seeks return only after their picture.
    pool.release(clip, pool.clock()); // not wanted: paused, waiting to be retired
    for (const auto &layer : clip->runtime->layers())
        if (auto decoder = layer->decoder())
            layer->setDecoder(std::make_shared<SeekPublishedOnReturn>(decoder));

    // Taken back within the retire delay: parked at its in point, and the picture the park's seek
    // brought counts as the new one, so a batch waiting for it goes on air.
    auto again = pool.take(red);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->runtime, clip->runtime);
    EXPECT_TRUE(eventually([&] { return RuntimePool::hasPicture(*again->runtime, again->readyVersions); }, 5));
    pool.shutdown(3.0);
}

TEST(CompositionEngineTest, NothingIsWarmedWhileFiredClipsAreOnTheirWayToTheProgram) {
    Rig rig(1, 2);
    auto red = rig.clip("red", 8);
    auto blue = rig.clip("blue", 8);
    rig.put(0, 0, red);
    rig.put(0, 1, blue);
    rig.engine->bind(rig.grid, false);
    // Selecting blue puts it first on the wanted list, though nothing is warm yet.
    ASSERT_EQ(rig.engine->select(rig.layer(0), rig.column(1)), std::nullopt);
    ASSERT_FALSE(rig.engine->pool().wanted().empty());
    ASSERT_EQ(rig.engine->pool().wanted()[0], blue);
    ASSERT_EQ(rig.engine->pool().warm().size(), 0u);

    // Red's runtime is made by the fire and its batch waits for the first picture: the tick that comes
    // meanwhile leaves the selected blue clip for later.
    ASSERT_EQ(rig.engine->triggerColumn(rig.column(0), SyncEventCause::operator_), std::nullopt);
    ASSERT_EQ(rig.engine->batchCount(), 1u);
    rig.engine->onTick();
    EXPECT_EQ(rig.engine->pool().warm().count(blue->id()), 0u);
    // Once red is on the program picture, blue is warmed.
    ASSERT_TRUE(eventually([&] { return test::isRed(rig.at(0.5, 0.5)); }));
    EXPECT_TRUE(eventually([&] { return rig.engine->pool().warm().count(blue->id()) == 1u; }));
}

TEST(CompositionEngineTest, MediaStillBeingCopiedIsLeftOutOfTheCueAndShownAsPending) {
    Rig rig(2, 1);
    auto red = rig.clip("red", 8);
    auto copying = rig.clip("blue", 8);
    // The input's path is set to the mark SyncSlate uses for media still being copied.
    copying->model->path = SyncSlate::copying(copying->id());
    rig.put(0, 0, red);
    rig.put(1, 0, copying);
    rig.engine->bind(rig.grid, false);

    // The whole-column cue on the switcher lists only layer 0; the copying clip is left out.
    ASSERT_EQ(rig.engine->selectWholeColumn(rig.column(0)), std::nullopt);
    ASSERT_TRUE(eventually([&] {
        auto cue = rig.switcher->grid().wholeColumn;
        return cue && cue->size() == 1u;
    })) << "the clip being copied is left out of the column's preview";
    EXPECT_EQ((*rig.switcher->grid().wholeColumn)[0].layerId, rig.layer(0));

    // Firing the copying cell is accepted, and its layer reports pending while layer 0 does not.
    ASSERT_EQ(rig.engine->triggerCell(rig.layer(1), rig.column(0), SyncEventCause::operator_), std::nullopt);
    ASSERT_TRUE(eventually([&] {
        auto status = rig.engine->layerStatus(rig.layer(1));
        return status && status->pending;
    }));
    EXPECT_FALSE(rig.engine->layerStatus(rig.layer(0))->pending);
}

TEST(CompositionEngineTest, EditsWhilePlayingKeepMoveOrRebuildTheClipsOnAir) {
    Rig rig(3, 3);
    auto red = rig.clip("red", 8);
    auto blue = rig.clip("blue", 8);
    auto green = rig.clip("lime", 8);
    rig.put(0, 0, red);
    rig.put(1, 1, blue);
    rig.put(2, 0, green);
    rig.engine->bind(rig.grid, false);
    ASSERT_EQ(rig.engine->triggerCell(rig.layer(0), rig.column(0), SyncEventCause::operator_), std::nullopt);
    ASSERT_EQ(rig.engine->triggerCell(rig.layer(1), rig.column(1), SyncEventCause::operator_), std::nullopt);
    ASSERT_TRUE(eventually([&] { return rig.engine->playingCount() == 2 && rig.engine->batchCount() == 0; }));
    auto runtimeOf = [&](int layer) -> std::shared_ptr<CompositeRenderer> {
        auto &player = rig.engine->players()[std::size_t(layer)];
        return player->current ? player->current->runtime : nullptr;
    };

    // A playing cell moved to another column stays on air on the same runtime.
    auto before = runtimeOf(0);
    rig.grid->layers[0]->cells[0]->columnId = rig.column(2);
    rig.engine->remapCell(rig.layer(0), rig.column(0), rig.column(2));
    rig.engine->bind(rig.grid, true);
    EXPECT_EQ(runtimeOf(0), before);
    EXPECT_EQ(rig.engine->layerStatus(rig.layer(0))->columnId, rig.column(2));

    // A playing column deleted: its clip leaves the air at once, without an event.
    auto eventsBefore = rig.events.size();
    // Deleting column 1 takes layer 1's clip off air at once without raising an event.
    rig.grid->columns.erase(rig.grid->columns.begin() + 1);
    rig.engine->bind(rig.grid, true);
    EXPECT_EQ(runtimeOf(1), nullptr);
    EXPECT_EQ(rig.engine->playingCount(), 1);
    EXPECT_EQ(rig.events.size(), eventsBefore);

    // A replaced source: the clip comes back on a new runtime near its position, still playing.
    ASSERT_TRUE(eventually([&] { return rig.engine->layerStatus(rig.layer(0))->positionMs > 500; }));
    rig.engine->itemSourceChanged(red->id());
    ASSERT_TRUE(eventually([&] { return runtimeOf(0) && runtimeOf(0) != before && rig.engine->batchCount() == 0; }));
    EXPECT_GT(rig.engine->layerStatus(rig.layer(0))->positionMs, 400) << "the layer clock ran on";
    EXPECT_TRUE(runtimeOf(0)->isPlaying());
    EXPECT_EQ(rig.events.size(), eventsBefore) << "rebuilds are not announced";

    // A canvas change keeps a paused clip paused and makes a waiting fire again.
    rig.host.warm = 0; // nothing kept warm, so the next fire needs a new runtime and waits for it
    ASSERT_TRUE(eventually([&] { return rig.engine->pool().warm().empty(); }));
    runtimeOf(0)->pause();
    auto paused = runtimeOf(0);
    ASSERT_EQ(rig.engine->triggerCell(rig.layer(2), rig.column(0), SyncEventCause::operator_), std::nullopt);
    ASSERT_EQ(rig.engine->batchCount(), 1u) << "the fire waits for its first frame";
    EXPECT_EQ(rig.engine->pendingColumnId(rig.layer(2)), rig.column(0));
    EXPECT_EQ(rig.engine->pendingColumnId(rig.layer(0)), std::nullopt);
    // Rebuilding every runtime keeps the paused clip paused and lets the waiting fire go on air,
    // showing green.
    rig.engine->rebuildRuntimes();
    ASSERT_TRUE(
        eventually([&] { return runtimeOf(0) != paused && runtimeOf(2) != nullptr && rig.engine->batchCount() == 0; }));
    EXPECT_FALSE(runtimeOf(0)->isPlaying()) << "the paused clip stays paused";
    EXPECT_TRUE(runtimeOf(2)->isPlaying()) << "the waiting fire went to air";
    ASSERT_TRUE(eventually([&] { return isGreen(rig.at(0.5, 0.5)); }));

    // An input removed: its layer goes dark at once.
    rig.engine->itemRemoved(green->id());
    EXPECT_EQ(runtimeOf(2), nullptr);
    ASSERT_TRUE(eventually([&] { return test::isRed(rig.at(0.5, 0.5)); }));
}

TEST(CompositionEngineTest, OnAirClipsAreRestoredAndFollowedByASecondEngine) {
    Rig rig(2, 2);
    auto red = rig.clip("red", 8);
    auto blue = rig.clip("blue", 8);
    // The in point is 2 s, so a saved 500 ms position starts at max(2000, 500) = 2000 ms; blue's
    // 3000 ms is kept.
    red->model->inPoint = 2; // seconds: a saved position before the in point restarts at the in point
    rig.put(0, 0, red);
    auto top = rig.put(1, 1, blue);
    top->geometry = InputGeometry(160, 0, 160, 180);
    rig.engine->bind(rig.grid, false);
    std::vector<CompositionOnAirLayer> saved(2);
    saved[0].layerId = rig.layer(0);
    saved[0].columnId = rig.column(0);
    saved[0].positionMs = 500;
    saved[1].layerId = rig.layer(1);
    saved[1].columnId = rig.column(1);
    saved[1].positionMs = 3000;
    // The list survives the project file.
    auto reread = CompositionOnAirLayer::fromJson(DotNetJson::parse(DotNetJson::encodeRecord(saved[1], false, true)));
    EXPECT_EQ(reread.positionMs, 3000);

    // Restoring both layers raises a single event with two starts.
    ASSERT_EQ(rig.engine->restoreOnAir(saved), std::nullopt);
    ASSERT_TRUE(eventually([&] { return rig.engine->playingCount() == 2 && rig.engine->batchCount() == 0; }));
    ASSERT_EQ(rig.events.size(), 1u) << "one batch";
    ASSERT_EQ(rig.events[0].starts.size(), 2u);
    EXPECT_EQ(rig.events[0].starts[0].startPositionMs, 2000) << "max(IN, saved)";
    EXPECT_EQ(rig.events[0].starts[1].startPositionMs, 3000);
    auto onAir = rig.engine->captureOnAir();
    ASSERT_TRUE(onAir && onAir->size() == 2u);
    EXPECT_GE((*onAir)[1].positionMs, 3000);

    // A second computer following: the event and the live record travel as JSON.
    Rig follower(0, 0);
    follower.host.list = {std::make_shared<MediaItemViewModel>(red->model),
                          std::make_shared<MediaItemViewModel>(blue->model)};
    follower.grid = std::make_shared<CompositionSettings>(
        CompositionSettings::fromJson(DotNetJson::parse(DotNetJson::encodeRecord(*rig.grid, false, true))));
    follower.engine->followerMode = true;
    follower.engine->bind(follower.grid, false);
    auto event =
        CompositionEventBody::fromJson(DotNetJson::parse(DotNetJson::encodeRecord(rig.events[0], false, true)));
    EXPECT_EQ(follower.engine->applyRemote(event, std::nan("")), std::nullopt);
    ASSERT_TRUE(eventually([&] { return follower.engine->playingCount() == 2; }));
    ASSERT_TRUE(
        eventually([&] { return test::isRed(follower.at(0.25, 0.5)) && test::isBlue(follower.at(0.75, 0.5)); }));
    EXPECT_TRUE(follower.events.empty()) << "a follower announces nothing";

    // The master's live values round-trip through JSON; a NaN volume injected into layer 0 is
    // applied as 1.0, and following marks nothing dirty.
    rig.engine->setOpacity(rig.layer(1), 0.5, false);
    auto live = rig.engine->captureLive(1000);
    ASSERT_TRUE(live);
    auto text = DotNetJson::encodeRecord(*live, false, true);
    auto received = LiveComposition::fromJson(DotNetJson::parse(text));
    received.layers[0].volume = std::nan(""); // a broken value from a peer
    follower.engine->applyLiveValues(received);
    EXPECT_EQ(follower.grid->layers[1]->opacity, 0.5);
    EXPECT_EQ(follower.grid->layers[0]->volume, 1.0) << "not a number is taken as full level";
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(follower.engine->layerStatus(follower.layer(i))->columnId,
                  rig.engine->layerStatus(rig.layer(i))->columnId);
    EXPECT_EQ(follower.host.dirty, 0) << "mirroring the master marks nothing";
}

TEST(CompositionEngineTest, ShutdownDisposesOffTheMainThreadAndStopsEverything) {
    Rig rig(2, 2);
    auto red = rig.clip("red", 4);
    auto blue = rig.clip("blue", 4);
    rig.put(0, 0, red);
    rig.put(1, 0, blue);
    rig.put(0, 1, blue);
    rig.engine->bind(rig.grid, false);
    ASSERT_EQ(rig.engine->triggerColumn(rig.column(0), SyncEventCause::operator_), std::nullopt);
    ASSERT_TRUE(eventually([&] { return rig.engine->playingCount() == 2; }));
    ASSERT_TRUE(rig.engine->hasTick());

    // Shutdown must finish in under 4 s once core waiting is subtracted, with the tick and fade
    // timer stopped and both clips disposed by the reaper.
    EXPECT_LT(test::secondsLessCoreWait([&] { rig.engine->shutdown(); }), 4.0);
    EXPECT_FALSE(rig.engine->hasTick());
    EXPECT_FALSE(rig.engine->hasFadeTimer());
    EXPECT_EQ(rig.engine->pool().reaper()->pending(), 0);
    EXPECT_GE(rig.engine->pool().reaper()->completed(), 2u) << "both clips were disposed by the reaper";
    // After shutdown a rebind leaves the engine refusing fires and does not restart the tick.
    rig.engine->bind(rig.grid, true);
    EXPECT_EQ(rig.engine->triggerColumn(rig.column(1), SyncEventCause::operator_), "Modo Glimora desligado.");
    EXPECT_EQ(rig.engine->pool().reaper()->pending(), 0);
    EXPECT_FALSE(rig.engine->hasTick());
}

} // namespace
} // namespace dorv
