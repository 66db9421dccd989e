/*
 * Builds the configuration card of the HTTP/TCP control API and keeps it in step with the
 * ApiViewModel. Each control writes its edit straight into the view model through a setter; the
 * network box also calls apply, and the Aplicar button calls apply for the rest. Every `changed`
 * notification from the view model rereads all values through refresh, which blocks the check
 * boxes' signals so that showing the model's values is not taken for a new edit. The subscription
 * is cancelled when the widget is destroyed, and a QPointer guard skips a notification that finds
 * the widget gone. portRow and howToNote are shared with the other remote-control cards.
 */
#include "SarvondelStudio/remote/views/ApiSection.h"

#include "SarvondelStudio/foundation/widgets/DVButton.h"
#include "SarvondelStudio/foundation/widgets/DVTextField.h"
#include "SarvondelStudio/foundation/widgets/PlainLabel.h"
#include "SarvondelStudio/foundation/widgets/Theme.h"
#include "SarvondelStudio/foundation/widgets/WrapLayout.h"
#include "SarvondelStudio/remote/ApiViewModel.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

namespace dorv {

// Zero margins keep the row flush with the card's other widgets; adding `field` to the row's
// layout reparents it into the row.
QWidget *portRow(const QString &label, QWidget *field, QWidget *parent) {
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(new PlainLabel(label, row));
    layout->addWidget(field);
    return row;
}

// The note starts hidden. Checking the toggle shows it and turns the arrow down, unchecking hides
// it and turns it right again. The connection's context is `note`, so it ends when the note is
// destroyed.
QWidget *howToNote(const QString &text, QWidget *parent) {
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto *toggle = new QToolButton(box);
    toggle->setText("Como integrar");
    toggle->setCheckable(true);
    toggle->setAutoRaise(true);
    toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toggle->setArrowType(Qt::RightArrow);
    muted(toggle, 12);
    auto *note = new PlainLabel(text, box);
    note->setWordWrap(true);
    muted(note, 11);
    note->setVisible(false);
    QObject::connect(toggle, &QToolButton::toggled, note, [toggle, note](bool open) {
        toggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        note->setVisible(open);
    });
    column->addWidget(toggle, 0, Qt::AlignLeft);
    column->addWidget(note);
    return box;
}

// The card is fixed at 330 px so the WrapLayout below knows where to wrap the port and password
// rows.
ApiSection::ApiSection(ApiViewModel &api, QWidget *parent) : QWidget(parent), api_(api) {
    setFixedWidth(330);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);
    auto *title = new PlainLabel("API (COMPATÍVEL COM VMIX)", this);
    sectionTitle(title);
    column->addWidget(title);

    enabled_ = new QCheckBox("Ativar API para tally, controladores e integrações", this);
    // refresh sets this box with its signals blocked, so only the operator's clicks reach
    // setEnabled.
    connect(enabled_, &QCheckBox::toggled, this, [this](bool on) { api_.setEnabled(on); });
    column->addWidget(enabled_);
    network_ = new QCheckBox("Aceitar conexões da rede", this);
    network_->setToolTip("Desligado, só programas deste computador usam a API. Sem senha, qualquer um na rede "
                         "comanda o show: ligue só em redes de confiança ou defina uma senha.");
    // Applied like the switch: it changes who may connect.
    connect(network_, &QCheckBox::toggled, this, [this](bool on) {
        // Nothing is applied when the model already holds this value, so apply runs only on a real
        // change of who may connect.
        if (on == api_.listenOnNetwork())
            return;
        api_.setListenOnNetwork(on);
        api_.apply();
    });
    column->addWidget(network_);

    auto *fields = new QWidget(this);
    auto *flow = new WrapLayout(10, 4, true, fields);
    // The field's 64-bit value is clamped to the int range before the cast, so the cast cannot
    // overflow: 5000000000 becomes 2147483647. Any range check of the port itself is left to the
    // view model.
    http_ = new DVIntField(api.httpPort(), 60, fields);
    http_->onValueChanged(
        [this](std::int64_t value) { api_.setHttpPort(int(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX))); });
    tcp_ = new DVIntField(api.tcpPort(), 60, fields);
    tcp_->onValueChanged(
        [this](std::int64_t value) { api_.setTcpPort(int(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX))); });
    flow->addWidget(portRow("Porta HTTP", http_, fields));
    flow->addWidget(portRow("Porta TCP", tcp_, fields));
    password_ = new DVTextField("sem senha", false, Qt::AlignLeading, fields);
    password_->setEchoMode(QLineEdit::Password);
    password_->setFixedWidth(140);
    password_->setToolTip("Com senha, cada pedido HTTP precisa dela (autenticação básica, qualquer usuário) e "
                          "a porta TCP, que não tem como levá-la, só atende este computador.");
    // textEdited fires only on the operator's edits, not on setText, so refresh writing the
    // model's password into the field does not call setPassword again.
    connect(password_, &QLineEdit::textEdited, this,
            [this](const QString &text) { api_.setPassword(text.toStdString()); });
    flow->addWidget(portRow("Senha", password_, fields));
    auto *apply = new DVButton("Aplicar", fields);
    dvButton(apply, Theme::panel2(), Theme::border(), Theme::text(), QMargins(8, 2, 8, 2), 26);
    // The ports and the password are only stored by their setters; this is where they are applied.
    connect(apply, &QPushButton::clicked, this, [this] { api_.apply(); });
    apply_ = apply;
    flow->addWidget(apply);
    column->addWidget(fields);

    status_ = new PlainLabel(this);
    status_->setWordWrap(true);
    column->addWidget(status_);
    column->addWidget(
        howToNote("Nos sistemas que integram com o vMix, informe o IP deste computador e estas portas como se "
                  "fosse um vMix: HTTP /api (XML e Function=…) e TCP (TALLY, SUBSCRIBE TALLY, FUNCTION, XML, "
                  "XMLTEXT, ACTS). Inputs são numerados na ordem da lista.",
                  this));

    // The view model may notify after this widget is gone, before the destroyed handler has
    // cancelled the token; the guard turns such a late call into nothing.
    QPointer<ApiSection> guard(this);
    SignalToken token = api.changed.add([guard] {
        if (guard)
            guard->refresh();
    });
    // The token is captured by copy, and the lambda is mutable so that cancel can be called on
    // that copy.
    connect(this, &QObject::destroyed, [token]() mutable { token.cancel(); });
    // The first refresh shows the model's current values and status before any notification
    // arrives.
    refresh();
}

void ApiSection::refresh() {
    const QSignalBlocker blockEnabled(enabled_);
    const QSignalBlocker blockNetwork(network_);
    enabled_->setChecked(api_.enabled());
    network_->setChecked(api_.listenOnNetwork());
    http_->setValue(api_.httpPort());
    tcp_->setValue(api_.tcpPort());
    // The text is compared first, so a model that already holds what the operator typed does not
    // reset the field and its cursor.
    if (password_->text().toStdString() != api_.password())
        password_->setText(QString::fromStdString(api_.password()));
    status_->setText(QString::fromStdString(api_.statusText()));
}

} // namespace dorv
