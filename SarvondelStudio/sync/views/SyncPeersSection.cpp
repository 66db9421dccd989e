/*
 * Builds two cards of the "Sincronia" tab. `SyncPeersSection` lists the computers found in the
 * sync status as cards with link buttons, plus a field for linking by IP. Every status change and
 * every edit of that field rebuilds the whole list. `SyncThisComputerSection` shows this
 * computer's name, addresses and errors live from the status. Its name, PIN, enabled and rejoin
 * fields are loaded from the settings on each show and reach them only through "Aplicar".
 */
#include "SarvondelStudio/sync/views/SyncPeersSection.h"
#include "DorvCore/model/Project.h"
#include "DorvCore/model/ProjectSettings.h"
#include "DorvCore/sync/SyncFeatures.h"
#include "DorvCore/sync/SyncJson.h"
#include "DorvCore/sync/SyncSettings.h"
#include "SarvondelStudio/foundation/AppSettings.h"
#include "SarvondelStudio/foundation/Watch.h"
#include "SarvondelStudio/foundation/widgets/DVTextField.h"
#include "SarvondelStudio/foundation/widgets/Theme.h"
#include "SarvondelStudio/main/MainViewModel.h"
#include "SarvondelStudio/sync/SyncViewModel.h"
#include "SarvondelStudio/sync/SyncViewTexts.h"
#include "SarvondelStudio/sync/views/SyncTab.h"
#include "SarvondelStudio/sync/views/SyncViewParts.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace dorv {

using namespace SyncViewParts;

namespace {

PlainLabel *mutedText(const std::string &text, bool wrap = false) {
    auto *out = label(text, 11, QFont::Normal, std::nullopt, wrap);
    muted(out, 11);
    return out;
}

// Sync is on in the applied settings (not in the unapplied edits of the card below).
bool appliedEnabled(const AppSettings &settings) {
    // Decodes the applied sync settings. If decoding throws, the result is the default `enabled`
    // of `SyncSettings`.
    try {
        return SyncJson::decode<SyncSettings>(settings.sync).enabled;
    } catch (const std::exception &) {
        return SyncSettings().enabled;
    }
}

// A peer's card: its name, details and warnings, and its state or the link button.
QWidget *peerRow(const DiscoveredPeer &peer, SyncViewModel &sync, const ProjectSettings *project) {
    // Each card reads the status once, for its state text and its join check.
    const SyncStatus &status = sync.status();
    auto *row = new FilledWidget(Theme::panel2());
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(6, 4, 6, 4);
    auto *text = new QVBoxLayout();
    text->setSpacing(1);
    text->addWidget(label(peer.machineName, 13, QFont::DemiBold));
    auto *detail = mutedText("");
    // The details are cut at the right at 220 px.
    detail->setText(detail->fontMetrics().elidedText(qs(SyncViewTexts::peerDetail(peer)), Qt::ElideRight, 220));
    text->addWidget(detail);
    if (!peer.compatible)
        text->addWidget(label("versão incompatível: atualize os dois", 11, QFont::Normal, Theme::error(), true));
    // Features are checked only while a project with settings is open. A message comes back only
    // when the peer lacks something.
    if (project)
        if (auto lacks = SyncFeatures::peerLacks(SyncFeatures::required(*project), peer.features))
            text->addWidget(label(*lacks, 11, QFont::Normal, Theme::warn(), true));
    line->addLayout(text, 1);
    // When `peerState` gives a text, it takes the place of the link button.
    if (auto state = SyncViewTexts::peerState(peer, status)) {
        line->addWidget(label(*state, 12, QFont::Bold, Theme::preview()));
    } else {
        // The peer is copied because the lambda runs at a later click, when the referenced status
        // entry may no longer be valid.
        DiscoveredPeer copy = peer;
        auto *join = secondary("Conectar como SLAVE", 4, 10, [&sync, copy] { sync.join(copy); });
        join->setToolTip(plainToolTip(
            qs("Este computador passa a espelhar " + peer.machineName + " (o projeto daqui é substituído)")));
        // The button is always shown but disabled when `canJoin` is false.
        join->setEnabled(SyncViewTexts::canJoin(peer, status));
        line->addWidget(join);
    }
    return row;
}

} // namespace

SyncPeersSection::SyncPeersSection(MainViewModel &vm, QWidget *parent) : QWidget(parent), vm_(vm), sync_(vm.sync()) {
    auto *out = sectionColumn(this, "COMPUTADORES NA REDE");
    rows_ = new QVBoxLayout();
    rows_->setSpacing(4);
    out->addLayout(rows_);
    auto *manual = new QHBoxLayout();
    address_ = new DVTextField("IP do master (ex.: 192.168.0.20)");
    manual->addWidget(address_, 1);
    // The address is sent as typed; `refresh()` enables the button only when `canConnect` accepts
    // that text.
    connect_ = secondary("Conectar", 4, 10, [this] { sync_.connect(address_->text().toStdString()); });
    manual->addWidget(connect_);
    out->addLayout(manual);
    out->addWidget(mutedText("Conecte sempre a partir do computador que vai ser o SLAVE. Na primeira vez o master "
                             "pede permissão.",
                             true));
    // Every keystroke re-runs `refresh()`, which updates the button and also rebuilds the peer
    // cards.
    QObject::connect(address_, &QLineEdit::textChanged, this, [this] { refresh(); });
    watch(this, sync_.changed, [this] { refresh(); });
    refresh();
}

void SyncPeersSection::refresh() {
    const SyncStatus &status = sync_.status();
    connect_->setEnabled(SyncViewTexts::canConnect(address_->text().toStdString(), status));
    // The list is cleared and rebuilt on each refresh; nothing is kept between calls.
    clearSyncLayout(rows_);
    if (status.peers.empty()) {
        // Sync counts as on only with an engine and enabled in the applied settings. For example,
        // a ticked but unapplied box still shows "desligada".
        bool on = sync_.engine() && appliedEnabled(sync_.appSettings());
        rows_->addWidget(mutedText(on ? "Nenhum outro Sarvondel Studio encontrado na rede."
                                      : "A sincronia está desligada neste computador.",
                                   true));
        return;
    }
    auto project = vm_.project();
    // `settings` is null when there is no project or it has no settings, which skips the feature
    // warnings.
    const ProjectSettings *settings = project && project->settings ? project->settings.get() : nullptr;
    for (const DiscoveredPeer &peer : status.peers)
        rows_->addWidget(peerRow(peer, sync_, settings));
}

SyncThisComputerSection::SyncThisComputerSection(SyncViewModel &sync, QWidget *parent) : QWidget(parent), sync_(sync) {
    auto *out = sectionColumn(this, "ESTE COMPUTADOR");
    machine_ = label("", 13, QFont::Bold);
    out->addWidget(machine_);
    addresses_ = mutedText("", true);
    out->addWidget(addresses_);
    listenError_ = label("", 11, QFont::Normal, Theme::error(), true);
    out->addWidget(listenError_);
    discoveryError_ = label("", 11, QFont::Normal, Theme::warn(), true);
    out->addWidget(discoveryError_);
    enabled_ = checkBox("Sincronia ligada (visível na rede)", 13, width());
    out->addWidget(enabled_);
    rejoin_ = checkBox("Religar sozinho ao abrir (volta como slave do parceiro)", 13, width());
    out->addWidget(rejoin_);

    auto *nameRow = new QHBoxLayout();
    nameRow->addWidget(label("Nome na rede", 12));
    // The computer's name is shown until `load()` puts in the stored one.
    name_ = new DVTextField(qs(SyncViewModel::computerName()));
    nameRow->addWidget(name_, 1);
    out->addLayout(nameRow);
    auto *pinRow = new QHBoxLayout();
    pinRow->addWidget(label("Senha (opcional)", 12));
    pin_ = new DVTextField();
    // The PIN opens this computer to a partner: typed, never shown on screen or in a screenshot.
    pin_->setEchoMode(QLineEdit::Password);
    pinRow->addWidget(pin_, 1);
    out->addLayout(pinRow);
    pinNote_ = label(SyncViewTexts::pinNote, 11, QFont::Normal, std::nullopt, true);
    out->addWidget(pinNote_);
    // The note's colour follows the PIN as it is typed.
    connect(pin_, &QLineEdit::textChanged, this, [this] { showPinNote(); });
    showPinNote();
    out->addWidget(mutedText("Com a mesma senha nos dois, a ligação não pede permissão. Sem senha, o master pergunta "
                             "na primeira vez.",
                             true));
    // The name is trimmed before saving; the PIN is stored exactly as typed.
    apply_ = secondary("Aplicar", 4, 10, [this] {
        SyncSettings &settings = *sync_.settings();
        settings.machineName = SyncViewTexts::trimmed(name_->text().toStdString());
        settings.pin = pin_->text().toStdString();
        settings.enabled = enabled_->isChecked();
        settings.autoRejoin = rejoin_->isChecked();
        sync_.applySettings();
    });
    auto *applyRow = new QHBoxLayout();
    applyRow->addWidget(apply_);
    applyRow->addStretch(1);
    out->addLayout(applyRow);
    // The values the tab starts with, until the card is first shown.
    enabled_->setChecked(true);
    rejoin_->setChecked(true);
    watch(this, sync_.changed, [this] { refresh(); });
    refresh();
}

void SyncThisComputerSection::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    load();
}

// Reloads only the editable fields, dropping unapplied edits; the labels fed by the status are
// left to `refresh()`.
void SyncThisComputerSection::load() {
    const SyncSettings &settings = *sync_.settings();
    name_->setText(qs(settings.machineName));
    pin_->setText(qs(settings.pin));
    enabled_->setChecked(settings.enabled);
    rejoin_->setChecked(settings.autoRejoin);
}

void SyncThisComputerSection::showPinNote() {
    // The note turns to the warning colour while `shortPin` accepts the typed PIN.
    setForeground(pinNote_, SyncViewTexts::shortPin(pin_->text().toStdString()) ? Theme::warn() : Theme::muted());
}

void SyncThisComputerSection::refresh() {
    const SyncStatus &status = sync_.status();
    // The status name is preferred; before the engine reports one, the computer's own name is
    // shown.
    machine_->setText(qs(status.machineName.empty() ? SyncViewModel::computerName() : status.machineName));
    addresses_->setText(qs(SyncViewTexts::addressesLine(status)));
    // Each error line shows only while its error is present; otherwise its text is emptied.
    listenError_->setVisible(status.listenError.has_value());
    listenError_->setText(qs(status.listenError.value_or("")));
    discoveryError_->setVisible(status.discoveryError.has_value());
    discoveryError_->setText(qs(status.discoveryError.value_or("")));
}

} // namespace dorv
