/*
 * Builds the configuration card of the OSC server in the same way as ApiSection. Each control
 * forwards its edit to the OscViewModel through a setter, the Aplicar button calls apply, and
 * every `changed` notification from the view model rereads all values through refresh. The
 * subscription is guarded by a QPointer and cancelled when the widget is destroyed. The feedback
 * host field is only overwritten when the model's host differs from what it shows.
 */
#include "SarvondelStudio/remote/views/OscSection.h"

#include "SarvondelStudio/foundation/widgets/DVButton.h"
#include "SarvondelStudio/foundation/widgets/DVTextField.h"
#include "SarvondelStudio/foundation/widgets/PlainLabel.h"
#include "SarvondelStudio/foundation/widgets/TextFit.h"
#include "SarvondelStudio/foundation/widgets/Theme.h"
#include "SarvondelStudio/foundation/widgets/WrapLayout.h"
#include "SarvondelStudio/remote/OscViewModel.h"
#include "SarvondelStudio/remote/views/ApiSection.h"

#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>

namespace dorv {

namespace {

// Clamps a field's 64-bit value into the int range before narrowing, so the cast cannot overflow:
// -5000000000 becomes INT32_MIN. Any port range check is left to the view model.
int portValue(std::int64_t value) {
    return int(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}

} // namespace

OscSection::OscSection(OscViewModel &osc, QWidget *parent) : QWidget(parent), osc_(osc) {
    setFixedWidth(330);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);
    auto *title = new PlainLabel("OSC", this);
    sectionTitle(title);
    column->addWidget(title);

    enabled_ = new QCheckBox(this);
    // setFixedWidth has already run, so width() here is the card's 330 px and the long label wraps
    // within it.
    setWrappedText(enabled_, "Receber comandos OSC (Companion, QLab, TouchOSC…)", width());
    enabled_->setToolTip("Neste computador: disparar clipes e colunas do Modo Glimora, ejetar, opacidade, volume, "
                         "bypass e solo por OSC");
    // refresh blocks this box's signals while it writes the model's value, so only the operator's
    // clicks reach setEnabled.
    connect(enabled_, &QCheckBox::toggled, this, [this](bool on) { osc_.setEnabled(on); });
    column->addWidget(enabled_);

    port_ = new DVIntField(osc.port(), 60, this);
    port_->onValueChanged([this](std::int64_t value) { osc_.setPort(portValue(value)); });
    // Left alignment keeps the row at its natural width instead of stretching it across the card.
    column->addWidget(portRow("Porta UDP", port_, this), 0, Qt::AlignLeft);

    auto *feedback = new QWidget(this);
    auto *flow = new WrapLayout(6, 4, true, feedback);
    flow->addWidget(new PlainLabel("Retorno para", feedback));
    feedbackHost_ = new DVTextField({}, false, Qt::AlignLeft, feedback);
    feedbackHost_->setFixedWidth(100);
    // The field is filled from the model once here; after that, refresh only replaces it when the
    // model's host changes.
    feedbackHost_->setText(QString::fromStdString(osc.feedbackHost()));
    feedbackHost_->setToolTip("IP de quem recebe o estado sem perguntar (TouchOSC, QLab…). Vazio: o estado vai só "
                              "para quem consulta, como o Companion.");
    // textEdited, unlike textChanged, does not fire for setText, so the refresh below cannot echo
    // the host back into the model.
    connect(feedbackHost_, &QLineEdit::textEdited, this,
            [this](const QString &text) { osc_.setFeedbackHost(text.toStdString()); });
    flow->addWidget(feedbackHost_);
    flow->addWidget(new PlainLabel("porta", feedback));
    feedbackPort_ = new DVIntField(osc.feedbackPort(), 60, feedback);
    feedbackPort_->onValueChanged([this](std::int64_t value) { osc_.setFeedbackPort(portValue(value)); });
    flow->addWidget(feedbackPort_);
    auto *apply = new DVButton("Aplicar", feedback);
    dvButton(apply, Theme::panel2(), Theme::border(), Theme::text(), QMargins(8, 2, 8, 2), 26);
    // The port, feedback host and feedback port are only stored by their setters; apply is called
    // only from this button.
    connect(apply, &QPushButton::clicked, this, [this] { osc_.apply(); });
    apply_ = apply;
    flow->addWidget(apply);
    column->addWidget(feedback);

    status_ = new PlainLabel(this);
    status_->setWordWrap(true);
    column->addWidget(status_);
    column->addWidget(howToNote(
        "No Companion, use o módulo Sarvondel Studio (recomendado) ou o módulo Resolume Arena com “Use REST / "
        "WebSocket API” desmarcado; nesse módulo, troque as ações padrão que precisam do REST pelas “OSC: …”. O "
        "estado volta sozinho para quem consulta (OSC Listener do módulo, porta 7001). Num SLAVE os comandos são "
        "ignorados e o estado continua sendo respondido.",
        this));

    // A notification that arrives after the widget is gone, before its destroyed handler has
    // cancelled the token, finds the guard null and does nothing.
    QPointer<OscSection> guard(this);
    SignalToken token = osc.changed.add([guard] {
        if (guard)
            guard->refresh();
    });
    connect(this, &QObject::destroyed, [token]() mutable { token.cancel(); });
    refresh();
}

// Only the check box's signals are blocked while the model's values are written into the controls.
void OscSection::refresh() {
    const QSignalBlocker blockEnabled(enabled_);
    enabled_->setChecked(osc_.enabled());
    port_->setValue(osc_.port());
    feedbackPort_->setValue(osc_.feedbackPort());
    // The field keeps what the operator typed; only a change from elsewhere replaces it.
    const QString host = QString::fromStdString(osc_.feedbackHost());
    if (feedbackHost_->text() != host)
        feedbackHost_->setText(host);
    status_->setText(QString::fromStdString(osc_.statusText()));
}

} // namespace dorv
