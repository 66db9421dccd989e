// The main window's side of the advanced output editor: opening it on demand and running the shortcut
// commands its window hands over.
#include "DorvCore/model/ShortcutCommands.h"
#include "SarvondelStudio/advancedoutput/AdvancedOutputAsker.h"
#include "SarvondelStudio/advancedoutput/views/AdvancedOutputWindowController.h"
#include "SarvondelStudio/app/MainWindowController.h"
#include "SarvondelStudio/foundation/ShortcutKeys.h"
#include "SarvondelStudio/main/MainAdvancedOutputHost.h"
#include "SarvondelStudio/main/MainViewModel.h"
#include "SarvondelStudio/main/OperatorCommands.h"
#include "SarvondelStudio/outputs/OutputsController.h"

#include <QKeyEvent>

namespace dorv {

void MainWindowController::showAdvancedOutput(const std::optional<OutputScreenId> &screen) {
    if (advancedOutput_) {
        advancedOutput_->show(screen);
        return;
    }
    QPointer<MainWindowController> self(this);
    auto *editor = new AdvancedOutputWindowController(
        vm.outputs().advancedOutputHost(), advancedOutputAsker(),
        [self](const std::string &command) { return self && self->runFromEditor(command); },
        [](const QKeyEvent &event) -> std::optional<std::string> {
            auto chord = Shortcuts::chordOf(event);
            if (!chord)
                return std::nullopt;
            return ShortcutKeys::shared().map().command(*chord);
        },
        this);
    advancedOutput_ = editor;
    QPointer<AdvancedOutputWindowController> closing(editor);
    editor->onClose = [self, closing] {
        // The next request makes a new window and a new model; this one goes once its close has returned.
        if (self && self->advancedOutput_ == closing)
            self->advancedOutput_ = nullptr;
        if (closing)
            closing->deleteLater();
    };
    // A first opening without a screen shows the LED screen.
    editor->show(screen ? screen : std::optional<OutputScreenId>(OutputScreenId{true, std::nullopt}));
}

AdvancedOutputWindowController *MainWindowController::advancedOutput() const {
    return advancedOutput_;
}

bool MainWindowController::runFromEditor(const std::string &command) {
    // The editor keeps its own undo for its screens (a slave refuses them in the table like the rest).
    if ((command == ShortcutCommands::undo || command == ShortcutCommands::redo) && vm.commands->admits(command))
        return false;
    return run(command);
}

} // namespace dorv
