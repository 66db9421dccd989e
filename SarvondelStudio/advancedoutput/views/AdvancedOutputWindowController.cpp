/*
 * Builds the editor's top-level window around a new model and view, decides whether the window may
 * close, and filters key presses before they reach the main window. The window's closeEvent asks
 * windowShouldClose; only an accepted close reaches windowWillClose, which disposes of the model
 * once and then runs onClose. If the window never closed, the destructor disposes of the model
 * instead. forwardedCommand keeps field typing, the stage's own keys and bare navigation keys in
 * the editor; only after those checks does commandOf_ name a command, which routeKey passes to
 * run_.
 */
#include "SarvondelStudio/advancedoutput/views/AdvancedOutputWindowController.h"

#include "SarvondelStudio/advancedoutput/AdvancedOutputModel.h"
#include "SarvondelStudio/advancedoutput/views/AdvancedOutputView.h"
#include "SarvondelStudio/advancedoutput/views/RectStage.h"
#include "SarvondelStudio/foundation/widgets/EditorWindow.h"

#include <QAbstractSpinBox>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QVBoxLayout>

namespace dorv {

namespace {

// Only these four modifier bits count in the decisions below, so other flags, such as the keypad
// flag, do not turn a bare key into a modified one.
constexpr Qt::KeyboardModifiers fourModifiers =
    Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

bool isFunctionKey(int key) {
    return key >= Qt::Key_F1 && key <= Qt::Key_F12;
}

bool isArrow(int key) {
    return key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down;
}

// Tab, Space, the arrows, both deletes, Home, End, Page Up, Page Down and Escape keep their meaning in
// the editor when pressed alone.
bool isNavigationKey(int key) {
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Space:
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Escape:
        return true;
    default:
        return false;
    }
}

bool isTextObject(const QWidget *w) {
    return qobject_cast<const QLineEdit *>(w) || qobject_cast<const QTextEdit *>(w) ||
           qobject_cast<const QPlainTextEdit *>(w) || qobject_cast<const QAbstractSpinBox *>(w);
}

} // namespace

AdvancedOutputWindow::AdvancedOutputWindow(AdvancedOutputWindowController *controller)
    : QWidget(nullptr, Qt::Window), controller_(controller) {}

void AdvancedOutputWindow::closeEvent(QCloseEvent *event) {
    // Without a controller the window simply closes. A refusal ignores the event, so the window
    // stays open with its unapplied edits.
    if (controller_ && !controller_->windowShouldClose()) {
        event->ignore();
        return;
    }
    // The close is accepted before the controller is told, so the model is disposed of only when
    // the window really goes.
    event->accept();
    if (controller_)
        controller_->windowWillClose();
}

AdvancedOutputWindowController::AdvancedOutputWindowController(std::weak_ptr<AdvancedOutputHost> host,
                                                               AdvancedOutputAsker asker, Run run, CommandOf commandOf,
                                                               QObject *parent)
    : QObject(parent), run_(std::move(run)), commandOf_(std::move(commandOf)) {
    model_ = AdvancedOutputModel::create(std::move(host), std::move(asker));
    window_ = new AdvancedOutputWindow(this);
    QVBoxLayout *layout =
        dressEditorWindow(window_, QStringLiteral("Saída avançada"), QSize(1320, 800), QSize(1100, 620));
    // The close callback holds a guarded pointer, so a call after the window is deleted does
    // nothing.
    QPointer<AdvancedOutputWindow> win(window_);
    // "Fechar" closes as the close button does, so unapplied edits are still guarded.
    view_ = new AdvancedOutputView(
        model_,
        [win] {
            if (win)
                win->close();
        },
        window_);
    layout->addWidget(view_);
}

AdvancedOutputWindowController::~AdvancedOutputWindowController() {
    // closed_ is set once windowWillClose has disposed of the model, so the model is never
    // disposed of twice.
    if (!closed_ && model_)
        model_->dispose();
    // The window was created without a parent, so the controller deletes it. The view goes with it
    // as its child.
    delete window_;
}

void AdvancedOutputWindowController::show(const std::optional<OutputScreenId> &screen) {
    // An id that none of the model's screens has leaves the selection unchanged, and the window is
    // still brought forward.
    if (screen) {
        for (const auto &draft : model_->screens())
            if (draft->id() == *screen) {
                model_->selectScreen(draft);
                break;
            }
    }
    showEditorWindow(window_);
}

bool AdvancedOutputWindowController::windowShouldClose() {
    // When quiet is set, confirmDiscard is never called, so no question is asked.
    return quiet || model_->confirmDiscard();
}

void AdvancedOutputWindowController::windowWillClose() {
    // An accepted close that arrives again after the first one does nothing.
    if (closed_)
        return;
    closed_ = true;
    model_->dispose();
    if (onClose)
        onClose();
}

std::optional<std::string> AdvancedOutputWindowController::forwardedCommand(const QKeyEvent &event,
                                                                            const QWidget *focus) const {
    Qt::KeyboardModifiers mods = event.modifiers() & fourModifiers;
    int key = event.key();
    bool function = isFunctionKey(key);
    // With no focused widget, only the bare navigation-key rule below applies.
    if (focus) {
        // In a text field or spin box, only function keys F1 to F12 go on to the main window;
        // every other key stays with the field.
        if (isTextObject(focus) && !function)
            return std::nullopt;
        // With the stage focused and Alt not held, these keys stay in the stage: arrows without
        // Ctrl, bare Backspace or Delete, and Ctrl+D. For example, Shift+Left stays in the stage,
        // while Ctrl+Left may be forwarded. Any Alt combination skips these three rules.
        if (qobject_cast<const RectStage *>(focus) && !(mods & Qt::AltModifier)) {
            if (isArrow(key) && !(mods & Qt::ControlModifier))
                return std::nullopt;
            if ((key == Qt::Key_Backspace || key == Qt::Key_Delete) && mods == Qt::NoModifier)
                return std::nullopt;
            if (key == Qt::Key_D && mods == Qt::ControlModifier)
                return std::nullopt;
        }
    }
    // A navigation key pressed with none of the four modifiers is never forwarded, whatever has
    // focus.
    if (mods == Qt::NoModifier && isNavigationKey(key))
        return std::nullopt;
    return commandOf_ ? commandOf_(event) : std::nullopt;
}

bool AdvancedOutputWindowController::routeKey(const QKeyEvent &event) {
    auto command = forwardedCommand(event, window_->focusWidget());
    // Returns false when no command applies, when no runner is set, or when the runner did not
    // consume the key.
    return command && run_ && run_(*command);
}

} // namespace dorv
