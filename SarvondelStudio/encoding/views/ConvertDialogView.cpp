/*
 * Builds the conversion sheet for one media item and keeps its texts in step with the chosen
 * codec. Construction and each codec change go through refresh(), which gets a plan from
 * ProjectFormat::plan for the item's conversion source and then asks the freeSpace hook about the
 * target's volume. warning() and notes() are derived from that stored plan and free space.
 * confirm() reports the codec through onDone_ only when there is a plan and no warning, and
 * cancel() reports an empty choice.
 */
#include "SarvondelStudio/encoding/views/ConvertDialogView.h"

#include "DorvCore/model/MediaItem.h"
#include "DorvCore/util/FileSizeFormatting.h"
#include "SarvondelStudio/encoding/ConversionController.h"
#include "SarvondelStudio/foundation/ElidedText.h"
#include "SarvondelStudio/foundation/QtText.h"
#include "SarvondelStudio/foundation/widgets/DialogFrame.h"
#include "SarvondelStudio/foundation/widgets/PlainLabel.h"
#include "SarvondelStudio/foundation/widgets/Theme.h"
#include "SarvondelStudio/medialist/MediaItemViewModel.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QRadioButton>
#include <QVBoxLayout>

#include <filesystem>
#include <string_view>

namespace dorv {

namespace {

// Width of the dialog frame; the name line is elided to it less 18 on each side, so 580 - 36 = 544
// pixels.
constexpr int frameWidth = 580;

QLabel *caption(const QString &text, QWidget *parent) {
    auto *label = new PlainLabel(text, parent);
    sectionTitle(label);
    return label;
}

// The text of a codec choice, beside its round button and wrapping within the sheet's width; a click on
// the text chooses it, as a click on the button does.
class ChoiceText : public PlainLabel {
public:
    ChoiceText(const QString &text, QRadioButton *choice, QWidget *parent) : PlainLabel(text, parent), choice_(choice) {
        setWordWrap(true);
        choice->setAccessibleName(text);
    }

protected:
    // Acts only on a left-button release that ends inside the text while the button is enabled, so
    // a press dragged off the label picks nothing; click() toggles the button like a real press
    // and fires its toggled handler.
    void mouseReleaseEvent(QMouseEvent *event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && choice_->isEnabled())
            choice_->click();
        PlainLabel::mouseReleaseEvent(event);
    }

private:
    QRadioButton *choice_;
};

// A codec choice as one row: its button, then its text.
QRadioButton *codecChoice(const QString &text, QVBoxLayout *column, QWidget *parent) {
    auto *choice = new QRadioButton(parent);
    auto *row = new QHBoxLayout();
    row->setSpacing(4);
    // Top alignment keeps the button beside the first line when the text wraps.
    row->addWidget(choice, 0, Qt::AlignTop);
    row->addWidget(new ChoiceText(text, choice, parent), 1);
    column->addLayout(row);
    return choice;
}

} // namespace

ConvertDialogView::ConvertDialogView(std::shared_ptr<MediaItemViewModel> item, ConversionController &conversion,
                                     std::function<void(std::optional<ConversionCodec>)> onDone, QWidget *parent)
    : QWidget(parent), item_(std::move(item)), conversion_(conversion), onDone_(std::move(onDone)) {
    // Must be set before the refresh() at the end of the constructor, which calls it.
    freeSpace = [](const std::string &path) { return ConversionController::freeSpace(path); };
    auto *content = new QWidget();
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto *name = new PlainLabel(content);
    name->setFont(Theme::systemFont(14, QFont::DemiBold));
    // One line of the frame's width; only that head of a long name is read.
    name->setText(elideRight(name->fontMetrics(), std::string_view(item_->name()), frameWidth - 2 * 18));
    column->addWidget(name);
    column->addSpacing(6);
    column->addWidget(caption("CODEC", content));
    hap_ = codecChoice("HAP: leve para tocar e todo quadro é chave; ideal para várias camadas (arquivo grande)", column,
                       content);
    h264_ = codecChoice("H.264: arquivo pequeno, melhor para vídeos longos", column, content);
    // The group makes the buttons exclusive, so each switch gives exactly one toggled(true) and
    // one setCodec.
    auto *group = new QButtonGroup(content);
    group->addButton(hap_);
    group->addButton(h264_);
    // Checked before the handlers are connected, so no setCodec runs here; codec_ already starts
    // as hap and the refresh() below draws it.
    hap_->setChecked(true);
    connect(hap_, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            setCodec(ConversionCodec::hap);
    });
    connect(h264_, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            setCodec(ConversionCodec::h264);
    });
    column->addSpacing(8);
    column->addWidget(caption("RESULTADO", content));
    result_ = new PlainLabel(content);
    result_->setWordWrap(true);
    column->addWidget(result_);
    size_ = new PlainLabel(content);
    size_->setFont(Theme::systemFont(11));
    column->addWidget(size_);
    path_ = new PlainLabel(content);
    path_->setFont(Theme::systemFont(11));
    path_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(path_);
    column->addSpacing(4);
    notes_ = new PlainLabel(content);
    notes_->setWordWrap(true);
    notes_->setFont(Theme::systemFont(11));
    column->addWidget(notes_);
    column->addSpacing(10);
    buttons_ = new DialogButtons(
        QString(), "Cancelar", "Converter", 120, [this] { cancel(); }, [this] { confirm(); }, content);
    column->addWidget(buttons_);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(
        new DialogFrame(frameWidth, std::nullopt, QString("Converter para o formato do projeto"), content, this));
    refresh();
}

void ConvertDialogView::setCodec(ConversionCodec codec) {
    codec_ = codec;
    refresh();
}

std::optional<std::string> ConvertDialogView::warning() const {
    // Warns only with both a plan and a known free space, and only below the estimate plus a 1 GB
    // margin: an estimate of 4 GB with 4.5 GB free gives 4.5 < 5 and a warning.
    if (!plan_ || !free_ || *free_ >= plan_->estimatedBytes + 1000000000)
        return std::nullopt;
    return "Espaço insuficiente no disco (" + FileSizeFormatting::format(*free_) + " livres).";
}

std::string ConvertDialogView::notes() const {
    std::string text = "O original fica onde está; o input passa a usar o arquivo novo, com as mesmas configurações "
                       "(trim, loop, próximo).";
    if (plan_ && plan_->crop)
        text += " O crop do ajuste vai para dentro do arquivo; o ajuste fica só com a posição e o tamanho.";
    if (conversion_.onAir(*item_))
        text += " Ele está no ar: o arquivo novo entra quando sair do PGM.";
    text += " A conversão roda com prioridade baixa, mas usa CPU e disco: faça antes do evento.";
    return text;
}

void ConvertDialogView::refresh() {
    auto source = conversion_.conversionSource(*item_);
    plan_ = ProjectFormat::plan(*source, conversion_.frameRate(), codec_, conversion_.conversionFolder(*item_),
                                conversion_.colorMatrix(item_->model->path),
                                [](const std::string &p) { return std::filesystem::exists(p); });
    // Without a target free_ is cleared, so a value from an earlier codec cannot reach warning().
    free_ = plan_ ? freeSpace(plan_->target) : std::nullopt;
    // With no plan the size, path and notes rows are hidden as well as cleared, leaving only the
    // result line.
    if (!plan_) {
        result_->setText("Este arquivo já está no formato do projeto em " + qs(std::string(label(codec_))) +
                         ": nada a converter.");
        setForeground(result_, Theme::preview());
        size_->clear();
        path_->clear();
        notes_->clear();
        size_->hide();
        path_->hide();
        notes_->hide();
    } else {
        result_->setText(qs(plan_->summary));
        setForeground(result_, Theme::text());
        std::string size = "Tamanho estimado: " + FileSizeFormatting::format(plan_->estimatedBytes);
        if (free_)
            size += " · " + FileSizeFormatting::format(*free_) + " livres no disco";
        size_->setText(qs(size));
        path_->setText(qs(plan_->target));
        notes_->setText(qs(notes()));
        size_->show();
        path_->show();
        notes_->show();
    }
    // An empty string when there is no warning, which clears an error left by an earlier refresh.
    buttons_->setError(qs(warning().value_or("")));
}

void ConvertDialogView::confirm() {
    // Does nothing without a plan or with a disk-space warning; the sheet stays open and onDone_
    // is not called.
    if (!plan_ || warning())
        return;
    if (onDone_)
        onDone_(codec_);
}

void ConvertDialogView::cancel() {
    // An empty optional tells the caller that no codec was chosen.
    if (onDone_)
        onDone_(std::nullopt);
}

} // namespace dorv
