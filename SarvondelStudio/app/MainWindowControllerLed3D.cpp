// The main window's side of the LED screens editor: opening it on demand and running the project's undo
// and redo from its window.
#include "DorvCore/model/ShortcutCommands.h"
#include "SarvondelStudio/app/MainWindowController.h"
#include "SarvondelStudio/foundation/ShortcutKeys.h"
#include "SarvondelStudio/led3dview/Led3DEditorModel.h"
#include "SarvondelStudio/led3dview/views/Led3DWindowController.h"
#include "SarvondelStudio/main/MainLed3DEditorHost.h"

#include <QKeyEvent>

namespace dorv {

void MainWindowController::showLed3DEditor() {
    if (!led3DEditor_) {
        auto *editor = new Led3DWindowController(makeLed3DEditorHost(vm), Led3DWindowController::alerts(), this);
        led3DEditor_ = editor;
        QPointer<MainWindowController> self(this);
        QPointer<Led3DWindowController> closing(editor);
        editor->onClose = [self, closing] {
            // The next request makes a new window and model; this one goes once its close has returned.
            if (self && self->led3DEditor_ == closing)
                self->led3DEditor_ = nullptr;
            if (closing)
                closing->deleteLater();
        };
    }
    led3DEditor_->model()->externalChange();
    led3DEditor_->show();
}

Led3DWindowController *MainWindowController::led3DEditor() const {
    return led3DEditor_;
}

bool MainWindowController::runLed3DEditorKey(const QKeyEvent &event) {
    auto chord = Shortcuts::chordOf(event);
    if (!chord)
        return false;
    auto command = ShortcutKeys::shared().map().command(*chord);
    if (!command || (*command != ShortcutCommands::undo && *command != ShortcutCommands::redo))
        return false;
    return run(*command);
}

} // namespace dorv
