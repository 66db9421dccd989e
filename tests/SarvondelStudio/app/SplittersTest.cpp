/*
 * Drags the row and column splitters and the panel grip with test mouse events and checks what
 * reaches the callback or the PanelLayout. Row splitter moves go to a callback as deltas. Column
 * splitters and the grip change the layout's panel width and dock side. The grip also offers dock
 * buttons, a clip clock button and a landing hint while dragging.
 */
#include "SarvondelStudio/app/Splitters.h"
#include "SarvondelStudio/app/PanelLayout.h"
#include "SarvondelStudio/foundation/widgets/DVButton.h"

#include <QLabel>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <vector>

using namespace dorv;

namespace {

TEST(Splitters, RowSplitterReportsMovementSinceTheLastReport) {
    std::vector<double> reports;
    QWidget window;
    window.resize(400, 300);
    auto *splitter = new RowSplitter([&](double dy) { reports.push_back(dy); }, &window);
    splitter->setGeometry(0, 100, 400, 6);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QPoint at(200, 3);
    QTest::mousePress(splitter, Qt::LeftButton, {}, at);
    // Moves to 10, 20 and 30 below the press each report 10, the change since the last report; the
    // release at 30 adds nothing.
    for (int step = 1; step <= 3; ++step)
        QTest::mouseMove(splitter, at + QPoint(0, 10 * step));
    QTest::mouseRelease(splitter, Qt::LeftButton, {}, at + QPoint(0, 30));
    EXPECT_EQ(reports, (std::vector<double>{10, 10, 10}));

    reports.clear();
    QTest::mousePress(splitter, Qt::LeftButton, {}, at);
    QTest::mouseMove(splitter, at + QPoint(0, -5));
    QTest::mouseRelease(splitter, Qt::LeftButton, {}, at + QPoint(0, -5));
    EXPECT_EQ(reports, (std::vector<double>{-5})) << "a new drag starts from 0";
}

TEST(Splitters, ColumnSplitterWidensAwayFromThePanelNeverBelow240) {
    struct Case {
        bool left;
        double dx, expected;
    } cases[] = {{true, 50, 350}, {false, 50, 250}, {false, 200, 240}};
    for (const auto &c : cases) {
        PanelLayout layout;
        layout.setPanelWidth(300);
        QWidget window;
        window.resize(600, 300);
        // Each case gets a fresh window and layout, so each drag starts from the same 300 px
        // width.
        auto *splitter = new ColumnSplitter(&layout, c.left, &window);
        splitter->setGeometry(300, 0, 6, 300);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QPoint at(3, 150);
        QTest::mousePress(splitter, Qt::LeftButton, {}, at);
        QTest::mouseMove(splitter, at + QPoint(int(c.dx), 0));
        QTest::mouseRelease(splitter, Qt::LeftButton, {}, at + QPoint(int(c.dx), 0));
        EXPECT_EQ(layout.panelWidth(), c.expected) << c.left << " " << c.dx;
    }
}

TEST(Splitters, GripButtonsDockAndLabelsFollowTheSide) {
    PanelLayout layout;
    layout.dockTo("Bottom", 300, 500);
    PanelGrip grip(&layout);
    EXPECT_EQ(grip.label()->text(), "⠿ PAINEL · arraste para a lateral para encaixar ali");
    bool visible = false;
    // The getter and the toggler share the visible flag, so a click on the clip button shows up as
    // visible turning true.
    grip.setClipClock([&] { return visible; }, [&] { visible = !visible; }, "tip");
    EXPECT_EQ(grip.clipButton()->text(), "⏱ Tempo do clipe");
    // A click on the right button docks there, and the label and the clip button switch to their
    // side texts.
    QTest::mouseClick(grip.rightButton(), Qt::LeftButton);
    EXPECT_EQ(layout.dock(), "Right");
    EXPECT_EQ(layout.panelHeight(), 300) << "docking keeps the sizes";
    EXPECT_EQ(layout.panelWidth(), 500);
    EXPECT_EQ(grip.label()->text(), "⠿ PAINEL · arraste para baixo para voltar");
    EXPECT_EQ(grip.clipButton()->text(), "⏱ Tempo");
    QTest::mouseClick(grip.clipButton(), Qt::LeftButton);
    EXPECT_TRUE(visible);
    QTest::mouseClick(grip.leftButton(), Qt::LeftButton);
    EXPECT_EQ(layout.dock(), "Left");
}

TEST(Splitters, GripDragShowsTheLandingSideAndDocksOnRelease) {
    PanelLayout layout;
    QWidget window;
    window.resize(1000, 600);
    auto *grip = new PanelGrip(&layout, &window);
    grip->setGeometry(300, 500, 400, 24);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QPoint start(100, 12); // in the grip: window x 400, y 512
    // The hint follows the pointer's window x during the drag; only the release commits it, and
    // the release also clears it.
    QTest::mousePress(grip, Qt::LeftButton, {}, start);
    QTest::mouseMove(grip, start + QPoint(-250, -300)); // window x 150 < 200: left
    EXPECT_EQ(layout.dockHint(), std::optional<QString>("Left"));
    QTest::mouseMove(grip, start + QPoint(0, -300)); // the middle: no side
    EXPECT_EQ(layout.dockHint(), std::nullopt);
    QTest::mouseMove(grip, start + QPoint(450, -300)); // window x 850 > 800: right
    EXPECT_EQ(layout.dockHint(), std::optional<QString>("Right"));
    QTest::mouseRelease(grip, Qt::LeftButton, {}, start + QPoint(450, -300));
    EXPECT_EQ(layout.dock(), "Right");
    EXPECT_EQ(layout.dockHint(), std::nullopt);

    // Released in the middle after showing a side: nothing changes.
    QTest::mousePress(grip, Qt::LeftButton, {}, start);
    QTest::mouseMove(grip, start + QPoint(-250, -300));
    QTest::mouseMove(grip, start + QPoint(0, -300));
    QTest::mouseRelease(grip, Qt::LeftButton, {}, start + QPoint(0, -300));
    EXPECT_EQ(layout.dock(), "Right");
}

} // namespace
