/*
 * Edits where the slave keeps and finds media and how it records. The folder values and search
 * list live in members; the limit and recording choice live in their widgets. `load()` copies all
 * of them from `sync_.settings()` on every show, and `refresh()` redraws the path labels and
 * search rows from the members. "Aplicar" writes everything back and calls `applySettings()`. The
 * fine-correction box goes its own way: each real toggle is saved straight into the app settings.
 */
#include "SarvondelStudio/sync/views/SyncMediaSection.h"
#include "DorvCore/sync/SyncEngine.h"
#include "SarvondelStudio/foundation/AppSettings.h"
#include "SarvondelStudio/foundation/SettingsService.h"
#include "SarvondelStudio/foundation/widgets/DVTextField.h"
#include "SarvondelStudio/foundation/widgets/Dialogs.h"
#include "SarvondelStudio/foundation/widgets/Theme.h"
#include "SarvondelStudio/main/MainViewModel.h"
#include "SarvondelStudio/sync/SyncViewModel.h"
#include "SarvondelStudio/sync/views/SyncTab.h"
#include "SarvondelStudio/sync/views/SyncViewParts.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace dorv {

using namespace SyncViewParts;

namespace {

// The Ignored horizontal policy lets the label shrink below its text width, down to 60 px;
// `showPath` elides the text to match.
PlainLabel *pathLabel() {
    auto *out = new PlainLabel();
    muted(out, 11);
    out->setMinimumWidth(60);
    out->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return out;
}

void showPath(QLabel *label, const std::string &path) {
    // Long paths are cut in the middle at 200 px; the tooltip keeps the full path.
    label->setText(label->fontMetrics().elidedText(qs(path), Qt::ElideMiddle, 200));
    label->setToolTip(plainToolTip(qs(path)));
}

DVButton *small(const QString &text, std::function<void()> action) {
    auto *out = button(text, Theme::panel2(), Theme::border(), Theme::text(), 1, 6, 20, std::move(action));
    dvSmallButton(out, 20);
    return out;
}

} // namespace

SyncMediaSection::SyncMediaSection(MainViewModel &vm, QWidget *parent) : QWidget(parent), vm_(vm), sync_(vm.sync()) {
    // `chooseFolder` defaults to the system folder dialog; it is public so it can be replaced.
    chooseFolder = [] { return Dialogs::chooseFolder("Escolher pasta", std::nullopt); };
    auto *out = sectionColumn(this, "MÍDIA E GRAVAÇÃO NO SLAVE");
    out->addWidget(label("Cópias da mídia do master", 12));

    auto *mediaRow = new QHBoxLayout();
    mediaFolder_ = pathLabel();
    mediaRow->addWidget(mediaFolder_, 1);
    mediaRow->addWidget(small("Escolher…", [this] {
        // A cancelled choice, or no chooser set, changes nothing.
        if (auto path = chooseFolder ? chooseFolder() : std::nullopt) {
            mediaFolderValue_ = *path;
            refresh();
        }
    }));
    mediaRow->addWidget(small("Abrir", [this] { sync_.openMediaFolder(); }));
    out->addLayout(mediaRow);

    out->addWidget(label("Pastas de busca (mídia levada em pendrive: achada por nome e tamanho, sem copiar)", 12,
                         QFont::Normal, std::nullopt, true));
    searchRows_ = new QVBoxLayout();
    searchRows_->setSpacing(2);
    out->addLayout(searchRows_);
    auto *addRow = new QHBoxLayout();
    addRow->addWidget(small("Adicionar pasta…", [this] {
        auto path = chooseFolder ? chooseFolder() : std::nullopt;
        // Paths are compared as exact strings, so picking the same folder twice still leaves only
        // one row.
        if (path && std::find(searchFolders_.begin(), searchFolders_.end(), *path) == searchFolders_.end()) {
            searchFolders_.push_back(*path);
            refresh();
        }
    }));
    addRow->addStretch(1);
    out->addLayout(addRow);

    // The label on a line of its own: beside the field it would not fit the card.
    out->addWidget(label("Limite de cópia com o master no ar", 12, QFont::Normal, std::nullopt, true));
    auto *limitRow = new QHBoxLayout();
    limit_ = new DVIntField(40, 50);
    limitRow->addWidget(limit_);
    auto *unit = label("MB/s (0 = sem limite)", 11);
    muted(unit, 11);
    limitRow->addWidget(unit);
    limitRow->addStretch(1);
    out->addLayout(limitRow);

    recordAlong_ = checkBox("Gravar junto com o master (cópia de segurança no slave)", 12, width());
    // Ticked by default; `load()` replaces this with the stored value when the card is shown.
    recordAlong_->setChecked(true);
    out->addWidget(recordAlong_);
    auto *recordRow = new QHBoxLayout();
    recordFolder_ = pathLabel();
    recordRow->addWidget(recordFolder_, 1);
    recordRow->addWidget(small("Escolher…", [this] {
        if (auto path = chooseFolder ? chooseFolder() : std::nullopt) {
            recordFolderValue_ = *path;
            refresh();
        }
    }));
    // An empty record folder means the project's own recording folder, as `refresh()` shows.
    defaultRecord_ = small("Padrão", [this] {
        recordFolderValue_.clear();
        refresh();
    });
    recordRow->addWidget(defaultRecord_);
    out->addLayout(recordRow);

    apply_ = secondary("Aplicar", 4, 10, [this] {
        // Nothing edited in the card reaches the settings until this writes all five values.
        SyncSettings &settings = *sync_.settings();
        settings.mediaFolder = mediaFolderValue_;
        settings.searchFolders = searchFolders_;
        // A negative entry is stored as 0, which the unit label defines as no limit; for example,
        // -5 is saved as 0.
        settings.transferLimitOnAirMBps = std::max<std::int64_t>(0, limit_->value());
        settings.recordWithMaster = recordAlong_->isChecked();
        settings.recordFolder = recordFolderValue_;
        sync_.applySettings();
    });
    auto *applyRow = new QHBoxLayout();
    applyRow->addWidget(apply_);
    applyRow->addStretch(1);
    out->addLayout(applyRow);

    fine_ = checkBox("Correção fina no slave (Modo Glimora: até 1 quadro)", 12, width());
    fine_->setToolTip("Vale na hora, neste computador. Desligada, a grade do slave usa a tolerância dos decks (2 "
                      "quadros).");
    fine_->setChecked(true);
    QObject::connect(fine_, &QCheckBox::toggled, this, [this](bool on) {
        // Loading the stored value writes nothing; only a real change is saved, at once.
        if (on == vm_.appSettings.syncFineCorrection)
            return;
        // The whole app settings are saved. If saving fails, the message goes to the status text
        // and the box keeps its new state.
        vm_.appSettings.syncFineCorrection = on;
        if (auto failure = SettingsService::save(vm_.appSettings))
            vm_.statusText.set(*failure);
    });
    out->addWidget(fine_);
    refresh();
}

// The card reloads on every show, so edits left unapplied are discarded.
void SyncMediaSection::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    load();
}

void SyncMediaSection::load() {
    // If this changes the box, `toggled` fires, but the handler sees the stored value and returns
    // without saving.
    fine_->setChecked(vm_.appSettings.syncFineCorrection);
    const SyncSettings &settings = *sync_.settings();
    limit_->setValue(settings.transferLimitOnAirMBps);
    recordAlong_->setChecked(settings.recordWithMaster);
    mediaFolderValue_ = settings.mediaFolder;
    recordFolderValue_ = settings.recordFolder;
    searchFolders_ = settings.searchFolders;
    refresh();
}

void SyncMediaSection::refresh() {
    // An empty value shows the engine's default folder but stays empty in the settings.
    showPath(mediaFolder_, mediaFolderValue_.empty() ? SyncEngine::defaultMediaFolder() : mediaFolderValue_);
    // The search rows are rebuilt from scratch, so each "✕" button always matches the current
    // list.
    clearSyncLayout(searchRows_);
    for (const std::string &folder : searchFolders_) {
        auto *row = new QHBoxLayout();
        auto *path = pathLabel();
        showPath(path, folder);
        row->addWidget(path, 1);
        // The folder is captured by value; `std::erase` removes every equal entry.
        row->addWidget(small("✕", [this, folder] {
            std::erase(searchFolders_, folder);
            refresh();
        }));
        searchRows_->addLayout(row);
    }
    // With no custom folder the label shows placeholder text, and the old tooltip is cleared
    // because `showPath` is not called.
    if (recordFolderValue_.empty()) {
        recordFolder_->setText("Pasta de gravação do projeto");
        recordFolder_->setToolTip(QString());
    } else {
        showPath(recordFolder_, recordFolderValue_);
    }
    // "Padrão" appears only when a custom folder is set.
    defaultRecord_->setVisible(!recordFolderValue_.empty());
}

} // namespace dorv
