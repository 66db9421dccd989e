#pragma once
// The "Saída avançada" window: creates the editor's model for a host, shows the editor in a window of its
// own, brings it forward on request, decides which key presses inside it belong to the main window's
// shortcuts, and ties the model's life to the window's: closing asks before unapplied edits are lost
// (unless closing quietly at quit) and then disposes of the model. Main thread only.
#include "SarvondelStudio/advancedoutput/AdvancedOutputAsker.h"
#include "SarvondelStudio/outputs/OutputScreenId.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QKeyEvent;

namespace dorv {

class AdvancedOutputHost;
class AdvancedOutputModel;
class AdvancedOutputView;
class AdvancedOutputWindowController;

// The editor's top-level window; its close button goes through the controller.
class AdvancedOutputWindow : public QWidget {
    Q_OBJECT
public:
    explicit AdvancedOutputWindow(AdvancedOutputWindowController *controller);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QPointer<AdvancedOutputWindowController> controller_;
};

class AdvancedOutputWindowController : public QObject {
    Q_OBJECT
public:
    // Runs a shortcut command in the main window; true when the key press was consumed.
    using Run = std::function<bool(const std::string &command)>;
    // The shortcut command bound to a key press, if any.
    using CommandOf = std::function<std::optional<std::string>(const QKeyEvent &event)>;

    // `asker` puts the editor's "Sim"/"Não" questions to the operator.
    AdvancedOutputWindowController(std::weak_ptr<AdvancedOutputHost> host, AdvancedOutputAsker asker, Run run,
                                   CommandOf commandOf, QObject *parent = nullptr);
    ~AdvancedOutputWindowController() override;

    AdvancedOutputWindow *window() const { return window_; }
    const std::shared_ptr<AdvancedOutputModel> &model() const { return model_; }
    AdvancedOutputView *view() const { return view_; }

    // Selects the screen with that id when the editor has it, then brings the window forward.
    void show(const std::optional<OutputScreenId> &screen);
    // The shortcut command a key press in the editor window hands to the main window, or none: typing in
    // fields and the stage's own keys stay in the editor.
    std::optional<std::string> forwardedCommand(const QKeyEvent &event, const QWidget *focus) const;
    // Runs the forwarded command of a key press; true when it was consumed.
    bool routeKey(const QKeyEvent &event);

    // Run once the window has closed (the owner forgets the controller).
    std::function<void()> onClose;
    // When set, the window closes without asking.
    bool quiet = false;

    // The close decision of the window: true to let it close.
    bool windowShouldClose();
    // After the window closed: the model is disposed of, then `onClose` runs.
    void windowWillClose();

private:
    std::shared_ptr<AdvancedOutputModel> model_;
    Run run_;
    CommandOf commandOf_;
    AdvancedOutputWindow *window_;
    AdvancedOutputView *view_;
    bool closed_ = false;
};

} // namespace dorv
