#pragma once
// The "Sincronia" tab of the tool panel: five cards in a flow, the master/slave link, the pre-event
// checklist, the computers on the network, this computer's sync settings and the media settings of a
// slave. The link and checklist sections are views of the sync controller only; they redraw whenever it
// changes. Main thread only.
#include <QWidget>

#include <functional>

class QLabel;
class QVBoxLayout;

namespace dorv {

class DVButton;
class MainViewModel;
class SyncChecklistSection;
class SyncLinkSection;
class SyncMediaSection;
class SyncPeersSection;
class SyncThisComputerSection;
class SyncViewModel;

// Removes every item of `layout`; its widgets go later, so a button may clear the layout it sits in.
void clearSyncLayout(QLayout *layout);

class SyncLinkSection : public QWidget {
public:
    // `openConflicts` opens the conflicts sheet.
    SyncLinkSection(SyncViewModel &sync, std::function<void()> openConflicts, QWidget *parent = nullptr);

    QLabel *roleLabel() const { return role_; }
    void refresh();

private:
    SyncViewModel &sync_;
    std::function<void()> openConflicts_;
    QLabel *role_;
    QVBoxLayout *rows_;
};

class SyncChecklistSection : public QWidget {
public:
    explicit SyncChecklistSection(SyncViewModel &sync, QWidget *parent = nullptr);

    QLabel *verdictLabel() const { return verdict_; }
    void refresh();

protected:
    void showEvent(QShowEvent *event) override;

private:
    SyncViewModel &sync_;
    QLabel *verdict_;
    QVBoxLayout *rows_;
};

class SyncTab : public QWidget {
    Q_OBJECT // so that findChild<SyncTab *> finds this view and no other widget

        public : SyncTab(MainViewModel &vm, std::function<void()> openConflicts, QWidget *parent = nullptr);

    SyncLinkSection *linkSection() const { return link_; }
    SyncChecklistSection *checklistSection() const { return checklist_; }
    SyncPeersSection *peersSection() const { return peers_; }
    SyncThisComputerSection *thisComputerSection() const { return thisComputer_; }
    SyncMediaSection *mediaSection() const { return media_; }

private:
    SyncLinkSection *link_;
    SyncChecklistSection *checklist_;
    SyncPeersSection *peers_;
    SyncThisComputerSection *thisComputer_;
    SyncMediaSection *media_;
};

} // namespace dorv
