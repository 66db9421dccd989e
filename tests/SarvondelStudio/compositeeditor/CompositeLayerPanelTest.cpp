// The property column of the composite editor: which sections each layer kind and mode shows, and the
// selected layer's own controls, driven through the widgets over a real model.
#include "EditorPanelFixture.h"

#include "SarvondelStudio/compositeeditor/views/PlacementSections.h"
#include "SarvondelStudio/compositeeditor/views/Swatches.h"
#include "SarvondelStudio/compositeeditor/views/TextPropsPanel.h"
#include "SarvondelStudio/compositeeditor/views/TimerPropsPanel.h"
#include "SarvondelStudio/foundation/widgets/DVButton.h"

#include <QCheckBox>
#include <QLabel>
#include <QSlider>

using namespace dorv;
using namespace dorv::test;

namespace {

using Kind = LayerSourceKind;

void click(QAbstractButton *button) {
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(4, button->height() / 2));
}

} // namespace

TEST(CompositeLayerPanel, EachKindShowsItsSectionsAndEnablesItsSwitches) {
    struct Case {
        Kind kind;
        bool chroma, text, timer, loop, audio;
    };
    const Case cases[] = {
        {Kind::file, true, false, false, true, true},    {Kind::image, true, false, false, false, false},
        {Kind::ndi, true, false, false, false, true},    {Kind::color, false, false, false, false, false},
        {Kind::timer, false, false, true, false, false}, {Kind::pattern, false, false, false, false, false},
        {Kind::text, false, true, true, false, false},   {Kind::audio, false, false, false, true, true},
    };
    std::vector<LayerData> layers;
    for (const Case &c : cases)
        layers.push_back(layerOf(c.kind, "camada", c.kind == Kind::color ? "#FF0000FF" : "/nenhum/arquivo"));
    EditorPanelFixture f(layers);

    // Nothing selected: every section of the layer is there, nothing kind-dependent.
    LayerPropsPanel &p = *f.panel;
    // Before any selection only the heading and the name field show up as usable; the loop and
    // audio boxes stay disabled because they depend on a kind.
    EXPECT_TRUE(p.selectedHeading()->isVisible());
    EXPECT_TRUE(p.nameField()->isEnabled());
    EXPECT_FALSE(p.chroma()->isVisible());
    EXPECT_FALSE(p.textProps()->isVisible());
    EXPECT_FALSE(p.timerProps()->isVisible());
    // Loop and audio start disabled: with no layer chosen there is no kind to enable them for.
    EXPECT_FALSE(p.loopBox()->isEnabled());
    EXPECT_FALSE(p.audioBox()->isEnabled());

    // Layer i is built from case i, so selecting index i checks that case. The cases are selected
    // one after another without deselecting, so each row also proves that the previous kind's
    // sections are hidden again.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        // Tags any failure with the kind's integer value, so a failing row can be told apart.
        SCOPED_TRACE(int(c.kind));
        f.select(i);
        EXPECT_EQ(p.chroma()->isVisible(), c.chroma);
        EXPECT_EQ(p.textProps()->isVisible(), c.text);
        EXPECT_EQ(p.timerProps()->isVisible(), c.timer);
        // Text layers show the timer panel too (their row has timer set), so isTimer is what
        // separates them: it must be true only for the timer kind.
        if (c.timer) {
            EXPECT_EQ(p.timerProps()->isTimer(), c.kind == Kind::timer);
        }
        EXPECT_EQ(p.loopBox()->isEnabled(), c.loop);
        EXPECT_EQ(p.audioBox()->isEnabled(), c.audio);
        // The visibility switch is usable for every kind in the table.
        EXPECT_TRUE(p.visibleBox()->isEnabled());
    }
}

TEST(CompositeLayerPanel, TheOpacitySliderWritesTheSelectedLayerOnlyAndShowsRoundedPercent) {
    EditorPanelFixture f({layerOf(Kind::color, "Fundo", "#FF000000"), layerOf(Kind::color, "Logo", "#FFFFFFFF")});
    QSlider *slider = f.panel->opacitySlider();
    // A quarter of the slider's range, moved with no selection, must leave both layers at full
    // opacity.
    slider->setValue(slider->maximum() / 4); // nothing selected: no layer changes
    EXPECT_EQ(f.data(0).opacity, 1);
    EXPECT_EQ(f.data(1).opacity, 1);

    f.select(1);
    // Selecting a layer loads its opacity of 1 into the label before the slider moves.
    EXPECT_EQ(f.panel->opacityText()->text(), "100%");
    // Half the slider's maximum is expected to store exactly 0.5, and only on the selected layer.
    slider->setValue(slider->maximum() / 2);
    EXPECT_DOUBLE_EQ(f.data(1).opacity, 0.5);
    EXPECT_EQ(f.data(0).opacity, 1);
    EXPECT_EQ(f.panel->opacityText()->text(), "50%");
    struct Case {
        double opacity;
        QString text;
    };
    // percentText rounds halves up (0.555 gives 56 and 0.125 gives 13, while 0.004 gives 0 and
    // 0.005 gives 1). It clamps 1.7 to 100 and -0.2 to 0, and turns NaN into 0.
    for (const Case &c : {Case{0.555, "56%"}, Case{0.125, "13%"}, Case{0.004, "0%"}, Case{0.005, "1%"},
                          Case{1.7, "100%"}, Case{-0.2, "0%"}, Case{std::nan(""), "0%"}})
        EXPECT_EQ(LayerPropsPanel::percentText(c.opacity), c.text) << c.opacity;
}

TEST(CompositeLayerPanel, BorderSwatchesGiveABorderlessLayerFourPixelsAndWidthButtonsAlwaysApply) {
    EditorPanelFixture f({layerOf(Kind::color, "Logo", "#FFFFFFFF")});
    f.select(0);
    LayerPropsPanel &p = *f.panel;
    struct Case {
        QString width;    // typed before the pick
        QString widthNow; // the field after the pick
        double stored;
    };
    // The cases run in order on one layer. A blank or zero width gets 4 written into the field and
    // stored when a swatch is picked, and 2 is kept as typed. "4px" does not read as a number, so
    // the field keeps that text and the layer keeps the 2 from the row before.
    const Case cases[] = {{" 0 ", "4", 4}, {"", "4", 4}, {"2", "2", 2}, {"4px", "4px", 2}};
    for (const Case &c : cases) {
        EditorPanelFixture::paste(p.borderWidthField(), c.width);
        // Picking a border colour from the swatch row stores that colour and, per the rows above,
        // fixes up a borderless width.
        QTest::mouseClick(p.borderSwatches()->chip(2), Qt::LeftButton);
        EXPECT_EQ(p.borderWidthField()->text(), c.widthNow) << c.width.toStdString();
        EXPECT_EQ(f.data(0).borderWidth, c.stored) << c.width.toStdString();
        EXPECT_EQ(f.data(0).borderColor, "#FFFF5252");
    }
    // Typed widths: comma decimals, limits, and texts that do not read.
    for (auto [typed, stored] :
         {std::pair<QString, double>{"2,5", 2.5}, {"300", 200}, {"-4", 0}, {"inf", 0}, {"nan", 0}, {"0x10", 0}}) {
        // Comma decimals read ("2,5" stores 2.5), 300 is clamped to 200 and -4 to 0. The pairs run
        // in order, so the 0 expected for inf, nan and 0x10 is also the width -4 left behind.
        EditorPanelFixture::paste(p.borderWidthField(), typed);
        EXPECT_EQ(f.data(0).borderWidth, stored) << typed.toStdString();
    }
    // The field already says 16 but the layer does not: the button applies it anyway.
    f.model->borderWidth.set("16");
    // Setting the model's text updates the field widget but not the layer, which still holds the 0
    // from the loop above.
    ASSERT_EQ(p.borderWidthField()->text(), "16");
    ASSERT_EQ(p.borderWidthButtons().size(), 5u);
    // The fifth width button applies 16 even though the field already shows 16, so a matching text
    // is no reason to skip.
    QTest::mouseClick(p.borderWidthButtons()[4], Qt::LeftButton);
    EXPECT_EQ(f.data(0).borderWidth, 16);
}

TEST(CompositeLayerPanel, NameVisibilityAndLoopReachTheLayerAndABlankNameIsRefused) {
    EditorPanelFixture f({layerOf(Kind::file, "Abertura", "/nenhum/abertura.mov")});
    f.select(0);
    LayerPropsPanel &p = *f.panel;
    EXPECT_EQ(p.nameField()->text(), "Abertura");
    // A name of spaces only is refused: after the visibility click commits the other edit, the
    // layer still has its old name.
    EditorPanelFixture::type(p.nameField(), "   ");
    click(p.visibleBox());
    EXPECT_EQ(f.data(0).name, "Abertura");
    EXPECT_FALSE(f.data(0).visible);
    EditorPanelFixture::type(p.nameField(), "Vinheta");
    EXPECT_EQ(f.data(0).name, "Vinheta");
    // The click leaves loop off, so the file layer was built with loop on.
    click(p.loopBox());
    EXPECT_FALSE(f.data(0).loop);
}

TEST(CompositeLayerPanel, AdjustModeShowsOnlyThePlacementAndEndsItsPresetsWithAutomatic) {
    auto input = MediaItem::fromSolidColor("#FF2040A0", "Azul");
    // Built with no layers, the flag set and a solid-colour input, the panel takes the adjust mode
    // named in the test.
    EditorPanelFixture f({}, true, input);
    LayerPropsPanel &p = *f.panel;
    // In this mode the heading, appearance and name controls are never built: their accessors
    // return null, not hidden widgets.
    EXPECT_EQ(p.selectedHeading(), nullptr);
    EXPECT_EQ(p.appearance(), nullptr);
    EXPECT_EQ(p.nameField(), nullptr);
    EXPECT_TRUE(p.position()->centerOriginBox()->isVisible());
    // mapTo gives the box's top-left in panel coordinates; a y under 12 means nothing sits above
    // it.
    EXPECT_LT(p.position()->centerOriginBox()->mapTo(&p, QPoint()).y(), 12); // it opens the column
    ASSERT_EQ(p.quickPresets().size(), 9u);
    EXPECT_EQ(p.quickPresets().back()->text(), "Automático (encaixe original)");

    // A plain composite panel, for comparison, has one preset fewer and ends on a different entry.
    EditorPanelFixture composite({layerOf(Kind::color, "Fundo", "#FF000000")});
    ASSERT_EQ(composite.panel->quickPresets().size(), 8u);
    EXPECT_EQ(composite.panel->quickPresets().back()->text(), "Sem crop");
}

TEST(CompositeLayerPanel, TheErrorLinePrefersTheModelsMessageToTheRuntimesError) {
    EditorPanelFixture f({layerOf(Kind::color, "Fundo", "#FF000000")});
    f.select(0);
    QLabel *line = f.panel->errorLine();
    EXPECT_FALSE(line->isVisible());
    // Only the runtime's error is set here, and it is enough to show the line with that text.
    f.runtime(0)->setError("Arquivo não encontrado");
    EXPECT_TRUE(line->isVisible());
    EXPECT_EQ(line->text(), "Arquivo não encontrado");
    // A message set on the model replaces the runtime's text straight away.
    f.model->layerError.set("Proporção da fonte ainda desconhecida.");
    EXPECT_EQ(line->text(), "Proporção da fonte ainda desconhecida.");
    f.select(0); // reloads the model's message from the layer
    EXPECT_EQ(line->text(), "Arquivo não encontrado");
    // With the runtime error cleared, reselecting leaves no message, and the line hides.
    f.runtime(0)->setError(std::nullopt);
    f.select(0);
    EXPECT_FALSE(line->isVisible());
    // Plain text format, so a message is shown as given and never read as markup.
    EXPECT_EQ(line->textFormat(), Qt::PlainText);
}

TEST(CompositeLayerPanel, TheAudioSwitchMovesTheInputsOneAudioSourceAndKeepsTheSelection) {
    LayerData first = layerOf(Kind::file, "Abertura", "/nenhum/abertura.mov");
    // The first layer starts as the input's audio source; checking the second must take that role
    // from it.
    first.isAudioSource = true;
    EditorPanelFixture f({first, layerOf(Kind::file, "Vinheta", "/nenhum/vinheta.mov")});
    auto firstRuntime = f.runtime(0), secondRuntime = f.runtime(1);
    f.select(1);
    QCheckBox *audio = f.panel->audioBox();
    ASSERT_TRUE(audio->isEnabled());
    EXPECT_FALSE(audio->isChecked());
    click(audio);
    EXPECT_FALSE(f.data(0).isAudioSource);
    EXPECT_TRUE(f.data(1).isAudioSource);
    EXPECT_NE(f.runtime(0), firstRuntime); // both rebuilt: one stops its sound, one starts it
    EXPECT_NE(f.runtime(1), secondRuntime);
    // The selection must point at layer 1's new runtime, not the one replaced by the rebuild.
    EXPECT_EQ(f.model->selected(), f.runtime(1));
    // Read through the panel again after the rebuild, rather than through the pointer taken above.
    EXPECT_TRUE(f.panel->audioBox()->isChecked());
    click(f.panel->audioBox()); // off: the input has no audio source
    EXPECT_FALSE(f.data(0).isAudioSource);
    EXPECT_FALSE(f.data(1).isAudioSource);
}
