// The inputs controller on its own, over a fake show: what it asks the operator, what it tells the decks
// and the grid, and what it leaves as it was when the answer is no.
#include "../foundation/TestDataHome.h"

#include "DorvCore/composition/CompositionLayer.h"
#include "DorvCore/composition/CompositionSettings.h"
#include "DorvCore/model/Project.h"
#include "DorvCore/model/ProjectSettings.h"
#include "SarvondelStudio/foundation/AppSettings.h"
#include "SarvondelStudio/medialist/InputsController.h"
#include "SarvondelStudio/medialist/InputsHost.h"
#include "SarvondelStudio/medialist/MediaItemViewModel.h"
#include "SarvondelStudio/render/LayerRegistry.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace dorv;

namespace {

// Writes down what the controller asks of the show; the decks show only what a test puts on them.
class FakeShow final : public InputsHost {
public:
    // Each test gets a fresh project. gridOf puts its grid into this project's settings, so a
    // removal can be checked on both the project's items and its grid cells.
    std::shared_ptr<Project> openProject = std::make_shared<Project>(std::make_shared<ProjectSettings>());
    std::vector<std::string> calls;
    std::string status;
    int dirty = 0;
    bool slave = false;
    // Engaged by default, so hasDecks() is true and the controller talks to the decks. The trim
    // test replaces it with a deck holding a clip at a set position.
    std::optional<PreviewDeckState> preview = PreviewDeckState{};

    std::shared_ptr<Project> project() const override { return openProject; }
    std::optional<std::string> projectPath() const override { return std::nullopt; }
    void markDirty() override { ++dirty; }
    void setStatus(const std::string &text) override { status = text; }
    bool isSlaveLocked() const override { return slave; }
    bool applyingSync() const override { return false; }
    int fadeMs() const override { return 500; }
    bool doubleClickTakes() const override { return true; }

    bool hasDecks() const override { return preview.has_value(); }
    std::optional<PreviewDeckState> previewDeck() const override { return preview; }
    std::optional<ProgramDeckState> programDeck() const override { return std::nullopt; }
    void loadPreview(const std::shared_ptr<MediaItemViewModel> &row) override {
        calls.push_back("loadPreview " + row->name());
        // Also puts the row on the preview deck, so later previewDeck() calls report what was
        // loaded.
        if (preview)
            preview->item = row;
    }
    void seekPreview(std::int64_t positionMs) override { calls.push_back("seekPreview " + std::to_string(positionMs)); }
    void take() override { calls.push_back("take"); }
    void releaseFromDecks(const std::shared_ptr<MediaItemViewModel> &row) override {
        calls.push_back("releaseFromDecks " + row->name());
    }
    std::optional<bool> togglePlayOnDeck(const MediaItemViewModel &) override { return std::nullopt; }
    void reloadDecks(const std::shared_ptr<MediaItemViewModel> &row, const std::optional<ProgramDeckState> &) override {
        calls.push_back("reloadDecks " + row->name());
    }
    void clearDeckEndFlags(const MediaItemViewModel &) override {}
    void refreshDeckAudio() override {}
    void itemLoopChanged(const std::shared_ptr<MediaItemViewModel> &) override {}
    void publishOverlays(std::vector<std::shared_ptr<OverlayState>>) override {}

    bool gridBound() const override { return false; }
    void placeOnGrid(const std::vector<std::shared_ptr<MediaItemViewModel>> &) override {}
    void gridInputRemoved(const Uuid &) override { calls.push_back("gridInputRemoved"); }
    void rebindGrid() override { calls.push_back("rebindGrid"); }
    void gridInputChanged(const Uuid &, GridInputChange change) override {
        // Only trim changes are logged. This keeps the trim test's expected calls down to gridTrim
        // and the seek.
        if (change == GridInputChange::trim)
            calls.push_back("gridTrim");
    }
    bool gridPlaysRuntime(const CompositeRenderer *) const override { return false; }
    void gridApplyAudio() override {}
    RuntimeReaper *gridReaper() override { return nullptr; }

    bool auxShows(const MediaItemViewModel &) const override { return false; }
};

// Answers every question with `answer` and remembers the titles asked.
struct ScriptedAnswers {
    bool answer = false;
    std::vector<std::string> asked;
    InputsAsker asker() {
        // The lambda captures this, so ScriptedAnswers must outlive whatever holds the asker.
        return InputsAsker([this](const InputsQuestion &question, std::function<void(bool)> done) {
            asked.push_back(question.title);
            // done runs at once, inside the call that asked, so every question is settled before
            // that call returns and a test can check the outcome on the next line.
            done(answer);
        });
    }
};

class InputsControllerTest : public ::testing::Test {
protected:
    std::shared_ptr<MediaItemViewModel> colour(const std::string &name) {
        // Every row gets the same colour; only the name tells the rows apart in the logs.
        return inputs.addLiveInput(MediaItem::fromSolidColor("#FF2040A0", name), false);
    }
    // A grid whose one layer has a cell for each row given.
    std::shared_ptr<CompositionLayer> gridOf(const std::vector<std::shared_ptr<MediaItemViewModel>> &rows) {
        auto grid = std::make_shared<CompositionSettings>();
        auto layer = std::make_shared<CompositionLayer>();
        for (const auto &row : rows)
            layer->cells.push_back(std::make_shared<CompositionCell>(Uuid::random(), row->id()));
        grid->layers.push_back(layer);
        // Replaces any grid already in the project.
        show.openProject->settings->composition = grid;
        return layer;
    }

    AppSettings settings;
    FakeShow show;
    ScriptedAnswers answers;
    // Declared last because it holds show, settings and an asker that captures answers. All of
    // these are therefore built before it and destroyed after it.
    InputsController inputs{show, settings, answers.asker(), std::make_shared<LayerRegistry>()};
};

TEST_F(InputsControllerTest, RemovingAnInputTheGridPlaysAsksAndNoLeavesEverythingAsItWas) {
    auto kept = colour("Fica");
    auto used = colour("Usado");
    // Usado fills two of the three cells, so removing it must take out both.
    auto layer = gridOf({used, used, kept});
    inputs.selectedItem.set(used);
    // Clears the calls made while adding the rows, so only what the removal does is checked.
    show.calls.clear();
    int dirtyBefore = show.dirty;

    answers.answer = false;
    inputs.removeSelected();
    // The question is asked even though the answer is no. After a no, the list, project, grid,
    // selection, decks and dirty count must all be untouched.
    EXPECT_EQ(answers.asked, (std::vector<std::string>{"REMOVER O INPUT?"}));
    EXPECT_EQ(inputs.items().size(), 2u);
    EXPECT_EQ(show.openProject->items.size(), 2u);
    EXPECT_EQ(layer->cells.size(), 3u);
    EXPECT_EQ(inputs.selectedItem(), used);
    EXPECT_TRUE(show.calls.empty()) << "neither the decks nor the grid hear of it";
    EXPECT_EQ(show.dirty, dirtyBefore);

    answers.answer = true;
    inputs.removeSelected();
    ASSERT_EQ(inputs.items().size(), 1u);
    EXPECT_EQ(inputs.items()[0], kept);
    ASSERT_EQ(show.openProject->items.size(), 1u);
    EXPECT_EQ(show.openProject->items[0], kept->model);
    ASSERT_EQ(layer->cells.size(), 1u);
    EXPECT_EQ(layer->cells[0]->itemId, kept->id());
    // The expected calls are one grid notice for both cells, a grid rebind, the removed row
    // released from the decks, and then the surviving row loaded to preview as the new selection.
    EXPECT_EQ(show.calls, (std::vector<std::string>{"gridInputRemoved", "rebindGrid", "releaseFromDecks Usado",
                                                    "loadPreview Fica"}));
    EXPECT_EQ(inputs.selectedItem(), kept);
    EXPECT_GT(show.dirty, dirtyBefore);
}

TEST_F(InputsControllerTest, ClearingTheGridAsksUnlessSlaveAndNoKeepsIt) {
    auto row = colour("Cor");
    gridOf({row});

    show.slave = true;
    // Only the asking is checked here; whether a slave's grid is cleared is not asserted.
    inputs.clearCompositionGrid();
    EXPECT_TRUE(answers.asked.empty()) << "a slave is asked nothing";

    show.slave = false;
    answers.answer = false;
    inputs.clearCompositionGrid();
    EXPECT_EQ(answers.asked.size(), 1u);
    EXPECT_TRUE(show.openProject->settings->composition);

    answers.answer = true;
    inputs.clearCompositionGrid();
    EXPECT_FALSE(show.openProject->settings->composition);
    EXPECT_EQ(show.status, "Grade do Modo Glimora apagada.");
}

TEST_F(InputsControllerTest, TrimPointsFollowThePreviewDeck) {
    auto clip = inputs.addLiveInput(MediaItem::fromSolidColor("#FF000000", "Clipe"), false);
    // The deck sits at 4000 ms. setInPoint stores this as 4.0 seconds and puts the deck's position
    // text into the status.
    show.preview = PreviewDeckState{clip, 4000, true, "00:04"};
    show.calls.clear();

    inputs.setInPoint();
    EXPECT_DOUBLE_EQ(clip->model->inPoint, 4.0);
    EXPECT_EQ(show.status, "Ponto de entrada de \"Clipe\": 00:04");

    struct Case {
        std::int64_t positionMs;
        double outAfter;
        std::string status;
    };
    // An OUT before the IN (3000 ms) or equal to it (4000 ms) is refused, and outPoint stays 0. At
    // 6500 ms the OUT becomes 6.5 s, and the text reads 00:06 because 6500 / 1000 truncates to 6.
    for (const Case &c :
         {Case{3000, 0.0, "OUT precisa ser depois do IN."}, Case{4000, 0.0, "OUT precisa ser depois do IN."},
          Case{6500, 6.5, "Ponto de saída de \"Clipe\": 00:06"}}) {
        show.preview->positionMs = c.positionMs;
        show.preview->positionText = "00:0" + std::to_string(c.positionMs / 1000);
        inputs.setOutPoint();
        EXPECT_DOUBLE_EQ(clip->model->outPoint, c.outAfter) << c.positionMs;
        EXPECT_EQ(show.status, c.status) << c.positionMs;
    }

    // An IN after the OUT drops the OUT.
    show.preview->positionMs = 8000;
    // positionText still reads 00:06 here; only the stored points are checked.
    inputs.setInPoint();
    EXPECT_DOUBLE_EQ(clip->model->inPoint, 8.0);
    EXPECT_DOUBLE_EQ(clip->model->outPoint, 0.0);

    show.calls.clear();
    inputs.clearInPoint();
    EXPECT_DOUBLE_EQ(clip->model->inPoint, 0.0);
    // The grid hears of the trim before the preview deck is sent back to the start.
    EXPECT_EQ(show.calls, (std::vector<std::string>{"gridTrim", "seekPreview 0"}));
    EXPECT_EQ(show.status, "Trim removido (IN/OUT).");
}

} // namespace
