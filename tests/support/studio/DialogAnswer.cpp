/*
 * A timer on each answerer polls the application's topmost modal widget every 20 ms; because a
 * modal dialog's event loop still runs timers, the answer is given while the code that opened the
 * dialog waits. Every live answerer sits in one shared set, so an answerer can tell whether a
 * dialog it does not want belongs to another before it treats it as a stranger. The message box
 * and chooser answerers are built on this by supplying the wanted, seen and answer functions. The
 * free helpers describe windows and close the modal stack.
 */
#include "studio/DialogAnswer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <gtest/gtest.h>

#include <set>

namespace dorv::test {

namespace {

constexpr int pollMs = 20;
// At the 20 ms poll this is roughly every tenth poll.
constexpr int retryMs = 200; // an answer the dialog did not take is given again after this

// Every answerer that lives, for telling a dialog one of them takes from one none takes.
std::set<const DialogAnswer *> &answerers() {
    // The constructor inserts and the destructor erases, so the set holds only answerers that are
    // alive.
    static std::set<const DialogAnswer *> all;
    return all;
}

} // namespace

DialogAnswer::DialogAnswer(Wanted wanted, Answer seen, Answer answer, Times times, int giveUpMs)
    : wanted_(std::move(wanted)), seen_(std::move(seen)), answer_(std::move(answer)), times_(times),
      giveUpMs_(giveUpMs) {
    answerers().insert(this);
    connect(&timer_, &QTimer::timeout, this, [this] { poll(); });
    timer_.start(pollMs);
}

DialogAnswer::~DialogAnswer() {
    answerers().erase(this);
}

void DialogAnswer::poll() {
    QWidget *top = QApplication::activeModalWidget();
    // QPointer turns null once the dialog is deleted, so a deleted dialog counts as gone, like a
    // hidden one.
    if (current_ && current_->isVisible()) {
        if (currentSince_.elapsed() > giveUpMs_) {
            giveUp(current_, "answered, the dialog stayed open");
        } else if (top == current_ && lastTry_.elapsed() >= retryMs) {
            lastTry_.restart();
            answer_(current_);
        }
        return;
    }
    // A dialog that closed is dropped so that the next one can be taken.
    current_ = nullptr;
    // An answerer that is done returns here, so it no longer flags stranger dialogs.
    if (done_ || !top || !top->isVisible())
        return;
    if (wanted_(top)) {
        // Counts dialogs, not retries.
        ++answered_;
        if (times_ == Times::once)
            done_ = true;
        current_ = top;
        // Both clocks start at the first answer, so the give-up time runs from there.
        currentSince_.start();
        lastTry_.start();
        if (seen_)
            seen_(top);
        answer_(top);
        return;
    }
    // A dialog another answerer answered or takes is theirs; one nobody takes would hold the test for ever.
    for (const DialogAnswer *other : answerers())
        if (other != this && (other->current_ == top || (!other->done_ && other->wanted_(top))))
            return;
    // A new stranger restarts the clock. With the default 30000 ms, the same dialog must stay
    // topmost for more than 30 s before the test fails.
    if (stranger_ != top) {
        stranger_ = top;
        strangerSince_.start();
    } else if (strangerSince_.elapsed() > giveUpMs_) {
        stranger_ = nullptr;
        giveUp(top, "no answer of the test takes this dialog");
    }
}

void DialogAnswer::giveUp(QWidget *dialog, const std::string &why) {
    // Cleared first, so the next poll does not retry a dialog that is being closed.
    current_ = nullptr;
    // The dialog is read while it is still open.
    const std::string what = describeWindow(dialog);
    const std::string closed = closeModalDialogs(dialog);
    // Prints the limit in seconds, so 30000 ms appears as 30.
    ADD_FAILURE() << why << " for " << giveUpMs_ / 1000.0 << " s: " << what << "; closed: " << closed;
}

AlertAnswer::AlertAnswer(QString button, DialogAnswer::Times times)
    : button_(std::move(button)),
      answer_(
          [this](QWidget *widget) {
              // Takes only message boxes that have a button whose text equals `button_` exactly.
              auto *box = qobject_cast<QMessageBox *>(widget);
              if (!box)
                  return false;
              for (QAbstractButton *candidate : box->buttons())
                  if (candidate->text() == button_)
                      return true;
              return false;
          },
          [this](QWidget *widget) {
              auto *box = static_cast<QMessageBox *>(widget);
              // This runs once per dialog, so there is one entry for each box; only the first box
              // fills the other fields.
              questions.push_back(box->informativeText().isEmpty() ? box->text() : box->informativeText());
              if (shown)
                  return;
              shown = true;
              informative = box->informativeText().toStdString();
              for (QAbstractButton *b : box->buttons())
                  buttons.push_back(b->text().toStdString());
          },
          [this](QWidget *widget) {
              // Clicks the first button whose text matches; if none matches, nothing is clicked
              // and the retry comes later.
              for (QAbstractButton *candidate : static_cast<QMessageBox *>(widget)->buttons())
                  if (candidate->text() == button_) {
                      candidate->click();
                      return;
                  }
          },
          times) {}

ChooserAnswer::ChooserAnswer(std::function<void(QFileDialog *)> act)
    : act_(std::move(act)), answer_([](QWidget *widget) { return qobject_cast<QFileDialog *>(widget) != nullptr; },
                                    [this](QWidget *) { shown = true; },
                                    [this](QWidget *widget) { act_(static_cast<QFileDialog *>(widget)); }) {
    // Set when the answerer is made, before the chooser opens, so the chooser is the toolkit's own
    // and has the fields the helpers search for.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
}

void chooseInChooser(QFileDialog *chooser, const QString &folder, const QString &name) {
    // The folder is set before the name is typed.
    chooser->setDirectory(folder);
    auto *field = chooser->findChild<QLineEdit *>("fileNameEdit");
    if (!field) {
        ADD_FAILURE() << "the chooser has no name field";
        return;
    }
    field->setText(name);
}

std::string describeWindow(const QWidget *window) {
    if (!window)
        return "(none)";
    std::string text = window->metaObject()->className();
    text += " \"" + window->windowTitle().toStdString() + "\"";
    if (auto *box = qobject_cast<const QMessageBox *>(window)) {
        text += " saying \"" + box->text().toStdString() + "\"";
        if (!box->informativeText().isEmpty())
            text += " / \"" + box->informativeText().toStdString() + "\"";
        text += " with buttons";
        for (QAbstractButton *b : box->buttons())
            text += " [" + b->text().toStdString() + "]";
    } else if (auto *chooser = qobject_cast<const QFileDialog *>(window)) {
        text += " in " + chooser->directory().absolutePath().toStdString();
        if (auto *field = chooser->findChild<QLineEdit *>("fileNameEdit"))
            text += ", name field \"" + field->text().toStdString() + "\"";
    }
    return text;
}

std::string closeModalDialogs(QWidget *last) {
    std::string closed;
    // At most 50 windows are closed.
    for (int guard = 0; guard < 50; ++guard) {
        QWidget *top = QApplication::activeModalWidget();
        if (!top)
            break;
        closed += (closed.empty() ? "" : "; ") + describeWindow(top);
        // Rejecting a dialog ends its modal loop; any other modal widget is only hidden.
        if (auto *dialog = qobject_cast<QDialog *>(top))
            dialog->done(QDialog::Rejected); // ends its loop
        else
            top->hide();
        // With a null `last` this never matches, so the loop runs until no modal widget is left.
        if (top == last)
            break;
    }
    return closed;
}

} // namespace dorv::test
