/*
 * Builds the property column and keeps it in step with the model's selection. makeLayerPanel wraps
 * a LayerPropsPanel. Its constructor stacks these parts in one vertical layout: the name heading,
 * the position block, the appearance group, the text and timer sections, the presets and an error
 * box. In the adjust modes the heading and appearance group are never built, so their member
 * pointers stay null, and followSelection checks them before use. Controls are tied to model
 * observables through the bind helpers, and hand-written lambdas hold only a weak_ptr to the
 * model. followSelection runs once at construction and again on each selection change: it picks
 * the visible sections and re-subscribes to the selected runtime's error signal, and showError
 * merges that error with the model's.
 */
#include "SarvondelStudio/compositeeditor/views/LayerPropsPanel.h"

#include "DorvCore/model/CompositeLayer.h"
#include "SarvondelStudio/compositeeditor/CompositeEditorMath.h"
#include "SarvondelStudio/compositeeditor/CompositeEditorModel.h"
#include "SarvondelStudio/compositeeditor/views/EditorBindings.h"
#include "SarvondelStudio/compositeeditor/views/LayerPanel.h"
#include "SarvondelStudio/compositeeditor/views/PlacementSections.h"
#include "SarvondelStudio/compositeeditor/views/Swatches.h"
#include "SarvondelStudio/compositeeditor/views/TextPropsPanel.h"
#include "SarvondelStudio/compositeeditor/views/TimerPropsPanel.h"
#include "SarvondelStudio/foundation/Signal.h"
#include "SarvondelStudio/foundation/Watch.h"
#include "SarvondelStudio/foundation/widgets/DVButton.h"
#include "SarvondelStudio/foundation/widgets/DVTextField.h"
#include "SarvondelStudio/foundation/widgets/PlainLabel.h"
#include "SarvondelStudio/foundation/widgets/Theme.h"
#include "SarvondelStudio/foundation/widgets/WrapLayout.h"
#include "SarvondelStudio/render/LayerRuntime.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QVBoxLayout>

namespace dorv {

namespace {

using Kind = LayerSourceKind;

} // namespace

// The panel is parented to `parent`, which owns it through Qt's object tree; callers only see a
// plain QWidget.
QWidget *makeLayerPanel(const std::shared_ptr<CompositeEditorModel> &model, QWidget *parent) {
    auto *panel = new LayerPropsPanel(model, parent);
    panel->setObjectName("layerPanel");
    return panel;
}

QString LayerPropsPanel::percentText(double opacity) {
    // A NaN or infinite opacity reads as 0%, and other values are clamped to 0..1 first. Example:
    // 0.125 gives 12.5, which rounds away to 13, so "13%"; 1.7 clamps to 1 and gives "100%"; -0.2
    // gives "0%".
    double percent = std::isfinite(opacity) ? EditorMath::roundAway(std::clamp(opacity, 0.0, 1.0) * 100) : 0;
    return QString::number(int(percent)) + "%";
}

LayerPropsPanel::LayerPropsPanel(std::shared_ptr<CompositeEditorModel> model, QWidget *parent)
    : QWidget(parent), model_(std::move(model)) {
    CompositeEditorModel &m = *model_;
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The adjust modes skip the heading, so selectedHeading_ and name_ stay null there.
    if (!m.adjustOnly())
        buildLayerHeading(column);
    position_ = new PositionBlock(model_, this);
    column->addWidget(position_);
    // The appearance group (opacity, border, chroma, switches) is skipped in the adjust modes too,
    // leaving chroma_, loop_ and audio_ null.
    if (!m.adjustOnly())
        buildAppearance(column);
    textProps_ = new TextPropsPanel(model_, this);
    column->addWidget(textProps_);
    timerProps_ = new TimerPropsPanel(model_, false, this);
    column->addWidget(timerProps_);
    buildPresets(column);

    // The message sits in its own box so that showError can hide the box, top margin and all, when
    // there is nothing to say.
    errorBox_ = new QWidget(this);
    auto *errorColumn = new QVBoxLayout(errorBox_);
    errorColumn->setContentsMargins(0, 4, 0, 0);
    error_ = new PlainLabel(errorBox_);
    error_->setWordWrap(true);
    setForeground(error_, Theme::error());
    errorColumn->addWidget(error_);
    column->addWidget(errorBox_);
    // Kept at the top by a stretch, not by the layout's alignment: an aligned layout gets the height of
    // its size hint, short of what its wrapped texts need, and squeezes the sections.
    column->addStretch(1);

    // The signals only report changes, so the direct call below fills the sections for a selection
    // that already exists when the panel is built.
    watch(this, m.selected.changed, [this] { followSelection(); });
    watch(this, m.layerError.changed, [this] { showError(); });
    followSelection();
}

LayerPropsPanel::~LayerPropsPanel() {
    // Drops the subscription to the selected runtime's errorChanged, so a runtime that outlives
    // the panel stops holding its handler.
    if (runtimeError_)
        runtimeError_->cancel();
}

void LayerPropsPanel::buildLayerHeading(QVBoxLayout *column) {
    // Edits to the name field go into m.layerName and then run propChanged.
    CompositeEditorModel &m = *model_;
    selectedHeading_ = new QWidget(this);
    auto *inner = new QVBoxLayout(selectedHeading_);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(0);
    auto *title = new PlainLabel("CAMADA SELECIONADA", selectedHeading_);
    sectionTitle(title);
    inner->addWidget(title);
    inner->addSpacing(4);
    auto *row = rowIn(inner, 0);
    row->addWidget(rowLabel("Nome", 60, selectedHeading_));
    name_ = new DVTextField(QString(), false, Qt::AlignLeading, selectedHeading_);
    bindText(name_, m.layerName, modelCall(model_, &CompositeEditorModel::propChanged));
    row->addWidget(name_, 1);
    column->addWidget(selectedHeading_);
}

void LayerPropsPanel::buildAppearance(QVBoxLayout *column) {
    CompositeEditorModel &m = *model_;
    // Lambdas capture this weak pointer rather than model_, so the widgets add no ownership of the
    // model, and a click after the model is gone does nothing.
    std::weak_ptr<CompositeEditorModel> weak = model_;
    appearance_ = new QWidget(this);
    auto *group = new QVBoxLayout(appearance_);
    group->setContentsMargins(0, 0, 0, 0);
    group->setSpacing(0);

    auto *opacityRow = rowIn(group, 8);
    opacityRow->addWidget(rowLabel("Opacidade", 70, appearance_));
    opacity_ = new QSlider(appearance_);
    bindSlider(opacity_, m.opacity, 1.0, 1000, modelCall(model_, &CompositeEditorModel::opacityChanged));
    opacityRow->addWidget(opacity_, 1);
    opacityText_ = new PlainLabel(appearance_);
    opacityText_->setFixedWidth(40);
    opacityText_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    bindLabel(opacityText_, m.opacity, percentText);
    opacityRow->addWidget(opacityText_);

    group->addWidget(sectionHeading("BORDA", 8, 2, appearance_));
    // One hook shared by the width field, the width buttons and the colour field, so every border
    // edit ends in borderChanged.
    auto border = modelCall(model_, &CompositeEditorModel::borderChanged);
    auto *widthRow = rowIn(group, 0);
    widthRow->addWidget(rowLabel("Espessura", 70, appearance_));
    borderWidth_ = new DVTextField(QString(), false, Qt::AlignCenter, appearance_);
    borderWidth_->setFixedWidth(50);
    borderWidth_->setToolTip("Pixels (0 = sem borda)");
    bindText(borderWidth_, m.borderWidth, border);
    widthRow->addWidget(borderWidth_);
    widthRow->addSpacing(6);
    // Each quick width button writes its own text into borderWidth, exactly as if it were typed,
    // and then runs borderChanged.
    for (const char *width : {"0", "2", "4", "8", "16"}) {
        auto *button = new DVButton(QString::fromLatin1(width), appearance_);
        dvSmallButton(button, 20);
        std::string text = width;
        connect(button, &QPushButton::clicked, button, [weak, text] {
            if (auto live = weak.lock()) {
                live->borderWidth.set(text);
                live->borderChanged();
            }
        });
        // The 2 px gaps go only between buttons, so no gap is added before the first one.
        if (!widthButtons_.empty())
            widthRow->addSpacing(2);
        widthRow->addWidget(button);
        widthButtons_.push_back(button);
    }
    widthRow->addStretch(1);

    auto *colorRow = rowIn(group, 6);
    colorRow->addWidget(rowLabel("Cor", 70, appearance_));
    // Example: a width field holding " 0 " trims to "0", so picking a colour sets it to "4". A
    // width of "2" is left as it is.
    auto parts = addColorParts(
        colorRow, appearance_, swatchTexts(CompositeEditorModel::textColors),
        [weak](const std::string &color) {
            auto live = weak.lock();
            if (!live)
                return;
            live->borderColor.set(color);
            // A layer without a border gets a visible one of the picked colour.
            std::string_view width = EditorMath::trimBlanks(live->borderWidth());
            if (width.empty() || width == "0")
                live->borderWidth.set("4");
            live->borderChanged();
        },
        "#AARRGGBB", m.borderColor, border);
    borderSwatches_ = parts.swatches;
    borderColor_ = parts.field;

    // Always built here, but followSelection shows it only for layers whose data can be chroma
    // keyed.
    chroma_ = new ChromaSection(model_, appearance_);
    group->addWidget(chroma_);

    group->addSpacing(6);
    auto *switches = new QWidget(appearance_);
    // The three switches wrap onto new lines when the column is narrow.
    auto *wrap = new WrapLayout(12, 4, false, switches);
    visible_ = new QCheckBox("Visível", switches);
    bindCheck(visible_, m.visible, modelCall(model_, &CompositeEditorModel::propChanged));
    loop_ = new QCheckBox("Loop", switches);
    bindCheck(loop_, m.loop, modelCall(model_, &CompositeEditorModel::loopChanged));
    audio_ = new QCheckBox("Áudio desta camada", switches);
    audio_->setToolTip(
        "Só uma camada fornece o áudio do composto (vídeo ou NDI); um vídeo com áudio também é o relógio");
    bindCheck(audio_, m.audio, modelCall(model_, &CompositeEditorModel::audioChanged));
    for (QCheckBox *box : {visible_, loop_, audio_})
        wrap->addWidget(box);
    group->addWidget(switches);
    column->addWidget(appearance_);
}

void LayerPropsPanel::buildPresets(QVBoxLayout *column) {
    // Each quick action is either a modelCall or a lambda that locks this weak pointer itself.
    std::weak_ptr<CompositeEditorModel> weak = model_;
    column->addWidget(sectionHeading("PRESETS", 8, 2, this));
    auto *box = new QWidget(this);
    auto *wrap = new WrapLayout(4, 4, false, box);
    struct Quick {
        const char *title;
        std::function<void()> action;
        const char *help;
    };
    // Builds one PiP action per corner code; the code is a string literal, so the captured pointer
    // stays valid.
    auto pip = [weak](const char *corner) {
        return std::function<void()>([weak, corner] {
            if (auto live = weak.lock())
                live->presetPip(corner);
        });
    };
    std::vector<Quick> quick{
        {"Tela cheia", modelCall(model_, &CompositeEditorModel::presetFull), nullptr},
        {"Centralizar", modelCall(model_, &CompositeEditorModel::presetCenter), nullptr},
        {"Proporção original", modelCall(model_, &CompositeEditorModel::presetAspect),
         "Ajusta a altura à largura atual, pela proporção da fonte"},
        {"PiP ↖", pip("TL"), nullptr},
        {"PiP ↗", pip("TR"), nullptr},
        {"PiP ↙", pip("BL"), nullptr},
        {"PiP ↘", pip("BR"), nullptr},
        {"Sem crop",
         [weak] {
             auto live = weak.lock();
             // Unlike the other presets, this one checks for a selected layer itself before it
             // acts.
             if (live && live->selected())
                 live->presetNoCrop();
         },
         nullptr},
    };
    // Added last, and only in the adjust modes, which keeps quickPresets() in row order.
    if (model_->adjustOnly())
        quick.push_back({"Automático (encaixe original)", modelCall(model_, &CompositeEditorModel::presetAutoFit),
                         "Volta ao encaixe automático: fonte inteira centralizada, mantendo a proporção, sem crop"});
    for (const Quick &q : quick) {
        DVButton *button = presetButton(QString::fromUtf8(q.title), q.action, box);
        // Presets without help text (null) get no tool tip.
        if (q.help)
            button->setToolTip(QString::fromUtf8(q.help));
        wrap->addWidget(button);
        quickPresets_.push_back(button);
    }
    column->addWidget(box);
    // The saved placements of the project come after the quick buttons.
    placePresets_ = new PlacePresetsSection(model_, this);
    column->addWidget(placePresets_);
}

void LayerPropsPanel::followSelection() {
    // With no selection, or a runtime without a definition, data and kind stay empty. Every `is`
    // and `data &&` test is then false, so the kind-specific sections hide and the loop and audio
    // switches are disabled.
    const auto &runtime = model_->selected();
    std::optional<LayerData> data;
    if (runtime && runtime->definition)
        data = runtime->definition->snapshot();
    std::optional<Kind> kind = data ? std::optional<Kind>(data->kind) : std::nullopt;
    // Example: an ndi layer disables loop (which needs file or audio) but enables audio (file, ndi
    // or audio).
    auto is = [&](std::initializer_list<Kind> kinds) {
        return kind && std::find(kinds.begin(), kinds.end(), *kind) != kinds.end();
    };
    if (chroma_)
        chroma_->setVisible(data && data->canChromaKey());
    if (loop_)
        loop_->setEnabled(is({Kind::file, Kind::audio}));
    if (audio_)
        audio_->setEnabled(is({Kind::file, Kind::ndi, Kind::audio}));
    textProps_->setVisible(data && data->isText());
    // The timer section shows for every text-like layer; setIsTimer tells it whether this one is a
    // real timer.
    timerProps_->setIsTimer(data && data->isTimer());
    timerProps_->setVisible(data && data->isTextLike());

    // The old runtime's subscription is cancelled before the new one is made, so a runtime that
    // was selected before can no longer call showError.
    if (runtimeError_)
        runtimeError_->cancel();
    runtimeError_.reset();
    if (runtime) {
        // The handler holds a QPointer, so a signal that arrives after the panel is destroyed
        // finds it null and does nothing.
        QPointer<LayerPropsPanel> self(this);
        runtimeError_ = std::make_unique<SignalToken>(runtime->errorChanged.add([self] {
            if (self)
                self->showError();
        }));
    }
    // Shows the new selection's error at once instead of waiting for a signal.
    showError();
}

void LayerPropsPanel::showError() {
    // The model's layerError wins; the runtime's own error shows only while the model reports
    // none. An empty result hides the whole box.
    std::string message = model_->layerError();
    const auto &runtime = model_->selected();
    if (message.empty() && runtime && runtime->error())
        message = *runtime->error();
    error_->setText(QString::fromStdString(message));
    errorBox_->setVisible(!message.empty());
}

} // namespace dorv
