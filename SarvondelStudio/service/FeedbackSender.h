#pragma once
// One run of sending a feedback report: the record is posted to the maker's service, which answers the
// report's identifier; then each attachment is produced and uploaded on its own, as a one-part form, to
// an address made from that identifier. Every step is told as a status text. Once the service took the
// record the run always ends as sent, whatever became of the attachments, after a short pause that lets
// the operator read the result. Main thread only; the network is waited for without blocking it.
#include "DorvCore/service/FeedbackRequest.h"
#include "SarvondelStudio/service/FeedbackAttachments.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace dorv {

class FeedbackSender : public QObject {
public:
    // Attachments delivered per report, in bytes; one that would pass this is not sent.
    static constexpr std::int64_t totalLimitBytes = 62'914'560;
    static constexpr double recordTimeoutSeconds = 60;
    static constexpr double uploadTimeoutSeconds = 300;
    static constexpr int sentPauseMs = 700;
    static constexpr int failedPauseMs = 2500;

    struct Report {
        QUrl recordUrl; // from recordUrl()
        FeedbackRequest record;
        std::vector<FeedbackAttachment> attachments;
    };

    // `status` receives every status text. `ended(true)` comes after the pause that follows an accepted
    // record; `ended(false)` right after the record failed or was refused (the status says why). Each
    // run ends exactly once; nothing is called after the sender is destroyed.
    FeedbackSender(Report report, std::function<void(const QString &)> status, std::function<void(bool)> ended,
                   QObject *parent = nullptr);

    void start();

    // The service's base without one final "/", followed by "/api/v1/feedback"; nothing when that is no
    // usable address.
    static std::optional<QUrl> recordUrl(std::string base);
    // The upload address of the report `id`: the id percent-encoded as one path segment; nothing for an
    // id that cannot stand as one ("", "." and "..").
    static std::optional<QUrl> attachmentUrl(const QUrl &recordUrl, const std::string &id);
    // The opening lines of a one-part form up to the attachment's bytes. The file name has `"`, CR and
    // LF percent-encoded, so that it cannot end its quotes or its line.
    static QByteArray formHead(const QByteArray &boundary, const std::string &name, const std::string &contentType);
    // The closing line that follows the bytes.
    static QByteArray formTail(const QByteArray &boundary);

private:
    void recordAnswered(int status, const QByteArray &body);
    void uploadNext();
    void upload(FeedbackAttachment &attachment);
    void finish();

    Report report_;
    std::function<void(const QString &)> status_;
    std::function<void(bool)> ended_;
    std::optional<QUrl> uploadUrl_;
    std::size_t next_ = 0;
    std::int64_t delivered_ = 0;
    std::vector<QString> failed_;
};

} // namespace dorv
