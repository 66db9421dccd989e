/*
 * Shows a dialog with three pages, for NDI network sources, capture devices and screens, on top of
 * an AddInputModel that holds all the state. User actions on the widgets call the model's setters.
 * The model's changed signal calls refresh, which rewrites every widget from the model. The
 * refreshing_ flag and blocked signals keep refresh from feeding back into the model. The model
 * starts on the first show and stops on hide, confirm, cancel and destruction. onResult_ receives
 * the built item, or nullptr on cancel.
 */
#include "SarvondelStudio/sources/views/AddInputDialogView.h"

#include "DorvCore/model/MediaItem.h"
#include "SarvondelStudio/foundation/QtText.h"
#include "SarvondelStudio/foundation/widgets/DVButton.h"
#include "SarvondelStudio/foundation/widgets/PlainLabel.h"
#include "SarvondelStudio/foundation/widgets/Theme.h"
#include "SarvondelStudio/sources/NdiDiscovery.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace dorv::sources {
namespace {

QLabel *mutedLabel(const QString &text, QWidget *parent) {
    auto *label = new PlainLabel(text, parent);
    dorv::muted(label, 11);
    label->setWordWrap(true);
    return label;
}

QLabel *titleLabel(const QString &text, QWidget *parent) {
    auto *label = new PlainLabel(text, parent);
    dorv::sectionTitle(label);
    return label;
}

DVButton *plainButton(const QString &text, QWidget *parent) {
    auto *button = new DVButton(text, parent);
    dvButton(button, Theme::panel2(), Theme::border(), Theme::text(), QMargins(10, 4, 10, 4), 26);
    return button;
}

QListWidget *listWidget(QWidget *parent) {
    auto *list = new QListWidget(parent);
    list->setAlternatingRowColors(false);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setFont(Theme::systemFont(15));
    return list;
}

// Fills `list` with `texts` when they differ from what it shows, and selects `selected` (-1: none)
// without announcing it.
void fill(QListWidget *list, const QStringList &texts, int selected) {
    // Blocks the list's signals, so the changes here fire neither currentRowChanged nor the model
    // setters connected to it.
    QSignalBlocker block(list);
    QStringList shown;
    for (int i = 0; i < list->count(); ++i)
        shown << list->item(i)->text();
    if (shown != texts) {
        list->clear();
        list->addItems(texts);
    }
    if (selected >= 0 && selected < list->count())
        list->setCurrentRow(selected);
    else
        list->clearSelection(), list->setCurrentRow(-1);
}

} // namespace

AddInputDialogView::AddInputDialogView(double programFps, std::function<void(std::shared_ptr<MediaItem>)> onResult,
                                       QWidget *parent)
    : DialogFrame(820, 576, QStringLiteral("Adicionar entrada ao vivo"), nullptr, parent),
      model_(std::make_unique<AddInputModel>()), onResult_(std::move(onResult)), programFps_(programFps) {
    auto *content = new QWidget(this);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto *tabRow = new QHBoxLayout();
    tabRow->setSpacing(6);
    const std::pair<const char *, AddInputModel::Mode> tabs[] = {{"NDI (rede)", AddInputModel::Mode::ndi},
                                                                 {"Placa / webcam", AddInputModel::Mode::capture},
                                                                 {"Tela (monitor)", AddInputModel::Mode::screen}};
    // tabs_ is indexed by int(mode), and refresh loops over three tabs, so the modes must number 0
    // to 2.
    for (const auto &[title, mode] : tabs) {
        auto *button = new DVToggleButton(QString::fromUtf8(title), Theme::accent2(), Theme::accent(),
                                          QMargins(10, 4, 10, 4), 44, content);
        button->setFont(Theme::systemFont(15, QFont::Bold));
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        AddInputModel::Mode chosen = mode;
        connect(button, &QPushButton::clicked, this, [this, chosen] {
            model_->setMode(chosen);
            // Switching tabs clears any error left from another page.
            model_->setError("");
        });
        tabs_[int(mode)] = button;
        tabRow->addWidget(button, 1);
    }
    column->addLayout(tabRow);

    panels_ = new QStackedWidget(content);
    // Each page takes all of the stack, as the stack places it.
    panels_->layout()->setContentsMargins(0, 0, 0, 0);
    // Pages are added in mode order because refresh selects the page by int(mode).
    panels_->addWidget(buildNdiPanel());
    panels_->addWidget(buildCapturePanel());
    panels_->addWidget(buildScreenPanel());
    column->addWidget(panels_, 1);

    buttons_ = new DialogButtons(
        QString(), QStringLiteral("Cancelar"), QStringLiteral("Adicionar"), 120, [this] { cancel(); },
        [this] { confirm(); }, content);
    column->addWidget(buttons_);
    layout()->addWidget(content);

    // The refresh call that follows fills the widgets once before the model announces any change.
    changedToken_ = model_->changed.add([this] { refresh(); });
    refresh();
}

AddInputDialogView::~AddInputDialogView() {
    // The token is cancelled before stop, so a change announced during stop no longer calls
    // refresh on a view being destroyed.
    changedToken_.cancel();
    model_->stop();
}

DVToggleButton *AddInputDialogView::tab(AddInputModel::Mode mode) const {
    return tabs_[int(mode)];
}

QWidget *AddInputDialogView::buildNdiPanel() {
    auto *panel = new QWidget();
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto *columns = new QHBoxLayout();
    columns->setSpacing(12);

    auto *left = new QVBoxLayout();
    left->setSpacing(6);
    auto *header = new QHBoxLayout();
    ndiCount_ = titleLabel(QString(), panel);
    header->addWidget(ndiCount_);
    header->addStretch(1);
    auto *again = plainButton(QStringLiteral("Procurar de novo"), panel);
    connect(again, &QPushButton::clicked, this, [this] {
        model_->setError("");
        // With a finder, the source list is refreshed and re-read. Without one, NDI discovery is
        // started.
        if (model_->finder()) {
            model_->finder()->refresh();
            model_->updateNdiList();
        } else {
            model_->startNdi();
        }
    });
    header->addWidget(again);
    left->addLayout(header);
    ndiList_ = listWidget(panel);
    connect(ndiList_, &QListWidget::currentRowChanged, this, [this](int row) {
        // refresh rebuilds this list, and the rows it sets must not be sent back to the model as
        // user choices.
        if (refreshing_)
            return;
        if (row < 0) {
            model_->setNdiSelected(std::nullopt);
            model_->stopPreview();
            return;
        }
        std::string name = ndiList_->item(row)->text().toStdString();
        model_->setNdiSelected(name);
        // Selecting a row passes false, while the ↻ button below passes true for the same source.
        model_->startPreview(name, false);
    });
    connect(ndiList_, &QListWidget::itemDoubleClicked, this, [this] {
        if (model_->ndiSelected())
            confirm();
    });
    left->addWidget(ndiList_, 1);
    columns->addLayout(left, 1);

    auto *right = new QVBoxLayout();
    right->setContentsMargins(0, 0, 0, 0); // the preview is as wide as its column
    right->setSpacing(6);
    auto *previewHeader = new QHBoxLayout();
    previewHeader->addWidget(titleLabel(QStringLiteral("PREVIEW (UM QUADRO)"), panel));
    previewHeader->addStretch(1);
    auto *again1 = new DVButton(QStringLiteral("↻"), panel);
    dvSmallButton(again1, 20);
    again1->setToolTip(QStringLiteral("Pegar um quadro novo da fonte"));
    connect(again1, &QPushButton::clicked, this, [this] {
        if (auto selected = model_->ndiSelected())
            model_->startPreview(*selected, true);
    });
    previewHeader->addWidget(again1);
    right->addLayout(previewHeader);
    preview_ = new PlainLabel(panel);
    // 300 by 162 fixes the preview box. The image is scaled into it keeping its aspect ratio, in
    // refresh.
    preview_->setFixedSize(300, 162);
    preview_->setAlignment(Qt::AlignCenter);
    preview_->setStyleSheet(QStringLiteral("background: black; border: 1px solid %1;").arg(Theme::border().name()));
    // The hint sits in a layout inside the preview label, so its text is drawn over the image
    // area.
    auto *overlay = new QVBoxLayout(preview_);
    previewHint_ = mutedLabel(QString(), preview_);
    previewHint_->setAlignment(Qt::AlignCenter);
    previewHint_->setContentsMargins(8, 8, 8, 8);
    overlay->addWidget(previewHint_);
    right->addWidget(preview_);
    previewStatus_ = mutedLabel(QString(), panel);
    right->addWidget(previewStatus_);
    right->addStretch(1);
    auto *rightBox = new QWidget(panel);
    // Matches the preview's fixed width, so the right column never grows wider than the preview.
    rightBox->setFixedWidth(300);
    rightBox->setLayout(right);
    columns->addWidget(rightBox, 0, Qt::AlignTop);
    column->addLayout(columns, 1);

    ndiHint_ = mutedLabel(QString(), panel);
    column->addWidget(ndiHint_);
    auto *nameRow = new QHBoxLayout();
    nameRow->addWidget(mutedLabel(QStringLiteral("Ou digite o nome: "), panel));
    ndiName_ = new QLineEdit(panel);
    // textEdited fires only on user typing, so the setText in refresh does not send the name back
    // to the model.
    connect(ndiName_, &QLineEdit::textEdited, this,
            [this](const QString &text) { model_->setNdiName(text.toStdString()); });
    nameRow->addWidget(ndiName_, 1);
    column->addLayout(nameRow);
    return panel;
}

QWidget *AddInputDialogView::buildCapturePanel() {
    auto *panel = new QWidget();
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(titleLabel(QStringLiteral("DISPOSITIVO"), panel));
    auto *deviceRow = new QHBoxLayout();
    devices_ = new QComboBox(panel);
    // activated fires only on a user choice, not when refresh rebuilds the combo. The device is
    // found by the URL stored as item data. If no device matches, the selection is cleared.
    connect(devices_, &QComboBox::activated, this, [this](int index) {
        QString url = devices_->itemData(index).toString();
        std::optional<CaptureDevice> chosen;
        for (const auto &device : model_->devices())
            if (qs(device.defaultUrl) == url) {
                chosen = device;
                break;
            }
        model_->setDevice(chosen);
        model_->suggestFormat(false);
    });
    deviceRow->addWidget(devices_, 1);
    auto *update = plainButton(QStringLiteral("Atualizar"), panel);
    connect(update, &QPushButton::clicked, this, [this] { model_->refreshCapture(); });
    deviceRow->addWidget(update);
    column->addLayout(deviceRow);

    auto *formatHeader = new QHBoxLayout();
    formatHeader->setContentsMargins(0, 8, 0, 0);
    formatHeader->addWidget(titleLabel(QStringLiteral("FORMATO (OPCIONAL)"), panel));
    formatHeader->addStretch(1);
    everyRate_ = new QCheckBox(QStringLiteral("Todas as taxas (fps)"), panel);
    everyRate_->setToolTip(QStringLiteral("Uma linha por resolução e taxa, em vez de uma por resolução"));
    connect(everyRate_, &QCheckBox::toggled, this, [this](bool on) {
        // setChecked in refresh also emits toggled. The guard and the equality check drop those
        // calls, so only a real change reaches the model.
        if (refreshing_ || on == model_->everyRate())
            return;
        model_->setEveryRate(on);
        model_->suggestFormat(true);
    });
    formatHeader->addWidget(everyRate_);
    column->addLayout(formatHeader);
    formats_ = listWidget(panel);
    formats_->setFont(QFont());
    connect(formats_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (refreshing_)
            return;
        // Row numbers line up with choices() because refresh fills this list from the same call,
        // in the same order.
        auto lines = model_->choices();
        model_->setFormat(row >= 0 && row < int(lines.size()) ? std::optional(lines[std::size_t(row)].format)
                                                              : std::nullopt);
    });
    column->addWidget(formats_, 1);
    signalHint_ = mutedLabel(QString(), panel);
    column->addWidget(signalHint_);
    captureHint_ = mutedLabel(QString(), panel);
    column->addWidget(captureHint_);
    return panel;
}

QWidget *AddInputDialogView::buildScreenPanel() {
    auto *panel = new QWidget();
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto *header = new QHBoxLayout();
    header->addWidget(titleLabel(QStringLiteral("MONITOR A CAPTURAR"), panel));
    header->addStretch(1);
    auto *update = plainButton(QStringLiteral("Atualizar"), panel);
    connect(update, &QPushButton::clicked, this, [this] { model_->refreshScreens(); });
    header->addWidget(update);
    column->addLayout(header);
    monitors_ = listWidget(panel);
    connect(monitors_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (refreshing_)
            return;
        const auto &list = model_->monitors();
        // Rows index monitors() in the same order that refresh listed them. An out-of-range row
        // clears the model's monitor.
        model_->setMonitor(row >= 0 && row < int(list.size()) ? std::optional(list[std::size_t(row)]) : std::nullopt);
    });
    connect(monitors_, &QListWidget::itemDoubleClicked, this, [this] {
        if (model_->monitor())
            confirm();
    });
    column->addWidget(monitors_, 1);
    auto *row = new QHBoxLayout();
    row->setSpacing(8);
    row->addWidget(new PlainLabel(QStringLiteral("Quadros por segundo"), panel));
    screenFps_ = new QComboBox(panel);
    screenFps_->setFixedWidth(80);
    // Item data holds the number itself. refresh looks it up with findData, so a model value
    // outside 25, 30, 50 and 60 leaves the combo with no selection.
    for (int fps : {25, 30, 50, 60})
        screenFps_->addItem(QString::number(fps), fps);
    connect(screenFps_, &QComboBox::activated, this,
            [this](int index) { model_->setScreenFps(screenFps_->itemData(index).toInt()); });
    row->addWidget(screenFps_);
    row->addSpacing(16);
    cursor_ = new QCheckBox(QStringLiteral("Mostrar o cursor do mouse"), panel);
    connect(cursor_, &QCheckBox::toggled, this, [this](bool on) {
        if (!refreshing_)
            model_->setScreenCursor(on);
    });
    row->addWidget(cursor_);
    row->addStretch(1);
    column->addLayout(row);
    column->addWidget(mutedLabel(
        QStringLiteral("Captura tudo o que aparece naquele monitor (ex.: o Keynote/PowerPoint em tela cheia no monitor "
                       "3). Não escolha o monitor do LED, senão a imagem entra em loop. 30 fps é suficiente para "
                       "slides; 60 fps pesa mais. Em sessões Wayland a captura de tela não está disponível."),
        panel));
    return panel;
}

void AddInputDialogView::refresh() {
    // A setter reached from a widget signal can announce a change while this is running. The
    // nested call returns at once, and the outer pass finishes with the model's current state.
    if (refreshing_)
        return;
    refreshing_ = true;
    const AddInputModel &m = *model_;
    for (int i = 0; i < 3; ++i)
        tabs_[i]->setOn(int(m.mode()) == i);
    panels_->setCurrentIndex(int(m.mode()));
    buttons_->setError(qs(m.error()));

    ndiCount_->setText(qs(m.ndiCount()));
    ndiHint_->setText(qs(m.ndiHint()));
    QStringList names;
    int selected = -1;
    for (const auto &name : m.ndiSources()) {
        if (m.ndiSelected() && *m.ndiSelected() == name)
            selected = names.size();
        names << qs(name);
    }
    fill(ndiList_, names, selected);
    ndiList_->setEnabled(m.ndiAvailable());
    // Only rewritten when the text differs, so the cursor and selection are not reset while the
    // user types.
    if (ndiName_->text().toStdString() != m.ndiName())
        ndiName_->setText(qs(m.ndiName()));
    if (!m.previewImage().isNull())
        preview_->setPixmap(QPixmap::fromImage(m.previewImage())
                                .scaled(preview_->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    else
        preview_->setPixmap(QPixmap());
    previewHint_->setText(qs(m.previewHint()));
    previewHint_->setVisible(!m.previewHint().empty());
    previewStatus_->setText(qs(m.previewStatus()));

    {
        // The combo is rebuilt on every refresh, so its signals are blocked. findData gives -1
        // when the model's device is no longer listed.
        QSignalBlocker block(devices_);
        devices_->clear();
        for (const auto &device : m.devices())
            devices_->addItem(qs(device.friendlyName), qs(device.defaultUrl));
        devices_->setCurrentIndex(m.device() ? devices_->findData(qs(m.device()->defaultUrl)) : -1);
    }
    everyRate_->setChecked(m.everyRate());
    QStringList lines;
    int chosen = -1;
    for (const auto &choice : m.choices()) {
        // A choice matches the model's format by equality, so chosen stays -1 when the format is
        // not among the current lines.
        if (m.format() && choice.format == *m.format())
            chosen = lines.size();
        lines << qs(choice.description());
    }
    fill(formats_, lines, chosen);
    signalHint_->setText(qs(m.signalHint()));
    signalHint_->setVisible(!m.signalHint().empty());
    captureHint_->setText(qs(m.captureHint()));

    QStringList monitors;
    int monitor = -1;
    for (const auto &info : m.monitors()) {
        if (m.monitor() && *m.monitor() == info)
            monitor = monitors.size();
        monitors << qs(info.displayName());
    }
    fill(monitors_, monitors, monitor);
    screenFps_->setCurrentIndex(screenFps_->findData(m.screenFps()));
    cursor_->setChecked(m.screenCursor());
    refreshing_ = false;
}

void AddInputDialogView::confirm() {
    auto item = model_->result();
    // Without a result the dialog stays open and the model keeps running.
    if (!item)
        return;
    // The model is stopped before the callback, since the callback may close or destroy the
    // dialog.
    model_->stop();
    if (onResult_)
        onResult_(item);
}

void AddInputDialogView::cancel() {
    model_->stop();
    if (onResult_)
        onResult_(nullptr);
}

void AddInputDialogView::showEvent(QShowEvent *event) {
    DialogFrame::showEvent(event);
    // started_ is never reset, so after a hide stops the model, a later show does not call start
    // again.
    if (started_)
        return;
    started_ = true;
    // The program rate is set before start, so start already sees it.
    model_->programFps = programFps_;
    model_->start();
}

void AddInputDialogView::hideEvent(QHideEvent *event) {
    DialogFrame::hideEvent(event);
    model_->stop();
}

} // namespace dorv::sources
