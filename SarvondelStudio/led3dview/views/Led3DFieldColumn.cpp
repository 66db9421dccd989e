/*
 * Builds the field column as a vertical stack of sections. Each row is a caption followed by line
 * edits, the combo box or a button, and every line edit is recorded in `fields_` by its Field.
 * Edits flow one way into the model: each keystroke calls `setText`, the panel menu calls
 * `choosePanel` and the fill button calls `fillCanvas`. `sync` then pulls texts, invalid marks,
 * the panel index and the three notes back from the model. It runs at the end of construction and
 * whenever the owning view syncs.
 */
#include "SarvondelStudio/led3dview/views/Led3DFieldColumn.h"

#include "DorvCore/led3d/Led3DPanel.h"
#include "DorvCore/led3d/Led3DScreen.h"
#include "SarvondelStudio/foundation/QtText.h"
#include "SarvondelStudio/foundation/widgets/DVButton.h"
#include "SarvondelStudio/foundation/widgets/Theme.h"
#include "SarvondelStudio/led3dview/views/Led3DEditorStyle.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <initializer_list>
#include <variant>

namespace dorv {

namespace {

// Widths in pixels. `noteIndent` is `captionWidth` plus the 8 px row spacing (90 + 8 = 98), so the
// notes start under the first editor.
constexpr int captionWidth = 90;
constexpr int noteIndent = 98;
constexpr int numberWidth = 72;
constexpr int wideWidth = 260;

} // namespace

// Repaints only when the mark actually flips.
void Led3DFieldEditor::setInvalid(bool on) {
    if (on == invalid_)
        return;
    invalid_ = on;
    update();
}

void Led3DFieldEditor::paintEvent(QPaintEvent *event) {
    QLineEdit::paintEvent(event);
    if (!invalid_)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Theme::program(), 2));
    painter.setBrush(Qt::NoBrush);
    // Drawn after the normal paint so the frame lies over the usual border. It is inset by one
    // pixel so the 2 px pen is not clipped at the widget's edges.
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 4, 4);
}

Led3DFieldColumn::Led3DFieldColumn(std::shared_ptr<Led3DEditorModel> model, QWidget *parent)
    : QWidget(parent), model_(std::move(model)) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // Captions keep their natural width unless given one; only row titles get `captionWidth`, so
    // the rows line up.
    const auto caption = [this](const QString &text, int width = 0) {
        QLabel *label = Led3DEditorStyle::label(text, Theme::systemFont(11), Theme::muted(), this);
        if (width > 0)
            label->setFixedWidth(width);
        return label;
    };
    // A row: its caption, then editors and the captions between them.
    using Item = std::variant<QWidget *, QString>;
    const auto row = [&](const QString &title, std::initializer_list<Item> items) {
        auto *line = new QHBoxLayout;
        line->setSpacing(8);
        line->addWidget(caption(title, captionWidth));
        for (const Item &item : items) {
            // A widget item is added as it is. A string item becomes an unsized caption, such as
            // the × between width and height.
            if (auto *widget = std::get_if<QWidget *>(&item))
                line->addWidget(*widget);
            else
                line->addWidget(caption(std::get<QString>(item)));
        }
        // The trailing stretch keeps the editors packed to the left at their fixed widths.
        line->addStretch(1);
        column->addLayout(line);
    };
    const auto section = [&](const QString &title, bool first) {
        // Every section except the first gets 6 px above its title, on top of the 8 px column
        // spacing.
        if (!first)
            column->addSpacing(6);
        column->addWidget(Led3DEditorStyle::sectionTitle(title, this));
    };

    section(QStringLiteral("TELA"), true);
    row(QStringLiteral("Nome"), {makeField(Field::name, wideWidth, QStringLiteral("Em branco: Tela 1, Tela 2…"))});

    section(QStringLiteral("PLACAS"), false);
    panel_ = new QComboBox(this);
    panel_->setFixedWidth(wideWidth);
    const auto &all = Led3DPanels::all();
    // A preset's item data is its index in `Led3DPanels::all()`, and the custom entry gets
    // `all.size()`, one past the last preset. These are the numbers `choosePanel` receives.
    for (std::size_t i = 0; i < all.size(); ++i)
        panel_->addItem(qs(all[i].name), int(i));
    panel_->addItem(Led3DEditorStyle::text(Led3DPanels::custom), int(all.size()));
    row(QStringLiteral("Placa"), {panel_});
    row(QStringLiteral("Pixels"),
        {makeField(Field::pxW, numberWidth, QStringLiteral("Pixels de largura de uma placa")), QStringLiteral("×"),
         makeField(Field::pxH, numberWidth, QStringLiteral("Pixels de altura de uma placa"))});
    row(QStringLiteral("Tamanho (mm)"),
        {makeField(Field::mmW, numberWidth, QStringLiteral("Largura de uma placa, em mm")), QStringLiteral("×"),
         makeField(Field::mmH, numberWidth, QStringLiteral("Altura de uma placa, em mm")),
         QStringLiteral("Profundidade"),
         makeField(Field::mmD, numberWidth, QStringLiteral("Profundidade da placa, em mm (só aparece por trás)"))});
    row(QStringLiteral("Placas"),
        {makeField(Field::cols, numberWidth, QStringLiteral("Colunas de placas (largura)")), QStringLiteral("×"),
         makeField(Field::rows, numberWidth, QStringLiteral("Linhas de placas (altura)"))});
    summary_ = makeNote(column, Theme::systemFont(13, QFont::DemiBold), Theme::text());

    section(QStringLiteral("NO CANVAS"), false);
    fill_ = Led3DEditorStyle::button(QStringLiteral("Ocupar o canvas inteiro"), this);
    fill_->setToolTip(QStringLiteral("Começa no canto do canvas e põe quantas placas couberem nele"));
    row(QStringLiteral("Canto (px)"),
        {QStringLiteral("X"),
         makeField(Field::canvasX, numberWidth,
                   QStringLiteral("Onde começa a parte do canvas que esta tela mostra (aceita contas: 1920/2)")),
         QStringLiteral("Y"), makeField(Field::canvasY, numberWidth, {}), fill_});
    canvas_ = makeNote(column, Theme::systemFont(12), Theme::warn());

    section(QStringLiteral("NO PALCO"), false);
    row(QStringLiteral("Lugar (m)"),
        {QStringLiteral("X"),
         makeField(
             Field::x, numberWidth,
             QStringLiteral("Centro da tela, em metros a partir do meio do palco (+ para a direita de quem olha)")),
         QStringLiteral("Frente"),
         makeField(Field::z, numberWidth, QStringLiteral("Metros para a frente (+, para a plateia) ou para trás (−)")),
         QStringLiteral("Altura da base"),
         makeField(Field::base, numberWidth, QStringLiteral("Altura da borda de baixo da tela, em metros do chão"))});
    row(QStringLiteral("Ângulos (°)"),
        {QStringLiteral("Giro"),
         makeField(Field::rotation, numberWidth,
                   QStringLiteral("Gira em volta da vertical: + leva a ponta direita para trás")),
         QStringLiteral("Inclinação"),
         makeField(Field::tilt, numberWidth,
                   QStringLiteral("Tomba em volta da borda de baixo: + traz o topo para a plateia")),
         QStringLiteral("Curva"),
         makeField(Field::curve, numberWidth,
                   QStringLiteral(
                       "Ângulo em cada emenda entre colunas de placas: + côncava (abraça a plateia), − convexa"))});
    shape_ = makeNote(column, Theme::systemFont(12), Theme::accent());
    QLabel *closing = Led3DEditorStyle::label(
        QStringLiteral(
            "Metros com vírgula (1,5). A curva é por emenda: 20 colunas com 3° fecham 57° de ponta a ponta."),
        Theme::systemFont(11), Theme::muted(), this);
    closing->setWordWrap(true);
    column->addWidget(closing);
    column->addStretch(1);

    Led3DEditorModel *m = model_.get();
    connect(panel_, &QComboBox::activated, this,
            [this, m](int index) { m->choosePanel(panel_->itemData(index).toInt()); });
    connect(fill_, &QPushButton::clicked, this, [m] { m->fillCanvas(); });
    sync();
}

Led3DFieldEditor *Led3DFieldColumn::makeField(Field field, int width, const QString &help) {
    auto *editor = new Led3DFieldEditor(this);
    editor->setFixedWidth(width);
    editor->setToolTip(help);
    Led3DEditorModel *m = model_.get();
    // `textEdited` fires only for user edits, not for `setText`, so `sync` writing a field does
    // not echo back into the model.
    connect(editor, &QLineEdit::textEdited, this,
            [m, field](const QString &text) { m->setText(field, text.toStdString()); });
    // Keyed by Field; a second `makeField` for the same Field would replace the earlier entry.
    fields_[field] = editor;
    return editor;
}

QLabel *Led3DFieldColumn::makeNote(QVBoxLayout *column, const QFont &font, const QColor &colour) {
    // Starts empty; `sync` fills in its text and shows or hides it.
    QLabel *note = Led3DEditorStyle::label({}, font, colour, this);
    note->setWordWrap(true);
    auto *line = new QHBoxLayout;
    line->setContentsMargins(noteIndent, 0, 0, 0);
    line->addWidget(note, 1);
    column->addLayout(line);
    return note;
}

void Led3DFieldColumn::sync() {
    // Each editor's red frame follows whether its Field is in the model's invalid set.
    for (auto [field, editor] : fields_) {
        QString text = qs(model_->text(field));
        if (editor->text() != text)
            editor->setText(text);
        editor->setInvalid(model_->invalid().count(field) > 0);
    }
    // Item positions match item data (presets in order, then custom at `all.size()`), so the
    // model's `panelIndex` can be used directly as the combo index.
    if (panel_->currentIndex() != model_->panelIndex())
        panel_->setCurrentIndex(model_->panelIndex());

    const Led3DScreen *screen = model_->current();
    // A blank name shows, greyed, the numbered name the screen list gives the screen.
    QString numbered;
    // Without a current screen or a selected one, the placeholder is cleared.
    if (screen && model_->selected()) {
        // A copy with the name removed makes `screenName` give the numbered default, without
        // touching the model's screen.
        Led3DScreen unnamed = *screen;
        unnamed.name.reset();
        numbered = qs(Led3DPanels::screenName(unnamed, *model_->selected()));
    }
    fields_.at(Field::name)->setPlaceholderText(numbered);
    // A note shows exactly when there is text; an empty optional hides it and clears its text.
    const auto show = [](QLabel *note, const std::optional<std::string> &text) {
        note->setVisible(text.has_value());
        note->setText(text ? qs(*text) : QString());
    };
    // The summary always has text for a screen, while the canvas warning and shape note may come
    // back empty.
    show(summary_, screen ? std::optional(Led3DPanels::summary(*screen)) : std::nullopt);
    show(canvas_,
         screen ? Led3DPanels::canvasWarning(*screen, model_->canvasWidth(), model_->canvasHeight()) : std::nullopt);
    show(shape_, screen ? Led3DPanels::shapeNote(*screen) : std::nullopt);
}

} // namespace dorv
