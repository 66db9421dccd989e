// Adding inputs, the list operations, the trim from PREVIEW, the runtime policy, overlays and the
// next-input texts.
#include "InputsTestSupport.h"

#include "DorvCore/composition/CompositionLayer.h"
#include "DorvCore/composition/CompositionSettings.h"
#include "DorvCore/model/CompositeLayer.h"
#include "SarvondelStudio/foundation/AppSettings.h"
#include "SarvondelStudio/medialist/InputsController.h"
#include "SarvondelStudio/project/ProjectController.h"
#include "SarvondelStudio/render/CompositeRenderer.h"
#include "SarvondelStudio/render/LayerStatus.h"
#include "SarvondelStudio/switcher/PlayerSlot.h"
#include "SarvondelStudio/switcher/SwitcherViewModel.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace dorv;
using namespace dorv::test;

namespace {

// Fixture shared by every test below; each test builds its own MainViewModel over the `settings`
// field, so changes to `settings` made before construction shape that view model.
class Inputs : public ::testing::Test {
protected:
    // Runs before each test so that no test sees data left in the data folder by an earlier one.
    void SetUp() override { freshDataFolder(); }

    // Adds a solid-colour live input with the given name and returns its row; as the selection
    // checks show, the last one added becomes the selected input.
    std::shared_ptr<MediaItemViewModel> colour(MainViewModel &vm, const std::string &name) {
        return vm.inputs().addLiveInput(MediaItem::fromSolidColor("#FF2040A0", name), false);
    }
    // Names as the input list shows them, in row order.
    static std::vector<std::string> names(const MainViewModel &vm) {
        std::vector<std::string> out;
        for (const auto &row : vm.inputs().items())
            out.push_back(row->name());
        return out;
    }
    // Names in the project model's own list; tests compare this with names() to prove the rows and
    // the model are kept in the same order.
    static std::vector<std::string> modelNames(const MainViewModel &vm) {
        std::vector<std::string> out;
        for (const auto &item : vm.project()->items)
            out.push_back(item->name);
        return out;
    }

    // Handed to each MainViewModel; tests change it before construction (or afterwards, for
    // compositionLazyRuntimes) to switch behaviour.
    AppSettings settings;
    // Scratch folder for clips and broken files, independent of the fresh data folder.
    TempDir dir;
};

} // namespace

// The folder holds two clips, a text file and a symlink back to itself named like a video; only
// the two clips must come in, and b2 must sort before b10 even though "b10" is less than "b2" as
// plain text.
TEST_F(Inputs, AFolderAddsItsMediaInBrowserOrderAndTheLastGoesToPreview) {
    fs::path show = dir.path() / "show";
    clipAt(show / "b10.mp4");
    clipAt(show / "b2.mp4");
    dir.write("show/notes.txt", "roteiro");
    fs::create_directory_symlink(show, show / "x.mov");
    MainViewModel vm(settings);

    // Adding the folder must not follow the x.mov symlink, or the folder would be walked into
    // itself.
    vm.inputs().addPaths({show.string()});
    EXPECT_EQ(names(vm), (std::vector<std::string>{"b2", "b10"}));
    EXPECT_EQ(modelNames(vm), names(vm));
    // The count in the status text is 2: the text file and the symlink are not counted.
    EXPECT_EQ(vm.statusText(), "2 arquivo(s) adicionado(s).");
    // Index 1 is b10, the last one added, which becomes both the selection and the PREVIEW item.
    ASSERT_EQ(vm.inputs().selectedItem(), vm.inputs().items()[1]);
    EXPECT_EQ(vm.switcher->preview()->item(), vm.inputs().items()[1]);
    EXPECT_TRUE(vm.isDirty());
    for (const auto &row : vm.inputs().items()) {
        ASSERT_TRUE(probed(row));
        EXPECT_GT(row->model->duration, 1.5);
        EXPECT_EQ(row->model->width, 160);
        EXPECT_FALSE(row->error());
        EXPECT_TRUE(row->runtime());
    }

    // A damaged file stays in the list with the prober's error and its size; nothing else changes.
    fs::path broken = dir.write("quebrado.mp4", "isto não é vídeo");
    // Two paths go in but only one row appears: the missing file is not added, while the damaged
    // one is.
    vm.inputs().addPaths({broken.string(), (dir.path() / "missing.mp4").string()});
    ASSERT_EQ(vm.inputs().items().size(), 3u);
    auto damaged = vm.inputs().items()[2];
    ASSERT_TRUE(probed(damaged));
    ASSERT_TRUE(damaged->error());
    // rfind with position 0 only matches at the start, so this checks that the error text begins
    // with "FFmpeg".
    EXPECT_EQ(damaged->error()->rfind("FFmpeg", 0), 0u) << *damaged->error();
    EXPECT_EQ(damaged->model->sizeBytes, std::int64_t(fs::file_size(broken)));
    EXPECT_EQ(vm.inputs().selectedItem(), vm.inputs().items()[1]) << "a selection present stays";

    // A known status value shows whether the next add touches the status text at all.
    vm.statusText.set("Pronto.");
    // A folder's non-media file offered on its own adds nothing and leaves the status text
    // untouched.
    vm.inputs().addPaths({(show / "notes.txt").string()});
    EXPECT_EQ(vm.inputs().items().size(), 3u);
    EXPECT_EQ(vm.statusText(), "Pronto.");
}

// Exercises the list operations on three colour inputs A, B and C, where C starts out selected.
TEST_F(Inputs, RemovingMovingRenamingAndSteppingTheSelection) {
    MainViewModel vm(settings);
    auto a = colour(vm, "A");
    auto b = colour(vm, "B");
    auto c = colour(vm, "C");
    ASSERT_EQ(vm.inputs().selectedItem(), c);

    // Removing the selected last row moves the selection, and PREVIEW with it, to the row before
    // it.
    vm.inputs().removeItem(c);
    EXPECT_EQ(names(vm), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(vm.inputs().selectedItem(), b);
    EXPECT_EQ(vm.switcher->preview()->item(), b);
    EXPECT_EQ(modelNames(vm), names(vm));
    EXPECT_FALSE(c->runtime()) << "a removed input lets go of its runtime";

    auto d = colour(vm, "D");
    // Cleared by hand so the next move can show whether it marks the project dirty.
    vm.isDirty.set(false);
    vm.inputs().moveItem(a, 0);
    EXPECT_FALSE(vm.isDirty()) << "moving to its own place changes nothing";
    // An index past the end is clamped: A goes last, giving B, D, A.
    vm.inputs().moveItem(a, 99);
    EXPECT_EQ(names(vm), (std::vector<std::string>{"B", "D", "A"}));
    EXPECT_EQ(modelNames(vm), names(vm));
    EXPECT_TRUE(vm.isDirty());
    // A negative index is clamped to 0, bringing A back to the top.
    vm.inputs().moveItem(a, -5);
    EXPECT_EQ(names(vm), (std::vector<std::string>{"A", "B", "D"}));

    // Leading and trailing spaces and tabs are trimmed from the new name, on the row and in the
    // model alike.
    vm.inputs().renameItem(a, "  \tClip A  ");
    EXPECT_EQ(a->name(), "Clip A");
    EXPECT_EQ(a->model->name, "Clip A");
    // A name that is blank after trimming is refused and the old name stays.
    vm.inputs().renameItem(a, "   ");
    EXPECT_EQ(a->model->name, "Clip A");

    vm.inputs().selectedItem.set(d);
    vm.inputs().selectNext();
    EXPECT_EQ(vm.inputs().selectedItem(), d) << "the selection stops at the end";
    // With no selection, selectPrevious lands on the first row (A) rather than doing nothing.
    vm.inputs().selectedItem.set(nullptr);
    vm.inputs().selectPrevious();
    EXPECT_EQ(vm.inputs().selectedItem(), a);

    // Removing every row leaves no selection and an empty project list.
    vm.inputs().removeItem(a);
    vm.inputs().removeItem(vm.inputs().items()[0]);
    vm.inputs().removeItem(vm.inputs().items()[0]);
    EXPECT_TRUE(vm.inputs().items().empty());
    EXPECT_FALSE(vm.inputs().selectedItem());
    EXPECT_TRUE(vm.project()->items.empty());
}

// A is put on PROGRAM with a cut; B then arrives on PREVIEW and a 5-second fade toward it is
// started.
TEST_F(Inputs, RemovingTheInputOnAirClearsProgram) {
    MainViewModel vm(settings);
    auto a = colour(vm, "A");
    vm.switcher->take(TransitionKind::cut, SyncEventCause::operator_);
    ASSERT_TRUE(QTest::qWaitFor([&] { return a->isProgram(); }, 5000));
    auto b = colour(vm, "B");
    // The fade is long enough that it is still running when B is removed.
    vm.document().show.fadeMs.set(5000);
    vm.switcher->take(TransitionKind::fade, SyncEventCause::operator_);
    ASSERT_TRUE(vm.switcher->isTransitioning());
    // Removing the input being faded in stops the transition and leaves PROGRAM idle with no item.
    vm.inputs().removeItem(b);
    EXPECT_FALSE(vm.switcher->isTransitioning());
    EXPECT_TRUE(vm.switcher->isProgramIdle());
    EXPECT_EQ(vm.switcher->program()->item(), nullptr);
}

// The 3-second clip lets PREVIEW sit between 1.5 s and 3 s when IN is set.
TEST_F(Inputs, TrimFromThePreviewDeck) {
    MainViewModel vm(settings);
    vm.inputs().addPaths({clipAt(dir.path() / "volta.mp4", 3.0).string()});
    auto row = vm.inputs().items()[0];
    ASSERT_TRUE(probed(row));
    PlayerSlot *preview = vm.switcher->preview();
    ASSERT_EQ(preview->item(), row);
    preview->pause();
    // An OUT at 1 s is set before the seek so that the new IN, past it, has to drop it.
    row->model->outPoint = 1.0;
    vm.switcher->seek(preview, 2000, SyncEventCause::operator_);
    ASSERT_TRUE(QTest::qWaitFor([&] { return preview->positionMs() >= 1500; }, 10000));

    // IN is taken from PREVIEW's position: stored in seconds on the model and in milliseconds as
    // the runtime's trimStartMs.
    vm.inputs().setInPoint();
    double in = double(preview->positionMs()) / 1000.0;
    EXPECT_DOUBLE_EQ(row->model->inPoint, in);
    EXPECT_EQ(row->model->outPoint, 0) << "an OUT point before the new IN is dropped";
    EXPECT_EQ(row->runtime()->trimStartMs, preview->positionMs());
    EXPECT_EQ(vm.statusText(), "Ponto de entrada de \"volta\": " + preview->positionText());

    // PREVIEW has not moved, so OUT would equal IN and is refused with a status message.
    vm.inputs().setOutPoint();
    EXPECT_EQ(vm.statusText(), "OUT precisa ser depois do IN.");
    EXPECT_EQ(row->model->outPoint, 0);

    vm.inputs().clearInPoint();
    EXPECT_EQ(row->model->inPoint, 0);
    EXPECT_EQ(row->runtime()->trimStartMs, 0);
    EXPECT_EQ(vm.statusText(), "Trim removido (IN/OUT).");
    // After the trim is cleared, PREVIEW returns to near the start of the clip.
    EXPECT_TRUE(QTest::qWaitFor([&] { return preview->positionMs() < 500; }, 10000));
}

// Lazy runtimes are switched on in the settings before the view model is built.
TEST_F(Inputs, LazyRuntimesOnlyForTimelineMediaPlayedByGridCellsAlone) {
    settings.compositionLazyRuntimes = true;
    MainViewModel vm(settings);
    vm.inputs().addPaths({clipAt(dir.path() / "grade.mp4").string(), clipAt(dir.path() / "fora.mp4").string()});
    auto inGrid = vm.inputs().items()[0];
    auto outside = vm.inputs().items()[1];
    auto still = colour(vm, "cor");
    // Builds a grid with one layer holding two cells in the same column, one for the first clip
    // and one for the colour input.
    auto grid = std::make_shared<CompositionSettings>();
    auto layer = std::make_shared<CompositionLayer>();
    Uuid column = Uuid::random();
    layer->cells.push_back(std::make_shared<CompositionCell>(column, inGrid->id()));
    layer->cells.push_back(std::make_shared<CompositionCell>(column, still->id()));
    grid->layers.push_back(layer);
    vm.project()->settings->composition = grid;
    // Clears the selection and unloads PREVIEW, so no deck holds an input and only the grid cells
    // play it.
    vm.inputs().selectedItem.set(nullptr);
    vm.switcher->preview()->unload();

    // Only the clip used by a grid cell qualifies; the clip outside the grid and the generated
    // colour do not.
    EXPECT_TRUE(vm.inputs().wantsLazyRuntime(*inGrid));
    EXPECT_FALSE(vm.inputs().wantsLazyRuntime(*outside));
    EXPECT_FALSE(vm.inputs().wantsLazyRuntime(*still)) << "a generated picture is no timeline media";
    vm.inputs().applyRuntimePolicyToAll();
    EXPECT_TRUE(inGrid->lazyRuntime);
    EXPECT_FALSE(outside->lazyRuntime);
    // The input outside the grid keeps its runtime.
    EXPECT_TRUE(outside->runtime());

    // Turning audio on makes the input eager at once and gives it a runtime.
    inGrid->setAudioOn(true);
    EXPECT_FALSE(inGrid->lazyRuntime) << "switching its audio on makes it eager at once";
    EXPECT_TRUE(inGrid->runtime());

    // With the setting off, no input wants a lazy runtime, even one played by the grid.
    settings.compositionLazyRuntimes = false;
    inGrid->setAudioOn(false);
    EXPECT_FALSE(vm.inputs().wantsLazyRuntime(*inGrid));
}

TEST_F(Inputs, AnOverlayFadesInAndOutAndFollowsTheListOrder) {
    MainViewModel vm(settings);
    auto a = colour(vm, "A");
    auto b = colour(vm, "B");
    // A 200 ms fade so the overlay reaches full opacity well within the waits below.
    vm.document().show.fadeMs.set(200);
    // Returns -1 when no overlay state refers to the row, which tells a removed overlay apart from
    // one at zero opacity.
    auto opacityOf = [&](const std::shared_ptr<MediaItemViewModel> &row) {
        for (const auto &state : vm.switcher->overlays)
            if (state->item == row)
                return state->opacityValue.wrapped();
        return -1.0;
    };

    a->setIsOverlay(true);
    EXPECT_TRUE(a->isInputPlaying()) << "an overlay plays from the moment it is switched on";
    // Just after being switched on, the overlay is still fading in, so its opacity is below 1.
    EXPECT_LT(opacityOf(a), 1.0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return opacityOf(a) == 1.0; }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !vm.inputs().overlayFade; }, 5000)) << "the timer stops once all settled";

    b->setIsOverlay(true);
    ASSERT_EQ(vm.switcher->overlays.size(), 2u);
    EXPECT_EQ(vm.switcher->overlays[0]->item, a);
    // Moving B to the top of the list also puts its overlay first.
    vm.inputs().moveItem(b, 0);
    EXPECT_EQ(vm.switcher->overlays[0]->item, b);

    a->setIsOverlay(false);
    // Once a switched-off overlay has faded out, its state is dropped.
    EXPECT_TRUE(QTest::qWaitFor([&] { return opacityOf(a) < 0; }, 10000)) << "a faded-out overlay goes";
    vm.inputs().removeItem(b);
    // Removing an input drops its overlay state at once, with no fade.
    EXPECT_TRUE(vm.inputs().overlayStates.empty()) << "a removed input's overlay goes at once";
}

TEST_F(Inputs, NextInputTexts) {
    MainViewModel vm(settings);
    vm.inputs().addPaths({clipAt(dir.path() / "abertura.mp4").string()});
    auto clip = vm.inputs().items()[0];
    auto card = colour(vm, "Cartela");
    auto gone = colour(vm, "Some");
    // The clip points to the card, after 5 s, with a fade; the card points to an input that is
    // removed next.
    clip->model->nextId = card->id();
    clip->model->nextAfterSeconds = 5;
    clip->model->nextTransition = TransitionKind::fade;
    card->model->nextId = gone->id();
    vm.inputs().removeItem(gone);
    EXPECT_EQ(clip->nextText(), "→ Cartela · após 5s · fade");
    // A target that no longer exists shows as "(input removido)".
    EXPECT_EQ(card->nextText(), "→ (input removido) · sem tempo definido");

    vm.inputs().renameItem(card, "Intervalo");
    clip->model->nextAfterSeconds = 0;
    // nextAfterSeconds was changed straight on the model, so the texts are rebuilt by hand before
    // checking that the 0-second case drops the time part.
    vm.inputs().refreshNextTexts();
    EXPECT_EQ(clip->nextText(), "→ Intervalo · fade");
}

TEST_F(Inputs, AnInputEditedOnAirIsReloadedOnItsDeck) {
    MainViewModel vm(settings);
    auto row = colour(vm, "Fundo");
    vm.switcher->take(TransitionKind::cut, SyncEventCause::operator_);
    ASSERT_TRUE(QTest::qWaitFor([&] { return row->isProgram(); }, 5000));
    auto before = row->runtime();
    ASSERT_EQ(vm.switcher->program()->composite(), before);

    // The layer's colour is changed on the model directly; applyCompositeEdit is what builds a new
    // runtime and swaps it onto PROGRAM.
    row->model->layers[0]->set(&LayerData::source, std::string("#FF00FF00"));
    vm.inputs().applyCompositeEdit(row);
    ASSERT_TRUE(row->runtime());
    EXPECT_NE(row->runtime(), before);
    EXPECT_EQ(vm.switcher->program()->composite(), row->runtime()) << "PROGRAM shows the edited layers";
    EXPECT_FALSE(vm.switcher->isProgramIdle());

    // A new file for an input on PREVIEW reloads PREVIEW; an overlay keeps playing on its new runtime.
    vm.inputs().addPaths({clipAt(dir.path() / "a.mp4").string()});
    // The new clip is selected so it sits on PREVIEW, and it is also made an overlay before its
    // file is replaced.
    auto clip = vm.inputs().items()[1];
    vm.inputs().selectedItem.set(clip);
    ASSERT_EQ(vm.switcher->preview()->item(), clip);
    clip->setIsOverlay(true);
    // After the source is replaced, PREVIEW and the overlay both run on the clip's new runtime,
    // and the new file is probed.
    vm.inputs().replaceSource(clip, clipAt(dir.path() / "b.mp4").string(), std::nullopt);
    EXPECT_EQ(clip->model->path, (dir.path() / "b.mp4").string());
    EXPECT_EQ(vm.switcher->preview()->composite(), clip->runtime());
    EXPECT_TRUE(clip->isInputPlaying());
    EXPECT_TRUE(probed(clip));
}

// A composite changed while it is on air, by its editor or by an undo: PROGRAM goes on playing the new
// layers, whether the composite is on PROGRAM alone or on PREVIEW as well (it is then the selected input
// the editor opened).
TEST_F(Inputs, ACompositeChangedOnAirKeepsPlaying) {
    // Four rounds cover each mix of an editor change or an undo, with the composite on PROGRAM
    // alone or on PREVIEW as well.
    for (auto [undo, alsoOnPreview] : {std::pair{false, false}, {false, true}, {true, false}, {true, true}}) {
        SCOPED_TRACE(std::string(undo ? "undo" : "editor") +
                     (alsoOnPreview ? ", on PROGRAM and PREVIEW" : ", on PROGRAM"));
        MainViewModel vm(settings);
        auto composite = MediaItem::fromComposite("Mosaico");
        std::string clip = clipAt(dir.path() / "mosaico.mp4", 8.0).string();
        // A single file layer over an 8-second clip, long enough for the play-position check at
        // the end.
        composite->layers.push_back(std::make_shared<CompositeLayer>([&](LayerData &data) {
            data.kind = LayerSourceKind::file;
            data.source = clip;
        }));
        auto row = vm.inputs().addLiveInput(composite, false);
        ASSERT_EQ(vm.switcher->preview()->item(), row);
        vm.switcher->take(TransitionKind::cut, SyncEventCause::operator_);
        ASSERT_TRUE(QTest::qWaitFor([&] { return row->isProgram() && vm.switcher->program()->isPlaying(); }, 5000));
        // Loading PREVIEW again with the row puts the composite on both decks.
        if (alsoOnPreview)
            vm.switcher->loadPreview(row);
        ASSERT_EQ(vm.switcher->preview()->item() == row, alsoOnPreview);

        if (undo) {
            // The undo is modelled as a new MediaItem with the same id, kind, meta and layers,
            // plus one extra colour layer, passed to syncUpdate as a structure change.
            auto stepped = std::make_shared<MediaItem>();
            stepped->id = row->id();
            stepped->kind = row->model->kind;
            ProjectController::copyMeta(*row->model, *stepped);
            stepped->layers = row->model->layers;
            stepped->layers.push_back(std::make_shared<CompositeLayer>([](LayerData &data) {
                data.kind = LayerSourceKind::color;
                data.source = "#FF00FF00";
            }));
            vm.document().syncUpdate(row, {stepped, ItemChange::structure(), true}, std::nullopt);
        } else {
            row->model->name = "Mosaico novo";
            vm.inputs().applyCompositeEdit(row);
        }
        EXPECT_EQ(vm.switcher->preview()->item() == row, alsoOnPreview);
        PlayerSlot *program = vm.switcher->program();
        ASSERT_EQ(program->item(), row);
        ASSERT_EQ(program->composite(), row->runtime()) << "PROGRAM shows the edited layers";
        EXPECT_TRUE(program->isPlaying());
        EXPECT_TRUE(program->composite()->isPlaying());
        // The live position must move on by more than 200 ms, which proves the new runtime is
        // actually playing and not just loaded.
        std::int64_t from = program->composite()->livePositionMs();
        EXPECT_TRUE(QTest::qWaitFor([&] { return program->composite()->livePositionMs() > from + 200; }, 10000))
            << "the picture on air moves on";
    }
}

TEST_F(Inputs, RemovingAnInputTheGridPlaysAsksAndTakesItsCellsAlong) {
    HostWindow host;
    MainViewModel vm(settings);
    auto kept = colour(vm, "Fica");
    auto used = colour(vm, "Usado");
    auto grid = std::make_shared<CompositionSettings>();
    auto layer = std::make_shared<CompositionLayer>();
    // Two cells play the input about to be removed and one plays the kept input.
    for (int i = 0; i < 2; ++i)
        layer->cells.push_back(std::make_shared<CompositionCell>(Uuid::random(), used->id()));
    layer->cells.push_back(std::make_shared<CompositionCell>(Uuid::random(), kept->id()));
    grid->layers.push_back(layer);
    vm.project()->settings->composition = grid;

    vm.inputs().selectedItem.set(used);
    vm.inputs().removeSelected();
    // Answering no to the confirmation removes nothing.
    ASSERT_TRUE(answerConfirmation(false));
    EXPECT_EQ(vm.inputs().items().size(), 2u) << "KEEP removes nothing";
    vm.inputs().removeSelected();
    // Answering yes removes the input and both of its cells, leaving only the kept input's cell.
    ASSERT_TRUE(answerConfirmation(true));
    EXPECT_EQ(names(vm), (std::vector<std::string>{"Fica"}));
    ASSERT_EQ(layer->cells.size(), 1u);
    EXPECT_EQ(layer->cells[0]->itemId, kept->id());

    // While a master's change is applied the input goes without a question.
    layer->cells.push_back(std::make_shared<CompositionCell>(Uuid::random(), kept->id()));
    // While applyingSync is set, removeSelected shows no question and takes the input and its cell
    // straight away.
    vm.applyingSync = true;
    vm.inputs().removeSelected();
    vm.applyingSync = false;
    EXPECT_FALSE(ConfirmStopWindow::isShowing());
    EXPECT_TRUE(vm.inputs().items().empty());
    EXPECT_TRUE(layer->cells.empty());

    // Clearing the grid also asks first; after a yes, the composition is gone.
    vm.inputs().clearCompositionGrid();
    ASSERT_TRUE(answerConfirmation(true));
    EXPECT_FALSE(vm.project()->settings->composition);
    EXPECT_EQ(vm.statusText(), "Grade do Modo Glimora apagada.");
}
