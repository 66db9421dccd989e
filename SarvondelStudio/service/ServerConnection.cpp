#include "SarvondelStudio/service/ServerConnection.h"

#include "DorvCore/util/ServerInfo.h"
#include "DorvCore/util/UnfairLock.h"
#include "SarvondelStudio/foundation/AppPaths.h"

#include <QCoreApplication>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace dorv::ServerConnection {

struct ExchangeAccess {
    static void onAbort(Exchange &exchange, std::function<void()> abort) { exchange.abort_ = std::move(abort); }
};

void Exchange::cancel() {
    if (cancelled_)
        return;
    cancelled_ = true;
    if (abort_)
        abort_();
}

namespace {

constexpr const char *cancelledText = "cancelado";
constexpr const char *tooLargeText = "o servidor enviou mais do que o esperado; o download foi interrompido";
constexpr const char *stalledText = "o servidor parou de responder; o download foi interrompido";
constexpr const char *cutText = "o download foi cortado: a conexão com o servidor caiu antes do fim";

QNetworkAccessManager &manager() {
    static QPointer<QNetworkAccessManager> shared;
    if (!shared) {
        shared = new QNetworkAccessManager(QCoreApplication::instance());
        // Never a downgrade from https to http on a redirect.
        shared->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    }
    return *shared;
}

// Cancelling the exchange aborts the reply while it lives.
void abortWith(const ExchangeHandle &exchange, QNetworkReply *reply) {
    QPointer<QNetworkReply> guard(reply);
    ExchangeAccess::onAbort(*exchange, [guard] {
        if (guard)
            guard->abort();
    });
}

// None until a service host answers: the primary host's address stands for it until then.
Locked<std::optional<std::string>> &remembered() {
    static Locked<std::optional<std::string>> value;
    return value;
}

// Only an https address is kept: a redirect to plain http that was refused still names the service's host.
void remember(const QUrl &url) {
    if (!usable(url))
        return;
    std::string address = url.toString().toStdString();
    if (ServerInfo::isPrimary(address) || ServerInfo::isLegacy(address))
        remembered().setWrapped((url.scheme() + "://" + url.host()).toStdString());
}

QByteArray markerName() {
    return QByteArray(ServerInfo::markerHeader.data(), qsizetype(ServerInfo::markerHeader.size()));
}

QNetworkRequest networkRequest(const QUrl &url, double timeoutSeconds) {
    QNetworkRequest r(url);
    r.setHeader(QNetworkRequest::UserAgentHeader, QString::fromStdString(userAgent()));
    r.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    r.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    r.setTransferTimeout(int(timeoutSeconds * 1000));
    return r;
}

std::string invalidAddress() {
    return "endereço inválido (só https)";
}

// Hands `why` to `done` from the event loop, so that every outcome arrives after the call returns.
template <typename Call> void later(Call call) {
    QTimer::singleShot(0, QCoreApplication::instance(), std::move(call));
}

// Why a reply without an HTTP status failed.
std::string failure(QNetworkReply *reply, const Exchange &exchange) {
    if (exchange.cancelled())
        return cancelledText;
    return reply->error() == QNetworkReply::OperationCanceledError ? std::string("tempo esgotado")
                                                                   : reply->errorString().toStdString();
}

// One exchange; `done` gets the answer or the error.
void perform(const Request &request, const ExchangeHandle &exchange, Done done) {
    if (exchange->cancelled()) {
        later([done] { done(std::nullopt, cancelledText); });
        return;
    }
    if (!usable(request.url)) {
        later([done] { done(std::nullopt, invalidAddress()); });
        return;
    }
    QNetworkRequest r = networkRequest(request.url, request.timeoutSeconds);
    if (!request.contentType.isEmpty())
        r.setHeader(QNetworkRequest::ContentTypeHeader, request.contentType);
    QNetworkReply *reply = manager().sendCustomRequest(r, request.method, request.body);
    abortWith(exchange, reply);
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, exchange, done] {
        reply->deleteLater();
        ExchangeAccess::onAbort(*exchange, nullptr);
        QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // An HTTP answer of any status is an answer; only a missing one is an error.
        if (exchange->cancelled() || !status.isValid()) {
            done(std::nullopt, failure(reply, *exchange));
            return;
        }
        Answer answer;
        answer.status = status.toInt();
        answer.body = reply->readAll();
        answer.url = reply->url().isValid() ? reply->url() : reply->request().url();
        answer.marked = reply->hasRawHeader(markerName());
        remember(answer.url);
        done(answer, {});
    });
}

// Why a transfer that was not cancelled and brought no error of its own failed: the server stopped
// sending, refused with its status, sent on to an address that is not https, or the connection broke
// before the whole body came.
std::string transferFailure(QNetworkReply *reply) {
    if (reply->error() == QNetworkReply::OperationCanceledError || reply->error() == QNetworkReply::TimeoutError)
        return stalledText;
    QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        return reply->errorString().toStdString();
    const std::string code = std::to_string(status.toInt());
    if (reply->error() == QNetworkReply::InsecureRedirectError)
        return "o servidor desviou o download para um endereço que não é https (" + code + ")";
    if (status.toInt() < 200 || status.toInt() > 299)
        return "resposta inválida do servidor (" + code + ")";
    return cutText;
}

// The transfer of a download into its file, once its address is chosen. More than `maxBytes`, declared
// or received, ends it and removes the file.
void transfer(const QUrl &url, const std::string &destination, std::int64_t maxBytes, double stallSeconds,
              const ExchangeHandle &exchange, Progress progress, DownloadDone done) {
    if (exchange->cancelled()) {
        later([done] { done(std::nullopt, cancelledText); });
        return;
    }
    if (!usable(url)) {
        later([done] { done(std::nullopt, invalidAddress()); });
        return;
    }
    auto file = std::make_shared<QFile>(QString::fromStdString(destination));
    file->remove();
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::string why = file->errorString().toStdString();
        later([done, why] { done(std::nullopt, why); });
        return;
    }
    // A transfer that stalls ends; a slow but moving one goes on.
    QNetworkReply *reply = manager().get(networkRequest(url, stallSeconds));
    // The body goes to the file as it arrives, never gathered in memory.
    reply->setReadBufferSize(1 << 20);
    abortWith(exchange, reply);
    auto writeError = std::make_shared<std::string>();
    auto tooLarge = [reply, writeError] {
        if (writeError->empty())
            *writeError = tooLargeText;
        reply->abort();
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, maxBytes, tooLarge] {
        QVariant declared = reply->header(QNetworkRequest::ContentLengthHeader);
        if (declared.isValid() && declared.toLongLong() > maxBytes)
            tooLarge();
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, file, writeError, maxBytes, tooLarge] {
        if (!writeError->empty())
            return;
        QByteArray chunk = reply->readAll();
        if (file->pos() + chunk.size() > maxBytes) {
            tooLarge();
        } else if (file->write(chunk) != chunk.size()) {
            *writeError = file->errorString().toStdString();
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, progress](qint64 received, qint64 total) {
        // The body of an error answer is no progress of the file.
        int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (total > 0 && progress && status >= 200 && status <= 299)
            progress(std::min(double(received) / double(total), 1.0));
    });
    QObject::connect(reply, &QNetworkReply::finished, reply,
                     [reply, file, writeError, maxBytes, exchange, progress, done] {
                         reply->deleteLater();
                         ExchangeAccess::onAbort(*exchange, nullptr);
                         QByteArray rest = writeError->empty() ? reply->readAll() : QByteArray();
                         if (writeError->empty() && file->pos() + rest.size() > maxBytes)
                             *writeError = tooLargeText;
                         else if (writeError->empty() && file->write(rest) != rest.size())
                             *writeError = file->errorString().toStdString();
                         if (writeError->empty() && !file->flush())
                             *writeError = file->errorString().toStdString();
                         file->close();
                         QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
                         if (*writeError == tooLargeText)
                             file->remove();
                         if (!writeError->empty()) {
                             done(std::nullopt, *writeError);
                             return;
                         }
                         if (exchange->cancelled()) {
                             done(std::nullopt, cancelledText);
                             return;
                         }
                         int code = status.isValid() ? status.toInt() : 0;
                         if (reply->error() != QNetworkReply::NoError || code < 200 || code > 299) {
                             done(std::nullopt, transferFailure(reply));
                             return;
                         }
                         if (progress)
                             progress(1.0);
                         done(code, {});
                     });
}

} // namespace

bool usable(const QUrl &url) {
    return url.isValid() && url.scheme().compare("https", Qt::CaseInsensitive) == 0 && !url.host().isEmpty();
}

std::string userAgent() {
    return "SarvondelStudio-Linux/" + AppPaths::appVersion();
}

std::string state() {
    return remembered().wrapped().value_or(ServerInfo::primaryUrl());
}

ExchangeHandle send(const Request &request, Done done) {
    auto exchange = std::make_shared<Exchange>();
    std::string address = request.url.toString().toStdString();
    if (!ServerInfo::isPrimary(address)) {
        perform(request, exchange, std::move(done));
        return exchange;
    }
    perform(request, exchange, [request, address, exchange, done](std::optional<Answer> answer, std::string error) {
        // A marked answer is the service's; a cancellation is the caller's wish, not a failure to repeat.
        if ((answer && answer->marked) || exchange->cancelled()) {
            done(answer, error);
            return;
        }
        Request again = request;
        again.url = QUrl(QString::fromStdString(ServerInfo::toLegacy(address)));
        perform(again, exchange, done);
    });
    return exchange;
}

namespace {

// Asks the primary host for the headers of `url` and answers whether they carry the service's marker.
// Sent as a HEAD operation (not a custom verb), it ends with its headers whatever length they declare,
// also when the server keeps the connection open.
void probe(const QUrl &url, const ExchangeHandle &exchange, std::function<void(bool marked)> done) {
    QNetworkReply *reply = manager().head(networkRequest(url, 15));
    abortWith(exchange, reply);
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, exchange, done] {
        reply->deleteLater();
        ExchangeAccess::onAbort(*exchange, nullptr);
        const bool answered = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
        // Like any answer of the service, it names the host that answered last.
        if (answered)
            remember(reply->url());
        done(answered && reply->hasRawHeader(markerName()));
    });
}

} // namespace

ExchangeHandle download(const QUrl &url, const std::string &destination, std::int64_t maxBytes, Progress progress,
                        DownloadDone done, double stallSeconds) {
    auto exchange = std::make_shared<Exchange>();
    std::string address = url.toString().toStdString();
    if (!usable(url) || !ServerInfo::isPrimary(address)) {
        transfer(url, destination, maxBytes, stallSeconds, exchange, std::move(progress), std::move(done));
        return exchange;
    }
    probe(url, exchange, [url, address, destination, maxBytes, stallSeconds, exchange, progress, done](bool marked) {
        QUrl source = marked ? url : QUrl(QString::fromStdString(ServerInfo::toLegacy(address)));
        transfer(source, destination, maxBytes, stallSeconds, exchange, progress, done);
    });
    return exchange;
}

void resolveBaseUrl(const std::string &base, std::function<void(std::string)> done) {
    std::string trimmed = base;
    if (!trimmed.empty() && trimmed.back() == '/')
        trimmed.pop_back();
    Request request;
    request.url = QUrl(QString::fromStdString(trimmed + "/health"), QUrl::StrictMode);
    request.timeoutSeconds = 8;
    if (!request.url.isValid()) {
        later([done, trimmed] { done(trimmed); });
        return;
    }
    send(request, [done, trimmed](std::optional<Answer> answer, std::string) {
        // Only the service's own hosts may be offered to the operator: a redirect elsewhere is ignored.
        std::string address = answer ? answer->url.toString().toStdString() : std::string();
        if (!answer || !usable(answer->url) || !(ServerInfo::isPrimary(address) || ServerInfo::isLegacy(address))) {
            done(trimmed);
            return;
        }
        QString origin = answer->url.scheme() + "://" + answer->url.host();
        if (answer->url.port() != -1)
            origin += ":" + QString::number(answer->url.port());
        done(origin.toStdString());
    });
}

} // namespace dorv::ServerConnection
