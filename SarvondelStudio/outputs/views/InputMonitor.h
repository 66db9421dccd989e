#pragma once
// The input monitor: one input of the show composed on its own, in an ordinary resizable window, with
// its name and deck tally in a header bar. Opened from an input's menu; Esc or the close button closes
// it, and the next request builds a fresh one.
#include "DorvCore/util/UnfairLock.h"
#include "SarvondelStudio/foundation/Observable.h"
#include "SarvondelStudio/foundation/UiClock.h"
#include "SarvondelStudio/render/LayerInput.h"

#include <QObject>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;

namespace dorv {

class CompositeRenderer;
class FramePresenter;
class FrameView;
class MediaItemViewModel;
class ProgramCompositor;

// The header bar's text.
struct MonitorTitleModel {
    Observable<std::string> title{std::string()};
};

// The window's content: the header bar over the picture. A double click on the picture toggles full
// screen.
class InputMonitorView : public QWidget {
    Q_OBJECT
public:
    InputMonitorView(MonitorTitleModel &model, std::shared_ptr<FramePresenter> presenter,
                     std::function<void()> toggleFullScreen, QWidget *parent = nullptr);

    QLabel *titleLabel() const { return title_; }
    FrameView *frameView() const { return frame_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLabel *title_;
    FrameView *frame_;
    std::function<void()> toggleFullScreen_;
};

class InputMonitorController;

// The monitor's top-level window: Esc closes it, closing ends the monitor.
class InputMonitorWindow : public QWidget {
    Q_OBJECT
public:
    explicit InputMonitorWindow(InputMonitorController &controller);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    InputMonitorController &controller_;
};

class InputMonitorController : public QObject {
    Q_OBJECT
public:
    InputMonitorController();
    // Stops the compositor and the clock hook; the window goes with the controller.
    ~InputMonitorController() override;

    // Watches `item` (another call switches the same window to another input) and brings the window
    // to the front.
    void show(const std::shared_ptr<MediaItemViewModel> &item);
    // Refreshes the header, the window title and the watched renderer from the input. Runs on every
    // tick of the UI clock, so a tally change or a new runtime of the input shows while the window is
    // open.
    void updateTitle();
    // The window is closing: the compositor stops, the presenter lets go, and `onClose` runs.
    void windowWillClose();

    InputMonitorWindow *window() const { return window_.get(); }
    InputMonitorView *view() const { return view_; }
    const MonitorTitleModel &model() const { return model_; }
    const std::shared_ptr<ProgramCompositor> &compositor() const { return compositor_; }
    // The renderer being composed now; any thread.
    std::shared_ptr<CompositeRenderer> current() const { return current_->wrapped(); }

    // Set by the owner: drop this controller (later than the call, e.g. with deleteLater).
    std::function<void()> onClose;

    // The picture of `renderer`: its layers that show something, each at its canvas geometry. Nothing
    // without a renderer.
    static void pictureLayers(const CompositeRenderer *renderer, std::vector<LayerInput> &layers);

private:
    void toggleFullScreen();

    std::unique_ptr<InputMonitorWindow> window_;
    InputMonitorView *view_ = nullptr;
    std::shared_ptr<ProgramCompositor> compositor_;
    std::shared_ptr<FramePresenter> presenter_;
    // Shared with the compositor's source, which may run once more after this controller is gone.
    std::shared_ptr<Locked<std::shared_ptr<CompositeRenderer>>> current_;
    std::weak_ptr<MediaItemViewModel> item_;
    MonitorTitleModel model_;
    std::optional<UiClock::Token> clockToken_;
    bool closed_ = false;
};

} // namespace dorv
