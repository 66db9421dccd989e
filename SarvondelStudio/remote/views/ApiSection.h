#pragma once
// The configuration card of the HTTP/TCP control API: the switch, whether other computers may connect,
// the two ports and the masked password with their apply button, the status line and a note on how other
// systems connect.
#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;

namespace dorv {

class ApiViewModel;
class DVIntField;

// A field (a port, the password) after its label, 6 px apart.
QWidget *portRow(const QString &label, QWidget *field, QWidget *parent);
// "Como integrar": a note under a remote-control card that opens and closes under its label.
QWidget *howToNote(const QString &text, QWidget *parent);

class ApiSection : public QWidget {
public:
    explicit ApiSection(ApiViewModel &api, QWidget *parent = nullptr);

    QCheckBox *enabledBox() const { return enabled_; }
    QCheckBox *networkBox() const { return network_; }
    DVIntField *httpField() const { return http_; }
    DVIntField *tcpField() const { return tcp_; }
    QLineEdit *passwordField() const { return password_; }
    QWidget *applyButton() const { return apply_; }
    QLabel *statusLabel() const { return status_; }

private:
    void refresh();

    ApiViewModel &api_;
    QCheckBox *enabled_ = nullptr;
    QCheckBox *network_ = nullptr;
    DVIntField *http_ = nullptr;
    DVIntField *tcp_ = nullptr;
    QLineEdit *password_ = nullptr;
    QWidget *apply_ = nullptr;
    QLabel *status_ = nullptr;
};

} // namespace dorv
