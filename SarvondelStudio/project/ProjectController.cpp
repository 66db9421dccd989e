// The document life cycle: the question before unsaved work is dropped, opening, the recovery copy,
// Save and Save As, and the timed auto-save.
#include "SarvondelStudio/project/ProjectController.h"

#include "DorvCore/composition/CompositionRules.h"
#include "DorvCore/model/LayoutState.h"
#include "DorvCore/model/PathUtil.h"
#include "DorvCore/model/Project.h"
#include "DorvCore/model/SessionState.h"
#include "DorvCore/model/ShortcutCommands.h"
#include "DorvCore/model/ShortcutMap.h"
#include "DorvCore/projectfile/ProjectHistoryText.h"
#include "SarvondelStudio/foundation/AppPaths.h"
#include "SarvondelStudio/foundation/AppSettings.h"
#include "SarvondelStudio/foundation/SettingsService.h"
#include "SarvondelStudio/grid/CompositionEngine.h"
#include "SarvondelStudio/project/ProjectHost.h"

#include <QApplication>
#include <QTime>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>
#include <unordered_set>

namespace dorv {

namespace {

// The timer checks every 15 s. autoSaveIfDue decides whether a save is due, so a save lands up to
// 15 s after its interval ends.
constexpr int autoSaveCheckMs = 15 * 1000;

// Keeps the auto-save interval in 1..60 minutes: 0 becomes 1, and 90 becomes 60.
int clampMinutes(std::int64_t minutes) {
    return int(std::clamp<std::int64_t>(minutes, 1, 60));
}

std::string describe(const std::exception &error) {
    return error.what();
}

} // namespace

// A new controller starts with a random sync document id and a last save date of now, so the first
// auto-save waits a full interval. The stored settings are loaded before the observers are
// attached.
ProjectController::ProjectController(ProjectRoot root, ProjectHost &host, ProjectAsker questions)
    : ProjectRoot(root), asker(std::move(questions)), host_(host) {
    syncDocId = Uuid::random();
    lastSaveDate = Clock::now();
    autoSave.set(appSettings.autoSave);
    autoSaveMinutes.set(clampMinutes(appSettings.autoSaveMinutes));
    installObservers();
}

ProjectController::~ProjectController() = default;

void ProjectController::installObservers() {
    // The observer receives the previous value, and an unchanged value writes nothing.
    autoSave.observe([this](bool previous) {
        if (autoSave() == previous)
            return;
        appSettings.autoSave = autoSave();
        SettingsService::save(appSettings);
    });
    autoSaveMinutes.observe([this](int previous) {
        // An out-of-range value is set back clamped and the observer returns without saving. The
        // save is left to the observer call that follows the clamped set.
        int clamped = clampMinutes(autoSaveMinutes());
        if (clamped != autoSaveMinutes()) {
            autoSaveMinutes.set(clamped);
            return;
        }
        if (clamped == previous)
            return;
        appSettings.autoSaveMinutes = clamped;
        SettingsService::save(appSettings);
    });
}

std::string ProjectController::recoveryPath() {
    return AppPaths::dataDir() + "/autosave/" + std::string(ProjectHistoryText::recoveryFileName);
}

// A failed removal is ignored, since a missing copy is fine.
void ProjectController::deleteRecovery() {
    std::error_code ignored;
    std::filesystem::remove(recoveryPath(), ignored);
}

// Pending grid edits are committed so that the dirty check and serialization include them.
void ProjectController::commitGridValues() {
    if (composition)
        composition->commitPending();
}

// Returns true when the current work may be replaced. A missing unsavedChanges handler counts as
// cancel.
bool ProjectController::confirmDiscard() {
    commitGridValues();
    if (!isDirty())
        return true;
    switch (asker.unsavedChanges ? asker.unsavedChanges() : UnsavedAnswer::cancel) {
    case UnsavedAnswer::save:
        // With a path it saves in place; otherwise Save As runs, which the operator may cancel.
        // Either way, the result checks whether the project is still dirty.
        if (projectPath())
            save(*projectPath(), false);
        else
            saveProjectAs();
        // Only a project that really reached its file may be replaced.
        return !isDirty();
    case UnsavedAnswer::discard:
        return true;
    case UnsavedAnswer::cancel:
        break;
    }
    return false;
}

void ProjectController::openProject() {
    if (!confirmDiscard())
        return;
    std::optional<std::string> chosen = asker.projectToOpen ? asker.projectToOpen() : std::nullopt;
    if (!chosen)
        return;
    openProjectFile(*chosen);
}

// If loading throws, the error is shown and nothing changes. Partner features are confirmed before
// the UI is replaced, and the recovery copy is deleted only after a successful load.
void ProjectController::openProjectFile(const std::string &path) {
    ProjectSerializer::ReadReport report;
    std::shared_ptr<Project> opened;
    try {
        opened = ProjectSerializer::load(path, &report);
    } catch (const std::exception &error) {
        tell("Não foi possível abrir o projeto:\n" + describe(error));
        return;
    }
    if (!confirmLinkFeatures(*opened->settings))
        return;
    loadProjectIntoUi(opened, path, LoadMode::local, report);
    deleteRecovery();
    SettingsService::addRecent(appSettings, path);
    SettingsService::save(appSettings);
}

// The recovered project has no path and is marked dirty, so the operator must save it somewhere.
// The status line counts any skipped parts.
void ProjectController::recoverProject() {
    ProjectSerializer::ReadReport report;
    std::shared_ptr<Project> recovered;
    try {
        recovered = ProjectSerializer::load(recoveryPath(), &report);
    } catch (const std::exception &error) {
        tell("Não foi possível abrir a cópia de segurança:\n" + describe(error));
        return;
    }
    loadProjectIntoUi(recovered, std::nullopt, LoadMode::local, report);
    host_.markDirty();
    statusText.set(std::string(ProjectHistoryText::recovered) + skippedPartsNote(report));
}

void ProjectController::saveProjectAs() {
    // An empty or default name is offered as "evento". The chosen file's name then becomes the
    // project name.
    std::string name = project()->name;
    if (name.empty() || name == "Novo projeto")
        name = "evento";
    std::optional<std::string> chosen =
        asker.saveLocation ? asker.saveLocation(name + std::string(Project::fileExtension)) : std::nullopt;
    if (!chosen)
        return;
    project()->name = PathUtil::fileNameWithoutExtension(*chosen);
    save(*chosen, false);
}

// Returns the failure text instead of showing a dialog, and also puts it in the status line. On
// success it returns none.
std::optional<std::string> ProjectController::saveUnasked(const std::string &path) {
    std::optional<std::string> failure;
    write(path, false, [&failure, this](const std::string &error) {
        failure = "Não foi possível salvar: " + error;
        statusText.set(*failure);
    });
    return failure;
}

// A quiet save reports its failure in the status line; any other save reports it through the
// asker.
bool ProjectController::save(const std::string &path, bool quiet) {
    return write(path, quiet, [this, quiet](const std::string &error) {
        if (quiet)
            statusText.set(ProjectHistoryText::autoSaveFailed(error));
        else
            tell("Não foi possível salvar:\n" + error);
    });
}

// A throwing serialization leaves the path, file stamp, dirty flag and save date untouched. Only a
// written file updates them and deletes the recovery copy.
bool ProjectController::write(const std::string &path, bool quiet,
                              const std::function<void(const std::string &)> &failed) {
    commitGridValues();
    collectSettings();
    try {
        ProjectSerializer::save(*project(), path);
    } catch (const std::exception &error) {
        failed(describe(error));
        return false;
    }
    projectPath.set(path);
    fileHasSkippedParts_ = false;
    // This stamp is what fileChangedOnDisk compares against to spot writes made outside the
    // program.
    noteFileState(path);
    isDirty.set(false);
    lastSaveDate = Clock::now();
    autoSavePending = false;
    deleteRecovery();
    SettingsService::addRecent(appSettings, path);
    releaseMovedStreams();
    try {
        appSettings.defaults = ProjectDefaults::templateFrom(*project()->settings);
    } catch (const std::exception &) {
        // The previous template stays: a failed copy must not hand new projects default settings.
    }
    // A settings error is set after "Projeto salvo", so it replaces that text in the status line.
    std::optional<std::string> settingsError = SettingsService::save(appSettings);
    if (!quiet)
        statusText.set("Projeto salvo: " + path);
    if (settingsError)
        statusText.set(*settingsError);
    return true;
}

// Returns whether the streams were cleared. The flag is reset, so a second call does nothing.
bool ProjectController::releaseMovedStreams() {
    if (!streamsAwaitSave_)
        return false;
    streamsAwaitSave_ = false;
    if (appSettings.encoding)
        appSettings.encoding->streams.clear();
    return true;
}

// The composition is normalized against the ids of the items present. Then the session, the layout
// (when the hook is set) and the show settings are stored.
void ProjectController::collectSettings() {
    ProjectSettings &s = *project()->settings;
    if (s.composition) {
        std::unordered_set<Uuid> ids;
        for (const auto &item : project()->items)
            ids.insert(item->id);
        CompositionRules::normalize(*s.composition, ids);
    }
    s.session = captureSession();
    if (captureLayout)
        s.layout = captureLayout();
    host_.collectShowSettings(s);
}

void ProjectController::tell(const std::string &text) const {
    if (asker.failure)
        asker.failure(text);
}

// ---- The project's file on disk --------------------------------------------------------------------

std::optional<ProjectController::FileStamp> ProjectController::stampOf(const std::string &path) {
    // A missing file gives none. The stamp pairs the size with the modification time in
    // nanoseconds, so 2 s and 5 ns gives 2000000005.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    return FileStamp{std::int64_t(info.st_size), std::int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

void ProjectController::noteFileState(const std::optional<std::string> &path) {
    fileStamp_ = path ? stampOf(*path) : std::nullopt;
}

bool ProjectController::fileChangedOnDisk() const {
    if (!projectPath())
        return false;
    std::optional<FileStamp> now = stampOf(*projectPath());
    // A file that is gone is not newer than ours: writing it again loses nothing.
    return now && now != fileStamp_;
}

// Writing over a file that had unreadable parts skipped, or one changed outside the program, needs
// the operator's own save.
bool ProjectController::fileWritableQuietly() const {
    return !fileHasSkippedParts_ && !fileChangedOnDisk();
}

// Returns an empty string when nothing was skipped; otherwise the counts are appended to the
// status text.
std::string ProjectController::skippedPartsNote(const ProjectSerializer::ReadReport &report) {
    if (!report.skippedAnything())
        return "";
    return " (ignorados por ilegíveis: " + std::to_string(report.skippedItems) + " input(s), " +
           std::to_string(report.skippedLayers) + " camada(s), " + std::to_string(report.skippedSettings) +
           " item(ns) de configuração; salve para regravar o arquivo)";
}

// ---- Auto-save ---------------------------------------------------------------------------------------

void ProjectController::startAutoSave() {
    // Replaces any earlier timer, which is owned by the controller and ticks every
    // autoSaveCheckMs.
    autoSaveTimer = std::make_unique<QTimer>();
    autoSaveTimer->setInterval(autoSaveCheckMs);
    QObject::connect(autoSaveTimer.get(), &QTimer::timeout, [this] { autoSaveIfDue(); });
    autoSaveTimer->start();
}

// The directory is created first. The copy gets the same commit and collection as a real save, and
// any failure text goes into *error.
bool ProjectController::writeRecoveryCopy(std::string *error) {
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

// Saves only when auto-save is on, a change is pending, and there is no slave lock. The interval
// must also have passed, with no modal dialog and no open editor.
void ProjectController::autoSaveIfDue() {
    if (!autoSave() || !autoSavePending || host_.isSlaveLocked())
        return;
    if (Clock::now() - lastSaveDate < std::chrono::minutes(autoSaveMinutes()))
        return;
    if (QApplication::activeModalWidget() != nullptr)
        return;
    if (editorOpen && editorOpen())
        return;
    std::string time = QTime::currentTime().toString("HH:mm").toStdString();
    std::string keys = ShortcutMap(false, appSettings.shortcuts).displayFirst(ShortcutCommands::save);

    // On failure, the save date is still reset, so the next attempt and its message wait another
    // full interval.
    if (projectPath() && fileWritableQuietly()) {
        if (save(*projectPath(), true))
            statusText.set(ProjectHistoryText::autoSaved(time));
        else
            lastSaveDate = Clock::now(); // the failure shows once per interval
        return;
    }
    // A project with a file that must not be written over quietly keeps its work in the recovery copy.
    bool changedOutside = projectPath() && fileChangedOnDisk();
    // A new, empty project with no composition is not worth a recovery copy.
    if (!projectPath() && project()->items.empty() && !project()->settings->composition)
        return;
    std::string error;
    // Set before writing, so a failed copy also waits a full interval before retrying.
    lastSaveDate = Clock::now();
    if (!writeRecoveryCopy(&error)) {
        statusText.set(ProjectHistoryText::autoSaveFailed(error));
        return;
    }
    // The pending flag is cleared only once the copy is written, so a failed copy is tried again.
    autoSavePending = false;
    if (changedOutside)
        statusText.set("Não foi possível salvar automaticamente: o arquivo do projeto mudou fora do programa. Salve "
                       "para substituí-lo.");
    else
        statusText.set(ProjectHistoryText::recoverySaved(time, keys));
}

} // namespace dorv
