/*
 * Drives one aux output by turning changes to its observed properties into picture, NDI sender,
 * status and project updates. The observers installed in the constructor route most changes
 * through `changed()`, which writes the project unless `loading` is set, and through `apply()`.
 * `apply()` fills the shared `MultiviewSource` state, subscribes to the switcher's compositors for
 * the decks and starts or stops the tile timer. It then calls `updatePicture()`, which picks the
 * switcher's program compositor or the output's own one and calls `updateNdi()` to keep the sender
 * on that picture. `load()` and `collect()` move settings in and out of the project, and
 * `shutdown()` must run before the GL context is released.
 */
#include "SarvondelStudio/outputs/AuxOutputViewModel.h"

#include "DorvCore/model/CompositeCanvas.h"
#include "DorvCore/model/MediaItem.h"
#include "DorvCore/model/OutputFit.h"
#include "DorvCore/util/TextTrim.h"
#include "SarvondelStudio/cards/ScreenTestCard.h"
#include "SarvondelStudio/medialist/MediaItemViewModel.h"
#include "SarvondelStudio/outputs/MultiviewSource.h"
#include "SarvondelStudio/outputs/NdiOutputScreen.h"
#include "SarvondelStudio/render/CompositeRenderer.h"
#include "SarvondelStudio/render/ProgramCompositor.h"
#include "SarvondelStudio/switcher/SwitcherViewModel.h"

#include <QString>
#include <QTextBoundaryFinder>
#include <QTimer>

#include <exception>
#include <utility>

namespace dorv {

namespace {

// Frame rate of the own compositor while it does not feed an NDI sender; `updateNdi()` returns to
// it when the sender goes.
constexpr double multiviewRate = 30;
// Feature name handed to the host's `refuseOutputFeature` when NDI is switched on.
constexpr const char *ndiFeature = "NdiOutput";

std::string upper(const std::string &text) {
    // Goes through QString so that letters outside ASCII in the UTF-8 text are capitalised too,
    // not only single bytes.
    return QString::fromStdString(text).toUpper().toStdString();
}

// The first `count` user-perceived characters of `text`.
std::string firstCharacters(const std::string &text, int count) {
    // Positions are counted in UTF-16 units on both sides, so `left()` cuts exactly at the
    // grapheme boundary the finder reached.
    const QString whole = QString::fromStdString(text);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, whole);
    int seen = 0;
    // Each step moves past one grapheme. With "e" plus a combining accent, then "x", and count 1,
    // the finder stops at position 2, so the accent stays with its letter.
    while (seen < count && finder.toNextBoundary() != -1)
        ++seen;
    // A text with fewer graphemes than `count` (for example "abc" with 60) ends with `seen` below
    // `count` and comes back unchanged.
    if (finder.position() == -1 || seen < count)
        return text;
    return whole.left(finder.position()).toStdString();
}

// A null layout from `ScreenLayout::from` becomes an absent optional, which is how
// `rebuildLayout()` records "no slices".
std::optional<ScreenLayout> layoutOf(const std::shared_ptr<const ScreenLayout> &layout) {
    return layout ? std::optional<ScreenLayout>(*layout) : std::nullopt;
}

} // namespace

AuxOutputViewModel::AuxOutputViewModel(AuxOutputHost &main, std::shared_ptr<SwitcherViewModel> switcher,
                                       std::optional<Uuid> id)
    : id(id), main_(main), switcher_(std::move(switcher)), source_(std::make_shared<MultiviewSource>()) {
    installObservers();
}

AuxOutputViewModel::~AuxOutputViewModel() = default;

void AuxOutputViewModel::installObservers() {
    // Every observed property also raises `observedChanged`, so a view can watch this one signal
    // instead of each property.
    auto notice = [this] { observedChanged.emit(); };
    number.onNotice(notice);
    name.onNotice(notice);
    isActive.onNotice(notice);
    view.onNotice(notice);
    selectedInput.onNotice(notice);
    columns.onNotice(notice);
    showDecks.onNotice(notice);
    showLabels.onNotice(notice);
    selectedMonitor.onNotice(notice);
    topmost.onNotice(notice);
    autoOpen.onNotice(notice);
    statusText.onNotice(notice);
    fitText.onNotice(notice);
    fitWarning.onNotice(notice);
    screenRevision.onNotice(notice);

    number.observe([this](std::int64_t previous) {
        // Observers receive the previous value; assigning an equal value runs no effects here.
        if (previous == number())
            return;
        // The default NDI name depends on `number`, so the sender is brought in step and views are
        // told to read `screen` again.
        updateNdi();
        updateStatus();
        screenRevision.set(screenRevision() + 1);
    });
    name.observe([this](const std::string &previous) {
        if (previous == name())
            return;
        changed();
        updateStatus();
    });
    isActive.observe([this](bool previous) {
        // `onActiveChanged` runs only on a real flip of `isActive`.
        if (previous != isActive())
            onActiveChanged(previous);
    });
    view.observe([this](AuxView) {
        // `mode` remembers the last non-program view, so `applyScreen()` can return to input or
        // multiview when the program view is left.
        if (view() != AuxView::program)
            mode = view() == AuxView::input ? AuxOutputMode::input : AuxOutputMode::multiview;
        changed();
        // During `load()` or `applyScreen()` the layout is rebuilt once afterwards by
        // `screenChanged()`.
        if (!loading)
            rebuildLayout();
    });
    selectedInput.observe([this](const auto &) { changed(); });
    columns.observe([this](int) { changed(); });
    showDecks.observe([this](bool) { changed(); });
    showLabels.observe([this](bool) { changed(); });
    autoOpen.observe([this](bool) { changed(); });
    topmost.observe([this](bool) {
        changed();
        // Topmost and monitor changes concern the panel window, so the panel controller is told
        // through `settingsChanged`.
        settingsChanged.emit();
    });
    selectedMonitor.observe([this](const auto &) {
        changed();
        // The status text names the selected monitor, so it is rebuilt too.
        updateStatus();
        settingsChanged.emit();
    });
}

// ---- Derived -------------------------------------------------------------------------------------

std::string AuxOutputViewModel::title() const {
    return AuxOutputSettings::title(name(), number());
}

std::string AuxOutputViewModel::sectionTitle() const {
    // Number 3 with the name "  led  " gives "SAÍDA 3 · LED"; a name of only spaces and tabs gives
    // "SAÍDA 3".
    std::string text = "SAÍDA " + std::to_string(number());
    const std::string trimmed(TextTrim::spacesAndTabs(name()));
    if (!trimmed.empty())
        text += " · " + upper(trimmed);
    return text;
}

bool AuxOutputViewModel::windowShown() const {
    // An NDI output never opens a panel window, even while it is on.
    return isActive() && !screen.isNdi();
}

bool AuxOutputViewModel::monitorScaled() const {
    const auto &monitor = selectedMonitor();
    // The monitor counts as scaled only when it reports a positive native size that differs from
    // its current size: native 3840 x 2160 shown at 1920 x 1080 gives true, and a missing native
    // size gives false.
    if (screen.isNdi() || !monitor || !monitor->nativeWidth || !monitor->nativeHeight || *monitor->nativeWidth <= 0 ||
        *monitor->nativeHeight <= 0)
        return false;
    return *monitor->nativeWidth != monitor->width || *monitor->nativeHeight != monitor->height;
}

std::optional<ChecklistOutput> AuxOutputViewModel::checklistLine() const {
    const bool ndi = screen.isNdi();
    // `layout` is present only in the program view with slices, so a panel output showing
    // multiview or one input has no checklist line.
    if (!ndi && !layout)
        return std::nullopt;
    ChecklistOutput line;
    line.key = std::to_string(number());
    line.title = title();
    // An NDI output whose sender failed to start has no `ndiScreen_` and is listed as inactive.
    line.active = isActive() && (!ndi || ndiScreen_ != nullptr);
    line.ndi = ndi;
    line.ndiName = screen.ndiNameOrDefault(number());
    if (ndi)
        line.ndiError = ndiError ? ndiError : (ndiScreen_ ? ndiScreen_->error() : std::nullopt);
    // The sender's actual size when one runs, otherwise the size it would get.
    if (ndiScreen_) {
        const auto [width, height] = ndiScreen_->size();
        line.width = width;
        line.height = height;
    } else {
        const OutputScreenKeys::Size size = ndiSize();
        line.width = size.width;
        line.height = size.height;
    }
    line.fps = main_.outputFrameRate();
    line.connections = ndiScreen_ ? ndiScreen_->connections() : 0;
    if (!ndi)
        line.layout = layout;
    if (selectedMonitor()) {
        line.monitorWidth = selectedMonitor()->width;
        line.monitorHeight = selectedMonitor()->height;
    }
    const std::string trimmed(TextTrim::spacesAndTabs(name()));
    // An empty trimmed name is passed as absent, so the label falls back to what the number alone
    // gives.
    line.monitorLabel =
        OutputScreenKeys::monitorLabel(trimmed.empty() ? std::nullopt : std::optional(trimmed), number());
    return line;
}

bool AuxOutputViewModel::refreshRunning() const {
    return refresh_ != nullptr;
}

OutputScreenKeys::Size AuxOutputViewModel::ndiSize() const {
    const CompositeCanvas::Size canvas = CompositeCanvas::current();
    // The size depends on the current composite canvas and on whether the program view is shown.
    return screen.ndiSize(std::int64_t(canvas.width), std::int64_t(canvas.height), view() == AuxView::program);
}

// ---- Switching, changes and status ---------------------------------------------------------------

void AuxOutputViewModel::toggle() {
    isActive.set(!isActive());
}

void AuxOutputViewModel::setHovering(bool on) {
    // Hovering makes `pictureRuns()` true while the output is off, so the picture is started or
    // stopped only on a real change.
    if (hovering_ == on)
        return;
    hovering_ = on;
    apply();
}

void AuxOutputViewModel::applyWindowState() {
    const bool shown = windowShown();
    // `windowShownState_` starts false, so the first signal is sent only once the window is
    // actually to be shown.
    if (shown == windowShownState_)
        return;
    windowShownState_ = shown;
    activationChanged.emit(shown);
}

void AuxOutputViewModel::onActiveChanged(bool) {
    // Switching on clears an earlier NDI failure; `updateNdi()` refuses to send while `ndiError`
    // is set, so this allows a fresh attempt.
    if (isActive())
        ndiError.reset();
    // `apply()` sets `pictureCompositor_` first, which `updateNdi()` needs before a sender can be
    // created.
    apply();
    applyWindowState();
    updateNdi();
    updateStatus();
    std::string line = title();
    // The status message names the NDI sender when the output is on over NDI, and mentions that
    // Esc switches off a panel output.
    if (isActive() && screen.isNdi())
        line += " ligada por NDI (" + screen.ndiNameOrDefault(number()) + ").";
    else if (isActive())
        line += " ligada (Esc na janela desliga).";
    else
        line += " desligada.";
    main_.setStatusText(line);
}

void AuxOutputViewModel::changed() {
    // While settings are being loaded, nothing is written back and nothing is applied; `load()`
    // applies once at its end.
    if (loading)
        return;
    apply();
    main_.auxOutputChanged();
}

void AuxOutputViewModel::updateStatus() {
    std::string status;
    // The branches are tried in order: running NDI sender, failed NDI, panel on, NDI off, panel
    // off.
    if (screen.isNdi() && isActive() && ndiScreen_) {
        status = OutputScreenKeys::ndiStatus(upper(title()), ndiScreen_->name(), ndiScreen_->connections());
        if (auto error = ndiScreen_->error())
            status += " · " + *error;
    } else if (screen.isNdi() && ndiError) {
        status = title() + ": NDI indisponível · " + *ndiError;
    } else if (isActive()) {
        status = upper(title()) + " LIGADA · " +
                 (selectedMonitor() ? selectedMonitor()->displayName() : std::string("monitor?"));
    } else if (screen.isNdi()) {
        status = title() + ": desligada (NDI '" + screen.ndiNameOrDefault(number()) + "')";
    } else {
        status = title() + ": desligada";
    }

    std::optional<std::string> fit;
    bool warning = false;
    // NDI outputs are checked against the output frame rate at the sender's size, or at the size
    // it would get. Panel outputs with slices are compared with the selected monitor.
    if (screen.isNdi()) {
        OutputScreenKeys::Size size = ndiSize();
        if (ndiScreen_) {
            auto [width, height] = ndiScreen_->size();
            size = {width, height};
        }
        fit = OutputScreenKeys::ndiWarning(size.width, size.height, main_.outputFrameRate());
        warning = fit.has_value();
    } else if (layout && selectedMonitor() && selectedMonitor()->width >= 1) {
        const CompositeCanvas::Size canvas = CompositeCanvas::current();
        const std::string trimmed(TextTrim::spacesAndTabs(name()));
        const auto description = OutputFit::describe(
            std::int64_t(canvas.width), std::int64_t(canvas.height), &*layout, selectedMonitor()->width,
            selectedMonitor()->height,
            OutputScreenKeys::monitorLabel(trimmed.empty() ? std::nullopt : std::optional(trimmed), number()));
        fit = description.text;
        warning = description.mismatch;
    }
    // Assignments run their effects even for equal values, so each property is set only when it
    // differs.
    if (status != statusText())
        statusText.set(status);
    if (fit != fitText())
        fitText.set(fit);
    if (warning != fitWarning())
        fitWarning.set(warning);
}

// ---- Persistence and monitors --------------------------------------------------------------------

void AuxOutputViewModel::load(const AuxOutputSettings &settings) {
    // With `loading` set, the observers below neither write the project nor rebuild the layout
    // halfway through.
    loading = true;
    std::optional<MonitorInfo> monitor;
    // The stored monitor is found by device name. When it is absent or no longer connected, the
    // host supplies a free monitor.
    if (settings.monitorDeviceName)
        for (const MonitorInfo &known : main_.monitors())
            if (known.deviceName == *settings.monitorDeviceName) {
                monitor = known;
                break;
            }
    if (!monitor)
        monitor = main_.freeMonitor(*this);
    selectedMonitor.set(monitor);
    topmost.set(settings.topmost);
    autoOpen.set(settings.autoOpen);
    mode = settings.mode;
    // A stored program flag wins; otherwise the stored mode picks input or multiview.
    view.set(settings.program.value_or(false)        ? AuxView::program
             : settings.mode == AuxOutputMode::input ? AuxView::input
                                                     : AuxView::multiview);
    // Columns outside 2 to 6 fall back to 4: a stored 8 or 0 both become 4.
    columns.set(settings.columns >= 2 && settings.columns <= 6 ? int(settings.columns) : 4);
    showDecks.set(settings.showDecks);
    showLabels.set(settings.showLabels);
    std::shared_ptr<MediaItemViewModel> input;
    // An input id that no longer matches any item leaves no selected input.
    if (settings.inputId)
        for (const auto &item : main_.items())
            if (item->model->id == *settings.inputId) {
                input = item;
                break;
            }
    selectedInput.set(input);
    name.set(settings.name.value_or(""));
    // `screen` is plain state with no observer, so `screenChanged()` below announces it.
    screen = OutputScreenKeys::of(settings);
    // One `apply()` and one `screenChanged()` do the work the observers skipped while loading.
    loading = false;
    apply();
    screenChanged();
}

void AuxOutputViewModel::collect(AuxOutputSettings &settings) const {
    // Mirrors `load()`: the program flag is stored only when true, and an empty trimmed name is
    // stored as absent.
    settings.id = id;
    settings.monitorDeviceName =
        selectedMonitor() ? std::optional<std::string>(selectedMonitor()->deviceName) : std::nullopt;
    settings.topmost = topmost();
    settings.autoOpen = autoOpen();
    settings.mode = mode;
    settings.inputId = selectedInput() ? std::optional<Uuid>(selectedInput()->model->id) : std::nullopt;
    settings.columns = columns();
    settings.showDecks = showDecks();
    settings.showLabels = showLabels();
    settings.program = view() == AuxView::program ? std::optional<bool>(true) : std::nullopt;
    const std::string trimmed(TextTrim::spacesAndTabs(name()));
    settings.name = trimmed.empty() ? std::nullopt : std::optional<std::string>(trimmed);
    screen.write(settings);
}

void AuxOutputViewModel::reselectMonitor(const std::optional<std::string> &deviceName) {
    // Same lookup as in `load()`: device name first, then a free monitor from the host.
    std::optional<MonitorInfo> monitor;
    if (deviceName)
        for (const MonitorInfo &known : main_.monitors())
            if (known.deviceName == *deviceName) {
                monitor = known;
                break;
            }
    if (!monitor)
        monitor = main_.freeMonitor(*this);
    if (monitor == selectedMonitor())
        return;
    // The monitor observer still updates the status and raises `settingsChanged`, but `changed()`
    // does not write the project. `std::exchange` restores the earlier value, so a call made
    // during `load()` stays in loading mode.
    const bool wasLoading = std::exchange(loading, true);
    selectedMonitor.set(monitor);
    loading = wasLoading;
}

// ---- The picture ---------------------------------------------------------------------------------

void AuxOutputViewModel::apply() {
    const bool runs = pictureRuns();
    const AuxView shown = view();
    std::shared_ptr<CompositeRenderer> single = selectedInput() ? selectedInput()->runtime() : nullptr;
    source_->state.mutate([&](MultiviewSource::State &state) {
        // The source draws only for multiview and input while the picture runs; the program view
        // uses the switcher's picture instead.
        state.enabled = runs && shown != AuxView::program;
        state.inputMode = shown == AuxView::input;
        state.singleInput = single;
        state.columns = columns();
        state.showDecks = showDecks();
        state.showLabels = showLabels();
    });

    // The deck subscriptions exist only for a running multiview with decks shown; they are made
    // once and cancelled in every other state.
    if (runs && shown == AuxView::multiview && showDecks()) {
        if (!programSub_ && switcher_ && switcher_->programCompositor() && switcher_->previewCompositor()) {
            // The decks reuse the pictures the switcher composes anyway; these run on its compositor threads.
            std::shared_ptr<FrameSlot> programTap = source_->programTap;
            std::shared_ptr<FrameSlot> previewTap = source_->previewTap;
            programSub_ = switcher_->programCompositor()->subscribe(
                [programTap](const PixelBufferRef &picture, std::int64_t) { programTap->write(picture, false); });
            previewSub_ = switcher_->previewCompositor()->subscribe(
                [previewTap](const PixelBufferRef &picture, std::int64_t) { previewTap->write(picture, false); });
        }
    } else if (programSub_) {
        programSub_->cancel();
        previewSub_->cancel();
        programSub_.reset();
        previewSub_.reset();
    }

    // Tiles are refreshed at once and then every 250 by the timer while multiview or input runs.
    if (runs && shown != AuxView::program) {
        refreshTiles();
        if (!refresh_) {
            refresh_ = std::make_unique<QTimer>();
            refresh_->setInterval(250);
            // The weak pointer makes a timeout after the model is gone do nothing; it also means
            // the timer refreshes only when the model is owned by a shared_ptr.
            std::weak_ptr<AuxOutputViewModel> weak = weak_from_this();
            QObject::connect(refresh_.get(), &QTimer::timeout, [weak] {
                if (auto self = weak.lock())
                    self->refreshTiles();
            });
            refresh_->start();
        }
    } else {
        // Destroying the timer stops it.
        refresh_.reset();
    }
    // Runs last so that the source state and the deck taps are ready before a compositor starts
    // drawing from them.
    updatePicture();
}

void AuxOutputViewModel::refreshTiles() {
    if (!pictureRuns())
        return;
    if (view() == AuxView::input) {
        // The input view needs only the selected input's current runtime, refreshed on each tick.
        std::shared_ptr<CompositeRenderer> single = selectedInput() ? selectedInput()->runtime() : nullptr;
        source_->state.mutate([&](MultiviewSource::State &state) { state.singleInput = single; });
        return;
    }
    if (view() != AuxView::multiview)
        return;
    std::vector<MultiviewSource::Tile> tiles;
    // One tile per host item in list order, carrying its program and preview tally.
    for (const auto &item : main_.items())
        tiles.push_back({item->name(), item->runtime(), item->isProgram(), item->isPreview()});
    source_->state.mutate([&](MultiviewSource::State &state) { state.tiles = std::move(tiles); });
    // The overlay is redrawn only when its key differs from the last one drawn successfully.
    std::string key = source_->overlayKey();
    // The key is kept only once the overlay is drawn, so a failed drawing is tried again on the next
    // refresh instead of leaving an old tally on air.
    if (key != overlayKey_ && source_->renderOverlay())
        overlayKey_ = std::move(key);
}

void AuxOutputViewModel::disposeOwnCompositor() {
    // The presenter is disposed before its compositor stops.
    if (multiviewFrames_)
        multiviewFrames_->dispose();
    if (multiview_) {
        multiview_->stop();
        // Kept until its thread has ended, so `shutdown()` can wait for it.
        std::erase_if(stopping_, [](const auto &old) { return old->waitUntilStopped(0); });
        stopping_.push_back(multiview_);
    }
    multiviewFrames_.reset();
    multiview_.reset();
}

void AuxOutputViewModel::updatePicture() {
    if (pictureRuns()) {
        std::shared_ptr<ProgramCompositor> candidate;
        std::shared_ptr<FramePresenter> presenter;
        // The program view shows the switcher's program compositor itself and needs no own
        // compositor.
        if (view() == AuxView::program) {
            candidate = switcher_ ? switcher_->programCompositor() : nullptr;
            presenter = switcher_ ? switcher_->programFrames() : nullptr;
        } else {
            if (!multiview_) {
                // A compositor started while the output is on over NDI runs at the output frame
                // rate; otherwise it runs at 30.
                const double rate = isActive() && screen.isNdi() ? main_.outputFrameRate() : multiviewRate;
                multiview_ = std::make_shared<ProgramCompositor>(MultiviewSource::pictureWidth,
                                                                 MultiviewSource::pictureHeight, rate);
                std::shared_ptr<MultiviewSource> source = source_;
                // Runs on the compositor's thread and holds the source, not the model.
                multiview_->source = [source](std::vector<LayerInput> &layers) {
                    source->fill(0, layers);
                    return 0.0;
                };
                multiviewFrames_ = std::make_shared<FramePresenter>(*multiview_);
                multiview_->start();
            }
            candidate = multiview_;
            presenter = multiviewFrames_;
        }
        // The same compositor means nothing to announce; only the sender is brought in step.
        if (candidate == pictureCompositor_) {
            updateNdi();
            return;
        }
        pictureCompositor_ = candidate;
        frames_ = presenter;
        pictureChanged.emit();
        updateNdi();
        // The own compositor is disposed only after `pictureChanged` has moved the views to the
        // switcher's one.
        if (multiview_ && multiview_ != candidate)
            disposeOwnCompositor();
        return;
    }
    // The picture stopped: views are told before the own compositor is disposed.
    if (pictureCompositor_) {
        pictureCompositor_.reset();
        frames_.reset();
        pictureChanged.emit();
        updateNdi();
        disposeOwnCompositor();
        return;
    }
    updateNdi();
}

void AuxOutputViewModel::rebuildLayout() {
    std::optional<ScreenLayout> next;
    // Slices exist only in the program view; every other view clears `layout`.
    if (view() == AuxView::program)
        next = layoutOf(ScreenLayout::from(screen.slices, screen.screenWidth, screen.screenHeight));
    // `settingsChanged` is raised only when the layout really changes.
    if (next != layout) {
        layout = std::move(next);
        settingsChanged.emit();
    }
    updateNdi();
    updateStatus();
}

void AuxOutputViewModel::screenChanged() {
    // The order matters: views re-read `screen`, the window hides or shows for NDI, the sender
    // follows, and then the layout and status are rebuilt.
    screenRevision.set(screenRevision() + 1);
    applyWindowState();
    updateNdi();
    rebuildLayout();
}

void AuxOutputViewModel::applyScreen(const OutputScreenKeys &keys, bool program) {
    // `loading` keeps the view observer from writing and rebuilding; `apply()` and
    // `screenChanged()` then do it once.
    loading = true;
    screen = keys.clone();
    if (program != (view() == AuxView::program))
        view.set(program ? AuxView::program : mode == AuxOutputMode::input ? AuxView::input : AuxView::multiview);
    loading = false;
    apply();
    screenChanged();
}

// ---- NDI -----------------------------------------------------------------------------------------

void AuxOutputViewModel::updateNdi() {
    // A stored `ndiError` blocks new attempts until switching on or `setNdi()` clears it.
    const bool send = isActive() && screen.isNdi() && pictureCompositor_ && !ndiError;
    if (!send) {
        // Dropping the sender puts the own compositor back at 30 and tells the host that the
        // output screens changed.
        if (auto sender = std::exchange(ndiScreen_, nullptr)) {
            sender->dispose();
            if (multiview_)
                multiview_->setFps(multiviewRate);
            main_.outputScreensChanged();
        }
        return;
    }
    const auto size = ndiSize();
    const std::string senderName = screen.ndiNameOrDefault(number());
    const bool program = view() == AuxView::program;
    // A sender with a different name is disposed and created again, not renamed.
    if (ndiScreen_ && ndiScreen_->name() != senderName) {
        ndiScreen_->dispose();
        ndiScreen_.reset();
    }
    // The own compositor feeds the sender at the output frame rate.
    if (pictureCompositor_ == multiview_)
        multiview_->setFps(main_.outputFrameRate());
    // Slices go to the sender only in the program view and only when a layout exists, as a copy of
    // it.
    std::shared_ptr<const ScreenLayout> slices =
        program && layout ? std::make_shared<const ScreenLayout>(*layout) : nullptr;
    if (ndiScreen_) {
        ndiScreen_->setSource(pictureCompositor_, program);
        ndiScreen_->resize(int(size.width), int(size.height));
    } else {
        // Creating the sender can throw. The error is then stored and shown, and `isActive` is
        // never switched back on here.
        try {
            ndiScreen_ = NdiOutputScreen::make(senderName, pictureCompositor_, program, int(size.width),
                                               int(size.height), slices);
        } catch (const std::exception &error) {
            const std::string text = error.what();
            ndiError = text;
            updateStatus();
            // Unless slave locked, the output is switched off on a later pass of the event loop,
            // outside this call chain. The checks there skip it when the model is gone or the user
            // already switched off or away from NDI.
            if (!main_.isSlaveLocked()) {
                std::weak_ptr<AuxOutputViewModel> weak = weak_from_this();
                QTimer::singleShot(0, [weak, text] {
                    auto self = weak.lock();
                    if (!self || !self->isActive() || !self->screen.isNdi())
                        return;
                    self->isActive.set(false);
                    self->main_.setStatusText(self->title() + " por NDI: " + text);
                });
            }
            main_.outputScreensChanged();
            return;
        }
        main_.outputScreensChanged();
    }
    // Layout and test card are set on every call, for a reused sender as well as a new one.
    ndiScreen_->setLayout(slices);
    ndiScreen_->setTestCard(testCard);
}

void AuxOutputViewModel::setNdi(bool on) {
    // Asking for the state the screen already has changes nothing.
    if (screen.isNdi() == on)
        return;
    auto refuse = [this](const std::string &text) {
        main_.setStatusText(text);
        // Raising `screenRevision` makes the views read `screen` again and show the toggle back in
        // its unchanged state.
        screenRevision.set(screenRevision() + 1);
    };
    if (main_.isSlaveLocked()) {
        refuse(main_.slaveScreenRefusal());
        return;
    }
    if (on) {
        if (auto text = main_.refuseOutputFeature(ndiFeature)) {
            refuse(*text);
            return;
        }
        // Whether NDI can send is checked only when the output is on; an output that is off takes
        // the setting and fails on switching on.
        if (isActive())
            if (auto problem = main_.ndiSendProblem()) {
                refuse(title() + " por NDI: " + *problem);
                return;
            }
    }
    ndiError.reset();
    // NDI is stored as true or as absent, never as false.
    screen.ndi = on ? std::optional<bool>(true) : std::nullopt;
    screenChanged();
    changed();
    main_.outputScreensChanged();
}

void AuxOutputViewModel::setNdiName(const std::string &text) {
    const std::string trimmed(TextTrim::whitespace(text));
    // Text of only whitespace becomes absent, so the default name is used; longer names keep their
    // first 60 graphemes.
    std::optional<std::string> next =
        trimmed.empty() ? std::nullopt : std::optional<std::string>(firstCharacters(trimmed, 60));
    // An equal name is ignored before the slave lock is checked, so it brings no refusal.
    if (next == screen.ndiName)
        return;
    // A locked slave's outputs follow the master: its own operator cannot rename them.
    if (main_.isSlaveLocked())
        return;
    screen.ndiName = next;
    screenRevision.set(screenRevision() + 1);
    updateNdi();
    updateStatus();
    changed();
    main_.emitOutputsChanged();
}

void AuxOutputViewModel::toggleSlices() {
    // Only an output with slices can toggle them, and never while slave locked.
    if (!screen.hasSlices() || main_.isSlaveLocked())
        return;
    const bool on = screen.toggleAllSlices();
    screenChanged();
    changed();
    main_.outputScreensChanged();
    main_.emitOutputsChanged();
    main_.setStatusText(title() + (on ? ": fatias ligadas." : ": fatias desligadas (a imagem inteira, encaixada)."));
}

void AuxOutputViewModel::shutdown() {
    // Timer first so no tile refresh starts during teardown, then the sender, then the deck taps.
    refresh_.reset();
    if (auto sender = std::exchange(ndiScreen_, nullptr))
        sender->dispose();
    if (programSub_) {
        programSub_->cancel();
        previewSub_->cancel();
        programSub_.reset();
        previewSub_.reset();
    }
    // The own compositors draw with the application's GL context: they must have ended before that goes.
    disposeOwnCompositor();
    // Each stopped compositor gets a wait of 10 for its thread; the list is emptied first.
    for (const auto &old : std::exchange(stopping_, {}))
        old->waitUntilStopped(10);
}

} // namespace dorv
