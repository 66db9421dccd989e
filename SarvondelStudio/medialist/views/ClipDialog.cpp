/*
 * Builds and runs the clip dialog for one input. The constructor lays out the name field and the
 * IN/OUT rows; in the full form it adds fades, loop and the next-input controls, then calls `load`
 * to fill every field from the model. `save` checks the texts, writes the model in place and calls
 * `onDone(true)`, while Cancel calls `onDone(false)` and leaves the model untouched. `options_` is
 * captured once at construction, before the next-input combo box is filled, so the combo box's
 * indexes match it in both `load` and `save`. Any edit of IN or OUT recomputes the play-length
 * line.
 */
#include "SarvondelStudio/medialist/views/ClipDialog.h"

#include "DorvCore/composition/CompositionText.h"
#include "DorvCore/model/MediaItem.h"
#include "DorvCore/util/NumberText.h"
#include "DorvCore/util/TimeFormatting.h"
#include "SarvondelStudio/foundation/ElidedText.h"
#include "SarvondelStudio/foundation/QtText.h"
#include "SarvondelStudio/foundation/widgets/DVButton.h"
#include "SarvondelStudio/foundation/widgets/DVTextField.h"
#include "SarvondelStudio/foundation/widgets/DialogFrame.h"
#include "SarvondelStudio/foundation/widgets/PlainLabel.h"
#include "SarvondelStudio/foundation/widgets/Theme.h"
#include "SarvondelStudio/medialist/MediaItemViewModel.h"
#include "SarvondelStudio/medialist/views/MediaListActions.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <cmath>

namespace dorv {

namespace {

// A small demi-bold heading in the muted colour, used above each section.
QLabel *caption(const QString &text, QWidget *parent) {
    auto *label = new PlainLabel(text, parent);
    label->setFont(Theme::systemFont(11, QFont::DemiBold));
    setForeground(label, Theme::muted());
    return label;
}

// Muted explanatory text that wraps to the dialog width.
QLabel *hint(const QString &text, QWidget *parent) {
    auto *label = new PlainLabel(text, parent);
    label->setWordWrap(true);
    muted(label, 11);
    return label;
}

// A 26 px flat button in panel colours, used for the position, edge and fade preset buttons.
DVButton *plainButton(const QString &text, QWidget *parent) {
    auto *button = new DVButton(text, parent);
    dvButton(button, Theme::panel(), Theme::border(), Theme::text(), QMargins(8, 0, 8, 0), 26);
    return button;
}

// A trim time: readable, finite and not negative.
std::optional<double> trimSeconds(const QString &text) {
    // The finiteness test is needed because NaN compares false with `< 0` and would otherwise
    // pass; zero is accepted.
    auto seconds = TimeFormatting::parseClip(text.toStdString());
    if (!seconds || !std::isfinite(*seconds) || *seconds < 0)
        return std::nullopt;
    return seconds;
}

// Decimal integer after trimming blanks and tabs; -1 when empty or unreadable.
std::int64_t fadeValue(const QString &text) {
    // For example "  500\t" gives 500 and "abc" gives -1, which `save` refuses as a fade.
    auto value = parseInteger(trimBlanks(text).toStdString());
    return value ? *value : -1;
}

// Only files and audio have a timeline, so only they get an editable trim; composites still get
// fades and loop (see `fadesApply`).
bool isTimelineMedia(const MediaItem &item) {
    return item.kind == MediaKind::file || item.kind == MediaKind::audio;
}

} // namespace

ClipDialog::ClipDialog(std::shared_ptr<MediaItemViewModel> item, MediaListActions &actions, bool trimOnly,
                       std::function<void(bool)> onDone, QWidget *parent)
    : QDialog(parent), item_(std::move(item)), actions_(actions), trimOnly_(trimOnly), onDone_(std::move(onDone)) {
    const MediaItem &m = *item_->model;
    bool timeline = isTimelineMedia(m);
    bool fadesApply = timeline || m.isComposite();
    options_ = options();

    auto *content = new QWidget();
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    column->addWidget(caption("NOME", content));
    name_ = new DVTextField();
    name_->setFont(Theme::systemFont(15));
    column->addWidget(name_);
    column->addSpacing(10);
    column->addWidget(caption("TRIM (IN / OUT)", content));

    auto *trim = new QWidget(content);
    auto *grid = new QGridLayout(trim);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(6);
    // Builds one trim row: a title, a time field, a button that writes the current play position
    // and an edge button that writes a fixed text ("00:00" for IN, empty for OUT).
    auto addRow = [&](int row, const QString &title, QLineEdit *&field, const QString &tip, QWidget *&use,
                      const QString &edgeTitle, const QString &edgeValue) {
        auto *label = new PlainLabel(title, trim);
        label->setFixedWidth(40);
        grid->addWidget(label, row, 0);
        field = new DVTextField({}, true);
        field->setToolTip(tip);
        grid->addWidget(field, row, 1);
        auto *useButton = plainButton(QString::fromUtf8("Usar posição atual"), trim);
        // The button lambdas copy the field pointer, since `field` is a reference parameter that
        // must not be used after `addRow` returns.
        QLineEdit *target = field;
        connect(useButton, &QPushButton::clicked, this,
                [this, target] { target->setText(qs(TimeFormatting::clip(double(currentPositionMs()) / 1000.0))); });
        grid->addWidget(useButton, row, 2);
        use = useButton;
        auto *edge = plainButton(edgeTitle, trim);
        connect(edge, &QPushButton::clicked, this, [target, edgeValue] { target->setText(edgeValue); });
        grid->addWidget(edge, row, 3);
    };
    addRow(0, "IN", in_, "mm:ss ou mm:ss.fff", useIn_, QString::fromUtf8("Início"), "00:00");
    addRow(1, "OUT", out_, QString::fromUtf8("vazio = até o fim do arquivo"), useOut_, "Fim", QString());
    // For other kinds the trim row is only disabled; its fields are still loaded and written back
    // by `save`.
    trim->setEnabled(timeline);
    column->addWidget(trim);
    trimInfo_ = new PlainLabel(content);
    trimInfo_->setFont(Theme::systemFont(11));
    column->addWidget(trimInfo_);
    connect(in_, &QLineEdit::textChanged, this, &ClipDialog::refreshTrimInfo);
    connect(out_, &QLineEdit::textChanged, this, &ClipDialog::refreshTrimInfo);

    // In the trim-only form the fade, loop and next-input widgets are never created and stay null,
    // so `load` and `save` check `trimOnly_` before they touch them.
    if (trimOnly_) {
        auto *note = new PlainLabel(QString::fromUtf8("IN/OUT ") + qs(CompositionText::trimNote) + ".", content);
        note->setFont(Theme::systemFont(12, QFont::DemiBold));
        setForeground(note, Theme::warn());
        column->addWidget(note);
        column->addWidget(hint(QString::fromUtf8("Fades, loop e “ao terminar” do input não valem no Modo Glimora: "
                                                 "cada célula tem o seu modo (botão direito → Modo)."),
                               content));
    } else {
        column->addSpacing(10);
        column->addWidget(caption("FADES DO CLIPE (ms)", content));
        auto *fades = new QWidget(content);
        auto *fadeRow = new QHBoxLayout(fades);
        fadeRow->setContentsMargins(0, 0, 0, 0);
        fadeRow->setSpacing(6);
        fadeRow->addWidget(new PlainLabel("Fade-in", fades));
        fadeIn_ = new DVTextField({}, false, Qt::AlignCenter);
        fadeIn_->setFixedWidth(90);
        fadeRow->addWidget(fadeIn_);
        fadeRow->addSpacing(8);
        fadeRow->addWidget(new PlainLabel("Fade-out", fades));
        fadeOut_ = new DVTextField({}, false, Qt::AlignCenter);
        fadeOut_->setFixedWidth(90);
        fadeRow->addWidget(fadeOut_);
        // Each preset sets fade-in and fade-out to the same value.
        for (const char *preset : {"0", "500", "1000", "2000"}) {
            auto *button = plainButton(preset, fades);
            connect(button, &QPushButton::clicked, this, [this, preset] {
                fadeIn_->setText(preset);
                fadeOut_->setText(preset);
            });
            fadeRow->addWidget(button);
        }
        fadeRow->addStretch(1);
        fades->setEnabled(fadesApply);
        column->addWidget(fades);
        column->addWidget(
            hint(QString::fromUtf8("Fade-in: do preto para o vídeo ao entrar no ar (0 = usa a transição). Fade-out: "
                                   "para o preto antes do fim/OUT (0 = nenhum). Com loop, o fade-out emenda com o "
                                   "fade-in no reinício."),
                 content));
        column->addSpacing(10);
        loop_ = new QCheckBox("Loop (repete entre IN e OUT)", content);
        loop_->setEnabled(fadesApply);
        column->addWidget(loop_);
        column->addSpacing(10);
        column->addWidget(caption("AO TERMINAR (TRIGGER)", content));
        auto *nextRow = new QHBoxLayout();
        next_ = new QComboBox(content);
        // A name is cut to a line of the list: a very long one would size the list to itself.
        const QFontMetrics metrics(next_->font());
        for (const auto &option : options_)
            next_->addItem(elideRight(metrics, option.name, 480));
        next_->setToolTip(QString::fromUtf8("Input que entra no ar quando este terminar (ou após o tempo abaixo)"));
        nextRow->addWidget(next_, 1);
        nextKind_ = new QComboBox(content);
        nextKind_->addItems({"Corte", "Fade"});
        nextKind_->setFixedWidth(90);
        nextKind_->setToolTip(QString::fromUtf8("Transição para o próximo"));
        nextRow->addWidget(nextKind_);
        column->addLayout(nextRow);
        auto *afterRow = new QHBoxLayout();
        afterRow->addWidget(new PlainLabel(QString::fromUtf8("Ou após"), content));
        after_ = new DVTextField();
        after_->setFixedWidth(60);
        after_->setToolTip(QString::fromUtf8("Segundos no ar; 0 = só no fim natural"));
        afterRow->addWidget(after_);
        afterRow->addWidget(new PlainLabel(QString::fromUtf8("segundos no ar"), content));
        afterRow->addStretch(1);
        column->addLayout(afterRow);
        column->addWidget(hint(
            QString::fromUtf8("O próximo entra no ar quando este input chegar ao fim (ou ao OUT), ou após o tempo "
                              "definido, o que vier primeiro. Para NDI, captura, imagens e compostos sem fim use o "
                              "tempo. Com loop ligado só o tempo dispara. Encadeie A → B → C configurando o próximo "
                              "em cada um."),
            content));
    }
    column->addSpacing(12);
    // Save calls `save()` and ignores its result, so a refused save keeps the dialog open with the
    // error line showing.
    buttons_ = new DialogButtons(
        QString(), "Cancelar", "Salvar", 110,
        [this] {
            if (onDone_)
                onDone_(false);
        },
        [this] { save(); }, content);
    column->addWidget(buttons_);

    QString title = trimOnly_ ? QString::fromUtf8("Editar clipe (IN/OUT)") : QString::fromUtf8("Editar clipe");
    auto *frame = new DialogFrame(540, std::nullopt, title, content, this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(frame);
    setWindowTitle(title);
    // Runs last, once every widget exists; `load` also fills the trim line.
    load();
}

QString ClipDialog::error() const {
    // The text `save` last set; `save` clears it when it starts, so it stays empty after a
    // successful save.
    return buttons_->errorLabel()->text();
}

std::vector<ClipDialog::NextOption> ClipDialog::options() const {
    // Index 0 is "none", which has no id. The input itself is skipped by pointer identity, so it
    // can never be chosen as its own next input.
    std::vector<NextOption> list{{"(nenhum: volta para a tela de espera)", std::nullopt}};
    for (const auto &other : actions_.items())
        if (other.get() != item_.get())
            list.push_back({other->name(), other->id()});
    return list;
}

void ClipDialog::load() {
    const MediaItem &m = *item_->model;
    name_->setText(QString::fromStdString(m.name));
    // An IN of 0 or less is shown as "00:00"; an OUT of 0 or less is shown empty, meaning up to
    // the end of the file.
    in_->setText(m.inPoint > 0 ? qs(TimeFormatting::clip(m.inPoint)) : QString("00:00"));
    out_->setText(m.outPoint > 0 ? qs(TimeFormatting::clip(m.outPoint)) : QString());
    if (!trimOnly_) {
        fadeIn_->setText(qs(NumberText::integer(m.fadeInMs)));
        fadeOut_->setText(qs(NumberText::integer(m.fadeOutMs)));
        loop_->setChecked(m.loop);
        int index = 0;
        // The search starts at 1 to skip "none". When `nextId` names an input that is no longer
        // listed, the index stays 0, and a later save then clears `nextId`.
        for (std::size_t i = 1; i < options_.size(); ++i)
            if (m.nextId && options_[i].id == m.nextId)
                index = int(i);
        next_->setCurrentIndex(index);
        nextKind_->setCurrentIndex(m.nextTransition == TransitionKind::fade ? 1 : 0);
        after_->setText(qs(NumberText::integer(m.nextAfterSeconds)));
    }
    refreshTrimInfo();
}

bool ClipDialog::save() {
    // The error is cleared first so that a successful save leaves no stale message.
    buttons_->setError(QString());
    auto inPoint = trimSeconds(in_->text());
    auto outPoint = trimSeconds(out_->text());
    if (!inPoint || !outPoint) {
        buttons_->setError(QString::fromUtf8("IN/OUT inválidos."));
        return false;
    }
    // An OUT of 0 means the end of the file, so only a positive OUT is compared: IN 10 s with OUT
    // 10 s is refused, while IN 10 s with OUT 0 is accepted.
    if (*outPoint > 0 && *outPoint <= *inPoint) {
        buttons_->setError(QString::fromUtf8("OUT precisa ser maior que IN."));
        return false;
    }
    // The trim-only form uses 0 so the fade check is skipped; the model's fades are then left
    // unchanged.
    std::int64_t fadeIn = trimOnly_ ? 0 : fadeValue(fadeIn_->text());
    std::int64_t fadeOut = trimOnly_ ? 0 : fadeValue(fadeOut_->text());
    if (!trimOnly_ && (fadeIn < 0 || fadeOut < 0)) {
        buttons_->setError(QString::fromUtf8("Fades em milissegundos (0 ou mais)."));
        return false;
    }
    MediaItem &m = *item_->model;
    QString name = trimBlanks(name_->text());
    // A name that is blank after trimming keeps the old name.
    if (!name.isEmpty())
        m.name = name.toStdString();
    m.inPoint = *inPoint;
    m.outPoint = *outPoint;
    if (!trimOnly_) {
        m.fadeInMs = fadeIn;
        m.fadeOutMs = fadeOut;
        m.loop = loop_->isChecked();
        int index = next_->currentIndex();
        // An index of -1 (no current item) or one out of range clears the next input.
        m.nextId = index >= 0 && std::size_t(index) < options_.size() ? options_[std::size_t(index)].id : std::nullopt;
        m.nextTransition = nextKind_->currentIndex() == 1 ? TransitionKind::fade : TransitionKind::cut;
        auto after = parseInteger(trimBlanks(after_->text()).toStdString());
        // An unreadable or non-positive value becomes 0, which the tooltip describes as firing
        // only at the natural end.
        m.nextAfterSeconds = after && *after > 0 ? *after : 0;
    }
    if (onDone_)
        onDone_(true);
    return true;
}

QString ClipDialog::trimInfo() const {
    const MediaItem &m = *item_->model;
    // Without a positive duration (0, negative or NaN) the line is left empty.
    if (!(m.duration > 0))
        return {};
    auto inPoint = TimeFormatting::parseClip(in_->text().toStdString());
    auto outPoint = TimeFormatting::parseClip(out_->text().toStdString());
    if (!inPoint || !outPoint)
        return QString::fromUtf8("Formato inválido (use mm:ss ou mm:ss.fff)");
    // The end is the OUT only when it falls inside the file. For a 120 s file, an OUT of 0 or 150
    // gives an end of 120, and an OUT of 90 gives 90; with IN 30 and end 90 the dialog shows 60 s
    // played.
    double end = *outPoint > 0 && *outPoint < m.duration ? *outPoint : m.duration;
    // An IN at or past the end plays nothing.
    double plays = *inPoint < end ? end - std::max(0.0, *inPoint) : 0;
    return QString::fromUtf8("Arquivo: ") + qs(TimeFormatting::duration(m.duration)) + QString::fromUtf8(" · Toca: ") +
           qs(TimeFormatting::duration(plays));
}

void ClipDialog::refreshTrimInfo() {
    trimInfo_->setText(trimInfo());
}

std::int64_t ClipDialog::currentPositionMs() const {
    // The deck position is taken first. A grid position counts from IN, so IN is added: IN 12.5 s
    // with a grid position of 3000 ms gives 15500 ms.
    if (auto deck = actions_.deckPositionMs(*item_))
        return *deck;
    if (auto grid = actions_.gridPositionMs(*item_)) {
        double inMs = std::max(0.0, item_->model->inPoint) * 1000.0;
        return std::int64_t(std::llround(inMs + *grid));
    }
    return 0;
}

} // namespace dorv
