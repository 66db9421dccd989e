#pragma once
// The one HTTP transport to the maker's service (update checks, feedback reports). Only https addresses
// are used; TLS is verified against the system's certificates, redirects never lead to a less safe
// address, nothing is cached. A request to the primary host that fails, or whose answer lacks the
// service's marker header, is repeated once on the legacy host. Main thread only; answers arrive later on
// the main thread, exactly once per request.
#include <QByteArray>
#include <QUrl>

#include <functional>
#include <optional>
#include <string>

namespace dorv::ServerConnection {

struct Answer {
    int status = 0; // the HTTP status, whatever it is: callers judge it
    QByteArray body;
    QUrl url;            // where the answer came from, after redirects
    bool marked = false; // the answer carried the service's marker header
};

struct Request {
    QUrl url;
    QByteArray method = "GET";
    QByteArray body;
    QByteArray contentType; // empty: none
    double timeoutSeconds = 30;
};

// `answer` is set, or `error` describes why there is none (the network's own description).
using Done = std::function<void(std::optional<Answer> answer, std::string error)>;

void send(const Request &request, Done done);

// "SarvondelStudio-Linux/" and the application's version: the User-Agent of every request.
std::string userAgent();

} // namespace dorv::ServerConnection
