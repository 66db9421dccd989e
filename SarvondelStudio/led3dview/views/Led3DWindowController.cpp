/*
 * Builds the editor window around a new model and editor view, and turns the window's close into a
 * single `onClose` call. The window reaches its controller through a QPointer, so a close after
 * the controller is gone only closes the window. The window is made with no parent object, so the
 * controller deletes it in its destructor. `alerts()` builds the operator-facing asker from the
 * application's open-file dialog and modal alerts.
 */
#include "SarvondelStudio/led3dview/views/Led3DWindowController.h"

#include "DorvCore/led3d/Led3DImport.h"
#include "DorvCore/led3d/Led3DPanel.h"
#include "SarvondelStudio/foundation/widgets/Alerts.h"
#include "SarvondelStudio/foundation/widgets/Dialogs.h"
#include "SarvondelStudio/foundation/widgets/EditorWindow.h"
#include "SarvondelStudio/led3dview/Led3DEditorModel.h"
#include "SarvondelStudio/led3dview/views/Led3DEditorStyle.h"
#include "SarvondelStudio/led3dview/views/Led3DEditorView.h"

#include <QCloseEvent>
#include <QShortcut>
#include <QVBoxLayout>

namespace dorv {

Led3DWindow::Led3DWindow(Led3DWindowController *controller) : QWidget(nullptr, Qt::Window), controller_(controller) {}

void Led3DWindow::closeEvent(QCloseEvent *event) {
    // The close is accepted before the controller hears of it, so the window closes whatever the
    // controller's owner does in `onClose`.
    event->accept();
    if (controller_)
        controller_->windowWillClose();
}

Led3DWindowController::Led3DWindowController(std::shared_ptr<Led3DEditorHost> host, Led3DEditorAsker asker,
                                             QObject *parent)
    : QObject(parent) {
    model_ = std::make_shared<Led3DEditorModel>(std::move(host), std::move(asker));
    window_ = new Led3DWindow(this);
    QVBoxLayout *layout =
        dressEditorWindow(window_, Led3DEditorStyle::text(Led3DPanels::windowTitle), QSize(860, 620), QSize(760, 520));
    // The close action holds a guarded pointer, so calling it from the view or the shortcut after
    // the window is deleted does nothing.
    QPointer<Led3DWindow> win(window_);
    const auto close = [win] {
        if (win)
            win->close();
    };
    // The view is a child of the window and is deleted with it.
    view_ = new Led3DEditorView(model_, close, window_);
    layout->addWidget(view_);
    // Escape is the window's cancel action: it closes like "Fechar".
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), window_);
    connect(escape, &QShortcut::activated, window_, close);
}

Led3DWindowController::~Led3DWindowController() {
    // Deleting the window also deletes its children, the editor view and the Escape shortcut.
    delete window_;
}

Led3DEditorAsker Led3DWindowController::alerts() {
    const QString title = Led3DEditorStyle::text(Led3DPanels::windowTitle);
    Led3DEditorAsker asker;
    // Only the first chosen file is used; an empty result, as when the dialog is cancelled, gives
    // nullopt.
    asker.chooseFile = []() -> std::optional<std::string> {
        auto files = Dialogs::openFiles(Led3DEditorStyle::text(Led3DPanels::importFileType),
                                        {Led3DEditorStyle::text(Led3DImport::fileExtension), QStringLiteral("json")},
                                        false, false);
        if (files.empty())
            return std::nullopt;
        return files.front();
    };
    asker.confirm = [title](const std::string &text) {
        // True only when button 0, "Sim", is pressed; any other answer gives false.
        return Alerts::ask(Alerts::Style::informational, QString::fromStdString(text),
                           {QStringLiteral("Sim"), QStringLiteral("Não")}, 1, title) == 0;
    };
    asker.tell = [title](const std::string &text, Led3DEditorAsker::Style style) {
        // A warning style maps to a warning alert and every other style to an informational one,
        // each with a single "OK" button.
        Alerts::ask(style == Led3DEditorAsker::Style::warning ? Alerts::Style::warning : Alerts::Style::informational,
                    QString::fromStdString(text), {QStringLiteral("OK")}, 0, title);
    };
    return asker;
}

void Led3DWindowController::show() {
    showEditorWindow(window_);
}

void Led3DWindowController::windowWillClose() {
    // Guards against a second close notice, so `onClose` runs at most once even if the window is
    // closed again.
    if (closed_)
        return;
    closed_ = true;
    if (onClose)
        onClose();
}

} // namespace dorv
