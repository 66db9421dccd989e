#pragma once
// The strip under the toolbar that announces an offered update: the version sentence, a progress bar
// while the package downloads, the install button, the release notes and a dismiss button. It reads and
// writes only the update controller; the main window shows it while an update is offered.
#include <QWidget>

class QProgressBar;

namespace dorv {

class DVButton;
class UpdateController;

class UpdateBanner : public QWidget {
public:
    explicit UpdateBanner(UpdateController &updates, QWidget *parent = nullptr);

    DVButton *installButton() const { return install_; }
    DVButton *notesButton() const { return notes_; }
    DVButton *dismissButton() const { return dismiss_; }
    QProgressBar *progressBar() const { return progress_; }
    QWidget *message() const { return message_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();
    void showNotes();

    UpdateController &updates_;
    QWidget *message_;
    QProgressBar *progress_;
    DVButton *install_;
    DVButton *notes_;
    DVButton *dismiss_;
};

} // namespace dorv
