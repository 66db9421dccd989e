#pragma once
// Answering the modal dialogs a test raises. A modal dialog runs its own event loop until it closes, so
// the test's code after the call that opened it only runs once it is answered: from a timer, which runs
// inside that loop.
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class QFileDialog;

namespace dorv::test {

// Watches the application's modal dialog and answers the ones `wanted` takes with `answer`, from
// construction until destruction. An answer that leaves the dialog open (a chooser that has not read its
// folder yet takes no file) is given again, while the dialog is the topmost one, until the dialog is
// gone. A dialog still open `giveUpMs` after its first answer fails the test, naming the dialog, and
// is closed with every dialog above it, so the test carries on instead of waiting in a modal loop forever.
// The same holds for a modal dialog that no answerer takes: it stays up that long, then fails and closes.
class DialogAnswer : public QObject {
public:
    using Wanted = std::function<bool(QWidget *)>;
    using Answer = std::function<void(QWidget *)>;
    enum class Times { once, every };

    // `seen` runs once per dialog, before its first answer (what the dialog showed then).
    DialogAnswer(Wanted wanted, Answer seen, Answer answer, Times times = Times::once, int giveUpMs = 30000);
    ~DialogAnswer() override;

    // How many dialogs were answered.
    int answered() const { return answered_; }

private:
    void poll();
    void giveUp(QWidget *dialog, const std::string &why);

    Wanted wanted_;
    Answer seen_;
    Answer answer_;
    Times times_;
    int giveUpMs_;
    int answered_ = 0;
    QPointer<QWidget> current_; // answered, not yet closed
    QElapsedTimer currentSince_;
    QElapsedTimer lastTry_;
    QPointer<QWidget> stranger_; // topmost, taken by no answerer
    QElapsedTimer strangerSince_;
    bool done_ = false;
    QTimer timer_;
};

// Answers the next modal message box that has a button titled `button` by clicking it, remembering
// what the box said; `every` answers each such box until destroyed.
class AlertAnswer {
public:
    explicit AlertAnswer(QString button, DialogAnswer::Times times = DialogAnswer::Times::once);
    bool shown = false;
    std::string informative;          // of the first box
    std::vector<std::string> buttons; // of the first box
    QStringList questions;            // of every box: the informative text, else the text
    int answered() const { return answer_.answered(); }

private:
    QString button_;
    DialogAnswer answer_;
};

// Runs `act` on the next file chooser once it is up, and again while it stays up. Choosers are the
// toolkit's own (not the desktop's), so that a test can reach their fields.
class ChooserAnswer {
public:
    explicit ChooserAnswer(std::function<void(QFileDialog *)> act);
    bool shown = false;

private:
    std::function<void(QFileDialog *)> act_;
    DialogAnswer answer_;
};

// Chooses `path` in a file chooser as the operator would: its folder, then its name typed into the name
// field. (`QFileDialog::selectFile` leaves the field alone once the field has the focus, which depends on
// how fast the window came up.)
void chooseInChooser(QFileDialog *chooser, const QString &folder, const QString &name);

// What a window shows, for a failure message: its class, title and main text.
std::string describeWindow(const QWidget *window);

// Closes the modal dialogs from the topmost down to `last` (all of them when null), rejecting them.
// Returns what they were.
std::string closeModalDialogs(QWidget *last = nullptr);

} // namespace dorv::test
