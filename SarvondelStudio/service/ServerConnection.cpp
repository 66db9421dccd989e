#include "SarvondelStudio/service/ServerConnection.h"

#include "DorvCore/util/ServerInfo.h"
#include "SarvondelStudio/foundation/AppPaths.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

namespace dorv::ServerConnection {

namespace {

QNetworkAccessManager &manager() {
    static QPointer<QNetworkAccessManager> shared;
    if (!shared) {
        shared = new QNetworkAccessManager(QCoreApplication::instance());
        // Never a downgrade from https to http on a redirect.
        shared->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    }
    return *shared;
}

bool usable(const QUrl &url) {
    return url.isValid() && url.scheme().compare("https", Qt::CaseInsensitive) == 0 && !url.host().isEmpty();
}

// One exchange; `done` gets the answer or the error. Nothing here cancels a request: the transfer
// time-out is the only cause of a cancelled reply, and it counts as a failure like any other.
void perform(const Request &request, Done done) {
    if (!usable(request.url)) {
        std::string why = "endereço do serviço inválido ou sem https (" + request.url.toString().toStdString() + ")";
        QTimer::singleShot(0, QCoreApplication::instance(), [done, why] { done(std::nullopt, why); });
        return;
    }
    QNetworkRequest r(request.url);
    r.setHeader(QNetworkRequest::UserAgentHeader, QString::fromStdString(userAgent()));
    if (!request.contentType.isEmpty())
        r.setHeader(QNetworkRequest::ContentTypeHeader, request.contentType);
    r.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    r.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    r.setTransferTimeout(int(request.timeoutSeconds * 1000));
    QNetworkReply *reply = manager().sendCustomRequest(r, request.method, request.body);
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, done] {
        reply->deleteLater();
        QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // An HTTP answer of any status is an answer; only a missing one is an error.
        if (!status.isValid()) {
            std::string why = reply->error() == QNetworkReply::OperationCanceledError
                                  ? std::string("tempo esgotado")
                                  : reply->errorString().toStdString();
            done(std::nullopt, why);
            return;
        }
        Answer answer;
        answer.status = status.toInt();
        answer.body = reply->readAll();
        answer.url = reply->url().isValid() ? reply->url() : reply->request().url();
        answer.marked = reply->hasRawHeader(
            QByteArray(ServerInfo::markerHeader.data(), qsizetype(ServerInfo::markerHeader.size())));
        done(answer, {});
    });
}

} // namespace

std::string userAgent() {
    return "SarvondelStudio-Linux/" + AppPaths::appVersion();
}

void send(const Request &request, Done done) {
    std::string address = request.url.toString().toStdString();
    if (!ServerInfo::isPrimary(address)) {
        perform(request, std::move(done));
        return;
    }
    perform(request, [request, address, done](std::optional<Answer> answer, std::string error) {
        if (answer && answer->marked) {
            done(answer, error);
            return;
        }
        Request again = request;
        again.url = QUrl(QString::fromStdString(ServerInfo::toLegacy(address)));
        perform(again, done);
    });
}

} // namespace dorv::ServerConnection
