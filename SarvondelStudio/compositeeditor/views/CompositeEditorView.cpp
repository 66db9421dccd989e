/*
 * Builds the composite editor sheet. `CompositeEditorView` is the outer widget, sized for its
 * window's screen. On first show it creates the model for a grid column or an input, starts it,
 * and puts a `CompositeEditorContent` inside. The content lays out a header, the stage with its
 * zoom bar, the side panels and a footer. The stage and zoom bar share one `StageViewport`. The
 * content subscribes to model signals through tokens it cancels when destroyed. Escape, "Cancelar"
 * and "Salvar" all reach `CompositeEditorView::finish`, which saves if asked, closes the model and
 * reports the result once.
 */
#include "SarvondelStudio/compositeeditor/views/CompositeEditorView.h"

#include "DorvCore/model/CompositeLayer.h"
#include "DorvCore/model/MediaItem.h"
#include "DorvCore/util/Branding.h"
#include "SarvondelStudio/compositeeditor/StageViewport.h"
#include "SarvondelStudio/compositeeditor/views/CompositeStage.h"
#include "SarvondelStudio/compositeeditor/views/EditorBindings.h"
#include "SarvondelStudio/compositeeditor/views/EditorSheetScreen.h"
#include "SarvondelStudio/compositeeditor/views/LayerPanel.h"
#include "SarvondelStudio/compositeeditor/views/LayerRow.h"
#include "SarvondelStudio/compositeeditor/views/PickItemView.h"
#include "SarvondelStudio/compositeeditor/views/StageZoomBar.h"
#include "SarvondelStudio/foundation/ElidedText.h"
#include "SarvondelStudio/foundation/ShortcutKeys.h"
#include "SarvondelStudio/foundation/widgets/Alerts.h"
#include "SarvondelStudio/foundation/widgets/DVButton.h"
#include "SarvondelStudio/foundation/widgets/DVTextField.h"
#include "SarvondelStudio/foundation/widgets/DialogFrame.h"
#include "SarvondelStudio/foundation/widgets/PlainLabel.h"
#include "SarvondelStudio/foundation/widgets/Theme.h"
#include "SarvondelStudio/foundation/widgets/WrapLayout.h"
#include "SarvondelStudio/medialist/MediaItemViewModel.h"
#include "SarvondelStudio/render/CompositeRenderer.h"
#include "SarvondelStudio/render/LayerRuntime.h"

#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPointer>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

namespace dorv {

namespace {

// The keys held while dragging a handle, named as the shortcuts name them.
QString handleKeys() {
    return Shortcuts::modifierName(Qt::ShiftModifier) + " = proporção, " + Shortcuts::modifierName(Qt::AltModifier) +
           " = do centro";
}

// A flat panel-coloured button with the given border colour and padding, used for every plain
// button of the sheet.
DVButton *plainButton(const QString &title, const QColor &border, const QMargins &padding) {
    auto *button = new DVButton(title);
    dvButton(button, Theme::panel2(), border, Theme::text(), padding, 26);
    button->setAutoDefault(false); // Return in a field of the sheet presses no button
    return button;
}

// The list of the project's inputs to add one from, as a window-modal dialog.
void showListPicker(QWidget *parent, std::vector<std::shared_ptr<MediaItemViewModel>> items,
                    std::function<void(std::shared_ptr<MediaItemViewModel>)> done) {
    // The dialog deletes itself once closed. Window modality blocks only the sheet's window while
    // the list is open.
    auto *dialog = new QDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    // Shared by the pick callback and the rejected handler so `done` runs exactly once. A pick
    // sets it before closing, so a `rejected` emitted while closing does not also report nullptr.
    auto answered = std::make_shared<bool>(false);
    auto *picker = new PickItemView(std::move(items), "Escolher da lista", "Adicionar",
                                    [dialog, done, answered](std::shared_ptr<MediaItemViewModel> chosen) {
                                        if (*answered)
                                            return;
                                        *answered = true;
                                        done(std::move(chosen));
                                        dialog->close();
                                    });
    // Dismissing without a pick reports nullptr.
    QObject::connect(dialog, &QDialog::rejected, dialog, [done, answered] {
        if (!*answered) {
            *answered = true;
            done(nullptr);
        }
    });
    auto *box = new QVBoxLayout(dialog);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(picker);
    dialog->show();
}

// Same one-answer pattern as the list picker. `done` gets the typed text, or nullopt when the
// dialog is dismissed. The field starts at opaque black.
void askColorText(QWidget *parent, std::function<void(std::optional<QString>)> done) {
    auto *dialog = new QDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    auto answered = std::make_shared<bool>(false);
    auto *view = new InputDialogView("Camada de cor", "Cor (#AARRGGBB ou #RRGGBB)", "#FF000000", false,
                                     [dialog, done, answered](std::optional<QString> text) {
                                         if (*answered)
                                             return;
                                         *answered = true;
                                         done(text);
                                         dialog->close();
                                     });
    QObject::connect(dialog, &QDialog::rejected, dialog, [done, answered] {
        if (!*answered) {
            *answered = true;
            done(std::nullopt);
        }
    });
    auto *box = new QVBoxLayout(dialog);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(view);
    dialog->show();
}

} // namespace

// ---- Content ----

CompositeEditorContent::CompositeEditorContent(std::shared_ptr<CompositeEditorModel> model,
                                               std::function<void(bool)> finish, QWidget *parent)
    : QWidget(parent), model_(std::move(model)), finish_(std::move(finish)),
      viewport_(std::make_shared<StageViewport>()) {
    // These three are kept as members and can be replaced. `addFromList` and `addColor` reach the
    // dialogs and the alert only through them.
    pickFromList = showListPicker;
    askColor = askColorText;
    noInputsAlert = [] {
        Alerts::ask(Alerts::Style::informational, "Adicione vídeos, imagens ou entradas ao projeto primeiro.", {"OK"},
                    0, QString::fromUtf8(Branding::productName.data(), int(Branding::productName.size())));
    };
    // Header on top, then a row with the stage (stretch 1) and the fixed side column pinned to the
    // top, then the footer.
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(12, 12, 12, 12);
    outer->setSpacing(10);
    outer->addWidget(makeHeader());
    auto *middle = new QHBoxLayout;
    middle->setSpacing(10);
    middle->addWidget(makeStageColumn(), 1);
    middle->addWidget(makeSide(), 0, Qt::AlignTop);
    outer->addLayout(middle, 1);
    outer->addWidget(makeFooter());

    // Escape cancels the editor, as "Cancelar" does.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Escape acts only while focus is inside this content.
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, [this] {
        if (finish_)
            finish_(false);
    });

    // Every model callback first checks that this widget still exists. The tokens are also
    // cancelled in the destructor.
    QPointer<CompositeEditorContent> self(this);
    auto onList = [self] {
        if (self)
            self->rebuildList();
    };
    // The layer list follows both the model's list revision and the renderer's own layer changes.
    tokens_.push_back(model_->listRevision.changed.add(onList));
    tokens_.push_back(model_->renderer()->layersChanged.add(onList));
    tokens_.push_back(model_->selected.changed.add([self] {
        if (self)
            self->refreshSelection();
    }));
    tokens_.push_back(model_->cropMode.changed.add([self] {
        if (self)
            self->crop_->setOn(self->model_->cropMode());
    }));
    tokens_.push_back(model_->snapEnabled.changed.add([self] {
        if (self)
            self->magnet_->setOn(self->model_->snapEnabled());
    }));
    // Runs after all widgets exist: `refreshSelection` needs `panel_` from `makeSide`.
    // `rebuildList` returns at once when there is no list.
    rebuildList();
    refreshSelection();
}

// Cancelling the tokens stops the model's signals from reaching this widget after it is gone.
CompositeEditorContent::~CompositeEditorContent() {
    for (auto &token : tokens_)
        token.cancel();
}

QWidget *CompositeEditorContent::makeHeader() {
    auto *header = new QWidget;
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    CompositeEditorModel &m = *model_;
    // Adjust mode shows a fixed title; composite and other modes show a name field bound to the
    // model's `name`.
    if (m.adjustOnly()) {
        auto *title = new PlainLabel(QString::fromStdString(m.title()));
        QFont font = title->font();
        font.setPixelSize(15);
        font.setWeight(QFont::DemiBold);
        title->setFont(font);
        setForeground(title, Theme::text());
        row->addWidget(title);
        row->addSpacing(16);
    } else {
        auto *label = new PlainLabel("NOME");
        sectionTitle(label);
        row->addWidget(label);
        row->addSpacing(8);
        nameField_ = new DVTextField;
        QFont font = nameField_->font();
        font.setPixelSize(14);
        nameField_->setFont(font);
        nameField_->setFixedWidth(320);
        bindText(nameField_, m.name);
        row->addWidget(nameField_);
        row->addSpacing(16);
    }
    magnet_ = new DVToggleButton("⋒ Magnet", Theme::accent2(), Theme::accent(), QMargins(8, 3, 8, 3), 26);
    magnet_->setOn(m.snapEnabled());
    magnet_->setAutoDefault(false);
    magnet_->setToolTip("Imã: alinha às bordas e ao centro do canvas e das outras camadas, e iguala "
                        "larguras/alturas ao redimensionar. Segure " +
                        Shortcuts::modifierName(Qt::ControlModifier) + " ao mover para ignorar.");
    // The click only flips the model value. The button's on-state follows through the
    // `snapEnabled` subscription in the constructor, as with the crop toggle below.
    connect(magnet_, &QPushButton::clicked, this, [this] { model_->snapEnabled.set(!model_->snapEnabled()); });
    row->addWidget(magnet_);
    // The revert button exists only in adjust mode and re-fits the input through `presetAutoFit`.
    if (m.adjustOnly()) {
        row->addSpacing(6);
        revert_ = plainButton("↺ Voltar ao original", Theme::border(), QMargins(8, 3, 8, 3));
        revert_->setToolTip("Desfaz o ajuste: fonte inteira centralizada na proporção original, sem crop");
        connect(revert_, &QPushButton::clicked, this, [this] { model_->presetAutoFit(); });
        row->addWidget(revert_);
    }
    row->addSpacing(6);
    crop_ = new DVToggleButton("✂ Crop", Theme::accent2(), Theme::accent(), QMargins(8, 3, 8, 3), 26);
    crop_->setOn(m.cropMode());
    crop_->setAutoDefault(false);
    crop_->setToolTip("Modo crop (ou duplo-clique na camada): as alças cortam a imagem em vez de redimensionar, "
                      "arrastar desloca a imagem dentro do recorte; o que fica fora aparece transparente. Clique de "
                      "novo para voltar a redimensionar.");
    connect(crop_, &QPushButton::clicked, this, [this] { model_->cropMode.set(!model_->cropMode()); });
    row->addWidget(crop_);
    row->addSpacing(12);
    auto *hint =
        new PlainLabel("Canvas do projeto · arraste para mover · alças redimensionam (" + handleKeys() +
                       ") · ✂ Crop ou duplo-clique: alças cortam e arrastar desloca a imagem no recorte · setas = "
                       "1 px · Magnet alinha bordas, centros e tamanhos (" +
                       Shortcuts::modifierName(Qt::ControlModifier) + " ao mover ignora)");
    muted(hint, 11);
    hint->setWordWrap(true);
    row->addWidget(hint, 1);
    return header;
}

QWidget *CompositeEditorContent::makeStageColumn() {
    auto *column = new QWidget;
    auto *box = new QVBoxLayout(column);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(6);
    // A dark box with a 1-pixel inner margin around the stage.
    auto *frame = new QFrame;
    frame->setAutoFillBackground(true);
    QPalette pal = frame->palette();
    pal.setColor(QPalette::Window, QColor(5, 7, 15));
    frame->setPalette(pal);
    frame->setFrameShape(QFrame::Box);
    frame->setStyleSheet(QString("QFrame { border: 1px solid %1; }").arg(Theme::border().name()));
    auto *inside = new QVBoxLayout(frame);
    inside->setContentsMargins(1, 1, 1, 1);
    stage_ = new CompositeStage(model_);
    stage_->setStyleSheet(QString());
    // The stage and the zoom bar get the same viewport object, so a zoom from either shows in
    // both.
    stage_->setViewport(viewport_);
    inside->addWidget(stage_);
    box->addWidget(frame, 1);
    auto *bar = new QHBoxLayout;
    bar->addStretch(1);
    zoomBar_ = new StageZoomBar;
    zoomBar_->setViewport(viewport_);
    bar->addWidget(zoomBar_);
    box->addLayout(bar);
    return column;
}

QWidget *CompositeEditorContent::makeSide() {
    auto *side = new QWidget;
    side->setFixedWidth(380);
    auto *box = new QVBoxLayout(side);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    CompositeEditorModel &m = *model_;
    // Three layouts. Grid mode shows the chosen cell's label and a note. Composite editing shows
    // the layer list and the add buttons. Adjust mode shows neither. Every mode ends with the
    // layer panel.
    if (m.gridMode()) {
        auto *heading = new PlainLabel("AJUSTANDO");
        sectionTitle(heading);
        box->addWidget(heading);
        box->addSpacing(2);
        auto *label = new PlainLabel(QString::fromStdString(m.editableLabel()));
        QFont font = label->font();
        font.setPixelSize(13);
        font.setWeight(QFont::DemiBold);
        label->setFont(font);
        setForeground(label, Theme::text());
        box->addWidget(label);
        box->addSpacing(2);
        auto *note = new PlainLabel("As outras camadas da coluna aparecem paradas, como referência: só esta se mexe, e "
                                    "o ajuste fica só nesta célula.");
        muted(note, 11);
        note->setWordWrap(true);
        box->addWidget(note);
    } else if (!m.adjustOnly()) {
        auto *heading = new PlainLabel("CAMADAS (de baixo para cima)");
        sectionTitle(heading);
        box->addWidget(heading);
        box->addSpacing(4);
        auto *scroll = new QScrollArea;
        scroll->setFixedHeight(150);
        scroll->setWidgetResizable(true);
        scroll->setStyleSheet(QString("QScrollArea { background: %1; border: 1px solid %2; }")
                                  .arg(Theme::panel().name(), Theme::border().name()));
        list_ = new QWidget;
        list_->setObjectName("layerList");
        rows_ = new QVBoxLayout(list_);
        rows_->setContentsMargins(0, 0, 0, 0);
        rows_->setSpacing(0);
        // This stretch stays as the last item. `rebuildList` removes everything before it and
        // inserts rows ahead of it, which keeps rows tight at the top.
        rows_->addStretch(1);
        scroll->setWidget(list_);
        box->addWidget(scroll);
        box->addSpacing(6);
        box->addWidget(makeAddButtons());
    }
    box->addSpacing(6);
    panelScroll_ = new QScrollArea;
    panelScroll_->setWidgetResizable(true);
    panelScroll_->setFrameShape(QFrame::NoFrame);
    // The layer panel fills the rest of the column and scrolls when taller than the sheet.
    panel_ = makeLayerPanel(model_, nullptr);
    panel_->setContentsMargins(0, 0, 8, 0);
    panelScroll_->setWidget(panel_);
    box->addWidget(panelScroll_, 1);
    return side;
}

QWidget *CompositeEditorContent::makeAddButtons() {
    auto *holder = new QWidget;
    auto *wrap = new WrapLayout(4, 4, false, holder);
    struct Entry {
        const char *title;
        const char *tip;
        std::function<void()> action;
    };
    // "Da lista" and "Cor" go through this widget's dialogs; every other button calls the model
    // directly.
    CompositeEditorModel *m = model_.get();
    std::vector<Entry> entries{
        {"＋ Da lista", "Vídeo, imagem ou entrada já adicionada ao projeto", [this] { addFromList(); }},
        {"＋ Imagem…", nullptr, [m] { m->addImage(); }},
        {"＋ Vídeo…", nullptr, [m] { m->addVideo(); }},
        {"＋ Áudio…", "Trilha de fundo ou locução (MP3, WAV, FLAC…); sem imagem", [m] { m->addAudio(); }},
        {"＋ Cor", nullptr, [this] { addColor(); }},
        {"＋ Timer", "Cronômetro regressivo/progressivo ou relógio; controlado pela aba Timer da janela principal",
         [m] { m->addTimer(); }},
        {"＋ Texto", "Texto fixo (título, nome, aviso)", [m] { m->addText(); }},
        {"＋ Teste", "Padrão de teste (barras, grade, círculo)", [m] { m->addPattern(); }},
        {"↑", "Trazer para frente", [m] { m->move(1); }},
        {"↓", "Mandar para trás", [m] { m->move(-1); }},
        {"Remover", nullptr, [m] { m->removeSelected(); }},
    };
    for (auto &entry : entries) {
        QString title = QString::fromUtf8(entry.title);
        // Buttons are told apart by title: only "Remover" gets the program-colour border.
        // `addButtons_` keeps them for lookup by title in `addButton`.
        auto *button =
            plainButton(title, title == "Remover" ? Theme::program() : Theme::border(), QMargins(10, 4, 10, 4));
        if (entry.tip)
            button->setToolTip(QString::fromUtf8(entry.tip));
        connect(button, &QPushButton::clicked, this, entry.action);
        wrap->addWidget(button);
        addButtons_.push_back(button);
    }
    return holder;
}

QWidget *CompositeEditorContent::makeFooter() {
    auto *footer = new QWidget;
    auto *row = new QHBoxLayout(footer);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    guidance_ = new PlainLabel(guidanceText(*model_));
    muted(guidance_, 11);
    guidance_->setWordWrap(true);
    row->addWidget(guidance_, 1);
    row->addSpacing(8);
    CompositeEditorModel &m = *model_;
    // The next-input controls appear only when editing a composite.
    if (!m.adjustOnly()) {
        auto *group = new QWidget;
        group->setToolTip(
            "Trigger: quando o vídeo de áudio deste composto terminar (sem loop), o próximo input entra no ar");
        auto *line = new QHBoxLayout(group);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(0);
        auto *when = new PlainLabel("Ao terminar →");
        setForeground(when, Theme::text());
        line->addWidget(when);
        line->addSpacing(6);
        nextMenu_ = new QComboBox;
        // As wide as its longest choice asks, up to a limit past which an input's name is cut with an
        // ellipsis (whole in its tool tip): the choice shown is always read whole or cut so.
        constexpr int widest = 280;
        const QFontMetrics metrics(nextMenu_->font());
        // Stays 0 when no option's id equals the model's `next`, so the first choice is shown.
        int current = 0;
        const auto &options = m.nextOptions();
        for (std::size_t i = 0; i < options.size(); ++i) {
            const QString name = boundedName(options[i].name);
            const QString shown = elideRight(metrics, name, widest);
            nextMenu_->addItem(shown);
            // The tool tip carries the full name only for a choice that was cut.
            if (shown != name)
                nextMenu_->setItemData(int(i), name, Qt::ToolTipRole);
            if (options[i].id == m.next())
                current = int(i);
        }
        nextMenu_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        // The width the contents ask for, but never below 200.
        nextMenu_->setFixedWidth(std::max(nextMenu_->sizeHint().width(), 200));
        // Set before the signal is connected, so filling the menu writes nothing into the model.
        // The menu is filled once, from `nextOptions` as it stands now.
        nextMenu_->setCurrentIndex(current);
        connect(nextMenu_, &QComboBox::currentIndexChanged, this, [this](int index) {
            const auto &choices = model_->nextOptions();
            // Skips index −1, which a cleared menu reports, and any index past the options.
            if (index >= 0 && index < int(choices.size()))
                model_->next.set(choices[std::size_t(index)].id);
        });
        line->addWidget(nextMenu_);
        transitionMenu_ = new QComboBox;
        transitionMenu_->setFixedWidth(80);
        transitionMenu_->addItems({"Corte", "Fade"});
        // As with the next menu, the initial index is set before connecting, so only user changes
        // reach `nextFade`.
        transitionMenu_->setCurrentIndex(m.nextFade() ? 1 : 0);
        connect(transitionMenu_, &QComboBox::currentIndexChanged, this,
                [this](int index) { model_->nextFade.set(index == 1); });
        line->addWidget(transitionMenu_);
        line->addSpacing(10);
        auto *after = new PlainLabel("ou após");
        setForeground(after, Theme::text());
        line->addWidget(after);
        line->addSpacing(4);
        afterField_ = new DVTextField({}, false, Qt::AlignCenter);
        afterField_->setFixedWidth(46);
        afterField_->setToolTip("Segundos no ar (0 = só no fim do vídeo de áudio)");
        // Bound as text; the field's content is stored unparsed in `nextAfter`.
        bindText(afterField_, m.nextAfter);
        line->addWidget(afterField_);
        line->addSpacing(3);
        auto *unit = new PlainLabel("s");
        setForeground(unit, Theme::text());
        line->addWidget(unit);
        row->addWidget(group);
        row->addSpacing(16);
    }
    cancel_ = plainButton("Cancelar", Theme::border(), QMargins(10, 4, 10, 4));
    cancel_->setMinimumWidth(90);
    // Cancel and Save only call `finish_`; saving, closing and reporting happen in the view.
    connect(cancel_, &QPushButton::clicked, this, [this] {
        if (finish_)
            finish_(false);
    });
    row->addWidget(cancel_);
    row->addSpacing(8);
    save_ = new GradientButton("Salvar", 30);
    QFont font = save_->font();
    font.setPixelSize(13);
    font.setWeight(QFont::DemiBold);
    save_->setFont(font);
    save_->setMinimumWidth(100);
    save_->setAutoDefault(false);
    connect(save_, &QPushButton::clicked, this, [this] {
        if (finish_)
            finish_(true);
    });
    row->addWidget(save_);
    return footer;
}

QString CompositeEditorContent::guidanceText(const CompositeEditorModel &model) {
    // Grid mode is checked first, so its text is used whatever `adjustOnly` says.
    if (model.gridMode())
        return "Arraste para mover, alças redimensionam (" + handleKeys() +
               "), ✂ Crop ou duplo-clique para cortar. Só esta camada se mexe; as outras aparecem paradas, como "
               "referência. O ajuste fica nesta "
               "célula: o mesmo vídeo em outra camada ou coluna não muda. \"Voltar ao original\" volta ao ajuste do "
               "input.";
    if (model.adjustOnly())
        return "Arraste para mover, alças redimensionam (" + handleKeys() +
               "), ✂ Crop ou duplo-clique para cortar. O ajuste vale onde o input aparecer (preview, PGM, saída 2, "
               "compostos que o usam não são "
               "afetados). \"Automático\" volta ao encaixe original.";
    return "Dica: a ordem da lista é a ordem de empilhamento; a última camada fica por cima. Vídeos tocam mudos aqui "
           "no editor. O timer é controlado (iniciar/pausar/zerar) na aba Timer da janela principal. Para usar como "
           "overlay sobre o PGM, deixe o fundo vazio (só timer/texto/logo) e ligue OVL na lista.";
}

QString CompositeEditorContent::kindTag(LayerSourceKind kind) {
    switch (kind) {
    case LayerSourceKind::file:
        return "VÍDEO";
    case LayerSourceKind::image:
        return "IMAGEM";
    case LayerSourceKind::ndi:
        return "NDI";
    case LayerSourceKind::capture:
        return "CAPTURA";
    case LayerSourceKind::color:
        return "COR";
    case LayerSourceKind::timer:
        return "TIMER";
    case LayerSourceKind::pattern:
        return "TESTE";
    case LayerSourceKind::text:
        return "TEXTO";
    case LayerSourceKind::audio:
        return "♪ ÁUDIO";
    }
    // Reached only for a value outside the listed kinds, which gets no tag.
    return {};
}

void CompositeEditorContent::rebuildList() {
    // `rows_` exists only in composite editing; other modes have no list to rebuild.
    if (!rows_)
        return;
    // Takes everything except the trailing stretch, deleting each row widget with its layout item.
    while (rows_->count() > 1) {
        auto *item = rows_->takeAt(0);
        delete item->widget();
        delete item;
    }
    rowLayers_.clear();
    int at = 0;
    // Rows follow the renderer's draw order, bottom layer first. `rowLayers_` is filled in step,
    // so entry i belongs to row i.
    for (const auto &runtime : model_->renderer()->layers()) {
        LayerData d = runtime->definition->snapshot();
        QString label = model_->gridMode() ? QString::fromStdString(d.name)
                                           : kindTag(d.kind) + " · " + QString::fromStdString(d.name);
        std::weak_ptr<LayerRuntime> weak = runtime;
        std::weak_ptr<CompositeEditorModel> model = model_;
        // Weak pointers make a click on a row do nothing once its layer or the model is gone.
        auto *row = new LayerRow(label, runtime == model_->selected(), [weak, model] {
            auto layer = weak.lock();
            auto owner = model.lock();
            if (layer && owner)
                owner->select(layer);
        });
        rows_->insertWidget(at++, row);
        rowLayers_.push_back(runtime);
    }
}

QStringList CompositeEditorContent::rowLabels() const {
    QStringList labels;
    if (!rows_)
        return labels;
    // The stretch has no widget, so the cast fails and it is skipped.
    for (int i = 0; i < rows_->count(); ++i)
        if (auto *row = dynamic_cast<LayerRow *>(rows_->itemAt(i)->widget()))
            labels << row->label();
    return labels;
}

void CompositeEditorContent::refreshSelection() {
    // With nothing selected, the panel is disabled and dimmed to 60 % opacity. A new effect
    // replaces the previous one on each call.
    bool any = model_->selected() != nullptr;
    panel_->setEnabled(any);
    auto *effect = new QGraphicsOpacityEffect(panel_);
    effect->setOpacity(any ? 1.0 : 0.6);
    panel_->setGraphicsEffect(effect);
    // Only the highlight changes: a row that was clicked is still running its action.
    for (std::size_t i = 0; i < rowLayers_.size(); ++i)
        if (auto *row = dynamic_cast<LayerRow *>(rows_->itemAt(int(i))->widget()))
            row->setSelected(rowLayers_[i].lock() == model_->selected() && model_->selected());
}

// The first add button whose text equals `title`, or nullptr.
DVButton *CompositeEditorContent::addButton(const QString &title) const {
    for (auto *button : addButtons_)
        if (button->text() == title)
            return button;
    return nullptr;
}

void CompositeEditorContent::addFromList() {
    std::vector<std::shared_ptr<MediaItemViewModel>> offered;
    // Offers every input except composites and rows without a model.
    for (const auto &row : model_->host()->items())
        if (row && row->model && row->model->kind != MediaKind::composite)
            offered.push_back(row);
    if (offered.empty()) {
        if (noInputsAlert)
            noInputsAlert();
        return;
    }
    // The answer may come after the editor finished: a dismissed dialog (nullptr), a closed model
    // or a freed model adds nothing.
    std::weak_ptr<CompositeEditorModel> weak = model_;
    pickFromList(this, std::move(offered), [weak](std::shared_ptr<MediaItemViewModel> chosen) {
        auto model = weak.lock();
        if (model && chosen && !model->closed())
            model->addFromList(chosen);
    });
}

void CompositeEditorContent::addColor() {
    std::weak_ptr<CompositeEditorModel> weak = model_;
    askColor(this, [weak](std::optional<QString> text) {
        auto model = weak.lock();
        // Blanks around the typed colour are trimmed before the model reads it. A dismissed dialog
        // (nullopt) adds nothing.
        if (model && text && !model->closed())
            model->addColor(std::string(EditorMath::trimBlanks(text->toStdString())));
    });
}

// ---- View ----

CompositeEditorView::CompositeEditorView(std::shared_ptr<MediaItemViewModel> item,
                                         std::shared_ptr<CompositeEditorHost> host, bool adjustOnly,
                                         std::optional<Column> column, CellsHandler onCells,
                                         std::function<void(bool)> onDone, CompositeEditorFileAsker askFile,
                                         QWidget *parent)
    : QWidget(parent), item_(std::move(item)), host_(std::move(host)), adjustOnly_(adjustOnly),
      column_(std::move(column)), onCells_(std::move(onCells)), onDone_(std::move(onDone)),
      askFile_(std::move(askFile)) {
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Theme::bg());
    pal.setColor(QPalette::WindowText, Theme::text());
    setPalette(pal);
    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    // Sized from the parent's window, or with no window when there is no parent. No model exists
    // until the first show.
    QSize size = editorSheetSize(parent ? parent->window() : nullptr);
    setMinimumSize(size);
    resize(size);
}

// The content is deleted first, which cancels its subscriptions, before the model is closed.
// Closing a model that `finish` already closed does nothing.
CompositeEditorView::~CompositeEditorView() {
    if (content_) {
        delete content_;
        content_ = nullptr;
    }
    if (model_)
        model_->close();
}

void CompositeEditorView::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // The model is made on the first show only. Once finished, showing the view again builds
    // nothing.
    if (!model_ && !finished_)
        makeModel();
}

void CompositeEditorView::makeModel() {
    // A grid column uses the cell-list factory, which gives null for an empty column. The view
    // then stays empty, and `finish` reports `done(false)`.
    if (column_)
        model_ = CompositeEditorModel::create(column_->cells, column_->selected, column_->title, host_);
    else
        model_ = CompositeEditorModel::create(item_, host_, adjustOnly_, askFile_);
    if (!model_)
        return;
    // Started before the content is built, so the list, selection and stage state exist when the
    // content first reads them.
    model_->start();
    QPointer<CompositeEditorView> self(this);
    content_ = new CompositeEditorContent(model_, [self](bool save) {
        if (self)
            self->finish(save);
    });
    layout()->addWidget(content_);
    // Focus goes to the stage so its keys, such as the 1-pixel arrow nudges, work at once.
    content_->stage()->setFocus();
}

void CompositeEditorView::finish(bool save) {
    if (finished_)
        return;
    finished_ = true;
    // Called through a local copy, so the callback object stays alive even if calling it destroys
    // this view.
    auto done = onDone_;
    if (!model_) {
        if (done)
            done(false);
        return;
    }
    // Saves only when asked. `save()` returning false means there is nothing to apply.
    bool saved = save && model_->save();
    // Grid results travel as cell edits, copied before `close`. `onCells_` hears of them only
    // after a successful save, and `done` always gets false in this mode.
    if (model_->gridMode()) {
        auto edits = model_->cellEdits();
        model_->close();
        if (saved && onCells_)
            onCells_(edits);
        if (done)
            done(false);
        return;
    }
    // Outside grid mode the model is closed before `done` learns whether anything was saved.
    model_->close();
    if (done)
        done(saved);
}

} // namespace dorv
