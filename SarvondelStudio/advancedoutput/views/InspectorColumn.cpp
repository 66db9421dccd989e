/*
 * Builds the inspector column of the advanced output editor and keeps it in step with the model.
 * The constructor lays out the slice, screen, monitor, test-card, split, identify and warnings
 * blocks. It wires every control to one model operation through a weak pointer, so a control that
 * outlives the model does nothing. It then subscribes to the model's changed signal and runs sync
 * once. sync redraws checks, enabled states, the monitor list and the warnings from the model, and
 * pushes values back into the text fields only when the model's fields revision moves.
 */
#include "SarvondelStudio/advancedoutput/views/InspectorColumn.h"

#include "DorvCore/model/OutputScreenKeys.h"
#include "SarvondelStudio/advancedoutput/views/PixelField.h"
#include "SarvondelStudio/foundation/QtText.h"
#include "SarvondelStudio/foundation/widgets/DVButton.h"
#include "SarvondelStudio/foundation/widgets/PlainLabel.h"
#include "SarvondelStudio/foundation/widgets/Theme.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QRadioButton>

namespace dorv {

namespace {

using Field = AdvancedOutputModel::Field;

QLabel *sectionLabel(const QString &text, QWidget *parent) {
    auto *label = new PlainLabel(text, parent);
    sectionTitle(label);
    return label;
}

QLabel *rowLabel(const QString &text, int width, QWidget *parent) {
    auto *label = new PlainLabel(text, parent);
    label->setFixedWidth(width);
    return label;
}

QLabel *caption(const QString &text, QWidget *parent) {
    auto *label = new PlainLabel(text, parent);
    muted(label, 11);
    return label;
}

DVButton *smallButton(const QString &text, const QString &help, QWidget *parent) {
    auto *b = new DVButton(text, parent);
    dvSmallButton(b, 22);
    b->setToolTip(help);
    return b;
}

QHBoxLayout *row(int spacing) {
    auto *r = new QHBoxLayout;
    r->setContentsMargins(0, 0, 0, 0);
    r->setSpacing(spacing);
    return r;
}

} // namespace

// The reader and the committer both capture the model weakly. Once the model is gone, the field
// reads no value and every commit reports false.
PixelField *modelField(std::weak_ptr<AdvancedOutputModel> model, Field field, int width, QWidget *parent) {
    return new PixelField(
        [model, field]() -> std::optional<std::int64_t> {
            auto m = model.lock();
            return m ? m->value(field) : std::nullopt;
        },
        [model, field](const QString &text) {
            auto m = model.lock();
            return m && m->commit(field, text.toStdString());
        },
        width, parent);
}

FourFields::FourFields(std::weak_ptr<AdvancedOutputModel> model, std::array<Field, 4> fields, QWidget *parent)
    : QWidget(parent) {
    auto *r = new QHBoxLayout(this);
    r->setContentsMargins(0, 0, 0, 0);
    r->setSpacing(4);
    // The labels pair index by index with the four Field values passed in, so callers must pass
    // the rectangle's fields in the same order.
    static const char *labels[4] = {"X", "Y", "L", "A"};
    for (int i = 0; i < 4; ++i) {
        auto *label = new PlainLabel(QString::fromLatin1(labels[i]), this);
        muted(label, 11);
        r->addWidget(label, 0, Qt::AlignVCenter);
        fields_[i] = modelField(model, fields[i], 58, this);
        r->addWidget(fields_[i], 0, Qt::AlignVCenter);
    }
    r->addStretch(1);
}

void FourFields::refreshFromOwner() {
    for (PixelField *f : fields_)
        f->refreshFromOwner();
}

InspectorColumn::InspectorColumn(std::shared_ptr<AdvancedOutputModel> model, QWidget *parent)
    : QWidget(parent), model_(model) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    std::weak_ptr<AdvancedOutputModel> weak = model;
    // call turns an operation on the model into a slot that first locks the weak pointer and does
    // nothing if the model is gone.
    auto call = [weak](auto &&op) {
        return [weak, op] {
            if (auto m = weak.lock())
                op(*m);
        };
    };

    // ---- FATIA ----
    column->addWidget(sectionLabel(QStringLiteral("FATIA"), this));
    sliceSection_ = new QWidget(this);
    auto *slice = new QVBoxLayout(sliceSection_);
    slice->setContentsMargins(0, 0, 0, 0);
    slice->setSpacing(6);
    {
        auto *r = row(6);
        r->addWidget(rowLabel(QStringLiteral("Nome"), 48, sliceSection_));
        // The text reaches the model only when the field commits. sync keeps the placeholder set
        // to the selected slice's own number.
        name_ = new CommitTextField(QStringLiteral("Fatia 1"), [weak](const QString &text) {
            if (auto m = weak.lock())
                m->setSliceName(text.toStdString());
        });
        name_->setToolTip(QStringLiteral("Vazio = “Fatia N”"));
        r->addWidget(name_, 1);
        slice->addLayout(r);
    }
    enabled_ = new QCheckBox(QStringLiteral("Ativa (desenhada na saída)"), sliceSection_);
    // clicked fires only on operator clicks, not on sync's setChecked, so redrawing never writes
    // back to the model. The same holds for the flip, rotation, destination and test-card
    // controls.
    connect(enabled_, &QCheckBox::clicked, this, [weak](bool on) {
        // With no slice selected the click is dropped; sync also greys out the whole section in
        // that case.
        if (auto m = weak.lock(); m && m->selectedSlice())
            m->setEnabled(m->selectedSlice(), on);
    });
    slice->addWidget(enabled_);
    slice->addWidget(caption(QStringLiteral("Entrada: parte do projeto (pixels do canvas)"), sliceSection_));
    inFields_ = new FourFields(weak, {Field::inX, Field::inY, Field::inW, Field::inH}, sliceSection_);
    slice->addWidget(inFields_);
    slice->addWidget(caption(QStringLiteral("Saída: onde fica na tela (vazio = encaixada)"), sliceSection_));
    outFields_ = new FourFields(weak, {Field::outX, Field::outY, Field::outW, Field::outH}, sliceSection_);
    slice->addWidget(outFields_);
    {
        auto *r = row(6);
        r->addWidget(new PlainLabel(QStringLiteral("Rotação"), sliceSection_));
        rotation_ = new QButtonGroup(this);
        for (int degrees : {0, 90, 180, 270}) {
            auto *b = new QRadioButton(QString::number(degrees) + QStringLiteral("°"), sliceSection_);
            // Each button's id is its angle, so idClicked hands the degrees straight to
            // setRotation, and sync finds the button to check from the slice's rotation.
            rotation_->addButton(b, degrees);
            r->addWidget(b);
        }
        r->addStretch(1);
        connect(rotation_, &QButtonGroup::idClicked, this, [weak](int degrees) {
            if (auto m = weak.lock())
                m->setRotation(degrees);
        });
        slice->addLayout(r);
    }
    {
        auto *r = row(12);
        flipH_ = new QCheckBox(QStringLiteral("Espelhar H"), sliceSection_);
        flipV_ = new QCheckBox(QStringLiteral("Espelhar V"), sliceSection_);
        connect(flipH_, &QCheckBox::clicked, this, [weak](bool on) {
            if (auto m = weak.lock())
                m->setFlipH(on);
        });
        connect(flipV_, &QCheckBox::clicked, this, [weak](bool on) {
            if (auto m = weak.lock())
                m->setFlipV(on);
        });
        r->addWidget(flipH_);
        r->addWidget(flipV_);
        r->addStretch(1);
        slice->addLayout(r);
    }
    {
        auto *r = row(6);
        outFromIn_ = smallButton(QStringLiteral("Saída 1:1 (= entrada)"),
                                 QStringLiteral("O retângulo de saída fica do tamanho da entrada (pixel a pixel)"),
                                 sliceSection_);
        inFromOut_ = smallButton(QStringLiteral("Entrada = saída"),
                                 QStringLiteral("O retângulo de entrada fica do tamanho da saída"), sliceSection_);
        connect(outFromIn_, &QPushButton::clicked, this, call([](AdvancedOutputModel &m) { m.outFromIn(); }));
        connect(inFromOut_, &QPushButton::clicked, this, call([](AdvancedOutputModel &m) { m.inFromOut(); }));
        r->addWidget(outFromIn_);
        r->addWidget(inFromOut_);
        r->addStretch(1);
        slice->addLayout(r);
    }
    column->addWidget(sliceSection_);

    // ---- TELA ----
    column->addSpacing(8);
    column->addWidget(sectionLabel(QStringLiteral("TELA"), this));
    screenSection_ = new QWidget(this);
    auto *screen = new QVBoxLayout(screenSection_);
    screen->setContentsMargins(0, 0, 0, 0);
    screen->setSpacing(6);
    {
        auto *r = row(4);
        r->addWidget(rowLabel(QStringLiteral("Tamanho"), 72, screenSection_));
        screenW_ = modelField(weak, Field::screenW, 70, screenSection_);
        screenW_->setToolTip(
            QStringLiteral("Largura da tela para a qual as fatias foram desenhadas (vazio = a do monitor)"));
        screenH_ = modelField(weak, Field::screenH, 70, screenSection_);
        screenH_->setToolTip(QStringLiteral("Altura da tela (vazio = a do monitor)"));
        screenToMonitor_ = smallButton(QStringLiteral("= monitor"), {}, screenSection_);
        connect(screenToMonitor_, &QPushButton::clicked, this,
                call([](AdvancedOutputModel &m) { m.screenToMonitor(); }));
        r->addWidget(screenW_);
        r->addWidget(new PlainLabel(QStringLiteral("×"), screenSection_));
        r->addWidget(screenH_);
        r->addWidget(screenToMonitor_);
        r->addStretch(1);
        screen->addLayout(r);
    }
    {
        auto *holder = new QWidget(screenSection_);
        auto *r = row(6);
        holder->setLayout(r);
        holder->setToolTip(QStringLiteral("A saída vai para a rede como fonte NDI (sem janela; só vídeo)"));
        r->addWidget(rowLabel(QStringLiteral("Destino"), 72, holder));
        destination_ = new QButtonGroup(this);
        auto *monitorChoice = new QRadioButton(QStringLiteral("Monitor"), holder);
        auto *ndiChoice = new QRadioButton(QStringLiteral("NDI"), holder);
        // Id 0 means monitor and id 1 means NDI; setNdi receives true only for id 1.
        destination_->addButton(monitorChoice, 0);
        destination_->addButton(ndiChoice, 1);
        r->addWidget(monitorChoice);
        r->addWidget(ndiChoice);
        r->addStretch(1);
        connect(destination_, &QButtonGroup::idClicked, this, [weak](int id) {
            if (auto m = weak.lock())
                m->setNdi(id == 1);
        });
        screen->addWidget(holder);
    }
    ndiNameRow_ = new QWidget(screenSection_);
    {
        auto *r = row(6);
        ndiNameRow_->setLayout(r);
        r->addWidget(rowLabel(QStringLiteral("Nome NDI"), 72, ndiNameRow_));
        ndiName_ = new CommitTextField({}, [weak](const QString &text) {
            if (auto m = weak.lock())
                m->setNdiName(text.toStdString());
        });
        r->addWidget(ndiName_, 1);
        screen->addWidget(ndiNameRow_);
    }
    column->addWidget(screenSection_);

    monitorRow_ = new QWidget(this);
    {
        auto *outer = new QVBoxLayout(monitorRow_);
        outer->setContentsMargins(0, 0, 0, 0);
        outer->setSpacing(4);
        auto *r = row(6);
        r->addWidget(rowLabel(QStringLiteral("Monitor"), 72, monitorRow_));
        monitor_ = new QComboBox(monitorRow_);
        monitor_->setToolTip(QStringLiteral("O monitor desta saída neste computador (todos os monitores ligados "
                                            "aparecem aqui; muda na hora, como na aba Saídas)"));
        r->addWidget(monitor_, 1);
        outer->addLayout(r);
        sharedMonitor_ = new PlainLabel(monitorRow_);
        sharedMonitor_->setFont(Theme::systemFont(12));
        setForeground(sharedMonitor_, Theme::warn());
        sharedMonitor_->setWordWrap(true);
        outer->addWidget(sharedMonitor_);
        // An entry whose data is an empty id, such as the dash placeholder that sync adds, is
        // ignored, so picking it changes no monitor.
        connect(monitor_, &QComboBox::activated, this, [this, weak](int index) {
            QString id = monitor_->itemData(index).toString();
            if (id.isEmpty())
                return;
            if (auto m = weak.lock())
                m->setMonitor(id.toStdString());
        });
    }
    column->addWidget(monitorRow_);

    testCard_ = new QCheckBox(QStringLiteral("Cartão de teste nesta saída"), this);
    testCard_->setToolTip(QStringLiteral("Grade de 100 px, bordas, barras e o contorno de cada fatia na saída de "
                                         "verdade (só neste computador, nunca na gravação)"));
    connect(testCard_, &QCheckBox::clicked, this, [weak](bool on) {
        if (auto m = weak.lock(); m && m->selectedScreen())
            m->setTestCard(m->selectedScreen(), on);
    });
    column->addWidget(testCard_);

    // ---- DIVIDIR ----
    column->addSpacing(8);
    column->addWidget(sectionLabel(QStringLiteral("DIVIDIR EM N × M"), this));
    splitRow_ = new QWidget(this);
    {
        auto *r = row(4);
        splitRow_->setLayout(r);
        splitCols_ = modelField(weak, Field::splitCols, 44, splitRow_);
        splitCols_->setToolTip(QStringLiteral("Colunas"));
        splitRows_ = modelField(weak, Field::splitRows, 44, splitRow_);
        splitRows_->setToolTip(QStringLiteral("Linhas"));
        splitHere_ = smallButton(QStringLiteral("Nesta tela"),
                                 QStringLiteral("O projeto cortado em N × M fatias 1:1 nesta tela, lado a lado "
                                                "(quebram de linha na largura da tela)"),
                                 splitRow_);
        splitAcross_ =
            smallButton(QStringLiteral("Distribuir pelas telas"),
                        QStringLiteral("A fatia 1 no LED, a 2 na Saída 2…, só nas saídas que existem"), splitRow_);
        connect(splitHere_, &QPushButton::clicked, this, call([](AdvancedOutputModel &m) { m.splitHere(); }));
        connect(splitAcross_, &QPushButton::clicked, this, call([](AdvancedOutputModel &m) { m.splitAcross(); }));
        r->addWidget(splitCols_);
        r->addWidget(new PlainLabel(QStringLiteral("×"), splitRow_));
        r->addWidget(splitRows_);
        r->addWidget(splitHere_);
        r->addWidget(splitAcross_);
        r->addStretch(1);
    }
    column->addWidget(splitRow_);

    column->addSpacing(4);
    identify_ = new DVButton(QStringLiteral("Identificar saídas"), this);
    identify_->setToolTip(
        QStringLiteral("Mostra o número de cada saída ligada deste computador (inclusive no LED) até clicar de novo"));
    connect(identify_, &QPushButton::clicked, this, call([](AdvancedOutputModel &m) { m.identify(); }));
    column->addWidget(identify_, 0, Qt::AlignLeft);

    warningsBlock_ = new QWidget(this);
    warnings_ = new QVBoxLayout(warningsBlock_);
    warnings_->setContentsMargins(0, 8, 0, 0);
    warnings_->setSpacing(6);
    warnings_->addWidget(sectionLabel(QStringLiteral("AVISOS"), warningsBlock_));
    column->addWidget(warningsBlock_);
    column->addStretch(1);

    // The subscription holds a guarded pointer, so a change signal after this widget is gone does
    // nothing. The destructor also cancels the token.
    QPointer<InspectorColumn> self(this);
    token_ = model->changed.add([self] {
        if (self)
            self->sync();
    });
    // This first sync fills every control before the column is first shown.
    sync();
}

InspectorColumn::~InspectorColumn() {
    token_.cancel();
}

PixelField *InspectorColumn::field(Field f) const {
    switch (f) {
    case Field::inX:
    case Field::inY:
    case Field::inW:
    case Field::inH:
        // The input fields are found by their offset from Field::inX, so inX, inY, inW and inH
        // must stay consecutive and in this order. For example, inW sits at offset 2, the third
        // field. The output fields follow the same rule from outX.
        return inFields_->fields()[static_cast<int>(f) - static_cast<int>(Field::inX)];
    case Field::outX:
    case Field::outY:
    case Field::outW:
    case Field::outH:
        return outFields_->fields()[static_cast<int>(f) - static_cast<int>(Field::outX)];
    case Field::screenW:
        return screenW_;
    case Field::screenH:
        return screenH_;
    case Field::splitCols:
        return splitCols_;
    case Field::splitRows:
        return splitRows_;
    }
    // Reached only for a value outside the listed enumerators.
    return nullptr;
}

QRadioButton *InspectorColumn::rotationButton(int degrees) const {
    // The button ids are the angles themselves, so only 0, 90, 180 and 270 return a button; any
    // other value returns null.
    return static_cast<QRadioButton *>(rotation_->button(degrees));
}

QRadioButton *InspectorColumn::destinationButton(bool ndi) const {
    return static_cast<QRadioButton *>(destination_->button(ndi ? 1 : 0));
}

std::vector<QLabel *> InspectorColumn::warningLabels() const {
    std::vector<QLabel *> labels;
    // Item 0 of the layout is the AVISOS heading, so warning labels start at index 1.
    for (int i = 1; i < warnings_->count(); ++i)
        if (auto *label = qobject_cast<QLabel *>(warnings_->itemAt(i)->widget()))
            labels.push_back(label);
    return labels;
}

void InspectorColumn::sync() {
    auto m = model_.lock();
    if (!m)
        return;
    bool readOnly = m->isReadOnly();
    const auto &slice = m->selectedSlice();
    const auto &screen = m->selectedScreen();

    // The slice section is greyed out when the model is read-only or no slice is selected. The
    // screen section below follows the same rule for the selected screen.
    sliceSection_->setEnabled(!readOnly && slice);
    // Without a slice, the placeholder reads as slice 1.
    name_->setPlaceholderText(QStringLiteral("Fatia ") + QString::number(slice ? slice->number() : 1));
    enabled_->setChecked(slice && slice->enabled());
    int degrees = slice ? static_cast<int>(slice->rotation()) : 0;
    // A rotation with no matching button leaves the previous check in place.
    if (auto *b = rotation_->button(degrees))
        b->setChecked(true);
    flipH_->setChecked(slice && slice->flipH());
    flipV_->setChecked(slice && slice->flipV());

    screenSection_->setEnabled(!readOnly && screen);
    screenToMonitor_->setEnabled(m->canUseMonitorSize());
    bool ndi = screen && screen->ndi();
    // With no screen selected, the monitor choice is the one checked.
    destination_->button(ndi ? 1 : 0)->setChecked(true);
    ndiNameRow_->setVisible(ndi);
    // The LED screen gets the default NDI name with no number; every other screen passes its own
    // number.
    if (screen)
        ndiName_->setPlaceholderText(qs(OutputScreenKeys::defaultNdiName(
            screen->id().isLed ? std::nullopt : std::optional<std::int64_t>(screen->number()))));

    // The monitor row shows only for a selected screen whose destination is a monitor, not NDI.
    monitorRow_->setVisible(screen && !ndi);
    {
        auto selected = m->selectedMonitorId();
        auto host = m->host();
        std::vector<OutputMonitorChoice> choices = host ? host->monitorChoices() : std::vector<OutputMonitorChoice>{};
        // The list is rebuilt from scratch on every sync, with its signals blocked so the rebuild
        // emits no selection signals.
        monitor_->blockSignals(true);
        monitor_->clear();
        // With no monitor chosen, a dash entry with an empty id comes first, and it stays current
        // because at is 0.
        if (!selected)
            monitor_->addItem(QStringLiteral("—"), QString());
        for (const auto &choice : choices)
            monitor_->addItem(qs(choice.label), qs(choice.id));
        int at = selected ? monitor_->findData(qs(*selected)) : 0;
        // A chosen id missing from the choices makes findData return -1, which falls back to index
        // 0, the first listed monitor.
        monitor_->setCurrentIndex(std::max(at, 0));
        monitor_->blockSignals(false);
        // The warning under the picker is shown only when the model returns text for it.
        auto shared = m->sharedMonitorText();
        sharedMonitor_->setVisible(shared.has_value());
        sharedMonitor_->setText(shared ? qs(*shared) : QString());
    }

    testCard_->setVisible(screen != nullptr);
    testCard_->setChecked(screen && screen->testCardOn());
    // The test-card box stays visible for any selected screen but is greyed out when read-only;
    // the split row follows the same read-only rule.
    testCard_->setEnabled(!readOnly);
    splitRow_->setEnabled(!readOnly);

    // While identification runs, the button becomes a stop button in the program colour. Both
    // states call the same identify operation.
    if (m->identifying()) {
        identify_->setText(QStringLiteral("Parar de identificar"));
        dvButton(identify_, Theme::program(), Theme::program(), Qt::white, QMargins(8, 2, 8, 2), 26);
    } else {
        identify_->setText(QStringLiteral("Identificar saídas"));
        dvButton(identify_, Theme::panel2(), Theme::border(), Theme::text(), QMargins(8, 2, 8, 2), 26);
    }

    // Warning labels are rebuilt only when the list of texts differs from the one last shown, so
    // an unchanged list keeps its widgets.
    if (m->warnings() != shownWarnings_) {
        shownWarnings_ = m->warnings();
        // Every item after the heading is taken out and its widget deleted; the heading at index 0
        // stays.
        while (warnings_->count() > 1) {
            QLayoutItem *item = warnings_->takeAt(1);
            delete item->widget();
            delete item;
        }
        for (const auto &text : shownWarnings_) {
            auto *label = new PlainLabel(QStringLiteral("⚠ ") + qs(text), warningsBlock_);
            label->setFont(Theme::systemFont(12));
            setForeground(label, Theme::warn());
            label->setWordWrap(true);
            warnings_->addWidget(label);
        }
    }
    warningsBlock_->setVisible(!shownWarnings_.empty());

    // Values changed elsewhere show again in every field the operator is not typing in.
    if (m->fieldsRevision() != shownRevision_) {
        // shownRevision_ starts at -1, so unless the model reports that revision, the
        // constructor's sync fills every field. After that, only a new revision repaints the
        // fields.
        shownRevision_ = m->fieldsRevision();
        inFields_->refreshFromOwner();
        outFields_->refreshFromOwner();
        for (PixelField *f : {screenW_, screenH_, splitCols_, splitRows_})
            f->refreshFromOwner();
        // A slice or screen with no name shows empty text, which leaves the placeholder visible.
        name_->showValue(slice && slice->name() ? qs(*slice->name()) : QString());
        ndiName_->showValue(screen && screen->ndiName() ? qs(*screen->ndiName()) : QString());
    }
}

} // namespace dorv
