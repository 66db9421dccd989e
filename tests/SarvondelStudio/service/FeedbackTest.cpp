// Feedback: the attachments (size limits, media types, the logs archive), the form, and the sending of a
// report with its uploads to the loopback service.
#include "../app/WaitFor.h"
#include "LoopbackService.h"

#include "SarvondelStudio/foundation/AppPaths.h"
#include "SarvondelStudio/service/FeedbackAttachments.h"
#include "SarvondelStudio/service/FeedbackSender.h"
#include "SarvondelStudio/service/views/FeedbackView.h"

#include "core/ProcessRun.h"
#include "core/TempDir.h"

#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

using namespace dorv;
namespace fs = std::filesystem;

namespace {

// One binary megabyte, 1 048 576 bytes. The attachment sizes and log cuts below are multiples of
// it.
constexpr std::int64_t MiB = 1024 * 1024;

// The file is opened at its end to read its size. If the open fails, tellg gives -1, which is
// clamped to 0, so a missing file reads as an empty string.
std::string readAll(const fs::path &path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::string bytes(std::size_t(std::max<std::streamoff>(0, in.tellg())), '\0');
    in.seekg(0);
    in.read(bytes.data(), std::streamsize(bytes.size()));
    return bytes;
}

void writeFile(const fs::path &path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Every entry of a zip archive with its bytes, unpacked by python's zipfile: a reader other than ours.
std::map<std::string, std::string> zipEntries(const QByteArray &zip) {
    // The archive goes to a private temporary folder and is extracted there. Only top-level
    // entries are read, keyed by file name.
    test::TempDir dir;
    fs::path file = dir.file("a.zip");
    writeFile(file, zip.toStdString());
    fs::path out = dir.file("out");
    auto unpacked = test::runProcess({"python3", "-c",
                                      "import sys, zipfile\nzipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])\n",
                                      file.string(), out.string()});
    EXPECT_EQ(unpacked.exitCode, 0) << unpacked.err;
    std::map<std::string, std::string> entries;
    std::error_code error;
    // The error_code form of the iterator means a missing output folder yields an empty map
    // instead of an exception.
    for (fs::directory_iterator it(out, error), end; !error && it != end; it.increment(error))
        entries[it->path().filename().string()] = readAll(it->path());
    return entries;
}

// One uploaded form as the service received it.
struct Part {
    // head runs from the opening boundary through the blank line, and bytes is the file content
    // between that line and the closing boundary.
    std::string boundary, name, contentType, bytes, head;
};

// This expects exactly one multipart part: the boundary, a Content-Disposition naming field "file"
// with a quoted filename, and a Content-Type line, then the data and the closing boundary. On a
// malformed body it returns the fields filled so far, so the expectations fail rather than the
// test crashing.
Part partOf(const nlohmann::json &upload) {
    Part part;
    std::string type = upload["type"];
    const std::string prefix = "multipart/form-data; boundary=";
    EXPECT_EQ(type.rfind(prefix, 0), 0u) << type;
    part.boundary = type.substr(prefix.size());
    std::string body = readAll(upload["saved"].get<std::string>());
    auto headEnd = body.find("\r\n\r\n");
    const std::string tail = "\r\n--" + part.boundary + "--\r\n";
    EXPECT_NE(headEnd, std::string::npos);
    EXPECT_TRUE(body.size() >= tail.size() && body.compare(body.size() - tail.size(), tail.size(), tail) == 0);
    if (headEnd == std::string::npos || body.size() < headEnd + 4 + tail.size())
        return part;
    part.head = body.substr(0, headEnd + 4);
    // For example, a 100-byte body with its blank line at 60 and a 20-byte tail gives 100 - 60 - 4
    // - 20 = 16 data bytes, starting at 64.
    part.bytes = body.substr(headEnd + 4, body.size() - headEnd - 4 - tail.size());
    const std::string opening = "--" + part.boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"";
    EXPECT_EQ(part.head.rfind(opening, 0), 0u) << part.head;
    auto nameEnd = part.head.find("\"\r\nContent-Type: ", opening.size());
    EXPECT_NE(nameEnd, std::string::npos) << part.head;
    if (nameEnd != std::string::npos) {
        part.name = part.head.substr(opening.size(), nameEnd - opening.size());
        auto typeStart = nameEnd + std::string("\"\r\nContent-Type: ").size();
        // The type runs up to the 4-byte blank line that ends the head.
        part.contentType = part.head.substr(typeStart, part.head.size() - 4 - typeStart);
    }
    return part;
}

// The requests the service got since `before`.
std::vector<nlohmann::json> requestsSince(std::size_t before) {
    auto all = test::loopbackServiceRequests();
    // before is clamped to the current count, so a count larger than the log gives an empty list,
    // not an out-of-range iterator.
    return std::vector<nlohmann::json>(all.begin() + std::ptrdiff_t(std::min(before, all.size())), all.end());
}

std::vector<nlohmann::json> uploads(const std::vector<nlohmann::json> &requests) {
    std::vector<nlohmann::json> out;
    // The loopback service records each received multipart attachment under the method "PART".
    for (const auto &r : requests)
        if (r["method"] == "PART")
            out.push_back(r);
    return out;
}

// Types follow the extension in any case. No extension, an unknown one, or a dot only in a
// directory name gives application/octet-stream.
TEST(FeedbackAttachmentsTest, MediaTypesAndSizeLimits) {
    const std::pair<const char *, const char *> types[] = {
        {"/x/Movie.M4V", "video/mp4"},
        {"notes.LOG", "text/plain"},
        {"/x/README", "application/octet-stream"},
        {"archive.tar", "application/octet-stream"},
        {"/a.b/c", "application/octet-stream"},
        {"shot.JPEG", "image/jpeg"},
        {"logs.zip", "application/zip"},
        {"clip.mkv", "video/x-matroska"},
        {"x.heic", "image/heic"},
        {"y.mov", "video/quicktime"},
    };
    for (const auto &[path, type] : types)
        EXPECT_EQ(FeedbackAttachments::contentType(path), type) << path;

    test::TempDir dir;
    auto sized = [&](const std::string &name, std::int64_t size) {
        fs::path path = dir.file(name);
        writeFile(path, "");
        fs::resize_file(path, std::uintmax_t(size));
        return path.string();
    };
    // An image exactly at its limit is accepted, and one byte more is refused with the 10 MB
    // message.
    const std::string exact = sized("exact.png", FeedbackAttachments::imageLimitBytes);
    const std::string over = sized("shot.png", FeedbackAttachments::imageLimitBytes + 1);
    const std::string video = sized("CLIP.MOV", FeedbackAttachments::videoLimitBytes);
    // At 12 MiB, a video is under its own 40 MB limit, while an image of the same size is over its
    // 10 MB limit.
    const std::string bigVideo = sized("big.mp4", 12 * MiB);
    const std::string bigImage = sized("big.jpg", 12 * MiB);
    const std::string gone = dir.file("gone.png").string(); // unreadable size: taken as empty

    std::vector<std::string> files;
    // Refused files stay out of the list. Accepted files are appended in the order they were
    // chosen.
    EXPECT_EQ(FeedbackAttachments::addChosen(files, {exact, over, video}), "shot.png: acima do limite (10 MB).");
    EXPECT_EQ(files, (std::vector<std::string>{exact, video}));
    EXPECT_EQ(FeedbackAttachments::addChosen(files, {bigVideo, bigImage, exact, gone}),
              "big.jpg: acima do limite (10 MB).");
    // exact, already listed, is skipped without a message, and gone is kept because its unreadable
    // size counts as zero.
    EXPECT_EQ(files, (std::vector<std::string>{exact, video, bigVideo, gone}));
    EXPECT_EQ(FeedbackAttachments::addChosen(files, {sized("huge.webm", FeedbackAttachments::videoLimitBytes + 1)}),
              "huge.webm: acima do limite (40 MB).");
    // A file already in the list is not added again and is not reported as a problem.
    EXPECT_EQ(FeedbackAttachments::addChosen(files, {video}), std::nullopt);
    EXPECT_EQ(files.size(), 4u);
}

// maskedTail keeps the last amount bytes. A secret is replaced by a fixed four-dot mask even when
// the cut falls inside it: "xxSEGREDOyy" with 6 bytes keeps "REDOyy", which shows as "••••yy".
// Overlapping secrets, or a secret containing another, become one mask. An empty secret is
// ignored, and a missing file gives no tail at all.
TEST(FeedbackAttachmentsTest, ALogTailMasksEverySecretEvenOneTheCutFallsInto) {
    test::TempDir dir;
    struct Case {
        std::string content;
        std::int64_t amount;
        std::vector<std::string> secrets;
        std::string tail;
    };
    const Case cases[] = {
        {"abc SEGREDO def", 100, {"SEGREDO"}, "abc •••• def"},
        {"xxSEGREDOyy", 6, {"SEGREDO"}, "••••yy"}, // the cut falls inside the key
        {"xxSEGREDOyy", 2, {"SEGREDO"}, "yy"},
        {"aKEY12b12", 100, {"12", "KEY12"}, "a••••b••••"}, // a key holding the PIN is masked whole
        {"abcdef", 4, {"ab", "bcdef"}, "••••"},            // overlapping secrets leave no piece
        {"xabybcdefz", 100, {"ab", "bcdef"}, "x••••y••••z"},
        {"linha\nlinha", 5, {}, "linha"},
        {"sem segredo", 100, {""}, "sem segredo"},
        {"", 10, {"x"}, ""},
    };
    for (const auto &c : cases) {
        fs::path path = dir.file("a.log");
        writeFile(path, c.content);
        EXPECT_EQ(FeedbackAttachments::maskedTail(path.string(), c.amount, c.secrets), c.tail) << c.content;
    }
    EXPECT_EQ(FeedbackAttachments::maskedTail(dir.file("none.log").string(), 10, {}), std::nullopt);
}

TEST(FeedbackAttachmentsTest, TheLogsArchiveHoldsTheNewestTailsAndNoSecret) {
    test::TempDir dir;
    fs::path logs = dir.file("logs");
    fs::create_directories(logs);
    // Twenty logs of 2 MiB, each an older half and a newer half, made in an order unlike their dates.
    const auto now = fs::file_time_type::clock::now();
    for (int i = 0; i < 20; ++i) {
        // Because 7 and 20 share no factor, n runs through all twenty numbers once, in a scrambled
        // order.
        int n = (i * 7) % 20;
        char name[32];
        std::snprintf(name, sizeof name, "log-%02d.log", n);
        // Each log is 1 MiB of 'o', then MiB - 20 bytes of 'n', then the 17-character secret line.
        // Resizing pads it to exactly 2 MiB with newlines, so the newest megabyte holds only the
        // 'n' part, the secret line and 3 newlines.
        std::string text = std::string(MiB, 'o') + std::string(MiB - 20, 'n') + "CHAVE-9z8y7x-fim\n";
        text.resize(std::size_t(2 * MiB), '\n');
        writeFile(logs / name, text);
        // Higher n is newer: log-19 dates from 41 minutes ago and log-00 from 60. The eight newest
        // logs are therefore log-12 to log-19.
        fs::last_write_time(logs / name, now - std::chrono::minutes(60 - n));
    }
    // A link leads out of the folder: it is no log.
    writeFile(dir.file("private.txt"), "nada a ver");
    fs::create_symlink(dir.file("private.txt"), logs / "zz-link.log");

    const char *oldTmp = std::getenv("TMPDIR");
    std::string savedTmp = oldTmp ? oldTmp : "";
    fs::path tmp = dir.file("tmp");
    fs::create_directories(tmp);
    ::setenv("TMPDIR", tmp.c_str(), 1);
    std::optional<QByteArray> zip = FeedbackAttachments::zipLogs(logs.string(), {"CHAVE-9z8y7x", "4821"});
    oldTmp ? ::setenv("TMPDIR", savedTmp.c_str(), 1) : ::unsetenv("TMPDIR");
    ASSERT_TRUE(zip);
    EXPECT_TRUE(fs::is_empty(tmp)) << "no work folder is left behind";

    auto entries = zipEntries(*zip);
    std::vector<std::string> names;
    for (const auto &[name, text] : entries)
        names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"dorv-info.txt", "log-12.log", "log-13.log", "log-14.log", "log-15.log",
                                               "log-16.log", "log-17.log", "log-18.log", "log-19.log"}));
    for (const auto &[name, text] : entries) {
        if (name == "dorv-info.txt")
            continue;
        EXPECT_EQ(text.find("CHAVE-9z8y7x"), std::string::npos) << name;
        EXPECT_EQ(text.find('o'), std::string::npos) << name << ": only the newest megabyte";
        EXPECT_NE(text.find("••••-fim\n"), std::string::npos) << name;
        // The 12-byte secret becomes four bullets of 3 UTF-8 bytes each, so every kept tail is
        // still exactly 1 MiB.
        EXPECT_EQ(text.size(), std::size_t(MiB) - 12 + std::string("••••").size()) << name;
    }
    const std::string &info = entries["dorv-info.txt"];
    EXPECT_EQ(info.rfind("Sarvondel Studio " + AppPaths::appVersion() + "\nMáquina: ", 0), 0u) << info;
    EXPECT_NE(info.find(" · Linux "), std::string::npos) << info;
    EXPECT_NE(info.find(" CPUs\nData: "), std::string::npos) << info;
    // The description has three lines: the app name and version, the machine, and a "Data:" line.
    EXPECT_EQ(std::count(info.begin(), info.end(), '\n'), 3) << info;

    // Small and empty logs go whole; a missing folder leaves the description alone.
    fs::path few = dir.file("few");
    fs::create_directories(few);
    writeFile(few / "small.log", std::string(300 * 1024, 's'));
    writeFile(few / "empty.log", "");
    auto small = zipEntries(*FeedbackAttachments::zipLogs(few.string(), {}));
    EXPECT_EQ(small.size(), 3u);
    EXPECT_EQ(small["small.log"].size(), std::size_t(300 * 1024));
    EXPECT_TRUE(small.count("empty.log") && small["empty.log"].empty());
    auto none = zipEntries(*FeedbackAttachments::zipLogs(dir.file("missing").string(), {}));
    EXPECT_EQ(none.size(), 1u);
    EXPECT_TRUE(none.count("dorv-info.txt"));
}

struct FeedbackForm {
    // The close callback records the sent flag it receives in results. The test waits until the
    // window is exposed so that later clicks reach real widgets.
    explicit FeedbackForm(const std::string &base, FeedbackServices services = {}) {
        services.serviceBase = base;
        view = std::make_unique<FeedbackView>(std::move(services), [this](bool sent) { results.push_back(sent); });
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }
    void write(const QString &message, const QString &contact = {}) {
        view->messageEditor()->setPlainText(message);
        view->contactField()->setText(contact);
    }
    void noAttachments() {
        view->screenshotBox()->setChecked(false);
        view->logsBox()->setChecked(false);
    }
    void press() {
        EXPECT_TRUE(view->sendButton()->isEnabled());
        QTest::mouseClick(view->sendButton(), Qt::LeftButton);
    }
    // An empty string means the status line is hidden, not that it shows empty text.
    QString status() const { return view->statusLine()->isVisible() ? view->statusLine()->text() : QString(); }
    std::unique_ptr<FeedbackView> view;
    std::vector<bool> results;
};

TEST(FeedbackForm, SendsTheTrimmedRecordAndClosesOnlyWhenTheServiceTookIt) {
    const std::string base = test::loopbackServiceBase();
    ASSERT_FALSE(base.empty());
    FeedbackForm form(base);
    EXPECT_EQ(form.view->typePicker()->currentText(), "Bug / problema");
    EXPECT_TRUE(form.status().isEmpty());
    EXPECT_TRUE(form.view->screenshotBox()->isChecked());
    EXPECT_TRUE(form.view->logsBox()->isChecked());
    form.noAttachments();

    // Too short to send: nothing leaves.
    std::size_t before = test::loopbackServiceRequests().size();
    // Once trimmed, each of these texts is too short, including one that is only whitespace. The
    // form must answer at once without becoming busy.
    for (const QString &tooShort : {QString("ok"), QString("  \n \t\n"), QString(" é \n")}) {
        form.write(tooShort);
        form.press();
        EXPECT_EQ(form.status(), "Escreva a mensagem antes de enviar.");
        EXPECT_FALSE(form.view->busy());
    }
    EXPECT_EQ(test::loopbackServiceRequests().size(), before);

    // A refusal leaves everything as typed and the buttons usable again.
    form.view->typePicker()->setCurrentIndex(1);
    form.write("por favor falhe", "  a@b.c \t");
    form.press();
    // While sending, the form is busy and Cancel is disabled, so the dialog cannot close
    // mid-request.
    EXPECT_TRUE(form.view->busy());
    EXPECT_FALSE(form.view->cancelButton()->isEnabled());
    EXPECT_EQ(form.status(), "Enviando…");
    ASSERT_TRUE(test::waitFor([&] { return !form.view->busy(); }, 30000));
    // The loopback service answers this message with status 500. The form keeps the text, the
    // category and the unchecked logs box so the user can try again.
    EXPECT_EQ(form.status(), "O servidor recusou (500). Tente de novo mais tarde.");
    EXPECT_EQ(form.view->messageEditor()->toPlainText(), "por favor falhe");
    EXPECT_EQ(form.view->typePicker()->currentText(), "Sugestão");
    EXPECT_FALSE(form.view->logsBox()->isChecked());
    EXPECT_TRUE(form.view->cancelButton()->isEnabled());

    // An answer without a text id is a refusal too, with its own status.
    form.write("numero");
    form.press();
    ASSERT_TRUE(test::waitFor([&] { return !form.view->busy(); }, 30000));
    EXPECT_EQ(form.status(), "O servidor recusou (200). Tente de novo mais tarde.");

    // Accepted without attachments: the record as the service got it, then the form reports and closes.
    before = test::loopbackServiceRequests().size();
    // Surrounding blank lines and spaces are trimmed from both the message and the contact before
    // the record is sent.
    form.write("\n\n  Linha um\nLinha dois  \n", "  a@b.c \t");
    form.press();
    ASSERT_TRUE(test::waitFor([&] { return form.status() == "Enviado. Obrigado!"; }, 30000))
        << form.status().toStdString();
    // The close callback comes some time after the thanks appear, so results are still empty at
    // this point.
    EXPECT_TRUE(form.results.empty()) << "the thanks stay on screen for a moment";
    ASSERT_TRUE(test::waitFor([&] { return !form.results.empty(); }, 10000));
    EXPECT_EQ(form.results, std::vector<bool>{true});
    auto sent = requestsSince(before);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["method"], "POST");
    EXPECT_EQ(sent[0]["path"], "/api/v1/feedback");
    EXPECT_EQ(sent[0]["type"], "application/json; charset=utf-8");
    auto record = nlohmann::json::parse(sent[0]["body"].get<std::string>());
    EXPECT_EQ(record["category"], "sugestao");
    EXPECT_EQ(record["message"], "Linha um\nLinha dois");
    EXPECT_EQ(record["contact"], "a@b.c");
    EXPECT_EQ(record["appVersion"], AppPaths::appVersion());
    EXPECT_FALSE(record["machineName"].get<std::string>().empty());

    // A contact of blanks is no contact.
    FeedbackForm second(base + "/");
    second.noAttachments();
    second.write("Outra mensagem", "   ");
    second.press();
    ASSERT_TRUE(test::waitFor([&] { return !second.results.empty(); }, 30000));
    auto plain = nlohmann::json::parse(test::loopbackServiceRequests().back()["body"].get<std::string>());
    EXPECT_FALSE(plain.contains("contact"));
    EXPECT_EQ(test::loopbackServiceRequests().back()["path"], "/api/v1/feedback");
}

TEST(FeedbackForm, CancelAndEscapeCloseOnlyWhenNotSendingAndNothingGoesWithoutAService) {
    // An empty service base means sending is not configured. Pressing Send only sets a status, and
    // no request or close follows.
    FeedbackForm form("");
    form.write("Mensagem válida");
    form.press();
    // Said to the operator, not in terms of the build.
    EXPECT_EQ(form.status(), "O envio de comentários não está configurado nesta cópia.");
    EXPECT_FALSE(form.view->busy());
    EXPECT_TRUE(form.results.empty());
    QTest::keyClick(form.view->messageEditor(), Qt::Key_Escape);
    // Escape and Cancel each close the form with false, and each close is recorded.
    EXPECT_EQ(form.results, std::vector<bool>{false});
    QTest::mouseClick(form.view->cancelButton(), Qt::LeftButton);
    EXPECT_EQ(form.results, (std::vector<bool>{false, false}));
}

TEST(FeedbackForm, AttachedFilesAreListedOnceAndRemovedByTheirButton) {
    test::TempDir dir;
    std::vector<std::string> paths;
    for (const char *name : {"a.png", "um nome de arquivo muito longo que não cabe na linha do anexo.mp4", "c.jpg"}) {
        paths.push_back(dir.file(name).string());
        writeFile(paths.back(), "x");
    }
    // This address is never contacted; the test only lists and removes attached files.
    FeedbackForm form("https://127.0.0.1:1");
    EXPECT_EQ(form.view->fileRow(0), nullptr);
    // A path given twice, or already in the list, is kept once, at its first position.
    form.view->addFiles({paths[0], paths[1], paths[0]});
    form.view->addFiles({paths[2], paths[1]});
    EXPECT_EQ(form.view->files(), paths);
    ASSERT_TRUE(test::waitFor([&] { return form.view->fileRow(2) && form.view->fileRow(2)->height() > 0; }));
    const int oneLine = form.view->fileRow(0)->height();
    for (std::size_t i = 0; i < paths.size(); ++i) {
        QWidget *row = form.view->fileRow(i);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->findChild<QLabel *>()->text().toStdString(), fs::path(paths[i]).filename().string());
        EXPECT_EQ(row->height(), oneLine) << "a long name stays on one line";
    }
    EXPECT_LE(form.view->width(), 700);
    for (QCheckBox *box : {form.view->screenshotBox(), form.view->logsBox()})
        EXPECT_GE(box->width(), box->sizeHint().width()) << "its text is shown whole";
    // Removing the middle row shifts c.jpg up to row 1, and row 2 no longer exists.
    QTest::mouseClick(form.view->fileRow(1)->findChild<QPushButton *>(), Qt::LeftButton);
    EXPECT_EQ(form.view->files(), (std::vector<std::string>{paths[0], paths[2]}));
    EXPECT_EQ(form.view->fileRow(1)->findChild<QLabel *>()->text(), "c.jpg");
    EXPECT_EQ(form.view->fileRow(2), nullptr);
}

TEST(FeedbackForm, TheReportCarriesThePictureTheLogsAndEveryChosenFile) {
    const std::string base = test::loopbackServiceBase();
    ASSERT_FALSE(base.empty());
    test::TempDir dir;
    fs::path logs = dir.file("logs");
    fs::create_directories(logs);
    writeFile(logs / "app.log", "2026-01-01 10:00:00.000 stream rtmp://a.rtmp.example/live2/CHAVE-SECRETA-9\n"
                                "2026-01-01 10:00:01.000 sync pin 4821 aceito\n");
    std::string photo(300 * 1024, '\0');
    for (std::size_t i = 0; i < photo.size(); ++i)
        photo[i] = char(i * 31 % 251);
    writeFile(dir.file("foto.png"), photo);
    std::string clip(3 * 1024 * 1024, '\0');
    for (std::size_t i = 0; i < clip.size(); ++i)
        clip[i] = char(i * 131 % 241);
    writeFile(dir.file("clipe.mp4"), clip);

    FeedbackServices services;
    // shown is set only after the form exists. The capture lambda holds it by reference and runs
    // only when Send is pressed, so it sees the real view.
    FeedbackView *shown = nullptr;
    services.captureMainWindow = [&] { return FeedbackView::picture(shown); };
    services.logs.folder = logs.string();
    services.logs.secrets = [] { return std::vector<std::string>{"CHAVE-SECRETA-9", "4821"}; };
    FeedbackForm form(base, services);
    shown = form.view.get();
    form.view->addFiles({dir.file("foto.png").string(), dir.file("clipe.mp4").string()});
    form.write("Com anexos");
    std::size_t before = test::loopbackServiceRequests().size();
    form.press();
    ASSERT_TRUE(test::waitFor([&] { return form.status() == "Enviado. Obrigado!"; }, 60000))
        << form.status().toStdString();
    ASSERT_TRUE(test::waitFor([&] { return !form.results.empty(); }, 10000));
    EXPECT_EQ(form.results, std::vector<bool>{true});

    // The uploads come in a fixed order: the screenshot, then the logs archive, then the chosen
    // files as they were added.
    auto parts = uploads(requestsSince(before));
    ASSERT_EQ(parts.size(), 4u);
    std::vector<Part> got;
    for (const auto &upload : parts) {
        EXPECT_EQ(upload["path"], "/api/v1/feedback/r1/attachments");
        got.push_back(partOf(upload));
    }
    EXPECT_EQ(got[0].name, "dorv-tela.png");
    EXPECT_EQ(got[0].contentType, "image/png");
    QImage picture = QImage::fromData(QByteArray::fromStdString(got[0].bytes), "PNG");
    EXPECT_FALSE(picture.isNull());
    EXPECT_GT(picture.width(), 100);

    EXPECT_EQ(got[1].name, "dorv-logs.zip");
    EXPECT_EQ(got[1].contentType, "application/zip");
    auto entries = zipEntries(QByteArray::fromStdString(got[1].bytes));
    EXPECT_EQ(entries.size(), 2u);
    EXPECT_TRUE(entries.count("dorv-info.txt"));
    // Both listed secrets are masked inside the log lines, and the rest of each line is kept byte
    // for byte.
    EXPECT_EQ(entries["app.log"], "2026-01-01 10:00:00.000 stream rtmp://a.rtmp.example/live2/••••\n"
                                  "2026-01-01 10:00:01.000 sync pin •••• aceito\n");

    EXPECT_EQ(got[2].name, "foto.png");
    EXPECT_EQ(got[2].contentType, "image/png");
    EXPECT_TRUE(got[2].bytes == photo);
    EXPECT_EQ(got[3].name, "clipe.mp4");
    EXPECT_EQ(got[3].contentType, "video/mp4");
    EXPECT_TRUE(got[3].bytes == clip);

    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].boundary.rfind("dorv-", 0), 0u);
        // Each boundary is "dorv-" plus 36 more characters, and it differs for every part of a
        // report.
        EXPECT_EQ(got[i].boundary.size(), 41u);
        for (std::size_t j = 0; j < i; ++j)
            EXPECT_NE(got[i].boundary, got[j].boundary);
    }
}

// One sending run of the sender alone, with attachments made up by the test.
struct SenderRun {
    // This builds the report directly, bypassing the form. It starts the sender and waits up to
    // 120 s for the end callback, collecting each status text along the way.
    explicit SenderRun(const std::string &message, std::vector<FeedbackAttachment> attachments) {
        FeedbackSender::Report report;
        report.recordUrl = *FeedbackSender::recordUrl(test::loopbackServiceBase());
        report.record.category = "bug";
        report.record.message = message;
        report.attachments = std::move(attachments);
        sender = std::make_unique<FeedbackSender>(
            std::move(report), [this](const QString &text) { statuses.push_back(text.toStdString()); },
            [this](bool sent) { ended.push_back(sent); });
        before = test::loopbackServiceRequests().size();
        sender->start();
        EXPECT_TRUE(test::waitFor([&] { return !ended.empty(); }, 120000));
    }
    std::vector<nlohmann::json> parts() const { return uploads(requestsSince(before)); }
    std::unique_ptr<FeedbackSender> sender;
    std::vector<std::string> statuses;
    std::vector<bool> ended;
    std::size_t before = 0;
};

// The attachment's reader appends size bytes of 'b' and reports success. A reader that returns
// false simulates a file that cannot be read.
FeedbackAttachment made(const std::string &name, std::int64_t size) {
    return {name, FeedbackAttachments::contentType(name), [size](QByteArray &into) {
                into.append(QByteArray(qsizetype(size), 'b'));
                return true;
            }};
}

TEST(FeedbackSenderTest, TheSixtyMegabyteAllowanceCountsOnlyWhatArrived) {
    ASSERT_FALSE(test::loopbackServiceBase().empty());
    FeedbackAttachment gone{"sumiu.png", "image/png", [](QByteArray &) { return false; }};
    // Running total of what arrived: a 2 + b 5 + c 40 = 47 MiB. grande-d.jpg's 10 MiB is sent but
    // fails and is not counted, e.jpg brings the total to 57, and g.jpg would make 67, so it is
    // skipped. gone cannot be read, and f.png brings the total to 59.
    SenderRun run("Sessenta megas", {made("a.png", 2 * MiB), made("b.zip", 5 * MiB), made("c.mp4", 40 * MiB),
                                     made("grande-d.jpg", 10 * MiB), made("e.jpg", 10 * MiB), made("g.jpg", 10 * MiB),
                                     gone, made("f.png", 2 * MiB)});
    EXPECT_EQ(run.ended, std::vector<bool>{true});
    // There is one "sending" status for each of the eight attachments, plus the final summary.
    ASSERT_EQ(run.statuses.size(), 9u);
    EXPECT_EQ(run.statuses[0], "Enviando anexo 1/8: a.png…");
    EXPECT_EQ(run.statuses[6], "Enviando anexo 7/8: sumiu.png…");
    // The refused 10 MB did not use up the allowance: e.jpg still went, g.jpg would pass 60 MB.
    EXPECT_EQ(run.statuses.back(), "Feedback enviado, mas falhou o anexo: grande-d.jpg, g.jpg (limite de 60 MB), "
                                   "sumiu.png");
    std::vector<std::pair<std::string, std::int64_t>> sent;
    for (const auto &upload : run.parts()) {
        Part part = partOf(upload);
        sent.emplace_back(part.name, std::int64_t(part.bytes.size()));
    }
    EXPECT_EQ(sent, (std::vector<std::pair<std::string, std::int64_t>>{{"a.png", 2 * MiB},
                                                                       {"b.zip", 5 * MiB},
                                                                       {"c.mp4", 40 * MiB},
                                                                       {"grande-d.jpg", 10 * MiB},
                                                                       {"e.jpg", 10 * MiB},
                                                                       {"f.png", 2 * MiB}}));
}

// The message carries the id that the loopback service answers with. The id is percent-encoded
// into a single path segment ("%" becomes %25, "/" becomes %2F). An id of ".", ".." or nothing
// cannot name a segment, so the attachment is reported as failed while the record itself counts as
// sent.
TEST(FeedbackSenderTest, TheReportIdIsOnePathSegmentAndANameCannotLeaveItsQuotes) {
    ASSERT_FALSE(test::loopbackServiceBase().empty());
    struct Case {
        std::string id;
        std::optional<std::string> path; // none: the attachment cannot be addressed
    };
    const Case cases[] = {
        {"a/b?c#d e", "/api/v1/feedback/a%2Fb%3Fc%23d%20e/attachments"},
        {"r%2F1", "/api/v1/feedback/r%252F1/attachments"},
        {"..", std::nullopt},
        {".", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &c : cases) {
        SenderRun run("Identificador [id:" + c.id + "]", {made("x\"y\r\nz.png", 10)});
        EXPECT_EQ(run.ended, std::vector<bool>{true}) << c.id;
        auto parts = run.parts();
        if (!c.path) {
            EXPECT_TRUE(parts.empty()) << c.id;
            EXPECT_EQ(run.statuses.back(), "Feedback enviado, mas falhou o anexo: x\"y\r\nz.png") << c.id;
            continue;
        }
        ASSERT_EQ(parts.size(), 1u) << c.id;
        EXPECT_EQ(parts[0]["path"], *c.path);
        Part part = partOf(parts[0]);
        // The quote, CR and LF in the name are percent-encoded, so they cannot end the quoted
        // filename or start a new header line.
        EXPECT_EQ(part.name, "x%22y%0D%0Az.png");
        // There are four newlines: after the boundary, after the disposition, after the type, and
        // the blank line.
        EXPECT_EQ(std::count(part.head.begin(), part.head.end(), '\n'), 4) << part.head;
        EXPECT_EQ(run.statuses.back(), "Enviado. Obrigado!");
    }
}

} // namespace
