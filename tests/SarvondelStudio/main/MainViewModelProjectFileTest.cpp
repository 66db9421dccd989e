// Opening, saving, the question before unsaved work is dropped, the recovery copy and the auto-save.
#include "ControllerTestSupport.h"
#include "core/TempDir.h"

#include "DorvCore/model/MediaItem.h"
#include "DorvCore/projectfile/ProjectSerializer.h"
#include "SarvondelStudio/foundation/AppSettings.h"
#include "SarvondelStudio/foundation/SettingsService.h"
#include "SarvondelStudio/project/ProjectController.h"

#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

namespace fs = std::filesystem;
using namespace dorv;
using namespace dorv::test;

namespace {

class ProjectFile : public ::testing::Test {
protected:
    void SetUp() override { freshDataFolder(); }

    // Lets the auto-save find its interval over.
    void intervalPassed(MainViewModel &vm) {
        vm.document().lastSaveDate -= std::chrono::minutes(vm.document().autoSaveMinutes() + 1);
    }

    std::shared_ptr<MediaItem> clip(const std::string &name) {
        auto item = MediaItem::fromFile("/nowhere/" + name + ".mp4");
        return item;
    }

    AppSettings settings;
    TempDir dir;
};

std::string fileText(const fs::path &path) {
    return readFile(path);
}

} // namespace

TEST_F(ProjectFile, SaveMakesTheProjectCleanAndOpeningBringsItBack) {
    MainViewModel vm(settings);
    vm.project()->items.push_back(clip("abertura"));
    vm.document().show.fadeMs.set(1200);
    ASSERT_TRUE(vm.isDirty());
    std::string path = dir.file("culto.dorv").string();

    ASSERT_TRUE(vm.document().save(path, false));
    EXPECT_FALSE(vm.isDirty());
    EXPECT_EQ(vm.projectPath(), path);
    EXPECT_EQ(vm.statusText(), "Projeto salvo: " + path);
    EXPECT_EQ(settings.recentProjects.front(), path);
    // The template of new projects carries the show's settings, without its session.
    EXPECT_EQ(settings.defaults->transition->fadeMs, 1200);
    EXPECT_EQ(settings.defaults->session, nullptr);
    // The settings file may now hold stream keys: only its owner reads it.
    EXPECT_EQ(fs::status(SettingsService::path()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    MainViewModel other(settings);
    other.document().openProjectFile(path);
    EXPECT_EQ(other.projectPath(), path);
    EXPECT_EQ(other.statusText(), "Projeto aberto: " + path);
    ASSERT_EQ(other.project()->items.size(), 1u);
    EXPECT_EQ(other.project()->items[0]->name, "abertura");
    EXPECT_EQ(other.document().show.fadeMs(), 1200);
    EXPECT_FALSE(other.isDirty());
}

TEST_F(ProjectFile, AFileThatIsNoProjectShowsItsErrorAndKeepsTheOpenProject) {
    MainViewModel vm(settings);
    std::string kept = dir.file("kept.dorv").string();
    ASSERT_TRUE(vm.document().save(kept, true));
    // Bytes that are no JSON, and a JSON object whose input list is a text.
    for (const auto &[name, text] : {std::pair{"broken.dorv", "isto não é JSON"},
                                     std::pair{"shape.dorv", R"({"FormatVersion":1,"Items":"abertura.mp4"})"}}) {
        SCOPED_TRACE(name);
        fs::path broken = dir.write(name, text);
        AlertAnswer ok("OK");
        vm.document().openProjectFile(broken.string());
        ASSERT_TRUE(ok.shown);
        EXPECT_EQ(ok.informative, "Não foi possível abrir o projeto:\nArquivo de projeto inválido.");
        EXPECT_EQ(vm.projectPath(), kept);
        EXPECT_EQ(settings.recentProjects, std::vector<std::string>{kept}) << "a refused file is no recent project";
    }
}

TEST_F(ProjectFile, AFileWithUnreadablePartsSaysSoAndIsNeverWrittenOverQuietly) {
    fs::path path =
        dir.write("parcial.dorv", R"({"FormatVersion":1,"Name":"Parcial","Items":[7,{"Name":"a"}],"Settings":{}})");
    std::string before = fileText(path);
    MainViewModel vm(settings);
    vm.document().openProjectFile(path.string());
    EXPECT_EQ(vm.statusText(), "Projeto aberto: " + path.string() +
                                   " (ignorados por ilegíveis: 1 input(s), 0 camada(s), 0 item(ns) de configuração; "
                                   "salve para regravar o arquivo)");
    ASSERT_EQ(vm.project()->items.size(), 1u);

    vm.markDirty();
    intervalPassed(vm);
    vm.document().autoSaveIfDue();
    EXPECT_EQ(fileText(path), before);
    EXPECT_TRUE(fs::exists(ProjectController::recoveryPath()));
    EXPECT_FALSE(vm.document().autoSavePending);
    // At quit the on-air record does not go into that file either.
    vm.document().saveSessionQuietly();
    EXPECT_EQ(fileText(path), before);

    // The operator's own save rewrites it, and from then on the auto-save writes there again.
    ASSERT_TRUE(vm.document().save(path.string(), false));
    EXPECT_NE(fileText(path), before);
    EXPECT_TRUE(vm.document().fileWritableQuietly());
}

TEST_F(ProjectFile, AutoSaveLeavesAFileChangedByAnotherProgramAlone) {
    MainViewModel vm(settings);
    fs::path path = dir.file("show.dorv");
    ASSERT_TRUE(vm.document().save(path.string(), false));
    // Another program writes the file (different size, so the change shows whatever the clock's grain).
    {
        std::ofstream out(path, std::ios::app);
        out << "\n ";
    }
    std::string theirs = fileText(path);
    vm.project()->items.push_back(clip("novo"));
    vm.markDirty();
    intervalPassed(vm);
    vm.document().autoSaveIfDue();
    EXPECT_EQ(fileText(path), theirs);
    EXPECT_EQ(vm.statusText(), "Não foi possível salvar automaticamente: o arquivo do projeto mudou fora do programa. "
                               "Salve para substituí-lo.");
    // The work went to the recovery copy.
    auto recovered = ProjectSerializer::load(ProjectController::recoveryPath());
    EXPECT_EQ(recovered->items.size(), 1u);
}

TEST_F(ProjectFile, AutoSaveWritesOnlyWhenEveryConditionHolds) {
    MainViewModel vm(settings);
    fs::path path = dir.file("show.dorv");
    ASSERT_TRUE(vm.document().save(path.string(), false));
    auto saved = [&] {
        auto before = fileText(path);
        vm.project()->name = vm.project()->name + "+";
        vm.document().autoSaveIfDue();
        return fileText(path) != before;
    };

    // No change since the save.
    intervalPassed(vm);
    EXPECT_FALSE(saved());
    // A change, but the interval is not over.
    vm.markDirty();
    vm.document().lastSaveDate = ProjectController::Clock::now();
    EXPECT_FALSE(saved());
    // Switched off.
    intervalPassed(vm);
    vm.document().autoSave.set(false);
    EXPECT_FALSE(saved());
    vm.document().autoSave.set(true);
    // An editing sheet is open.
    vm.document().editorOpen = [] { return true; };
    EXPECT_FALSE(saved());
    vm.document().editorOpen = nullptr;
    // A modal window is up: the check that runs meanwhile writes nothing.
    {
        bool wroteUnderDialog = true;
        QMessageBox box(QMessageBox::Information, "x", "y", QMessageBox::Ok);
        QTimer::singleShot(0, [&] {
            wroteUnderDialog = saved();
            box.done(0);
        });
        box.exec();
        EXPECT_FALSE(wroteUnderDialog);
    }
    // Everything holds.
    EXPECT_TRUE(saved());
    EXPECT_EQ(vm.statusText().rfind("Projeto salvo automaticamente às ", 0), 0u);
    EXPECT_FALSE(vm.document().autoSavePending);
    EXPECT_FALSE(vm.isDirty());
}

TEST_F(ProjectFile, APathlessProjectGetsARecoveryCopyOnlyWhenItHoldsSomething) {
    settings.shortcuts = std::map<std::string, std::string>{{"Save", "Ctrl+Alt+S"}};
    MainViewModel vm(settings);
    vm.markDirty();
    intervalPassed(vm);
    vm.document().autoSaveIfDue();
    EXPECT_FALSE(fs::exists(ProjectController::recoveryPath()));

    vm.project()->items.push_back(clip("a"));
    vm.document().autoSaveIfDue();
    ASSERT_TRUE(fs::exists(ProjectController::recoveryPath()));
    EXPECT_TRUE(vm.isDirty());
    EXPECT_FALSE(vm.projectPath().has_value());
    EXPECT_NE(vm.statusText().find("Cópia de segurança do projeto não salvo às "), std::string::npos);
    EXPECT_NE(vm.statusText().find(". Salve (Ctrl+Alt+S) para escolher onde guardar."), std::string::npos);

    MainViewModel next(settings);
    next.document().recoverProject();
    EXPECT_TRUE(next.isDirty());
    EXPECT_FALSE(next.projectPath().has_value());
    EXPECT_EQ(next.project()->items.size(), 1u);
    EXPECT_EQ(next.statusText(), "Projeto não salvo recuperado: salve para escolher onde guardar.");
}

TEST_F(ProjectFile, AFailingAutoSaveReportsOncePerInterval) {
    MainViewModel vm(settings);
    fs::path plain = dir.write("plain", "x");
    vm.projectPath.set((plain / "show.dorv").string()); // a folder that can never be made
    vm.markDirty();
    intervalPassed(vm);
    vm.document().autoSaveIfDue();
    EXPECT_EQ(vm.statusText().rfind("Não foi possível salvar automaticamente: ", 0), 0u);
    EXPECT_TRUE(vm.document().autoSavePending);
    vm.statusText.set("outro");
    vm.document().autoSaveIfDue();
    EXPECT_EQ(vm.statusText(), "outro");
}

TEST_F(ProjectFile, ConfirmDiscardGoesOnOnlyWhenNothingIsLost) {
    fs::path plain = dir.write("plain", "x");
    struct Case {
        const char *name;
        bool dirty;
        QString button;
        bool withPath;
        bool expected;
        bool dirtyAfter;
    };
    const Case cases[] = {
        {"clean project: no question", false, "", true, true, false},
        {"do not save", true, "Não salvar", true, true, true},
        {"cancel", true, "Cancelar", true, false, true},
        {"save that fails", true, "Salvar", true, false, true},
        {"save as cancelled", true, "Salvar", false, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MainViewModel vm(settings);
        if (c.withPath)
            vm.projectPath.set((plain / "show.dorv").string()); // under a plain file: every save fails
        if (c.dirty)
            vm.markDirty();
        AlertAnswer question(c.button);
        AlertAnswer failure("OK");
        ChooserAnswer chooser([](QFileDialog *d) { d->reject(); });
        EXPECT_EQ(vm.document().confirmDiscard(), c.expected);
        EXPECT_EQ(question.shown, c.dirty);
        if (c.dirty) {
            EXPECT_EQ(question.informative, "O projeto tem alterações não salvas. Salvar antes de continuar?");
        }
        EXPECT_EQ(vm.isDirty(), c.dirtyAfter);
        if (c.button == "Salvar" && c.withPath) {
            EXPECT_TRUE(failure.shown);
            EXPECT_EQ(failure.informative.rfind("Não foi possível salvar:\n", 0), 0u);
        }
        if (c.button == "Salvar" && !c.withPath) {
            EXPECT_TRUE(chooser.shown);
        }
    }
}

TEST_F(ProjectFile, SaveAsSuggestsANameAndTakesTheChosenOne) {
    struct Case {
        std::string name;
        QString suggested;
    };
    const Case cases[] = {{"Novo projeto", "evento.dorv"}, {"", "evento.dorv"}, {"Culto", "Culto.dorv"}};
    int round = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new name each round: the chooser would ask before replacing a file.
        QString chosen = QString("Domingo %1").arg(++round);
        MainViewModel vm(settings);
        vm.project()->name = c.name;
        std::optional<QString> suggestion;
        ChooserAnswer chooser([&](QFileDialog *d) {
            if (!suggestion) // what the chooser proposed, not what an earlier try typed
                suggestion = d->findChild<QLineEdit *>("fileNameEdit")->text();
            d->setDirectory(QString::fromStdString(dir.path().string()));
            d->findChild<QLineEdit *>("fileNameEdit")->setText(chosen);
            static_cast<QDialog *>(d)->accept();
        });
        vm.document().saveProjectAs();
        EXPECT_EQ(suggestion.value_or(""), c.suggested);
        EXPECT_EQ(vm.project()->name, chosen.toStdString());
        EXPECT_EQ(vm.projectPath(), dir.file(chosen.toStdString() + ".dorv").string());
    }
}

// The project takes the streams, and the settings keep them until that project is saved: a project
// replaced unsaved takes no key with it.
TEST_F(ProjectFile, StreamsOfTheApplicationMoveIntoTheFirstProjectWithoutAndLeaveTheSettingsWhenItIsSaved) {
    settings.encoding->normalize();
    settings.encoding->streams[0].key = "chave-secreta";
    ASSERT_FALSE(SettingsService::save(settings));
    // The streams section of settings.json as the next start reads it.
    auto keptInSettings = [] {
        AppSettings onDisk = SettingsService::load();
        return onDisk.encoding && onDisk.encoding->hasConfiguredStream();
    };
    ASSERT_TRUE(keptInSettings());
    MainViewModel vm(settings);
    fs::path first = dir.file("sem-stream.dorv"), second = dir.file("outro.dorv");
    ASSERT_TRUE(vm.document().save(first.string(), false));
    ASSERT_TRUE(vm.document().save(second.string(), false));
    ASSERT_EQ(fileText(first).find("chave-secreta"), std::string::npos);

    vm.document().openProjectFile(first.string());
    EXPECT_TRUE(vm.project()->settings->encoding->hasConfiguredStream());
    EXPECT_TRUE(vm.isDirty());
    EXPECT_EQ(vm.statusText().find("chave-secreta"), std::string::npos);
    EXPECT_TRUE(keptInSettings());

    // Replaced without saving: the key is still on disk, and the next project takes it.
    vm.document().asker.unsavedChanges = [] { return UnsavedAnswer::discard; };
    vm.document().asker.projectToOpen = [&]() -> std::optional<std::string> { return second.string(); };
    vm.document().openProject();
    ASSERT_EQ(vm.projectPath(), second.string());
    EXPECT_EQ(fileText(first).find("chave-secreta"), std::string::npos);
    EXPECT_TRUE(keptInSettings());
    EXPECT_TRUE(vm.project()->settings->encoding->hasConfiguredStream());
    EXPECT_TRUE(vm.isDirty());

    // Saved, the project holds the key and the settings' streams let it go; only the owner reads the file
    // (the template of new projects in it keeps the show's settings).
    ASSERT_TRUE(vm.document().save(second.string(), false));
    EXPECT_NE(fileText(second).find("chave-secreta"), std::string::npos);
    EXPECT_TRUE(settings.encoding->streams.empty());
    EXPECT_FALSE(keptInSettings());
    EXPECT_EQ(fs::status(SettingsService::path()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(vm.statusText().find("chave-secreta"), std::string::npos);

    // Moved once: a project opened afterwards takes nothing.
    vm.document().openProjectFile(first.string());
    EXPECT_FALSE(vm.project()->settings->encoding->hasConfiguredStream());
    EXPECT_FALSE(vm.isDirty());
}
