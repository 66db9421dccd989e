// The slave overlay over the main window: it comes and goes with the slave role, takes every click on
// the dimmed area with the refusal in the status line, and leaves the status bar uncovered.
#include "SyncViewsFixture.h"

#include "SarvondelStudio/app/MainView.h"
#include "SarvondelStudio/app/StatusBarView.h"
#include "SarvondelStudio/app/ToolbarView.h"
#include "SarvondelStudio/foundation/widgets/DVButton.h"
#include "SarvondelStudio/sync/views/SlaveOverlayView.h"

#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

using namespace dorv;
using namespace dorv::test;

TEST(SyncOverlay, SwallowsClicksOnASlaveAndSaysWhy) {
    SyncViewsFixture f;
    MainView *view = f.controller->view();
    // No overlay exists before the slave role is set.
    EXPECT_EQ(view->slaveOverlay(), nullptr);

    // The master's name given here, "Palco A", reappears in the refusal text and the state label.
    f.setStatus(SyncViewsFixture::linked(SyncRole::slave, "Palco A"));
    SlaveOverlayView *overlay = view->slaveOverlay();
    ASSERT_NE(overlay, nullptr);
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_TRUE(overlay->isEnabled()) << "its buttons work while the window beneath is off";
    EXPECT_FALSE(view->toolbar()->isEnabled());
    // The overlay ends at or above the status bar's top, so status messages stay readable.
    EXPECT_LE(overlay->geometry().bottom(), view->statusBar()->geometry().top()) << "the status line stays visible";
    EXPECT_TRUE(overlay->geometry().contains(view->toolbar()->geometry().center()));

    // The status text gets a known value first, so the click's effect on it shows.
    f.vm->statusText.set("Pronto.");
    // The toolbar's centre is mapped to global coordinates and then into the overlay's. This
    // yields a point on the dimmed area above the toolbar.
    QPoint overToolbar = overlay->mapFromGlobal(view->toolbar()->mapToGlobal(view->toolbar()->rect().center()));
    // The click must miss the card, whose controls stay live, to land on the dimmed area.
    ASSERT_FALSE(overlay->card()->geometry().contains(overToolbar));
    QTest::mouseClick(overlay, Qt::LeftButton, {}, overToolbar);
    EXPECT_EQ(f.vm->statusText(), "SLAVE: os comandos ficam no master (Palco A).");
    // A refused click must not mark the document as changed.
    EXPECT_FALSE(f.vm->isDirty());

    SyncStatus lost = SyncViewsFixture::linked(SyncRole::slave, "Palco A");
    lost.connected = false;
    f.setStatus(lost);
    EXPECT_EQ(overlay->stateLabel()->text(), "Sem ligação com o master: assumindo em instantes se ele não voltar…");

    f.setStatus(SyncStatus());
    // Removal is waited for with the event loop running, so it may happen after setStatus returns.
    EXPECT_TRUE(waitFor([&] { return view->slaveOverlay() == nullptr; }));
    EXPECT_TRUE(view->toolbar()->isEnabled());
}
