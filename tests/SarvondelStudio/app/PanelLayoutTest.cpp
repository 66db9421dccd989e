/*
 * Checks PanelLayout and the MainViewGeometry functions that size and dock the tool panel, with no
 * window shown. The PanelLayout tests check how dockTo cleans up the side and sizes it is given,
 * and that its setters signal only on a real change. The geometry tests pin worked figures: panel
 * and column heights, side widths, drag results, grip zones and dock hint rectangles.
 */
#include "SarvondelStudio/app/PanelLayout.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace dorv;
namespace G = MainViewGeometry;

namespace {

TEST(PanelLayout, DockToAcceptsOnlyTheThreeSidesAndFloorsSizes) {
    // NaN stands for an unusable width: like zero or a negative, it gives the default 420.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        QString side;
        double height, width;
        QString dock;
        // Sides other than Left and Right become Bottom, so do "right" and "Top". Zero, negative
        // or NaN sizes take the defaults 250 and 420. Positive sizes below 32 and 240 are raised
        // to them, so 10 and 100 become 32 and 240.
        double panelHeight, panelWidth;
    } cases[] = {
        {"Right", 10, 100, "Right", 32, 240}, {"Left", 0, 0, "Left", 250, 420},
        {"Left", -5, nan, "Left", 250, 420},  {"right", 300, 500, "Bottom", 300, 500},
        {"Top", 0, 0, "Bottom", 250, 420},    {"Bottom", 400, 0, "Bottom", 400, 420},
    };
    for (const auto &c : cases) {
        PanelLayout layout;
        layout.dockTo(c.side, c.height, c.width);
        EXPECT_EQ(layout.dock(), c.dock) << c.side.toStdString();
        EXPECT_EQ(layout.panelHeight(), c.panelHeight) << c.side.toStdString();
        EXPECT_EQ(layout.panelWidth(), c.panelWidth) << c.side.toStdString();
        // Docking never touches the star weights of the decks row and the list.
        EXPECT_EQ(layout.decksStar(), 2.2);
        EXPECT_EQ(layout.listStar(), 3.0);
    }
}

TEST(PanelLayout, WritingTheCurrentValueNotifiesNobody) {
    PanelLayout layout;
    QSignalSpy dock(&layout, &PanelLayout::dockChanged);
    QSignalSpy sizes(&layout, &PanelLayout::sizesChanged);
    QSignalSpy hint(&layout, &PanelLayout::dockHintChanged);
    // These are the defaults, so nothing fires. The second identical dock hint below also emits
    // nothing.
    layout.setDock("Bottom");
    layout.setPanelHeight(250);
    layout.setDockHint(std::nullopt);
    EXPECT_EQ(dock.count() + sizes.count() + hint.count(), 0);
    layout.setDock("Left");
    layout.setPanelHeight(251);
    layout.setDockHint(QString("Right"));
    layout.setDockHint(QString("Right"));
    EXPECT_EQ(dock.count(), 1);
    EXPECT_EQ(sizes.count(), 1);
    EXPECT_EQ(hint.count(), 1);
}

TEST(MainViewGeometry, WorkedExamplesHold) {
    struct Case {
        const char *what;
        bool grid;
        double height, panelHeight;
        // Grid: 538 split 2.2 to 3.0 gives 227.6 and 310.4. The switcher keeps its 280 floor over
        // that share, leaving 258. At H 400 the panel falls to its 32 floor.
        double panel, available, decks, list;
    } cases[] = {
        {"switcher, H 800", false, 800, 250, 250, 538, 280, 258},
        {"grid, H 800", true, 800, 250, 250, 538, 227.6, 310.4},
        {"switcher, H 400", false, 400, 250, 32, 356, 280, 76},
    };
    for (const auto &c : cases) {
        double m = G::decksMinimum(c.grid);
        double p = G::bottomPanelHeight(c.height, m, c.panelHeight);
        auto column = G::column(c.height, true, p, m, 2.2, 3.0);
        EXPECT_NEAR(p, c.panel, 1e-9) << c.what;
        EXPECT_NEAR(column.available, c.available, 1e-9) << c.what;
        EXPECT_NEAR(column.decks, c.decks, 0.05) << c.what; // the worked figures are rounded
        EXPECT_NEAR(column.list, c.list, 0.05) << c.what;
    }
    EXPECT_EQ(G::sidePanelWidth(900, 420), 300);
    EXPECT_EQ(G::sidePanelWidth(700, 420), 240);
    // 454 = 700 − 240 − 6, so the splitter is 6 px.
    EXPECT_EQ(700 - G::sidePanelWidth(700, 420) - G::splitter, 454);
}

TEST(MainViewGeometry, DragsFollowThePointerWithinBounds) {
    // Dragging a 280 px decks row 50 px down out of 538 gives 330 and 208, written as stars of 3.3
    // and 2.08 (pixels over 100).
    auto [decksStar, listStar] = G::decksDrag(280, 538, 280, 50);
    EXPECT_NEAR(decksStar, 3.3, 1e-9);
    EXPECT_NEAR(listStar, 2.08, 1e-9);
    EXPECT_NEAR(G::column(538 + 6, false, 0, 280, decksStar, listStar).decks, 330, 1e-6)
        << "the next layout gives the decks row 330";
    EXPECT_EQ(G::panelDrag(250, 100), 150);
    // A drag past the panel's height stops at the 32 px floor.
    EXPECT_EQ(G::panelDrag(250, 300), 32);
}

TEST(MainViewGeometry, GripZonesAreStrictAndIgnoreTheCurrentSide) {
    struct Case {
        double x, y;
        QString current;
        std::optional<QString> expected;
    } cases[] = {
        {299, 100, "Bottom", QString("Left")},   {300, 100, "Bottom", std::nullopt},
        {1201, 100, "Bottom", QString("Right")}, {700, 631, "Left", QString("Bottom")},
        {700, 630, "Left", std::nullopt},        {700, 800, "Bottom", std::nullopt},
        {100, 800, "Left", std::nullopt},
    };
    // In a 1500×900 window, Left needs x below 300, Right x above 1200, Bottom y above 630. The
    // point (100, 800) lies in the left and bottom zones and yields none.
    for (const auto &c : cases)
        EXPECT_EQ(G::gripCandidate(c.x, c.y, 1500, 900, c.current), c.expected) << c.x << "," << c.y;
}

TEST(MainViewGeometry, DockHintRectangles) {
    EXPECT_EQ(G::dockHintRect("Bottom", 1000, 600, 80, 300), QRectF(0, 480, 1000, 120));
    // The 200 px right panel hint is widened to 240.
    EXPECT_EQ(G::dockHintRect("Right", 1000, 600, 250, 200), QRectF(760, 0, 240, 600));
    EXPECT_EQ(G::dockHintRect("Left", 1000, 600, 250, 420), QRectF(0, 0, 420, 600));
}

} // namespace
