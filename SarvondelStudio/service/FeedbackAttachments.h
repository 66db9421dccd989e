#pragma once
// What a feedback report carries besides its text: files the operator picks (checked against their size
// limits), a picture of the main window, and a zip of the tails of the recent log files with a short
// description of this computer. Attachments are produced lazily, one at a time, right before their
// upload. Main thread only, except where a function says otherwise.
#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dorv {

// One attachment to upload.
struct FeedbackAttachment {
    std::string name;        // the file name the service receives it under
    std::string contentType; // its media type
    // Appends the attachment's bytes to `into` and answers true, or answers false (with `into` as it
    // was) when they cannot be produced. Leaves at least `closingRoom` bytes of capacity after them, so
    // that closing a form around them does not copy them. Called once, just before the upload.
    std::function<bool(QByteArray &into)> load;

    static constexpr qsizetype closingRoom = 128;
};

namespace FeedbackAttachments {

constexpr std::int64_t imageLimitBytes = 10'485'760; // 10 MB
constexpr std::int64_t videoLimitBytes = 41'943'040; // 40 MB
constexpr std::int64_t logFileTailBytes = 1'048'576; // taken from the end of any one log file
constexpr std::int64_t logTotalBytes = 8'388'608;    // of log data in all
inline constexpr std::string_view screenshotName = "dorv-tela.png";
inline constexpr std::string_view logsName = "dorv-logs.zip";
inline constexpr std::string_view infoName = "dorv-info.txt";
// The text that stands in the logs for a stream key or the sync PIN.
inline constexpr std::string_view maskText = "••••";

// The extensions the file chooser offers, images first.
inline constexpr std::array<std::string_view, 13> pickableExtensions = {
    "png", "jpg", "jpeg", "gif", "bmp", "webp", "heic", "mp4", "mov", "mkv", "webm", "avi", "m4v"};

// The media type for a path's extension (compared in lower case); "application/octet-stream" for any
// other or none.
std::string contentType(std::string_view path);

// A video extension gets the video limit, everything else the image limit.
std::int64_t limitFor(std::string_view path);

// Adds each chosen path to `files` in order, unless it is already there or larger than its limit (a
// size that cannot be read counts as 0). Answers the status text of the last refusal, if any:
// the file name, ": acima do limite (", 10 or 40, " MB).".
std::optional<QString> addChosen(std::vector<std::string> &files, const std::vector<std::string> &chosen);

// The last `amount` bytes of the file with every occurrence of a secret replaced by `maskText` (secrets
// that touch or overlap share one mask); a secret cut by the start of the tail is masked too. Nothing
// when the file cannot be opened.
std::optional<std::string> maskedTail(const std::string &path, std::int64_t amount,
                                      const std::vector<std::string> &secrets);

// The description of this computer: product and version; "Máquina: ", the computer's name, " · Linux ",
// the distribution's name, " · ", the processor count, " CPUs"; "Data: " and now. Three lines.
std::string infoText();

// The zip of the logs: the masked tails of the regular files in `logFolder`, newest first (undated
// files last, ties in listing order), at most `logFileTailBytes` of each and `logTotalBytes` in all,
// under their own names, plus `infoName` holding infoText(). Built in memory: nothing is written to
// disk. Nothing when the archive cannot be made. Any thread.
std::optional<QByteArray> zipLogs(const std::string &logFolder, const std::vector<std::string> &secrets);

// Where the logs archive comes from: the log folder, and the secrets to mask as they are when the
// archive is made.
struct LogSource {
    std::string folder;
    std::function<std::vector<std::string>()> secrets;
};

// The attachments of one report, in upload order: the screenshot when there is one; the logs archive
// when `logs`; each of `files` under its last path component, read whole from disk.
std::vector<FeedbackAttachment> list(std::optional<QByteArray> screenshot, bool logs, const LogSource &source,
                                     const std::vector<std::string> &files);

} // namespace FeedbackAttachments

} // namespace dorv
