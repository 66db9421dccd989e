/*
 * Builds the editor of one stream destination and keeps it wired to the shared StreamSettings
 * object. The constructor lays out the fields, fill() shows the stored values with every relevant
 * signal blocked, and only then do the connections write each user edit straight into that object.
 * The object is held by shared_ptr, so edits land in the caller's working copy with no save step
 * here. Choosing a service may rewrite the URL through the URL field's own handler. The adapter
 * picker lists the current adapters plus, when the stored one is absent, a marked entry that keeps
 * it. Key visibility is read and written only through the two callbacks.
 */
#include "SarvondelStudio/encoding/views/StreamEditor.h"

#include "DorvCore/util/TextTrim.h"
#include "SarvondelStudio/encoding/StreamSlotViewModel.h"
#include "SarvondelStudio/foundation/QtText.h"
#include "SarvondelStudio/foundation/widgets/ComboField.h"
#include "SarvondelStudio/foundation/widgets/DVButton.h"
#include "SarvondelStudio/foundation/widgets/PlainLabel.h"
#include "SarvondelStudio/foundation/widgets/Theme.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include <charconv>

namespace dorv {

namespace {

// The bus picker's rows in this order: a picker index is an index into this array, and the literal
// 4 used in fill and in the bus handler is this array's length.
constexpr AudioBusId buses[] = {AudioBusId::master, AudioBusId::a, AudioBusId::b, AudioBusId::c};

// Every row label gets the same fixed 130-pixel width, so the fields of the rows built by the row
// lambda start in one column.
QLabel *columnLabel(const QString &text, QWidget *parent) {
    auto *label = new PlainLabel(text, parent);
    label->setFixedWidth(130);
    return label;
}

} // namespace

StreamEditor::StreamEditor(std::shared_ptr<StreamSettings> stream, std::vector<NetworkAdapterInfo> adapters,
                           std::function<bool()> showKey, std::function<void(bool)> setShowKey, QWidget *parent)
    : QWidget(parent), stream_(std::move(stream)), adapters_(std::move(adapters)), showKey_(std::move(showKey)),
      setShowKey_(std::move(setShowKey)) {
    // Without autoFillBackground the palette's Window colour would not be painted behind the
    // editor.
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Theme::panel());
    setPalette(palette);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(6);

    auto *first = new QHBoxLayout();
    first->setSpacing(8);
    enabled_ = new QCheckBox("Inclui no botão STREAM", this);
    enabled_->setToolTip("Desmarcado: só inicia individualmente pelo menu ▾");
    first->addWidget(enabled_);
    first->addSpacing(8);
    first->addWidget(new PlainLabel("Nome", this));
    name_ = new QLineEdit(this);
    name_->setFixedWidth(160);
    first->addWidget(name_);
    first->addSpacing(8);
    first->addWidget(new PlainLabel("Áudio", this));
    bus_ = new QComboBox(this);
    for (AudioBusId b : buses)
        bus_->addItem(qs(StreamSlotViewModel::busName(b)));
    bus_->setFixedWidth(110);
    bus_->setToolTip("Bus do mixer que vai com este stream (ex.: um idioma por bus)");
    first->addWidget(bus_);
    first->addStretch();
    column->addLayout(first);

    // Adds one labelled line to the column: the field takes all spare width (stretch 1), and an
    // optional extra widget sits at its right, as the eye button does for the key.
    auto row = [&](const QString &label, QWidget *field, QWidget *extra = nullptr) {
        auto *line = new QHBoxLayout();
        line->addWidget(columnLabel(label, this));
        line->addWidget(field, 1);
        if (extra)
            line->addWidget(extra);
        column->addLayout(line);
    };
    // Each preset is listed by name; onServiceChanged looks the chosen text up among the same
    // presets to find its URL.
    service_ = new QComboBox(this);
    for (const auto &preset : EncodingSettings::services)
        service_->addItem(qs(preset.name));
    row("Serviço", service_);
    url_ = new QLineEdit(this);
    url_->setFont(Theme::mono());
    row("Servidor (URL)", url_);
    key_ = new QLineEdit(this);
    key_->setFont(Theme::mono());
    eye_ = new DVToggleButton("👁", Theme::accent2(), Theme::accent(), QMargins(6, 2, 6, 2), 26, this);
    eye_->setToolTip("Mostrar/ocultar a chave");
    row("Chave (stream key)", key_, eye_);

    auto *rateRow = new QHBoxLayout();
    rateRow->setSpacing(6);
    rateRow->addWidget(new PlainLabel("Bitrate de vídeo", this));
    // Suggested rates in kbps; the stored value is always parsed from the text of the field's line
    // edit by bitrateFrom.
    bitrate_ = new ComboField({"2500", "3500", "4500", "6000", "8000", "9000", "12000"}, this);
    bitrate_->setFixedWidth(150);
    rateRow->addWidget(bitrate_);
    auto *kbps = new PlainLabel("kbps", this);
    muted(kbps);
    rateRow->addWidget(kbps);
    rateRow->addStretch();
    column->addLayout(rateRow);

    adapter_ = new QComboBox(this);
    adapter_->setToolTip("Por qual placa de rede este stream sai. Com uma internet em cada placa, mande cada stream "
                         "por uma: se um link cair, o outro stream continua. “Automática” deixa o sistema escolher.");
    row("Placa de rede", adapter_);

    auto *note =
        new PlainLabel("As chaves ficam salvas no projeto. YouTube: 4500–9000 kbps em 1080p30; Twitch até 6000 "
                       "kbps. Cada stream é um ffmpeg próprio: 3 streams = 3 codificações (a codificação por "
                       "hardware, quando houver, alivia a CPU).",
                       this);
    note->setWordWrap(true);
    muted(note);
    column->addWidget(note);

    // Filling happens before any connection below exists, and fill also blocks signals, so showing
    // the editor writes nothing into the stream.
    fill();

    // Each edit goes into the working copy, cleaned; the field keeps what was typed.
    connect(enabled_, &QCheckBox::toggled, this, [this](bool on) { stream_->enabled = on; });
    // textEdited fires only for typing, not for setText, so only a user edit reaches the stored
    // name.
    connect(name_, &QLineEdit::textEdited, this, [this](const QString &t) {
        stream_->name = std::string(TextTrim::ascii((t).toStdString(), TextTrim::asciiBlanks));
    });
    // The 0..3 check skips -1, which a combo reports when it has no current item.
    connect(bus_, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (i >= 0 && i < 4)
            stream_->audioBus = buses[i];
    });
    // service_now_ holds the text from before this change, so onServiceChanged can tell a real
    // switch from the same text arriving again.
    connect(service_, &QComboBox::currentTextChanged, this, [this](const QString &now) {
        QString previous = service_now_;
        service_now_ = now;
        onServiceChanged(previous, now);
    });
    // textChanged rather than textEdited, because the preset URL set by onServiceChanged through
    // setText must also be stored; fill blocks this signal, so filling still writes nothing.
    connect(url_, &QLineEdit::textChanged, this, [this](const QString &t) {
        stream_->url = std::string(TextTrim::ascii((t).toStdString(), TextTrim::asciiBlanks));
    });
    connect(key_, &QLineEdit::textEdited, this, [this](const QString &t) {
        stream_->key = std::string(TextTrim::ascii((t).toStdString(), TextTrim::asciiBlanks));
    });
    // Flips the visibility held by the callbacks and mirrors it on the button and the key field; a
    // later fill reads it back through showKey.
    connect(eye_, &QPushButton::clicked, this, [this] {
        bool on = !showKey_();
        setShowKey_(on);
        eye_->setOn(on);
        key_->setEchoMode(on ? QLineEdit::Normal : QLineEdit::Password);
    });
    // Any text, even empty or invalid, stores a number, since bitrateFrom falls back to 4500 and
    // clamps.
    connect(bitrate_->field(), &QLineEdit::textEdited, this,
            [this](const QString &t) { stream_->bitrateKbps = bitrateFrom(t); });
    // Reaches the stream only for choices made after fill, because fill blocks the picker while it
    // rebuilds the list.
    connect(adapter_, &QComboBox::currentIndexChanged, this, [this] { onAdapterChanged(); });
}

void StreamEditor::fill() {
    // Shown as stored: filling is no edit, so opening the sheet never rewrites the destination.
    QSignalBlocker b1(enabled_), b2(name_), b3(bus_), b4(service_), b5(url_), b6(key_), b7(adapter_);
    enabled_->setChecked(stream_->enabled);
    name_->setText(qs(stream_->name));
    // When the stored bus is none of the four, no index is set and the picker keeps its current
    // row.
    for (int i = 0; i < 4; ++i)
        if (buses[i] == stream_->audioBus)
            bus_->setCurrentIndex(i);
    // Set directly while the service picker is blocked, so the first user change sees the stored
    // service as its previous value.
    service_now_ = qs(EncodingSettings::serviceOf(*stream_));
    service_->setCurrentText(service_now_);
    url_->setText(qs(stream_->url));
    key_->setText(qs(stream_->key));
    // Visibility comes from the shared callbacks, not from this stream, so every stream opens with
    // the key shown or hidden alike.
    bool show = showKey_();
    eye_->setOn(show);
    key_->setEchoMode(show ? QLineEdit::Normal : QLineEdit::Password);
    // setText does not emit textEdited, so the stored bitrate is not reparsed here even though
    // this field is not blocked.
    bitrate_->field()->setText(QString::number(stream_->bitrateKbps));
    // Rebuilt on each fill: first the automatic entry with empty data, then each current adapter
    // keyed by its id, then the stored adapter when it is gone.
    adapter_->clear();
    adapter_->addItem("Automática (o sistema escolhe)", QString());
    for (const auto &a : adapters_)
        adapter_->addItem(qs(a.label()), qs(a.id));
    if (auto missing = missingAdapter())
        adapter_->addItem(qs(missing->second + " · desconectada"), qs(missing->first));
    // An unset choice or an id that is not found falls back to the automatic entry at index 0.
    int index = adapter_->findData(qs(stream_->networkAdapter.value_or("")));
    adapter_->setCurrentIndex(index < 0 ? 0 : index);
}

// Nothing when no adapter is stored (unset or empty id) or when the stored id is among the current
// adapters.
std::optional<std::pair<std::string, std::string>> StreamEditor::missingAdapter() const {
    if (!stream_->networkAdapter || stream_->networkAdapter->empty())
        return std::nullopt;
    for (const auto &a : adapters_)
        if (a.id == *stream_->networkAdapter)
            return std::nullopt;
    // The remembered name is cleaned; when it is missing or cleans to empty, "Placa escolhida" is
    // shown. E.g. a stored id "eth9" that is absent and has no name gives (eth9, Placa escolhida),
    // listed as "Placa escolhida · desconectada".
    std::string name =
        stream_->networkAdapterName
            ? std::string(TextTrim::ascii((qs(*stream_->networkAdapterName)).toStdString(), TextTrim::asciiBlanks))
            : "";
    return std::make_pair(*stream_->networkAdapter, name.empty() ? std::string("Placa escolhida") : name);
}

// Cleans the text, drops one leading '+', requires the rest to be a whole decimal integer and
// clamps it to 500..50000; empty or unparsable text gives 4500. E.g. " +6000 " gives 6000, "12k"
// gives 4500, "100" gives 500, "-5" gives 500 and "99999" gives 50000.
std::int64_t StreamEditor::bitrateFrom(const QString &text) {
    std::string t = std::string(TextTrim::ascii((text).toStdString(), TextTrim::asciiBlanks));
    if (t.empty())
        return 4500;
    std::string_view v = t;
    if (v.front() == '+')
        v.remove_prefix(1);
    std::int64_t n = 0;
    auto r = std::from_chars(v.data(), v.data() + v.size(), n);
    // r.ptr must reach the end, so trailing text such as "6000kbps" is refused rather than read as
    // 6000; a number too large for int64 fails here too and gives 4500, not 50000.
    if (r.ec != std::errc() || r.ptr != v.data() + v.size() || v.empty())
        return 4500;
    return std::clamp<std::int64_t>(n, 500, 50000);
}

// Stores the chosen service text on every call. Only on a real switch does it fill in the preset's
// URL, and only when that preset has a URL that differs from the field; a preset with an empty
// URL, or text matching no preset, leaves the typed URL alone.
void StreamEditor::onServiceChanged(const QString &previous, const QString &now) {
    stream_->service = now.toStdString();
    if (previous == now)
        return;
    for (const auto &preset : EncodingSettings::services)
        if (qs(preset.name) == now) {
            if (!preset.url.empty() && qs(preset.url) != url_->text())
                url_->setText(qs(preset.url)); // its handler stores it
            return;
        }
}

// The entry's data is the adapter id; empty data marks the automatic entry, which clears both the
// id and the name.
void StreamEditor::onAdapterChanged() {
    std::string id = adapter_->currentData().toString().toStdString();
    if (id.empty()) {
        stream_->networkAdapter.reset();
        stream_->networkAdapterName.reset();
        return;
    }
    // A current adapter stores its id and its name; missingAdapter shows that name if the adapter
    // later disappears.
    for (const auto &a : adapters_)
        if (a.id == id) {
            stream_->networkAdapter = a.id;
            stream_->networkAdapterName = a.name;
            return;
        }
    // The entry of a disconnected adapter: the stored choice stays.
}

} // namespace dorv
