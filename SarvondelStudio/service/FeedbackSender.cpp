/*
 * Sends a feedback report in two stages. First it POSTs the record and reads the string id from
 * the JSON answer. Then it uploads each attachment as its own multipart POST to the record's
 * attachments address, one at a time, each after the last has answered. Control runs start,
 * recordAnswered, then uploadNext and upload in turn until finish. next_, delivered_, failed_ and
 * uploadUrl_ carry the state between steps; status_ shows progress and ended_ reports the outcome
 * once.
 */
#include "SarvondelStudio/service/FeedbackSender.h"

#include "SarvondelStudio/service/ServerConnection.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QUuid>

namespace dorv {

namespace {

// Takes the bytes as they are, with no conversion.
QByteArray utf8(std::string_view text) {
    return QByteArray(text.data(), qsizetype(text.size()));
}

} // namespace

FeedbackSender::FeedbackSender(Report report, std::function<void(const QString &)> status,
                               std::function<void(bool)> ended, QObject *parent)
    : QObject(parent), report_(std::move(report)), status_(std::move(status)), ended_(std::move(ended)) {}

// One trailing slash is dropped, so "base/" and "base" both give "base/api/v1/feedback"; a base
// without a host, such as a bare path, is refused.
std::optional<QUrl> FeedbackSender::recordUrl(std::string base) {
    if (!base.empty() && base.back() == '/')
        base.pop_back();
    QUrl baseUrl(QString::fromStdString(base), QUrl::StrictMode);
    QUrl url(QString::fromStdString(base + "/api/v1/feedback"), QUrl::StrictMode);
    if (!baseUrl.isValid() || baseUrl.host().isEmpty() || !url.isValid())
        return std::nullopt;
    return url;
}

std::optional<QUrl> FeedbackSender::attachmentUrl(const QUrl &recordUrl, const std::string &id) {
    // Empty, ".", and ".." ids are refused because they name no segment of their own; any other id
    // is percent-encoded, e.g. "a/b" becomes "a%2Fb".
    if (id.empty() || id == "." || id == "..")
        return std::nullopt;
    // Everything but the unreserved characters is encoded, "/" and "?" included.
    QByteArray segment = QUrl::toPercentEncoding(QString::fromStdString(id));
    QUrl url(recordUrl.toString(QUrl::FullyEncoded) + "/" + QString::fromLatin1(segment) + "/attachments",
             QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

QByteArray FeedbackSender::formHead(const QByteArray &boundary, const std::string &name,
                                    const std::string &contentType) {
    QByteArray quoted;
    // A quote, CR, or LF in the name would end the quoted filename or the header line, so each is
    // replaced by its percent code.
    for (char c : name) {
        if (c == '"')
            quoted += "%22";
        else if (c == '\r')
            quoted += "%0D";
        else if (c == '\n')
            quoted += "%0A";
        else
            quoted += c;
    }
    // The head ends with a blank line; the attachment's bytes follow it directly.
    return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + quoted +
           "\"\r\nContent-Type: " + utf8(contentType) + "\r\n\r\n";
}

QByteArray FeedbackSender::formTail(const QByteArray &boundary) {
    // The CRLF ends the part's data before the closing delimiter.
    return "\r\n--" + boundary + "--\r\n";
}

void FeedbackSender::start() {
    ServerConnection::Request request;
    request.url = report_.recordUrl;
    request.method = "POST";
    request.contentType = utf8(FeedbackRequest::contentType);
    request.body = QByteArray::fromStdString(report_.record.encode());
    request.timeoutSeconds = recordTimeoutSeconds;
    // The QPointer lets an answer that arrives after the sender is destroyed be dropped.
    QPointer<FeedbackSender> self(this);
    ServerConnection::send(request, [self](std::optional<ServerConnection::Answer> answer, std::string error) {
        if (!self)
            return;
        if (!answer) {
            self->status_("Não foi possível enviar (sem internet?): " + QString::fromStdString(error));
            self->ended_(false);
            return;
        }
        self->recordAnswered(answer->status, answer->body);
    });
}

void FeedbackSender::recordAnswered(int status, const QByteArray &body) {
    auto refuse = [&] {
        status_(QString("O servidor recusou (%1). Tente de novo mais tarde.").arg(status));
        ended_(false);
    };
    // Any answer outside 2xx is a refusal that shows the status code.
    if (status < 200 || status > 299) {
        refuse();
        return;
    }
    QJsonParseError parse;
    QJsonDocument document = QJsonDocument::fromJson(body, &parse);
    // A body that is not JSON gets its own message with the parser's reason.
    if (parse.error != QJsonParseError::NoError || document.isNull()) {
        status_("Não foi possível enviar (sem internet?): resposta ilegível do servidor (" + parse.errorString() + ")");
        ended_(false);
        return;
    }
    if (!document.isObject() || !document.object().value("id").isString()) {
        refuse();
        return;
    }
    // An id that gives no address leaves uploadUrl_ empty; uploading still runs so that each
    // attachment is reported as failed.
    uploadUrl_ = attachmentUrl(report_.recordUrl, document.object().value("id").toString().toStdString());
    uploadNext();
}

void FeedbackSender::uploadNext() {
    const std::size_t count = report_.attachments.size();
    if (next_ >= count) {
        finish();
        return;
    }
    // next_ advances before the deferred upload, and the index is captured, so the upload sees the
    // right attachment.
    const std::size_t index = next_++;
    status_(QString("Enviando anexo %1/%2: %3…")
                .arg(index + 1)
                .arg(count)
                .arg(QString::fromStdString(report_.attachments[index].name)));
    // Produced on the next turn of the event loop, so that the status line is drawn before the work.
    QTimer::singleShot(0, this, [this, index] { upload(report_.attachments[index]); });
}

void FeedbackSender::upload(FeedbackAttachment &attachment) {
    const QString name = QString::fromStdString(attachment.name);
    // An identifier that gives no address fails every attachment: none of them can reach the report.
    if (!uploadUrl_) {
        failed_.push_back(name);
        uploadNext();
        return;
    }
    const QByteArray boundary = "dorv-" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    QByteArray body = formHead(boundary, attachment.name, attachment.contentType);
    const qsizetype head = body.size();
    // An attachment without a loader counts as not loaded.
    const bool loaded = attachment.load && attachment.load(body);
    // Its bytes are produced once; the run keeps nothing of them after this upload.
    attachment.load = nullptr;
    // size is only the attachment's bytes, without the form head.
    const std::int64_t size = body.size() - head;
    // delivered_ counts only uploads the server accepted. A loader that failed is reported by
    // name, and one over the total limit is reported with the 60 MB label; either way the run
    // moves on.
    if (!loaded || delivered_ + size > totalLimitBytes) {
        failed_.push_back(loaded ? name + " (limite de 60 MB)" : name);
        uploadNext();
        return;
    }
    body += formTail(boundary);

    ServerConnection::Request request;
    request.url = *uploadUrl_;
    request.method = "POST";
    request.contentType = "multipart/form-data; boundary=" + boundary;
    request.body = std::move(body);
    request.timeoutSeconds = uploadTimeoutSeconds;
    QPointer<FeedbackSender> self(this);
    ServerConnection::send(request, [self, name, size](std::optional<ServerConnection::Answer> answer, std::string) {
        if (!self)
            return;
        // A network failure and a non-2xx answer are both recorded as a failed attachment; the run
        // continues with the next one.
        if (answer && answer->status >= 200 && answer->status <= 299)
            self->delivered_ += size;
        else
            self->failed_.push_back(name);
        self->uploadNext();
    });
}

void FeedbackSender::finish() {
    // Failures get a different pause before ended_. ended_ gets true even when attachments failed,
    // since the record itself was accepted.
    int pause = sentPauseMs;
    if (failed_.empty()) {
        status_("Enviado. Obrigado!");
    } else {
        status_("Feedback enviado, mas falhou o anexo: " + QStringList(failed_.begin(), failed_.end()).join(", "));
        pause = failedPauseMs;
    }
    QTimer::singleShot(pause, this, [this] { ended_(true); });
}

} // namespace dorv
