#include "SarvondelStudio/foundation/widgets/Alerts.h"

#include "../app/WaitFor.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <gtest/gtest.h>

#include <string>

using namespace dorv;

namespace {

// What a peer tells (a stream handover that failed) opens an alert that waits for nobody: the main loop
// keeps running the show while the operator reads it, and the peer's text is shown as written.
TEST(Alerts, NotifyReturnsAtOnceAndShowsThePeersTextAsWritten) {
    bool waitedOnAModalBox = false;
    // Were the alert modal, this would run inside its loop, close it and tell.
    QTimer::singleShot(0, [&] {
        if (auto *modal = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            waitedOnAModalBox = true;
            modal->reject();
        }
    });
    const QString reason = "<b>Sem ligação</b> com o outro computador.";
    Alerts::notify(Alerts::Style::warning, reason, "Assumir transmissão");
    EXPECT_FALSE(waitedOnAModalBox);
    QPointer<QMessageBox> shown;
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible())
            shown = box;
    ASSERT_TRUE(shown);
    EXPECT_FALSE(shown->isModal());
    EXPECT_EQ(shown->text(), "Assumir transmissão");
    EXPECT_EQ(shown->informativeText(), reason);
    shown->close();
    EXPECT_TRUE(test::waitFor([&] { return shown.isNull(); })) << "closed, the alert goes";
    EXPECT_FALSE(waitedOnAModalBox);
}

} // namespace
