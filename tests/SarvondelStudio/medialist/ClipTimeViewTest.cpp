/*
 * Checks the widget that shows the clip clock. It follows a ClipTimeViewModel for colours, badge
 * and text, sends clicks, menu choices and the close button back into the model, and shrinks the
 * clock text to fit its width. The fixture builds the model over fake sources, then the view over
 * that model, and shows the view and waits until it is exposed. The tests then change the fakes
 * and call refresh to push new state into the view.
 */
#include "SarvondelStudio/medialist/views/ClipTimeView.h"

#include "../foundation/TestDataHome.h"
#include "ClipTimeFakes.h"
#include "SarvondelStudio/foundation/AppSettings.h"
#include "SarvondelStudio/foundation/widgets/Badge.h"
#include "SarvondelStudio/foundation/widgets/Theme.h"

#include <QMenu>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace dorv {
namespace {

// model is declared before view, so the view, which is built over *model, is destroyed first.
struct ClockFixture : ::testing::Test {
    test::FakeSources sources;
    AppSettings settings;
    std::unique_ptr<ClipTimeViewModel> model;
    std::unique_ptr<ClipTimeView> view;
    // Call make() before using model or view. Fakes changed afterwards reach the view through
    // refresh.
    void make() {
        model = std::make_unique<ClipTimeViewModel>(sources, settings, nullptr);
        view = std::make_unique<ClipTimeView>(*model);
        view->resize(300, 110);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }
};

TEST_F(ClockFixture, ColoursFollowWarningThenOnAir) {
    struct Case {
        bool warn, onAir;
        QColor clock, bar;
    };
    make();
    const Uuid layer = Uuid::random(), column = Uuid::random();
    sources.grid = true;
    sources.layerRows = {{layer, 1, "", column, false, false}};
    sources.playingCell = test::FakeSources::Cell{column, nullptr, true, "A"};
    // Layer 1 plays column, and its live time of 1000 of 20000 ms gives a timed clock on air.
    sources.live = test::FakeSources::LiveTime{column, 1000, 20000};
    model->setSource("Layer:1");
    for (Case c :
         {Case{true, true, Theme::warn(), Theme::warn()}, Case{false, true, Theme::text(), Theme::program()}}) {
        sources.layerRows[0].isWarning = c.warn;
        model->refresh();
        EXPECT_EQ(view->clockColour(), c.clock);
        EXPECT_EQ(view->barColour(), c.bar);
        ASSERT_TRUE(view->shownBadge());
        EXPECT_EQ(view->shownBadge()->text(), "NO AR");
    }
    // Leaving grid mode makes "Layer:1" fall back to the selection, which is empty, so the colours
    // are muted and no badge is shown.
    sources.grid = false;
    model->refresh();
    EXPECT_EQ(view->clockColour(), Theme::muted());
    EXPECT_EQ(view->barColour(), Theme::muted());
    EXPECT_EQ(view->shownBadge(), nullptr);
}

TEST_F(ClockFixture, ClickFlipsTheDirectionCloseHidesAndTheMenuChoosesTheSource) {
    make();
    EXPECT_EQ(view->clock()->text(), "--:--:--.--");
    QTest::mouseClick(view->clock(), Qt::LeftButton);
    EXPECT_TRUE(model->countUp());
    QTest::mouseClick(view->clock(), Qt::LeftButton);
    EXPECT_FALSE(model->countUp());

    sources.grid = true;
    sources.layerRows = {{Uuid::random(), 2, "  Telão ", {}, false, false}, {Uuid::random(), 1, "", {}, false, false}};
    // The menu builds its entries when it is about to show, so the signal is emitted by hand
    // instead of opening the menu.
    Q_EMIT view->optionsMenu()->aboutToShow();
    QStringList texts, checked;
    for (auto *action : view->optionsMenu()->actions()) {
        if (action->isSeparator() && action->text().isEmpty())
            continue; // sections are separators that carry their title
        texts << action->text();
        if (action->isChecked())
            checked << action->text();
    }
    // Section titles are kept. Layer names are trimmed, and an unnamed layer reads "Camada" plus
    // its number. The checked entries are the current source and the current direction.
    EXPECT_EQ(texts,
              (QStringList{QString::fromUtf8("Mostrar o tempo de"), "Clipe selecionado", QString::fromUtf8("Telão"),
                           "Camada 1", "Contagem", QString::fromUtf8("Regressivo (tempo que falta)"),
                           "Progressivo (tempo decorrido)", "Esconder o tempo do clipe"}))
        << texts.join("|").toStdString();
    EXPECT_EQ(checked, (QStringList{"Clipe selecionado", QString::fromUtf8("Regressivo (tempo que falta)")}));
    for (auto *action : view->optionsMenu()->actions())
        if (action->text() == QString::fromUtf8("Telão"))
            action->trigger();
    // Choosing a layer by its name stores it as "Layer:" plus the layer number.
    EXPECT_EQ(model->source(), "Layer:2");

    QTest::mouseClick(view->closeButton(), Qt::LeftButton);
    EXPECT_FALSE(model->isVisible());
    // Hiding through the close button also stops the timer.
    EXPECT_EQ(model->timerInterval(), 0);
}

TEST(ClipClockTextTest, ShrinksToFitButNotBelowFortyPercent) {
    ClipClockText clock;
    clock.setText("-00:01:30.50");
    clock.resize(2000, 50);
    // 36 px is the full size. On narrow widths the size drops, but never below 40 % of it, 14.4
    // px, as the 10 px wide case shows.
    EXPECT_EQ(clock.fittedPixelSize(), 36);
    clock.resize(120, 50);
    EXPECT_LT(clock.fittedPixelSize(), 36);
    EXPECT_GE(clock.fittedPixelSize(), 36 * 0.4);
    clock.resize(10, 50);
    EXPECT_DOUBLE_EQ(clock.fittedPixelSize(), 36 * 0.4);
    // The accessible name puts a fixed prefix before the shown text.
    EXPECT_EQ(clock.accessibleName(), QString::fromUtf8("Tempo do clipe -00:01:30.50"));
}

} // namespace
} // namespace dorv
