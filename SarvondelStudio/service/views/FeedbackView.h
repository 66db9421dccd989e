#pragma once
// The feedback form: the type of report, the message, an optional contact and the attachments (files
// the operator picks, a picture of the main window, the recent logs), posted to the maker's service.
// Its one status line shows refusals, progress and the result; it closes itself (through
// `onDone(true)`) only after the service took the report. Main thread only.
#include "SarvondelStudio/service/FeedbackAttachments.h"

#include <QByteArray>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace dorv {

class FeedbackSender;

// What the form needs from the program around it.
struct FeedbackServices {
    std::string serviceBase; // the https address of the maker's service
    // The PNG of the main window as it is now, or nothing; called when "Enviar" is pressed.
    std::function<std::optional<QByteArray>()> captureMainWindow;
    FeedbackAttachments::LogSource logs;
};

class FeedbackView : public QWidget {
public:
    // `onDone(false)` on cancel, `onDone(true)` a moment after the report was sent.
    FeedbackView(FeedbackServices services, std::function<void(bool)> onDone, QWidget *parent = nullptr);
    ~FeedbackView() override;

    QComboBox *typePicker() const { return type_; }
    QPlainTextEdit *messageEditor() const { return message_; }
    QLineEdit *contactField() const { return contact_; }
    QCheckBox *screenshotBox() const { return screenshot_; }
    QCheckBox *logsBox() const { return logs_; }
    QLabel *statusLine() const { return status_; }
    QPushButton *cancelButton() const { return cancel_; }
    QPushButton *sendButton() const { return send_; }
    // The row of each attached file, in list order: its name label and its remove button.
    QWidget *fileRow(std::size_t index) const;
    const std::vector<std::string> &files() const { return files_; }
    bool busy() const { return busy_; }
    const FeedbackServices &services() const { return services_; }

    // The "＋ Imagem ou vídeo…" button: asks for files, then adds them as addFiles does.
    void attach();
    // Adds chosen paths within their size limits, once each; a refusal shows in the status line.
    void addFiles(const std::vector<std::string> &chosen);
    void removeFile(const std::string &path);
    void send();

    // The PNG of what the widget shows now, or nothing (no widget, nothing drawn, no encoding).
    static std::optional<QByteArray> picture(QWidget *widget);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void setStatus(const QString &text);
    void setBusy(bool on);
    void rebuildFileRows();

    FeedbackServices services_;
    std::function<void(bool)> onDone_;
    std::vector<std::string> files_;
    QComboBox *type_;
    QPlainTextEdit *message_;
    QLineEdit *contact_;
    QCheckBox *screenshot_;
    QCheckBox *logs_;
    QWidget *fileRows_;
    QVBoxLayout *fileRowsLayout_;
    QLabel *status_;
    QPushButton *cancel_;
    QPushButton *send_;
    FeedbackSender *sender_ = nullptr;
    bool busy_ = false;
};

} // namespace dorv
