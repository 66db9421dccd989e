/*
 * Builds the main window's top bar: a wrapping row of two groups, the project side (logo,
 * wordmark, project and add menus, list/grid toggle or the clip-grid tag) and the on-air side
 * (sync badge, record, stream, output, aux outputs, help). Each control is kept current by watches
 * on view-model properties and by callback tokens, which lead to three refresh paths: refresh()
 * for recording, streaming and the grid mode, refreshOutput() for the output button, and
 * refreshAuxButtons() for the aux row. Aux rebuilds are always deferred through queueAuxButtons().
 * The drop-down menus of the stream and output chips are refilled each time they open.
 */
#include "SarvondelStudio/app/ToolbarView.h"

#include "DorvCore/model/MediaItem.h"
#include "DorvCore/model/ProjectMode.h"
#include "SarvondelStudio/app/MainWindowController.h"
#include "SarvondelStudio/app/UIRouter.h"
#include "SarvondelStudio/encoding/EncodingViewModel.h"
#include "SarvondelStudio/encoding/StreamSlotViewModel.h"
#include "SarvondelStudio/foundation/AppPaths.h"
#include "SarvondelStudio/foundation/QtText.h"
#include "SarvondelStudio/foundation/ShortcutKeys.h"
#include "SarvondelStudio/foundation/Watch.h"
#include "SarvondelStudio/foundation/widgets/DVButton.h"
#include "SarvondelStudio/foundation/widgets/Dialogs.h"
#include "SarvondelStudio/foundation/widgets/PlainLabel.h"
#include "SarvondelStudio/foundation/widgets/Theme.h"
#include "SarvondelStudio/foundation/widgets/WrapLayout.h"
#include "SarvondelStudio/main/MainViewModel.h"
#include "SarvondelStudio/medialist/InputsController.h"
#include "SarvondelStudio/medialist/SupportedMedia.h"
#include "SarvondelStudio/outputs/AuxOutputViewModel.h"
#include "SarvondelStudio/outputs/OutputsController.h"
#include "SarvondelStudio/outputs/views/OutputHoverPreview.h"
#include "SarvondelStudio/project/ProjectController.h"
#include "SarvondelStudio/service/UpdateController.h"
#include "SarvondelStudio/sync/SyncViewModel.h"
#include "SarvondelStudio/sync/views/SyncBadgeView.h"

#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace dorv {

namespace {

// A text menu in the toolbar's chip look.
QToolButton *chipMenu(const QString &label, const QString &tip, QWidget *parent) {
    auto *button = new QToolButton(parent);
    button->setText(label);
    button->setToolTip(tip);
    // InstantPopup opens the menu on any click of the button, and the style sheet gives the menu
    // indicator no image and zero width so no arrow takes room beside the label.
    button->setPopupMode(QToolButton::InstantPopup);
    button->setMinimumHeight(26);
    button->setStyleSheet(QString("QToolButton{background:%1;border:1px solid %2;border-radius:4px;color:%3;"
                                  "padding:0 10px;}QToolButton::menu-indicator{image:none;width:0;}")
                              .arg(Theme::panel2().name(), Theme::border().name(), Theme::text().name()));
    // The menu is a child of the button, so it lives as long as the button does; callers fetch it
    // back through menu() to add actions.
    button->setMenu(new QMenu(button));
    return button;
}

// A zero-margin row with 4 px spacing; callers cast its layout back to QHBoxLayout, which holds
// only because this is the layout set here.
QWidget *group(QWidget *parent) {
    auto *widget = new QWidget(parent);
    auto *row = new QHBoxLayout(widget);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    return widget;
}
} // namespace

Lockup::Lockup(QWidget *parent) : QWidget(parent) {
    // At least 82 wide; the word keeps its natural width where the font draws it wider.
    int natural = QFontMetrics(Theme::systemFont(17, QFont::Bold)).horizontalAdvance("Sarvondel") + 2;
    // For example, a natural width of 70 still gives 82; a font drawing the word 95 wide gives 95.
    // The height of 34 holds the word and the row of small letters under it.
    setFixedSize(std::max(82, natural), 34);
    setToolTip("Sarvondel Studio");
}

// Draws the word with its top at y 0 (baseline at the ascent), then six small letters spread
// evenly beneath it, each in its own colour from the table.
void Lockup::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QFont word = Theme::systemFont(17, QFont::Bold);
    painter.setFont(word);
    painter.setPen(Theme::text());
    QFontMetrics metrics(word);
    painter.drawText(QPointF(0, metrics.ascent()), "Sarvondel");
    double wordWidth = metrics.horizontalAdvance("Sarvondel");
    static const std::pair<char, QColor> letters[] = {
        {'S', QColor(47, 107, 255)}, {'T', QColor(41, 125, 254)}, {'U', QColor(35, 143, 252)},
        {'D', QColor(30, 160, 251)}, {'I', QColor(24, 178, 249)}, {'O', QColor(18, 196, 248)},
    };
    QFont small = Theme::systemFont(9, QFont::DemiBold);
    painter.setFont(small);
    // The six letters share the word's width minus one pixel, starting at x 1; for a word 91 px
    // wide each cell is 15 px, so the letters are centred at 8.5, 23.5 and so on.
    double cell = (wordWidth - 1) / 6;
    // The letter rectangle's top is this value minus the small ascent, which is just the word
    // font's height, so the letter row starts right under the word's line; each rectangle is 12 px
    // tall.
    double baseline = metrics.height() + QFontMetrics(small).ascent();
    for (int i = 0; i < 6; ++i) {
        painter.setPen(letters[i].second);
        painter.drawText(QRectF(1 + i * cell, baseline - QFontMetrics(small).ascent(), cell, 12), Qt::AlignCenter,
                         QString(QChar(letters[i].first)));
    }
}

ToolbarView::ToolbarView(MainViewModel &vm, UIRouter &router, QWidget *parent)
    : QWidget(parent), vm_(vm), router_(router) {
    auto *wrap = new WrapLayout(14, 4, false, this);
    wrap->setContentsMargins(10, 6, 10, 6);

    QWidget *projectGroup = group(this);
    // The cast relies on group() having installed a QHBoxLayout.
    auto *projectRow = static_cast<QHBoxLayout *>(projectGroup->layout());
    // The symbol built into the program, else the file among the resources; left out when neither exists.
    QImage image(":/resources/logo-symbol.png");
    if (image.isNull())
        if (auto logoPath = AppPaths::resource("logo-symbol.png"))
            image = QImage(QString::fromStdString(*logoPath));
    if (!image.isNull()) {
        auto *logo = new PlainLabel(projectGroup);
        logo->setObjectName("logo");
        // Scaling ignores the aspect ratio, so a non-square image is stretched to the 28 px
        // square.
        logo->setPixmap(QPixmap::fromImage(image.scaled(28, 28, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
        projectRow->addWidget(logo);
        projectRow->addSpacing(4);
    }
    projectRow->addWidget(new Lockup(projectGroup));
    projectRow->addSpacing(10);

    project_ = chipMenu("Projeto", "Novo, abrir, salvar", projectGroup);
    QMenu *projectMenu = project_->menu();
    QAction *newAction =
        projectMenu->addAction("Novo…", this, [this] { router_.setSheet(Sheet::of(Sheet::Kind::newProject)); });
    newAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    newAction->setShortcutContext(Qt::WidgetShortcut); // shown only: the keys belong to the main menu
    QAction *openAction = projectMenu->addAction("Abrir…", this, [this] { vm_.document().openProject(); });
    openAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    openAction->setShortcutContext(Qt::WidgetShortcut);
    projectMenu->addSeparator();
    QAction *saveAction = projectMenu->addAction("Salvar", this, [this] {
        // Save writes to the project's current path when there is one and otherwise falls back to
        // the Save As flow.
        if (vm_.projectPath())
            vm_.document().save(*vm_.projectPath(), false);
        else
            vm_.document().saveProjectAs();
    });
    saveAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    saveAction->setShortcutContext(Qt::WidgetShortcut);
    QAction *saveAsAction = projectMenu->addAction("Salvar como…", this, [this] { vm_.document().saveProjectAs(); });
    saveAsAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    saveAsAction->setShortcutContext(Qt::WidgetShortcut);
    projectMenu->addSeparator();
    projectMenu
        ->addAction("Saída avançada…", this,
                    [this] {
                        // Without a controller on the router this action does nothing.
                        if (router_.controller)
                            router_.controller->showAdvancedOutput(std::nullopt);
                    })
        ->setToolTip("Fatias do projeto em cada saída (LED e Saídas 2 a 5), tamanho das telas, saída por NDI, "
                     "cartão de teste");
    // Qt does not show action tooltips inside a menu unless this is turned on; the add and
    // generator menus below set it too.
    projectMenu->setToolTipsVisible(true);
    projectRow->addWidget(project_);

    add_ = chipMenu("＋ Adicionar", {}, projectGroup);
    add_->setFont(Theme::systemFont(13, QFont::DemiBold));
    QAction *files = add_->menu()->addAction("Vídeos / áudio / imagens…", this, [this] {
        // The dialog's filter is built from the supported media extensions; cancelling gives an
        // empty list and nothing is added.
        QStringList extensions;
        for (std::string_view extension : supportedMediaExtensions)
            extensions << qs(extension);
        auto paths = Dialogs::openFiles("Adicionar vídeos, imagens e áudio", extensions, true, true);
        if (!paths.empty())
            vm_.inputs().addPaths(paths);
    });
    files->setToolTip("Vídeos, imagens e arquivos de áudio (MP3, WAV, FLAC, AAC…)");
    add_->menu()
        ->addAction("Entrada: captura / NDI / tela…", this,
                    [this] { router_.setSheet(Sheet::of(Sheet::Kind::addInput)); })
        ->setToolTip("Placa de captura, webcam, fonte NDI ou a tela de um monitor deste computador");
    add_->menu()
        ->addAction("Input virtual (composto)", this, [this] { router_.addComposite(vm_); })
        ->setToolTip("Monta um input com várias camadas (vídeos, imagens, NDI, captura, timer) com posição, tamanho, "
                     "crop e chroma key");
    add_->menu()->addSeparator();
    QMenu *generator = add_->menu()->addMenu("Gerador");
    generator->setObjectName("generatorMenu");
    generator->addAction("Barras de teste", this,
                         [this] { vm_.inputs().addLiveInput(MediaItem::fromTestPattern(), true); });
    generator
        ->addAction("Cartão de teste", this, [this] { vm_.inputs().addLiveInput(MediaItem::fromTestCard(), true); })
        ->setToolTip("No tamanho do projeto: grade, barras, degradês, círculos, as bordas e o que se move a cada "
                     "quadro (varreduras, hora e cadência)");
    generator->addAction("Cor sólida…", this, [this] { router_.solidColor(); });
    generator->addSeparator();
    static const std::pair<const char *, const char *> solids[] = {
        {"Preto", "#FF000000"}, {"Branco", "#FFFFFFFF"}, {"Vermelho", "#FFFF0000"},
        {"Verde", "#FF00FF00"}, {"Azul", "#FF0000FF"},
    };
    for (const auto &solid : solids) {
        // The colour string lives in the static table, so the pointer captured by each lambda
        // stays valid after the loop ends.
        const char *color = solid.second;
        generator->addAction(QString::fromUtf8(solid.first), this,
                             [this, color] { vm_.inputs().addLiveInput(MediaItem::fromSolidColor(color), true); });
    }
    generator->setToolTipsVisible(true);
    add_->menu()->setToolTipsVisible(true);
    projectRow->addWidget(add_);

    gridToggle_ =
        new DVToggleButton("☰ Lista", Theme::accent2(), Theme::accent(), QMargins(10, 4, 10, 4), 26, projectGroup);
    // Only the document's grid flag changes here; the button's text and state follow through the
    // gridView watch that calls refresh().
    connect(gridToggle_, &QPushButton::clicked, this, [this] { vm_.document().show.toggleGridView(); });
    projectRow->addWidget(gridToggle_);

    tag_ = new PlainLabel(qs(ProjectModeText::glimoraTag), projectGroup);
    tag_->setFont(Theme::systemFont(13, QFont::Bold));
    tag_->setMinimumHeight(26);
    tag_->setToolTip(qs(ProjectModeText::glimoraTagHelp));
    tag_->setStyleSheet(
        QString("QLabel{color:%1;border:1px solid %1;border-radius:4px;padding:0 10px;}").arg(Theme::accent().name()));
    projectRow->addWidget(tag_);
    wrap->addWidget(projectGroup);

    QWidget *airGroup = group(this);
    auto *airRow = static_cast<QHBoxLayout *>(airGroup->layout());
    // The sync badge and 6 px after it; both take no room while the link has nothing to report.
    auto *syncHolder = new QWidget(airGroup);
    auto *syncRow = new QHBoxLayout(syncHolder);
    syncRow->setContentsMargins(0, 0, 6, 0);
    syncBadge_ = new SyncBadgeView(vm_.sync(), syncHolder);
    syncRow->addWidget(syncBadge_);
    // The holder follows the badge's hidden state so its 6 px right margin also disappears; it
    // runs once now and again on every sync change.
    auto followBadge = [syncHolder, badge = syncBadge_] { syncHolder->setVisible(!badge->isHidden()); };
    watch(syncHolder, vm_.sync().changed, followBadge);
    followBadge();
    airRow->addWidget(syncHolder);
    // Recording and streaming: each button toggles, asking before it stops; the menu starts or stops one
    // destination and leads to the settings.
    record_ = new DVToggleButton("● REC", Theme::program(), Theme::program(), QMargins(10, 4, 10, 4), 26, airGroup);
    record_->setMinimumWidth(70);
    // This bold copy of the record button's font is reused for the stream and output buttons.
    QFont bold = record_->font();
    bold.setBold(true);
    record_->setFont(bold);
    // The button is refreshed right after the toggle as well as from the encoding's changed
    // callback; without an encoding model the click only refreshes.
    connect(record_, &QPushButton::clicked, this, [this] {
        if (vm_.encoding)
            vm_.encoding->toggleRecord();
        refresh();
    });
    airRow->addWidget(record_);
    stream_ = new DVToggleButton("⬆ STREAM", Theme::streaming(), Theme::streamingBorder(), QMargins(10, 4, 10, 4), 26,
                                 airGroup);
    stream_->setMinimumWidth(70);
    stream_->setFont(bold);
    connect(stream_, &QPushButton::clicked, this, [this] {
        if (vm_.encoding)
            vm_.encoding->toggleStream();
        refresh();
    });
    airRow->addWidget(stream_);
    streamMenu_ = chipMenu("▾", "Cada stream individualmente e as configurações de gravação/streaming", airGroup);
    connect(streamMenu_->menu(), &QMenu::aboutToShow, this, [this] { fillStreamMenu(); });
    airRow->addWidget(streamMenu_);
    // The callback holds a QPointer so it does nothing once the toolbar is gone; the token is also
    // cancelled in the destructor.
    if (vm_.encoding)
        encodingToken_ = vm_.encoding->changed.add([self = QPointer<ToolbarView>(this)] {
            if (self)
                self->refresh();
        });
    // The LED output, or the advanced output's screens together, and its menu.
    output_ = new DVToggleButton("", Theme::program(), Theme::program(), QMargins(10, 4, 10, 4), 26, airGroup);
    output_->setObjectName("outputButton");
    output_->setFont(bold);
    // In the advanced output mode the controller's toggle switches all its screens together.
    connect(output_, &QPushButton::clicked, this, [this] {
        vm_.outputs().toggleOutput();
        refreshOutput();
    });
    airRow->addWidget(output_);
    outputMenu_ = chipMenu("▾", "Monitor do LED", airGroup);
    outputMenu_->setObjectName("outputMenu");
    connect(outputMenu_->menu(), &QMenu::aboutToShow, this, [this] { fillOutputMenu(); });
    airRow->addWidget(outputMenu_);
    airRow->addSpacing(4);
    // Both the main output flag and the advanced-mode flag change what the output button shows, so
    // each triggers refreshOutput().
    watch(this, vm_.outputs().isOutputActive.changed, [this] { refreshOutput(); });
    watch(this, vm_.outputs().advancedOutputMode.changed, [this] { refreshOutput(); });
    // The aux outputs: one button each, with the live preview card under it.
    auto *auxHolder = new QWidget(airGroup);
    auxRow_ = new QHBoxLayout(auxHolder);
    auxRow_->setContentsMargins(0, 0, 10, 0);
    auxRow_->setSpacing(4);
    airRow->addWidget(auxHolder);
    // Advanced mode hides program-view aux outputs from this row, so a mode change, like a change
    // of the aux list, needs a rebuild.
    watch(this, vm_.outputs().auxOutputs.changed, [this] { queueAuxButtons(); });
    watch(this, vm_.outputs().advancedOutputMode.changed, [this] { queueAuxButtons(); });
    help_ = chipMenu("? ", "Ajuda: atalhos, feedback, atualização", airGroup);
    help_->menu()->addAction("Atalhos de teclado", this,
                             [this] { router_.setSheet(Sheet::of(Sheet::Kind::shortcuts)); });
    help_->menu()->addAction("Enviar feedback…", this, [this] { router_.setSheet(Sheet::of(Sheet::Kind::feedback)); });
    help_->menu()->addSeparator();
    help_->menu()->addAction("Verificar atualização", this, [this] { vm_.updates().checkForUpdate(true, true); });
    help_->menu()->addAction("Página de download", this, [this] { UIRouter::openDownloadPage(vm_); });
    airRow->addWidget(help_);
    wrap->addWidget(airGroup);

    watch(this, vm_.project.changed, [this] { refresh(); });
    watch(this, vm_.document().show.gridView.changed, [this] { refresh(); });
    connect(&ShortcutKeys::shared(), &ShortcutKeys::changed, this, &ToolbarView::refresh);
    // refreshAuxButtons() also ends with refreshOutput(), so these two calls give every button its
    // first state.
    refresh();
    refreshAuxButtons();
}

// Tokens added to view-model callbacks are not tied to this widget's lifetime, so they are
// cancelled here; the QPointer checks inside them guard calls that arrive in between.
ToolbarView::~ToolbarView() {
    encodingToken_.cancel();
    for (auto &token : auxTokens_)
        token.cancel();
    for (auto &token : outputTokens_)
        token.cancel();
}

// Many change notifications within one event-loop pass give a single rebuild on the next pass; the
// timer is bound to this, so it never fires after destruction.
void ToolbarView::queueAuxButtons() {
    // Never rebuilt inside a click: the button clicked may be one of those replaced.
    if (auxQueued_)
        return;
    auxQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        auxQueued_ = false;
        refreshAuxButtons();
    });
}

void ToolbarView::refreshAuxButtons() {
    // In advanced mode, aux outputs viewing the program are left out of the row, since the main
    // output button switches them.
    std::vector<std::shared_ptr<AuxOutputViewModel>> shown;
    for (const auto &aux : vm_.outputs().auxOutputs())
        if (!(vm_.outputs().advancedOutputMode() && aux->view() == AuxView::program))
            shown.push_back(aux);
    std::vector<const void *> identities;
    for (const auto &aux : shown)
        identities.push_back(aux.get());
    // Buttons are recreated only when the set or order of shown outputs changes, compared by
    // object address; otherwise the loop at the end just updates texts and states.
    if (identities != auxShown_) {
        for (auto &token : auxTokens_)
            token.cancel();
        auxTokens_.clear();
        for (auto *button : auxButtons_)
            button->deleteLater();
        auxButtons_.clear();
        auxShown_ = identities;
        QPointer<ToolbarView> self(this);
        for (const auto &aux : shown) {
            auto *button = new DVToggleButton("", Theme::accent(), Theme::accent(), QMargins(10, 4, 10, 4), 26,
                                              auxRow_->parentWidget());
            button->setObjectName(QString("auxButton%1").arg(aux->number()));
            button->setMinimumWidth(80);
            QFont bold = button->font();
            bold.setBold(true);
            button->setFont(bold);
            // The click handler keeps only a weak reference, so it does not keep the output alive
            // and does nothing once the output is gone.
            std::weak_ptr<AuxOutputViewModel> weak = aux;
            connect(button, &QPushButton::clicked, this, [weak] {
                if (auto output = weak.lock())
                    output->isActive.set(!output->isActive());
            });
            OutputHoverPreview::attach(button, aux);
            auxRow_->addWidget(button);
            auxButtons_.push_back(button);
            // Any observed change of a shown aux output queues another pass; with an unchanged set
            // that pass only relabels the buttons, and a changed view in advanced mode makes it
            // rebuild.
            auxTokens_.push_back(aux->observedChanged.add([self] {
                if (self)
                    self->queueAuxButtons();
            }));
        }
    }
    // This second set covers every aux output, hidden ones included, because refreshOutput()
    // counts program-view aux outputs in advanced mode.
    std::vector<const void *> all;
    for (const auto &aux : vm_.outputs().auxOutputs())
        all.push_back(aux.get());
    if (all != auxWatched_) {
        for (auto &token : outputTokens_)
            token.cancel();
        outputTokens_.clear();
        auxWatched_ = all;
        QPointer<ToolbarView> self(this);
        for (const auto &aux : vm_.outputs().auxOutputs())
            outputTokens_.push_back(aux->observedChanged.add([self] {
                if (self)
                    self->refreshOutput();
            }));
    }
    refreshOutput();
    // Here auxButtons_ matches shown in length and order: either it was just rebuilt from shown,
    // or it was built from an address list equal to the current one.
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const auto &aux = *shown[i];
        DVToggleButton *button = auxButtons_[i];
        // The short title is capped by the 18 passed in and upper-cased; an active output gets the
        // "■ " prefix and an inactive one "▶ ".
        const QString title =
            QString::fromStdString(AuxOutputSettings::shortTitle(aux.name(), aux.number(), 18)).toUpper();
        button->setText((aux.isActive() ? "■ " : "▶ ") + title);
        button->setOn(aux.isActive());
        // The name is set again because an output's number can change while its object, and so its
        // button, stays the same.
        button->setObjectName(QString("auxButton%1").arg(aux.number()));
        button->setAccessibleDescription(QString::fromStdString(OutputHoverPreview::detail(aux)));
    }
}

void ToolbarView::refreshOutput() {
    // In advanced mode the button counts as on when the main output or any program-view aux output
    // is active; for example, LED off but one program aux output on shows "no ar".
    const bool advanced = vm_.outputs().advancedOutputMode();
    bool on = vm_.outputs().isOutputActive();
    if (advanced)
        for (const auto &aux : vm_.outputs().auxOutputs())
            on = on || (aux->view() == AuxView::program && aux->isActive());
    if (advanced) {
        output_->setText(on ? "■ SAÍDA AVANÇADA NO AR" : "▶ LIGAR SAÍDA AVANÇADA");
        // The wider minimum fits the longer advanced-mode captions; the normal mode uses 120.
        output_->setMinimumWidth(180);
        output_->setToolTip("Liga/desliga juntas as telas da Saída avançada: a Saída (LED) e as saídas em Programa" +
                            Shortcuts::hint("ToggleOutput") + ". Esc numa saída desliga só ela.");
        outputMenu_->setToolTip("Saída avançada");
    } else {
        output_->setText(on ? "■ SAÍDA NO AR" : "▶ LIGAR SAÍDA");
        output_->setMinimumWidth(120);
        output_->setToolTip("Liga/desliga a saída em tela cheia no monitor do LED" + Shortcuts::hint("ToggleOutput") +
                            ". Esc dentro da saída também desliga.");
        outputMenu_->setToolTip("Monitor do LED");
    }
    output_->setOn(on);
}

// The menu is rebuilt on every opening, so the monitor list and the mode always reflect the
// current state.
void ToolbarView::fillOutputMenu() {
    QMenu *menu = outputMenu_->menu();
    menu->clear();
    if (vm_.outputs().advancedOutputMode()) {
        menu->addAction("Abrir a Saída avançada…", this, [this] {
            if (router_.controller)
                router_.controller->showAdvancedOutput(OutputScreenId{true, std::nullopt});
        });
        QAction *single = menu->addAction("Usar a Saída avançada (um botão só)");
        single->setCheckable(true);
        single->setChecked(true);
        // Unchecking the item turns advanced mode off; the mode watches then refresh the output
        // button and queue an aux rebuild.
        connect(single, &QAction::toggled, this, [this](bool on) { vm_.outputs().advancedOutputMode.set(on); });
        return;
    }
    const auto &selected = vm_.outputs().selectedMonitor();
    for (const MonitorInfo &monitor : vm_.outputs().monitors()) {
        // Each monitor is captured by value, and the checked entry is the one whose device name
        // matches the selected monitor; with none selected no entry is checked.
        QAction *action = menu->addAction(QString::fromStdString(monitor.displayName()), this,
                                          [this, monitor] { vm_.outputs().selectMonitor(monitor); });
        action->setCheckable(true);
        action->setChecked(selected && selected->deviceName == monitor.deviceName);
    }
}

void ToolbarView::fillStreamMenu() {
    QMenu *menu = streamMenu_->menu();
    menu->clear();
    if (vm_.encoding) {
        for (const auto &slot : vm_.encoding->streams()) {
            // Each stream slot gets its own toggle entry, rebuilt on every opening so its text
            // follows the slot's state; without an encoding model only the settings entry remains.
            QAction *action = menu->addAction(qs(slot->menuText()), this, [slot] { slot->toggle(); });
            action->setToolTip(plainToolTip(qs(slot->detail())));
        }
        menu->addSeparator();
    }
    menu->addAction("Configurar gravação e streaming…", this,
                    [this] { router_.setSheet(Sheet::of(Sheet::Kind::encoding)); });
    menu->setToolTipsVisible(true);
}

void ToolbarView::refresh() {
    if (vm_.encoding) {
        record_->setText(qs(vm_.encoding->recordText()));
        record_->setOn(vm_.encoding->isRecording());
        record_->setToolTip("Grava o programa (LED + áudio) em MP4" + Shortcuts::hint("Record"));
        stream_->setText(qs(vm_.encoding->streamText()));
        stream_->setOn(vm_.encoding->isStreaming());
        stream_->setToolTip("Transmite o programa para os servidores RTMP configurados" + Shortcuts::hint("Stream"));
    }
    // The grid counts as running only when a controller exists and reports it; in that mode the
    // fixed tag replaces the list/grid toggle.
    bool grid = router_.controller && router_.controller->gridRunning();
    tag_->setVisible(grid);
    gridToggle_->setVisible(!grid);
    gridToggle_->setOn(vm_.document().show.gridView());
    gridToggle_->setText(vm_.document().show.gridView() ? "⊞ Grade" : "☰ Lista");
    // Tooltips are rebuilt on every refresh so their shortcut hints follow changes from
    // ShortcutKeys.
    gridToggle_->setToolTip("Alterna lista / grade" + Shortcuts::hint("GridView"));
    add_->setToolTip(grid ? "Vídeos, áudio, entradas, input virtual, gerador: entram na célula selecionada (ou nas "
                            "próximas vazias da camada)"
                          : "Vídeos, áudio, entradas, input virtual, gerador");
}

void ToolbarView::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.fillRect(rect(), Theme::panel());
    // A one-pixel border line along the bottom row separates the toolbar from what lies beneath.
    painter.fillRect(QRect(0, height() - 1, width(), 1), Theme::border());
}

} // namespace dorv
