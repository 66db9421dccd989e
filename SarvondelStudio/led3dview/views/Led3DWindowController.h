#pragma once
// The LED screens editor window ("Telas de LED em 3D"): a top-level window of its own holding the editor
// view over the model it creates. Closing the window (its close button, "Fechar" or Escape) runs
// `onClose`, after which the owner drops the controller; the next opening makes a new window and model.
// Main thread only.
#include "SarvondelStudio/led3dview/Led3DEditorHost.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

namespace dorv {

class Led3DEditorModel;
class Led3DEditorView;
class Led3DWindowController;

// The editor's top-level window; its close tells the controller.
class Led3DWindow : public QWidget {
    Q_OBJECT
public:
    explicit Led3DWindow(Led3DWindowController *controller);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QPointer<Led3DWindowController> controller_;
};

class Led3DWindowController : public QObject {
    Q_OBJECT
public:
    // `asker` puts the editor's file choice, questions and notices to the operator (`alerts()` for the
    // application's own).
    Led3DWindowController(std::shared_ptr<Led3DEditorHost> host, Led3DEditorAsker asker, QObject *parent = nullptr);
    ~Led3DWindowController() override;

    // The open-file chooser for ".telas3d" and ".json" files and the modal alerts titled "Telas de LED em 3D".
    static Led3DEditorAsker alerts();

    Led3DWindow *window() const { return window_; }
    const std::shared_ptr<Led3DEditorModel> &model() const { return model_; }
    Led3DEditorView *view() const { return view_; }

    // Shows the window in front as the active window.
    void show();
    // After the window closed: runs `onClose` once.
    void windowWillClose();

    // Run once when the window has closed (the owner forgets the controller).
    std::function<void()> onClose;

private:
    std::shared_ptr<Led3DEditorModel> model_;
    Led3DWindow *window_;
    Led3DEditorView *view_;
    bool closed_ = false;
};

} // namespace dorv
