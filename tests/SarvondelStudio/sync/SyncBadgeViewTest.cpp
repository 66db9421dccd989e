// The toolbar's sync badge and the banners under the toolbar, on a real controller and main window.
#include "SyncViewsFixture.h"

#include "SarvondelStudio/app/MainView.h"
#include "SarvondelStudio/app/ToolPanelView.h"
#include "SarvondelStudio/app/ToolbarView.h"
#include "SarvondelStudio/foundation/widgets/DVButton.h"
#include "SarvondelStudio/foundation/widgets/Theme.h"
#include "SarvondelStudio/sync/views/SyncBadgeView.h"
#include "SarvondelStudio/sync/views/SyncBanners.h"

#include <QLabel>
#include <gtest/gtest.h>

using namespace dorv;
using namespace dorv::test;

namespace {

// Finds the banners widget anywhere below the controller's banner column. It returns nullptr when
// there is none, which the caller checks with ASSERT_NE.
SyncBanners *banners(SyncViewsFixture &f) {
    return f.controller->view()->bannerColumn()->findChild<SyncBanners *>();
}

// Returns the first DVButton under root whose text matches exactly, or nullptr when none does.
DVButton *buttonIn(QWidget *root, const QString &text) {
    for (auto *button : root->findChildren<DVButton *>())
        if (button->text() == text)
            return button;
    return nullptr;
}

} // namespace

TEST(SyncBadgeView, ShowsTheLinkInItsColoursAndOpensTheSyncTab) {
    SyncViewsFixture f;
    SyncBadgeView *badge = f.controller->view()->toolbar()->syncBadge();
    ASSERT_NE(badge, nullptr);
    EXPECT_TRUE(badge->isHidden()) << "a standalone computer has no badge";
    EXPECT_TRUE(badge->parentWidget()->isHidden()) << "and keeps no room for it";

    struct Case {
        SyncStatus status;
        QString text;
        QColor fill;
        QColor label;
    };
    SyncStatus lost = SyncViewsFixture::linked(SyncRole::master);
    lost.connected = false;
    SyncStatus conflicts = SyncViewsFixture::linked(SyncRole::master);
    conflicts.slave = SlaveStatusBody();
    conflicts.slave->conflicts = 2;
    // Expected colours: slave uses accent2 and a healthy master uses streaming, both with white
    // labels. A lost slave uses program with white, and conflicts use warn with black.
    std::vector<Case> cases = {
        {SyncViewsFixture::linked(SyncRole::slave), "● SLAVE de Palco A", Theme::accent2(), Qt::white},
        {SyncViewsFixture::linked(SyncRole::master), "● MASTER · slave: Palco A ✓", Theme::streaming(), Qt::white},
        {lost, "⚠ SLAVE DESCONECTADO", Theme::program(), Qt::white},
        {conflicts, "⚠ SLAVE: 2 conflito(s)", Theme::warn(), Qt::black},
    };
    for (const Case &c : cases) {
        // Each linked status in turn must make the badge visible again.
        f.setStatus(c.status);
        EXPECT_FALSE(badge->isHidden());
        EXPECT_EQ(badge->text(), c.text);
        EXPECT_EQ(badge->buttonStyle().background, c.fill) << c.text.toStdString();
        EXPECT_EQ(badge->buttonStyle().foreground, c.label) << c.text.toStdString();
    }

    ToolPanelView *panel = f.controller->view()->toolPanel();
    // Starting on tab 0 makes the jump to the sync tab, index 3, observable. showTabRequest counts
    // requests, so one click must raise it by exactly one.
    panel->setTab(0);
    int before = f.sync().showTabRequest();
    badge->setEnabled(true);
    f.sync().status.set(SyncViewsFixture::linked(SyncRole::master));
    badge->click();
    EXPECT_EQ(f.sync().showTabRequest(), before + 1);
    EXPECT_EQ(panel->tab(), 3) << "the Sincronia tab comes forward";
    // Back on tab 0, a second click must again bring the sync tab forward rather than toggle away
    // from it.
    panel->setTab(0);
    badge->click();
    EXPECT_EQ(panel->tab(), 3) << "every click brings it forward again";
}

TEST(SyncBadgeView, AStatusThatLooksTheSameLeavesTheBadgeUnpainted) {
    // The engine reports the link several times a second (round trip, clock): a badge repainted each
    // time repaints the whole window, and a slave's TAKE waits behind that.
    SyncViewsFixture f;
    SyncBadgeView *badge = f.controller->view()->toolbar()->syncBadge();
    ASSERT_NE(badge, nullptr);
    // Counts paint events on the widget it filters and returns false, so painting still goes
    // ahead. One instance watches the badge and the other the tool panel.
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject *, QEvent *event) override {
            paints += event->type() == QEvent::Paint;
            return false;
        }
    } counter, panelCounter;
    badge->installEventFilter(&counter);
    SyncStatus status = SyncViewsFixture::linked(SyncRole::slave);
    f.setStatus(status);
    // Waits up to 20 seconds for the badge's first paint, so later counts start from a painted
    // badge.
    ASSERT_TRUE(QTest::qWaitFor([&] { return counter.paints > 0; }, 20000));
    // Only round-trip time and clock quality change. Neither shows in the slave badge's text, so
    // the badge has nothing new to show.
    for (double rtt : {0.4, 0.7, 1.2}) {
        status.rttMs = rtt;
        status.clockQuality = "boa";
        f.setStatus(status);
    }
    counter.paints = 0;
    status.rttMs = 0.9;
    f.setStatus(status);
    // The window's next repaint paints every widget then waiting for it: once the tool panel, asked
    // after the status, has been painted, a badge marked for repainting would have been too.
    ToolPanelView *panel = f.controller->view()->toolPanel();
    panel->installEventFilter(&panelCounter);
    panel->update();
    ASSERT_TRUE(QTest::qWaitFor([&] { return panelCounter.paints > 0; }, 20000));
    panel->removeEventFilter(&panelCounter);
    EXPECT_EQ(counter.paints, 0) << "nothing the badge shows changed";

    // A badge that does change is painted again.
    status.partnerName = "Palco C";
    // A new partner name changes the text, so the badge must be painted again, which the wait
    // below confirms.
    f.setStatus(status);
    EXPECT_EQ(badge->text(), "● SLAVE de Palco C");
    ASSERT_TRUE(QTest::qWaitFor([&] { return counter.paints > 0; }, 20000));
    badge->removeEventFilter(&counter);
}

TEST(SyncBadgeView, ConsentBannerAnswersAndClearsAtTheClick) {
    SyncViewsFixture f;
    SyncBanners *column = banners(f);
    ASSERT_NE(column, nullptr);
    EXPECT_FALSE(column->consentBanner()->isVisibleTo(column));

    // The partner name holds markup-like text. The banner must show it literally, with the address
    // in parentheses after it.
    f.sync().consentRequest.set(SyncViewModel::ConsentRequest{"<img src=/dev/zero>Palco", "10.0.0.9"});
    // Processing events lets the banner react to the consent request before its visibility is
    // checked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(column->consentBanner()->isVisibleTo(column));
    EXPECT_EQ(column->consentText()->text(),
              "🔗 <img src=/dev/zero>Palco (10.0.0.9) quer se conectar como SLAVE deste computador.");
    EXPECT_EQ(column->consentText()->textFormat(), Qt::PlainText) << "a partner's name is never markup";

    DVButton *refuse = buttonIn(column->consentBanner(), "Recusar");
    ASSERT_NE(refuse, nullptr);
    // Refusing must both clear the request in the view model and hide the banner.
    refuse->click();
    EXPECT_FALSE(f.sync().consentRequest().has_value());
    EXPECT_FALSE(column->consentBanner()->isVisibleTo(column));

    // Two masters and a take-over notice: the dual-master banner sits above the notice.
    SyncStatus dual = SyncViewsFixture::linked(SyncRole::master);
    dual.phase = SyncPhase::dualMaster;
    f.sync().takeoverNotice.set("O MASTER Palco A parou de responder");
    // A dual-master phase and a take-over notice show two banners at once. The stream take-over
    // button stays hidden, as nothing here offers a stream to take over.
    f.setStatus(dual);
    EXPECT_TRUE(column->dualMasterBanner()->isVisibleTo(column));
    EXPECT_TRUE(column->takeoverBanner()->isVisibleTo(column));
    EXPECT_LT(column->dualMasterBanner()->y(), column->takeoverBanner()->y());
    EXPECT_FALSE(column->takeStreamButton()->isVisibleTo(column)) << "nothing to take over";
    // The ✕ button dismisses the take-over banner.
    buttonIn(column->takeoverBanner(), "✕")->click();
    EXPECT_FALSE(column->takeoverBanner()->isVisibleTo(column));
}
