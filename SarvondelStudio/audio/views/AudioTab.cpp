/*
 * Builds the audio tab in a wrapping layout: a fixed column of master-output controls, then the
 * selected-source strip, one strip per mixer bus, the solo strip and one strip per mixer input.
 * Each strip writes its controls to a view model or to an AudioController property; the model's
 * change signals call refresh, which sets controls through signal-blocking helpers such as
 * showGain and fillDevices, so a repaint does not write back. View-model signals are followed with
 * watch(); controller properties with tokens from Signal::add, which the classes holding tokens_
 * cancel in their destructors. When the device list or the mixer's inputs change, rebuildStrips
 * deletes every strip but the column and builds them again, and the selected strip rebuilds its
 * own content when the selection changes.
 */
#include "SarvondelStudio/audio/views/AudioTab.h"

#include "DorvCore/model/AudioMixMath.h"
#include "DorvCore/model/ModelEnums.h"
#include "DorvCore/model/ShortcutCommands.h"
#include "SarvondelStudio/audio/AudioController.h"
#include "SarvondelStudio/audio/AudioMixer.h"
#include "SarvondelStudio/audio/AudioMixerViewModel.h"
#include "SarvondelStudio/audio/MixerInput.h"
#include "SarvondelStudio/foundation/ElidedText.h"
#include "SarvondelStudio/foundation/QtText.h"
#include "SarvondelStudio/foundation/UiClock.h"
#include "SarvondelStudio/foundation/Watch.h"
#include "SarvondelStudio/foundation/widgets/DVButton.h"
#include "SarvondelStudio/foundation/widgets/PlainLabel.h"
#include "SarvondelStudio/foundation/widgets/TextFit.h"
#include "SarvondelStudio/foundation/widgets/Theme.h"
#include "SarvondelStudio/foundation/widgets/VuMeterView.h"
#include "SarvondelStudio/foundation/widgets/WrapLayout.h"
#include "SarvondelStudio/grid/CompositionEngine.h"
#include "SarvondelStudio/grid/CompositionViewModel.h"
#include "SarvondelStudio/grid/GridRecords.h"
#include "SarvondelStudio/medialist/InputsController.h"
#include "SarvondelStudio/medialist/MediaItemViewModel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <string_view>

namespace dorv {

namespace {

QLabel *label(const QString &text, QWidget *parent, int size, QFont::Weight weight, const QColor &colour) {
    auto *out = new PlainLabel(text, parent);
    out->setFont(Theme::systemFont(size, weight));
    setForeground(out, colour);
    return out;
}

QLabel *mutedLabel(const QString &text, QWidget *parent, int size = 11) {
    auto *out = new PlainLabel(text, parent);
    muted(out, size);
    return out;
}

// A width of zero or less leaves the label free and unaligned; a positive width fixes it and
// right-aligns the text, so readouts beside a fader line up.
QLabel *dbLabel(QWidget *parent, int width) {
    QLabel *out = mutedLabel({}, parent);
    if (width > 0) {
        out->setFixedWidth(width);
        out->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    return out;
}

// The thin 8 px meter every strip uses.
VuMeterView *levelMeter(QWidget *parent) {
    auto *out = new VuMeterView(false, parent);
    out->setFixedHeight(8);
    return out;
}

// An on/off button whose label stretches over the width its row gives it.
DVToggleButton *toggle(const QString &text, int fontSize, QFont::Weight weight, QMargins padding, int minHeight,
                       QWidget *parent, const QColor &on = Theme::accent2(), const QColor &onBorder = Theme::accent()) {
    // Colours default to the accent pair; SoloToggle passes the warning colour for both.
    auto *out = new DVToggleButton(text, on, onBorder, padding, minHeight, parent);
    out->setFont(Theme::systemFont(fontSize, weight));
    out->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return out;
}

// A device picker: each entry stands for its name; the empty name reads "—". A stored name that is not
// listed stays shown as an extra entry until another is picked.
void fillDevices(QComboBox *box, const std::vector<std::string> &names, const std::optional<std::string> &stored,
                 bool blankEntry) {
    // Item data holds the raw device name and the text only shows it. With blankEntry, a leading
    // "—" item with empty data stands for no device. For example, names {A, B} with stored C give
    // the items —, A, B, C with C selected; with no stored name the blank entry is selected.
    QSignalBlocker quiet(box);
    box->clear();
    if (blankEntry)
        box->addItem("—", QString());
    for (const std::string &name : names)
        box->addItem(name.empty() ? QString("—") : qs(name), qs(name));
    const QString wanted = stored ? qs(*stored) : QString();
    int index = box->findData(wanted);
    // An empty stored name is never appended, so without a blank entry it leaves index -1 and the
    // box shows nothing.
    if (index < 0 && !wanted.isEmpty()) {
        box->addItem(wanted, wanted);
        index = box->count() - 1;
    }
    box->setCurrentIndex(index);
}

// The blank entry's empty data maps to nullopt, so picking "—" clears the device.
std::optional<std::string> chosenDevice(QComboBox *box, int index) {
    const QString name = box->itemData(index).toString();
    if (name.isEmpty())
        return std::nullopt;
    return name.toStdString();
}

QString dbText(double gain) {
    return qs(AudioMixMath::toDb(gain));
}

} // namespace

// ---- Card and gain slider ------------------------------------------------------------------------------

AudioCard::AudioCard(int width, QWidget *parent) : QWidget(parent) {
    setFixedWidth(width);
}

void AudioCard::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half-pixel inset puts the 1 px border on pixel centres, so it is drawn whole inside the
    // widget.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    painter.fillPath(path, Theme::panel());
    painter.setPen(QPen(Theme::border(), 1));
    painter.drawPath(path);
}

QSlider *gainSlider(QWidget *parent) {
    auto *slider = new QSlider(Qt::Horizontal, parent);
    // The range is thousandths of gain, from 0 to 1.5; a value of 1000 is unity.
    slider->setRange(0, 1500);
    slider->setAttribute(Qt::WA_MacSmallSize);
    return slider;
}

double gainOf(const QSlider *slider) {
    // For example, a value of 1250 gives a gain of 1.25.
    return slider->value() / 1000.0;
}

void showGain(QSlider *slider, double gain) {
    QSignalBlocker quiet(slider);
    // Non-finite gain is shown as 0, then clamped to 0..1.5 and rounded: 2.0 shows as 1500, 0.3337
    // as 334. The blocker matters here, since otherwise valueChanged would write the clamped
    // value, say 1.5 for 2.0, back into the model.
    slider->setValue(int(std::lround(std::clamp(std::isfinite(gain) ? gain : 0.0, 0.0, 1.5) * 1000)));
}

// ---- Bus strip -------------------------------------------------------------------------------------------

BusStrip::BusStrip(BusViewModel *bus, std::vector<std::string> devices, QWidget *parent)
    : AudioCard(118, parent), bus_(bus) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(6, 6, 6, 6);
    column->setSpacing(2);
    // The bus name is converted from a pointer and a length, so it need not end in a null.
    title_ = label(QString::fromUtf8(busName(bus->id()).data(), qsizetype(busName(bus->id()).size())), this, 13,
                   QFont::Bold, Theme::text());
    title_->setAlignment(Qt::AlignHCenter);
    column->addWidget(title_);
    meter_ = levelMeter(this);
    column->addSpacing(2);
    column->addWidget(meter_);
    db_ = mutedLabel({}, this);
    db_->setAlignment(Qt::AlignHCenter);
    column->addWidget(db_);
    fader_ = gainSlider(this);
    column->addWidget(fader_);
    mute_ = toggle("MUDO", 11, QFont::Normal, QMargins(4, 1, 4, 1), 20, this);
    // Unlike the other toggles, the mute button keeps its preferred width and sits centred.
    mute_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    column->addWidget(mute_, 0, Qt::AlignHCenter);
    output_ = new QComboBox(this);
    output_->setToolTip("Saída física deste bus (monitoração / Dante). Vazio = só streams.");
    // rebuildStrips passes the list with a leading empty name; it is dropped because fillDevices
    // adds its own blank entry, so {"", X, Y} becomes the items —, X, Y. An empty vector is left
    // as it is.
    devices.erase(devices.begin(), devices.begin() + (devices.empty() ? 0 : 1)); // the blank entry is ours
    column->addWidget(output_);
    fillDevices(output_, devices, bus_->outputDevice(), true);

    connect(fader_, &QSlider::valueChanged, this, [this] { bus_->setVolume(gainOf(fader_)); });
    connect(mute_, &QPushButton::clicked, this, [this] { bus_->setMute(!bus_->mute()); });
    connect(output_, &QComboBox::activated, this,
            [this](int index) { bus_->setOutputDevice(chosenDevice(output_, index)); });
    watch(this, bus_->volumeChanged, [this] { refresh(); });
    watch(this, bus_->muteChanged, [this] { refresh(); });
    // The lambda keeps its own copy of the trimmed list, so a change of output made elsewhere
    // refills the picker with the same devices.
    watch(this, bus_->outputDeviceChanged,
          [this, devices] { fillDevices(output_, devices, bus_->outputDevice(), true); });
    // A peak change updates only the meter, not the whole strip.
    watch(this, bus_->peakChanged, [this] { meter_->setLevel(bus_->peak()); });
    refresh();
}

BusStrip::~BusStrip() = default;

void BusStrip::refresh() {
    db_->setText(dbText(bus_->volume()));
    showGain(fader_, bus_->volume());
    mute_->setOn(bus_->mute());
    meter_->setLevel(bus_->peak());
}

// ---- Solo toggle -----------------------------------------------------------------------------------------

SoloToggle::SoloToggle(AudioController &audio, QWidget *parent) : QWidget(parent), audio_(audio) {
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    button_ = toggle("SOLO", 10, QFont::Bold, QMargins(0, 1, 0, 1), 20, this, Theme::warn(), Theme::warn());
    row->addWidget(button_);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Flips the controller's shared soloSelected; every SoloToggle and the SoloStrip follow it
    // through their own subscriptions.
    connect(button_, &QPushButton::clicked, this, [this] { audio_.soloSelected.set(!audio_.soloSelected()); });
    // Both tokens are cancelled in the destructor, so the controller's signals never call into a
    // destroyed toggle.
    tokens_.push_back(audio_.soloSelected.changed.add([this] { refresh(); }));
    tokens_.push_back(audio_.soloOutputDevice.changed.add([this] { refresh(); }));
    refresh();
}

SoloToggle::~SoloToggle() {
    for (auto &token : tokens_)
        token.cancel();
}

void SoloToggle::refresh() {
    button_->setOn(audio_.soloSelected());
    DVButtonStyle style = button_->buttonStyle();
    // When solo is on, the text turns black against the warning fill.
    style.foreground = audio_.soloSelected() ? QColor(Qt::black) : Theme::text();
    button_->setButtonStyle(style);
    // The tooltip changes with whether a solo output is chosen, and the subscription to
    // soloOutputDevice keeps it current.
    button_->setToolTip(audio_.soloOutputDevice()
                            ? "SOLO: ouvir o selecionado na saída do bus SOLO, antes dos faders; segue a seleção. Não "
                              "vai para o PA, a gravação nem os streams."
                            : "SOLO: ouvir o selecionado no fone. Escolha antes a saída do bus SOLO (ex.: a saída de "
                              "fone do computador).");
}

// ---- Selected input ----------------------------------------------------------------------------------------

ItemAudio::ItemAudio(MediaItemViewModel *item, std::function<float()> peak, std::function<QWidget *()> solo,
                     QWidget *parent)
    : QWidget(parent), item_(item), peak_(std::move(peak)) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    name_ = label({}, this, 13, QFont::DemiBold, Theme::text());
    column->addWidget(name_);
    column->addWidget(mutedLabel("Input", this));
    meter_ = levelMeter(this);
    column->addWidget(meter_);
    auto *faderRow = new QHBoxLayout();
    fader_ = gainSlider(this);
    fader_->setToolTip("Fader do input");
    db_ = dbLabel(this, 48);
    faderRow->addWidget(fader_);
    faderRow->addWidget(db_);
    column->addLayout(faderRow);
    auto *buttons = new QHBoxLayout();
    buttons->setSpacing(2);
    pgm_ = toggle("PGM", 10, QFont::Bold, QMargins(0, 1, 0, 1), 20, this);
    pgm_->setToolTip("Áudio no PGM mesmo sem o vídeo no ar");
    mute_ = toggle("MUDO", 10, QFont::Normal, QMargins(0, 1, 0, 1), 20, this);
    mute_->setToolTip("Mudo");
    buttons->addWidget(pgm_, 1);
    buttons->addWidget(mute_, 1);
    // The solo factory is optional; the widget it makes gets its parent from the layout once
    // added.
    if (solo) {
        solo_ = solo();
        buttons->addWidget(solo_, 1);
    }
    column->addLayout(buttons);

    connect(fader_, &QSlider::valueChanged, this, [this] { item_->setVolume(gainOf(fader_)); });
    connect(pgm_, &QPushButton::clicked, this, [this] { item_->setAudioOn(!item_->audioOn()); });
    connect(mute_, &QPushButton::clicked, this, [this] { item_->setMuted(!item_->muted()); });
    for (Signal<> *signal : {&item_->volumeChanged, &item_->audioOnChanged, &item_->mutedChanged, &item_->nameChanged})
        watch(this, *signal, [this] { refresh(); });
    refresh();
}

void ItemAudio::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    showName();
}

void ItemAudio::showName() {
    // Only the head a line shows is read of a long name, and the tool tip holds what a name may hold.
    const std::string &name = item_->name();
    // Elides to the widget's whole width, and resizeEvent elides again whenever that width
    // changes.
    name_->setText(elideRight(name_->fontMetrics(), std::string_view(name), width()));
    name_->setToolTip(plainToolTip(boundedName(name)));
}

void ItemAudio::refresh() {
    showName();
    showGain(fader_, item_->volume());
    db_->setText(dbText(item_->volume()));
    pgm_->setOn(item_->audioOn());
    mute_->setOn(item_->muted());
    updateMeter();
}

void ItemAudio::updateMeter() {
    // Without a peak source the meter stays at zero.
    meter_->setLevel(peak_ ? peak_() : 0.0f);
}

CellAudio::CellAudio(CompositionViewModel &grid, std::shared_ptr<CompositionCellViewModel> cell,
                     std::function<float()> peak, std::function<QWidget *()> solo, QWidget *parent)
    : QWidget(parent), grid_(grid), cell_(std::move(cell)), peak_(std::move(peak)) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    title_ = label({}, this, 13, QFont::DemiBold, Theme::text());
    column->addWidget(title_);
    place_ = mutedLabel({}, this);
    column->addWidget(place_);
    meter_ = levelMeter(this);
    column->addWidget(meter_);
    auto *faderRow = new QHBoxLayout();
    fader_ = gainSlider(this);
    fader_->setToolTip("Volume deste clipe nesta célula (fica salvo na célula e soma com o volume da camada): o "
                       "mesmo vídeo pode soar diferente em cada célula");
    db_ = dbLabel(this, 48);
    faderRow->addWidget(fader_);
    faderRow->addWidget(db_);
    column->addLayout(faderRow);
    auto *buttons = new QHBoxLayout();
    buttons->setSpacing(2);
    mute_ = toggle("MUDO", 10, QFont::Normal, QMargins(0, 1, 0, 1), 20, this);
    mute_->setToolTip("Este clipe toca sem som nesta célula");
    buttons->addWidget(mute_, 1);
    if (solo) {
        solo_ = solo();
        buttons->addWidget(solo_, 1);
    }
    column->addLayout(buttons);

    // A drag sends every value as it goes and the last one as final when released; a step of the
    // keyboard or the wheel is final at once.
    connect(fader_, &QSlider::valueChanged, this,
            [this] { grid_.setCellVolume(cell_, gainOf(fader_), !fader_->isSliderDown()); });
    // While dragging, valueChanged sends each value as not final, because the slider is down; on
    // release the cell's stored volume, already set by the drag, is sent again as final. For
    // example, a drag ending at 800 sends 0.8 as not final, then 0.8 as final.
    connect(fader_, &QSlider::sliderReleased, this, [this] { grid_.setCellVolume(cell_, cell_->volume(), true); });
    connect(mute_, &QPushButton::clicked, this, [this] { grid_.toggleCellMute(cell_); });
    watch(this, cell_->changed, [this] { refresh(); });
    refresh();
}

void CellAudio::refresh() {
    title_->setText(qs(cell_->displayName()));
    title_->setToolTip(plainToolTip(title_->text()));
    // Shows the cell's layer and column numbers as the model gives them.
    place_->setText(QString("Camada %1 · Coluna %2").arg(cell_->layerNumber()).arg(cell_->columnNumber()));
    showGain(fader_, cell_->volume());
    db_->setText(dbText(cell_->volume()));
    mute_->setOn(cell_->muted());
    updateMeter();
}

void CellAudio::updateMeter() {
    meter_->setLevel(peak_ ? peak_() : 0.0f);
}

SelectedStrip::SelectedStrip(AudioController &audio, AudioSelection selection, QWidget *parent)
    : AudioCard(170, parent), audio_(audio), selection_(selection) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(6, 6, 6, 6);
    column->setSpacing(3);
    // The header sits at index 0 and the stretch follows; rebuild puts each new content widget at
    // index 1, between the two.
    column->addWidget(label("SELECIONADO", this, 10, QFont::Bold, Theme::preview()));
    // Held at the top by a stretch, not by the layout's alignment: an aligned item would get the height of
    // its size hint, not the height its wrapped texts need.
    column->addStretch(1);
    // A change of selected input or of grid view replaces the whole content.
    tokens_.push_back(selection_.inputs.selectedItem.changed.add([this] { rebuild(); }));
    tokens_.push_back(selection_.gridView.changed.add([this] { rebuild(); }));
    // The shared peak updates only the meter of whichever child is shown; at most one of item_ and
    // cell_ is non-null.
    tokens_.push_back(audio_.selectedPeak.changed.add([this] {
        if (item_)
            item_->updateMeter();
        if (cell_)
            cell_->updateMeter();
    }));
    // Turning the grid on or off switches between the cell view and the input view.
    if (selection_.grid)
        watch(this, selection_.grid->isEnabledChanged, [this] { rebuild(); });
    if (selection_.gridModel)
        watch(this, selection_.gridModel->viewChanged, [this] { gridChanged(); });
    rebuild();
}

SelectedStrip::~SelectedStrip() {
    for (auto &token : tokens_)
        token.cancel();
}

void SelectedStrip::nothing(const QString &title, const QString &hint) {
    auto *column = static_cast<QVBoxLayout *>(content_->layout());
    QLabel *heading = label(title, content_, 13, QFont::DemiBold, Theme::muted());
    heading->setWordWrap(true);
    column->addWidget(heading);
    QLabel *text = mutedLabel(hint, content_);
    text->setWordWrap(true);
    column->addWidget(text);
}

// Outside grid mode the shown content does not depend on the grid, so its view changes are
// ignored.
void SelectedStrip::gridChanged() {
    if (!(selection_.grid && selection_.grid->isEnabled()))
        return;
    auto cell = selection_.gridModel->selectedCell();
    // Rebuilds only when the selected cell, or the clip inside it, differs from what is shown;
    // changes to the same cell's volume or mute reach CellAudio through the cell's own signal.
    if (cell != shownCell_ || (cell ? cell->item() : nullptr) != shownCellItem_)
        rebuild();
}

void SelectedStrip::rebuild() {
    // Deleting content_ also deletes item_ or cell_ as its children, so both pointers and the
    // remembered cell are cleared at once.
    delete content_;
    item_ = nullptr;
    cell_ = nullptr;
    shownCell_ = nullptr;
    shownCellItem_ = nullptr;
    content_ = new QWidget(this);
    auto *column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    // Index 1 puts the new content above the stretch, so it stays at the top.
    static_cast<QVBoxLayout *>(layout())->insertWidget(1, content_);
    // The factories capture the controller by raw pointer; each solo toggle they make is a new
    // SoloToggle on that controller.
    AudioController *audio = &audio_;
    // An enabled grid takes precedence: the selected cell is shown even while an input is selected
    // in the list.
    if (selection_.grid && selection_.grid->isEnabled()) {
        auto cell = selection_.gridModel ? selection_.gridModel->selectedCell() : nullptr;
        shownCell_ = cell;
        // The cell and its clip are remembered even when empty, so gridChanged rebuilds once a
        // clip lands in the selected cell.
        shownCellItem_ = cell ? cell->item() : nullptr;
        if (cell && cell->item()) {
            cell_ = new CellAudio(
                *selection_.gridModel, cell, [audio] { return audio->selectedPeak(); },
                [audio] { return new SoloToggle(*audio); }, content_);
            column->addWidget(cell_);
        } else {
            nothing("Nenhum clipe selecionado", "Clique numa célula da grade para ajustar o áudio dela.");
        }
    } else if (const auto &row = selection_.inputs.selectedItem()) {
        // The selected row is a shared pointer; the strip receives its raw pointer and rebuilds
        // whenever the selection changes.
        item_ = new ItemAudio(
            row.get(), [audio] { return audio->selectedPeak(); }, [audio] { return new SoloToggle(*audio); }, content_);
        column->addWidget(item_);
    } else {
        nothing("Nenhum input selecionado", "Clique num input da lista para ajustar o áudio dele.");
    }
}

QStringList SelectedStrip::texts() const {
    QStringList out;
    // findChildren searches all descendants, so the labels and buttons of the current child strip
    // are included, in the order Qt finds them.
    for (QLabel *text : findChildren<QLabel *>())
        out << text->text();
    for (QPushButton *button : findChildren<QPushButton *>())
        out << button->text();
    return out;
}

// ---- Solo strip ------------------------------------------------------------------------------------------

SoloStrip::SoloStrip(AudioController &audio, QWidget *parent) : AudioCard(118, parent), audio_(audio) {
    setToolTip("Fone do operador: ouve o SELECIONADO quando o SOLO dele está ligado. Não vai para o PA, a "
               "gravação nem os streams.");
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(6, 6, 6, 6);
    column->setSpacing(2);
    title_ = label("SOLO", this, 13, QFont::Bold, Theme::text());
    title_->setAlignment(Qt::AlignHCenter);
    column->addWidget(title_);
    meter_ = levelMeter(this);
    column->addSpacing(2);
    column->addWidget(meter_);
    db_ = mutedLabel({}, this);
    db_->setAlignment(Qt::AlignHCenter);
    column->addWidget(db_);
    fader_ = gainSlider(this);
    column->addWidget(fader_);
    status_ = new PlainLabel(this);
    status_->setFont(Theme::systemFont(10));
    status_->setAlignment(Qt::AlignCenter);
    status_->setWordWrap(true);
    status_->setMinimumHeight(20);
    status_->setMaximumHeight(2 * status_->fontMetrics().lineSpacing() + 2);
    column->addWidget(status_);
    output_ = new QComboBox(this);
    output_->setToolTip("Saída do SOLO neste computador (ex.: a saída de fone, P2). Vazio = o SOLO não toca em "
                        "lugar nenhum.");
    column->addWidget(output_);

    // The fader and picker write to controller properties; the resulting change signals come back
    // through refresh.
    connect(fader_, &QSlider::valueChanged, this, [this] { audio_.soloVolume.set(gainOf(fader_)); });
    connect(output_, &QComboBox::activated, this,
            [this](int index) { audio_.soloOutputDevice.set(chosenDevice(output_, index)); });
    // Any of these six properties repaints the whole strip; audioDevices is included so the picker
    // is refilled when devices change.
    for (Signal<> *signal : {&audio_.soloSelected.changed, &audio_.soloOutputDevice.changed, &audio_.soloVolume.changed,
                             &audio_.soloError.changed, &audio_.soloSource.changed, &audio_.audioDevices.changed})
        tokens_.push_back(signal->add([this] { refresh(); }));
    // A peak change updates only the meter.
    tokens_.push_back(audio_.soloPeak.changed.add([this] { meter_->setLevel(audio_.soloPeak()); }));
    refresh();
}

SoloStrip::~SoloStrip() {
    for (auto &token : tokens_)
        token.cancel();
}

// Checked in priority order: an error, then no output, then solo off, then nothing selected, else
// the source's name. For example, with an output chosen and solo on but nothing selected, it reads
// "Nada selecionado".
QString SoloStrip::status(const AudioController &audio) {
    if (audio.soloError())
        return qs(*audio.soloError());
    if (!audio.soloOutputDevice())
        return "Escolha a saída";
    if (!audio.soloSelected())
        return "Desligado";
    if (audio.soloSource().empty())
        return "Nada selecionado";
    return qs(audio.soloSource());
}

void SoloStrip::refresh() {
    setForeground(title_, audio_.soloSelected() ? Theme::warn() : Theme::text());
    meter_->setLevel(audio_.soloPeak());
    db_->setText(dbText(audio_.soloVolume()));
    showGain(fader_, audio_.soloVolume());
    status_->setText(status(audio_));
    status_->setToolTip(plainToolTip(status_->text()));
    // The status turns to the error colour only while soloError holds a value.
    setForeground(status_, audio_.soloError() ? Theme::error() : Theme::muted());
    // With a blank entry, so "—" clears the output; a stored device no longer listed stays shown
    // as an extra entry.
    fillDevices(output_, audio_.audioDevices(), audio_.soloOutputDevice(), true);
}

// ---- Input strips ------------------------------------------------------------------------------------------

SendToggle::SendToggle(SendViewModel *send, QWidget *parent) : QWidget(parent), send_(send) {
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    // The button is labelled with the bus's short name.
    const std::string_view letter = shortName(send->bus());
    button_ = toggle(QString::fromUtf8(letter.data(), qsizetype(letter.size())), 11, QFont::Bold, QMargins(0, 1, 0, 1),
                     20, this);
    row->addWidget(button_);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(button_, &QPushButton::clicked, this, [this] { send_->setEnabled(!send_->enabled()); });
    // The tooltip shows the patch text, so it also follows changes to the left and right channels,
    // not only to enabled.
    for (Signal<> *signal : {&send_->enabledChanged, &send_->leftChanged, &send_->rightChanged})
        watch(this, *signal, [this] { refresh(); });
    refresh();
}

void SendToggle::refresh() {
    button_->setOn(send_->enabled());
    button_->setToolTip(qs(send_->patchText()));
}

InputStrip::InputStrip(InputViewModel *input, AudioSheetRequests requests, QWidget *parent)
    : AudioCard(150, parent), input_(input) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(6, 6, 6, 6);
    column->setSpacing(3);
    name_ = label({}, this, 13, QFont::DemiBold, Theme::text());
    column->addWidget(name_);
    detail_ = mutedLabel({}, this);
    detail_->setWordWrap(true);
    column->addWidget(detail_);
    error_ = label({}, this, 10, QFont::Normal, Theme::error());
    error_->setWordWrap(true);
    column->addWidget(error_);
    meter_ = levelMeter(this);
    column->addWidget(meter_);
    auto *faderRow = new QHBoxLayout();
    fader_ = gainSlider(this);
    db_ = dbLabel(this, 48);
    faderRow->addWidget(fader_);
    faderRow->addWidget(db_);
    column->addLayout(faderRow);
    auto *sendRow = new QHBoxLayout();
    sendRow->setSpacing(2);
    // One toggle per send, each stretched to an equal share of the row.
    for (SendViewModel *send : input_->sends()) {
        auto *toggle = new SendToggle(send, this);
        sends_.push_back(toggle);
        sendRow->addWidget(toggle, 1);
    }
    column->addLayout(sendRow);
    auto *buttons = new QHBoxLayout();
    buttons->setSpacing(2);
    mute_ = toggle("MUDO", 10, QFont::Normal, QMargins(0, 1, 0, 1), 20, this);
    buttons->addWidget(mute_, 1);
    auto plain = [this](const QString &text, const QString &help) {
        auto *button = new DVButton(text, this);
        dvButton(button, Theme::panel2(), Theme::border(), Theme::text(), QMargins(0, 1, 0, 1), 20);
        button->setFont(Theme::systemFont(10));
        button->setToolTip(help);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        return button;
    };
    patch_ = plain("Patch…", "Canais e volume por bus");
    buttons->addWidget(patch_, 1);
    // Only inputs that are not the program get a remove button.
    if (!input_->runtime()->isProgram()) {
        remove_ = plain("✕", "Remover entrada");
        buttons->addWidget(remove_, 1);
    }
    column->addLayout(buttons);

    connect(fader_, &QSlider::valueChanged, this, [this] { input_->setVolume(gainOf(fader_)); });
    connect(mute_, &QPushButton::clicked, this, [this] { input_->setMute(!input_->mute()); });
    // Only the patch callback is copied into the lambda, not the whole request set; an empty
    // callback makes the click do nothing.
    auto patch = requests.patch;
    connect(patch_, &QPushButton::clicked, this, [this, patch] {
        if (patch)
            patch(input_);
    });
    if (remove_) {
        // The owner is the input's QObject parent cast to the mixer view model; a parent of
        // another type, or one deleted later, leaves the QPointer null and the click does nothing.
        QPointer<AudioMixerViewModel> owner = dynamic_cast<AudioMixerViewModel *>(input_->parent());
        connect(remove_, &QPushButton::clicked, this, [this, owner] {
            if (owner)
                owner->removeInput(input_);
        });
    }
    // revisionChanged also triggers a full refresh, covering changes to name and detail.
    for (Signal<> *signal : {&input_->volumeChanged, &input_->muteChanged, &input_->revisionChanged})
        watch(this, *signal, [this] { refresh(); });
    watch(this, input_->peakChanged, [this] { meter_->setLevel(input_->peak()); });
    // The device's error is a plain value of the input, not an observed one: it is read on every tick.
    QPointer<InputStrip> self(this);
    QPointer<InputViewModel> shown(input_);
    errorTick_ = UiClock::shared().add(1, [self, shown] {
        if (self && shown)
            self->showError();
    });
    refresh();
}

InputStrip::~InputStrip() {
    if (errorTick_)
        UiClock::shared().remove(*errorTick_);
}

void InputStrip::showError() {
    const QString error = input_->runtime()->error() ? qs(*input_->runtime()->error()) : QString();
    // Returns early when text and visibility already match, so the per-tick call touches the label
    // only on a change.
    if (error == error_->text() && error_->isHidden() == error.isEmpty())
        return;
    error_->setText(error);
    error_->setVisible(!error.isEmpty());
}

void InputStrip::refresh() {
    // The strip has a fixed width: a long name is elided, and whole in the tool tip.
    const QMargins margins = layout()->contentsMargins();
    // The width is the strip's fixed width less the layout's side margins: 150 − 6 − 6 = 138 px.
    setElidedText(name_, qs(input_->name()), width() - margins.left() - margins.right());
    name_->setToolTip(plainToolTip(qs(input_->name())));
    detail_->setText(qs(input_->detail()));
    showError();
    meter_->setLevel(input_->peak());
    showGain(fader_, input_->volume());
    db_->setText(dbText(input_->volume()));
    mute_->setOn(input_->mute());
}

// ---- The tab -------------------------------------------------------------------------------------------------

int AudioTab::percentFor(double position) {
    // Rounds half away from zero: 47.5 gives 48, 47.3 gives 47.
    return int(std::lround(position));
}

AudioTab::AudioTab(AudioController &audio, AudioSelection selection, AudioSheetRequests requests, QWidget *parent)
    : QWidget(parent), audio_(audio), selection_(selection), requests_(std::move(requests)) {
    auto *wrap = new WrapLayout(12, 8, false, this);
    wrap->setContentsMargins(0, 0, 0, 0);

    column_ = new QWidget(this);
    column_->setFixedWidth(230);
    auto *column = new QVBoxLayout(column_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    auto *title = new PlainLabel("SAÍDA DO MASTER (PA / LED)", column_);
    sectionTitle(title);
    column->addWidget(title);

    auto *deviceRow = new QHBoxLayout();
    deviceRow->setSpacing(4);
    device_ = new QComboBox(column_);
    device_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    device_->setToolTip("Dispositivo onde o bus MASTER toca. O áudio dos clipes entra no mixer internamente (o "
                        "volume do sistema não afeta os buses nem os streams).");
    refresh_ = new DVButton("↻", column_);
    dvSmallButton(refresh_, 22);
    refresh_->setToolTip("Atualizar dispositivos");
    deviceRow->addWidget(device_, 1);
    deviceRow->addWidget(refresh_);
    column->addLayout(deviceRow);

    auto *levelRow = new QHBoxLayout();
    level_ = new QSlider(Qt::Horizontal, column_);
    level_->setRange(0, 1000); // tenths of a percent: the slider moves freely, the level is whole
    level_->setAttribute(Qt::WA_MacSmallSize);
    mute_ = new QCheckBox("Mudo", column_);
    levelRow->addWidget(level_, 1);
    levelRow->addWidget(mute_);
    column->addLayout(levelRow);

    tone_ = new DVButton("♪ Teste de PA (toque discreto)", column_);
    dvButton(tone_, Theme::panel2(), Theme::border(), Theme::text(), QMargins(8, 2, 8, 2), 26);
    // A shortcut hint, when the callback supplies one, is appended to the tooltip.
    tone_->setToolTip("Toque curto e baixo (880 Hz, 0,12 s) só na saída MASTER, depois do fader, para conferir se "
                      "o áudio chega ao PA sem ninguém perceber. Não entra na gravação nem no stream." +
                      (requests_.hint ? requests_.hint(ShortcutCommands::testTone) : QString()));
    column->addWidget(tone_, 0, Qt::AlignLeft);

    auto *inputsTitle = new PlainLabel("ENTRADAS DE ÁUDIO", column_);
    sectionTitle(inputsTitle);
    column->addSpacing(6);
    column->addWidget(inputsTitle);
    add_ = new DVButton("＋ Entrada", column_);
    dvButton(add_, Theme::panel2(), Theme::border(), Theme::text(), QMargins(10, 4, 10, 4), 26);
    add_->setToolTip("Placa de som, Dante Virtual Soundcard, loopback de outro dispositivo…");
    column->addWidget(add_, 0, Qt::AlignLeft);
    QLabel *note = mutedLabel("Cada entrada manda para M/A/B/C; em “Patch” escolha quais canais da entrada (ex.: "
                              "Dante 3/4) vão para cada bus. Cada stream usa o áudio de um bus. A entrada “Programa” "
                              "é o áudio dos clipes no ar.",
                              column_);
    note->setWordWrap(true);
    column->addWidget(note);
    wrap->addWidget(column_);

    // Unlike the bus and solo pickers, the master picker has no blank entry, so a pick always
    // names a device.
    connect(device_, &QComboBox::activated, this,
            [this](int index) { audio_.selectedAudioDevice.set(chosenDevice(device_, index)); });
    connect(refresh_, &QPushButton::clicked, this, [this] { audio_.refreshAudioDevices(); });
    // Slider tenths become a whole percent: a value of 473 sets the volume to 47.
    connect(level_, &QSlider::valueChanged, this, [this](int value) { audio_.volume.set(percentFor(value / 10.0)); });
    connect(mute_, &QCheckBox::clicked, this, [this](bool on) { audio_.mute.set(on); });
    connect(tone_, &QPushButton::clicked, this, &AudioTab::playTestTone);
    connect(add_, &QPushButton::clicked, this, [this] {
        if (requests_.addInput)
            requests_.addInput();
    });
    // These controller properties repaint only the master column.
    for (Signal<> *signal : {&audio_.selectedAudioDevice.changed, &audio_.volume.changed, &audio_.mute.changed})
        tokens_.push_back(signal->add([this] { refreshMaster(); }));
    // A new device list also rebuilds the strips, because each bus strip holds a copy of the old
    // list.
    tokens_.push_back(audio_.audioDevices.changed.add([this] {
        refreshMaster();
        rebuildStrips();
    }));
    // Without a mixer nothing is watched, and rebuildStrips builds only the selected and solo
    // strips.
    if (audio_.mixer())
        watch(this, audio_.mixer()->inputsChanged, [this] { rebuildStrips(); });
    refreshMaster();
    rebuildStrips();
}

AudioTab::~AudioTab() {
    for (auto &token : tokens_)
        token.cancel();
}

void AudioTab::playTestTone() {
    audio_.playTestTone();
}

void AudioTab::refreshMaster() {
    std::optional<std::string> stored = audio_.selectedAudioDevice();
    {
        QSignalBlocker quiet(device_);
        // The picker is refilled from scratch; a stored device that is not listed leaves findData
        // at -1 and shows nothing, unlike fillDevices, which keeps it as an extra entry.
        device_->clear();
        for (const std::string &name : audio_.audioDevices())
            device_->addItem(qs(name), qs(name));
        device_->setCurrentIndex(device_->findData(stored ? qs(*stored) : QString()));
    }
    // The slider keeps a position between two whole percents while it is at that level.
    if (percentFor(level_->value() / 10.0) != audio_.volume()) {
        // For example, with the slider at 473 and the volume at 47 the slider stays put; if the
        // volume becomes 50, the slider moves to 500.
        QSignalBlocker quiet(level_);
        level_->setValue(audio_.volume() * 10);
    }
    // The checkbox reports through `clicked`, which fires only on a user's click, so this
    // setChecked writes nothing back.
    mute_->setChecked(audio_.mute());
}

void AudioTab::rebuildStrips() {
    auto *wrap = static_cast<WrapLayout *>(layout());
    // Every widget but the master column is deleted, including the previous selected and solo
    // strips; iterating over a copy lets them be removed safely.
    for (QWidget *strip : items())
        if (strip != column_) {
            wrap->removeWidget(strip);
            delete strip;
        }
    buses_.clear();
    inputs_.clear();
    // Strips are added in a fixed order: selected, buses, solo, then inputs.
    selected_ = new SelectedStrip(audio_, selection_, this);
    wrap->addWidget(selected_);
    if (audio_.mixer()) {
        // The leading empty name stands for the blank entry, which each BusStrip drops before
        // filling its picker.
        std::vector<std::string> devices{""};
        devices.insert(devices.end(), audio_.audioDevices().begin(), audio_.audioDevices().end());
        for (BusViewModel *bus : audio_.mixer()->buses()) {
            buses_.push_back(new BusStrip(bus, devices, this));
            wrap->addWidget(buses_.back());
        }
    }
    solo_ = new SoloStrip(audio_, this);
    wrap->addWidget(solo_);
    if (audio_.mixer())
        for (InputViewModel *input : audio_.mixer()->inputs()) {
            inputs_.push_back(new InputStrip(input, requests_, this));
            wrap->addWidget(inputs_.back());
        }
}

std::vector<QWidget *> AudioTab::items() const {
    std::vector<QWidget *> out;
    // Takes the layout's widgets in order and skips items that are not widgets, such as spacers.
    for (int i = 0; i < layout()->count(); ++i)
        if (QWidget *widget = layout()->itemAt(i)->widget())
            out.push_back(widget);
    return out;
}

} // namespace dorv
