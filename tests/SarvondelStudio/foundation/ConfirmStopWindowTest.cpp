/*
 * Tests ConfirmStopWindow::ask, which shows a single ConfirmPanel top-level window with stop and
 * keep buttons and reports the answer through a callback. A QMainWindow host is shown before each
 * test because, without an ordinary window, ask shows nothing and answers no. The askAndDo helper
 * asks, finds the visible panel, runs an action on it and waits up to two seconds for the answer.
 * The cases check that only a click on stop answers yes, that a second question is refused while
 * one is open, and that long detail text makes the panel taller at a fixed width.
 */
#include "SarvondelStudio/foundation/widgets/ConfirmStopWindow.h"
#include "SarvondelStudio/foundation/widgets/Theme.h"

#include <QApplication>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace dorv;

namespace {

// Returns the first visible ConfirmPanel among the top-level widgets, or nullptr when none is
// shown.
ConfirmPanel *visiblePanel() {
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *panel = dynamic_cast<ConfirmPanel *>(widget); panel && panel->isVisible())
            return panel;
    return nullptr;
}

// Adds the bool result of each check, so hidden or closed panels are not counted.
int panelCount() {
    int count = 0;
    for (QWidget *widget : QApplication::topLevelWidgets())
        count += dynamic_cast<ConfirmPanel *>(widget) && widget->isVisible();
    return count;
}

class ConfirmStop : public ::testing::Test {
protected:
    // The host must be exposed and active before ask runs, since ask answers no at once when no
    // ordinary window is shown.
    void SetUp() override {
        host.resize(800, 600);
        host.show();
        host.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    }
    // A test that fails midway may leave its panel open; rejecting it and letting events run for
    // 10 ms keeps it from answering into the next test.
    void TearDown() override {
        if (auto *panel = visiblePanel())
            panel->reject();
        QTest::qWait(10);
    }

    // Asks, lets the panel appear, runs `act` on it, and returns the answer.
    std::optional<bool> askAndDo(const std::function<void(ConfirmPanel *, ConfirmStopView *)> &act,
                                 const QString &detail = "A gravação em andamento será encerrada.") {
        std::optional<bool> answer;
        ConfirmStopWindow::ask("PARAR GRAVAÇÃO?", detail, "", "PARAR", "CONTINUAR", Theme::warn(),
                               [&](bool yes) { answer = yes; });
        // The panel is looked up right after ask returns, so ask must show it before returning.
        ConfirmPanel *panel = visiblePanel();
        EXPECT_NE(panel, nullptr);
        if (!panel)
            return answer;
        EXPECT_TRUE(QTest::qWaitForWindowExposed(panel));
        act(panel, panel->findChild<ConfirmStopView *>());
        (void)QTest::qWaitFor([&] { return answer.has_value(); }, 2000);
        return answer;
    }

    QMainWindow host;
};

} // namespace

TEST_F(ConfirmStop, OnlyAClickOnStopAnswersYes) {
    struct Case {
        const char *how;
        std::function<void(ConfirmPanel *, ConfirmStopView *)> act;
        bool expected;
    };
    // Return and Enter answer no like Esc does, so no stray keypress can stop a recording; only a
    // mouse click on the stop button gives true.
    const Case cases[] = {
        {"click STOP", [](ConfirmPanel *, ConfirmStopView *v) { QTest::mouseClick(v->stopButton(), Qt::LeftButton); },
         true},
        {"click KEEP", [](ConfirmPanel *, ConfirmStopView *v) { QTest::mouseClick(v->keepButton(), Qt::LeftButton); },
         false},
        {"Return", [](ConfirmPanel *p, ConfirmStopView *) { QTest::keyClick(p, Qt::Key_Return); }, false},
        {"Enter", [](ConfirmPanel *p, ConfirmStopView *) { QTest::keyClick(p, Qt::Key_Enter); }, false},
        {"Esc", [](ConfirmPanel *p, ConfirmStopView *) { QTest::keyClick(p, Qt::Key_Escape); }, false},
        {"Space, then Esc",
         [](ConfirmPanel *p, ConfirmStopView *) {
             QTest::keyClick(p->focusWidget() ? p->focusWidget() : p, Qt::Key_Space); // never reaches STOP
             QTest::keyClick(p, Qt::Key_Escape);
         },
         false},
        {"cancel request", [](ConfirmPanel *p, ConfirmStopView *) { p->reject(); }, false},
    };
    // Every case reuses the fixture, so each one must leave isShowing false and no visible panel
    // before the next ask.
    for (const auto &c : cases) {
        auto answer = askAndDo(c.act);
        ASSERT_TRUE(answer.has_value()) << c.how;
        EXPECT_EQ(*answer, c.expected) << c.how;
        EXPECT_FALSE(ConfirmStopWindow::isShowing()) << c.how;
        // Hiding the panel may happen after the answer, so the count is polled instead of checked
        // once.
        EXPECT_TRUE(QTest::qWaitFor([] { return panelCount() == 0; }, 2000)) << c.how;
    }
}

// The second call's callback runs with false before ask returns, while the first question stays
// open and unanswered with only one panel on screen.
TEST_F(ConfirmStop, ASecondQuestionIsAnsweredNoAtOnce) {
    std::optional<bool> first, second;
    ConfirmStopWindow::ask("A", "B", "", "PARAR", "CONTINUAR", Theme::program(), [&](bool yes) { first = yes; });
    ConfirmStopWindow::ask("C", "D", "", "PARAR", "CONTINUAR", Theme::program(), [&](bool yes) { second = yes; });
    ASSERT_TRUE(second.has_value());
    EXPECT_FALSE(*second);
    EXPECT_FALSE(first.has_value());
    EXPECT_EQ(panelCount(), 1);

    auto *view = visiblePanel()->findChild<ConfirmStopView *>();
    // The stop click answers the first question before mouseClick returns.
    QTest::mouseClick(view->stopButton(), Qt::LeftButton);
    ASSERT_TRUE(first.has_value());
    EXPECT_TRUE(*first);
    QTest::mouseClick(view->keepButton(), Qt::LeftButton); // a late click changes nothing
    EXPECT_TRUE(*first);
}

// With the host hidden and only a QDialog shown, there is no ordinary window, so the answer is no
// at once and no panel appears.
TEST_F(ConfirmStop, WithoutAnOrdinaryWindowNothingIsShown) {
    host.hide();
    QDialog toolPanel;
    toolPanel.show();
    std::optional<bool> answer;
    ConfirmStopWindow::ask("A", "B", "", "PARAR", "CONTINUAR", Theme::warn(), [&](bool yes) { answer = yes; });
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(*answer);
    EXPECT_EQ(panelCount(), 0);
    EXPECT_FALSE(ConfirmStopWindow::isShowing());
}

// Sizes are read inside the action, before reject; twelve copies of a long sentence must wrap, so
// the view stays 640 wide while the panel grows more than 50 pixels taller.
TEST_F(ConfirmStop, LongDetailsMakeThePanelTallerNotWider) {
    int shortHeight = 0, longHeight = 0, shortWidth = 0, longWidth = 0;
    askAndDo([&](ConfirmPanel *p, ConfirmStopView *v) {
        shortHeight = p->height();
        shortWidth = v->width();
        p->reject();
    });
    QString longDetail;
    for (int i = 0; i < 12; ++i)
        longDetail += "Esta ação tira do ar tudo o que está sendo transmitido agora. ";
    askAndDo(
        [&](ConfirmPanel *p, ConfirmStopView *v) {
            longHeight = p->height();
            longWidth = v->width();
            p->reject();
        },
        longDetail);
    EXPECT_EQ(shortWidth, 640);
    EXPECT_EQ(longWidth, 640);
    EXPECT_GT(longHeight, shortHeight + 50);
}
