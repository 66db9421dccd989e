// The toolbar's generator menu and solid colours, the configuration page's cards and about section, and
// the input rate summary, on a real controller and main window.
#include "DorvCore/model/MediaItem.h"
#include "DorvCore/model/ProjectMode.h"
#include "DorvCore/model/ShortcutMap.h"
#include "DorvCore/util/ServerInfo.h"
#include "SarvondelStudio/advancedoutput/views/AdvancedOutputWindowController.h"
#include "SarvondelStudio/app/MainView.h"
#include "SarvondelStudio/app/MainWindowController.h"
#include "SarvondelStudio/app/ToolPanelView.h"
#include "SarvondelStudio/app/ToolbarView.h"
#include "SarvondelStudio/app/UIRouter.h"
#include "SarvondelStudio/foundation/AppPaths.h"
#include "SarvondelStudio/foundation/AppSettings.h"
#include "SarvondelStudio/foundation/ShortcutKeys.h"
#include "SarvondelStudio/foundation/widgets/DVButton.h"
#include "SarvondelStudio/main/MainViewModel.h"
#include "SarvondelStudio/medialist/InputsController.h"
#include "SarvondelStudio/medialist/MediaItemViewModel.h"
#include "SarvondelStudio/outputs/AuxOutputViewModel.h"
#include "SarvondelStudio/project/ProjectController.h"
#include "SarvondelStudio/service/UpdateController.h"
#include "SarvondelStudio/service/views/FeedbackView.h"
#include "WaitFor.h"

#include "SarvondelStudio/outputs/OutputsController.h"
#include "tests/SarvondelStudio/main/ControllerTestSupport.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace dorv;

namespace {

// Builds a file input at 1920 × 1080 and the given rate, wrapped in the view model that the inputs
// list holds; the rate summary tests vary only `fps`.
std::shared_ptr<MediaItemViewModel> fileAt(double fps) {
    auto item = MediaItem::fromFile("/nonexistent/clip.mov");
    item->width = 1920;
    item->height = 1080;
    item->fps = fps;
    return std::make_shared<MediaItemViewModel>(item);
}

// Runs each test on a real MainViewModel and MainWindowController over default AppSettings.
class ToolbarAndConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Loads the default key map, so tooltips that show shortcuts start from it whatever an
        // earlier test loaded.
        Shortcuts::load(std::nullopt);
        vm = std::make_unique<MainViewModel>(settings);
        controller = std::make_unique<MainWindowController>(*vm, [] {});
    }
    void TearDown() override {
        // The controller is built over `*vm`, so it is destroyed first, the reverse of
        // construction.
        controller.reset();
        vm.reset();
    }
    // Replaces the document with a fresh project started in `mode` and loads it as a local
    // project. processEvents then lets the UI react to the load before the caller looks at it.
    void switchMode(std::string_view mode) {
        auto project = std::make_shared<Project>();
        ProjectMode::start(*project->settings, mode);
        vm->document().loadProjectIntoUi(project, std::nullopt, ProjectController::LoadMode::local);
        QCoreApplication::processEvents();
    }
    std::vector<std::string> itemNames() const {
        std::vector<std::string> names;
        for (const auto &item : vm->inputs().items())
            names.push_back(item->name());
        return names;
    }
    bool hasItem(const std::string &name) const {
        auto names = itemNames();
        return std::find(names.begin(), names.end(), name) != names.end();
    }
    // Finds the generator submenu by its object name under the toolbar's add menu and returns its
    // action by exact text. Returns nullptr when either the menu or the action is not there.
    QAction *generatorAction(const QString &title) {
        auto *menu = controller->view()->toolbar()->addMenu()->menu()->findChild<QMenu *>("generatorMenu");
        if (!menu)
            return nullptr;
        for (QAction *action : menu->actions())
            if (action->text() == title)
                return action;
        return nullptr;
    }
    ConfigTab *configTab() {
        ToolPanelView *panel = controller->view()->toolPanel();
        if (!panel)
            return nullptr;
        // Tab 5 is the configuration page. The dynamic_cast yields nullptr if another page is
        // shown. Tests fetch the tab again after a mode switch rather than keep an earlier
        // pointer.
        panel->setTab(5);
        return dynamic_cast<ConfigTab *>(panel->page());
    }

    AppSettings settings;
    std::unique_ptr<MainViewModel> vm;
    std::unique_ptr<MainWindowController> controller;
};

TEST_F(ToolbarAndConfigTest, GeneratorMenuAddsGeneratedInputs) {
    // Menu title against the name of the input it adds; solid colours are named "Cor " and the
    // colour in #AARRGGBB form.
    const std::pair<QString, std::string> cases[] = {
        {"Barras de teste", "Barras de teste"},
        {"Preto", "Cor #FF000000"},
        {"Azul", "Cor #FF0000FF"},
    };
    for (const auto &[title, name] : cases) {
        QAction *action = generatorAction(title);
        ASSERT_NE(action, nullptr) << title.toStdString();
        action->trigger();
        EXPECT_TRUE(test::waitFor([&] { return hasItem(name); })) << name;
    }
    // The test card entry is only looked for, not triggered, so the three triggered entries leave
    // exactly three inputs.
    ASSERT_NE(generatorAction("Cartão de teste"), nullptr);
    EXPECT_EQ(vm->inputs().items().size(), 3u);
}

TEST_F(ToolbarAndConfigTest, SolidColourTakesTrimmedColourTextsAndRefusesOthers) {
    UIRouter *router = &controller->router;
    ASSERT_NE(router, nullptr);
    // The solid colour entry adds nothing at once: it opens an input sheet prefilled with opaque
    // black for the colour text.
    generatorAction("Cor sólida…")->trigger();
    ASSERT_TRUE(router->sheet().has_value());
    EXPECT_EQ(router->sheet()->kind, Sheet::Kind::input);
    EXPECT_EQ(router->sheet()->initial, "#FF000000");
    // The answer is trimmed before it is read: "  #80FF0000 " adds the input "Cor #80FF0000".
    router->sheet()->done("  #80FF0000 ");
    EXPECT_TRUE(test::waitFor([&] { return hasItem("Cor #80FF0000"); }));

    // A three-digit colour is no colour: the alert, nothing added.
    router->solidColor();
    // The sheet's callback is taken out and called directly, as if the sheet were answered.
    auto done = router->sheet()->done;
    // Answers the alert that the bad colour raises with OK and records whether it was shown and
    // its informative text.
    test::AlertAnswer answer("OK");
    done("#F00");
    EXPECT_TRUE(answer.shown);
    EXPECT_EQ(answer.informative, "Cor inválida. Use #RRGGBB ou #AARRGGBB.");
    // Still only the one input from the first, valid colour.
    EXPECT_EQ(vm->inputs().items().size(), 1u);
}

TEST_F(ToolbarAndConfigTest, RecordAndStreamTooltipsFollowTheKeyMap) {
    ToolbarView *toolbar = controller->view()->toolbar();
    // An empty key clears Record's shortcut, so its tooltip loses the parenthesised key. Stream's
    // tooltip ends with its new key.
    Shortcuts::load(ShortcutMap::Changes{{"Record", ""}, {"Stream", "Ctrl+Shift+S"}});
    EXPECT_EQ(toolbar->recordButton()->toolTip(), "Grava o programa (LED + áudio) em MP4");
    EXPECT_EQ(toolbar->streamButton()->toolTip(),
              "Transmite o programa para os servidores RTMP configurados (Ctrl+Shift+S)");
    // Loading a new map updates the existing buttons' tooltips with no rebuild of the toolbar.
    Shortcuts::load(ShortcutMap::Changes{{"Record", "F9"}});
    EXPECT_EQ(toolbar->recordButton()->toolTip(), "Grava o programa (LED + áudio) em MP4 (F9)");
    // Puts the default map back for the tests that follow.
    Shortcuts::load(std::nullopt);
}

TEST_F(ToolbarAndConfigTest, OutputButtonSwitchesTheLedOutputOrTheAdvancedOutputsScreensAndItsMenuFollowsTheMode) {
    ToolbarView *toolbar = controller->view()->toolbar();
    DVToggleButton *button = toolbar->outputButton();
    // Rebuilds the output menu, then lists its entries with " ✓" after each checked one.
    auto menuTexts = [&] {
        toolbar->fillOutputMenu();
        std::vector<std::string> texts;
        for (QAction *action : toolbar->outputMenu()->menu()->actions())
            texts.push_back(action->text().toStdString() + (action->isChecked() ? " ✓" : ""));
        return texts;
    };
    // A 1920 × 1080 monitor, primary only at index 0.
    auto monitor = [](const char *device, int index) {
        MonitorInfo info;
        info.deviceName = device;
        info.index = index;
        info.isPrimary = index == 0;
        info.width = 1920;
        info.height = 1080;
        return info;
    };

    // The LED output: the button follows the output, the menu picks its monitor.
    EXPECT_EQ(button->text(), "▶ LIGAR SAÍDA");
    EXPECT_FALSE(button->isOn());
    EXPECT_TRUE(button->toolTip().startsWith("Liga/desliga a saída em tela cheia no monitor do LED"));
    EXPECT_TRUE(button->toolTip().endsWith(". Esc dentro da saída também desliga."));
    EXPECT_EQ(toolbar->outputMenu()->toolTip(), "Monitor do LED");
    vm->outputs().isOutputActive.set(true);
    EXPECT_EQ(button->text(), "■ SAÍDA NO AR");
    EXPECT_TRUE(button->isOn());
    vm->outputs().isOutputActive.set(false);
    // Two monitors with the first selected: the menu checks the selected one, and triggering the
    // second entry selects HDMI-1.
    vm->outputs().monitors.set({monitor("eDP-1", 0), monitor("HDMI-1", 1)});
    vm->outputs().selectMonitor(vm->outputs().monitors()[0]);
    const std::string first = vm->outputs().monitors()[0].displayName(),
                      second = vm->outputs().monitors()[1].displayName();
    EXPECT_EQ(menuTexts(), (std::vector<std::string>{first + " ✓", second}));
    toolbar->outputMenu()->menu()->actions()[1]->trigger();
    ASSERT_TRUE(vm->outputs().selectedMonitor());
    EXPECT_EQ(vm->outputs().selectedMonitor()->deviceName, "HDMI-1");

    // The advanced output: one button for its screens, on while a program aux output is on.
    vm->outputs().advancedOutputMode.set(true);
    EXPECT_EQ(button->text(), "▶ LIGAR SAÍDA AVANÇADA");
    EXPECT_TRUE(button->toolTip().startsWith(
        "Liga/desliga juntas as telas da Saída avançada: a Saída (LED) e as saídas em Programa"));
    EXPECT_EQ(toolbar->outputMenu()->toolTip(), "Saída avançada");
    ASSERT_TRUE(vm->outputs().aux);
    // In advanced mode the button shows on air only while the aux output shows the program and is
    // active. That state arrives later than the setter returns, so it is waited for.
    vm->outputs().aux->view.set(AuxView::program);
    vm->outputs().aux->isActive.set(true);
    EXPECT_TRUE(test::waitFor([&] { return button->text() == "■ SAÍDA AVANÇADA NO AR" && button->isOn(); }));
    vm->outputs().aux->isActive.set(false);
    EXPECT_TRUE(test::waitFor([&] { return button->text() == "▶ LIGAR SAÍDA AVANÇADA"; }));
    EXPECT_EQ(menuTexts(),
              (std::vector<std::string>{"Abrir a Saída avançada…", "Usar a Saída avançada (um botão só) ✓"}));
    // The second entry is the checked advanced-mode toggle; triggering it drops back to the plain
    // LED output and its button text.
    toolbar->outputMenu()->menu()->actions()[1]->trigger();
    EXPECT_FALSE(vm->outputs().advancedOutputMode());
    EXPECT_EQ(button->text(), "▶ LIGAR SAÍDA");
}

TEST_F(ToolbarAndConfigTest, ConfigPageShowsTheGridCardOnlyInAGridProject) {
    ConfigTab *tab = configTab();
    ASSERT_NE(tab, nullptr);
    // The default project is not a grid project, so no grid card; a Glimora project gets one, and
    // switching back to Dorv removes it.
    EXPECT_EQ(tab->gridCard(), nullptr);
    switchMode(ProjectMode::glimora);
    tab = configTab();
    ASSERT_NE(tab, nullptr);
    EXPECT_TRUE(test::waitFor([&] { return tab->gridCard() != nullptr; }));
    switchMode(ProjectMode::dorv);
    tab = configTab();
    ASSERT_NE(tab, nullptr);
    EXPECT_TRUE(test::waitFor([&] { return tab->gridCard() == nullptr; }));
}

TEST_F(ToolbarAndConfigTest, AboutSectionShowsVersionAndUpdateStatusAndReportsAMissingServiceAddress) {
    QString saved = QCoreApplication::applicationVersion();
    // The version is set only while the page is built and restored at once. The program line still
    // reads 3.1.4 afterwards, so it takes the version when built.
    QCoreApplication::setApplicationVersion("3.1.4");
    ConfigTab *tab = configTab();
    QCoreApplication::setApplicationVersion(saved);
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab->programLine()->text(), "Sarvondel Studio 3.1.4");
    // The update status line follows the updates view model's text as it is set.
    vm->updates().updateStatusText.set("Verificando atualização…");
    EXPECT_EQ(tab->updateStatus()->text(), "Verificando atualização…");
    // With a service host named, the download button would open a real browser page, so the test
    // stops here.
    if (!ServerInfo::primaryHost().empty())
        GTEST_SKIP() << "this build names a service host; the browser would open";
    QTest::mouseClick(tab->downloadButton(), Qt::LeftButton);
    // With no host to open, the click ends in the status text saying the browser could not be
    // opened.
    EXPECT_TRUE(test::waitFor([&] { return vm->statusText() == "Não foi possível abrir o navegador."; }, 10000))
        << vm->statusText();
}

TEST_F(ToolbarAndConfigTest, HelpMenuAndAboutSectionOpenTheFeedbackFormAndCheckForUpdates) {
    controller->window()->show();
    // Finds any visible FeedbackView among all the application's widgets, since the form is a
    // separate top-level sheet.
    auto formShown = [] {
        for (QWidget *w : QApplication::allWidgets())
            if (dynamic_cast<FeedbackView *>(w) && w->isVisible())
                return true;
        return false;
    };
    QMenu *help = controller->view()->toolbar()->helpMenu()->menu();
    auto item = [&](const QString &title) -> QAction * {
        for (QAction *action : help->actions())
            if (action->text() == title)
                return action;
        return nullptr;
    };
    ASSERT_NE(item("Enviar feedback…"), nullptr);
    item("Enviar feedback…")->trigger();
    ASSERT_TRUE(controller->router.sheet().has_value());
    EXPECT_EQ(controller->router.sheet()->kind, Sheet::Kind::feedback);
    EXPECT_TRUE(test::waitFor(formShown, 5000));
    {
        // The form pictures the main window, and masks in the logs what settings and project hold secret.
        FeedbackView *form = nullptr;
        for (QWidget *w : QApplication::allWidgets())
            if (auto *view = dynamic_cast<FeedbackView *>(w))
                form = view;
        ASSERT_NE(form, nullptr);
        std::optional<QByteArray> png = form->services().captureMainWindow();
        ASSERT_TRUE(png);
        // The captured PNG has the main window's grabbed size.
        EXPECT_EQ(QImage::fromData(*png, "PNG").size(), controller->window()->grab().size());
        EXPECT_EQ(form->services().logs.folder, AppPaths::dataDir() + "/logs");
        // Secrets are set after the form opened, and `secrets()` is read only afterwards, so it
        // gathers them at call time. They come from a stream key with surrounding blanks, trimmed
        // in the expected list, the Pin inside the sync JSON, the API password and a stream key of
        // a newly loaded project.
        settings.encoding->streams.resize(3);
        settings.encoding->streams[0].key = " chave-padrao ";
        settings.sync = R"({"Pin":"4821"})";
        settings.apiPassword = "senha-da-api";
        switchMode(ProjectMode::dorv);
        vm->project()->settings->encoding->streams.resize(3);
        vm->project()->settings->encoding->streams[1].key = "chave-do-projeto";
        std::vector<std::string> secrets = form->services().logs.secrets();
        for (const char *secret : {"chave-padrao", "4821", "chave-do-projeto", "senha-da-api"})
            EXPECT_NE(std::find(secrets.begin(), secrets.end(), secret), secrets.end()) << secret;
    }
    controller->router.close();
    ASSERT_TRUE(test::waitFor([&] { return !formShown(); }, 5000));

    ConfigTab *tab = configTab();
    ASSERT_NE(tab, nullptr);
    auto button = [&](const QString &title) -> DVButton * {
        for (auto *b : tab->findChildren<DVButton *>())
            if (b->text() == title)
                return b;
        return nullptr;
    };
    // The configuration page has its own feedback button, found by its text; it opens the same
    // form.
    DVButton *feedback = button("Enviar feedback…");
    ASSERT_NE(feedback, nullptr);
    ASSERT_TRUE(test::waitFor([&] { return feedback->isVisible(); }, 5000));
    QTest::mouseClick(feedback, Qt::LeftButton);
    EXPECT_TRUE(test::waitFor(formShown, 5000));
    controller->router.close();

    // With a service host named, checking for updates would reach the network, so the rest is
    // skipped.
    if (!ServerInfo::primaryHost().empty())
        GTEST_SKIP() << "this build names a service host; the check would go out";
    // Without a configured service this copy gets no updates: the menu says so in a dialog, the button in
    // the line below it.
    const std::string notReceiving = "Esta cópia do Sarvondel Studio não recebe atualizações.";
    {
        // The status is cleared first so the "Verificando atualização…" text seen next is set by
        // this check.
        vm->updates().updateStatusText.set("");
        test::AlertAnswer ok("OK");
        // From the help menu the answer comes as an alert and also lands in the status line.
        item("Verificar atualização")->trigger();
        EXPECT_EQ(tab->updateStatus()->text(), "Verificando atualização…");
        ASSERT_TRUE(test::waitFor([&] { return ok.shown; }, 10000));
        EXPECT_EQ(ok.informative, notReceiving);
        EXPECT_EQ(tab->updateStatus()->text().toStdString(), notReceiving);
    }
    vm->updates().updateStatusText.set("");
    // From the page's button the answer comes only in the status line, with no alert answered
    // here.
    QTest::mouseClick(button("Verificar atualização"), Qt::LeftButton);
    EXPECT_EQ(tab->updateStatus()->text(), "Verificando atualização…");
    EXPECT_TRUE(test::waitFor([&] { return tab->updateStatus()->text().toStdString() == notReceiving; }, 10000))
        << tab->updateStatus()->text().toStdString();
}

TEST_F(ToolbarAndConfigTest, TestCardButtonSwitchesTheProgramCardAndNamesTheCanvas) {
    ConfigTab *tab = configTab();
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab->testCardButton()->text(), "Ligar o cartão de teste no programa");
    // The note names the document's canvas label in parentheses.
    EXPECT_TRUE(tab->testCardNote()->text().contains("(" + QString::fromStdString(vm->document().canvasLabel()) + ")"));
    // Each click toggles the program test card in the outputs view model and swaps the button's
    // text.
    QTest::mouseClick(tab->testCardButton(), Qt::LeftButton);
    EXPECT_TRUE(vm->outputs().programTestCard());
    EXPECT_EQ(tab->testCardButton()->text(), "Desligar o cartão de teste");
    QTest::mouseClick(tab->testCardButton(), Qt::LeftButton);
    EXPECT_FALSE(vm->outputs().programTestCard());
    EXPECT_EQ(tab->testCardButton()->text(), "Ligar o cartão de teste no programa");
}

TEST_F(ToolbarAndConfigTest, ProjectMenuOpensTheAdvancedOutputEditor) {
    QAction *entry = nullptr;
    for (QAction *action : controller->view()->toolbar()->projectMenu()->menu()->actions())
        if (action->text() == "Saída avançada…")
            entry = action;
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->toolTip(), "Fatias do projeto em cada saída (LED e Saídas 2 a 5), tamanho das telas, saída por "
                                "NDI, cartão de teste");
    // The advanced output window controller exists only once the entry is triggered.
    ASSERT_EQ(controller->advancedOutput(), nullptr);
    entry->trigger();
    ASSERT_NE(controller->advancedOutput(), nullptr);
    EXPECT_TRUE(test::waitFor([&] { return controller->advancedOutput()->window()->isVisible(); }));
    controller->advancedOutput()->window()->close();
}

TEST_F(ToolbarAndConfigTest, OutputsPageSumsUpTheInputRatesUnderTheFrameRate) {
    controller->window()->show();
    // Program at 25 fps with inputs at 30, 30 and 25: the summary counts two at 30 and one at 25
    // and offers the most common rate.
    vm->document().show.outputFrameRate.set(FrameRateChoice(25, false));
    vm->inputs().items.set({fileAt(30), fileAt(30), fileAt(25)});
    ToolPanelView *panel = controller->view()->toolPanel();
    // Tab 2 is the outputs page, where the summary sits in the section named "programSection".
    panel->setTab(2);
    auto summary = [&]() -> InputRateSummary * {
        // The summary has no meta-object of its own: it is told apart by its type.
        if (QWidget *section = panel->page()->findChild<QWidget *>("programSection"))
            for (QWidget *child : section->findChildren<QWidget *>())
                if (auto *found = dynamic_cast<InputRateSummary *>(child))
                    return found;
        return nullptr;
    };
    ASSERT_NE(summary(), nullptr) << "in the program section";
    EXPECT_EQ(summary()->text()->text(), "Inputs de vídeo: 2 em 30 fps · 1 em 25 fps");
    DVButton *use = summary()->useButton();
    ASSERT_TRUE(test::waitFor([&] { return use->isVisible(); }));
    EXPECT_EQ(use->text(), "Usar 30");
    QTest::mouseClick(use, Qt::LeftButton);
    // Using the suggestion sets the program rate to 30 without the 1000/1001 variant.
    EXPECT_EQ(vm->document().show.outputFrameRate(), FrameRateChoice(30, false));
    // The page is built again for the new rate; its summary offers nothing more.
    EXPECT_TRUE(test::waitFor([&] { return summary() && summary()->useButton()->isHidden(); }));
    // An input more changes the line on the page as it stands.
    vm->inputs().items.set({fileAt(30), fileAt(30), fileAt(25), fileAt(25), fileAt(25)});
    // Three inputs at 25 now outnumber two at 30, so the line lists 25 first. Since the program is
    // at 30, the button offers 25 again.
    EXPECT_TRUE(test::waitFor([&] {
        return summary() && summary()->text()->text() == "Inputs de vídeo: 3 em 25 fps · 2 em 30 fps" &&
               summary()->useButton()->text() == "Usar 25" && !summary()->useButton()->isHidden();
    }));
}

// Drives a standalone summary over its own view model by setting the program rate and the input
// list per case.
TEST(InputRateSummary, SumsUpTheRatesAndOffersTheMostCommonProgramRate) {
    AppSettings settings;
    MainViewModel vm(settings);
    InputRateSummary summary(vm);
    struct Case {
        std::vector<double> rates;
        FrameRateChoice program;
        std::string text; // empty: the summary is hidden
        QString button;   // empty: no button
    };
    // From these cases: no inputs, or only a zero rate, hide the summary. Rates are listed by
    // count, most first. In the 2–2 tie the text and the offer both favour 30 over 25, though 25
    // came first. There is no button when the program already runs the most common rate, as in the
    // {30} case, or in the {24, 24, 25} case. A 30000/1001 rate is written with a decimal comma.
    const Case cases[] = {
        {{}, FrameRateChoice(30, false), "", ""},
        {{0}, FrameRateChoice(30, false), "", ""},
        {{25, 30, 25, 30}, FrameRateChoice(25, false), "Inputs de vídeo: 2 em 30 fps · 2 em 25 fps", "Usar 30"},
        {{24, 24, 25}, FrameRateChoice(25, false), "Inputs de vídeo: 2 em 24 fps · 1 em 25 fps", ""},
        {{30}, FrameRateChoice(30, false), "Inputs de vídeo: 1 em 30 fps", ""},
        {{30000.0 / 1001, 30000.0 / 1001}, FrameRateChoice(30, false), "Inputs de vídeo: 2 em 29,97 fps", "Usar 29,97"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        vm.document().show.outputFrameRate.set(c.program);
        std::vector<std::shared_ptr<MediaItemViewModel>> items;
        for (double rate : c.rates)
            items.push_back(fileAt(rate));
        vm.inputs().items.set(items);
        EXPECT_EQ(summary.isHidden(), c.text.empty());
        if (!c.text.empty()) {
            EXPECT_EQ(summary.text()->text().toStdString(), c.text);
        }
        EXPECT_EQ(summary.useButton()->isHidden(), c.button.isEmpty());
        if (!c.button.isEmpty()) {
            EXPECT_EQ(summary.useButton()->text(), c.button);
        }
    }
    // The button moves the program to the suggestion (29.97 is the NTSC 30), and then goes away.
    summary.show();
    ASSERT_TRUE(summary.useButton()->isEnabled());
    QTest::mouseClick(summary.useButton(), Qt::LeftButton);
    // The suggestion moves the program to 30 with the 1000/1001 flag set, and the program then
    // matches, so the button hides.
    EXPECT_EQ(vm.document().show.outputFrameRate(), FrameRateChoice(30, true));
    EXPECT_TRUE(summary.useButton()->isHidden());
}

} // namespace
