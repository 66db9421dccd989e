#include "SarvondelStudio/app/MainWindowController.h"
#include "SarvondelStudio/advancedoutput/AdvancedOutputModel.h"
#include "SarvondelStudio/advancedoutput/views/AdvancedOutputWindowController.h"
#include "SarvondelStudio/encoding/ChildProcesses.h"
#include "SarvondelStudio/encoding/EncodingViewModel.h"
#include "SarvondelStudio/led3dview/views/Led3DWindowController.h"

#include "DorvCore/model/ShortcutCommands.h"
#include "SarvondelStudio/app/MainView.h"
#include "SarvondelStudio/foundation/AppSettings.h"
#include "SarvondelStudio/foundation/ShortcutKeys.h"
#include "SarvondelStudio/foundation/Watch.h"
#include "SarvondelStudio/foundation/widgets/Alerts.h"
#include "SarvondelStudio/foundation/widgets/ConfirmStopWindow.h"
#include "SarvondelStudio/foundation/widgets/Theme.h"
#include "SarvondelStudio/foundation/widgets/WindowPlacement.h"
#include "SarvondelStudio/main/MainViewModel.h"
#include "SarvondelStudio/main/OperatorCommands.h"
#include "SarvondelStudio/medialist/InputsController.h"
#include "SarvondelStudio/outputs/AuxOutputViewModel.h"
#include "SarvondelStudio/outputs/OutputsController.h"
#include "SarvondelStudio/outputs/views/InputMonitor.h"
#include "SarvondelStudio/outputs/views/OutputWindows.h"
#include "SarvondelStudio/project/ProjectController.h"
#include "SarvondelStudio/service/UpdateController.h"
#include "SarvondelStudio/sync/SyncViewModel.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTextEdit>
#include <QTimer>
#include <QWindow>
#include <QWindowStateChangeEvent>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

namespace dorv {

namespace {
constexpr int minimumWidth = 1100;
constexpr int minimumHeight = 700;

// A stored window size that is not a finite number or below the minimum gives the minimum.
int windowSide(double stored, int minimum) {
    if (!std::isfinite(stored) || stored < minimum)
        return minimum;
    return int(std::min(stored, 100000.0));
}

// The window's inner size for a stored one: the size the window was closed with (its inner size, which is
// what is stored), at least the minimum, and no larger than what fits in the screen's free area with the
// window manager's `frame` around it.
QSize restoredSize(const QWidget *window, double storedWidth, double storedHeight, const QMargins &frame) {
    QSize size(windowSide(storedWidth, minimumWidth), windowSide(storedHeight, minimumHeight));
    if (QRect area = availableArea(window); area.isValid())
        size = size.boundedTo(area.marginsRemoved(frame).size());
    return size.expandedTo(window->minimumSize());
}
} // namespace

bool isTextWidget(const QWidget *widget) {
    if (!widget)
        return false;
    if (qobject_cast<const QLineEdit *>(widget) || qobject_cast<const QTextEdit *>(widget) ||
        qobject_cast<const QPlainTextEdit *>(widget) || qobject_cast<const QAbstractSpinBox *>(widget))
        return true;
    if (auto *combo = qobject_cast<const QComboBox *>(widget))
        return combo->isEditable();
    return false;
}

MainWindow::MainWindow(MainWindowController *controller) : controller_(controller) {}

void MainWindow::closeEvent(QCloseEvent *event) {
    if (!controller_ || controller_->windowShouldClose())
        event->accept();
    else
        event->ignore();
}

void MainWindow::moveEvent(QMoveEvent *event) {
    QMainWindow::moveEvent(event);
    // A window manager that frames the window moves it into the frame.
    if (controller_)
        controller_->fitFrameToScreen();
}

void MainWindow::resizeEvent(QResizeEvent *event) {
    QMainWindow::resizeEvent(event);
    // The window manager may restore an un-maximised window's size after its state.
    if (controller_)
        controller_->fitFrameToScreen();
}

void MainWindow::changeEvent(QEvent *event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && controller_)
        controller_->windowStateChanged(static_cast<QWindowStateChangeEvent *>(event)->oldState());
}

MainWindowController::MainWindowController(MainViewModel &model, std::function<void()> terminate, QObject *parent)
    : QObject(parent), vm(model), terminate_(std::move(terminate)) {
    window_ = new MainWindow(this);
    window_->setAttribute(Qt::WA_DeleteOnClose, false);
    // The sync controller asks the operator through this window's confirmation panel and alerts.
    vm.sync().asker.confirm = [](const QString &title, const QString &detail, const QString &note, const QString &stop,
                                 const QString &keep, const QColor &accent, std::function<void(bool)> answer) {
        ConfirmStopWindow::ask(title, detail, note, stop, keep, accent, std::move(answer));
    };
    // What the peer's answers tell (a handover that failed) waits for nobody.
    vm.sync().asker.alert = [](const QString &title, const QString &text) {
        Alerts::notify(Alerts::Style::warning, text, title);
    };
    // A master's keyboard shortcuts, once the slave stored them in its settings.
    vm.sync().reloadShortcuts = [settings = &vm.appSettings] { Shortcuts::load(settings->shortcuts); };
    router.controller = this;
    router.vm = &vm;
    window_->setMinimumSize(minimumWidth, minimumHeight);
    window_->resize(restoredSize(window_, vm.appSettings.mainWindowWidth, vm.appSettings.mainWindowHeight,
                                 windowFrameMargins(window_)));
    QPalette palette = window_->palette();
    palette.setColor(QPalette::Window, Theme::bg());
    window_->setPalette(palette);
    layout.dockTo(QString::fromStdString(vm.appSettings.panelDock), vm.appSettings.panelHeight,
                  vm.appSettings.panelWidth);
    view_ = new MainView(vm, router, layout);
    window_->setCentralWidget(view_);
    // Centred with its frame: the place and size the window manager gives back when it is un-maximised.
    window_->move(frameOriginCentredOn(nullptr, window_->size(), windowFrameMargins(window_)));

    QPointer<MainWindowController> self(this);
    vm.document().captureLayout = [self]() -> std::shared_ptr<LayoutState> {
        return std::make_shared<LayoutState>(self ? self->captureLayout() : LayoutState());
    };
    vm.document().applyLayout = [self](const LayoutState &state) {
        if (self)
            self->applyLayout(state);
    };
    vm.document().editorOpen = [self] { return self && self->router.sheet().has_value(); };
    installCommands();
    identifyToken_ = vm.outputs().identifyRequested.add([](MonitorInfo monitor) { IdentifyWindow::show(monitor); });
    led_ = std::make_unique<LedOutputController>(vm.outputs(), [](QKeyEvent *event) {
        auto chord = Shortcuts::chordOf(*event);
        auto command = chord ? ShortcutKeys::shared().map().command(*chord) : std::nullopt;
        return command && *command == ShortcutCommands::toggleOutput;
    });
    auxOutputsToken_ = vm.outputs().auxOutputsChanged.add([self] {
        if (self)
            self->syncAuxControllers();
    });
    syncAuxControllers();
    if (vm.encoding)
        encodingSettingsToken_ = vm.encoding->settingsRequested.add([self] {
            if (self)
                self->router.setSheet(Sheet::of(Sheet::Kind::encoding));
        });
    vm.updates().installRequested.add([self] {
        if (!self)
            return;
        self->vm.isDirty.set(false);
        self->quit(true);
    });
    auto retitle = [this] {
        // A burst of changes in one turn of the event loop costs one re-read.
        if (titleQueued_)
            return;
        titleQueued_ = true;
        QTimer::singleShot(0, this, [this] {
            titleQueued_ = false;
            trackTitle();
        });
    };
    watch(this, vm.project.changed, retitle);
    watch(this, vm.isDirty.changed, retitle);
    watch(this, vm.projectPath.changed, retitle);
    trackTitle();
    installKeyMonitor();
}

MainWindowController::~MainWindowController() {
    encodingSettingsToken_.cancel();
    identifyToken_.cancel();
    auxOutputsToken_.cancel();
    auxControllers_.clear();
    led_.reset();
    delete inputMonitor_.data();
    removeKeyMonitor();
    vm.document().captureLayout = nullptr;
    vm.document().applyLayout = nullptr;
    vm.document().editorOpen = nullptr;
    delete window_;
}

void MainWindowController::showInputMonitor(const std::shared_ptr<MediaItemViewModel> &item) {
    if (!inputMonitor_) {
        auto *monitor = new InputMonitorController();
        QPointer<InputMonitorController> made(monitor);
        QPointer<MainWindowController> self(this);
        monitor->onClose = [made, self] {
            // Dropped after the close has run through; the next request builds a fresh monitor.
            if (self && self->inputMonitor_ == made)
                self->inputMonitor_ = nullptr;
            if (made)
                made->deleteLater();
        };
        inputMonitor_ = monitor;
    }
    inputMonitor_->show(item);
}

InputMonitorController *MainWindowController::inputMonitor() const {
    return inputMonitor_.data();
}

void MainWindowController::trackTitle() {
    // The title carries the unsaved mark itself (" *"); Qt's modified flag would want a "[*]" in it.
    window_->setWindowTitle(QString::fromStdString(vm.windowTitle()));
    window_->setWindowFilePath(vm.projectPath() ? QString::fromStdString(*vm.projectPath()) : QString());
}

void MainWindowController::show() {
    // Maximised, the window keeps its restored size as the normal one: un-maximised it comes back to a
    // size that fits the screen, never to the whole screen with a frame around it.
    if (vm.appSettings.mainWindowMaximized)
        window_->showMaximized();
    else
        window_->show();
    window_->raise();
    window_->activateWindow();
}

bool MainWindowController::isMaximized() const {
    if (!window_->screen())
        return false;
    if (window_->isMaximized() || window_->isFullScreen())
        return true;
    QRect area = window_->screen()->availableGeometry();
    QRect frame = window_->frameGeometry();
    return std::abs(frame.width() - area.width()) < 4 && std::abs(frame.height() - area.height()) < 4;
}

void MainWindowController::windowStateChanged(Qt::WindowStates old) {
    const Qt::WindowStates filling = Qt::WindowMaximized | Qt::WindowFullScreen;
    if (!(old & filling) || (window_->windowState() & filling))
        return;
    // Back to the normal size: the window manager restores it before or after this, and the frame may not
    // fit. Looked at now, and again at the next move or resize.
    unMaximised_ = true;
    frameFitted_ = false;
    fitFrameToScreen();
    frameFitted_ = false;
    unMaximised_ = true;
}

void MainWindowController::fitFrameToScreen() {
    if (window_->isMaximized())
        maximisedSize_ = window_->size();
    if (frameFitted_ || !window_->isVisible() || window_->isMaximized() || window_->isFullScreen())
        return;
    const QRect frame = window_->frameGeometry();
    if (frame.size() == window_->size())
        return; // no frame yet
    const QRect area = availableArea(window_);
    // Just out of the maximised state, the window may still have the maximised geometry: the window manager
    // gives it its normal size and place after this, with another move or resize. Shrunk now, the window
    // would keep the whole screen as its normal size. The frame alone does not tell: a window manager may
    // give the frame its normal size before the window inside it, and Qt reads the frame as it finds it.
    const bool frameFills = std::abs(frame.width() - area.width()) < 4 && std::abs(frame.height() - area.height()) < 4;
    if (unMaximised_ && area.isValid() && (frameFills || window_->size() == maximisedSize_))
        return;
    frameFitted_ = true;
    if (!area.isValid())
        return;
    const QRect inner = window_->geometry();
    QMargins room(inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
                  frame.bottom() - inner.bottom());
    // Just out of the maximised state, what Qt tells of the frame may still be the maximised one, which lacks
    // the borders: room is left for a frame at least as large as the estimate.
    if (std::exchange(unMaximised_, false))
        room = atLeastEstimated(room);
    if (area.contains(inner.marginsAdded(room)))
        return;
    // Shrunk to fit and moved in as far as needed, placed by its inner rectangle, which does not depend on the
    // frame Qt believes it has.
    const QSize size = restoredSize(window_, inner.width(), inner.height(), room);
    const QSize outer = size.grownBy(room);
    const QPoint origin = fittedOrigin(area, inner.marginsAdded(room).center(), outer);
    window_->setGeometry(QRect(origin + QPoint(room.left(), room.top()), size));
}

LayoutState MainWindowController::captureLayout() const {
    auto take = [](double value, double floor, double fallback) {
        return std::isfinite(value) && value >= floor ? value : fallback;
    };
    LayoutState state;
    state.panelDock = layout.dock().toStdString();
    state.panelHeight = take(layout.panelHeight(), 32, 250);
    state.panelWidth = take(layout.panelWidth(), 240, 420);
    state.decksRowStar = take(layout.decksStar(), 0.1, 2.2);
    state.listRowStar = take(layout.listStar(), 0.1, 3.0);
    // The inner size, which is what applyLayout restores: the frame would grow the window at every reopen.
    state.windowWidth = take(window_->width(), 100, 1500);
    state.windowHeight = take(window_->height(), 100, 900);
    state.windowMaximized = isMaximized();
    state.showDeckBars = vm.document().show.showDeckBars();
    return state;
}

void MainWindowController::applyLayout(const LayoutState &state) {
    const Qt::WindowStates states = window_->windowState();
    if (state.windowMaximized) {
        // The stored size is the maximised one: the normal size stays the window's own, fitted to the screen.
        if (!(states & Qt::WindowMaximized)) {
            window_->resize(restoredSize(window_, window_->width(), window_->height(), windowFrameMargins(window_)));
            window_->setWindowState(states | Qt::WindowMaximized);
        }
    } else {
        // Leaving the maximised state, the window manager frames the window anew after this: what Qt tells
        // of the frame until then is the maximised one.
        QMargins frame = windowFrameMargins(window_);
        if (states & Qt::WindowMaximized) {
            frame = atLeastEstimated(windowFrameMargins(nullptr));
            window_->setWindowState(states & ~Qt::WindowMaximized);
        }
        if (state.windowWidth >= 800 && state.windowHeight >= 500 && std::isfinite(state.windowWidth) &&
            std::isfinite(state.windowHeight)) {
            // Where it is now, moved as far as the frame around the new size needs to lie on the screen;
            // placed by its inner rectangle, which does not depend on the frame Qt believes it has.
            const QSize size = restoredSize(window_, state.windowWidth, state.windowHeight, frame);
            const QSize outer = size.grownBy(frame);
            const QPoint origin = window_->frameGeometry().topLeft();
            const QPoint fitted =
                fittedOrigin(availableArea(window_), origin + QPoint(outer.width() / 2, outer.height() / 2), outer);
            window_->setGeometry(QRect(fitted + QPoint(frame.left(), frame.top()), size));
        }
    }
    if (state.decksRowStar > 0 && state.listRowStar > 0) {
        layout.setDecksStar(state.decksRowStar);
        layout.setListStar(state.listRowStar);
    }
    layout.dockTo(QString::fromStdString(state.panelDock), state.panelHeight, state.panelWidth);
    vm.document().show.showDeckBars.set(state.showDeckBars);
}

bool MainWindowController::canStepHistory() const {
    return QApplication::activeWindow() == window_ && !QApplication::activeModalWidget() && !router.sheet();
}

bool MainWindowController::gridRunning() const {
    return vm.commands->gridRunning();
}

// ---- Keyboard monitor ------------------------------------------------------------------------------

void MainWindowController::installKeyMonitor() {
    if (keyMonitor_)
        return;
    qApp->installEventFilter(this);
    keyMonitor_ = true;
}

void MainWindowController::removeKeyMonitor() {
    if (!keyMonitor_)
        return;
    qApp->removeEventFilter(this);
    keyMonitor_ = false;
}

bool MainWindowController::monitorTakes(QKeyEvent *event) const {
    // Only key presses meant for the main window itself: not a sheet, not a text field.
    if (QApplication::activeWindow() != window_ || QApplication::activeModalWidget())
        return false;
    if (router.sheet())
        return false;
    if (isTextWidget(QApplication::focusWidget()))
        return false;
    auto chord = Shortcuts::chordOf(*event);
    if (!chord)
        return false;
    if (vm.commands->slaveLocked())
        return !chord->ctrl; // plain keys are refused here; Ctrl chords go on to the menus
    auto command = ShortcutKeys::shared().map().command(*chord);
    return command.has_value();
}

bool MainWindowController::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::ShortcutOverride) {
        // A chord this monitor runs is kept from the menu shortcuts, so it runs once.
        auto *key = static_cast<QKeyEvent *>(event);
        if (monitorTakes(key)) {
            key->accept();
            return true;
        }
    } else if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // The LED screens editor stores into the project: its window hands over the project's undo and redo.
        if (led3DEditor_ && QApplication::activeWindow() == led3DEditor_->window() &&
            !QApplication::activeModalWidget()) {
            if (runLed3DEditorKey(*key)) {
                key->accept();
                return true;
            }
            return QObject::eventFilter(watched, event);
        }
        // The advanced output editor's window hands its shortcut keys over; the rest stay there.
        if (advancedOutput_ && QApplication::activeWindow() == advancedOutput_->window() &&
            !QApplication::activeModalWidget()) {
            if (advancedOutput_->routeKey(*key)) {
                key->accept();
                return true;
            }
            return QObject::eventFilter(watched, event);
        }
        if (monitorTakes(key) || (vm.commands->slaveLocked() && QApplication::activeWindow() == window_ &&
                                  !router.sheet() && !isTextWidget(QApplication::focusWidget()))) {
            if (handleKey(key)) {
                // Accepted, or the key would travel on to the parent widgets and run again there.
                key->accept();
                return true;
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

bool MainWindowController::handleKey(QKeyEvent *event) {
    auto chord = Shortcuts::chordOf(*event);
    std::optional<std::string> command;
    if (chord)
        command = ShortcutKeys::shared().map().command(*chord);
    OperatorCommands &commands = *vm.commands;
    if (!commands.admits(command.value_or(std::string()))) {
        // Refused on a slave: Ctrl chords go on to the menus, which hold back their own items there.
        if (event->modifiers().testFlag(Qt::ControlModifier))
            return false;
        vm.statusText.set(vm.slaveRefusal());
        return true;
    }
    return command ? run(*command) : false;
}

bool MainWindowController::run(const std::string &command) {
    return vm.commands->run(OperatorCommand{command});
}

void MainWindowController::installCommands() {
    // The commands that open the window's sheets and panels; the controller's own are in the table already.
    namespace C = ShortcutCommands;
    QPointer<MainWindowController> self(this);
    auto window = [self](std::function<void(MainWindowController &)> work) {
        return [self, work = std::move(work)](const OperatorCommand &) {
            if (self)
                work(*self);
        };
    };
    OperatorCommands &commands = *vm.commands;
    commands.add(C::rename, window([](MainWindowController &main) {
                     if (auto item = main.vm.inputs().selectedItem())
                         main.router.rename(item);
                 }));
    commands.add(C::editClip, window([](MainWindowController &main) { main.router.editClip(main.vm); }));
    commands.add(C::adjust, window([](MainWindowController &main) { main.router.adjustInput(main.vm); }));
    commands.add(C::help,
                 window([](MainWindowController &main) { main.router.setSheet(Sheet::of(Sheet::Kind::shortcuts)); }),
                 true);
    commands.add(C::newProject,
                 window([](MainWindowController &main) { main.router.setSheet(Sheet::of(Sheet::Kind::newProject)); }));
}

// ---- Aux output panels -------------------------------------------------------------------------------

AuxOutputController *MainWindowController::auxOutput(const AuxOutputViewModel *aux) const {
    auto found = auxControllers_.find(aux);
    return found == auxControllers_.end() ? nullptr : found->second.get();
}

void MainWindowController::syncAuxControllers() {
    const auto &outputs = vm.outputs().auxOutputs();
    // A controller whose output went cancels its subscriptions and hides its panel as it goes.
    std::erase_if(auxControllers_, [&](const auto &entry) {
        return std::none_of(outputs.begin(), outputs.end(),
                            [&](const auto &output) { return output.get() == entry.first; });
    });
    for (const auto &output : outputs)
        if (!auxControllers_.contains(output.get()))
            auxControllers_[output.get()] = std::make_unique<AuxOutputController>(vm.outputs(), output);
}

// ---- Quit ------------------------------------------------------------------------------------------

bool MainWindowController::windowShouldClose() {
    if (allowClose_)
        return true;
    // Asked from inside the window's close handling: the questions come after it returns.
    QTimer::singleShot(0, this, [this] { quit(false); });
    return false;
}

void MainWindowController::quit(bool force) {
    if (closing_ || askingQuit_)
        return;
    if (force) {
        finishQuit(true);
        return;
    }
    // A connected master asks first: its slave takes over once this one closes.
    askingQuit_ = true;
    QPointer<MainWindowController> self(this);
    vm.sync().confirmQuit([self](bool go) {
        if (!self)
            return;
        self->askingQuit_ = false;
        if (go)
            self->finishQuit(false);
    });
}

void MainWindowController::finishQuit(bool force) {
    if (closing_)
        return;
    if (!force) {
        // A quit that stops at a later question asks about the slave again next time.
        if (advancedOutput_ && !advancedOutput_->model()->confirmDiscard()) {
            vm.sync().quitConfirmed = false;
            return;
        }
        bool wasDirty = vm.isDirty();
        if (!vm.document().confirmDiscard()) {
            vm.sync().quitConfirmed = false;
            return;
        }
        if (!wasDirty || !vm.isDirty())
            vm.document().saveSessionQuietly();
    }
    closing_ = true;
    // An unsaved project's recovery copy goes only once its work was saved or given up above.
    ProjectController::deleteRecovery();
    bool maximized = isMaximized();
    vm.appSettings.mainWindowMaximized = maximized;
    if (!maximized) {
        vm.appSettings.mainWindowWidth = window_->width();
        vm.appSettings.mainWindowHeight = window_->height();
    }
    vm.appSettings.panelDock = layout.dock().toStdString();
    vm.appSettings.panelHeight = layout.panelHeight();
    vm.appSettings.panelWidth = layout.panelWidth();
    removeKeyMonitor();
    if (advancedOutput_) {
        // Already asked above: the editor's window closes without a second question.
        advancedOutput_->quiet = true;
        advancedOutput_->window()->close();
    }
    if (led3DEditor_)
        led3DEditor_->window()->close();
    if (led_)
        led_->panel().orderOut();
    for (auto &[output, controller] : auxControllers_)
        controller->panel().orderOut();
    QPointer<MainWindowController> self(this);
    vm.shutdown([self] {
        if (!self)
            return;
        self->allowClose_ = true;
        self->window_->close();
        // Whatever ffmpeg is still running is asked to end; nothing waits for it.
        ChildProcesses::killAll();
        if (self->terminate_)
            self->terminate_();
    });
}

} // namespace dorv

#include "moc_MainWindowController.cpp"
