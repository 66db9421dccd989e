#pragma once
// The application's delegate: the start-up sequence (folders, settings, shortcuts, sleep inhibitor,
// crash log, menu bar, splash, GPU context, controller, main window, then recovery, a project handed
// over at launch or the start screen), the menu actions, the files handed over by the system (command
// line, a second start) and the answer to a request to terminate. Main thread only.
#include "SarvondelStudio/foundation/AppSettings.h"
#include "SarvondelStudio/render/StudioServices.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <memory>

class QAction;
#include <QMenuBar>

namespace dorv {

class MainViewModel;
class MainWindowController;
class OpenForwarding;
class SplashWindow;
class TerminationSignals;

class AppDelegate : public QObject {
    Q_OBJECT
public:
    // `services` are handed to the controller the start-up makes.
    explicit AppDelegate(StudioServices services = {});
    ~AppDelegate() override;

    static AppDelegate *shared();

    AppSettings settings;
    // The paths of each hand-over, in the order they came, kept until the window takes them: while it is
    // made and while the start-up decides what it shows first.
    QList<QStringList> pendingOpen;
    bool terminating = false;

    MainViewModel *vm() const { return vm_.get(); }
    MainWindowController *main() const { return main_.get(); }
    QMenuBar *menuBar() const { return menuBar_; }
    SplashWindow *splash() const { return splash_.get(); }

    // The start-up sequence; `files` are the paths handed over at launch. What other starts hand over
    // meanwhile is taken once the window shows what the start-up chose, as the open window takes it.
    void start(const QStringList &files);

    // Paths handed over by the system or a second start, one hand-over a call. The window takes them in
    // the order they came: a project is opened after the save question, media become inputs; a locked
    // slave takes nothing and says why.
    void openFiles(const QStringList &paths);
    // A request to end the program (Quit, a signal, logout): true when it may end at once.
    bool applicationShouldTerminate();

    // A menu action by name; does nothing when the item is not enabled now.
    void perform(const QString &selector, QAction *action);
    // Enables, retitles and hides the items for the current state.
    void validateMenu();

private:
    bool validate(QAction *action);
    void installMenu();
    // The recovery offer, the launch's own project or the start screen.
    void showFirst(const QStringList &files);
    // Hands the kept paths to the window, one hand-over after the other.
    void openPending();
    void openNow(const QStringList &paths);

    StudioServices services_;
    std::unique_ptr<MainViewModel> vm_;
    std::unique_ptr<MainWindowController> main_;
    std::unique_ptr<SplashWindow> splash_;
    QPointer<QMenuBar> menuBar_;
    std::unique_ptr<TerminationSignals> signals_;
    std::unique_ptr<OpenForwarding> forwarding_;
    bool takesFiles_ = false; // the start-up has shown what it chose first
    bool opening_ = false;    // a hand-over is being opened (a question may be up)
};

} // namespace dorv
