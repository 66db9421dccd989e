// The document life cycle: the question before unsaved work is dropped, opening, the recovery copy,
// Save and Save As, and the timed auto-save.
#include "SarvondelStudio/main/MainViewModel.h"
#include "SarvondelStudio/outputs/AuxOutputViewModel.h"

#include "DorvCore/composition/CompositionRules.h"
#include "DorvCore/model/PathUtil.h"
#include "DorvCore/model/ShortcutCommands.h"
#include "DorvCore/model/ShortcutMap.h"
#include "DorvCore/projectfile/ProjectHistoryText.h"
#include "SarvondelStudio/audio/AudioController.h"
#include "SarvondelStudio/foundation/AppPaths.h"
#include "SarvondelStudio/foundation/AppSettings.h"
#include "SarvondelStudio/foundation/SettingsService.h"
#include "SarvondelStudio/foundation/widgets/Alerts.h"
#include "SarvondelStudio/foundation/widgets/Dialogs.h"
#include "SarvondelStudio/grid/CompositionEngine.h"
#include "SarvondelStudio/outputs/OutputsController.h"

#include <QApplication>
#include <QTime>
#include <QTimer>

#include <filesystem>
#include <sys/stat.h>
#include <unordered_set>

namespace dorv {

namespace {

// The auto-save check runs every 15 s. Whether a save is due is decided by autoSaveMinutes in
// autoSaveIfDue.
constexpr int autoSaveCheckMs = 15 * 1000;

QString q(const std::string &text) {
    return QString::fromStdString(text);
}

std::string describe(const std::exception &error) {
    return error.what();
}

} // namespace

// One fixed recovery file under the data directory, whichever project is open.
std::string MainViewModel::recoveryPath() {
    return AppPaths::dataDir() + "/autosave/" + std::string(ProjectHistoryText::recoveryFileName);
}

void MainViewModel::deleteRecovery() {
    // The error_code overload is used, so a missing file or a failed delete is ignored instead of
    // thrown.
    std::error_code ignored;
    std::filesystem::remove(recoveryPath(), ignored);
}

void MainViewModel::commitGridValues() {
    // Grid edits still pending are committed into the settings before anything reads or writes the
    // project.
    if (composition)
        composition->commitPending();
}

// Returns true when the caller may drop the current project. Answer 0 saves, 2 discards, and any
// other answer, including Cancel, returns false.
bool MainViewModel::confirmDiscard() {
    commitGridValues();
    if (!isDirty())
        return true;
    int answer =
        Alerts::ask(Alerts::Style::informational, "O projeto tem alterações não salvas. Salvar antes de continuar?",
                    {"Salvar", "Cancelar", "Não salvar"}, 1);
    switch (answer) {
    case 0:
        // Without a path this goes through Save As. If that dialog is cancelled, the project stays
        // dirty and false is returned.
        if (projectPath())
            save(*projectPath(), false);
        else
            saveProjectAs();
        // Only a project that really reached its file may be replaced.
        return !isDirty();
    case 2:
        return true;
    default:
        return false;
    }
}

void MainViewModel::openProject() {
    if (!confirmDiscard())
        return;
    // Only the first chosen file is opened.
    std::vector<std::string> chosen = Dialogs::openFiles("Abrir projeto", {"dorv"}, false, false);
    if (chosen.empty())
        return;
    openProjectFile(chosen.front());
}

void MainViewModel::openProjectFile(const std::string &path) {
    ProjectSerializer::ReadReport report;
    std::shared_ptr<Project> opened;
    try {
        opened = ProjectSerializer::load(path, &report);
    } catch (const std::exception &error) {
        // On a load error the current project stays as it is.
        Alerts::error(q("Não foi possível abrir o projeto:\n" + describe(error)));
        return;
    }
    // If the user declines the link features, the loaded project is dropped before the UI is
    // touched.
    if (!confirmLinkFeatures(*opened->settings))
        return;
    loadProjectIntoUi(opened, path, LoadMode::local, report);
    // After a normal open, the recovery copy is deleted and the file goes to the top of the recent
    // list.
    deleteRecovery();
    SettingsService::addRecent(appSettings, path);
    SettingsService::save(appSettings);
}

void MainViewModel::recoverProject() {
    ProjectSerializer::ReadReport report;
    std::shared_ptr<Project> recovered;
    try {
        recovered = ProjectSerializer::load(recoveryPath(), &report);
    } catch (const std::exception &error) {
        Alerts::error(q("Não foi possível abrir a cópia de segurança:\n" + describe(error)));
        return;
    }
    // The recovered project has no path and is marked dirty, so it must be saved through Save As.
    // The status line also notes the parts that could not be read.
    loadProjectIntoUi(recovered, std::nullopt, LoadMode::local, report);
    markDirty();
    statusText.set(std::string(ProjectHistoryText::recovered) + skippedPartsNote(report));
}

void MainViewModel::saveProjectAs() {
    std::string name = project()->name;
    // An empty or default name gets "evento" as the name suggested in the dialog.
    if (name.empty() || name == "Novo projeto")
        name = "evento";
    std::optional<std::string> chosen =
        Dialogs::saveFile("Salvar projeto", q(name + std::string(Project::fileExtension)), "dorv");
    if (!chosen)
        return;
    // The project takes its name from the chosen file name, without the extension.
    project()->name = PathUtil::fileNameWithoutExtension(*chosen);
    save(*chosen, false);
}

// Returns the error message on failure, or nullopt on success, and shows the message in the status
// line rather than in an alert.
std::optional<std::string> MainViewModel::saveUnasked(const std::string &path) {
    std::optional<std::string> failure;
    write(path, false, [&failure, this](const std::string &error) {
        failure = "Não foi possível salvar: " + error;
        statusText.set(*failure);
    });
    return failure;
}

bool MainViewModel::save(const std::string &path, bool quiet) {
    // On failure a quiet save only sets the status line, while a normal save shows an alert. The
    // result is what write returned.
    return write(path, quiet, [this, quiet](const std::string &error) {
        if (quiet)
            statusText.set(ProjectHistoryText::autoSaveFailed(error));
        else
            Alerts::error(q("Não foi possível salvar:\n" + error));
    });
}

bool MainViewModel::write(const std::string &path, bool quiet, const std::function<void(const std::string &)> &failed) {
    // The UI state is collected into the settings before serializing. On failure nothing below
    // runs, so the path, the dirty flag and the recovery copy are left unchanged.
    commitGridValues();
    collectSettings();
    try {
        ProjectSerializer::save(*project(), path);
    } catch (const std::exception &error) {
        failed(describe(error));
        return false;
    }
    projectPath.set(path);
    // The file just written holds the whole project, so no skipped parts remain and quiet
    // auto-saves to it are allowed again.
    fileHasSkippedParts_ = false;
    // The new size and mtime are recorded, so a later change made outside the program can be
    // detected.
    noteFileState(path);
    isDirty.set(false);
    lastSaveDate = Clock::now();
    autoSavePending = false;
    deleteRecovery();
    SettingsService::addRecent(appSettings, path);
    try {
        // New projects take their default settings from the project that was just saved.
        appSettings.defaults = ProjectDefaults::templateFrom(*project()->settings);
    } catch (const std::exception &) {
        // The previous template stays: a failed copy must not hand new projects default settings.
    }
    std::optional<std::string> settingsError = SettingsService::save(appSettings);
    if (!quiet)
        statusText.set("Projeto salvo: " + path);
    // A failure to store the app settings replaces the success message in the status line.
    if (settingsError)
        statusText.set(*settingsError);
    return true;
}

// Copies the live state of the grid, session, layout, outputs, audio and transition controls into
// the project's settings.
void MainViewModel::collectSettings() {
    ProjectSettings &s = *project()->settings;
    if (s.composition) {
        std::unordered_set<Uuid> ids;
        for (const auto &item : project()->items)
            ids.insert(item->id);
        // The grid is normalized against the set of ids of the inputs the project still has.
        CompositionRules::normalize(*s.composition, ids);
    }
    s.session = captureSession();
    if (captureLayout)
        s.layout = captureLayout();
    s.gridView = gridView();
    outputs().collectAuxOutputs(s);
    OutputSettings &output = *s.output;
    output.monitorDeviceName = outputs().selectedMonitor()
                                   ? std::optional<std::string>(outputs().selectedMonitor()->deviceName)
                                   : std::nullopt;
    output.topmost = outputs().outputTopmost();
    output.autoOpen = outputs().autoOpenOutput();
    output.waitScreen = outputs().waitScreenMode();
    output.waitScreenImagePath = outputs().waitScreenImagePath();
    output.setFrameRateChoice(outputFrameRate());
    s.audio->deviceName = audio().selectedAudioDevice();
    s.audio->volume = audio().volume();
    s.audio->mute = audio().mute();
    // The fade is clamped to 0–10000 ms, so 12000 is stored as 10000.
    s.transition->fadeMs = std::clamp(fadeMs(), 0, 10000);
    s.transition->defaultKind = defaultTransition();
    s.transition->doubleClickTakes = doubleClickTakes();
    s.transition->previewAutoPlay = previewAutoPlay();
    s.transition->restartOnTake = restartOnTake();
}

// ---- The project's file on disk --------------------------------------------------------------------

std::optional<MainViewModel::FileStamp> MainViewModel::stampOf(const std::string &path) {
    struct stat info {};
    // A file that cannot be stat'ed has no stamp.
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    // The mtime is turned into nanoseconds. For example, 2 s and 5 ns give 2000000005. A change of
    // either size or mtime counts as a change.
    return FileStamp{std::int64_t(info.st_size), std::int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

void MainViewModel::noteFileState(const std::optional<std::string> &path) {
    // No path clears the stamp.
    fileStamp_ = path ? stampOf(*path) : std::nullopt;
}

bool MainViewModel::fileChangedOnDisk() const {
    // An untitled project never counts as changed on disk.
    if (!projectPath())
        return false;
    std::optional<FileStamp> now = stampOf(*projectPath());
    // A file that is gone is not newer than ours: writing it again loses nothing.
    return now && now != fileStamp_;
}

bool MainViewModel::fileWritableQuietly() const {
    // Auto-save may overwrite the file only when it was read in full and nobody changed it since.
    return !fileHasSkippedParts_ && !fileChangedOnDisk();
}

std::string MainViewModel::skippedPartsNote(const ProjectSerializer::ReadReport &report) {
    // Empty when every part of the file was read.
    if (!report.skippedAnything())
        return "";
    return " (ignorados por ilegíveis: " + std::to_string(report.skippedItems) + " input(s), " +
           std::to_string(report.skippedLayers) + " camada(s), " + std::to_string(report.skippedSettings) +
           " item(ns) de configuração; salve para regravar o arquivo)";
}

// ---- Auto-save ---------------------------------------------------------------------------------------

void MainViewModel::startAutoSave() {
    // Only schedules the checks; autoSaveIfDue decides whether anything is written.
    autoSaveTimer = std::make_unique<QTimer>();
    autoSaveTimer->setInterval(autoSaveCheckMs);
    connect(autoSaveTimer.get(), &QTimer::timeout, this, &MainViewModel::autoSaveIfDue);
    autoSaveTimer->start();
}

// Writes the project to the recovery path, creating its folder. On failure the message goes into
// *error, which must not be null.
bool MainViewModel::writeRecoveryCopy(std::string *error) {
    try {
        std::filesystem::create_directories(std::filesystem::path(recoveryPath()).parent_path());
        commitGridValues();
        collectSettings();
        ProjectSerializer::save(*project(), recoveryPath());
        return true;
    } catch (const std::exception &failure) {
        *error = describe(failure);
        return false;
    }
}

void MainViewModel::autoSaveIfDue() {
    // Skipped when auto-save is off, nothing changed since the last save, or the controller is
    // slave-locked.
    if (!autoSave() || !autoSavePending || isSlaveLocked())
        return;
    // Example: with autoSaveMinutes 5 and the last save 3 minutes ago, nothing is written.
    if (Clock::now() - lastSaveDate < std::chrono::minutes(autoSaveMinutes()))
        return;
    // Waits while a modal dialog or the editor is open.
    if (QApplication::activeModalWidget() != nullptr)
        return;
    if (editorOpen && editorOpen())
        return;
    std::string time = QTime::currentTime().toString("HH:mm").toStdString();
    // The first key bound to Save is named in the recovery message.
    std::string keys = ShortcutMap(false, appSettings.shortcuts).displayFirst(ShortcutCommands::save);

    if (projectPath() && fileWritableQuietly()) {
        // A project whose file may be overwritten quietly is saved to that file.
        if (save(*projectPath(), true))
            statusText.set(ProjectHistoryText::autoSaved(time));
        else
            lastSaveDate = Clock::now(); // the failure shows once per interval
        return;
    }
    // A project with a file that must not be written over quietly keeps its work in the recovery copy.
    bool changedOutside = projectPath() && fileChangedOnDisk();
    // An untitled project with no inputs and no grid has nothing to recover. lastSaveDate is left
    // unchanged, so the next tick checks again.
    if (!projectPath() && project()->items.empty() && !project()->settings->composition)
        return;
    std::string error;
    // The interval restarts before the write, so a failure is reported once per interval.
    lastSaveDate = Clock::now();
    if (!writeRecoveryCopy(&error)) {
        statusText.set(ProjectHistoryText::autoSaveFailed(error));
        return;
    }
    // The pending flag is cleared only after the recovery copy was written.
    autoSavePending = false;
    if (changedOutside)
        statusText.set("Não foi possível salvar automaticamente: o arquivo do projeto mudou fora do programa. Salve "
                       "para substituí-lo.");
    else
        statusText.set(ProjectHistoryText::recoverySaved(time, keys));
}

} // namespace dorv
