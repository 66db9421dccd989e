// What the started program (the whole start-up sequence in this process) does with the files handed to it
// while its window is being made, during the recovery question, and once the window is up.
#include "../foundation/TestDataHome.h"

#include "DorvCore/model/MediaItem.h"
#include "DorvCore/model/Project.h"
#include "DorvCore/projectfile/ProjectSerializer.h"
#include "SarvondelStudio/app/AppDelegate.h"
#include "SarvondelStudio/app/MainWindowController.h"
#include "SarvondelStudio/app/UIRouter.h"
#include "SarvondelStudio/main/MainViewModel.h"
#include "SarvondelStudio/medialist/InputsController.h"
#include "SarvondelStudio/medialist/MediaItemViewModel.h"
#include "SarvondelStudio/project/ProjectController.h"
#include "WaitFor.h"
#include "core/TempDir.h"
#include "studio/DialogAnswer.h"

#include <QAbstractButton>
#include <QFileInfo>
#include <QImage>
#include <QMessageBox>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

using namespace dorv;

namespace {

class AppDelegateOpenFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ProjectController::deleteRecovery();
        for (const char *name : {"A", "B", "C"}) {
            Project project;
            project.name = name;
            const QString path = QString::fromStdString((dir.path() / (std::string(name) + ".dorv")).string());
            ProjectSerializer::save(project, path.toStdString());
            projects[name] = path;
        }
        picture = QString::fromStdString((dir.path() / "logo.png").string());
        QImage image(64, 36, QImage::Format_RGB32);
        image.fill(Qt::blue);
        ASSERT_TRUE(image.save(picture));
    }
    void TearDown() override {
        delegate.reset();
        ProjectController::deleteRecovery();
    }

    std::string openName() const { return delegate->vm()->project()->name; }
    std::vector<std::string> inputs() const {
        std::vector<std::string> paths;
        for (const auto &row : delegate->vm()->inputs().items())
            paths.push_back(row->model->path);
        return paths;
    }
    bool startScreenUp() const {
        const auto &sheet = delegate->main()->router.sheet();
        return sheet && sheet->kind == Sheet::Kind::startup;
    }
    // The first `count` entries of the recent list, as names.
    std::vector<std::string> recentNames(std::size_t count) const {
        std::vector<std::string> names;
        for (const auto &path : delegate->settings.recentProjects)
            if (names.size() < count)
                names.push_back(QFileInfo(QString::fromStdString(path)).completeBaseName().toStdString());
        return names;
    }

    test::TempDir dir;
    std::map<std::string, QString> projects;
    QString picture;
    std::unique_ptr<AppDelegate> delegate = std::make_unique<AppDelegate>();
};

// Hand-overs that came while the window was being made are taken once it shows what the launch chose, in
// the order they came, as the open window takes them.
TEST_F(AppDelegateOpenFilesTest, WhatCameBeforeTheWindowIsTakenInOrderAfterTheLaunchsOwnFiles) {
    struct Case {
        const char *what;
        std::vector<QStringList> before; // each hand-over before the window
        QStringList own;                 // the launch's own files
        std::string open;                // the project open at the end
        std::vector<std::string> recent; // the recent list's first entries (what was opened, latest first)
        bool withPicture;                // the picture is an input
    };
    const QString a = projects["A"], b = projects["B"], c = projects["C"];
    const std::vector<Case> cases = {
        {"projects after the launch's project, then a picture", {{b}, {c}, {picture}}, {a}, "C", {"C", "B", "A"}, true},
        {"a project with nothing at launch", {{b}}, {}, "B", {"B"}, false},
        {"a picture with nothing at launch", {{picture}}, {}, "", {}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        delegate = std::make_unique<AppDelegate>();
        for (const auto &paths : c.before)
            delegate->openFiles(paths);
        const std::string blank = [] {
            Project fresh;
            return fresh.name;
        }();
        delegate->start(c.own);
        ASSERT_NE(delegate->main(), nullptr);
        EXPECT_EQ(openName(), c.open.empty() ? blank : c.open);
        EXPECT_EQ(recentNames(c.recent.size()), c.recent);
        EXPECT_EQ(inputs(),
                  c.withPicture ? std::vector<std::string>{picture.toStdString()} : std::vector<std::string>{});
        EXPECT_FALSE(startScreenUp()) << "what was handed over is the show, not under the start screen";
        EXPECT_TRUE(delegate->pendingOpen.isEmpty());
    }
}

// Once the window is up, a project handed over while the start screen is shown opens and the start screen
// goes; the launch's own picture alone leaves the start screen and says it was not added.
TEST_F(AppDelegateOpenFilesTest, TheStartScreenGoesForAProjectHandedToTheOpenWindow) {
    delegate->start({picture});
    ASSERT_TRUE(startScreenUp());
    EXPECT_TRUE(inputs().empty());
    EXPECT_NE(delegate->vm()->statusText().find("logo.png"), std::string::npos) << delegate->vm()->statusText();
    delegate->openFiles({projects["A"]});
    EXPECT_EQ(openName(), "A");
    EXPECT_FALSE(startScreenUp());
}

// The recovery question is up while other starts hand over files. Keeping the recovered project leaves them
// closed, and the status line names each; discarding it takes them after the launch's own project.
TEST_F(AppDelegateOpenFilesTest, FilesHandedOverDuringTheRecoveryQuestionFollowTheAnswer) {
    for (const bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "Abrir" : "Descartar");
        delegate = std::make_unique<AppDelegate>();
        Project lost;
        lost.name = "Perdido";
        std::filesystem::create_directories(std::filesystem::path(ProjectController::recoveryPath()).parent_path());
        ProjectSerializer::save(lost, ProjectController::recoveryPath());
        test::DialogAnswer answer([](QWidget *widget) { return qobject_cast<QMessageBox *>(widget) != nullptr; },
                                  [&](QWidget *) {
                                      delegate->openFiles({projects["B"]});
                                      delegate->openFiles({picture});
                                  },
                                  [keep](QWidget *widget) {
                                      for (QAbstractButton *button : static_cast<QMessageBox *>(widget)->buttons())
                                          if (button->text() == (keep ? "Abrir" : "Descartar"))
                                              button->click();
                                  });
        delegate->start({projects["A"]});
        ASSERT_EQ(answer.answered(), 1);
        const std::string status = delegate->vm()->statusText();
        if (keep) {
            EXPECT_EQ(openName(), "Perdido");
            EXPECT_TRUE(inputs().empty());
            for (const char *name : {"A.dorv", "B.dorv", "logo.png"})
                EXPECT_NE(status.find(name), std::string::npos) << name << " is not named: " << status;
        } else {
            EXPECT_EQ(openName(), "B");
            EXPECT_EQ(recentNames(2), (std::vector<std::string>{"B", "A"}));
            EXPECT_EQ(inputs(), std::vector<std::string>{picture.toStdString()});
        }
        EXPECT_FALSE(startScreenUp());
    }
}

} // namespace
