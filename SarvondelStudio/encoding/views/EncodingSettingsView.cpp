/*
 * Edits the encoding settings in a sheet: program capture, MP4 recording and one tab per stream
 * destination. The constructor builds the widgets and then calls load(), which normalizes the
 * shared settings, fills the combos and copies every stream into streams_. Choosing a tab rebuilds
 * a StreamEditor over that copy. save() writes all fields and the copied streams back into the
 * shared settings before calling onDone_(true). cancel() calls onDone_(false) without writing the
 * fields back, and done_ lets only the first of the two report.
 */
#include "SarvondelStudio/encoding/views/EncodingSettingsView.h"

#include "DorvCore/util/TextTrim.h"
#include "SarvondelStudio/encoding/FfmpegSession.h"
#include "SarvondelStudio/encoding/StreamSlotViewModel.h"
#include "SarvondelStudio/encoding/views/StreamEditor.h"
#include "SarvondelStudio/foundation/AppPaths.h"
#include "SarvondelStudio/foundation/NetworkAdapters.h"
#include "SarvondelStudio/foundation/QtText.h"
#include "SarvondelStudio/foundation/widgets/ComboField.h"
#include "SarvondelStudio/foundation/widgets/DVButton.h"
#include "SarvondelStudio/foundation/widgets/DialogFrame.h"
#include "SarvondelStudio/foundation/widgets/Dialogs.h"
#include "SarvondelStudio/foundation/widgets/PlainLabel.h"
#include "SarvondelStudio/foundation/widgets/Theme.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include <charconv>

namespace dorv {

namespace {

// Row i of the recording bus combo is buses[i]; load() and save() walk these four by index, so
// order and count must match.
constexpr AudioBusId buses[] = {AudioBusId::master, AudioBusId::a, AudioBusId::b, AudioBusId::c};
// The only rates offered; load() falls back to 30 fps and 160 kbps for a stored value outside
// them.
constexpr int frameRates[] = {25, 30, 50, 60};
constexpr int audioRates[] = {96, 128, 160, 192, 256, 320};

QLabel *title(const QString &text, QWidget *parent) {
    auto *label = new PlainLabel(text, parent);
    sectionTitle(label);
    return label;
}

} // namespace

EncodingSettingsView::EncodingSettingsView(std::shared_ptr<EncodingSettings> settings, std::int64_t canvasWidth,
                                           std::int64_t canvasHeight, std::function<void(bool)> onDone, QWidget *parent)
    : QWidget(parent), settings_(std::move(settings)), canvasWidth_(canvasWidth), canvasHeight_(canvasHeight),
      onDone_(std::move(onDone)) {
    // An empty result from the picker leaves the folder field unchanged.
    chooseFolder = [](const std::string &initial) {
        return Dialogs::chooseFolder("Pasta das gravações", QString::fromStdString(initial));
    };
    auto *content = new QWidget();
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(title("CAPTURA DO PROGRAMA", content));
    auto *note =
        new PlainLabel("A gravação e o streaming usam a imagem do programa gerada internamente (não precisam do "
                       "monitor do LED) e o áudio de um bus do mixer.",
                       content);
    note->setWordWrap(true);
    muted(note);
    column->addWidget(note);

    auto *grid = new QGridLayout();
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(6);
    encoder_ = new QComboBox(content);
    resolution_ = new QComboBox(content);
    fps_ = new QComboBox(content);
    for (int f : frameRates)
        fps_->addItem(QString::number(f));
    grid->addWidget(new PlainLabel("Codificador", content), 0, 0);
    grid->addWidget(encoder_, 0, 1);
    grid->addWidget(new PlainLabel("Resolução", content), 0, 2);
    grid->addWidget(resolution_, 0, 3);
    grid->addWidget(new PlainLabel("FPS", content), 1, 0);
    grid->addWidget(fps_, 1, 1);
    column->addLayout(grid);

    auto *audioRow = new QHBoxLayout();
    audioRow->setSpacing(8);
    captureAudio_ = new QCheckBox("Capturar áudio do programa", content);
    audioRow->addWidget(captureAudio_);
    audioRow->addSpacing(12);
    audioRow->addWidget(new PlainLabel("Áudio", content));
    audioBitrate_ = new QComboBox(content);
    for (int a : audioRates)
        audioBitrate_->addItem(QString::number(a));
    audioBitrate_->setFixedWidth(90);
    audioRow->addWidget(audioBitrate_);
    auto *kbps = new PlainLabel("kbps", content);
    muted(kbps);
    audioRow->addWidget(kbps);
    audioRow->addStretch();
    column->addLayout(audioRow);

    column->addSpacing(10);
    column->addWidget(title("GRAVAÇÃO (MP4)", content));
    auto *folderRow = new QHBoxLayout();
    folderRow->setSpacing(6);
    folder_ = new QLineEdit(content);
    folderRow->addWidget(folder_, 1);
    auto *pick = new QPushButton("Pasta…", content);
    connect(pick, &QPushButton::clicked, this, [this] {
        if (auto chosen = chooseFolder(folder_->text().toStdString()))
            folder_->setText(QString::fromStdString(*chosen));
    });
    folderRow->addWidget(pick);
    column->addLayout(folderRow);

    auto *qualityRow = new QHBoxLayout();
    qualityRow->setSpacing(6);
    qualityRow->addWidget(new PlainLabel("Qualidade (bitrate de vídeo)", content));
    recordBitrate_ = new ComboField({"6000", "8000", "12000", "16000", "25000", "40000"}, content);
    recordBitrate_->setFixedWidth(150);
    qualityRow->addWidget(recordBitrate_);
    auto *kbps2 = new PlainLabel("kbps", content);
    muted(kbps2);
    qualityRow->addWidget(kbps2);
    qualityRow->addSpacing(12);
    qualityRow->addWidget(new PlainLabel("Áudio", content));
    recordBus_ = new QComboBox(content);
    for (AudioBusId b : buses)
        recordBus_->addItem(qs(StreamSlotViewModel::busName(b)));
    recordBus_->setFixedWidth(110);
    recordBus_->setToolTip("Bus do mixer gravado junto com o vídeo");
    qualityRow->addWidget(recordBus_);
    qualityRow->addStretch();
    column->addLayout(qualityRow);

    column->addSpacing(10);
    column->addWidget(title("STREAMING (RTMP) · ATÉ 3 DESTINOS SIMULTÂNEOS", content));
    tabRow_ = new QWidget(content);
    auto *tabs = new QHBoxLayout(tabRow_);
    tabs->setContentsMargins(0, 0, 0, 0);
    tabs->setSpacing(4);
    // The stretch goes in first and rebuildTabs() inserts each tab at its own index ahead of it,
    // so the tabs stay packed to the left.
    tabs->addStretch();
    column->addWidget(tabRow_);
    editorHolder_ = new QVBoxLayout();
    column->addLayout(editorHolder_);

    column->addSpacing(12);
    auto *footer = new QHBoxLayout();
    // Looked up once when the sheet is built; the label is not updated while the sheet is open.
    auto found = FfmpegLocator::find();
    ffmpegLabel_ =
        new PlainLabel("ffmpeg: " + (found ? QString::fromStdString(*found) : QString("não encontrado")), content);
    muted(ffmpegLabel_);
    footer->addWidget(ffmpegLabel_, 1);
    auto *cancelButton = new QPushButton("Cancelar", content);
    cancelButton->setMinimumWidth(90);
    connect(cancelButton, &QPushButton::clicked, this, [this] { cancel(); });
    footer->addWidget(cancelButton);
    auto *saveButton = new QPushButton("Salvar", content);
    saveButton->setMinimumWidth(90);
    saveButton->setMinimumHeight(30);
    saveButton->setFont(Theme::systemFont(13, QFont::DemiBold));
    connect(saveButton, &QPushButton::clicked, this, [this] { save(); });
    footer->addWidget(saveButton);
    column->addLayout(footer);
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, [this] { cancel(); });

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new DialogFrame(660, std::nullopt, QString("Gravação e streaming"), content, this));
    load();
}

std::vector<EncodingSettingsView::Resolution> EncodingSettingsView::resolutions() const {
    // The first entry stands for the program canvas and holds 0 x 0, which save() writes as the
    // width and height.
    std::vector<Resolution> list{{EncodingSettings::programSizeLabel(canvasWidth_, canvasHeight_), 0, 0},
                                 {"1920 x 1080", 1920, 1080},
                                 {"1280 x 720", 1280, 720},
                                 {"3840 x 2160", 3840, 2160}};
    std::int64_t w = settings_->width, h = settings_->height;
    // A stored size missing from the list is added as its own entry so a save keeps it: 2560 x
    // 1440 becomes a fifth choice. A size with a side of zero or less is not added.
    if (w > 0 && h > 0 &&
        std::none_of(list.begin(), list.end(), [&](const Resolution &r) { return r.width == w && r.height == h; }))
        list.push_back({std::to_string(w) + " x " + std::to_string(h), w, h});
    return list;
}

std::vector<std::pair<std::string, VideoEncoder>> EncodingSettingsView::encoderChoices() const {
    std::vector<std::pair<std::string, VideoEncoder>> list{{"Automático (hardware se houver)", VideoEncoder::auto_},
                                                           {"x264 (CPU)", VideoEncoder::x264}};
    // Only these three stored encoders add a third entry. Any other value matches no choice, the
    // combo stays on its first entry, and a save writes the automatic choice.
    const char *name = settings_->encoder == VideoEncoder::nvenc ? "NVENC"
                       : settings_->encoder == VideoEncoder::amf ? "AMF"
                       : settings_->encoder == VideoEncoder::qsv ? "QSV"
                                                                 : nullptr;
    // A project made on Windows keeps its encoder until the operator picks another one.
    if (name)
        list.push_back({std::string("Hardware do Windows (") + name + ") · aqui usa VA-API", settings_->encoder});
    return list;
}

std::int64_t EncodingSettingsView::recordBitrateFrom(const QString &text) {
    std::string t = std::string(TextTrim::ascii(text.toStdString(), TextTrim::asciiBlanks));
    if (t.empty())
        return 12000;
    std::string_view v = t;
    // from_chars does not accept a leading '+', so one is dropped here; a lone "+" leaves an empty
    // view, which is rejected below.
    if (v.front() == '+')
        v.remove_prefix(1);
    std::int64_t n = 0;
    auto r = std::from_chars(v.data(), v.data() + v.size(), n);
    // Blank input, text that does not parse, trailing text and out-of-range digits all give 12000.
    // A parsed value is then clamped, so "500" gives 1000, "-5" gives 1000 and "12k" gives 12000.
    if (v.empty() || r.ec != std::errc() || r.ptr != v.data() + v.size())
        return 12000;
    return std::clamp<std::int64_t>(n, 1000, 100000);
}

void EncodingSettingsView::load() {
    // normalize() changes the shared settings themselves, even if the sheet is then cancelled.
    settings_->normalize();
    encoder_->clear();
    auto choices = encoderChoices();
    for (const auto &c : choices)
        encoder_->addItem(qs(c.first));
    for (std::size_t i = 0; i < choices.size(); ++i)
        if (choices[i].second == settings_->encoder)
            encoder_->setCurrentIndex(int(i));
    resolution_->clear();
    auto list = resolutions();
    // Index 1 (1920 x 1080) is kept only when nothing matches. resolutions() leaves that possible
    // just for a size with one side of zero or less, because 0 x 0 matches the canvas entry.
    int selected = 1;
    for (const auto &entry : list)
        resolution_->addItem(qs(entry.label));
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].width == settings_->width && list[i].height == settings_->height) {
            selected = int(i);
            break;
        }
    resolution_->setCurrentIndex(selected);
    int fps = std::find(std::begin(frameRates), std::end(frameRates), settings_->fps) != std::end(frameRates)
                  ? int(settings_->fps)
                  : 30;
    fps_->setCurrentText(QString::number(fps));
    captureAudio_->setChecked(settings_->captureAudio);
    int audio =
        std::find(std::begin(audioRates), std::end(audioRates), settings_->audioBitrateKbps) != std::end(audioRates)
            ? int(settings_->audioBitrateKbps)
            : 160;
    audioBitrate_->setCurrentText(QString::number(audio));
    // A blank stored folder shows the default record folder, so saving without touching the field
    // stores that default.
    folder_->setText(TextTrim::ascii(settings_->recordFolder, TextTrim::asciiBlanks).empty()
                         ? QString::fromStdString(AppPaths::defaultRecordFolder())
                         : QString::fromStdString(settings_->recordFolder));
    recordBitrate_->field()->setText(QString::number(settings_->recordBitrateKbps));
    // If no bus matches, the combo keeps its current row, which right after construction is the
    // first row, master.
    for (int i = 0; i < 4; ++i)
        if (buses[i] == settings_->recordAudioBus)
            recordBus_->setCurrentIndex(i);
    streams_.clear();
    // copy() gives each stream its own object, so the editors change only these copies and
    // settings_->streams changes only in save().
    for (const auto &s : settings_->streams)
        streams_.push_back(std::make_shared<StreamSettings>(s.copy()));
    rebuildTabs();
    selectTab(current_);
}

void EncodingSettingsView::rebuildTabs() {
    auto *row = static_cast<QHBoxLayout *>(tabRow_->layout());
    for (auto *tab : tabs_)
        delete tab;
    tabs_.clear();
    for (std::size_t i = 0; i < streams_.size(); ++i) {
        auto *tab =
            new DVToggleButton(QString(), Theme::accent2(), Theme::accent(), QMargins(10, 4, 10, 4), 26, tabRow_);
        tab->setMinimumWidth(90);
        // The captured index matches streams_ only while its length stays the same; a different
        // length needs another rebuildTabs().
        connect(tab, &QPushButton::clicked, this, [this, i] { selectTab(int(i)); });
        row->insertWidget(int(i), tab);
        tabs_.push_back(tab);
    }
}

void EncodingSettingsView::selectTab(int index) {
    current_ = index;
    for (std::size_t i = 0; i < tabs_.size(); ++i) {
        const auto &s = *streams_[i];
        // Tab names and the ✓ for configured streams are refreshed only here, so an edit shows on
        // its tab at the next tab change.
        tabs_[i]->setText(qs(s.name) + (s.isConfigured() ? " ✓" : ""));
        tabs_[i]->setOn(int(i) == current_);
    }
    if (editor_) {
        editorHolder_->removeWidget(editor_);
        editor_->deleteLater();
        editor_ = nullptr;
    }
    if (current_ >= 0 && std::size_t(current_) < streams_.size()) {
        editor_ = new StreamEditor(
            streams_[std::size_t(current_)], NetworkAdapters::list(), [this] { return showKey_; },
            [this](bool on) { showKey_ = on; }, this);
        editorHolder_->addWidget(editor_);
    }
}

void EncodingSettingsView::save() {
    // Once save or cancel has reported, later presses of either do nothing.
    if (done_)
        return;
    auto choices = encoderChoices();
    if (int i = encoder_->currentIndex(); i >= 0 && std::size_t(i) < choices.size())
        settings_->encoder = choices[std::size_t(i)].second;
    auto list = resolutions();
    // No selection (-1) becomes 0 and an index past the end becomes the last one; the list always
    // has the four fixed entries, so size() - 1 cannot wrap.
    std::size_t r = std::min<std::size_t>(std::size_t(std::max(resolution_->currentIndex(), 0)), list.size() - 1);
    settings_->width = list[r].width;
    settings_->height = list[r].height;
    settings_->fps = fps_->currentText().toLongLong();
    settings_->captureAudio = captureAudio_->isChecked();
    settings_->audioBitrateKbps = audioBitrate_->currentText().toLongLong();
    settings_->recordFolder = std::string(TextTrim::ascii(folder_->text().toStdString(), TextTrim::asciiBlanks));
    settings_->recordBitrateKbps = recordBitrateFrom(recordBitrate_->field()->text());
    if (int b = recordBus_->currentIndex(); b >= 0 && b < 4)
        settings_->recordAudioBus = buses[b];
    std::vector<StreamSettings> saved;
    for (std::size_t p = 0; p < streams_.size(); ++p) {
        StreamSettings s = *streams_[p];
        // A blank name is saved as "Stream" plus the 1-based position: a blank second slot becomes
        // "Stream 2". Only the saved copy is renamed, not the one in streams_.
        if (TextTrim::ascii(s.name, TextTrim::asciiBlanks).empty())
            s.name = "Stream " + std::to_string(p + 1);
        saved.push_back(s);
    }
    // The whole list replaces the old one, including streams that were not edited.
    settings_->streams = saved;
    done_ = true;
    if (onDone_)
        onDone_(true);
}

void EncodingSettingsView::cancel() {
    if (done_)
        return;
    done_ = true;
    if (onDone_)
        onDone_(false);
}

} // namespace dorv
