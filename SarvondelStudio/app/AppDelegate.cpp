/*
 * Runs the application at process level. start listens for files handed over by later launches,
 * loads the settings and shortcuts, installs process-wide exit handlers, builds the menu, shows
 * the splash, creates the main view model and window, and then decides what shows first. Menu
 * items and their shortcuts reach perform by selector name. validate derives each item's enabled
 * state from fixed name sets, whether the grid is running, whether a switcher exists and the slave
 * lock. validateMenu applies it when a menu opens or closes and when the project or slave state
 * changes. Files from outside queue in pendingOpen and are opened in order once start has
 * finished. Quitting goes through applicationShouldTerminate.
 */
#include "SarvondelStudio/app/AppDelegate.h"

#include "DorvCore/util/ServerInfo.h"

#include "DorvCore/composition/CompositionText.h"
#include "DorvCore/model/Project.h"
#include "DorvCore/model/ShortcutCommands.h"
#include "DorvCore/projectfile/ProjectHistoryText.h"
#include "DorvCore/util/Branding.h"
#include "SarvondelStudio/app/MainMenu.h"
#include "SarvondelStudio/app/MainView.h"
#include "SarvondelStudio/app/MainWindowController.h"
#include "SarvondelStudio/app/SplashWindow.h"
#include "SarvondelStudio/app/StartupServices.h"
#include "SarvondelStudio/app/UIRouter.h"
#include "SarvondelStudio/encoding/ChildProcesses.h"
#include "SarvondelStudio/foundation/AppPaths.h"
#include "SarvondelStudio/foundation/PowerService.h"
#include "SarvondelStudio/foundation/QtText.h"
#include "SarvondelStudio/foundation/SettingsService.h"
#include "SarvondelStudio/foundation/ShortcutKeys.h"
#include "SarvondelStudio/foundation/Watch.h"
#include "SarvondelStudio/foundation/widgets/Alerts.h"
#include "SarvondelStudio/foundation/widgets/Dialogs.h"
#include "SarvondelStudio/grid/CompositionViewModel.h"
#include "SarvondelStudio/main/MainViewModel.h"
#include "SarvondelStudio/medialist/InputsController.h"
#include "SarvondelStudio/medialist/SupportedMedia.h"
#include "SarvondelStudio/outputs/AuxOutputViewModel.h"
#include "SarvondelStudio/outputs/OutputsController.h"
#include "SarvondelStudio/project/ProjectController.h"
#include "SarvondelStudio/render/GpuContext.h"
#include "SarvondelStudio/service/UpdateController.h"
#include "SarvondelStudio/sync/SyncViewModel.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QSet>
#include <QTextEdit>

extern "C" {
#include <libavutil/log.h>
}

namespace dorv {

namespace {
// Set by the constructor and read by shared(). The destructor clears it only while it still points
// at the object being destroyed.
AppDelegate *instance = nullptr;

// Actions this build carries out; the others stay disabled until their subsystem is built in.
const QSet<QString> &availableActions() {
    // validate disables any selector not in this set, unless it is a switcher action and a
    // switcher exists, or a composition action while the grid runs.
    static const QSet<QString> names{
        "about",
        "menuThirdParty",
        "terminate",
        "menuNew",
        "menuOpen",
        "menuSave",
        "menuSaveAs",
        "menuShortcuts",
        "menuShowMain",
        "menuAdvancedOutput",
        "menuOutput",
        "menuAux",
        "performClose",
        "toggleFullScreen",
        "performMiniaturize",
        "performZoom",
        "cut",
        "copy",
        "paste",
        "selectAll",
        "menuUndo",
        "menuRedo",
        "menuAddFiles",
        "menuAddInput",
        "menuAddComposite",
        "menuGrid",
        "menuEditClip",
        "menuAdjust",
        "menuRename",
        "menuRecord",
        "menuStream",
        "menuEncoding",
        "menuDeckBars",
        "menuTestTone",
        "menuDownloadPage",
        "menuFeedback",
        "menuCheckUpdate",
    };
    return names;
}

// Items that stay usable on a locked slave.
const QSet<QString> &slaveExceptions() {
    // On a locked slave, names starting with "menu" that are not listed here are disabled. Names
    // without that prefix, such as about, cut or copy, are not affected by the lock.
    static const QSet<QString> names{"menuShortcuts",  "menuFeedback", "menuCheckUpdate",   "menuDownloadPage",
                                     "menuThirdParty", "menuShowMain", "menuAdvancedOutput"};
    return names;
}

const QSet<QString> &compositionActions() {
    // Enabled only while the grid is running, the reverse of menuGrid.
    static const QSet<QString> names{"menuCompFireCell",       "menuCompFireColumn", "menuCompNextColumn",
                                     "menuCompPreviousColumn", "menuCompEjectLayer", "menuCompEjectAll",
                                     "menuCompAddLayer",       "menuCompAddColumn"};
    return names;
}

// Actions carried out by the switcher, available once the controller has one.
const QSet<QString> &switcherActions() {
    static const QSet<QString> names{"menuTake", "menuCut", "menuStop", "menuPause", "menuFtb", "menuLoop"};
    return names;
}

// Menu items that run a shortcut command through the controller's command table.
const QHash<QString, std::string_view> &menuCommands() {
    namespace C = ShortcutCommands;
    // Several selectors share one command: menuTake and menuCompFireCell both run take, and
    // menuStop and menuCompEjectAll both run stop. perform looks here before its own branches, so
    // a selector in this table never reaches them.
    static const QHash<QString, std::string_view> commands{
        {"menuNew", C::newProject},
        {"menuOpen", C::openProject},
        {"menuSave", C::save},
        {"menuSaveAs", C::saveAs},
        {"menuShortcuts", C::help},
        {"menuTake", C::take},
        {"menuCompFireCell", C::take},
        {"menuCut", C::cut},
        {"menuCompFireColumn", C::cut},
        {"menuStop", C::stop},
        {"menuCompEjectAll", C::stop},
        {"menuCompNextColumn", C::compositionNextColumn},
        {"menuCompPreviousColumn", C::compositionPreviousColumn},
        {"menuCompEjectLayer", C::compositionEjectLayer},
        {"menuPause", C::pause},
        {"menuLoop", C::loop},
        {"menuFtb", C::fadeToBlack},
        {"menuGrid", C::gridView},
        {"menuEditClip", C::editClip},
        {"menuAdjust", C::adjust},
        {"menuRename", C::rename},
        {"menuTestTone", C::testTone},
        {"menuOutput", C::toggleOutput},
        {"menuRecord", C::record},
        {"menuStream", C::stream},
    };
    return commands;
}

bool isProjectFile(const QString &path) {
    // The test ignores case, so "Show.DORV" counts as a project file.
    return path.toLower().endsWith(".dorv");
}

// The files' names, for the status line.
std::string namesOf(const QStringList &paths) {
    QStringList names;
    for (const QString &path : paths)
        names << QFileInfo(path).fileName();
    return names.join(", ").toStdString();
}

// Said after what the status line already says at start-up (a settings notice, the recovered project).
void say(MainViewModel &vm, const std::string &text) {
    // Appends after a space when the status line already has text, and sets it otherwise.
    vm.statusText.set(vm.statusText().empty() ? text : vm.statusText() + " " + text);
}
} // namespace

AppDelegate::AppDelegate(StudioServices services) : services_(std::move(services)) {
    instance = this;
}

AppDelegate::~AppDelegate() {
    // The window controller is released before the view model it was built with.
    main_.reset();
    vm_.reset();
    if (instance == this)
        instance = nullptr;
}

AppDelegate *AppDelegate::shared() {
    return instance;
}

void AppDelegate::installMenu() {
    QPointer<AppDelegate> self(this);
    // Every item reaches perform through a QPointer, so an item that fires after this object is
    // gone does nothing.
    menuBar_ = MainMenu::install([self](const QString &selector, QAction *action) {
        if (self)
            self->perform(selector, action);
    });
    MainMenu::applyShortcuts(menuBar_);
    for (QAction *top : menuBar_->actions())
        if (QMenu *menu = top->menu()) {
            connect(menu, &QMenu::aboutToShow, this, &AppDelegate::validateMenu);
            // Closed again, items whose state depends on the moment (undo in a text field) are checked
            // when they run.
            connect(menu, &QMenu::aboutToHide, this, &AppDelegate::validateMenu);
        }
    // Sets the items' first states before any menu has been opened.
    validateMenu();
}

void AppDelegate::start(const QStringList &files) {
    // Later launches hand their files over here. openFiles queues them until start has finished.
    forwarding_ = std::make_unique<OpenForwarding>([this](const QStringList &paths) {
        // An update left for later because this window was open starts the program again, which hands
        // over to this window: the reason is said here, now.
        if (vm_)
            if (auto outcome = vm_->updates().readInstallOutcome())
                vm_->statusText.set(*outcome);
        openFiles(paths);
        if (main_) {
            main_->window()->raise();
            main_->window()->activateWindow();
            // An open sheet stays in front of its window.
            if (QDialog *sheet = main_->view()->sheetDialog()) {
                sheet->raise();
                sheet->activateWindow();
            }
        }
    });
    // Listening first, so that a start at the same moment waits the least for its hand-over; what arrives
    // before the main window is kept for it.
    std::optional<std::string> notListening;
    if (!forwarding_->listen())
        notListening = "Arquivos abertos de fora do programa não chegarão a esta janela (" +
                       forwarding_->error().toStdString() + ").";
    // The host list and the shortcuts are read from the loaded settings, so they come after
    // SettingsService::load.
    AppPaths::ensureCreated();
    std::string notice;
    settings = SettingsService::load(&notice);
    ServerInfo::setHosts(settings.serviceHost, settings.serviceFallbackHost);
    Shortcuts::load(settings.shortcuts);
    PowerService::beginBase();
    CrashLog::install();
    // No ffmpeg child may outlive the program; those a previous run left behind go now.
    ChildProcesses::installExitHandlers();
    ChildProcesses::cleanupOrphans();
    installMenu();
    connect(&ShortcutKeys::shared(), &ShortcutKeys::changed, this, [this] {
        if (menuBar_)
            MainMenu::applyShortcuts(menuBar_);
    });
    // A termination signal asks the same quit question as the menu's terminate item and quits only
    // when it is allowed.
    signals_ = std::make_unique<TerminationSignals>([this](int) {
        if (applicationShouldTerminate())
            QCoreApplication::quit();
    });
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager &) {
        // Logging out: the quit sequence asks its own questions and ends the program.
        if (applicationShouldTerminate())
            QCoreApplication::quit();
    });

    splash_ = std::make_unique<SplashWindow>();
    splash_->showSplash();
    splash_->report("Carregando o motor de vídeo…");
    // ffmpeg logs warnings only when verbose logging is set, and is silent otherwise.
    av_log_set_level(settings.verboseLogging ? AV_LOG_WARNING : AV_LOG_QUIET);
    GpuContext::shared();
    splash_->report("Preparando a interface…");
    vm_ = std::make_unique<MainViewModel>(settings, services_);
    if (!notice.empty())
        vm_->statusText.set(notice);
    if (notListening)
        vm_->statusText.set(*notListening);
    // A sync master's shortcuts, once stored, take effect at once.
    vm_->sync().reloadShortcuts = [this] { Shortcuts::load(settings.shortcuts); };
    // The window's own quit path sets terminating first, so applicationShouldTerminate lets the
    // quit through without asking again.
    main_ = std::make_unique<MainWindowController>(*vm_, [this] {
        terminating = true;
        QCoreApplication::quit();
    });
    // The menu bar built in installMenu becomes this window's menu bar.
    main_->window()->setMenuBar(menuBar_);
    // Enabled states follow what rarely changes; the rest is checked when a menu opens and when an item runs.
    watch(this, vm_->project.changed, [this] { validateMenu(); });
    watch(this, vm_->slaveChanged, [this] { validateMenu(); });
    main_->show();
    splash_->hide();
    splash_.reset();
    main_->window()->raise();
    main_->window()->activateWindow();
    if (vm_->outputs().autoOpenOutput())
        vm_->outputs().isOutputActive.set(true);

    // Called while takesFiles_ is still false, so hand-overs that arrive now wait in pendingOpen.
    // showFirst may drop them to keep a recovered project, and openPending then opens whatever is
    // left.
    showFirst(files);
    takesFiles_ = true;
    openPending();
}

void AppDelegate::showFirst(const QStringList &files) {
    if (QFileInfo::exists(QString::fromStdString(ProjectController::recoveryPath()))) {
        QDateTime when = QFileInfo(QString::fromStdString(ProjectController::recoveryPath())).lastModified();
        // A missing or unreadable modification time falls back to the current time, so the
        // question still names one.
        if (!when.isValid())
            when = QDateTime::currentDateTime();
        QString time = when.toString("dd/MM 'às' HH:mm");
        int answer =
            Alerts::ask(Alerts::Style::informational, qs(ProjectHistoryText::recoverQuestion(time.toStdString())),
                        {"Abrir", "Descartar"}, 1, qs(Branding::productName));
        // Index 0 is the first button, which recovers the project. Any other answer deletes the
        // recovery file and goes on to the normal start.
        if (answer == 0) {
            vm_->document().recoverProject();
            // The recovered project stays open: what was handed over until now is not opened, and said.
            QStringList left = files;
            for (const QStringList &paths : pendingOpen)
                left += paths;
            pendingOpen.clear();
            if (!left.isEmpty())
                say(*vm_, "Não abertos, para manter o projeto recuperado: " + namesOf(left) + ".");
            return;
        }
        ProjectController::deleteRecovery();
    }
    // The first existing project file among the launch files is opened and the remaining files are
    // ignored. Returning here skips the start screen.
    for (const QString &path : files) {
        if (isProjectFile(path) && QFileInfo(path).isFile()) {
            vm_->document().openProjectFile(path.toStdString());
            return;
        }
    }
    // Media given to the program at its own launch are not added: the start screen comes first.
    if (!files.isEmpty())
        say(*vm_, "Não adicionados na abertura do programa: " + namesOf(files) + ".");
    std::optional<QString> last;
    // The last project is offered only if it is still a file. The recent projects are passed on
    // unchecked.
    if (settings.lastProjectPath && QFileInfo(QString::fromStdString(*settings.lastProjectPath)).isFile())
        last = QString::fromStdString(*settings.lastProjectPath);
    std::vector<QString> recents;
    for (const auto &path : settings.recentProjects)
        recents.push_back(QString::fromStdString(path));
    main_->router.setSheet(Sheet::startup(last, recents));
}

void AppDelegate::openFiles(const QStringList &paths) {
    // A start without files only brings the window forward.
    if (paths.isEmpty())
        return;
    // Files are queued first and opened through openPending, so the order and the start-up wait
    // apply to them.
    pendingOpen.append(paths);
    openPending();
}

void AppDelegate::openPending() {
    // A hand-over that comes while another one's question is up waits for it, so they are taken in order.
    if (!takesFiles_ || opening_)
        return;
    // openNow can ask a question such as confirmDiscard. A hand-over that arrives while it is up
    // finds opening_ set, adds its paths to the queue, and is drained by this same loop.
    opening_ = true;
    while (!pendingOpen.isEmpty())
        openNow(pendingOpen.takeFirst());
    opening_ = false;
}

void AppDelegate::openNow(const QStringList &paths) {
    // A slave mirrors its master's show: the show is changed there.
    if (vm_->isSlaveLocked()) {
        vm_->statusText.set("SLAVE: abra ou adicione arquivos no master (" + vm_->sync().partnerName() + ").");
        return;
    }
    // What is opened or added is the show now, not a choice of the start screen still up over it.
    auto closeStartScreen = [this] {
        if (main_->router.sheet() && main_->router.sheet()->kind == Sheet::Kind::startup)
            main_->router.close();
    };
    // Only the first project file in the list is handled, and media passed with it are not added.
    // Nothing opens when the discard question is declined.
    for (const QString &path : paths) {
        if (!isProjectFile(path))
            continue;
        if (vm_->document().confirmDiscard()) {
            auto before = vm_->project();
            vm_->document().openProjectFile(path.toStdString());
            // The start screen closes only if the project actually changed, not when the open
            // failed or left the same project.
            if (vm_->project() != before)
                closeStartScreen();
        }
        return;
    }
    // While the grid runs, media are not added: the status line tells the user what to do instead.
    if (main_->gridRunning()) {
        vm_->statusText.set(std::string(CompositionText::dropOnCell));
        return;
    }
    std::vector<std::string> media;
    for (const QString &path : paths)
        media.push_back(path.toStdString());
    std::size_t before = vm_->inputs().items().size();
    vm_->inputs().addPaths(media);
    // The start screen closes only if the input list grew. When every path is rejected, the start
    // screen stays up.
    if (vm_->inputs().items().size() != before)
        closeStartScreen();
}

bool AppDelegate::applicationShouldTerminate() {
    // Allows the quit only when terminating is already set or there is no window. Otherwise the
    // window's quit sequence asks its questions and returns here through the callback that sets
    // terminating.
    if (terminating || !main_)
        return true;
    main_->quit(false);
    return false;
}

bool AppDelegate::validate(QAction *action) {
    QString name = action->property("selector").toString();
    if (name == "menuUndo" || name == "menuRedo") {
        bool undo = name == "menuUndo";
        QWidget *focus = QApplication::focusWidget();
        // With a text field focused, the item's title and availability come from that field's own
        // undo stack, not the project's.
        if (isTextWidget(focus)) {
            action->setText(MainMenu::title(undo ? "Desfazer" : "Refazer", undo ? "Undo" : "Redo"));
            bool can = false;
            if (auto *line = qobject_cast<QLineEdit *>(focus))
                can = undo ? line->isUndoAvailable() : line->isRedoAvailable();
            else if (auto *text = qobject_cast<QTextEdit *>(focus))
                can = undo ? text->document()->isUndoAvailable() : text->document()->isRedoAvailable();
            else if (auto *plain = qobject_cast<QPlainTextEdit *>(focus))
                can = undo ? plain->document()->isUndoAvailable() : plain->document()->isRedoAvailable();
            return can;
        }
        if (!main_)
            return false;
        const ProjectHistory &history = vm_->document().history;
        std::string label = undo ? history.undoLabel() : history.redoLabel();
        action->setText(MainMenu::title(qs(ProjectHistoryText::menu(undo, label)), undo ? "Undo" : "Redo"));
        // Project undo and redo are disabled on a locked slave and whenever the window controller
        // can't step its history.
        return !vm_->isSlaveLocked() && main_->canStepHistory() && (undo ? history.canUndo() : history.canRedo());
    }
    if (name == "menuAux") {
        // The item of the aux output with the item's number: shown, titled and checked by that output.
        std::shared_ptr<AuxOutputViewModel> output;
        // The item's tag property holds the aux output's number. With no output of that number,
        // the item is hidden and disabled.
        if (main_)
            for (const auto &aux : vm_->outputs().auxOutputs())
                if (aux->number() == action->property("tag").toInt())
                    output = aux;
        action->setCheckable(true);
        action->setVisible(output != nullptr);
        action->setChecked(output && output->isActive());
        if (output)
            action->setText(QString::fromStdString(AuxOutputSettings::title(output->name(), output->number())));
        if (!output)
            return false;
    }
    // Check order: a composition item is disabled while the grid is off, and menuGrid while it is
    // on. For example, menuCompAddLayer passes the set test below only through its last clause,
    // while the grid runs. menuTake passes only when a switcher exists.
    bool grid = main_ && main_->gridRunning();
    if (compositionActions().contains(name) && !grid)
        return false;
    if (name == "menuGrid" && grid)
        return false;
    bool switcherReady = vm_ && vm_->switcher;
    if (!availableActions().contains(name) && !(switcherReady && switcherActions().contains(name)) &&
        !(grid && compositionActions().contains(name)))
        return false;
    // Before the main window exists, any item that passes the name checks is enabled.
    if (!main_)
        return true;
    if (vm_->isSlaveLocked() && name.startsWith("menu") && !slaveExceptions().contains(name))
        return false;
    return true;
}

void AppDelegate::validateMenu() {
    if (!menuBar_)
        return;
    // Separators are skipped, since they carry no selector.
    for (QAction *action : MainMenu::allActions(menuBar_))
        if (!action->isSeparator())
            action->setEnabled(validate(action));
}

void AppDelegate::perform(const QString &selector, QAction *action) {
    // Shortcuts fire without a menu being opened: the item's rules are checked here too.
    if (action && !validate(action))
        return;
    // The licence page and terminate are handled before the main window check, so they work before
    // the window exists.
    if (selector == "menuThirdParty") {
        UIRouter::openThirdPartyLicenses();
        return;
    }
    if (selector == "terminate") {
        if (applicationShouldTerminate())
            QCoreApplication::quit();
        return;
    }
    if (!main_)
        return;
    // A selector found in the command table runs through the window controller and ends here.
    if (auto command = menuCommands().constFind(selector); command != menuCommands().constEnd()) {
        main_->run(std::string(*command));
        return;
    }
    MainViewModel &vm = *vm_;
    QMainWindow *window = main_->window();
    QWidget *focus = QApplication::focusWidget();
    if (selector == "about") {
        QMessageBox::about(window, "Sobre o " + qs(Branding::productName),
                           qs(Branding::productName) + " " + QString::fromStdString(AppPaths::appVersion()));
    } else if (selector == "menuAdvancedOutput") {
        main_->showAdvancedOutput(std::nullopt);
    } else if (selector == "menuShowMain") {
        // Brought forward as it was before it was minimised: a maximised or full-screen window stays so.
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
        window->show();
        window->raise();
        window->activateWindow();
    } else if (selector == "performClose") {
        if (QWidget *active = QApplication::activeWindow())
            active->close();
    } else if (selector == "toggleFullScreen") {
        window->isFullScreen() ? window->showNormal() : window->showFullScreen();
    } else if (selector == "performMiniaturize") {
        window->showMinimized();
    } else if (selector == "performZoom") {
        window->isMaximized() ? window->showNormal() : window->showMaximized();
    } else if (selector == "cut" || selector == "copy" || selector == "paste" || selector == "selectAll") {
        // Calls the slot that has the selector's name, such as cut or paste, on the focused
        // widget. A widget that has no such slot does nothing.
        if (focus)
            QMetaObject::invokeMethod(focus, selector.toLatin1().constData());
    } else if (selector == "menuUndo" || selector == "menuRedo") {
        // A focused text field undoes its own text. Otherwise the project history is stepped, but
        // only when the controller allows it.
        if (isTextWidget(focus))
            QMetaObject::invokeMethod(focus, selector == "menuUndo" ? "undo" : "redo");
        else if (main_->canStepHistory())
            main_->run(std::string(selector == "menuUndo" ? ShortcutCommands::undo : ShortcutCommands::redo));
    } else if (selector == "menuCompAddLayer") {
        if (vm.compositionVM)
            vm.compositionVM->addLayer(std::nullopt);
    } else if (selector == "menuCompAddColumn") {
        if (vm.compositionVM)
            vm.compositionVM->addColumn();
    } else if (selector == "menuAddFiles") {
        QStringList extensions;
        for (std::string_view extension : supportedMediaExtensions)
            extensions << qs(extension);
        auto paths = Dialogs::openFiles("Adicionar vídeos, imagens e áudio", extensions, true, true);
        if (!paths.empty())
            vm.inputs().addPaths(paths);
    } else if (selector == "menuAddInput") {
        main_->router.setSheet(Sheet::of(Sheet::Kind::addInput));
    } else if (selector == "menuAddComposite") {
        main_->router.addComposite(vm);
    } else if (selector == "menuDeckBars") {
        vm.document().show.toggleDeckBars();
    } else if (selector == "menuAux") {
        // Without a numbered item the fixed "Saída 2" is meant.
        int number = action ? action->property("tag").toInt() : 2;
        if (number < 3)
            number = 2;
        for (const auto &aux : vm.outputs().auxOutputs())
            if (aux->number() == number) {
                aux->toggle();
                break;
            }
    } else if (selector == "menuEncoding") {
        main_->router.setSheet(Sheet::of(Sheet::Kind::encoding));
    } else if (selector == "menuDownloadPage") {
        UIRouter::openDownloadPage(vm);
    } else if (selector == "menuFeedback") {
        main_->router.setSheet(Sheet::of(Sheet::Kind::feedback));
    } else if (selector == "menuCheckUpdate") {
        vm.updates().checkForUpdate(true, true);
    }
}

} // namespace dorv

#include "moc_AppDelegate.cpp"
