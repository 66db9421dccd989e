/*
 * Builds the menus and the button row for an input in the media list. Every action goes through
 * MediaListActions or the item's view model. Most item-menu entries first make their item the
 * selected one and then act, because moving and removing work on the selection. ItemControls
 * toggles playback, audio and overlay, opens the monitor, and mirrors the model's state in
 * refresh, which runs on five model signals.
 */
#include "SarvondelStudio/medialist/views/InputMenus.h"

#include "DorvCore/model/ConversionPlan.h"
#include "DorvCore/model/MediaItem.h"
#include "SarvondelStudio/foundation/Watch.h"
#include "SarvondelStudio/foundation/widgets/DVButton.h"
#include "SarvondelStudio/foundation/widgets/Dialogs.h"
#include "SarvondelStudio/foundation/widgets/Theme.h"
#include "SarvondelStudio/medialist/MediaItemViewModel.h"
#include "SarvondelStudio/medialist/SupportedMedia.h"
#include "SarvondelStudio/medialist/views/InputLiveViews.h"
#include "SarvondelStudio/medialist/views/MediaListActions.h"

#include <QHBoxLayout>

namespace dorv {

void setAllCollapsed(MediaListActions &actions, bool collapsed) {
    for (const auto &item : actions.items())
        item->setIsCollapsed(collapsed);
    // The list is marked dirty once, after every item has changed.
    actions.markDirty();
}

void takeDirect(MediaListActions &actions, const std::shared_ptr<MediaItemViewModel> &item) {
    // A missing input is never taken to air.
    if (item->isMissing())
        return;
    // The input is loaded only if preview does not already hold it, so the take that follows puts
    // this input on air.
    if (!actions.previewHolds(*item))
        actions.loadPreview(item);
    actions.take();
}

// MARK: ItemContextMenu

ItemContextMenu::ItemContextMenu(std::shared_ptr<MediaItemViewModel> item, MediaListActions &actions, QWidget *parent)
    : QMenu(parent) {
    // The lambdas capture this raw pointer, so the actions object must outlive the menu.
    MediaListActions *a = &actions;
    // The wrapper makes an action select its item before running the given step. moveSelected and
    // removeSelected depend on that order.
    auto selecting = [a, item](std::function<void()> then) {
        return [a, item, then = std::move(then)] {
            a->setSelectedItem(item);
            then();
        };
    };
    addAction(QString::fromUtf8("Mandar para PREVIEW"), this, selecting([a, item] {
                  if (!item->isMissing())
                      a->loadPreview(item);
              }));
    addAction(QString::fromUtf8("Direto pro ar (TAKE)"), this, selecting([a, item] { takeDirect(*a, item); }));
    addSeparator();
    addAction(QString::fromUtf8("Editar clipe / composto…"), this, selecting([a, item] { a->editClipFor(item); }));
    addAction(QString::fromUtf8("Ajustar tamanho / crop…"), this, selecting([a, item] { a->adjustInputFor(item); }));
    // Conversion entries appear only for a convertible input that is present. While a conversion
    // text exists, the menu offers cancel instead, and cancel does not change the selection.
    if (ProjectFormat::canConvert(*item->model) && !item->isMissing()) {
        if (!item->conversionText())
            addAction(QString::fromUtf8("Converter para o formato do projeto…"), this,
                      selecting([a, item] { a->convert(item); }));
        else
            addAction(QString::fromUtf8("Cancelar conversão"), this, [a, item] { a->cancelConversion(item); });
    }
    QAction *picture =
        addAction(QString::fromUtf8("Criar imagem deste quadro"), this, selecting([a, item] { a->createImage(item); }));
    picture->setToolTip(QString::fromUtf8("O quadro que o input mostra agora (pause o vídeo no ponto) vira um "
                                          "arquivo PNG na pasta do vídeo e um input novo, logo abaixo"));
    addAction(QString::fromUtf8("Renomear…"), this, selecting([a, item] { a->rename(item); }));
    // Collapsing acts on the item alone and leaves the selection as it is.
    addAction(QString::fromUtf8("Minimizar / expandir"), this, [item] { item->toggleCollapse(); });
    addAction(QString::fromUtf8("Minimizar todos"), this, [a] { setAllCollapsed(*a, true); });
    addAction(QString::fromUtf8("Expandir todos"), this, [a] { setAllCollapsed(*a, false); });
    addSeparator();
    // −1 moves the selected item up and +1 moves it down.
    addAction(QString::fromUtf8("Mover para cima"), this, selecting([a] { a->moveSelected(-1); }));
    addAction(QString::fromUtf8("Mover para baixo"), this, selecting([a] { a->moveSelected(1); }));
    addSeparator();
    addAction(QString::fromUtf8("Remover da lista"), this, selecting([a] { a->removeSelected(); }));
    // Tooltips are off by default in a QMenu; this lets the frame-capture entry show its tooltip.
    setToolTipsVisible(true);
}

// MARK: ListContextMenu

ListContextMenu::ListContextMenu(MediaListActions &actions, QWidget *parent) : QMenu(parent) {
    MediaListActions *a = &actions;
    addAction(QString::fromUtf8("Adicionar vídeos / áudio / imagens…"), this, [a] {
        QStringList extensions;
        // Each extension is converted with its explicit length, so it need not end in a null
        // character.
        for (auto extension : supportedMediaExtensions)
            extensions << QString::fromUtf8(extension.data(), qsizetype(extension.size()));
        auto paths = Dialogs::openFiles(QString::fromUtf8("Adicionar vídeos, imagens e áudio"), extensions, true, true);
        // A cancelled dialog returns no paths, and nothing is added.
        if (!paths.empty())
            a->addPaths(paths);
    });
    addAction(QString::fromUtf8("Minimizar todos"), this, [a] { setAllCollapsed(*a, true); });
    addAction(QString::fromUtf8("Expandir todos"), this, [a] { setAllCollapsed(*a, false); });
}

// MARK: ItemControls

ItemControls::ItemControls(std::shared_ptr<MediaItemViewModel> item, MediaListActions &actions, QWidget *parent)
    : QWidget(parent), item_(std::move(item)), actions_(actions) {
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(3);
    // The play button starts without text; refresh sets its glyph.
    play_ = new DVToggleButton(QString(), Theme::accent2(), Theme::accent(), QMargins(6, 0, 6, 0), 22, this);
    play_->setFont(Theme::systemFont(12));
    play_->setToolTip(QString::fromUtf8("Tocar/pausar este input (no PVW/PGM, toca/pausa o deck)"));
    audio_ =
        new DVToggleButton(QString::fromUtf8("🔊"), Theme::accent2(), Theme::accent(), QMargins(4, 0, 4, 0), 22, this);
    audio_->setFont(Theme::systemFont(12));
    audio_->setToolTip(QString::fromUtf8("Áudio deste input vai para o PGM mesmo sem o vídeo no ar"));
    overlay_ = new DVToggleButton("OVL", Theme::accent2(), Theme::accent(), QMargins(4, 0, 4, 0), 22, this);
    overlay_->setFont(Theme::systemFont(10, QFont::Bold));
    overlay_->setToolTip(QString::fromUtf8("Overlay: desenha este input por cima do PGM, seja qual for o input no "
                                           "ar (timer, texto, logo, PiP)"));
    monitor_ = new DVButton(QString::fromUtf8("🔍"), this);
    DVButtonStyle monitorStyle{Theme::panel2(),      Theme::border(), Theme::text(), QMargins(4, 0, 4, 0), 22,
                               Theme::systemFont(12)};
    monitor_->setButtonStyle(monitorStyle);
    monitor_->setToolTip(QString::fromUtf8("Ver este input em tamanho grande numa janela (Esc fecha)"));
    // The casts give the initializer list one common element type.
    for (QWidget *w : {static_cast<QWidget *>(play_), static_cast<QWidget *>(audio_), static_cast<QWidget *>(overlay_),
                       static_cast<QWidget *>(monitor_)}) {
        w->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        row->addWidget(w);
    }
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    // The lambdas capture a raw pointer; item_ keeps the model alive as long as these connections
    // exist.
    MediaItemViewModel *raw = item_.get();
    connect(play_, &QPushButton::clicked, this, [raw] {
        // When a deck hook is set and reports that it handled the click, the deck toggles;
        // otherwise the input's own playback toggles.
        if (raw->toggleOnDeck && raw->toggleOnDeck(*raw))
            return;
        raw->togglePlay();
    });
    connect(audio_, &QPushButton::clicked, this, [raw] { raw->setAudioOn(!raw->audioOn()); });
    connect(overlay_, &QPushButton::clicked, this, [raw] { raw->setIsOverlay(!raw->isOverlay()); });
    connect(monitor_, &QPushButton::clicked, this, [this] {
        // The runtime is ensured before the monitor opens for this item.
        item_->ensureRuntime(false);
        actions_.showInputMonitor(item_);
    });
    // runtimeChanged is included because the audio button's visibility depends on the runtime's
    // layers.
    for (Signal<> *signal : {&raw->deckPlayingChanged, &raw->isInputPlayingChanged, &raw->runtimeChanged,
                             &raw->audioOnChanged, &raw->isOverlayChanged})
        watch(this, *signal, [this] { refresh(); });
    refresh();
}

void ItemControls::refresh() {
    // A deck state, when present, overrides the input's own. A paused deck shows ▶ even if the
    // input itself plays.
    bool playing = item_->deckPlaying() ? *item_->deckPlaying() : item_->isInputPlaying();
    play_->setOn(playing);
    play_->setText(QString::fromUtf8(playing ? "❚❚" : "▶"));
    audio_->setOn(item_->audioOn());
    // The audio button appears only when showsAudioMeter finds a layer that carries sound and is
    // marked as the audio source.
    audio_->setVisible(showsAudioMeter(*item_));
    overlay_->setOn(item_->isOverlay());
}

} // namespace dorv
