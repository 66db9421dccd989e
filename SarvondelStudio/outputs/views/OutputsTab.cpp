#include "SarvondelStudio/outputs/views/OutputsTab.h"

#include "DorvCore/model/OutputScreenKeys.h"
#include "DorvCore/util/VideoFormat.h"
#include "SarvondelStudio/foundation/QtText.h"
#include "SarvondelStudio/foundation/widgets/DVButton.h"
#include "SarvondelStudio/foundation/widgets/PlainLabel.h"
#include "SarvondelStudio/foundation/widgets/Theme.h"
#include "SarvondelStudio/foundation/widgets/WrapLayout.h"
#include "SarvondelStudio/main/MainViewModel.h"
#include "SarvondelStudio/outputs/AuxOutputViewModel.h"
#include "SarvondelStudio/outputs/OutputsController.h"
#include "SarvondelStudio/outputs/views/AuxSection.h"
#include "SarvondelStudio/project/ProjectController.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

namespace dorv {

namespace {

DVButton *plainButton(const QString &title, QWidget *parent) {
    auto *button = new DVButton(title, parent);
    dvButton(button, Theme::panel2(), Theme::border(), Theme::text(), QMargins(8, 2, 8, 2), 26);
    return button;
}

QLabel *wrapping(const QString &text, QWidget *parent) {
    auto *label = new PlainLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

QCheckBox *checkBox(Observable<bool> &field, const QString &label, QWidget *parent) {
    auto *box = new QCheckBox(label, parent);
    box->setChecked(field());
    QObject::connect(box, &QCheckBox::toggled, box, [&field](bool on) { field.set(on); });
    return box;
}

} // namespace

OutputsTab::OutputsTab(MainViewModel &vm, QWidget *parent) : QWidget(parent), vm_(vm) {
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    // A burst of changes in one turn of the event loop costs one rebuild.
    later_ = [this] {
        if (queued_)
            return;
        queued_ = true;
        QTimer::singleShot(0, this, [this] {
            queued_ = false;
            refresh();
        });
    };
    for (Signal<> *signal :
         {&vm.outputs().monitors.changed, &vm.outputs().selectedMonitor.changed, &vm.outputs().outputTopmost.changed,
          &vm.outputs().autoOpenOutput.changed, &vm.canvasInfoText.changed, &vm.outputs().canvasMismatch.changed,
          &vm.document().canvasWidth.changed, &vm.document().canvasHeight.changed,
          &vm.document().isCustomCanvas.changed, &vm.outputFrameRate.changed, &vm.outputs().ledScreenRevision.changed,
          &vm.outputs().programTestCard.changed, &vm.outputs().waitScreenMode.changed,
          &vm.outputs().waitScreenImagePath.changed, &vm.outputs().isOutputActive.changed, &vm.project.changed,
          &vm.outputs().advancedOutputMode.changed})
        tokens_.push_back(signal->add(later_));
    tokens_.push_back(vm.outputs().auxOutputs.changed.add(later_));
    refresh();
}

OutputsTab::~OutputsTab() {
    for (auto &token : tokens_)
        token.cancel();
    for (auto &token : auxTokens_)
        token.cancel();
}

void OutputsTab::refresh() {
    // A text field being typed in keeps its widget: the custom size fields are rebuilt only when idle.
    QWidget *focus = QApplication::focusWidget();
    if (content_ && focus && content_->isAncestorOf(focus) && qobject_cast<QLineEdit *>(focus)) {
        // Tried again once the field is left, so what changed meanwhile shows.
        QTimer::singleShot(250, this, later_);
        return;
    }
    for (auto &token : auxTokens_)
        token.cancel();
    auxTokens_.clear();
    for (const auto &aux : vm_.outputs().auxOutputs())
        auxTokens_.push_back(aux->observedChanged.add(later_));
    delete content_;
    content_ = new QWidget(this);
    auto *flow = new WrapLayout(12, 12, false, content_);
    flow->addWidget(panelCard(programSection()));
    flow->addWidget(panelCard(advancedOutputSection()));
    flow->addWidget(panelCard(ledSection()));
    for (const auto &aux : vm_.outputs().auxOutputs())
        flow->addWidget(panelCard(AuxSections::auxSection(vm_, aux, [this] {
            if (openAdvancedOutput)
                openAdvancedOutput();
        })));
    flow->addWidget(panelCard(AuxSections::addAuxSection(vm_)));
    flow->addWidget(panelCard(AuxSections::ndiSection(vm_)));
    flow->addWidget(panelCard(waitScreenSection()));
    column_->addWidget(content_);
}

QWidget *OutputsTab::programSection() {
    auto *body = new QWidget();
    body->setObjectName("programSection");
    QVBoxLayout *column = sectionColumn(body, "PROGRAMA");

    auto *sizeRow = new QHBoxLayout();
    sizeRow->addWidget(new PlainLabel("Resolução do projeto", body));
    auto *sizes = new QComboBox(body);
    sizes->setObjectName("canvasPicker");
    sizes->setToolTip("Tamanho do programa: composição, saída do LED, PGM e gravação \"igual ao programa\". Para "
                      "painel de LED use a resolução do processador do painel.");
    const std::string current = vm_.document().canvasChoiceId();
    for (const auto &choice : vm_.document().canvasChoices()) {
        sizes->addItem(qs(choice.label), qs(choice.id()));
        if (choice.id() == current)
            sizes->setCurrentIndex(sizes->count() - 1);
    }
    connect(sizes, &QComboBox::activated, this, [this, sizes](int index) {
        vm_.document().setCanvasChoiceId(sizes->itemData(index).toString().toStdString());
    });
    sizeRow->addWidget(sizes, 1);
    column->addLayout(sizeRow);

    if (vm_.document().isCustomCanvas()) {
        auto *custom = new QHBoxLayout();
        custom->setSpacing(4);
        auto *width = new QLineEdit(qs(vm_.document().customCanvasWidth()), body);
        width->setObjectName("customWidth");
        width->setFixedWidth(64);
        width->setToolTip("Largura em pixels (até 16384; aceita contas como 10000/2 e milhar com ponto: 10.000)");
        auto *height = new QLineEdit(qs(vm_.document().customCanvasHeight()), body);
        height->setObjectName("customHeight");
        height->setFixedWidth(64);
        height->setToolTip("Altura em pixels (até 16384; aceita contas como 4320/2)");
        connect(width, &QLineEdit::textEdited, this,
                [this](const QString &text) { vm_.document().customCanvasWidth.set(text.toStdString()); });
        connect(height, &QLineEdit::textEdited, this,
                [this](const QString &text) { vm_.document().customCanvasHeight.set(text.toStdString()); });
        auto *apply = plainButton("Aplicar", body);
        connect(apply, &QPushButton::clicked, this, [this] { vm_.document().applyCustomCanvas(); });
        custom->addWidget(width);
        custom->addWidget(new PlainLabel("×", body));
        custom->addWidget(height);
        custom->addWidget(apply);
        custom->addStretch(1);
        column->addLayout(custom);
    }
    if (!vm_.canvasInfoText().empty()) {
        auto *note = wrapping(qs(vm_.canvasInfoText()), body);
        note->setFont(Theme::systemFont(12));
        setForeground(note, vm_.outputs().canvasMismatch() ? Theme::warn() : Theme::muted());
        column->addWidget(note);
    }

    auto *rateRow = new QHBoxLayout();
    rateRow->addWidget(new PlainLabel("Taxa de quadros", body));
    auto *rates = new QComboBox(body);
    rates->setObjectName("ratePicker");
    rates->setFixedWidth(80);
    rates->setToolTip("Quadros por segundo gerados pelo compositor (LED, PGM e streams). Não muda durante a "
                      "gravação ou a transmissão.");
    const auto &choices = vm_.frameRates();
    for (std::size_t i = 0; i < choices.size(); ++i) {
        rates->addItem(qs(VideoFormat::rateLabel(choices[i].fps())), int(i));
        if (choices[i] == vm_.outputFrameRate())
            rates->setCurrentIndex(int(i));
    }
    connect(rates, &QComboBox::activated, this, [this](int index) {
        const auto &all = vm_.frameRates();
        if (index >= 0 && std::size_t(index) < all.size())
            vm_.outputFrameRate.set(all[std::size_t(index)]);
    });
    rateRow->addWidget(rates);
    rateRow->addStretch(1);
    column->addLayout(rateRow);
    if (rateSummary)
        column->addWidget(rateSummary());

    auto *card = new QCheckBox("Cartão de teste no programa", body);
    card->setObjectName("programTestCard");
    card->setChecked(vm_.outputs().programTestCard());
    connect(card, &QCheckBox::clicked, this, [this] { vm_.outputs().toggleProgramTestCard(); });
    column->addWidget(card);
    return body;
}

QWidget *OutputsTab::ledSection() {
    auto *body = new QWidget();
    body->setObjectName("ledSection");
    QVBoxLayout *column = sectionColumn(body, "LED · SAÍDA PRINCIPAL");

    // Destination: the group shows the stored value; a refused change comes back with the next rebuild.
    auto *destination = new QHBoxLayout();
    destination->setSpacing(8);
    destination->addWidget(new PlainLabel("Destino", body));
    auto *toMonitor = new QRadioButton("Monitor", body);
    auto *toNdi = new QRadioButton("NDI", body);
    toMonitor->setObjectName("ledToMonitor");
    toNdi->setObjectName("ledToNdi");
    const QString destinationHelp =
        "Monitor: a saída do LED em tela cheia no monitor escolhido. NDI: a saída do LED vai para a rede como fonte "
        "NDI, sem janela (só vídeo). O NDI comprime na CPU: acima de 4K ou de 30 fps pesa.";
    toMonitor->setToolTip(destinationHelp);
    toNdi->setToolTip(destinationHelp);
    (vm_.outputs().ledNdi() ? toNdi : toMonitor)->setChecked(true);
    // The controller raises the LED screen revision on every answer, which rebuilds the page.
    connect(toMonitor, &QRadioButton::clicked, this, [this] { vm_.outputs().setLedNdi(false); });
    connect(toNdi, &QRadioButton::clicked, this, [this] { vm_.outputs().setLedNdi(true); });
    destination->addWidget(toMonitor);
    destination->addWidget(toNdi);
    destination->addStretch(1);
    column->addLayout(destination);

    if (vm_.outputs().ledNdi()) {
        auto *nameRow = new QHBoxLayout();
        nameRow->setSpacing(6);
        nameRow->addWidget(new PlainLabel("Nome NDI", body));
        auto *name = new QLineEdit(qs(vm_.outputs().ledNdiNameText()), body);
        name->setObjectName("ledNdiName");
        const std::string fallback = OutputScreenKeys::defaultNdiName(std::nullopt);
        name->setPlaceholderText(qs(fallback));
        name->setToolTip(
            qs("Nome da fonte NDI na rede (o NDI põe o nome deste computador na frente). Vazio = " + fallback));
        // Commits on Return and when the field loses focus, every time, with the text as typed.
        connect(name, &QLineEdit::editingFinished, this,
                [this, name] { vm_.outputs().setLedNdiName(name->text().toStdString()); });
        nameRow->addWidget(name, 1);
        column->addLayout(nameRow);
        column->addWidget(
            checkBox(vm_.outputs().autoOpenOutput, "Ligar a saída automaticamente ao abrir o projeto", body));
        return body;
    }

    auto *monitorRow = new QHBoxLayout();
    monitorRow->setSpacing(6);
    auto *monitors = new QComboBox(body);
    monitors->setObjectName("ledMonitor");
    monitors->setToolTip("Monitor do LED");
    const auto &selected = vm_.outputs().selectedMonitor();
    monitors->setCurrentIndex(-1);
    for (const auto &monitor : vm_.outputs().monitors()) {
        monitors->addItem(qs(monitor.displayName()), qs(monitor.deviceName));
        if (selected && selected->deviceName == monitor.deviceName)
            monitors->setCurrentIndex(monitors->count() - 1);
    }
    connect(monitors, &QComboBox::activated, this, [this, monitors](int index) {
        const std::string id = monitors->itemData(index).toString().toStdString();
        for (const auto &monitor : vm_.outputs().monitors())
            if (monitor.deviceName == id) {
                vm_.outputs().selectMonitor(monitor);
                return;
            }
    });
    monitorRow->addWidget(monitors, 1);
    auto *reload = new DVButton(QString::fromUtf8("↻"), body);
    dvSmallButton(reload, 22);
    reload->setToolTip("Atualizar monitores");
    connect(reload, &QPushButton::clicked, this, [this] { vm_.outputs().refreshMonitors(); });
    monitorRow->addWidget(reload);
    auto *identify = plainButton("Identificar", body);
    identify->setObjectName("identifyMonitors");
    identify->setToolTip("Mostra a identificação de cada monitor na tela dele");
    connect(identify, &QPushButton::clicked, this, [this] { vm_.outputs().identify(); });
    monitorRow->addWidget(identify);
    column->addLayout(monitorRow);
    column->addWidget(checkBox(vm_.outputs().outputTopmost, "Manter a saída sempre por cima", body));
    column->addWidget(checkBox(vm_.outputs().autoOpenOutput, "Ligar a saída automaticamente ao abrir o projeto", body));

    if (vm_.outputs().ledMonitorScaled()) {
        auto *warning = wrapping("Monitor em modo escalado: a saída não fica pixel a pixel. Escolha a resolução "
                                 "padrão em configurações do sistema › Monitores.",
                                 body);
        warning->setObjectName("scaledWarning");
        warning->setFont(Theme::systemFont(12));
        setForeground(warning, Theme::warn());
        column->addWidget(warning);
    }
    return body;
}

QWidget *OutputsTab::advancedOutputSection() {
    auto *body = new QWidget();
    body->setObjectName("advancedOutputSection");
    QVBoxLayout *column = sectionColumn(body, "SAÍDA AVANÇADA");
    auto *caption = new PlainLabel("Fatias do projeto nas telas (LED e Saídas 2 a 5), o tamanho de cada tela, NDI e "
                                   "cartão de teste.",
                                   body);
    muted(caption, 11);
    caption->setWordWrap(true);
    column->addWidget(caption);
    auto *open = new GradientButton("Abrir a Saída avançada…", 30, body);
    open->setObjectName("openAdvancedOutput");
    open->setToolTip("O editor das fatias: escolha a tela à esquerda (LED, Saídas 2 a 5), recorte o projeto e "
                     "posicione na tela");
    connect(open, &QPushButton::clicked, this, [this] {
        if (openAdvancedOutput)
            openAdvancedOutput();
    });
    column->addWidget(open, 0, Qt::AlignLeft);
    auto *mode = new QCheckBox("Usar a Saída avançada: um botão na barra liga e desliga todas as telas juntas", body);
    mode->setObjectName("advancedOutputMode");
    mode->setToolTip("A Saída (LED) e as saídas em Programa ligam e desligam juntas pelo botão LIGAR SAÍDA AVANÇADA "
                     "(e por Shift+F); os botões de cada uma saem da barra. Saídas em Multiview ou num input "
                     "continuam com o seu botão.");
    mode->setChecked(vm_.outputs().advancedOutputMode());
    connect(mode, &QCheckBox::clicked, this, [this](bool on) { vm_.outputs().advancedOutputMode.set(on); });
    column->addSpacing(4);
    column->addWidget(mode);
    return body;
}

QWidget *OutputsTab::waitScreenSection() {
    auto *body = new QWidget();
    body->setObjectName("waitScreenSection");
    QVBoxLayout *column = sectionColumn(body, "TELA DE ESPERA");
    auto *modes = new QComboBox(body);
    modes->setObjectName("waitScreenMode");
    modes->addItem("Preto", int(WaitScreenMode::black));
    modes->addItem("Logo", int(WaitScreenMode::logo));
    modes->addItem("Imagem", int(WaitScreenMode::image));
    modes->setCurrentIndex(modes->findData(int(vm_.outputs().waitScreenMode())));
    connect(modes, &QComboBox::activated, this, [this, modes](int index) {
        vm_.outputs().waitScreenMode.set(WaitScreenMode(modes->itemData(index).toInt()));
    });
    column->addWidget(modes);
    auto *row = new QHBoxLayout();
    auto *path = new PlainLabel(vm_.outputs().waitScreenImagePath() ? qs(*vm_.outputs().waitScreenImagePath())
                                                                    : QString("(nenhuma imagem)"),
                                body);
    muted(path, 11);
    path->setWordWrap(true);
    row->addWidget(path, 1);
    auto *browse = plainButton("Escolher…", body);
    connect(browse, &QPushButton::clicked, this, [this] { vm_.outputs().browseWaitScreenImage(); });
    row->addWidget(browse);
    column->addLayout(row);
    return body;
}

} // namespace dorv
