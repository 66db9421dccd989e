#pragma once
// The full-width banners under the toolbar that ask for a decision that cannot wait, top to bottom: a
// computer asking to link as slave, two computers both acting as master, and the notice that this
// computer has just taken over as master. Each shows only while its condition holds. Main thread only.
#include <QWidget>

class QLabel;

namespace dorv {

class DVButton;
class SyncViewModel;

class SyncBanners : public QWidget {
    Q_OBJECT // so that findChild<SyncBanners *> finds this view and no other widget

        public : explicit SyncBanners(SyncViewModel &sync, QWidget *parent = nullptr);

    QWidget *consentBanner() const { return consent_; }
    QWidget *dualMasterBanner() const { return dualMaster_; }
    QWidget *takeoverBanner() const { return takeover_; }
    QLabel *consentText() const { return consentText_; }
    QLabel *takeoverText() const { return takeoverText_; }
    DVButton *takeStreamButton() const { return takeStream_; }

    void refresh();

private:
    SyncViewModel &sync_;
    QWidget *consent_;
    QLabel *consentText_;
    QWidget *dualMaster_;
    QWidget *takeover_;
    QLabel *takeoverText_;
    DVButton *takeStream_;
};

} // namespace dorv
