/*
 * Tests the composite editor model over a fake host. Each test opens a model on an input row or a
 * column of grid cells and edits it through its string fields and change handlers. It then checks
 * the renderer's working layers, the fields read back, what save() writes and what close() stops.
 * Before each test the fixture sets a 1920 × 1080 canvas and clears the copied place. After each
 * test it closes every model it holds and waits for the host's reaper thread to go idle.
 */
#include "SarvondelStudio/compositeeditor/CompositeEditorModel.h"

#include "DorvCore/model/CompositeCanvas.h"
#include "SarvondelStudio/render/CompositeRenderer.h"
#include "SarvondelStudio/render/LayerRuntime.h"
#include "studio/ProgramLayers.h"

#include <QImage>
#include <gtest/gtest.h>

#include <limits>

#include "EditorTestSupport.h"
#include "core/MediaMaker.h"
#include "core/ProcessRun.h"
#include "core/RequiredTool.h"
#include "core/TempDir.h"

using namespace dorv;
using namespace dorv::test;

namespace {

class CompositeEditorModelTest : public ::testing::Test {
protected:
    // The canvas size and lastCopiedPlace are static, so each test resets them rather than inherit
    // another test's values.
    void SetUp() override {
        CompositeCanvas::set(1920, 1080);
        CompositeEditorModel::lastCopiedPlace.reset();
    }
    // Closes every model in models, even ones a test already closed, then expects the reaper
    // thread to go idle within the wait.
    void TearDown() override {
        for (auto &model : models)
            model->close();
        EXPECT_TRUE(host->reaperThread.waitIdle(10));
    }
    std::shared_ptr<CompositeEditorModel> open(std::shared_ptr<MediaItemViewModel> row, bool adjustOnly = false) {
        auto model = CompositeEditorModel::create(std::move(row), host, adjustOnly);
        model->start();
        models.push_back(model);
        return model;
    }
    // Reads a snapshot of the working copy's layer at index, not the project's layer.
    LayerData data(const CompositeEditorModel &model, std::size_t index) const {
        return model.renderer()->layers().at(index)->definition->snapshot();
    }

    std::shared_ptr<FakeEditorHost> host = std::make_shared<FakeEditorHost>();
    std::vector<std::shared_ptr<CompositeEditorModel>> models;
};

std::shared_ptr<MediaItemViewModel> redBlue() {
    return compositeRow("Placar", {colourLayer("#FFFF0000", 0, 0, 1920, 1080, "fundo"),
                                   colourLayer("#FF0000FF", 100, 100, 400, 300, "caixa")});
}

} // namespace

TEST_F(CompositeEditorModelTest, OpeningCopiesTheInputAndSelectsByMode) {
    auto row = redBlue();
    // A fresh random id matches no row, so next() opens empty.
    row->model->nextId = Uuid::random(); // an input that no longer exists
    row->model->nextAfterSeconds = 12;
    auto other = compositeRow("Outro", {});
    host->rows = {row, other};
    auto model = open(row);
    EXPECT_EQ(model->title(), "Input virtual");
    EXPECT_EQ(model->name(), "Placar");
    EXPECT_FALSE(model->selected()) << "composite editing opens without a selection";
    ASSERT_EQ(model->renderer()->layers().size(), 2u);
    EXPECT_NE(model->renderer()->layers()[0]->definition, row->model->layers[0]) << "the editor works on copies";
    ASSERT_EQ(model->nextOptions().size(), 2u) << "the input itself is never its own next input";
    EXPECT_EQ(model->nextOptions()[0].name, "(nenhum: volta para a tela de espera)");
    EXPECT_EQ(model->nextOptions()[1].id, other->model->id);
    EXPECT_FALSE(model->next()) << "a missing next input opens as none";
    EXPECT_EQ(model->nextAfter(), "12");

    // Grid column: the chosen cell's layer is selected; an index outside the cells takes the first.
    std::vector<GridAdjustCell> cells;
    for (const char *colour : {"#FFFF0000", "#FF00FF00", "#FF0000FF"})
        cells.push_back({CellRef(Uuid::random(), Uuid::random()), compositeRow(colour, {}), colour, std::nullopt});
    // The index picks the cell whose layer starts selected. 7 is past three cells, so the first is
    // taken, and an empty list gives null.
    auto column = CompositeEditorModel::create(cells, 2, "Coluna 1", host);
    column->start();
    models.push_back(column);
    EXPECT_EQ(column->selected(), column->renderer()->layers()[2]);
    EXPECT_EQ(column->editableLabel(), "#FF0000FF");
    EXPECT_EQ(column->title(), "Coluna 1");
    auto outside = CompositeEditorModel::create(cells, 7, "Coluna 1", host);
    outside->start();
    models.push_back(outside);
    EXPECT_EQ(outside->firstSelection(), 0);
    EXPECT_EQ(outside->selected(), outside->renderer()->layers()[0]);
    EXPECT_FALSE(CompositeEditorModel::create({}, 0, "Vazia", host)) << "an empty column opens nothing";
}

TEST_F(CompositeEditorModelTest, FieldsLoadAndPositionsFollowTheCentreOrigin) {
    auto model = open(compositeRow("Texto", {colourLayer("#FF0000FF", 660, 240, 600, 600)}));
    auto layer = model->renderer()->layers()[0];
    model->select(layer);
    EXPECT_EQ(model->px(), "660");
    EXPECT_EQ(model->pw(), "600");
    // With the centre origin, a 600 × 600 layer at 660, 240 has its centre on the canvas centre
    // (960, 540), so both fields read 0.
    model->centerOrigin.set(true);
    EXPECT_TRUE(host->centerOrigin) << "the preference is stored and saved at once";
    EXPECT_EQ(host->settingsSaves, 1);
    EXPECT_EQ(model->px(), "0");
    EXPECT_EQ(model->py(), "0");
    // A size typed with the centre origin keeps the centre.
    model->pw.set("300");
    // Width 300 keeps the centre x at 960, so x = 960 − 150 = 810 while y stays 240.
    model->geomChanged();
    EXPECT_EQ(data(*model, 0).x, 810);
    EXPECT_EQ(data(*model, 0).y, 240);
    model->py.set("100");
    // Y counts upward from the centre. py 100 puts the centre at 540 − 100 = 440, and the top of
    // the 600-high layer at 440 − 300 = 140.
    model->geomChanged();
    EXPECT_EQ(data(*model, 0).y, 140);
    model->centerOrigin.set(false);
    // Typed values: commas read as points, arithmetic, infinity and hexadecimal refused, sizes at least 8.
    struct Case {
        const char *text;
        double x;
    };
    // The first text sets x to 12.5. Each later one is refused, so x stays 12.5 and the typed text
    // stays in the field.
    for (const Case &c : {Case{"12,5", 12.5}, Case{"1920/2", 12.5}, Case{"inf", 12.5}, Case{"0x20", 12.5}}) {
        model->px.set(c.text);
        model->geomChanged();
        EXPECT_EQ(data(*model, 0).x, c.x) << c.text;
        EXPECT_EQ(model->px(), c.text) << "a refused text stays in its field";
    }
    // Sizes below 8 are raised to 8.
    model->pw.set("2");
    model->geomChanged();
    EXPECT_EQ(data(*model, 0).width, 8);
    // A huge finite value is taken and shown without stopping the editor.
    model->px.set("1e300");
    model->geomChanged();
    // loadProps refills the field from the layer, showing the stored value as 1e+300.
    model->loadProps(layer);
    EXPECT_EQ(model->px(), "1e+300");
}

TEST_F(CompositeEditorModelTest, CropStepsUndoExactlyAndPresetsPlace) {
    auto model = open(compositeRow("Crop", {colourLayer("#FF0000FF", 0, 0, 1920, 1080)}));
    auto layer = model->renderer()->layers()[0];
    model->select(layer);
    // Cropping 192 from the left moves x in by 192 and shrinks the width to 1920 − 192 = 1728.
    model->cl.set("192");
    model->cropChanged("CL");
    EXPECT_EQ(data(*model, 0).x, 192);
    EXPECT_EQ(data(*model, 0).width, 1728);
    EXPECT_EQ(model->px(), "192") << "the position fields follow the crop";
    // +1 then −1 on another side restores the frame exactly.
    LayerData before = data(*model, 0);
    model->stepCrop("CT", 1);
    model->stepCrop("CT", -1);
    EXPECT_EQ(data(*model, 0), before);
    EXPECT_EQ(model->ct(), "0");
    // With Shift the step is 10 and never passes 95 % of the source.
    model->cr.set("1820");
    // The step stops at 95 % of the 1920 source, which is 1824.
    model->stepCrop("CR", 10);
    EXPECT_EQ(model->cr(), "1824");
    model->presetNoCrop();
    EXPECT_EQ(data(*model, 0).x, 0);
    EXPECT_EQ(data(*model, 0).width, 1920);
    model->presetPip("BR");
    EXPECT_EQ(data(*model, 0).x, 1304);
    EXPECT_EQ(data(*model, 0).y, 716);
    // Copy, then paste mirrored at the other side.
    model->copyPlace();
    ASSERT_TRUE(CompositeEditorModel::lastCopiedPlace);
    model->applyPlace(*model->copiedPlace(), true);
    EXPECT_EQ(data(*model, 0).x, 40);
    LayerData placed = data(*model, 0);
    // A colour layer has no source size, so the aspect preset reports an error and leaves the
    // layer unchanged.
    model->presetAspect();
    EXPECT_EQ(model->layerError(), "Proporção da fonte ainda desconhecida.") << "a colour reports no size";
    EXPECT_EQ(data(*model, 0), placed);
}

TEST_F(CompositeEditorModelTest, PropertiesCarryIntoTheLayer) {
    auto model = open(compositeRow("Props", {colourLayer("#FF0000FF", 0, 0, 1920, 1080, "azul")}));
    model->addTimer();
    model->addTimer();
    model->addText();
    const auto &layers = model->renderer()->layers();
    ASSERT_EQ(layers.size(), 4u);
    EXPECT_EQ(data(*model, 1).name, "Timer");
    EXPECT_EQ(data(*model, 2).name, "Timer 2");
    EXPECT_EQ(data(*model, 1).x, 1320);
    EXPECT_EQ(data(*model, 3).y, 860);
    EXPECT_EQ(model->selected(), layers[3]) << "a new layer is selected";
    // Minutes −3 and seconds 75 clamp to 0 and 59, giving 59. Align index 2 maps to Right, the
    // malformed text colour is refused, and the background colour is trimmed.
    model->timerMin.set("-3");
    model->timerSec.set("75");
    model->textAlign.set(2);
    model->textColor.set("#GG0000");
    model->backColor.set("  #FF112233 ");
    model->textPropChanged();
    LayerData text = data(*model, 3);
    EXPECT_EQ(text.timerSeconds, 59);
    EXPECT_EQ(text.textAlign, "Right");
    EXPECT_EQ(text.color, "#FFFFFFFF") << "a refused colour leaves the layer's";
    EXPECT_EQ(text.backgroundColor, "#FF112233");
    // A minute count too large for the total saturates at the int64 maximum instead of wrapping.
    model->timerMin.set("999999999999999999");
    model->textPropChanged();
    EXPECT_EQ(data(*model, 3).timerSeconds, std::numeric_limits<std::int64_t>::max());

    model->select(layers[0]);
    model->borderWidth.set("300");
    // A border width above 200 is capped at 200, and similarity is rounded to thousandths, 0.0125
    // to 0.013.
    model->chromaSim.set(0.0125);
    model->borderChanged();
    model->chromaChanged();
    EXPECT_EQ(data(*model, 0).borderWidth, 200);
    EXPECT_EQ(data(*model, 0).chromaSimilarity, 0.013);
    // A blank layer name is refused and the old name kept.
    model->layerName.set("   ");
    model->visible.set(false);
    model->propChanged();
    EXPECT_EQ(data(*model, 0).name, "azul");
    EXPECT_FALSE(data(*model, 0).visible);
    // Filling the fields never writes back.
    model->select(layers[1]);
    EXPECT_EQ(data(*model, 0).borderWidth, 200);
    // The first added timer's duration reads back as 5 minutes.
    EXPECT_EQ(model->timerMin(), "5");
}

TEST_F(CompositeEditorModelTest, SavingWritesBackByMode) {
    auto row = redBlue();
    auto model = open(row);
    model->name.set("  ");
    model->nextAfter.set("-5");
    model->select(model->renderer()->layers()[1]);
    // move(-1) moves the selected layer one place down; at index 0 it stays where it is.
    model->move(-1);
    EXPECT_EQ(data(*model, 0).name, "caixa");
    model->move(-1);
    EXPECT_EQ(data(*model, 0).name, "caixa") << "the bottom layer stays at the bottom";
    // Saving replaces the row's layers with fresh copies, keeps the old name when the field is
    // blank and raises a negative delay to 0.
    ASSERT_TRUE(model->save());
    EXPECT_EQ(row->model->name, "Placar") << "an empty name keeps the old one";
    EXPECT_EQ(row->model->nextAfterSeconds, 0);
    ASSERT_EQ(row->model->layers.size(), 2u);
    EXPECT_EQ(row->model->layers[0]->get(&LayerData::name), "caixa");
    EXPECT_NE(row->model->layers[0], model->renderer()->layers()[0]->definition) << "the project gets copies";

    // Grid column: nothing moved gives no edits; one moved cell gives one.
    std::vector<GridAdjustCell> cells;
    for (const char *colour : {"#FFFF0000", "#FF00FF00"})
        cells.push_back({CellRef(Uuid::random(), Uuid::random()), compositeRow(colour, {}), colour, std::nullopt});
    auto column = CompositeEditorModel::create(cells, 1, "Coluna", host);
    column->start();
    models.push_back(column);
    // An unchanged column saves nothing and returns false. After one geometry edit, only the
    // selected cell, index 1, gets an edit carrying its new x.
    EXPECT_FALSE(column->save());
    EXPECT_TRUE(column->cellEdits().empty());
    column->px.set("300");
    column->geomChanged();
    ASSERT_TRUE(column->save());
    ASSERT_EQ(column->cellEdits().size(), 1u);
    EXPECT_EQ(column->cellEdits()[0].first, cells[1].ref);
    ASSERT_TRUE(column->cellEdits()[0].second);
    EXPECT_EQ(column->cellEdits()[0].second->x, 300);
}

TEST_F(CompositeEditorModelTest, AdjustingAnImageStoresOrClearsItsPlacement) {
    TempDir dir;
    QImage image(1280, 720, QImage::Format_RGB32);
    image.fill(Qt::green);
    std::string path = (dir.path() / "verde.png").string();
    ASSERT_TRUE(image.save(QString::fromStdString(path)));
    auto item = MediaItem::fromFile(path);
    item->width = 1280;
    item->height = 720;
    auto row = std::make_shared<MediaItemViewModel>(item, test::programLayers());
    // adjustOnly opens the single input with its layer selected, and the 1280 × 720 image fills
    // the 1920 canvas width.
    auto model = open(row, true);
    EXPECT_EQ(model->title(), "Ajustar input · verde");
    ASSERT_TRUE(model->selected()) << "adjusting one input selects its layer";
    EXPECT_EQ(data(*model, 0).width, 1920);
    model->presetPip("TL");
    ASSERT_TRUE(model->save());
    ASSERT_TRUE(item->geometry);
    EXPECT_EQ(item->geometry->x, 40);
    // "Voltar ao original" and saving removes the placement.
    model->presetAutoFit();
    ASSERT_TRUE(model->save());
    EXPECT_FALSE(item->geometry);
}

TEST_F(CompositeEditorModelTest, PlacePresetsActOnTheProjectAtOnce) {
    host->presets = std::vector<PlacePreset>{{"Posição 1", 0, 0, 10, 10}, {"posição 2", 0, 0, 10, 10}};
    auto model = open(compositeRow("P", {colourLayer("#FF0000FF", 100, 50, 400, 300)}));
    model->select(model->renderer()->layers()[0]);
    // A blank name gets a numbered default, here Posição 3 after two stored presets.
    model->presetName.set("  ");
    model->savePlacePreset();
    ASSERT_EQ(model->placePresets().size(), 3u);
    EXPECT_EQ(model->placePresets()[2].name, "Posição 3");
    EXPECT_EQ(model->placeText(model->placePresets()[2]), "X 100 · Y 50 · 400 × 300");
    // Closing does not roll back the preset, which already reached the host and marked the project
    // dirty.
    model->close();
    EXPECT_EQ(host->presets->size(), 3u) << "a preset saved in a cancelled editor stays";
    EXPECT_GE(host->dirtyMarks, 1);
}

TEST_F(CompositeEditorModelTest, TheStageShowsTheWorkingCopyAndClosingEndsItsThreads) {
    auto model = open(redBlue());
    // Waits until the stage picture shows the blue box at canvas point 300, 250 and the red
    // background at 1500, 800.
    ASSERT_TRUE(waitForPicture(*model, [](const PixelBuffer &p) {
        auto [bx, by] = stagePixel(p, 300, 250);
        auto [rx, ry] = stagePixel(p, 1500, 800);
        return isColour(pixel(p, bx, by), 0, 0, 255) && isColour(pixel(p, rx, ry), 255, 0, 0);
    })) << "blue box over the red background";
    auto picture = model->presenter()->latest().picture;
    EXPECT_EQ(picture->width(), 1152);
    // Points outside the canvas, the picture corner and a point left of x 0, carry the stage
    // margin colour.
    EXPECT_TRUE(isColour(pixel(*picture, 2, 2), 58, 60, 68)) << "the margin has the stage colour";
    auto [cx, cy] = stagePixel(*picture, -50, 500);
    EXPECT_TRUE(isColour(pixel(*picture, cx, cy), 58, 60, 68));

    // An edit of the working copy reaches the next picture.
    model->select(model->renderer()->layers()[1]);
    model->px.set("1300");
    model->geomChanged();
    ASSERT_TRUE(waitForPicture(*model, [](const PixelBuffer &p) {
        auto [bx, by] = stagePixel(p, 1500, 250);
        auto [rx, ry] = stagePixel(p, 300, 250);
        return isColour(pixel(p, bx, by), 0, 0, 255) && isColour(pixel(p, rx, ry), 255, 0, 0);
    }));

    // Counts compositor threads by name before closing, so the test can see one go away.
    int compositorsBefore = threadsStartingWith("Dorv compositor");
    EXPECT_GE(compositorsBefore, 1);
    // A second close() must do nothing: the host sees only one timer sync.
    model->close();
    model->close();
    EXPECT_EQ(host->timerSyncs, 1) << "closing twice acts once";
    EXPECT_TRUE(model->compositor()->waitUntilStopped(0)) << "closing waited for the stage picture's thread";
    EXPECT_TRUE(host->reaperThread.waitIdle(10));
    EXPECT_TRUE(waitFor([&] { return threadsStartingWith("Dorv compositor") < compositorsBefore; }));
}

TEST_F(CompositeEditorModelTest, ClosingLeavesNoDecoderOfAVideoLayer) {
    // The test runs only when the ffmpeg program is available.
    DORV_NEEDS_TOOL(haveProgram("ffmpeg"), "ffmpeg");
    TempDir dir;
    MediaMaker::VideoSpec spec;
    spec.seconds = 3;
    auto path = MediaMaker::makeVideo(dir.path(), "testsrc", spec).string();
    auto item = MediaItem::fromFile(path);
    item->width = 320;
    item->height = 240;
    auto row = std::make_shared<MediaItemViewModel>(item);
    auto model = open(row, true);
    ASSERT_TRUE(waitFor([&] { return threadsStartingWith("Layer ") > 0; })) << "the layer decodes";
    // The source size is known only once decoding has started, so the test waits before reading
    // the crop title.
    ASSERT_TRUE(waitFor([&] { return model->selected()->sourceWidth() == 320; }));
    EXPECT_EQ(model->cropTitle(), "CROP (PIXELS REMOVIDOS DE CADA LADO · FONTE 320x240)");
    model->close();
    EXPECT_TRUE(host->reaperThread.waitIdle(10));
    // Closing must end both the layer decoder threads and the audio threads.
    EXPECT_TRUE(waitFor([&] { return threadsStartingWith("Layer ") == 0 && threadsStartingWith("Audio ") == 0; }));
}
