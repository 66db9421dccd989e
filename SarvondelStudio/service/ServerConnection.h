#pragma once
// The one HTTP transport to the maker's service (update checks and packages, feedback reports). Only https
// addresses are used; TLS is verified against the system's certificates, redirects never lead to a less
// safe address, nothing is cached. A request to the primary host that fails, or whose answer lacks the
// service's marker header, is repeated once on the legacy host. Main thread only; answers arrive later on
// the main thread, exactly once per request.
#include <QByteArray>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <memory>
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

// Lets a caller give up on a request: it then ends with the error "cancelado" and is not repeated on
// the legacy host.
class Exchange {
public:
    void cancel();
    bool cancelled() const { return cancelled_; }

private:
    friend struct ExchangeAccess;
    bool cancelled_ = false;
    std::function<void()> abort_;
};
using ExchangeHandle = std::shared_ptr<Exchange>;

// `answer` is set, or `error` describes why there is none (the network's own description).
using Done = std::function<void(std::optional<Answer> answer, std::string error)>;

ExchangeHandle send(const Request &request, Done done);

// The fraction of a download received so far, 0 to 1.
using Progress = std::function<void(double fraction)>;
// The HTTP status of a finished transfer, or why it failed.
using DownloadDone = std::function<void(std::optional<int> status, std::string error)>;

// Streams `url` into the file `destination` (replaced). A source on the primary host is probed first with
// a HEAD request, which ends as soon as its headers are read; when that fails or comes back unmarked the
// legacy host is used. Progress is reported only when the answer declares its length; 1.0 only on
// success. A status outside 200 to 299 fails (the body then lies at `destination`). An answer that
// declares or brings more than `maxBytes` is cut off and fails, and its file is removed. A transfer that
// receives nothing for `stallSeconds` fails as one whose server stopped answering; one whose connection
// breaks before the declared body is whole fails as cut.
inline constexpr double downloadStallSeconds = 60;
ExchangeHandle download(const QUrl &url, const std::string &destination, std::int64_t maxBytes, Progress progress,
                        DownloadDone done, double stallSeconds = downloadStallSeconds);

// Finds where the service at `base` answers: its "/health" under the primary/legacy rule. `done` gets
// scheme + "://" + host (and an explicit port) of the answer, or the base without one closing "/" when
// nothing usable came back.
void resolveBaseUrl(const std::string &base, std::function<void(std::string)> done);

// The origin (scheme + "://" + host) of the service host that answered last, first the primary one.
std::string state();

// "SarvondelStudio-Linux/" and the application's version: the User-Agent of every request.
std::string userAgent();

// True for an absolute https URL with a host.
bool usable(const QUrl &url);

} // namespace dorv::ServerConnection
