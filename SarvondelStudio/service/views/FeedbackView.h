#pragma once
// The feedback form: the type of report, the message and an optional contact, posted as one record to
// the maker's service. Its one status line shows refusals, progress and the result; it closes itself
// (through `onDone(true)`) only after the service took the report. Main thread only.
#include <QWidget>

#include <functional>
#include <string>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace dorv {

class FeedbackView : public QWidget {
public:
    // `serviceBase`: the https address of the maker's service. `onDone(false)` on cancel, `onDone(true)`
    // a moment after the report was sent.
    FeedbackView(std::string serviceBase, std::function<void(bool)> onDone, QWidget *parent = nullptr);

    QComboBox *typePicker() const { return type_; }
    QPlainTextEdit *messageEditor() const { return message_; }
    QLineEdit *contactField() const { return contact_; }
    QLabel *statusLine() const { return status_; }
    QPushButton *cancelButton() const { return cancel_; }
    QPushButton *sendButton() const { return send_; }
    bool busy() const { return busy_; }

    void send();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void setStatus(const QString &text);
    void setBusy(bool on);

    std::string base_;
    std::function<void(bool)> onDone_;
    QComboBox *type_;
    QPlainTextEdit *message_;
    QLineEdit *contact_;
    QLabel *status_;
    QPushButton *cancel_;
    QPushButton *send_;
    bool busy_ = false;
};

} // namespace dorv
