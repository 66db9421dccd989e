/*
 * Builds the Qt widgets for the outputs page: one control card per aux output, a card that adds
 * aux outputs, and a card for the NDI failover switch. Each builder returns a new parentless,
 * fixed-width QWidget, filled from the current values of an AuxOutputViewModel and the
 * OutputsController. Which rows appear (NDI name or monitor list, the input list, multiview
 * options, the topmost box) is decided once, while the card is built, so a change of destination
 * or view shows only in a newly built card. User edits flow back through lambdas that write the
 * view model's observable fields or call the controller. AuxNameField trims and caps the output's
 * name before storing it.
 */
#include "SarvondelStudio/outputs/views/AuxSection.h"

#include "DorvCore/model/MediaItem.h"
#include "DorvCore/model/OutputScreenKeys.h"
#include "DorvCore/util/TextTrim.h"
#include "SarvondelStudio/foundation/ElidedText.h"
#include "SarvondelStudio/foundation/QtText.h"
#include "SarvondelStudio/foundation/widgets/DVButton.h"
#include "SarvondelStudio/foundation/widgets/PlainLabel.h"
#include "SarvondelStudio/foundation/widgets/Theme.h"
#include "SarvondelStudio/foundation/widgets/WrapLayout.h"
#include "SarvondelStudio/medialist/MediaItemViewModel.h"
#include "SarvondelStudio/outputs/AuxOutputViewModel.h"
#include "SarvondelStudio/outputs/OutputsController.h"
#include "SarvondelStudio/outputs/OutputsHost.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

namespace dorv {

namespace {

// Fixes the card's width and gives it a margin-free vertical layout with 5 px between rows; the
// layout is installed on body, which owns it.
QVBoxLayout *column(QWidget *body, int width) {
    body->setFixedWidth(width);
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    return layout;
}

// The layout is created without a parent and is owned by whichever layout it is later added to
// with addLayout.
QHBoxLayout *row(int spacing = 6) {
    auto *layout = new QHBoxLayout();
    layout->setSpacing(spacing);
    return layout;
}

QLabel *title(const QString &text, QWidget *parent) {
    auto *label = new PlainLabel(text, parent);
    sectionTitle(label);
    return label;
}

// Connects clicked rather than toggled, so only a user click calls set; the setChecked below, done
// at build time, writes nothing back.
QCheckBox *check(const QString &text, bool on, QWidget *parent, std::function<void(bool)> set) {
    auto *box = new QCheckBox(text, parent);
    box->setChecked(on);
    // The box is the connection context, so the handler is dropped together with the checkbox.
    QObject::connect(box, &QCheckBox::clicked, box, [set = std::move(set)](bool value) { set(value); });
    return box;
}

// A word-wrapped line in the 12 pt system font and the given colour, used for the fit and
// scaled-monitor notes at the bottom of the card.
QLabel *warningLine(const QString &text, const QColor &colour, QWidget *parent) {
    auto *label = new PlainLabel(text, parent);
    label->setWordWrap(true);
    label->setFont(Theme::systemFont(12));
    setForeground(label, colour);
    return label;
}

// Secondary button style shared by the card's buttons: panel colours, 8 px side padding, 26 px
// tall.
DVButton *plainButton(const QString &text, QWidget *parent) {
    auto *button = new DVButton(text, parent);
    dvButton(button, Theme::panel2(), Theme::border(), Theme::text(), QMargins(8, 2, 8, 2), 26);
    return button;
}

} // namespace

// ---- Name field ------------------------------------------------------------------------------------

AuxNameField::AuxNameField(std::shared_ptr<AuxOutputViewModel> aux, QWidget *parent)
    : QLineEdit(parent), aux_(std::move(aux)) {
    // An empty name leaves the placeholder visible, built from the output number, so output 2
    // shows "Saída 2".
    setText(qs(aux_->name()));
    setPlaceholderText(QString("Saída %1").arg(aux_->number()));
    setToolTip("Um nome para esta saída (ex.: Retorno do palco, Projetor). Aparece no botão da barra, na janela e "
               "nos avisos; em branco fica “Saída N”.");
    // editingFinished fires both on Return and on loss of focus, so both paths commit.
    connect(this, &QLineEdit::editingFinished, this, &AuxNameField::commit);
}

// Trims spaces and tabs from a UTF-8 copy, then cuts at 40 grapheme clusters rather than 40 code
// units, so a letter with a combining accent, or an emoji made of several code units, counts as
// one and is never split.
std::string AuxNameField::cleaned(const QString &text) {
    const std::string utf8 = text.toStdString();
    const QString trimmed = qs(std::string(TextTrim::spacesAndTabs(utf8)));
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, trimmed);
    int count = 0;
    // Each toNextBoundary steps past one grapheme and returns -1 once at the end. For "Palco" it
    // succeeds 5 times, then fails, leaving count at 5; for a 50-grapheme name it stops at 40,
    // with the position at the end of the 40th grapheme.
    while (count < 40 && finder.toNextBoundary() != -1)
        ++count;
    // A name of exactly 40 graphemes also reaches count 40, but its position is then the string's
    // end, so left() returns the whole name, which matches the other branch.
    if (count == 40 && finder.position() >= 0)
        return trimmed.left(finder.position()).toStdString();
    return trimmed.toStdString();
}

void AuxNameField::commit() {
    const std::string result = cleaned(text());
    // The comparison uses the cleaned value, so adding trailing spaces to an existing name leaves
    // the model untouched.
    if (result != aux_->name())
        aux_->name.set(result);
    // Rewrites the field to the stored form, for example "  Palco  " becomes "Palco", so what is
    // shown matches what was saved.
    if (text() != qs(result))
        setText(qs(result));
}

// ---- Aux output card -------------------------------------------------------------------------------

QWidget *AuxSections::auxSection(OutputsController &outputs, const std::shared_ptr<AuxOutputViewModel> &aux,
                                 std::function<void()> openScreen) {
    // The caller takes ownership of the returned widget. The object name carries the output
    // number, for example "auxSection3".
    auto *body = new QWidget();
    body->setObjectName(QString("auxSection%1").arg(aux->number()));
    QVBoxLayout *layout = column(body, 330);
    // Read once: the NDI name row (step 4) and the missing topmost box (step 9) depend on it.
    const bool ndi = aux->screen.isNdi();
    // Handlers hold only this weak reference, so the card does not keep the output alive; once the
    // output is gone, the handlers do nothing.
    std::weak_ptr<AuxOutputViewModel> weak = aux;

    // 1. Header: title, "Remover" for extra outputs, the switch.
    auto *header = row();
    auto *heading = title(qs(aux->sectionTitle()), body);
    heading->setObjectName("auxTitle");
    header->addWidget(heading);
    header->addStretch(1);
    if (aux->isExtra()) {
        auto *remove = new DVButton("Remover", body);
        remove->setObjectName("auxRemove");
        dvSmallButton(remove, 20);
        remove->setToolTip("Remove esta saída (desliga a janela dela)");
        // Using body as the context drops the connection with the card. Because outputs is
        // captured by reference, the controller must outlive the card.
        QObject::connect(remove, &QPushButton::clicked, body, [&outputs, weak] {
            if (auto output = weak.lock())
                outputs.removeAuxOutput(output);
        });
        header->addWidget(remove);
    }
    // The caption and the on state come from isActive() at build time: "Desligar" while active,
    // "Ligar" otherwise.
    auto *power = new DVToggleButton(aux->isActive() ? "Desligar" : "Ligar", Theme::accent(), Theme::accent(),
                                     QMargins(10, 4, 10, 4), 26, body);
    power->setObjectName("auxPower");
    power->setMinimumWidth(70);
    power->setOn(aux->isActive());
    QObject::connect(power, &QPushButton::clicked, body, [weak] {
        if (auto output = weak.lock())
            output->toggle();
    });
    header->addWidget(power);
    layout->addLayout(header);

    // 2. Name.
    auto *nameRow = row();
    nameRow->addWidget(new PlainLabel("Nome", body));
    // Unlike the handlers, the name field keeps a strong shared_ptr to the view model for as long
    // as it exists.
    auto *nameField = new AuxNameField(aux, body);
    nameField->setObjectName("auxName");
    nameRow->addWidget(nameField, 1);
    layout->addLayout(nameRow);

    // 3. Destination; a refused change comes back with the rebuild the view model's revision causes.
    auto *destination = row(8);
    destination->addWidget(new PlainLabel("Destino", body));
    auto *toMonitor = new QRadioButton("Monitor", body);
    auto *toNdi = new QRadioButton("NDI", body);
    toMonitor->setObjectName("auxToMonitor");
    toNdi->setObjectName("auxToNdi");
    const QString destinationHelp =
        "NDI: esta saída vai para a rede como fonte NDI, sem janela (só vídeo); Multiview e Um input saem em 1920 × "
        "1080";
    toMonitor->setToolTip(destinationHelp);
    toNdi->setToolTip(destinationHelp);
    (ndi ? toNdi : toMonitor)->setChecked(true);
    QObject::connect(toMonitor, &QRadioButton::clicked, body, [weak] {
        if (auto output = weak.lock())
            output->setNdi(false);
    });
    QObject::connect(toNdi, &QRadioButton::clicked, body, [weak] {
        if (auto output = weak.lock())
            output->setNdi(true);
    });
    destination->addWidget(toMonitor);
    destination->addWidget(toNdi);
    destination->addStretch(1);
    layout->addLayout(destination);

    // 4. The NDI source name, or the monitor.
    if (ndi) {
        auto *ndiRow = row();
        ndiRow->addWidget(new PlainLabel("Nome NDI", body));
        // Shows the stored NDI name, or nothing when none is stored, so the placeholder shows the
        // default.
        auto *ndiName = new QLineEdit(qs(aux->screen.ndiName.value_or("")), body);
        ndiName->setObjectName("auxNdiName");
        // The default name for this output number appears as both the placeholder and the tooltip,
        // telling the user what an empty field stands for.
        const std::string fallback = OutputScreenKeys::defaultNdiName(aux->number());
        ndiName->setPlaceholderText(qs(fallback));
        ndiName->setToolTip(
            qs("Nome da fonte NDI na rede (o NDI põe o nome deste computador na frente). Vazio = " + fallback));
        // Reads the field's text when editing ends and passes it on as typed, empty text included;
        // ndiName is a child of body, the connection context.
        QObject::connect(ndiName, &QLineEdit::editingFinished, body, [weak, ndiName] {
            if (auto output = weak.lock())
                output->setNdiName(ndiName->text().toStdString());
        });
        ndiRow->addWidget(ndiName, 1);
        layout->addLayout(ndiRow);
    } else {
        auto *monitors = new QComboBox(body);
        monitors->setObjectName("auxMonitor");
        monitors->setToolTip("Monitor desta saída (diferente do LED e das outras saídas)");
        const auto &selected = aux->selectedMonitor();
        // Each entry shows the monitor's display name and keeps its device name as item data,
        // which the handler below uses to find the monitor again.
        for (const auto &monitor : outputs.monitors()) {
            monitors->addItem(qs(monitor.displayName()), qs(monitor.deviceName));
            if (selected && selected->deviceName == monitor.deviceName)
                monitors->setCurrentIndex(monitors->count() - 1);
        }
        // Adding the first item to an empty QComboBox makes it current. Without this reset, the
        // list would show the first monitor when nothing is selected, or when the selected monitor
        // is no longer listed.
        if (!selected || monitors->findData(qs(selected->deviceName)) < 0)
            monitors->setCurrentIndex(-1);
        // activated fires only on a user choice. The monitor is looked up again by device name in
        // the list as it is at that moment; if it has gone since the card was built, found stays
        // empty and the selection is cleared.
        QObject::connect(monitors, &QComboBox::activated, body, [&outputs, weak, monitors](int index) {
            auto output = weak.lock();
            if (!output)
                return;
            const std::string chosen = monitors->itemData(index).toString().toStdString();
            std::optional<MonitorInfo> found;
            for (const auto &monitor : outputs.monitors())
                if (monitor.deviceName == chosen) {
                    found = monitor;
                    break;
                }
            output->selectedMonitor.set(found);
        });
        layout->addWidget(monitors);
    }

    // 5. What the output shows.
    auto *showRow = row(8);
    showRow->addWidget(new PlainLabel("Mostra", body));
    const std::pair<const char *, AuxView> views[] = {
        {"Multiview", AuxView::multiview}, {"Programa", AuxView::program}, {"Um input", AuxView::input}};
    for (const auto &[label, value] : views) {
        auto *option = new QRadioButton(label, body);
        // The object name uses the enum's integer value, for example "auxView0".
        option->setObjectName(QString("auxView%1").arg(int(value)));
        option->setToolTip("Programa: a mesma imagem do LED em tela cheia neste monitor");
        option->setChecked(aux->view() == value);
        const AuxView chosen = value; // a structured binding cannot be captured by every compiler
        QObject::connect(option, &QRadioButton::clicked, body, [weak, chosen] {
            if (auto output = weak.lock())
                output->view.set(chosen);
        });
        showRow->addWidget(option);
    }
    showRow->addStretch(1);
    layout->addLayout(showRow);

    // 6. The input of the single-input view.
    if (aux->view() == AuxView::input) {
        auto *inputRow = row();
        inputRow->addWidget(new PlainLabel("Input", body));
        auto *inputs = new QComboBox(body);
        inputs->setObjectName("auxInput");
        inputs->setToolTip("Input mostrado inteiro nesta saída, esteja ou não no PGM");
        // The dash entry has an empty id and lets the user clear the chosen input.
        inputs->addItem("—", QString());
        // The dash became current when it was added, so the index is reset. The result: no
        // selection shows the dash (index 0), a selection found in the list shows that item, and a
        // selection missing from the list shows nothing (-1).
        inputs->setCurrentIndex(-1);
        const auto &selected = aux->selectedInput();
        if (!selected)
            inputs->setCurrentIndex(0);
        // A name is cut to a line of the list: a very long one would size the list to itself.
        const QFontMetrics metrics(inputs->font());
        for (const auto &item : outputs.host().items()) {
            // Names are elided to 480 px in the combo's font; the item's id string is the data.
            inputs->addItem(elideRight(metrics, item->name(), 480), qs(item->model->id.toString()));
            if (selected && selected->model->id == item->model->id)
                inputs->setCurrentIndex(inputs->count() - 1);
        }
        QObject::connect(inputs, &QComboBox::activated, body, [&outputs, weak, inputs](int index) {
            auto output = weak.lock();
            if (!output)
                return;
            const std::string id = inputs->itemData(index).toString().toStdString();
            std::shared_ptr<MediaItemViewModel> found;
            for (const auto &item : outputs.host().items())
                if (!id.empty() && item->model->id.toString() == id) {
                    found = item;
                    break;
                }
            output->selectedInput.set(found);
        });
        inputRow->addWidget(inputs, 1);
        layout->addLayout(inputRow);
    }

    // 7. Multiview options.
    if (aux->view() == AuxView::multiview) {
        auto *options = new QWidget(body);
        auto *wrap = new WrapLayout(12, 4, true, options);
        auto *columnsBox = new QWidget(options);
        auto *columnsRow = new QHBoxLayout(columnsBox);
        columnsRow->setContentsMargins(0, 0, 0, 0);
        columnsRow->setSpacing(6);
        columnsRow->addWidget(new PlainLabel("Colunas", columnsBox));
        auto *columns = new QComboBox(columnsBox);
        columns->setObjectName("auxColumns");
        columns->setFixedWidth(56);
        // Offers 2 to 6 columns. A stored count outside that range selects nothing here, so the
        // combo keeps "2", which became current when it was added first.
        for (int value = 2; value <= 6; ++value) {
            columns->addItem(QString::number(value), value);
            if (aux->columns() == value)
                columns->setCurrentIndex(columns->count() - 1);
        }
        QObject::connect(columns, &QComboBox::activated, body, [weak, columns](int index) {
            if (auto output = weak.lock())
                output->columns.set(columns->itemData(index).toInt());
        });
        columnsRow->addWidget(columns);
        wrap->addWidget(columnsBox);
        auto *decks = check("PVW e PGM grandes", aux->showDecks(), options, [weak](bool on) {
            if (auto output = weak.lock())
                output->showDecks.set(on);
        });
        decks->setObjectName("auxDecks");
        wrap->addWidget(decks);
        auto *labels = check("Nomes e tally", aux->showLabels(), options, [weak](bool on) {
            if (auto output = weak.lock())
                output->showLabels.set(on);
        });
        labels->setObjectName("auxLabels");
        wrap->addWidget(labels);
        layout->addWidget(options);
    }

    // 8. Slices.
    auto *slicesRow = row();
    const QString slicesHelp =
        "Fatias do projeto nesta saída (no modo Programa), tamanho da tela, NDI e cartão de teste";
    auto *openSlices = plainButton("Fatias…", body);
    openSlices->setObjectName("auxSlices");
    openSlices->setToolTip(slicesHelp);
    // openScreen is copied into the handler; an empty function makes the button do nothing.
    QObject::connect(openSlices, &QPushButton::clicked, body, [openScreen] {
        if (openScreen)
            openScreen();
    });
    slicesRow->addWidget(openSlices);
    // The second button appears only when the screen has slices. Its caption turns all slices off
    // if any is on, otherwise all on.
    if (aux->screen.hasSlices()) {
        auto *toggle =
            plainButton(aux->screen.anySliceEnabled() ? "Desligar todas as fatias" : "Ligar todas as fatias", body);
        toggle->setObjectName("auxToggleSlices");
        toggle->setToolTip(slicesHelp);
        QObject::connect(toggle, &QPushButton::clicked, body, [weak] {
            if (auto output = weak.lock())
                output->toggleSlices();
        });
        slicesRow->addWidget(toggle);
    }
    slicesRow->addStretch(1);
    layout->addLayout(slicesRow);

    // 9. Window options.
    auto *windowOptions = new QWidget(body);
    auto *windowWrap = new WrapLayout(12, 4, true, windowOptions);
    // The topmost box is left out for NDI; by the destination tooltip, NDI output has no window.
    if (!ndi) {
        auto *topmost = check("Sempre por cima", aux->topmost(), windowOptions, [weak](bool on) {
            if (auto output = weak.lock())
                output->topmost.set(on);
        });
        topmost->setObjectName("auxTopmost");
        windowWrap->addWidget(topmost);
    }
    auto *autoOpen = check("Ligar ao abrir o projeto", aux->autoOpen(), windowOptions, [weak](bool on) {
        if (auto output = weak.lock())
            output->autoOpen.set(on);
    });
    autoOpen->setObjectName("auxAutoOpen");
    windowWrap->addWidget(autoOpen);
    layout->addWidget(windowOptions);

    // 10 to 12. Status, fit and the scaled-monitor warning.
    auto *status = new PlainLabel(qs(aux->statusText()), body);
    status->setObjectName("auxStatus");
    muted(status, 11);
    layout->addWidget(status);
    // fitText is optional: the line appears only when it is set, in the warning colour when
    // fitWarning() is true and muted otherwise.
    if (aux->fitText()) {
        auto *fit = warningLine(qs(*aux->fitText()), aux->fitWarning() ? Theme::warn() : Theme::muted(), body);
        fit->setObjectName("auxFit");
        layout->addWidget(fit);
    }
    if (aux->monitorScaled()) {
        auto *scaled = warningLine("Monitor em modo escalado: a saída não fica pixel a pixel. Escolha a resolução "
                                   "padrão em configurações do sistema › Monitores.",
                                   Theme::warn(), body);
        scaled->setObjectName("auxScaled");
        layout->addWidget(scaled);
    }
    return body;
}

QWidget *AuxSections::addAuxSection(OutputsController &outputs) {
    auto *body = new QWidget();
    body->setObjectName("addAuxSection");
    // Narrower than the output cards: 200 px against 330 px.
    QVBoxLayout *layout = column(body, 200);
    layout->addWidget(title("MAIS SAÍDAS", body));
    auto *add = plainButton("+ Adicionar saída", body);
    add->setObjectName("addAux");
    add->setToolTip(
        "Mais uma saída auxiliar (até a Saída 5), cada uma no seu monitor: multiview, um input ou o programa");
    // Enabled while the controller holds at most three aux outputs, and disabled from four on;
    // this is decided at build time.
    add->setEnabled(outputs.auxOutputs().size() <= 3);
    QObject::connect(add, &QPushButton::clicked, body, [&outputs] { outputs.addAuxOutput(); });
    layout->addWidget(add, 0, Qt::AlignLeft);
    auto *note = new PlainLabel("Até a Saída 5, cada uma no seu monitor.", body);
    muted(note, 11);
    note->setWordWrap(true);
    layout->addWidget(note);
    return body;
}

QWidget *AuxSections::ndiSection(OutputsController &outputs) {
    auto *body = new QWidget();
    body->setObjectName("ndiSection");
    QVBoxLayout *layout = column(body, 330);
    layout->addWidget(title("NDI", body));
    // The box starts at the controller's current failover setting and writes each click straight
    // back through setNdiFailover.
    auto *failover = check("Failover do NDI para o outro computador", outputs.ndiFailover(), body,
                           [&outputs](bool on) { outputs.setNdiFailover(on); });
    failover->setObjectName("ndiFailover");
    failover->setToolTip("Neste computador: com a sincronia ligada, quem recebe as saídas NDI passa sozinho para a "
                         "mesma saída do outro computador se esta sumir");
    layout->addWidget(failover);
    return body;
}

} // namespace dorv
