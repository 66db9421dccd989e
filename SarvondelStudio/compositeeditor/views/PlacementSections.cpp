/*
 * Builds three parts of the property column. PositionBlock holds the origin switch, the
 * X/Y/width/height fields, copy and paste of a placement, and four crop rows. PlacePresetsSection
 * shows the project's saved placements as chips, with a name field and a save button.
 * ChromaSection holds the key switch, the colour, two sliders and the spill switch. Each part
 * keeps a shared_ptr to the model but gives its callbacks only a weak_ptr, so a callback that runs
 * after the model is gone does nothing. PositionBlock and PlacePresetsSection also watch
 * copiedPlace and placePresets to refresh their buttons.
 */
#include "SarvondelStudio/compositeeditor/views/PlacementSections.h"

#include "DorvCore/util/NumberText.h"
#include "SarvondelStudio/compositeeditor/CompositeEditorMath.h"
#include "SarvondelStudio/compositeeditor/CompositeEditorModel.h"
#include "SarvondelStudio/compositeeditor/views/CropRow.h"
#include "SarvondelStudio/compositeeditor/views/EditorBindings.h"
#include "SarvondelStudio/compositeeditor/views/Swatches.h"
#include "SarvondelStudio/foundation/QtText.h"
#include "SarvondelStudio/foundation/Watch.h"
#include "SarvondelStudio/foundation/widgets/DVButton.h"
#include "SarvondelStudio/foundation/widgets/DVTextField.h"
#include "SarvondelStudio/foundation/widgets/PlainLabel.h"
#include "SarvondelStudio/foundation/widgets/Theme.h"
#include "SarvondelStudio/foundation/widgets/WrapLayout.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSlider>
#include <QVBoxLayout>

namespace dorv {

namespace {

// Installs a vertical layout with no margins and no spacing on `owner`; callers add their own
// gaps.
QVBoxLayout *stack(QWidget *owner) {
    auto *column = new QVBoxLayout(owner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    return column;
}

// A wrapping row of buttons (4 px apart, lines 4 px apart, hanging from the top).
QWidget *wrapRow(QWidget *parent, WrapLayout **layout, double spacing = 4) {
    auto *box = new QWidget(parent);
    *layout = new WrapLayout(spacing, 4, false, box);
    return box;
}

// Two-decimal value text of the chroma sliders, with the decimal comma of the operator's texts.
QString twoDecimals(double value) {
    // Example: 0.5 becomes "0.50" and then "0,50".
    return QString::fromStdString(NumberText::fixed(value, 2)).replace('.', ',');
}

} // namespace

// ---- Position block ----

PositionBlock::PositionBlock(std::shared_ptr<CompositeEditorModel> model, QWidget *parent)
    : QWidget(parent), model_(std::move(model)) {
    CompositeEditorModel &m = *model_;
    std::weak_ptr<CompositeEditorModel> weak = model_;
    auto *column = stack(this);

    column->addSpacing(6);
    centerOrigin_ = new QCheckBox("Centro 0,0 (X/Y do meio da tela, Y para cima)", this);
    centerOrigin_->setToolTip(
        "X/Y medem do centro do canvas até o centro da camada: positivo para a direita e para cima. Trocar o "
        "sinal espelha a camada (mesmo tamanho = perfeitamente simétrica). Desligado: X/Y do canto superior "
        "esquerdo. Vale para este computador.");
    // Only the observable is bound here; unlike the geometry fields, no change hook is passed.
    bindCheck(centerOrigin_, m.centerOrigin);
    column->addWidget(centerOrigin_);

    column->addSpacing(6);
    auto *grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(2);
    grid->setVerticalSpacing(2);
    // Every geometry field runs geomChanged after an edit.
    EditorHook geom = modelCall(weak, &CompositeEditorModel::geomChanged);
    Observable<std::string> *fields[4] = {&m.px, &m.py, &m.pw, &m.ph};
    const char *labels[4] = {"X", "Y", "Largura", "Altura"};
    for (int i = 0; i < 4; ++i) {
        // Lays out a 2 × 2 grid of label and field pairs. Example: i = 3 (Altura) goes to row 1,
        // with its label in column 2 and its field in column 3.
        int row = i / 2, col = (i % 2) * 2;
        auto *label = new PlainLabel(QString::fromUtf8(labels[i]), this);
        if (col)
            label->setContentsMargins(8, 0, 0, 0);
        grid->addWidget(label, row, col);
        geometry_[i] = new DVTextField(QString(), false, Qt::AlignLeading, this);
        bindText(geometry_[i], *fields[i], geom);
        grid->addWidget(geometry_[i], row, col + 1);
    }
    // The stretch in column 4 keeps the fields packed to the left.
    grid->setColumnStretch(4, 1);
    column->addLayout(grid);

    column->addSpacing(4);
    WrapLayout *copyRow = nullptr;
    column->addWidget(wrapRow(this, &copyRow));
    copy_ = presetButton("⧉ Copiar", modelCall(weak, &CompositeEditorModel::copyPlace), this);
    copy_->setToolTip(
        "Guarda X, Y, largura e altura desta camada para colar em outra camada ou no ajuste de outro input");
    auto paste = [weak](bool mirrored) {
        // Does nothing when no placement was copied; showPaste also disables both buttons in that
        // case.
        return [weak, mirrored] {
            auto live = weak.lock();
            if (!live || !live->copiedPlace())
                return;
            PlacePreset place = *live->copiedPlace();
            live->applyPlace(place, mirrored);
        };
    };
    paste_ = presetButton("Colar", paste(false), this);
    pasteMirrored_ = presetButton("Colar espelhado ↔", paste(true), this);
    pasteMirrored_->setToolTip("Cola do outro lado da tela: mesmo Y e tamanho, X espelhado pelo meio (no Centro 0,0, o "
                               "X com o sinal trocado)");
    for (DVButton *b : {copy_, paste_, pasteMirrored_})
        copyRow->addWidget(b);
    // The paste buttons start in the right state and follow every change of the copied placement.
    showPaste();
    watch(this, m.copiedPlace.changed, [this] { showPaste(); });

    cropHeading_ = new PlainLabel(this);
    sectionTitle(cropHeading_);
    cropHeading_->setContentsMargins(0, 8, 0, 2);
    cropHeading_->setWordWrap(true); // the source's size makes it longer than the column is wide
    bindLabel(cropHeading_, m.cropTitle);
    column->addWidget(cropHeading_);
    struct Side {
        const char *label, *code;
        Observable<std::string> *text;
        Observable<double> *maximum;
    };
    // Left and right crops are limited by the maximum width, top and bottom by the maximum height.
    const Side sides[4] = {{"Esq.", "CL", &m.cl, &m.cropMaxW},
                           {"Topo", "CT", &m.ct, &m.cropMaxH},
                           {"Dir.", "CR", &m.cr, &m.cropMaxW},
                           {"Base", "CB", &m.cb, &m.cropMaxH}};
    for (int i = 0; i < 4; ++i) {
        crops_[i] = new CropRow(QString::fromUtf8(sides[i].label), sides[i].code, model_, *sides[i].text,
                                *sides[i].maximum, this);
        column->addWidget(crops_[i]);
    }
}

void PositionBlock::showPaste() {
    const auto &copied = model_->copiedPlace();
    paste_->setEnabled(copied.has_value());
    pasteMirrored_->setEnabled(copied.has_value());
    // Only the plain paste button's tool tip changes; the mirrored one keeps its fixed text.
    paste_->setToolTip(copied ? plainToolTip("Cola nesta camada: " + qs(model_->placeText(*copied)))
                              : QStringLiteral("Copie primeiro a posição de uma camada (⧉ Copiar)"));
}

// ---- Place presets ----

PlacePresetsSection::PlacePresetsSection(std::shared_ptr<CompositeEditorModel> model, QWidget *parent)
    : QWidget(parent), model_(std::move(model)) {
    CompositeEditorModel &m = *model_;
    std::weak_ptr<CompositeEditorModel> weak = model_;
    auto *column = stack(this);
    column->addWidget(sectionHeading("MEUS PRESETS (DESTE PROJETO)", 8, 2, this));

    chipBox_ = new QWidget(this);
    // The WrapLayout becomes chipBox_'s layout(), which rebuildChips fills and empties.
    new WrapLayout(4, 4, false, chipBox_);
    column->addWidget(chipBox_);
    hint_ = new PlainLabel("Nenhum ainda: dê um nome e salve a posição e o tamanho desta camada para aplicar em "
                           "outras com um clique.",
                           this);
    hint_->setWordWrap(true);
    setForeground(hint_, Theme::muted());
    column->addWidget(hint_);

    // The same save hook runs from Return in the name field and from the button.
    EditorHook save = modelCall(weak, &CompositeEditorModel::savePlacePreset);
    auto *row = rowIn(column, 4, 4);
    name_ = new DVTextField("Nome do preset (vazio = Posição N)", false, Qt::AlignLeading, this);
    bindText(name_, m.presetName);
    connect(name_, &QLineEdit::returnPressed, this, save);
    row->addWidget(name_, 1);
    save_ = presetButton("＋ Salvar preset", save, this);
    save_->setToolTip("Salva X, Y, largura e altura desta camada no projeto (o mesmo nome substitui)");
    row->addWidget(save_);

    // Chips are built once now and again on each change of the project's presets.
    rebuildChips();
    watch(this, m.placePresets.changed, [this] { rebuildChips(); });
}

void PlacePresetsSection::rebuildChips() {
    // A chip may be the one whose menu removed its preset: old chips go once their event is over.
    for (DVButton *chip : chips_) {
        // Hidden and taken out of the layout at once, so the new chips lay out without them;
        // deleteLater does the actual freeing.
        chip->hide();
        chipBox_->layout()->removeWidget(chip);
        chip->deleteLater();
    }
    chips_.clear();
    std::weak_ptr<CompositeEditorModel> weak = model_;
    // A copy, so that the loop and the empty checks below all use the same list.
    const auto presets = model_->placePresets();
    for (const PlacePreset &preset : presets) {
        // Captures the preset by value, so each chip applies the placement it was built from.
        auto apply = [weak, preset](bool mirrored) {
            if (auto live = weak.lock())
                live->applyPlace(preset, mirrored);
        };
        DVButton *chip = presetButton(
            qs(preset.name), [apply] { apply(false); }, chipBox_);
        chip->setToolTip(plainToolTip(qs(model_->placeText(preset)) + "\n" +
                                      "Clique aplica nesta camada · botão direito: espelhado ou excluir"));
        // The menu is parented to the chip and goes with it when the chip is deleted.
        auto *menu = new QMenu(chip);
        menu->addAction("Aplicar espelhado ↔", chip, [apply] { apply(true); });
        std::string name = preset.name;
        // Removes the preset by its name.
        menu->addAction("Excluir preset", chip, [weak, name] {
            if (auto live = weak.lock())
                live->removePlacePreset(name);
        });
        chip->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(chip, &QWidget::customContextMenuRequested, chip,
                [chip, menu](const QPoint &at) { menu->popup(chip->mapToGlobal(at)); });
        chipBox_->layout()->addWidget(chip);
        chips_.push_back(chip);
    }
    // Exactly one of the chip box and the hint is visible.
    chipBox_->setVisible(!presets.empty());
    hint_->setVisible(presets.empty());
}

// ---- Chroma key ----

ChromaSection::ChromaSection(std::shared_ptr<CompositeEditorModel> model, QWidget *parent)
    : QWidget(parent), model_(std::move(model)) {
    CompositeEditorModel &m = *model_;
    std::weak_ptr<CompositeEditorModel> weak = model_;
    // One hook shared by the switch, the colour, both sliders and spill.
    EditorHook changed = modelCall(weak, &CompositeEditorModel::chromaChanged);
    auto *column = stack(this);
    column->addWidget(sectionHeading("CHROMA KEY", 8, 2, this));
    on_ = new QCheckBox("Ativar chroma key (fundo verde/azul vira transparente)", this);
    bindCheck(on_, m.chromaOn, changed);
    column->addWidget(on_);

    auto *colorRow = rowIn(column, 6);
    colorRow->addWidget(rowLabel("Cor", 70, this));
    auto parts = addColorParts(
        colorRow, this, swatchTexts(CompositeEditorModel::chromaColors),
        [weak](const std::string &color) {
            // Picking a colour also turns the key on.
            if (auto live = weak.lock()) {
                live->chromaColor.set(color);
                live->chromaOn.set(true);
                live->chromaChanged();
            }
        },
        "#RRGGBB da cor do fundo", m.chromaColor, changed);
    swatches_ = parts.swatches;
    color_ = parts.field;

    // Builds one labelled slider row with a two-decimal value text, and returns the new widgets
    // through `made` and `text`. The tool tip covers the whole row.
    auto slider = [&](int above, const QString &label, const QString &help, Observable<double> &value, double maximum,
                      QSlider **made, QLabel **text) {
        auto *row = new QWidget(this);
        row->setToolTip(help);
        if (above)
            column->addSpacing(above);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(0);
        line->addWidget(rowLabel(label, 70, row));
        *made = new QSlider(row);
        bindSlider(*made, value, maximum, 1000, changed);
        line->addWidget(*made, 1);
        *text = new PlainLabel(row);
        (*text)->setFixedWidth(40);
        (*text)->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // Example: a value of 0.25 shows as "0,25".
        bindLabel(*text, value, twoDecimals);
        line->addWidget(*text);
        column->addWidget(row);
    };
    // Tolerance tops out at 0.8, and smoothness at 0.5 below.
    slider(6, "Tolerância", "Quanto maior, mais tons parecidos com a cor viram transparentes", m.chromaSim, 0.8,
           &similarity_, &similarityText_);
    slider(4, "Suavidade", "Suaviza a borda entre o que some e o que fica", m.chromaSmooth, 0.5, &smoothness_,
           &smoothnessText_);

    column->addSpacing(4);
    spill_ = new QCheckBox("Remover vazamento da cor nas bordas (spill)", this);
    // Spill is bound to the same chromaChanged hook as the other chroma controls.
    bindCheck(spill_, m.chromaSpill, changed);
    column->addWidget(spill_);
}

} // namespace dorv
