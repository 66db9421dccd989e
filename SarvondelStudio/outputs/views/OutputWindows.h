#pragma once
// The windows that put outputs on screens: the borderless, black, full-screen panel that draws an
// output's picture, and the controllers that keep the LED output's panel and each aux output's on its
// chosen monitor in step with the controller's signals. Main thread only.
#include "DorvCore/model/ScreenLayout.h"
#include "SarvondelStudio/foundation/MonitorService.h"
#include "SarvondelStudio/foundation/Signal.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QKeyEvent;

namespace dorv {

class AuxOutputViewModel;
class FramePresenter;
class FrameView;
class OutputsController;
class ScreenTestCard;

// A frameless top-level window filled by one frame view: black, no shadow, no mouse pointer over it. It
// is not activated when shown on another screen than the active window's; over the active window's screen
// it takes the keyboard, and it takes focus when clicked, so Esc typed there reaches `onKey`.
class OutputPanel : public QWidget {
public:
    OutputPanel(std::shared_ptr<FramePresenter> presenter, const QString &title);

    // Returns true when it handled the key; otherwise the key goes on to the normal handling.
    std::function<bool(QKeyEvent *)> onKey;

    // Hands another picture to the frame view, drawn from scratch.
    void setPresenter(std::shared_ptr<FramePresenter> presenter);
    FrameView *frameView() const { return frameView_; }

    // Puts the panel over the whole of that monitor (the recorded frame when its screen is gone) at the
    // normal level or above other windows.
    void place(const MonitorInfo &monitor, bool topmost);
    // Shows the panel without activating the application; the window manager raises it.
    // Shows and raises the panel; over the active window's screen it also becomes the active window.
    void orderFront();
    // Hides the panel; the window it took the keyboard from gets it back.
    void orderOut();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void setTopmost(bool topmost);
    FrameView *frameView_;
    QPointer<QWidget> keyboardFrom_; // the window the panel took the keyboard from, given it back on hiding
};

// Refreshes of a frame view shared by the controllers.
namespace OutputPanelRefresh {
void screenLayout(FrameView &view, const std::optional<ScreenLayout> &layout);
// A different card object (or a change between a card and none) restarts the card's time and redraws;
// the same object again changes nothing.
void testCard(FrameView &view, const std::shared_ptr<ScreenTestCard> &card);
} // namespace OutputPanelRefresh

// The LED output's panel: the program picture, through the LED screen layout, on the LED monitor.
class LedOutputController {
public:
    // `isToggleOutputKey` tells whether a key press is the one bound to switching the LED output; the
    // panel then switches the output off as it does for Esc.
    LedOutputController(OutputsController &outputs, std::function<bool(QKeyEvent *)> isToggleOutputKey = {});
    ~LedOutputController();
    LedOutputController(const LedOutputController &) = delete;
    LedOutputController &operator=(const LedOutputController &) = delete;

    OutputPanel &panel() { return *panel_; }
    void reposition();
    void show();

private:
    bool handleKey(QKeyEvent *event);
    void placeOnMonitor();

    OutputsController &outputs_;
    std::function<bool(QKeyEvent *)> isToggleOutputKey_;
    std::unique_ptr<OutputPanel> panel_;
    std::vector<SignalToken> tokens_;
};

// The panel of one aux output: its picture on its monitor while it is on and not sent over NDI. The
// output's view model and the outputs controller must outlive it.
class AuxOutputController {
public:
    AuxOutputController(OutputsController &outputs, std::shared_ptr<AuxOutputViewModel> aux);
    // Cancels its subscriptions, so no handler outlives it, and orders the panel out.
    ~AuxOutputController();
    AuxOutputController(const AuxOutputController &) = delete;
    AuxOutputController &operator=(const AuxOutputController &) = delete;

    OutputPanel &panel() { return *panel_; }
    const std::shared_ptr<AuxOutputViewModel> &aux() const { return aux_; }
    void reposition();
    void show();

private:
    bool handleKey(QKeyEvent *event);
    void placeOnMonitor();

    OutputsController &outputs_;
    std::shared_ptr<AuxOutputViewModel> aux_;
    std::unique_ptr<OutputPanel> panel_;
    std::vector<SignalToken> tokens_;
};

// The card that tells which physical screen is which monitor: the monitor's number and name, 400 x 300,
// centred on that monitor above everything else, for three seconds.
class IdentifyWindow : public QWidget {
public:
    explicit IdentifyWindow(const MonitorInfo &monitor);
    // Shows the card on that monitor; it goes by itself after `lifetimeMs`.
    static void show(const MonitorInfo &monitor, int lifetimeMs = 3000);
    // The cards on screen now.
    static const std::vector<IdentifyWindow *> &open();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString number_;
    QString name_;
};

// The monitor an output goes to: the one named (letter case ignored), else the first that is not the
// primary one, else the first.
std::optional<MonitorInfo> outputMonitor(const std::optional<std::string> &name);

} // namespace dorv
