// A feedback report with a 40 MB attachment, uploaded over TLS to a sink on loopback that reads and
// drops what it gets: the peak growth of this process's resident memory during the run, as a ratio of
// the attachment's size (goal: at most 2.5), and the upload's rate.
#include "SarvondelStudio/service/FeedbackAttachments.h"
#include "SarvondelStudio/service/FeedbackSender.h"
#include "core/ProcessRun.h"
#include "core/TempDir.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QThread>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

using namespace dorv;

namespace {

// A kB figure of /proc/self/status ("VmRSS", "VmHWM").
long statusKb(const std::string &key) {
    // Each line looks like "VmRSS:\t  123456 kB"; std::stol skips the leading blanks and stops at
    // " kB", so this gives 123456, and a key that is not found gives -1.
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key + ":", 0) == 0)
            return std::stol(line.substr(key.size() + 1));
    return -1;
}

// Lets the peak figure start again from the present one.
void resetPeak() {
    // On Linux, writing "5" here sets VmHWM back to the present VmRSS, so a later VmHWM reading
    // covers only what happens after this call.
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Answers every request once its body is in, and keeps nothing of the body: feedback records get the
// id "r1", everything else 201.
class Sink : public QObject {
public:
    Sink(const QSslCertificate &certificate, const QSslKey &key) {
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificate(certificate);
        config.setPrivateKey(key);
        server_.setSslConfiguration(config);
        // The lambda takes every connection waiting in the queue, not just one, so a single signal
        // that stands for several clients still serves them all.
        connect(&server_, &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket *socket = server_.nextPendingConnection())
                serve(socket);
        });
        // Port 0 lets the system pick a free port; port() reports the one it chose.
        server_.listen(QHostAddress::LocalHost, 0);
    }
    quint16 port() const { return server_.serverPort(); }

private:
    // State for one connection, shared with its readyRead handler, which covers one request at a
    // time on a kept-alive connection.
    struct Exchange {
        QByteArray head;
        qint64 remaining = -1; // body bytes still to come; -1 while the head is incomplete
        bool record = false;
    };

    void serve(QTcpSocket *socket) {
        auto exchange = std::make_shared<Exchange>();
        // The socket deletes itself when it disconnects, and the Exchange, held only by the
        // lambda, goes with it.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, socket, [socket, exchange] {
            while (socket->bytesAvailable() > 0) {
                if (exchange->remaining < 0) {
                    exchange->head += socket->read(4096);
                    auto end = exchange->head.indexOf("\r\n\r\n");
                    // With no blank line yet, the loop checks again and leaves once the socket is
                    // drained; the partial head stays buffered for the next readyRead.
                    if (end < 0)
                        continue;
                    QByteArray head = exchange->head.left(end).toLower();
                    auto at = head.indexOf("content-length:");
                    // 15 is the length of "content-length:". With no such header the body counts
                    // as empty. Example: "content-length: 1000" gives 1000.
                    qint64 length =
                        at < 0 ? 0 : head.mid(at + 15, head.indexOf("\r\n", at) - at - 15).trimmed().toLongLong();
                    // The head was lowered, so this matches a POST request line for exactly that
                    // path followed by a space.
                    exchange->record = head.startsWith("post /api/v1/feedback ");
                    // Example: length 1000 and a 300-byte buffer with the blank line at 196 give
                    // 300 - 196 - 4 = 100 body bytes already read, so 900 remain.
                    exchange->remaining = length - (exchange->head.size() - end - 4);
                    exchange->head.clear();
                } else {
                    // skip discards bytes without keeping them and may take fewer than asked for;
                    // the remainder is collected on later passes or readyRead signals.
                    exchange->remaining -= socket->skip(exchange->remaining);
                }
                // A request with an empty body gets here right after its head. Setting remaining
                // back to -1 makes the next bytes parse as a new head.
                if (exchange->remaining == 0) {
                    QByteArray body = exchange->record ? R"({"id":"r1"})" : "{}";
                    socket->write("HTTP/1.1 201 Created\r\nX-Sarvondel-Studio: 1\r\nContent-Type: application/json\r\n"
                                  "Content-Length: " +
                                  QByteArray::number(body.size()) + "\r\n\r\n" + body);
                    exchange->remaining = -1;
                }
            }
        });
    }

    QSslServer server_;
};

// The sink and the sender both run on this thread, so their work only moves forward while this
// loop handles events, at most 10 ms per slice. It returns false once the deadline passes.
bool pumpUntil(const std::function<bool()> &done, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// One report with `attachments`; answers the last status text, or nothing when it did not end in time.
std::optional<std::string> sendReport(quint16 port, std::vector<FeedbackAttachment> attachments) {
    FeedbackSender::Report report;
    report.recordUrl = *FeedbackSender::recordUrl("https://127.0.0.1:" + std::to_string(port));
    report.record.message = "Medida de memória";
    report.attachments = std::move(attachments);
    std::string last;
    bool ended = false;
    // Both callbacks hold locals by reference; that is sound because the sender is destroyed when
    // this function returns.
    FeedbackSender sender(
        std::move(report), [&](const QString &text) { last = text.toStdString(); }, [&](bool) { ended = true; });
    sender.start();
    if (!pumpUntil([&] { return ended; }, 300))
        return std::nullopt;
    return last;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    test::TempDir dir;
    const std::string cert = dir.file("cert.pem").string(), key = dir.file("key.pem").string();
    auto made =
        test::runProcess({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                          "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
    if (made.exitCode != 0) {
        std::fprintf(stderr, "no certificate: %s\n", made.err.c_str());
        return 1;
    }
    const auto certificates = QSslCertificate::fromPath(QString::fromStdString(cert));
    QFile keyFile(QString::fromStdString(key));
    keyFile.open(QIODevice::ReadOnly);
    // Adding the certificate to the process-wide default configuration is what lets the client
    // side trust the sink.
    QSslConfiguration trusted = QSslConfiguration::defaultConfiguration();
    trusted.addCaCertificates(certificates);
    QSslConfiguration::setDefaultConfiguration(trusted);
    Sink sink(certificates.value(0), QSslKey(keyFile.readAll(), QSsl::Rsa));

    // 40 MiB = 41,943,040 bytes, written as 40 blocks of 1 MiB.
    const std::int64_t size = 40 * 1024 * 1024;
    const std::filesystem::path video = dir.file("clip.mp4");
    {
        std::ofstream out(video, std::ios::binary);
        std::string block(1 << 20, '\0');
        for (std::size_t i = 0; i < block.size(); ++i)
            block[i] = char(i * 131 % 251);
        for (std::int64_t written = 0; written < size; written += std::int64_t(block.size()))
            out.write(block.data(), std::streamsize(block.size()));
    }
    const std::vector<std::string> files{video.string()};

    // The first report sets up TLS and the network machinery; what that keeps is not the upload's.
    auto warm = sendReport(sink.port(), FeedbackAttachments::list(QByteArray(1000, 'p'), false, {}, {}));
    if (!warm || *warm != "Enviado. Obrigado!") {
        std::fprintf(stderr, "the warm-up report did not go: %s\n", warm ? warm->c_str() : "no end");
        return 1;
    }

    // The peak is reset and the baseline read just before the measured report, so peak - before is
    // the growth caused by the upload alone.
    resetPeak();
    const long before = statusKb("VmRSS");
    const auto start = std::chrono::steady_clock::now();
    auto result = sendReport(sink.port(), FeedbackAttachments::list(std::nullopt, false, {}, files));
    // FeedbackSender::sentPauseMs, changed from ms to seconds, is taken off the elapsed time, and
    // the rate divides by what is left.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() -
                           FeedbackSender::sentPauseMs / 1000.0;
    const long peak = statusKb("VmHWM");
    if (!result || *result != "Enviado. Obrigado!") {
        std::fprintf(stderr, "the report did not go: %s\n", result ? result->c_str() : "no end");
        return 1;
    }
    // Figures are in kB. Example: 60,000 kB of growth is 61,440,000 bytes, which prints as 61.4 MB
    // and 1.46 times the 41,943,040-byte size.
    const double growth = double(peak - before) * 1024.0;
    std::printf("FeedbackUpload: 40 MB attachment, peak resident growth %.1f MB = %.2f x its size (goal <= 2.5); "
                "upload %.1f MB/s\n",
                growth / 1e6, growth / double(size), double(size) / 1e6 / seconds);
    return 0;
}
