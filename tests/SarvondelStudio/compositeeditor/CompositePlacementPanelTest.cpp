// The position block, the crop rows, the saved placements and the chroma key of the composite editor's
// panel, driven through the widgets over a real model.
#include "EditorPanelFixture.h"

#include "SarvondelStudio/compositeeditor/views/CropRow.h"
#include "SarvondelStudio/compositeeditor/views/PlacementSections.h"
#include "SarvondelStudio/compositeeditor/views/RepeatButton.h"
#include "SarvondelStudio/compositeeditor/views/Swatches.h"
#include "SarvondelStudio/foundation/widgets/DVButton.h"

#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QSlider>

#include <cmath>
#include <limits>

using namespace dorv;
using namespace dorv::test;

namespace {

using Kind = LayerSourceKind;

// A 1920 × 1080 colour layer at (100, 100), 400 × 300.
struct Placed : EditorPanelFixture {
    // The position block of the one layer, taken after it is selected.
    PositionBlock *block;
    // The layer is built by an immediately invoked lambda so the base fixture receives it with its
    // geometry already set.
    Placed()
        : EditorPanelFixture({[] {
              LayerData d = layerOf(Kind::color, "Azul", "#FF0000FF");
              d.x = 100;
              d.y = 100;
              d.width = 400;
              d.height = 300;
              return d;
          }()}) {
        // Select first, so that position() returns the block bound to this layer.
        select(0);
        block = panel->position();
    }
    // Geometry fields by index: 0 is x, 1 is y, 2 is width and 3 is height, as the cases below use
    // them.
    QLineEdit *field(int i) const { return block->geometryFields()[std::size_t(i)]; }
};

} // namespace

TEST(CompositePlacementPanel, TypingAWidthAppliesEachKeystrokeAndNonNumbersChangeNothing) {
    // lastCopiedPlace is shared by every editor through the class, so a copy left by another test
    // is cleared first.
    CompositeEditorModel::lastCopiedPlace.reset();
    Placed f;
    EXPECT_EQ(f.field(2)->text(), "400");
    // Typed key by key, each keystroke applies; after the last one the layer holds 1920.
    EditorPanelFixture::type(f.field(2), "1920");
    EXPECT_EQ(f.data(0).width, 1920);
    struct Case {
        int field;
        QString typed;
        double LayerData::*member;
        double stored;
    };
    // The rows share one layer and run in order, so a refused text shows as the value left by an
    // earlier row. Thus inf, nan and 0x20 leave x at 12.5, "1+1" leaves y at -40, and -inf leaves
    // height at 1000. Comma decimals and "1e3" are read.
    const Case cases[] = {
        {0, "12,5", &LayerData::x, 12.5},
        {1, "-40", &LayerData::y, -40},
        {0, "inf", &LayerData::x, 12.5},
        {0, "nan", &LayerData::x, 12.5},
        {0, "0x20", &LayerData::x, 12.5},
        {1, "1+1", &LayerData::y, -40},
        {3, "1e3", &LayerData::height, 1000},
        {3, "-inf", &LayerData::height, 1000},
        {0, "1e300", &LayerData::x, std::numeric_limits<double>::quiet_NaN()}, // stays a finite number
    };
    for (const Case &c : cases) {
        EditorPanelFixture::paste(f.field(c.field), c.typed);
        double now = f.data(0).*c.member;
        // NaN in the table is only a marker: for 1e300 the test asks only that the stored x stays
        // finite.
        if (std::isnan(c.stored))
            EXPECT_TRUE(std::isfinite(now)) << c.typed.toStdString();
        else
            EXPECT_EQ(now, c.stored) << c.typed.toStdString();
        EXPECT_EQ(f.field(c.field)->text(), c.typed); // a refused text stays in its field
    }
}

TEST(CompositePlacementPanel, TheCentreOriginRewritesXAndYWithoutMovingTheLayer) {
    Placed f;
    QCheckBox *centre = f.block->centerOriginBox();
    EXPECT_FALSE(centre->isChecked());
    // Clicked near the left edge, halfway down, where the check box draws its indicator.
    QTest::mouseClick(centre, Qt::LeftButton, {}, QPoint(4, centre->height() / 2));
    // The host records the choice of origin.
    EXPECT_TRUE(f.host->centerOrigin);
    EXPECT_EQ(f.field(0)->text(), "-660"); // 100 + 200 − 960
    EXPECT_EQ(f.field(1)->text(), "290");  // 540 − (100 + 150)
    // Only the shown coordinates change. x is the centre minus half the 1920 canvas, and y is half
    // the 1080 canvas minus the centre, so it grows upward; the layer keeps its top-left x and y.
    EXPECT_EQ(f.data(0).x, 100);
    EXPECT_EQ(f.data(0).y, 100);
    QTest::mouseClick(centre, Qt::LeftButton, {}, QPoint(4, centre->height() / 2));
    // The second click returns the fields to the stored top-left x.
    EXPECT_EQ(f.field(0)->text(), "100");
}

TEST(CompositePlacementPanel, PasteWaitsForACopyWhichEveryLaterEditorOffers) {
    CompositeEditorModel::lastCopiedPlace.reset();
    {
        // The first editor lives only in this block; its copy must outlive it through the shared
        // slot.
        Placed f;
        // With nothing copied both paste buttons are disabled, and the tooltip tells the user to
        // copy first.
        EXPECT_FALSE(f.block->pasteButton()->isEnabled());
        EXPECT_FALSE(f.block->pasteMirroredButton()->isEnabled());
        EXPECT_EQ(f.block->pasteButton()->toolTip(), "Copie primeiro a posição de uma camada (⧉ Copiar)");
        QTest::mouseClick(f.block->copyButton(), Qt::LeftButton);
        EXPECT_TRUE(f.block->pasteButton()->isEnabled());
    }
    EditorPanelFixture other({layerOf(Kind::color, "Verde", "#FF00FF00")});
    other.select(0);
    PositionBlock *block = other.panel->position();
    // An editor built after the copy offers paste at once, and its tooltip names what will be
    // pasted.
    EXPECT_TRUE(block->pasteButton()->isEnabled());
    EXPECT_TRUE(block->pasteButton()->toolTip().startsWith("Cola nesta camada: "));
    QTest::mouseClick(block->pasteMirroredButton(), Qt::LeftButton);
    LayerData d = other.data(0);
    // Mirrored across the canvas width: 1920 - 100 - 400 = 1420. y and size come over unchanged.
    EXPECT_EQ(d.x, 1920 - 100 - 400);
    EXPECT_EQ(d.y, 100);
    EXPECT_EQ(d.width, 400);
    EXPECT_EQ(d.height, 300);
    // Cleared again so that later tests start with nothing copied.
    CompositeEditorModel::lastCopiedPlace.reset();
}

TEST(CompositePlacementPanel, CropSlidersReadTheTextAndWriteWholePixels) {
    struct Case {
        std::string text;
        double maximum, shown;
    };
    // sliderValue reads comma decimals (12,5 gives 12.5), clamps 5000 to the maximum and -3 to 0,
    // and shows 0 for leading spaces, letters, inf, nan, hex and empty text. With a maximum of 0
    // the cap is 1, so 0.5 stays while 3 becomes 1.
    const Case cases[] = {
        {"12,5", 1824, 12.5}, {" 7", 1824, 0},   {"abc", 1824, 0}, {"-3", 1824, 0},
        {"5000", 1824, 1824}, {"0.5", 0, 0.5},   {"3", 0, 1},      {"inf", 1824, 0},
        {"nan", 1824, 0},     {"0x10", 1824, 0}, {"", 1824, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CropRow::sliderValue(c.text, c.maximum), c.shown) << c.text;
    // sliderText rounds ties to the even whole number: 100.5 gives "100" but 101.5 gives "102".
    for (auto [value, text] : {std::pair<double, std::string>{100.5, "100"}, {101.5, "102"}, {0.4, "0"}, {7, "7"}})
        EXPECT_EQ(CropRow::sliderText(value), text) << value;

    Placed f;
    // Crop rows by index: 0 is left, 1 is top and 2 is right.
    CropRow *left = f.block->cropRows()[0];
    CropRow *right = f.block->cropRows()[2];
    CropRow *top = f.block->cropRows()[1];
    EXPECT_EQ(left->slider()->maximum(), right->slider()->maximum());
    // Both maxima are 95 % of the canvas side, times the slider steps: 1920 × 0.95 = 1824 and 1080
    // × 0.95 = 1026.
    EXPECT_EQ(left->slider()->maximum(), 1824 * CropRow::sliderSteps); // a colour layer: the canvas size
    EXPECT_EQ(top->slider()->maximum(), 1026 * CropRow::sliderSteps);
    // 100.5 px shows as "100", and the crop is stored as a fraction of the layer's width: 100 /
    // 1920.
    left->slider()->setValue(int(100.5 * CropRow::sliderSteps));
    EXPECT_EQ(left->field()->text(), "100");
    EXPECT_NEAR(f.data(0).cropLeft, 100.0 / 1920, 1e-9);
    LayerData before = f.data(0);
    left->slider()->setValue(int(100.3 * CropRow::sliderSteps)); // the same whole pixel: nothing happens
    EXPECT_EQ(f.data(0), before);
    // A typed 5000 pins the slider at its maximum but stays in the field as typed.
    EditorPanelFixture::type(left->field(), "5000");
    EXPECT_EQ(left->slider()->value(), left->slider()->maximum());
    EXPECT_EQ(left->field()->text(), "5000");
}

TEST(CompositePlacementPanel, CropStepsByArrowKeysAndSteppersWithShiftForTen) {
    Placed f;
    CropRow *left = f.block->cropRows()[0];
    struct Case {
        QString start;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        QString after;
    };
    // Shift steps 10 but is clamped, so 1820 gives 1824 and 5 gives 0, and Up at 1824 stays. An
    // unreadable "abc" counts as 0, giving 1 or 0. "12,6" reads as 12.6, and one step up rounds
    // 13.6 to 14.
    const Case cases[] = {
        {"1820", Qt::Key_Up, Qt::ShiftModifier, "1824"},
        {"1824", Qt::Key_Up, {}, "1824"},
        {"5", Qt::Key_Down, Qt::ShiftModifier, "0"},
        {"abc", Qt::Key_Up, {}, "1"},
        {"abc", Qt::Key_Down, {}, "0"},
        {"12,6", Qt::Key_Up, {}, "14"},
    };
    for (const Case &c : cases) {
        EditorPanelFixture::type(left->field(), c.start);
        QTest::keyClick(left->field(), c.key, c.mods);
        EXPECT_EQ(left->field()->text(), c.after) << c.start.toStdString();
    }
    EditorPanelFixture::type(left->field(), "10");
    QTest::mousePress(left->up(), Qt::LeftButton, {}, QPoint(8, 5));
    QTest::mouseRelease(left->up(), Qt::LeftButton, {}, QPoint(8, 5));
    // Each stepper press and release moves one pixel.
    EXPECT_EQ(left->field()->text(), "11");
    QTest::mousePress(left->down(), Qt::LeftButton, {}, QPoint(8, 5));
    QTest::mouseRelease(left->down(), Qt::LeftButton, {}, QPoint(8, 5));
    EXPECT_EQ(left->field()->text(), "10");
    // The stepped value reaches the layer as 10 / 1920 of its width.
    EXPECT_NEAR(f.data(0).cropLeft, 10.0 / 1920, 1e-9);
    QTest::mousePress(left->up(), Qt::LeftButton, Qt::ShiftModifier, QPoint(8, 5));
    QTest::mouseRelease(left->up(), Qt::LeftButton, Qt::ShiftModifier, QPoint(8, 5));
    // Shift held on the stepper steps 10, from 10 to 20.
    EXPECT_EQ(left->field()->text(), "20");
}

TEST(CompositePlacementPanel, PlacePresetsAreSavedByButtonOrReturnAndRemovedFromTheirChip) {
    Placed f;
    PlacePresetsSection *presets = f.panel->placePresets();
    EXPECT_TRUE(presets->emptyHint()->isVisible());
    EXPECT_TRUE(presets->chips().empty());
    // Saved with an empty name field, the preset gets a numbered default name.
    QTest::mouseClick(presets->saveButton(), Qt::LeftButton);
    ASSERT_EQ(presets->chips().size(), 1u);
    EXPECT_EQ(presets->chips()[0]->text(), "Posição 1");
    EXPECT_FALSE(presets->emptyHint()->isVisible());
    // Saved presets go to the host, which keeps one entry per chip.
    ASSERT_TRUE(f.host->presets);
    EXPECT_EQ(f.host->presets->size(), 1u);

    EditorPanelFixture::type(presets->nameField(), "Canto");
    // Return in the name field saves too, then clears the field for the next name.
    QTest::keyClick(presets->nameField(), Qt::Key_Return);
    ASSERT_EQ(presets->chips().size(), 2u);
    EXPECT_EQ(presets->chips()[1]->text(), "Canto");
    EXPECT_EQ(presets->nameField()->text(), "");

    // Move the layer, then apply a chip mirrored and plain.
    EditorPanelFixture::type(f.field(0), "0");
    // Each chip carries a menu with two actions in order: apply mirrored, then delete.
    QMenu *menu = presets->chips()[1]->findChild<QMenu *>();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 2);
    menu->actions()[0]->trigger(); // "Aplicar espelhado ↔"
    // The layer was moved to x 0 first, so 1420 (1920 - 100 - 400) can only come from the saved
    // place, mirrored.
    EXPECT_EQ(f.data(0).x, 1920 - 100 - 400);
    // A plain click on the chip applies the saved place unmirrored.
    QTest::mouseClick(presets->chips()[1], Qt::LeftButton);
    EXPECT_EQ(f.data(0).x, 100);

    menu->actions()[1]->trigger(); // "Excluir preset"
    ASSERT_EQ(presets->chips().size(), 1u);
    // Deleting the second chip leaves the host with only the first preset.
    EXPECT_EQ(f.host->presets->size(), 1u);
    EXPECT_EQ(f.host->presets->front().name, "Posição 1");
}

TEST(CompositePlacementPanel, ChromaSwatchesSwitchTheKeyOnAndSlidersShowTwoDecimalsWithAComma) {
    EditorPanelFixture f({layerOf(Kind::image, "Foto", "/nenhuma/foto.png")});
    f.select(0);
    ChromaSection *chroma = f.panel->chroma();
    ASSERT_TRUE(chroma->isVisible());
    // The sliders' starting values are shown with two decimals and a comma.
    EXPECT_EQ(chroma->similarityText()->text(), "0,25");
    EXPECT_EQ(chroma->smoothnessText()->text(), "0,08");
    EXPECT_FALSE(chroma->onBox()->isChecked());
    // Picking a swatch both stores its colour and switches the key on.
    QTest::mouseClick(chroma->swatches()->chip(2), Qt::LeftButton);
    EXPECT_TRUE(f.data(0).chromaKey);
    EXPECT_EQ(f.data(0).chromaColor, "#FF0000FF");
    EXPECT_TRUE(chroma->onBox()->isChecked());

    chroma->similaritySlider()->setValue(chroma->similaritySlider()->maximum());
    chroma->smoothnessSlider()->setValue(chroma->smoothnessSlider()->maximum());
    // Both sliders at their maximum give the top of each range: 0.80 and 0.50.
    EXPECT_EQ(chroma->similarityText()->text(), "0,80");
    EXPECT_EQ(chroma->smoothnessText()->text(), "0,50");
    EXPECT_DOUBLE_EQ(f.data(0).chromaSimilarity, 0.8);
    EXPECT_DOUBLE_EQ(f.data(0).chromaSmoothness, 0.5);

    // A typed key colour that is no colour stays in its field and is not applied; typing does not switch.
    QTest::mouseClick(chroma->onBox(), Qt::LeftButton, {}, QPoint(4, chroma->onBox()->height() / 2));
    // The key was clicked off just above. Text that is no colour is not stored, and a valid colour
    // is stored as typed, six digits included; neither one switches the key back on.
    EditorPanelFixture::type(chroma->colorField(), "verde");
    EXPECT_EQ(f.data(0).chromaColor, "#FF0000FF");
    EXPECT_FALSE(f.data(0).chromaKey);
    EditorPanelFixture::type(chroma->colorField(), "#00B140");
    EXPECT_EQ(f.data(0).chromaColor, "#00B140");
    EXPECT_FALSE(f.data(0).chromaKey);
}
