#pragma once
// The configuration card of the OSC server: the switch, the UDP port, the host and port that receive
// the grid's state without asking with their apply button, the status line and a note on how control
// surfaces connect.
#include <QWidget>

class QCheckBox;
class QLabel;

namespace dorv {

class OscViewModel;
class DVIntField;
class DVTextField;

class OscSection : public QWidget {
public:
    explicit OscSection(OscViewModel &osc, QWidget *parent = nullptr);

    QCheckBox *enabledBox() const { return enabled_; }
    DVIntField *portField() const { return port_; }
    DVTextField *feedbackHostField() const { return feedbackHost_; }
    DVIntField *feedbackPortField() const { return feedbackPort_; }
    QWidget *applyButton() const { return apply_; }
    QLabel *statusLabel() const { return status_; }

private:
    void refresh();

    OscViewModel &osc_;
    QCheckBox *enabled_ = nullptr;
    DVIntField *port_ = nullptr;
    DVTextField *feedbackHost_ = nullptr;
    DVIntField *feedbackPort_ = nullptr;
    QWidget *apply_ = nullptr;
    QLabel *status_ = nullptr;
};

} // namespace dorv
