// Quitting a connected master asks first; "Cancelar" keeps the program running and the next quit asks
// again.
#include "SyncViewsFixture.h"

#include "SarvondelStudio/foundation/widgets/ConfirmStopWindow.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace dorv;
using namespace dorv::test;

namespace {

// Returns the confirmation view inside the first visible ConfirmPanel among Qt's top-level
// windows. It returns nullptr while none is shown, so callers poll it through waitFor.
ConfirmStopView *openQuestion() {
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *panel = dynamic_cast<ConfirmPanel *>(widget); panel && panel->isVisible())
            return panel->findChild<ConfirmStopView *>();
    return nullptr;
}

// True when any QLabel below root holds exactly this text. A label holding more words does not
// count.
bool showsText(QWidget *root, const QString &text) {
    for (auto *label : root->findChildren<QLabel *>())
        if (label->text() == text)
            return true;
    return false;
}

} // namespace

TEST(SyncTabQuit, AConnectedMasterAsksBeforeQuittingAndAsksAgainAfterCancel) {
    SyncViewsFixture f;
    // The second round is two masters linked after a fall: the other one is no slave to take over.
    struct Round {
        SyncPhase phase;
        QString detail;
    };
    // Each round pairs a phase with the detail line the question must show for it. The partner
    // name "Palco B" passed to linked appears in both lines.
    const Round rounds[] = {{SyncPhase::ready, "O slave Palco B assume como MASTER assim que este fechar."},
                            {SyncPhase::dualMaster, "O MASTER Palco B continua sozinho quando este fechar."}};
    for (int round = 0; round < 2; ++round) {
        SyncStatus status = SyncViewsFixture::linked(SyncRole::master, "Palco B");
        status.phase = rounds[round].phase;
        f.setStatus(status);
        f.controller->quit(false);
        ConfirmStopView *question = nullptr;
        ASSERT_TRUE(waitFor([&] { return (question = openQuestion()) != nullptr; })) << "round " << round;
        EXPECT_TRUE(showsText(question, "FECHAR O MASTER?"));
        EXPECT_TRUE(showsText(question, rounds[round].detail)) << "round " << round;
        EXPECT_EQ(question->stopButton()->text(), "FECHAR");
        // Keeping must close the question without quitting: the controller is not closing and
        // quitConfirmed stays false. That is what lets the second round's quit ask again.
        question->keepButton()->click();
        EXPECT_TRUE(waitFor([] { return !ConfirmStopWindow::isShowing(); }));
        EXPECT_FALSE(f.controller->closing());
        EXPECT_FALSE(f.sync().quitConfirmed);
    }
}
