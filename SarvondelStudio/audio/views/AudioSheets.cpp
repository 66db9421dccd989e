/*
 * Builds the mixer's two input sheets out of view-model calls. SendRow mirrors one SendViewModel:
 * its controls write straight to the model, and the model's change signals call refresh, which
 * repaints the controls without writing back, because the pickers react only to the user's
 * `activated` and the slider is set through showGain, which blocks its signals. AudioPatchView
 * stacks one SendRow per send of an InputViewModel under a name field and commits the name only on
 * Return inside that field or on close. AddAudioInputView lists capture or loopback devices from
 * AudioDeviceCatalog, lists them again on each show and on ↻, and passes a chosen device, or
 * nullopt on cancel, to onResult_.
 */
#include "SarvondelStudio/audio/views/AudioSheets.h"

#include "DorvCore/model/AudioMixMath.h"
#include "DorvCore/model/ModelEnums.h"
#include "SarvondelStudio/audio/AudioDeviceCatalog.h"
#include "SarvondelStudio/audio/AudioMixerViewModel.h"
#include "SarvondelStudio/audio/MixerInput.h"
#include "SarvondelStudio/audio/views/AudioTab.h"
#include "SarvondelStudio/foundation/QtText.h"
#include "SarvondelStudio/foundation/Watch.h"
#include "SarvondelStudio/foundation/widgets/DVButton.h"
#include "SarvondelStudio/foundation/widgets/PlainLabel.h"
#include "SarvondelStudio/foundation/widgets/Theme.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QShortcut>
#include <QSlider>
#include <QVBoxLayout>

namespace dorv {

namespace {

// A PlainLabel styled by muted at size 11; it serves the dB readout, the state line and the note.
QLabel *mutedText(const QString &text, QWidget *parent) {
    auto *out = new PlainLabel(text, parent);
    muted(out, 11);
    return out;
}

// Each item carries its ChannelOption index as data, and the current item is found by that data,
// not by position; a `current` that is not among the options makes findData return -1, so the box
// shows nothing.
void fillChannels(QComboBox *box, const std::vector<ChannelOption> &options, int current) {
    // Keeps clear, addItem and setCurrentIndex from emitting while the model is being mirrored.
    QSignalBlocker quiet(box);
    box->clear();
    for (const ChannelOption &option : options)
        box->addItem(qs(option.label), option.index);
    box->setCurrentIndex(box->findData(current));
}

} // namespace

// ---- One bus of the patch ----------------------------------------------------------------------------------

SendRow::SendRow(SendViewModel *send, QWidget *parent) : QWidget(parent), send_(send) {
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    toggle_ = new DVToggleButton(qs(busName(send->bus())), Theme::accent2(), Theme::accent(), QMargins(10, 4, 10, 4),
                                 26, this);
    toggle_->setFont(Theme::systemFont(13, QFont::Bold));
    toggle_->setFixedWidth(70 + 20);
    row->addWidget(toggle_);
    left_ = new QComboBox(this);
    left_->setFixedWidth(160);
    left_->setToolTip("Canal da entrada que alimenta o lado esquerdo do bus");
    right_ = new QComboBox(this);
    right_->setFixedWidth(160);
    right_->setToolTip("Canal da entrada que alimenta o lado direito do bus");
    row->addWidget(left_);
    row->addWidget(right_);
    volume_ = gainSlider(this);
    row->addWidget(volume_, 1);
    db_ = mutedText({}, this);
    db_->setFixedWidth(60);
    db_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(db_);

    // Flips the model's own value rather than reading the button, so the button's look only
    // changes when enabledChanged comes back through refresh.
    connect(toggle_, &QPushButton::clicked, this, [this] { send_->setEnabled(!send_->enabled()); });
    // The item data holds the channel index, so the list order does not matter; `activated` fires
    // only on a user's pick, never on refresh's refill.
    connect(left_, &QComboBox::activated, this, [this](int index) { send_->setLeft(left_->itemData(index).toInt()); });
    connect(right_, &QComboBox::activated, this,
            [this](int index) { send_->setRight(right_->itemData(index).toInt()); });
    // The slider holds thousandths of gain: a value of 750 sends 0.75.
    connect(volume_, &QSlider::valueChanged, this, [this] { send_->setVolume(gainOf(volume_)); });
    // Any of the four model signals repaints the whole row, so a change made elsewhere, such as a
    // send toggled on an input strip, shows here too.
    for (Signal<> *signal : {&send_->enabledChanged, &send_->volumeChanged, &send_->leftChanged, &send_->rightChanged})
        watch(this, *signal, [this] { refresh(); });
    refresh();
}

void SendRow::refresh() {
    toggle_->setOn(send_->enabled());
    fillChannels(left_, send_->channelOptions(), send_->left());
    // The right picker draws from rightOptions, a list separate from the left's; both are refilled
    // on every refresh so they follow the model.
    fillChannels(right_, send_->rightOptions(), send_->right());
    showGain(volume_, send_->volume());
    db_->setText(QString::fromStdString(AudioMixMath::toDb(send_->volume())));
}

// ---- Patch sheet -------------------------------------------------------------------------------------------

AudioPatchView::AudioPatchView(InputViewModel *input, std::function<void()> onClose, QWidget *parent)
    : DialogFrame(660, std::nullopt, QString("Patch de canais"), nullptr, parent), input_(input),
      onClose_(std::move(onClose)) {
    auto *content = new QWidget(this);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto *header = new QHBoxLayout();
    header->setSpacing(8);
    header->addWidget(new PlainLabel("Nome", content));
    name_ = new QLineEdit(content);
    name_->setFixedWidth(260);
    name_->setText(QString::fromStdString(input->name()));
    header->addWidget(name_);
    QString state = QString::fromStdString(input->detail());
    // The state line is the input's detail, followed by the runtime's error after a middle dot
    // when there is one.
    if (auto error = input->runtime()->error())
        state += " · " + QString::fromStdString(*error);
    state_ = mutedText(state, content);
    state_->setWordWrap(true);
    // Caps the label at two lines plus 2 px, so a long error wraps without growing the header.
    state_->setMaximumHeight(2 * state_->fontMetrics().lineSpacing() + 2);
    header->addWidget(state_, 1);
    column->addLayout(header);

    auto *title = new PlainLabel("PARA CADA BUS: LIGADO · CANAL ESQUERDO · CANAL DIREITO · VOLUME", content);
    sectionTitle(title);
    column->addSpacing(8);
    column->addWidget(title);
    // One SendRow per send, in the order sends() returns; rows_ keeps them for the accessors.
    for (SendViewModel *send : input->sends()) {
        rows_.push_back(new SendRow(send, content));
        column->addWidget(rows_.back());
    }
    QLabel *note = mutedText("Exemplo multi-idioma com Dante: a mesma entrada (DVS) manda canais 1/2 para o BUS A "
                             "(português), 3/4 para o BUS B (inglês) e 5/6 para o BUS C (espanhol); cada stream "
                             "escolhe um bus em ⚙ Gravação e streaming.",
                             content);
    note->setWordWrap(true);
    column->addSpacing(6);
    column->addWidget(note);

    auto *closeRow = new QHBoxLayout();
    closeRow->addStretch(1);
    close_ = new DVButton("Fechar", content);
    dvButton(close_, Theme::panel2(), Theme::border(), Theme::text(), QMargins(10, 4, 10, 4), 26);
    close_->setMinimumWidth(100);
    closeRow->addWidget(close_);
    column->addSpacing(8);
    column->addLayout(closeRow);
    layout()->addWidget(content);

    connect(close_, &QPushButton::clicked, this, &AudioPatchView::close);
    // Return confirms the name in its field; elsewhere it is "Fechar".
    for (auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        // WidgetWithChildrenShortcut makes the key act only while focus is inside this sheet; both
        // the main Return and the keypad Enter are bound.
        auto *shortcut = new QShortcut(QKeySequence(key), this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] {
            if (name_->hasFocus()) {
                // input_ is a QPointer, so if the input has been deleted meanwhile it reads null
                // and the rename is skipped.
                if (input_)
                    input_->rename(name_->text().toStdString());
            } else {
                close();
            }
        });
    }
}

// Commits the field's text on every close, even when unchanged; the sheet hides nothing itself and
// leaves dismissal to onClose_.
void AudioPatchView::close() {
    if (input_)
        input_->rename(name_->text().toStdString());
    if (onClose_)
        onClose_();
}

// ---- Add-input dialog ----------------------------------------------------------------------------------------

AddAudioInputView::AddAudioInputView(std::shared_ptr<AudioBackend> backend,
                                     std::function<void(std::optional<AudioEndpointInfo>)> onResult, QWidget *parent)
    : DialogFrame(560, 496, QString("Adicionar entrada de áudio"), nullptr, parent), backend_(std::move(backend)),
      onResult_(std::move(onResult)) {
    auto *content = new QWidget(this);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto *source = new QHBoxLayout();
    source->setSpacing(4);
    // The capture and loopback buttons act as a two-way choice, kept in step by setLoopback.
    capture_ = new DVToggleButton("Dispositivos de captura", Theme::accent2(), Theme::accent(), QMargins(10, 4, 10, 4),
                                  26, content);
    loop_ = new DVToggleButton("Loopback de saídas", Theme::accent2(), Theme::accent(), QMargins(10, 4, 10, 4), 26,
                               content);
    refresh_ = new DVButton("↻", content);
    dvSmallButton(refresh_, 24);
    refresh_->setToolTip("Atualizar");
    source->addWidget(capture_);
    source->addWidget(loop_);
    source->addStretch(1);
    source->addWidget(refresh_);
    column->addLayout(source);

    listView_ = new QListWidget(content);
    listView_->setSelectionMode(QAbstractItemView::SingleSelection);
    listView_->setAlternatingRowColors(false);
    column->addWidget(listView_, 1);
    QLabel *help = mutedText("O Dante Virtual Soundcard aparece como um dispositivo multicanal (ex.: 64 canais): "
                             "escolha os canais de cada bus em “Patch”. Loopback captura o que toca em um dispositivo "
                             "de saída (pela fonte “monitor” que o PulseAudio oferece para cada saída).",
                             content);
    help->setWordWrap(true);
    column->addWidget(help);
    // Cancel reports nullopt; "Adicionar" goes through ok(), which reports only when a row is
    // selected.
    buttons_ = new DialogButtons(
        QString(), "Cancelar", "Adicionar", 120, [this] { onResult_(std::nullopt); }, [this] { ok(); }, content);
    column->addWidget(buttons_);
    setFillingContent(content);

    connect(capture_, &QPushButton::clicked, this, [this] { setLoopback(false); });
    connect(loop_, &QPushButton::clicked, this, [this] { setLoopback(true); });
    connect(refresh_, &QPushButton::clicked, this, &AddAudioInputView::refresh);
    // A double-click reports the device at once, under the same selection rule as ok().
    connect(listView_, &QListWidget::itemDoubleClicked, this, [this] {
        if (auto device = selected())
            onResult_(device);
    });
    // Only the button's look is set here; the list is filled by showEvent, so the backend is
    // queried only once the sheet is shown.
    capture_->setOn(true);
}

// Exactly one of the two buttons ends up on; clicking the one already on still lists the devices
// again.
void AddAudioInputView::setLoopback(bool loopback) {
    loopback_ = loopback;
    capture_->setOn(!loopback_);
    loop_->setOn(loopback_);
    refresh();
}

void AddAudioInputView::refresh() {
    // Without a backend the list is empty; the second argument is true when capture devices are
    // wanted, false for loopback.
    list_ = backend_ ? AudioDeviceCatalog::list(*backend_, !loopback_) : std::vector<AudioEndpointInfo>();
    listView_->clear();
    // Row i of the widget always matches list_[i]; each row reads as the device name followed by
    // its channel count.
    for (const AudioEndpointInfo &device : list_)
        listView_->addItem(QString::fromStdString(device.name) + " · " + QString::number(device.channels) + " ch");
    // Selects the first device, or no row when the list is empty.
    listView_->setCurrentRow(list_.empty() ? -1 : 0);
}

std::optional<AudioEndpointInfo> AddAudioInputView::selected() const {
    // A current row can remain after the user clears the selection, so both the row's range and
    // its selected state are checked before reporting.
    const int row = listView_->currentRow();
    if (row < 0 || row >= int(list_.size()) || !listView_->currentItem() || !listView_->currentItem()->isSelected())
        return std::nullopt;
    return list_[std::size_t(row)];
}

void AddAudioInputView::ok() {
    if (auto device = selected())
        onResult_(device);
}

// Lists again on every show, so devices that appeared while the sheet was hidden are offered.
void AddAudioInputView::showEvent(QShowEvent *event) {
    DialogFrame::showEvent(event);
    refresh();
}

} // namespace dorv
