// The project controller on its own: a fake host instead of the main controller and answers handed in
// instead of dialogs, so every question is answered at once and nothing waits on a modal box.
#include "SarvondelStudio/project/ProjectController.h"
#include "DorvCore/model/CompositeCanvas.h"
#include "DorvCore/model/MediaItem.h"
#include "DorvCore/model/OutputSettings.h"
#include "DorvCore/model/Project.h"
#include "SarvondelStudio/foundation/AppSettings.h"
#include "SarvondelStudio/medialist/MediaItemViewModel.h"
#include "SarvondelStudio/project/ProjectHost.h"

#include <gtest/gtest.h>

using namespace dorv;

namespace {

// The fake serves as both the project host and its outputs, since outputs() returns the fake
// itself; it keeps rows in `list`, counts markDirty calls, and every other hook does nothing.
class FakeHost final : public ProjectHost, public ProjectOutputs {
public:
    Rows list;
    int dirtyMarks = 0;

    Rows rows() const override { return list; }
    void setRows(Rows rows) override { list = std::move(rows); }
    std::shared_ptr<MediaItemViewModel> makeRow(std::shared_ptr<MediaItem> item) const override {
        return std::make_shared<MediaItemViewModel>(std::move(item));
    }
    // Linear search by id over the host's rows; null when no row has that id.
    std::shared_ptr<MediaItemViewModel> rowOf(const Uuid &id) const override {
        for (const auto &row : list)
            if (row->id() == id)
                return row;
        return nullptr;
    }
    std::shared_ptr<MediaItemViewModel> selectedItem() const override { return nullptr; }
    void select(const std::shared_ptr<MediaItemViewModel> &) override {}
    void clearSelectionQuietly() override {}
    // Only the host's rows are emptied; the project's items are left as they are.
    void clearInputs() override { list.clear(); }
    std::unordered_set<Uuid> policyCellIds() const override { return {}; }
    void setPolicyGrid(std::optional<std::shared_ptr<CompositionSettings>>) override {}
    void applyRuntimePolicy(MediaItemViewModel &, const std::unordered_set<Uuid> *) override {}
    void applyRuntimePolicyToAll() override {}
    void attachTokensOnly(const std::shared_ptr<MediaItemViewModel> &) override {}
    void detach(const std::shared_ptr<MediaItemViewModel> &) override {}
    void probeInput(const std::shared_ptr<MediaItemViewModel> &) override {}
    void rebuildRuntime(const std::shared_ptr<MediaItemViewModel> &, bool) override {}
    void removeFromComposition(const Uuid &) override {}
    void itemsChanged() override {}
    void syncTimers() override {}
    void refreshOverlays() override {}
    void placeLayers(MediaItemViewModel &) override {}
    void applyClip(MediaItemViewModel &) override {}

    ProjectOutputs &outputs() override { return *this; }
    std::optional<MonitorInfo> ledMonitor() const override { return std::nullopt; }
    bool isOutputActive() const override { return false; }
    bool ledHasLayout() const override { return false; }
    void acceptOutputFit(int, int) override {}
    void refreshOutputFit() override {}
    void collectAuxOutputs(ProjectSettings &) override {}
    void reloadAuxScreens() override {}
    void outputSettingsChanged() override {}
    void outputsFollowProject() override {}
    void rebuildOutputLayouts() override {}
    void updateWaitScreen() override {}
    void captureOutputs(SessionState &) const override {}
    void restoreOutputs(const SessionState &) override {}
    void autoOpenOutputs() override {}

    void loadShowSettings(const ProjectSettings &, bool) override {}
    void assignShowSettings(const ProjectSettings &) override {}
    void collectShowSettings(ProjectSettings &) const override {}
    std::optional<std::string> selectedAudioDevice() const override { return std::nullopt; }

    void markDirty() override { ++dirtyMarks; }
    bool isSlaveLocked() const override { return false; }
    std::string slaveRefusal() const override { return "SLAVE"; }
};

// The fixture's observables and flags stand in for the main controller's state, and the switcher,
// composition, mixer, encoding and thumbnail pointers stay null.
class ProjectControllerAlone : public ::testing::Test {
protected:
    Observable<std::shared_ptr<Project>> project{std::make_shared<Project>()};
    Observable<std::optional<std::string>> projectPath;
    Observable<bool> isDirty{false};
    Observable<std::string> statusText{"Pronto."};
    bool loading = false;
    AppSettings settings;
    std::shared_ptr<SwitcherViewModel> switcher;
    std::shared_ptr<CompositionEngine> composition;
    std::shared_ptr<AudioMixerViewModel> mixer;
    std::shared_ptr<EncodingViewModel> encoding;
    std::shared_ptr<LiveThumbnails> thumbnails;
    FakeHost host;
    // `document` is declared after every member it is built from, so those members are already
    // constructed when it takes them; the empty asker means no question is answered until a test
    // sets one.
    ProjectController document{ProjectRoot{project, projectPath, isDirty, statusText, loading, settings, switcher,
                                           composition, mixer, encoding, thumbnails},
                               host, ProjectAsker{}};

    // Adds a solid-colour input to both the project's items and the host's rows, so model and rows
    // stay in step the way the controller sees them, and returns the new row.
    std::shared_ptr<MediaItemViewModel> addInput(const std::string &name) {
        auto item = MediaItem::fromSolidColor("#FF2040A0", name);
        project()->items.push_back(item);
        auto row = std::make_shared<MediaItemViewModel>(item);
        host.list.push_back(row);
        return row;
    }
};

// Traced case by case: nobody to ask and cancel both refuse; save opens Save As because there is
// no project path, and a cancelled Save As refuses; only discard goes on, and the project stays
// dirty in every case.
TEST_F(ProjectControllerAlone, UnsavedWorkIsKeptUnlessTheOperatorDropsItOrItReachesAFile) {
    struct Case {
        std::optional<UnsavedAnswer> answer; // none: nobody to ask
        bool goesOn;
    };
    for (const Case &c : {Case{std::nullopt, false}, Case{UnsavedAnswer::cancel, false},
                          // Save As is offered because the project has no file; cancelling it keeps the work.
                          Case{UnsavedAnswer::save, false}, Case{UnsavedAnswer::discard, true}}) {
        isDirty.set(true);
        bool offeredSaveAs = false;
        // The asker is reset each round, so an answer set for an earlier case cannot answer this
        // one.
        document.asker = {};
        if (c.answer)
            document.asker.unsavedChanges = [&c] { return *c.answer; };
        // The save location is set in every case, so the test can check that Save As is offered
        // only when the answer is save.
        document.asker.saveLocation = [&offeredSaveAs](const std::string &) -> std::optional<std::string> {
            offeredSaveAs = true;
            return std::nullopt;
        };
        EXPECT_EQ(document.confirmDiscard(), c.goesOn);
        EXPECT_TRUE(isDirty()) << "nothing was saved";
        EXPECT_EQ(offeredSaveAs, c.answer == UnsavedAnswer::save);
    }
    // A clean project is not asked about.
    isDirty.set(false);
    document.asker.unsavedChanges = [] {
        ADD_FAILURE() << "asked about a clean project";
        return UnsavedAnswer::cancel;
    };
    // A clean project goes on without calling unsavedChanges, whose handler would fail the test.
    EXPECT_TRUE(document.confirmDiscard());
}

TEST_F(ProjectControllerAlone, ACanvasChangeTheOperatorDeclinesLeavesTheCanvasAsItWas) {
    const auto before = CompositeCanvas::current();
    document.refreshCanvasState();
    std::optional<CanvasQuestion> asked;
    // The answer is given from inside the question, so the refusal and the done callback both
    // happen before requestCanvas returns.
    document.asker.changeCanvas = [&asked](const CanvasQuestion &question, std::function<void(bool)> answer) {
        asked = question;
        answer(false);
    };
    std::optional<bool> done;
    document.requestCanvas(1280, 720, [&done](bool changed) { done = changed; });

    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->text, "Mudar a resolução do projeto para 1280 × 720?");
    EXPECT_EQ(asked->change, "MUDAR PARA 1280 × 720");
    EXPECT_EQ(done, false);
    EXPECT_EQ(CompositeCanvas::current(), before);
    EXPECT_EQ(document.canvasWidth(), double(before.width));
    // The project's stored canvas size stays the default one from OutputSettings.
    EXPECT_EQ(project()->settings->output->canvasSize().width, OutputSettings().canvasSize().width);
    EXPECT_EQ(host.dirtyMarks, 0);

    // A size the program cannot use is refused without a question.
    asked.reset();
    std::optional<std::string> refused;
    document.asker.canvasRefused = [&refused](const std::string &text) { refused = text; };
    // 20000 px is over the 16384 px limit, so the request is refused before any question, and the
    // refusal text also becomes the status.
    document.requestCanvas(20000, 1000, [&done](bool changed) { done = changed; });
    EXPECT_FALSE(asked);
    EXPECT_EQ(refused, "Máximo de 16384 px por lado.");
    EXPECT_EQ(statusText(), *refused);
    EXPECT_EQ(done, false);
}

// Undoing the step that added an input on air asks first; a no leaves the items, the rows, the
// undo step and the dirty state all as they were.
TEST_F(ProjectControllerAlone, AnUndoThatWouldTakeAnInputOffTheAirIsAskedAndANoChangesNothing) {
    addInput("Abertura");
    // The history starts after the first input, so the only step to undo is the addition of the
    // second one.
    document.resetHistory();
    auto onAir = addInput("Vinheta");
    onAir->setIsProgram(true);
    // The addition, with its input already on air, is recorded as one history step.
    document.flushHistory();

    std::string question;
    document.asker.takeOffAir = [&question](const std::string &text) {
        question = text;
        return false;
    };
    // True here picks undo; the takeOffAir handler records the question and answers no.
    document.stepHistory(true);

    EXPECT_NE(question.find("Vinheta"), std::string::npos) << question;
    EXPECT_EQ(project()->items.size(), 2u);
    EXPECT_EQ(host.list.size(), 2u);
    EXPECT_TRUE(document.history.undoTarget()) << "the step stays to be undone";
    EXPECT_EQ(host.dirtyMarks, 0);
}

} // namespace
