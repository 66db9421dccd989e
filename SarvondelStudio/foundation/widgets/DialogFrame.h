#pragma once
// The chrome of the in-window dialogs: DialogFrame (dark padded frame with an optional heading),
// DialogButtons (error text, Cancel on Esc, highlighted OK on Return) and InputDialogView, the one-line
// text prompt built from both. Main thread only.
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace dorv {

// 18 px padding around an optional 15 px semibold heading and the content (10 px apart), on the theme
// background with the theme text colour; fixed width and height only when given.
class DialogFrame : public QWidget {
public:
    DialogFrame(std::optional<int> width, std::optional<int> height, const std::optional<QString> &title,
                QWidget *content, QWidget *parent = nullptr);

    // Puts `content` under the heading with all the height the frame has, for a content that grows with it
    // (a list, a scroll area); the stretch that keeps other contents at the top goes.
    void setFillingContent(QWidget *content);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// One row: the error text at the far left (only when not empty, wrapping as needed), then Cancel and
// OK at the far right. Esc runs cancel and Return runs ok anywhere in the window.
class DialogButtons : public QWidget {
public:
    DialogButtons(const QString &error, const QString &cancelTitle, const QString &okTitle, int okWidth,
                  std::function<void()> cancel, std::function<void()> ok, QWidget *parent = nullptr);

    void setError(const QString &error);
    QLabel *errorLabel() const { return error_; }
    QPushButton *cancelButton() const { return cancelButton_; }
    QPushButton *okButton() const { return okButton_; }

private:
    QLabel *error_;
    QPushButton *cancelButton_;
    QPushButton *okButton_;
};

// The single-line text prompt, 460 px wide. OK (button or Return) reports the text trimmed of blanks and
// tabs, but refuses an empty or blank text silently unless `allowEmpty`; Cancel (button or Esc) reports
// nothing. The view never closes itself: whoever shows it closes it from onResult.
class InputDialogView : public DialogFrame {
public:
    InputDialogView(const QString &title, const QString &prompt, const QString &initial, bool allowEmpty,
                    std::function<void(std::optional<QString>)> onResult, QWidget *parent = nullptr);

    QLineEdit *field() const { return field_; }
    DialogButtons *buttons() const { return buttons_; }
    void ok();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QString initial_;
    bool allowEmpty_;
    std::function<void(std::optional<QString>)> onResult_;
    QLineEdit *field_ = nullptr;
    DialogButtons *buttons_ = nullptr;
};

// Trims blanks and tabs (not line breaks) from both ends.
QString trimBlanks(const QString &text);

} // namespace dorv
