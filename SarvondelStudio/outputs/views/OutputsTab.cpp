/*
 * Builds the outputs settings page as cards in a wrapping flow: program size and rate, advanced
 * output, LED destination and monitor, one card per aux output, adding aux outputs, NDI, and the
 * wait screen. The page is never patched in place. Every watched change signal calls later_, which
 * merges a burst of changes into one refresh() on the next event-loop turn. refresh() deletes the
 * whole content widget and builds it again from the controllers' current values. Widgets write
 * straight into OutputsController or ProjectController, and the signal that follows rebuilds the
 * page, so a refused change reverts on screen. MonitorPicker elides long names and shows the whole
 * name as a tip.
 */
#include "SarvondelStudio/outputs/views/OutputsTab.h"

#include "DorvCore/model/OutputScreenKeys.h"
#include "DorvCore/util/VideoFormat.h"
#include "SarvondelStudio/foundation/QtText.h"
#include "SarvondelStudio/foundation/widgets/DVButton.h"
#include "SarvondelStudio/foundation/widgets/PlainLabel.h"
#include "SarvondelStudio/foundation/widgets/TextFit.h"
#include "SarvondelStudio/foundation/widgets/Theme.h"
#include "SarvondelStudio/foundation/widgets/WrapLayout.h"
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
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QTimer>
#include <QVBoxLayout>

namespace dorv {

namespace {

// One place for the look of the secondary buttons: Aplicar, Identificar and Escolher.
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

// Bound one way: the box starts from the field and writes each toggle into it. Later changes to
// the field reach the box only through a page rebuild. The field is captured by reference, so it
// must outlive the box.
QCheckBox *checkBox(Observable<bool> &field, const QString &label, QWidget *parent) {
    auto *box = new QCheckBox(label, parent);
    box->setChecked(field());
    QObject::connect(box, &QCheckBox::toggled, box, [&field](bool on) { field.set(on); });
    return box;
}

} // namespace

QRect MonitorPicker::field() const {
    QStyleOptionComboBox option;
    initStyleOption(&option);
    // The style's rectangle for the text part of the combo box, which excludes the arrow. Both the
    // eliding and the painting use it.
    return style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
}

QString MonitorPicker::shownText() const {
    return fontMetrics().elidedText(currentText(), Qt::ElideRight, field().width());
}

bool MonitorPicker::event(QEvent *event) {
    // The whole text is offered as a tip only when it is actually cut. Otherwise the ordinary tool
    // tip set on the picker applies.
    if (event->type() == QEvent::ToolTip && shownText() != currentText()) {
        showWholeTextTip(this, currentText(), event);
        return true;
    }
    return QComboBox::event(event);
}

void MonitorPicker::paintEvent(QPaintEvent *) {
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    // The frame and arrow are drawn from the full option. Only the label is drawn with the elided
    // text, so a long monitor name ends in an ellipsis inside the field.
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    option.currentText = shownText();
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

OutputsTab::OutputsTab(OutputsController &outputs, ProjectController &document, QWidget *parent)
    : QWidget(parent), outputs_(outputs), document_(document) {
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    // A burst of changes in one turn of the event loop costs one rebuild.
    later_ = [this] {
        // queued_ keeps at most one refresh scheduled. It is cleared just before refresh() runs,
        // so a change made during the rebuild queues another one.
        if (queued_)
            return;
        queued_ = true;
        QTimer::singleShot(0, this, [this] {
            queued_ = false;
            refresh();
        });
    };
    for (Signal<> *signal :
         {&outputs.monitors.changed, &outputs.selectedMonitor.changed, &outputs.outputTopmost.changed,
          &outputs.autoOpenOutput.changed, &document.canvasInfoText.changed, &outputs.canvasMismatch.changed,
          &document.canvasWidth.changed, &document.canvasHeight.changed, &document.isCustomCanvas.changed,
          &document.show.outputFrameRate.changed, &outputs.ledScreenRevision.changed, &outputs.programTestCard.changed,
          &outputs.waitScreenMode.changed, &outputs.waitScreenImagePath.changed, &outputs.isOutputActive.changed,
          &document.openedProject().changed, &outputs.advancedOutputMode.changed})
        tokens_.push_back(signal->add(later_));
    // The outputs list is watched too, so adding or removing an aux output rebuilds the page and
    // renews the per-output subscriptions.
    tokens_.push_back(outputs.auxOutputs.changed.add(later_));
    // The first build runs at once, so the tab has content before any signal fires.
    refresh();
}

OutputsTab::~OutputsTab() {
    // Both sets are cancelled, so no handler that captures this can run after the tab is gone.
    // Pending single-shot timers use this as their context and are dropped with it.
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
    // Aux subscriptions are renewed on every rebuild, because the set of aux outputs may have
    // changed. The old tokens are cancelled first, so each output holds exactly one.
    for (auto &token : auxTokens_)
        token.cancel();
    auxTokens_.clear();
    for (const auto &aux : outputs_.auxOutputs())
        auxTokens_.push_back(aux->observedChanged.add(later_));
    // Deleting the old content destroys every card and the connections made in it. It is a no-op
    // on the first build, when content_ is null.
    delete content_;
    content_ = new QWidget(this);
    auto *flow = new WrapLayout(12, 12, false, content_);
    flow->addWidget(panelCard(programSection()));
    flow->addWidget(panelCard(advancedOutputSection()));
    flow->addWidget(panelCard(ledSection()));
    for (const auto &aux : outputs_.auxOutputs())
        flow->addWidget(panelCard(AuxSections::auxSection(outputs_, aux, [this] {
            if (openAdvancedOutput)
                openAdvancedOutput();
        })));
    flow->addWidget(panelCard(AuxSections::addAuxSection(outputs_)));
    flow->addWidget(panelCard(AuxSections::ndiSection(outputs_)));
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
    // The combo box is selected by matching each choice's id against the current id. Nothing is
    // selected if no id matches.
    const std::string current = document_.canvasChoiceId();
    for (const auto &choice : document_.canvasChoices()) {
        sizes->addItem(qs(choice.label), qs(choice.id()));
        if (choice.id() == current)
            sizes->setCurrentIndex(sizes->count() - 1);
    }
    // activated fires only on a user's choice, not on the setCurrentIndex calls above, so filling
    // the list writes nothing back.
    connect(sizes, &QComboBox::activated, this,
            [this, sizes](int index) { document_.setCanvasChoiceId(sizes->itemData(index).toString().toStdString()); });
    sizeRow->addWidget(sizes, 1);
    column->addLayout(sizeRow);

    // The width and height fields exist only for a custom canvas. Choosing a preset rebuilds the
    // page without them.
    if (document_.isCustomCanvas()) {
        auto *custom = new QHBoxLayout();
        custom->setSpacing(4);
        auto *width = new QLineEdit(qs(document_.customCanvasWidth()), body);
        width->setObjectName("customWidth");
        width->setFixedWidth(64);
        width->setToolTip("Largura em pixels (até 16384; aceita contas como 10000/2 e milhar com ponto: 10.000)");
        auto *height = new QLineEdit(qs(document_.customCanvasHeight()), body);
        height->setObjectName("customHeight");
        height->setFixedWidth(64);
        height->setToolTip("Altura em pixels (até 16384; aceita contas como 4320/2)");
        // textEdited fires only for typing, not for the initial text. Each keystroke is stored in
        // the document's text fields, and nothing is applied until Aplicar calls
        // applyCustomCanvas().
        connect(width, &QLineEdit::textEdited, this,
                [this](const QString &text) { document_.customCanvasWidth.set(text.toStdString()); });
        connect(height, &QLineEdit::textEdited, this,
                [this](const QString &text) { document_.customCanvasHeight.set(text.toStdString()); });
        auto *apply = plainButton("Aplicar", body);
        connect(apply, &QPushButton::clicked, this, [this] { document_.applyCustomCanvas(); });
        custom->addWidget(width);
        custom->addWidget(new PlainLabel("×", body));
        custom->addWidget(height);
        custom->addWidget(apply);
        custom->addStretch(1);
        column->addLayout(custom);
    }
    if (!document_.canvasInfoText().empty()) {
        auto *note = wrapping(qs(document_.canvasInfoText()), body);
        note->setFont(Theme::systemFont(12));
        // The note turns to the warning colour when the canvas and the output disagree; otherwise
        // it is muted.
        setForeground(note, outputs_.canvasMismatch() ? Theme::warn() : Theme::muted());
        column->addWidget(note);
    }

    auto *rateRow = new QHBoxLayout();
    rateRow->addWidget(new PlainLabel("Taxa de quadros", body));
    auto *rates = new QComboBox(body);
    rates->setObjectName("ratePicker");
    rates->setFixedWidth(80);
    rates->setToolTip("Quadros por segundo gerados pelo compositor (LED, PGM e streams). Não muda durante a "
                      "gravação ou a transmissão.");
    const auto &choices = ShowSettings::frameRates();
    // Each row stores its position in frameRates(). The current rate is found by comparing values,
    // so a rate not in the list leaves the first row selected.
    for (std::size_t i = 0; i < choices.size(); ++i) {
        rates->addItem(qs(VideoFormat::rateLabel(choices[i].fps())), int(i));
        if (choices[i] == document_.show.outputFrameRate())
            rates->setCurrentIndex(int(i));
    }
    connect(rates, &QComboBox::activated, this, [this](int index) {
        const auto &all = ShowSettings::frameRates();
        // The row index is checked against the list before use as a position in frameRates(), so
        // an out-of-range index changes nothing.
        if (index >= 0 && std::size_t(index) < all.size())
            document_.show.outputFrameRate.set(all[std::size_t(index)]);
    });
    rateRow->addWidget(rates);
    rateRow->addStretch(1);
    column->addLayout(rateRow);
    // An optional widget supplied by the tab's owner. It is left out when no factory is set.
    if (rateSummary)
        column->addWidget(rateSummary());

    auto *card = new QCheckBox("Cartão de teste no programa", body);
    card->setObjectName("programTestCard");
    card->setChecked(outputs_.programTestCard());
    // Uses clicked and ignores the box's state: the controller flips its own value, and the
    // rebuild shows the result.
    connect(card, &QCheckBox::clicked, this, [this] { outputs_.toggleProgramTestCard(); });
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
    (outputs_.ledNdi() ? toNdi : toMonitor)->setChecked(true);
    // The controller raises the LED screen revision on every answer, which rebuilds the page.
    connect(toMonitor, &QRadioButton::clicked, this, [this] { outputs_.setLedNdi(false); });
    connect(toNdi, &QRadioButton::clicked, this, [this] { outputs_.setLedNdi(true); });
    destination->addWidget(toMonitor);
    destination->addWidget(toNdi);
    destination->addStretch(1);
    column->addLayout(destination);

    // The NDI destination ends the card early. It has no monitor picker, no topmost option and no
    // scaled-monitor warning, only the name field and auto-open.
    if (outputs_.ledNdi()) {
        auto *nameRow = new QHBoxLayout();
        nameRow->setSpacing(6);
        nameRow->addWidget(new PlainLabel("Nome NDI", body));
        auto *name = new QLineEdit(qs(outputs_.ledNdiNameText()), body);
        name->setObjectName("ledNdiName");
        // The name used when the field is left empty. It also appears as the placeholder and in
        // the tip.
        const std::string fallback = OutputScreenKeys::defaultNdiName(std::nullopt);
        name->setPlaceholderText(qs(fallback));
        name->setToolTip(
            qs("Nome da fonte NDI na rede (o NDI põe o nome deste computador na frente). Vazio = " + fallback));
        // Commits on Return and when the field loses focus, every time, with the text as typed.
        connect(name, &QLineEdit::editingFinished, this,
                [this, name] { outputs_.setLedNdiName(name->text().toStdString()); });
        nameRow->addWidget(name, 1);
        column->addLayout(nameRow);
        column->addWidget(checkBox(outputs_.autoOpenOutput, "Ligar a saída automaticamente ao abrir o projeto", body));
        return body;
    }

    auto *monitorRow = new QHBoxLayout();
    monitorRow->setSpacing(6);
    auto *monitors = new MonitorPicker(body);
    monitors->setObjectName("ledMonitor");
    monitors->setToolTip("Monitor do LED");
    const auto &selected = outputs_.selectedMonitor();
    monitors->setCurrentIndex(-1);
    for (const auto &monitor : outputs_.monitors()) {
        monitors->addItem(qs(monitor.displayName()), qs(monitor.deviceName));
        // Matched by device name, not display name, so two monitors with the same display name are
        // still told apart.
        if (selected && selected->deviceName == monitor.deviceName)
            monitors->setCurrentIndex(monitors->count() - 1);
    }
    // The monitor is looked up again by device name at the moment of choice. If it has left the
    // list since the page was built, nothing is selected.
    connect(monitors, &QComboBox::activated, this, [this, monitors](int index) {
        const std::string id = monitors->itemData(index).toString().toStdString();
        for (const auto &monitor : outputs_.monitors())
            if (monitor.deviceName == id) {
                outputs_.selectMonitor(monitor);
                return;
            }
    });
    monitorRow->addWidget(monitors, 1);
    auto *reload = new DVButton(QString::fromUtf8("↻"), body);
    dvSmallButton(reload, 22);
    reload->setToolTip("Atualizar monitores");
    // Re-reads the monitors. The monitors signal that follows rebuilds the picker.
    connect(reload, &QPushButton::clicked, this, [this] { outputs_.refreshMonitors(); });
    monitorRow->addWidget(reload);
    auto *identify = plainButton("Identificar", body);
    identify->setObjectName("identifyMonitors");
    identify->setToolTip("Mostra a identificação de cada monitor na tela dele");
    // Puts an IdentifyWindow-style card on each monitor through the controller.
    connect(identify, &QPushButton::clicked, this, [this] { outputs_.identify(); });
    monitorRow->addWidget(identify);
    column->addLayout(monitorRow);
    column->addWidget(checkBox(outputs_.outputTopmost, "Manter a saída sempre por cima", body));
    column->addWidget(checkBox(outputs_.autoOpenOutput, "Ligar a saída automaticamente ao abrir o projeto", body));

    // Shown only for a scaled LED monitor, where the output would not map pixel for pixel.
    if (outputs_.ledMonitorScaled()) {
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
    // The button does nothing when the owner has set no openAdvancedOutput hook.
    connect(open, &QPushButton::clicked, this, [this] {
        if (openAdvancedOutput)
            openAdvancedOutput();
    });
    column->addWidget(open, 0, Qt::AlignLeft);
    auto *mode = new QCheckBox(body);
    setWrappedText(mode, "Usar a Saída avançada: um botão na barra liga e desliga todas as telas juntas",
                   body->width());
    mode->setObjectName("advancedOutputMode");
    mode->setToolTip("A Saída (LED) e as saídas em Programa ligam e desligam juntas pelo botão LIGAR SAÍDA AVANÇADA "
                     "(e por Shift+F); os botões de cada uma saem da barra. Saídas em Multiview ou num input "
                     "continuam com o seu botão.");
    mode->setChecked(outputs_.advancedOutputMode());
    // Written straight into the observable. Its changed signal is among those that rebuild the
    // page.
    connect(mode, &QCheckBox::clicked, this, [this](bool on) { outputs_.advancedOutputMode.set(on); });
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
    // Each item stores its WaitScreenMode as an int, which is converted back to the enum on
    // choice.
    modes->addItem("Preto", int(WaitScreenMode::black));
    modes->addItem("Logo", int(WaitScreenMode::logo));
    modes->addItem("Imagem", int(WaitScreenMode::image));
    // findData returns −1 for a mode that is not listed, which leaves no item selected.
    modes->setCurrentIndex(modes->findData(int(outputs_.waitScreenMode())));
    connect(modes, &QComboBox::activated, this,
            [this, modes](int index) { outputs_.waitScreenMode.set(WaitScreenMode(modes->itemData(index).toInt())); });
    column->addWidget(modes);
    auto *row = new QHBoxLayout();
    // Shows the stored image path, or a placeholder when there is none. The label wraps, so long
    // paths stay inside the card.
    auto *path = new PlainLabel(
        outputs_.waitScreenImagePath() ? qs(*outputs_.waitScreenImagePath()) : QString("(nenhuma imagem)"), body);
    muted(path, 11);
    path->setWordWrap(true);
    row->addWidget(path, 1);
    auto *browse = plainButton("Escolher…", body);
    // Choosing the file is left to the controller. The path changed signal then rebuilds this card
    // with the new path.
    connect(browse, &QPushButton::clicked, this, [this] { outputs_.browseWaitScreenImage(); });
    row->addWidget(browse);
    column->addLayout(row);
    return body;
}

} // namespace dorv
