/*
 * Builds the attachments of a feedback report as deferred loaders that append their bytes to an
 * upload body when called. Chosen files are checked against a size limit chosen by extension
 * before they are listed. The logs attachment lists the log folder newest first and takes a
 * bounded tail of each file through maskedTail, which hides secrets. It zips those tails in memory
 * through ZipWriter, a libarchive writer whose callback appends to a QByteArray, and adds infoText
 * as a final entry.
 */
#include "SarvondelStudio/service/FeedbackAttachments.h"

#include "DorvCore/json/DotNetJson.h"
#include "DorvCore/util/Branding.h"
#include "DorvCore/util/TextTrim.h"
#include "SarvondelStudio/foundation/AppPaths.h"
#include "SarvondelStudio/foundation/ComputerName.h"

#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <utility>

namespace dorv::FeedbackAttachments {

namespace fs = std::filesystem;

namespace {

// Only these extensions get the larger video limit in limitFor.
constexpr std::string_view videoExtensions[] = {"mp4", "mov", "mkv", "webm", "avi", "m4v"};

// Searched in order by contentType against an already lower-cased extension.
const std::pair<std::string_view, std::string_view> mediaTypes[] = {
    {"png", "image/png"},       {"jpg", "image/jpeg"},      {"jpeg", "image/jpeg"},      {"gif", "image/gif"},
    {"bmp", "image/bmp"},       {"webp", "image/webp"},     {"heic", "image/heic"},      {"mp4", "video/mp4"},
    {"m4v", "video/mp4"},       {"mov", "video/quicktime"}, {"mkv", "video/x-matroska"}, {"webm", "video/webm"},
    {"avi", "video/x-msvideo"}, {"zip", "application/zip"}, {"txt", "text/plain"},       {"log", "text/plain"},
};

// The text after the last dot of the last path component, in lower case; empty without a dot.
std::string extension(std::string_view path) {
    // Only "/" separates components, e.g. "a.d/clip.MP4" gives "mp4" and "a.d/clip" gives empty.
    auto slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return {};
    return TextTrim::asciiLowercased(name.substr(dot + 1));
}

// A path ending in a separator has an empty last component.
std::string lastComponent(const std::string &path) {
    return fs::path(path).filename().string();
}

// Longest first; no empty or repeated ones.
std::vector<std::string> ordered(std::vector<std::string> secrets) {
    std::erase_if(secrets, [](const std::string &s) { return s.empty(); });
    // Ties in length sort by text, so equal strings sit side by side for unique; longest first
    // lets maskedTail read its look-back from the front.
    std::sort(secrets.begin(), secrets.end(), [](const std::string &a, const std::string &b) {
        return a.size() != b.size() ? a.size() > b.size() : a < b;
    });
    secrets.erase(std::unique(secrets.begin(), secrets.end()), secrets.end());
    return secrets;
}

// Grows `into` by `bytes` plus the closing room, in one allocation.
void appendWithRoom(QByteArray &into, const char *bytes, qsizetype size) {
    // Reserving first makes the append and the later closing room fit in a single growth.
    into.reserve(into.size() + size + FeedbackAttachment::closingRoom);
    into.append(bytes, size);
}

// A zip archive written into memory.
class ZipWriter {
public:
    // Each setup step runs only if the one before succeeded. A block size of 0 makes libarchive
    // hand each write straight to the callback without padding. The callback's client is out_, so
    // out_ collects the archive bytes.
    ZipWriter() : archive_(archive_write_new(), archive_write_free) {
        ok_ = archive_ && archive_write_set_format_zip(archive_.get()) == ARCHIVE_OK &&
              archive_write_set_bytes_per_block(archive_.get(), 0) == ARCHIVE_OK &&
              archive_write_open(archive_.get(), &out_, nullptr, &ZipWriter::write, nullptr) == ARCHIVE_OK;
    }

    // Once any step has failed, ok_ stays false, later entries are skipped, and finish gives
    // nothing.
    void add(const std::string &name, std::string_view data) {
        if (!ok_)
            return;
        std::unique_ptr<archive_entry, void (*)(archive_entry *)> entry(archive_entry_new(), archive_entry_free);
        archive_entry_set_pathname_utf8(entry.get(), name.c_str());
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_perm(entry.get(), 0644);
        archive_entry_set_size(entry.get(), la_int64_t(data.size()));
        archive_entry_set_mtime(entry.get(), std::time(nullptr), 0);
        // Empty data writes only the header; a short write counts as a failure.
        ok_ = archive_write_header(archive_.get(), entry.get()) == ARCHIVE_OK &&
              (data.empty() || archive_write_data(archive_.get(), data.data(), data.size()) == la_ssize_t(data.size()));
    }

    // Closing writes the zip's trailing directory through the callback, so out_ is complete only
    // after this; moving it out leaves the writer empty.
    std::optional<QByteArray> finish() {
        if (!ok_ || archive_write_close(archive_.get()) != ARCHIVE_OK)
            return std::nullopt;
        return std::move(out_);
    }

private:
    // Always reports the whole buffer as taken, since appending to memory has no partial case.
    static la_ssize_t write(struct archive *, void *client, const void *buffer, size_t length) {
        static_cast<QByteArray *>(client)->append(static_cast<const char *>(buffer), qsizetype(length));
        return la_ssize_t(length);
    }

    std::unique_ptr<struct archive, int (*)(struct archive *)> archive_;
    QByteArray out_;
    bool ok_ = false;
};

struct LogFile {
    fs::path path;
    // Empty when the file's time could not be read.
    std::optional<fs::file_time_type> modified;
};

// The regular files of the folder, newest first; undated ones last; ties keep the listing's order.
std::vector<LogFile> newestFirst(const std::string &folder) {
    std::vector<LogFile> files;
    std::error_code error;
    // A listing error ends the walk and keeps the files already seen; a missing folder gives no
    // files.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code ignored;
        // Log files only: a link could lead anywhere.
        if (it->symlink_status(ignored).type() != fs::file_type::regular)
            continue;
        LogFile file{it->path(), std::nullopt};
        auto modified = fs::last_write_time(file.path, ignored);
        if (!ignored)
            file.modified = modified;
        files.push_back(std::move(file));
    }
    // Dated files come before undated ones, newer first; the stable sort keeps the listing's order
    // for undated files and for equal times.
    std::stable_sort(files.begin(), files.end(), [](const LogFile &a, const LogFile &b) {
        if (a.modified && b.modified)
            return *a.modified > *b.modified;
        return a.modified.has_value() && !b.modified.has_value();
    });
    return files;
}

} // namespace

std::string contentType(std::string_view path) {
    std::string ext = extension(path);
    for (const auto &[known, type] : mediaTypes)
        if (ext == known)
            return std::string(type);
    return "application/octet-stream";
}

std::int64_t limitFor(std::string_view path) {
    std::string ext = extension(path);
    bool video = std::find(std::begin(videoExtensions), std::end(videoExtensions), ext) != std::end(videoExtensions);
    return video ? videoLimitBytes : imageLimitBytes;
}

// Each over-limit file replaces the refusal text, so only the last one is reported. e.g. a 12 MB
// png: 12582912 > 10485760, giving "<name>: acima do limite (10 MB).". A path already in files is
// skipped without a message.
std::optional<QString> addChosen(std::vector<std::string> &files, const std::vector<std::string> &chosen) {
    std::optional<QString> refusal;
    for (const std::string &path : chosen) {
        std::error_code error;
        auto size = fs::file_size(path, error);
        if (error)
            size = 0;
        std::int64_t limit = limitFor(path);
        if (std::int64_t(size) > limit) {
            refusal = QString::fromStdString(lastComponent(path)) +
                      QString(": acima do limite (%1 MB).").arg(limit / (1024 * 1024));
            continue;
        }
        if (std::find(files.begin(), files.end(), path) == files.end())
            files.push_back(path);
    }
    return refusal;
}

std::optional<std::string> maskedTail(const std::string &path, std::int64_t amount,
                                      const std::vector<std::string> &secrets) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::vector<std::string> masked = ordered(secrets);
    std::int64_t length = 0;
    // If seeking fails the length stays 0 and the result is an empty string rather than nothing.
    if (in.seekg(0, std::ios::end))
        length = std::max<std::int64_t>(0, std::int64_t(in.tellg()));
    amount = std::clamp<std::int64_t>(amount, 0, length);
    // Read a little before the tail, so that a secret the cut falls into is still seen whole.
    std::int64_t before = masked.empty() ? 0 : std::int64_t(masked.front().size()) - 1;
    std::int64_t start = std::max<std::int64_t>(0, length - amount - before);
    std::string bytes(std::size_t(length - start), '\0');
    // Clears any state the first seek left, so the second seek and read can run.
    in.clear();
    in.seekg(start);
    in.read(bytes.data(), std::streamsize(bytes.size()));
    // Keeps only what was read, in case the file shrank after its length was taken.
    bytes.resize(std::size_t(std::max<std::streamsize>(0, in.gcount())));

    // Every byte that belongs to some occurrence of some secret is hidden; each run of hidden bytes
    // becomes one mask, so that overlapping secrets leave no piece of either.
    std::vector<bool> hidden(bytes.size(), false);
    const std::string_view view(bytes);
    for (const std::string &secret : masked)
        for (auto at = view.find(secret); at != std::string_view::npos; at = view.find(secret, at + 1))
            std::fill_n(hidden.begin() + std::ptrdiff_t(at), secret.size(), true);
    // With start clamped to 0, e.g. length 100, amount 98, before 4, tail is 2.
    const std::size_t tail = std::size_t(length - amount - start);
    std::string out;
    out.reserve(std::size_t(amount));
    for (std::size_t i = tail; i < bytes.size(); ++i) {
        if (!hidden[i])
            out += bytes[i];
        else if (i == tail || !hidden[i - 1])
            out += maskText;
    }
    return out;
}

std::string infoText() {
    // Seconds since the epoch as a double, the form DotNetDate::format takes.
    double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    return std::string(Branding::productName) + " " + AppPaths::appVersion() + "\n" +
           "Máquina: " + computerName().toStdString() + " · Linux " + QSysInfo::prettyProductName().toStdString() +
           " · " + std::to_string(std::max(1u, std::thread::hardware_concurrency())) + " CPUs\n" +
           "Data: " + DotNetDate::format(now) + "\n";
}

std::optional<QByteArray> zipLogs(const std::string &logFolder, const std::vector<std::string> &secrets) {
    ZipWriter zip;
    std::int64_t total = 0;
    for (const LogFile &file : newestFirst(logFolder)) {
        // total counts the amounts asked for, so after eight full 1 MiB tails no further file is
        // read.
        if (total >= logTotalBytes)
            break;
        std::error_code error;
        auto length = std::int64_t(fs::file_size(file.path, error));
        // An unreadable size gives amount 0, which still adds an empty entry under the file's
        // name.
        if (error)
            length = 0;
        std::int64_t amount = std::min({logTotalBytes - total, length, logFileTailBytes});
        std::optional<std::string> tail = maskedTail(file.path.string(), amount, secrets);
        // A file that cannot be opened is left out and adds nothing to total.
        if (!tail)
            continue;
        zip.add(file.path.filename().string(), *tail);
        total += amount;
    }
    // The info entry is added even when the folder has no files.
    zip.add(std::string(infoName), infoText());
    return zip.finish();
}

std::vector<FeedbackAttachment> list(std::optional<QByteArray> screenshot, bool logs, const LogSource &source,
                                     const std::vector<std::string> &files) {
    std::vector<FeedbackAttachment> out;
    if (screenshot)
        out.push_back({std::string(screenshotName), "image/png", [bytes = std::move(*screenshot)](QByteArray &into) {
                           appendWithRoom(into, bytes.constData(), bytes.size());
                           return true;
                       }});
    if (logs)
        out.push_back({std::string(logsName), "application/zip", [source](QByteArray &into) {
                           std::optional<QByteArray> zip =
                               zipLogs(source.folder, source.secrets ? source.secrets() : std::vector<std::string>{});
                           if (!zip)
                               return false;
                           appendWithRoom(into, zip->constData(), zip->size());
                           return true;
                       }});
    for (const std::string &path : files)
        out.push_back({lastComponent(path), contentType(path), [path](QByteArray &into) {
                           QFile file(QString::fromStdString(path));
                           if (!QFileInfo(file).isFile() || !file.open(QIODevice::ReadOnly))
                               return false;
                           // Straight into the body, without a second copy of the file.
                           const qsizetype start = into.size();
                           const qsizetype size = qsizetype(file.size());
                           into.reserve(start + size + FeedbackAttachment::closingRoom);
                           into.resize(start + size);
                           qsizetype got = 0;
                           while (got < size) {
                               qint64 n = file.read(into.data() + start + got, size - got);
                               if (n < 0) {
                                   // A read error cuts the body back to where this attachment
                                   // began, leaving it as it was.
                                   into.truncate(start);
                                   return false;
                               }
                               if (n == 0)
                                   break;
                               got += qsizetype(n);
                           }
                           into.truncate(start + got);
                           return true;
                       }});
    return out;
}

} // namespace dorv::FeedbackAttachments
