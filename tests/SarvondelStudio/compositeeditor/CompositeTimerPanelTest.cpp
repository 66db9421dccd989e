// The timer and appearance section of the composite editor, driven through its widgets over a real model.
#include "EditorPanelFixture.h"

#include "SarvondelStudio/cards/TimerHub.h"
#include "SarvondelStudio/compositeeditor/views/Swatches.h"
#include "SarvondelStudio/compositeeditor/views/TimerPropsPanel.h"
#include "SarvondelStudio/foundation/widgets/ComboField.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QToolButton>

#include <limits>

using namespace dorv;
using namespace dorv::test;

namespace {

// Opens the editor on one timer layer "Contagem" whose count starts at `seconds`, default 300. The
// layer is selected at construction, so `timer` points at a shown panel.
struct TimerEditor : EditorPanelFixture {
    TimerPropsPanel *timer;
    explicit TimerEditor(std::int64_t seconds = 300)
        : EditorPanelFixture({[&] {
              LayerData d = layerOf(LayerSourceKind::timer, "Contagem");
              d.timerSeconds = seconds;
              return d;
          }()}) {
        select(0);
        timer = panel->timerProps();
    }
};

} // namespace

// Minutes times 60 plus seconds, with seconds held to 0..59 and negative minutes counted as 0. For
// example, "5","75" gives 300 + 59 = 359, "-3","75" gives 59, and "+2","-4" gives 120. Blanks
// around digits are accepted, but "1:30", "0x10", "1e1" and any text that is no number count as 0.
// 153722867280912930 × 60 = 9223372036854775800. Adding 6 gives max − 1, while adding 59 overflows
// and is held at the 64-bit maximum.
TEST(CompositeTimerPanel, MinutesAndSecondsTextsMakeTheDurationAndAHugeCountSaturates) {
    constexpr auto most = std::numeric_limits<std::int64_t>::max();
    struct Case {
        QString minutes, seconds;
        std::int64_t stored;
    };
    const Case cases[] = {
        {"90", "0", 5400},
        {"5", "75", 359},
        {"-3", "75", 59},
        {"abc", "", 0},
        {" 7 ", "5", 425},
        {"1:30", "0", 0},
        {"+2", "-4", 120},
        {"0x10", "1e1", 0},
        {"153722867280912931", "0", most},     // minutes × 60 alone passes the 64-bit limit
        {"153722867280912930", "59", most},    // the seconds push it over
        {"153722867280912930", "6", most - 1}, // just below: counted exactly
        {"99999999999999999999", "0", 0},      // no 64-bit number at all
    };
    // One editor serves every case. Both fields are retyped each time, so each result depends only
    // on that case's two texts.
    TimerEditor f;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.minutes.toStdString() + " : " + c.seconds.toStdString());
        EditorPanelFixture::type(f.timer->minutesField(), c.minutes);
        EditorPanelFixture::type(f.timer->secondsField(), c.seconds);
        EXPECT_EQ(f.data(0).timerSeconds, c.stored);
        EXPECT_EQ(f.timer->minutesField()->text(), c.minutes); // the typed text stays
    }
}

// 125 s loads as "2" minutes and "5" seconds. A negative count such as −20 shows as "0" and "0"
// while the layer keeps −20.
TEST(CompositeTimerPanel, ALoadedCountShowsWholeMinutesAndTheRestInSeconds) {
    struct Case {
        std::int64_t seconds;
        QString minutes, rest;
    };
    const Case cases[] = {{5400, "90", "0"}, {300, "5", "0"}, {0, "0", "0"}, {-20, "0", "0"}, {125, "2", "5"}};
    for (const Case &c : cases) {
        TimerEditor f(c.seconds);
        EXPECT_EQ(f.timer->minutesField()->text(), c.minutes) << c.seconds;
        EXPECT_EQ(f.timer->secondsField()->text(), c.rest) << c.seconds;
        EXPECT_EQ(f.data(0).timerSeconds, c.seconds); // loading writes nothing back
    }
}

// The cases run in order on one editor, so an entry that does not read as a colour leaves the
// value stored by the previous case. "#GG0000" keeps "#FF0000", and "" keeps "#FF112233". "red"
// and "#F00" are both stored as "#FF0000". The field keeps the raw typed text, blanks included.
TEST(CompositeTimerPanel, ColourTextsApplyOnlyWhenTheyReadAsColoursAndBlanksAreTrimmed) {
    struct Case {
        QString typed;
        std::string stored; // the layer's colour afterwards
    };
    const Case cases[] = {
        {"#FF0000", "#FF0000"}, {"red", "#FF0000"},           {"#F00", "#FF0000"},
        {"#GG0000", "#FF0000"}, {" #FF112233 ", "#FF112233"}, {"", "#FF112233"},
    };
    TimerEditor f;
    for (const Case &c : cases) {
        EditorPanelFixture::type(f.timer->textColorField(), c.typed);
        EXPECT_EQ(f.data(0).color, c.stored) << c.typed.toStdString();
        EXPECT_EQ(f.timer->textColorField()->text(), c.typed);
    }
}

// The font menu holds 12 families, and entry 4 is "Impact". A text of only blanks leaves the last
// family in place. Blanks around a name are trimmed before it is written.
TEST(CompositeTimerPanel, FontPicksAndTypingWriteTheFamilyButABlankTextKeepsIt) {
    TimerEditor f;
    QMenu *menu = f.timer->fontField()->menuButton()->menu();
    ASSERT_EQ(menu->actions().size(), 12);
    EXPECT_EQ(menu->actions()[0]->text(), "Segoe UI");
    EXPECT_EQ(menu->actions()[11]->text(), "Courier New");
    menu->actions()[4]->trigger();
    EXPECT_EQ(f.data(0).fontFamily, "Impact");
    EditorPanelFixture::type(f.timer->fontField()->field(), "   ");
    EXPECT_EQ(f.data(0).fontFamily, "Impact");
    EditorPanelFixture::type(f.timer->fontField()->field(), " Menlo ");
    EXPECT_EQ(f.data(0).fontFamily, "Menlo");
}

TEST(CompositeTimerPanel, ABackgroundChipTurnsTheBackgroundOnAndAppliesItInOneStep) {
    TimerEditor f;
    // The first click must turn the background off, so it starts on. The chip click then has to
    // turn it on again by itself.
    QTest::mouseClick(f.timer->showBackBox(), Qt::LeftButton, {}, QPoint(4, f.timer->showBackBox()->height() / 2));
    ASSERT_FALSE(f.data(0).showBackground);
    ASSERT_EQ(f.timer->backSwatches()->count(), 6);
    // A single chip click both switches the background on and writes the chip's colour. The
    // checkbox and the colour field then show the new state.
    QTest::mouseClick(f.timer->backSwatches()->chip(4), Qt::LeftButton);
    EXPECT_TRUE(f.data(0).showBackground);
    EXPECT_EQ(f.data(0).backgroundColor, "#CC1A237E");
    EXPECT_TRUE(f.timer->showBackBox()->isChecked());
    EXPECT_EQ(f.timer->backColorField()->text(), "#CC1A237E");
    QTest::mouseClick(f.timer->textSwatches()->chip(1), Qt::LeftButton);
    EXPECT_EQ(f.data(0).color, "#FFFFD600");
}

// With no other timer in the show there is nothing to follow, so the link row stays hidden. Mode
// index 1 is `TimerMode::countUp`. One click each shows hours, which starts off, and stops
// blinking at zero, which starts on.
TEST(CompositeTimerPanel, ModeHoursAndBlinkGoToTheLayerAndALoneTimerHidesTheLinkRow) {
    TimerEditor f;
    EXPECT_FALSE(f.timer->linkRow()->isVisible()); // only its own count to choose
    EXPECT_TRUE(f.timer->countRow()->isVisible());
    QComboBox *mode = f.timer->modeMenu();
    ASSERT_EQ(mode->count(), 3);
    EXPECT_EQ(mode->itemText(2), "Relógio");
    mode->setCurrentIndex(1);
    Q_EMIT mode->activated(1);
    EXPECT_EQ(f.data(0).timerMode, TimerMode::countUp);
    QTest::mouseClick(f.timer->hoursBox(), Qt::LeftButton, {}, QPoint(4, f.timer->hoursBox()->height() / 2));
    EXPECT_TRUE(f.data(0).showHours);
    QTest::mouseClick(f.timer->blinkBox(), Qt::LeftButton, {}, QPoint(4, f.timer->blinkBox()->height() / 2));
    EXPECT_FALSE(f.data(0).blinkAtZero);
}

TEST(CompositeTimerPanel, FollowingAnotherInputsTimerSwapsTheCountingRowsForTheHintAndBack) {
    auto scoreboard = MediaItem::fromComposite("Placar");
    scoreboard->layers.push_back(std::make_shared<CompositeLayer>(layerOf(LayerSourceKind::timer, "Relógio")));
    auto edited = MediaItem::fromComposite("Intervalo");
    edited->layers.push_back(std::make_shared<CompositeLayer>(layerOf(LayerSourceKind::timer, "Contagem")));
    // The hub is a shared object, so both inputs are synced into it here. The closing `sync({})`
    // empties it again, so later tests do not see these timers.
    auto hub = cards::TimerHub::shared();
    const std::vector<std::shared_ptr<MediaItem>> show{scoreboard, edited};
    hub->sync(show);
    {
        // `given` supplies the edited input, so the layer list is left empty.
        EditorPanelFixture f({}, false, edited);
        f.select(0);
        TimerPropsPanel *timer = f.panel->timerProps();
        // The expected options are the input's own count and the scoreboard's "Relógio" timer.
        ASSERT_EQ(f.model->timerLinkOptions().size(), 2u);
        ASSERT_TRUE(timer->linkRow()->isVisible());
        QComboBox *link = timer->linkMenu();
        ASSERT_EQ(link->count(), 2);
        EXPECT_EQ(link->itemText(0), "Própria (deste input)");
        EXPECT_EQ(link->itemText(1), "Relógio · Placar");
        EXPECT_EQ(link->currentIndex(), 0);

        link->setCurrentIndex(1);
        Q_EMIT link->activated(1);
        // Linking stores the followed layer's id. The hint then replaces the count row and the
        // blink box, and picking index 0 clears the id and restores them.
        EXPECT_EQ(f.data(0).timerLinkId, scoreboard->layers[0]->get(&LayerData::id));
        EXPECT_TRUE(timer->hint()->isVisible());
        EXPECT_TRUE(timer->hint()->text().startsWith("Mesma contagem de Relógio · Placar: "));
        EXPECT_FALSE(timer->countRow()->isVisible());
        EXPECT_FALSE(timer->blinkBox()->isVisible());
        EXPECT_EQ(timer->linkMenu()->currentIndex(), 1);

        timer->linkMenu()->setCurrentIndex(0);
        Q_EMIT timer->linkMenu()->activated(0);
        EXPECT_FALSE(f.data(0).timerLinkId);
        EXPECT_FALSE(timer->hint()->isVisible());
        EXPECT_TRUE(timer->countRow()->isVisible());
        EXPECT_TRUE(timer->blinkBox()->isVisible());
    }
    hub->sync({});
}
