// The text section of the composite editor, driven through its widgets over a real model.
#include "EditorPanelFixture.h"

#include "SarvondelStudio/compositeeditor/views/TextPropsPanel.h"
#include "SarvondelStudio/compositeeditor/views/TimerPropsPanel.h"

#include "SarvondelStudio/foundation/widgets/ComboField.h"
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>

using namespace dorv;
using namespace dorv::test;

namespace {

// Builds a full-canvas text layer named "Título" holding `text`. The alignment string is stored
// exactly as given, including an empty or unrecognised one, so the panel's handling of odd values
// can be tested.
LayerData textLayer(std::string text, std::string align) {
    LayerData d = layerOf(LayerSourceKind::text, "Título", std::move(text));
    d.textAlign = std::move(align);
    return d;
}

// `setCurrentIndex` alone does not emit `activated`, because Qt emits that signal only for a user
// choice. Emitting it by hand makes the panel react as it would to an operator's pick.
void pick(QComboBox *menu, int index) {
    menu->setCurrentIndex(index);
    Q_EMIT menu->activated(index);
}

} // namespace

// The cases imply menu indices 0, 1 and 2 for "Left", "Center" and "Right". Any other stored text,
// such as "" or "Justify", shows index 1, but the layer keeps that text until a pick writes
// "Center". Picking the already shown "Left" still writes "Left".
TEST(CompositeTextPanel, AlignmentShowsCentroForAnyOtherTextAndEveryPickRewritesTheLayer) {
    struct Case {
        std::string stored;
        int shown;
        int picked;
        std::string written;
    };
    const Case cases[] = {
        {"Left", 0, 2, "Right"}, {"Right", 2, 0, "Left"},     {"Center", 1, 1, "Center"},
        {"", 1, 1, "Center"},    {"Justify", 1, 1, "Center"}, {"Left", 0, 0, "Left"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored);
        // Each case gets a fresh fixture, so a write from one case cannot leak into the next
        // case's stored value.
        EditorPanelFixture f({textLayer("Olá", c.stored)});
        f.select(0);
        TextPropsPanel *text = f.panel->textProps();
        ASSERT_TRUE(text->isVisible());
        EXPECT_EQ(text->alignMenu()->currentIndex(), c.shown);
        EXPECT_EQ(f.data(0).textAlign, c.stored); // selecting does not write the layer
        pick(text->alignMenu(), c.picked);
        EXPECT_EQ(f.data(0).textAlign, c.written);
    }
}

TEST(CompositeTextPanel, TheTextBoxStoresLineBreaksAndTheEmptyTextAndBoldFollowsTheCheckbox) {
    EditorPanelFixture f({textLayer("Olá", "Center")});
    f.select(0);
    TextPropsPanel *text = f.panel->textProps();
    EXPECT_EQ(text->textBox()->toPlainText(), "Olá");
    text->textBox()->setFocus();
    // Ctrl+End puts the cursor after "Olá", so Return then "mundo" appends a second line. The text
    // is expected to reach the layer with "\n" as the line break.
    QTest::keyClick(text->textBox(), Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(text->textBox(), Qt::Key_Return);
    QTest::keyClicks(text->textBox(), "mundo");
    EXPECT_EQ(f.data(0).source, "Olá\nmundo");
    // Editing the text must change the existing layer in place, never add or replace one.
    EXPECT_EQ(f.model->work()->layers.size(), 1u);

    text->textBox()->selectAll();
    QTest::keyClick(text->textBox(), Qt::Key_Delete);
    EXPECT_EQ(f.data(0).source, "");
    EXPECT_EQ(f.model->work()->layers.size(), 1u); // the emptied layer stays

    // The click below must untick the box, so the box has to start ticked for the final check to
    // mean anything.
    ASSERT_TRUE(text->boldBox()->isChecked());
    // The click lands near the left edge at half height, where the check indicator is drawn,
    // rather than at the widget's centre.
    QTest::mouseClick(text->boldBox(), Qt::LeftButton, {}, QPoint(4, text->boldBox()->height() / 2));
    EXPECT_FALSE(f.data(0).bold);
}

// One timer panel serves both kinds of layer. For a text layer it reports `isTimer()` false and
// shows only the font and colour rows. Selecting the timer layer then hides the text panel and
// brings the counting rows back on the same panel object.
TEST(CompositeTextPanel, ATextLayerShowsTheTimerTitleWithOnlyFontAndColourRows) {
    EditorPanelFixture f({textLayer("Olá", "Center"), layerOf(LayerSourceKind::timer, "Relógio")});
    f.select(0);
    TimerPropsPanel *timer = f.panel->timerProps();
    ASSERT_TRUE(timer->isVisible());
    EXPECT_FALSE(timer->isTimer());
    EXPECT_FALSE(timer->linkRow()->isVisible());
    EXPECT_FALSE(timer->hint()->isVisible());
    EXPECT_FALSE(timer->countRow()->isVisible());
    EXPECT_FALSE(timer->blinkBox()->isVisible());
    EXPECT_TRUE(timer->fontField()->isVisible());
    EXPECT_TRUE(timer->textColorField()->isVisible());
    EXPECT_TRUE(timer->backColorField()->isVisible());

    f.select(1);
    EXPECT_FALSE(f.panel->textProps()->isVisible());
    EXPECT_TRUE(timer->isTimer());
    EXPECT_TRUE(timer->countRow()->isVisible());
    EXPECT_TRUE(timer->blinkBox()->isVisible());
}
