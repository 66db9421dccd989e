/*
 * Builds the tool panel: a grip, an optional clip-clock block, a wrapping row of tab buttons and a
 * scroll area that holds one page at a time. Each tab change builds a fresh page widget and
 * schedules the old one for deletion, so a page keeps nothing between visits. ConfigTab is the
 * "Config" page. It is a WrapLayout of cards whose controls write straight into the document's
 * observables and are set back from them by refresh on their change signals. InputRateSummary,
 * given to the outputs page, compares the inputs' frame rates with the program rate and offers a
 * one-click switch. The "Clipe / Camada" tab exists only while the grid runs, and the tab buttons
 * are rebuilt when that state flips.
 */
#include "SarvondelStudio/app/ToolPanelView.h"

#include "DorvCore/projectfile/ProjectHistoryText.h"
#include "DorvCore/util/Branding.h"
#include "DorvCore/util/ClipTime.h"
#include "SarvondelStudio/app/MainView.h"
#include "SarvondelStudio/app/MainWindowController.h"
#include "SarvondelStudio/app/PanelLayout.h"
#include "SarvondelStudio/app/Splitters.h"
#include "SarvondelStudio/app/UIRouter.h"
#include "SarvondelStudio/audio/views/AudioTab.h"
#include "SarvondelStudio/cards/TimerHub.h"
#include "SarvondelStudio/cards/views/TimerTab.h"
#include "SarvondelStudio/encoding/EncodingViewModel.h"
#include "SarvondelStudio/foundation/AppPaths.h"
#include "SarvondelStudio/foundation/AppSettings.h"
#include "SarvondelStudio/foundation/QtText.h"
#include "SarvondelStudio/foundation/SettingsService.h"
#include "SarvondelStudio/foundation/ShortcutKeys.h"
#include "SarvondelStudio/foundation/Watch.h"
#include "SarvondelStudio/foundation/widgets/DVButton.h"
#include "SarvondelStudio/foundation/widgets/PlainLabel.h"
#include "SarvondelStudio/foundation/widgets/Theme.h"
#include "SarvondelStudio/foundation/widgets/WrapLayout.h"
#include "SarvondelStudio/grid/CompositionViewModel.h"
#include "SarvondelStudio/grid/views/CompositionInspector.h"
#include "SarvondelStudio/main/MainViewModel.h"
#include "SarvondelStudio/medialist/ClipTimeViewModel.h"
#include "SarvondelStudio/medialist/InputsController.h"
#include "SarvondelStudio/medialist/MediaItemViewModel.h"
#include "SarvondelStudio/medialist/views/ClipTimeView.h"
#include "SarvondelStudio/outputs/OutputsController.h"
#include "SarvondelStudio/outputs/views/OutputsTab.h"
#include "SarvondelStudio/project/ProjectController.h"
#include "SarvondelStudio/remote/RemoteController.h"
#include "SarvondelStudio/remote/views/ApiSection.h"
#include "SarvondelStudio/remote/views/OscSection.h"
#include "SarvondelStudio/service/UpdateController.h"
#include "SarvondelStudio/sync/SyncViewModel.h"
#include "SarvondelStudio/sync/views/SyncTab.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

namespace dorv {

namespace {

// A plain section button: panel2 fill, border outline, text colour, 26 high.
DVButton *sectionButton(const QString &title, QWidget *parent) {
    auto *button = new DVButton(title, parent);
    dvButton(button, Theme::panel2(), Theme::border(), Theme::text(), QMargins(8, 2, 8, 2), 26);
    return button;
}

// Two-way binding. A toggle writes the observable, and the observable's change signal sets the box
// back. QCheckBox emits toggled only when its state actually changes, so setting back the same
// value does not start a loop. The observable is captured by reference and must outlive the box.
QCheckBox *bound(Observable<bool> &field, const QString &label, QWidget *parent) {
    auto *box = new QCheckBox(label, parent);
    box->setChecked(field());
    QObject::connect(box, &QCheckBox::toggled, box, [&field](bool on) { field.set(on); });
    watch(box, field.changed, [box, &field] { box->setChecked(field()); });
    return box;
}

// The array index is the tab id used by setTab, tab_ and each button's "tabIndex" property. Index
// 4 is the grid page and 5 is Config. The ids stay fixed when the grid button is left out.
const char *const tabTitlesByIndex[] = {"Timer", "Áudio", "Saídas", "Sincronia", "Clipe / Camada", "Config"};
constexpr int syncTab = 3;

// The audio page opens its sheets through the router and shows the keys of the commands.
QWidget *audioTab(MainViewModel &vm, UIRouter &router) {
    // The sheet requests can outlive the router, so they go through a QPointer and do nothing once
    // it is gone.
    QPointer<UIRouter> guard(&router);
    AudioSheetRequests requests;
    requests.addInput = [guard] {
        if (guard)
            guard->setSheet(Sheet::of(Sheet::Kind::addAudioInput));
    };
    requests.patch = [guard](InputViewModel *input) {
        if (guard)
            guard->setSheet(Sheet::audioPatch(input));
    };
    requests.hint = [](std::string_view command) { return Shortcuts::hint(command); };
    AudioSelection selection{vm.inputs(), vm.composition, vm.compositionVM, vm.document().show.gridView};
    return new AudioTab(vm.audio(), selection, std::move(requests));
}

// The "Saídas" page; its advanced output entry opens the editor with the LED screen selected.
QWidget *outputsTab(MainViewModel &vm, UIRouter &router) {
    auto *outputs = new OutputsTab(vm.outputs(), vm.document());
    // Guarded the same way: a click after the controller is destroyed does nothing.
    QPointer<MainWindowController> controller = router.controller;
    outputs->openAdvancedOutput = [controller] {
        if (controller)
            controller->showAdvancedOutput(OutputScreenId{true, std::nullopt});
    };
    // Each call to rateSummary builds a new InputRateSummary widget.
    outputs->rateSummary = [&vm] { return new InputRateSummary(vm); };
    // Runs only after both callbacks are assigned.
    outputs->refresh();
    return outputs;
}

// The "Clipe / Camada" page of a grid project.
QWidget *gridInspector(MainViewModel &vm) {
    // Dereferences compositionVM, so it is called only when that model exists; showPage checks
    // this.
    return new CompositionInspector(*vm.compositionVM,
                                    [](std::string_view command) { return Shortcuts::hint(command); });
}

// The timer page reads the shortcut keys of the timer commands and follows their changes.
QWidget *timerTab(MainViewModel &vm) {
    auto *tab = new cards::TimerTab(vm.inputs(), cards::TimerHub::shared(), [](std::string_view command) {
        return ShortcutKeys::shared().map().displayFirst(command);
    });
    // The connection uses the tab as its context object, so it ends when the page is deleted on a
    // tab change.
    QObject::connect(&ShortcutKeys::shared(), &ShortcutKeys::changed, tab, [tab] { tab->refresh(); });
    return tab;
}
} // namespace

// Lays out the operation, test-card, optional API and OSC, and about cards in a wrapping flow. The
// grid card is slotted in by placeGridCard. Every control writes the document or settings
// directly, and refresh pulls all displayed values back from the model whenever one of the watched
// signals fires.
ConfigTab::ConfigTab(MainViewModel &vm, UIRouter &router, QWidget *parent) : QWidget(parent), vm_(vm) {
    auto *flow = new WrapLayout(12, 12, false, this);

    auto *operation = new QWidget();
    QVBoxLayout *column = sectionColumn(operation, "OPERAÇÃO");
    auto *transitionRow = new QHBoxLayout();
    transitionRow->setSpacing(6);
    transitionRow->addWidget(new PlainLabel("Transição padrão", operation));
    transition_ = new QComboBox(operation);
    transition_->addItem("Corte (CUT)");
    transition_->addItem("Fade");
    transition_->setToolTip("A transição do TAKE e do duplo-clique");
    // activated fires only on a user choice, not on the setCurrentIndex in refresh, so refresh
    // never writes back. Index 0 maps to cut and any other index to fade, following the item
    // order.
    connect(transition_, &QComboBox::activated, this, [this](int index) {
        vm_.document().show.defaultTransition.set(index == 0 ? TransitionKind::cut : TransitionKind::fade);
    });
    transitionRow->addWidget(transition_);
    transitionRow->addStretch(1);
    column->addLayout(transitionRow);
    column->addWidget(bound(vm.document().show.doubleClickTakes, "Duplo-clique manda direto pro ar", operation));
    column->addWidget(bound(vm.document().show.previewAutoPlay, "Preview toca sozinho (mudo, em loop)", operation));
    column->addWidget(bound(vm.document().show.restartOnTake, "Ao entrar no ar, reiniciar do ponto IN", operation));
    QCheckBox *warning =
        bound(vm.document().show.showRecordWarning, "Avisar no PGM quando não está gravando", operation);
    warning->setToolTip("A faixa “NÃO ESTÁ GRAVANDO” que pisca sobre o PGM do operador (nunca no LED nem nos "
                        "streams). Desmarque nos eventos que não são gravados.");
    column->addWidget(warning);
    auto *autoRow = new QWidget(operation);
    auto *autoLayout = new QHBoxLayout(autoRow);
    autoLayout->setContentsMargins(0, 0, 0, 0);
    autoLayout->setSpacing(6);
    autoSave_ = bound(vm.document().autoSave, qs(ProjectHistoryText::autoSaveLabel), autoRow);
    minutes_ = new QComboBox(autoRow);
    minutes_->setFixedWidth(56);
    // Each item carries its minute count as item data, and both the write below and findData in
    // refresh use that data.
    for (int minutes : ProjectHistoryText::autoSaveMinutes)
        minutes_->addItem(QString::number(minutes), minutes);
    // Stores the item's data rather than its text or index. For example, choosing the item added
    // for 5 stores 5.
    connect(minutes_, &QComboBox::activated, this,
            [this](int index) { vm_.document().autoSaveMinutes.set(minutes_->itemData(index).toInt()); });
    autoLayout->addWidget(autoSave_);
    autoLayout->addWidget(minutes_);
    autoLayout->addWidget(new PlainLabel("min", autoRow));
    autoLayout->addStretch(1);
    autoRow->setToolTip(qs(ProjectHistoryText::autoSaveTip));
    column->addWidget(autoRow);
    column->addSpacing(6);
    auto *keysTitle = new PlainLabel("ATALHOS", operation);
    sectionTitle(keysTitle);
    column->addWidget(keysTitle);
    summary_ = new PlainLabel(operation);
    muted(summary_, 11);
    summary_->setWordWrap(true);
    column->addWidget(summary_);
    column->addSpacing(4);
    shortcuts_ = sectionButton("Ver e mudar os atalhos", operation);
    // The router is captured by reference, so it must outlive this tab.
    connect(shortcuts_, &QPushButton::clicked, this, [&router] { router.setSheet(Sheet::of(Sheet::Kind::shortcuts)); });
    column->addWidget(shortcuts_, 0, Qt::AlignLeft);
    flow->addWidget(panelCard(operation));

    // The test card over the whole program.
    auto *testCard = new QWidget();
    QVBoxLayout *cardColumn = sectionColumn(testCard, "CARTÃO DE TESTE");
    testCardButton_ = new DVButton(QString(), testCard);
    testCardButton_->setToolTip(
        "O programa inteiro vira o cartão de teste; o que está no ar continua por baixo e volta ao desligar");
    connect(testCardButton_, &QPushButton::clicked, this, [this] { vm_.outputs().toggleProgramTestCard(); });
    cardColumn->addWidget(testCardButton_, 0, Qt::AlignLeft);
    testCardNote_ = new PlainLabel(testCard);
    muted(testCardNote_, 11);
    testCardNote_->setWordWrap(true);
    cardColumn->addWidget(testCardNote_);
    flow->addWidget(panelCard(testCard));
    watch(this, vm_.outputs().programTestCard.changed, [this] { refresh(); });
    // The test-card note shows the project's canvas label, so a project change must redraw it too.
    watch(this, vm_.project.changed, [this] { refresh(); });

    auto *about = new QWidget();
    QVBoxLayout *aboutColumn = sectionColumn(about, "SOBRE / ATUALIZAÇÃO");
    programLine_ =
        new PlainLabel(qs(Branding::productName) + " " + QString::fromStdString(AppPaths::appVersion()), about);
    programLine_->setFont(Theme::systemFont(13, QFont::Bold));
    aboutColumn->addWidget(programLine_);
    auto *maker = new PlainLabel("Sarvondel Eventos · sarvondel.com.br · Linux", about);
    muted(maker, 11);
    aboutColumn->addWidget(maker);
    aboutColumn->addSpacing(4);
    auto *checkUpdates = new QCheckBox("Avisar quando houver versão nova", about);
    checkUpdates->setChecked(vm.appSettings.checkForUpdates);
    // Saves the settings at once. On failure, the message goes to the status text and the box
    // stays as toggled.
    connect(checkUpdates, &QCheckBox::toggled, this, [this](bool on) {
        vm_.appSettings.checkForUpdates = on;
        if (auto failure = SettingsService::save(vm_.appSettings))
            vm_.statusText.set(*failure);
    });
    aboutColumn->addWidget(checkUpdates);
    auto *buttons = new QWidget(about);
    auto *buttonFlow = new WrapLayout(6, 4, false, buttons);
    auto *check = new DVButton("Verificar atualização", buttons);
    dvButton(check, Theme::panel2(), Theme::border(), Theme::text(), QMargins(10, 4, 10, 4), 26);
    connect(check, &QPushButton::clicked, this, [this] { vm_.updates().checkForUpdate(true); });
    buttonFlow->addWidget(check);
    download_ = new DVButton("Página de download", buttons);
    dvButton(download_, Theme::panel2(), Theme::border(), Theme::text(), QMargins(10, 4, 10, 4), 26);
    connect(download_, &QPushButton::clicked, this, [this] { UIRouter::openDownloadPage(vm_); });
    buttonFlow->addWidget(download_);
    auto *feedback = new DVButton("Enviar feedback…", buttons);
    dvButton(feedback, Theme::panel2(), Theme::border(), Theme::text(), QMargins(10, 4, 10, 4), 26);
    feedback->setToolTip("Bug, sugestão ou dúvida para a equipe da Sarvondel");
    connect(feedback, &QPushButton::clicked, this, [r = &router] { r->setSheet(Sheet::of(Sheet::Kind::feedback)); });
    buttonFlow->addWidget(feedback);
    auto *licences = new DVButton("Licenças de terceiros…", buttons);
    dvButton(licences, Theme::panel2(), Theme::border(), Theme::text(), QMargins(10, 4, 10, 4), 26);
    licences->setToolTip("FFmpeg (LGPL/GPL), NDI e outros");
    connect(licences, &QPushButton::clicked, this, [] { UIRouter::openThirdPartyLicenses(); });
    buttonFlow->addWidget(licences);
    aboutColumn->addWidget(buttons);
    updateStatus_ = new PlainLabel(qs(vm.updates().updateStatusText()), about);
    muted(updateStatus_, 11);
    updateStatus_->setWordWrap(true);
    watch(updateStatus_, vm.updates().updateStatusText.changed,
          [this] { updateStatus_->setText(qs(vm_.updates().updateStatusText())); });
    aboutColumn->addWidget(updateStatus_);
    // The about card is created here but added after the optional remote cards, giving the order
    // operation, test card, [API], [OSC], about. placeGridCard then inserts the grid card before
    // the API card.
    aboutCard_ = panelCard(about);
    flow_ = flow;
    // Each remote card appears only when that remote service exists in the model.
    if (const auto &api = vm.remote().api) {
        apiCard_ = panelCard(new ApiSection(*api));
        flow->addWidget(apiCard_);
    }
    if (const auto &osc = vm.remote().osc) {
        oscCard_ = panelCard(new OscSection(*osc));
        flow->addWidget(oscCard_);
    }
    flow->addWidget(aboutCard_);
    placeGridCard();
    // Without a composition view model there is no watch and no grid card at all.
    if (vm_.compositionVM)
        watch(this, vm_.compositionVM->changed, [this] { placeGridCard(); });

    for (Signal<> *signal :
         {&vm_.document().show.defaultTransition.changed, &vm_.document().show.doubleClickTakes.changed,
          &vm_.document().show.previewAutoPlay.changed, &vm_.document().show.restartOnTake.changed,
          &vm_.document().show.showRecordWarning.changed, &vm_.document().autoSave.changed,
          &vm_.document().autoSaveMinutes.changed})
        watch(this, *signal, [this] { refresh(); });
    // The shortcut summary text follows changes to the key map.
    connect(&ShortcutKeys::shared(), &ShortcutKeys::changed, this, &ConfigTab::refresh);
    refresh();
}

void ConfigTab::placeGridCard() {
    // The grid card stands between the operation card and the about card, only in a clip-grid project.
    const bool wanted = vm_.compositionVM && vm_.compositionVM->hasGrid();
    // Does nothing when the card's presence already matches, so repeated grid change announcements
    // cost nothing.
    if (wanted == (gridCard_ != nullptr))
        return;
    // The cards after it go to the end again, in their order.
    if (apiCard_)
        flow_->removeWidget(apiCard_);
    if (oscCard_)
        flow_->removeWidget(oscCard_);
    // The flow only appends, so the later cards are removed and appended again after the grid
    // card. For example, [operation, test, API, about] becomes [operation, test, grid, API,
    // about].
    flow_->removeWidget(aboutCard_);
    if (wanted) {
        gridCard_ =
            panelCard(new CompositionConfigSection(vm_.composition.get(), vm_.compositionVM.get(), vm_.inputs()));
        flow_->addWidget(gridCard_);
    } else {
        // Later: this runs inside the grid's change announcement, which may still have the card's own
        // handlers to call.
        flow_->removeWidget(gridCard_);
        gridCard_->hide();
        gridCard_->deleteLater();
        // Clearing the pointer makes the next call see the card as absent.
        gridCard_ = nullptr;
    }
    if (apiCard_)
        flow_->addWidget(apiCard_);
    if (oscCard_)
        flow_->addWidget(oscCard_);
    flow_->addWidget(aboutCard_);
}

void ConfigTab::refresh() {
    const bool on = vm_.outputs().programTestCard();
    testCardButton_->setText(on ? "Desligar o cartão de teste" : "Ligar o cartão de teste no programa");
    // When on, the button is filled in the program colour with white text; when off, it returns to
    // the plain section style.
    if (on)
        dvButton(testCardButton_, Theme::program(), Theme::program(), Qt::white, QMargins(8, 2, 8, 2), 26);
    else
        dvButton(testCardButton_, Theme::panel2(), Theme::border(), Theme::text(), QMargins(8, 2, 8, 2), 26);
    testCardNote_->setText("Grade, degradê e movimento no programa inteiro, na resolução do projeto (" +
                           qs(vm_.document().canvasLabel()) +
                           "): todas as saídas e fatias, o NDI, a gravação e a transmissão. No slave, acompanha o "
                           "master.");
    transition_->setCurrentIndex(vm_.document().show.defaultTransition() == TransitionKind::cut ? 0 : 1);
    autoSave_->setChecked(vm_.document().autoSave());
    // The minutes choice is disabled while auto-save is off but still shows its value.
    minutes_->setEnabled(vm_.document().autoSave());
    // A stored value outside the list shows no selection.
    minutes_->setCurrentIndex(minutes_->findData(vm_.document().autoSaveMinutes()));
    summary_->setText(Shortcuts::summary());
}

// Stays current with the input list, the program frame rate and, when encoding exists, the
// recording and streaming state.
InputRateSummary::InputRateSummary(MainViewModel &vm, QWidget *parent) : QWidget(parent), vm_(vm) {
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    text_ = new PlainLabel(this);
    muted(text_, 11);
    text_->setWordWrap(true);
    row->addWidget(text_, 1, Qt::AlignVCenter);
    use_ = new DVButton(QString(), this);
    dvButton(use_, Theme::panel2(), Theme::border(), Theme::text(), QMargins(6, 1, 6, 1), 20);
    // Applies the suggestion computed by the last refresh; the click does nothing if there is
    // none.
    connect(use_, &QPushButton::clicked, this, [this] {
        if (suggestion_)
            vm_.document().show.outputFrameRate.set(*suggestion_);
    });
    row->addWidget(use_, 0, Qt::AlignVCenter);
    watch(this, vm_.inputs().items.changed, [this] { refresh(); });
    watch(this, vm_.document().show.outputFrameRate.changed, [this] { refresh(); });
    if (vm_.encoding)
        watch(this, vm_.encoding->changed, [this] { refresh(); });
    refresh();
}

void InputRateSummary::refresh() {
    std::vector<double> rates;
    // Only inputs with a known format contribute a rate.
    for (const auto &item : vm_.inputs().items())
        if (auto format = item->inputFormat())
            rates.push_back(format->fps);
    const std::string summary = VideoFormat::rateSummary(rates);
    // An empty summary hides the whole widget and leaves no suggestion.
    setHidden(summary.empty());
    text_->setText(qs(summary));
    suggestion_ = summary.empty() ? std::nullopt : VideoFormat::suggestedChoice(rates);
    const FrameRateChoice current = vm_.document().show.outputFrameRate();
    // The match is made on frameRate and the ntsc flag rather than fps(), so the same frameRate
    // with a different ntsc flag is still offered. When both match, the button hides because there
    // is nothing to change.
    if (suggestion_ && suggestion_->frameRate == current.frameRate && suggestion_->ntsc == current.ntsc)
        suggestion_.reset();
    use_->setHidden(!suggestion_.has_value());
    if (!suggestion_)
        return;
    const QString label = qs(VideoFormat::rateLabel(suggestion_->fps()));
    use_->setText("Usar " + label);
    use_->setToolTip("Muda a taxa do programa para " + label + " fps, a mesma da maioria dos inputs: menos conversão");
    // While recording or streaming, the button stays visible but cannot be pressed.
    use_->setEnabled(!(vm_.encoding && (vm_.encoding->isRecording() || vm_.encoding->isStreaming())));
}

// Builds the grip, the body that holds the clock block and the tab area, the tab bar and the
// scroll area. It then builds the tabs and the first page for the current grid state and follows
// the clip clock, the dock side, the sync badge and project changes.
ToolPanelView::ToolPanelView(MainViewModel &vm, UIRouter &router, PanelLayout &layout, QWidget *parent)
    : QWidget(parent), vm_(vm), router_(router), layout_(layout) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);
    grip_ = new PanelGrip(&layout_, this);
    column->addWidget(grip_);
    // The clip clock block (while shown) and the tab area, side by side at the bottom, stacked at a side.
    auto *body = new QWidget(this);
    body_ = new QBoxLayout(QBoxLayout::TopToBottom, body);
    body_->setContentsMargins(0, 0, 0, 0);
    body_->setSpacing(0);
    column->addWidget(body, 1);
    auto *tabArea = new QWidget(body);
    auto *tabColumn = new QVBoxLayout(tabArea);
    tabColumn->setContentsMargins(0, 0, 0, 0);
    tabColumn->setSpacing(0);
    body_->addWidget(tabArea, 1);
    tabBar_ = new QWidget(tabArea);
    auto *flow = new WrapLayout(0, 0, false, tabBar_);
    flow->setContentsMargins(4, 0, 4, 0);
    tabBar_->setAutoFillBackground(true);
    QPalette palette = tabBar_->palette();
    palette.setColor(QPalette::Window, Theme::panel());
    tabBar_->setPalette(palette);
    tabColumn->addWidget(tabBar_);
    scroll_ = new QScrollArea(tabArea);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    tabColumn->addWidget(scroll_, 1);
    // Without a clip-time model the grip gets no clock toggle, and arrangeClipClock never builds a
    // block.
    if (ClipTimeViewModel *clipTime = vm_.clipTime.get()) {
        grip_->setClipClock([clipTime] { return clipTime->isVisible(); },
                            [clipTime] { clipTime->setVisible(!clipTime->isVisible()); }, qs(ClipTime::toggleTip));
        // The model announces every change of its texts too; only visibility matters here.
        watch(this, clipTime->changed, [this] {
            // clock_ is non-null exactly while a block is shown, so a mismatch with the model
            // means visibility flipped.
            if ((clock_ != nullptr) != vm_.clipTime->isVisible()) {
                arrangeClipClock();
                grip_->refresh();
            }
        });
    }
    // A dock change flips the body's direction and may rebuild the block for the new orientation.
    connect(&layout_, &PanelLayout::dockChanged, this, [this] { arrangeClipClock(); });
    arrangeClipClock();
    // grid_ caches the grid state so that project changes rebuild the tabs only when that state
    // flips.
    grid_ = router_.controller && router_.controller->gridRunning();
    rebuildTabs();
    showPage();
    // Every click on the toolbar's sync badge brings the "Sincronia" tab forward, also when it is shown.
    watch(this, vm_.sync().showTabRequest.changed, [this] { setTab(syncTab); });
    watch(this, vm_.project.changed, [this] {
        bool grid = router_.controller && router_.controller->gridRunning();
        if (grid == grid_)
            return;
        grid_ = grid;
        rebuildTabs();
        // When the grid stops while its page is showing, the view moves to Config, because
        // rebuildTabs has just removed that button.
        if (!grid && tab_ == 4)
            setTab(5);
        else
            showPage();
    });
}

// Docked at the bottom, the clock sits to the left of the tabs in a row; docked elsewhere, it sits
// above them in a column. clockBottom_ records which orientation the current block was built for.
void ToolPanelView::arrangeClipClock() {
    const bool bottom = layout_.dock() == "Bottom";
    body_->setDirection(bottom ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    const bool wanted = vm_.clipTime && vm_.clipTime->isVisible();
    // For example, with a block built for the bottom, moving the dock to a side makes bottom
    // differ from clockBottom_. The block is then dropped here and rebuilt vertically below.
    if (clockBlock_ && (!wanted || bottom != clockBottom_)) {
        // Later: the clock's own hide button may be what is running now.
        clockBlock_->hide();
        clockBlock_->deleteLater();
        clockBlock_ = nullptr;
        clock_ = nullptr;
    }
    // Stops here when the clock should not show, or when the existing block still fits the dock.
    if (!wanted || clockBlock_)
        return;
    clockBottom_ = bottom;
    clockBlock_ = new QWidget(body_->parentWidget());
    auto *stack = new QBoxLayout(bottom ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom, clockBlock_);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    clock_ = new ClipTimeView(*vm_.clipTime, clockBlock_);
    auto *rule = new QWidget(clockBlock_);
    rule->setAutoFillBackground(true);
    QPalette rulePalette = rule->palette();
    rulePalette.setColor(QPalette::Window, Theme::border());
    rule->setPalette(rulePalette);
    if (bottom) {
        // A column 300 wide and as tall as the panel, on the panel colour, the clock at its top.
        auto *column = new QWidget(clockBlock_);
        column->setFixedWidth(300);
        column->setAutoFillBackground(true);
        QPalette columnPalette = column->palette();
        columnPalette.setColor(QPalette::Window, Theme::panel());
        column->setPalette(columnPalette);
        auto *inside = new QVBoxLayout(column);
        inside->setContentsMargins(0, 0, 0, 0);
        inside->setSpacing(0);
        // Moves the clock from the block into the fixed-width column.
        clock_->setParent(column);
        inside->addWidget(clock_);
        inside->addStretch(1);
        // The one-pixel rule divides the clock from the tabs: a vertical line when side by side, a
        // horizontal one when stacked.
        rule->setFixedWidth(1);
        stack->addWidget(column);
    } else {
        rule->setFixedHeight(1);
        stack->addWidget(clock_);
    }
    stack->addWidget(rule);
    // Index 0 puts the block before the tab area, to the left or on top.
    body_->insertWidget(0, clockBlock_);
}

// Lists the titles of the current buttons in order, so the grid tab is included only while it
// exists.
QStringList ToolPanelView::tabTitles() const {
    QStringList out;
    for (DVButton *button : buttons_)
        out << button->text();
    return out;
}

// Deletes and recreates all the buttons: six with the grid, five without. Each button keeps its
// fixed id in "tabIndex" so showPage can match it against tab_.
void ToolPanelView::rebuildTabs() {
    for (DVButton *button : buttons_)
        delete button;
    buttons_.clear();
    for (int index = 0; index < 6; ++index) {
        if (index == 4 && !grid_)
            continue;
        auto *button = new DVButton(QString::fromUtf8(tabTitlesByIndex[index]), tabBar_);
        button->setProperty("tabIndex", index);
        connect(button, &QPushButton::clicked, this, [this, index] { setTab(index); });
        tabBar_->layout()->addWidget(button);
        buttons_.push_back(button);
    }
}

// Rebuilds the page even when the index is unchanged, so a repeated sync-badge click gives a fresh
// page.
void ToolPanelView::setTab(int index) {
    tab_ = index;
    showPage();
}

// Restyles every button from tab_ and then maps tab_ to a page. An unavailable grid page or an id
// outside 0..5 falls back to the outputs page. For example, tab_ 4 without the grid shows page 2,
// and tab_ 7 also shows page 2.
void ToolPanelView::showPage() {
    for (DVButton *button : buttons_) {
        bool selected = button->property("tabIndex").toInt() == tab_;
        DVButtonStyle style{selected ? Theme::bg() : QColor(Qt::transparent),
                            selected ? Theme::accent() : QColor(Qt::transparent),
                            selected ? Theme::text() : Theme::muted(),
                            QMargins(12, 5, 12, 5),
                            0,
                            Theme::systemFont(13, selected ? QFont::DemiBold : QFont::Normal)};
        button->setButtonStyle(style);
    }
    int page = tab_;
    if (page == 4 && !grid_)
        page = 2;
    if (page < 0 || page > 5)
        page = 2;
    QWidget *content;
    if (page == 5)
        content = new ConfigTab(vm_, router_);
    else if (page == 0)
        content = timerTab(vm_);
    else if (page == 1)
        content = audioTab(vm_, router_);
    else if (page == 4 && vm_.compositionVM)
        content = gridInspector(vm_);
    else if (page == 2)
        content = outputsTab(vm_, router_);
    else if (page == syncTab)
        content = new SyncTab(vm_, [router = QPointer<UIRouter>(&router_)] {
            if (router)
                router->setSheet(Sheet::of(Sheet::Kind::syncConflicts));
        });
    else
        content = new PanelFrame(QString::fromUtf8(tabTitlesByIndex[page]));
    // The holder adds 10-pixel margins, and a trailing stretch keeps a short page at the top of
    // the scroll area.
    auto *holder = new QWidget();
    auto *box = new QVBoxLayout(holder);
    box->setContentsMargins(10, 10, 10, 10);
    box->addWidget(content);
    // Every page except Config gets a minimum height of 60.
    if (page != 5)
        content->setMinimumHeight(60);
    box->addStretch(1);
    // The page given up goes once the event loop runs again: a tab is often changed from inside a
    // change announcement (the project, the sync badge) that may still have the old page's handlers to
    // call. It stays a child of the panel meanwhile, so it never outlives it.
    if (QWidget *old = scroll_->takeWidget()) {
        old->hide();
        old->setParent(this);
        old->deleteLater();
    }
    scroll_->setWidget(holder);
    // page_ points at the content, not at the holder that the scroll area owns.
    page_ = content;
}

void ToolPanelView::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half-pixel inset puts the 1-pixel pen on pixel centres, so the rounded outline is drawn
    // sharp inside the widget.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    painter.fillPath(path, Theme::bg());
    painter.setPen(QPen(Theme::border(), 1));
    painter.drawPath(path);
}

} // namespace dorv
