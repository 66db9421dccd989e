/*
 * Exercises project snapshots and the undo history built on them. Show builds one fixed project of
 * media items and settings. ProjectState::capture freezes that project into an immutable snapshot,
 * and its key() decides whether two snapshots count as different projects. The tests check that
 * live levels, probed media facts and per-computer values stay out of the key, that describe()
 * names a change in the operator's words, and that restore() merges a snapshot back over the live
 * project. ProjectHistory records a step only when the key moves, hands back labelled undo and
 * redo targets and keeps at most fifty steps.
 */
#include "DorvCore/projectfile/ProjectState.h"
#include "DorvCore/projectfile/ProjectHistory.h"

#include "DorvCore/composition/CompositionEdits.h"
#include "DorvCore/model/MediaItem.h"
#include "DorvCore/model/ProjectSettings.h"
#include "DorvCore/syncdoc/ProjectionResult.h"

#include <gtest/gtest.h>

#include <functional>

using namespace dorv;

namespace {

// A small show: three inputs, a mixer with a microphone and a grid.
struct Show {
    // Each test or case builds its own Show, so edits made by one case never reach another.
    std::vector<std::shared_ptr<MediaItem>> items;
    std::shared_ptr<ProjectSettings> settings = std::make_shared<ProjectSettings>();

    Show() {
        for (const char *name : {"Abertura", "Vinheta", "Encerramento"}) {
            auto item = MediaItem::fromFile(std::string("/m/") + name + ".mov");
            item->name = name;
            items.push_back(item);
        }
        // The mixer is normalized before the microphone is added; the program-strip test relies on
        // the microphone then being the only strip that is not a program strip.
        settings->mixer->normalize();
        AudioInputSettings microphone;
        microphone.deviceName = "mic";
        microphone.sends = {AudioSend(AudioBusId::master, true, 0, 1)};
        settings->mixer->inputs.push_back(microphone);
        // The tests below rely on this grid having two layers: they use layers[1] and expect
        // layers.size() == 2.
        settings->composition = CompositionEdits::create(2, 3);
        // One cell is placed in the first layer and tied to the first column, so the cell-override
        // case has a cell to edit.
        settings->composition->layers[0]->cells.push_back(std::make_shared<CompositionCell>());
        settings->composition->layers[0]->cells[0]->columnId = settings->composition->columns[0]->id;
    }
    std::shared_ptr<const ProjectState> capture() const { return ProjectState::capture(items, *settings); }
};

// Each call starts from a fresh Show, snapshots it, applies the change and returns describe() of
// the before and after snapshots.
std::string label(const std::function<void(Show &)> &change) {
    Show show;
    auto before = show.capture();
    change(show);
    return ProjectState::describe(*before, *show.capture());
}

// Every change runs on a fresh Show and must leave key() as it was: output and mixer levels, grid
// switches and levels, the grid view flag, probed facts, monitor, record folder and session.
TEST(ProjectState, LiveValuesProbedFactsAndPerComputerValuesLeaveTheKeyAlone) {
    const std::pair<const char *, std::function<void(Show &)>> changes[] = {
        {"output volume", [](Show &s) { s.settings->audio->volume = 40; }},
        {"output mute", [](Show &s) { s.settings->audio->mute = true; }},
        {"fader", [](Show &s) { s.settings->mixer->buses[1].volume = 0.3; }},
        {"bus mute", [](Show &s) { s.settings->mixer->buses[0].mute = true; }},
        {"strip", [](Show &s) { s.settings->mixer->inputs.back().volume = 1.7; }},
        {"send switch", [](Show &s) { s.settings->mixer->inputs.back().sends[0].enabled = false; }},
        {"send level", [](Show &s) { s.settings->mixer->inputs.back().sends[0].volume = 0.2; }},
        {"grid master", [](Show &s) { s.settings->composition->master = 0.5; }},
        {"grid switch", [](Show &s) { s.settings->composition->enabled = true; }},
        {"layer levels",
         [](Show &s) {
             auto &layer = *s.settings->composition->layers[1];
             layer.opacity = 0.1;
             layer.volume = 0.2;
             layer.bypass = true;
             layer.solo = true;
         }},
        {"cell override",
         [](Show &s) {
             s.settings->composition->layers[0]->cells[0]->volume = 0.4;
             s.settings->composition->layers[0]->cells[0]->mute = true;
         }},
        {"grid view", [](Show &s) { s.settings->gridView = true; }},
        {"probe",
         [](Show &s) {
             auto &item = *s.items[0];
             item.duration = 12.5;
             item.sizeBytes = 1000;
             item.width = 1920;
             item.height = 1080;
             item.fps = 25;
             item.codec = "h264";
             item.thumbnailPath = "/thumbs/a.png";
         }},
        {"monitor", [](Show &s) { s.settings->output->monitorDeviceName = "DP-1"; }},
        {"record folder", [](Show &s) { s.settings->encoding->recordFolder = "/gravacoes"; }},
        {"session", [](Show &s) { s.settings->session = std::make_shared<SessionState>(); }},
    };
    for (const auto &[what, change] : changes) {
        Show show;
        auto before = show.capture();
        // Two captures of an untouched project must share a key; without this, the check after the
        // change would prove nothing.
        EXPECT_EQ(show.capture()->key(), before->key());
        change(show);
        EXPECT_EQ(show.capture()->key(), before->key()) << what;
    }
}

TEST(ProjectState, AMixerReadWithoutAProgramStripCapturesAlike) {
    // A mixer section as read from a file that has no program strip: the shared copy gains one, the
    // same one on every capture, and a restored snapshot is again the same project.
    Show show;
    auto &inputs = show.settings->mixer->inputs;
    // Removes every program strip, which leaves only the microphone added by Show.
    std::erase_if(inputs, [](const AudioInputSettings &strip) { return strip.isProgram; });
    ASSERT_EQ(inputs.size(), 1u);
    auto first = show.capture();
    EXPECT_EQ(show.capture()->key(), first->key());

    // Restoring onto the same items and settings and capturing again must give the same key, so a
    // restore is not itself a change.
    auto restored = first->restore(show.items, *show.settings);
    EXPECT_EQ(ProjectState::capture(restored->items, *restored->settings)->key(), first->key());
}

// Each change on a fresh Show must yield exactly this label. The aux columns and the output frame
// rate share one label, and the Led3D change is expected under the general project label.
TEST(ProjectState, ChangesAreLabelledForTheOperator) {
    const std::pair<std::string, std::function<void(Show &)>> cases[] = {
        {"remoção de “Abertura”", [](Show &s) { s.items.erase(s.items.begin()); }},
        {"inclusão de 3 inputs",
         [](Show &s) {
             // Three added items are counted in the label rather than named.
             for (int i = 0; i < 3; ++i)
                 s.items.push_back(MediaItem::fromFile("/m/novo.mov"));
         }},
        {"mudança na lista de inputs",
         [](Show &s) {
             // A removal plus an addition in one step gets the generic list label, not a removal
             // or inclusion label.
             s.items.erase(s.items.begin());
             s.items.push_back(MediaItem::fromFile("/m/novo.mov"));
         }},
        {"renomeação de “Abertura”", [](Show &s) { s.items[0]->name = "Intro"; }},
        {"alteração em “Abertura”", [](Show &s) { s.items[0]->fadeInMs = 500; }},
        {"alteração em 2 inputs",
         [](Show &s) {
             s.items[0]->loop = true;
             s.items[2]->loop = true;
         }},
        {"mudança na ordem da lista", [](Show &s) { std::swap(s.items[0], s.items[1]); }},
        {"alteração na grade", [](Show &s) { s.settings->composition->warnSeconds = 3; }},
        {"alteração nas saídas", [](Show &s) { s.settings->aux->columns = 2; }},
        {"alteração nas saídas", [](Show &s) { s.settings->output->frameRate = 60; }},
        {"alteração na transição", [](Show &s) { s.settings->transition->fadeMs = 1500; }},
        {"alteração na gravação e no streaming", [](Show &s) { s.settings->encoding->recordBitrateKbps = 8000; }},
        {"alteração no áudio", [](Show &s) { s.settings->mixer->inputs.back().sends[0].leftChannel = 3; }},
        {"alteração nos presets de posição",
         [](Show &s) { s.settings->placePresets = std::vector{PlacePreset{"Canto"}}; }},
        {"alteração no projeto",
         [](Show &s) {
             s.settings->led3D = std::make_shared<Led3DSettings>();
             s.settings->led3D->screens.emplace();
         }},
    };
    for (const auto &[expected, change] : cases)
        EXPECT_EQ(label(change), expected);
}

// quoted() trims surrounding whitespace, replaces a blank name with a generic phrase, and counts
// length in user-perceived characters rather than bytes or code points.
TEST(ProjectState, NamesAreQuotedTrimmedAndCutByCharacters) {
    EXPECT_EQ(ProjectState::quoted("  Abertura\n"), "“Abertura”");
    EXPECT_EQ(ProjectState::quoted(" \t\n"), "um input");
    // 32 characters fit whole although they take 34 bytes, so the limit is not in bytes.
    const std::string thirtyTwo = "ãbcdefghijklmnopqrstuvwxyzãbcdef"; // 32 characters, 34 bytes
    EXPECT_EQ(ProjectState::quoted(thirtyTwo), "“" + thirtyTwo + "”");
    std::string forty;
    for (int i = 0; i < 40; ++i)
        forty += "e\xCC\x81"; // one character of two code points each
    std::string cut;
    for (int i = 0; i < 31; ++i)
        cut += "e\xCC\x81";
    // Forty two-code-point characters are cut to 31 of them plus an ellipsis, 32 characters in
    // all. A cut at 31 code points would instead keep 15 pairs and half of the next one.
    EXPECT_EQ(ProjectState::quoted(forty), "“" + cut + "…”");

    Show show;
    // A name of spaces only is blank after trimming, so describe() uses the generic phrase too.
    show.items[0]->name = "   ";
    auto before = show.capture();
    show.items.erase(show.items.begin());
    EXPECT_EQ(ProjectState::describe(*before, *show.capture()), "remoção de um input");
}

// restore() takes the snapshot's item list and show settings, but keeps probed facts, live levels
// and this computer's monitor from the live project.
TEST(ProjectState, RestoreKeepsProbedFactsLiveValuesAndThisComputersSettings) {
    Show show;
    show.items[1]->thumbnailPath = "/thumbs/old.png";
    show.items[1]->duration = 10;
    auto snapshot = show.capture();

    // Since the snapshot: the first input was probed, the second deleted, levels and monitor moved.
    show.items[0]->duration = 33;
    show.items[0]->codec = "hap";
    show.items[0]->thumbnailPath = "/thumbs/new.png";
    show.items.erase(show.items.begin() + 1);
    show.settings->audio->volume = 55;
    show.settings->mixer->buses[0].volume = 0.25;
    show.settings->composition->master = 0.5;
    show.settings->composition->enabled = true;
    show.settings->output->monitorDeviceName = "DP-2";
    show.settings->transition->fadeMs = 2000;

    auto result = snapshot->restore(show.items, *show.settings);
    ASSERT_EQ(result->items.size(), 3u);
    // The first item comes back as a new object carrying the live probe results (33, hap and the
    // new thumbnail).
    EXPECT_NE(result->items[0], show.items[0]);
    EXPECT_EQ(result->items[0]->duration, 33);
    EXPECT_EQ(result->items[0]->codec, "hap");
    EXPECT_EQ(result->items[0]->thumbnailPath, "/thumbs/new.png");
    // The item deleted since the snapshot returns with the duration and thumbnail the snapshot
    // held, since there is no live item to take them from.
    EXPECT_EQ(result->items[1]->name, "Vinheta");
    EXPECT_EQ(result->items[1]->duration, 10);
    EXPECT_EQ(result->items[1]->thumbnailPath, "/thumbs/old.png");
    const ProjectSettings &settings = *result->settings;
    // Volumes, grid master, grid switch and monitor keep their live values rather than the
    // snapshot's.
    EXPECT_EQ(settings.audio->volume, 55);
    EXPECT_EQ(settings.mixer->buses[0].volume, 0.25);
    EXPECT_EQ(settings.composition->master, 0.5);
    EXPECT_TRUE(settings.composition->enabled);
    EXPECT_EQ(settings.output->monitorDeviceName, "DP-2");
    EXPECT_EQ(settings.transition->fadeMs, 500); // the snapshot's show value comes back
    EXPECT_TRUE(result->pendingFiles.empty());
    EXPECT_TRUE(result->itemStates.empty());
}

TEST(ProjectState, RestoreCarriesTheLiveGridAcross) {
    Show withoutGrid;
    withoutGrid.settings->composition.reset();
    auto noGrid = withoutGrid.capture();

    Show live; // its grid is on
    live.settings->composition->enabled = true;
    // With the live grid on, the result gets a copy of the live grid, a different pointer with the
    // same two layers, even though the snapshot had no grid.
    auto restored = noGrid->restore(live.items, *live.settings);
    ASSERT_TRUE(restored->settings->composition);
    EXPECT_NE(restored->settings->composition, live.settings->composition);
    EXPECT_EQ(restored->settings->composition->layers.size(), 2u);

    live.settings->composition->enabled = false;
    // With the live grid off, restoring the grid-less snapshot drops the grid entirely.
    EXPECT_FALSE(noGrid->restore(live.items, *live.settings)->settings->composition);

    Show gridOn;
    gridOn.settings->composition->enabled = true;
    auto withGrid = gridOn.capture();
    // A snapshot whose grid was on, restored onto a project without a grid, keeps the grid but
    // switched off, because the on/off state comes from the live side.
    auto off = withGrid->restore(withoutGrid.items, *withoutGrid.settings);
    ASSERT_TRUE(off->settings->composition);
    EXPECT_FALSE(off->settings->composition->enabled);
}

TEST(ProjectState, OtherSectionsNamePlacePresetsWhenTheyDiffer) {
    ProjectSettings a, b;
    // Two default settings differ in no section; once the place presets differ, their section is
    // the only name reported.
    EXPECT_TRUE(ProjectState::otherSections(a, b).empty());
    b.placePresets = std::vector{PlacePreset{"Canto", 0, 0, 480, 270}};
    EXPECT_EQ(ProjectState::otherSections(a, b), std::vector<std::string>{"PlacePresets"});
}

// Each state holds one item with its own name, so every key differs and every record() after the
// first is a step.
std::vector<std::shared_ptr<const ProjectState>> statesNamed(int count) {
    std::vector<std::shared_ptr<const ProjectState>> states;
    ProjectSettings settings;
    for (int i = 0; i < count; ++i) {
        auto item = MediaItem::fromFile("/m/a.mov");
        item->name = "Nome " + std::to_string(i);
        states.push_back(ProjectState::capture({item}, settings));
    }
    return states;
}

TEST(ProjectHistory, RecordsStepsOnlyWhenTheKeyChanges) {
    auto states = statesNamed(3);
    ProjectHistory history;
    // The first record on an empty history only sets the baseline and returns false; the second is
    // a step whose undo target is that baseline.
    EXPECT_FALSE(history.record(states[0]));
    EXPECT_FALSE(history.canUndo());
    EXPECT_TRUE(history.record(states[1]));
    EXPECT_TRUE(history.canUndo());
    EXPECT_EQ(history.undoTarget(), states[0]);

    Show show;
    auto same = show.capture(), again = show.capture();
    // reset() sets a new baseline; a capture with the same key is not a step, yet current()
    // becomes that newer snapshot.
    history.reset(same);
    EXPECT_FALSE(history.record(again));
    EXPECT_EQ(history.current(), again);
    EXPECT_FALSE(history.canUndo());
}

TEST(ProjectHistory, KeepsFiftySteps) {
    // 52 records give 51 steps, of which only 50 are kept, so undoing stops at states[1] and
    // states[0] is dropped.
    auto states = statesNamed(52);
    ProjectHistory history;
    for (const auto &state : states)
        history.record(state);
    int steps = 0;
    std::shared_ptr<const ProjectState> last;
    // undo() returns null once nothing is left, which ends the loop.
    while (auto target = history.undo(history.current())) {
        last = target->state;
        ++steps;
    }
    EXPECT_EQ(steps, 50);
    EXPECT_EQ(last, states[1]); // the very first snapshot is out of reach
}

TEST(ProjectHistory, UndoAndRedoHandBackSnapshotsWithTheirLabels) {
    Show show;
    ProjectHistory history;
    EXPECT_FALSE(history.undo(show.capture()));
    EXPECT_EQ(history.undoLabel(), "");

    auto first = show.capture();
    history.reset(first);
    show.items[0]->name = "Intro";
    auto renamed = show.capture();
    EXPECT_TRUE(history.record(renamed));
    // The label is describe() of the two snapshots and is stored with the step.
    EXPECT_EQ(history.undoLabel(), "renomeação de “Abertura”");

    auto beforeUndo = show.capture();
    auto undone = history.undo(beforeUndo);
    ASSERT_TRUE(undone);
    EXPECT_EQ(undone->state, first);
    EXPECT_EQ(undone->label, "renomeação de “Abertura”");
    EXPECT_EQ(history.current(), first);
    EXPECT_TRUE(history.canRedo());
    EXPECT_EQ(history.redoLabel(), "renomeação de “Abertura”");

    // redo() hands back the snapshot that was passed to undo(), not the one recorded, together
    // with the same label.
    auto redone = history.redo(first);
    ASSERT_TRUE(redone);
    EXPECT_EQ(redone->state, beforeUndo); // the snapshot passed to the undo
    EXPECT_EQ(redone->label, "renomeação de “Abertura”");

    // Recording a new step after an undo discards the redo side.
    history.undo(beforeUndo);
    show.items[1]->loop = true;
    EXPECT_TRUE(history.record(show.capture()));
    EXPECT_FALSE(history.canRedo());
    EXPECT_EQ(history.redoTarget(), nullptr);
}

} // namespace
