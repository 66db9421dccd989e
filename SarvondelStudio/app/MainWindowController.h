#pragma once
// The main window and what hangs off it for the life of the process: the sheet router, the panel
// layout, the main view, the window title kept in step with the project, the window and panel layout
// moved between the window, the application settings and the project, the keyboard monitor that runs
// shortcut commands, and the one quit sequence. Main thread only.
#include "DorvCore/model/LayoutState.h"
#include "SarvondelStudio/app/PanelLayout.h"
#include "SarvondelStudio/app/UIRouter.h"
#include "SarvondelStudio/foundation/Signal.h"

#include <QMainWindow>
#include <QObject>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

class QKeyEvent;
class QMoveEvent;
class QResizeEvent;
class QMenuBar;

namespace dorv {

class AdvancedOutputWindowController;
class AuxOutputController;
class AuxOutputViewModel;
class InputMonitorController;
class Led3DWindowController;
class LedOutputController;
class MediaItemViewModel;
struct OutputScreenId;
class MainView;
class MainViewModel;
class MainWindowController;

// The window; its close button enters the quit sequence.
class MainWindow : public QMainWindow {
public:
    explicit MainWindow(MainWindowController *controller);

protected:
    void closeEvent(QCloseEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QPointer<MainWindowController> controller_;
};

class MainWindowController : public QObject {
    Q_OBJECT
public:
    // `terminate` ends the application once the quit sequence is through (the delegate's part: its
    // terminating flag, the child processes, the event loop).
    MainWindowController(MainViewModel &vm, std::function<void()> terminate, QObject *parent = nullptr);
    ~MainWindowController() override;

    MainViewModel &vm;
    UIRouter router;
    PanelLayout layout;

    MainWindow *window() const { return window_; }
    MainView *view() const { return view_; }
    LedOutputController *ledOutput() const { return led_.get(); }
    // Aux output panels: one controller per aux output of the controller, keyed by the output.
    AuxOutputController *auxOutput(const AuxOutputViewModel *aux) const;
    void syncAuxControllers();

    // Shows the window, maximised when the settings say so, over its restored normal size.
    void show();
    // Whether the window fills its screen's available area within 4 px each way.
    bool isMaximized() const;
    // Once the window manager has framed the shown window, and again each time it leaves the maximised
    // state: shrinks and moves it so that the frame fits in the screen's available area. The size restored
    // before the frame was known left no room for it.
    void fitFrameToScreen();
    // Told by the window when it enters or leaves the maximised state.
    void windowStateChanged(Qt::WindowStates old);
    LayoutState captureLayout() const;
    void applyLayout(const LayoutState &state);
    // Whether Undo and Redo of the menu may act on the project: main window active, no sheet.
    bool canStepHistory() const;

    // Keyboard commands: the chord of a key press run as a command; true when consumed.
    bool handleKey(QKeyEvent *event);
    // Runs a command of the shortcut catalogue through the controller's table; true when recognised and
    // carried out (or refused with a message).
    bool run(const std::string &command);
    // Whether the open project runs in the clip-grid mode.
    bool gridRunning() const;

    // The one quit sequence (menu, window close, signals, logout, update install).
    void quit(bool force);
    // The window's close button: lets the close through only once the quit sequence closes it itself.
    bool windowShouldClose();

    // Input monitor: one window, made on first use and dropped when it closes.
    void showInputMonitor(const std::shared_ptr<MediaItemViewModel> &item);
    InputMonitorController *inputMonitor() const;

    // Advanced output editor (MainWindowControllerAdvancedOutput.cpp): made on the first request and kept
    // while its window is open; its window hands shortcut commands over through runFromEditor.
    void showAdvancedOutput(const std::optional<OutputScreenId> &screen);
    bool runFromEditor(const std::string &command);
    AdvancedOutputWindowController *advancedOutput() const;

    // LED screens editor (MainWindowControllerLed3D.cpp): made on the first request and dropped when its
    // window closes; every request reloads it when the project's screens changed and brings it forward.
    void showLed3DEditor();
    Led3DWindowController *led3DEditor() const;
    // A key press in the editor window: Undo and Redo of the shortcut table run on the project (typing in
    // a field included, as the editor stores every keystroke); true when consumed.
    bool runLed3DEditorKey(const QKeyEvent &event);

    bool closing() const { return closing_; }
    bool keyMonitorInstalled() const { return keyMonitor_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The quit sequence after the sync question: the other questions, then closing.
    void finishQuit(bool force);
    void trackTitle();
    // Adds the shortcut commands that open the window's sheets and panels to the controller's table.
    void installCommands();
    void installKeyMonitor();
    void removeKeyMonitor();
    bool monitorTakes(QKeyEvent *event) const;

    std::function<void()> terminate_;
    SignalToken encodingSettingsToken_;
    std::unique_ptr<LedOutputController> led_;
    std::map<const AuxOutputViewModel *, std::unique_ptr<AuxOutputController>> auxControllers_;
    SignalToken auxOutputsToken_;
    SignalToken identifyToken_;
    MainWindow *window_;
    MainView *view_;
    bool closing_ = false;
    bool frameFitted_ = false;
    bool unMaximised_ = false; // just out of the maximised state: the frame Qt tells may be the maximised one
    QSize maximisedSize_;      // the window's own size when it was last seen maximised
    bool askingQuit_ = false;  // the linked master's quit question is open
    bool allowClose_ = false;
    bool keyMonitor_ = false;
    bool titleQueued_ = false;
    // Input monitor
    QPointer<InputMonitorController> inputMonitor_;
    QPointer<AdvancedOutputWindowController> advancedOutput_; // the advanced output editor, when open
    QPointer<Led3DWindowController> led3DEditor_;             // the LED screens editor, when open
};

// Whether a widget edits text (a key typed there belongs to it).
bool isTextWidget(const QWidget *widget);

} // namespace dorv
