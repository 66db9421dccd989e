#pragma once
// What a slave's operator sees over the main window: the window dimmed, and a card that says whom this
// computer mirrors, how the link is doing, whether it records along, and the few actions a slave may
// take. A click on the dimmed area changes nothing but the status line. The main window lays it over
// its toolbar, banners and content (the status bar stays uncovered) while this computer is a slave.
// Main thread only.
#include <QWidget>

#include <functional>

class QLabel;
class QProgressBar;
class QVBoxLayout;

namespace dorv {

class DVButton;
class MainViewModel;
class SyncViewModel;

class SlaveOverlayView : public QWidget {
    Q_OBJECT // so that findChild<SlaveOverlayView *> finds this view and no other widget

        public :
        // What the overlay opens in the main window: the conflicts sheet, and the advanced output of this
        // computer without a screen chosen.
        struct Hooks {
        std::function<void()> openConflicts;
        std::function<void()> showOutputs;
    };

    SlaveOverlayView(MainViewModel &vm, Hooks hooks, QWidget *parent = nullptr);

    QWidget *card() const { return card_; }
    QLabel *stateLabel() const { return state_; }
    // Reads the link, the copy and the recording again.
    void refresh();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();

    MainViewModel &vm_;
    SyncViewModel &sync_;
    Hooks hooks_;
    QWidget *card_;
    QLabel *name_;
    QLabel *address_;
    QLabel *state_;
    QWidget *copyRow_;
    QProgressBar *copyBar_;
    QLabel *copyText_;
    QLabel *takeOverHint_;
    QLabel *missing_;
    QLabel *record_;
    QLabel *message_;
    DVButton *takeOver_;
    DVButton *takeStream_;
    DVButton *conflicts_;
};

} // namespace dorv
