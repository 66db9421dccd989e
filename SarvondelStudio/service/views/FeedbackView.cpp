#include "SarvondelStudio/service/views/FeedbackView.h"

#include "DorvCore/service/FeedbackRequest.h"
#include "SarvondelStudio/foundation/AppPaths.h"
#include "SarvondelStudio/foundation/ComputerName.h"
#include "SarvondelStudio/foundation/widgets/DVButton.h"
#include "SarvondelStudio/foundation/widgets/DialogFrame.h"
#include "SarvondelStudio/foundation/widgets/PlainLabel.h"
#include "SarvondelStudio/foundation/widgets/Theme.h"
#include "SarvondelStudio/service/ServerConnection.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace dorv {

namespace {

constexpr int shortestMessage = 3;
constexpr double recordTimeoutSeconds = 60;
constexpr int closeAfterMs = 700;

// The four types of report: what the picker shows and what the record carries.
const std::pair<const char *, const char *> types[] = {
    {"Bug / problema", "bug"},
    {"Sugestão", "sugestao"},
    {"Dúvida", "duvida"},
    {"Outro", "outro"},
};

QLabel *fixedLabel(const QString &text, QWidget *parent) {
    auto *label = new PlainLabel(text, parent);
    label->setFixedWidth(70);
    return label;
}

} // namespace

FeedbackView::FeedbackView(std::string serviceBase, std::function<void(bool)> onDone, QWidget *parent)
    : QWidget(parent), base_(std::move(serviceBase)), onDone_(std::move(onDone)) {
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto *title = new PlainLabel("ENVIAR FEEDBACK", content);
    title->setFont(Theme::systemFont(14, QFont::DemiBold));
    QPalette palette = title->palette();
    palette.setColor(QPalette::WindowText, Theme::muted());
    title->setPalette(palette);
    column->addWidget(title);
    auto *explanation = new PlainLabel("Bug, sugestão ou dúvida: vai direto para a equipe da Sarvondel, junto com a "
                                       "versão do Sarvondel Studio e o nome deste computador.",
                                       content);
    explanation->setWordWrap(true);
    muted(explanation, 11);
    column->addWidget(explanation);

    auto *typeRow = new QHBoxLayout;
    typeRow->addWidget(fixedLabel("Tipo", content));
    type_ = new QComboBox(content);
    for (const auto &[shown, value] : types)
        type_->addItem(QString::fromUtf8(shown), QString::fromUtf8(value));
    type_->setFixedWidth(180);
    typeRow->addWidget(type_);
    typeRow->addStretch(1);
    column->addLayout(typeRow);

    column->addWidget(new PlainLabel("Mensagem", content));
    message_ = new QPlainTextEdit(content);
    message_->setFont(Theme::systemFont(13));
    message_->setMinimumHeight(130);
    message_->setMaximumHeight(280);
    column->addWidget(message_);

    auto *contactRow = new QHBoxLayout;
    auto *contactLabel = fixedLabel("Contato", content);
    contact_ = new QLineEdit(content);
    for (QWidget *w : {static_cast<QWidget *>(contactLabel), static_cast<QWidget *>(contact_)})
        w->setToolTip("Opcional: e-mail ou WhatsApp para resposta");
    contactRow->addWidget(contactLabel);
    contactRow->addWidget(contact_, 1);
    column->addLayout(contactRow);

    status_ = new PlainLabel(content);
    status_->setWordWrap(true);
    muted(status_, 11);
    status_->setContentsMargins(0, 6, 0, 0);
    status_->hide();
    column->addWidget(status_);

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 8, 0, 0);
    buttons->addStretch(1);
    auto *cancel = new DVButton("Cancelar", content);
    dvButton(cancel, Theme::panel2(), Theme::border(), Theme::text(), QMargins(10, 4, 10, 4), 26);
    cancel->setMinimumWidth(90);
    cancel_ = cancel;
    auto *sendButton = new GradientButton("Enviar", 30, content);
    sendButton->setFont(Theme::systemFont(13, QFont::DemiBold));
    sendButton->setMinimumWidth(100);
    send_ = sendButton;
    buttons->addWidget(cancel_);
    buttons->addWidget(send_);
    column->addLayout(buttons);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new DialogFrame(600, std::nullopt, std::nullopt, content, this));

    connect(cancel_, &QPushButton::clicked, this, [this] {
        if (!busy_ && onDone_)
            onDone_(false);
    });
    connect(send_, &QPushButton::clicked, this, [this] { send(); });
}

void FeedbackView::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape) {
        // Taken here, so the sheet never closes by itself while a report is on its way.
        event->accept();
        if (!busy_ && onDone_)
            onDone_(false);
        return;
    }
    QWidget::keyPressEvent(event);
}

void FeedbackView::setStatus(const QString &text) {
    status_->setText(text);
    status_->setVisible(!text.isEmpty());
}

void FeedbackView::setBusy(bool on) {
    busy_ = on;
    cancel_->setEnabled(!on);
    send_->setEnabled(!on);
}

void FeedbackView::send() {
    if (busy_)
        return;
    QString message = message_->toPlainText().trimmed();
    if (message.toUcs4().size() < shortestMessage) {
        setStatus("Escreva a mensagem antes de enviar.");
        return;
    }
    std::string base = base_;
    if (!base.empty() && base.back() == '/')
        base.pop_back();
    ServerConnection::Request request;
    request.url = QUrl(QString::fromStdString(base + "/api/v1/feedback"), QUrl::StrictMode);
    QUrl baseUrl(QString::fromStdString(base), QUrl::StrictMode);
    if (!baseUrl.isValid() || baseUrl.host().isEmpty() || !request.url.isValid()) {
        setStatus(QString::fromStdString(ServerConnection::notConfigured()));
        return;
    }
    setBusy(true);
    setStatus("Enviando…");

    FeedbackRequest record;
    record.machineName = computerName().toStdString();
    record.appVersion = AppPaths::appVersion();
    record.category = type_->currentData().toString().toStdString();
    record.message = message.toStdString();
    std::string contact = contact_->text().toStdString();
    auto first = contact.find_first_not_of(" \t");
    if (first != std::string::npos)
        record.contact = contact.substr(first, contact.find_last_not_of(" \t") - first + 1);
    request.method = "POST";
    request.contentType =
        QByteArray(FeedbackRequest::contentType.data(), qsizetype(FeedbackRequest::contentType.size()));
    request.body = QByteArray::fromStdString(record.encode());
    request.timeoutSeconds = recordTimeoutSeconds;

    QPointer<FeedbackView> self(this);
    ServerConnection::send(request, [self](std::optional<ServerConnection::Answer> answer, std::string error) {
        if (!self)
            return;
        auto fail = [&](const std::string &why) {
            self->setStatus("Não foi possível enviar (sem internet?): " + QString::fromStdString(why));
            self->setBusy(false);
        };
        auto refuse = [&](int status) {
            self->setStatus(QString("O servidor recusou (%1). Tente de novo mais tarde.").arg(status));
            self->setBusy(false);
        };
        if (!answer) {
            fail(error);
            return;
        }
        if (answer->status < 200 || answer->status > 299) {
            refuse(answer->status);
            return;
        }
        QJsonParseError parse;
        QJsonDocument document = QJsonDocument::fromJson(answer->body, &parse);
        if (parse.error != QJsonParseError::NoError || document.isNull()) {
            fail("resposta ilegível do servidor (" + parse.errorString().toStdString() + ")");
            return;
        }
        if (!document.isObject() || !document.object().value("id").isString()) {
            refuse(answer->status);
            return;
        }
        self->setStatus("Enviado. Obrigado!");
        QTimer::singleShot(closeAfterMs, self, [self] {
            if (self && self->onDone_)
                self->onDone_(true);
        });
    });
}

} // namespace dorv
