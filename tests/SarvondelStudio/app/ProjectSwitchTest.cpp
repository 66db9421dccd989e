// Opening a project of the other mode rebuilds the tool panel's tabs while the project change is still
// being announced. Whichever page the panel shows then must give way cleanly: the program lives on, the
// new page is built for the new project and the old one is gone once the event loop has run.
#include "DorvCore/model/Project.h"
#include "DorvCore/model/ProjectMode.h"
#include "SarvondelStudio/app/MainView.h"
#include "SarvondelStudio/app/ToolPanelView.h"
#include "SarvondelStudio/audio/views/AudioTab.h"
#include "SarvondelStudio/cards/views/TimerTab.h"
#include "SarvondelStudio/grid/views/CompositionInspector.h"
#include "SarvondelStudio/outputs/views/OutputsTab.h"
#include "SarvondelStudio/project/ProjectController.h"
#include "SarvondelStudio/sync/views/SyncTab.h"
#include "WaitFor.h"
#include "core/TempDir.h"
#include "tests/SarvondelStudio/app/MainWindowFixture.h"

#include <QPointer>
#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace dorv;

namespace {

// The page each tab index shows.
bool pageMatches(int tab, QWidget *page) {
    switch (tab) {
    case 0:
        return dynamic_cast<cards::TimerTab *>(page) != nullptr;
    case 1:
        return dynamic_cast<AudioTab *>(page) != nullptr;
    case 2:
        return dynamic_cast<OutputsTab *>(page) != nullptr;
    case 3:
        return dynamic_cast<SyncTab *>(page) != nullptr;
    case 4:
        return dynamic_cast<CompositionInspector *>(page) != nullptr;
    default:
        return dynamic_cast<ConfigTab *>(page) != nullptr;
    }
}

} // namespace

TEST(ProjectOfTheOtherMode, OpensOverEveryPageOfTheToolPanelRoundAfterRound) {
    test::MainWindowFixture f;
    test::TempDir dir;
    ProjectController &document = f.vm->document();
    // One saved project per mode, opened from its file as the operator opens it.
    std::map<std::string_view, std::string> paths;
    for (std::string_view mode : ProjectMode::all) {
        auto project = std::make_shared<Project>();
        ProjectMode::start(*project->settings, mode);
        document.loadProjectIntoUi(project, std::nullopt, ProjectController::LoadMode::local);
        paths[mode] = (dir.path() / (std::string(mode) + ".dorv")).string();
        ASSERT_TRUE(document.save(paths[mode], false));
    }
    ToolPanelView *panel = nullptr;
    auto open = [&](std::string_view mode) {
        document.openProjectFile(paths[mode]);
        const bool grid = mode == ProjectMode::glimora;
        panel = f.controller->view()->toolPanel();
        return f.controller->gridRunning() == grid && panel->tabTitles().size() == (grid ? 6 : 5);
    };

    const QStringList titles{"Timer", "Áudio", "Saídas", "Sincronia", "Clipe / Camada", "Config"};
    ASSERT_TRUE(open(ProjectMode::dorv));
    for (int tab = 0; tab < titles.size(); ++tab) {
        for (int round = 1; round <= 3; ++round) {
            for (std::string_view mode : {ProjectMode::glimora, ProjectMode::dorv}) {
                SCOPED_TRACE(titles[tab].toStdString() + ", round " + std::to_string(round) + ", opening " +
                             std::string(mode));
                // The clip page exists in the clip-grid mode only; opened from there it gives way to Config.
                const bool shown = tab != 4 || mode == ProjectMode::dorv;
                if (shown)
                    panel->setTab(tab);
                ASSERT_TRUE(pageMatches(tab, panel->page()) || !shown);
                const int shownTab = panel->tab();
                QPointer<QWidget> before = panel->page();
                ASSERT_TRUE(open(mode));
                EXPECT_EQ(panel->tab(), shownTab == 4 ? 5 : shownTab);
                QPointer<QWidget> after = panel->page();
                EXPECT_NE(after.data(), before.data());
                EXPECT_TRUE(pageMatches(panel->tab(), after));
                // The page given up is gone once the event loop has run; the new one is shown.
                EXPECT_TRUE(test::waitFor([&] { return before.isNull() && after && after->isVisible(); }));
            }
        }
    }
}
