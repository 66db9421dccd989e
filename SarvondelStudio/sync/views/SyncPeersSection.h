#pragma once
// Two cards of the "Sincronia" tab: the computers discovery found on the network, with the link to one
// of them as its slave or to a master typed in by address; and this computer as the network sees it,
// with the sync settings that concern it (sync on, rejoining at start, name and PIN). Typed values stay
// in the fields until "Aplicar"; this computer's fields are read again each time the card is shown.
// Main thread only.
#include <QWidget>

class QCheckBox;
class QLabel;
class QVBoxLayout;

namespace dorv {

class DVButton;
class DVTextField;
class MainViewModel;
class SyncViewModel;

class SyncPeersSection : public QWidget {
public:
    explicit SyncPeersSection(MainViewModel &vm, QWidget *parent = nullptr);

    DVTextField *addressField() const { return address_; }
    DVButton *connectButton() const { return connect_; }
    void refresh();

private:
    MainViewModel &vm_;
    SyncViewModel &sync_;
    QVBoxLayout *rows_;
    DVTextField *address_;
    DVButton *connect_;
};

class SyncThisComputerSection : public QWidget {
public:
    explicit SyncThisComputerSection(SyncViewModel &sync, QWidget *parent = nullptr);

    DVTextField *nameField() const { return name_; }
    // Masked: the PIN is typed but never shown.
    DVTextField *pinField() const { return pin_; }
    QCheckBox *enabledBox() const { return enabled_; }
    QCheckBox *rejoinBox() const { return rejoin_; }
    DVButton *applyButton() const { return apply_; }
    // Beside the PIN: the link is not encrypted and a short PIN can be guessed (in the warning colour
    // while the typed PIN is short).
    QLabel *pinNote() const { return pinNote_; }
    // Reads the settings into the fields (each time the card is shown).
    void load();
    void refresh();

protected:
    void showEvent(QShowEvent *event) override;

private:
    SyncViewModel &sync_;
    QLabel *machine_;
    QLabel *addresses_;
    QLabel *listenError_;
    QLabel *discoveryError_;
    QCheckBox *enabled_;
    QCheckBox *rejoin_;
    DVTextField *name_;
    DVTextField *pin_;
    QLabel *pinNote_;
    DVButton *apply_;

    void showPinNote();
};

} // namespace dorv
